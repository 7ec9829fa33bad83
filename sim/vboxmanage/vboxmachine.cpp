/*
 * Models one virtual machine as a JSON settings object plus arrays and objects for storage
 * controllers, attachments, shared folders, NAT rules, guest properties and extra data. createNew
 * fills in the defaults for a fresh machine, and toJson and fromJson carry a machine to and from
 * the stored state. machineReadable and humanReadable render the two detail listings from the same
 * data, and take the medium paths keyed by medium UUID from the caller. setState keeps VMState,
 * its change time and SessionName consistent, and the static helpers resolve OS type ids, state
 * names, MAC addresses and quoting.
 */
#include "vboxmachine.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

namespace {

// One guest OS type: its id, the description shown in listings, and whether it is 64-bit, which
// decides the long mode and I/O APIC defaults in createNew.
struct OsType
{
    const char *id;
    const char *description;
    bool is64;
};

const OsType osTypes[] = {
    {"Other", "Other/Unknown", false},
    {"Other_64", "Other/Unknown (64-bit)", true},
    {"Linux", "Other Linux (32-bit)", false},
    {"Linux_64", "Other Linux (64-bit)", true},
    {"Linux22", "Linux 2.2 (32-bit)", false},
    {"Linux24", "Linux 2.4 (32-bit)", false},
    {"Linux24_64", "Linux 2.4 (64-bit)", true},
    {"Linux26", "Linux 2.6 / 3.x / 4.x / 5.x (32-bit)", false},
    {"Linux26_64", "Linux 2.6 / 3.x / 4.x / 5.x (64-bit)", true},
    {"ArchLinux", "Arch Linux (32-bit)", false},
    {"ArchLinux_64", "Arch Linux (64-bit)", true},
    {"Debian", "Debian (32-bit)", false},
    {"Debian_64", "Debian (64-bit)", true},
    {"Fedora", "Fedora (32-bit)", false},
    {"Fedora_64", "Fedora (64-bit)", true},
    {"Ubuntu", "Ubuntu (32-bit)", false},
    {"Ubuntu_64", "Ubuntu (64-bit)", true},
    {"WindowsXP", "Windows XP (32-bit)", false},
    {"Windows7", "Windows 7 (32-bit)", false},
    {"Windows7_64", "Windows 7 (64-bit)", true},
    {"Windows10_64", "Windows 10 (64-bit)", true},
};

// Linear, case-insensitive search by id, so "ubuntu_64" finds the "Ubuntu_64" entry; nullptr means
// the id is unknown.
const OsType *findOs(const QString &id)
{
    for (const OsType &os : osTypes) {
        if (id.compare(QLatin1String(os.id), Qt::CaseInsensitive) == 0)
            return &os;
    }
    return nullptr;
}

// Keys printed as bare numbers by the machine-readable listing.
const QSet<QString> numericKeys = {QStringLiteral("memory"),
                                   QStringLiteral("vram"),
                                   QStringLiteral("cpuexecutioncap"),
                                   QStringLiteral("cpus"),
                                   QStringLiteral("cpuid-portability-level"),
                                   QStringLiteral("biossystemtimeoffset"),
                                   QStringLiteral("monitorcount")};

// UTC time with milliseconds and no zone suffix, used for VMStateChangeTime.
QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Accumulates key=value lines of the machine-readable listing in text, in call order.
class Lines
{
public:
    void str(const QString &key, const QString &value)
    {
        // If a key contains '=', it is quoted so that the first bare '=' still separates the key
        // from the value: key a=b gives "a=b"="v".
        QString k = VBoxMachine::escape(key);
        if (k.contains(QLatin1Char('=')))
            k = QLatin1Char('"') + k + QLatin1Char('"');
        text += k + QStringLiteral("=\"") + VBoxMachine::escape(value) + QStringLiteral("\"\n");
    }
    // Always quotes the key; the storage slot keys such as "SATA-0-0" go through here.
    void quotedKey(const QString &key, const QString &value)
    {
        text += QLatin1Char('"') + VBoxMachine::escape(key) + QStringLiteral("\"=\"") +
                VBoxMachine::escape(value) + QStringLiteral("\"\n");
    }
    // Neither the key nor the value is quoted or escaped: memory 128 gives memory=128.
    void num(const QString &key, qint64 value)
    {
        text += key + QLatin1Char('=') + QString::number(value) + '\n';
    }
    QString text;
};

} // namespace

VBoxMachine VBoxMachine::createNew(const QString &name, const QString &uuid, const QString &settingsFile,
                                   const QString &osType, const QString &groups)
{
    VBoxMachine m;
    m.uuid = uuid;
    m.settingsFile = settingsFile;
    // An id found in the table is stored in its canonical spelling. An unknown id is stored as
    // given, and an empty one becomes "Other". Both count as not 64-bit.
    const OsType *os = findOs(osType);
    const bool is64 = os && os->is64;
    QJsonObject &s = m.settings;
    s.insert(QStringLiteral("name"), name);
    // An empty group list becomes the root group "/".
    s.insert(QStringLiteral("groups"), groups.isEmpty() ? QStringLiteral("/") : groups);
    s.insert(QStringLiteral("ostype"),
             os ? QString::fromLatin1(os->id) : (osType.isEmpty() ? "Other" : osType));
    // The hardware UUID starts out equal to the machine UUID.
    s.insert(QStringLiteral("hardwareuuid"), uuid);
    s.insert(QStringLiteral("memory"), 128);
    s.insert(QStringLiteral("vram"), 8);
    s.insert(QStringLiteral("cpuexecutioncap"), 100);
    s.insert(QStringLiteral("chipset"), QStringLiteral("piix3"));
    s.insert(QStringLiteral("firmware"), QStringLiteral("BIOS"));
    s.insert(QStringLiteral("cpus"), 1);
    s.insert(QStringLiteral("hpet"), QStringLiteral("off"));
    s.insert(QStringLiteral("pae"), QStringLiteral("on"));
    s.insert(QStringLiteral("longmode"), is64 ? QStringLiteral("on") : QStringLiteral("off"));
    s.insert(QStringLiteral("hwvirtex"), QStringLiteral("on"));
    s.insert(QStringLiteral("nestedpaging"), QStringLiteral("on"));
    s.insert(QStringLiteral("largepages"), QStringLiteral("on"));
    s.insert(QStringLiteral("vtxvpid"), QStringLiteral("on"));
    s.insert(QStringLiteral("vtxux"), QStringLiteral("on"));
    s.insert(QStringLiteral("boot1"), QStringLiteral("floppy"));
    s.insert(QStringLiteral("boot2"), QStringLiteral("dvd"));
    s.insert(QStringLiteral("boot3"), QStringLiteral("disk"));
    s.insert(QStringLiteral("boot4"), QStringLiteral("none"));
    s.insert(QStringLiteral("acpi"), QStringLiteral("on"));
    s.insert(QStringLiteral("ioapic"), is64 ? QStringLiteral("on") : QStringLiteral("off"));
    s.insert(QStringLiteral("biossystemtimeoffset"), 0);
    s.insert(QStringLiteral("rtcuseutc"), QStringLiteral("off"));
    s.insert(QStringLiteral("VMState"), QStringLiteral("poweroff"));
    s.insert(QStringLiteral("VMStateChangeTime"), nowText());
    s.insert(QStringLiteral("graphicscontroller"), QStringLiteral("vboxvga"));
    s.insert(QStringLiteral("monitorcount"), 1);
    s.insert(QStringLiteral("accelerate3d"), QStringLiteral("off"));
    s.insert(QStringLiteral("audioenabled"), QStringLiteral("off"));
    s.insert(QStringLiteral("audiodriver"), QStringLiteral("default"));
    s.insert(QStringLiteral("audiocontroller"), QStringLiteral("ac97"));
    s.insert(QStringLiteral("audio_out"), QStringLiteral("off"));
    s.insert(QStringLiteral("audio_in"), QStringLiteral("off"));
    s.insert(QStringLiteral("usb"), QStringLiteral("off"));
    s.insert(QStringLiteral("ehci"), QStringLiteral("off"));
    s.insert(QStringLiteral("xhci"), QStringLiteral("off"));
    // Eight adapters are created: the first is NAT, the rest are none, and each gets its own
    // random MAC from randomMac.
    for (int n = 1; n <= 8; ++n) {
        const QString i = QString::number(n);
        s.insert(QStringLiteral("nic") + i, n == 1 ? QStringLiteral("nat") : QStringLiteral("none"));
        s.insert(QStringLiteral("nictype") + i, QStringLiteral("82540EM"));
        s.insert(QStringLiteral("cableconnected") + i, QStringLiteral("on"));
        s.insert(QStringLiteral("macaddress") + i, randomMac());
        s.insert(QStringLiteral("nictrace") + i, QStringLiteral("off"));
    }
    return m;
}

void VBoxMachine::setState(const QString &state)
{
    // Each state change also stamps VMStateChangeTime.
    settings.insert(QStringLiteral("VMState"), state);
    settings.insert(QStringLiteral("VMStateChangeTime"), nowText());
    // A state without a session drops any SessionName left from an earlier running state, so that
    // the listings do not print it.
    if (!hasSession())
        settings.remove(QStringLiteral("SessionName"));
}

bool VBoxMachine::hasSession() const
{
    // States in which the machine counts as having a session: machineReadable prints SessionName
    // only for these, and setState keeps it only for these.
    static const QSet<QString> sessionStates = {
        QStringLiteral("running"),          QStringLiteral("paused"),
        QStringLiteral("gurumeditation"),   QStringLiteral("starting"),
        QStringLiteral("stopping"),         QStringLiteral("saving"),
        QStringLiteral("restoring"),        QStringLiteral("teleporting"),
        QStringLiteral("livesnapshotting"), QStringLiteral("onlinesnapshotting"),
        QStringLiteral("settingup"),        QStringLiteral("stuck")};
    return sessionStates.contains(state());
}

QString VBoxMachine::machineDir() const
{
    return QFileInfo(settingsFile).absolutePath();
}

int VBoxMachine::nicCount() const
{
    // The ich9 chipset gives 36 adapter slots and any other chipset gives 8. createNew only writes
    // keys for 8, so slots 9 to 36 of an ich9 machine have empty kinds and list as none or
    // disabled.
    return str(QStringLiteral("chipset")) == QLatin1String("ich9") ? 36 : 8;
}

QJsonObject VBoxMachine::toJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("uuid"), uuid);
    json.insert(QStringLiteral("settings"), settings);
    json.insert(QStringLiteral("storageControllers"), controllers);
    json.insert(QStringLiteral("attachments"), attachments);
    json.insert(QStringLiteral("sharedFolders"), sharedFolders);
    json.insert(QStringLiteral("natRules"), natRules);
    json.insert(QStringLiteral("guestProperties"), guestProperties);
    json.insert(QStringLiteral("extraData"), extraData);
    return json;
}

VBoxMachine VBoxMachine::fromJson(const QJsonObject &json)
{
    VBoxMachine m;
    m.uuid = json.value(QStringLiteral("uuid")).toString();
    m.settings = json.value(QStringLiteral("settings")).toObject();
    m.controllers = json.value(QStringLiteral("storageControllers")).toArray();
    m.attachments = json.value(QStringLiteral("attachments")).toArray();
    m.sharedFolders = json.value(QStringLiteral("sharedFolders")).toArray();
    m.natRules = json.value(QStringLiteral("natRules")).toObject();
    m.guestProperties = json.value(QStringLiteral("guestProperties")).toObject();
    m.extraData = json.value(QStringLiteral("extraData")).toObject();
    // A machine missing either its UUID or its name is inaccessible. Missing members read as empty
    // arrays or objects, so such a machine still loads.
    m.accessible = !m.uuid.isEmpty() && !m.name().isEmpty();
    return m;
}

QString VBoxMachine::machineReadable(const QHash<QString, QString> &mediumPaths) const
{
    Lines out;
    // An inaccessible machine lists only a placeholder name and its UUID.
    if (!accessible) {
        out.str(QStringLiteral("name"), QStringLiteral("<inaccessible>"));
        out.str(QStringLiteral("UUID"), uuid);
        return out.text;
    }
    auto s = [this](const char *key) { return str(QLatin1String(key)); };
    // Numbers go through QVariant so that a JSON double such as 128.0 still prints as 128; a
    // missing key gives 0.
    auto n = [this](const char *key) { return settings.value(QLatin1String(key)).toVariant().toLongLong(); };
    out.str(QStringLiteral("name"), name());
    out.str(QStringLiteral("encryption"), QStringLiteral("disabled"));
    out.str(QStringLiteral("platformArchitecture"), QStringLiteral("x86"));
    out.str(QStringLiteral("groups"), s("groups"));
    out.str(QStringLiteral("ostype"), osDescription(s("ostype")));
    out.str(QStringLiteral("UUID"), uuid);
    out.str(QStringLiteral("CfgFile"), settingsFile);
    out.str(QStringLiteral("SnapFldr"), machineDir() + QStringLiteral("/Snapshots"));
    out.str(QStringLiteral("LogFldr"), machineDir() + QStringLiteral("/Logs"));
    out.str(QStringLiteral("hardwareuuid"), s("hardwareuuid"));
    out.num(QStringLiteral("memory"), n("memory"));
    out.str(QStringLiteral("pagefusion"), QStringLiteral("off"));
    out.num(QStringLiteral("vram"), n("vram"));
    out.num(QStringLiteral("cpuexecutioncap"), n("cpuexecutioncap"));
    out.str(QStringLiteral("cpu-profile"), QStringLiteral("host"));
    out.str(QStringLiteral("chipset"), s("chipset"));
    out.str(QStringLiteral("firmware"), s("firmware"));
    out.num(QStringLiteral("cpus"), n("cpus"));
    out.str(QStringLiteral("hpet"), s("hpet"));
    out.str(QStringLiteral("pae"), s("pae"));
    out.str(QStringLiteral("longmode"), s("longmode"));
    out.str(QStringLiteral("triplefaultreset"), QStringLiteral("off"));
    out.str(QStringLiteral("apic"), QStringLiteral("on"));
    out.str(QStringLiteral("x2apic"), QStringLiteral("on"));
    out.str(QStringLiteral("nested-hw-virt"), QStringLiteral("off"));
    out.num(QStringLiteral("cpuid-portability-level"), 0);
    out.str(QStringLiteral("hwvirtex"), s("hwvirtex"));
    out.str(QStringLiteral("nestedpaging"), s("nestedpaging"));
    out.str(QStringLiteral("largepages"), s("largepages"));
    out.str(QStringLiteral("vtxvpid"), s("vtxvpid"));
    out.str(QStringLiteral("vtxux"), s("vtxux"));
    out.str(QStringLiteral("virtvmsavevmload"), QStringLiteral("on"));
    out.str(QStringLiteral("bootmenu"), QStringLiteral("messageandmenu"));
    // Writes boot1 to boot4 from the stored boot order, one line per slot.
    for (int i = 1; i <= 4; ++i)
        out.str(QStringLiteral("boot%1").arg(i), str(QStringLiteral("boot%1").arg(i)));
    out.str(QStringLiteral("acpi"), s("acpi"));
    out.str(QStringLiteral("ioapic"), s("ioapic"));
    out.str(QStringLiteral("biosapic"), QStringLiteral("apic"));
    out.num(QStringLiteral("biossystemtimeoffset"), n("biossystemtimeoffset"));
    out.str(QStringLiteral("rtcuseutc"), s("rtcuseutc"));
    out.str(QStringLiteral("iommu"), QStringLiteral("none"));
    out.str(QStringLiteral("paravirtprovider"), QStringLiteral("default"));
    out.str(QStringLiteral("effparavirtprovider"), QStringLiteral("kvm"));
    out.str(QStringLiteral("VMState"), state());
    out.str(QStringLiteral("VMStateChangeTime"), s("VMStateChangeTime"));
    // VMStateFile appears only when the settings hold a non-empty one.
    if (!s("VMStateFile").isEmpty())
        out.str(QStringLiteral("VMStateFile"), s("VMStateFile"));
    out.str(QStringLiteral("graphicscontroller"), s("graphicscontroller"));
    out.num(QStringLiteral("monitorcount"), n("monitorcount"));
    out.str(QStringLiteral("accelerate3d"), s("accelerate3d"));
    out.str(QStringLiteral("defaultfrontend"), QStringLiteral("default"));
    out.str(QStringLiteral("vmprocpriority"), QStringLiteral("default"));

    // Controllers are numbered by their position in the array, from 0.
    for (int i = 0; i < controllers.size(); ++i) {
        const QJsonObject c = controllers.at(i).toObject();
        const QString idx = QString::number(i);
        out.str(QStringLiteral("storagecontrollername") + idx, c.value("name").toString());
        out.str(QStringLiteral("storagecontrollertype") + idx, c.value("type").toString());
        out.str(QStringLiteral("storagecontrollerinstance") + idx,
                QString::number(c.value("instance").toInt()));
        out.str(QStringLiteral("storagecontrollermaxportcount") + idx,
                QString::number(c.value("maxPorts").toInt()));
        out.str(QStringLiteral("storagecontrollerportcount") + idx,
                QString::number(c.value("ports").toInt()));
        out.str(QStringLiteral("storagecontrollerbootable") + idx,
                c.value("bootable").toBool() ? QStringLiteral("on") : QStringLiteral("off"));
    }
    // Every port and device slot of every controller is listed. A controller named "SATA" with
    // ports 2 and devices 1 yields SATA-0-0 and SATA-1-0, each either "none" or its attachment.
    for (const QJsonValue &cv : controllers) {
        const QJsonObject c = cv.toObject();
        const QString ctl = c.value("name").toString();
        for (int port = 0; port < c.value("ports").toInt(); ++port) {
            for (int device = 0; device < c.value("devices").toInt(); ++device) {
                const QString slot = QStringLiteral("%1-%2").arg(port).arg(device);
                QJsonObject att;
                // The scan does not stop at the first match; if two attachments share a slot, the
                // later one in the array is listed.
                for (const QJsonValue &av : attachments) {
                    const QJsonObject a = av.toObject();
                    if (a.value("controller").toString() == ctl && a.value("port").toInt() == port &&
                        a.value("device").toInt() == device)
                        att = a;
                }
                if (att.isEmpty()) {
                    out.quotedKey(ctl + QLatin1Char('-') + slot, QStringLiteral("none"));
                    continue;
                }
                const bool dvd = att.value("type").toString() == QLatin1String("dvddrive");
                const QString medium = att.value("medium").toString();
                // An attachment without a medium is an empty drive. Only a DVD drive also reports
                // IsEjected, and it has no ImageUUID line.
                if (medium.isEmpty()) {
                    out.quotedKey(ctl + QLatin1Char('-') + slot, QStringLiteral("emptydrive"));
                    if (dvd)
                        out.quotedKey(ctl + QStringLiteral("-IsEjected-") + slot, QStringLiteral("off"));
                    continue;
                }
                // A medium UUID without an entry in mediumPaths prints an empty path.
                out.quotedKey(ctl + QLatin1Char('-') + slot, mediumPaths.value(medium));
                out.quotedKey(ctl + QStringLiteral("-ImageUUID-") + slot, medium);
                if (dvd) {
                    out.quotedKey(ctl + QStringLiteral("-tempeject-") + slot, QStringLiteral("off"));
                    out.quotedKey(ctl + QStringLiteral("-IsEjected-") + slot, QStringLiteral("off"));
                }
                // hot-pluggable is decided by the controller's name, not by its type.
                if (ctl == QLatin1String("SATA") || ctl == QLatin1String("USB"))
                    out.quotedKey(ctl + QStringLiteral("-hot-pluggable-") + slot, QStringLiteral("off"));
                out.quotedKey(ctl + QStringLiteral("-nonrotational-") + slot,
                              att.value("nonrotational").toBool() ? QStringLiteral("on")
                                                                  : QStringLiteral("off"));
                out.quotedKey(ctl + QStringLiteral("-discard-") + slot,
                              att.value("discard").toBool() ? QStringLiteral("on") : QStringLiteral("off"));
            }
        }
    }

    for (int i = 1; i <= nicCount(); ++i) {
        const QString idx = QString::number(i);
        const QString kind = str(QStringLiteral("nic") + idx);
        // A disabled or missing adapter yields only nicN="none".
        if (kind.isEmpty() || kind == QLatin1String("none")) {
            out.str(QStringLiteral("nic") + idx, QStringLiteral("none"));
            continue;
        }
        const QString attachName = str(QStringLiteral("attach") + idx);
        // The attachment name is printed under a kind-specific key. NAT and intnet fall back to
        // "nat" and "intnet" when no name is stored, and kinds not listed here print no attachment
        // line.
        if (kind == QLatin1String("nat"))
            out.str(QStringLiteral("natnet") + idx,
                    attachName.isEmpty() ? QStringLiteral("nat") : attachName);
        else if (kind == QLatin1String("bridged"))
            out.str(QStringLiteral("bridgeadapter") + idx, attachName);
        else if (kind == QLatin1String("intnet"))
            out.str(QStringLiteral("intnet") + idx,
                    attachName.isEmpty() ? QStringLiteral("intnet") : attachName);
        else if (kind == QLatin1String("hostonly"))
            out.str(QStringLiteral("hostonlyadapter") + idx, attachName);
        else if (kind == QLatin1String("generic"))
            out.str(QStringLiteral("generic") + idx, attachName);
        else if (kind == QLatin1String("natnetwork"))
            out.str(QStringLiteral("nat-network") + idx, attachName);
        else if (kind == QLatin1String("cloud"))
            out.str(QStringLiteral("cloud-network") + idx, attachName);
        out.str(QStringLiteral("macaddress") + idx, str(QStringLiteral("macaddress") + idx));
        out.str(QStringLiteral("cableconnected") + idx, str(QStringLiteral("cableconnected") + idx));
        // The kind is printed as stored, except that generic becomes "Generic" and cloud becomes
        // "cloudnetwork".
        out.str(QStringLiteral("nic") + idx, kind == QLatin1String("generic") ? QStringLiteral("Generic")
                                             : kind == QLatin1String("cloud") ? QStringLiteral("cloudnetwork")
                                                                              : kind);
        out.str(QStringLiteral("nictype") + idx, str(QStringLiteral("nictype") + idx));
        out.str(QStringLiteral("nicspeed") + idx, QStringLiteral("0"));
        // These engine keys carry no adapter index, so each NAT adapter repeats the same five
        // lines.
        if (kind == QLatin1String("nat")) {
            out.str(QStringLiteral("mtu"), QStringLiteral("0"));
            out.str(QStringLiteral("sockSnd"), QStringLiteral("64"));
            out.str(QStringLiteral("sockRcv"), QStringLiteral("64"));
            out.str(QStringLiteral("tcpWndSnd"), QStringLiteral("64"));
            out.str(QStringLiteral("tcpWndRcv"), QStringLiteral("64"));
            // Rules are kept under the adapter number as a string ("1", "2", ...), and each
            // adapter numbers its own rules from 0. For example,
            // {"name":"ssh","proto":"tcp","hostIp":"","hostPort":2222,"guestIp":"","guestPort":22}
            // gives Forwarding(0)="ssh,tcp,,2222,,22".
            const QJsonArray rules = natRules.value(idx).toArray();
            for (int r = 0; r < rules.size(); ++r) {
                const QJsonObject rule = rules.at(r).toObject();
                out.str(QStringLiteral("Forwarding(%1)").arg(r),
                        QStringLiteral("%1,%2,%3,%4,%5,%6")
                            .arg(rule.value("name").toString(), rule.value("proto").toString(),
                                 rule.value("hostIp").toString())
                            .arg(rule.value("hostPort").toInt())
                            .arg(rule.value("guestIp").toString())
                            .arg(rule.value("guestPort").toInt()));
            }
        }
    }

    out.str(QStringLiteral("hidpointing"), QStringLiteral("ps2mouse"));
    out.str(QStringLiteral("hidkeyboard"), QStringLiteral("ps2kbd"));
    // Audio shows the driver only when audioenabled is "on", and "none" otherwise.
    out.str(QStringLiteral("audio"), s("audioenabled") == QLatin1String("on") ? s("audiodriver") : "none");
    out.str(QStringLiteral("audio_out"), s("audio_out"));
    out.str(QStringLiteral("audio_in"), s("audio_in"));
    out.str(QStringLiteral("clipboard"), QStringLiteral("disabled"));
    out.str(QStringLiteral("draganddrop"), QStringLiteral("disabled"));
    if (hasSession())
        out.str(QStringLiteral("SessionName"), s("SessionName"));
    out.str(QStringLiteral("vrde"), QStringLiteral("off"));
    out.str(QStringLiteral("usb"), s("usb"));
    out.str(QStringLiteral("ehci"), s("ehci"));
    out.str(QStringLiteral("xhci"), s("xhci"));
    // Permanent folders count from 1 in the machine's order; a running machine adds its transient ones.
    int permanent = 0, transient = 0;
    // The two kinds are numbered independently: folders [permanent A, transient B, permanent C]
    // give MachineMapping1=A, TransientMapping1=B and MachineMapping2=C.
    for (const QJsonValue &v : sharedFolders) {
        const QJsonObject f = v.toObject();
        const bool isTransient = f.value("transient").toBool();
        const QString kind = isTransient ? QStringLiteral("Transient") : QStringLiteral("Machine");
        const int k = isTransient ? ++transient : ++permanent;
        out.str(QStringLiteral("SharedFolderName%1Mapping%2").arg(kind).arg(k), f.value("name").toString());
        out.str(QStringLiteral("SharedFolderPath%1Mapping%2").arg(kind).arg(k),
                f.value("hostPath").toString());
    }
    // The description is listed whenever the key exists, even when it is empty.
    if (settings.contains(QStringLiteral("description")))
        out.str(QStringLiteral("description"), s("description"));
    return out.text;
}

QString VBoxMachine::humanReadable(const QHash<QString, QString> &mediumPaths) const
{
    if (!accessible)
        return QStringLiteral(
                   "Name:                        <inaccessible!>\nUUID:                        %1\n")
            .arg(uuid);
    QString text;
    auto line = [&text](const QString &label, const QString &value) {
        // Labels with their colon are padded to 29 columns; leftJustified does not truncate, so
        // longer labels push the value right.
        text += (label + QLatin1Char(':')).leftJustified(29) + value + QLatin1Char('\n');
    };
    line(QStringLiteral("Name"), name());
    line(QStringLiteral("Groups"), str(QStringLiteral("groups")));
    line(QStringLiteral("Guest OS"), osDescription(str(QStringLiteral("ostype"))));
    line(QStringLiteral("UUID"), uuid);
    line(QStringLiteral("Config file"), settingsFile);
    // Memory and VRAM are read as integers and suffixed with MB; a missing key gives 0MB.
    line(QStringLiteral("Memory size"),
         QString::number(settings.value("memory").toInt()) + QStringLiteral("MB"));
    line(QStringLiteral("VRAM size"), QString::number(settings.value("vram").toInt()) + QStringLiteral("MB"));
    line(QStringLiteral("Number of CPUs"), QString::number(settings.value("cpus").toInt()));
    line(QStringLiteral("State"), stateLongName(state()));
    // Attachments are listed in stored order, labelled controller (port, device). A medium id with
    // no path in mediumPaths prints Empty.
    for (const QJsonValue &av : attachments) {
        const QJsonObject a = av.toObject();
        line(QStringLiteral("%1 (%2, %3)")
                 .arg(a.value("controller").toString())
                 .arg(a.value("port").toInt())
                 .arg(a.value("device").toInt()),
             mediumPaths.value(a.value("medium").toString(), QStringLiteral("Empty")));
    }
    // Network adapters: one line each; a NAT adapter adds its engine settings and one line per forwarding
    // rule, in the engine's order.
    for (int i = 1; i <= nicCount(); ++i) {
        const QString idx = QString::number(i);
        const QString label = QStringLiteral("NIC ") + idx;
        const QString kind = str(QStringLiteral("nic") + idx);
        if (kind.isEmpty() || kind == QLatin1String("none")) {
            line(label, QStringLiteral("disabled"));
            continue;
        }
        const QString attachName = str(QStringLiteral("attach") + idx);
        QString attachment;
        if (kind == QLatin1String("nat"))
            attachment = QStringLiteral("NAT");
        else if (kind == QLatin1String("bridged"))
            attachment = QStringLiteral("Bridged Interface '%1'").arg(attachName);
        else if (kind == QLatin1String("intnet"))
            attachment = QStringLiteral("Internal Network '%1'")
                             .arg(attachName.isEmpty() ? QStringLiteral("intnet") : attachName);
        else if (kind == QLatin1String("hostonly"))
            attachment = QStringLiteral("Host-only Interface '%1'").arg(attachName);
        else if (kind == QLatin1String("generic"))
            attachment = QStringLiteral("Generic '%1'").arg(attachName);
        else if (kind == QLatin1String("natnetwork"))
            attachment = QStringLiteral("NAT Network '%1'").arg(attachName);
        else if (kind == QLatin1String("null"))
            attachment = QStringLiteral("none");
        else
            attachment = kind;
        // The cable reads off only when the stored value is exactly "off"; a missing value reads
        // on.
        line(label,
             QStringLiteral("MAC: %1, Attachment: %2, Cable connected: %3, Trace: off (file: none), "
                            "Type: %4, Reported speed: 0 Mbps, Boot priority: 0, Promisc Policy: deny, "
                            "Bandwidth group: none")
                 .arg(str(QStringLiteral("macaddress") + idx), attachment,
                      str(QStringLiteral("cableconnected") + idx) == QLatin1String("off")
                          ? QStringLiteral("off")
                          : QStringLiteral("on"),
                      str(QStringLiteral("nictype") + idx)));
        // Only NAT adapters get the settings line and the rule lines after their summary.
        if (kind != QLatin1String("nat"))
            continue;
        text +=
            QStringLiteral("NIC %1 Settings:  MTU: 0, Socket (send: 64, receive: 64), TCP Window (send:64, "
                           "receive: 64)\n")
                .arg(i);
        const QJsonArray rules = natRules.value(idx).toArray();
        // Rules are numbered from 0 within the adapter, and use the same fields as the
        // machine-readable Forwarding lines.
        for (int r = 0; r < rules.size(); ++r) {
            const QJsonObject rule = rules.at(r).toObject();
            text +=
                QStringLiteral("NIC %1 Rule(%2):   name = %3, protocol = %4, host ip = %5, host port = %6, "
                               "guest ip = %7, guest port = %8\n")
                    .arg(i)
                    .arg(r)
                    .arg(rule.value("name").toString(), rule.value("proto").toString(),
                         rule.value("hostIp").toString())
                    .arg(rule.value("hostPort").toInt())
                    .arg(rule.value("guestIp").toString())
                    .arg(rule.value("guestPort").toInt());
        }
    }
    return text;
}

bool VBoxMachine::knownOsType(const QString &id)
{
    return findOs(id) != nullptr;
}

QString VBoxMachine::osDescription(const QString &id)
{
    const OsType *os = findOs(id);
    // An unknown id is shown as the id itself.
    return os ? QString::fromLatin1(os->description) : id;
}

QString VBoxMachine::randomMac()
{
    // A fixed six-digit prefix followed by six random uppercase hex digits gives twelve characters
    // without separators.
    QString mac = QStringLiteral("080027");
    for (int i = 0; i < 6; ++i)
        mac += QString::number(QRandomGenerator::global()->bounded(16), 16).toUpper();
    return mac;
}

QString VBoxMachine::stateLongName(const QString &shortName)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("poweroff"), QStringLiteral("PoweredOff")},
        {QStringLiteral("saved"), QStringLiteral("Saved")},
        {QStringLiteral("aborted"), QStringLiteral("Aborted")},
        {QStringLiteral("aborted-saved"), QStringLiteral("AbortedSaved")},
        {QStringLiteral("running"), QStringLiteral("Running")},
        {QStringLiteral("paused"), QStringLiteral("Paused")},
        {QStringLiteral("gurumeditation"), QStringLiteral("Stuck")},
        {QStringLiteral("starting"), QStringLiteral("Starting")},
        {QStringLiteral("stopping"), QStringLiteral("Stopping")},
        {QStringLiteral("teleported"), QStringLiteral("Teleported")},
    };
    // A state without a long name is returned unchanged; gurumeditation is shown as Stuck.
    return names.value(shortName, shortName);
}

QString VBoxMachine::escape(const QString &text)
{
    QString result = text;
    result.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    result.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return result;
}

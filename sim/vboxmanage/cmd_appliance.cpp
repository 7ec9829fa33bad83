// Copies of machines: clonevm, export, import.

#include "vboxcommands.h"

#include "commandsupport.h"
#include "optionparser.h"
#include "simdisk.h"
#include "tararchive.h"
#include "vboxfaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>

using namespace VBoxCommandSupport;

// ---- clone, export, import ----------------------------------------------------------------------------

int VBoxCommands::cloneVm(const QStringList &a)
{
    const CommandUsage use = usage("clonevm");
    // The ids start at 1 because the switch below treats id 0 as a positional argument, which is
    // the machine to clone.
    enum
    {
        Name = 1,
        Register,
        BaseFolder,
        Groups,
        Mode,
        Options,
        Snapshot,
        Uuid
    };
    ParseFailure failure;
    const QList<ParsedOption> items = OptionParser({{Name, {"--name", "-name"}, true},
                                                    {Register, {"--register", "-register"}},
                                                    {BaseFolder, {"--basefolder", "-basefolder"}, true},
                                                    {Groups, {"--groups"}, true},
                                                    {Mode, {"--mode", "-mode"}, true},
                                                    {Options, {"--options", "-options"}, true},
                                                    {Snapshot, {"--snapshot", "-snapshot"}, true},
                                                    {Uuid, {"--uuid", "-uuid"}, true}})
                                          .parse(a, &failure);
    // A parse failure is reported together with the usage text, and nothing has been read or
    // created at that point.
    if (failure.kind != ParseFailure::None)
        return m_out.syntaxError(use, failure.message(), true);
    QString vm, name, base, uuid;
    QStringList options;
    bool doRegister = false;
    // Options are handled in the order the parser returns them. A later --name, --basefolder,
    // --uuid or --options replaces an earlier one, and a second positional argument is rejected.
    for (const ParsedOption &o : items) {
        switch (o.id) {
        case 0:
            if (!vm.isEmpty())
                return m_out.syntaxError(use, QStringLiteral("Invalid parameter '%1'").arg(o.value));
            vm = o.value;
            break;
        case Name:
            name = o.value;
            break;
        case Register:
            doRegister = true;
            break;
        case BaseFolder:
            base = o.value;
            break;
        // The given UUID is normalised here and later used as-is for the clone instead of a
        // freshly generated one.
        case Uuid:
            uuid = SimDisk::normalisedUuid(o.value);
            break;
        // The mode is only checked against the three accepted words, without regard to case, so
        // "ALL" passes. The chosen value is not stored.
        case Mode:
            if (!QStringList{"machine", "machineandchildren", "all"}.contains(o.value.toLower())) {
                m_out.error(QStringLiteral("Invalid clone mode '%1'").arg(o.value));
                return ToolOutput::Syntax;
            }
            break;
        case Options:
            // The value is lowercased and split on commas, with empty parts dropped, so
            // "Link,,KeepDiskNames" becomes ["link", "keepdisknames"]. One unknown token rejects
            // the whole value, and the error quotes it as typed.
            options = o.value.toLower().split(QLatin1Char(','), Qt::SkipEmptyParts);
            for (const QString &opt : options) {
                if (!QStringList{"link", "keepallmacs", "keepnatmacs", "keepdisknames", "keephwuuids"}
                         .contains(opt)) {
                    m_out.error(QStringLiteral("Invalid clone options '%1'").arg(o.value));
                    return ToolOutput::Syntax;
                }
            }
            break;
        default:
            break;
        }
    }
    if (vm.isEmpty())
        return m_out.syntaxError(use, QStringLiteral("VM name required"));
    // A negative index ends the command with Failure, and this function prints nothing further.
    const int index = findMachine(vm, fileMisc);
    if (index < 0)
        return ToolOutput::Failure;
    // The source is held by value, so changes to the clone below never touch the stored source
    // machine.
    const VBoxMachine source = m_store.machines.at(index);
    // With no --name, the clone of "Web" is called "Web Clone".
    if (name.isEmpty())
        name = vm + QStringLiteral(" Clone");
    // The sanitised form names the folder and the settings file, while the display name keeps the
    // text as given.
    const QString fileName = sanitiseName(name);
    // With --basefolder "/vms", the clone gets "/vms/<sanitised name>/<sanitised name>.vbox".
    // Without it, the store's machine folder is used, and the path is cleaned of doubled or dotted
    // parts.
    const QString dir =
        QDir::cleanPath((base.isEmpty() ? m_store.machineFolder : absolutePath(base)) + "/" + fileName);
    const QString settingsFile = dir + QLatin1Char('/') + fileName + QStringLiteral(".vbox");
    // An existing settings file stops the clone before any folder is made or any disk is copied.
    if (QFile::exists(settingsFile)) {
        return m_out.apiError(
            QStringLiteral("Machine settings file '%1' already exists").arg(settingsFile),
            "VBOX_E_FILE_ERROR", "MachineWrap", "IMachine",
            QStringLiteral("CreateMachine(Bstr(strSettingsFile).raw(), Bstr(pszTrgName).raw(), "
                           "enmPlatformArch, ComSafeArrayAsInParam(groups), NULL, "
                           "Bstr(strCreateFlags).raw(), NULL, NULL, NULL, trgMachine.asOutParam())"),
            fileMisc);
    }
    // The clone starts as a full copy of the source's settings and attachments, and the fields
    // below are then made its own.
    VBoxMachine clone = source;
    clone.uuid = uuid.isEmpty() ? SimDisk::newUuid() : uuid;
    clone.settingsFile = settingsFile;
    clone.accessible = true;
    clone.set("name", name);
    // The hardware UUID follows the new machine UUID unless keephwuuids is given.
    if (!options.contains("keephwuuids"))
        clone.set("hardwareuuid", clone.uuid);
    // The saved-state reference is dropped and the state forced to poweroff, so the clone never
    // points at the source's state file.
    clone.settings.remove("VMStateFile");
    clone.setState("poweroff");
    // Adapters are numbered from 1. Each adapter gets a fresh MAC unless keepallmacs is set, or
    // unless the adapter is NAT and keepnatmacs is set. For example, with keepnatmacs, a NAT nic1
    // keeps its address and a bridged nic2 gets a new one.
    for (int n = 1; n <= clone.nicCount(); ++n) {
        const bool nat = clone.str(QStringLiteral("nic%1").arg(n)) == QLatin1String("nat");
        if (!options.contains("keepallmacs") && !(nat && options.contains("keepnatmacs")))
            clone.set(QStringLiteral("macaddress%1").arg(n), VBoxMachine::randomMac());
    }
    QDir().mkpath(dir);
    // This counts only the disks that fall through to the generic "-diskN" name, so the first such
    // disk is numbered 1.
    int diskNumber = 0;
    QList<VBoxMedium> newMedia;
    // Only hard-disk attachments that have a medium are copied. DVDs, floppies and empty slots
    // stay in the clone unchanged.
    for (int i = 0; i < clone.attachments.size(); ++i) {
        QJsonObject att = clone.attachments.at(i).toObject();
        if (att.value("type").toString() != QLatin1String("hdd") || att.value("medium").toString().isEmpty())
            continue;
        const QString srcPath = mediumPath(att.value("medium").toString());
        const QFileInfo src(srcPath);
        const QString newUuid = SimDisk::newUuid();
        QString target;
        // Naming is chosen in this order: keepdisknames keeps the file name; a base name equal to
        // the source machine's name becomes the clone's name; a UUID-shaped base name becomes the
        // new UUID in braces; anything else becomes, for example, "Web Clone-disk1.vdi".
        if (options.contains("keepdisknames"))
            target = src.fileName();
        else if (src.completeBaseName() == source.name())
            target = name + "." + src.suffix();
        else if (SimDisk::isUuid(src.completeBaseName()))
            target = "{" + newUuid + "}." + src.suffix();
        else
            target = QStringLiteral("%1-disk%2.%3").arg(name).arg(++diskNumber).arg(src.suffix());
        target = dir + QLatin1Char('/') + target;
        // The copy stamps the new UUID into the target. On failure the command stops, and files
        // copied by earlier iterations together with the created folder stay where they are.
        if (!SimDisk::copyWithUuid(srcPath, target, newUuid)) {
            m_out.progress(0, "VBOX_E_FILE_ERROR");
            m_out.error(QStringLiteral("Clone VM failed"));
            return m_out.apiError(
                QStringLiteral("Could not copy the medium '%1' to '%2' (VERR_FILE_NOT_FOUND)")
                    .arg(srcPath, target),
                "VBOX_E_FILE_ERROR", "MediumWrap", "IMedium",
                QStringLiteral("RTEXITCODE handleCloneVM(HandlerArg*)"), fileMisc);
        }
        // The attachment is pointed at the new medium's UUID, so the clone's settings refer to its
        // own copy.
        att.insert("medium", newUuid);
        clone.attachments[i] = att;
        newMedia.append({newUuid, target, QStringLiteral("HardDisk")});
    }
    m_out.progress();
    // These entries are added only for the length of the save.
    m_store.media += newMedia; // so the clone's settings file records its disks' locations
    const bool saved = saveMachine(clone);
    // Exactly the entries appended above are trimmed from the end, so an unregistered clone leaves
    // the media list as it was. The trim runs before the save result is checked, so it also
    // happens when the save fails.
    if (!doRegister)
        m_store.media = m_store.media.mid(0, m_store.media.size() - newMedia.size());
    if (!saved)
        return ToolOutput::Failure;
    // Registration adds the machine to the in-memory store and persists the store. If that persist
    // fails, the settings file and disks written above remain.
    if (doRegister) {
        m_store.machines.append(clone);
        if (!saveStore())
            return ToolOutput::Failure;
    }
    m_out.print(QStringLiteral("Machine has been successfully cloned as \"%1\"\n").arg(name));
    return ToolOutput::Success;
}

int VBoxCommands::exportAppliance(const QStringList &a)
{
    const CommandUsage use = usage("export");
    QStringList vms;
    QString output;
    // Flag options are accepted and ignored. Value options skip their following argument unread,
    // and a value option that comes last is accepted with no value.
    static const QStringList flagOptions = {"--ovf09", "--legacy09", "--ovf10", "--ovf20",
                                            "--opc10", "--manifest", "--iso",   "--dry-run"};
    static const QStringList valueOptions = {"--options",     "--vsys",   "--vmname",    "--product",
                                             "--producturl",  "--vendor", "--vendorurl", "--version",
                                             "--description", "--eula",   "--eulafile"};
    for (int i = 0; i < a.size(); ++i) {
        const QString &arg = a.at(i);
        // --output and -o need a following value and may appear only once.
        if (arg == QLatin1String("--output") || arg == QLatin1String("-o")) {
            if (i + 1 >= a.size())
                return m_out.syntaxError(
                    use, arg + QStringLiteral(": RTGetOpt: Command line option needs argument."), true);
            if (!output.isEmpty())
                return m_out.syntaxError(use, QStringLiteral("You can only specify --output once."));
            output = a.at(++i);
        } else if (flagOptions.contains(arg)) {
            continue;
        } else if (valueOptions.contains(arg)) {
            ++i;
        } else if (arg.startsWith(QLatin1Char('-'))) {
            return m_out.syntaxError(use, QStringLiteral("unknown option: %1").arg(arg));
        } else {
            vms.append(arg);
        }
    }
    if (vms.isEmpty())
        return m_out.syntaxError(
            use, QStringLiteral("At least one machine must be specified with the export command."));
    if (output.isEmpty())
        return m_out.syntaxError(use, QStringLiteral("Missing --output argument with export command."));
    // Every machine is resolved before any file is touched, so the first unknown name ends the
    // command with nothing written.
    QList<int> indexes;
    for (const QString &vm : vms) {
        const int index = findMachine(vm, fileAppliance);
        if (index < 0)
            return ToolOutput::Failure;
        indexes.append(index);
    }
    const QString path = absolutePath(output);
    // The extension is compared in lowercase, so "Out.OVA" is written as a tar archive.
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QString writeCtx = QStringLiteral("Write(Bstr(strOvfFormat).raw(), ComSafeArrayAsInParam(options), "
                                            "Bstr(strOutputFile).raw(), progress.asOutParam())");
    if (suffix != QLatin1String("ova") && suffix != QLatin1String("ovf")) {
        return m_out.apiError(QStringLiteral("Appliance file must have .ovf or .ova extension"),
                              "VBOX_E_FILE_ERROR", "ApplianceWrap", "IAppliance", writeCtx, fileAppliance);
    }
    // An existing output file is never replaced. In the .ovf form, only the descriptor path is
    // checked here.
    if (QFileInfo::exists(path)) {
        m_out.progress(0, "VBOX_E_FILE_ERROR");
        m_out.error(QStringLiteral("Appliance write failed"));
        return m_out.apiError(
            QStringLiteral("Failed to open '%1' for writing (VERR_ALREADY_EXISTS)").arg(path),
            "VBOX_E_FILE_ERROR", "ApplianceWrap", "IAppliance",
            QStringLiteral("RTEXITCODE handleExportAppliance(HandlerArg*)"), fileAppliance);
    }
    // The descriptor is this stand-in's own JSON form of the machines; the disks follow as separate entries.
    const QString baseName = QFileInfo(path).completeBaseName();
    QList<TarArchive::Entry> entries;
    QJsonArray systems;
    // Disk numbers run across all machines, so if the first machine has two disks (001 and 002),
    // the second machine's first disk is 003.
    int diskNumber = 0;
    for (int index : indexes) {
        const VBoxMachine &m = m_store.machines.at(index);
        // Each system is the machine's own JSON with a "disks" array added. The import rebuilds
        // the machine from this same object.
        QJsonObject system = m.toJson();
        QJsonArray disks;
        // Each hard-disk medium is read whole into memory and carried as one archive entry.
        for (const QJsonValue &v : m.attachments) {
            const QJsonObject att = v.toObject();
            if (att.value("type").toString() != QLatin1String("hdd") ||
                att.value("medium").toString().isEmpty())
                continue;
            QFile disk(mediumPath(att.value("medium").toString()));
            if (!disk.open(QIODevice::ReadOnly)) {
                m_out.progress(0, "VBOX_E_FILE_ERROR");
                m_out.error(QStringLiteral("Appliance write failed"));
                return m_out.apiError(QStringLiteral("Could not open the medium '%1'").arg(disk.fileName()),
                                      "VBOX_E_FILE_ERROR", "ApplianceWrap", "IAppliance",
                                      QStringLiteral("RTEXITCODE handleExportAppliance(HandlerArg*)"),
                                      fileAppliance);
            }
            // Names are padded to three digits, as in "out-disk001.vmdk", and always take the
            // .vmdk suffix whatever the source format.
            const QString file =
                QStringLiteral("%1-disk%2.vmdk").arg(baseName).arg(++diskNumber, 3, 10, QLatin1Char('0'));
            const QByteArray data = disk.readAll();
            entries.append({file, data});
            // The disk record keeps every attachment field and adds "file", which the import uses
            // to find the data, and "size", which the import drops.
            QJsonObject d = att;
            d.insert("file", file);
            d.insert("size", data.size());
            disks.append(d);
        }
        system.insert("disks", disks);
        systems.append(system);
    }
    // The descriptor is prepended so that it is always entry 0. The import reads the descriptor
    // from the first entry.
    entries.prepend({baseName + ".ovf", QJsonDocument(QJsonObject{{"virtualSystems", systems}}).toJson()});
    // This holds an errno-style code, where 0 means every write succeeded.
    int failure = 0;
    if (suffix == QLatin1String("ova")) {
        failure = TarArchive::write(path, entries);
    } else {
        // In the .ovf form, each entry becomes its own file in the descriptor's folder. Once one
        // entry fails, the !failure test skips opening the rest.
        const QDir dir = QFileInfo(path).absoluteDir();
        for (const TarArchive::Entry &entry : entries) {
            QFile f(dir.filePath(entry.name));
            // errno is cleared before each attempt so that a stale value is never reported. A
            // failed write that leaves errno at 0 is counted as EIO.
            errno = 0;
            if (!failure && (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
                             f.write(entry.data) != entry.data.size()))
                failure = errno ? errno : EIO;
        }
    }
    if (failure == ENOSPC) {
        // As the tool does when the volume runs out of room: the write fails, nothing is left behind.
        m_out.progress(0, "VBOX_E_FILE_ERROR");
        m_out.error(QStringLiteral("Appliance write failed"));
        return m_out.apiError(QStringLiteral("Could not write to '%1' (VERR_DISK_FULL)").arg(path),
                              "VBOX_E_FILE_ERROR", "ApplianceWrap", "IAppliance",
                              QStringLiteral("RTEXITCODE handleExportAppliance(HandlerArg*)"), fileAppliance);
    }
    // Every error other than ENOSPC, including EIO, is reported as access denied.
    if (failure) {
        m_out.progress(0, "VBOX_E_FILE_ERROR");
        m_out.error(QStringLiteral("Appliance write failed"));
        return m_out.apiError(
            QStringLiteral("Failed to open '%1' for writing (VERR_ACCESS_DENIED)").arg(path),
            "VBOX_E_FILE_ERROR", "ApplianceWrap", "IAppliance",
            QStringLiteral("RTEXITCODE handleExportAppliance(HandlerArg*)"), fileAppliance);
    }
    m_out.progress();
    // The count is the number of names given, so a machine named twice counts twice.
    m_out.print(QStringLiteral("Successfully exported %1 machine(s).\n").arg(indexes.size()));
    return ToolOutput::Success;
}

int VBoxCommands::importAppliance(const QStringList &a)
{
    const CommandUsage use = usage("import");
    // These overrides are single values, applied only to the system whose index the last --vsys
    // names. So "--vsys 0 --vmname A --vsys 1" renames system 1.
    QString file, vmName, osType, baseFolder, cpus, memory;
    bool dryRun = false, haveVsys = false;
    int vsys = 0;
    static const QStringList perSystem = {
        "--vmname", "-vmname",  "--ostype", "-ostype",       "--basefolder", "--group", "--settingsfile",
        "--cpus",   "--memory", "-memory",  "--description", "--eula",       "-eula"};
    for (int i = 0; i < a.size(); ++i) {
        const QString &arg = a.at(i);
        // All four spellings turn on the dry run, which prints the summary and creates nothing.
        if (arg == QLatin1String("--dry-run") || arg == QLatin1String("-dry-run") ||
            arg == QLatin1String("--dryrun") || arg == QLatin1String("-n")) {
            dryRun = true;
        } else if (arg == QLatin1String("--vsys") || arg == QLatin1String("-vsys") ||
                   arg == QLatin1String("--options") || perSystem.contains(arg) ||
                   arg == QLatin1String("--unit") || arg == QLatin1String("-unit") ||
                   arg == QLatin1String("--disk")) {
            // Every option in this group needs a following value, even those whose value is then
            // dropped.
            if (i + 1 >= a.size())
                return m_out.syntaxError(
                    use, arg + QStringLiteral(": RTGetOpt: Command line option needs argument."), true);
            const QString value = a.at(++i);
            // This matches both --vsys and -vsys. toInt yields 0 for text that is not a number, so
            // "--vsys x" selects system 0.
            if (arg.endsWith(QLatin1String("vsys"))) {
                haveVsys = true;
                vsys = value.toInt();
            } else if (arg == QLatin1String("--options")) {
                continue;
            } else if (!haveVsys) {
                const bool unit = arg.endsWith(QLatin1String("unit")) || arg == QLatin1String("--disk");
                return m_out.syntaxError(
                    use, unit ? QStringLiteral("Option \"%1\" requires preceding --vsys option.").arg(arg)
                              : QStringLiteral("Option \"%1\" requires preceding --vsys or --cloud "
                                               "option.")
                                    .arg(arg));
            } else if (arg.endsWith(QLatin1String("vmname"))) {
                vmName = value;
            } else if (arg.endsWith(QLatin1String("ostype"))) {
                osType = value;
            } else if (arg == QLatin1String("--basefolder")) {
                baseFolder = value;
            } else if (arg == QLatin1String("--cpus")) {
                cpus = value;
            } else if (arg.endsWith(QLatin1String("memory"))) {
                memory = value;
            }
        } else if (arg == QLatin1String("--ignore") || arg == QLatin1String("-ignore")) {
            // Here --ignore takes no value but still needs an earlier --vsys.
            if (!haveVsys)
                return m_out.syntaxError(
                    use, QStringLiteral("Option \"%1\" requires preceding --vsys option.").arg(arg));
        } else if (arg.startsWith(QLatin1Char('-'))) {
            return m_out.syntaxError(use, QStringLiteral("unknown option: %1").arg(arg));
        } else if (file.isEmpty()) {
            file = arg;
        } else {
            return m_out.syntaxError(use, QStringLiteral("Invalid parameter '%1'").arg(arg));
        }
    }
    if (file.isEmpty())
        return m_out.syntaxError(use, QStringLiteral("Not enough arguments for \"import\" command."));
    const QString path = absolutePath(file);
    QList<TarArchive::Entry> entries;
    bool readOk = false;
    // A .ova is read as a tar archive whose entries come back in stored order. Any other extension
    // is treated as a descriptor with its disks in the same folder.
    if (QFileInfo(path).suffix().toLower() == QLatin1String("ova")) {
        readOk = TarArchive::read(path, &entries);
    } else {
        QFile ovf(path);
        readOk = ovf.open(QIODevice::ReadOnly);
        if (readOk) {
            // The descriptor becomes the first entry, so both forms are parsed the same way below.
            entries.append({QFileInfo(path).fileName(), ovf.readAll()});
            const QJsonArray systems =
                QJsonDocument::fromJson(entries.first().data).object().value("virtualSystems").toArray();
            for (const QJsonValue &s : systems) {
                for (const QJsonValue &d : s.toObject().value("disks").toArray()) {
                    // A disk missing beside the descriptor is noticed by the import, not by the read.
                    QFile disk(QFileInfo(path).absoluteDir().filePath(d.toObject().value("file").toString()));
                    if (disk.open(QIODevice::ReadOnly))
                        entries.append({QFileInfo(disk.fileName()).fileName(), disk.readAll()});
                }
            }
        }
    }
    QJsonArray systems;
    // For a .ova, the descriptor is expected as the first archive entry, which matches the order
    // export writes.
    if (readOk && !entries.isEmpty())
        systems = QJsonDocument::fromJson(entries.first().data).object().value("virtualSystems").toArray();
    // A failed read, unparsable JSON or an empty system list all end here. The reason code depends
    // only on whether the path exists.
    if (!readOk || systems.isEmpty()) {
        m_out.progress(0, "VBOX_E_FILE_ERROR");
        m_out.error(QStringLiteral("Appliance read failed"));
        return m_out.apiError(
            QStringLiteral("Could not read OVF file '%1' (%2)")
                .arg(path, QFileInfo::exists(path) ? "VERR_INVALID_PARAMETER" : "VERR_FILE_NOT_FOUND"),
            "VBOX_E_FILE_ERROR", "ApplianceWrap", "IAppliance",
            QStringLiteral("RTEXITCODE handleImportAppliance(HandlerArg*)"), fileAppliance);
    }
    // Negative indexes such as "--vsys -1" are rejected here, as are indexes past the end.
    if (vsys < 0 || vsys >= systems.size()) {
        return m_out.syntaxError(
            use, QStringLiteral("Invalid index %1 with -vsys option; the OVF contains only %2 virtual "
                                "system(s).")
                     .arg(vsys)
                     .arg(systems.size()));
    }
    m_out.progress();
    m_out.printErr(QStringLiteral("Interpreting %1...\nOK.\n").arg(path));

    // Disk data is looked up by entry name. If two entries share a name, the later one wins.
    QHash<QString, QByteArray> files;
    for (const TarArchive::Entry &entry : entries)
        files.insert(entry.name, entry.data);
    QString importCtx = QStringLiteral("RTEXITCODE handleImportAppliance(HandlerArg*)");
    QStringList imported;
    // Every system in the appliance is imported, in order. The --vsys index only chooses which
    // system receives the overrides.
    for (int s = 0; s < systems.size(); ++s) {
        VBoxMachine m = VBoxMachine::fromJson(systems.at(s).toObject());
        const QJsonArray disks = systems.at(s).toObject().value("disks").toArray();
        // A --vmname override is used as given. Any other name is made unique against the store,
        // so "Web" becomes "Web 1", then "Web 2". Systems imported earlier in this run count too,
        // because they are appended to the store.
        QString name = s == vsys && !vmName.isEmpty() ? vmName : m.name();
        if (s != vsys || vmName.isEmpty()) {
            const QString suggested = name;
            for (int k = 1; m_store.findMachine(name) >= 0; ++k)
                name = QStringLiteral("%1 %2").arg(suggested).arg(k);
        }
        // The base folder override applies only to the selected system, and the resulting path is
        // not cleaned.
        const QString base =
            s == vsys && !baseFolder.isEmpty() ? absolutePath(baseFolder) : m_store.machineFolder;
        const QString dir = base + QLatin1Char('/') + sanitiseName(name);
        const QString settingsFile = dir + QLatin1Char('/') + sanitiseName(name) + QStringLiteral(".vbox");
        // The disk table is printed once, before the first system, and lists only the disks of
        // system 0. A disk missing from the appliance shows size 0.
        if (s == 0) {
            m_out.print(QStringLiteral("Disks:\n"));
            for (const QJsonValue &d : disks) {
                const QString f = d.toObject().value("file").toString();
                m_out.print(
                    QStringLiteral("  vmdisk%1\t%2\t-1\thttp://www.vmware.com/interfaces/specifications/"
                                   "vmdk.html#streamOptimized\t%3\t-1\t<NULL>\t\n")
                        .arg(f.right(5).left(1))
                        .arg(files.value(f).size())
                        .arg(f));
            }
            m_out.print(QStringLiteral("\n"));
        }
        // Each summary line shows the override when it applies to this system, and otherwise the
        // stored setting.
        m_out.print(QStringLiteral("Virtual system %1:\n").arg(s));
        m_out.print(QStringLiteral(
                        " 0: Suggested OS type: \"%1\"\n    (change with \"--vsys %2 --ostype <type>\"; use "
                        "\"list ostypes\" to list all possible values)\n")
                        .arg(osType.isEmpty() || s != vsys ? m.str("ostype") : osType)
                        .arg(s));
        if (s == vsys && !vmName.isEmpty())
            m_out.print(QStringLiteral(" 1: VM name specified with --vmname: \"%1\"\n").arg(name));
        else
            m_out.print(QStringLiteral(
                            " 1: Suggested VM name \"%1\"\n    (change with \"--vsys %2 --vmname <name>\")\n")
                            .arg(name)
                            .arg(s));
        m_out.print(
            QStringLiteral(" 2: Number of CPUs: %1\n    (change with \"--vsys %2 --cpus <n>\")\n")
                .arg(cpus.isEmpty() || s != vsys ? QString::number(m.settings.value("cpus").toInt()) : cpus)
                .arg(s));
        m_out.print(QStringLiteral(" 3: Guest memory: %1 MB\n    (change with \"--vsys %2 --memory <MB>\")\n")
                        .arg(memory.isEmpty() || s != vsys
                                 ? QString::number(m.settings.value("memory").toInt())
                                 : memory)
                        .arg(s));
        // A dry run stops after the summary, so no folder, file or store entry is created.
        if (dryRun)
            continue;
        // Every disk the descriptor names must be in the appliance: nothing is registered and no empty
        // disk is made in the place of a missing one.
        for (int k = 0; s == 0 && k < systems.size(); ++k) {
            for (const QJsonValue &d : systems.at(k).toObject().value("disks").toArray()) {
                const QString f = d.toObject().value("file").toString();
                if (files.contains(f))
                    continue;
                m_out.progress(0, "VBOX_E_FILE_ERROR");
                m_out.error(QStringLiteral("Appliance import failed"));
                return m_out.apiError(
                    QStringLiteral(
                        "Could not find the disk image '%1' in the appliance '%2' (VERR_FILE_NOT_FOUND)")
                        .arg(f, path),
                    "VBOX_E_FILE_ERROR", "ApplianceWrap", "IAppliance", importCtx, fileAppliance);
            }
        }
        // When this check fails for a later system, earlier systems from this run already have
        // their folders, disks and settings files written, and the store is not saved.
        if (QFile::exists(settingsFile)) {
            m_out.progress(0, "VBOX_E_FILE_ERROR");
            m_out.error(QStringLiteral("Appliance import failed"));
            return m_out.apiError(
                QStringLiteral("Machine settings file '%1' already exists").arg(settingsFile),
                "VBOX_E_FILE_ERROR", "ApplianceWrap", "IAppliance", importCtx, fileAppliance);
        }
        // Each imported machine gets a fresh UUID, and its hardware UUID is set to match, with no
        // option to keep the old one.
        m.uuid = SimDisk::newUuid();
        m.settingsFile = settingsFile;
        m.accessible = true;
        m.set("name", name);
        m.set("hardwareuuid", m.uuid);
        if (s == vsys && !osType.isEmpty())
            m.set("ostype", osType);
        // Override values pass through toInt, so a non-numeric --cpus or --memory stores 0.
        if (s == vsys && !cpus.isEmpty())
            m.settings.insert("cpus", cpus.toInt());
        if (s == vsys && !memory.isEmpty())
            m.settings.insert("memory", memory.toInt());
        m.settings.remove("VMStateFile");
        m.setState("poweroff");
        QDir().mkpath(dir);
        // Attachments are rebuilt. Hard-disk attachments that have a medium are dropped, other
        // attachments are kept in order, and one attachment per descriptor disk is appended after
        // them.
        QJsonArray attachments;
        for (const QJsonValue &v : m.attachments) {
            const QJsonObject att = v.toObject();
            if (att.value("type").toString() == QLatin1String("hdd") &&
                !att.value("medium").toString().isEmpty())
                continue;
            attachments.append(att);
        }
        for (const QJsonValue &d : disks) {
            QJsonObject att = d.toObject();
            // Removing "file" and "size" leaves exactly the attachment fields that export copied
            // into the disk record.
            const QString name0 = att.take("file").toString();
            att.remove("size");
            QString target = dir + QLatin1Char('/') + name0;
            // The target avoids both existing files and registered media, so "a.vmdk" becomes
            // "a_1.vmdk", then "a_2.vmdk".
            for (int k = 1; QFileInfo::exists(target) || m_store.findMedium(target) >= 0; ++k)
                target = dir + QLatin1Char('/') + QFileInfo(name0).completeBaseName() +
                         QStringLiteral("_%1.").arg(k) + QFileInfo(name0).suffix();
            const QString diskUuid = SimDisk::newUuid();
            // The data goes to a temporary file first, then copyWithUuid writes the target with
            // the new UUID, and the temporary file is removed.
            const QString temp = target + QStringLiteral(".import");
            QFile out(temp);
            if (!out.open(QIODevice::WriteOnly) ||
                out.write(files.value(name0)) != files.value(name0).size()) {
                m_out.progress(0, "VBOX_E_FILE_ERROR");
                m_out.error(QStringLiteral("Appliance import failed"));
                return m_out.apiError(QStringLiteral("Could not create the imported medium '%1'").arg(target),
                                      "VBOX_E_FILE_ERROR", "ApplianceWrap", "IAppliance", importCtx,
                                      fileAppliance);
            }
            out.close();
            SimDisk::copyWithUuid(temp, target, diskUuid);
            QFile::remove(temp);
            att.insert("medium", diskUuid);
            attachments.append(att);
            // The new medium is registered only in memory until the store is saved at the end.
            m_store.media.append({diskUuid, target, QStringLiteral("HardDisk")});
        }
        m.attachments = attachments;
        // A failed save stops the import. Systems saved before it keep their files, but the store
        // is not persisted.
        if (!saveMachine(m))
            return ToolOutput::Failure;
        m_store.machines.append(m);
        imported.append(name);
    }
    if (dryRun)
        return ToolOutput::Success;
    m_out.progress();
    // The store is saved once, after every system has been created.
    if (!saveStore())
        return ToolOutput::Failure;
    m_out.print(QStringLiteral("Successfully imported the appliance.\n"));
    return ToolOutput::Success;
}

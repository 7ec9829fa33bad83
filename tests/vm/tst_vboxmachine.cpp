// Machine preparation and start against the simulated VirtualBox tool of a temporary installation: the exact
// command lines that reach the tool (its call log) and the machine the tool keeps afterwards: a cold and a
// warm start.

#include "vboxmachinetestbase.h"

// Runs the machine's preparation and start through the fixture's start() against the simulated
// tool, then reads back both the tool's call log and the machine it now keeps. calls() and
// modifyingCalls() give the commands that reached the tool. vmValue(), guestProperties() and
// tool() query the stored machine afterwards. The cold test checks every command in order, then
// the resulting settings, properties, extra data, host directories, globals and log line. The warm
// test replays the quit sequence and takes a new tool with newTool(). It then clears the log, so
// only the second start's writes are compared.
class TestVBoxMachine : public VBoxMachineTestBase
{
    Q_OBJECT

private slots:
    void coldStartBuildsTheWholeMachine();
    void warmStartWritesOnlyWhatChanged();
};

// Nothing is registered yet, so one start must create, configure and launch the machine.
void TestVBoxMachine::coldStartBuildsTheWholeMachine()
{
    // The process id is both the emu_id property value and what Global::vmPort must equal after
    // start.
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString install = m_tree->installDir();
    // Shared folders' host paths sit under share/<machine name> in the installation; the picture
    // share maps to the image directory there.
    const QString share = install + QStringLiteral("/share/") + kVm;
    const QString folder = vmFolder();
    start();

    // Port and device pick the IDE slot: the system disk goes to 0/0, data to 0/1 and sdcard to
    // 1/0, matching the IDE-0-0, IDE-0-1 and IDE-1-0 keys checked later.
    auto attach = [&](const char *port, const char *device, const QString &file) {
        return QStringList{"storageattach", kVm,    "--storagectl", "IDE", "--port",   port,
                           "--device",      device, "--type",       "hdd", "--medium", file};
    };
    auto property = [&](const char *name, const QString &value) {
        return QStringList{"guestproperty", "set", kVm, name, value};
    };
    auto shareAdd = [&](const char *name, const char *dir) {
        return QStringList{"sharedfolder",
                           "add",
                           kVm,
                           "--name",
                           name,
                           "--hostpath",
                           share + QLatin1Char('/') + QLatin1String(dir),
                           "--automount"};
    };
    auto rule = [&](const char *name, int host, int guest) {
        return QStringList{"modifyvm", kVm, "--natpf1",
                           QStringLiteral("%1,tcp,127.0.0.1,%2,10.0.2.15,%3")
                               .arg(name)
                               .arg(host + m_tree->portOffset())
                               .arg(guest)};
    };
    // Entries are compared by index, so order matters as much as content.
    const Calls expected{
        // image check: nothing registered, so the machine is built from the image
        {"list", "vms"},
        {"setproperty", "machinefolder", install + "/vbox"},
        {"createvm", "--name", kVm, "--register", "--ostype", "Linux"},
        {"modifyvm", kVm, "--boot1", "disk", "--boot2", "none", "--boot3", "none", "--boot4", "none"},
        {"storagectl", kVm, "--name", "IDE", "--add", "ide"},
        {"internalcommands", "sethduuid", folder + "/android_system_disk.vmdk"},
        attach("0", "0", folder + "/android_system_disk.vmdk"),
        {"internalcommands", "sethduuid", folder + "/android_data_disk.vmdk"},
        attach("0", "1", folder + "/android_data_disk.vmdk"),
        {"internalcommands", "sethduuid", folder + "/android_sdcard_disk.vmdk"},
        attach("1", "0", folder + "/android_sdcard_disk.vmdk"),
        property("orvanta_ova_version", "1.0.0"),
        // machine check: the three listings and the machine information (powered off: no stop)
        {"list", "hostinfo"},
        {"showvminfo", kVm, "--machinereadable"},
        {"guestproperty", "enumerate", kVm},
        {"getextradata", kVm, "enumerate"},
        // the port choice reads the other machines' forwards (there are none), all in one listing
        {"list", "vms", "--long"},
        // configuration
        shareAdd("event", "event"),
        shareAdd("game", "game"),
        shareAdd("picture", "image"),
        shareAdd("other", "other"),
        property("orvanta_channel", "1208"),
        property("orvanta_uuid", kInstallUuid),
        property("orvanta_yelt_port", QString::number(40000 + m_tree->portOffset())),
        {"modifyvm", kVm, "--audiocontroller", "ac97", "--audio", "pulse"},
        {"modifyvm", kVm, "--vram", "12", "--acpi", "on"},
        {"modifyvm", kVm, "--ioapic", "on", "--longmode", "on", "--pae", "on", "--largepages", "off",
         "--rtcuseutc", "on"},
        property("hardware_opengl", "1"),
        property("su_bypass", "1"),
        property("vkeyboard_mode", ""),
        property("orvanta_render_mode", "dx"),
        property("is_first_run", "true"),
        // network: adapter 1 of a new machine is already NAT on the wanted card
        {"modifyvm", kVm, "--nic2", "nat", "--cableconnected2", "on", "--macaddress2", "auto", "--nictype2",
         "82540EM", "--nictrace2", "off"},
        {"setextradata", kVm, "VBoxInternal/PDM/Devices/OrvSpeed/Path",
         m_tree->versionDir() + "/player/OrvSpeed-x64.so"},
        {"setextradata", kVm, "VBoxInternal/Devices/OrvSpeed/0/anything", "OrvSpeed"},
        {"setextradata", kVm, "VBoxInternal/Devices/OrvSpeed/0/Trusted", "1"},
        property("emu_id", pid),
        rule("opengl", 20000, 22468),
        rule("vinput", 25000, 22469),
        rule("pavix", 30000, 27000),
        rule("adb", 35000, 5555),
        rule("yelt", 40000, 12121),
        property("stream_mode", "speed"),
        {"modifyvm", kVm, "--cpus", "2"},
        {"modifyvm", kVm, "--memory", "3000"},
        property("vbox_graph_mode", "1280x720-16"),
        property("vbox_dpi", "240"),
        {"startvm", kVm, "--type", "headless"},
    };
    const Calls actual = calls();
    // Comparing entry by entry before the sizes reports the first differing command instead of
    // only a length mismatch.
    for (int i = 0; i < qMin(actual.size(), expected.size()); ++i)
        QCOMPARE(actual.at(i), expected.at(i));
    // The loop stops at the shorter list, so extra or missing trailing commands show up only here.
    QCOMPARE(actual.size(), expected.size());

    // What the tool now keeps for the machine.
    const QList<QPair<QString, QString>> settings{
        {"VMState", "running"},
        {"boot1", "disk"},
        {"IDE-0-0", folder + "/android_system_disk.vmdk"},
        {"IDE-0-1", folder + "/android_data_disk.vmdk"},
        {"IDE-1-0", folder + "/android_sdcard_disk.vmdk"},
        {"cpus", "2"},
        {"memory", "3000"},
        {"hwvirtex", "on"},
        {"audio", "pulse"},
        {"vram", "12"},
        {"acpi", "on"},
        {"usb", "off"},
        {"ehci", "off"},
        {"ioapic", "on"},
        {"longmode", "on"},
        {"pae", "on"},
        {"largepages", "off"},
        {"rtcuseutc", "on"},
        {"nic1", "nat"},
        {"nictype1", "82540EM"},
        {"cableconnected1", "on"},
        {"nic2", "nat"},
        {"nictype2", "82540EM"},
        {"cableconnected2", "on"},
        {"SharedFolderNameMachineMapping3", "picture"},
        {"SharedFolderPathMachineMapping3", share + "/image"},
    };
    for (const auto &setting : settings)
        QCOMPARE(vmValue(setting.first), setting.second);
    QString info;
    // The forwards are matched as substrings of the raw machine-readable text, so their position
    // and key names there do not matter.
    tool({"showvminfo", kVm, "--machinereadable"}, &info);
    for (const QString &forward :
         {QStringLiteral("opengl,tcp,127.0.0.1,%1,10.0.2.15,22468").arg(20000 + m_tree->portOffset()),
          QStringLiteral("yelt,tcp,127.0.0.1,%1,10.0.2.15,12121").arg(40000 + m_tree->portOffset())})
        QVERIFY2(info.contains(forward), qPrintable(forward));

    const QHash<QString, QString> expectedProperties{
        {"orvanta_ova_version", "1.0.0"},
        {"orvanta_channel", "1208"},
        {"orvanta_uuid", kInstallUuid},
        {"orvanta_yelt_port", QString::number(40000 + m_tree->portOffset())},
        {"hardware_opengl", "1"},
        {"su_bypass", "1"},
        {"vkeyboard_mode", "<none>"},
        {"orvanta_render_mode", "dx"},
        {"is_first_run", "true"},
        {"emu_id", pid},
        {"stream_mode", "speed"},
        {"vbox_graph_mode", "1280x720-16"},
        {"vbox_dpi", "240"}};
    // The whole hash must match, so any extra or missing guest property fails the test.
    QCOMPARE(guestProperties(), expectedProperties);
    QString extra;
    tool({"getextradata", kVm, "enumerate"}, &extra);
    // Only the Trusted key is checked among the three extra-data writes.
    QVERIFY2(extra.contains("Key: VBoxInternal/Devices/OrvSpeed/0/Trusted, Value: 1"), qPrintable(extra));

    // Each share's host directory must exist on disk after start, including image behind the
    // picture share.
    for (const char *dir : {"event", "game", "image", "other"})
        QVERIFY(QFileInfo(share + QLatin1Char('/') + QLatin1String(dir)).isDir());
    // The globals must agree with what was written to the tool: the picture share's path and the
    // published process id.
    QCOMPARE(Global::imagePath, share + QStringLiteral("/image"));
    QCOMPARE(Global::vmPort, pid);
    QVERIFY(Global::systemInfo.startWithVt);
    QCOMPARE(m_tool->vmInfo().value("VMState"), QStringLiteral("running"));
    QVERIFY(m_tool->vmNames().contains(kVm));
    // The log line shows the image check passed on this run.
    QVERIFY(g_log.contains(QStringLiteral("VBoxTool   : check ova ok")));
}

// The second start finds the machine the first one built and must not rebuild or reconfigure it.
void TestVBoxMachine::warmStartWritesOnlyWhatChanged()
{
    start();
    // The quit sequence of the first run.
    m_tool->stopVM();
    m_tool->clearEmuId();
    QCOMPARE(vmValue("VMState"), QStringLiteral("poweroff"));

    // The second start gets its own tool object, as a relaunch would. Clearing the log keeps the
    // first run's commands out of the comparison.
    newTool();
    clearCalls();
    start();
    // The first-run flag moves on, the process id is published again, and the machine starts.
    const Calls expected{
        {"guestproperty", "set", kVm, "is_first_run", "false"},
        {"guestproperty", "set", kVm, "emu_id", QString::number(QCoreApplication::applicationPid())},
        {"startvm", kVm, "--type", "headless"}};
    // Read-only queries are left out here. The shares, forwards, hardware settings and other
    // properties already hold, so only the first-run flag, the new emu_id and the start may be
    // written.
    QCOMPARE(modifyingCalls(), expected);
}

// Runs the slots under a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestVBoxMachine)
#include "tst_vboxmachine.moc"

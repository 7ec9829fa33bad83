// Black-box tests of the stand-in VirtualBox tool: the real program runs against a temporary state folder and
// the tests read what a caller sees (exit codes, stdout, stderr lines) and what it leaves on disk: machines
// that run and stop, their guest, media, clones and appliances, faults, hangs and the call log.

#include "vboxmanagetestbase.h"

// Qt Test class: each private slot runs as one test against the base class's state folder, and
// each slot ending in _data feeds rows to the slot of the same name, which reads them with QFETCH.
class TestVBoxManage : public VBoxManageTestBase
{
    Q_OBJECT

private slots:
    void powerStates();
    void guestLivesWithItsMachine_data();
    void guestLivesWithItsMachine();
    void startRefusals_data();
    void startRefusals();
    void runningMachineKeepsItsIdeDevices();
    void brokenServiceSaysSo();
    void unregisterDeleteRemovesOnlyKnownFiles();
    void closeMediumDelete();
    void sethduuidMakesCopiesRegistrable();
    void cloneExportImport();
    void faults();
    void hangingCallNeverFinishes();
    void callLogKeepsArgumentBoundaries();
    void callLogRecordsEachCallsEnd();
    void callLogIntervalLiesWithinTheCallersWait();
    void serviceStandInRecordsStart();
};

void TestVBoxManage::guestLivesWithItsMachine_data()
{
    QTest::addColumn<QStringList>("stop");
    // Each row is a different way to stop a running machine: two controlvm actions and startvm's
    // emergencystop type. The test expects the guest to be torn down after every one of them.
    QTest::newRow("poweroff") << QStringList{"controlvm", "vm1", "poweroff"};
    QTest::newRow("savestate") << QStringList{"controlvm", "vm1", "savestate"};
    QTest::newRow("emergency stop") << QStringList{"startvm", "vm1", "--type", "emergencystop"};
}

void TestVBoxManage::guestLivesWithItsMachine()
{
    // The row's full argument list, which is run unchanged once the guest has been seen alive.
    QFETCH(QStringList, stop);
    // A port nobody listens on, for the input service's forward, of this test's own block (testports.h).
    const quint16 port = TestPorts::freePort();
    // The forward is set while the machine is off, before startvm. Its fields are rule name,
    // protocol, host address, host port, guest address and guest port, so the guest becomes
    // reachable on the free host port.
    QCOMPARE(run({"modifyvm", "vm1", "--natpf1",
                  QStringLiteral("vinput,tcp,127.0.0.1,%1,10.0.2.15,22469").arg(port)})
                 .exitCode,
             0);
    // emu_id is set before the start because the guest's frame file is named after it; 4242 here
    // gives screens/4242.frame below.
    QCOMPARE(run({"guestproperty", "set", "vm1", "emu_id", "4242"}).exitCode, 0);
    QCOMPARE(run({"startvm", "vm1", "--type", "headless"}).exitCode, 0);

    // The guest answers on the forwarded host port and shows its picture under the emulator's key.
    QTcpSocket socket;
    // A working connection shows the forward is live for as long as the machine runs.
    QVERIFY(waitForConnection(&socket, port));
    // The guest must answer the property query with exactly one line, "0" or "1". The regex is
    // anchored at both ends, so any extra output fails the check.
    socket.write("SHELL_CMD:str-getprop dev.bootcomplete\n");
    QVERIFY(socket.waitForReadyRead(5000));
    QVERIFY(QRegularExpression(QStringLiteral("^[01]\n$"))
                .match(QString::fromLatin1(socket.readAll()))
                .hasMatch());
    const QString frame = state() + QStringLiteral("/screens/4242.frame");
    // The frame appears some time after startvm returns, so this polls for up to 5 s instead of
    // checking once.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(frame), 5000);
    // The guest's pid file proves the guest process exists; it is checked again after the stop.
    const QString pidFile = state() + QStringLiteral("/guests/vm1/guest.pid");
    QVERIFY(QFileInfo::exists(pidFile));

    // The machine stops: its guest is gone when the tool returns.
    QCOMPARE(run(stop).exitCode, 0);
    // These checks run right after the tool exits, with no polling. The guest's files must already
    // be gone when the stop command returns.
    QVERIFY(!QFileInfo::exists(pidFile));
    QVERIFY(!QFileInfo::exists(frame));
    QTcpSocket again;
    again.connectToHost(QHostAddress::LocalHost, port);
    // If nothing accepts the connection within 2 s, no guest listens on the forwarded port any
    // more.
    QVERIFY(!again.waitForConnected(2000));
}

void TestVBoxManage::powerStates()
{
    // Runs the machine through a headless start, refusals while it is locked, savestate and
    // discardstate, an emergency stop, and a plain poweroff.
    const Result started = run({"startvm", "vm1", "--type", "headless"});
    QCOMPARE(started.exitCode, 0);
    // A successful start prints exactly these two lines on stdout.
    QCOMPARE(started.out,
             QString("Waiting for VM \"vm1\" to power on...\nVM \"vm1\" has been successfully started.\n"));
    QCOMPARE(vmInfo("vm1").value("VMState"), QString("running"));
    QCOMPARE(vmInfo("vm1").value("SessionName"), QString("headless"));
    // listing running machines gives one line per machine, so exactly one means only vm1 runs.
    QCOMPARE(run({"list", "runningvms"}).out.count('\n'), 1);
    // errors() is a QStringList, so value(0) returns an empty string when there is no error line.
    // A missing refusal then fails the comparison instead of crashing the test.
    QCOMPARE(run({"startvm", "vm1"}).errors().value(0),
             QString("The machine 'vm1' is already locked by a session (or being locked or unlocked)"));
    // modifyvm needs the machine's write lock. Its refusal is worded "locked for a session",
    // unlike startvm's "locked by a session".
    QCOMPARE(run({"modifyvm", "vm1", "--memory", "256"}).errors().value(0),
             QString("The machine 'vm1' is already locked for a session (or being unlocked)"));
    QCOMPARE(run({"unregistervm", "vm1"}).errors().value(0),
             QString("Cannot unregister the machine 'vm1' while it is locked"));
    // Shared-lock commands work on a running machine.
    QCOMPARE(run({"guestproperty", "set", "vm1", "emu_id", "42"}).exitCode, 0);

    // An unknown controlvm action exits 1 and names the bad word in its first error line.
    const Result invalid = run({"controlvm", "vm1", "frob"});
    QCOMPARE(invalid.exitCode, 1);
    QCOMPARE(invalid.errors().value(0), QString("Invalid parameter 'frob'."));

    const Result saved = run({"controlvm", "vm1", "savestate"});
    // savestate reports progress only on stderr, as one line of ten-percent steps ending at 100%.
    QCOMPARE(saved.err, QString("0%...10%...20%...30%...40%...50%...60%...70%...80%...90%...100%\n"));
    // The info is kept so the state file's path can still be checked after discardstate has
    // dropped it from the machine.
    QMap<QString, QString> info = vmInfo("vm1");
    QCOMPARE(info.value("VMState"), QString("saved"));
    QVERIFY(QFileInfo(info.value("VMStateFile")).isFile());
    // discardstate deletes the saved-state file and returns the machine to poweroff, not aborted.
    QCOMPARE(run({"discardstate", "vm1"}).exitCode, 0);
    QVERIFY(!QFileInfo::exists(info.value("VMStateFile")));
    QCOMPARE(vmInfo("vm1").value("VMState"), QString("poweroff"));

    // The start type is matched without regard to case.
    QCOMPARE(run({"startvm", "vm1", "--type", "HEADLESS"}).exitCode, 0);
    // An emergency stop goes through startvm, prints nothing on stdout and leaves the machine
    // aborted rather than poweroff.
    const Result stop = run({"startvm", "vm1", "--type", "emergencystop"});
    QCOMPARE(stop.exitCode, 0);
    QCOMPARE(stop.out, QString());
    QCOMPARE(vmInfo("vm1").value("VMState"), QString("aborted"));
    // A second emergency stop on a machine that no session holds is refused.
    QCOMPARE(run({"startvm", "vm1", "--type", "emergencystop"}).errors().value(0),
             QString("The machine 'vm1' is not locked by a session"));
    QCOMPARE(run({"startvm", "vm1", "--type", "headless"}).exitCode, 0);
    const Result off = run({"controlvm", "vm1", "poweroff"});
    QCOMPARE(off.exitCode, 0);
    QCOMPARE(off.out, QString());
    // poweroff also reports its progress on stderr, never on stdout.
    QVERIFY(off.err.startsWith("0%...10%"));
    QCOMPARE(vmInfo("vm1").value("VMState"), QString("poweroff"));
    // Once no session holds the machine, the SessionName key is missing from the info, not merely
    // empty.
    QVERIFY(!vmInfo("vm1").contains("SessionName"));
}

void TestVBoxManage::startRefusals_data()
{
    // host is the raw text given to writeHost: a [host] section whose keys say whether the CPU
    // supports hardware virtualization and how it describes itself.
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QString>("hwvirtex");
    QTest::addColumn<QString>("plugIn"); // "missing", "present" or "" (none registered)
    // The error may hold %1, which the test fills with the plug-in path. For rows without %1 the
    // string stays as it is.
    QTest::addColumn<QString>("error");  // first error line; empty: the start succeeds
    const QByteArray intel =
        "[host]\nsupportsHWvirtualization=no\nprocessorDescription=Intel(R) Core(TM) i5\n";
    const QByteArray amd = "[host]\nsupportsHWvirtualization=no\nprocessorDescription=AMD Ryzen 5 3600\n";
    const QByteArray capable = "[host]\nsupportsHWvirtualization=yes\n";
    // The two refusing rows differ only in the processor description, and each expects its own
    // message: an Intel description gives the VT-x line, an AMD one the AMD-V line.
    QTest::newRow("no VT-x, hwvirtex on") << intel << "on"
                                          << ""
                                          << "VT-x is not available (VERR_VMX_NO_VMX)";
    QTest::newRow("no AMD-V, hwvirtex on") << amd << "on"
                                           << ""
                                           << "AMD-V is not available (VERR_SVM_NO_SVM)";
    // With hwvirtex off, the host's missing hardware support does not stop the start.
    QTest::newRow("no VT-x, hwvirtex off") << intel << "off"
                                           << ""
                                           << "";
    // A capable host whose registered plug-in path points at no file: the start fails and the
    // message names that path.
    QTest::newRow("plug-in missing") << capable << "on"
                                     << "missing"
                                     << "Unable to load R3 module %1 (OrvSpeed): VERR_FILE_NOT_FOUND";
    // The same setup with the file in place starts normally.
    QTest::newRow("plug-in present") << capable << "on"
                                     << "present"
                                     << "";
}

void TestVBoxManage::startRefusals()
{
    // The VM process fails while it powers on: the waiting line, the error and its details (no
    // context), exit 1, and the machine stays off.
    QFETCH(QByteArray, host);
    QFETCH(QString, hwvirtex);
    QFETCH(QString, plugIn);
    QFETCH(QString, error);
    // The host description is written before any command, so the start below reads it.
    writeHost(host);
    QCOMPARE(run({"modifyvm", "vm1", "--hwvirtex", hwvirtex}).exitCode, 0);
    // The path is built for every row, because the expected error is formatted with it even when
    // nothing was registered.
    const QString plugInPath = work() + "/player/OrvSpeed-x64.so";
    // An empty plugIn registers nothing. "missing" registers the path without creating the file;
    // "present" creates the file first.
    if (!plugIn.isEmpty()) {
        if (plugIn == "present") {
            QVERIFY(QDir().mkpath(work() + "/player"));
            makeFile("player/OrvSpeed-x64.so");
        }
        // The plug-in is registered as extradata under the device's Path key.
        QCOMPARE(run({"setextradata", "vm1", "VBoxInternal/PDM/Devices/OrvSpeed/Path", plugInPath}).exitCode,
                 0);
    }
    const Result started = run({"startvm", "vm1", "--type", "headless"});
    // An empty error means the row expects the start to succeed and the machine to run.
    if (error.isEmpty()) {
        QCOMPARE(started.exitCode, 0);
        QCOMPARE(vmInfo("vm1").value("VMState"), QString("running"));
        return;
    }
    QCOMPARE(started.exitCode, 1);
    QCOMPARE(started.out, QString("Waiting for VM \"vm1\" to power on...\n"));
    // Exactly two error lines are expected: the message and its Details. The Context line is
    // checked separately on the raw stderr, because real start failures carry none.
    QCOMPARE(started.errors(),
             (QStringList{
                 error.arg(plugInPath),
                 "Details: code NS_ERROR_FAILURE (0x80004005), component ConsoleWrap, interface IConsole, "
                 "callee nsISupports"}));
    QVERIFY(!started.err.contains("Context:"));
    // A start that fails while powering on leaves the machine in poweroff.
    QCOMPARE(vmInfo("vm1").value("VMState"), QString("poweroff"));
}

void TestVBoxManage::runningMachineKeepsItsIdeDevices()
{
    // IDE cannot hot-plug: a running machine's disk can neither be taken off nor replaced; a DVD drive
    // takes another medium, and a SATA disk comes and goes.
    const QString disk = makeFile("disk.vdi");
    // The other media are given their own contents. As sethduuidMakesCopiesRegistrable shows, two
    // files with the same contents clash when registered.
    const QString other = makeFile("other.vdi", QByteArray(4096, 'y'));
    const QString dvd = makeFile("tools.iso", QByteArray(4096, 'z'));
    const QString sataDisk = makeFile("sata.vdi", QByteArray(4096, 's'));
    QCOMPARE(run({"storageattach", "vm1", "--storagectl", "IDE", "--port", "0", "--device", "0", "--type",
                  "hdd", "--medium", disk})
                 .exitCode,
             0);
    // The DVD drive is attached empty while the machine is off, so a medium can be inserted later
    // while it runs.
    QCOMPARE(run({"storageattach", "vm1", "--storagectl", "IDE", "--port", "1", "--device", "0", "--type",
                  "dvddrive", "--medium", "emptydrive"})
                 .exitCode,
             0);
    // The SATA controller is added before the start; hot-plugging on it is checked while the
    // machine runs.
    QCOMPARE(run({"storagectl", "vm1", "--name", "SATA", "--add", "sata"}).exitCode, 0);
    QCOMPARE(run({"startvm", "vm1", "--type", "headless"}).exitCode, 0);

    const QString refusal = "Controller 'IDE' does not support hot-plugging";
    // Taking the IDE disk off a running machine exits 1 with the refusal, the Details line and the
    // Context naming DetachDevice.
    const Result detach = run(
        {"storageattach", "vm1", "--storagectl", "IDE", "--port", "0", "--device", "0", "--medium", "none"});
    QCOMPARE(detach.exitCode, 1);
    QCOMPARE(detach.errors().value(0), refusal);
    QVERIFY(
        detach.err.contains("Details: code VBOX_E_INVALID_VM_STATE (0x80bb0002), component SessionMachine, "
                            "interface IMachine"));
    QVERIFY(detach.err.contains("Context: \"DetachDevice(Bstr(pszCtl).raw(), port, device)\""));
    // Replacing the IDE disk is refused too, and the original disk stays in IDE-0-0.
    const Result replace = run({"storageattach", "vm1", "--storagectl", "IDE", "--port", "0", "--device", "0",
                                "--type", "hdd", "--medium", other});
    QCOMPARE(replace.exitCode, 1);
    QCOMPARE(replace.errors().value(0), refusal);
    QCOMPARE(vmInfo("vm1").value("IDE-0-0"), disk);

    // The drive already exists, so no --type is given. Changing the medium in a running DVD drive
    // is allowed and shows up in IDE-1-0.
    QCOMPARE(
        run({"storageattach", "vm1", "--storagectl", "IDE", "--port", "1", "--device", "0", "--medium", dvd})
            .exitCode,
        0);
    QCOMPARE(vmInfo("vm1").value("IDE-1-0"), dvd);
    // On the SATA controller a disk can be attached to, and then taken off, a running machine.
    QCOMPARE(run({"storageattach", "vm1", "--storagectl", "SATA", "--port", "0", "--device", "0", "--type",
                  "hdd", "--medium", sataDisk})
                 .exitCode,
             0);
    QCOMPARE(run({"storageattach", "vm1", "--storagectl", "SATA", "--port", "0", "--device", "0", "--medium",
                  "none"})
                 .exitCode,
             0);

    // Powered off, the IDE disk comes off.
    QCOMPARE(run({"controlvm", "vm1", "poweroff"}).exitCode, 0);
    // The same detach that was refused while running succeeds once the machine is off, and the
    // slot then reads "none".
    QCOMPARE(run({"storageattach", "vm1", "--storagectl", "IDE", "--port", "0", "--device", "0", "--medium",
                  "none"})
                 .exitCode,
             0);
    QCOMPARE(vmInfo("vm1").value("IDE-0-0"), QString("none"));
}

void TestVBoxManage::brokenServiceSaysSo()
{
    // The service cannot read its state: the caller sees the real tool's three lines, among them the one
    // the emulator's reinstall path looks for.
    QFile registry(state() + "/VirtualBox.json");
    // Truncate replaces the whole registry with text that is not valid JSON.
    QVERIFY(registry.open(QIODevice::WriteOnly | QIODevice::Truncate));
    registry.write("{ not json");
    registry.close();
    // Any command that has to load the state fails; listing machines is used here.
    const Result broken = run({"list", "vms"});
    QCOMPARE(broken.exitCode, 1);
    QCOMPARE(broken.out, QString());
    // Nothing goes to stdout; stderr holds exactly these three lines.
    QCOMPARE(broken.err,
             QString("VBoxManage: error: Failed to create the VirtualBox object!\n"
                     "VBoxManage: error: Code NS_ERROR_ABORT (0x80004004) - Operation aborted (extended "
                     "info not available)\n"
                     "VBoxManage: error: Most likely, the VirtualBox COM server is not running or failed "
                     "to start.\n"));
    // The failure is also recorded in state-errors.log in the state folder.
    QVERIFY(QFile::exists(state() + "/state-errors.log"));
}

void TestVBoxManage::unregisterDeleteRemovesOnlyKnownFiles()
{
    const QString dir = state() + "/VirtualBox VMs/vm1";
    // The disk is copied into the machine folder so that --delete has a known medium there to
    // remove.
    const QString disk = makeFile("disk.vmdk");
    QVERIFY(QFile::copy(disk, dir + "/system.vmdk"));
    // Attaching registers the copy, which makes it a file the tool knows.
    QCOMPARE(run({"storageattach", "vm1", "--storagectl", "IDE", "--port", "0", "--device", "0", "--type",
                  "hdd", "--medium", dir + "/system.vmdk"})
                 .exitCode,
             0);
    // A start and stop cycle creates Logs/VBox.log, another file the tool knows.
    QCOMPARE(run({"startvm", "vm1", "--type", "headless"}).exitCode, 0);
    QCOMPARE(run({"controlvm", "vm1", "poweroff"}).exitCode, 0);
    QVERIFY(QFileInfo(dir + "/Logs/VBox.log").isFile());
    // A file the tool never made; it must survive the deletion.
    makeFile("state/VirtualBox VMs/vm1/other.txt");

    const Result r = run({"unregistervm", "vm1", "--delete"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QString());
    QCOMPARE(r.err, QString("0%...10%...20%...30%...40%...50%...60%...70%...80%...90%...100%\n"));
    // Only the unknown file is left. The disk, log and settings are removed, and the folder stays
    // because it is not empty.
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"other.txt"});
    // Empty listings show that both the machine and its disk were unregistered.
    QCOMPARE(run({"list", "vms"}).out, QString());
    QCOMPARE(run({"list", "hdds"}).out, QString());

    // Without files the tool does not know, the machine folder goes too.
    QCOMPARE(run({"createvm", "--name", "vm2", "--register"}).exitCode, 0);
    QCOMPARE(run({"unregistervm", "vm2", "--delete"}).exitCode, 0);
    QVERIFY(!QFileInfo::exists(state() + "/VirtualBox VMs/vm2"));
    // Without --delete every file stays.
    QCOMPARE(run({"createvm", "--name", "vm3", "--register"}).exitCode, 0);
    // Without --delete the machine is unregistered but its settings file stays on disk.
    QCOMPARE(run({"unregistervm", "vm3"}).exitCode, 0);
    QVERIFY(QFileInfo(state() + "/VirtualBox VMs/vm3/vm3.vbox").isFile());
}

void TestVBoxManage::closeMediumDelete()
{
    const QString disk = makeFile("data.vmdk");
    // The medium is given by relative name. The vmInfo check below shows it resolves to the same
    // path that makeFile returned.
    const QStringList attach = {"storageattach", "vm1", "--storagectl", "IDE", "--port",   "0",
                                "--device",      "1",   "--type",       "hdd", "--medium", "data.vmdk"};
    QCOMPARE(run(attach).exitCode, 0);
    QCOMPARE(vmInfo("vm1").value("IDE-0-1"), disk);
    // While the disk is attached, the delete exits 1 and the third error line (index 2) carries
    // VBOX_E_OBJECT_IN_USE; the file is left in place.
    const Result inUse = run({"closemedium", "disk", disk, "--delete"});
    QCOMPARE(inUse.exitCode, 1);
    QCOMPARE(inUse.errors().value(2), QString("Failed to delete medium. Error code VBOX_E_OBJECT_IN_USE"));
    QVERIFY(QFileInfo(disk).isFile());

    // The detach reuses the attach arguments with the final --medium value replaced by "none".
    QStringList detach = attach;
    detach.last() = "none";
    QCOMPARE(run(detach).exitCode, 0);
    QCOMPARE(vmInfo("vm1").value("IDE-0-1"), QString("none"));
    // Once detached, the delete succeeds with progress on stderr, removes the file and leaves no
    // hard disk registered.
    const Result r = run({"closemedium", "disk", disk, "--delete"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QString("0%...10%...20%...30%...40%...50%...60%...70%...80%...90%...100%\n"));
    QVERIFY(!QFileInfo::exists(disk));
    QCOMPARE(run({"list", "hdds"}).out, QString());
}

void TestVBoxManage::sethduuidMakesCopiesRegistrable()
{
    // Two files with the same default contents in different folders, so they count as the same
    // disk.
    const QString a = makeFile("a/android_system_disk.vmdk");
    const QString b = makeFile("b/android_system_disk.vmdk");
    QCOMPARE(run({"createvm", "--name", "vm2", "--register"}).exitCode, 0);
    QCOMPARE(run({"storagectl", "vm2", "--name", "IDE", "--add", "ide"}).exitCode, 0);
    // Attaching a to vm1 registers it first, so b then clashes with it.
    QCOMPARE(run({"storageattach", "vm1", "--storagectl", "IDE", "--port", "0", "--device", "0", "--type",
                  "hdd", "--medium", a})
                 .exitCode,
             0);
    const QStringList attachCopy = {"storageattach", "vm2", "--storagectl", "IDE", "--port",   "0",
                                    "--device",      "0",   "--type",       "hdd", "--medium", b};
    const Result clash = run(attachCopy);
    QCOMPARE(clash.exitCode, 1);
    // The refusal names b's path, followed by an opening brace that introduces the UUID.
    QVERIFY(clash.errors().value(0).startsWith(QString("Cannot register the hard disk '%1' {").arg(b)));

    // sethduuid gives b a new identity and prints it as "UUID changed to: " followed by 36
    // characters.
    const Result changed = run({"internalcommands", "sethduuid", b});
    QCOMPARE(changed.exitCode, 0);
    QVERIFY(QRegularExpression("^UUID changed to: [0-9a-f-]{36}\n$").match(changed.out).hasMatch());
    QCOMPARE(run(attachCopy).exitCode, 0);
    // mid(17) skips the 17 characters of "UUID changed to: ", and trimmed drops the newline,
    // leaving the new UUID stored in vm2's slot.
    QCOMPARE(vmInfo("vm2").value("IDE-ImageUUID-0-0"), changed.out.mid(17).trimmed());
    // A file that does not exist gives exactly one error line.
    QCOMPARE(run({"internalcommands", "sethduuid", "nope.vmdk"}).errors(),
             QStringList{"Format autodetect failed: VERR_FILE_NOT_FOUND"});
    const Result info = run({"showhdinfo", b});
    // showhdinfo lists vm2, with its UUID, among the machines that use b.
    QVERIFY(info.out.contains(QString("In use by VMs:  vm2 (UUID: %1)").arg(vmInfo("vm2").value("UUID"))));
}

void TestVBoxManage::cloneExportImport()
{
    const QString dir = state() + "/VirtualBox VMs/vm1";
    // Each disk holds its own name as contents, so the two differ and the data disk can still be
    // recognised after the import.
    for (const QString &name : {QString("android_system_disk.vmdk"), QString("android_data_disk.vmdk")})
        makeFile("state/VirtualBox VMs/vm1/" + name, name.toUtf8());
    QCOMPARE(run({"storageattach", "vm1", "--storagectl", "IDE", "--port", "0", "--device", "0", "--type",
                  "hdd", "--medium", dir + "/android_system_disk.vmdk"})
                 .exitCode,
             0);
    QCOMPARE(run({"storageattach", "vm1", "--storagectl", "IDE", "--port", "0", "--device", "1", "--type",
                  "hdd", "--medium", dir + "/android_data_disk.vmdk"})
                 .exitCode,
             0);
    // The guest property is set before cloning so the clone can be checked for a copy of it.
    QCOMPARE(run({"guestproperty", "set", "vm1", "is_first_run", "false"}).exitCode, 0);

    const Result cloned = run({"clonevm", "vm1", "--name", "Orvanta_2", "--mode", "all", "--register"});
    QCOMPARE(cloned.exitCode, 0);
    QCOMPARE(cloned.out, QString("Machine has been successfully cloned as \"Orvanta_2\"\n"));
    const QString cloneDir = state() + "/VirtualBox VMs/Orvanta_2";
    QMap<QString, QString> info = vmInfo("Orvanta_2");
    // The clone's disks are renamed after the clone, numbered in slot order, and placed in the
    // clone's own folder.
    QCOMPARE(info.value("IDE-0-0"), cloneDir + "/Orvanta_2-disk1.vmdk");
    QCOMPARE(info.value("IDE-0-1"), cloneDir + "/Orvanta_2-disk2.vmdk");
    // The clone gets a new disk identity and a new MAC address instead of copying the source's.
    QVERIFY(info.value("IDE-ImageUUID-0-0") != vmInfo("vm1").value("IDE-ImageUUID-0-0"));
    QVERIFY(info.value("macaddress1") != vmInfo("vm1").value("macaddress1"));
    QCOMPARE(run({"guestproperty", "get", "Orvanta_2", "is_first_run"}).out, QString("Value: false\n"));
    // Cloning again under the same name is refused because the settings file already exists.
    QCOMPARE(run({"clonevm", "vm1", "--name", "Orvanta_2"}).errors().value(0),
             QString("Machine settings file '%1/Orvanta_2.vbox' already exists").arg(cloneDir));

    const QString ova = work() + "/backup.ova";
    const Result exported = run({"export", "Orvanta_2", "-o", ova});
    QCOMPARE(exported.exitCode, 0);
    QCOMPARE(exported.out, QString("Successfully exported 1 machine(s).\n"));
    // A second export to an existing path is refused; the reason is in the second error line
    // (index 1).
    QCOMPARE(run({"export", "Orvanta_2", "-o", ova}).errors().value(1),
             QString("Failed to open '%1' for writing (VERR_ALREADY_EXISTS)").arg(ova));
    // A volume without room for the archive: the export fails as the tool's does and leaves nothing behind.
    const QString small = work() + "/small";
    QVERIFY(QDir().mkpath(small));
    bool mounted = false;
    // Mounting needs root. Otherwise the full-volume case is skipped and reported with qInfo.
    if (geteuid() == 0) {
        QProcess mount;
        // A 4 KiB tmpfs is too small for the archive, so the export runs out of space.
        mount.start("mount", {"-t", "tmpfs", "-o", "size=4k", "tmpfs", small});
        mounted = mount.waitForFinished(30000) && mount.exitStatus() == QProcess::NormalExit &&
                  mount.exitCode() == 0;
    }
    if (mounted) {
        const QString full = small + "/full.ova";
        const Result diskFull = run({"export", "Orvanta_2", "-o", full});
        QProcess umount;
        umount.start("umount", {small});
        // The folder is listed before the unmount completes, so it shows what the export left on
        // the small volume rather than the empty mount point underneath.
        const QStringList left =
            QDir(small).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY(umount.waitForFinished(30000) && umount.exitCode() == 0);
        QCOMPARE(diskFull.exitCode, 1);
        // Progress stops right after 0%, followed by the error code. The full stderr is printed if
        // the check fails.
        QVERIFY2(diskFull.err.startsWith("0%...VBOX_E_FILE_ERROR\n"), qPrintable(diskFull.err));
        QCOMPARE(diskFull.errors().mid(0, 3),
                 (QStringList{"Appliance write failed",
                              QString("Could not write to '%1' (VERR_DISK_FULL)").arg(full),
                              "Details: code VBOX_E_FILE_ERROR (0x80bb0004), component ApplianceWrap, "
                              "interface IAppliance, callee nsISupports"}));
        QCOMPARE(diskFull.out, QString());
        // A failed export leaves no partial archive or hidden file behind.
        QCOMPARE(left, QStringList());
    } else {
        qInfo("not run: a full volume needs the right to mount a small file system");
    }
    // A volume that loses writes without an error (the cutOutput fault): the exit code stays 0.
    writeFaults(R"([{"match": "export *", "cutOutput": 1000}])");
    const QString cut = work() + "/cut.ova";
    QCOMPARE(run({"export", "Orvanta_2", "-o", cut}).exitCode, 0);
    QCOMPARE(QFileInfo(cut).size(), 1000);
    writeFaults("[]");

    // The clone is deleted so the archive can be imported back under the same name.
    QCOMPARE(run({"unregistervm", "Orvanta_2", "--delete"}).exitCode, 0);
    const Result imported = run({"import", ova, "--vsys", "0", "--vmname", "Orvanta_2"});
    QCOMPARE(imported.exitCode, 0);
    QVERIFY(imported.out.endsWith("Successfully imported the appliance.\n"));
    QVERIFY(imported.err.contains(QString("Interpreting %1...\nOK.\n").arg(ova)));
    info = vmInfo("Orvanta_2");
    // The imported disks are named after the archive's base name, "backup", with a three-digit
    // number.
    QCOMPARE(info.value("IDE-0-0"), cloneDir + "/backup-disk001.vmdk");
    QFile disk(info.value("IDE-0-1"));
    QVERIFY(disk.open(QIODevice::ReadOnly));
    // The data disk still ends with its original contents, which shows the data went through
    // clone, export and import intact.
    QVERIFY(disk.readAll().endsWith("android_data_disk.vmdk"));
    // --vmname given without a preceding --vsys is refused while the options are parsed.
    QCOMPARE(run({"import", "x.ova", "--vmname", "a"}).errors(),
             QStringList{"Option \"--vmname\" requires preceding --vsys or --cloud option."});

    // An appliance that holds its descriptor and none of its disks: the dry run describes it, the import
    // fails, registers nothing and makes no disk in place of the missing ones.
    const QString unpacked = work() + "/unpacked";
    QVERIFY(QDir().mkpath(unpacked));
    QProcess tar;
    // The appliance is a tar archive, so tar can unpack it to reach its descriptor and disks.
    tar.start("tar", {"-xf", ova, "-C", unpacked});
    QVERIFY(tar.waitForFinished(30000) && tar.exitCode() == 0);
    const QStringList descriptors = QDir(unpacked).entryList({"*.ovf"}, QDir::Files);
    QCOMPARE(descriptors.size(), 1);
    // The descriptor names each disk with its size in bytes.
    QFile descriptor(unpacked + '/' + descriptors.first());
    QVERIFY(descriptor.open(QIODevice::ReadOnly));
    // Here the descriptor is parsed as JSON, and its disk list is taken from the first virtual
    // system.
    const QJsonArray described = QJsonDocument::fromJson(descriptor.readAll())
                                     .object()
                                     .value("virtualSystems")
                                     .toArray()
                                     .at(0)
                                     .toObject()
                                     .value("disks")
                                     .toArray();
    QCOMPARE(described.size(), 2);
    for (const QJsonValue &d : described) {
        const QString file = unpacked + '/' + d.toObject().value("file").toString();
        // Every listed disk's size must equal the unpacked file's size in bytes.
        QCOMPARE(qint64(d.toObject().value("size").toDouble()), QFileInfo(file).size());
    }
    const QString bare = work() + "/bare.ova";
    // The new archive holds only the descriptor, with none of the disks it lists.
    tar.start("tar", {"-cf", bare, "-C", unpacked, descriptors.first()});
    QVERIFY(tar.waitForFinished(30000) && tar.exitCode() == 0);
    const QString bareDir = state() + "/VirtualBox VMs/Orvanta_5";
    // The dry run only describes the appliance, so it succeeds even though the disks are missing.
    QCOMPARE(run({"import", bare, "--vsys", "0", "--vmname", "Orvanta_5", "--dry-run"}).exitCode, 0);
    const Result bareImport = run({"import", bare, "--vsys", "0", "--vmname", "Orvanta_5"});
    QCOMPARE(bareImport.exitCode, 1);
    // The real import fails, and the second error line names the first missing disk.
    QCOMPARE(bareImport.errors().value(0), QString("Appliance import failed"));
    QVERIFY2(bareImport.errors().value(1).contains("backup-disk001.vmdk"), qPrintable(bareImport.err));
    // The failed import registers no machine and creates no machine folder.
    QVERIFY(!run({"list", "vms"}).out.contains("Orvanta_5"));
    QVERIFY(!QFileInfo::exists(bareDir));
    // The same descriptor beside the folder without its disks.
    const QString ovf = unpacked + '/' + descriptors.first();
    // The unpacked disks are removed so the descriptor sits alone in its folder, like the bare
    // archive.
    for (const QString &file : QDir(unpacked).entryList({"*.vmdk"}, QDir::Files))
        QVERIFY(QFile::remove(unpacked + '/' + file));
    QCOMPARE(run({"import", ovf, "--vsys", "0", "--vmname", "Orvanta_5", "--dry-run"}).exitCode, 0);
    QCOMPARE(run({"import", ovf, "--vsys", "0", "--vmname", "Orvanta_5"}).errors().value(0),
             QString("Appliance import failed"));
    // Importing the bare descriptor fails the same way and again creates no folder.
    QVERIFY(!QFileInfo::exists(bareDir));
}

void TestVBoxManage::faults()
{
    // Three rules. The first fails startvm vm1 once, and its {prog} becomes the calling program's
    // name. The second matches only when the tool is called under the other name. The third prints
    // noise and then runs the command normally, because pass is true.
    writeFaults(R"([
        {"match": "startvm vm1 *", "stderr": "{prog}: error: VERR_LDR_MISMATCH_NATIVE\n", "exit": 1, "times": 1},
        {"match": "showvminfo *", "prog": "OrvvmManage", "stdout": "garbage=\"\n==\n", "exit": 0},
        {"match": "list vms", "stdout": "noise\n", "pass": true}
    ])");
    const QStringList start = {"startvm", "vm1", "--type", "headless"};
    // run's second argument sets the program name the tool is called under, which the first rule's
    // stderr reflects.
    const Result first = run(start, "OrvvmManage");
    QCOMPARE(first.exitCode, 1);
    QCOMPARE(first.err, QString("OrvvmManage: error: VERR_LDR_MISMATCH_NATIVE\n"));
    // The faulted start changes nothing, so the machine stays off.
    QCOMPARE(vmInfo("vm1").value("VMState"), QString("poweroff"));
    // The rule had "times": 1, so the second start runs normally and succeeds.
    QCOMPARE(run(start, "OrvvmManage").exitCode, 0);

    QCOMPARE(run({"showvminfo", "vm1", "--machinereadable"}, "OrvvmManage").out, QString("garbage=\"\n==\n"));
    // Under the default name the second rule does not match, and the real machine-readable info
    // comes back.
    QVERIFY(run({"showvminfo", "vm1", "--machinereadable"}).out.startsWith("name=\"vm1\""));
    const Result noisy = run({"list", "vms"});
    // With pass true, the rule's stdout comes before the command's real output.
    QVERIFY(noisy.out.startsWith("noise\n\"vm1\" {"));
    // Faulted calls are logged like any other.
    QFile log(state() + "/calls.log");
    QVERIFY(log.open(QIODevice::ReadOnly));
    // Both the faulted start and the real one are in the call log.
    QVERIFY(log.readAll().count("\"startvm\",\"vm1\"") == 2);
}

void TestVBoxManage::hangingCallNeverFinishes()
{
    writeFaults(R"([{"match": "list vms", "hang": true, "times": 1}])");
    QProcess process;
    // ORV_VBOX_STATE points the tool at this test's state folder. The process is started directly
    // because run waits for it to end.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORV_VBOX_STATE", state());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ORV_SIM_VBOX_DIR) + "/VBoxManage", {"list", "vms"});
    QVERIFY(process.waitForStarted());
    // Not finishing within 1.5 s is treated as hanging.
    QVERIFY(!process.waitForFinished(1500));
    // The hung process is killed and reaped so it does not outlive the test.
    process.kill();
    process.waitForFinished();
    // The rule was for the first call only.
    QCOMPARE(run({"list", "vms"}).exitCode, 0);
}

void TestVBoxManage::callLogKeepsArgumentBoundaries()
{
    // The arguments include a space, a quote and an empty string; each must come back from the log
    // unchanged and separate.
    const QStringList args = {"guestproperty", "set", "vm1", "odd name\"x", "", "--flags", "TRANSIENT"};
    run(args, "OrvvmManage");
    QFile log(state() + "/calls.log");
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The log ends with a newline, so split leaves an empty last element and the newest record
    // sits at size() - 2.
    const QList<QByteArray> lines = log.readAll().split('\n');
    const QJsonObject last = QJsonDocument::fromJson(lines.at(lines.size() - 2)).object();
    QCOMPARE(last.value("prog").toString(), QString("OrvvmManage"));
    QStringList logged;
    for (const QJsonValue &v : last.value("args").toArray())
        logged.append(v.toString());
    QCOMPARE(logged, args);
    QVERIFY(last.value("pid").toInt() > 0);
    // The record's time must parse as ISO 8601 with milliseconds.
    QVERIFY(QDateTime::fromString(last.value("time").toString(), Qt::ISODateWithMs).isValid());
    // init() ran two calls before this one.
    QCOMPARE(lines.size(), 4);
}

void TestVBoxManage::callLogRecordsEachCallsEnd()
{
    // hostinfo sleeps 0.3 s and then runs normally; list hdds hangs once; systemproperties sleeps
    // 1 s and then runs normally.
    writeFaults(R"([{"match": "list hostinfo", "sleep": 0.3, "pass": true},
                    {"match": "list hdds", "hang": true, "times": 1},
                    {"match": "list systemproperties", "sleep": 1, "pass": true}])");
    QCOMPARE(run({"list", "hostinfo"}).exitCode, 0);
    QProcess hung;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORV_VBOX_STATE", state());
    hung.setProcessEnvironment(env);
    hung.start(QStringLiteral(ORV_SIM_VBOX_DIR) + "/VBoxManage", {"list", "hdds"});
    QVERIFY(hung.waitForStarted());
    // Four records means init()'s two, hostinfo and the hung call, so the hung call has logged its
    // start before the next call begins.
    QTRY_COMPARE(readToolCalls(state()).size(), 4);
    // A call that starts after the hung one and ends before it.
    QCOMPARE(run({"list", "vms"}).exitCode, 0);
    hung.kill();
    hung.waitForFinished();

    // Five records: indices 0 and 1 from init(), 2 hostinfo, 3 the hung hdds, 4 list vms.
    const QList<ToolCallRecord> calls = readToolCallRecords(state());
    QCOMPARE(calls.size(), 5);
    // readToolCalls returns only the argument lists and must still read records that carry end
    // times.
    QCOMPARE(readToolCalls(state()).value(4),
             (QStringList{"list", "vms"})); // the older reader still reads it
    // Calls that ended have a valid duration well under 5 s.
    for (const int quick : {0, 1, 4}) {
        QVERIFY2(calls.at(quick).durationMs() >= 0 && calls.at(quick).durationMs() < 5000,
                 qPrintable(calls.at(quick).args.join(' ')));
    }
    // hostinfo's 0.3 s sleep makes its duration at least 300 ms.
    QVERIFY(calls.at(2).durationMs() >= 300);
    QCOMPARE(calls.at(2).program, QString("VBoxManage"));
    // The killed call never logged an end, so its end is invalid and durationMs reports -1.
    QVERIFY(!calls.at(3).end.isValid());
    QCOMPARE(calls.at(3).durationMs(), -1);
    // Records are in start order, so the later call sits after the hung one.
    QVERIFY(calls.at(4).start >= calls.at(3).start);

    // A call whose log was removed while it ran leaves the new log alone.
    QProcess slow;
    slow.setProcessEnvironment(env);
    slow.start(QStringLiteral(ORV_SIM_VBOX_DIR) + "/VBoxManage", {"list", "systemproperties"});
    QVERIFY(slow.waitForStarted());
    // Six records means the slow call has logged its start before the log is removed.
    QTRY_COMPARE(readToolCalls(state()).size(), 6);
    // The log is removed while the slow call still runs; the next call starts a new log.
    QVERIFY(QFile::remove(state() + "/calls.log"));
    QCOMPARE(run({"list", "vms"}).exitCode, 0);
    QFile log(state() + "/calls.log");
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The new log is read before the slow call ends and compared after it ends: the slow call's
    // end must not be written into the new log.
    const QByteArray before = log.readAll();
    QVERIFY(slow.waitForFinished(10000));
    log.seek(0);
    QCOMPARE(log.readAll(), before);
    const QList<ToolCallRecord> after = readToolCallRecords(state());
    QCOMPARE(after.size(), 1);
    // The new log holds only the later list vms, and that record has an end.
    QVERIFY(after.at(0).durationMs() >= 0);
}

// Callers time themselves against the logged intervals (what lies outside every call's interval is
// the caller's own time): a call's logged start is never before the caller started it, nor its end
// after the caller saw it end. Times are logged in whole milliseconds, hence the one of slack.
void TestVBoxManage::callLogIntervalLiesWithinTheCallersWait()
{
    // Thirty repetitions give rounding or ordering slips many chances to show.
    constexpr int kCalls = 30;
    QList<QPair<QDateTime, QDateTime>> waits;
    for (int i = 0; i < kCalls; ++i) {
        // The caller's wait is bracketed right before and right after run, in UTC.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        QCOMPARE(run({"list", "vms"}).exitCode, 0);
        waits.append({before, QDateTime::currentDateTimeUtc()});
    }
    const QList<ToolCallRecord> calls = readToolCallRecords(state());
    // The first two records come from init(), so call i's record is at i + 2.
    QCOMPARE(calls.size(), kCalls + 2); // and init()'s two
    for (int i = 0; i < kCalls; ++i) {
        const ToolCallRecord &call = calls.at(i + 2);
        const QString where =
            QStringLiteral("call %1: waited %2..%3, logged %4..%5")
                .arg(i)
                .arg(waits.at(i).first.toString(Qt::ISODateWithMs),
                     waits.at(i).second.toString(Qt::ISODateWithMs), call.start.toString(Qt::ISODateWithMs),
                     call.end.toString(Qt::ISODateWithMs));
        // msecsTo gives before minus the logged start, so the start may be at most 1 ms early.
        // With before at 100 ms, a logged 99 passes and 98 fails.
        QVERIFY2(call.start.msecsTo(waits.at(i).first) <= 1, qPrintable(where));
        // The end must exist and be no later than the moment the caller saw the call end; no slack
        // is allowed here.
        QVERIFY2(call.end.isValid() && call.end <= waits.at(i).second, qPrintable(where));
        QVERIFY2(call.start <= call.end, qPrintable(where));
    }
}

void TestVBoxManage::serviceStandInRecordsStart()
{
    // Both service program names are started with no arguments, and each must exit 0 within 10 s.
    for (const QString &name : {QString("OrvvmSVC"), QString("VBoxSVC")}) {
        QProcess svc;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ORV_VBOX_STATE", state());
        svc.setProcessEnvironment(env);
        svc.start(QStringLiteral(ORV_SIM_VBOX_DIR) + "/" + name, QStringList{});
        QVERIFY(svc.waitForFinished(10000));
        QCOMPARE(svc.exitCode(), 0);
    }
    QFile log(state() + "/service.log");
    QVERIFY(log.open(QIODevice::ReadOnly));
    // trimmed drops the final newline, so two starts give exactly two lines, in launch order.
    const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(QJsonDocument::fromJson(lines.at(0)).object().value("prog").toString(), QString("OrvvmSVC"));
    QCOMPARE(QJsonDocument::fromJson(lines.at(1)).object().value("prog").toString(), QString("VBoxSVC"));
}

// QTEST_GUILESS_MAIN builds main on QCoreApplication. The moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestVBoxManage)
#include "tst_vboxmanagerun.moc"

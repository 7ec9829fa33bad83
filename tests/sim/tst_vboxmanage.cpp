// Black-box tests of the stand-in VirtualBox tool: the real program runs against a temporary state folder and
// the tests read what a caller sees (exit codes, stdout, stderr lines) and what it leaves on disk: the
// commands it refuses and accepts, and the machines it creates, names, renames and configures.

#include "vboxmanagetestbase.h"

// Each slot drives the tool through the base's run() and reads machine settings back through
// vmInfo(); state() and work() give the state folder and the folder that relative paths are
// resolved against. The slots expect a machine named vm1 to be registered already, with its
// settings file at state()/VirtualBox VMs/vm1/vm1.vbox: refused() opens that file, and the other
// slots modify vm1 without creating it.
class TestVBoxManage : public VBoxManageTestBase
{
    Q_OBJECT

private slots:
    // QtTest calls each _data slot first, then runs the slot of the same name without the suffix
    // once per row it added.
    void refused_data();
    void refused();
    void accepted_data();
    void accepted();
    void createRegisterShowRoundTrip();
    void folderNameIsTheNameMadeSafe_data();
    void folderNameIsTheNameMadeSafe();
    void machineArgumentOfUuidFormIsAUuid();
    void renameMovesFolderAndSettingsFile();
    void natRulesSortedAndDeleted();
    void sharedFoldersKeepOrder();
    void guestProperties();
    void extraData();
};

// Each row names the program to start, its arguments, the expected exit code, and every stderr
// line in order. %STATE% and %WORK% in the error lines are placeholders that refused() replaces
// before comparing. The codes differ from row to row: a malformed --natpf1 rule gives 2, while an
// unknown modifyvm option gives 1.
void TestVBoxManage::refused_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("errors");

    // This is the second stderr line of every row whose machine lookup by name or UUID fails.
    const QString notFound = "Details: code VBOX_E_OBJECT_NOT_FOUND (0x80bb0001), component VirtualBoxWrap, "
                             "interface IVirtualBox, callee nsISupports";
    const QString invalidArg =
        "Details: code NS_ERROR_INVALID_ARG (0x80070057), component SessionMachine, interface "
        "IMachine, callee nsISupports";
    QTest::newRow("unknown command") << "VBoxManage" << QStringList{"frob"} << 2
                                     << QStringList{"Invalid command 'frob'"};
    // The same tool is started under another program name, and the same name goes to
    // errors(program) when the output is read back.
    QTest::newRow("unknown vm, own prefix")
        << "OrvvmManage" << QStringList{"showvminfo", "nope", "--machinereadable"} << 1
        << QStringList{"Could not find a registered machine named 'nope'", notFound};
    QTest::newRow("unknown uuid") << "VBoxManage"
                                  << QStringList{"showvminfo", "{0d5b0b6e-1111-4222-8333-944455556666}"} << 1
                                  << QStringList{"Could not find a registered machine with UUID "
                                                 "{0d5b0b6e-1111-4222-8333-944455556666}",
                                                 notFound};
    // vm1 exists, so the only reason VM1 is not found is the difference in case.
    QTest::newRow("vm names are case-sensitive")
        << "VBoxManage" << QStringList{"modifyvm", "VM1", "--memory", "256"} << 1
        << QStringList{"Could not find a registered machine named 'VM1'", notFound};
    QTest::newRow("showvminfo without vm") << "VBoxManage" << QStringList{"showvminfo", "--machinereadable"}
                                           << 2 << QStringList{"VM name or UUID required"};
    // Some refusals print the same line twice. The row lists both copies because the whole list is
    // compared in order.
    QTest::newRow("modifyvm unknown option exits 1")
        << "VBoxManage" << QStringList{"modifyvm", "vm1", "--foo", "1"} << 1
        << QStringList{"Unknown option: --foo", "Unknown option: --foo"};
    QTest::newRow("modifyvm missing value")
        << "VBoxManage" << QStringList{"modifyvm", "vm1", "--memory"} << 1
        << QStringList{"--memory: RTGetOpt: Command line option needs argument.",
                       "--memory: RTGetOpt: Command line option needs argument."};
    // Only the words the tool takes for on and off are accepted, so "yes" is reported as an
    // unknown option.
    QTest::newRow("modifyvm on/off word") << "VBoxManage" << QStringList{"modifyvm", "vm1", "--acpi", "yes"}
                                          << 1 << QStringList{"Unknown option: yes", "Unknown option: yes"};
    QTest::newRow("dsound is Windows only")
        << "VBoxManage" << QStringList{"modifyvm", "vm1", "--audiocontroller", "ac97", "--audio", "dsound"}
        << 1 << QStringList{"Invalid --audio argument 'dsound'"};
    // The value has five comma-separated fields, but a rule needs six. The accepted row
    // ",tcp,,2222,,22" has six, some of them empty.
    QTest::newRow("five-field rule") << "VBoxManage"
                                     << QStringList{"modifyvm", "vm1", "--natpf1", "a,tcp,,1,2"} << 2
                                     << QStringList{"Missing or invalid argument to '--natpf'",
                                                    "Missing or invalid argument to '--natpf'"};
    // Deleting a rule name that vm1 does not have is an operation failure (exit 1), not a usage
    // error.
    QTest::newRow("delete unknown rule")
        << "VBoxManage" << QStringList{"modifyvm", "vm1", "--natpf1", "delete", "x"} << 1
        << QStringList{"Code NS_ERROR_INVALID_ARG (0x80070057) - Invalid argument "
                       "value (extended info not available)"};
    QTest::newRow("bad boot device") << "VBoxManage" << QStringList{"modifyvm", "vm1", "--boot1", "cdrom"}
                                     << 2
                                     << QStringList{"Invalid boot device 'cdrom'",
                                                    "Invalid boot device 'cdrom'"};
    // 2 MB is below the lower limit of 4 MB, so the tool prints a range message followed by the
    // invalid-argument detail.
    QTest::newRow("memory range") << "VBoxManage" << QStringList{"modifyvm", "vm1", "--memory", "2"} << 1
                                  << QStringList{"Invalid RAM size: 2 MB (must be in range [4, 2097152] MB)",
                                                 invalidArg};
    QTest::newRow("createvm without name") << "VBoxManage" << QStringList{"createvm", "--register"} << 2
                                           << QStringList{"Parameter --name is required"};
    // vm1 is already there, so creating it again hits its existing settings file. %STATE% becomes
    // state().
    QTest::newRow("createvm twice") << "VBoxManage" << QStringList{"createvm", "--name", "vm1"} << 1
                                    << QStringList{
                                           "Machine settings file '%STATE%/VirtualBox VMs/vm1/vm1.vbox' "
                                           "already exists",
                                           "Details: code VBOX_E_FILE_ERROR (0x80bb0004), component "
                                           "MachineWrap, interface IMachine, callee nsISupports"};
    // vm1 is powered off, so there is nothing to control.
    QTest::newRow("controlvm stopped vm") << "VBoxManage" << QStringList{"controlvm", "vm1", "poweroff"} << 1
                                          << QStringList{"Machine 'vm1' is not currently running."};
    QTest::newRow("controlvm too short")
        << "VBoxManage" << QStringList{"controlvm", "vm1"} << 2 << QStringList{"Not enough parameters."};
    QTest::newRow("startvm unknown option") << "VBoxManage" << QStringList{"startvm", "vm1", "--delete"} << 2
                                            << QStringList{"unknown option: --delete"};
    QTest::newRow("guestproperty subcommand") << "VBoxManage" << QStringList{"guestproperty", "frob", "vm1"}
                                              << 2 << QStringList{"Unknown subcommand: frob"};
    QTest::newRow("guestproperty get count") << "VBoxManage" << QStringList{"guestproperty", "get", "vm1"}
                                             << 2 << QStringList{"Incorrect parameters"};
    QTest::newRow("unregistervm without vm")
        << "VBoxManage" << QStringList{"unregistervm", "--delete"} << 2 << QStringList{"VM name required"};
    // discardstate needs a saved state, and vm1 is reported as PoweredOff.
    QTest::newRow("discardstate not saved")
        << "VBoxManage" << QStringList{"discardstate", "vm1"} << 1
        << QStringList{
               "Cannot discard the saved state as the machine is not in the Saved or Aborted-Saved state "
               "(machine state: PoweredOff)",
               "Details: code VBOX_E_INVALID_VM_STATE (0x80bb0002), component SessionMachine, interface "
               "IMachine, callee nsISupports"};
    QTest::newRow("storagectl too few") << "VBoxManage" << QStringList{"storagectl", "vm1", "--name", "IDE"}
                                        << 2 << QStringList{"Too few parameters"};
    QTest::newRow("storagectl duplicate")
        << "VBoxManage" << QStringList{"storagectl", "vm1", "--name", "IDE", "--add", "ide"} << 1
        << QStringList{"Storage controller named 'IDE' already exists",
                       "Details: code VBOX_E_OBJECT_IN_USE (0x80bb000c), component SessionMachine, interface "
                       "IMachine, callee nsISupports"};
    // The relative medium name is reported as %WORK%/nofile.vdi, which shows relative paths are
    // resolved against work(). This refusal prints three lines.
    QTest::newRow("attach missing file")
        << "VBoxManage"
        << QStringList{"storageattach", "vm1", "--storagectl", "IDE", "--port",   "0",
                       "--device",      "0",   "--type",       "hdd", "--medium", "nofile.vdi"}
        << 1
        << QStringList{
               "Could not find file for the medium '%WORK%/nofile.vdi' (VERR_FILE_NOT_FOUND)",
               "Details: code VBOX_E_FILE_ERROR (0x80bb0004), component MediumWrap, interface IMedium, "
               "callee nsISupports",
               "Invalid UUID or filename \"nofile.vdi\""};
    // The machine folder must be an absolute path. A relative one such as "rel/dir" is refused
    // before anything is stored.
    QTest::newRow("machine folder not absolute")
        << "VBoxManage" << QStringList{"setproperty", "machinefolder", "rel/dir"} << 1
        << QStringList{
               "Given default machine folder 'rel/dir' is not fully qualified",
               "Details: code NS_ERROR_INVALID_ARG (0x80070057), component SystemPropertiesWrap, interface "
               "ISystemProperties, callee nsISupports"};
    QTest::newRow("shared folder without host path")
        << "VBoxManage" << QStringList{"sharedfolder", "add", "vm1", "--name", "game"} << 2
        << QStringList{"No host path (--hostpath) was given"};
    // A space in a shared-folder name is a usage error (exit 2), not an operation failure.
    QTest::newRow("shared folder name with space")
        << "VBoxManage" << QStringList{"sharedfolder", "add", "vm1", "--name", "a b", "--hostpath", "/tmp"}
        << 2 << QStringList{"Invalid shared folder name 'a b': contains space"};
    QTest::newRow("remove unknown shared folder")
        << "VBoxManage" << QStringList{"sharedfolder", "remove", "vm1", "--name", "x"} << 1
        << QStringList{
               "Could not find a shared folder named 'x'",
               "Details: code VBOX_E_OBJECT_NOT_FOUND (0x80bb0001), component SessionMachine, interface "
               "IMachine, callee nsISupports"};
    QTest::newRow("unknown list") << "VBoxManage" << QStringList{"list", "foo"} << 2
                                  << QStringList{"Unknown subcommand \"foo\"."};
    QTest::newRow("closemedium option") << "VBoxManage" << QStringList{"closemedium", "disk", "a.vdi", "--x"}
                                        << 2 << QStringList{"unknown option: --x"};
}

// The settings file is read before and after the run, and the two must be byte-identical. A
// refused command must also print nothing on stdout.
void TestVBoxManage::refused()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, errors);
    // replaceInStrings works on every entry of the list, so a placeholder may appear in any
    // expected line.
    errors.replaceInStrings("%STATE%", state());
    errors.replaceInStrings("%WORK%", work());
    // The open is verified, so if vm1 is missing this test fails here, before the command runs.
    QFile settings(state() + "/VirtualBox VMs/vm1/vm1.vbox");
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray settingsBefore = settings.readAll();
    settings.close();

    const Result r = run(args, program);
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.errors(program), errors);
    QCOMPARE(r.out, QString());
    // A refused command changes nothing.
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QCOMPARE(settings.readAll(), settingsBefore);
}

// outStart is a prefix of the expected stdout. An empty value means stdout must be empty.
void TestVBoxManage::accepted_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outStart"); // empty: no output at all
    QTest::newRow("version") << QStringList{"--version"} << 0 << "7.1.4r165100\n";
    // Unlike the refused rows, this one writes its usage text to stdout and still exits 1.
    QTest::newRow("bare command prints usage, exits 1")
        << QStringList{"showvminfo"} << 1 << "Usage - Show configuration";
    // Options may come before the machine argument.
    QTest::newRow("options before positional")
        << QStringList{"showvminfo", "--machinereadable", "vm1"} << 0 << "name=\"vm1\"\n";
    // Values can be attached to the option with "=" or ":" instead of being passed as the next
    // argument.
    QTest::newRow("attached value") << QStringList{"modifyvm", "vm1", "--memory=512", "--cpus:2"} << 0 << "";
    // An out-of-range NIC number such as 9 is passed over and the run still exits 0.
    QTest::newRow("invalid nic number is not a failure")
        << QStringList{"modifyvm", "vm1", "--nic9", "nat"} << 0 << "";
    // An empty rule name is accepted. natRulesSortedAndDeleted shows the name the tool makes up
    // for it.
    QTest::newRow("empty rule name") << QStringList{"modifyvm", "vm1", "--natpf1", ",tcp,,2222,,22"} << 0
                                     << "";
    // Only the start is compared because the host time that follows changes from run to run.
    QTest::newRow("list hostinfo") << QStringList{"list", "hostinfo"} << 0
                                   << "Host Information:\n\nHost time: ";
}

void TestVBoxManage::accepted()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, outStart);
    const Result r = run(args);
    QCOMPARE(r.exitCode, exitCode);
    // With no prefix the whole stdout must be empty. Otherwise a prefix is enough, and the actual
    // output is used as the failure message.
    if (outStart.isEmpty())
        QCOMPARE(r.out, QString());
    else
        QVERIFY2(r.out.startsWith(outStart), qPrintable(r.out));
}

// A machine is created unregistered, then registered, read back, and registered again (which
// fails). Its file is then truncated so it lists as inaccessible, and finally it is dropped by
// UUID.
void TestVBoxManage::createRegisterShowRoundTrip()
{
    const Result created = run({"createvm", "--name", "Orvanta_2", "--ostype", "Linux"});
    QCOMPARE(created.exitCode, 0);
    const QStringList lines = created.out.split('\n');
    // createvm prints three lines: the creation message, "UUID: " with 36 characters of hex and
    // dashes, and the settings file path.
    QCOMPARE(lines.at(0), QString("Virtual machine 'Orvanta_2' is created."));
    QVERIFY(QRegularExpression("^UUID: [0-9a-f-]{36}$").match(lines.at(1)).hasMatch());
    const QString file = state() + "/VirtualBox VMs/Orvanta_2/Orvanta_2.vbox";
    QCOMPARE(lines.at(2), QString("Settings file: '%1'").arg(file));
    QVERIFY(QFileInfo(file).isFile());
    // 0x0077 masks the group and other permission bits of Qt's permission flags, so the machine
    // folder must grant nothing to group or others.
    QCOMPARE(QFileInfo(QFileInfo(file).path()).permissions() & 0x0077, QFile::Permissions());
    // Without --register the file exists on disk, but the machine is not listed.
    QVERIFY(!run({"list", "vms"}).out.contains("Orvanta_2"));

    QCOMPARE(run({"registervm", file}).exitCode, 0);
    // "UUID: " is 6 characters, so mid(6) leaves only the 36-character UUID.
    const QString uuid = lines.at(1).mid(6);
    // The new machine is expected on the second line of the listing, with its UUID in braces.
    QCOMPARE(run({"list", "vms"}).out.split('\n').at(1), QString("\"Orvanta_2\" {%1}").arg(uuid));
    const QMap<QString, QString> info = vmInfo("Orvanta_2");
    QCOMPARE(info.value("UUID"), uuid);
    // "--ostype Linux" is reported back under a longer OS type name.
    QCOMPARE(info.value("ostype"), QString("Other Linux (32-bit)"));
    QCOMPARE(info.value("CfgFile"), file);
    QCOMPARE(info.value("LogFldr"), state() + "/VirtualBox VMs/Orvanta_2/Logs");
    QCOMPARE(info.value("VMState"), QString("poweroff"));
    QCOMPARE(info.value("nic1"), QString("nat"));
    QCOMPARE(info.value("nictype1"), QString("82540EM"));
    // The first NIC's address has the fixed prefix 080027 followed by six uppercase hex digits, so
    // only that pattern is checked.
    QVERIFY(QRegularExpression("^080027[0-9A-F]{6}$").match(info.value("macaddress1")).hasMatch());
    QCOMPARE(info.value("nic2"), QString("none"));
    // Numbers bare, strings quoted.
    const QString text = run({"showvminfo", uuid, "--machinereadable"}).out;
    // Fresh machine defaults appear here: 128 MB of memory and ACPI on. The number is written bare
    // and the word is quoted.
    QVERIFY(text.contains("\nmemory=128\n"));
    QVERIFY(text.contains("\nacpi=\"on\"\n"));
    // Registering the same settings file a second time fails with 1.
    QCOMPARE(run({"registervm", file}).exitCode, 1);

    // An unreadable settings file lists the machine as inaccessible, and it can be dropped by its UUID.
    QFile::resize(file, 10);
    // After truncation to 10 bytes the file can no longer be read, so the name shows as
    // <inaccessible> while the UUID still lists.
    QCOMPARE(run({"list", "vms"}).out.split('\n').at(1), QString("\"<inaccessible>\" {%1}").arg(uuid));
    // The UUID is the only handle left on the unreadable machine, and unregistering through it
    // succeeds.
    QCOMPARE(run({"unregistervm", uuid, "--delete"}).exitCode, 0);
    QVERIFY(!run({"list", "vms"}).out.contains(uuid));
}

// Rows give a machine name and the folder expected for it. A leading dot, dash or blank becomes
// "_", and so does a trailing dot or blank. Slashes and colons become "_" anywhere. Inner dots,
// dashes, blanks and brackets stay. Only the last of two trailing dots changes ("Work.." gives
// "Work._"), and only the first of two leading dashes does ("--delete" gives "_-delete").
void TestVBoxManage::folderNameIsTheNameMadeSafe_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << "Work_"
                           << "Work_";
    QTest::newRow("trailing dot") << "Work."
                                  << "Work_";
    QTest::newRow("two trailing dots") << "Work.."
                                       << "Work._";
    QTest::newRow("leading dash") << "-x"
                                  << "_x";
    QTest::newRow("option-like") << "--delete"
                                 << "_-delete";
    QTest::newRow("leading dot") << ".x"
                                 << "_x";
    QTest::newRow("leading and trailing blank") << " a "
                                                << "_a_";
    QTest::newRow("slash and colon") << "a/b:c"
                                     << "a_b_c";
    QTest::newRow("inner dots, dashes, blanks, brackets") << "a -.(b)"
                                                          << "a -.(b)";
}

void TestVBoxManage::folderNameIsTheNameMadeSafe()
{
    QFETCH(QString, name);
    QFETCH(QString, folder);
    const Result created = run({"createvm", "--name", name, "--register"});
    QCOMPARE(created.exitCode, 0);
    // The folder name is used both for the directory and for the .vbox file inside it.
    const QString file = state() + "/VirtualBox VMs/" + folder + '/' + folder + ".vbox";
    // value(2) yields an empty string instead of failing when stdout has fewer than three lines,
    // so a short output fails the comparison.
    QCOMPARE(created.out.split('\n').value(2), QString("Settings file: '%1'").arg(file));
    // The machine is found by its settings file too.
    QCOMPARE(vmInfo(file).value("name"), name);
    // A name starting with '-' can still be reached through its settings file, as just checked,
    // but not by its name.
    if (name.startsWith('-')) {
        // Every later command takes the name for an option: a usage error.
        QCOMPARE(run({"showvminfo", name, "--machinereadable"}).exitCode, 2);
    } else {
        // For every other name, looking up by name gives the same settings file.
        QCOMPARE(vmInfo(name).value("CfgFile"), file);
    }

    // Another name made into the same folder name cannot have its own machine there.
    const QString other = folder == name ? QString(folder).replace('_', '.') : folder;
    // For "Work." the folder is "Work_", so other is "Work_", which makes the same folder. For
    // "Work_" the folder equals the name, so other becomes "Work.", which also makes "Work_". For
    // "a -.(b)" other equals the name and the step is skipped.
    if (other != name) {
        const Result second = run({"createvm", "--name", other, "--register"});
        QCOMPARE(second.exitCode, 1);
        // The clash is reported with the path of the file the first machine already owns.
        QCOMPARE(second.errors().value(0), QString("Machine settings file '%1' already exists").arg(file));
    }
}

// A machine argument shaped like a UUID is looked up only as a UUID, never as a name, and both
// machines are checked against that rule.
void TestVBoxManage::machineArgumentOfUuidFormIsAUuid()
{
    // createvm takes a name of UUID form; looking it up by that name finds the UUID instead.
    const QString named = "0b1c0000-0000-4000-8000-000000000001";
    QCOMPARE(run({"createvm", "--name", named, "--register"}).exitCode, 0);
    const QString vm1 = vmInfo("vm1").value("UUID");
    // The machine exists under this name, yet the lookup treats the argument as a UUID. The error
    // shows it in braces.
    const Result notFound = run({"showvminfo", named, "--machinereadable"});
    QCOMPARE(notFound.exitCode, 1);
    QCOMPARE(notFound.errors().value(0),
             QString("Could not find a registered machine with UUID {%1}").arg(named));

    // A machine whose UUID another machine has as its name: the argument means the UUID, in any case and
    // with or without braces.
    QCOMPARE(run({"createvm", "--name", vm1, "--register"}).exitCode, 0);
    // vm1's UUID is now also the name of a second machine, and the lookup still finds vm1.
    QCOMPARE(vmInfo(vm1).value("name"), QString("vm1"));
    // Upper case with braces finds vm1 too.
    QCOMPARE(vmInfo("{" + vm1.toUpper() + "}").value("name"), QString("vm1"));
    // modifyvm follows the same rule: the change lands on vm1.
    QCOMPARE(run({"modifyvm", vm1, "--memory", "256"}).exitCode, 0);
    QCOMPARE(vmInfo("vm1").value("memory"), QString("256"));
}

// Renaming moves the folder and both settings files under the new name, and the settings carry
// over. A rename onto an existing folder, or to a UUID-shaped name, is refused.
void TestVBoxManage::renameMovesFolderAndSettingsFile()
{
    // The file kept beside the settings as vm1.vbox-prev must move with the rename (see below).
    QCOMPARE(run({"modifyvm", "vm1", "--memory", "1024"}).exitCode, 0); // leaves vm1.vbox-prev
    QCOMPARE(run({"modifyvm", "vm1", "--name", "Orvanta_0"}).exitCode, 0);
    const QString dir = state() + "/VirtualBox VMs/Orvanta_0";
    // The old folder is gone, not copied.
    QVERIFY(!QFileInfo::exists(state() + "/VirtualBox VMs/vm1"));
    QVERIFY(QFileInfo(dir + "/Orvanta_0.vbox").isFile());
    QVERIFY(QFileInfo(dir + "/Orvanta_0.vbox-prev").isFile());
    QCOMPARE(vmInfo("Orvanta_0").value("CfgFile"), dir + "/Orvanta_0.vbox");
    // The memory set before the rename survives it.
    QCOMPARE(vmInfo("Orvanta_0").value("memory"), QString("1024"));

    // A new vm1 is created so that its rename collides with the Orvanta_0 folder that already
    // exists.
    QCOMPARE(run({"createvm", "--name", "vm1", "--register"}).exitCode, 0);
    const Result clash = run({"modifyvm", "vm1", "--name", "Orvanta_0"});
    QCOMPARE(clash.exitCode, 1);
    QCOMPARE(clash.errors().value(0),
             QString("Could not rename the directory '%1/VirtualBox VMs/vm1' to '%2' to save "
                     "the settings file (VERR_ALREADY_EXISTS)")
                 .arg(state(), dir));
    // errors() is read even though the exit code is not checked here.
    QCOMPARE(run({"modifyvm", "vm1", "--name", "0d5b0b6e-1111-4222-8333-944455556666"}).errors().value(0),
             QString("A machine cannot have a UUID as its name"));
}

// NAT rules are listed sorted by name rather than in the order given. Deleting a rule shifts the
// later indices down.
void TestVBoxManage::natRulesSortedAndDeleted()
{
    // Both spellings --natpf1 and --nat-pf1 are accepted in one run. The blanks around " tcp " are
    // dropped from the stored rule.
    QCOMPARE(run({"modifyvm", "vm1", "--natpf1", "vinput,tcp,127.0.0.1,25000,10.0.2.15,22469", "--natpf1",
                  "adb,tcp,127.0.0.1,25003,10.0.2.15,5555", "--nat-pf1",
                  "opengl, tcp ,127.0.0.1,24000,10.0.2.15,22468"})
                 .exitCode,
             0);
    QMap<QString, QString> info = vmInfo("vm1");
    // Rules come back sorted by name: adb, opengl, vinput.
    QCOMPARE(info.value("Forwarding(0)"), QString("adb,tcp,127.0.0.1,25003,10.0.2.15,5555"));
    QCOMPARE(info.value("Forwarding(1)"), QString("opengl,tcp,127.0.0.1,24000,10.0.2.15,22468"));
    QCOMPARE(info.value("Forwarding(2)"), QString("vinput,tcp,127.0.0.1,25000,10.0.2.15,22469"));

    // After opengl is deleted, vinput moves from index 2 to index 1.
    QCOMPARE(run({"modifyvm", "vm1", "--natpf1", "delete", "opengl"}).exitCode, 0);
    info = vmInfo("vm1");
    QCOMPARE(info.value("Forwarding(1)"), QString("vinput,tcp,127.0.0.1,25000,10.0.2.15,22469"));
    QVERIFY(!info.contains("Forwarding(2)"));

    const Result port = run({"modifyvm", "vm1", "--natpf1", "other,tcp,127.0.0.1,25000,,22"});
    QCOMPARE(port.exitCode, 1);
    QCOMPARE(port.errors().value(0),
             QString("A NAT rule for this host port and this host IP already exists"));
    // All or nothing: the first option of a failing run is not kept either.
    QCOMPARE(run({"modifyvm", "vm1", "--memory", "777", "--natpf1", "adb,tcp,,1,,2"}).exitCode, 1);
    // The memory is still 128, the value vm1 started with, not the 777 from the failed run.
    QCOMPARE(vmInfo("vm1").value("memory"), QString("128"));
    QCOMPARE(run({"modifyvm", "vm1", "--natpf1", ",udp,,2222,,22"}).exitCode, 0);
    // The empty name is made up from protocol, host port and guest port as "udp_2222_22". It sorts
    // before "vinput", which moves back to index 2.
    QCOMPARE(vmInfo("vm1").value("Forwarding(1)"), QString("udp_2222_22,udp,,2222,,22"));
    QCOMPARE(vmInfo("vm1").value("Forwarding(2)"), QString("vinput,tcp,127.0.0.1,25000,10.0.2.15,22469"));
}

// Shared folders are numbered from 1 in the order they were added, and removing one renumbers the
// rest.
void TestVBoxManage::sharedFoldersKeepOrder()
{
    // Host paths must exist, as the "missing" case below shows, so the directories are made first.
    QDir().mkpath(work() + "/share/event");
    QDir().mkpath(work() + "/share/game");
    // The relative path with a trailing slash is stored as work()/share/event, resolved against
    // work() and without the slash.
    QCOMPARE(
        run({"sharedfolder", "add", "vm1", "--name", "event", "--hostpath", "share/event/", "--automount"})
            .exitCode,
        0);
    // Here the options come before the machine name, and an absolute host path is used.
    QCOMPARE(
        run({"sharedfolder", "add", "--name", "game", "vm1", "--hostpath", work() + "/share/game"}).exitCode,
        0);
    QMap<QString, QString> info = vmInfo("vm1");
    QCOMPARE(info.value("SharedFolderNameMachineMapping1"), QString("event"));
    QCOMPARE(info.value("SharedFolderPathMachineMapping1"), work() + "/share/event");
    QCOMPARE(info.value("SharedFolderNameMachineMapping2"), QString("game"));

    // A second folder with a name already in use is refused.
    QCOMPARE(run({"sharedfolder", "add", "vm1", "--name", "game", "--hostpath", work()}).errors().value(0),
             QString("Shared folder named 'game' already exists"));
    // The missing relative path is reported in its absolute form under work().
    QCOMPARE(run({"sharedfolder", "add", "vm1", "--name", "x", "--hostpath", "missing"}).errors().value(0),
             QString("RTPathQueryInfo failed on shared folder path '%1/missing': VERR_FILE_NOT_FOUND")
                 .arg(work()));
    QCOMPARE(run({"sharedfolder", "remove", "vm1", "--name", "event"}).exitCode, 0);
    info = vmInfo("vm1");
    // After "event" is removed, "game" moves up to mapping 1.
    QCOMPARE(info.value("SharedFolderNameMachineMapping1"), QString("game"));
    QVERIFY(!info.contains("SharedFolderNameMachineMapping2"));
}

// Guest properties cover set, get, read-only flags, the enumerate layout, unset, and the older
// output form chosen through host.ini.
void TestVBoxManage::guestProperties()
{
    QCOMPARE(run({"guestproperty", "set", "vm1", "orvanta_ova_version", "1.0.1"}).exitCode, 0);
    QCOMPARE(run({"guestproperty", "get", "vm1", "orvanta_ova_version"}).out, QString("Value: 1.0.1\n"));
    // Setting an empty value makes get answer exactly as for a property that was never set.
    QCOMPARE(run({"guestproperty", "set", "vm1", "vkeyboard_mode", ""}).exitCode, 0);
    QCOMPARE(run({"guestproperty", "get", "vm1", "vkeyboard_mode"}).out, QString("No value set!\n"));
    QCOMPARE(run({"guestproperty", "get", "vm1", "missing"}).out, QString("No value set!\n"));
    // The RDONLYHOST flag makes later host-side sets of "ro" fail.
    QCOMPARE(run({"guestproperty", "set", "vm1", "ro", "x", "--flags", "RDONLYHOST"}).exitCode, 0);
    QCOMPARE(run({"guestproperty", "set", "vm1", "ro", "y"}).errors().value(0),
             QString("The property 'ro' cannot be changed by the host"));

    // Sorted, names padded to the longest, the "@" column after the longest value.
    const QStringList lines = run({"guestproperty", "enumerate", "vm1"}).out.split('\n', Qt::SkipEmptyParts);
    // The empty-valued vkeyboard_mode is still listed, which makes three entries.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(0).startsWith("orvanta_ova_version = '1.0.1' @ "));
    // The longest name, orvanta_ova_version, has 19 characters, so "ro" gets 17 spaces of padding
    // before " = ". The longest quoted value, '1.0.1', has 7, so 'x' gets 4 spaces before " @ ".
    QVERIFY(lines.at(1).startsWith("ro                  = 'x'     @ "));
    // The timestamp ends in "Z" and is followed by the flags.
    QVERIFY(lines.at(1).endsWith("Z RDONLYHOST"));
    QVERIFY(lines.at(2).startsWith("vkeyboard_mode      = ''      @ "));
    // With the "v*" filter only one entry is left, so there is no padding. The two options drop
    // the timestamp and flag columns.
    QCOMPARE(run({"guestproperty", "enumerate", "vm1", "--no-timestamp", "--no-flags", "v*"}).out,
             QString("vkeyboard_mode = ''\n"));

    QCOMPARE(run({"guestproperty", "unset", "vm1", "vkeyboard_mode"}).exitCode, 0);
    // Unsetting a property that was never set still exits 0.
    QCOMPARE(run({"guestproperty", "unset", "vm1", "never_set"}).exitCode, 0);
    QVERIFY(!run({"guestproperty", "enumerate", "vm1"}).out.contains("vkeyboard_mode"));

    // An older tool version answers in the old one-line form.
    QFile ini(state() + "/host.ini");
    // A version entry under [tool] in state()/host.ini changes the output form of later runs.
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[tool]\nversion=6.1.40r156409\n");
    ini.close();
    // Without multiline mode, ^ anchors only the first line. An empty flags field is followed
    // directly by the newline.
    QVERIFY(QRegularExpression("^Name: orvanta_ova_version, value: 1.0.1, timestamp: \\d+, flags: \n")
                .match(run({"guestproperty", "enumerate", "vm1"}).out)
                .hasMatch());
}

// Extra data covers enumerate, get, deletion by omitting the value, the separate global store, and
// a surplus argument.
void TestVBoxManage::extraData()
{
    const QString key = "VBoxInternal/Devices/OrvSpeed/0/Trusted";
    QCOMPARE(run({"setextradata", "vm1", key, "1"}).exitCode, 0);
    QCOMPARE(run({"setextradata", "vm1", "A/key", "x, y: z"}).exitCode, 0);
    // Keys are enumerated in sorted order, so "A/key" comes first. Commas and colons in a value
    // are printed unchanged.
    QCOMPARE(run({"getextradata", "vm1", "enumerate"}).out,
             QString("Key: A/key, Value: x, y: z\nKey: %1, Value: 1\n").arg(key));
    QCOMPARE(run({"getextradata", "vm1", key}).out, QString("Value: 1\n"));
    // A setextradata with no value removes the key, so get answers "No value set!".
    QCOMPARE(run({"setextradata", "vm1", key}).exitCode, 0);
    QCOMPARE(run({"getextradata", "vm1", key}).out, QString("No value set!\n"));
    // "global" is a target of its own, so its listing shows only G and none of vm1's keys.
    QCOMPARE(run({"setextradata", "global", "G", "v"}).exitCode, 0);
    QCOMPARE(run({"getextradata", "global"}).out, QString("Key: G, Value: v\n"));
    // Three values after the machine are one too many. errors() is read here without a program
    // name.
    QCOMPARE(run({"setextradata", "vm1", "a", "b", "c"}).errors(), QStringList{"Too many parameters"});
}

// QTEST_GUILESS_MAIN runs every slot without creating a GUI application object.
QTEST_GUILESS_MAIN(TestVBoxManage)
#include "tst_vboxmanage.moc"

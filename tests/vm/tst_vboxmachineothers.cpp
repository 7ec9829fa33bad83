// Machine preparation and start against the simulated VirtualBox tool of a temporary installation: the exact
// command lines that reach the tool (its call log) and the machine the tool keeps afterwards: machines,
// folders and disks of other names or places in the way: what is rebuilt, renamed or kept, and that another
// machine's folder or disks are never taken.

#include "vboxmachinetestbase.h"

class TestVBoxMachine : public VBoxMachineTestBase
{
    Q_OBJECT

private slots:
    void foreignRegistrationIsRebuiltHere();
    void foreignFolderOfAnotherNameIsKept();
    void oldDefaultMachineIsRenamed();
    void unreadableMachineLeavesDisksAlone();
    void nameTheToolRewritesKeepsItsDisks_data();
    void nameTheToolRewritesKeepsItsDisks();
    void folderOfAnotherMachineIsNeverTaken_data();
    void folderOfAnotherMachineIsNeverTaken();
    void disksOfAnotherMachineAreNeverTaken_data();
    void disksOfAnotherMachineAreNeverTaken();
};

void TestVBoxMachine::foreignRegistrationIsRebuiltHere()
{
    // The machine was registered by an installation elsewhere.
    const QString otherFolder = m_tree->root() + QStringLiteral("/old-install/vbox");
    tool({"createvm", "--name", kVm, "--register", "--ostype", "Linux", "--basefolder", otherFolder});
    QVERIFY(QFileInfo(otherFolder + '/' + kVm).isDir());
    clearCalls();

    QCOMPARE(m_tool->checkOva(), 1);
    const Calls actual = calls();
    QVERIFY(actual.size() > 5);
    const Calls head{{"list", "vms"},
                     {"showvminfo", kVm, "--machinereadable"},
                     {"unregistervm", kVm, "--delete"},
                     {"setproperty", "machinefolder", m_tree->installDir() + "/vbox"},
                     {"createvm", "--name", kVm, "--register", "--ostype", "Linux"}};
    QCOMPARE(actual.mid(0, head.size()), head);
    QVERIFY(!QFileInfo::exists(otherFolder + '/' + kVm));
    QCOMPARE(vmValue("CfgFile"), vmFolder() + '/' + kVm + ".vbox");
    QCOMPARE(vmValue("IDE-1-0"), vmFolder() + "/android_sdcard_disk.vmdk");
}

void TestVBoxMachine::foreignFolderOfAnotherNameIsKept()
{
    // A machine registered from a folder that does not carry its name (moved by hand, say).
    const QString other = m_tree->root() + QStringLiteral("/old-install/vbox");
    tool({"createvm", "--name", kVm, "--register", "--ostype", "Linux", "--basefolder", other});
    tool({"unregistervm", kVm});
    const QString moved = other + QStringLiteral("/keep-me");
    QVERIFY(QDir().rename(other + '/' + kVm, moved));
    QFile notes(moved + QStringLiteral("/notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("the user's own file\n");
    notes.close();
    tool({"registervm", moved + '/' + kVm + ".vbox"});
    clearCalls();

    QCOMPARE(m_tool->checkOva(), 1);
    QCOMPARE(calls().mid(0, 3), Calls({{"list", "vms"},
                                       {"showvminfo", kVm, "--machinereadable"},
                                       {"unregistervm", kVm, "--delete"}}));
    QVERIFY(QFileInfo::exists(moved + QStringLiteral("/notes.txt")));
    QCOMPARE(vmValue("CfgFile"), vmFolder() + '/' + kVm + ".vbox");
}

void TestVBoxMachine::oldDefaultMachineIsRenamed()
{
    Global::vmName = QStringLiteral("Orvanta_0");
    tool({"setproperty", "machinefolder", m_tree->installDir() + "/vbox"});
    tool({"createvm", "--name", "Orvanta", "--register", "--ostype", "Linux"});
    clearCalls();
    const int code = m_tool->checkOva();
    Global::vmName = kVm;
    QCOMPARE(code, 1);
    const Calls actual = calls();
    QVERIFY(actual.size() >= 3);
    QCOMPARE(actual.at(1), QStringList({"modifyvm", "Orvanta", "--name", "Orvanta_0"}));
    QCOMPARE(actual.at(2), QStringList({"showvminfo", "Orvanta_0", "--machinereadable"}));
    // The renamed machine already lives in its own folder: it is kept.
    QVERIFY(!actual.contains(QStringList({"unregistervm", "Orvanta_0", "--delete"})));
    QVERIFY(m_tool->vmNames().contains("Orvanta_0"));
    QVERIFY(!m_tool->vmNames().contains("Orvanta"));
}

void TestVBoxMachine::unreadableMachineLeavesDisksAlone()
{
    start();
    tool({"controlvm", kVm, "poweroff"});
    QMap<QString, QByteArray> disks;
    for (const char *name :
         {"android_system_disk.vmdk", "android_data_disk.vmdk", "android_sdcard_disk.vmdk"})
        disks.insert(name, fileHash(vmFolder() + '/' + name));
    setFaults(QJsonArray{QJsonObject{
        {"match", "showvminfo *"}, {"stderr", "{prog}: error: The object is not ready\n"}, {"times", 1}}});

    newTool();
    clearCalls();
    QCOMPARE(m_tool->checkOva(), 1);
    // No folder test, no repair: only the reads.
    QCOMPARE(calls(), Calls({{"list", "vms"},
                             {"showvminfo", kVm, "--machinereadable"},
                             {"guestproperty", "get", kVm, "orvanta_ova_version"}}));
    for (auto it = disks.cbegin(); it != disks.cend(); ++it)
        QCOMPARE(fileHash(vmFolder() + '/' + it.key()), it.value());
    QCOMPARE(vmValue("IDE-0-1"), vmFolder() + "/android_data_disk.vmdk");
    QCOMPARE(vmValue("IDE-1-0"), vmFolder() + "/android_sdcard_disk.vmdk");
}

void TestVBoxMachine::nameTheToolRewritesKeepsItsDisks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("toolFolder"); // the folder name the tool makes of it
    QTest::newRow("trailing dot") << "Orvanta_7."
                                  << "Orvanta_7_";
    QTest::newRow("trailing dots") << "Orvanta_9.."
                                   << "Orvanta_9._";
}

void TestVBoxMachine::nameTheToolRewritesKeepsItsDisks()
{
    QFETCH(QString, name);
    QFETCH(QString, toolFolder);
    Global::vmName = name;
    const auto restoreName = qScopeGuard([] { Global::vmName = kVm; });
    QCOMPARE(m_tool->checkOva(), 1);
    const QString folder = m_tree->installDir() + "/vbox/" + toolFolder;
    QCOMPARE(m_tool->vmFolder(), folder);
    QString info;
    tool({"showvminfo", name, "--machinereadable"}, &info);
    QVERIFY2(info.contains("\"IDE-0-1\"=\"" + folder + "/android_data_disk.vmdk\""), qPrintable(info));
    QVERIFY(appendMarker(folder + "/android_data_disk.vmdk"));

    // The next starts find the machine where the tool keeps it and leave it be.
    for (int run = 0; run < 2; ++run) {
        newTool();
        clearCalls();
        QCOMPARE(m_tool->checkOva(), 1);
        QCOMPARE(calls(), Calls({{"list", "vms"},
                                 {"showvminfo", name, "--machinereadable"},
                                 {"guestproperty", "get", name, "orvanta_ova_version"}}));
        QVERIFY(holdsMarker(folder + "/android_data_disk.vmdk"));
    }
    QVERIFY(!QFileInfo::exists(m_tree->installDir() + "/vbox/" + name));
}

void TestVBoxMachine::folderOfAnotherMachineIsNeverTaken_data()
{
    QTest::addColumn<QString>("owner");    // the machine already built, with the user's data
    QTest::addColumn<QString>("newcomer"); // another name that the tool keeps in the same folder
    QTest::addColumn<QString>("folder");
    // The newcomer's own folder name is free, but the tool refuses its settings file in the owner's.
    QTest::newRow("Work. after Work_") << "Work_"
                                       << "Work."
                                       << "Work_";
    QTest::newRow("-x after _x") << "_x"
                                 << "-x"
                                 << "_x";
    // The newcomer's folder name is taken by the owner's folder.
    QTest::newRow("Work_ after Work.") << "Work."
                                       << "Work_"
                                       << "Work_";
    QTest::newRow("_x after .x") << ".x"
                                 << "_x"
                                 << "_x";
}

void TestVBoxMachine::folderOfAnotherMachineIsNeverTaken()
{
    QFETCH(QString, owner);
    QFETCH(QString, newcomer);
    QFETCH(QString, folder);
    const auto restoreName = qScopeGuard([] { Global::vmName = kVm; });
    const QString vbox = m_tree->installDir() + "/vbox";
    Global::vmName = owner;
    QCOMPARE(m_tool->checkOva(), 1);
    const QString dataDisk = vmValueOf(owner, "IDE-0-1");
    const QString sdcardDisk = vmValueOf(owner, "IDE-1-0");
    QCOMPARE(QFileInfo(dataDisk).path(), vbox + '/' + folder);
    QVERIFY(appendMarker(dataDisk));
    QVERIFY(appendMarker(sdcardDisk));
    const QString ownerUuid = vmValueOf(owner, "UUID");
    const QStringList before = QDir(vbox).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    // The newcomer is refused: nothing of the owner's is moved, detached or taken.
    for (int attempt = 0; attempt < 2; ++attempt) {
        newTool();
        Global::vmName = newcomer;
        g_log.clear();
        clearCalls();
        QCOMPARE(m_tool->checkOva(), 1002);
        QVERIFY2(std::any_of(g_log.cbegin(), g_log.cend(),
                             [&](const QString &line) {
                                 return line.contains("belongs to the registered machine '" + owner + "' {" +
                                                      ownerUuid + "}, not '" + newcomer + "'");
                             }),
                 qPrintable(g_log.join('\n')));
        for (const QStringList &args : modifyingCalls()) {
            QVERIFY2(!args.contains(owner) && !args.contains("--delete") && args.value(0) != "closemedium" &&
                         args.value(0) != "storageattach",
                     qPrintable(args.join(' ')));
        }
        QCOMPARE(QDir(vbox).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    }

    // The owner's next start finds its machine whole, on the user's own disks.
    newTool();
    Global::vmName = owner;
    clearCalls();
    QCOMPARE(m_tool->checkOva(), 1);
    QCOMPARE(modifyingCalls(), Calls());
    QCOMPARE(vmValueOf(owner, "UUID"), ownerUuid);
    QCOMPARE(vmValueOf(owner, "IDE-0-1"), dataDisk);
    QCOMPARE(vmValueOf(owner, "IDE-1-0"), sdcardDisk);
    QVERIFY(holdsMarker(dataDisk));
    QVERIFY(holdsMarker(sdcardDisk));
    QString list;
    tool({"list", "vms"}, &list);
    QVERIFY2(!list.contains("<inaccessible>"), qPrintable(list));
}

void TestVBoxMachine::disksOfAnotherMachineAreNeverTaken_data()
{
    QTest::addColumn<QString>("owner");   // the machine built first, with the user's data on its data disk
    QTest::addColumn<QString>("staging"); // how its disk comes to lie where the newcomer looks
    QTest::addColumn<QString>("newcomer");
    QTest::addColumn<QString>("refusal"); // in the log line that says why

    QTest::newRow("a link to another machine's folder") << "Alpha"
                                                        << "link"
                                                        << "Beta"
                                                        << "it is a link to ";
    QTest::newRow("an unreadable machine filed under the newcomer's name") << "Job."
                                                                           << "garble"
                                                                           << "Job_"
                                                                           << "belongs to the machine 'Job.'";
    QTest::newRow("a registered machine's disk in the newcomer's folder")
        << "Other"
        << "disk"
        << "Gamma"
        << "is used by the registered machine 'Other'";
}

void TestVBoxMachine::disksOfAnotherMachineAreNeverTaken()
{
    QFETCH(QString, owner);
    QFETCH(QString, staging);
    QFETCH(QString, newcomer);
    QFETCH(QString, refusal);
    const auto restoreName = qScopeGuard([] { Global::vmName = kVm; });
    const QString vbox = m_tree->installDir() + "/vbox";
    Global::vmName = owner;
    QCOMPARE(m_tool->checkOva(), 1);
    QString dataDisk = vmValueOf(owner, "IDE-0-1");
    const QString ownerFolder = QFileInfo(dataDisk).path();
    QString settings = vmValueOf(owner, "CfgFile");
    if (staging == "link") {
        QVERIFY(QFile::link(ownerFolder, vbox + '/' + newcomer));
    } else if (staging == "garble") {
        // The owner's settings file becomes unreadable (its backup stays): the tool lists it as inaccessible.
        QCOMPARE(QFileInfo(settings).path(), vbox + '/' + newcomer);
        QVERIFY(QFile::exists(settings + "-prev") || QFile::copy(settings, settings + "-prev"));
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{\"uuid\": \"trunc");
    } else if (staging == "disk") {
        // The owner's data disk lives in a folder of the newcomer's name.
        QVERIFY(QDir().mkpath(vbox + '/' + newcomer));
        const QString moved = vbox + '/' + newcomer + "/android_data_disk.vmdk";
        tool({"storageattach", owner, "--storagectl", "IDE", "--port", "0", "--device", "1", "--type", "hdd",
              "--medium", "none"});
        tool({"closemedium", "disk", dataDisk});
        QVERIFY(QFile::rename(dataDisk, moved));
        tool({"storageattach", owner, "--storagectl", "IDE", "--port", "0", "--device", "1", "--type", "hdd",
              "--medium", moved});
        dataDisk = moved;
        QCOMPARE(vmValueOf(owner, "IDE-0-1"), dataDisk);
    }
    QVERIFY(appendMarker(dataDisk));
    const QByteArray dataBytes = fileHash(dataDisk);
    const QStringList before = QDir(vbox).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    // The newcomer is refused with a line that says why, and nothing of the owner's is moved or taken.
    for (int attempt = 0; attempt < 2; ++attempt) {
        newTool();
        Global::vmName = newcomer;
        g_log.clear();
        clearCalls();
        QCOMPARE(m_tool->checkOva(), 1002);
        QVERIFY2(std::any_of(g_log.cbegin(), g_log.cend(),
                             [&](const QString &line) {
                                 return line.contains("machine folder " + vbox + '/' + newcomer) &&
                                        line.contains(refusal) && line.contains("left alone");
                             }),
                 qPrintable(g_log.join('\n')));
        for (const QStringList &args : modifyingCalls()) {
            QVERIFY2(!args.contains("--delete") && args.value(0) != "closemedium" &&
                         args.value(0) != "storageattach",
                     qPrintable(args.join(' ')));
        }
        QCOMPARE(QDir(vbox).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        QCOMPARE(fileHash(dataDisk), dataBytes);
    }

    // The owner still has its disk with the user's data (its settings put back where they were garbled).
    if (staging == "garble") {
        QVERIFY(QFile::remove(settings));
        QVERIFY(QFile::copy(settings + "-prev", settings));
        QString list;
        tool({"list", "vms"}, &list);
        if (!list.contains('"' + owner + '"'))
            tool({"registervm", settings});
    }
    QCOMPARE(vmValueOf(owner, "IDE-0-1"), dataDisk);
    QVERIFY(holdsMarker(dataDisk));
    newTool();
    Global::vmName = owner;
    QCOMPARE(m_tool->checkOva(), 1);
    QCOMPARE(vmValueOf(owner, "IDE-0-1"), dataDisk);
    QVERIFY(holdsMarker(dataDisk));
}

QTEST_GUILESS_MAIN(TestVBoxMachine)
#include "tst_vboxmachineothers.moc"

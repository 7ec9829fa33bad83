// Machine preparation and start against the simulated VirtualBox tool of a temporary installation: the exact
// command lines that reach the tool (its call log) and the machine the tool keeps afterwards: machines,
// folders and disks of other names or places in the way: what is rebuilt, renamed or kept.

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

QTEST_GUILESS_MAIN(TestVBoxMachine)
#include "tst_vboxmachineothers.moc"

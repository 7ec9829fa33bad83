// Machine preparation and start against the simulated VirtualBox tool of a temporary installation: the exact
// command lines that reach the tool (its call log) and the machine the tool keeps afterwards: the system disk
// by the image's version and a missing user disk.

#include "vboxmachinetestbase.h"

class TestVBoxMachine : public VBoxMachineTestBase
{
    Q_OBJECT

private slots:
    void systemDiskFollowsTheImageVersion_data();
    void systemDiskFollowsTheImageVersion();
    void missingUserDiskIsRebuilt_data();
    void missingUserDiskIsRebuilt();
};

void TestVBoxMachine::systemDiskFollowsTheImageVersion_data()
{
    QTest::addColumn<QString>("built");   // the machine's built-from version; empty: property unset
    QTest::addColumn<QString>("shipped"); // the installation's image version
    QTest::addColumn<bool>("replaced");
    QTest::newRow("older image on the machine") << "1.0.0"
                                                << "1.0.1" << true;
    QTest::newRow("text order, not numbers") << "1.10.0"
                                             << "1.9.0" << true;
    QTest::newRow("no version property") << ""
                                         << "1.0.0" << true;
    QTest::newRow("same version") << "1.0.0"
                                  << "1.0.0" << false;
    QTest::newRow("newer on the machine") << "1.0.2"
                                          << "1.0.1" << false;
}

void TestVBoxMachine::systemDiskFollowsTheImageVersion()
{
    QFETCH(QString, built);
    QFETCH(QString, shipped);
    QFETCH(bool, replaced);
    start();
    tool({"controlvm", kVm, "poweroff"});
    if (built.isEmpty())
        tool({"guestproperty", "unset", kVm, "orvanta_ova_version"});
    else
        tool({"guestproperty", "set", kVm, "orvanta_ova_version", built});
    m_tree->writeInstallKey({{"ModuleInfo/ova", shipped}});
    Global::loadInstallInfo();
    const QString oldSystem = vmFolder() + "/android_system_disk.vmdk";
    const QByteArray data = fileHash(vmFolder() + "/android_data_disk.vmdk");
    const QByteArray sdcard = fileHash(vmFolder() + "/android_sdcard_disk.vmdk");

    newTool();
    clearCalls();
    QCOMPARE(m_tool->checkOva(), 1);
    const QString newSystem = vmFolder() + "/system_" + shipped + ".vmdk";
    Calls expected{{"list", "vms"},
                   {"showvminfo", kVm, "--machinereadable"},
                   {"guestproperty", "get", kVm, "orvanta_ova_version"}};
    if (replaced) {
        const QStringList attach{"storageattach", kVm, "--storagectl", "IDE", "--port",  "0",
                                 "--device",      "0", "--type",       "hdd", "--medium"};
        expected << (attach + QStringList{"none"})
                 << QStringList{"closemedium", "disk", oldSystem, "--delete"}
                 << QStringList{"internalcommands", "sethduuid", newSystem}
                 << (attach + QStringList{newSystem})
                 << QStringList{"guestproperty", "set", kVm, "orvanta_ova_version", shipped};
    }
    QCOMPARE(calls(), expected);
    QCOMPARE(m_tool->installedOvaVersion(), built);
    QCOMPARE(QFileInfo::exists(oldSystem), !replaced);
    QCOMPARE(QFileInfo::exists(newSystem), replaced);
    QCOMPARE(vmValue("IDE-0-0"), replaced ? newSystem : oldSystem);
    // The user's disks are never touched by a version change.
    QCOMPARE(fileHash(vmFolder() + "/android_data_disk.vmdk"), data);
    QCOMPARE(fileHash(vmFolder() + "/android_sdcard_disk.vmdk"), sdcard);
}

void TestVBoxMachine::missingUserDiskIsRebuilt_data()
{
    QTest::addColumn<bool>("fileDeleted"); // else the slot was emptied
    QTest::newRow("disk file deleted") << true;
    QTest::newRow("slot none") << false;
}

void TestVBoxMachine::missingUserDiskIsRebuilt()
{
    QFETCH(bool, fileDeleted);
    start();
    tool({"controlvm", kVm, "poweroff"});
    const QString oldData = vmFolder() + "/android_data_disk.vmdk";
    const QStringList attach{"storageattach", kVm, "--storagectl", "IDE", "--port",  "0",
                             "--device",      "1", "--type",       "hdd", "--medium"};
    if (fileDeleted)
        QVERIFY(QFile::remove(oldData));
    else
        tool(attach + QStringList{"none"});
    const QByteArray sdcard = fileHash(vmFolder() + "/android_sdcard_disk.vmdk");

    newTool();
    clearCalls();
    QCOMPARE(m_tool->checkOva(), 1);
    const QString newData = vmFolder() + "/data_1.0.0.vmdk";
    Calls expected{{"list", "vms"},
                   {"showvminfo", kVm, "--machinereadable"},
                   {"guestproperty", "get", kVm, "orvanta_ova_version"}};
    if (fileDeleted) // a file that is gone is detached and forgotten first
        expected << (attach + QStringList{"none"}) << QStringList{"closemedium", "disk", oldData, "--delete"};
    expected << QStringList{"internalcommands", "sethduuid", newData} << (attach + QStringList{newData});
    QCOMPARE(calls(), expected);
    QCOMPARE(vmValue("IDE-0-1"), newData);
    // The tool cannot delete a file that is already gone; the repair goes on regardless.
    QCOMPARE(g_log.contains(QStringLiteral("VBoxTool   : disk file already gone ") + oldData), fileDeleted);
    QCOMPARE(fileHash(vmFolder() + "/android_sdcard_disk.vmdk"), sdcard);
}

QTEST_GUILESS_MAIN(TestVBoxMachine)
#include "tst_vboxmachinedisks.moc"

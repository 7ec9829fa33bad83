// Machine preparation and start against the simulated VirtualBox tool of a temporary installation: the exact
// command lines that reach the tool (its call log) and the machine the tool keeps afterwards: faults of the
// machine list, the disk list and the machine's settings file never cost the data disk.

#include "vboxmachinefaultstestbase.h"

class TestVBoxMachine : public VBoxMachineFaultsTestBase
{
    Q_OBJECT

private slots:
    void toolFaultsNeverCostTheDataDisk_data();
};

void TestVBoxMachine::toolFaultsNeverCostTheDataDisk_data()
{
    addColumns();
    QTest::newRow("list vms empty") << once({{"match", "list vms"}, {"stdout", ""}, {"exit", 0}}) << false
                                    << false;
    QTest::newRow("list vms killed") << once({{"match", "list vms"}, {"exit", 137}}) << false << false;
    QTest::newRow("list vms cut off")
        << once({{"match", "list vms"}, {"stdout", "\"Orvanta_1\" {0b1c"}, {"exit", 0}}) << false << false;
    QTest::newRow("list vms without the machine")
        << once({{"match", "list vms"},
                 {"stdout", "\"Other_1\" {0b1c0000-0000-4000-8000-000000000001}\n"},
                 {"exit", 0}})
        << false << true;
    QTest::newRow("list hdds killed") << once({{"match", "list hdds"}, {"exit", 137}}) << false << true;
    QTest::newRow("unreadable machine file") << QJsonArray() << true << true;
}

QTEST_GUILESS_MAIN(TestVBoxMachine)
#include "tst_vboxmachinefaults.moc"

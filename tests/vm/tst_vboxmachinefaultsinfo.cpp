// Machine preparation and start against the simulated VirtualBox tool of a temporary installation: the exact
// command lines that reach the tool (its call log) and the machine the tool keeps afterwards: readings of the
// machine cut off, killed or empty never cost the data disk.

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
    QTest::newRow("showvminfo cut off, foreign log folder")
        << once({{"match", "showvminfo *"},
                 {"stdout", "name=\"Orvanta_1\"\nCfgFile=\"/elsewhere/Orvanta_1/Orvanta_1.vbox\"\n"
                            "LogFldr=\"/elsewhere/Orvanta_1/Logs\"\nIDE-0-1=\"none\"\nVMState=\"powe"},
                 {"exit", 0}})
        << false << true;
    QTest::newRow("showvminfo killed, foreign log folder")
        << once({{"match", "showvminfo *"},
                 {"stdout", "name=\"Orvanta_1\"\nLogFldr=\"/elsewhere/Orvanta_1/Logs\"\nIDE-0-1=\"none\"\n"},
                 {"exit", 137}})
        << false << true;
    QTest::newRow("showvminfo empty")
        << once({{"match", "showvminfo *"}, {"stdout", ""}, {"exit", 0}}) << false << true;
    QTest::newRow("showvminfo killed silent")
        << once({{"match", "showvminfo *"}, {"exit", 137}}) << false << true;
}

QTEST_GUILESS_MAIN(TestVBoxMachine)
#include "tst_vboxmachinefaultsinfo.moc"

// Quitting the emulator when no reading of the simulated VirtualBox tool says the machine's state at the
// quit (empty answers, a tool that does not answer), run as the real program in a temporary install tree:
// the machine is powered off anyway, and the quit ends in an error after one time-out at most.

#include "powerofftestbase.h"

class TestStartup : public PowerOffTestBase
{
    Q_OBJECT

private slots:
    void refusedPowerOffAtQuit_data();
};

void TestStartup::refusedPowerOffAtQuit_data()
{
    addColumns();
    QTest::newRow("empty at every reading")
        << info({{"stdout", ""}, {"exit", 0}}, 0) << "poweroff"
        << "ERROR" << twoStops() << "VBoxTool   : machine not confirmed stopped at quit, state unknown";
    QTest::newRow("hangs") << info({{"hang", true}}, 0) << "poweroff"
                           << "ERROR" << QStringList{"showvminfo", "controlvm"}
                           << "VBoxTool   : machine state unknown at quit, the tool does not answer";
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startuppoweroffunconfirmed.moc"

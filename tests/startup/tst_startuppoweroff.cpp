// Quitting the emulator when the simulated VirtualBox tool refuses the machine's power-off, run as the real
// program in a temporary install tree: a second power-off, and an error when that is refused too.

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
    QTest::newRow("refused once, the retry stops it") << refusePowerOff(1) << "poweroff"
                                                      << "STOP" << twoStops() << "";
    QTest::newRow("refused every time")
        << refusePowerOff(0) << "running"
        << "ERROR" << twoStops() << "VBoxTool   : machine not confirmed stopped at quit, state running";
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startuppoweroff.moc"

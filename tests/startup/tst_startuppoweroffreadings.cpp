// Quitting the emulator when the simulated VirtualBox tool's reading of the machine's state fails once at
// the quit, run as the real program in a temporary install tree: the machine is powered off anyway, and a
// whole answer confirms it before STOP.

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
    // An answer that does not say the state: the machine is powered off anyway, and a whole answer must
    // confirm it before STOP.
    QTest::newRow("empty answer once")
        << info({{"stdout", ""}, {"exit", 0}}, 1) << "poweroff"
        << "STOP" << oneStop() << "VBoxTool   : machine state unknown at quit, powering off anyway";
    QTest::newRow("killed once")
        << info({{"stdout", QStringLiteral("name=\"%1\"\n").arg(kVm)}, {"exit", 137}}, 1) << "poweroff"
        << "STOP" << oneStop() << "";
    QTest::newRow("cut off once") << info({{"stdout", QStringLiteral("name=\"%1\"\nVMState=\"run").arg(kVm)},
                                           {"exit", 0}},
                                          1)
                                  << "poweroff"
                                  << "STOP" << oneStop() << "";
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startuppoweroffreadings.moc"

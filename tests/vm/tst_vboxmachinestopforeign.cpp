// Machine preparation and start against the simulated VirtualBox tool of a temporary installation: the exact
// command lines that reach the tool (its call log) and the machine the tool keeps afterwards: the stop that a
// quit confirms when a reading answers once with something other than this machine's state (garbage, no
// state, another machine).

#include "vboxmachinestoptestbase.h"

class TestVBoxMachine : public VBoxMachineStopTestBase
{
    Q_OBJECT

private slots:
    void quitConfirmsTheStop_data();
};

void TestVBoxMachine::quitConfirmsTheStop_data()
{
    addColumns();
    QTest::newRow("garbled") << once(answer("\x01\x02 not a listing\n")) << true << true << false << 2;
    QTest::newRow("whole but without a state")
        << once(answer("name=\"Orvanta_1\"\nUUID=\"0b1c0000-0000-4000-8000-000000000001\"\n")) << true << true
        << false << 2;
    QTest::newRow("another machine's answer")
        << once(answer("name=\"Other\"\nVMState=\"poweroff\"\n")) << true << true << false << 2;
}

QTEST_GUILESS_MAIN(TestVBoxMachine)
#include "tst_vboxmachinestopforeign.moc"

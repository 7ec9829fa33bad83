// Machine preparation and start against the simulated VirtualBox tool of a temporary installation: the exact
// command lines that reach the tool (its call log) and the machine the tool keeps afterwards: the stop that a
// quit confirms when a reading of the machine's state is cut short (empty, killed, ended mid-line) once.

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
    QTest::newRow("empty answer") << once(answer("")) << true << true << false << 2;
    QTest::newRow("killed") << once(answer("name=\"Orvanta_1\"\n", 137)) << true << true << false << 2;
    QTest::newRow("cut off") << once(answer("name=\"Orvanta_1\"\nVMState=\"runn")) << true << true << false
                             << 2;
}

QTEST_GUILESS_MAIN(TestVBoxMachine)
#include "tst_vboxmachinestopcutoff.moc"

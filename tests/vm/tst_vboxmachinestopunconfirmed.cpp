// Machine preparation and start against the simulated VirtualBox tool of a temporary installation: the exact
// command lines that reach the tool (its call log) and the machine the tool keeps afterwards: a quit whose
// stop no answer confirms (readings that stay empty or hang, a refused power-off) says so, at the cost of
// one time-out at most.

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
    // The machine is powered off anyway, but no answer confirms it.
    QTest::newRow("empty at every reading") << QJsonArray{answer("")} << true << false << false << 3;
    QTest::newRow("hangs once") << once(QJsonObject{{"match", "showvminfo *"}, {"hang", true}}) << true
                                << false << false << 1;
    QTest::newRow("hangs always") << QJsonArray{QJsonObject{{"match", "showvminfo *"}, {"hang", true}}}
                                  << true << false << false << 1;
    QTest::newRow("power-off refused")
        << QJsonArray{QJsonObject{{"match", "controlvm * poweroff"},
                                  {"stderr", "{prog}: error: The object is not ready\n"}}}
        << true << false << true << 3;
}

QTEST_GUILESS_MAIN(TestVBoxMachine)
#include "tst_vboxmachinestopunconfirmed.moc"

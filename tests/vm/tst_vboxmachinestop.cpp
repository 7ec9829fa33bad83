// Machine preparation and start against the simulated VirtualBox tool of a temporary installation: the exact
// command lines that reach the tool (its call log) and the machine the tool keeps afterwards: the stop that a
// quit confirms from whole answers, and a "not found" while the lists say the machine runs.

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
    QTest::newRow("whole answer, running") << QJsonArray() << true << true << false << 2;
    QTest::newRow("whole answer, powered off") << QJsonArray() << false << true << false << 1;
    // One "not found" while the machine runs is no proof that it is gone: the lists say it runs, so it is
    // powered off and the next reading confirms the stop.
    QTest::newRow("not found once while running")
        << once(QJsonObject{{"match", "showvminfo *"},
                            {"stderr", "{prog}: error: Could not find a registered machine named "
                                       "'Orvanta_1'\n{prog}: error: Details: code VBOX_E_OBJECT_NOT_FOUND "
                                       "(0x80bb0001), component VirtualBoxWrap, interface IVirtualBox, "
                                       "callee nsISupports\n"},
                            {"exit", 1}})
        << true << true << false << 2;
}

QTEST_GUILESS_MAIN(TestVBoxMachine)
#include "tst_vboxmachinestop.moc"

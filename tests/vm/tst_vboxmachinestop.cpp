// Machine preparation and start against the simulated VirtualBox tool of a temporary installation: the exact
// command lines that reach the tool (its call log) and the machine the tool keeps afterwards: the stop that a
// quit confirms, whatever the readings of the machine's state answer on the way.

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
    QTest::newRow("empty answer") << once(answer("")) << true << true << false << 2;
    QTest::newRow("killed") << once(answer("name=\"Orvanta_1\"\n", 137)) << true << true << false << 2;
    QTest::newRow("cut off") << once(answer("name=\"Orvanta_1\"\nVMState=\"runn")) << true << true << false
                             << 2;
    QTest::newRow("garbled") << once(answer("\x01\x02 not a listing\n")) << true << true << false << 2;
    QTest::newRow("whole but without a state")
        << once(answer("name=\"Orvanta_1\"\nUUID=\"0b1c0000-0000-4000-8000-000000000001\"\n")) << true << true
        << false << 2;
    QTest::newRow("another machine's answer")
        << once(answer("name=\"Other\"\nVMState=\"poweroff\"\n")) << true << true << false << 2;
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

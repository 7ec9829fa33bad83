// Machine preparation and start against the simulated VirtualBox tool of a temporary installation: the exact
// command lines that reach the tool (its call log) and the machine the tool keeps afterwards: the errors of a
// start that keep hardware virtualisation on (a loader mismatch, other tool errors, a start that is accepted
// without success).

#include "vboxmachinestarttestbase.h"

class TestVBoxMachine : public VBoxMachineStartTestBase
{
    Q_OBJECT

private slots:
    void startErrors_data();
};

void TestVBoxMachine::startErrors_data()
{
    addColumns();
    const QString ldr = loaderMismatch();
    QTest::newRow("loader mismatch once")
        << QJsonArray{startFails(ldr, 1)} << 1 << 2 << true << Calls() << "";
    QTest::newRow("loader mismatch always")
        << QJsonArray{startFails(ldr, 0)} << 1008 << 21 << true << Calls() << "VERR_LDR_MISMATCH_NATIVE";
    QTest::newRow("other tool error")
        << QJsonArray{startFails(
               QStringLiteral("{prog}: error: The machine 'x' is already locked by a session\n"), 0)}
        << 1008 << 1 << true << Calls() << "already locked";
    QTest::newRow("accepted without success")
        << QJsonArray{QJsonObject{
               {"match", "startvm *"}, {"stdout", "Waiting for VM to power on...\n"}, {"exit", 0}}}
        << 1018 << 1 << true << Calls() << "";
}

QTEST_GUILESS_MAIN(TestVBoxMachine)
#include "tst_vboxmachinestart.moc"

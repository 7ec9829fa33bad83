// Machine preparation and start against the simulated VirtualBox tool of a temporary installation: the exact
// command lines that reach the tool (its call log) and the machine the tool keeps afterwards: the errors of a
// start that say hardware virtualisation cannot be used, after which the machine is started without it.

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
    const QString vmx = QStringLiteral("{prog}: error: VT-x is not available (VERR_VMX_NO_VMX)\n");
    const QString svm = QStringLiteral("{prog}: error: AMD-V is disabled in the BIOS (VERR_SVM_DISABLED)\n");
    QTest::newRow("VT-x unusable") << QJsonArray{startFails(vmx, 1)} << 1 << 2 << false << noVt() << "";
    QTest::newRow("AMD-V unusable at every try")
        << QJsonArray{startFails(svm, 0)} << 1008 << 2 << false << noVt() << "VERR_SVM_DISABLED";
    QTest::newRow("loader mismatch and AMD-V at every try")
        << QJsonArray{startFails(loaderMismatch().trimmed() + " VERR_SVM_DISABLED\n", 0)} << 1008 << 22
        << false << noVt() << "VERR_SVM_DISABLED";
}

QTEST_GUILESS_MAIN(TestVBoxMachine)
#include "tst_vboxmachinestartvt.moc"

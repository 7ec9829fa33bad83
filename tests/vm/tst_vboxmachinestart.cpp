// Machine preparation and start against the simulated VirtualBox tool of a temporary installation: the exact
// command lines that reach the tool (its call log) and the machine the tool keeps afterwards: the errors of a
// start.

#include "vboxmachinetestbase.h"

class TestVBoxMachine : public VBoxMachineTestBase
{
    Q_OBJECT

private slots:
    void startErrors_data();
    void startErrors();
};

void TestVBoxMachine::startErrors_data()
{
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("startRuns");
    QTest::addColumn<bool>("withVt");
    QTest::addColumn<Calls>("fallback"); // the writes between the last two starts
    QTest::addColumn<QString>("errorText");

    const QString ldr =
        QStringLiteral("{prog}: error: The native loader failed (VERR_LDR_MISMATCH_NATIVE)\n");
    const QString vmx = QStringLiteral("{prog}: error: VT-x is not available (VERR_VMX_NO_VMX)\n");
    const QString svm = QStringLiteral("{prog}: error: AMD-V is disabled in the BIOS (VERR_SVM_DISABLED)\n");
    const Calls noVt{{"modifyvm", kVm, "--hwvirtex", "off"},
                     {"modifyvm", kVm, "--memory", "1638"}, // 20 % of 8192 MB
                     {"modifyvm", kVm, "--cpus", "1"}};
    auto rule = [](const QString &err, int times) {
        QJsonObject rule{{"match", "startvm *"}, {"stderr", err}};
        if (times > 0)
            rule.insert("times", times);
        return rule;
    };
    QTest::newRow("loader mismatch once") << QJsonArray{rule(ldr, 1)} << 1 << 2 << true << Calls() << "";
    QTest::newRow("loader mismatch always")
        << QJsonArray{rule(ldr, 0)} << 1008 << 21 << true << Calls() << "VERR_LDR_MISMATCH_NATIVE";
    QTest::newRow("VT-x unusable") << QJsonArray{rule(vmx, 1)} << 1 << 2 << false << noVt << "";
    QTest::newRow("AMD-V unusable at every try")
        << QJsonArray{rule(svm, 0)} << 1008 << 2 << false << noVt << "VERR_SVM_DISABLED";
    QTest::newRow("loader mismatch and AMD-V at every try")
        << QJsonArray{rule(ldr.trimmed() + " VERR_SVM_DISABLED\n", 0)} << 1008 << 22 << false << noVt
        << "VERR_SVM_DISABLED";
    QTest::newRow("other tool error")
        << QJsonArray{rule(QStringLiteral("{prog}: error: The machine 'x' is already locked by a session\n"),
                           0)}
        << 1008 << 1 << true << Calls() << "already locked";
    QTest::newRow("accepted without success")
        << QJsonArray{QJsonObject{
               {"match", "startvm *"}, {"stdout", "Waiting for VM to power on...\n"}, {"exit", 0}}}
        << 1018 << 1 << true << Calls() << "";
}

void TestVBoxMachine::startErrors()
{
    QFETCH(QJsonArray, faults);
    QFETCH(int, result);
    QFETCH(int, startRuns);
    QFETCH(bool, withVt);
    QFETCH(Calls, fallback);
    QFETCH(QString, errorText);
    prepare();
    setFaults(faults);
    clearCalls();
    QCOMPARE(m_tool->startVM(), result);

    const Calls actual = calls();
    const QStringList startArgs{"startvm", kVm, "--type", "headless"};
    QCOMPARE(actual.count(startArgs), startRuns);
    QCOMPARE(actual.first(), startArgs);
    QCOMPARE(actual.last(), startArgs);
    // Before each further start the machine state is read afresh (powered off: nothing to stop).
    QCOMPARE(actual.count(QStringList{"showvminfo", kVm, "--machinereadable"}), startRuns - 1);
    Calls writes = modifyingCalls();
    writes.removeAll(startArgs);
    QCOMPARE(writes, fallback);
    QCOMPARE(Global::systemInfo.startWithVt, withVt);
    if (errorText.isEmpty())
        QCOMPARE(Global::lastErrorCode, QString());
    else
        QVERIFY2(Global::lastErrorCode.contains(errorText), qPrintable(Global::lastErrorCode));
    QCOMPARE(vmValue("VMState"), QLatin1String(result == 1 ? "running" : "poweroff"));
    if (result == 1018)
        QVERIFY(g_log.contains(QStringLiteral("VBoxTool   : start failed ")));
}

QTEST_GUILESS_MAIN(TestVBoxMachine)
#include "tst_vboxmachinestart.moc"

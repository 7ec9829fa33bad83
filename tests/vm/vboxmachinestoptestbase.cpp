#include "vboxmachinestoptestbase.h"

void VBoxMachineStopTestBase::addColumns()
{
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<bool>("stillRuns");
    QTest::addColumn<int>("readings");
}

QJsonArray VBoxMachineStopTestBase::once(QJsonObject rule)
{
    rule.insert("times", 1);
    return QJsonArray{rule};
}

QJsonObject VBoxMachineStopTestBase::answer(const QString &text, int exitCode)
{
    // The rule replaces the output and exit code of every showvminfo call it applies to.
    return QJsonObject{{"match", "showvminfo *"}, {"exit", exitCode}, {"stdout", text}};
}

void VBoxMachineStopTestBase::quitConfirmsTheStop()
{
    QFETCH(QJsonArray, faults);
    QFETCH(bool, running);
    QFETCH(bool, confirmed);
    QFETCH(bool, stillRuns);
    QFETCH(int, readings);
    if (running)
        start();
    else
        prepare();
    // Confirms the starting state before the quit runs, so the row's stillRuns compares against a
    // known start.
    QCOMPARE(runningVms().size(), running ? 1 : 0);

    // The quit's reading goes through the same object that started the machine.
    setFaults(faults);
    clearCalls();
    g_log.clear();
    QCOMPARE(m_tool->stopVMForQuit(), confirmed);
    // Cleared at once, so the runningVms call below sees the machine as it is, not through the
    // rules.
    setFaults(QJsonArray());

    QCOMPARE(runningVms().size(), stillRuns ? 1 : 0);
    const Calls actual = calls();
    QCOMPARE(actual.count({"showvminfo", kVm, "--machinereadable"}), readings);
    // Without a confirmed stop, one of these two log lines must say why.
    if (!confirmed) {
        QVERIFY2(std::any_of(g_log.cbegin(), g_log.cend(),
                             [](const QString &line) {
                                 return line.startsWith("VBoxTool   : machine state unknown at quit") ||
                                        line.startsWith("VBoxTool   : machine not confirmed stopped");
                             }),
                 qPrintable(g_log.join('\n')));
    }
    // A hanging reading costs one time-out: one run, never the service restart and a second wait.
    QVERIFY(!QFile::exists(stateDir() + "/service.log"));
}

/*
 * Supplies the data columns, fault-rule builders and one shared check for quitting a running
 * machine while the simulated tool refuses its power-off or gives scripted showvminfo answers. A
 * derived program builds rows with addColumns, refusePowerOff and info, and refusedPowerOffAtQuit
 * runs each row. It installs the faults only once the machine runs and sends a stop. It then
 * clears the faults, so the test's own queries see the real machine state.
 */
#include "powerofftestbase.h"

void PowerOffTestBase::addColumns()
{
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<QString>("finalState");
    QTest::addColumn<QString>("lastWord");
    QTest::addColumn<QStringList>("quitCalls");
    QTest::addColumn<QString>("logLine");
}

QJsonArray PowerOffTestBase::refusePowerOff(int times)
{
    // {prog} is left for the tool to fill in; %1 gets the machine name, and the rule exits with 1.
    const QString locked = QStringLiteral(
        "{prog}: error: The machine '%1' is already locked for a session (or being unlocked)\n");
    QJsonObject rule{{"match", "controlvm * poweroff"}, {"stderr", locked.arg(kVm)}, {"exit", 1}};
    // With times 0 the key is omitted, so the rule answers every matching call.
    if (times > 0)
        rule.insert("times", times);
    return QJsonArray{rule};
}

QJsonArray PowerOffTestBase::info(const QJsonObject &answer, int times)
{
    // Every key of answer is kept; only match is forced, so a stray match in answer is
    // overwritten.
    QJsonObject rule = answer;
    rule.insert("match", "showvminfo *");
    if (times > 0)
        rule.insert("times", times);
    return QJsonArray{rule};
}

void PowerOffTestBase::refusedPowerOffAtQuit()
{
    QFETCH(QJsonArray, faults);
    QFETCH(QString, finalState);
    QFETCH(QString, lastWord);
    QFETCH(QStringList, quitCalls);
    QFETCH(QString, logLine);
    QVERIFY(m_tree->addGuestImage());
    auto emulator = startEmulator();
    QVERIFY(emulator);
    QVERIFY(emulator->waitForText(QStringLiteral("Loading    : machine running"), 60000));

    // Written only now, so the start-up's own tool calls ran without faults.
    writeFaults(QJsonDocument(faults).toJson());
    const int callsBefore = toolCalls().size();
    ProgramRun stop(*m_tree, QStringLiteral("Orvanta"),
                    {QStringLiteral("-vm=") + kVm, QStringLiteral("-stop")});
    QCOMPARE(stop.run(), 0);
    QVERIFY(emulator->waitForFinished(30000));
    // Cleared before vmState, which runs showvminfo itself and would otherwise get the scripted
    // answer.
    writeFaults("[]");
    // The quit's own calls, before this test asks the tool anything.
    QStringList powerCalls;
    for (const QStringList &call : toolCalls().mid(callsBefore)) {
        if (call.value(0) == QLatin1String("controlvm") || call.value(0) == QLatin1String("showvminfo"))
            powerCalls << call.value(0);
    }
    QCOMPARE(vmState(), finalState);
    QCOMPARE(statusWords(), (QStringList{"STARTING", "RUNNING", "EXITING", lastWord}));
    QCOMPARE(powerCalls, quitCalls);
    if (!logLine.isEmpty())
        QVERIFY2(m_tree->logText().contains(logLine), qPrintable(m_tree->logText()));
    // A clean STOP must not have gone through the unconfirmed path.
    if (lastWord == QLatin1String("STOP"))
        QVERIFY(!m_tree->logText().contains(QStringLiteral("not confirmed stopped")));
}

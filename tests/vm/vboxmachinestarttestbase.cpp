/*
 * Checks one row of machine-start errors. The machine is prepared, the fault rules are set and
 * startVM runs once. The recorded tool calls, the VT-x flag, the kept error and the machine state
 * are then compared with the row. The writes between starts are what remains of the modifying
 * calls once every startvm call is dropped.
 */
#include "vboxmachinestarttestbase.h"

void VBoxMachineStartTestBase::addColumns()
{
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("startRuns");
    QTest::addColumn<bool>("withVt");
    QTest::addColumn<Calls>("fallback"); // the writes between the last two starts
    QTest::addColumn<QString>("errorText");
}

QJsonObject VBoxMachineStartTestBase::startFails(const QString &err, int times)
{
    QJsonObject rule{{"match", "startvm *"}, {"stderr", err}};
    // Without a times key the rule applies on every call, which is what a times of 0 stands for
    // here.
    if (times > 0)
        rule.insert("times", times);
    return rule;
}

Calls VBoxMachineStartTestBase::noVt()
{
    return Calls{{"modifyvm", kVm, "--hwvirtex", "off"},
                 {"modifyvm", kVm, "--memory", "1638"}, // 20 % of 8192 MB
                 {"modifyvm", kVm, "--cpus", "1"}};
}

void VBoxMachineStartTestBase::startErrors()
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
    // The recorded calls must both begin and end with a start, so nothing runs after the last one.
    QCOMPARE(actual.first(), startArgs);
    QCOMPARE(actual.last(), startArgs);
    // Before each further start the machine state is read afresh (powered off: nothing to stop).
    QCOMPARE(actual.count(QStringList{"showvminfo", kVm, "--machinereadable"}), startRuns - 1);
    Calls writes = modifyingCalls();
    // removeAll drops every start, leaving only the fallback's writes, in order.
    writes.removeAll(startArgs);
    QCOMPARE(writes, fallback);
    QCOMPARE(Global::systemInfo.startWithVt, withVt);
    if (errorText.isEmpty())
        QCOMPARE(Global::lastErrorCode, QString());
    else
        QVERIFY2(Global::lastErrorCode.contains(errorText), qPrintable(Global::lastErrorCode));
    // The machine runs only when the start returned 1; otherwise it is left powered off.
    QCOMPARE(vmValue("VMState"), QLatin1String(result == 1 ? "running" : "poweroff"));
    if (result == 1018)
        QVERIFY(g_log.contains(QStringLiteral("VBoxTool   : start failed ")));
}

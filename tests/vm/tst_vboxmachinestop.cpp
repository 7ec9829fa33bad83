// Machine preparation and start against the simulated VirtualBox tool of a temporary installation: the exact
// command lines that reach the tool (its call log) and the machine the tool keeps afterwards: the stop that a
// quit confirms.

#include "vboxmachinetestbase.h"

class TestVBoxMachine : public VBoxMachineTestBase
{
    Q_OBJECT

private slots:
    void quitConfirmsTheStop_data();
    void quitConfirmsTheStop();
};

void TestVBoxMachine::quitConfirmsTheStop_data()
{
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<bool>("running");   // the machine runs when the quit begins
    QTest::addColumn<bool>("confirmed"); // the quit may say STOP
    QTest::addColumn<bool>("stillRuns"); // "list runningvms" names the machine afterwards
    QTest::addColumn<int>("readings");   // showvminfo runs at the quit

    const auto once = [](QJsonObject rule) {
        rule.insert("times", 1);
        return QJsonArray{rule};
    };
    const QJsonObject info{{"match", "showvminfo *"}, {"exit", 0}};
    const auto answer = [&](const QString &text, int exitCode = 0) {
        QJsonObject rule = info;
        rule.insert("stdout", text);
        rule.insert("exit", exitCode);
        return rule;
    };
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
    // The machine is powered off anyway, but no answer confirms it.
    QTest::newRow("empty at every reading") << QJsonArray{answer("")} << true << false << false << 3;
    QTest::newRow("hangs once") << once(QJsonObject{{"match", "showvminfo *"}, {"hang", true}}) << true
                                << false << false << 1;
    QTest::newRow("hangs always") << QJsonArray{QJsonObject{{"match", "showvminfo *"}, {"hang", true}}}
                                  << true << false << false << 1;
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
    QTest::newRow("power-off refused")
        << QJsonArray{QJsonObject{{"match", "controlvm * poweroff"},
                                  {"stderr", "{prog}: error: The object is not ready\n"}}}
        << true << false << true << 3;
}

void TestVBoxMachine::quitConfirmsTheStop()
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
    QCOMPARE(runningVms().size(), running ? 1 : 0);

    // The quit's reading goes through the same object that started the machine.
    setFaults(faults);
    clearCalls();
    g_log.clear();
    QCOMPARE(m_tool->stopVMForQuit(), confirmed);
    setFaults(QJsonArray());

    QCOMPARE(runningVms().size(), stillRuns ? 1 : 0);
    const Calls actual = calls();
    QCOMPARE(actual.count({"showvminfo", kVm, "--machinereadable"}), readings);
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

QTEST_GUILESS_MAIN(TestVBoxMachine)
#include "tst_vboxmachinestop.moc"

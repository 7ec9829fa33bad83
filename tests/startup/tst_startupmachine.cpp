// The emulator's start-up as far as a running machine, run as the real program in a temporary install
// tree against the simulated VirtualBox tool: the first start, a host without virtualisation and failed
// machine starts.

#include "startuptestbase.h"
#include "testwaits.h"

class TestStartup : public StartupTestBase
{
    Q_OBJECT

public:
    // Tool time-outs of six seconds: a machine start waits for its guest, which takes more than a second
    // on a busy machine.
    TestStartup() { m_timeoutScale = 0.05; }

private slots:
    void firstStartReachesRunningMachine();
    void hostWithoutVirtualisationStartsWithoutIt();
    void failedMachineStart_data();
    void failedMachineStart();
};

void TestStartup::firstStartReachesRunningMachine()
{
    QVERIFY(m_tree->addGuestImage());
    auto emulator = startEmulator();
    QVERIFY(emulator);
    QVERIFY(emulator->waitForText(QStringLiteral("Loading    : machine running"), 60000));
    // What the program asked of the tool (before this test asks anything itself).
    const QList<QStringList> calls = toolCalls();
    QCOMPARE(vmState(), QStringLiteral("running"));
    // The Android window takes over at once and publishes RUNNING.
    QTRY_COMPARE_WITH_TIMEOUT(statusWords(),
                              (QStringList{QStringLiteral("STARTING"), QStringLiteral("RUNNING")}),
                              TestWaits::ms(10000));

    // Progress: 1, one per environment check, 7, 1, 1, 4, 2, 2, 2, 2, 1, 1, 3.
    const QStringList steps = progressSteps(m_tree->logText());
    // The environment checks step the bar themselves, one each: the worker's next step starts after them.
    QVERIFY2(steps.size() == 12, qPrintable(steps.join(' ')));
    QCOMPARE(steps.first(), QStringLiteral("0>1"));
    const int checks = steps.at(1).section(QLatin1Char('>'), 0, 0).toInt() - 1;
    QVERIFY2(checks == 7 || checks == 8, qPrintable(steps.join(' ')));
    QStringList tail;
    double p = 1 + checks;
    for (double size : {7.0, 1.0, 1.0, 4.0, 2.0, 2.0, 2.0, 2.0, 1.0, 1.0, 3.0}) {
        tail << QString::number(p) + QLatin1Char('>') + QString::number(p + size);
        p += size;
    }
    QCOMPARE(steps.mid(1), tail);

    // The tool was asked for the machine list before anything else, and the start came last.
    QVERIFY(!calls.isEmpty());
    QCOMPARE(calls.first().mid(0, 2), (QStringList{"list", "vms"}));
    QCOMPARE(calls.last(), (QStringList{"startvm", kVm, "--type", "headless"}));

    ProgramRun stop(*m_tree, QStringLiteral("Orvanta"),
                    {QStringLiteral("-vm=") + kVm, QStringLiteral("-stop")});
    QCOMPARE(stop.run(), 0);
    QVERIFY(emulator->waitForFinished(30000));
    QCOMPARE(emulator->exitCode(), 0);
    QCOMPARE(vmState(), QStringLiteral("poweroff"));
    // The manager for STOP is started detached just before the end; it may record a moment later.
    QTRY_COMPARE_WITH_TIMEOUT(statusWords(), (QStringList{"STARTING", "RUNNING", "EXITING", "STOP"}),
                              TestWaits::ms(5000));
}

void TestStartup::hostWithoutVirtualisationStartsWithoutIt()
{
    // The tool's host has no VT-x: the first start fails as the real tool's does, and the start-up
    // switches hardware virtualisation off and starts again.
    QFile host(m_tree->root() + QStringLiteral("/vbox-state/host.ini"));
    QVERIFY(host.open(QIODevice::WriteOnly | QIODevice::Truncate));
    host.write("[host]\nsupportsHWvirtualization=no\nprocessorDescription=Intel(R) Core(TM) i5\n");
    host.close();
    QVERIFY(m_tree->addGuestImage());
    auto emulator = startEmulator();
    QVERIFY(emulator);
    QVERIFY(emulator->waitForText(QStringLiteral("Loading    : machine running"), 60000));
    const QList<QStringList> calls = toolCalls();
    QList<QStringList> starts;
    for (const QStringList &call : calls) {
        if (call.value(0) == QLatin1String("startvm"))
            starts << call;
    }
    QCOMPARE(starts.size(), 2);
    QVERIFY(calls.contains(QStringList{"modifyvm", kVm, "--hwvirtex", "off"}));
    QVERIFY(m_tree->logText().contains(QStringLiteral("VT-x is not available (VERR_VMX_NO_VMX)")));
    QCOMPARE(vmState(), QStringLiteral("running"));

    ProgramRun stop(*m_tree, QStringLiteral("Orvanta"),
                    {QStringLiteral("-vm=") + kVm, QStringLiteral("-stop")});
    QCOMPARE(stop.run(), 0);
    QVERIFY(emulator->waitForFinished(30000));
}

void TestStartup::failedMachineStart_data()
{
    QTest::addColumn<bool>("patchCheckDone");
    QTest::addColumn<bool>("reinstall");
    // Seven checks (the patch check passed in an earlier run) put the start at 34: one reinstall and a
    // retry; eight put it at 35: the error log and the VirtualBox error dialog at once.
    QTest::newRow("seven checks: reinstall and retry") << true << true;
    QTest::newRow("eight checks: error log") << false << false;
}

void TestStartup::failedMachineStart()
{
    QFETCH(bool, patchCheckDone);
    QFETCH(bool, reinstall);
    QVERIFY(m_tree->addGuestImage());
    WebStandIn web(m_tree->root() + QStringLiteral("/web"));
    QVERIFY(web.start());
    web.configure(*m_tree);
    if (patchCheckDone) {
        QSettings userKey(m_tree->userConfigDir() + QStringLiteral("/Halvora/Orvanta.conf"),
                          QSettings::IniFormat);
        userKey.setValue(QStringLiteral("LastPatchCheckResult"), true);
    }
    writeFaults(R"([{"match": "startvm * --type headless",
                     "stderr": "{prog}: error: The VirtualBox kernel driver is not accessible\n", "exit": 1}])");
    auto emulator = startEmulator();
    QVERIFY(emulator);
    QVERIFY(emulator->waitForText(QStringLiteral(" ----------upload---------"), 90000));
    // The error log reaches the run-log endpoint once, with the tool's error in its first section.
    QTRY_COMPARE_WITH_TIMEOUT(web.requests(QStringLiteral("runlog")).size(), 1, TestWaits::ms(20000));
    const QString text =
        web.requests(QStringLiteral("runlog")).first().value(QStringLiteral("text")).toString();
    QVERIFY2(
        text.startsWith(QStringLiteral(" [err]\r\nOrvvmManage: error: The VirtualBox kernel driver is not "
                                       "accessible")),
        qPrintable(text.left(200)));
    QVERIFY(text.contains(QStringLiteral("\r\n [sys]\r\nversion: 1.4.2\r\n")));
    QVERIFY(text.contains(QStringLiteral("\r\n [setting]\r\ncpu: ")));
    QVERIFY(text.contains(QStringLiteral("\r\n [host]\r\nname=\"Orvanta_3\"")));
    const QString log = m_tree->logText();
    QCOMPARE(log.contains(QStringLiteral("StartUpControl : try start up twice")), reinstall);
    const QList<QStringList> resets{{"fromOrvantaToCheckWhenStarting"}, {"fromOrvantaToResetVBox"}};
    if (reinstall)
        QCOMPARE(m_tree->calls(QStringLiteral("OrvantaUpdater")), resets);
    else
        QCOMPARE(m_tree->calls(QStringLiteral("OrvantaUpdater")), (QList<QStringList>{{kCheckWord}}));
    int starts = 0;
    for (const QStringList &call : toolCalls())
        starts += call.value(0) == QLatin1String("startvm") ? 1 : 0;
    QCOMPARE(starts, reinstall ? 2 : 1);

    // The VirtualBox error dialog waits for the user; a stop request ends the program all the same.
    ProgramRun stop(*m_tree, QStringLiteral("Orvanta"),
                    {QStringLiteral("-vm=") + kVm, QStringLiteral("-stop")});
    QCOMPARE(stop.run(), 0);
    QVERIFY(emulator->waitForFinished(30000));
    QCOMPARE(emulator->exitCode(), 0);
    QCOMPARE(vmState(), QStringLiteral("poweroff"));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startupmachine.moc"

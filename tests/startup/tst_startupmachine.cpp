// The emulator's start-up as far as a running machine, run as the real program in a temporary install
// tree against the simulated VirtualBox tool: the worker going on while the program is built, the first
// start, a host without virtualisation and failed machine starts.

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
    void workerGoesOnWhileTheProgramIsBuilt_data();
    void workerGoesOnWhileTheProgramIsBuilt();
    void firstStartReachesRunningMachine();
    void hostWithoutVirtualisationStartsWithoutIt();
    void failedMachineStart_data();
    void failedMachineStart();
};

void TestStartup::workerGoesOnWhileTheProgramIsBuilt_data()
{
    QTest::addColumn<QString>("what");
    // Held until the machine runs: the whole start-up goes on without the GUI thread; then its progress,
    // the Android window's start and the hand-over all come through, and a stop ends the run.
    QTest::newRow("machine running, then a stop") << "running";
    // The same with events handled while held (an event loop inside the construction): the requests
    // that come meanwhile wait until the controller is complete.
    QTest::newRow("machine running, events handled while held") << "running, events";
    // An end signal while held, once the worker is at its tool calls: the quit runs as soon as the
    // event loop does and waits for the worker.
    QTest::newRow("first tool call, SIGTERM") << "SIGTERM";
    // A failed check: the worker's first request is the check dialog it waits for. The dialog comes up
    // once the GUI thread goes on, and the worker makes no tool call while it is open.
    QTest::newRow("check dialog, then a stop") << "dialog";
}

void TestStartup::workerGoesOnWhileTheProgramIsBuilt()
{
    QFETCH(QString, what);
    // The emulator whose GUI thread is held after the controller's construction takes its place.
    QFile::remove(m_tree->playerDir() + QStringLiteral("/Orvanta"));
    QVERIFY(InstallTree::copyFile(QStringLiteral(STARTUP_FIXTURE),
                                  m_tree->playerDir() + QStringLiteral("/Orvanta")));
    const QString release = m_tree->root() + QStringLiteral("/release-hold");
    m_tree->setEnv(QStringLiteral("ORV_HOLD_RELEASE_FILE"), release);
    m_tree->declareHost(what == QLatin1String("dialog") ? InstallTree::HostWithoutVirtualisation
                                                        : InstallTree::HostWithVirtualisation);
    QVERIFY(m_tree->addGuestImage());
    if (what == QLatin1String("running, events"))
        m_tree->setEnv(QStringLiteral("ORV_HOLD_EVENTS"), QStringLiteral("1"));
    const auto events = [&] {
        QFile file(m_tree->recordDir() + QStringLiteral("/startup-fixture.events"));
        return file.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                   : QStringList();
    };

    auto emulator = startEmulator();
    QVERIFY(emulator);
    QVERIFY(waitUntil([&] { return events().contains(QStringLiteral("held")); }, 20000));
    if (what.startsWith(QLatin1String("running"))) {
        QVERIFY(emulator->waitForText(QStringLiteral("Loading    : machine running"), 60000));
        QCOMPARE(vmState(), QStringLiteral("running"));
    } else if (what == QLatin1String("SIGTERM")) {
        QVERIFY(waitUntil([&] { return !toolCalls().isEmpty(); }, 30000));
        QCOMPARE(::kill(static_cast<pid_t>(emulator->pid()), SIGTERM), 0);
    } else {
        QVERIFY(emulator->waitForText(QStringLiteral("Loading    : vt is close"), 30000));
    }
    // All that happened while the GUI thread was still held.
    QCOMPARE(events(), QStringList{QStringLiteral("held")});
    QFile releaseFile(release);
    QVERIFY(releaseFile.open(QIODevice::WriteOnly));
    releaseFile.close();
    QVERIFY(waitUntil([&] { return events().contains(QStringLiteral("released")); }, 20000));

    if (what.startsWith(QLatin1String("running"))) {
        // The machine-running signal, queued while held, starts the Android window: RUNNING.
        QTRY_COMPARE_WITH_TIMEOUT(statusWords(), (QStringList{"STARTING", "RUNNING"}), TestWaits::ms(20000));
        const QString log = m_tree->logText();
        QVERIFY(log.contains(QStringLiteral("AndroidWindow    : init")));
        if (what == QLatin1String("running, events")) {
            // The Android window's start waited for the rest of the construction.
            QVERIFY(log.indexOf(QStringLiteral("Fixture    : hold released")) <
                    log.indexOf(QStringLiteral("AndroidWindow    : init")));
            QVERIFY(
                log.contains(QStringLiteral("Control    : a request waits until the controller is built")));
        }
    } else if (what == QLatin1String("dialog")) {
        QVERIFY(waitUntil(
            [&] { return events().contains(QStringLiteral("dialog shown EnvironmentCheckDialog")); }, 20000));
        // The worker waits for the dialog: no tool call yet.
        QCOMPARE(toolCalls(), QList<QStringList>());
    }
    if (what != QLatin1String("SIGTERM")) {
        ProgramRun stop(*m_tree, QStringLiteral("Orvanta"),
                        {QStringLiteral("-vm=") + kVm, QStringLiteral("-stop")});
        QCOMPARE(stop.run(), 0);
    }
    const bool ended = emulator->waitForFinished(30000);
    if (!ended || emulator->exitCode() != 0)
        qWarning().noquote() << m_tree->logText().right(4000);
    QVERIFY(ended);
    QCOMPARE(emulator->exitStatus(), QProcess::NormalExit);
    QCOMPARE(emulator->exitCode(), 0);
    if (what == QLatin1String("SIGTERM"))
        QVERIFY(m_tree->logText().contains(QStringLiteral("Control    : end signal %1").arg(SIGTERM)));
    QCOMPARE(m_tree->logText().count(QStringLiteral("Control    : quit start")), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!statusWords().isEmpty() && statusWords().last() == QLatin1String("STOP"),
                             TestWaits::ms(5000));
    QCOMPARE(statusWords().count(QStringLiteral("EXITING")), 1);
    const QString state = vmState();
    QVERIFY2(state == QLatin1String("poweroff") || state.isEmpty(), qPrintable(state));
}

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

// The emulator's start-up, run as the real program in a temporary install tree against the simulated
// VirtualBox tool, the updater stand-in and a recording instance manager: what the updater is asked and
// what its answers lead to, a second start during the start-up, and the declared host's virtualisation
// check.

#include "startuptestbase.h"
#include "testwaits.h"

class TestStartup : public StartupTestBase
{
    Q_OBJECT

private slots:
    void declaredHostDecidesTheVirtualisationCheck_data();
    void declaredHostDecidesTheVirtualisationCheck();
    void updaterAnswers_data();
    void updaterAnswers();
    void secondStartQueuesItsPackageDuringStartUp();
    void reinstallCopiesVirtualBoxBesideTheInstallation();
};

void TestStartup::updaterAnswers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QList<QStringList>>("updaterCalls");
    // "check update ok" closes an answered check only; without an answer nothing else is looked at.
    QTest::addColumn<bool>("checkOk");

    const QList<QStringList> checkOnly{{kCheckWord}};
    QTest::newRow("nothing to do") << "0"
                                   << "Loading    : checkUpdate resultCode 0" << checkOnly << true;
    QTest::newRow("crash is no answer") << "crash"
                                        << "Loading    : checkUpdate resultCode -1" << checkOnly << false;
    QTest::newRow("no answer in time") << "hang"
                                       << "Loading    : checkUpdate resultCode -1" << checkOnly << false;
    QTest::newRow("reinstall VirtualBox")
        << "64"
        << "Loading    : install virtualBox" << QList<QStringList>{{kCheckWord}, {kResetWord}} << true;
}

void TestStartup::updaterAnswers()
{
    QFETCH(QString, answer);
    QFETCH(QString, logged);
    QFETCH(QList<QStringList>, updaterCalls);
    QFETCH(bool, checkOk);
    m_tree->setEnv(QStringLiteral("ORV_UPDATER_EXIT_") + kCheckWord, answer);
    // The updater's check is waited for 12 s; scaled to 3 s, a stand-in started on a busy machine
    // still answers in time, and a hung one costs little.
    m_tree->setEnv(QStringLiteral("ORV_TIMEOUT_SCALE"), QString::fromLatin1(TestWaits::timeoutScale(0.25)));

    auto emulator = startEmulator();
    QVERIFY(emulator);
    QVERIFY(emulator->waitForText(kSystemInfoDone, 20000));
    QVERIFY(emulator->output().contains(logged) || m_tree->logText().contains(logged));
    QCOMPARE(m_tree->calls(QStringLiteral("OrvantaUpdater")), updaterCalls);
    QVERIFY(!m_tree->logText().contains(QStringLiteral("UpdatePromptDialog")));
    QCOMPARE(m_tree->logText().contains(QStringLiteral("Loading    : check update ok")), checkOk);
    // The manager is started detached for each word; it may record a moment later.
    QTRY_COMPARE_WITH_TIMEOUT(statusWords(), QStringList{QStringLiteral("STARTING")}, 5000);

    ProgramRun stop(*m_tree, QStringLiteral("Orvanta"),
                    {QStringLiteral("-vm=") + kVm, QStringLiteral("-stop")});
    QCOMPARE(stop.run(), 0);
    QVERIFY(emulator->waitForFinished(20000));
    QCOMPARE(emulator->exitCode(), 0);
    // The manager for STOP is started detached just before the end; it may record a moment later.
    QTRY_COMPARE_WITH_TIMEOUT(statusWords(), (QStringList{"STARTING", "EXITING", "STOP"}), 5000);
}

void TestStartup::secondStartQueuesItsPackageDuringStartUp()
{
    m_tree->setEnv(QStringLiteral("ORV_UPDATER_EXIT_") + kCheckWord, QStringLiteral("2"));
    // The updater's answer must arrive within its scaled wait also on a busy machine.
    m_tree->setEnv(QStringLiteral("ORV_TIMEOUT_SCALE"), QString::fromLatin1(TestWaits::timeoutScale(0.25)));
    auto emulator = startEmulator();
    QVERIFY(emulator);
    QVERIFY(emulator->waitForText(QStringLiteral("checkUpdate UpdatePromptDialog"), 20000));

    ProgramRun second(*m_tree, QStringLiteral("Orvanta"),
                      {QStringLiteral("-vm=") + kVm, QStringLiteral("-pkgpath=/home/u/my game.apk"),
                       QStringLiteral("-pkgname=com.example.game")});
    QCOMPARE(second.run(), 0);
    QVERIFY(emulator->waitForText(QStringLiteral(" after  \",/home/u/my game.apk,\""), 10000));

    // The same path again leaves the list as it is.
    ProgramRun again(*m_tree, QStringLiteral("Orvanta"),
                     {QStringLiteral("-vm=") + kVm, QStringLiteral("-pkgpath=/home/u/my game.apk")});
    QCOMPARE(again.run(), 0);
    QVERIFY(waitUntil([&] { return emulator->output().count(QStringLiteral(" after ")) == 2; }, 10000));
    QCOMPARE(emulator->output().count(QStringLiteral(" after  \",/home/u/my game.apk,\"")), 2);

    ProgramRun stop(*m_tree, QStringLiteral("Orvanta"),
                    {QStringLiteral("-vm=") + kVm, QStringLiteral("-stop")});
    QCOMPARE(stop.run(), 0);
    QVERIFY(emulator->waitForFinished(20000));
}

void TestStartup::reinstallCopiesVirtualBoxBesideTheInstallation()
{
    m_tree->setEnv(QStringLiteral("ORV_UPDATER_EXIT_") + kCheckWord, QStringLiteral("64"));
    // The updater's copy of VirtualBox must end within the emulator's scaled wait for it also on a busy
    // machine.
    m_tree->setEnv(QStringLiteral("ORV_TIMEOUT_SCALE"), QString::fromLatin1(TestWaits::timeoutScale(0.25)));
    auto emulator = startEmulator();
    QVERIFY(emulator);
    QVERIFY(emulator->waitForText(kSystemInfoDone, 20000));
    // The updater put VirtualBox into <install>/OrvantaVM/vbox and the tool is looked for there now.
    QVERIFY(QFileInfo::exists(m_tree->installDir() + QStringLiteral("/OrvantaVM/vbox/OrvvmManage")));
    QVERIFY(m_tree->logText().contains(m_tree->installDir() + QStringLiteral("/OrvantaVM/vbox")));

    ProgramRun stop(*m_tree, QStringLiteral("Orvanta"),
                    {QStringLiteral("-vm=") + kVm, QStringLiteral("-stop")});
    QCOMPARE(stop.run(), 0);
    QVERIFY(emulator->waitForFinished(20000));
}

void TestStartup::declaredHostDecidesTheVirtualisationCheck_data()
{
    QTest::addColumn<bool>("withVirtualisation");
    QTest::addColumn<QString>("probeLine");
    QTest::addColumn<QString>("checkLine");
    QTest::newRow("with virtualisation")
        << true << "Loading    : processor virtualisation flag \"vmx\", hypervisor device present"
        << "Loading    : vt is open";
    QTest::newRow("without virtualisation")
        << false << "Loading    : processor virtualisation flag \"\", hypervisor device absent"
        << "Loading    : vt is close";
}

void TestStartup::declaredHostDecidesTheVirtualisationCheck()
{
    // The emulator sees the host the tree declares, whatever processor runs the test: with VT-x the
    // start-up goes on by itself; without it the check dialog holds the start-up for the user.
    QFETCH(bool, withVirtualisation);
    QFETCH(QString, probeLine);
    QFETCH(QString, checkLine);
    m_tree->declareHost(withVirtualisation ? InstallTree::HostWithVirtualisation
                                           : InstallTree::HostWithoutVirtualisation);

    auto emulator = startEmulator();
    QVERIFY(emulator);
    QVERIFY(emulator->waitForText(checkLine, 20000));
    QVERIFY(m_tree->logText().contains(probeLine));
    if (withVirtualisation) {
        QVERIFY(emulator->waitForText(kSystemInfoDone, 20000));
    } else {
        QTest::qWait(500);
        QVERIFY(!m_tree->logText().contains(kSystemInfoDone));
    }

    ProgramRun stop(*m_tree, QStringLiteral("Orvanta"),
                    {QStringLiteral("-vm=") + kVm, QStringLiteral("-stop")});
    QCOMPARE(stop.run(), 0);
    QVERIFY(emulator->waitForFinished(20000));
    QCOMPARE(emulator->exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"

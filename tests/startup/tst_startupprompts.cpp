// The emulator's start-up, run as the real program in a temporary install tree against the simulated
// VirtualBox tool, the updater stand-in and a recording instance manager: the prompts the updater's
// answers bring up hold the start-up until the user quits.

#include "startuptestbase.h"
#include "testwaits.h"

class TestStartup : public StartupTestBase
{
    Q_OBJECT

private slots:
    void promptsHoldTheStartUpUntilQuit_data();
    void promptsHoldTheStartUpUntilQuit();
};

void TestStartup::promptsHoldTheStartUpUntilQuit_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("dialogLine");
    QTest::newRow("new version") << "2"
                                 << "checkUpdate UpdatePromptDialog";
    QTest::newRow("new version, clear data") << "4"
                                             << "checkUpdate UpdatePromptDialog";
    QTest::newRow("files missing") << "8"
                                   << "FileMissingPromptDialog";
    QTest::newRow("files missing wins over reinstall") << "72"
                                                       << "FileMissingPromptDialog";
}

void TestStartup::promptsHoldTheStartUpUntilQuit()
{
    QFETCH(QString, answer);
    QFETCH(QString, dialogLine);
    m_tree->setEnv(QStringLiteral("ORV_UPDATER_EXIT_") + kCheckWord, answer);
    // The updater's check is waited for 12 s; scaled to 3 s, a stand-in started on a busy machine
    // still answers in time, and a hung one costs little.
    m_tree->setEnv(QStringLiteral("ORV_TIMEOUT_SCALE"), QString::fromLatin1(TestWaits::timeoutScale(0.25)));

    auto emulator = startEmulator();
    QVERIFY(emulator);
    QVERIFY(emulator->waitForText(dialogLine, 20000));
    // The worker waits for the user: nothing of the later steps happens while the dialog is open.
    QTest::qWait(300);
    QVERIFY(!m_tree->logText().contains(kSystemInfoDone));
    QCOMPARE(m_tree->calls(QStringLiteral("OrvantaUpdater")), (QList<QStringList>{{kCheckWord}}));

    // A stop request while the dialog is open ends the program: no hang between the quit and the worker.
    ProgramRun stop(*m_tree, QStringLiteral("Orvanta"),
                    {QStringLiteral("-vm=") + kVm, QStringLiteral("-stop")});
    QCOMPARE(stop.run(), 0);
    QVERIFY(emulator->waitForFinished(20000));
    if (emulator->exitStatus() != QProcess::NormalExit || statusWords().size() != 3)
        qWarning().noquote() << emulator->output() << m_tree->logText() << statusWords();
    QCOMPARE(emulator->exitStatus(), QProcess::NormalExit);
    QCOMPARE(emulator->exitCode(), 0);
    QVERIFY(!m_tree->logText().contains(kSystemInfoDone));
    // The manager for STOP is started detached just before the end; it may record a moment later.
    QTRY_COMPARE_WITH_TIMEOUT(statusWords(), (QStringList{"STARTING", "EXITING", "STOP"}), 5000);
    // The closed dialog neither started the updater nor asked for a reinstall.
    QCOMPARE(m_tree->calls(QStringLiteral("OrvantaUpdater")), (QList<QStringList>{{kCheckWord}}));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startupprompts.moc"

// The emulator's restart, run as the real program in a temporary install tree against the simulated tool,
// guest and render library: the restart request starts the successor.

#include "quittestbase.h"

class TestQuit : public QuitTestBase
{
    Q_OBJECT

private slots:
    void restartRequestStartsTheSuccessor();
};

void TestQuit::restartRequestStartsTheSuccessor()
{
    InstallTree &tree = m_fixture->tree();
    // The emulator built with the restart wire takes the emulator's place in the install tree.
    QFile::remove(tree.playerDir() + QStringLiteral("/Orvanta"));
    QVERIFY(
        InstallTree::copyFile(QStringLiteral(QUIT_FIXTURE), tree.playerDir() + QStringLiteral("/Orvanta")));

    auto emulator = m_fixture->startEmulator();
    QVERIFY(emulator);
    QVERIFY(m_fixture->attachGuest(*emulator));
    QVERIFY(emulator->waitForText(QLatin1String(ScreenFixture::kShowAndroid), 60000));

    ProgramRun request(tree, QStringLiteral("Orvanta"),
                       {QStringLiteral("-vm=") + kVm, QStringLiteral("-pkgname=restart")});
    QCOMPARE(request.run(), 0);
    QVERIFY(emulator->waitForFinished(30000));
    QCOMPARE(emulator->exitStatus(), QProcess::NormalExit);
    QCOMPARE(emulator->exitCode(), 0);
    QVERIFY(
        tree.logText().contains(QStringLiteral("Control    : quit done, leaving the event loop with 10000")));

    // The successor: the old arguments and "-reboot"; it reaches the running machine again.
    QTRY_COMPARE_WITH_TIMEOUT(
        readRecordedCalls(tree.recordDir() + QStringLiteral("/quit-fixture.calls")),
        (QList<QStringList>{{"-vm=" + kVm, "-debug"}, {"-vm=" + kVm, "-debug", "-reboot"}}), 10000);
    QVERIFY(waitUntil([&] { return logCount(QLatin1String(ScreenFixture::kMachineRunning)) == 2; }, 60000));
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->statusWords(),
                              (QStringList{"STARTING", "RUNNING", "EXITING", "STOP", "STARTING", "RUNNING"}),
                              20000);
    QVERIFY(SharedSegment::hasLiveOwner(kVm));
    QCOMPARE(vmState(), QStringLiteral("running"));

    QCOMPARE(stopRequest()->run(), 0);
    QVERIFY(waitUntil([&] { return !SharedSegment::hasLiveOwner(kVm); }, 30000));
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->statusWords().last(), QStringLiteral("STOP"), 5000);
    QCOMPARE(vmState(), QStringLiteral("poweroff"));
}

QTEST_GUILESS_MAIN(TestQuit)
#include "tst_quitrestart.moc"

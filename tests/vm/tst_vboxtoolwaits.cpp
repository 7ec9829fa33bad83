// VBoxTool's waits against the simulated VirtualBox tool: a hung tool (the service started once, then
// given up), and the wait while another instance starts or exits, bounded, and never for the leftover of
// a dead one. The tool's time-outs are shrunk (vboxtooltestbase.h): a hang costs them in full.
#include "testwaits.h"
#include "vboxtooltestbase.h"
#include <atomic>
#include <thread>

class TestVBoxToolWaits : public VBoxToolTestBase
{
    Q_OBJECT

private slots:
    void hungToolStartsServiceOnceThenGivesUp();
    void hungOnceRecovers();
    void waitsWhileAnotherInstanceStarts_data();
    void waitsWhileAnotherInstanceStarts();
    void waitForOtherInstancesIsBounded();
    void leftoverOfADeadInstanceIsNotWaitedFor_data();
    void leftoverOfADeadInstanceIsNotWaitedFor();
};

void TestVBoxToolWaits::hungToolStartsServiceOnceThenGivesUp()
{
    createMachine(kVm);
    setFaults(QJsonArray{QJsonObject{{"match", "list vms"}, {"hang", true}}});
    clearCalls();
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(m_tool->loadVmList(), 1002);
    // Each run sat out the whole (shrunk) time-out.
    QVERIFY2(clock.elapsed() >= 2 * scaledTwoMinutesMs() - 100, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(calls(), Calls({{"list", "vms"}, {"list", "vms"}}));
    QTRY_COMPARE(serviceStarts(), 1);
    QCOMPARE(m_tool->vmNames(), QStringList());
    QVERIFY(!Global::lastErrorCode.isEmpty());
}

void TestVBoxToolWaits::hungOnceRecovers()
{
    createMachine(kVm);
    setFaults(QJsonArray{QJsonObject{{"match", "list vms"}, {"hang", true}, {"times", 1}}});
    clearCalls();
    QCOMPARE(m_tool->loadVmList(), 1);
    QCOMPARE(m_tool->vmNames(), QStringList({kVm}));
    QCOMPARE(calls(), Calls({{"list", "vms"}, {"list", "vms"}}));
    QTRY_COMPARE(serviceStarts(), 1);
    QCOMPARE(Global::lastErrorCode, QString());
}

void TestVBoxToolWaits::waitsWhileAnotherInstanceStarts_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("waits");
    QTest::newRow("STARTING") << "STARTING" << true;
    QTest::newRow("EXITING") << "EXITING" << true;
    QTest::newRow("RUNNING") << "RUNNING" << false;
    QTest::newRow("cut-off word") << "STARTIN" << false;
}

void TestVBoxToolWaits::waitsWhileAnotherInstanceStarts()
{
    QFETCH(QString, word);
    QFETCH(bool, waits);

    for (const char *name : {"Orvanta_0", "Orvanta_3", "Work VM"})
        createMachine(name);
    // Our own segment saying STARTING never holds us; nor does a machine that is not an emulator's.
    SharedSegment own(kVm), other(QStringLiteral("Orvanta_3")), foreign(QStringLiteral("Work VM"));
    QVERIFY(publish(own, QStringLiteral("STARTING")));
    QVERIFY(publish(foreign, QStringLiteral("STARTING")));
    QVERIFY(publish(other, word));
    clearCalls();

    std::atomic_bool done{false};
    bool result = false;
    std::thread worker([&] {
        result = m_tool->checkOtherOrvStatus();
        done = true;
    });
    const auto waitingCalls = [this] {
        int n = 0;
        for (const QStringList &args : m_tree->calls(QStringLiteral("OrvMultiPlayer")))
            n += args == QStringList({"-vm=Orvanta_0", "-status=STARTWAITING"});
        return n;
    };
    if (waits) {
        // Well inside the instance wait's own bound, after which it would give up.
        QTRY_VERIFY_WITH_TIMEOUT(waitingCalls() >= 2, scaledTwoMinutesMs() / 2);
        QVERIFY(!done);
        QVERIFY(other.writeText(QStringLiteral("RUNNING")));
    }
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), TestWaits::ms(20000));
    worker.join();
    QVERIFY(result);
    if (!waits)
        QCOMPARE(waitingCalls(), 0);
    for (const QStringList &args : calls())
        QCOMPARE(args, QStringList({"list", "vms"})); // one reading per round, nothing else
}

void TestVBoxToolWaits::waitForOtherInstancesIsBounded()
{
    createMachine(QStringLiteral("Orvanta_3"));
    // A live instance that never leaves EXITING.
    SharedSegment stuck(QStringLiteral("Orvanta_3"));
    QVERIFY(publish(stuck, QStringLiteral("EXITING")));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_tool->checkOtherOrvStatus()); // 120 s, shrunk
    QVERIFY2(clock.elapsed() >= scaledTwoMinutesMs(), qPrintable(QString::number(clock.elapsed())));
    QVERIFY(g_log.contains(
        QStringLiteral("VBoxTool   : checkOtherOrvStatus gave up waiting for other instances after 120 s")));

    // A list that cannot be read ends the wait at once with false.
    setFaults(QJsonArray{QJsonObject{{"match", "list vms"}, {"stderr", "{prog}: error: broken\n"}}});
    QVERIFY(!m_tool->checkOtherOrvStatus());
}

void TestVBoxToolWaits::leftoverOfADeadInstanceIsNotWaitedFor_data()
{
    QTest::addColumn<QString>("word");
    QTest::newRow("killed while starting") << "STARTING";
    QTest::newRow("killed while exiting") << "EXITING";
}

void TestVBoxToolWaits::leftoverOfADeadInstanceIsNotWaitedFor()
{
    QFETCH(QString, word);
    createMachine(QStringLiteral("Orvanta_3"));
    // What a process killed mid-start leaves: its segment with the word, and no owner lock held.
    SharedSegment leftover(QStringLiteral("Orvanta_3"));
    QVERIFY(leftover.create());
    QVERIFY(leftover.writeText(word));
    QVERIFY(!SharedSegment::hasLiveOwner(QStringLiteral("Orvanta_3")));
    clearCalls();

    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_tool->checkOtherOrvStatus());
    // No round of the wait: one listing, no STARTWAITING, and far from the wait's bound.
    QVERIFY2(clock.elapsed() < scaledTwoMinutesMs() / 2, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(m_tree->calls(QStringLiteral("OrvMultiPlayer")).isEmpty());
    QCOMPARE(calls(), Calls({{"list", "vms"}}));
}

QTEST_GUILESS_MAIN(TestVBoxToolWaits)
#include "tst_vboxtoolwaits.moc"

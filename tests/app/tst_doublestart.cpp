// Two starts of one instance at the same moment (a double click on its desktop shortcut), run as the real
// program against the simulated tool, guest and render library: one emulator takes the instance and shows
// its window, the other hands its request over and ends; after the user's stop nothing of the instance
// runs any more, and nothing starts it again.

#include "instancelock.h"
#include "quittestbase.h"
#include "xwindows.h"

#include <QDir>
#include <QFile>
#include <QSet>

namespace {

// The live processes of this install tree that run the emulator: those whose executable is "Orvanta"
// and whose environment carries the tree's mark.
QSet<qint64> emulatorsOfTree(const InstallTree &tree)
{
    const QByteArray mark = InstallTree::treeMarkVariable().toLatin1() + '=' + QFile::encodeName(tree.root());
    QSet<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || !processRuns(pid))
            continue;
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        if (QFileInfo(exe).fileName() != QLatin1String("Orvanta"))
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(mark))
            found << pid;
    }
    return found;
}

// The processes among `pids` that have a mapped top-level window on the test's X server.
QSet<qint64> withWindows(const QSet<qint64> &pids)
{
    QSet<qint64> found;
    XWindows::Connection connection;
    if (!connection.display())
        return found;
    XWindows::IgnoredErrors ignored(connection.display());
    for (const XWindows::TopWindow &window : XWindows::mappedTopWindows(connection.display())) {
        if (pids.contains(window.pid))
            found << window.pid;
    }
    return found;
}

} // namespace

class TestDoubleStart : public QuitTestBase
{
    Q_OBJECT

private slots:
    void twoStartsThenAStop_data();
    void twoStartsThenAStop();
};

void TestDoubleStart::twoStartsThenAStop_data()
{
    QTest::addColumn<bool>("heldUp"); // the first start is held up before it listens on its channel
    QTest::newRow("at the same moment") << false;
    // The instance's owner lock beside the journal is held for a moment (as the instance manager of
    // another session holds it): the first start has the machine but is not reachable yet when the
    // second asks.
    QTest::newRow("the first held up before it listens") << true;
}

void TestDoubleStart::twoStartsThenAStop()
{
    QFETCH(bool, heldUp);
    InstallTree &tree = m_fixture->tree();
    const QStringList shortcut{QStringLiteral("-title=Double")};
    std::unique_ptr<InstanceLock> ownerLock;
    std::unique_ptr<ProgramRun> first;
    std::unique_ptr<ProgramRun> second;
    if (heldUp) {
        // Both at once again; the one that gets the machine waits (at most three seconds) for the owner
        // lock, and the other asks it meanwhile.
        ownerLock = std::make_unique<InstanceLock>(kVm, tree.localAppDataDir() +
                                                            QStringLiteral("/OrvMultiPlayer/locks"));
        QVERIFY(ownerLock->tryLock());
        first = m_fixture->startEmulator(shortcut);
        second = m_fixture->startEmulator(shortcut);
        QVERIFY(first && second);
        QVERIFY2(waitUntil(
                     [&] {
                         // The one that asked says that it waits for the other.
                         return InstanceLock::isHeld(kVm) &&
                                (first->output().contains(QLatin1String("starting once")) ||
                                 second->output().contains(QLatin1String("starting once")));
                     },
                     TestWaits::ms(30000)),
                 qPrintable(first->output() + second->output()));
        QVERIFY2(first->isRunning() && second->isRunning(), qPrintable(first->output() + second->output()));
        ownerLock.reset();
    } else {
        // Both at once, as the desktop starts them on a double click.
        first = m_fixture->startEmulator(shortcut);
        second = m_fixture->startEmulator(shortcut);
        QVERIFY(first && second);
    }

    // One of them takes the instance and shows its window; the other hands its request over and ends.
    QVERIFY(waitUntil([&] { return !first->isRunning() || !second->isRunning(); }, TestWaits::ms(30000)));
    ProgramRun *running = first->isRunning() ? first.get() : second.get();
    ProgramRun *handedOver = running == first.get() ? second.get() : first.get();
    QVERIFY2(handedOver->exitCode() == 0, qPrintable(handedOver->output()));
    QVERIFY2(m_fixture->attachGuest(*running), qPrintable(running->output().right(3000)));
    QVERIFY2(running->waitForText(QLatin1String(ScreenFixture::kShowAndroid), TestWaits::ms(60000)),
             qPrintable(tree.logText().right(3000)));
    QVERIFY2(running->output().contains(QLatin1String(" handle new connect ")),
             qPrintable(running->output().right(3000)));
    QCOMPARE(logCount(QLatin1String(ScreenFixture::kMachineRunning)), 1);
    QCOMPARE(logCount(kVm + QStringLiteral(" start=====")), 1);
    const QSet<qint64> emulators = emulatorsOfTree(tree);
    QCOMPARE(emulators, QSet<qint64>{running->pid()});
    QVERIFY(waitUntil([&] { return withWindows(emulators) == QSet<qint64>{running->pid()}; },
                      TestWaits::ms(30000)));

    // The user stops the instance: it ends, and nothing of it runs or starts again.
    QCOMPARE(stopRequest()->run(), 0);
    QVERIFY2(running->waitForFinished(TestWaits::ms(30000)), qPrintable(running->output().right(3000)));
    QCOMPARE(running->exitCode(), 0);
    QVERIFY(!first->isRunning() && !second->isRunning());
    QCOMPARE(emulatorsOfTree(tree), QSet<qint64>());
    QVERIFY(!InstanceLock::isHeld(kVm));
    QCOMPARE(logCount(kVm + QStringLiteral(" start=====")), 1);
    QCOMPARE(logCount(QLatin1String(ScreenFixture::kMachineRunning)), 1);
    QCOMPARE(vmState(), QStringLiteral("poweroff"));
}

QTEST_GUILESS_MAIN(TestDoubleStart)
#include "tst_doublestart.moc"

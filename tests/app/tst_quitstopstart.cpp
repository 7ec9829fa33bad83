// A stop followed at once by a start of the emulator, run as the real program in a temporary install tree
// against the simulated tool, guest and render library: no start is lost. Three programs are built from
// this file (tests/app/CMakeLists.txt), each making its share of the tries from a fresh install tree, so
// that no one of them runs long on a busy machine.

#include "quittestbase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#ifndef QUIT_STOP_START_TRIES
#error "QUIT_STOP_START_TRIES: the tries of one program"
#endif

namespace {

// Where a start that never got going stands: whether it still runs, each thread's state and kernel wait,
// and its threads' stacks where gdb is installed.
QString whereItStands(ProgramRun &run)
{
    const qint64 pid = run.pid();
    if (pid <= 0 || !processRuns(pid))
        return QStringLiteral("the new start has ended, exit code %1").arg(run.exitCode());
    QString text = QStringLiteral("the new start (pid %1) still runs:\n").arg(pid);
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + '/' + task + QStringLiteral("/stat"));
        QFile wchan(tasks + '/' + task + QStringLiteral("/wchan"));
        stat.open(QIODevice::ReadOnly);
        wchan.open(QIODevice::ReadOnly);
        text += QStringLiteral("  %1  %2\n")
                    .arg(QString::fromLatin1(stat.readAll().trimmed()), QString::fromLatin1(wchan.readAll()));
    }
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    if (!gdb.isEmpty()) {
        QProcess trace;
        trace.setProcessChannelMode(QProcess::MergedChannels);
        trace.start(gdb, {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-batch"),
                          QStringLiteral("-ex"), QStringLiteral("thread apply all bt")});
        if (trace.waitForFinished(60000))
            text += QString::fromLocal8Bit(trace.readAll());
        else
            trace.kill();
    }
    return text;
}

} // namespace

class TestQuit : public QuitTestBase
{
    Q_OBJECT

private slots:
    void stopThenStartNeverLosesTheStart();
};

void TestQuit::stopThenStartNeverLosesTheStart()
{
    // ORV_QUIT_TRIES sets the tries of this program.
    const int tries = qEnvironmentVariableIntValue("ORV_QUIT_TRIES") > 0
                          ? qEnvironmentVariableIntValue("ORV_QUIT_TRIES")
                          : QUIT_STOP_START_TRIES;
    auto emulator = m_fixture->startEmulator();
    QVERIFY(emulator);
    QVERIFY(emulator->waitForText(QLatin1String(ScreenFixture::kMachineRunning), TestWaits::ms(60000)));
    int waited = 0;
    for (int i = 1; i <= tries; ++i) {
        QCOMPARE(stopRequest()->run(), 0);
        // At once after the stop was handed over: this start must not be lost.
        auto next = m_fixture->startEmulator();
        QVERIFY(next);
        const bool oldEnded = emulator->waitForFinished(TestWaits::ms(30000));
        if (!oldEnded)
            qWarning().noquote() << emulator->output().right(3000) << m_fixture->tree().logText().right(3000);
        QVERIFY2(oldEnded, qPrintable(QStringLiteral("try %1: the stopped instance did not end").arg(i)));
        QCOMPARE(emulator->exitCode(), 0);
        const bool reached =
            waitUntil([&] { return logCount(QLatin1String(ScreenFixture::kMachineRunning)) == i + 1; },
                      TestWaits::ms(60000));
        if (!reached)
            qWarning().noquote() << next->output() << m_fixture->tree().logText().right(3000)
                                 << whereItStands(*next);
        QVERIFY2(reached, qPrintable(QStringLiteral("try %1: the start was lost").arg(i)));
        QVERIFY(next->isRunning());
        if (next->output().contains(QStringLiteral("is quitting; starting once it has ended")))
            ++waited;
        emulator = std::move(next);
    }
    qInfo() << "starts that waited for the quitting instance:" << waited << "of" << tries;
    QCOMPARE(stopRequest()->run(), 0);
    QVERIFY(emulator->waitForFinished(TestWaits::ms(30000)));
    QCOMPARE(vmState(), QStringLiteral("poweroff"));
}

QTEST_GUILESS_MAIN(TestQuit)
#include "tst_quitstopstart.moc"

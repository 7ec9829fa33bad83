/*
 * Runs a program of an install tree as a QProcess and gives tests waits on its start, its end and
 * its output, each bound scaled through TestWaits, along with /proc probes of any process's state,
 * maps, threads and system call. output() appends whatever has arrived to m_output, and every wait
 * calls it, so the row mark's offset can cut this row's part out of m_output. A wait that ends
 * without its event prints sinceRowBegan() as a warning. stopInEventLoop uses the state letter,
 * /proc/<pid>/syscall and the stack's address range to stop a process only while it idles in its
 * event loop.
 */
#include "programrun.h"

#include "installtree.h"
#include "testwaits.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QThread>

#include <functional>
#include <signal.h>
#include <sys/syscall.h>

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    TestRowMark::note();
    const auto noted = qScopeGuard([] { TestRowMark::note(); });
    QDeadlineTimer deadline(TestWaits::ms(timeoutMs));
    for (;;) {
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        // Processing events between checks lets this process's timers and signals run while it
        // waits; the 10 ms sleep keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
}

ProgramRun::ProgramRun(const InstallTree &tree, const QString &program, const QStringList &args)
    : m_tree(tree),
      m_program(program.startsWith(QLatin1Char('/')) ? program
                                                     : tree.playerDir() + QLatin1Char('/') + program),
      m_args(args)
{
    m_process.setProcessEnvironment(tree.environment());
    m_process.setWorkingDirectory(tree.root());
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

ProgramRun::~ProgramRun()
{
    // A process still running at destruction is terminated, so it does not outlive its test.
    if (isRunning())
        terminate();
}

bool ProgramRun::start(int timeoutMs)
{
    TestRowMark::note();
    m_process.start(m_program, m_args);
    if (m_process.waitForStarted(TestWaits::ms(timeoutMs)))
        return true;
    reportFailedWait(QStringLiteral("its start"), timeoutMs);
    return false;
}

int ProgramRun::run(int timeoutMs)
{
    // The start uses its own default bound; timeoutMs limits only the wait for the end. A crash
    // also gives -1.
    if (!start())
        return -1;
    if (!waitForFinished(timeoutMs))
        return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

bool ProgramRun::waitForFinished(int timeoutMs)
{
    TestRowMark::note();
    if (!isRunning())
        return true;
    const bool done = m_process.waitForFinished(TestWaits::ms(timeoutMs));
    // Collects the last output, so the report and later calls of output() include it.
    output();
    if (!done)
        reportFailedWait(QStringLiteral("its end"), timeoutMs);
    return done;
}

QString ProgramRun::output()
{
    m_output += m_process.readAll();
    return QString::fromUtf8(m_output);
}

bool ProgramRun::waitForText(const QString &text, int timeoutMs)
{
    const bool seen = waitUntil(
        [&] {
            // A short waitForReadyRead pulls pending bytes into QProcess's buffer before output()
            // drains it; once the process has ended, only the log can still change.
            if (isRunning())
                m_process.waitForReadyRead(10);
            return output().contains(text) || m_tree.logText().contains(text);
        },
        timeoutMs);
    if (!seen)
        reportFailedWait(QStringLiteral("\"%1\" in its output or the log").arg(text), timeoutMs);
    return seen;
}

bool ProgramRun::waitForOutput(const QString &text, int timeoutMs)
{
    const bool seen = waitUntil(
        [&] {
            if (isRunning())
                m_process.waitForReadyRead(10);
            return output().contains(text);
        },
        timeoutMs);
    if (!seen)
        reportFailedWait(QStringLiteral("\"%1\" in its output").arg(text), timeoutMs);
    return seen;
}

QString ProgramRun::sinceRowBegan(int chars)
{
    output();
    TestRowMark::note();
    QString state;
    if (isRunning())
        state = QStringLiteral("runs as process %1").arg(pid());
    else if (m_process.error() == QProcess::FailedToStart)
        state = QStringLiteral("did not start: ") + m_process.errorString();
    else if (m_process.exitStatus() == QProcess::CrashExit)
        state = QStringLiteral("ended by a signal");
    else
        state = QStringLiteral("ended with code %1").arg(m_process.exitCode());
    const QString name = m_program.section(QLatin1Char('/'), -1);
    const QString log = m_tree.rowLogText();
    // The row mark records m_output's size through the lambda in the header, so rowStart() is an
    // offset into m_output, and this keeps only the current row's output.
    const QString said = QString::fromUtf8(m_output.mid(int(m_rowMark.rowStart())));
    return QStringLiteral("%1 %2.\n--- the tree's debug log since the test's row began ---\n%3"
                          "--- %1's output (standard output and error) since the row began ---\n%4"
                          "--- end of %1's report ---")
        .arg(name, state, lastPart(log, chars), lastPart(said, chars));
}

void ProgramRun::reportFailedWait(const QString &what, int timeoutMs)
{
    // TestWaits::ms gives the scaled bound, so the message states the time actually waited.
    qWarning().noquote() << QStringLiteral("waited %1 ms in vain for %2 of %3:\n")
                                    .arg(TestWaits::ms(timeoutMs))
                                    .arg(what, m_program.section(QLatin1Char('/'), -1)) +
                                sinceRowBegan();
}

void ProgramRun::killHard()
{
    if (isRunning()) {
        ::kill(static_cast<pid_t>(pid()), SIGKILL);
        // The wait of up to 5 s lets QProcess record the end before isRunning() is asked again.
        m_process.waitForFinished(5000);
    }
}

void ProgramRun::terminate()
{
    if (!isRunning())
        return;
    m_process.terminate();
    // SIGTERM gets 3 s; after that the process is killed and gets another 3 s.
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QStringList mappedFiles(qint64 pid, const QString &part)
{
    QStringList files;
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no maps)")};
    for (const QByteArray &line : maps.readAll().split('\n')) {
        // A file's path runs from the line's first slash, so anonymous and bracketed mappings are
        // skipped; a file mapped in several segments is listed once.
        const int slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString file = QString::fromLocal8Bit(line.mid(slash));
        if (file.contains(part) && !files.contains(file))
            files << file;
    }
    return files;
}

char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The state follows the command's closing parenthesis.
    const int close = text.lastIndexOf(')');
    // The last ')' is used because the name may hold one: "123 (a) b) S 1" gives 'S'.
    return close > 0 && close + 2 < text.size() ? text.at(close + 2) : 0;
}

namespace {

enum class LoopWait
{
    Yes,
    No,
    Unknown
};

// Whether the main thread of `pid`, whatever its state letter, is in (or stopped in) its event loop's
// poll; Unknown when /proc does not show its system call to this user.
LoopWait inEventLoopPoll(qint64 pid)
{
    QFile syscallFile(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (!syscallFile.open(QIODevice::ReadOnly))
        return LoopWait::Unknown;
    // "<number> <arguments...> <stack pointer> <program counter>", or "running", or "-1 ..." outside a
    // system call.
    const QList<QByteArray> fields = syscallFile.readAll().simplified().split(' ');
    // Fewer than four fields, as in "running", means no system call to inspect.
    if (fields.size() < 4)
        return LoopWait::No;
    bool ok = false;
    const long number = fields.at(0).toLong(&ok);
#ifdef SYS_poll
    // SYS_poll exists only on some architectures; ppoll is checked everywhere.
    const bool poll = ok && number == SYS_poll;
#else
    const bool poll = false;
#endif
    if (!poll && !(ok && number == SYS_ppoll))
        return LoopWait::No;
    // Base 0 parses the 0x-prefixed hex values that /proc writes.
    const quint64 fds = fields.at(1).toULongLong(nullptr, 0);
    const quint64 count = fields.at(2).toULongLong(nullptr, 0);
    // poll's timeout is an int (-1 forever); ppoll's a pointer (0 forever).
    const qint32 timeout = static_cast<qint32>(fields.at(3).toULongLong(nullptr, 0));
    // One descriptor is the round trip to a server that the header counts as busy; a zero poll
    // timeout means work was already pending.
    if (count < 2 || (poll && timeout == 0))
        return LoopWait::No;
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return LoopWait::Unknown;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        if (!line.endsWith("[stack]"))
            continue;
        const QList<QByteArray> range = line.left(line.indexOf(' ')).split('-');
        // An fds array inside the [stack] mapping belongs to a blocking call of the program's own,
        // not to the loop.
        if (range.size() == 2 && fds >= range.at(0).toULongLong(nullptr, 16) &&
            fds < range.at(1).toULongLong(nullptr, 16))
            return LoopWait::No;
    }
    return LoopWait::Yes;
}

} // namespace

bool waitsInEventLoop(qint64 pid)
{
    // Only 'S' qualifies; Unknown still counts, so where the system call is hidden the letter
    // alone decides.
    if (processState(pid) != 'S')
        return false;
    return inEventLoopPoll(pid) != LoopWait::No;
}

bool stopInEventLoop(qint64 pid, int timeoutMs)
{
    QDeadlineTimer deadline(TestWaits::ms(timeoutMs));
    while (!deadline.hasExpired()) {
        // Each attempt may use the whole timeout again; the outer deadline only limits how often
        // it retries.
        if (!waitUntil([pid] { return waitsInEventLoop(pid); }, timeoutMs))
            return false;
        // The system call is checked again after the stop because the thread may have left the
        // poll between the check and the signal; then SIGCONT resumes it and the loop tries again.
        if (::kill(static_cast<pid_t>(pid), SIGSTOP) != 0)
            return false;
        // The stop is carried out on the process's way back to user space; it shows the call it left.
        if (waitUntil([pid] { return processState(pid) == 'T'; }, 5000) &&
            inEventLoopPoll(pid) != LoopWait::No)
            return true;
        ::kill(static_cast<pid_t>(pid), SIGCONT);
    }
    return false;
}

bool processRuns(qint64 pid)
{
    const char state = processState(pid);
    // A zombie ('Z'), a dead process ('X') and an unreadable stat all count as ended.
    return state != 0 && state != 'Z' && state != 'X';
}

QStringList threadNames(qint64 pid)
{
    QStringList names;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + tid + QStringLiteral("/comm"));
        // A thread that ends between the listing and the read is left out.
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromLocal8Bit(comm.readAll()).trimmed();
    }
    return names;
}

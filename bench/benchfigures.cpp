/*
 * Shared helpers for the benchmarks. They parse the options, reduce sample sets to min, median and
 * max, print those beside a baseline, report a run that gave no figure, keep watch over a run
 * whose X server may go away, and read thread times, memory and liveness from /proc. DisplayWatch
 * and the exit handler share two file-scope values: the watched bench name and the pid of a
 * private Xvfb. The handler prints and exits only while that name is set, so it acts only between
 * watch() and the destructor. ThreadTimes readings are compared in pairs by thread id, and
 * toolTimeMs merges overlapping call spans so that ownTimeMs is simply the rest of the window.
 */
#include "benchfigures.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace Bench {

Options options(const QStringList &arguments)
{
    Options result;
    // mid(1) skips the program name. Later arguments win: "--smoke --repeats=3" gives 3 repeats,
    // while "--repeats=3 --smoke" gives 1.
    for (const QString &arg : arguments.mid(1)) {
        if (arg == QLatin1String("--smoke")) {
            result.smoke = true;
            result.repeats = 1;
        } else if (arg.startsWith(QLatin1String("--fault="))) {
            // 8 is the length of "--fault=", so the kind is whatever follows it and may be empty.
            result.fault = arg.mid(8);
        } else if (arg.startsWith(QLatin1String("--repeats="))) {
            // toInt gives 0 for text that is not a number, so "--repeats=x" and "--repeats=0" both
            // become 1.
            result.repeats = qMax(1, arg.mid(10).toInt());
        } else {
            result.rest << arg;
        }
    }
    return result;
}

// Samples are taken by value because they are sorted in place.
Spread spread(QVector<double> samples)
{
    Spread s;
    // An empty set yields all zeros.
    if (samples.isEmpty())
        return s;
    std::sort(samples.begin(), samples.end());
    const int n = samples.size();
    s.min = samples.first();
    s.max = samples.last();
    // An odd count takes the middle value, so {3,1,2} gives 2; an even count averages the two
    // middle ones, so {4,1,3,2} gives 2.5.
    s.median = n % 2 ? samples.at(n / 2) : (samples.at(n / 2 - 1) + samples.at(n / 2)) / 2;
    return s;
}

void printHeader(const char *title, const char *unit)
{
    std::printf("\n%s (%s)\n", title, unit);
    std::printf("  %-40s %10s %10s %10s\n", "", "min", "median", "max");
}

void printRow(const char *label, const QVector<double> &samples, int decimals)
{
    const Spread s = spread(samples);
    std::printf("  %-40s %10.*f %10.*f %10.*f\n", label, decimals, s.min, decimals, s.median, decimals,
                s.max);
}

void printRatio(const char *label, const QVector<double> &samples, const QVector<double> &baseline)
{
    // Any median not above zero is refused as a divisor, which avoids a division by zero.
    const double base = spread(baseline).median;
    if (base > 0)
        std::printf("  %-40s %10.2f (of the medians)\n", label, spread(samples).median / base);
    else
        std::printf(
            "  %-40s %10s (the baseline used none over the span: no ratio, the figures stand alone)\n", label,
            "none");
}

int noFigure(const char *bench, const QString &why)
{
    std::fflush(stdout);
    std::printf("%s: no figure: %s\n", bench, qPrintable(why));
    // The flush after the line puts it out even if the process then ends by _exit, which skips
    // stdio buffers.
    std::fflush(stdout);
    return 1;
}

namespace {

const char *g_watchedBench = nullptr; // set while a DisplayWatch lives
// Pid of the private Xvfb, or 0 when there is none; it is global because an atexit handler takes
// no arguments.
pid_t g_privateServer = 0;

void endPrivateServer()
{
    if (g_privateServer <= 0)
        return;
    ::kill(g_privateServer, SIGKILL);
    ::waitpid(g_privateServer, nullptr, 0);
    // Zeroing makes a second call do nothing, for example the destructor after the exit handler
    // has already run.
    g_privateServer = 0;
}

void exitWithoutFigure()
{
    // Outside watch() and the destructor, the exit goes on as usual and prints nothing.
    if (!g_watchedBench)
        return;
    std::fflush(stdout);
    std::printf("%s: no figure: the X server went away during the run\n", g_watchedBench);
    std::fflush(stdout);
    endPrivateServer();
    // Nothing more of the process runs: its windows' and connections' clean-up would only fail.
    ::_exit(1);
}

// Starts Xvfb on a free display number; its pid, or 0.
pid_t startXvfb()
{
    int fds[2];
    // The pipe carries the display number, which Xvfb writes to the descriptor named by
    // -displayfd.
    if (::pipe(fds) != 0)
        return 0;
    const pid_t pid = ::fork();
    // In the child, _exit(127) after a failed exec keeps it from running the parent's code or exit
    // handlers.
    if (pid == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                 "-noreset", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The fork failed; the write end is already closed, so only the read end is left.
    if (pid < 0) {
        ::close(fds[0]);
        return 0;
    }
    // The server writes its display number and a line break once it accepts connections.
    std::string number;
    char c = 0;
    // The read ends at end of file once the child has exited; with no '\n' seen, the start counts
    // as failed. Reading "5\n" gives DISPLAY ":5".
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    if (c != '\n' || number.empty()) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return 0;
    }
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    return pid;
}

} // namespace

DisplayWatch::DisplayWatch(const char *bench, bool privateServer) : m_private(privateServer)
{
    ::signal(SIGPIPE, SIG_IGN);
    if (m_private)
        m_serverPid = g_privateServer = startXvfb();
    m_bench = bench;
}

void DisplayWatch::watch()
{
    // Registered as late as possible: handlers registered later (the clean-up of what the program made
    // so far) run before this one, and the later, the fewer of them.
    std::atexit(exitWithoutFigure);
    g_watchedBench = m_bench;
}

DisplayWatch::~DisplayWatch()
{
    // Cleared first, so that an exit after destruction prints nothing.
    g_watchedBench = nullptr;
    endPrivateServer();
}

void DisplayWatch::loseServer()
{
    // The pid stays set, so the destructor's endPrivateServer still reaps the killed server.
    m_lost = g_privateServer > 0;
    if (g_privateServer > 0)
        ::kill(g_privateServer, SIGKILL);
}

ThreadTimes::ThreadTimes(qint64 pid)
{
    // Each entry under task is named by a thread id, and that id is the key in m_threads.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        QFile stat(tasks.filePath(task) + QStringLiteral("/schedstat"));
        // A thread that ended between the listing and the open is skipped.
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        // schedstat: time on the processor (ns), time waiting for it, time slices.
        m_threads.insert(task, {QString::fromUtf8(comm.readAll()).trimmed(),
                                stat.readAll().split(' ').value(0).toLongLong()});
    }
}

qint64 ThreadTimes::since(const ThreadTimes &before, const QString &name, int match) const
{
    qint64 total = 0;
    for (auto it = m_threads.cbegin(); it != m_threads.cend(); ++it) {
        // With match 0 every thread counts, with 1 only threads named `name`, with -1 only the
        // others. For example, with -1 a thread named `name` gives (true) != (false), so it is
        // skipped.
        if (match != 0 && (it->name == name) != (match > 0))
            continue;
        // A thread missing from `before` gets a default ns of 0 and counts in full; threads found
        // only in `before` are never visited.
        total += it->ns - before.m_threads.value(it.key()).ns;
    }
    return total;
}

qint64 ThreadTimes::sinceNs(const ThreadTimes &before) const
{
    return since(before, QString(), 0);
}

qint64 ThreadTimes::namedSinceNs(const ThreadTimes &before, const QString &thread) const
{
    return since(before, thread, 1);
}

qint64 ThreadTimes::othersSinceNs(const ThreadTimes &before, const QString &thread) const
{
    return since(before, thread, -1);
}

bool ThreadTimes::hasThread(const QString &name) const
{
    for (const Thread &thread : m_threads) {
        if (thread.name == name)
            return true;
    }
    return false;
}

qint64 toolTimeMs(const QList<ToolCallRecord> &calls, qint64 from, qint64 to)
{
    QVector<QPair<qint64, qint64>> spans;
    for (const ToolCallRecord &call : calls) {
        // Each call is clipped to [from, to], and a call with no valid end runs up to `to`.
        const qint64 start = qMax(from, call.start.toMSecsSinceEpoch());
        const qint64 end = qMin(to, call.end.isValid() ? call.end.toMSecsSinceEpoch() : to);
        if (end > start)
            spans.append({start, end});
    }
    // After sorting by start, `reached` is the furthest end counted so far. With from 0 and spans
    // [10,30], [20,40], [50,60], the total is 20 + 10 + 10 = 40.
    std::sort(spans.begin(), spans.end());
    qint64 total = 0;
    qint64 reached = from;
    for (const auto &span : spans) {
        const qint64 start = qMax(span.first, reached);
        if (span.second > start) {
            total += span.second - start;
            reached = span.second;
        }
    }
    return total;
}

qint64 ownTimeMs(const QList<ToolCallRecord> &calls, qint64 from, qint64 to)
{
    return (to - from) - toolTimeMs(calls, from, to);
}

qint64 launchToPaintMs(ProgramRun &run)
{
    // The stamp is taken before start(), so the figure includes process creation. It is compared
    // with the child's own clock reading on the same machine.
    const qint64 launch = QDateTime::currentMSecsSinceEpoch();
    if (!run.start() || !run.waitForOutput(QStringLiteral("painted "), 10000))
        return -1;
    bool ok = false;
    // The text after the first "painted " is trimmed and parsed; a parse failure gives -1.
    const qint64 painted = run.output().section(QStringLiteral("painted "), 1).trimmed().toLongLong(&ok);
    return ok ? painted - launch : -1;
}

Memory memory(qint64 pid)
{
    Memory result;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // This takes the number between ':' and the unit, so "VmRSS:   1234 kB" gives 1234. It is
        // computed for every line but used only for the two matched below.
        const qint64 kb = line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong();
        if (line.startsWith("VmRSS:"))
            result.residentKb = kb;
        else if (line.startsWith("RssAnon:"))
            result.anonymousKb = kb;
    }
    return result;
}

QList<QPair<QString, qint64>> anonymousParts(qint64 pid)
{
    QMap<QString, qint64> parts;
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    QString current;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const int colon = line.indexOf(':');
        const int space = line.indexOf(' ');
        // A mapping's first line has its first colon after a space (the device, as in "08:01"),
        // while field lines such as "Rss:  4 kB" have the colon first.
        if (colon < 0 || (space >= 0 && space < colon)) {
            // A mapping's first line: address, rights, offset, device, inode, name.
            const QList<QByteArray> fields = line.simplified().split(' ');
            // Fields from the sixth on form the name, rejoined because a name may hold blanks;
            // fewer fields means the mapping has no name.
            current = fields.size() > 5 ? QString::fromLocal8Bit(fields.mid(5).join(' '))
                                        : QStringLiteral("(unnamed anonymous mappings)");
            // Every name beginning with "[stack" is merged into one entry.
            if (current.startsWith(QLatin1String("[stack")))
                current = QStringLiteral("[stack]");
            continue;
        }
        if (line.startsWith("Anonymous:"))
            parts[current] += line.mid(10).trimmed().split(' ').value(0).toLongLong();
    }
    QList<QPair<QString, qint64>> list;
    for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
        if (it.value() > 0)
            list.append({it.key(), it.value()});
    }
    // Zero entries are dropped above, and the rest are sorted largest first.
    std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    return list;
}

qint64 anonymousMappingKb(qint64 pid, qint64 minBytes, qint64 maxBytes)
{
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    bool candidate = false;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const int colon = line.indexOf(':');
        const int space = line.indexOf(' ');
        if (colon < 0 || (space >= 0 && space < colon)) {
            // A mapping's first line: "<start>-<end> rights offset device inode [name]".
            const QList<QByteArray> fields = line.simplified().split(' ');
            const QList<QByteArray> range = fields.value(0).split('-');
            // The range is hexadecimal, so "7f0000000000-7f0000200000" gives 0x200000 = 2097152
            // bytes.
            const qint64 size =
                range.value(1).toLongLong(nullptr, 16) - range.value(0).toLongLong(nullptr, 16);
            // Only unnamed mappings, with five fields or fewer, whose size lies in the range
            // qualify; the first one's Anonymous value is returned.
            candidate = fields.size() <= 5 && size >= minBytes && size <= maxBytes;
            continue;
        }
        if (candidate && line.startsWith("Anonymous:"))
            return line.mid(10).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

bool isAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The state follows the command name in parentheses (which may itself hold blanks and parentheses).
    const int close = text.lastIndexOf(')');
    // The state is the character two places after the last ')', past the blank. With "12 (a) b) S
    // …" that is 'S'. Text that cannot be read gives 'X', which counts as ended.
    const char state = close >= 0 && close + 2 < text.size() ? text.at(close + 2) : 'X';
    return state != 'Z' && state != 'X';
}

QMap<QString, int> threadNames(qint64 pid)
{
    QMap<QString, int> names;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            ++names[QString::fromUtf8(comm.readAll()).trimmed()];
    }
    return names;
}

int threadCount(qint64 pid)
{
    // Each task directory is one thread, so the count of entries is the thread count.
    return QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

} // namespace Bench

#include "processrunner.h"

#include "programs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace Platform {

namespace {

// Signals a program started on the crash path gets back in their default course: the crashed program
// may have blocked or ignored them. Ordinary starts keep what exec() keeps (an ignored SIGPIPE stays
// ignored), as the programs this system starts expect.
constexpr int kCrashPathDefaultSignals[] = {SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Spawn attributes: an empty signal mask, optionally a new session and default signals for the crash
// path. posix_spawnattr_* keep everything inside the attribute object: no heap allocation.
void initAttributes(posix_spawnattr_t *attributes, bool newSession, bool crashPath = false)
{
    posix_spawnattr_init(attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(attributes, &none);
    short flags = POSIX_SPAWN_SETSIGMASK;
    if (crashPath) {
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signo : kCrashPathDefaultSignals)
            sigaddset(&defaults, signo);
        posix_spawnattr_setsigdefault(attributes, &defaults);
        flags |= POSIX_SPAWN_SETSIGDEF;
    }
    if (newSession)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(attributes, flags);
}

// As Qt's own process and socket code does, a program that starts others ignores SIGPIPE, and its
// started programs inherit that: one that outlives the reader of its output (a restarted emulator
// whose predecessor's reader has gone) then gets an error on write instead of being killed. A handler
// of the caller's own is left alone.
void ignoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current = {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
            !(current.sa_flags & SA_SIGINFO))
            signal(SIGPIPE, SIG_IGN);
    });
}

// Waits for `pid` without time limit, retrying on interruption; the raw wait status, or -1.
int waitForEnd(pid_t pid)
{
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, 0) == pid)
            return status;
        if (errno != EINTR)
            return -1;
    }
}

void reapInBackground(pid_t pid)
{
    std::thread([pid] { waitForEnd(pid); }).detach();
}

void fillEnd(ProcessOutcome *outcome, int status)
{
    if (WIFEXITED(status)) {
        outcome->result = ProcessResult::Finished;
        outcome->exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome->result = ProcessResult::Crashed;
        outcome->signal = WTERMSIG(status);
    } else {
        outcome->result = ProcessResult::Crashed;
    }
}

// The argument vector of a start, kept alive for the posix_spawn call.
struct ArgumentVector
{
    std::vector<QByteArray> texts;
    std::vector<char *> argv;

    ArgumentVector(const QString &path, const QStringList &arguments)
    {
        texts.push_back(QFile::encodeName(path));
        for (const QString &argument : arguments)
            texts.push_back(argument.toLocal8Bit());
        for (QByteArray &text : texts)
            argv.push_back(text.data());
        argv.push_back(nullptr);
    }
};

QString resolve(const QString &program)
{
    return findProgram(program);
}

// Moves whatever `fd` holds now into `sink`; false once the writing end is closed (or on an error).
bool drain(int fd, QByteArray *sink)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got > 0) {
            sink->append(buffer, static_cast<int>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false;
    }
}

// A descriptor that becomes readable when `pid` ends (Linux 5.3 and later); -1 where there is none.
int openPidDescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Starts `path` with the request's arguments and working folder, using (and then destroying) the file
// actions the caller prepared; `newSession` detaches the child from our session. Returns posix_spawn's error.
int spawnWith(const QString &path, const ProcessRequest &request, posix_spawn_file_actions_t *actions,
              bool newSession, pid_t *pid)
{
    const QByteArray folder = QFile::encodeName(request.workingFolder);
    if (!request.workingFolder.isEmpty())
        posix_spawn_file_actions_addchdir_np(actions, folder.constData());
    posix_spawnattr_t attributes;
    initAttributes(&attributes, newSession);
    ArgumentVector args(path, request.arguments);
    const int spawnError = posix_spawn(pid, args.argv[0], actions, &attributes, args.argv.data(), environ);
    posix_spawn_file_actions_destroy(actions);
    posix_spawnattr_destroy(&attributes);
    return spawnError;
}

// Starts `path` like spawnWith, for a child that needs what posix_spawn cannot give it: its address
// space bound (RLIMIT_AS), set before the program runs. Between fork and exec the child makes only
// async-signal-safe calls. `stdio` holds the descriptors that become the child's standard input, output
// and error (-1: this program's). Returns 0 once the program runs, else the error of the step that failed.
int forkWithLimit(const QString &path, const ProcessRequest &request, const int stdio[3], bool newSession,
                  pid_t *pid)
{
    ArgumentVector args(path, request.arguments);
    const QByteArray folder = QFile::encodeName(request.workingFolder);
    const rlimit limit{static_cast<rlim_t>(request.addressSpaceLimit),
                       static_cast<rlim_t>(request.addressSpaceLimit)};
    // The child writes the error of a failed step here; a successful exec closes it empty.
    int report[2] = {-1, -1};
    if (pipe2(report, O_CLOEXEC) != 0)
        return errno;
    // No signal of ours is handled in the child: all are blocked across the fork, and the child puts
    // caught ones back to their default course before it unblocks them, as posix_spawn does.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t child = fork();
    if (child == 0) {
        for (int signo = 1; signo < NSIG; ++signo) {
            struct sigaction current = {};
            if (sigaction(signo, nullptr, &current) == 0 && current.sa_handler != SIG_IGN &&
                current.sa_handler != SIG_DFL) {
                struct sigaction defaults = {};
                defaults.sa_handler = SIG_DFL;
                sigaction(signo, &defaults, nullptr);
            }
        }
        bool ok = !newSession || setsid() >= 0;
        for (int fd = 0; ok && fd < 3; ++fd)
            ok = stdio[fd] < 0 || dup2(stdio[fd], fd) == fd;
        ok = ok && (folder.isEmpty() || chdir(folder.constData()) == 0);
        ok = ok && setrlimit(RLIMIT_AS, &limit) == 0;
        if (ok) {
            sigset_t none;
            sigemptyset(&none);
            pthread_sigmask(SIG_SETMASK, &none, nullptr);
            execve(args.argv[0], args.argv.data(), environ);
        }
        const int error = errno;
        ssize_t written;
        do {
            written = ::write(report[1], &error, sizeof error);
        } while (written < 0 && errno == EINTR);
        _exit(127);
    }
    const int forkError = child < 0 ? errno : 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        return forkError;
    }
    int error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got > 0) {
        waitForEnd(child);
        return error != 0 ? error : ECHILD;
    }
    *pid = child;
    return 0;
}

} // namespace

const char *processResultName(ProcessResult result)
{
    switch (result) {
    case ProcessResult::Started:
        return "started";
    case ProcessResult::Finished:
        return "finished";
    case ProcessResult::TimedOut:
        return "timed out";
    case ProcessResult::FailedToStart:
        return "failed to start";
    case ProcessResult::Crashed:
        return "crashed";
    }
    return "?";
}

ProcessOutcome runProcess(const ProcessRequest &request)
{
    ignoreBrokenPipes();
    ProcessOutcome outcome;
    const QString path = resolve(request.program);
    if (path.isEmpty()) {
        outcome.errorText = QStringLiteral("program not found: ") + request.program;
        return outcome;
    }

    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    const auto closeAll = [&] {
        for (int *fd : {&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1]}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    };
    if (request.captureOutput && (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)) {
        outcome.errorText = QStringLiteral("cannot create pipes: ") + QString::fromLocal8Bit(strerror(errno));
        closeAll();
        return outcome;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (request.captureOutput) {
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    }
    pid_t pid = 0;
    const int spawnError = spawnWith(path, request, &actions, false, &pid);
    if (outPipe[1] >= 0)
        ::close(outPipe[1]);
    if (errPipe[1] >= 0)
        ::close(errPipe[1]);
    outPipe[1] = errPipe[1] = -1;
    if (spawnError != 0) {
        closeAll();
        outcome.errorText =
            QStringLiteral("cannot start %1: %2").arg(path, QString::fromLocal8Bit(strerror(spawnError)));
        return outcome;
    }
    outcome.pid = pid;
    if (request.captureOutput) {
        fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
        fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
    }

    // The end of the process is watched, not the end of its output: a program that leaves a child
    // behind holding the pipes open still counts as finished when it ends itself.
    const int pidFd = openPidDescriptor(pid);
    QElapsedTimer clock;
    clock.start();
    bool outOpen = request.captureOutput;
    bool errOpen = request.captureOutput;
    int status = 0;
    bool ended = false;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            ended = true;
            break;
        }
        if (done < 0 && errno != EINTR) {
            status = -1;
            ended = true;
            break;
        }
        int waitMs = -1;
        if (request.timeoutMs >= 0) {
            const qint64 left = request.timeoutMs - clock.elapsed();
            if (left <= 0)
                break;
            waitMs = static_cast<int>(left);
        }
        // Without a process descriptor the end is noticed by polling every few milliseconds.
        if (pidFd < 0 && (waitMs < 0 || waitMs > 10))
            waitMs = 10;
        pollfd fds[3];
        nfds_t count = 0;
        if (outOpen)
            fds[count++] = {outPipe[0], POLLIN, 0};
        if (errOpen)
            fds[count++] = {errPipe[0], POLLIN, 0};
        if (pidFd >= 0)
            fds[count++] = {pidFd, POLLIN, 0};
        if (count == 0) {
            // Both channels closed and no descriptor: only the end is left to wait for.
            ::usleep(static_cast<useconds_t>((waitMs < 0 ? 10 : qMin(waitMs, 10)) * 1000));
            continue;
        }
        if (::poll(fds, count, waitMs) < 0 && errno != EINTR)
            break;
        if (outOpen)
            outOpen = drain(outPipe[0], &outcome.standardOutput);
        if (errOpen)
            errOpen = drain(errPipe[0], &outcome.standardError);
    }

    if (ended) {
        // Whatever the program wrote before it ended is in the pipes already.
        if (outOpen)
            drain(outPipe[0], &outcome.standardOutput);
        if (errOpen)
            drain(errPipe[0], &outcome.standardError);
        if (status == -1) {
            outcome.result = ProcessResult::Crashed;
            outcome.errorText = QStringLiteral("lost track of the process");
        } else {
            fillEnd(&outcome, status);
        }
    } else {
        outcome.result = ProcessResult::TimedOut;
        if (request.killOnTimeout) {
            ::kill(pid, SIGKILL);
            waitForEnd(pid);
        } else {
            reapInBackground(pid);
        }
        if (outOpen)
            drain(outPipe[0], &outcome.standardOutput);
        if (errOpen)
            drain(errPipe[0], &outcome.standardError);
    }
    if (pidFd >= 0)
        ::close(pidFd);
    closeAll();
    return outcome;
}

ProcessOutcome startDetached(const ProcessRequest &request)
{
    ignoreBrokenPipes();
    ProcessOutcome outcome;
    const QString path = resolve(request.program);
    if (path.isEmpty()) {
        outcome.errorText = QStringLiteral("program not found: ") + request.program;
        return outcome;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    pid_t pid = 0;
    const int spawnError = spawnWith(path, request, &actions, true, &pid);
    if (spawnError != 0) {
        outcome.errorText =
            QStringLiteral("cannot start %1: %2").arg(path, QString::fromLocal8Bit(strerror(spawnError)));
        return outcome;
    }
    reapInBackground(pid);
    outcome.result = ProcessResult::Started;
    outcome.pid = pid;
    return outcome;
}

std::unique_ptr<ChildProcess> ChildProcess::start(const ProcessRequest &request, ProcessOutcome *outcome)
{
    ignoreBrokenPipes();
    ProcessOutcome local;
    ProcessOutcome &result = outcome ? *outcome : local;
    result = ProcessOutcome();
    const QString path = resolve(request.program);
    if (path.isEmpty()) {
        result.errorText = QStringLiteral("program not found: ") + request.program;
        return nullptr;
    }
    // [0]/[1]: the read and write ends of the child's standard input, output and error.
    int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    const auto closePipes = [&pipes] {
        for (auto &pair : pipes)
            for (int &fd : pair) {
                if (fd >= 0)
                    ::close(fd);
                fd = -1;
            }
    };
    if (request.pipeStandardStreams) {
        for (auto &pair : pipes) {
            if (pipe2(pair, O_CLOEXEC) != 0) {
                result.errorText =
                    QStringLiteral("cannot create pipes: ") + QString::fromLocal8Bit(strerror(errno));
                closePipes();
                return nullptr;
            }
        }
    }
    const int stdio[3] = {pipes[0][0], pipes[1][1], pipes[2][1]};
    pid_t pid = 0;
    int spawnError = 0;
    if (request.addressSpaceLimit > 0) {
        spawnError = forkWithLimit(path, request, stdio, true, &pid);
    } else {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int fd = 0; fd < 3; ++fd)
            if (stdio[fd] >= 0)
                posix_spawn_file_actions_adddup2(&actions, stdio[fd], fd);
        spawnError = spawnWith(path, request, &actions, true, &pid);
    }
    // The child's ends are the child's alone.
    for (int fd : stdio)
        if (fd >= 0)
            ::close(fd);
    pipes[0][0] = pipes[1][1] = pipes[2][1] = -1;
    if (spawnError != 0) {
        closePipes();
        result.errorText =
            QStringLiteral("cannot start %1: %2").arg(path, QString::fromLocal8Bit(strerror(spawnError)));
        return nullptr;
    }
    std::unique_ptr<ChildProcess> child(new ChildProcess());
    child->m_pid = pid;
    child->m_inFd = pipes[0][1];
    child->m_outFd = pipes[1][0];
    child->m_errFd = pipes[2][0];
    for (int fd : {child->m_inFd, child->m_outFd, child->m_errFd})
        if (fd >= 0)
            fcntl(fd, F_SETFL, O_NONBLOCK);
    // Nobody reaps the child but this handle, so the id still names it here even when it has ended.
    child->m_endFd = openPidDescriptor(pid);
    if (child->m_endFd >= 0)
        fcntl(child->m_endFd, F_SETFD, FD_CLOEXEC);
    result.result = ProcessResult::Started;
    result.pid = pid;
    return child;
}

ChildProcess::~ChildProcess()
{
    if (!hasEnded())
        reapInBackground(m_pid);
    for (int fd : {m_endFd, m_inFd, m_outFd, m_errFd})
        if (fd >= 0)
            ::close(fd);
}

bool ChildProcess::hasEnded()
{
    if (m_ended || m_pid <= 0)
        return true;
    int status = 0;
    pid_t done;
    do {
        done = waitpid(m_pid, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    // Gone from under us (not our child any more): nothing of ours is left to watch or to end.
    if (done == m_pid || done < 0) {
        m_ended = true;
        m_end.pid = m_pid;
        if (done == m_pid)
            fillEnd(&m_end, status);
        else
            m_end.result = ProcessResult::Crashed;
    }
    return m_ended;
}

void ChildProcess::kill()
{
    if (hasEnded())
        return;
    // The child is not reaped yet: its id cannot have passed to another process.
    ::kill(m_pid, SIGKILL);
    const int status = waitForEnd(m_pid);
    m_ended = true;
    m_end.pid = m_pid;
    if (status == -1)
        m_end.result = ProcessResult::Crashed;
    else
        fillEnd(&m_end, status);
}

namespace {

// What `pid` maps, in bytes (0 when it cannot be read): the first figure of its statm is its size in
// pages.
quint64 processMappedBytes(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128];
    ssize_t got;
    do {
        got = ::read(fd, text, sizeof text - 1);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got <= 0)
        return 0;
    text[got] = '\0';
    const unsigned long long pages = strtoull(text, nullptr, 10);
    return static_cast<quint64>(pages) * static_cast<quint64>(sysconf(_SC_PAGESIZE));
}

// The children of `pid`'s threads, as the kernel lists them.
QList<pid_t> childrenOf(pid_t pid)
{
    QList<pid_t> children;
    QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(tasks.filePath(task) + QStringLiteral("/children"));
        if (!list.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &word : list.read(65536).simplified().split(' '))
            if (word.toInt() > 0)
                children << static_cast<pid_t>(word.toInt());
    }
    return children;
}

} // namespace

quint64 ChildProcess::mappedBytes() const
{
    if (m_ended || m_pid <= 0)
        return 0;
    // Not reaped yet, so the id still names the child. Its descendants count each on its own (the bound
    // of the address space holds for each process): the largest one is the figure.
    quint64 largest = 0;
    QList<pid_t> pending{m_pid};
    for (int seen = 0; !pending.isEmpty() && seen < 256; ++seen) {
        const pid_t pid = pending.takeFirst();
        largest = qMax(largest, processMappedBytes(pid));
        pending << childrenOf(pid);
    }
    return largest;
}

void ChildProcess::closeInput()
{
    if (m_inFd >= 0)
        ::close(m_inFd);
    m_inFd = -1;
}

bool CrashSafeCommand::set(const QString &program, const QStringList &arguments)
{
    clear();
    const QString path = resolve(program);
    if (path.isEmpty() || arguments.size() + 1 > kMaxArguments)
        return false;
    std::vector<QByteArray> texts{QFile::encodeName(path)};
    for (const QString &argument : arguments)
        texts.push_back(argument.toLocal8Bit());
    int pos = 0;
    for (const QByteArray &text : texts) {
        if (pos + text.size() + 1 > kTextSize) {
            clear();
            return false;
        }
        m_offsets[m_argc++] = pos;
        memcpy(m_text + pos, text.constData(), static_cast<size_t>(text.size()));
        pos += text.size();
        m_text[pos++] = '\0';
    }
    return true;
}

void CrashSafeCommand::clear()
{
    m_argc = 0;
    m_text[0] = '\0';
}

ProcessOutcome CrashSafeCommand::run(bool wait) const
{
    ProcessOutcome outcome;
    if (!isSet())
        return outcome;
    // On this thread's stack: nothing here may touch the heap.
    char *argv[kMaxArguments + 1];
    for (int i = 0; i < m_argc; ++i)
        argv[i] = const_cast<char *>(m_text + m_offsets[i]);
    argv[m_argc] = nullptr;

    posix_spawnattr_t attributes;
    initAttributes(&attributes, !wait, true);
    pid_t pid = 0;
    const int spawnError = posix_spawn(&pid, argv[0], nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (spawnError != 0)
        return outcome;
    outcome.pid = pid;
    if (!wait) {
        // The process is about to end; the child is reparented then and needs no reaping here.
        outcome.result = ProcessResult::Started;
        return outcome;
    }
    const int status = waitForEnd(pid);
    if (status == -1)
        outcome.result = ProcessResult::Crashed;
    else
        fillEnd(&outcome, status);
    return outcome;
}

} // namespace Platform

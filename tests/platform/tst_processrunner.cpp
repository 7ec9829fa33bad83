// The one process runner: what a caller sees for each way a program can end, for a program that is
// missing or hangs, for large output, and for arguments that a shell would have split or unquoted.

#include "processrunner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

#include <unistd.h>

using Platform::ProcessResult;

// Every heap allocation of this program passes here, so that a test can count those of one thread while
// it runs the crash path's start.
static thread_local bool t_counting = false;
// Reset to zero before each counted stretch. Because it is thread_local, only the thread that set
// t_counting adds to it; the runner's other threads and a forked child's own memory never do.
static thread_local int t_allocations = 0;
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer owns malloc (a replacement would run before it is set up and hand it memory it never
// allocated); its allocation hook counts instead.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void *, size_t),
                                                         void (*freeHook)(const volatile void *));
// The sanitizer calls this on each allocation it serves. Neither the pointer nor the size matters
// here, only that an allocation happened on a thread that is counting.
static void countAllocation(const volatile void *, size_t)
{
    if (t_counting)
        ++t_allocations;
}
// The install call takes both hooks. Releases are left uncounted, as the test checks allocations
// alone.
static void ignoreRelease(const volatile void *) {}
// Running the install from a static initializer puts the hooks in place before any test slot runs.
// The stored result is otherwise unread.
[[maybe_unused]] static const int s_hooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(countAllocation, ignoreRelease);
#else
// These are glibc's own allocator entry points, so the replacements below can count and then pass
// each request on without calling themselves.
extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);
extern "C" void *__libc_realloc(void *pointer, size_t size);
// Defining malloc, calloc and realloc in the program replaces the C library's. Qt's allocations,
// and the C++ runtime's operator new that normally uses malloc, then pass through the counter too.
extern "C" void *malloc(size_t size)
{
    if (t_counting)
        ++t_allocations;
    // The count is taken before the call, so a request that fails still counts as a use of the
    // heap.
    return __libc_malloc(size);
}
extern "C" void *calloc(size_t count, size_t size)
{
    if (t_counting)
        ++t_allocations;
    return __libc_calloc(count, size);
}
// realloc counts even when it shrinks a block or returns the same one, since it still enters the
// allocator.
extern "C" void *realloc(void *pointer, size_t size)
{
    if (t_counting)
        ++t_allocations;
    return __libc_realloc(pointer, size);
}
#endif

// Lets ProcessResult be a QTest data column and be compared by QCOMPARE.
Q_DECLARE_METATYPE(Platform::ProcessResult)

namespace {

// Builds the arguments for sh -c script. Arguments appended after it become $0, $1 and so on
// inside the script, which the marker tests use to pass paths without quoting them into the script
// text.
QStringList sh(const QString &script)
{
    return {QStringLiteral("-c"), script};
}

} // namespace

// Slots drive the runner through runProcess, startDetached, CrashSafeCommand and ChildProcess, and
// check the outcome fields. Temporary folders hold each test's markers and working folders.
class TestProcessRunner : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives what runProcess must report. The exit code is -1 whenever the program did not
    // exit normally, and the signal is 0 unless a signal ended it.
    void results_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<ProcessResult>("result");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QByteArray>("standardOutput");
        QTest::addColumn<QByteArray>("standardError");

        // The two channels come back apart: "out" only on standard output, "err" only on standard
        // error.
        QTest::newRow("exit 0 with output")
            << "sh" << sh("echo out; echo err >&2") << 5000 << ProcessResult::Finished << 0 << 0
            << QByteArray("out\n") << QByteArray("err\n");
        // Exit codes cover the full 0 to 255 range, so 255 must come back as 255, not as -1.
        QTest::newRow("exit 1") << "sh" << sh("exit 1") << 5000 << ProcessResult::Finished << 1 << 0
                                << QByteArray() << QByteArray();
        QTest::newRow("exit 255") << "sh" << sh("exit 255") << 5000 << ProcessResult::Finished << 255 << 0
                                  << QByteArray() << QByteArray();
        // Here -1 means no time-out is given. The script ends on its own, so the run cannot hang.
        QTest::newRow("no time-out given") << "sh" << sh("exit 3") << -1 << ProcessResult::Finished << 3 << 0
                                           << QByteArray() << QByteArray();
        // A program given by path runs from that path, with no search.
        QTest::newRow("full path") << "/bin/sh" << sh("printf x") << 5000 << ProcessResult::Finished << 0 << 0
                                   << QByteArray("x") << QByteArray();
        // $$ is the shell's own pid, so the shell signals itself. Output written before the crash
        // is still captured.
        QTest::newRow("crash by SIGSEGV")
            << "sh" << sh("echo before; kill -SEGV $$") << 5000 << ProcessResult::Crashed << -1 << SIGSEGV
            << QByteArray("before\n") << QByteArray();
        // SIGKILL cannot be caught, so the shell ends without writing anything.
        QTest::newRow("killed by SIGKILL") << "sh" << sh("kill -KILL $$") << 5000 << ProcessResult::Crashed
                                           << -1 << SIGKILL << QByteArray() << QByteArray();
        // exec replaces the shell with sleep, so the kill on time-out reaches the sleeping program
        // itself. The 300 ms limit is far below the 30 s sleep.
        QTest::newRow("time-out") << "sh" << sh("echo started; exec sleep 30") << 300
                                  << ProcessResult::TimedOut << -1 << 0 << QByteArray("started\n")
                                  << QByteArray();
        // A name that cannot be found is reported as FailedToStart with a reason, not as an
        // ordinary exit.
        QTest::newRow("missing program by name")
            << "orv-no-such-program" << QStringList() << 5000 << ProcessResult::FailedToStart << -1 << 0
            << QByteArray() << QByteArray();
        QTest::newRow("missing program by path")
            << "/nonexistent/orv-no-such-program" << QStringList() << 5000 << ProcessResult::FailedToStart
            << -1 << 0 << QByteArray() << QByteArray();
        // The path exists but cannot be executed, so the start is refused instead of the file
        // being missing.
        QTest::newRow("not executable")
            << "/etc/hostname" << QStringList() << 5000 << ProcessResult::FailedToStart << -1 << 0
            << QByteArray() << QByteArray();
        // printf repeats its format once per remaining argument. Each argument must arrive byte
        // for byte, with no splitting, unquoting, $ expansion or globbing, and the empty one still
        // prints [].
        QTest::newRow("arguments with blanks and quotes")
            << "printf"
            << QStringList{"[%s]\\n", "two words", "double\"quote", "single'quote", "", " lead", "$HOME",
                           "a\\b",    "*"}
            << 5000 << ProcessResult::Finished << 0 << 0
            << QByteArray("[two words]\n[double\"quote]\n[single'quote]\n[]\n[ lead]\n[$HOME]\n"
                          "[a\\b]\n[*]\n")
            << QByteArray();
    }

    // Compares the result, exit code, signal and both channels. errorText is expected to be
    // non-empty exactly when the result is FailedToStart.
    void results()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, timeoutMs);
        QFETCH(ProcessResult, result);
        QFETCH(int, exitCode);
        QFETCH(int, signal);
        QFETCH(QByteArray, standardOutput);
        QFETCH(QByteArray, standardError);

        Platform::ProcessRequest request;
        request.program = program;
        request.arguments = arguments;
        request.timeoutMs = timeoutMs;
        // The clock covers the whole call, so the time-out row can show that the runner returned
        // long before the 30 s sleep would end.
        QElapsedTimer clock;
        clock.start();
        const Platform::ProcessOutcome outcome = Platform::runProcess(request);
        QCOMPARE(outcome.result, result);
        QCOMPARE(outcome.exitCode, exitCode);
        QCOMPARE(outcome.signal, signal);
        QCOMPARE(outcome.standardOutput, standardOutput);
        QCOMPARE(outcome.standardError, standardError);
        QCOMPARE(outcome.errorText.isEmpty(), result != ProcessResult::FailedToStart);
        if (result == ProcessResult::TimedOut) {
            // 5000 ms leaves room for a slow machine while still proving that the 300 ms limit,
            // not the sleep, ended the call.
            QVERIFY2(clock.elapsed() < 5000, "the time-out was not kept");
            // Killed and reaped: the process is gone.
            QVERIFY(outcome.pid > 0);
            // Signal 0 only tests whether the pid exists. A zombie would still answer, so -1 shows
            // the child was also reaped.
            QCOMPARE(::kill(outcome.pid, 0), -1);
        }
    }

    // More than a pipe buffer (64 KiB) on both channels at once: neither may block the other.
    void largeOutput()
    {
        Platform::ProcessRequest request;
        request.program = QStringLiteral("sh");
        // One million 'o' bytes go to standard output, then 300,000 'e' bytes to standard error,
        // then "end". A runner that read one channel to its end before the other would stall once
        // the unread pipe filled.
        request.arguments = sh(QStringLiteral("head -c 1000000 /dev/zero | tr '\\0' o; "
                                              "head -c 300000 /dev/zero | tr '\\0' e >&2; echo end"));
        request.timeoutMs = 10000;
        const Platform::ProcessOutcome outcome = Platform::runProcess(request);
        QCOMPARE(outcome.result, ProcessResult::Finished);
        // 1,000,000 'o' bytes plus the 4 bytes of "end\n".
        QCOMPARE(outcome.standardOutput.size(), 1000000 + 4);
        QVERIFY(outcome.standardOutput.endsWith("oooend\n"));
        // Counting every 'o' shows nothing was lost or repeated in the middle, not just at the
        // ends.
        QCOMPARE(outcome.standardOutput.count('o'), 1000000);
        QCOMPARE(outcome.standardError, QByteArray(300000, 'e'));
    }

    // The end of the program counts, not the end of its output: a child left behind holding the
    // pipes open does not hold up the caller.
    void childKeepsPipesOpen()
    {
        Platform::ProcessRequest request;
        request.program = QStringLiteral("sh");
        // The background sleep inherits the shell's standard output and error, so those pipes stay
        // open for 30 s after the shell exits.
        request.arguments = sh(QStringLiteral("sleep 30 & echo parent done"));
        request.timeoutMs = 10000;
        QElapsedTimer clock;
        clock.start();
        const Platform::ProcessOutcome outcome = Platform::runProcess(request);
        QCOMPARE(outcome.result, ProcessResult::Finished);
        QCOMPARE(outcome.standardOutput, QByteArray("parent done\n"));
        // Being under both the 30 s sleep and the 10 s time-out shows the call ended on the
        // shell's exit.
        QVERIFY(clock.elapsed() < 5000);
    }

    // Uncaptured output goes to this program's channels; the end is still reported.
    void uncaptured()
    {
        Platform::ProcessRequest request;
        request.program = QStringLiteral("sh");
        request.arguments = sh(QStringLiteral("echo shown; exit 4"));
        request.timeoutMs = 5000;
        // With capture off, the child writes to this test's own standard output, so nothing comes
        // back in the outcome.
        request.captureOutput = false;
        const Platform::ProcessOutcome outcome = Platform::runProcess(request);
        QCOMPARE(outcome.result, ProcessResult::Finished);
        QCOMPARE(outcome.exitCode, 4);
        QCOMPARE(outcome.standardOutput, QByteArray());
    }

    void workingFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Platform::ProcessRequest request;
        request.program = QStringLiteral("sh");
        // pwd -P prints the path with links resolved, so it is compared with the canonical path of
        // the temporary folder.
        request.arguments = sh(QStringLiteral("pwd -P"));
        request.workingFolder = dir.path();
        request.timeoutMs = 5000;
        Platform::ProcessOutcome outcome = Platform::runProcess(request);
        QCOMPARE(outcome.result, ProcessResult::Finished);
        QCOMPARE(QString::fromLocal8Bit(outcome.standardOutput).trimmed(),
                 QFileInfo(dir.path()).canonicalFilePath());

        // A working folder that does not exist fails the start with a reason, rather than running
        // somewhere else.
        request.workingFolder = dir.filePath(QStringLiteral("missing"));
        outcome = Platform::runProcess(request);
        QCOMPARE(outcome.result, ProcessResult::FailedToStart);
        QVERIFY(!outcome.errorText.isEmpty());
    }

    // A time-out that leaves the program running: it carries on and finishes its work.
    void timeOutLeavingItRunning()
    {
        QTemporaryDir dir;
        const QString marker = dir.filePath(QStringLiteral("marker"));
        Platform::ProcessRequest request;
        request.program = QStringLiteral("sh");
        // $0 is the marker path appended below. The write comes 0.5 s after the start, well past
        // the 50 ms time-out.
        request.arguments = sh(QStringLiteral("sleep 0.5; echo done > \"$0\""));
        request.arguments << marker;
        request.timeoutMs = 50;
        request.killOnTimeout = false;
        const Platform::ProcessOutcome outcome = Platform::runProcess(request);
        QCOMPARE(outcome.result, ProcessResult::TimedOut);
        // The marker can only appear if the program was left running past its time-out.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 5000);
    }

    void detached_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<ProcessResult>("result");
        // A detached start reports only whether it started; no exit code comes back.
        QTest::newRow("started") << "sh" << ProcessResult::Started;
        QTest::newRow("missing") << "orv-no-such-program" << ProcessResult::FailedToStart;
    }

    void detached()
    {
        QFETCH(QString, program);
        QFETCH(ProcessResult, result);
        QTemporaryDir dir;
        // The blank and apostrophe in the name show that the path reaches the script as one
        // untouched argument.
        const QString marker = dir.filePath(QStringLiteral("it's a marker"));
        Platform::ProcessRequest request;
        request.program = program;
        // The script writes its $PWD to the marker, showing both that it ran and in which folder.
        request.arguments = sh(QStringLiteral("echo \"$PWD\" > \"$0\"")) << marker;
        request.workingFolder = dir.path();
        const Platform::ProcessOutcome outcome = Platform::startDetached(request);
        QCOMPARE(outcome.result, result);
        if (result != ProcessResult::Started)
            return;
        QVERIFY(outcome.pid > 0);
        // This waits for content, not just the file, because the redirection creates the file
        // before echo writes to it.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker) && QFileInfo(marker).size() > 0, 5000);
        QFile file(marker);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLocal8Bit(file.readAll()).trimmed(), dir.path());
    }

    // prepared is what set() returns. It is false for a program it cannot find, for 100 arguments
    // and for a single argument of 20,000 characters.
    void crashSafe_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("prepared");
        QTest::addColumn<ProcessResult>("result");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("signal");
        QTest::newRow("exit code") << "sh" << sh("exit 7") << true << ProcessResult::Finished << 7 << 0;
        QTest::newRow("crash") << "sh" << sh("kill -ABRT $$") << true << ProcessResult::Crashed << -1
                               << SIGABRT;
        // $0, $1 and $2 must arrive exactly as given: a phrase with blanks and double quotes, an
        // apostrophe, and an empty string.
        QTest::newRow("arguments unchanged")
            << "sh"
            << (sh("[ \"$0\" = 'a \"b\" c' ] && [ \"$1\" = \"it's\" ] && [ -z \"$2\" ]") << "a \"b\" c"
                                                                                         << "it's"
                                                                                         << "")
            << true << ProcessResult::Finished << 0 << 0;
        QTest::newRow("missing program")
            << "orv-no-such-program" << QStringList() << false << ProcessResult::FailedToStart << -1 << 0;
        QTest::newRow("too many arguments")
            << "sh" << QStringLiteral("x ").repeated(100).split(QLatin1Char(' '), Qt::SkipEmptyParts) << false
            << ProcessResult::FailedToStart << -1 << 0;
        QTest::newRow("texts too long") << "sh" << QStringList{QString(20000, QLatin1Char('x'))} << false
                                        << ProcessResult::FailedToStart << -1 << 0;
    }

    // The copy is run even when set() failed, so the FailedToStart rows check what run() reports
    // for an unset command.
    void crashSafe()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(bool, prepared);
        QFETCH(ProcessResult, result);
        QFETCH(int, exitCode);
        QFETCH(int, signal);
        Platform::CrashSafeCommand command;
        QCOMPARE(command.set(program, arguments), prepared);
        QCOMPARE(command.isSet(), prepared);
        // A copy stays valid: the prepared texts are held by value.
        const Platform::CrashSafeCommand copy = command;
        // Clearing the original must leave the copy fully runnable.
        command.clear();
        // true waits for the end and reports how it went; run(false) in crashSafeDetached only
        // reports Started.
        const Platform::ProcessOutcome outcome = copy.run(true);
        QCOMPARE(outcome.result, result);
        QCOMPARE(outcome.exitCode, exitCode);
        QCOMPARE(outcome.signal, signal);
    }

    // After set-up the crash path's start touches no heap: the crashed thread may hold its lock.
    void crashSafeAllocatesNothing()
    {
        Platform::CrashSafeCommand command;
        // set() does its allocating here, outside the counted stretch.
        QVERIFY(command.set(QStringLiteral("sh"), sh(QStringLiteral("exit 3"))));
        t_allocations = 0;
        // Counting is on only around run(), so just that call's allocations on this thread are
        // seen.
        t_counting = true;
        const Platform::ProcessOutcome outcome = command.run(true);
        t_counting = false;
        QCOMPARE(t_allocations, 0);
        QCOMPARE(outcome.result, ProcessResult::Finished);
        QCOMPARE(outcome.exitCode, 3);

        // The counting itself works: an ordinary run allocates.
        t_allocations = 0;
        t_counting = true;
        Platform::ProcessRequest request;
        request.program = QStringLiteral("sh");
        request.arguments = sh(QStringLiteral("exit 0"));
        Platform::runProcess(request);
        t_counting = false;
        QVERIFY(t_allocations > 0);
    }

    void crashSafeDetached()
    {
        QTemporaryDir dir;
        const QString marker = dir.filePath(QStringLiteral("marker"));
        Platform::CrashSafeCommand command;
        // The marker path goes in as $0, so the script needs no quoting for it.
        QVERIFY(command.set(QStringLiteral("sh"), sh(QStringLiteral("echo x > \"$0\"")) << marker));
        // run(false) returns once the program has started; the marker shows that it then ran.
        const Platform::ProcessOutcome outcome = command.run(false);
        QCOMPARE(outcome.result, ProcessResult::Started);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 5000);
    }

    // A watched child on pipes of its handle, with and without an address-space bound: it reads what
    // the caller writes and sees the end of its input, its two outputs come back apart, the bound is in
    // force from its first instruction (its shell reports it), and how it ended is kept.
    void childOnPipes_data()
    {
        // bound is in bytes, and 0 means no bound. ulimit -v reports kilobytes, so 512 MiB
        // (536,870,912 bytes) prints as 524288.
        QTest::addColumn<quint64>("bound");
        QTest::addColumn<QByteArray>("limitLine");
        QTest::newRow("no bound") << quint64(0) << QByteArray("unlimited");
        QTest::newRow("bound of 512 MiB") << (quint64(512) << 20) << QByteArray("524288");
    }

    void childOnPipes()
    {
        QFETCH(quint64, bound);
        QFETCH(QByteArray, limitLine);
        QTemporaryDir dir;
        Platform::ProcessRequest request;
        request.program = QStringLiteral("sh");
        request.arguments =
            sh(QStringLiteral("read line; echo \"got $line\"; ulimit -v; pwd; cat; echo err >&2; exit 3"));
        request.workingFolder = dir.path();
        request.pipeStandardStreams = true;
        request.addressSpaceLimit = bound;
        Platform::ProcessOutcome outcome;
        std::unique_ptr<Platform::ChildProcess> child = Platform::ChildProcess::start(request, &outcome);
        QVERIFY2(child, qPrintable(outcome.errorText));
        QCOMPARE(outcome.result, ProcessResult::Started);
        QVERIFY(child->inputDescriptor() >= 0 && child->outputDescriptor() >= 0 &&
                child->errorDescriptor() >= 0);
        // 11 bytes: "hello\n" for read and "rest\n" for cat.
        QCOMPARE(::write(child->inputDescriptor(), "hello\nrest\n", 11), ssize_t(11));
        // Closing the input gives cat its end of file. Without it the child would not exit, and
        // the wait below would time out.
        child->closeInput();
        // After closing, the handle reports -1 in place of the closed descriptor.
        QCOMPARE(child->inputDescriptor(), -1);
        QByteArray out;
        QByteArray err;
        // Appends whatever each pipe yields until read returns 0 or -1. It runs again after the
        // end so nothing left in the pipes is lost.
        const auto drainBoth = [&] {
            char buffer[4096];
            ssize_t got;
            while ((got = ::read(child->outputDescriptor(), buffer, sizeof buffer)) > 0)
                out.append(buffer, static_cast<int>(got));
            while ((got = ::read(child->errorDescriptor(), buffer, sizeof buffer)) > 0)
                err.append(buffer, static_cast<int>(got));
        };
        // The comma operator drains both pipes before each hasEnded check, so a child that fills a
        // pipe is not left stuck while the test waits.
        QTRY_VERIFY_WITH_TIMEOUT((drainBoth(), child->hasEnded()), 10000);
        drainBoth();
        // Expected order: the echoed line, the limit ("unlimited" or 524288), the working folder,
        // then what cat copied.
        QCOMPARE(out, "got hello\n" + limitLine + '\n' + QFile::encodeName(dir.path()) + "\nrest\n");
        QCOMPARE(err, QByteArray("err\n"));
        // end() is read twice with the same answer, so how the child ended is kept rather than
        // consumed.
        QCOMPARE(child->end().result, ProcessResult::Finished);
        QCOMPARE(child->end().exitCode, 3);
    }

    // A bounded start of a program that cannot run fails as the unbounded one does, with the reason.
    void boundedStartThatFails()
    {
        Platform::ProcessRequest request;
        request.program = QStringLiteral("/etc/hostname");
        request.addressSpaceLimit = quint64(512) << 20;
        Platform::ProcessOutcome outcome;
        // On failure start returns no handle and fills in the outcome.
        QVERIFY(!Platform::ChildProcess::start(request, &outcome));
        QCOMPARE(outcome.result, ProcessResult::FailedToStart);
        // The reason follows a fixed prefix that names the program.
        QVERIFY2(outcome.errorText.startsWith(QLatin1String("cannot start /etc/hostname: ")),
                 qPrintable(outcome.errorText));
        request.program = QStringLiteral("sh");
        // A working folder that is missing fails the bounded start as well.
        request.workingFolder = QStringLiteral("/nonexistent/folder");
        QVERIFY(!Platform::ChildProcess::start(request, &outcome));
        QCOMPARE(outcome.result, ProcessResult::FailedToStart);
    }

    // A child killed through its handle says so.
    void killedChild()
    {
        Platform::ProcessRequest request;
        request.program = QStringLiteral("sleep");
        request.arguments = QStringList{QStringLiteral("30")};
        request.addressSpaceLimit = quint64(512) << 20;
        // A null outcome pointer is accepted when the caller does not need the start report.
        std::unique_ptr<Platform::ChildProcess> child = Platform::ChildProcess::start(request, nullptr);
        QVERIFY(child);
        const pid_t pid = child->pid();
        child->kill();
        QCOMPARE(child->end().result, ProcessResult::Crashed);
        QCOMPARE(child->end().signal, SIGKILL);
        // The pid no longer exists, so the killed child has been reaped and not left as a zombie.
        QCOMPARE(::kill(pid, 0), -1);
    }
};

// Runs the slots without a GUI application object. The moc include supplies the Q_OBJECT code for
// the class in this file.
QTEST_GUILESS_MAIN(TestProcessRunner)
#include "tst_processrunner.moc"

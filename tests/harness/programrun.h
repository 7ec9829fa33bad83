#pragma once

#include "testrow.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

class InstallTree;

// One real process of a program of an install tree, with its output collected.
class ProgramRun
{
public:
    // `program` is a file name in the tree's player folder or an absolute path.
    ProgramRun(const InstallTree &tree, const QString &program, const QStringList &args = {});
    ~ProgramRun();
    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;

    // The default bounds are generous: on a machine busy with other work a program's start and run take
    // seconds. Every bound is a plain build's and grows with this build's slowness (testwaits.h); each
    // wait ends with its event.
    bool start(int timeoutMs = 30000);
    // Starts, waits for the end and returns the exit code (-1 when it did not end in time).
    int run(int timeoutMs = 60000);
    bool waitForFinished(int timeoutMs = 60000);
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    qint64 pid() const { return m_process.processId(); }

    // Standard output and standard error received so far, in arrival order.
    QString output();
    // Waits until the output or the tree's debug log holds `text`. The log is shared by every program
    // of the tree: to know that this very process got somewhere, use waitForOutput.
    bool waitForText(const QString &text, int timeoutMs = 60000);
    // Waits until this process's own output holds `text`.
    bool waitForOutput(const QString &text, int timeoutMs = 60000);
    // Each of these waits (and start, and waitForFinished) that ends without its event prints
    // sinceRowBegan() as a warning, so that the test's failure that follows comes with the program's
    // side of the story.

    // For a failure message: whether the program runs or how it ended, the tree's debug log lines and
    // this process's output (standard output and error) since the test's current row began
    // (testrow.h), each cut to its last `chars` characters.
    QString sinceRowBegan(int chars = 6000);

    void killHard();  // SIGKILL, as a crash would end it
    void terminate(); // SIGTERM, then SIGKILL when it lingers

    QProcess &process() { return m_process; }

private:
    // Prints sinceRowBegan() for a wait that ended without its event.
    void reportFailedWait(const QString &what, int timeoutMs);

    const InstallTree &m_tree;
    QString m_program;
    QStringList m_args;
    QProcess m_process;
    QByteArray m_output;
    // Where the current row's part of m_output begins.
    TestRowMark m_rowMark{[this] { return qint64(m_output.size()); }};
};

// Polls `condition` (processing events) until it holds or `timeoutMs` (a plain build's bound, grown with
// this build's slowness: testwaits.h) passes. Notes the test's current row (testrow.h).
bool waitUntil(const std::function<bool()> &condition, int timeoutMs);

// The files mapped into a process whose path holds `part`, each once; "(no maps)" when the process's map
// cannot be read (it has ended).
QStringList mappedFiles(qint64 pid, const QString &part);
// The names of a process's threads, as /proc/<pid>/task/<tid>/comm gives them.
QStringList threadNames(qint64 pid);
// True while `pid` runs (an ended process not yet reaped no longer counts).
bool processRuns(qint64 pid);
// The state letter of `pid` as /proc/<pid>/stat gives it ('R', 'S', 'T', 'Z', ...), 0 when unknown.
char processState(qint64 pid);
// True while the main thread of `pid` sleeps in its event loop: polling several descriptors from an
// array off its stack (the loop's own), with a timeout other than zero (nothing already waiting for it).
// A program in a round trip to a server (one descriptor), a blocking call of its own (an array on its
// stack) or a lock is busy, though its state letter says sleeping. Where the kernel does not show the
// process's system call to this user, the state letter alone answers.
bool waitsInEventLoop(qint64 pid);
// Stops `pid` (SIGSTOP) at a moment its main thread sleeps in its event loop, so that no request it was
// making is cut in half; tries again while `timeoutMs` (a plain build's bound) allows. False when no such
// moment came (the process then runs).
bool stopInEventLoop(qint64 pid, int timeoutMs = 5000);

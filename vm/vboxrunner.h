#pragma once

#include "processrunner.h"

#include <QString>
#include <QStringList>

// The one runner of the VirtualBox command-line tool, shared by the emulator's driver (VBoxTool) and the
// instance manager's (OrvMulti::VBoxTool). A run logs its command line, waits for the tool's end or its
// time-out, and when the tool hangs it starts the VirtualBox service once and runs the same command again
// (a tool that hangs usually waits for a service that does not answer). The texts the tool wrote are
// decoded and logged here, and an error answer is told from a good one here.
//
// The two drivers log and judge a run in their own words; a Style holds those words, so that each driver
// keeps its log lines as they are while the running itself is written once. Needs Qt Core and the
// platform's process runner only. Blocks the calling thread; safe from any thread.
class VBoxRunner
{
public:
    struct Style
    {
        // Begins every log line of a run.
        QString logPrefix;
        // The command line's log form: the arguments as a quoted list ("list", "vms"), or joined by blanks.
        bool quoteArguments = false;
        // A tool that does not start counts as a hung one (the service is started and the command run
        // again); otherwise it answers at once, with the reason as its error text.
        bool retryFailedStart = false;
        // The command line is logged again before the second run.
        bool logSecondRun = false;
        // A run that ended other than with exit code 0 is logged as a warning.
        bool warnUncleanEnd = false;
        // A run ended by a signal that wrote nothing on its standard error says the signal there.
        bool signalAsError = false;
        // An answer is an error when its standard error holds this text; empty: when it holds any text.
        QString errorMarker;
        // The words for a run that did not end in time, in the error line and as the failure.
        QString hangWords;
        // The error line of a run that did not end shows its exit code as at least 0 (it has none: -1).
        bool exitCodeAtLeastZero = false;
    };

    // One run of a program: its outcome and its output texts, decoded.
    struct Run
    {
        Platform::ProcessOutcome outcome;
        QString out;
        QString err;
        // Ended by itself, with an exit code or by a signal (its output is handled alike).
        bool ended() const;
        // Ended by itself with exit code 0.
        bool clean() const;
    };

    // What a run of the tool came to.
    struct Answer
    {
        enum Kind
        {
            Good,       // the tool ended and its standard error holds no error
            ToolError,  // the tool ended with an error on its standard error (`err`)
            NotStarted, // the tool did not start (only when the style does not retry that): `err` says why
            NoEnd,      // the tool did not end in time, not even after the service start: `failure` says so
        };
        Kind kind = NoEnd;
        QString out;
        QString err;
        QString failure;
        // Ended by itself with exit code 0.
        bool clean = false;
    };

    // `servicePath` is the service program started after a hung run; empty when no folder is known
    // (nothing is started then, and a warning says so).
    VBoxRunner(const Style &style, const QString &toolPath, const QString &servicePath);

    // Runs the tool with `args`, waiting at most `timeoutMs` (production milliseconds, scaled for tests
    // by TimeoutScale) a run; with `retry`, a hung run is followed by the service start and a second run.
    // Logs the command line, the failure or the error line, and the standard output.
    Answer run(const QStringList &args, int timeoutMs, bool retry = true) const;

    // One run of any program with its command line logged and its texts decoded; nothing is judged or
    // logged beyond the command line.
    Run runOnce(const QString &program, const QStringList &args, int timeoutMs) const;
    // Why a run did not end, in the style's words.
    QString failureText(const Platform::ProcessOutcome &outcome) const;
    // "exec return <standard output>" when there is any.
    void logOutput(const Run &run) const;
    // The critical "exec error <text>" line.
    void logError(const QString &text) const;

private:
    void logCommand(const QString &program, const QStringList &args) const;
    // Runs and decodes, logging nothing.
    Run execute(const QString &program, const QStringList &args, int scaledTimeoutMs) const;
    bool isErrorText(const QString &err) const;

    Style m_style;
    QString m_toolPath;
    QString m_servicePath;
};

/*
 * Runs a program through the platform process runner, decodes its standard output and error from
 * the local 8-bit encoding, logs the command line and results, and sorts the result. run() is the
 * path for the configured tool. It calls execute(), may start the service program detached and
 * call execute() once more, then picks an Answer kind in a fixed order: not started, did not end,
 * tool error, good. The Style given at construction sets every log format and several of these
 * branches.
 */
#include "vboxrunner.h"

#include "timeoutscale.h"

#include <QDebug>

namespace {

// The timeout arrives already scaled; callers apply TimeoutScale once before calling.
Platform::ProcessOutcome runProgram(const QString &program, const QStringList &args, int scaledTimeoutMs)
{
    Platform::ProcessRequest request;
    request.program = program;
    request.arguments = args;
    request.timeoutMs = scaledTimeoutMs;
    return Platform::runProcess(request);
}

} // namespace

bool VBoxRunner::Run::ended() const
{
    // A timed-out run or one that did not start is not ended; only Finished and Crashed count.
    return outcome.result == Platform::ProcessResult::Finished ||
           outcome.result == Platform::ProcessResult::Crashed;
}

bool VBoxRunner::Run::clean() const
{
    // A Crashed run is never clean, whatever its exit code.
    return outcome.result == Platform::ProcessResult::Finished && outcome.exitCode == 0;
}

VBoxRunner::VBoxRunner(const Style &style, const QString &toolPath, const QString &servicePath)
    : m_style(style), m_toolPath(toolPath), m_servicePath(servicePath)
{
}

void VBoxRunner::logCommand(const QString &program, const QStringList &args) const
{
    const QString head = m_style.logPrefix + QStringLiteral("exec  ") + program + QStringLiteral("   arg  ");
    // Quoted, QDebug prints the list in its quoted form, e.g. ("list", "vms"); otherwise the
    // arguments are joined by blanks: list vms.
    if (m_style.quoteArguments) {
        QDebug line = qDebug().noquote();
        line << head;
        line.quote() << args;
    } else {
        qDebug().noquote() << head + args.join(QLatin1Char(' '));
    }
}

bool VBoxRunner::isErrorText(const QString &err) const
{
    if (err.isEmpty())
        return false;
    // Empty standard error is never an error, even when the marker is empty; otherwise an empty
    // marker makes any text an error.
    return m_style.errorMarker.isEmpty() || err.contains(m_style.errorMarker);
}

QString VBoxRunner::failureText(const Platform::ProcessOutcome &outcome) const
{
    // Only a time-out gets the style's hang words; other outcomes return the process runner's own
    // error text.
    if (outcome.result == Platform::ProcessResult::TimedOut)
        return m_style.hangWords;
    return outcome.errorText;
}

void VBoxRunner::logOutput(const Run &run) const
{
    if (!run.out.isEmpty())
        qDebug().noquote() << m_style.logPrefix + QStringLiteral("exec return ") + run.out;
}

void VBoxRunner::logError(const QString &text) const
{
    qCritical().noquote() << m_style.logPrefix + QStringLiteral("exec error ") + text;
}

VBoxRunner::Run VBoxRunner::execute(const QString &program, const QStringList &args,
                                    int scaledTimeoutMs) const
{
    Run run;
    run.outcome = runProgram(program, args, scaledTimeoutMs);
    run.out = QString::fromLocal8Bit(run.outcome.standardOutput);
    run.err = QString::fromLocal8Bit(run.outcome.standardError);
    // The made-up text is then judged by isErrorText in run() like any text the tool wrote.
    if (m_style.signalAsError && run.outcome.result == Platform::ProcessResult::Crashed && run.err.isEmpty())
        run.err = QStringLiteral("the tool ended by signal ") + QString::number(run.outcome.signal);
    return run;
}

VBoxRunner::Run VBoxRunner::runOnce(const QString &program, const QStringList &args, int timeoutMs) const
{
    logCommand(program, args);
    return execute(program, args, TimeoutScale::ms(timeoutMs));
}

VBoxRunner::Answer VBoxRunner::run(const QStringList &args, int timeoutMs, bool retry) const
{
    Answer answer;
    // Scaled once and used for both runs, so the second run waits as long as the first.
    const int waitMs = TimeoutScale::ms(timeoutMs);
    logCommand(m_toolPath, args);
    Run run = execute(m_toolPath, args, waitMs);
    const bool hung =
        run.outcome.result == Platform::ProcessResult::TimedOut ||
        (m_style.retryFailedStart && run.outcome.result == Platform::ProcessResult::FailedToStart);
    // Without retry, the first run's outcome is judged as it is.
    if (retry && hung) {
        // The tool hangs (or, in a style that says so, did not start) when the VirtualBox service is not
        // answering: start the service once and try again. Without a known folder there is no service.
        if (m_servicePath.isEmpty()) {
            qWarning().noquote() << m_style.logPrefix +
                                        QStringLiteral("no VirtualBox folder, service not started");
        } else {
            Platform::ProcessRequest service;
            service.program = m_servicePath;
            // Started detached and not waited for: the second run begins at once.
            Platform::startDetached(service);
        }
        if (m_style.logSecondRun)
            logCommand(m_toolPath, args);
        run = execute(m_toolPath, args, waitMs);
    }
    // With retryFailedStart, a second failed start skips this and is reported below as NoEnd, with
    // the runner's error text as the failure.
    if (run.outcome.result == Platform::ProcessResult::FailedToStart && !m_style.retryFailedStart) {
        // A missing tool is not a hung one: it is reported at once.
        answer.kind = Answer::NotStarted;
        answer.err = run.outcome.errorText;
        logError(answer.err);
        return answer;
    }
    if (!run.ended()) {
        answer.kind = Answer::NoEnd;
        answer.failure = failureText(run.outcome);
        // E.g. a timed-out run with exit code -1 is logged as 0 when exitCodeAtLeastZero is set.
        const int code = m_style.exitCodeAtLeastZero ? qMax(run.outcome.exitCode, 0) : run.outcome.exitCode;
        qCritical().noquote() << m_style.logPrefix + QStringLiteral("exec error  ") + answer.failure +
                                     QStringLiteral("   ") + QString::number(code);
        return answer;
    }

    // Set before the error text is judged, so a ToolError answer can still be clean (exit code 0)
    // and a Good one unclean.
    answer.clean = run.clean();
    if (!answer.clean && m_style.warnUncleanEnd)
        qWarning().noquote() << m_style.logPrefix + QStringLiteral("exec ended with ") +
                                    (run.outcome.result == Platform::ProcessResult::Finished
                                         ? QStringLiteral("exit code ") +
                                               QString::number(run.outcome.exitCode)
                                         : QStringLiteral("a crash"));
    answer.out = run.out;
    answer.err = run.err;
    logOutput(run);
    if (isErrorText(run.err)) {
        logError(run.err);
        answer.kind = Answer::ToolError;
        return answer;
    }
    answer.kind = Answer::Good;
    return answer;
}

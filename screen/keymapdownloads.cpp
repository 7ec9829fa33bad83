/*
 * Runs the key-map downloader as child processes, one per package. request queues a job with the
 * newest first, and pump starts jobs while fewer than kMaxRunning run; it keeps the poll timer
 * going only while any run. check finds children that ended or overran the limit, emits finished
 * for each and pumps again. An end is seen through the child's end descriptor via a socket
 * notifier, or else by the 100 ms poll, which also enforces the time limit.
 */
#include "keymapdownloads.h"

#include "logtags.h"
#include "processrunner.h"
#include "timeoutscale.h"

#include <QDebug>
#include <QSocketNotifier>

namespace {

// How often the running downloaders are looked at: for the time limit, and for their end where the
// kernel gives no process descriptor.
constexpr int kPollMs = 100;

} // namespace

KeyMapDownloads::KeyMapDownloads(QString program, QObject *parent)
    : QObject(parent), m_program(std::move(program))
{
    // Not started here: pump starts it when the first run begins.
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &KeyMapDownloads::check);
}

// Running downloaders are left to end on their own (and are reaped then).
KeyMapDownloads::~KeyMapDownloads() = default;

QStringList KeyMapDownloads::waitingPackages() const
{
    QStringList packages;
    for (const Job &job : m_waiting)
        packages << job.package;
    return packages;
}

bool KeyMapDownloads::request(const QString &vm, const QString &package)
{
    if (m_running.contains(package))
        return false;
    // A waiting duplicate is removed first, so the prepend moves it to the front rather than
    // listing it twice.
    for (int i = 0; i < m_waiting.size(); ++i) {
        if (m_waiting.at(i).package == package) {
            m_waiting.removeAt(i);
            break;
        }
    }
    m_waiting.prepend({vm, package});
    // Trimmed from the back: with 8 waiting and a ninth prepended, the oldest is dropped, and no
    // finished is emitted for it.
    while (m_waiting.size() > kMaxWaiting) {
        const Job dropped = m_waiting.takeLast();
        qInfo().noquote() << ORV_LOG_ANDROID "key-map download for " + dropped.package +
                                 " given up: newer packages came to the foreground";
    }
    pump();
    return true;
}

void KeyMapDownloads::pump()
{
    while (m_running.size() < kMaxRunning && !m_waiting.isEmpty())
        start(m_waiting.takeFirst());
    if (m_running.isEmpty())
        m_poll.stop();
    else if (!m_poll.isActive())
        m_poll.start();
}

void KeyMapDownloads::start(const Job &job)
{
    Platform::ProcessRequest request;
    request.program = m_program;
    request.arguments = QStringList{QStringLiteral("-type=pkg"), QStringLiteral("-vm=") + job.vm,
                                    QStringLiteral("-pkg=") + job.package};
    Platform::ProcessOutcome outcome;
    std::shared_ptr<Platform::ChildProcess> child = Platform::ChildProcess::start(request, &outcome);
    // A failed start records no run, but still emits finished after started(false), so listeners
    // see the job end.
    if (!child) {
        qInfo().noquote() << ORV_LOG_ANDROID "key-map download for " + job.package + " could not start";
        emit started(job.package, false);
        emit finished(job.package);
        return;
    }
    Run run;
    run.child = child;
    run.clock.start();
    // A negative descriptor means none; only the poll then notices the end.
    if (child->endDescriptor() >= 0) {
        // The child's end is told by its descriptor at once.
        run.notifier = std::make_shared<QSocketNotifier>(child->endDescriptor(), QSocketNotifier::Read);
        connect(run.notifier.get(), &QSocketNotifier::activated, this, &KeyMapDownloads::check);
    }
    m_running.insert(job.package, run);
    m_peak = qMax(m_peak, m_running.size());
    qInfo().noquote() << ORV_LOG_ANDROID "key-map download for " + job.package + " started";
    emit started(job.package, true);
}

void KeyMapDownloads::check()
{
    // Ended packages are collected first and taken out after the loop, so m_running is not changed
    // while it is iterated.
    QStringList ended;
    for (auto it = m_running.begin(); it != m_running.end(); ++it) {
        Run &run = it.value();
        if (run.child->hasEnded()) {
            ended << it.key();
        } else if (run.clock.elapsed() > TimeoutScale::ms(kLimitMs)) {
            // The downloader ends its own run before this; one that does not is ended here.
            qInfo().noquote() << ORV_LOG_ANDROID "key-map download for " + it.key() +
                                     " took too long and was ended";
            run.child->kill();
            ended << it.key();
        }
    }
    for (const QString &package : ended) {
        Run run = m_running.take(package);
        // Disabled so the notifier stops reporting on the descriptor of a child already handled.
        if (run.notifier)
            run.notifier->setEnabled(false);
        qInfo().noquote() << ORV_LOG_ANDROID "key-map download for " + package + " ended";
        emit finished(package);
    }
    // Frees the slots for waiting jobs, and stops the poll once nothing runs.
    pump();
}

#include "checkedfetchrunner.h"

#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>
#include <QTimer>

namespace {

// The threads the requests run in. Made once and never destroyed: a request still running when the
// program quits does not hold the quit.
QThreadPool *fetchThreads()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(CheckedFetchRunner::kThreads);
        return made;
    }();
    return pool;
}

} // namespace

// What the request threads answer to: the runner while it lives, nothing once it has gone.
struct CheckedFetchRunner::Relay
{
    // Guards `runner`: a thread posts to it only while holding the lock, the runner's end clears it.
    QMutex lock;
    CheckedFetchRunner *runner = nullptr;
};

QString CheckedFetchRunner::Outcome::why() const
{
    if (error != 0)
        return CheckedFetch::errorName(QNetworkReply::NetworkError(error));
    if (httpStatus == 0)
        return QStringLiteral("no answer");
    return ok() ? QString() : QStringLiteral("HTTP status %1").arg(httpStatus);
}

CheckedFetchRunner::CheckedFetchRunner(QObject *parent) : QObject(parent), m_relay(std::make_shared<Relay>())
{
    qRegisterMetaType<CheckedFetchRunner::Outcome>("CheckedFetchRunner::Outcome");
    m_relay->runner = this;
}

CheckedFetchRunner::~CheckedFetchRunner()
{
    QMutexLocker locker(&m_relay->lock);
    m_relay->runner = nullptr;
}

int CheckedFetchRunner::post(const Request &request)
{
    const int id = ++m_lastId > 0 ? m_lastId : (m_lastId = 1);
    m_running.insert(id);
    const std::shared_ptr<Relay> relay = m_relay;
    fetchThreads()->start([request, relay, id] {
        Outcome outcome;
        {
            QMutexLocker locker(&relay->lock);
            if (!relay->runner)
                return;
        }
        {
            HttpWebBlockRequest fetch;
            fetch.setServer(request.server);
            fetch.setBodyLimit(request.bodyLimit);
            fetch.setPostType(request.postType);
            outcome.error = fetch.post(request.url, request.body, request.timeoutMs);
            outcome.httpStatus = fetch.httpStatus();
            if (outcome.error == 0)
                outcome.body = fetch.body();
        }
        QMutexLocker locker(&relay->lock);
        // Posted while the runner cannot go: once it has gone, what was posted goes with it.
        if (CheckedFetchRunner *runner = relay->runner)
            QMetaObject::invokeMethod(
                runner,
                [runner, id, outcome] {
                    runner->m_running.remove(id);
                    emit runner->finished(id, outcome);
                },
                Qt::QueuedConnection);
    });
    return id;
}

bool CheckedFetchRunner::waitFor(int id, int timeoutMs)
{
    if (!isRunning(id))
        return true;
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    connect(this, &CheckedFetchRunner::finished, &loop, [&loop, id](int done) {
        if (done == id)
            loop.quit();
    });
    connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(timeoutMs);
    loop.exec();
    return !isRunning(id);
}

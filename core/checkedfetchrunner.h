#pragma once

#include "checkedfetch.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <memory>

// Runs checked requests (HttpWebBlockRequest: the address rule, the name pinned to its checked address,
// the bounded and bounded-inflated body, the time-out) in threads of their own, so that the thread that
// asks (a GUI thread) keeps answering while a name is resolved or an answer trickles in. Each outcome
// comes back as `finished`, in the runner's thread, while the runner lives; the requests of a runner that
// has gone run out unheard.
class CheckedFetchRunner : public QObject
{
    Q_OBJECT

public:
    // Requests of all runners under way at once; more wait for a thread.
    static constexpr int kThreads = 4;

    struct Request
    {
        QUrl url;
        QByteArray body; // POSTed
        QByteArray postType = QByteArrayLiteral("application/octet-stream");
        // The configured server (scheme, host and port), reached as configured when it is an address.
        QUrl server;
        qint64 bodyLimit = HttpWebBlockRequest::kMaxQueryBody;
        // The longest the whole request takes, name lookup included.
        int timeoutMs = 20000;
    };

    struct Outcome
    {
        int error = 0;      // 0 or a QNetworkReply::NetworkError value (4: no whole answer in time)
        int httpStatus = 0; // 0 when no answer came
        QByteArray body;    // empty after an error

        // An answer came whole, in time, with a 2xx status.
        bool ok() const { return error == 0 && httpStatus >= 200 && httpStatus < 300; }
        // Why not ok, for log lines.
        QString why() const;
    };

    explicit CheckedFetchRunner(QObject *parent = nullptr);
    ~CheckedFetchRunner() override;

    // Starts a POST; its outcome comes with finished(id). The id is never 0.
    int post(const Request &request);
    bool isRunning(int id) const { return m_running.contains(id); }
    // Runs the calling thread's events until request `id` has finished (true) or `timeoutMs` passed.
    bool waitFor(int id, int timeoutMs);

signals:
    void finished(int id, const CheckedFetchRunner::Outcome &outcome);

private:
    struct Relay;

    std::shared_ptr<Relay> m_relay;
    QSet<int> m_running;
    int m_lastId = 0;
};

Q_DECLARE_METATYPE(CheckedFetchRunner::Outcome)

#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

class CheckedFetchRunner;

// What came back for one posted upload body.
struct UploadReply
{
    bool transferOk = false; // a whole answer in time, with a 2xx status
    bool timedOut = false;
    int httpStatus = 0; // 0 when no HTTP answer arrived
    QString error;      // why the transfer failed
    QByteArray body;    // the answer, empty after a failure
    bool accepted = false;
};

// Posts one upload body with the checked fetch (the address rule, a bounded answer, no redirect
// followed) and waits, running the thread's events, for the answer to this very request, at most
// `timeoutMs`. The headers are Content-Type "application/x-www-form-urlencoded" and Content-Length.
// `server` is the configured server the url belongs to; `id`, when given, holds the request's id at
// `runner` while it runs (0 once it has ended).
class UploadRequest
{
public:
    // The longest answer an upload reads: the server's verdict is a few bytes.
    static constexpr qint64 kMaxAnswerBytes = 4096;

    static UploadReply post(CheckedFetchRunner *runner, const QUrl &server, const QUrl &url,
                            const QByteArray &body, int timeoutMs, int *id = nullptr);
};

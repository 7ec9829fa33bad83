#include "uploadrequest.h"

#include "checkedfetchrunner.h"
#include "uploadbody.h"

namespace {

// Beyond the request's own bound, the longest wait for a free request thread and the outcome's way back.
constexpr int kHandOverMs = 2000;

} // namespace

UploadReply UploadRequest::post(CheckedFetchRunner *runner, const QUrl &server, const QUrl &url,
                                const QByteArray &body, int timeoutMs, int *id)
{
    UploadReply result;
    if (!runner) {
        result.error = QStringLiteral("no request runner");
        return result;
    }
    CheckedFetchRunner::Request request;
    request.url = url;
    request.server = server;
    request.body = body;
    request.postType = QByteArrayLiteral("application/x-www-form-urlencoded");
    request.bodyLimit = kMaxAnswerBytes;
    request.timeoutMs = timeoutMs;
    const int running = runner->post(request);
    if (id)
        *id = running;

    // Only this request's own end (or the time limit) ends the wait; answers to other uploads that
    // finish meanwhile do not.
    CheckedFetchRunner::Outcome outcome;
    bool ended = false;
    const QMetaObject::Connection taken =
        QObject::connect(runner, &CheckedFetchRunner::finished, runner,
                         [running, &outcome, &ended](int done, const CheckedFetchRunner::Outcome &got) {
                             if (done == running) {
                                 outcome = got;
                                 ended = true;
                             }
                         });
    runner->waitFor(running, timeoutMs + kHandOverMs);
    QObject::disconnect(taken);
    if (id)
        *id = 0;

    result.httpStatus = outcome.httpStatus;
    if (!ended || outcome.error == QNetworkReply::TimeoutError) {
        result.timedOut = true;
        result.error = QStringLiteral("no answer within %1 ms").arg(timeoutMs);
    } else if (!outcome.ok()) {
        result.error = outcome.why();
    } else {
        result.transferOk = true;
        result.body = outcome.body;
    }
    result.accepted = UploadBody::isAccepted(result.transferOk, result.body);
    return result;
}

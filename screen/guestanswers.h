#pragma once

#include <QByteArray>
#include <QList>

// What the guest's input service sends back, read from the wire and cut into answers. The service
// frames nothing: a shell command's output comes without a terminator and a screenshot answer
// ("SCREENCAP:<path>") without a line end, and a network delivers either in as many pieces as it
// likes. A reply counts as complete once nothing more has arrived for a short quiet time after a line
// end (longer after data that does not end with one); the caller keeps the clock and says when the
// quiet time has passed. Pure: no socket, no timer.
class GuestAnswers
{
public:
    // Quiet time after a reply that ends with a line end.
    static constexpr int kReplyQuietMs = 150;
    // Quiet time after data that does not end with a line end (a reply still on its way, or one that
    // has none).
    static constexpr int kOpenQuietMs = 1000;
    // The most bytes held: a guest that floods the channel costs no more than this; beyond it the rest
    // of the reply is dropped.
    static constexpr int kMaxPendingBytes = 64 * 1024;

    struct Taken
    {
        // Screenshot answers, each from "SCREENCAP:" to its picture's ".png" (and a line end after it).
        QList<QByteArray> screenCapAnswers;
        // The reply to the awaited shell command is complete.
        bool replyDone = false;
        QByteArray reply;
        // How long to wait for more before calling take again with quietPassed (the quiet timer); -1
        // when nothing is pending.
        int quietMs = -1;
    };

    // Takes `data` from the wire. `replyAwaited`: a shell command waits for its answer.
    // `screenCapsAwaited`: screenshot answers asked for and not yet come. `quietPassed`: nothing has
    // arrived for the quiet time the last call asked for (data is then usually empty).
    Taken take(const QByteArray &data, bool replyAwaited, int screenCapsAwaited, bool quietPassed);
    // Forgets what is pending (a new connection).
    void clear() { m_pending.clear(); }
    int pendingBytes() const { return m_pending.size(); }

private:
    QByteArray m_pending;
};

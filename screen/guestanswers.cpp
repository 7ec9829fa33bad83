#include "guestanswers.h"

namespace {

const QByteArray kScreenCapAnswer = QByteArrayLiteral("SCREENCAP:");
const QByteArray kPicture = QByteArrayLiteral(".png");

} // namespace

GuestAnswers::Taken GuestAnswers::take(const QByteArray &data, bool replyAwaited, int screenCapsAwaited,
                                       bool quietPassed)
{
    Taken taken;
    const int room = kMaxPendingBytes - m_pending.size();
    if (room > 0 && !data.isEmpty())
        m_pending += data.left(room);

    for (;;) {
        // A screenshot answer at the start of what came is never a reply, asked for or not. Its path
        // ends with the picture's name; until that has come, the rest is still on its way.
        if (m_pending.startsWith(kScreenCapAnswer)) {
            const int end = m_pending.indexOf(kPicture, kScreenCapAnswer.size());
            if (end < 0 && !quietPassed)
                break;
            int length = end < 0 ? m_pending.size() : end + kPicture.size();
            while (length < m_pending.size() &&
                   (m_pending.at(length) == '\n' || m_pending.at(length) == '\r'))
                ++length;
            taken.screenCapAnswers << m_pending.left(length);
            m_pending.remove(0, length);
            continue;
        }
        // Only the first bytes of such an answer so far (or of a reply that starts the same way).
        if (!m_pending.isEmpty() && kScreenCapAnswer.startsWith(m_pending) && !quietPassed)
            break;
        if (m_pending.isEmpty())
            break;
        if (!replyAwaited) {
            // Output nobody waits for (the late tail of a reply given up on, or noise): dropped.
            m_pending.clear();
            break;
        }
        // A screenshot answer asked for may follow the reply on the same read: it starts a line.
        int cut = m_pending.size();
        if (screenCapsAwaited > 0) {
            const int at = m_pending.indexOf('\n' + kScreenCapAnswer);
            if (at >= 0)
                cut = at + 1;
        }
        if (cut == m_pending.size() && !quietPassed) {
            taken.quietMs = m_pending.endsWith('\n') ? kReplyQuietMs : kOpenQuietMs;
            return taken;
        }
        taken.replyDone = true;
        taken.reply = m_pending.left(cut);
        m_pending.remove(0, cut);
        replyAwaited = false;
    }
    if (!m_pending.isEmpty())
        taken.quietMs = kOpenQuietMs;
    return taken;
}

// libFuzzer target: the guest's data cut into answers as it comes off the wire in pieces. The first
// byte chooses what the channel awaits, the next ones where the data is cut and when the quiet time
// passes.
#include "guestanswers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const bool replyAwaited = data[0] & 1;
    const int screenCapsAwaited = (data[0] >> 1) & 3;
    const int piece = 1 + data[1] % 64;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 2), static_cast<int>(size - 2));
    GuestAnswers answers;
    qint64 out = 0;
    int replies = 0;
    for (int at = 0; at <= bytes.size(); at += piece) {
        const QByteArray chunk = bytes.mid(at, piece);
        // Every fourth piece the quiet time passes before it.
        const bool quiet = chunk.isEmpty() || (at / piece) % 4 == 3;
        const GuestAnswers::Taken taken =
            answers.take(chunk, replyAwaited && replies == 0, screenCapsAwaited, quiet);
        for (const QByteArray &answer : taken.screenCapAnswers) {
            if (!answer.startsWith("SCREENCAP:"))
                __builtin_trap();
            out += answer.size();
        }
        if (taken.replyDone) {
            // A reply is only given to a command that waits for one, once, and is never a screenshot
            // answer.
            if (!replyAwaited || replies > 0 || taken.reply.isEmpty() || taken.reply.startsWith("SCREENCAP:"))
                __builtin_trap();
            ++replies;
            out += taken.reply.size();
        }
        if (answers.pendingBytes() > GuestAnswers::kMaxPendingBytes)
            __builtin_trap();
        if ((answers.pendingBytes() > 0) != (taken.quietMs >= 0) && !taken.replyDone)
            __builtin_trap();
    }
    // Nothing is made up: what comes out came in.
    if (out > bytes.size())
        __builtin_trap();
    return 0;
}

// libFuzzer target: the checked fetch's reader of a server's answer (headers, interim answers, lengths,
// chunks, trailers and every bound) as the network hands the bytes over, in pieces, with little room
// for the body. The first byte picks the piece size and the room; whatever the bytes are, the reader
// takes no more than its whole bound, hands on no more body than it took, and the same bytes whole or
// in pieces end in the same state with the same body.
#include "answerreader.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr qint64 kWhole = 4096;

AnswerReader::State read(const QByteArray &bytes, int piece, qint64 room, QByteArray *body)
{
    AnswerReader reader(false, kWhole);
    QByteArray waiting;
    for (int at = 0; at < bytes.size(); at += piece) {
        waiting += bytes.mid(at, piece);
        int used;
        do {
            QByteArray taken;
            used = reader.feed(waiting, room, &taken);
            if (taken.size() > room)
                __builtin_trap();
            *body += taken;
            waiting.remove(0, used);
        } while (used > 0 && !waiting.isEmpty());
    }
    if (reader.fromServer() > kWhole + 1 || body->size() > reader.fromServer())
        __builtin_trap();
    return reader.state();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), static_cast<int>(size - 1));
    QByteArray wholeBody;
    const AnswerReader::State whole = read(bytes, bytes.size() + 1, 1 << 20, &wholeBody);
    QByteArray piecesBody;
    const AnswerReader::State pieces = read(bytes, 1 + (data[0] & 0x1f), 1 + (data[0] >> 5), &piecesBody);
    if (whole != pieces || wholeBody != piecesBody)
        __builtin_trap();
    return 0;
}

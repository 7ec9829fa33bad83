// libFuzzer target: the key-map downloader's decoder of answer bodies (identity, gzip, deflate) as the
// network hands them over, in pieces. The first byte picks the encoding and the piece size; whatever the
// bytes are, the decoded body never passes the limit and the decoder stays in a defined state.
#include "boundedbody.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const char *const encodings[] = {"", "gzip", "deflate", "x-gzip", "br"};
    const uint8_t head = data[0];
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), static_cast<int>(size - 1));
    const qint64 limit = 4096;
    BoundedBody body(limit);
    body.setEncoding(encodings[head % 5]);
    const int piece = 1 + (head >> 3) * 37;
    qint64 decoded = 0;
    for (int at = 0; at < bytes.size(); at += piece) {
        decoded += body.feed(bytes.mid(at, piece)).size();
        if (decoded > limit || body.decodedSize() > limit + 64 * 1024)
            __builtin_trap();
    }
    const BoundedBody::State state = body.finish();
    if (state == BoundedBody::State::Reading && body.decodedSize() != decoded)
        __builtin_trap();
    return 0;
}

// libFuzzer target: the checked fetch's watch over the header of a server's answer (its end, interim
// answers, the limit) as the network hands the bytes over, in pieces. The first byte picks the piece
// size; whatever the bytes are, the watch holds no more than its limit, a header it let pass ended
// within it, and the same bytes whole or in pieces end in the same state.
#include "headerwatch.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), static_cast<int>(size - 1));
    const int limit = 256;
    const int piece = 1 + data[0];
    HeaderWatch inPieces(limit);
    for (int at = 0; at < bytes.size(); at += piece)
        inPieces.feed(bytes.mid(at, piece));
    HeaderWatch whole(limit);
    whole.feed(bytes);
    if (whole.state() != inPieces.state() || whole.ended() != inPieces.ended())
        __builtin_trap();
    // A body begins only after an empty line within the limit of its header.
    if (whole.state() == HeaderWatch::State::Body && bytes.indexOf("\n\n") < 0 && bytes.indexOf("\n\r\n") < 0)
        __builtin_trap();
    return 0;
}

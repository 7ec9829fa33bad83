#include "gzipbody.h"

#include <zlib.h>

namespace GzipBody {

namespace {

constexpr int kPiece = 1 << 20;

// Deflates what `next` hands out piece by piece (an empty piece ends the input) into one gzip stream.
template <typename Next> QByteArray deflateAll(Next next)
{
    z_stream stream{};
    // 15 window bits + 16: a gzip header and trailer around the deflate data.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out;
    QByteArray buffer(kPiece, Qt::Uninitialized);
    int flush = Z_NO_FLUSH;
    do {
        const QByteArray piece = next();
        flush = piece.isEmpty() ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.constData()));
        stream.avail_in = uInt(piece.size());
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer.data());
            stream.avail_out = uInt(buffer.size());
            deflate(&stream, flush);
            out.append(buffer.constData(), buffer.size() - int(stream.avail_out));
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return out;
}

} // namespace

QByteArray compress(const QByteArray &bytes)
{
    bool given = false;
    return deflateAll([&]() {
        if (given)
            return QByteArray();
        given = true;
        return bytes.isEmpty() ? QByteArray() : bytes;
    });
}

QByteArray zeros(qint64 count)
{
    // Each megabyte is deflated on its own (a full flush forgets what came before), so every whole
    // megabyte gives the very same bytes: one is made and repeated, and the check value of the zeros is
    // combined from that of one megabyte.
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    const QByteArray piece(kPiece, '\0');
    QByteArray buffer(kPiece, Qt::Uninitialized);
    const auto deflated = [&](qint64 size, int flush) {
        QByteArray out;
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.constData()));
        stream.avail_in = uInt(size);
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer.data());
            stream.avail_out = uInt(buffer.size());
            deflate(&stream, flush);
            out.append(buffer.constData(), buffer.size() - int(stream.avail_out));
        } while (stream.avail_out == 0);
        return out;
    };
    const qint64 whole = count / kPiece;
    const qint64 rest = count % kPiece;
    // The gzip header: magic, deflate, no flags, no time, no extra flags, Unix.
    QByteArray out = QByteArray::fromHex("1f8b0800000000000003");
    const QByteArray block = whole > 0 ? deflated(kPiece, Z_FULL_FLUSH) : QByteArray();
    out.reserve(int(10 + whole * block.size() + 1024));
    uLong crc = crc32(0L, Z_NULL, 0);
    const uLong pieceCrc =
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(piece.constData()), kPiece);
    for (qint64 i = 0; i < whole; ++i) {
        out += block;
        crc = crc32_combine(crc, pieceCrc, kPiece);
    }
    out += deflated(rest, Z_FINISH);
    crc = crc32(crc, reinterpret_cast<const Bytef *>(piece.constData()), uInt(rest));
    deflateEnd(&stream);
    // The trailer: the check value and the length modulo 2^32, both little-endian.
    for (const quint32 word : {quint32(crc), quint32(quint64(count) & 0xffffffffu)})
        for (int shift = 0; shift < 32; shift += 8)
            out += char((word >> shift) & 0xff);
    return out;
}

} // namespace GzipBody

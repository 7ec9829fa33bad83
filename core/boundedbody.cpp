#include "boundedbody.h"

#include <zlib.h>

namespace {

// Decoded bytes are made this many at a time, and looked at against the limit after each piece.
constexpr int kPiece = 64 * 1024;

} // namespace

struct BoundedBody::Inflater
{
    z_stream stream{};
    bool ended = false;
    ~Inflater() { inflateEnd(&stream); }
};

BoundedBody::BoundedBody(qint64 limit) : m_limit(limit) {}

BoundedBody::~BoundedBody() = default;

void BoundedBody::setEncoding(const QByteArray &contentEncoding)
{
    m_encodingKnown = true;
    m_encoding = contentEncoding.trimmed().toLower();
    m_inflater.reset();
    if (m_encoding.isEmpty() || m_encoding == "identity")
        return;
    if (m_encoding != "gzip" && m_encoding != "x-gzip" && m_encoding != "deflate") {
        m_state = State::Broken;
        return;
    }
    m_inflater = std::make_unique<Inflater>();
    // 15 window bits + 32: a zlib or a gzip header, whichever the stream has.
    if (inflateInit2(&m_inflater->stream, 15 + 32) != Z_OK) {
        m_inflater.reset();
        m_state = State::Broken;
    }
}

QByteArray BoundedBody::feed(const QByteArray &raw)
{
    if (m_state != State::Reading || raw.isEmpty())
        return QByteArray();
    m_raw += raw.size();
    if (!m_inflater) {
        if (m_decoded + raw.size() > m_limit) {
            m_decoded = m_limit + 1;
            m_state = State::TooLong;
            return QByteArray();
        }
        m_decoded += raw.size();
        return raw;
    }
    z_stream &stream = m_inflater->stream;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.constData()));
    stream.avail_in = uInt(raw.size());
    QByteArray out;
    for (;;) {
        if (m_inflater->ended) {
            if (stream.avail_in == 0)
                break;
            // Another gzip member follows the one that ended.
            if (inflateReset(&stream) != Z_OK) {
                m_state = State::Broken;
                break;
            }
            m_inflater->ended = false;
        }
        const int at = out.size();
        out.resize(at + kPiece);
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + at);
        stream.avail_out = kPiece;
        const int result = inflate(&stream, Z_NO_FLUSH);
        const int made = kPiece - int(stream.avail_out);
        out.resize(at + made);
        m_decoded += made;
        if (m_decoded > m_limit) {
            m_state = State::TooLong;
            break;
        }
        if (result == Z_STREAM_END) {
            m_inflater->ended = true;
            continue;
        }
        if (result != Z_OK && result != Z_BUF_ERROR) {
            m_state = State::Broken;
            break;
        }
        // Everything given was taken and nothing more is waiting inside (the piece was not filled).
        if (stream.avail_in == 0 && stream.avail_out != 0)
            break;
        if (result == Z_BUF_ERROR && made == 0) {
            m_state = State::Broken;
            break;
        }
    }
    if (m_state != State::Reading)
        return QByteArray();
    return out;
}

BoundedBody::State BoundedBody::finish()
{
    // A compressed body that stops inside its stream is a broken transfer (an empty one is empty).
    if (m_state == State::Reading && m_inflater && !m_inflater->ended && m_raw > 0)
        m_state = State::Broken;
    return m_state;
}

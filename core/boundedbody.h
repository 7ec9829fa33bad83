#pragma once

#include <QByteArray>

#include <memory>

// The body of one HTTP answer, decoded as its bytes arrive and never past a limit on the decoded bytes:
// the sender's Content-Length and compression are its claims, and a small gzip body may inflate to
// gigabytes. Identity bodies pass as they are; "gzip", "x-gzip" and "deflate" (with a zlib or gzip
// header) are inflated piece by piece, stopping as soon as the limit is passed, so memory stays near the
// limit whatever the body says. Any other encoding, a broken stream or one that stops short is refused.
class BoundedBody
{
public:
    enum class State
    {
        Reading, // all well so far
        TooLong, // the decoded body passed the limit: nothing more is decoded
        Broken,  // an unknown encoding, or compressed bytes that do not decode
    };

    explicit BoundedBody(qint64 limit);
    ~BoundedBody();
    BoundedBody(const BoundedBody &) = delete;
    BoundedBody &operator=(const BoundedBody &) = delete;

    // Takes the value of the answer's Content-Encoding header (empty when it has none); called before
    // the first feed.
    void setEncoding(const QByteArray &contentEncoding);
    // Decodes the next raw bytes; the decoded bytes they give (at most up to the limit in all).
    QByteArray feed(const QByteArray &raw);
    // The raw body has ended: a compressed stream must have ended too (else Broken).
    State finish();

    // Whether setEncoding was called.
    bool encodingKnown() const { return m_encodingKnown; }
    State state() const { return m_state; }
    qint64 rawSize() const { return m_raw; }
    qint64 decodedSize() const { return m_decoded; }
    QByteArray encoding() const { return m_encoding; }

private:
    struct Inflater;

    qint64 m_limit;
    qint64 m_raw = 0;
    qint64 m_decoded = 0;
    State m_state = State::Reading;
    QByteArray m_encoding;
    bool m_encodingKnown = false;
    std::unique_ptr<Inflater> m_inflater;
};

#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// Reads one HTTP/1.x answer as the server's bytes arrive, in pieces of any size, and hands on its body
// without its framing (Content-Length, chunked, or up to the end of the connection). Nothing a server
// sends is held without bound: each header (a status line and its fields; an interim 1xx answer and the
// header behind it are each one) and each chunk-size line may bring at most kMaxHeaderBytes, the trailer
// of a chunked body as much, and the whole answer at most the limit it was made with. The body is handed
// on only as far as the caller has room for it, so what the caller has not taken stays with the server's
// connection. What is not HTTP (no "HTTP/" at the start, a status that is no number, a chunk size that is
// no hexadecimal number, lengths that disagree) is refused as soon as it shows.
class AnswerReader
{
public:
    // The longest header, chunk-size line or trailer.
    static constexpr int kMaxHeaderBytes = 64 * 1024;

    enum class State
    {
        Header,  // within a header
        Body,    // within the body
        Done,    // the answer has ended
        TooLong, // a header, a chunk-size line or the trailer passed kMaxHeaderBytes
        TooMuch, // the whole answer passed its limit
        Broken,  // not an HTTP answer, or its framing is broken
        Short,   // the connection ended before the answer did
    };

    // `noBody`: the answer to a HEAD request, which has none whatever its header says.
    AnswerReader(bool noBody, qint64 maxFromServer);

    // Takes the next bytes of the connection; the body bytes among them go to `body`, at most `room` of
    // them. Returns how many bytes were taken: all of them, unless the room ran out or the answer ended
    // (what follows an answer is not taken), or it was refused.
    int feed(const char *bytes, int size, qint64 room, QByteArray *body);
    int feed(const QByteArray &bytes, qint64 room, QByteArray *body)
    {
        return feed(bytes.constData(), bytes.size(), room, body);
    }
    // The connection has ended: an answer without a length ends here, any other is Short.
    State end();

    State state() const { return m_state; }
    bool failed() const { return m_state > State::Done; }
    // The final header, once it has ended: the status, its phrase and the fields in the order sent.
    int status() const { return m_status; }
    QByteArray reason() const { return m_reason; }
    const QList<QPair<QByteArray, QByteArray>> &fields() const { return m_fields; }
    qint64 limit() const { return m_max; }
    // The bytes taken from the connection so far.
    qint64 fromServer() const { return m_fromServer; }

private:
    enum class Stage
    {
        Status,
        Fields,
        Length,
        UntilClose,
        ChunkSize,
        ChunkData,
        ChunkEnd,
        Trailer,
    };

    // A whole line (without its line end) of a line stage.
    void takeLine(const QByteArray &line);
    void headerEnded();

    bool m_noBody;
    qint64 m_max;
    State m_state = State::Header;
    Stage m_stage = Stage::Status;
    // The line being read, and the bytes of the header (or trailer) it belongs to so far.
    QByteArray m_line;
    qint64 m_blockBytes = 0;
    // Body bytes still to come of the length, or of the chunk.
    qint64 m_remaining = 0;
    qint64 m_fromServer = 0;
    int m_status = 0;
    QByteArray m_reason;
    QList<QPair<QByteArray, QByteArray>> m_fields;
};

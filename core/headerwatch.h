#pragma once

#include <QByteArray>

// Follows the header of one HTTP/1.x answer as the server's bytes arrive, in pieces of any size, to tell
// where it ends: the status line and fields up to an empty line (CRLF CRLF, or bare line feeds, as the
// network layer also takes them); after an interim answer (status 1xx) the header behind it is followed
// too. A header longer than the limit is refused, whatever comes after. The body is not looked at.
class HeaderWatch
{
public:
    enum class State
    {
        Header,  // within a header
        Body,    // the final header has ended; what follows is the body
        TooLong, // a header passed the limit: nothing more is looked at
    };

    explicit HeaderWatch(int limit) : m_limit(limit) {}

    // Takes the next bytes of the answer; the state after them.
    State feed(const QByteArray &bytes);
    State state() const { return m_state; }
    // Headers that have ended so far (interim ones included).
    int ended() const { return m_ended; }

private:
    int m_limit;
    State m_state = State::Header;
    // The header being read, at most one byte past the limit.
    QByteArray m_header;
    int m_ended = 0;
};

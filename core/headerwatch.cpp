#include "headerwatch.h"

namespace {

// Where the header in `header` ends (just past its empty line), looking from `from`; -1 when it has
// not ended yet.
int headerEnd(const QByteArray &header, int from)
{
    for (int at = qMax(0, from); at < header.size(); ++at) {
        if (header.at(at) != '\n')
            continue;
        // A line feed that follows a line feed, alone or with a carriage return between them.
        if (at >= 1 && header.at(at - 1) == '\n')
            return at + 1;
        if (at >= 2 && header.at(at - 1) == '\r' && header.at(at - 2) == '\n')
            return at + 1;
    }
    return -1;
}

} // namespace

HeaderWatch::State HeaderWatch::feed(const QByteArray &bytes)
{
    int at = 0;
    while (m_state == State::Header && at < bytes.size()) {
        const int start = m_header.size();
        // One byte past the limit at most: enough to tell a header too long.
        m_header += bytes.mid(at, m_limit + 1 - start);
        const int end = headerEnd(m_header, start);
        if (end > m_limit || (end < 0 && m_header.size() > m_limit)) {
            m_state = State::TooLong;
            break;
        }
        if (end < 0)
            break;
        // An interim answer ("HTTP/1.1 100 Continue") has another header behind it.
        const int space = m_header.indexOf(' ');
        const bool interim =
            m_header.startsWith("HTTP/") && space > 0 && space + 1 < end && m_header.at(space + 1) == '1';
        at += end - start;
        m_header.clear();
        ++m_ended;
        if (!interim)
            m_state = State::Body;
    }
    return m_state;
}

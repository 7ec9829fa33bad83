#include "answerreader.h"

#include <cstring>

namespace {

// The first bytes of every HTTP/1.x status line.
const char kVersionPrefix[] = "HTTP/";
const int kVersionPrefixSize = 5;
// The most hexadecimal digits of a chunk size (more would not fit in 64 bits).
const int kMaxChunkDigits = 15;

QByteArray withoutLineEnd(QByteArray line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

AnswerReader::AnswerReader(bool noBody, qint64 maxFromServer) : m_noBody(noBody), m_max(maxFromServer) {}

int AnswerReader::feed(const char *bytes, int size, qint64 room, QByteArray *body)
{
    if (m_state != State::Header && m_state != State::Body)
        return 0;
    // One byte past the limit at most: enough to tell an answer too long.
    const int usable = int(qMin<qint64>(size, m_max - m_fromServer + 1));
    int at = 0;
    bool full = false;
    while (!full && at < usable && (m_state == State::Header || m_state == State::Body)) {
        switch (m_stage) {
        case Stage::Length:
        case Stage::UntilClose:
        case Stage::ChunkData: {
            qint64 take = qMin<qint64>(usable - at, room);
            if (m_stage != Stage::UntilClose)
                take = qMin(take, m_remaining);
            if (take <= 0) {
                full = true;
                break;
            }
            body->append(bytes + at, int(take));
            at += int(take);
            room -= take;
            m_remaining -= take;
            if (m_stage == Stage::Length && m_remaining == 0)
                m_state = State::Done;
            else if (m_stage == Stage::ChunkData && m_remaining == 0)
                m_stage = Stage::ChunkEnd;
            break;
        }
        default: {
            // A status line starts at once, after stray line ends at most (as browsers take them).
            if (m_stage == Stage::Status && m_line.isEmpty() && (bytes[at] == '\r' || bytes[at] == '\n')) {
                ++at;
                continue;
            }
            const char *lineEnd =
                static_cast<const char *>(std::memchr(bytes + at, '\n', size_t(usable - at)));
            const int take = lineEnd ? int(lineEnd - (bytes + at)) + 1 : usable - at;
            m_blockBytes += take;
            if (m_blockBytes > kMaxHeaderBytes) {
                m_state = State::TooLong;
                at += take;
                break;
            }
            m_line.append(bytes + at, take);
            at += take;
            if (m_stage == Stage::Status && m_line.size() >= kVersionPrefixSize &&
                !m_line.startsWith(kVersionPrefix)) {
                m_state = State::Broken;
                break;
            }
            if (lineEnd) {
                const QByteArray line = withoutLineEnd(m_line);
                m_line.clear();
                takeLine(line);
            }
            break;
        }
        }
    }
    m_fromServer += at;
    if (m_fromServer > m_max)
        m_state = State::TooMuch;
    return at;
}

void AnswerReader::takeLine(const QByteArray &line)
{
    switch (m_stage) {
    case Stage::Status: {
        // "HTTP/1.1 200 OK": the version, a blank, three digits, and the phrase after a blank.
        const QList<QByteArray> parts = line.split(' ');
        bool ok = false;
        const int status = parts.value(1).toInt(&ok);
        if (!line.startsWith(kVersionPrefix) || parts.size() < 2 || parts.value(1).size() != 3 || !ok ||
            status < 100) {
            m_state = State::Broken;
            return;
        }
        m_status = status;
        m_reason = line.mid(parts.at(0).size() + parts.at(1).size() + 2);
        m_fields.clear();
        m_stage = Stage::Fields;
        return;
    }
    case Stage::Fields: {
        if (line.isEmpty()) {
            headerEnded();
            return;
        }
        // A line that starts with a blank goes on with the field before it.
        if (isBlank(line.at(0))) {
            if (!m_fields.isEmpty())
                m_fields.last().second += ' ' + line.trimmed();
            return;
        }
        const int colon = line.indexOf(':');
        // A line without a name is not a field; it is passed over, as the network layer does.
        if (colon <= 0 || isBlank(line.at(colon - 1)))
            return;
        m_fields.append({line.left(colon), line.mid(colon + 1).trimmed()});
        return;
    }
    case Stage::ChunkSize: {
        // The size in hexadecimal, maybe with extensions after ";", which mean nothing here.
        const QByteArray digits =
            line.left(line.indexOf(';') < 0 ? line.size() : line.indexOf(';')).trimmed();
        bool ok = !digits.isEmpty() && digits.size() <= kMaxChunkDigits;
        for (char c : digits)
            ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
        if (!ok) {
            m_state = State::Broken;
            return;
        }
        m_remaining = digits.toLongLong(&ok, 16);
        m_blockBytes = 0;
        m_stage = m_remaining == 0 ? Stage::Trailer : Stage::ChunkData;
        return;
    }
    case Stage::ChunkEnd:
        // The line end after a chunk's data, nothing else.
        if (!line.isEmpty()) {
            m_state = State::Broken;
            return;
        }
        m_blockBytes = 0;
        m_stage = Stage::ChunkSize;
        return;
    case Stage::Trailer:
        if (line.isEmpty())
            m_state = State::Done;
        return;
    default:
        return;
    }
}

void AnswerReader::headerEnded()
{
    m_blockBytes = 0;
    if (m_status < 200) {
        // An interim answer ("100 Continue") has the real one behind it; a switch of protocols was not
        // asked for.
        if (m_status == 101) {
            m_state = State::Broken;
            return;
        }
        m_stage = Stage::Status;
        m_status = 0;
        m_reason.clear();
        m_fields.clear();
        return;
    }
    if (m_noBody || m_status == 204 || m_status == 304) {
        m_state = State::Done;
        return;
    }
    QByteArray transferEncoding;
    qint64 length = -1;
    for (const auto &field : qAsConst(m_fields)) {
        const QByteArray name = field.first.toLower();
        if (name == "transfer-encoding") {
            transferEncoding += ',' + field.second.toLower();
        } else if (name == "content-length") {
            bool ok = false;
            const qint64 value = field.second.toLongLong(&ok);
            // Lengths that are no number, or that disagree, leave the body's end unknown.
            if (!ok || value < 0 || (length >= 0 && value != length)) {
                m_state = State::Broken;
                return;
            }
            length = value;
        }
    }
    m_state = State::Body;
    if (!transferEncoding.isEmpty()) {
        // Chunked when it is the last coding; any other ends with the connection.
        const QList<QByteArray> codings = transferEncoding.split(',');
        m_stage = codings.last().trimmed() == "chunked" ? Stage::ChunkSize : Stage::UntilClose;
    } else if (length >= 0) {
        m_stage = Stage::Length;
        m_remaining = length;
        if (length == 0)
            m_state = State::Done;
    } else {
        m_stage = Stage::UntilClose;
    }
}

AnswerReader::State AnswerReader::end()
{
    if (m_state == State::Body && m_stage == Stage::UntilClose)
        m_state = State::Done;
    else if (m_state == State::Header || m_state == State::Body)
        m_state = State::Short;
    return m_state;
}

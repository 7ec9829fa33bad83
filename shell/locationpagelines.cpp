/*
 * Writes and reads the one-line messages the page program and the dialog exchange. The *Line
 * functions each build one message ending in "\n". read and readAnswer parse one line back into a
 * Message or an Answer, and Reader cuts an incoming byte stream into such lines. Byte fields pass
 * through field and unfield as Base64, with "-" for empty. Numbers pass through number or
 * readNumber, which take only the exact forms the writers produce. A line that fails any check
 * gives Message::Unknown, or false, and never a half-filled value.
 */
#include "locationpagelines.h"

#include <cmath>

namespace LocationPageLines {

namespace {

// A decimal number as positionLine writes it: an optional "-", digits with at most one ".", and an
// optional exponent. QByteArray::toDouble alone would also take blanks, "+", "inf" and "nan".
bool readNumber(const QByteArray &text, double *value)
{
    if (text.isEmpty() || text.size() > kMaxNumberBytes)
        return false;
    // Only "-" is skipped as a sign: "+1" meets "+" first, counts no digit and fails.
    int at = text.startsWith('-') ? 1 : 0;
    int digits = 0;
    bool point = false;
    // The mantissa is digits with at most one point anywhere, so ".5" and "5." pass. In "1.2.3"
    // the second point ends the loop and then fails the exponent test.
    for (; at < text.size(); ++at) {
        const char c = text.at(at);
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && !point)
            point = true;
        else
            break;
    }
    // A lone "-" or "." has no digit.
    if (digits == 0)
        return false;
    // Whatever is left must be a whole exponent. For example, "1e-05" is 'e', then a sign, then
    // two digits, ending at the end of the text.
    if (at < text.size()) {
        if (text.at(at) != 'e' && text.at(at) != 'E')
            return false;
        ++at;
        if (at < text.size() && (text.at(at) == '-' || text.at(at) == '+'))
            ++at;
        int exponentDigits = 0;
        for (; at < text.size() && text.at(at) >= '0' && text.at(at) <= '9'; ++at)
            ++exponentDigits;
        // Three exponent digits cover every finite double. "1e", "1e+" and "1e5x" fail here, while
        // "1e400" passes and is refused below as infinite.
        if (exponentDigits == 0 || exponentDigits > 3 || at != text.size())
            return false;
    }
    bool ok = false;
    *value = text.toDouble(&ok);
    return ok && std::isfinite(*value);
}

// At most kMaxTextChars characters, never half of a surrogate pair.
QString cutText(const QString &text)
{
    if (text.size() <= kMaxTextChars)
        return text;
    int keep = kMaxTextChars;
    // A high surrogate at the last kept place would leave half a pair: with 300, a high surrogate
    // at index 299 keeps 299 characters and drops the whole pair.
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep);
}

// Base64 has no blank, so a field never splits the line, and empty bytes get "-" because unfield
// refuses an empty field.
QByteArray field(const QByteArray &bytes)
{
    return bytes.isEmpty() ? QByteArrayLiteral("-") : bytes.toBase64();
}

// A field as written by `field`; false when it is none (or decodes to more than `limit` bytes).
bool unfield(const QByteArray &text, int limit, QByteArray *bytes)
{
    if (text == "-") {
        bytes->clear();
        return true;
    }
    // Base64 of limit bytes takes (limit + 2) / 3 * 4 characters, for example 344 for 256, so an
    // oversized field fails before it is decoded.
    if (text.isEmpty() || text.size() > (limit + 2) / 3 * 4)
        return false;
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // Empty has the single spelling "-", so a Base64 text that decodes to nothing is refused.
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() > limit)
        return false;
    *bytes = decoded.decoded;
    return true;
}

// Comparing with the printed value keeps only plain decimal: "007" and "+7" both parse to 7 but
// print "7", so they fail.
bool number(const QByteArray &text, quint64 *value)
{
    bool ok = false;
    *value = text.toULongLong(&ok);
    return ok && text == QByteArray::number(*value);
}

} // namespace

Message read(const QByteArray &line)
{
    Message message;
    // Without a blank, the whole line is the word and rest is empty, so "escape" gives word
    // "escape".
    const int space = line.indexOf(' ');
    const QByteArray word = space < 0 ? line : line.left(space);
    const QByteArray rest = space < 0 ? QByteArray() : line.mid(space + 1);
    if (word == "window") {
        bool ok = false;
        const quint64 id = rest.toULongLong(&ok);
        // The id must be non-zero and written plainly: "window 0" and "window 012" stay Unknown.
        if (ok && id != 0 && rest == QByteArray::number(id)) {
            message.kind = Message::Window;
            message.window = id;
        }
    } else if (word == "loaded") {
        if (rest == "1" || rest == "0") {
            message.kind = Message::Loaded;
            message.ok = rest == "1";
        }
    } else if (word == "position") {
        // The page cleans what the user types, but a lone "-" or a script's own call can still bring a
        // value that is no place; it never becomes a point.
        const QList<QByteArray> values = rest.split(' ');
        double lng = 0.0;
        double lat = 0.0;
        // Exactly one blank between the two numbers: "1  2" splits into three values and fails.
        // The bounds include their ends, so "180 -90" is a point and "180.5 0" is not.
        if (values.size() == 2 && readNumber(values.at(0), &lng) && readNumber(values.at(1), &lat) &&
            std::fabs(lng) <= 180.0 && std::fabs(lat) <= 90.0) {
            message.kind = Message::Position;
            message.longitude = lng;
            message.latitude = lat;
        }
    } else if (word == "alert") {
        // An alert takes whatever follows, even nothing. A character takes at most four UTF-8
        // bytes, so 1204 bytes still decode to at least 300 characters before cutText.
        message.kind = Message::Alert;
        // Only the start of a long line is decoded.
        message.text = cutText(QString::fromUtf8(rest.left(4 * kMaxTextChars + 4)));
    } else if (word == "escape" && space < 0) {
        message.kind = Message::Escape;
    } else if (word == "fetch") {
        const QList<QByteArray> values = rest.split(' ');
        Fetch fetch;
        QByteArray url;
        // value() gives an empty array for a missing field, so the method is safe to read before
        // the size test.
        const QByteArray method = values.value(1);
        // The five fields are id, method, address, content type and body. The address must decode
        // to something, so "-" fails, while the content type (at most 256 bytes) and the body may
        // be "-".
        if (values.size() == 5 && number(values.at(0), &fetch.id) &&
            (method == "GET" || method == "POST" || method == "HEAD") &&
            unfield(values.at(2), kMaxUrlBytes, &url) && !url.isEmpty() &&
            unfield(values.at(3), 256, &fetch.contentType) &&
            unfield(values.at(4), kMaxRequestBodyBytes, &fetch.body)) {
            fetch.method = method;
            fetch.url = QUrl::fromEncoded(url, QUrl::StrictMode);
            // Fields that all decoded still give Unknown when the address is no valid URL in
            // strict mode.
            if (fetch.url.isValid()) {
                message.kind = Message::Request;
                message.fetch = fetch;
            }
        }
    }
    return message;
}

QByteArray windowLine(quint64 window)
{
    return "window " + QByteArray::number(window) + '\n';
}

QByteArray loadedLine(bool ok)
{
    return ok ? QByteArrayLiteral("loaded 1\n") : QByteArrayLiteral("loaded 0\n");
}

QByteArray positionLine(double longitude, double latitude)
{
    // 17 significant digits with 'g' read back as the same double, in forms readNumber takes, such
    // as "-12.5" or "1.0000000000000001e-05".
    return "position " + QByteArray::number(longitude, 'g', 17) + ' ' +
           QByteArray::number(latitude, 'g', 17) + '\n';
}

QByteArray alertLine(const QString &text)
{
    QByteArray bytes = cutText(text).toUtf8();
    // The cut comes before the replacement, and blanks keep the character count, so read's own cut
    // finds at most kMaxTextChars.
    bytes.replace('\n', ' ').replace('\r', ' ');
    return "alert " + bytes + '\n';
}

QByteArray escapeLine()
{
    return QByteArrayLiteral("escape\n");
}

QByteArray fetchLine(const Fetch &fetch)
{
    // The field order matches read's five values after "fetch".
    return "fetch " + QByteArray::number(fetch.id) + ' ' + fetch.method + ' ' + field(fetch.url.toEncoded()) +
           ' ' + field(fetch.contentType) + ' ' + field(fetch.body) + '\n';
}

QByteArray answerLine(const Answer &answer)
{
    // The field order matches readAnswer's six values. An empty location encodes to nothing and is
    // written as "-".
    return "answer " + QByteArray::number(answer.id) + ' ' + QByteArray::number(answer.status) + ' ' +
           field(answer.contentType) + ' ' + field(answer.location.toEncoded()) + ' ' + field(answer.body) +
           '\n';
}

bool readAnswer(const QByteArray &line, Answer *answer)
{
    const QList<QByteArray> values = line.split(' ');
    quint64 status = 0;
    QByteArray location;
    Answer read;
    // Everything goes into a local Answer and is copied out only when every field passed, so
    // *answer is untouched on false.
    if (values.size() != 6 || values.at(0) != "answer" || !number(values.at(1), &read.id) ||
        !number(values.at(2), &status) || status > 999 || !unfield(values.at(3), 256, &read.contentType) ||
        !unfield(values.at(4), kMaxUrlBytes, &location) ||
        !unfield(values.at(5), kMaxAnswerBodyBytes, &read.body))
        return false;
    // The status was checked to be at most 999, so the cast keeps it exactly.
    read.status = int(status);
    read.location = QUrl::fromEncoded(location, QUrl::StrictMode);
    *answer = read;
    return true;
}

// m_pending and m_skipping carry a line across calls. For example, with a bound of 4, feeding
// "abcdef\nxy" drops "abcdef" and keeps "xy", and then "z\n" yields "xyz". "\n\n" yields two empty
// lines.
QList<QByteArray> Reader::feed(const QByteArray &data)
{
    QList<QByteArray> lines;
    int start = 0;
    while (start < data.size()) {
        const int end = data.indexOf('\n', start);
        const int stop = end < 0 ? data.size() : end;
        if (!m_skipping) {
            // The test comes before the append, so m_pending never grows past m_maxLineBytes.
            // Pending "xy" plus an incoming "abc" is 5 > 4 and drops the line.
            if (m_pending.size() + (stop - start) > m_maxLineBytes) {
                // Too long for a line of the page program's: dropped up to its line end.
                m_pending.clear();
                m_skipping = true;
                // Each too-long line counts once, since a skipped line never comes back through
                // this branch.
                ++m_dropped;
            } else {
                m_pending.append(data.constData() + start, stop - start);
            }
        }
        // Without a line end, the piece stays pending for the next feed.
        if (end < 0)
            break;
        if (!m_skipping)
            lines << m_pending;
        m_pending.clear();
        // A line end ends a skip, so the next line starts fresh.
        m_skipping = false;
        start = end + 1;
    }
    return lines;
}

} // namespace LocationPageLines

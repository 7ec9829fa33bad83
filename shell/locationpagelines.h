#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <QUrl>

// The lines the page program OrvLocationPage writes to the location dialog over its standard output,
// one message a line: "window <X window id>", "loaded 1" or "loaded 0", "position <longitude>
// <latitude>", "alert <text>", "escape", and "fetch <id> <method> <address> <content type> <body>" for
// each request of the page, which the dialog's door answers on the program's standard input with
// "answer <id> <status> <content type> <location> <body>" (status 0: nothing came). Address, content
// type, location and body are in Base64, "-" when empty. Written and read here only, without widgets,
// so both programs and the fuzz target share them.
namespace LocationPageLines {

// A line longer than this (in bytes, without its line end) is no line of the page program's: it is
// dropped whole.
constexpr int kMaxLineBytes = 1 << 20;
// An alert's text is cut to this many characters, by the writer and again by the reader.
constexpr int kMaxTextChars = 300;
// A coordinate is written in at most this many bytes.
constexpr int kMaxNumberBytes = 32;
// A request's address and body, at most.
constexpr int kMaxUrlBytes = 8192;
constexpr int kMaxRequestBodyBytes = 64 * 1024;
// An answer's body, at most (decoded), and the longest answer line the page program reads.
constexpr int kMaxAnswerBodyBytes = 2 * 1024 * 1024;
constexpr int kMaxAnswerLineBytes = kMaxAnswerBodyBytes / 3 * 4 + 4 * kMaxUrlBytes + 1024;

// One request of the page.
struct Fetch
{
    quint64 id = 0;
    QByteArray method; // GET, POST or HEAD
    QUrl url;
    QByteArray contentType;
    QByteArray body;
};

// The door's answer to one request.
struct Answer
{
    quint64 id = 0;
    int status = 0; // the HTTP status; 0: the request got nothing
    QByteArray contentType;
    QUrl location;
    QByteArray body;
};

struct Message
{
    enum Kind
    {
        Unknown,  // no line of the page program's, or one whose values are no good
        Window,   // `window`: the page's X window (never 0)
        Loaded,   // `ok`: the page loaded
        Position, // `longitude`, `latitude`: finite, within ±180 and ±90, each written as a plain
                  // decimal number ("-12.5", "1.0000000000000001e-05"): no blanks, no sign "+", no
                  // "inf", "nan" or hexadecimal
        Alert,    // `text`: the page's alert, on one line, at most kMaxTextChars characters
        Escape,   // the user pressed Escape in the page
        Request,  // `fetch`: a request of the page, within the bounds above
    };
    Kind kind = Unknown;
    quint64 window = 0;
    bool ok = false;
    double longitude = 0.0;
    double latitude = 0.0;
    QString text;
    Fetch fetch;
};

// One line, without its line end.
Message read(const QByteArray &line);

QByteArray windowLine(quint64 window);
QByteArray loadedLine(bool ok);
// Full precision, so the point read back is the point written.
QByteArray positionLine(double longitude, double latitude);
// Line ends in the text become blanks: an alert cannot write a line of its own. The text is cut to
// kMaxTextChars characters.
QByteArray alertLine(const QString &text);
QByteArray escapeLine();
QByteArray fetchLine(const Fetch &fetch);
QByteArray answerLine(const Answer &answer);
// An answer line (without its line end); false when it is none.
bool readAnswer(const QByteArray &line, Answer *answer);

// Cuts the program's output into whole lines as it arrives in pieces; what is kept between pieces is at
// most the line bound (kMaxLineBytes unless given), and a longer line is dropped up to its line end.
class Reader
{
public:
    explicit Reader(int maxLineBytes = kMaxLineBytes) : m_maxLineBytes(maxLineBytes) {}
    QList<QByteArray> feed(const QByteArray &data);
    int pendingBytes() const { return m_pending.size(); }
    // Lines dropped as too long.
    int dropped() const { return m_dropped; }

private:
    int m_maxLineBytes;
    QByteArray m_pending;
    bool m_skipping = false;
    int m_dropped = 0;
};

} // namespace LocationPageLines

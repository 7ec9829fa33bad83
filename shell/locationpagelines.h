#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The lines the page program OrvLocationPage writes to the location dialog over its standard output,
// one message a line: "window <X window id>", "loaded 1" or "loaded 0", "position <longitude>
// <latitude>", "alert <text>", "escape". Written and read here only, without widgets, so both programs
// and the fuzz target share them.
namespace LocationPageLines {

// A line longer than this (in bytes, without its line end) is no line of the page program's: it is
// dropped whole.
constexpr int kMaxLineBytes = 1 << 20;
// An alert's text is cut to this many characters, by the writer and again by the reader.
constexpr int kMaxTextChars = 300;
// A coordinate is written in at most this many bytes.
constexpr int kMaxNumberBytes = 32;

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
    };
    Kind kind = Unknown;
    quint64 window = 0;
    bool ok = false;
    double longitude = 0.0;
    double latitude = 0.0;
    QString text;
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

// Cuts the program's output into whole lines as it arrives in pieces; what is kept between pieces is at
// most kMaxLineBytes, and a longer line is dropped up to its line end.
class Reader
{
public:
    QList<QByteArray> feed(const QByteArray &data);
    int pendingBytes() const { return m_pending.size(); }
    // Lines dropped as too long.
    int dropped() const { return m_dropped; }

private:
    QByteArray m_pending;
    bool m_skipping = false;
    int m_dropped = 0;
};

} // namespace LocationPageLines

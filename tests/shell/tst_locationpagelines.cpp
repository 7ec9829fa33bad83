// The location dialog's reading of its page program's output: the output cut at every offset reads as
// the same messages, a line beyond the bound is dropped whole (its tail never read as a line of its
// own), values that are no window or no place are refused, numbers are read only as written, and an
// alert's text is cut to a few hundred characters.

#include "locationpagelines.h"

#include <QtTest>

using LocationPageLines::Message;

namespace {

// What the reader makes of `data` fed in pieces of `piece` bytes: one word per message, with its values.
QStringList readInPieces(const QByteArray &data, int piece)
{
    LocationPageLines::Reader reader;
    QStringList messages;
    for (int at = 0; at < data.size(); at += piece) {
        for (const QByteArray &line : reader.feed(data.mid(at, piece))) {
            const Message message = LocationPageLines::read(line);
            switch (message.kind) {
            case Message::Window:
                messages << QStringLiteral("window %1").arg(message.window);
                break;
            case Message::Loaded:
                messages << QStringLiteral("loaded %1").arg(message.ok);
                break;
            case Message::Position:
                messages << QStringLiteral("position %1 %2")
                                .arg(message.longitude, 0, 'g', 12)
                                .arg(message.latitude, 0, 'g', 12);
                break;
            case Message::Alert:
                messages << QStringLiteral("alert ") + message.text;
                break;
            case Message::Escape:
                messages << QStringLiteral("escape");
                break;
            case Message::Unknown:
                messages << QStringLiteral("refused");
                break;
            }
        }
    }
    return messages;
}

} // namespace

class TestLocationPageLines : public QObject
{
    Q_OBJECT

private slots:
    void outputInPieces_data();
    void outputInPieces();
};

void TestLocationPageLines::outputInPieces_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("messages");
    const QByteArray huge(LocationPageLines::kMaxLineBytes + 10, 'x');
    QTest::newRow("what the page program writes")
        << LocationPageLines::windowLine(41943046) + LocationPageLines::positionLine(116.2317, 39.5427) +
               LocationPageLines::alertLine(QStringLiteral("no place\nfound")) +
               LocationPageLines::loadedLine(true) + LocationPageLines::escapeLine()
        << QStringList{"window 41943046", "position 116.2317 39.5427", "alert no place found", "loaded 1",
                       "escape"};
    QTest::newRow("no window, no place")
        << QByteArray("window 0\nwindow -1\nwindow 12abc\nposition - 3\nposition nan 1\nposition 181 0\n"
                      "position 1 91\nposition 1 2 3\nloaded 2\nescape now\nhello\n")
        << QStringList(QVector<QString>(11, QStringLiteral("refused")).toList());
    // Only numbers as the page program writes them: what a looser reading would take (blanks, a
    // sign "+", hexadecimal, a huge exponent) is refused.
    QTest::newRow("numbers written otherwise")
        << QByteArray("position +1 2\nposition 1 \t2\nposition 0x10 2\nposition 1e5000 2\nposition 1,5 2\n"
                      "position 1 2 \nposition 1e 2\nposition -.e1 2\nposition 1.2.3 4\nposition 1 -\n"
                      "position 1.5e+01 -.25\nposition -0.000010000000000000001 8.\n")
        << (QStringList(QVector<QString>(10, QStringLiteral("refused")).toList())
            << QStringLiteral("position 15 -0.25") << QStringLiteral("position -1e-05 8"));
    // A page's alert is data to show in a line of the dialog: a few hundred characters, however long
    // the script's text.
    QTest::newRow("a long alert, as written")
        << LocationPageLines::alertLine(QString(1000, QLatin1Char('a')))
        << QStringList{"alert " + QString(LocationPageLines::kMaxTextChars, QLatin1Char('a'))};
    QTest::newRow("a long alert of another writer")
        << "alert " + QByteArray(5000, 'b') + '\n'
        << QStringList{"alert " + QString(LocationPageLines::kMaxTextChars, QLatin1Char('b'))};
    QTest::newRow("a line beyond the bound, whose tail is a position")
        << "alert " + huge + "position 10 20\nposition 1 2\n"
        << QStringList{"position 1 2"};
    QTest::newRow("a line beyond the bound, never ended") << "alert " + huge << QStringList();
    QTest::newRow("a line just within the bound")
        << "alert " + QByteArray(LocationPageLines::kMaxLineBytes - 6, 'y') + "\nescape\n"
        << QStringList{"alert " + QString(LocationPageLines::kMaxTextChars, QLatin1Char('y')), "escape"};
}

void TestLocationPageLines::outputInPieces()
{
    QFETCH(QByteArray, output);
    QFETCH(QStringList, messages);
    for (int piece : {1, 2, 7, 64, 4096, output.size()}) {
        if (piece == 1 && output.size() > 4096)
            continue;
        QCOMPARE(readInPieces(output, piece), messages);
    }
}

QTEST_GUILESS_MAIN(TestLocationPageLines)
#include "tst_locationpagelines.moc"

// The location dialog's reading of its page program's output: the output cut at every offset reads as
// the same messages, a line beyond the bound is dropped whole (its tail never read as a line of its
// own), values that are no window or no place are refused, numbers are read only as written, an
// alert's text is cut to a few hundred characters, and the page's requests and the door's answers read
// back as written, within their bounds.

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
            case Message::Request:
                messages << QStringLiteral("fetch %1 %2 %3 %4 %5")
                                .arg(message.fetch.id)
                                .arg(QString::fromLatin1(message.fetch.method), message.fetch.url.toString(),
                                     QString::fromLatin1(message.fetch.contentType),
                                     QString::fromLatin1(message.fetch.body));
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
    void answersReadBackWithinTheirBounds();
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
    LocationPageLines::Fetch fetch;
    fetch.id = 7;
    fetch.method = "POST";
    fetch.url = QUrl(QStringLiteral("https://api.map.example/x?a=1 2"));
    fetch.contentType = "text/plain";
    fetch.body = "KBDPR:30\nline two";
    LocationPageLines::Fetch get;
    get.id = 8;
    get.method = "GET";
    get.url = QUrl(QStringLiteral("http://tiles.example/1/2/3.png"));
    QTest::newRow("requests of the page")
        << LocationPageLines::fetchLine(fetch) + LocationPageLines::fetchLine(get)
        << QStringList{"fetch 7 POST https://api.map.example/x?a=1 2 text/plain KBDPR:30\nline two",
                       "fetch 8 GET http://tiles.example/1/2/3.png  "};
    QTest::newRow("no request")
        << QByteArray("fetch 1 PUT aHR0cDovL3gv - -\nfetch x GET aHR0cDovL3gv - -\nfetch 1 GET - - -\n"
                      "fetch 1 GET aHR0cDovL3gv - -  \nfetch 1 GET !!!! - -\nfetch 1 GET aHR0cDovL3gv -\n") +
               "fetch 1 POST aHR0cDovL3gv - " +
               QByteArray(LocationPageLines::kMaxRequestBodyBytes + 1, 'b').toBase64() + '\n'
        << QStringList(QVector<QString>(7, QStringLiteral("refused")).toList());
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

void TestLocationPageLines::answersReadBackWithinTheirBounds()
{
    // The door's answers, as the page program reads them off its input in pieces.
    LocationPageLines::Answer answer;
    answer.id = 42;
    answer.status = 302;
    answer.contentType = "text/html; charset=utf-8";
    answer.location = QUrl(QStringLiteral("https://api.map.example/next"));
    answer.body = QByteArray(LocationPageLines::kMaxAnswerBodyBytes, 'z');
    LocationPageLines::Answer nothing;
    nothing.id = 43;
    const QByteArray written = LocationPageLines::answerLine(answer) +
                               LocationPageLines::answerLine(nothing) + "answer 44 200 - - " +
                               QByteArray(LocationPageLines::kMaxAnswerBodyBytes + 1, 'y').toBase64() +
                               "\nanswer 45 1000 - - -\nanswer 46 200 - -\n";
    LocationPageLines::Reader reader(LocationPageLines::kMaxAnswerLineBytes);
    QList<LocationPageLines::Answer> read;
    int refused = 0;
    for (int at = 0; at < written.size(); at += 65536)
        for (const QByteArray &line : reader.feed(written.mid(at, 65536))) {
            LocationPageLines::Answer one;
            if (LocationPageLines::readAnswer(line, &one))
                read << one;
            else
                ++refused;
        }
    QCOMPARE(read.size(), 2);
    QCOMPARE(refused, 3);
    QCOMPARE(read.at(0).id, quint64(42));
    QCOMPARE(read.at(0).status, 302);
    QCOMPARE(read.at(0).contentType, answer.contentType);
    QCOMPARE(read.at(0).location, answer.location);
    QCOMPARE(read.at(0).body, answer.body);
    QCOMPARE(read.at(1).id, quint64(43));
    QCOMPARE(read.at(1).status, 0);
    QVERIFY(read.at(1).body.isEmpty());
}

QTEST_GUILESS_MAIN(TestLocationPageLines)
#include "tst_locationpagelines.moc"

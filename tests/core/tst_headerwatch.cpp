// The checked fetch's watch over the header of a server's answer: where a header ends (CRLF or bare line
// feeds), interim answers followed by their final header, the limit, and a body never looked at; each
// answer fed whole, split at every offset, and a byte at a time.

#include "headerwatch.h"

#include <QtTest>

Q_DECLARE_METATYPE(HeaderWatch::State)

namespace {

// With this limit the header in "header at the limit" is exactly full: 17 bytes of status line, 3
// of "X: ", 40 of value and 4 of line ends make 64; 41 bytes of value make 65.
constexpr int kLimit = 64;

// Feeds the pieces in order to a fresh watch and passes back its ended() count. Rows expect 1
// after one final header, 2 after an interim answer and its final header, and 0 when no header has
// ended.
HeaderWatch::State fed(const QList<QByteArray> &pieces, int *ended)
{
    HeaderWatch watch(kLimit);
    for (const QByteArray &piece : pieces)
        watch.feed(piece);
    *ended = watch.ended();
    return watch.state();
}

} // namespace

class TestHeaderWatch : public QObject
{
    Q_OBJECT

private slots:
    void answersInAnyPieces_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<HeaderWatch::State>("state");
        QTest::addColumn<int>("ended");
        const auto body = HeaderWatch::State::Body;
        const auto header = HeaderWatch::State::Header;
        const auto tooLong = HeaderWatch::State::TooLong;
        QTest::newRow("CRLF") << QByteArray("HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody") << body << 1;
        QTest::newRow("bare line feeds")
            << QByteArray("HTTP/1.0 302 Found\nLocation: /x\n\nbody") << body << 1;
        QTest::newRow("line feed, then CRLF") << QByteArray("HTTP/1.1 200 OK\n\r\nbody") << body << 1;
        QTest::newRow("interim answer, then the final one")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n") << body << 2;
        QTest::newRow("interim answer only")
            << QByteArray("HTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 2") << header << 1;
        // Once the final header has ended, later empty lines and even a status line are body, so
        // ended stays 1.
        QTest::newRow("empty lines in the body are body")
            << QByteArray("HTTP/1.1 200 OK\r\n\r\n\r\n\r\nHTTP/1.1 100 x\r\n\r\n") << body << 1;
        QTest::newRow("header not ended yet") << QByteArray("HTTP/1.1 200 OK\r\nA: b\r\n") << header << 0;
        // 64 bytes with its empty line, then one more.
        QTest::newRow("header at the limit")
            << QByteArray("HTTP/1.1 200 OK\r\nX: " + QByteArray(40, 'a') + "\r\n\r\nbody") << body << 1;
        QTest::newRow("header past the limit")
            << QByteArray("HTTP/1.1 200 OK\r\nX: " + QByteArray(41, 'a') + "\r\n\r\nbody") << tooLong << 0;
        QTest::newRow("header that never ends")
            << QByteArray("HTTP/1.1 200 OK\r\nX: " + QByteArray(4000, 'a')) << tooLong << 0;
        // The interim header ends (ended is 1), then the second header alone reaches 17+3+60 = 80
        // bytes with no end in sight.
        QTest::newRow("second header past the limit")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nX: " + QByteArray(60, 'a'))
            << tooLong << 1;
    }

    void answersInAnyPieces()
    {
        QFETCH(QByteArray, answer);
        QFETCH(HeaderWatch::State, state);
        QFETCH(int, ended);
        // seen starts at -1, a value no row expects.
        int seen = -1;
        QCOMPARE(fed({answer}, &seen), state);
        QCOMPARE(seen, ended);
        // split runs from 0 through the full size, so an empty first piece and an empty second
        // piece are both fed.
        for (int split = 0; split <= answer.size(); ++split) {
            QCOMPARE(fed({answer.left(split), answer.mid(split)}, &seen), state);
            QCOMPARE(seen, ended);
        }
        QList<QByteArray> bytes;
        // One byte per piece makes every line end, CRLF included, arrive split across separate
        // feeds.
        for (char c : answer)
            bytes << QByteArray(1, c);
        QCOMPARE(fed(bytes, &seen), state);
        QCOMPARE(seen, ended);
    }
};

QTEST_GUILESS_MAIN(TestHeaderWatch)
#include "tst_headerwatch.moc"

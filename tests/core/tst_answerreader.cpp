// The checked fetch's reader of a server's answer: where a header ends (CRLF or bare line feeds), interim
// answers followed by their final header, the body by its length, in chunks or up to the end of the
// connection, and every bound (a header, a chunk-size line, the trailer, the whole answer); each answer
// fed whole, split at every offset, and a byte at a time, with room for the body and with little room.

#include "answerreader.h"

#include <QtTest>

Q_DECLARE_METATYPE(AnswerReader::State)

namespace {

// The whole answer's bound of the table's answers, and of the test of that bound.
constexpr qint64 kTableWhole = 1 << 20;
constexpr qint64 kWhole = 4096;

struct Read
{
    AnswerReader::State state;
    int status;
    QByteArray body;
};

// Feeds `pieces` as a connection would bring them, taking the body `room` bytes at a time (what the
// reader leaves is offered again, as the connection keeps it); `ended`: the connection ends after them.
Read fed(const QList<QByteArray> &pieces, bool noBody, bool ended, qint64 room = 1 << 20)
{
    AnswerReader reader(noBody, kTableWhole);
    QByteArray body;
    QByteArray waiting;
    for (const QByteArray &piece : pieces) {
        waiting += piece;
        for (;;) {
            QByteArray taken;
            const int used = reader.feed(waiting, room, &taken);
            body += taken;
            waiting.remove(0, used);
            if (used == 0 || waiting.isEmpty())
                break;
        }
    }
    if (ended && waiting.isEmpty())
        reader.end();
    return {reader.state(), reader.status(), body};
}

} // namespace

class TestAnswerReader : public QObject
{
    Q_OBJECT

private slots:
    void answersInAnyPieces_data();
    void answersInAnyPieces();
    void fieldsAsSent();
    void nothingPastTheWholeBound();
};

void TestAnswerReader::answersInAnyPieces_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("noBody"); // the answer to a HEAD request
    QTest::addColumn<bool>("ended");  // the connection ends after the bytes
    QTest::addColumn<AnswerReader::State>("state");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    using S = AnswerReader::State;
    // A line one byte longer than a header may be.
    const QByteArray longLine(AnswerReader::kMaxHeaderBytes + 1, 'a');
    // The bytes of the header below besides its field's value: status line, "X: ", two line ends.
    const int framing = 24;
    // Headers and their ends.
    QTest::newRow("CRLF, length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody") << false
                                  << false << S::Done << 200 << QByteArray("body");
    QTest::newRow("bare line feeds, up to the end") << QByteArray("HTTP/1.0 302 Found\nLocation: /x\n\nbody")
                                                    << false << true << S::Done << 302 << QByteArray("body");
    QTest::newRow("up to the end, not ended yet")
        << QByteArray("HTTP/1.1 200 OK\r\n\r\nbo") << false << false << S::Body << 200 << QByteArray("bo");
    QTest::newRow("interim answers, then the final one")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Hints\r\nLink: x\r\n\r\n"
                      "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
        << false << false << S::Done << 200 << QByteArray("ok");
    QTest::newRow("interim answer only") << QByteArray("HTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 2") << false
                                         << false << S::Header << 0 << QByteArray();
    QTest::newRow("a switch of protocols is not asked for")
        << QByteArray("HTTP/1.1 101 Switching\r\n\r\n") << false << false << S::Broken << 101 << QByteArray();
    QTest::newRow("header not ended when the connection ends")
        << QByteArray("HTTP/1.1 200 OK\r\nA: b\r\n") << false << true << S::Short << 200 << QByteArray();
    QTest::newRow("stray line ends before the status line")
        << QByteArray("\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n") << false << false << S::Done << 204
        << QByteArray();
    // What is not HTTP shows early.
    QTest::newRow("not HTTP") << QByteArray("<html>hello</html>") << false << false << S::Broken << 0
                              << QByteArray();
    QTest::newRow("status no number")
        << QByteArray("HTTP/1.1 2x0 OK\r\n\r\n") << false << false << S::Broken << 0 << QByteArray();
    QTest::newRow("lengths that disagree")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc") << false
        << false << S::Broken << 200 << QByteArray();
    QTest::newRow("length no number") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n") << false
                                      << false << S::Broken << 200 << QByteArray();
    // Bodies by their framing.
    QTest::newRow("length, body cut short") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nbody")
                                            << false << true << S::Short << 200 << QByteArray("body");
    QTest::newRow("what follows the length is not taken")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 200 OK\r\n") << false << false
        << S::Done << 200 << QByteArray("ok");
    QTest::newRow("HEAD: no body whatever the length")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n") << true << false << S::Done << 200
        << QByteArray();
    QTest::newRow("304 has no body") << QByteArray("HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n")
                                     << false << false << S::Done << 304 << QByteArray();
    QTest::newRow("chunked, with an extension and a trailer")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "4;name=x\r\nbody\r\nA\r\n0123456789\r\n0\r\nTrailer: t\r\n\r\n")
        << false << false << S::Done << 200 << QByteArray("body0123456789");
    QTest::newRow("chunked wins over a length")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
                      "2\nok\n0\n\n")
        << false << false << S::Done << 200 << QByteArray("ok");
    QTest::newRow("chunked, the connection ends inside")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nbo") << false << true
        << S::Short << 200 << QByteArray("bo");
    QTest::newRow("chunk size no number")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n") << false << false
        << S::Broken << 200 << QByteArray();
    QTest::newRow("chunk longer than its size")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n") << false << false
        << S::Broken << 200 << QByteArray("ab");
    // The bounds of the lines (the header's fits with its empty line exactly).
    QTest::newRow("header at the limit")
        << QByteArray("HTTP/1.1 200 OK\r\nX: " + longLine.left(AnswerReader::kMaxHeaderBytes - framing) +
                      "\r\n\r\n")
        << false << true << S::Done << 200 << QByteArray();
    QTest::newRow("header past the limit")
        << QByteArray("HTTP/1.1 200 OK\r\nX: " + longLine.left(AnswerReader::kMaxHeaderBytes - framing + 1) +
                      "\r\n\r\n")
        << false << true << S::TooLong << 200 << QByteArray();
    QTest::newRow("header that never ends") << QByteArray("HTTP/1.1 200 OK\r\nX: " + longLine) << false
                                            << false << S::TooLong << 200 << QByteArray();
    QTest::newRow("status line that never ends")
        << QByteArray("HTTP/1.1 200 " + longLine) << false << false << S::TooLong << 0 << QByteArray();
    QTest::newRow("second header past the limit")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nX: " + longLine) << false << false
        << S::TooLong << 200 << QByteArray();
    QTest::newRow("chunk-size line that never ends")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n" + longLine) << false
        << false << S::TooLong << 200 << QByteArray("ok");
    QTest::newRow("trailer that never ends")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nT: " + longLine) << false
        << false << S::TooLong << 200 << QByteArray();
}

void TestAnswerReader::answersInAnyPieces()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, noBody);
    QFETCH(bool, ended);
    QFETCH(AnswerReader::State, state);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    // A long answer is split at fewer offsets: its lines, not its offsets, are what matters.
    const int step = answer.size() > 2000 ? 997 : 1;
    for (qint64 room : {qint64(1) << 20, qint64(3)}) {
        const Read whole = fed({answer}, noBody, ended, room);
        QCOMPARE(whole.state, state);
        QCOMPARE(whole.status, status);
        QCOMPARE(whole.body, body);
        for (int split = 0; split <= answer.size(); split += step) {
            const Read two = fed({answer.left(split), answer.mid(split)}, noBody, ended, room);
            QCOMPARE(two.state, state);
            QCOMPARE(two.body, body);
        }
        if (answer.size() <= 2000) {
            QList<QByteArray> bytes;
            for (char c : answer)
                bytes << QByteArray(1, c);
            const Read single = fed(bytes, noBody, ended, room);
            QCOMPARE(single.state, state);
            QCOMPARE(single.body, body);
        }
    }
}

void TestAnswerReader::fieldsAsSent()
{
    AnswerReader reader(false, kWhole);
    QByteArray body;
    reader.feed(
        QByteArray("HTTP/1.1 404 Not Found Here\r\nContent-Type: text/plain\r\nX-Long: one\r\n two\r\n"
                   "no colon here\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\nContent-Length: 0\r\n\r\n"),
        1024, &body);
    QCOMPARE(reader.state(), AnswerReader::State::Done);
    QCOMPARE(reader.status(), 404);
    QCOMPARE(reader.reason(), QByteArray("Not Found Here"));
    const QList<QPair<QByteArray, QByteArray>> expected{{"Content-Type", "text/plain"},
                                                        {"X-Long", "one two"},
                                                        {"Set-Cookie", "a=1"},
                                                        {"Set-Cookie", "b=2"},
                                                        {"Content-Length", "0"}};
    QCOMPARE(reader.fields(), expected);
}

void TestAnswerReader::nothingPastTheWholeBound()
{
    // Bodies of every framing, each line well within its bound: the whole answer ends one byte past the
    // reader's limit, taking no more than that.
    const QByteArray chunk = QByteArray("100\r\n") + QByteArray(256, 'c') + "\r\n";
    QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    while (chunked.size() < 3 * kWhole)
        chunked += chunk;
    const QList<QByteArray> answers{
        "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + QByteArray(100000, 'x'),
        "HTTP/1.1 200 OK\r\n\r\n" + QByteArray(100000, 'x'),
        chunked,
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray(100000, '0'),
        "HTTP/1.1 100 Continue\r\n\r\n" + QByteArray(100000, '\n'),
    };
    for (const QByteArray &answer : answers) {
        AnswerReader reader(false, kWhole);
        QByteArray body;
        int taken = 0;
        for (int at = 0; at < answer.size() && !reader.failed(); at += 1000)
            taken += reader.feed(answer.mid(at, 1000), 1 << 20, &body);
        QCOMPARE(reader.state(), AnswerReader::State::TooMuch);
        QCOMPARE(reader.fromServer(), kWhole + 1);
        QCOMPARE(taken, int(kWhole + 1));
    }
}

QTEST_GUILESS_MAIN(TestAnswerReader)
#include "tst_answerreader.moc"

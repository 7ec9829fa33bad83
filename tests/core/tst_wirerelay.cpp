#include "wirerelay.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

// The relay of one checked request: what reaches the server through it, and who may use it.
class TestWireRelay : public QObject
{
    Q_OBJECT

private slots:
    void carriesOneConnectionAndNoOther();
};

void TestWireRelay::carriesOneConnectionAndNoOther()
{
    // The server the request was checked for, counting the connections it gets.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket *> arrived;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection())
            arrived << socket;
    });
    WireRelay relay(QHostAddress::LocalHost, server.serverPort(), true, 1 << 20);
    QVERIFY(relay.listen());

    // The network layer's connection: its bytes reach the server, the server's come back.
    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, relay.port());
    QVERIFY(first.waitForConnected(10000));
    first.write("GET / HTTP/1.1\r\nHost: example.org\r\n\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(arrived.first()->bytesAvailable() > 0, 10000);
    QVERIFY(arrived.first()->readAll().startsWith("GET / HTTP/1.1"));
    arrived.first()->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    QTRY_VERIFY_WITH_TIMEOUT(first.bytesAvailable() > 0, 10000);
    QVERIFY(first.readAll().endsWith("ok"));

    // Anyone else on the machine (a guest through its NAT among them) finds the port closed, however
    // often it tries: no second way to the server, no session more.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTcpSocket other;
        other.connectToHost(QHostAddress::LocalHost, relay.port());
        const bool connected = other.waitForConnected(2000);
        if (connected) {
            other.write("GET /other HTTP/1.1\r\n\r\n");
            QTRY_VERIFY_WITH_TIMEOUT(other.state() == QAbstractSocket::UnconnectedState, 10000);
        }
    }
    QCOMPARE(arrived.size(), 1);
    QVERIFY(first.state() == QAbstractSocket::ConnectedState);
    qDeleteAll(arrived);
}

QTEST_GUILESS_MAIN(TestWireRelay)
#include "tst_wirerelay.moc"

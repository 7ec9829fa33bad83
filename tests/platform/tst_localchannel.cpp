// The local channel's two kinds of sender in this process: a request that wants an answer (ends with LF)
// gets the answer decided before its message is handed on, a plain sender that just disconnects is
// taken unanswered as before, and a server that is busy leaves the requester without an answer after
// its bound while the message still arrives. The end signals arrive as a Qt signal, once each.

#include "localchannel.h"
#include "quitsignals.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <future>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Serves this thread's event loop (the server's) until the sender in the other thread is done.
template <typename T> bool waitUntilReady(std::future<T> &future, int timeoutMs = 10000)
{
    QElapsedTimer waited;
    waited.start();
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace

class TestLocalChannel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void requestAndPlainMessage_data();
    void requestAndPlainMessage();
    void busyServerLeavesTheRequestUnanswered();
    void requestThatArrivedWhileTheLoopWasHeldIsTaken();
    void endSignalsArriveOnTheEventLoop();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestLocalChannel::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->path() + QStringLiteral("/channel");
}

void TestLocalChannel::requestAndPlainMessage_data()
{
    QTest::addColumn<bool>("request");
    QTest::addColumn<bool>("answering");
    QTest::addColumn<QByteArray>("answer"); // what the sender gets
    QTest::newRow("request, answering server") << true << true << QByteArray("state 0");
    QTest::newRow("plain message, answering server") << false << true << QByteArray();
    QTest::newRow("plain message, server without answers") << false << false << QByteArray();
}

void TestLocalChannel::requestAndPlainMessage()
{
    QFETCH(bool, request);
    QFETCH(bool, answering);
    QFETCH(QByteArray, answer);
    Platform::ChannelServer server(QStringLiteral("test"), 1024, 2000);
    int state = 0;
    QList<QByteArray> received;
    if (answering)
        server.setAnswerer([&](const QByteArray &) { return "state " + QByteArray::number(state); });
    // Handing the message on changes the state: the answer must tell the state it was taken in.
    connect(&server, &Platform::ChannelServer::messageReceived, this, [&](const QByteArray &message) {
        received << message;
        ++state;
    });
    QVERIFY(server.listen(m_path));

    const QByteArray message = R"({"vmName":"Orvanta_1","isStop":true})";
    for (int round = 0; round < 2; ++round) {
        auto sent = std::async(std::launch::async, [&] {
            QByteArray got;
            const Platform::ChannelSend result =
                request ? Platform::sendChannelRequest(m_path, message, 2000, &got)
                        : Platform::sendChannelMessage(m_path, message, 2000);
            return std::make_pair(result, got);
        });
        QVERIFY(waitUntilReady(sent));
        const auto [result, got] = sent.get();
        QCOMPARE(result, Platform::ChannelSend::Sent);
        QByteArray expected = answer;
        if (!expected.isEmpty())
            expected = "state " + QByteArray::number(round);
        QCOMPARE(got, expected);
        QTRY_COMPARE(received.size(), round + 1);
        QCOMPARE(received.last(), message);
    }
}

void TestLocalChannel::busyServerLeavesTheRequestUnanswered()
{
    Platform::ChannelServer server(QStringLiteral("test"), 1024, 5000);
    server.setAnswerer([](const QByteArray &) { return QByteArray("taken"); });
    QList<QByteArray> received;
    connect(&server, &Platform::ChannelServer::messageReceived, this,
            [&](const QByteArray &message) { received << message; });
    QVERIFY(server.listen(m_path));

    // The event loop does not run while the request waits: no answer within the sender's bound.
    QElapsedTimer waited;
    waited.start();
    auto sent = std::async(std::launch::async, [&] {
        QByteArray got;
        const Platform::ChannelSend result = Platform::sendChannelRequest(m_path, "late", 300, &got);
        return std::make_pair(result, got);
    });
    const auto [result, got] = sent.get();
    QCOMPARE(result, Platform::ChannelSend::Sent);
    QVERIFY(got.isEmpty());
    QVERIFY(waited.elapsed() < 3000);
    // Once the loop runs the message is taken all the same.
    QTRY_COMPARE(received, QList<QByteArray>{"late"});
}

void TestLocalChannel::requestThatArrivedWhileTheLoopWasHeldIsTaken()
{
    // A stop request to an emulator whose GUI thread was held past the channel's bound (a slow step on a
    // busy machine): the whole request is there when the loop runs again, and it is taken and answered
    // even when the bound's timer is served before the news that the request arrived.
    // The toolkit's own event dispatcher (without GLib) honours a pass that serves timers and leaves
    // socket notices for later, which lets this check put the timer first: it runs there, in a child.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB")) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_NO_GLIB"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("requestThatArrivedWhileTheLoopWasHeldIsTaken")});
        QVERIFY(child.waitForFinished(60000));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 child.readAll().constData());
        return;
    }
    Platform::ChannelServer server(QStringLiteral("test"), 1024, 300);
    server.setAnswerer([](const QByteArray &) { return QByteArray("taken"); });
    QList<QByteArray> received;
    connect(&server, &Platform::ChannelServer::messageReceived, this,
            [&](const QByteArray &message) { received << message; });
    QVERIFY(server.listen(m_path));
    const QByteArray path = QFile::encodeName(m_path);
    auto sent = std::async(std::launch::async, [path] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
            return QByteArray("not connected");
        // Written once the server has taken up the connection and started its bound.
        QThread::msleep(200);
        const QByteArray request = "stop\n";
        if (::write(fd, request.constData(), static_cast<size_t>(request.size())) != request.size())
            return QByteArray("not written");
        QByteArray got;
        char buffer[64];
        ssize_t n = 0;
        while (!got.contains('\n') && (n = ::read(fd, buffer, sizeof(buffer))) > 0)
            got.append(buffer, static_cast<int>(n));
        ::close(fd);
        return got;
    });
    // The connection is taken up; then the loop is held past the bound while the request arrives, and
    // when it runs again its timers are served first.
    QTest::qWait(100);
    QThread::msleep(1000);
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    QVERIFY(waitUntilReady(sent));
    QCOMPARE(sent.get(), QByteArray("taken\n"));
    QCOMPARE(received, QList<QByteArray>{"stop"});
}

void TestLocalChannel::endSignalsArriveOnTheEventLoop()
{
    QuitSignals signals_;
    QVERIFY(signals_.isActive());
    QList<int> received;
    connect(&signals_, &QuitSignals::quitRequested, this, [&](int signo) { received << signo; });
    for (int signo : {SIGTERM, SIGINT, SIGHUP, SIGTERM})
        QCOMPARE(::raise(signo), 0);
    // The handler only notes them; the process goes on and the loop hands them out in order.
    QTRY_COMPARE(received, (QList<int>{SIGTERM, SIGINT, SIGHUP, SIGTERM}));
}

QTEST_GUILESS_MAIN(TestLocalChannel)
#include "tst_localchannel.moc"

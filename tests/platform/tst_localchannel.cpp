// The local channel's two kinds of sender in this process: a request that wants an answer (ends with LF)
// gets the answer decided before its message is handed on, a plain sender that just disconnects is
// taken unanswered as before, and a server that is busy leaves the requester without an answer after
// its bound while the message still arrives. The channel serves from a folder of any length, its socket
// name is new at every listen and its file goes when it closes; a sender speaks only to a server of its
// own user. The end signals arrive as a Qt signal, once each.

#include "localchannel.h"
#include "quitsignals.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <future>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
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

// A socket connected to the abstract name `name`; -1 when nobody listens there.
int connectAbstract(const QByteArray &name)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.constData(), static_cast<size_t>(name.size()));
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), length) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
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
    void folderOfAnyLength_data();
    void folderOfAnyLength();
    void newNameAtEveryListenAndFileGoesWithTheServer();
    void channelFileThatNamesNoChannel_data();
    void channelFileThatNamesNoChannel();
    void serverOfAnotherUserIsNotSpokenTo();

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
    const QByteArray name = Platform::channelSocketName(m_path);
    QVERIFY(!name.isEmpty());
    auto sent = std::async(std::launch::async, [name] {
        const int fd = connectAbstract(name);
        if (fd < 0)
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

void TestLocalChannel::folderOfAnyLength_data()
{
    // A socket path holds at most 107 bytes; the channel's file may lie deeper than that.
    QTest::addColumn<int>("depth");
    QTest::newRow("short folder") << 1;
    QTest::newRow("folder of 100 characters") << 100;
    QTest::newRow("folder of 3000 characters") << 3000;
}

void TestLocalChannel::folderOfAnyLength()
{
    QFETCH(int, depth);
    QString folder = m_dir->path();
    while (folder.size() < depth)
        folder += QLatin1Char('/') + QString(qMin(200, qMax(1, depth - folder.size() - 1)), QLatin1Char('r'));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/channel-Orvanta_1");
    Platform::ChannelServer server(QStringLiteral("test"), 1024, 2000);
    server.setAnswerer([](const QByteArray &) { return QByteArray("taken"); });
    QList<QByteArray> received;
    connect(&server, &Platform::ChannelServer::messageReceived, this,
            [&](const QByteArray &message) { received << message; });
    QVERIFY2(server.listen(path), qPrintable(server.errorString()));
    auto sent = std::async(std::launch::async, [&] {
        QByteArray got;
        QString error;
        const Platform::ChannelSend result = Platform::sendChannelRequest(path, "deep", 2000, &got, &error);
        return std::make_tuple(result, got, error);
    });
    QVERIFY(waitUntilReady(sent));
    const auto [result, got, error] = sent.get();
    QVERIFY2(result == Platform::ChannelSend::Sent, qPrintable(error));
    QCOMPARE(got, QByteArray("taken"));
    QTRY_COMPARE(received, QList<QByteArray>{"deep"});
    // The file is this user's alone.
    QCOMPARE(QFileInfo(path).permissions() &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
}

void TestLocalChannel::newNameAtEveryListenAndFileGoesWithTheServer()
{
    QByteArray first;
    {
        Platform::ChannelServer server(QStringLiteral("test"), 1024, 2000);
        QVERIFY(server.listen(m_path));
        first = Platform::channelSocketName(m_path);
        QVERIFY(first.startsWith("orvanta-"));
        // Short whatever the folder, and made from the channel's place.
        QVERIFY2(first.size() < 64, first.constData());
    }
    // Gone with its server, and nobody answers under the old name.
    QVERIFY(!QFileInfo::exists(m_path));
    QCOMPARE(connectAbstract(first), -1);
    QString error;
    QCOMPARE(Platform::sendChannelMessage(m_path, "late", 500, &error), Platform::ChannelSend::NoAnswer);

    // A dead process's file (and an earlier version's socket file) is replaced; the name is new.
    QFile stale(m_path);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write(first + '\n');
    stale.close();
    QCOMPARE(Platform::sendChannelMessage(m_path, "to nobody", 500, &error), Platform::ChannelSend::NoAnswer);
    Platform::ChannelServer server(QStringLiteral("test"), 1024, 2000);
    QList<QByteArray> received;
    connect(&server, &Platform::ChannelServer::messageReceived, this,
            [&](const QByteArray &message) { received << message; });
    QVERIFY(server.listen(m_path));
    const QByteArray second = Platform::channelSocketName(m_path);
    QVERIFY(!second.isEmpty());
    QVERIFY(second != first);
    QCOMPARE(first.left(first.lastIndexOf('-')), second.left(second.lastIndexOf('-')));
    auto sent =
        std::async(std::launch::async, [&] { return Platform::sendChannelMessage(m_path, "hi", 2000); });
    QVERIFY(waitUntilReady(sent));
    QCOMPARE(sent.get(), Platform::ChannelSend::Sent);
    QTRY_COMPARE(received, QList<QByteArray>{"hi"});

    // A successor's file is not this server's to remove.
    Platform::ChannelServer successor(QStringLiteral("test"), 1024, 2000);
    QVERIFY(successor.listen(m_path));
    const QByteArray successorName = Platform::channelSocketName(m_path);
    QVERIFY(!successorName.isEmpty());
    server.close();
    QCOMPARE(Platform::channelSocketName(m_path), successorName);
}

void TestLocalChannel::channelFileThatNamesNoChannel_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("why");
    QTest::newRow("empty") << QByteArray() << "names no channel";
    QTest::newRow("another channel's name")
        << QByteArray("orvanta-0123456789abcdef-0123456789abcdef\n") << "names no channel";
    QTest::newRow("a path") << QByteArray("/tmp/.X11-unix/X0\n") << "names no channel";
    QTest::newRow("a link") << QByteArray() << "cannot be read";
    QTest::newRow("a folder") << QByteArray() << "not a channel file";
}

void TestLocalChannel::channelFileThatNamesNoChannel()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, why);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    if (tag == QLatin1String("a link")) {
        // Even to a file that names this very channel.
        Platform::ChannelServer server(QStringLiteral("test"), 1024, 2000);
        const QString real = m_dir->path() + QStringLiteral("/real");
        QVERIFY(server.listen(real));
        QVERIFY(QFile::link(real, m_path));
    } else if (tag == QLatin1String("a folder")) {
        QVERIFY(QDir().mkpath(m_path));
    } else {
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QString error;
    QCOMPARE(Platform::sendChannelMessage(m_path, "lost", 500, &error), Platform::ChannelSend::NoAnswer);
    QVERIFY2(error.contains(why), qPrintable(error));
}

void TestLocalChannel::serverOfAnotherUserIsNotSpokenTo()
{
    if (::geteuid() != 0)
        QSKIP("acting as another user needs root; run the suite as root to cover this");
    // Another user who has bound the name that this user's channel file gives (as one who guessed it
    // would): the sender learns who holds it and writes nothing there.
    {
        Platform::ChannelServer own(QStringLiteral("test"), 1024, 2000);
        QVERIFY(own.listen(m_path));
        QFile::copy(m_path, m_path + QStringLiteral(".kept"));
    }
    QVERIFY(QFile::rename(m_path + QStringLiteral(".kept"), m_path));
    const QByteArray taken = Platform::channelSocketName(m_path);
    QVERIFY(!taken.isEmpty());
    int ready[2];
    int heard[2];
    QCOMPARE(::pipe(ready), 0);
    QCOMPARE(::pipe(heard), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            _exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, taken.constData(), static_cast<size_t>(taken.size()));
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + taken.size());
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(fd, 5) != 0)
            _exit(3);
        if (::write(ready[1], "r", 1) != 1)
            _exit(4);
        const int peer = ::accept(fd, nullptr, nullptr);
        char buffer[64];
        const ssize_t got = peer >= 0 ? ::read(peer, buffer, sizeof buffer) : -1;
        // What arrived before the sender hung up, if anything.
        const char verdict = got > 0 ? 'm' : 'n';
        if (::write(heard[1], &verdict, 1) != 1)
            _exit(5);
        _exit(0);
    }
    ::close(ready[1]);
    ::close(heard[1]);
    char mark = 0;
    const bool listening = ::read(ready[0], &mark, 1) == 1;
    QString error;
    const Platform::ChannelSend result = listening
                                             ? Platform::sendChannelMessage(m_path, "secret", 2000, &error)
                                             : Platform::ChannelSend::Sent;
    char verdict = 0;
    if (listening && ::read(heard[0], &verdict, 1) != 1)
        verdict = '?';
    ::close(ready[0]);
    ::close(heard[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!listening && WIFEXITED(status) && WEXITSTATUS(status) == 2)
        QSKIP("cannot act as uid 65534 here");
    QVERIFY(listening);
    QCOMPARE(result, Platform::ChannelSend::Refused);
    QVERIFY2(error.contains(QStringLiteral("held by another user (uid 65534)")), qPrintable(error));
    QCOMPARE(verdict, 'n');
}

QTEST_GUILESS_MAIN(TestLocalChannel)
#include "tst_localchannel.moc"

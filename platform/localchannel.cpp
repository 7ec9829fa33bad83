#include "localchannel.h"

#include "paths.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace Platform {

namespace {

// A channel's socket name: this prefix, 16 hex digits of the hash of its file's path (so that a name
// found in one channel file is never taken for another's), "-", and 16 random hex digits.
const char *const kNamePrefix = "orvanta-";
constexpr int kHashDigits = 16;
constexpr int kRandomDigits = 16;
// The longest channel file read: a name and its line end fit many times over.
constexpr int kMaxChannelFileBytes = 256;
constexpr int kListenBacklog = 50;

QByteArray pathHash(const QString &path)
{
    return QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Sha256)
        .toHex()
        .left(kHashDigits);
}

bool isNameFor(const QByteArray &name, const QString &path)
{
    const QByteArray prefix = kNamePrefix + pathHash(path) + '-';
    if (!name.startsWith(prefix) || name.size() != prefix.size() + kRandomDigits)
        return false;
    for (char c : name.mid(prefix.size())) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

QByteArray newNameFor(const QString &path)
{
    const quint64 random = QRandomGenerator::system()->generate64();
    return kNamePrefix + pathHash(path) + '-' +
           QByteArray::number(random, 16).rightJustified(kRandomDigits, '0');
}

// The abstract address of `name`: a leading NUL, then the name without a terminator.
socklen_t abstractAddress(const QByteArray &name, sockaddr_un *address)
{
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path + 1, name.constData(), static_cast<size_t>(name.size()));
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(name.size()));
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString localChannelPath(const QString &key, QString *problem)
{
    const QString dir = privateRuntimeDir(problem);
    if (dir.isEmpty())
        return QString();
    // A kind prefix of its own: no key makes the name of a lock, a segment or any other runtime file.
    return dir + QStringLiteral("/channel-") + key;
}

long peerUserId(int fd)
{
    struct ucred credentials = {};
    socklen_t length = sizeof(credentials);
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return -1;
    return static_cast<long>(credentials.uid);
}

long peerUserId(QLocalSocket *socket)
{
    return peerUserId(static_cast<int>(socket->socketDescriptor()));
}

QByteArray channelSocketName(const QString &path, QString *error, bool *foreign)
{
    if (foreign)
        *foreign = false;
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return QByteArray();
    };
    // Never through a link, and never blocked by something that is no file.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int openError = errno;
        if (openError == ENOENT)
            return fail(QStringLiteral("no channel at %1").arg(path));
        return fail(
            QStringLiteral("the channel file %1 cannot be read: %2").arg(path, systemError(openError)));
    }
    struct stat info;
    QByteArray content;
    QString problem;
    if (::fstat(fd, &info) != 0) {
        problem = QStringLiteral("the channel file %1 cannot be read: %2").arg(path, systemError(errno));
    } else if (info.st_uid != ::geteuid()) {
        if (foreign)
            *foreign = true;
        problem =
            QStringLiteral("the channel file %1 belongs to another user (uid %2)").arg(path).arg(info.st_uid);
    } else if (!S_ISREG(info.st_mode)) {
        problem = QStringLiteral("no channel at %1 (not a channel file)").arg(path);
    } else {
        char buffer[kMaxChannelFileBytes];
        ssize_t got = 0;
        do
            got = ::read(fd, buffer, sizeof buffer);
        while (got < 0 && errno == EINTR);
        if (got > 0)
            content = QByteArray(buffer, static_cast<int>(got)).trimmed();
    }
    ::close(fd);
    if (!problem.isEmpty())
        return fail(problem);
    if (!isNameFor(content, path))
        return fail(QStringLiteral("the channel file %1 names no channel of its own").arg(path));
    return content;
}

ChannelSend connectToChannel(QLocalSocket *socket, const QString &path, QIODevice::OpenMode mode,
                             int timeoutMs, QString *error)
{
    const auto fail = [&](ChannelSend result, const QString &why) {
        if (error)
            *error = why;
        return result;
    };
    bool foreign = false;
    QString problem;
    const QByteArray name = channelSocketName(path, &problem, &foreign);
    if (name.isEmpty())
        return fail(foreign ? ChannelSend::Refused : ChannelSend::NoAnswer, problem);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(ChannelSend::NoAnswer, QStringLiteral("no local socket: %1").arg(systemError(errno)));
    // A connection waits while the server's queue is full: at most the bound.
    timeval bound = {};
    bound.tv_sec = qMax(0, timeoutMs) / 1000;
    bound.tv_usec = (qMax(0, timeoutMs) % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    sockaddr_un address;
    const socklen_t length = abstractAddress(name, &address);
    int result = 0;
    do
        result = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), length);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int connectError = errno;
        ::close(fd);
        return fail(ChannelSend::NoAnswer,
                    QStringLiteral("nobody listens on %1: %2").arg(path, systemError(connectError)));
    }
    // Whoever listens there must be this user: another one could only have bound the name by knowing
    // it, and is not spoken to.
    const long peer = peerUserId(fd);
    if (peer != static_cast<long>(::geteuid())) {
        ::close(fd);
        return fail(ChannelSend::Refused,
                    QStringLiteral("the channel %1 is held by another user (uid %2)").arg(path).arg(peer));
    }
    bound = {};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    if (!socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, mode)) {
        ::close(fd);
        return fail(ChannelSend::NoAnswer, socket->errorString());
    }
    return ChannelSend::Sent;
}

ChannelSend sendChannelMessage(const QString &path, const QByteArray &message, int timeoutMs, QString *error)
{
    QLocalSocket socket;
    const ChannelSend connected = connectToChannel(&socket, path, QIODevice::WriteOnly, timeoutMs, error);
    if (connected != ChannelSend::Sent)
        return connected;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs)) {
        if (error)
            *error = socket.errorString();
        return ChannelSend::NotWritten;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return ChannelSend::Sent;
}

ChannelSend sendChannelRequest(const QString &path, const QByteArray &message, int timeoutMs,
                               QByteArray *answer, QString *error)
{
    answer->clear();
    QLocalSocket socket;
    const ChannelSend connected = connectToChannel(&socket, path, QIODevice::ReadWrite, timeoutMs, error);
    if (connected != ChannelSend::Sent)
        return connected;
    socket.write(message + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) {
        if (error)
            *error = socket.errorString();
        return ChannelSend::NotWritten;
    }
    QByteArray received;
    QElapsedTimer waited;
    waited.start();
    while (!received.contains('\n') && waited.elapsed() < timeoutMs) {
        if (socket.bytesAvailable() == 0 && socket.state() != QLocalSocket::ConnectedState)
            break;
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(timeoutMs - waited.elapsed())))
            continue;
        received += socket.readAll();
    }
    const int end = received.indexOf('\n');
    if (end >= 0)
        *answer = received.left(end);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return ChannelSend::Sent;
}

ChannelServer::ChannelServer(const QString &label, int maxBytes, int timeoutMs, QObject *parent)
    : QObject(parent), m_label(label), m_maxBytes(maxBytes), m_timeoutMs(timeoutMs)
{
}

ChannelServer::~ChannelServer()
{
    close();
}

bool ChannelServer::listen(const QString &path)
{
    close();
    m_error.clear();
    const QByteArray name = newNameFor(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        m_error = QStringLiteral("no local socket: %1").arg(systemError(errno));
        return false;
    }
    sockaddr_un address;
    const socklen_t length = abstractAddress(name, &address);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0 ||
        ::listen(fd, kListenBacklog) != 0) {
        m_error =
            QStringLiteral("cannot listen as %1: %2").arg(QString::fromLatin1(name), systemError(errno));
        ::close(fd);
        return false;
    }
    // The name goes into the channel file only once the socket listens: a sender that reads it finds
    // the server there. The file replaces whatever was at the path (a dead process's file or socket) in
    // one step, and only this user can read it.
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(name + '\n') != name.size() + 1 ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || !file.commit()) {
        m_error = QStringLiteral("cannot write the channel file %1: %2").arg(path, file.errorString());
        ::close(fd);
        return false;
    }
    m_listenFd = fd;
    m_path = path;
    m_name = name;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ChannelServer::acceptPending);
    return true;
}

QString ChannelServer::errorString() const
{
    return m_error;
}

void ChannelServer::setAnswerer(std::function<QByteArray(const QByteArray &message)> answerer)
{
    m_answerer = std::move(answerer);
}

void ChannelServer::close()
{
    if (m_listenFd < 0)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_listenFd);
    m_listenFd = -1;
    // A successor may have written its own name there already: that file stays.
    if (channelSocketName(m_path) == m_name)
        QFile::remove(m_path);
    m_path.clear();
    m_name.clear();
}

void ChannelServer::acceptPending()
{
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        const long peer = peerUserId(fd);
        if (peer != static_cast<long>(::geteuid())) {
            qDebug().noquote() << m_label +
                                      QStringLiteral(" channel: connection of another user refused, uid")
                               << peer;
            ::close(fd);
            continue;
        }
        auto *socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
            qDebug().noquote() << m_label + QStringLiteral(" channel: connection not taken: ") +
                                      socket->errorString();
            ::close(fd);
            delete socket;
            continue;
        }
        read(socket);
    }
}

// Collects one connection's message from the event loop: the sender writes one message, possibly in
// pieces, and disconnects; a sender that takes longer than the bound is dropped.
void ChannelServer::read(QLocalSocket *socket)
{
    struct Reading
    {
        QByteArray data;
        bool done = false;
    };
    auto reading = std::make_shared<Reading>();
    auto *deadline = new QTimer(socket);
    deadline->setSingleShot(true);

    const auto finish = [this, socket, reading, deadline](const QString &failure) {
        if (reading->done)
            return;
        reading->done = true;
        deadline->stop();
        if (!failure.isEmpty() || reading->data.isEmpty()) {
            qDebug() << (failure.isEmpty() ? socket->errorString() : failure).toLatin1();
            socket->abort();
            socket->deleteLater();
            return;
        }
        socket->deleteLater();
        emit messageReceived(reading->data);
    };
    // A request that wants an answer ends with LF: answered before it is handed on, so that the answer
    // tells the state in which the message was taken.
    const auto answer = [this, socket, reading, deadline](int end) {
        reading->done = true;
        deadline->stop();
        const QByteArray message = reading->data.left(end);
        if (message.isEmpty()) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        socket->write(m_answerer(message) + '\n');
        socket->flush();
        if (socket->bytesToWrite() > 0)
            socket->waitForBytesWritten(m_timeoutMs);
        socket->disconnectFromServer();
        socket->deleteLater();
        emit messageReceived(message);
    };
    const auto collect = [this, socket, reading, finish, answer] {
        if (reading->done)
            return;
        reading->data += socket->readAll();
        const int end = m_answerer ? reading->data.indexOf('\n') : -1;
        if (end >= 0 && end <= m_maxBytes)
            answer(end);
        else if (reading->data.size() > m_maxBytes)
            finish(m_label + QStringLiteral(" message too long"));
    };
    connect(socket, &QLocalSocket::readyRead, this, collect);
    connect(socket, &QLocalSocket::disconnected, this, [collect, finish] {
        collect();
        finish(QString());
    });
    // The bound is checked from the event loop: after a loop held past it (a slow machine, a long step
    // of the program), its timer may come before the news that the message is there. What has arrived
    // counts; only a message still incomplete is dropped.
    connect(deadline, &QTimer::timeout, this, [this, socket, collect, finish, reading] {
        // Takes up what the system already holds for the connection, without waiting (its readyRead is
        // served by collect).
        if (!reading->done && socket->state() == QLocalSocket::ConnectedState)
            socket->waitForReadyRead(0);
        collect();
        if (!reading->done)
            finish(QStringLiteral("%1 message incomplete after %2 ms").arg(m_label).arg(m_timeoutMs));
    });
    deadline->start(m_timeoutMs);

    // What arrived before the connection was taken up, and a sender that is gone already.
    collect();
    if (!reading->done && socket->state() != QLocalSocket::ConnectedState)
        finish(QString());
}

} // namespace Platform

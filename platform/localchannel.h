#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QString>

#include <functional>

class QLocalSocket;
class QSocketNotifier;

// The local channel a program's first process listens on so that later starts can hand it their request.
// The socket lies in the abstract namespace under a name of fixed length, so that a runtime folder of any
// length serves: the name is made from the channel's place (a hash of its path) and a random part, anew at
// every listen, and written into the channel file in the user's private runtime folder, which only this
// user can read or change. A sender finds the name there. Abstract sockets have no file permissions, so
// each end checks the other's user (SO_PEERCRED): the server takes connections of its own user only, and a
// sender talks only to a server of its own user. Another user cannot take the name beforehand (it is not
// known before it is bound) nor speak for the server. One message a connection: the sender writes it,
// possibly in pieces, and disconnects.
namespace Platform {

// The path of the channel file of channel `key` in the private runtime folder ("channel-" followed by
// the key, so that no key names another kind of runtime file there); empty when that folder is refused,
// with `problem` (when given) telling why.
QString localChannelPath(const QString &key, QString *problem = nullptr);

// The user id of the process at the other end of a local socket; -1 when it cannot be read.
long peerUserId(QLocalSocket *socket);
long peerUserId(int fd);

// How far a sendChannelMessage came.
enum class ChannelSend
{
    Sent,
    NoAnswer,   // no channel there, or nobody accepted the connection in time
    NotWritten, // connected, but the message could not be written in time
    Refused,    // the channel file or the socket behind it is not this user's: nothing was sent
};

// Connects `socket` to the channel whose file is `path`, bounded by `timeoutMs`: NoAnswer when there is
// no channel file or nobody listens, Refused when the file or the listening process belongs to another
// user. `error` (when given) says why in one line.
ChannelSend connectToChannel(QLocalSocket *socket, const QString &path, QIODevice::OpenMode mode,
                             int timeoutMs, QString *error = nullptr);

// The socket name the channel file `path` holds; empty (and `error` set) when the file is missing, not
// this user's own regular file, or does not hold a name made for that path.
QByteArray channelSocketName(const QString &path, QString *error = nullptr, bool *foreign = nullptr);

// Connects to the channel at `path`, writes `message` and disconnects, each step bounded by `timeoutMs`.
// On failure `error` (when given) says why.
ChannelSend sendChannelMessage(const QString &path, const QByteArray &message, int timeoutMs,
                               QString *error = nullptr);

// Connects to the channel at `path`, writes `message` followed by one LF (the end of a request that wants
// an answer) and waits up to `timeoutMs` for the answer line; `answer` gets it without its LF, or stays
// empty when none came in time (the server was busy or on its way out). Each step bounded by `timeoutMs`.
ChannelSend sendChannelRequest(const QString &path, const QByteArray &message, int timeoutMs,
                               QByteArray *answer, QString *error = nullptr);

// The listening end. Connections of other users are refused; each connection's message is collected
// without waiting on the calling (GUI) thread, and a sender that sends more than `maxBytes`, or takes
// longer than `timeoutMs` to disconnect, is dropped with a debug line and without a message.
class ChannelServer : public QObject
{
    Q_OBJECT

public:
    // `label` starts the debug lines of dropped connections ("instance", "manager").
    ChannelServer(const QString &label, int maxBytes, int timeoutMs, QObject *parent = nullptr);
    // Stops listening (close()).
    ~ChannelServer() override;

    // Listens under a new socket name, for this user only, and writes that name into the channel file
    // `path` (replacing what a dead process left there).
    bool listen(const QString &path);
    // With an answerer, a message that ends with LF is complete there: the answerer's text (decided
    // before the message is handed on) goes back on the same connection, followed by LF, and the
    // connection is closed. Messages of senders that just disconnect are taken as before, unanswered.
    void setAnswerer(std::function<QByteArray(const QByteArray &message)> answerer);
    QString errorString() const;
    // Stops listening and removes the channel file while it still names this server's socket.
    void close();

signals:
    // The whole message of one connection, as it arrived (never empty).
    void messageReceived(const QByteArray &message);

private:
    void acceptPending();
    void read(QLocalSocket *socket);

    QString m_label;
    int m_maxBytes;
    int m_timeoutMs;
    int m_listenFd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QString m_path;
    QByteArray m_name;
    QString m_error;
    std::function<QByteArray(const QByteArray &message)> m_answerer;
};

} // namespace Platform

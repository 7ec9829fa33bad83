#include "wirerelay.h"

#include "headerwatch.h"

#include <QDebug>
#include <QTcpSocket>

namespace {

// What the relay holds of the server's bytes on either side of it at most, before it waits for the
// network layer to take them.
constexpr qint64 kHeldBytes = 256 * 1024;

// The network layer's name for a failed connection to the server.
QNetworkReply::NetworkError networkError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

} // namespace

struct WireRelay::Session
{
    QTcpSocket *client = nullptr;
    QTcpSocket *server = nullptr;
    bool connected = false;
    // Plain HTTP: where the answer is.
    HeaderWatch header{WireRelay::kMaxHeaderBytes};
    qint64 fromServer = 0;
};

WireRelay::WireRelay(const QHostAddress &target, quint16 port, bool plainHttp, qint64 maxFromServer,
                     QObject *parent)
    : QObject(parent), m_target(target), m_targetPort(port), m_plainHttp(plainHttp), m_max(maxFromServer)
{
    connect(&m_listener, &QTcpServer::newConnection, this, &WireRelay::accept);
}

WireRelay::~WireRelay()
{
    // The sockets are children of the relay and its listener and go with them.
    for (Session *session : qAsConst(m_sessions)) {
        for (QTcpSocket *socket : {session->client, session->server})
            socket->disconnect(this);
        delete session;
    }
}

bool WireRelay::listen()
{
    return m_listener.listen(QHostAddress::LocalHost, 0);
}

void WireRelay::accept()
{
    // One connection, the network layer's, made at once after the port was opened: the port then
    // closes. Anything else on this machine (a guest reaching the host's loopback through its NAT
    // included) that connects finds it closed, or takes the network layer's place and ends the request
    // with an error; it never gets a second connection, nor sessions without bound.
    QTcpSocket *client = m_listener.nextPendingConnection();
    while (QTcpSocket *other = m_listener.nextPendingConnection())
        other->abort();
    m_listener.close();
    if (client && m_sessions.isEmpty() && !m_accepted) {
        m_accepted = true;
        auto *session = new Session;
        session->client = client;
        session->server = new QTcpSocket(this);
        session->server->setReadBufferSize(kHeldBytes);
        m_sessions << session;
        QTcpSocket *server = session->server;
        connect(client, &QTcpSocket::readyRead, this, [session] {
            if (session->connected)
                session->server->write(session->client->readAll());
        });
        connect(client, &QTcpSocket::bytesWritten, this, [this, session] { pump(session); });
        connect(client, &QTcpSocket::disconnected, this, [this, session] { end(session); });
        connect(server, &QTcpSocket::connected, this, [session] {
            session->connected = true;
            session->server->write(session->client->readAll());
        });
        connect(server, &QTcpSocket::readyRead, this, [this, session] { pump(session); });
        connect(server, &QTcpSocket::disconnected, this, [this, session] { end(session); });
        // An error once connected is followed by the end of the connection, which hands on what the
        // server sent before it.
        connect(server, &QTcpSocket::errorOccurred, this,
                [this, session](QAbstractSocket::SocketError error) {
                    if (session->connected)
                        return;
                    m_serverError = networkError(error);
                    end(session);
                });
        server->connectToHost(m_target, m_targetPort);
    } else if (client) {
        client->abort();
    }
}

bool WireRelay::watchHeader(Session *session, const QByteArray &bytes)
{
    if (session->header.feed(bytes) != HeaderWatch::State::TooLong)
        return true;
    qInfo() << "HttpWebBlockRequest the header is longer than" << kMaxHeaderBytes
            << "bytes, the connection is ended";
    return false;
}

void WireRelay::pump(Session *session)
{
    if (!m_sessions.contains(session))
        return;
    // As fast as the network layer takes them: what it has not taken yet stays with the server's socket
    // (and the kernel) rather than here.
    while (session->server->bytesAvailable() > 0 && session->client->bytesToWrite() < kHeldBytes) {
        const QByteArray bytes = session->server->read(kHeldBytes - session->client->bytesToWrite());
        session->fromServer += bytes.size();
        const bool overall = !m_plainHttp && session->fromServer > m_max;
        if (overall)
            qInfo() << "HttpWebBlockRequest the answer is longer than" << m_max
                    << "bytes on the wire, the connection is ended";
        if (overall || (m_plainHttp && !watchHeader(session, bytes))) {
            m_cut = true;
            end(session);
            return;
        }
        session->client->write(bytes);
    }
}

void WireRelay::end(Session *session)
{
    if (!m_sessions.contains(session))
        return;
    const bool serverDone = session->server->state() != QAbstractSocket::ConnectedState;
    if (serverDone && !m_cut && session->server->bytesAvailable() > 0) {
        // The server has closed: what it sent still goes to the network layer, through the same
        // checks, before the end is handed on.
        QByteArray rest = session->server->readAll();
        session->fromServer += rest.size();
        if ((!m_plainHttp && session->fromServer > m_max) || (m_plainHttp && !watchHeader(session, rest))) {
            m_cut = true;
            rest.clear();
        }
        if (!m_cut)
            session->client->write(rest);
    }
    m_sessions.removeAll(session);
    for (QTcpSocket *socket : {session->client, session->server}) {
        socket->disconnect(this);
        if (socket == session->client && socket->state() == QAbstractSocket::ConnectedState && !m_cut) {
            // What was written goes first; the socket goes once it has.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromHost();
        } else {
            socket->abort();
            socket->deleteLater();
        }
    }
    delete session;
}

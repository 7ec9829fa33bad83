#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// The connection of one checked request, made by the checked fetch itself: the network layer connects
// to this relay's loopback port, and the relay to the checked address and port, nothing else. It
// watches what the server sends: over plain HTTP each header (a status line and its fields, interim 1xx
// answers included) may bring at most kMaxHeaderBytes, over TLS, where a header cannot be told from a
// body, the whole answer may bring at most `maxFromServer`; past that the connection ends. The network
// layer holds a header whole, however long, before any body is read, so a header that never ends costs
// only the bound. It hands the server's bytes on only as fast as the network layer takes them, so it
// holds little of its own. Lives in the thread of the request it serves, for that request only.
class WireRelay : public QObject
{
    Q_OBJECT

public:
    // The longest header a server may send over plain HTTP.
    static constexpr int kMaxHeaderBytes = 64 * 1024;

    WireRelay(const QHostAddress &target, quint16 port, bool plainHttp, qint64 maxFromServer,
              QObject *parent = nullptr);
    ~WireRelay() override;

    // Listens on a loopback port of its own; false when there is none.
    bool listen();
    quint16 port() const { return m_listener.serverPort(); }
    // Whether the server passed a bound and its connection was ended.
    bool cut() const { return m_cut; }
    // Why the connection to the server could not be made (NoError when it was, or is still being made):
    // the network layer sees only its connection to the relay end.
    QNetworkReply::NetworkError serverError() const { return m_serverError; }

private:
    struct Session;

    void accept();
    void pump(Session *session);
    // Follows the header of a plain HTTP answer through `bytes`; false once it is too long.
    bool watchHeader(Session *session, const QByteArray &bytes);
    void end(Session *session);

    QHostAddress m_target;
    quint16 m_targetPort;
    bool m_plainHttp;
    qint64 m_max;
    bool m_cut = false;
    bool m_accepted = false;
    QNetworkReply::NetworkError m_serverError = QNetworkReply::NoError;
    QTcpServer m_listener;
    QList<Session *> m_sessions;
};

#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QHostAddress>
#include <QList>
#include <QNetworkReply>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class BoundedBody;
class WireNetwork;
class QNetworkRequest;

// The address rule of everything that fetches from an address a service or a page named: the pieces
// the key-map downloader and the location dialog's door share.
namespace CheckedFetch {

// The port a web address connects to (80 and 443 for http and https without one; -1 for other schemes).
int effectivePort(const QUrl &url);
// Same scheme, host and port.
bool sameOrigin(const QUrl &a, const QUrl &b);
// How long a name's checked address is used before the name is looked up and checked again, unscaled.
constexpr int kNameCheckMs = 60000;
// The name of a network error ("ContentNotFoundError"), for log lines.
QString errorName(QNetworkReply::NetworkError code);
// Forgets every checked name (a test's new resolver answers count at once).
void forgetCheckedNames();

} // namespace CheckedFetch

// A blocking HTTP request: runs a local event loop until the reply has ended, an error came or the
// time ran out. The error code is 0 or a QNetworkReply::NetworkError value (4, the time-out, when the
// time ran out).
//
// The addresses come from a service and the network between: a request reaches only the internet. Its
// host is resolved first and every address checked (Platform::isLocalAddress); the connection then goes
// to the checked address itself, so a name that resolves elsewhere a moment later (or a host written in
// another spelling) cannot lead it to this machine or a private network. A name's check holds for a
// while (kNameCheckMs) in the whole process: within that time every request to the name goes to the
// address checked, whatever the name leads to meanwhile. Only the configured server, when it is
// configured as an address, is reached as configured: that is the installation's choice. A refused
// address ends the request with ContentAccessDenied (HostNotFoundError when the name has no address),
// and the log says "refused: " and the address. Redirects are never followed by the network layer.
//
// Bodies are decoded here (BoundedBody), within the limits, whatever their Content-Encoding. The
// connection is made by the request itself (WireNetwork) to the checked address and port, with the name in
// its "Host" header and, over TLS, the certificate checked against the name: nothing of this program
// listens for it. Its reader ends the connection at a header, chunk-size line or trailer too long, or once
// the server has sent twice the body limit and kWireAllowance, over plain HTTP as over TLS.
class HttpWebBlockRequest : public QEventLoop
{
    Q_OBJECT

public:
    // The largest body a request keeps by default (decoded); a longer one ends the request with an error.
    static constexpr qint64 kMaxQueryBody = 64 * 1024;
    // What the network layer holds of a reply's raw body before it is read here.
    static constexpr qint64 kReadBufferBytes = 64 * 1024;
    // What a server may send beyond twice the body limit (status line, headers, chunk framing).
    static constexpr qint64 kWireAllowance = 256 * 1024;

    HttpWebBlockRequest();
    ~HttpWebBlockRequest() override;

    // The configured server (scheme, host and port); none by default.
    void setServer(const QUrl &server) { m_server = server; }
    // The largest body the next requests keep (decoded).
    void setBodyLimit(qint64 bytes) { m_bodyLimit = bytes; }
    // The Content-Type of the next POSTs (application/octet-stream by default).
    void setPostType(const QByteArray &type) { m_postType = type; }
    // Addresses the installation gives a name before the system's resolver is asked (empty: none); they
    // are checked like the resolver's.
    void setPinnedNames(std::function<QList<QHostAddress>(const QString &name)> pins)
    {
        m_pins = std::move(pins);
    }

    // GETs url and waits for the whole reply, at most `timeoutMs`.
    virtual int get(const QUrl &url, int timeoutMs);
    // POSTs `body` to url and waits for the whole reply, at most `timeoutMs`; the reply's body is kept as
    // for get.
    virtual int post(const QUrl &url, const QByteArray &body, int timeoutMs);
    // Asks url with HEAD and puts the value of the reply's header `header` into `value` (empty when
    // the reply has none), waiting at most `timeoutMs`.
    virtual int head(const QUrl &url, const QByteArray &header, QString *value, int timeoutMs);
    QByteArray body() const { return m_body; }
    int httpStatus() const { return m_status; }
    // A header of the last complete reply (empty when it had none).
    QByteArray replyHeader(const QByteArray &name) const;

    // The address a request for url connects to, or a null address (and why) when it is refused.
    QHostAddress checkedAddress(const QUrl &url, int timeoutMs, QString *why) const;

public slots:
    virtual void OnTimeOut();
    virtual void OnQuit();
    // Ends the request under way at once: the reply is aborted and the call returns with
    // QNetworkReply::OperationCanceledError (5).
    virtual void OnClose();
    virtual void OnNetWorkError(QNetworkReply::NetworkError code);

protected:
    void forgetReply();
    // Waits for m_reply as get does: its whole body (up to the body limit), an error or the time-out.
    int waitForReply(int timeoutMs);
    // Readies a request for the network: no redirects followed, bodies left compressed for the decoder,
    // and the host checked and replaced by the checked address (see above). False, with the error set
    // and the refusal logged, when the address is refused.
    bool prepare(QNetworkRequest *request, int timeoutMs);
    // The addresses a name leads to now: the installation's pins, else the system resolver's (empty, and
    // why, when none came in time).
    QList<QHostAddress> resolve(const QString &name, int timeoutMs, QString *why) const;
    // Decodes what m_reply has brought so far into `decoded`; false once the decoder refuses the body
    // (too long, or not decodable: see m_decoder's state).
    bool decodeAvailable(QByteArray *decoded);

    int m_error = 0;
    bool m_replySeen = false;
    int m_status = 0;
    QByteArray m_body;
    QList<QNetworkReply::RawHeaderPair> m_replyHeaders;
    WireNetwork *m_manager = nullptr;
    QNetworkReply *m_reply = nullptr;
    QUrl m_server;
    qint64 m_bodyLimit = kMaxQueryBody;
    QByteArray m_postType = QByteArrayLiteral("application/octet-stream");
    std::function<QList<QHostAddress>(const QString &)> m_pins;
    std::unique_ptr<BoundedBody> m_decoder;
};

/*
 * Speaks HTTP/1.1 itself for the network layer. WireNetwork turns every request into a WireReply,
 * which connects to the literal address in the URL over TCP or TLS, writes a request it builds and
 * checks itself, and feeds the server's bytes through an AnswerReader that enforces the header and
 * size bounds. passHeader() publishes status and fields; body bytes gather in m_buffer for
 * readData(). pump() takes body only while the read buffer has room, and readData() queues it
 * again. answerEnded() and fail() both detach and abort the socket.
 */
#include "wirereply.h"

#include <QDebug>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>
#ifndef QT_NO_SSL
#include <QSslSocket>
#endif

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// What is read from the connection at a time, and what its socket holds before the kernel does.
constexpr int kPiece = 16 * 1024;
// Caps the socket's own read buffer, so server bytes not yet parsed stay in the kernel instead of
// growing here.
constexpr qint64 kSocketBuffer = 64 * 1024;

// The network layer's error for an HTTP error status.
QNetworkReply::NetworkError httpError(int status)
{
    // Codes without a case fall to the default: 502 gives UnknownServerError, 400 or 429
    // UnknownContentError.
    switch (status) {
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        return status >= 500 ? QNetworkReply::UnknownServerError : QNetworkReply::UnknownContentError;
    }
}

// The network layer's error for a connection that could not be made or broke.
QNetworkReply::NetworkError socketNetworkError(QAbstractSocket::SocketError error)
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
    case QAbstractSocket::SslHandshakeFailedError:
        return QNetworkReply::SslHandshakeFailedError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// A header name as HTTP allows it (a token).
bool isToken(const QByteArray &name)
{
    if (name.isEmpty())
        return false;
    // Bytes above 127 are refused either way (as a signed char they are negative and fail the
    // first test, as unsigned the second), and NUL never reaches strchr, which would otherwise
    // match the string's terminator.
    for (char c : name)
        if (c <= ' ' || c >= 127 || std::strchr("\"(),/:;<=>?@[\\]{}", c))
            return false;
    return true;
}

// A header value that cannot end its line or the header early.
bool isFieldValue(const QByteArray &value)
{
    for (char c : value)
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    return true;
}

// Headers of the request that this connection writes itself.
bool ownHeader(const QByteArray &name)
{
    // Compared in lowercase because header names are case-insensitive; requestBytes writes Host,
    // Connection and Content-Length itself, and the rest of these are dropped.
    const QByteArray lower = name.toLower();
    return lower == "host" || lower == "connection" || lower == "content-length" ||
           lower == "transfer-encoding" || lower == "keep-alive" || lower == "upgrade" ||
           lower.startsWith("proxy-");
}

} // namespace

WireNetwork::WireNetwork(QObject *parent) : QNetworkAccessManager(parent)
{
    setProxy(QNetworkProxy::NoProxy);
}

QNetworkReply *WireNetwork::createRequest(Operation op, const QNetworkRequest &request,
                                          QIODevice *outgoingData)
{
    // The whole outgoing body is read at once, so it must be complete in its device when the
    // request is made; no device means an empty body.
    return new WireReply(op, request, outgoingData ? outgoingData->readAll() : QByteArray(), m_answerLimit,
                         this);
}

WireReply::WireReply(QNetworkAccessManager::Operation op, const QNetworkRequest &request,
                     const QByteArray &body, qint64 answerLimit, QObject *parent)
    : QNetworkReply(parent), m_body(body), m_reader(op == QNetworkAccessManager::HeadOperation, answerLimit)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(op);
    // Operations without a verb of their own take the custom verb attribute; requestBytes refuses
    // it later if it is empty or not a token.
    switch (op) {
    case QNetworkAccessManager::GetOperation:
        m_method = QByteArrayLiteral("GET");
        break;
    case QNetworkAccessManager::PostOperation:
        m_method = QByteArrayLiteral("POST");
        break;
    case QNetworkAccessManager::HeadOperation:
        m_method = QByteArrayLiteral("HEAD");
        break;
    case QNetworkAccessManager::PutOperation:
        m_method = QByteArrayLiteral("PUT");
        break;
    case QNetworkAccessManager::DeleteOperation:
        m_method = QByteArrayLiteral("DELETE");
        break;
    default:
        m_method = request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
        break;
    }
    // Unbuffered because readData() hands bytes out of m_buffer directly.
    QNetworkReply::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // Started from the event loop: whatever happens is seen by the signals connected meanwhile.
    QMetaObject::invokeMethod(this, &WireReply::connectToServer, Qt::QueuedConnection);
}

WireReply::~WireReply()
{
    // Detached before the abort so the abort's signals cannot reach a reply being destroyed.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

QByteArray WireReply::requestBytes(QString *why) const
{
    const QUrl url = request().url();
    if (!isToken(m_method)) {
        *why = QStringLiteral("no method");
        return QByteArray();
    }
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    QByteArray host = request().rawHeader("Host");
    if (host.isEmpty())
        host = url.authority(QUrl::RemoveUserInfo | QUrl::FullyEncoded).toLatin1();
    // A space would split the request line into more than its three parts.
    if (!isFieldValue(host) || !isFieldValue(target) || target.contains(' ')) {
        *why = QStringLiteral("a host or path that would end the request line");
        return QByteArray();
    }
    QByteArray bytes = m_method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    const QList<QByteArray> names = request().rawHeaderList();
    for (const QByteArray &name : names) {
        if (ownHeader(name))
            continue;
        const QByteArray value = request().rawHeader(name);
        if (!isToken(name) || !isFieldValue(value)) {
            *why = QStringLiteral("a header that would end its line");
            return QByteArray();
        }
        bytes += name + ": " + value + "\r\n";
    }
    // One request per connection, so the server's close can also end an answer that has no length.
    bytes += "Connection: close\r\n";
    // POST and PUT always get a length, Content-Length: 0 for an empty body; other methods only
    // when there is a body.
    if (!m_body.isEmpty() || operation() == QNetworkAccessManager::PostOperation ||
        operation() == QNetworkAccessManager::PutOperation)
        bytes += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
    return bytes + "\r\n" + m_body;
}

void WireReply::connectToServer()
{
    if (isFinished())
        return;
    const QUrl url = request().url();
    const QString scheme = url.scheme().toLower();
    const bool tls = scheme == QLatin1String("https");
    if (!tls && scheme != QLatin1String("http")) {
        fail(QNetworkReply::ProtocolUnknownError, QStringLiteral("not a web address"));
        return;
    }
    // The address the request was checked for, as it stands: never a name looked up here.
    const QHostAddress address(url.host());
    if (address.isNull()) {
        fail(QNetworkReply::HostNotFoundError, QStringLiteral("not an address"));
        return;
    }
    QString why;
    // Built here only to check it before anything is connected; send() builds it again.
    if (requestBytes(&why).isEmpty()) {
        qInfo().noquote() << "HttpWebBlockRequest the request is not sent: " + why;
        fail(QNetworkReply::ProtocolInvalidOperationError, why);
        return;
    }
    // 443 or 80 when the URL carries no port.
    const quint16 port = quint16(url.port(tls ? 443 : 80));
    if (tls) {
#ifndef QT_NO_SSL
        auto *socket = new QSslSocket(this);
        m_socket = socket;
        socket->setSslConfiguration(request().sslConfiguration());
        // The certificate names the server by the name it was asked by, not by its address.
        socket->setPeerVerifyName(request().peerVerifyName().isEmpty() ? url.host()
                                                                       : request().peerVerifyName());
        // Over TLS the request is written only after the handshake; over plain TCP, once
        // connected.
        connect(socket, &QSslSocket::encrypted, this, &WireReply::send);
        connect(socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
                [this](const QList<QSslError> &errors) { emit sslErrors(errors); });
#else
        fail(QNetworkReply::ProtocolUnknownError, QStringLiteral("no TLS"));
        return;
#endif
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QAbstractSocket::connected, this, &WireReply::send);
    }
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_socket->setReadBufferSize(kSocketBuffer);
    connect(m_socket, &QAbstractSocket::readyRead, this, &WireReply::pump);
    // Marking the end lets pump() finish an answer that only the close delimits.
    connect(m_socket, &QAbstractSocket::disconnected, this, [this] {
        m_connectionEnded = true;
        pump();
    });
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &WireReply::socketError);
#ifndef QT_NO_SSL
    if (tls) {
        // Passed as text, since the encrypted connect takes a host string; the certificate is
        // still checked against the verify name set above.
        static_cast<QSslSocket *>(m_socket)->connectToHostEncrypted(address.toString(), port);
        return;
    }
#endif
    m_socket->connectToHost(address, port);
}

void WireReply::send()
{
    QString why;
    m_socket->write(requestBytes(&why));
}

void WireReply::socketError(QAbstractSocket::SocketError error)
{
    if (isFinished())
        return;
    // The server's end of the connection: what it sent before is read first.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        m_connectionEnded = true;
        pump();
        return;
    }
    fail(socketNetworkError(error), m_socket->errorString());
}

qint64 WireReply::bytesAvailable() const
{
    return m_buffer.size() + QNetworkReply::bytesAvailable();
}

void WireReply::setReadBufferSize(qint64 size)
{
    QNetworkReply::setReadBufferSize(size);
    m_room = size;
}

qint64 WireReply::readData(char *data, qint64 maxSize)
{
    const qint64 count = qMin<qint64>(maxSize, m_buffer.size());
    if (count <= 0)
        return isFinished() ? -1 : 0;
    std::memcpy(data, m_buffer.constData(), size_t(count));
    m_buffer.remove(0, int(count));
    // Room again: what waits on the connection comes on, from the event loop.
    if (!isFinished() && !m_pumpQueued && m_socket) {
        m_pumpQueued = true;
        QMetaObject::invokeMethod(this, &WireReply::pump, Qt::QueuedConnection);
    }
    return count;
}

void WireReply::pump()
{
    m_pumpQueued = false;
    if (isFinished() || !m_socket)
        return;
    bool gotBody = false;
    // Runs while the reader still wants header or body bytes; Done or a failure stops it.
    while (m_reader.state() == AnswerReader::State::Header || m_reader.state() == AnswerReader::State::Body) {
        // With a read buffer of 64 KiB and 60 KiB held, room is 4 KiB; zero or negative m_room
        // means no limit. The break holds only in Body, so the header is still fed while the
        // buffer is full.
        const qint64 room = m_room > 0 ? m_room - m_buffer.size() : std::numeric_limits<qint64>::max();
        if (m_reader.state() == AnswerReader::State::Body && room <= 0)
            break;
        // Bytes the reader left last time stay in m_waiting and are offered before the socket is
        // read again.
        if (m_waiting.isEmpty())
            m_waiting = m_socket->read(kPiece);
        if (m_waiting.isEmpty())
            break;
        const int before = m_buffer.size();
        // feed() reports how many waiting bytes it took; the body it yields lands in m_buffer, so
        // a larger m_buffer means new body.
        const int taken = m_reader.feed(m_waiting, qMax<qint64>(room, 0), &m_buffer);
        m_waiting.remove(0, taken);
        gotBody = gotBody || m_buffer.size() > before;
        // The header goes out as soon as the reader leaves the Header state, before any body is
        // announced.
        if (!m_headerPassedOn && !m_reader.failed() && m_reader.state() != AnswerReader::State::Header)
            passHeader();
        // Nothing taken means the reader needs room or more input; looping again would only spin.
        if (taken == 0)
            break;
    }
    if (m_reader.failed()) {
        readerFailed();
        return;
    }
    if (gotBody) {
        // A readyRead handler may abort the reply, hence the finished check after it.
        emit readyRead();
        if (isFinished())
            return;
    }
    // Only once the connection has closed and every byte has been offered is the reader told of
    // the end, which may complete an answer delimited by the close or mark it failed.
    if (m_reader.state() != AnswerReader::State::Done && m_connectionEnded && m_waiting.isEmpty() &&
        m_socket->bytesAvailable() == 0) {
        m_reader.end();
        if (m_reader.failed()) {
            readerFailed();
            return;
        }
        if (!m_headerPassedOn)
            passHeader();
    }
    if (m_reader.state() == AnswerReader::State::Done)
        answerEnded();
}

void WireReply::passHeader()
{
    m_headerPassedOn = true;
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, m_reader.status());
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(m_reader.reason()));
    // Fields of one name in one value, as the network layer joins them.
    QList<QPair<QByteArray, QByteArray>> joined;
    for (const auto &field : m_reader.fields()) {
        auto same =
            std::find_if(joined.begin(), joined.end(), [&field](const QPair<QByteArray, QByteArray> &j) {
                return j.first.compare(field.first, Qt::CaseInsensitive) == 0;
            });
        if (same == joined.end())
            joined.append(field);
        else
            same->second +=
                (field.first.compare("Set-Cookie", Qt::CaseInsensitive) == 0 ? "\n" : ", ") + field.second;
    }
    for (const auto &field : qAsConst(joined))
        setRawHeader(field.first, field.second);
    const int status = m_reader.status();
    // 304 lies in the 3xx range but is no redirect, so its Location is not published as a target.
    if (status >= 300 && status < 400 && status != 304 && hasRawHeader("Location"))
        setAttribute(QNetworkRequest::RedirectionTargetAttribute, QUrl::fromEncoded(rawHeader("Location")));
    emit metaDataChanged();
}

void WireReply::answerEnded()
{
    m_socket->disconnect(this);
    m_socket->abort();
    const int status = m_reader.status();
    // A status from 400 sets an error, yet the reply still finishes here with its body readable.
    if (status >= 400) {
        const QNetworkReply::NetworkError code = httpError(status);
        setError(code, QStringLiteral("the server answered %1 %2")
                           .arg(status)
                           .arg(QString::fromLatin1(m_reader.reason())));
        emit errorOccurred(code);
    }
    setFinished(true);
    emit readChannelFinished();
    emit finished();
}

void WireReply::readerFailed()
{
    // The reader's state names the cause; any other state means the connection ended before the
    // answer was complete.
    switch (m_reader.state()) {
    case AnswerReader::State::TooLong:
        // Once the header was passed on, a TooLong can only come from a chunk-size line or the
        // trailer.
        if (m_headerPassedOn)
            qInfo() << "HttpWebBlockRequest a chunk-size line or the trailer is longer than"
                    << AnswerReader::kMaxHeaderBytes << "bytes, the connection is ended";
        else
            qInfo() << "HttpWebBlockRequest the header is longer than" << AnswerReader::kMaxHeaderBytes
                    << "bytes, the connection is ended";
        fail(QNetworkReply::ProtocolFailure, QStringLiteral("header too long"));
        return;
    case AnswerReader::State::TooMuch:
        qInfo() << "HttpWebBlockRequest the answer is longer than" << m_reader.limit()
                << "bytes on the wire, the connection is ended";
        fail(QNetworkReply::UnknownContentError, QStringLiteral("answer too long"));
        return;
    case AnswerReader::State::Broken:
        qInfo() << "HttpWebBlockRequest the answer is not HTTP, or its framing is broken";
        fail(QNetworkReply::ProtocolFailure, QStringLiteral("not an HTTP answer"));
        return;
    default:
        fail(QNetworkReply::RemoteHostClosedError, QStringLiteral("the connection ended early"));
        return;
    }
}

void WireReply::fail(QNetworkReply::NetworkError code, const QString &text)
{
    // The first cause is kept and finished() is emitted at most once; later failures are ignored.
    if (isFinished())
        return;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    setError(code, text);
    setFinished(true);
    emit errorOccurred(code);
    emit finished();
}

void WireReply::abort()
{
    fail(QNetworkReply::OperationCanceledError, QStringLiteral("aborted"));
}

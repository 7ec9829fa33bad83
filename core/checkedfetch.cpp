#include "checkedfetch.h"

#include "boundedbody.h"
#include "netaddress.h"
#include "timeoutscale.h"
#include "wirereply.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QMetaEnum>
#include <QMutex>
#include <QNetworkRequest>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <netdb.h>
#include <sys/socket.h>

namespace {

constexpr int kTimeoutError = QNetworkReply::TimeoutError; // 4

// Names checked lately, for the whole process: name -> the address checked (null: refused) and when.
struct CheckedName
{
    QHostAddress address;
    QString why;
    QElapsedTimer age;
};

QMutex &checkedNamesLock()
{
    static QMutex lock;
    return lock;
}

QHash<QString, CheckedName> &checkedNames()
{
    static QHash<QString, CheckedName> names;
    return names;
}

// The system resolver's addresses for `name` (getaddrinfo, as every connection by name would ask),
// waiting at most `timeoutMs`. Not through the toolkit's own name cache: what a check sees is what the
// resolver says now, and nothing a check learns is kept where a connection by name would find it.
QList<QHostAddress> lookUpName(const QString &name, int timeoutMs, QString *why)
{
    struct Lookup
    {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        QList<QHostAddress> addresses;
    };
    auto lookup = std::make_shared<Lookup>();
    const QByteArray ace = QUrl::toAce(name);
    // A resolver that does not answer holds only its own thread, which ends when it does.
    std::thread([lookup, ace] {
        QList<QHostAddress> found;
        addrinfo hints = {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_ADDRCONFIG;
        addrinfo *result = nullptr;
        if (::getaddrinfo(ace.constData(), nullptr, &hints, &result) == 0) {
            for (const addrinfo *entry = result; entry; entry = entry->ai_next) {
                const QHostAddress address(entry->ai_addr);
                if (!address.isNull() && !found.contains(address))
                    found << address;
            }
            ::freeaddrinfo(result);
        }
        std::lock_guard<std::mutex> locker(lookup->lock);
        lookup->addresses = found;
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> locker(lookup->lock);
    if (!lookup->done.wait_for(locker, std::chrono::milliseconds(timeoutMs),
                               [&lookup] { return lookup->finished; })) {
        *why = QStringLiteral("the name was not resolved in time");
        return {};
    }
    return lookup->addresses;
}

} // namespace

namespace CheckedFetch {

QString errorName(QNetworkReply::NetworkError code)
{
    const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
    return name ? QString::fromLatin1(name) : QString::number(code);
}

int effectivePort(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}

void forgetCheckedNames()
{
    QMutexLocker locker(&checkedNamesLock());
    checkedNames().clear();
}

} // namespace CheckedFetch

// Each request connects by itself to its checked address (WireNetwork): no proxy, no port of its own.
HttpWebBlockRequest::HttpWebBlockRequest() : m_manager(new WireNetwork()) {}

HttpWebBlockRequest::~HttpWebBlockRequest()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    delete m_manager;
    qDebug() << "GC";
}

void HttpWebBlockRequest::forgetReply()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->deleteLater();
        m_reply = nullptr;
    }
}

int HttpWebBlockRequest::get(const QUrl &url, int timeoutMs)
{
    m_error = 0;
    m_replySeen = false;
    m_status = 0;
    m_body.clear();
    forgetReply();
    QNetworkRequest request(url);
    const QDeadlineTimer deadline(timeoutMs);
    if (!prepare(&request, timeoutMs))
        return m_error;
    m_reply = m_manager->get(request);
    return waitForReply(int(qMax<qint64>(1, deadline.remainingTime())));
}

int HttpWebBlockRequest::post(const QUrl &url, const QByteArray &body, int timeoutMs)
{
    m_error = 0;
    m_replySeen = false;
    m_status = 0;
    m_body.clear();
    forgetReply();
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, m_postType);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    const QDeadlineTimer deadline(timeoutMs);
    if (!prepare(&request, timeoutMs))
        return m_error;
    m_reply = m_manager->post(request, body);
    return waitForReply(int(qMax<qint64>(1, deadline.remainingTime())));
}

int HttpWebBlockRequest::head(const QUrl &url, const QByteArray &header, QString *value, int timeoutMs)
{
    m_error = 0;
    m_replySeen = false;
    m_status = 0;
    m_body.clear();
    forgetReply();
    if (value)
        value->clear();
    QNetworkRequest request(url);
    const QDeadlineTimer deadline(timeoutMs);
    if (!prepare(&request, timeoutMs))
        return m_error;
    timeoutMs = int(qMax<qint64>(1, deadline.remainingTime()));
    m_reply = m_manager->head(request);
    QNetworkReply *reply = m_reply;
    // The headers are read when the reply ends, before waitForReply lets it go.
    connect(reply, &QNetworkReply::finished, this, [reply, header, value] {
        if (value && reply->hasRawHeader(header))
            *value = QString::fromLatin1(reply->rawHeader(header));
    });
    return waitForReply(timeoutMs);
}

int HttpWebBlockRequest::waitForReply(int timeoutMs)
{
    m_decoder = std::make_unique<BoundedBody>(m_bodyLimit);
    m_replyHeaders.clear();
    m_reply->setReadBufferSize(kReadBufferBytes);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &HttpWebBlockRequest::OnNetWorkError);
    // The query ends on the reply's end, not on its first piece: a body in two pieces is read whole.
    connect(m_reply, &QNetworkReply::finished, this, &HttpWebBlockRequest::OnQuit);
    connect(m_reply, &QNetworkReply::readyRead, this, [this] {
        QByteArray decoded;
        if (decodeAvailable(&decoded)) {
            m_body += decoded;
            return;
        }
        if (m_decoder->state() == BoundedBody::State::TooLong)
            qInfo() << "HttpWebBlockRequest the answer is longer than" << m_bodyLimit << "bytes";
        else
            qInfo().noquote() << "HttpWebBlockRequest the answer cannot be decoded (Content-Encoding \"" +
                                     QString::fromLatin1(m_decoder->encoding()) + "\")";
        m_body.clear();
        // Ended here, outside any error signal of the reply.
        m_reply->disconnect(this);
        m_reply->abort();
        if (m_error == 0)
            m_error = QNetworkReply::UnknownContentError;
        quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &HttpWebBlockRequest::OnTimeOut);
    timer.start(timeoutMs);
    exec();
    forgetReply();
    return m_error;
}

bool HttpWebBlockRequest::decodeAvailable(QByteArray *decoded)
{
    decoded->clear();
    if (!m_reply || !m_decoder)
        return false;
    if (!m_decoder->encodingKnown())
        m_decoder->setEncoding(m_reply->rawHeader("Content-Encoding"));
    // Read as it arrives and decoded piece by piece: the limit holds on the decoded bytes, however few
    // raw bytes bring them.
    *decoded = m_decoder->feed(m_reply->read(kReadBufferBytes));
    while (m_decoder->state() == BoundedBody::State::Reading && m_reply->bytesAvailable() > 0)
        *decoded += m_decoder->feed(m_reply->read(kReadBufferBytes));
    return m_decoder->state() == BoundedBody::State::Reading;
}

bool HttpWebBlockRequest::prepare(QNetworkRequest *request, int timeoutMs)
{
    request->setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Named here, the encodings are left to the decoder: the network layer would inflate a body whole.
    request->setRawHeader("Accept-Encoding", "gzip, deflate");
    const QUrl url = request->url();
    QString why;
    const QHostAddress address = checkedAddress(url, timeoutMs, &why);
    if (address.isNull()) {
        qInfo().noquote() << "refused: " + url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery) + " (" +
                                 why + ")";
        m_error = why.contains(QLatin1String("local")) ? QNetworkReply::ContentAccessDenied
                                                       : QNetworkReply::HostNotFoundError;
        return false;
    }
    // The connection goes to the checked address itself, and what the server may send there is bounded
    // (WireReply) before the body's own bound holds. The server still sees the name (or address) it was
    // asked by, and over TLS its certificate must name it.
    m_manager->setAnswerLimit(2 * m_bodyLimit + kWireAllowance);
    QUrl checked(url);
    checked.setHost(address.toString());
    request->setUrl(checked);
    request->setRawHeader("Host", url.authority(QUrl::RemoveUserInfo | QUrl::FullyEncoded).toLatin1());
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        request->setPeerVerifyName(url.host());
    return true;
}

QHostAddress HttpWebBlockRequest::checkedAddress(const QUrl &url, int timeoutMs, QString *why) const
{
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
        *why = QStringLiteral("not a web address");
        return QHostAddress();
    }
    // Every spelling of an IPv4 address (decimal, octal, hexadecimal, short) is in its usual form here.
    const QHostAddress literal(url.host());
    if (!literal.isNull()) {
        // The configured server's own address, as configured: on this machine or a private network
        // that is the installation's choice.
        if (CheckedFetch::sameOrigin(url, m_server))
            return literal;
        if (Platform::isLocalAddress(literal)) {
            *why = QStringLiteral("a local address");
            return QHostAddress();
        }
        return literal;
    }
    // A name's check holds for a while: the connections it allows go to the address checked, so what
    // the name leads to meanwhile does not matter.
    const QString name = url.host().toLower();
    {
        QMutexLocker locker(&checkedNamesLock());
        const auto known = checkedNames().constFind(name);
        if (known != checkedNames().constEnd() &&
            !known->age.hasExpired(TimeoutScale::ms(CheckedFetch::kNameCheckMs))) {
            *why = known->why;
            return known->address;
        }
    }
    CheckedName check;
    const QList<QHostAddress> addresses = resolve(name, timeoutMs, &check.why);
    if (!addresses.isEmpty()) {
        check.address = addresses.first();
        // A name with any local address is refused as a whole: which of them a connection would take is
        // not this program's to know.
        for (const QHostAddress &address : addresses)
            if (Platform::isLocalAddress(address)) {
                check.why = QStringLiteral("a name of a local address, ") + address.toString();
                check.address = QHostAddress();
                break;
            }
    }
    // A lookup that failed is not held: the next request asks again.
    if (!addresses.isEmpty()) {
        check.age.start();
        QMutexLocker locker(&checkedNamesLock());
        checkedNames().insert(name, check);
    }
    *why = check.why;
    return check.address;
}

QList<QHostAddress> HttpWebBlockRequest::resolve(const QString &name, int timeoutMs, QString *why) const
{
    if (m_pins) {
        const QList<QHostAddress> pinned = m_pins(name);
        if (!pinned.isEmpty())
            return pinned;
    }
    const QList<QHostAddress> addresses = lookUpName(name, timeoutMs, why);
    if (addresses.isEmpty() && why->isEmpty())
        *why = QStringLiteral("the name has no address");
    return addresses;
}

QByteArray HttpWebBlockRequest::replyHeader(const QByteArray &name) const
{
    for (const QNetworkReply::RawHeaderPair &pair : m_replyHeaders)
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    return QByteArray();
}

void HttpWebBlockRequest::OnClose()
{
    if (m_error == 0)
        m_error = QNetworkReply::OperationCanceledError;
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    quit();
}

void HttpWebBlockRequest::OnQuit()
{
    if (!m_reply)
        return;
    m_replySeen = true;
    m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    m_replyHeaders = m_reply->rawHeaderPairs();
    QByteArray decoded;
    if (m_error == 0 && decodeAvailable(&decoded) && m_decoder->finish() == BoundedBody::State::Reading) {
        m_body += decoded;
    } else if (m_error == 0) {
        if (m_decoder && m_decoder->state() == BoundedBody::State::TooLong)
            qInfo() << "HttpWebBlockRequest the answer is longer than" << m_bodyLimit << "bytes";
        else
            qInfo() << "HttpWebBlockRequest the answer cannot be decoded";
        m_body.clear();
        m_error = QNetworkReply::UnknownContentError;
    }
    quit();
}

void HttpWebBlockRequest::OnTimeOut()
{
    if (!m_replySeen) {
        m_error = kTimeoutError;
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->abort();
        }
        quit();
    }
    qInfo() << "HttpWebBlockRequest timeout";
}

void HttpWebBlockRequest::OnNetWorkError(QNetworkReply::NetworkError code)
{
    qInfo().noquote() << "HttpWebBlockRequest OnNetWorkError the error is " + CheckedFetch::errorName(code);
    if (m_error == 0)
        m_error = code;
    // The reply has ended with its error: it is not aborted from inside its own error signal (that
    // would end it a second time); it is only left and deleted later.
    if (m_reply)
        m_reply->disconnect(this);
    quit();
}

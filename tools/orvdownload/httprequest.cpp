#include "httprequest.h"

#include "boundedbody.h"
#include "netaddress.h"
#include "serverconfig.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kTimeoutError = QNetworkReply::TimeoutError; // 4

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

} // namespace

HttpWebBlockRequest::HttpWebBlockRequest()
    : m_manager(new QNetworkAccessManager()), m_server(ServerConfig::keymapServer())
{
    // A proxy would make the connection to an address of its own choosing.
    m_manager->setProxy(QNetworkProxy::NoProxy);
}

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
    if (!m_reply)
        return;
    m_reply->disconnect(this);
    m_reply->deleteLater();
    m_reply = nullptr;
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
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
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
    m_decoder = std::make_unique<BoundedBody>(kMaxQueryBody);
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
            qInfo() << "HttpWebBlockRequest the answer is longer than" << kMaxQueryBody << "bytes";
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
    if (QHostAddress(url.host()) == address)
        return true;
    // The connection goes to the checked address; the server still sees the name it was asked by.
    QUrl pinned(url);
    pinned.setHost(address.toString());
    request->setUrl(pinned);
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());
    request->setRawHeader("Host", host);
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
        if (sameOrigin(url, m_server))
            return literal;
        if (Platform::isLocalAddress(literal)) {
            *why = QStringLiteral("a local address");
            return QHostAddress();
        }
        return literal;
    }
    struct Lookup
    {
        QHostInfo info;
        bool done = false;
    };
    Lookup lookup;
    QEventLoop loop;
    // Delivered only while the loop (the context) lives.
    const int id = QHostInfo::lookupHost(url.host(), &loop, [&lookup, &loop](const QHostInfo &info) {
        lookup.info = info;
        lookup.done = true;
        loop.quit();
    });
    if (!lookup.done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!lookup.done) {
        QHostInfo::abortHostLookup(id);
        *why = QStringLiteral("the name was not resolved in time");
        return QHostAddress();
    }
    const QList<QHostAddress> addresses = lookup.info.addresses();
    if (lookup.info.error() != QHostInfo::NoError || addresses.isEmpty()) {
        *why = QStringLiteral("the name has no address");
        return QHostAddress();
    }
    // A name with any local address is refused as a whole: which of them a connection would take is
    // not this program's to know.
    for (const QHostAddress &address : addresses)
        if (Platform::isLocalAddress(address)) {
            *why = QStringLiteral("a name of a local address, ") + address.toString();
            return QHostAddress();
        }
    return addresses.first();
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
    QByteArray decoded;
    if (m_error == 0 && decodeAvailable(&decoded) && m_decoder->finish() == BoundedBody::State::Reading) {
        m_body += decoded;
    } else if (m_error == 0) {
        if (m_decoder && m_decoder->state() == BoundedBody::State::TooLong)
            qInfo() << "HttpWebBlockRequest the answer is longer than" << kMaxQueryBody << "bytes";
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
    qInfo().noquote() << "HttpWebBlockRequest OnNetWorkError the error is " + errorName(code);
    if (m_error == 0)
        m_error = code;
    // The reply has ended with its error: it is not aborted from inside its own error signal (that
    // would end it a second time); it is only left and deleted later.
    if (m_reply)
        m_reply->disconnect(this);
    quit();
}

HttpDownload::HttpDownload()
{
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, &HttpDownload::OnTimeOut);
    m_overall.setSingleShot(true);
    connect(&m_overall, &QTimer::timeout, this, &HttpDownload::OnOverall);
}

HttpDownload::~HttpDownload()
{
    delete m_file;
}

int HttpDownload::download(const QUrl &url, const QString &filePath, int intervalMs, int overallMs)
{
    m_szRedirecteLocation.clear();
    m_received = 0;
    m_lastSeen = 0;
    m_replySeen = false;
    m_redirect = false;
    m_saved = false;
    m_keptExisting = false;
    m_replacedExisting = false;
    m_error = 0;
    m_status = 0;
    forgetReply();

    QUrl address(url.toString(QUrl::FullyEncoded) + QLatin1Char('?') +
                 QString::number(QRandomGenerator::global()->generate() & 0x7fffffff));
    qInfo().noquote() << "now download the file " + address.toString();

    delete m_file;
    m_target = filePath;
    const QFileInfo info(filePath);
    m_file = new QTemporaryFile(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                                QStringLiteral(".XXXXXX.part"));
    if (!m_file->open()) {
        qInfo().noquote() << "cannot write " + filePath + ": " + m_file->errorString();
        delete m_file;
        m_file = nullptr;
        return QNetworkReply::UnknownContentError;
    }

    m_requested = address;
    QNetworkRequest request(address);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    if (!prepare(&request, overallMs)) {
        delete m_file;
        m_file = nullptr;
        return m_error;
    }
    m_decoder = std::make_unique<BoundedBody>(kMaxBody);
    m_reply = m_manager->get(request);
    m_reply->setReadBufferSize(kReadBufferBytes);
    connect(m_reply, &QNetworkReply::finished, this, &HttpDownload::OnQuit);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpDownload::OnReadyRead);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &HttpDownload::OnNetWorkError);
    m_timer.start(intervalMs);
    m_overall.start(overallMs);
    exec();
    m_timer.stop();
    m_overall.stop();
    forgetReply();
    // The temporary file goes; a committed one lives on under the target's name.
    delete m_file;
    m_file = nullptr;
    if (!m_saved && m_error == 0 && !m_redirect)
        m_error = QNetworkReply::UnknownContentError;
    return m_error;
}

void HttpDownload::fail(int code)
{
    if (m_error == 0)
        m_error = code;
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    quit();
}

void HttpDownload::OnReadyRead()
{
    if (!m_reply || m_reply->bytesAvailable() <= 0)
        return;
    QByteArray bytes;
    const bool taken = decodeAvailable(&bytes);
    m_received = m_decoder->rawSize();
    if (!taken) {
        if (m_decoder->state() == BoundedBody::State::TooLong)
            qInfo() << "the file is longer than" << kMaxBody << "bytes, refused";
        else
            qInfo().noquote() << "the file cannot be decoded (Content-Encoding \"" +
                                     QString::fromLatin1(m_decoder->encoding()) + "\"), refused";
        fail(QNetworkReply::UnknownContentError);
        return;
    }
    if (!m_file || m_file->write(bytes) != bytes.size()) {
        qInfo() << "the file cannot be written";
        fail(QNetworkReply::UnknownContentError);
        return;
    }
}

void HttpDownload::OnTimeOut()
{
    if (m_received == m_lastSeen) {
        qInfo() << "occur network timeout error";
        HttpWebBlockRequest::OnTimeOut();
        return;
    }
    m_lastSeen = m_received;
}

void HttpDownload::OnOverall()
{
    qInfo() << "the download takes too long";
    fail(kTimeoutError);
}

void HttpDownload::OnQuit()
{
    if (!m_reply)
        return;
    m_replySeen = true;
    m_timer.stop();
    m_overall.stop();
    OnReadyRead();
    m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    qInfo() << "the HttpStatusCode is " << m_status;
    const QUrl target = m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (m_status == 302 && target.isValid() && !target.isEmpty()) {
        // Against the address as asked for (by its name), not the checked address it went to.
        m_szRedirecteLocation = m_requested.resolved(target).toString();
        m_redirect = true;
        qInfo().noquote() << "performing URL redirection, the m_szRedirecteLocation is " +
                                 m_szRedirecteLocation;
    } else if (m_error == 0 && m_reply->error() == QNetworkReply::NoError && m_status >= 200 &&
               m_status < 300) {
        // A body shorter than its announced length is a broken transfer, whatever the socket said.
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() != m_received) {
            qInfo() << "the answer ended after" << m_received << "of" << length.toLongLong() << "bytes";
            m_error = QNetworkReply::UnknownContentError;
        } else if (m_decoder->finish() != BoundedBody::State::Reading) {
            qInfo() << "the compressed answer ended inside its stream";
            m_error = QNetworkReply::UnknownContentError;
        } else if (m_file && commit()) {
            m_saved = true;
        } else if (m_error == 0) {
            m_error = QNetworkReply::UnknownContentError;
        }
    } else if (m_error == 0) {
        m_error = m_reply->error() != QNetworkReply::NoError ? m_reply->error()
                                                             : QNetworkReply::UnknownContentError;
    }
    quit();
    forgetReply();
}

bool HttpDownload::commit()
{
    if (!m_file->flush())
        return false;
    if (m_acceptor) {
        QFile written(m_file->fileName());
        if (!written.open(QIODevice::ReadOnly) || !m_acceptor(written.readAll())) {
            qInfo() << "the answer is not a key map to keep, refused";
            return false;
        }
    }
    // Checked at the last moment by the file system itself: a link never replaces an existing name.
    if (::link(QFile::encodeName(m_file->fileName()).constData(), QFile::encodeName(m_target).constData()) ==
        0)
        return true;
    if (errno == EEXIST) {
        if (replaceExisting())
            return true;
        qInfo().noquote() << "a key map was written meanwhile, kept: " + m_target;
        m_keptExisting = true;
    } else {
        qInfo().noquote() << "cannot place " + m_target + ": " + QString::fromLocal8Bit(std::strerror(errno));
    }
    return false;
}

bool HttpDownload::replaceExisting()
{
    if (!m_replacer)
        return false;
    const QByteArray target = QFile::encodeName(m_target);
    const int fd = ::open(target.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat before;
    QFile existing;
    QByteArray bytes;
    if (::fstat(fd, &before) == 0 && S_ISREG(before.st_mode) &&
        existing.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        bytes = existing.read(kMaxBody + 1);
    else
        ::close(fd);
    existing.close();
    if (!S_ISREG(before.st_mode))
        return false;
    const QString what = m_replacer(bytes);
    if (what.isEmpty())
        return false;
    // The very file that was judged, not one saved since (the editor renames its file into place).
    struct stat now;
    if (::lstat(target.constData(), &now) != 0 || now.st_ino != before.st_ino ||
        now.st_dev != before.st_dev || now.st_size != before.st_size ||
        now.st_mtim.tv_sec != before.st_mtim.tv_sec || now.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
        return false;
    if (::rename(QFile::encodeName(m_file->fileName()).constData(), target.constData()) != 0) {
        qInfo().noquote() << "cannot replace " + m_target + ": " +
                                 QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The temporary file's name is gone with the rename; nothing is left to remove.
    m_file->setAutoRemove(false);
    qInfo().noquote() << what + " was replaced by the download: " + m_target;
    m_replacedExisting = true;
    return true;
}

void HttpDownload::OnNetWorkError(QNetworkReply::NetworkError code)
{
    if (code == QNetworkReply::NoError)
        return;
    // An HTTP error status still ends in finished; the file is dropped there. Socket errors end here.
    if (m_reply && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
        code >= QNetworkReply::ContentAccessDenied && code < QNetworkReply::ProtocolUnknownError) {
        qInfo().noquote() << "HttpWebBlockRequest OnNetWorkError the error is " + errorName(code);
        return;
    }
    HttpWebBlockRequest::OnNetWorkError(code);
}

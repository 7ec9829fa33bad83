/*
 * Runs HttpDownload's transfers. download resets the per-run state, opens a hidden temporary file
 * beside the target, starts the GET and runs a local event loop until OnQuit or fail calls quit.
 * OnReadyRead passes the incoming bytes through a BoundedBody decoder into the temporary file,
 * while a repeating stall timer and a single-shot overall timer can end the run. OnQuit judges
 * status, length and decoder state, and commit publishes the file by hard link or, through
 * replaceExisting, by rename. Deleting the temporary file afterwards removes it unless the rename
 * took its name.
 */
#include "httprequest.h"

#include "boundedbody.h"
#include "serverconfig.h"

#include "wirereply.h"
#include <QDebug>
#include <QFileInfo>

#include <QNetworkAccessManager>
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

} // namespace

HttpDownload::HttpDownload()
{
    setServer(QUrl(ServerConfig::keymapServer()));
    // Bounds what the connection may bring (the file is decoded against kMaxBody below).
    setBodyLimit(kMaxBody);
    // The stall timer repeats; each tick compares the bytes received with those at the previous
    // tick.
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, &HttpDownload::OnTimeOut);
    m_overall.setSingleShot(true);
    connect(&m_overall, &QTimer::timeout, this, &HttpDownload::OnOverall);
}

HttpDownload::~HttpDownload()
{
    // The temporary file is owned here; deleting it removes its file unless auto-removal was
    // switched off.
    delete m_file;
}

int HttpDownload::download(const QUrl &url, const QString &filePath, int intervalMs, int overallMs)
{
    // Every flag and counter is reset, so a second call on the same object, as for a redirect,
    // reports only its own run.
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
    // The temporary file sits in the target's folder, so the later link or rename stays on one
    // file system; QTemporaryFile fills in the XXXXXX. For /maps/vm/a.json this gives
    // /maps/vm/.a.json.AbC123.part.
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
    // Neither the network cache nor stored cookies or credentials take part, so each download
    // fetches fresh bytes, independent of earlier requests.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // When the base class's prepare refuses, the code it left in m_error is returned without
    // sending anything.
    if (!prepare(&request, overallMs)) {
        delete m_file;
        m_file = nullptr;
        return m_error;
    }
    m_decoder = std::make_unique<BoundedBody>(kMaxBody);
    m_reply = m_manager->get(request);
    // Qt buffers at most kReadBufferBytes of unread data ahead of OnReadyRead.
    m_reply->setReadBufferSize(kReadBufferBytes);
    connect(m_reply, &QNetworkReply::finished, this, &HttpDownload::OnQuit);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpDownload::OnReadyRead);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &HttpDownload::OnNetWorkError);
    m_timer.start(intervalMs);
    m_overall.start(overallMs);
    // exec returns once OnQuit or fail has called quit; both timers stop before the result is
    // read.
    exec();
    m_timer.stop();
    m_overall.stop();
    forgetReply();
    // The temporary file goes; a committed one lives on under the target's name.
    delete m_file;
    m_file = nullptr;
    // A run that neither saved a file nor redirected reports a failure even when no step set a
    // code, so 0 means a file in place or a redirect to follow.
    if (!m_saved && m_error == 0 && !m_redirect)
        m_error = QNetworkReply::UnknownContentError;
    return m_error;
}

void HttpDownload::fail(int code)
{
    // Only the first error code is kept. Disconnecting before abort keeps the aborted reply's
    // signals from reaching OnQuit or OnNetWorkError.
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
    // OnQuit calls this too, so it must do nothing when no reply or no bytes remain.
    if (!m_reply || m_reply->bytesAvailable() <= 0)
        return;
    QByteArray bytes;
    const bool taken = decodeAvailable(&bytes);
    // m_received counts raw, undecoded bytes; the stall check and the Content-Length comparison in
    // OnQuit use it.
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
    // A missing file or a short write fails the run.
    if (!m_file || m_file->write(bytes) != bytes.size()) {
        qInfo() << "the file cannot be written";
        fail(QNetworkReply::UnknownContentError);
        return;
    }
}

void HttpDownload::OnTimeOut()
{
    // With no new raw byte since the last tick, for example 10000 bytes at one tick and 10000 at
    // the next, the base class's time-out handling ends the run; otherwise the new count becomes
    // the mark.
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
    // The overall limit fails the run with the time-out code even while bytes still flow.
    fail(kTimeoutError);
}

void HttpDownload::OnQuit()
{
    if (!m_reply)
        return;
    // The timers stop first so no tick fires during the judgement, and bytes still buffered are
    // drained into the file before the status is read.
    m_replySeen = true;
    m_timer.stop();
    m_overall.stop();
    OnReadyRead();
    m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    qInfo() << "the HttpStatusCode is " << m_status;
    const QUrl target = m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    // Only a 302 with a target counts as a redirect. It is not followed here, and with m_redirect
    // set download returns without a file error.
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
        // The length is compared with raw bytes: a header of 5000 with 4096 received fails.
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
        // The reply's own error is used when it has one; a non-2xx status without one gets
        // UnknownContentError.
        m_error = m_reply->error() != QNetworkReply::NoError ? m_reply->error()
                                                             : QNetworkReply::UnknownContentError;
    }
    quit();
    forgetReply();
}

bool HttpDownload::commit()
{
    // The flush comes first, so the acceptor, which reads the file by name, and the link see every
    // written byte.
    if (!m_file->flush())
        return false;
    if (m_acceptor) {
        QFile written(m_file->fileName());
        // The acceptor judges the whole decoded body as it lies on disk.
        if (!written.open(QIODevice::ReadOnly) || !m_acceptor(written.readAll())) {
            qInfo() << "the answer is not a key map to keep, refused";
            return false;
        }
    }
    // Checked at the last moment by the file system itself: a link never replaces an existing name.
    if (::link(QFile::encodeName(m_file->fileName()).constData(), QFile::encodeName(m_target).constData()) ==
        0)
        return true;
    // EEXIST means a file of the target's name is there. The replacer decides whether it may go;
    // otherwise it stays, and keptExisting reports that.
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
    // Without a replacer, every existing file is kept.
    if (!m_replacer)
        return false;
    const QByteArray target = QFile::encodeName(m_target);
    // With O_NOFOLLOW a symbolic link at the target fails the open, so the link is kept; the file
    // is then judged through this descriptor.
    const int fd = ::open(target.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat before = {};
    // A file that cannot be looked at, or is no plain file, is kept.
    if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
        ::close(fd);
        return false;
    }
    QFile existing;
    QByteArray bytes;
    if (!existing.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // Reading one byte past kMaxBody lets the replacer see that a file is over the limit.
    bytes = existing.read(kMaxBody + 1);
    existing.close();
    const QString what = m_replacer(bytes);
    if (what.isEmpty())
        return false;
    // The very file that was judged, not one saved since (the editor renames its file into place).
    struct stat now;
    if (::lstat(target.constData(), &now) != 0 || now.st_ino != before.st_ino ||
        now.st_dev != before.st_dev || now.st_size != before.st_size ||
        now.st_mtim.tv_sec != before.st_mtim.tv_sec || now.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
        return false;
    // rename replaces the target in one step, and the temporary file was made beside it, on the
    // same file system.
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
        qInfo().noquote() << "HttpWebBlockRequest OnNetWorkError the error is " +
                                 CheckedFetch::errorName(code);
        return;
    }
    // Other errors, such as a reset connection, go to the base class's handling.
    HttpWebBlockRequest::OnNetWorkError(code);
}

#include "guestshares.h"

#include "global.h"
#include "guestfiles.h"
#include "pavixconnection.h"
#include "traynotice.h"
#include "vinputconnection.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

GuestShares &GuestShares::instance()
{
    static GuestShares *shares = new GuestShares(); // lives until the process ends
    return *shares;
}

GuestShares::CopyResult GuestShares::copyFile(const QString &source, const QString &target,
                                              const std::function<bool()> &stopped)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("GuestShares : cannot read ") + source + QStringLiteral(": ") +
                                    in.errorString();
        return CopyResult::Failed;
    }
    // Created anew for this user only: in the share nobody else reads it. The guest writes into the same
    // folder, so whatever holds the name by now (a file, a link, a pipe that would block the open until
    // someone reads it) is left alone and the copy fails; the open itself never waits.
    const int fd = ::open(QFile::encodeName(target).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        qWarning().noquote() << QStringLiteral("GuestShares : cannot create ") + target +
                                    QStringLiteral(": ") +
                                    (error == EEXIST ? QStringLiteral("the name was taken meanwhile")
                                                     : QString::fromLocal8Bit(std::strerror(error)));
        return CopyResult::Failed;
    }
    // Writes block as usual from here on.
    const int flags = ::fcntl(fd, F_GETFL);
    QFile out;
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        !out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        QFile::remove(target);
        return CopyResult::Failed;
    }
    QByteArray chunk(kCopyChunkBytes, Qt::Uninitialized);
    CopyResult result = CopyResult::Copied;
    for (;;) {
        if (stopped && stopped()) {
            result = CopyResult::Stopped;
            break;
        }
        const qint64 got = in.read(chunk.data(), chunk.size());
        if (got < 0) {
            result = CopyResult::Failed;
            break;
        }
        if (got == 0)
            break;
        if (out.write(chunk.constData(), got) != got) {
            result = CopyResult::Failed;
            break;
        }
    }
    if (result == CopyResult::Copied && !out.flush())
        result = CopyResult::Failed;
    out.close();
    if (result != CopyResult::Copied)
        QFile::remove(target);
    return result;
}

void GuestShares::init()
{
    if (!m_initialised) {
        m_initialised = true;
        // Plain queued, not blocking: a worker that waited for the GUI thread could never end while the
        // GUI thread waits for the pool at exit.
        connect(this, &GuestShares::showToast, this, &GuestShares::onShowToast, Qt::QueuedConnection);
        connect(this, &GuestShares::copySuccessful, &VInputConnection::instance(),
                &VInputConnection::onCopySuccessful, Qt::QueuedConnection);
    }
    if (!Global::imagePath.isEmpty())
        startShareWatcher(Global::imagePath, Global::otherPath);
}

void GuestShares::startShareWatcher(const QString &imageFolder, const QString &otherFolder)
{
    if (m_watcher)
        return;
    m_watcher = new ShareFolderWatcher(imageFolder, otherFolder, this);
    connect(m_watcher, &ShareFolderWatcher::copySuccessful, this, &GuestShares::copySuccessful);
    connect(m_watcher, &ShareFolderWatcher::shareRefused, this,
            [](const QString &text) { TrayNotice::message(text); });
    m_watcher->start();
}

void GuestShares::stopShareWatcher()
{
    if (m_watcher)
        m_watcher->stop();
}

void GuestShares::onShowToast(QString text)
{
    PavixConnection::instance().sendMsgToPavixSync(OrvantaPavixTcp::Orvanta_Action_Toast, text);
}

void GuestShares::copyFileFromDrag(const QStringList &paths, int type)
{
    qDebug().noquote() << QStringLiteral("VInputConnection : copyFileFromDrag -> ") +
                              paths.join(QLatin1Char(','));
    const QString imageFolder = Global::imagePath;
    const QString otherFolder = Global::otherPath;
    QThreadPool::globalInstance()->start([this, paths, type, imageFolder, otherFolder] {
        copyFileFromDragThread(paths, type, imageFolder, otherFolder);
    });
}

void GuestShares::copyFileFromDragThread(const QStringList &paths, int type, const QString &imageFolder,
                                         const QString &otherFolder)
{
    qDebug().noquote() << QStringLiteral("VInputConnection : copyFileFromDragThread begin ") +
                              paths.join(QLatin1Char(','));
    QDir().mkpath(imageFolder);
    QDir().mkpath(otherFolder);
    const QString folder = type == GuestFiles::Image ? imageFolder : otherFolder;
    // The quit does not wait for a drop of many gigabytes: the copy ends at its next file or chunk.
    const auto quitting = [] { return bool(appQuittingFlag); };
    for (const QString &path : paths) {
        if (quitting())
            break;
        qDebug().noquote() << QStringLiteral("VInputConnection : customFilePath : ") + path;
        if (path.isEmpty() || !QFileInfo(path).isFile())
            continue;
        emit showToast(QCoreApplication::translate("QObject", "coping_file").arg(path));
        // Copied under a hidden name and renamed into place: the watcher and the guest never see half a
        // file, and a name taken meanwhile by another copy is not overwritten (the rename fails).
        const QString name = GuestFiles::freeTargetName(folder, QFileInfo(path).fileName());
        const QString target = folder + QLatin1Char('/') + name;
        const QString partial = folder + QStringLiteral("/.") + name + QStringLiteral(".part");
        QFile::remove(partial);
        const CopyResult result = copyFile(path, partial, quitting);
        if (result == CopyResult::Stopped) {
            qInfo().noquote() << QStringLiteral(
                                     "VInputConnection : copy stopped by the quit, nothing kept: ") +
                                     path;
            break;
        }
        bool copied = result == CopyResult::Copied;
        if (copied && !QFile::rename(partial, target))
            copied = false;
        if (!copied) {
            QFile::remove(partial);
            qWarning().noquote() << QStringLiteral("VInputConnection : copy failed ") + path +
                                        QStringLiteral(" -> ") + target;
        }
        if (copied)
            emit showToast(QCoreApplication::translate("QObject", "copy_file_succeed").arg(path));
        else
            emit showToast(QCoreApplication::translate("QObject", "copy_file_fail").arg(path));
    }
}

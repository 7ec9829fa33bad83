#include "guestshares.h"

#include "folderhandle.h"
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
#include <sys/stat.h>
#include <unistd.h>

GuestShares &GuestShares::instance()
{
    static GuestShares *shares = new GuestShares(); // lives until the process ends
    return *shares;
}

namespace {

QString systemError(int error)
{
    return error == EEXIST ? QStringLiteral("the name was taken meanwhile")
                           : QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

Platform::FolderHandle GuestShares::openShare(const QString &folder, QString *problem)
{
    return Platform::FolderHandle::open(folder, GuestFiles::kShareGuardedDepth, problem, nullptr, true);
}

GuestShares::CopyResult GuestShares::copyFile(const QString &source, const Platform::FolderHandle &share,
                                              const QByteArray &fileName,
                                              const std::function<bool()> &stopped, QString *reason)
{
    const QString target = share.path() + QLatin1Char('/') + QFile::decodeName(fileName);
    const auto fail = [&](const QString &why) {
        qWarning().noquote() << QStringLiteral("GuestShares : cannot copy to ") + target +
                                    QStringLiteral(": ") + why;
        if (reason)
            *reason = why;
        return CopyResult::Failed;
    };
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read ") + source + QStringLiteral(": ") + in.errorString());
    // Created anew for this user only: in the share nobody else reads it. The guest writes into the same
    // folder, so whatever holds the name by now (a file, a link, a pipe that would block the open until
    // someone reads it) is left alone and the copy fails; the open itself never waits.
    int error = 0;
    const int fd = share.createFile(fileName, &error);
    if (fd < 0)
        return fail(systemError(error));
    Platform::FolderHandle::FileId made;
    struct stat info;
    if (::fstat(fd, &info) == 0) {
        made.device = info.st_dev;
        made.inode = info.st_ino;
        made.valid = true;
    }
    QFile out;
    if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        share.removeEntry(fileName, made);
        return fail(out.errorString());
    }
    QByteArray chunk(kCopyChunkBytes, Qt::Uninitialized);
    CopyResult result = CopyResult::Copied;
    QString why;
    for (;;) {
        if (stopped && stopped()) {
            result = CopyResult::Stopped;
            break;
        }
        const qint64 got = in.read(chunk.data(), chunk.size());
        if (got < 0) {
            why = QStringLiteral("cannot read ") + source + QStringLiteral(": ") + in.errorString();
            result = CopyResult::Failed;
            break;
        }
        if (got == 0)
            break;
        if (out.write(chunk.constData(), got) != got) {
            why = out.errorString();
            result = CopyResult::Failed;
            break;
        }
    }
    if (result == CopyResult::Copied && !out.flush()) {
        why = out.errorString();
        result = CopyResult::Failed;
    }
    out.close();
    if (result != CopyResult::Copied)
        share.removeEntry(fileName, made);
    if (result == CopyResult::Failed)
        return fail(why);
    return result;
}

GuestShares::CopyResult GuestShares::copyIntoShare(const QString &source, const Platform::FolderHandle &share,
                                                   const QString &name, const std::function<bool()> &stopped,
                                                   QString *reason)
{
    const QByteArray target = QFile::encodeName(name);
    const QByteArray partial = '.' + target + ".part";
    // A part file left by an earlier copy cut short, or whatever the guest put at that name: the entry
    // itself goes (never what a link points at); a folder stays and fails the copy.
    share.removeEntry(partial);
    const CopyResult result = copyFile(source, share, partial, stopped, reason);
    if (result != CopyResult::Copied)
        return result;
    // Moved into place only while the name is free: a name taken meanwhile (a link, a dangling one
    // too, a pipe, a file) is left as it is, and nothing is ever copied onto it.
    int error = 0;
    if (share.moveEntry(partial, target, &error))
        return CopyResult::Copied;
    share.removeEntry(partial);
    const QString why = systemError(error);
    qWarning().noquote() << QStringLiteral("GuestShares : cannot move the copy into place as ") +
                                share.path() + QLatin1Char('/') + name + QStringLiteral(": ") + why;
    if (reason)
        *reason = why;
    return CopyResult::Failed;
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
    // Both shares are made when missing, as the guest expects them.
    QString problem;
    Platform::FolderHandle image = openShare(imageFolder, &problem);
    if (!image.isOpen())
        qWarning().noquote() << QStringLiteral("VInputConnection : picture share: ") + problem;
    Platform::FolderHandle other = openShare(otherFolder, &problem);
    if (!other.isOpen())
        qWarning().noquote() << QStringLiteral("VInputConnection : other share: ") + problem;
    const Platform::FolderHandle &share = type == GuestFiles::Image ? image : other;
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
        // Copied under a hidden name and moved into place: the watcher and the guest never see half a
        // file. The free name is chosen by what the share holds (a link, a dangling one too, takes its
        // name); a name taken after that fails the copy.
        bool copied = false;
        QString target = folder;
        if (share.isOpen()) {
            const QString name = GuestFiles::freeTargetName(share, QFileInfo(path).fileName());
            target = folder + QLatin1Char('/') + name;
            const CopyResult result = copyIntoShare(path, share, name, quitting);
            if (result == CopyResult::Stopped) {
                qInfo().noquote() << QStringLiteral(
                                         "VInputConnection : copy stopped by the quit, nothing kept: ") +
                                         path;
                break;
            }
            copied = result == CopyResult::Copied;
        }
        if (!copied)
            qWarning().noquote() << QStringLiteral("VInputConnection : copy failed ") + path +
                                        QStringLiteral(" -> ") + target;
        if (copied)
            emit showToast(QCoreApplication::translate("QObject", "copy_file_succeed").arg(path));
        else
            emit showToast(QCoreApplication::translate("QObject", "copy_file_fail").arg(path));
    }
}

/*
 * Helpers sort dropped files by suffix, find a free name in a share and build the shell broadcast
 * for a new picture. ShareFolderWatcher runs on a thread of its own. It opens the picture share
 * through a guarded handle, waits on a folder notification and emits the names of pictures it has
 * not seen before. Its waits and its retry pause can be woken early through an eventfd that stop
 * writes to, and stop then joins the thread.
 */
#include "guestfiles.h"

#include "folderhandle.h"
#include "foldernotification.h"
#include "global.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <sys/eventfd.h>
#include <unistd.h>

namespace GuestFiles {

bool isPictureName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("\\.(png|bmp|jpg|jpep|jpeg)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

bool isPackageName(const QString &name)
{
    return name.endsWith(QLatin1String(".apk"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".ypk"), Qt::CaseInsensitive);
}

QString freeTargetName(const Platform::FolderHandle &share, const QString &fileName)
{
    // A name counts as taken when lookUp finds an entry of that name in the open share; the kind
    // it reports is not looked at.
    const auto taken = [&share](const QString &name) {
        Platform::FolderHandle::Entry::Kind kind;
        return share.lookUp(QFile::encodeName(name), &kind);
    };
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot >= 0 ? fileName.mid(dot) : QString();
    const QString base = dot >= 0 ? fileName.left(dot) : fileName;
    QString name = base + ext;
    // With "a.png" and "a_1.png" taken, n=1 gives a_1.png, which is taken, and n=2 gives
    // "a_2.png". A name without a dot gets the number at its end, and ".x" has an empty base, so
    // it becomes "_1.x".
    for (int n = 1; taken(name); ++n)
        name = base + QLatin1Char('_') + QString::number(n) + ext;
    return name;
}

QString broadcastCommand(const QString &name)
{
    // The command is a single shell line: a line break inside the name would end it and start
    // another command.
    if (name.isEmpty() || name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n')))
        return QString();
    QString quoted;
    quoted.reserve(name.size() + 8);
    for (const QChar c : name) {
        // Inside double quotes the shell still expands $ and ` and takes \ and " as special.
        if (c == QLatin1Char('\\') || c == QLatin1Char('"') || c == QLatin1Char('$') || c == QLatin1Char('`'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return QStringLiteral(
               "am broadcast -a com.corvel.ShareFileChangeBroadCastReceiver  --ei SET_ALL_FILE_KEY 1 "
               "--es ALL_FILE_PATH_KEY \"") +
           quoted + QLatin1Char('"');
}

QString shareRefusedText(const QString &folder)
{
    return QCoreApplication::translate("GuestFiles", "share_folder_refused")
        .arg(QDir::toNativeSeparators(folder));
}

QStringList pictureNames(const QString &folder)
{
    QStringList names;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        if (isPictureName(name))
            names << name;
    return names;
}

} // namespace GuestFiles

ShareFolderWatcher::ShareFolderWatcher(const QString &imageFolder, const QString &otherFolder,
                                       QObject *parent)
    : QThread(parent), m_imageFolder(imageFolder), m_otherFolder(otherFolder)
{
    // A non-blocking counter used only to wake the watcher's waits. If eventfd fails it stays
    // negative, and stop then has only m_stopping and the waits' own timeouts to end the thread.
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ShareFolderWatcher::~ShareFolderWatcher()
{
    stop();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void ShareFolderWatcher::stop()
{
    // Set before the wake-up write, so a thread woken by it sees the flag and leaves its loops.
    m_stopping = true;
    if (m_wakeFd >= 0) {
        const quint64 one = 1;
        (void)!::write(m_wakeFd, &one, sizeof one);
    }
    if (isRunning())
        wait();
}

void ShareFolderWatcher::run()
{
    // Both shares are made when missing, inside their opened parents (never through a link).
    for (const QString &folder : {m_imageFolder, m_otherFolder})
        Platform::FolderHandle::open(folder, GuestFiles::kShareGuardedDepth, nullptr, nullptr, true);
    // The quit sequence stops the thread; its flag alone ends the loop too, at the next look.
    const auto stopping = [this] { return m_stopping || appQuittingFlag; };
    QString refusal;
    while (!stopping()) {
        // The folder is opened once and listed through that handle only: a share that is (or becomes)
        // a link to another folder, or is another user's, has none of its names announced.
        QString problem;
        bool refused = false;
        Platform::FolderHandle share =
            Platform::FolderHandle::open(m_imageFolder, GuestFiles::kShareGuardedDepth, &problem, &refused);
        FolderNotification notification(share.handlePath());
        if (!share.isOpen() || !notification.isValid()) {
            // refusal holds the problem last reported, so shareRefused goes out once for each new
            // refusal, not on every retry. It is reset when the share opens or fails for some
            // other reason.
            if (refused && problem != refusal) {
                qWarning().noquote() << QStringLiteral("VInputConnection : picture share refused: ") +
                                            problem;
                emit shareRefused(GuestFiles::shareRefusedText(m_imageFolder));
            } else if (!refused) {
                qWarning().noquote() << QStringLiteral("VInputConnection : cannot watch ") + m_imageFolder;
            }
            refusal = refused ? problem : QString();
            emit watchFailed(m_imageFolder);
            pauseUnlessWoken(kRetryMs, m_wakeFd);
            continue;
        }
        refusal.clear();
        // Every entry present when watching starts counts as known, so it is never announced.
        const QStringList present = share.fileNames();
        QSet<QString> known(present.begin(), present.end());
        emit watching(m_imageFolder);
        for (;;) {
            const FolderNotification::Outcome outcome = notification.wait(kWaitMs, m_wakeFd);
            if (stopping() || outcome == FolderNotification::Broken)
                break;
            // Any outcome other than Changed or Broken only checks that the share was not replaced
            // before waiting again.
            if (outcome != FolderNotification::Changed) {
                // The folder's path leads elsewhere now: opened afresh (and refused when it is a link).
                if (!share.stillAt(GuestFiles::kShareGuardedDepth))
                    break;
                continue;
            }
            QStringList pictures;
            for (const QString &name : share.fileNames())
                if (GuestFiles::isPictureName(name))
                    pictures << name;
            // Sorted so that the new names of one change are announced in name order.
            std::sort(pictures.begin(), pictures.end());
            for (const QString &name : qAsConst(pictures))
                if (!known.contains(name))
                    emit copySuccessful(name);
            // Replaced by the current pictures only, so a picture removed and later added again is
            // announced again.
            known = QSet<QString>(pictures.begin(), pictures.end());
        }
    }
}

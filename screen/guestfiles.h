#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

namespace Platform {
class FolderHandle;
}

// Files reach Android through two shared folders of the machine: the picture folder (Global::imagePath,
// shared as "picture") and the other folder (Global::otherPath, shared as "other"). Dropped files are
// copied there; new pictures in the picture folder are announced to the guest by a broadcast.
namespace GuestFiles {

enum FileType
{
    Image = 0, // into the picture folder
    Other = 1, // into the other folder
};

// A picture by its suffix (.png, .bmp, .jpg, .jpep, .jpeg, in any case).
bool isPictureName(const QString &name);
// A package by its suffix (.apk, .ypk, in any case).
bool isPackageName(const QString &name);

// The free name for `fileName` in the folder `share`: the name itself, else base + "_" + n + extension
// for the first n from 1 on that is not taken (the extension from the name's last "." on). A name is
// taken by any entry, a link (a dangling one too) or a pipe as well as a file or a folder.
QString freeTargetName(const Platform::FolderHandle &share, const QString &fileName);

// The shell command that tells the guest's media side about a new picture, with the name between
// double quotes and \ " $ ` escaped inside them. Empty for a name the shell line cannot carry (one
// holding a carriage return or a line feed) or an empty name.
QString broadcastCommand(const QString &name);

// The shares are <installation>/share/<machine>/<name>: the share and the machine's folder above it are
// opened without following a link and must be this user's own.
constexpr int kShareGuardedDepth = 2;

// The notice shown when a share is a link or another user's folder and is left alone.
QString shareRefusedText(const QString &folder);

// The names of the pictures among the plain files of `folder` (no hidden ones), in listing order.
QStringList pictureNames(const QString &folder);

} // namespace GuestFiles

// Watches the picture folder on a thread of its own and reports each picture name that was not there
// before (created, copied or renamed into it); pictures that go away are not reported.
class ShareFolderWatcher : public QThread
{
    Q_OBJECT

public:
    static constexpr int kWaitMs = 3000;
    // A folder that cannot be watched is tried again after this pause.
    static constexpr int kRetryMs = 1000;

    ShareFolderWatcher(const QString &imageFolder, const QString &otherFolder, QObject *parent = nullptr);
    ~ShareFolderWatcher() override;

    // Ends the thread at once (its wait is woken) and waits for it. Safe to call more than once.
    void stop();

signals:
    // A new picture in the folder: its bare name.
    void copySuccessful(QString name);
    // The folder cannot be watched (logged; tried again after kRetryMs).
    void watchFailed(QString folder);
    // The folder is watched (again): pictures made from now on are reported.
    void watching(QString folder);
    // The folder is a link or another user's and is left alone: the notice for the user (once each
    // time it is found so).
    void shareRefused(QString text);

protected:
    void run() override;

private:
    QString m_imageFolder;
    QString m_otherFolder;
    std::atomic_bool m_stopping{false};
    int m_wakeFd = -1;
};

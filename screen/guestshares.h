#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class ShareFolderWatcher;

namespace Platform {
class FolderHandle;
}

// The files that reach Android through the machine's shares, apart from the input channel's wire:
// dropped files copied into the picture share (type 0) or the other share (any other type) on the
// global thread pool, with toasts in the guest, and the watcher of the picture share, whose new
// pictures are announced to the guest through the input channel. One process-wide object in the GUI
// thread.
class GuestShares : public QObject
{
    Q_OBJECT

public:
    static GuestShares &instance();

    // Bytes copied between two looks at the quitting flag.
    static constexpr int kCopyChunkBytes = 1 << 20;

    enum class CopyResult
    {
        Copied,
        Failed,
        Stopped, // the program quits: the copy was cut short and its target removed
    };
    // The one way files are written into a share, which the guest writes into as well. Everything goes
    // through the share's open folder: no name in it is ever followed, replaced or copied onto.
    //
    // Opens the share `folder` for writing: made when missing, never through a link, only when it is
    // this user's own (GuestFiles::kShareGuardedDepth). On failure `problem` says why.
    static Platform::FolderHandle openShare(const QString &folder, QString *problem);
    // Copies `source` into the share as `name`: written under ".<name>.part" (whatever the guest left
    // at that name is removed first, a link itself and never what it points at), then moved to `name`
    // only while that name is free. A name taken meanwhile, by anything, fails the copy and stays as it
    // is. A copy that fails or stops leaves nothing in the share; `reason` (when given) says why it
    // failed, and the failure is logged.
    static CopyResult copyIntoShare(const QString &source, const Platform::FolderHandle &share,
                                    const QString &name, const std::function<bool()> &stopped,
                                    QString *reason = nullptr);
    // Copies `source` into the new entry `fileName` of the share (created for this user only; a name
    // that exists already, whatever it is, fails the copy and is left as it is) chunk by chunk;
    // `stopped` is asked before every chunk. A copy that fails or stops leaves no entry.
    static CopyResult copyFile(const QString &source, const Platform::FolderHandle &share,
                               const QByteArray &fileName, const std::function<bool()> &stopped,
                               QString *reason = nullptr);

    // Connects the toasts and announcements and starts the watcher on the machine's picture share
    // when it is known.
    void init();
    void copyFileFromDrag(const QStringList &paths, int type);
    // The copy itself, in the calling thread (a pool thread); the folders are the two shares.
    void copyFileFromDragThread(const QStringList &paths, int type, const QString &imageFolder,
                                const QString &otherFolder);
    // The watcher of the picture share (started by init when the share is known), or null.
    ShareFolderWatcher *shareWatcher() const { return m_watcher; }
    // Starts the watcher on these folders (init does so on the machine's shares).
    void startShareWatcher(const QString &imageFolder, const QString &otherFolder);
    // Ends the watcher's thread and waits for it; safe when none runs.
    void stopShareWatcher();

signals:
    // Emitted by the copy and the watcher threads, handled in the GUI thread.
    void showToast(QString text);
    void copySuccessful(QString name);

public slots:
    // Shows the text as a toast of the launcher app.
    void onShowToast(QString text);

private:
    GuestShares() = default;

    bool m_initialised = false;
    ShareFolderWatcher *m_watcher = nullptr;
};

#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class ShareFolderWatcher;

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
    // Copies `source` to `target` (created for this user only; a name that exists already, whatever it
    // is, fails the copy and is left as it is) chunk by chunk; `stopped` is asked before every chunk. A
    // copy that fails or stops leaves no target. The reason of a failure is logged.
    static CopyResult copyFile(const QString &source, const QString &target,
                               const std::function<bool()> &stopped);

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

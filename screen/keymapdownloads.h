#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QSocketNotifier;
namespace Platform {
class ChildProcess;
}

// The key-map downloads of one emulator: each starts the downloader program on its own and watches
// for its end without holding a thread, through a handle on the child that its id cannot outlive (the
// child's process descriptor, or a short poll of the unreaped child where the kernel has none). At
// most one per package at a time and at most kMaxRunning at once. Further requests wait, the latest
// first: a request comes when its package comes to the foreground, so the game the player looks at
// goes before the ones left behind. A request for a package that waits already moves it to the front;
// one that runs already is merged into that run. At most kMaxWaiting wait: the oldest goes beyond
// that (its package asks again when it comes back to the foreground). A downloader that outlives
// kLimitMs is killed.
class KeyMapDownloads : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxRunning = 2;
    static constexpr int kMaxWaiting = 8;
    static constexpr int kLimitMs = 60 * 1000;

    explicit KeyMapDownloads(QString program, QObject *parent = nullptr);
    ~KeyMapDownloads() override;

    // Asks for a download of `package`'s key map for machine `vm`; false when merged into one that
    // runs already.
    bool request(const QString &vm, const QString &package);
    int running() const { return m_running.size(); }
    int waiting() const { return m_waiting.size(); }
    // The packages waiting, the next to start first.
    QStringList waitingPackages() const;
    // The most downloaders that ran at the same time in this object's life.
    int peakRunning() const { return m_peak; }

signals:
    // The downloader of a package was started (or could not be).
    void started(const QString &package, bool ok);
    // It has ended (or was killed, or never started): its file may be there now.
    void finished(const QString &package);

private:
    struct Job
    {
        QString vm;
        QString package;
    };
    struct Run
    {
        std::shared_ptr<Platform::ChildProcess> child;
        std::shared_ptr<QSocketNotifier> notifier;
        QElapsedTimer clock;
    };
    void pump();
    void start(const Job &job);
    // Looks at every running downloader: ended ones are finished, ones past the limit killed.
    void check();

    QString m_program;
    QList<Job> m_waiting;         // the next to start first
    QMap<QString, Run> m_running; // by package
    QTimer m_poll;
    int m_peak = 0;
};

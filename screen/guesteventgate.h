#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

// What the launcher reports through the event share reaches the GUI thread capped. The guest writes as
// many reply files as it likes; the reply thread posts each report here, and of each kind only the
// latest one waits: a newer foreground package, copied text or script state replaces the one not yet
// handed on. The waiting reports are handed on together, at most once every kMinGapMs, so a flood of
// reply files costs the GUI thread a bounded amount of work and the player's keys and touches never
// queue behind it. The first report after a quiet time goes at once.
//
// Lives in the GUI thread; post* may be called from any thread.
class GuestEventGate : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMinGapMs = 100;

    explicit GuestEventGate(QObject *parent = nullptr);

    void postPackageChanged(const QString &package);
    void postCopyText(const QString &text);
    void postScriptState(bool running);
    void postCrash();

signals:
    // In the GUI thread.
    void packageChanged(QString package);
    void copyText(QString text);
    void scriptStateChanged(bool isRunning);
    void crashed();

private:
    enum Kind
    {
        PackageChanged,
        CopyText,
        ScriptState,
        Crash,
        KindCount,
    };
    void post(Kind kind, const QString &text, bool flag);
    // GUI thread: hands the waiting reports on now, or when the gap since the last handing-on is over.
    void schedule();
    void deliver();

    QMutex m_mutex;
    struct Waiting
    {
        bool waiting = false;
        QString text;
        bool flag = false;
    };
    Waiting m_waiting[KindCount];
    // A handing-on is asked for (one queued call or the timer at a time).
    bool m_scheduled = false;
    QTimer m_timer;
    QElapsedTimer m_sinceDelivery;
};

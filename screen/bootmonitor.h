#pragma once

#include "bootpoll.h"

#include <QObject>
#include <QString>

class QTimer;

// Learns when Android is up. Armed at the end of the window's start-up, it asks the guest through the
// input channel's shell command, 30 s later and then every 3 s, whether the boot completed and whether
// the launcher app runs steadily (BootPoll). The render library's first rotation report is the other
// way to learn it (markFirstLoaded). Whichever comes first emits androidReady, once; the poll then stops
// at its next tick, as it does once the program quits.
class BootMonitor : public QObject
{
    Q_OBJECT

public:
    explicit BootMonitor(QObject *parent = nullptr);

    // Starts the poll after its delay; nothing when the program quits by then or the poll runs already.
    void arm();
    bool isFirstLoaded() const { return m_firstLoaded; }
    const BootPoll &bootPoll() const { return m_bootPoll; }

public slots:
    // Android is seen up: androidReady, unless it was seen before.
    void markFirstLoaded();

signals:
    void androidReady();

private:
    void pollBoot();
    // The end of one poll, with the answers to both commands (the second empty when not asked).
    void finishBootPoll(const QString &r1, const QString &r2);

    QTimer *m_bootPollTimer = nullptr;
    bool m_firstLoaded = false;
    bool m_pollRunning = false;
    BootPoll m_bootPoll;
};

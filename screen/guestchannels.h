#pragma once

#include <QObject>
#include <QString>

// Starts the channels to the running guest for the Android window: the port guard learns that the
// machine runs, then the input channel, the share watcher and the launcher channel start. What the
// launcher channel reports from its own thread reaches the window here, in the GUI thread; its notices
// go to the tray's balloon. Also pushes the saved virtual location to the guest once the input channel
// stands.
class GuestChannels : public QObject
{
    Q_OBJECT

public:
    explicit GuestChannels(QObject *parent = nullptr);

    void start();
    // The saved location goes out now when the input channel is connected, else after its first
    // connection's configuration.
    void restoreLocation();

signals:
    // The launcher app copied text.
    void copyText(QString text);
    // The launcher app reports whether a script runs.
    void scriptStateChanged(bool isRunning);
    // The package in the foreground changed.
    void packageChanged(QString package);
};

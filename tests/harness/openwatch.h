#pragma once

#include <QString>

// Tells whether a file is opened, by anyone on this machine: the kernel reports each open of the watched
// path (inotify). For the tests that a widget or a program never reads a file that hostile text names.
class OpenWatch
{
public:
    explicit OpenWatch(const QString &path);
    ~OpenWatch();
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    bool isValid() const { return m_watch >= 0; }
    // Whether the file was opened since the watch began or since the last call; takes the reports.
    bool opened();

private:
    int m_fd;
    int m_watch;
};

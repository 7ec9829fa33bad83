/*
 * Watches one path for open events through a non-blocking inotify descriptor; opened() drains the
 * queued reports and says whether any arrived.
 */
#include "openwatch.h"

#include <QFile>

#include <sys/inotify.h>
#include <unistd.h>

OpenWatch::OpenWatch(const QString &path)
    : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      m_watch(m_fd < 0 ? -1 : ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN))
{
}

OpenWatch::~OpenWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool OpenWatch::opened()
{
    char buffer[4096];
    return ::read(m_fd, buffer, sizeof buffer) > 0;
}

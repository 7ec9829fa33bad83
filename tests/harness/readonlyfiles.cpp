/*
 * Makes files unwritable for tests, either by setting Linux inode attribute flags through ioctl on
 * an open descriptor or, when not running as root, through owner permission bits. The two flag
 * setters share one read-modify-write helper, and setReadOnly picks flags or permissions by the
 * effective user.
 */
#include "readonlyfiles.h"

#include <QFile>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace ReadOnlyFiles {

namespace {

bool setFlag(const QString &path, int flag, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // Only the requested bit changes; every other attribute flag read from the file is written
        // back as it was.
        flags = on ? flags | flag : flags & ~flag;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace

bool setImmutable(const QString &path, bool on)
{
    return setFlag(path, FS_IMMUTABLE_FL, on);
}

bool setAppendOnly(const QString &path, bool on)
{
    return setFlag(path, FS_APPEND_FL, on);
}

bool setReadOnly(const QString &path, bool readOnly)
{
    if (geteuid() != 0)
        return QFile::setPermissions(path,
                                     readOnly ? QFile::ReadOwner : QFile::ReadOwner | QFile::WriteOwner);
    return setImmutable(path, readOnly);
}

} // namespace ReadOnlyFiles

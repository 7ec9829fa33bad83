#include "readonlyfiles.h"

#include <QFile>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace ReadOnlyFiles {

bool setImmutable(const QString &path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

bool setReadOnly(const QString &path, bool readOnly)
{
    if (geteuid() != 0)
        return QFile::setPermissions(path,
                                     readOnly ? QFile::ReadOwner : QFile::ReadOwner | QFile::WriteOwner);
    return setImmutable(path, readOnly);
}

} // namespace ReadOnlyFiles

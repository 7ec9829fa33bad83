#include "folderclean.h"

#include <QDir>
#include <QFile>

#include <QList>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// Opens `folder` without following a link, so every name below is taken relative to the real folder, and
// hands each of its entries' names (its own "." and ".." included) to `visit` with the folder's
// descriptor; `visit` may remove the entry it is given. Then `finish` runs on the descriptor. The number
// `finish` returns, or 0 when the folder cannot be opened or listed.
int visitFolder(const QString &folder, const std::function<void(int dirFd, const char *name)> &visit,
                const std::function<int(int dirFd)> &finish)
{
    const int dirFd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    const int listFd = ::dup(dirFd);
    DIR *dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        ::close(dirFd);
        return 0;
    }
    while (const dirent *entry = ::readdir(dir))
        visit(dirFd, entry->d_name);
    ::closedir(dir);
    const int result = finish(dirFd);
    ::close(dirFd);
    return result;
}

} // namespace

int removePlainFiles(const QString &folder)
{
    int removed = 0;
    visitFolder(
        folder,
        [&](int dirFd, const char *name) {
            struct stat info;
            if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
                return;
            // Deleting needs no write permission on the file itself; it is made writable for its owner
            // first, through a descriptor that cannot be a link.
            const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                struct stat opened;
                if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode))
                    ::fchmod(fd, S_IWUSR);
                ::close(fd);
            }
            if (::unlinkat(dirFd, name, 0) == 0)
                ++removed;
        },
        [](int) { return 0; });
    return removed;
}

namespace {

// Removes the entry `name` of the folder `dirFd`; a folder with its content, through descriptors only.
bool removeTreeAt(int dirFd, const char *name, int depth)
{
    struct stat info;
    if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(dirFd, name, 0) == 0;
    if (depth > 64)
        return false;
    const int childFd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (childFd < 0)
        return false;
    DIR *dir = ::fdopendir(childFd);
    if (!dir) {
        ::close(childFd);
        return false;
    }
    bool whole = true;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        whole = removeTreeAt(::dirfd(dir), entry->d_name, depth + 1) && whole;
    }
    ::closedir(dir);
    return whole && ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0;
}

} // namespace

int removeOwnFolders(const QString &folder, const std::function<bool(const QString &name)> &isOwn)
{
    // The names are collected first and removed after the listing, which removing would disturb.
    QList<QByteArray> names;
    return visitFolder(
        folder,
        [&](int dirFd, const char *name) {
            struct stat info;
            if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode) &&
                isOwn(QFile::decodeName(name)))
                names << QByteArray(name);
        },
        [&](int dirFd) {
            int removed = 0;
            for (const QByteArray &name : names) {
                if (removeTreeAt(dirFd, name.constData(), 0))
                    ++removed;
            }
            return removed;
        });
}

} // namespace Platform

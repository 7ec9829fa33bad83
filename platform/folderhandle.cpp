/*
 * Folder handles are opened by openGuarded, which walks the last guardedDepth parts of a path one
 * by one without following links and keeps only folders owned by the effective user. Every later
 * read, removal, look-up, creation and move is then done relative to that descriptor with the *at
 * calls, and never follows a link at the final name. open also records the folder's device and
 * inode, so stillAt can walk the same path again and tell whether it still leads here. Each
 * QString overload encodes the name with QFile::encodeName and forwards it to the QByteArray one.
 * A FolderHandle is move-only, and it closes its descriptor when destroyed or assigned over.
 */
#include "folderhandle.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
// The renameat2 flag, defined here for system headers that lack it.
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace Platform {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}

// Returns false, so that callers can write "return fail(...)" and fill the reason in the same
// step.
bool fail(QString *problem, const QString &text)
{
    if (problem)
        *problem = text;
    return false;
}

// A name that stands for one entry of a folder (no path, no "." or "..").
bool isEntryName(const QByteArray &name)
{
    // The NUL check matters because constData stops at the first NUL byte: "a\0b" would otherwise
    // reach the system as the name "a".
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

// renameat2 with RENAME_NOREPLACE, through the system call where the C library has no wrapper.
int renameNoReplace(int dirFd, const char *from, const char *to)
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
    // Both names are taken relative to the same folder descriptor, so a move never leaves the
    // folder.
    return ::renameat2(dirFd, from, dirFd, to, RENAME_NOREPLACE);
#else
    return int(::syscall(SYS_renameat2, dirFd, from, dirFd, to, RENAME_NOREPLACE));
#endif
}

// Opens the folder `path` part by part: the parts above the last `guardedDepth` as they are, each of the
// guarded ones without following a link and only when it is a folder of this user. With `create`,
// missing parts are made on the way. Returns the handle of the last part, or -1.
int openGuarded(const QString &path, int guardedDepth, QString *problem, bool *refused, bool create = false)
{
    // Cleared first, so the caller sees false after a success and after plain failures.
    if (refused)
        *refused = false;
    // Marks the refusals (a link, no folder, another user's folder) as opposed to parts that are
    // missing or cannot be opened.
    const auto refuse = [refused](QString *why, const QString &text) {
        if (refused)
            *refused = true;
        return fail(why, text);
    };
    const QString clean = QDir::cleanPath(path);
    // cleanPath drops ".", resolves ".." and merges slashes: "/a//b/../c" becomes "/a/c", giving
    // the parts ["a", "c"]. A relative path, or "/" alone, yields no usable parts.
    QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || !clean.startsWith(QLatin1Char('/'))) {
        fail(problem, QStringLiteral("%1 is not an absolute folder path").arg(path));
        return -1;
    }
    // Clamped so that at least the last part is always guarded. For "/home/u/share/x" (four
    // parts), a depth of 0 becomes 1 and a depth of 9 becomes 4, which guards the whole path below
    // "/".
    guardedDepth = qBound(1, guardedDepth, parts.size());
    // With four parts and a depth of 2, top is "/home/u". With a depth of 4, it is "/".
    QString top = QStringLiteral("/") + parts.mid(0, parts.size() - guardedDepth).join(QLatin1Char('/'));
    if (create)
        QDir().mkpath(top);
    // The unguarded top is opened without O_NOFOLLOW, since those parts are taken as they are.
    int fd = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        fail(problem, QStringLiteral("cannot open %1: %2").arg(top, systemError(errno)));
        return -1;
    }
    // reached is the path walked so far, used in messages and for lstat. It starts empty for "/"
    // so that it never begins with "//".
    QString reached = top == QLatin1String("/") ? QString() : top;
    for (const QString &part : parts.mid(parts.size() - guardedDepth)) {
        reached += QLatin1Char('/') + part;
        const QByteArray encoded = QFile::encodeName(part);
        // Made inside the folder opened last: a link that takes a name on the way is never followed.
        if (create)
            ::mkdirat(fd, encoded.constData(), S_IRWXU);
        const int next =
            ::openat(fd, encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        // errno is saved before close, which may change it.
        const int error = errno;
        ::close(fd);
        if (next < 0) {
            struct stat info;
            // With O_NOFOLLOW, a link at the name fails with ELOOP, or with ENOTDIR together with
            // O_DIRECTORY. lstat tells a link apart so that it is reported as one.
            if ((error == ELOOP || error == ENOTDIR) &&
                ::lstat(QFile::encodeName(reached).constData(), &info) == 0 && S_ISLNK(info.st_mode))
                refuse(problem, QStringLiteral("%1 is a link, not a folder").arg(reached));
            else if (error == ENOTDIR)
                refuse(problem, QStringLiteral("%1 is not a folder").arg(reached));
            else
                fail(problem, QStringLiteral("cannot open %1: %2").arg(reached, systemError(error)));
            return -1;
        }
        struct stat info;
        if (::fstat(next, &info) != 0 || !S_ISDIR(info.st_mode)) {
            ::close(next);
            refuse(problem, QStringLiteral("%1 is not a folder").arg(reached));
            return -1;
        }
        // Only folders owned by the effective user pass. A folder made by root inside the share,
        // for example, is refused.
        if (info.st_uid != ::geteuid()) {
            ::close(next);
            refuse(problem,
                   QStringLiteral("%1 belongs to another user (uid %2)").arg(reached).arg(info.st_uid));
            return -1;
        }
        fd = next;
    }
    return fd;
}

} // namespace

FolderHandle::~FolderHandle()
{
    close();
}

// The source is set to -1, so its destructor does not close the descriptor now held here.
FolderHandle::FolderHandle(FolderHandle &&other) noexcept
    : m_fd(other.m_fd), m_path(std::move(other.m_path)), m_device(other.m_device), m_inode(other.m_inode)
{
    other.m_fd = -1;
}

FolderHandle &FolderHandle::operator=(FolderHandle &&other) noexcept
{
    // Without this guard, assigning a handle to itself would close the descriptor it is meant to
    // keep.
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        m_device = other.m_device;
        m_inode = other.m_inode;
        other.m_fd = -1;
    }
    return *this;
}

void FolderHandle::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// On any failure the default handle comes back, with no descriptor, so isOpen() is false.
FolderHandle FolderHandle::open(const QString &path, int guardedDepth, QString *problem, bool *refused,
                                bool create)
{
    FolderHandle handle;
    const int fd = openGuarded(path, guardedDepth, problem, refused, create);
    if (fd < 0)
        return handle;
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        fail(problem, QStringLiteral("cannot read %1: %2").arg(path, systemError(errno)));
        ::close(fd);
        return handle;
    }
    handle.m_fd = fd;
    // The cleaned path is stored so that stillAt walks the same parts again.
    handle.m_path = QDir::cleanPath(path);
    // Device and inode identify the opened folder itself, whatever its path later leads to.
    handle.m_device = info.st_dev;
    handle.m_inode = info.st_ino;
    return handle;
}

QList<FolderHandle::Entry> FolderHandle::entries(bool withHidden) const
{
    QList<Entry> list;
    if (m_fd < 0)
        return list;
    // A directory stream of its own (a duplicate handle, from the start), so that listing does not move
    // anything shared.
    const int copy = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0)
        return list;
    // fdopendir takes over the duplicate and closedir closes it, so the duplicate is closed by
    // hand only when fdopendir fails.
    DIR *dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return list;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // Hidden means a leading dot, as in ".cache".
        if (!withHidden && name[0] == '.')
            continue;
        Entry item;
        item.bytes = QByteArray(name);
        item.name = QFile::decodeName(item.bytes);
        unsigned char type = entry->d_type;
        // Some file systems report no type in the listing. The entry is then looked at without
        // following a link, and skipped if it vanished in between.
        if (type == DT_UNKNOWN) {
            struct stat info;
            if (::fstatat(m_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            // Anything that is neither a regular file nor a folder is counted as a link here,
            // which maps to Other below.
            type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_LNK;
        }
        item.kind = type == DT_REG ? Entry::File : type == DT_DIR ? Entry::Folder : Entry::Other;
        list << item;
    }
    ::closedir(dir);
    return list;
}

QStringList FolderHandle::fileNames(bool withHidden) const
{
    QStringList names;
    for (const Entry &entry : entries(withHidden))
        if (entry.kind == Entry::File)
            names << entry.name;
    return names;
}

FolderHandle::Read FolderHandle::readFile(const QString &name, qint64 maxBytes, QByteArray *bytes, FileId *id,
                                          QString *problem) const
{
    return readFile(QFile::encodeName(name), maxBytes, bytes, id, problem);
}

FolderHandle::Read FolderHandle::readFile(const QByteArray &encoded, qint64 maxBytes, QByteArray *bytes,
                                          FileId *id, QString *problem) const
{
    // The outputs are reset first, so that any failure leaves no bytes and an invalid id.
    bytes->clear();
    *id = FileId();
    problem->clear();
    if (m_fd < 0 || encoded.isEmpty() || encoded.contains('/') || encoded.contains('\0')) {
        *problem = QStringLiteral("not an entry of the folder");
        return Read::Failed;
    }
    // O_NOFOLLOW makes a link at the name fail with ELOOP, reported as NotFile. O_NONBLOCK keeps
    // the open of a pipe from waiting for a writer.
    const int fd =
        ::openat(m_fd, encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) {
            *problem = QStringLiteral("gone");
            return Read::Gone;
        }
        if (error == ELOOP) {
            *problem = QStringLiteral("a link, not a regular file");
            return Read::NotFile;
        }
        *problem = QStringLiteral("cannot be opened: ") + systemError(error);
        return Read::Failed;
    }
    struct stat info;
    Read result = Read::Ok;
    if (::fstat(fd, &info) != 0) {
        *problem = QStringLiteral("cannot be read: ") + systemError(errno);
        result = Read::Failed;
    } else {
        // The id is filled in whenever fstat succeeds, even for NotFile, Linked or TooLarge, so
        // the caller can still remove exactly the entry that was looked at.
        id->device = info.st_dev;
        id->inode = info.st_ino;
        id->valid = true;
        if (!S_ISREG(info.st_mode)) {
            *problem = QStringLiteral("not a regular file");
            result = Read::NotFile;
        } else if (info.st_nlink > 1) {
            // Another name of the same file may lie anywhere on the file system.
            *problem = QStringLiteral("a file with %1 links, not a file of its own").arg(info.st_nlink);
            result = Read::Linked;
        } else if (info.st_size > maxBytes) {
            *problem = QStringLiteral("larger than %1 bytes (%2)").arg(maxBytes).arg(qint64(info.st_size));
            result = Read::TooLarge;
        }
    }
    if (result == Read::Ok) {
        // One byte more than allowed is asked for: a file that grew since it was looked at is too large.
        bytes->resize(int(maxBytes) + 1);
        // Reads until the buffer is full or read returns 0 or an error, retrying EINTR. With
        // maxBytes 1000 the buffer holds 1001 bytes: a file that grew to 1200 gives got = 1001,
        // which is TooLarge, while a file of 600 bytes gives got = 600 and is truncated to 600.
        qint64 got = 0;
        while (got < bytes->size()) {
            const ssize_t n = ::read(fd, bytes->data() + got, size_t(bytes->size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        if (got > maxBytes) {
            *problem = QStringLiteral("larger than %1 bytes").arg(maxBytes);
            bytes->clear();
            result = Read::TooLarge;
        } else {
            bytes->truncate(int(got));
        }
    }
    ::close(fd);
    return result;
}

bool FolderHandle::removeEntry(const QString &name, const FileId &id, int *error) const
{
    return removeEntry(QFile::encodeName(name), id, error);
}

// The order is fixed: look without following a link, refuse folders, compare the identity, then
// unlink. For a folder or a different file, error stays 0.
bool FolderHandle::removeEntry(const QByteArray &encoded, const FileId &id, int *error) const
{
    if (error)
        *error = 0;
    if (m_fd < 0 || encoded.isEmpty() || encoded.contains('/') || encoded.contains('\0'))
        return false;
    struct stat info;
    if (::fstatat(m_fd, encoded.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (error)
            *error = errno;
        return false;
    }
    if (S_ISDIR(info.st_mode))
        return false;
    // A default id is not valid, so the comparison is skipped and any non-folder at the name is
    // removed.
    if (id.valid && (info.st_dev != id.device || info.st_ino != id.inode))
        return false;
    // With flag 0, unlinkat removes a link itself and never what it points to.
    if (::unlinkat(m_fd, encoded.constData(), 0) != 0) {
        if (error)
            *error = errno;
        return false;
    }
    return true;
}

bool FolderHandle::stat(const QString &name, qint64 *size, qint64 *modifiedNs) const
{
    return stat(QFile::encodeName(name), size, modifiedNs);
}

bool FolderHandle::stat(const QByteArray &name, qint64 *size, qint64 *modifiedNs) const
{
    struct stat info;
    // Only NUL is refused here, so a name with "/" is looked up as a path below the folder.
    if (m_fd < 0 || name.contains('\0') || ::fstatat(m_fd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    *size = info.st_size;
    *modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

bool FolderHandle::lookUp(const QByteArray &name, Entry::Kind *kind, qint64 *size) const
{
    struct stat info;
    if (m_fd < 0 || !isEntryName(name) || ::fstatat(m_fd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    *kind = S_ISREG(info.st_mode) ? Entry::File : S_ISDIR(info.st_mode) ? Entry::Folder : Entry::Other;
    if (size)
        *size = info.st_size;
    return true;
}

int FolderHandle::createFile(const QByteArray &name, int *error) const
{
    *error = 0;
    if (m_fd < 0 || !isEntryName(name)) {
        *error = EINVAL;
        return -1;
    }
    // O_NONBLOCK: a pipe at the name would otherwise hold the open until someone reads it (O_EXCL
    // already refuses it, this is the second guard).
    const int fd = ::openat(m_fd, name.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                            S_IRUSR | S_IWUSR);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    // Writes block as usual from here on.
    const int flags = ::fcntl(fd, F_GETFL);
    // When O_NONBLOCK cannot be cleared, the file this call just made is closed and removed again
    // by name.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *error = errno;
        ::close(fd);
        ::unlinkat(m_fd, name.constData(), 0);
        return -1;
    }
    return fd;
}

bool FolderHandle::moveEntry(const QByteArray &from, const QByteArray &to, int *error) const
{
    *error = 0;
    if (m_fd < 0 || !isEntryName(from) || !isEntryName(to)) {
        *error = EINVAL;
        return false;
    }
    // renameat2 with RENAME_NOREPLACE checks and renames in one step, so a name taken in between
    // fails with EEXIST.
    if (renameNoReplace(m_fd, from.constData(), to.constData()) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

QString FolderHandle::handlePath() const
{
    // On Linux this path names the open descriptor itself, for example "/proc/self/fd/7". It is
    // empty once the handle is closed.
    return m_fd < 0 ? QString() : QStringLiteral("/proc/self/fd/%1").arg(m_fd);
}

bool FolderHandle::stillAt(int guardedDepth) const
{
    if (m_fd < 0)
        return false;
    // Walks the stored path again and compares identities. If the folder was renamed and another
    // one made at its path, the inode differs and the result is false.
    const int fd = openGuarded(m_path, guardedDepth, nullptr, nullptr);
    if (fd < 0)
        return false;
    struct stat info;
    const bool same = ::fstat(fd, &info) == 0 && info.st_dev == m_device && info.st_ino == m_inode;
    ::close(fd);
    return same;
}

} // namespace Platform

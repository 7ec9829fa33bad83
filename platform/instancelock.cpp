#include "instancelock.h"

#include "paths.h"
#include "processes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

// Takes of a lock whose file keeps being replaced under the taker give up after this many.
constexpr int kPathAttempts = 5;

// Open-file-description locks: owned by the open file like flock(), so two objects of one process
// exclude each other too, and unlike flock() they can be tested without being taken.
struct flock wholeFileLock(short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    lock.l_pid = 0;
    return lock;
}

// A lock file as this process found it: device, inode and change time. A file is renamed, linked or
// unlinked only with a new change time, and a new file is a new inode.
using FileMark = std::tuple<quint64, quint64, qint64, qint64>;

FileMark markOf(const struct stat &info)
{
    return FileMark(quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_ctim.tv_sec),
                    qint64(info.st_ctim.tv_nsec));
}

// The lock files this process has looked for holders of removed files at, and found none: the same file,
// still in its place, cannot have had one since (whoever opened it since opened this very file).
std::mutex g_lookedAtMutex;
std::set<FileMark> g_lookedAt;

} // namespace

QString InstanceLock::pathIn(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return QString();
    // The name may hold any character; the file is named by its hash.
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex();
    return folder + QStringLiteral("/instance-") + QString::fromLatin1(hash) + QStringLiteral(".lock");
}

QString InstanceLock::pathFor(const QString &name)
{
    return pathIn(Platform::privateRuntimeDir(), name);
}

InstanceLock::InstanceLock(const QString &name) : m_path(pathFor(name)) {}

InstanceLock::InstanceLock(const QString &name, const QString &folder)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    m_path = pathIn(QDir::cleanPath(folder), name);
}

InstanceLock::~InstanceLock()
{
    unlock();
}

bool InstanceLock::tryLock()
{
    if (m_fd >= 0)
        return true;
    if (m_path.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(m_path);
    // The file locked must still be the one at the path: one removed (or replaced) between the open and
    // the lock binds nobody else, so the lock is taken again on the file that is there now.
    for (int attempt = 0; attempt < kPathAttempts; ++attempt) {
        // Whether this take made the file: only then can an earlier file have been removed under a
        // holder (holdersOfRemovedFile).
        bool made = false;
        int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            made = fd >= 0;
            if (fd < 0 && errno == EEXIST)
                continue;
        }
        if (fd < 0)
            return false;
        struct stat info;
        struct flock lock = wholeFileLock(F_WRLCK);
        if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || ::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
            ::close(fd);
            return false;
        }
        struct stat now;
        if (::lstat(path.constData(), &now) == 0 && now.st_dev == info.st_dev && now.st_ino == info.st_ino) {
            m_fd = fd;
            m_madeFile = made;
            return true;
        }
        ::close(fd);
    }
    return false;
}

bool InstanceLock::tryLock(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!tryLock()) {
        if (clock.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

void InstanceLock::unlock()
{
    if (m_fd < 0)
        return;
    struct flock lock = wholeFileLock(F_UNLCK);
    ::fcntl(m_fd, F_OFD_SETLK, &lock);
    ::close(m_fd);
    m_fd = -1;
    m_madeFile = false;
}

bool InstanceLock::isHeld(const QString &name)
{
    return isHeldAt(pathFor(name));
}

bool InstanceLock::isHeld(const QString &name, const QString &folder)
{
    return isHeldAt(pathIn(QDir::cleanPath(folder), name));
}

QList<qint64> InstanceLock::holdersOfRemovedFile() const
{
    struct stat info;
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0)
        return {};
    // A file found in place may have been put there by anyone (an empty file a clean-up made afresh) while
    // a live process still holds the lock of the one it replaced: every file is looked at once, not only
    // one this take made. One this process looked at before and found nobody at is not looked at again.
    const FileMark mark = markOf(info);
    {
        std::lock_guard<std::mutex> guard(g_lookedAtMutex);
        if (!m_madeFile && g_lookedAt.count(mark) != 0)
            return {};
    }
    const QList<qint64> holders =
        Processes::holdersOfReplacedFile(m_path, quint64(info.st_dev), quint64(info.st_ino));
    if (holders.isEmpty()) {
        std::lock_guard<std::mutex> guard(g_lookedAtMutex);
        g_lookedAt.insert(mark);
    }
    return holders;
}

void InstanceLock::unlockAndRemove()
{
    struct stat info;
    struct stat now;
    const QByteArray path = QFile::encodeName(m_path);
    // Only the file this object holds, never one that took its place meanwhile.
    if (m_fd >= 0 && ::fstat(m_fd, &info) == 0 && ::lstat(path.constData(), &now) == 0 &&
        now.st_dev == info.st_dev && now.st_ino == info.st_ino)
        ::unlink(path.constData());
    unlock();
}

bool InstanceLock::isHeldAt(const QString &path)
{
    if (path.isEmpty())
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false; // never taken since the folder was made
    // A test for a write lock needs no write access; it reports any conflicting holder.
    struct flock lock = wholeFileLock(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

QString InstanceLock::foreignLockProblem(const QString &name)
{
    const QString path = pathFor(name);
    struct stat info;
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QString();
    if (info.st_uid != ::geteuid())
        return QStringLiteral("the instance lock %1 belongs to another user (uid %2)")
            .arg(path)
            .arg(info.st_uid);
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("the instance lock %1 is not a plain file").arg(path);
    return QString();
}

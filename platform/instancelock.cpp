#include "instancelock.h"

#include "paths.h"
#include "processes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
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

// What every lock file holds once it has been taken: the path it was made for. A file renamed, moved or
// removed keeps it, so that a holder of the file is still known for the lock's holder wherever the file
// has gone: the file is recognised by itself (its content, its identity, its lock), never by its name.
QByteArray labelFor(const QString &path)
{
    return QByteArrayLiteral("Orvanta instance lock\n") + QFile::encodeName(path) + '\n';
}

// Puts the label into the file held through `fd`, unless it is there already.
void writeLabel(int fd, const QByteArray &label)
{
    QByteArray content(label.size() + 1, '\0');
    if (::pread(fd, content.data(), size_t(content.size()), 0) == label.size() &&
        content.left(label.size()) == label)
        return;
    if (::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, label.constData(), size_t(label.size()), 0);
}

// Whether the open file behind `descriptor` (a <proc>/<pid>/fd/<n> path) is a lock file labelled
// `label`, other than the file (device, inode), and locked by some holder.
bool isHeldLockFile(const QByteArray &descriptor, const QByteArray &label, dev_t device, ino_t inode)
{
    struct stat info;
    if (::stat(descriptor.constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size != off_t(label.size()) || (info.st_dev == device && info.st_ino == inode))
        return false;
    const int fd = ::open(descriptor.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    QByteArray content(label.size() + 1, '\0');
    bool held = false;
    struct stat opened;
    if (::fstat(fd, &opened) == 0 && opened.st_dev == info.st_dev && opened.st_ino == info.st_ino &&
        ::pread(fd, content.data(), size_t(content.size()), 0) == label.size() &&
        content.left(label.size()) == label) {
        struct flock lock = wholeFileLock(F_WRLCK);
        held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    }
    ::close(fd);
    return held;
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

InstanceLock::InstanceLock(const QString &name) : m_path(pathFor(name))
{
    if (m_path.isEmpty()) {
        QString why;
        Platform::privateRuntimeDir(&why);
        m_problem = why.isEmpty() ? QStringLiteral("the private runtime folder cannot be used") : why;
    }
}

InstanceLock::InstanceLock(const QString &name, const QString &folder)
{
    const QString clean = QDir::cleanPath(folder);
    if (folder.isEmpty()) {
        m_problem = QStringLiteral("no lock folder is known");
        return;
    }
    const QFileInfo info(clean);
    if (info.exists() && !info.isDir()) {
        m_problem = QStringLiteral("the lock folder %1 is not a folder").arg(clean);
        return;
    }
    if (!QDir().mkpath(clean)) {
        m_problem = QStringLiteral("the lock folder %1 cannot be made").arg(clean);
        return;
    }
    m_path = pathIn(clean, name);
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
    m_problem.clear();
    const QByteArray path = QFile::encodeName(m_path);
    const QString folder = QFileInfo(m_path).path();
    // %1 the file, %2 its folder, %3 the system's reason.
    const auto unusable = [&](QString what) {
        const QString reason = QString::fromLocal8Bit(strerror(errno));
        m_problem = what.replace(QLatin1String("%1"), m_path)
                        .replace(QLatin1String("%2"), folder)
                        .replace(QLatin1String("%3"), reason);
        return false;
    };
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
        if (fd < 0) {
            // The file is there but this user cannot open it, or the folder takes no new file: the lock
            // can never be taken here, whoever else runs.
            if (errno == ELOOP || errno == EISDIR || errno == ENXIO)
                return unusable(QStringLiteral("the lock file %1 is not a plain file (%3)"));
            return unusable(QStringLiteral("the lock folder %2 cannot be used: %3"));
        }
        struct stat info;
        if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || !S_ISREG(info.st_mode)) {
            ::close(fd);
            m_problem = QStringLiteral("the lock file %1 is not a plain file of this user").arg(m_path);
            return false;
        }
        struct flock lock = wholeFileLock(F_WRLCK);
        if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            if (error == EAGAIN || error == EACCES || error == EINTR)
                return false; // held by another
            return unusable(QStringLiteral("the lock file %1 cannot be locked: %3"));
        }
        struct stat now;
        if (::lstat(path.constData(), &now) == 0 && now.st_dev == info.st_dev && now.st_ino == info.st_ino) {
            m_fd = fd;
            m_madeFile = made;
            writeLabel(fd, labelFor(m_path));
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
    // Any file that was this lock's file, wherever it is now and whatever its name: its label says
    // which lock it was made for, and its identity that it is not the file held here.
    const QByteArray label = labelFor(m_path);
    const QList<qint64> holders = Processes::holdersOfOpenFile([&](const QByteArray &descriptor) {
        return isHeldLockFile(descriptor, label, info.st_dev, info.st_ino);
    });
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

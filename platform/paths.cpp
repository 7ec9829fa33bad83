#include "paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

static QString envPath(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QString() : QDir::cleanPath(value);
}

static QString xdgDataHome()
{
    const QString home = envPath("XDG_DATA_HOME");
    if (!home.isEmpty())
        return home;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

QString appDataRoot()
{
    const QString root = envPath("APPDATA");
    return root.isEmpty() ? xdgDataHome() : root;
}

QString localAppDataRoot()
{
    const QString root = envPath("LOCALAPPDATA");
    return root.isEmpty() ? xdgDataHome() : root;
}

QString systemSettingsDir()
{
    const QStringList dirs =
        qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return dirs.isEmpty() ? QStringLiteral("/etc/xdg") : QDir::cleanPath(dirs.first());
}

static QString userSettingsDir()
{
    const QString home = envPath("XDG_CONFIG_HOME");
    return home.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : home;
}

void initSettingsPaths()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, systemSettingsDir());
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, systemSettingsDir());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, userSettingsDir());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, userSettingsDir());
}

static bool fail(QString *problem, const QString &text)
{
    if (problem)
        *problem = text;
    return false;
}

// Makes sure `dir` is a folder of this user that nobody else can write into, creating it when missing.
static bool ensurePrivateFolder(const QString &dir, QString *problem)
{
    const QByteArray path = QFile::encodeName(dir);
    struct stat info;
    if (::lstat(path.constData(), &info) != 0) {
        if (errno != ENOENT)
            return fail(problem, QStringLiteral("cannot read the runtime folder %1: %2")
                                     .arg(dir, QString::fromLocal8Bit(strerror(errno))));
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            return fail(problem, QStringLiteral("cannot create the runtime folder %1: %2")
                                     .arg(dir, QString::fromLocal8Bit(strerror(errno))));
        if (::lstat(path.constData(), &info) != 0)
            return fail(problem, QStringLiteral("cannot read the runtime folder %1: %2")
                                     .arg(dir, QString::fromLocal8Bit(strerror(errno))));
    }
    if (!S_ISDIR(info.st_mode))
        return fail(problem, QStringLiteral("the runtime folder %1 is not a folder").arg(dir));
    if (info.st_uid != ::geteuid())
        return fail(problem, QStringLiteral("the runtime folder %1 belongs to another user (uid %2)")
                                 .arg(dir)
                                 .arg(info.st_uid));
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return fail(problem, QStringLiteral("the runtime folder %1 can be written by other users").arg(dir));
    if ((info.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return fail(problem, QStringLiteral("cannot make the runtime folder %1 private: %2")
                                 .arg(dir, QString::fromLocal8Bit(strerror(errno))));
    return true;
}

QString privateRuntimeDir(QString *problem)
{
    const QString xdg = envPath("XDG_RUNTIME_DIR");
    const QString dir = xdg.isEmpty() ? QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/orvanta-") +
                                            QString::number(::geteuid())
                                      : xdg + QStringLiteral("/orvanta");
    if (!xdg.isEmpty() && !QFileInfo(xdg).isDir()) {
        fail(problem, QStringLiteral("XDG_RUNTIME_DIR %1 is not a folder").arg(xdg));
        return QString();
    }
    return ensurePrivateFolder(dir, problem) ? dir : QString();
}

} // namespace Platform

void Platform::usePrivateFileModes()
{
    ::umask(S_IRWXG | S_IRWXO);
}

namespace {

// How deep makePrivateTree goes below its root; one descriptor is open per level.
constexpr int kMaxPrivateTreeDepth = 64;

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool wantsTightening(const struct stat &info)
{
    return info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

// Takes the group's and others' bits from the regular file `name` of the folder `dirFd`, when it is still
// the file `seen`. The file is opened as a path only (never read, never a link followed) and changed
// through /proc: fchmod does not take such a descriptor, and opening it for reading could block.
void tightenFileAt(int dirFd, const char *name, const struct stat &seen)
{
    const int fd = ::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat opened;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && sameFile(seen, opened) &&
        wantsTightening(opened)) {
        const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
        ::chmod(proc.constData(), opened.st_mode & 07700);
    }
    ::close(fd);
}

// Walks the open folder `dir` (its descriptor is the only one this level holds): every entry is looked up
// relative to it without following a link, and only regular files and folders of this user on the file
// system `device` are changed, each through a descriptor checked to be the entry that was looked at.
void tightenFolder(DIR *dir, dev_t device, int depth)
{
    const int dirFd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat seen;
        if (::fstatat(dirFd, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || seen.st_dev != device ||
            seen.st_uid != ::geteuid())
            continue;
        if (S_ISREG(seen.st_mode)) {
            tightenFileAt(dirFd, name, seen);
            continue;
        }
        if (!S_ISDIR(seen.st_mode) || depth >= kMaxPrivateTreeDepth)
            continue;
        const int childFd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (childFd < 0)
            continue;
        struct stat opened;
        if (::fstat(childFd, &opened) != 0 || !sameFile(seen, opened) || opened.st_uid != ::geteuid()) {
            ::close(childFd);
            continue;
        }
        if (wantsTightening(opened))
            ::fchmod(childFd, opened.st_mode & 07700);
        DIR *child = ::fdopendir(childFd);
        if (!child) {
            ::close(childFd);
            continue;
        }
        tightenFolder(child, device, depth + 1);
        ::closedir(child);
    }
}

} // namespace

void Platform::makePrivateTree(const QString &root)
{
    if (root.isEmpty())
        return;
    const int rootFd =
        ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (rootFd < 0)
        return;
    struct stat info;
    if (::fstat(rootFd, &info) != 0) {
        ::close(rootFd);
        return;
    }
    if (wantsTightening(info))
        ::fchmod(rootFd, info.st_mode & 07700);
    DIR *dir = ::fdopendir(rootFd);
    if (!dir) {
        ::close(rootFd);
        return;
    }
    tightenFolder(dir, info.st_dev, 0);
    ::closedir(dir);
}

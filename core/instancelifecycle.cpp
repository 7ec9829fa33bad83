#include "instancelifecycle.h"

#include "folderclean.h"
#include "folderhandle.h"
#include "instancejournal.h"
#include "instancelock.h"
#include "paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace InstanceLifecycle {

namespace {

const char *const kOrganisation = "Halvora";
const char *const kManagerFolder = "OrvMultiPlayer";

// Removes `path`, a file or a folder with its contents; a link is removed itself. True when nothing is
// left at `path`.
bool removeEntry(const QString &path)
{
    if (path.isEmpty())
        return true;
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        QFile::remove(path);
    else if (info.isDir())
        QDir(path).removeRecursively();
    const QFileInfo after(path);
    return !after.exists() && !after.isSymLink();
}

// The shares the emulator fills itself: the launcher's reply files and the package copies it installs
// from. What the user keeps is in the others ("image" for pictures, "other" for files).
bool isProgramShare(const QString &name)
{
    return name == QLatin1String("event") || name == QLatin1String("game");
}

// True when anything of the user's is in the shares folder `share` (opened without following links):
// an entry in "image" or "other", or any entry that is not one of the four shares. A share that cannot be
// looked into counts as holding something.
bool holdsUserFiles(const Platform::FolderHandle &share)
{
    for (const Platform::FolderHandle::Entry &entry : share.entries(true)) {
        if (entry.kind == Platform::FolderHandle::Entry::Folder && isProgramShare(entry.name))
            continue;
        if (entry.kind != Platform::FolderHandle::Entry::Folder ||
            (entry.name != QLatin1String("image") && entry.name != QLatin1String("other")))
            return true;
        QString problem;
        const Platform::FolderHandle inner =
            Platform::FolderHandle::open(share.path() + QLatin1Char('/') + entry.name, 2, &problem);
        if (!inner.isOpen() || !inner.entries(true).isEmpty())
            return true;
    }
    return false;
}

bool isGone(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) != 0 && errno == ENOENT;
}

} // namespace

// ---- the files that make an instance ----

QString dataFolder()
{
    return Platform::appDataRoot() + QLatin1Char('/') + QLatin1String(kOrganisation);
}

InstanceFiles filesOf(const QString &vm, const QString &machineRoot, const QString &data)
{
    InstanceFiles files;
    files.vm = vm;
    if (vm.isEmpty())
        return files;
    files.machineFolder = machineRoot + QLatin1Char('/') + vm;
    files.settingsFile = data + QLatin1Char('/') + vm + QStringLiteral(".ini");
    files.database = data + QLatin1Char('/') + vm + QStringLiteral("_DB.db");
    files.keyMapFolder = data + QStringLiteral("/keyMap/") + vm;
    // The installation holds the machines' folder (<install>/vbox) and the shares (<install>/share).
    if (!machineRoot.isEmpty())
        files.shareFolder = QFileInfo(machineRoot).path() + QStringLiteral("/share/") + vm;
    return files;
}

bool removeUserFiles(const InstanceFiles &files, QString *sharesKeptIn)
{
    bool clear = true;
    for (const QString &path : {files.settingsFile, files.database, files.keyMapFolder})
        clear = removeEntry(path) && clear;
    if (sharesKeptIn)
        sharesKeptIn->clear();
    if (!files.shareFolder.isEmpty())
        clear = clearShares(files.shareFolder, sharesKeptIn) && clear;
    return clear;
}

bool clearShares(const QString &shareFolder, QString *keptIn)
{
    if (keptIn)
        keptIn->clear();
    if (shareFolder.isEmpty())
        return true;
    const QFileInfo where(shareFolder);
    const QString root = where.path();
    const QString name = where.fileName();
    const QByteArray encoded = QFile::encodeName(name);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Every step goes through the shares root opened once: a name replaced meanwhile by a link never
    // leads anywhere else.
    const int rootFd =
        ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (rootFd < 0)
        return errno == ENOENT;
    struct stat info;
    bool gone = false;
    if (::fstatat(rootFd, encoded.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        gone = errno == ENOENT;
        ::close(rootFd);
        return gone;
    }
    if (S_ISLNK(info.st_mode)) {
        // A link in the share's place is removed itself, never what it leads to.
        gone = ::unlinkat(rootFd, encoded.constData(), 0) == 0;
        ::close(rootFd);
        return gone;
    }
    bool userFiles = true;
    if (S_ISDIR(info.st_mode)) {
        QString problem;
        const Platform::FolderHandle share = Platform::FolderHandle::open(shareFolder, 1, &problem);
        userFiles = !share.isOpen() || holdsUserFiles(share);
    }
    if (!userFiles) {
        ::close(rootFd);
        Platform::removeOwnFolders(root, [&name](const QString &entry) { return entry == name; });
        return isGone(shareFolder);
    }
    // The user's files stay theirs: the folder moves aside, whole, under a name no instance takes, never
    // over anything.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString target;
    int error = EEXIST;
    for (int n = 1; error == EEXIST && n < 1000; ++n) {
        target = name + QStringLiteral("-deleted-") + stamp +
                 (n == 1 ? QString() : QLatin1Char('~') + QString::number(n));
        error = ::renameat2(rootFd, encoded.constData(), rootFd, QFile::encodeName(target).constData(),
                            RENAME_NOREPLACE) == 0
                    ? 0
                    : errno;
    }
    ::close(rootFd);
    if (error != 0) {
        qCritical().noquote() << QStringLiteral("InstanceLifecycle : the shares ") + shareFolder +
                                     QStringLiteral(" could not be moved aside: ") +
                                     QString::fromLocal8Bit(std::strerror(error));
        return false;
    }
    const QString kept = root + QLatin1Char('/') + target;
    qInfo().noquote() << QStringLiteral("InstanceLifecycle : the shares ") + shareFolder +
                             QStringLiteral(" hold the user's files; they are kept in ") + kept;
    if (keptIn)
        *keptIn = kept;
    return isGone(shareFolder);
}

bool hasUserFiles(const InstanceFiles &files)
{
    for (const QString &path : {files.settingsFile, files.database, files.keyMapFolder}) {
        const QFileInfo info(path);
        if (!path.isEmpty() && (info.exists() || info.isSymLink()))
            return true;
    }
    return false;
}

// ---- the manager's journal ----

QString journalFolder()
{
    return InstanceJournal::folder();
}

QString journalEntryPath(const QString &vm)
{
    return InstanceJournal::entryPath(vm);
}

bool hasOpenAction(const QString &vm, QString *action)
{
    if (action)
        action->clear();
    if (vm.isEmpty() || !InstanceJournal::exists(vm))
        return false;
    if (action)
        *action = InstanceJournal::read(vm).fields.value(QStringLiteral("action")).toString();
    return true;
}

bool blocksStart(const QString &vm)
{
    QString action;
    return hasOpenAction(vm, &action) && action != QLatin1String("rename");
}

QString actionInWords(const QString &action)
{
    if (action == QLatin1String("restore"))
        return QCoreApplication::translate("InstanceLifecycle", "restoring");
    if (action == QLatin1String("clone"))
        return QCoreApplication::translate("InstanceLifecycle", "copying");
    if (action == QLatin1String("delete"))
        return QCoreApplication::translate("InstanceLifecycle", "deleting");
    if (action == QLatin1String("rename"))
        return QCoreApplication::translate("InstanceLifecycle", "renaming");
    return QCoreApplication::translate("InstanceLifecycle", "an action");
}

QString openActionMessage(const QString &vm)
{
    QString action;
    hasOpenAction(vm, &action);
    return QCoreApplication::translate("InstanceLifecycle",
                                       "The instance manager has not finished %1 on this instance; open "
                                       "the instance manager to finish it.")
        .arg(actionInWords(action));
}

// ---- the owner lock ----

QString lockFolder()
{
    return Platform::localAppDataRoot() + QLatin1Char('/') + QLatin1String(kManagerFolder) +
           QStringLiteral("/locks");
}

// What the holders of one instance's lock in this process share.
struct OwnerLock::Shared
{
    std::unique_ptr<InstanceLock> data;
    std::unique_ptr<InstanceLock> runtime;
};

namespace {
// The lock of each instance this process holds, shared by all its holders here. The mutex is held for
// the whole of a take, from looking up the holders here to taking the kernel's locks, so two threads of
// this process never take the kernel's lock of one instance against each other.
std::mutex g_locksMutex;
std::map<QString, std::weak_ptr<OwnerLock::Shared>> g_locks;

QString processList(const QList<qint64> &ids)
{
    QStringList names;
    for (qint64 id : ids)
        names << QString::number(id);
    return names.join(QLatin1Char(' '));
}
} // namespace

OwnerLock::OwnerLock(const QString &vm, Holder holder) : m_vm(vm), m_holder(holder) {}

OwnerLock::~OwnerLock()
{
    unlock();
}

bool OwnerLock::tryOnce()
{
    std::lock_guard<std::mutex> guard(g_locksMutex);
    auto found = g_locks.find(m_vm);
    if (found != g_locks.end()) {
        m_lock = found->second.lock();
        if (m_lock)
            return true;
    }
    auto shared = std::make_shared<Shared>();
    shared->data = std::make_unique<InstanceLock>(m_vm, lockFolder());
    if (!shared->data->tryLock()) {
        m_problem = shared->data->problem();
        return false;
    }
    QList<qint64> stale = shared->data->holdersOfRemovedFile();
    if (m_holder == Holder::Manager && stale.isEmpty()) {
        shared->runtime = std::make_unique<InstanceLock>(m_vm);
        if (!shared->runtime->tryLock()) {
            m_problem = shared->runtime->problem();
            return false;
        }
        stale = shared->runtime->holdersOfRemovedFile();
    }
    if (!stale.isEmpty()) {
        m_refusal =
            QStringLiteral("processes %1 hold a removed lock file of %2").arg(processList(stale), m_vm);
        // The files held here (nobody else holds them) go again, so that every later taker makes them and
        // looks too.
        if (shared->runtime)
            shared->runtime->unlockAndRemove();
        shared->data->unlockAndRemove();
        return false;
    }
    g_locks[m_vm] = shared;
    m_lock = shared;
    return true;
}

bool OwnerLock::tryLock(int timeoutMs)
{
    if (m_lock)
        return true;
    m_refusal.clear();
    m_problem.clear();
    if (m_vm.isEmpty())
        return false;
    QElapsedTimer clock;
    clock.start();
    while (!tryOnce()) {
        // A lock that cannot be taken at all is not waited for.
        if (!m_problem.isEmpty()) {
            m_refusal = m_problem;
            return false;
        }
        if (clock.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(20);
    }
    m_refusal.clear();
    return true;
}

void OwnerLock::unlock()
{
    if (!m_lock)
        return;
    std::lock_guard<std::mutex> guard(g_locksMutex);
    // The last holder here lets the kernel's locks go.
    m_lock.reset();
    auto found = g_locks.find(m_vm);
    if (found != g_locks.end() && found->second.expired())
        g_locks.erase(found);
}

bool OwnerLock::isHeld(const QString &vm)
{
    return InstanceLock::isHeld(vm, lockFolder());
}

} // namespace InstanceLifecycle

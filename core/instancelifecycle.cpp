#include "instancelifecycle.h"

#include "instancelock.h"
#include "paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <mutex>

namespace InstanceLifecycle {

namespace {

const char *const kOrganisation = "Halvora";
const char *const kManagerFolder = "OrvMultiPlayer";
// An entry is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxEntryBytes = 1 << 20;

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

// The lock of each instance this process holds, shared by all its holders here.
std::mutex g_locksMutex;
std::map<QString, std::weak_ptr<InstanceLock>> g_locks;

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
    return files;
}

bool removeUserFiles(const InstanceFiles &files)
{
    bool clear = true;
    for (const QString &path : {files.settingsFile, files.database, files.keyMapFolder})
        clear = removeEntry(path) && clear;
    return clear;
}

// ---- the manager's journal ----

QString journalFolder()
{
    return Platform::localAppDataRoot() + QLatin1Char('/') + QLatin1String(kManagerFolder) +
           QStringLiteral("/journal");
}

QString journalEntryPath(const QString &vm)
{
    return journalFolder() + QLatin1Char('/') + vm + QStringLiteral(".json");
}

bool hasOpenAction(const QString &vm, QString *action)
{
    if (action)
        action->clear();
    if (vm.isEmpty())
        return false;
    const QString path = journalEntryPath(vm);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return false;
    if (action) {
        QFile file(path);
        if (info.isFile() && !info.isSymLink() && file.open(QIODevice::ReadOnly)) {
            const QJsonObject entry = QJsonDocument::fromJson(file.read(kMaxEntryBytes)).object();
            if (entry.value(QStringLiteral("vm")).toString() == vm)
                *action = entry.value(QStringLiteral("action")).toString();
        }
    }
    return true;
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

OwnerLock::OwnerLock(const QString &vm) : m_vm(vm) {}

OwnerLock::~OwnerLock()
{
    unlock();
}

bool OwnerLock::tryLock(int timeoutMs)
{
    if (m_lock)
        return true;
    if (m_vm.isEmpty())
        return false;
    {
        std::lock_guard<std::mutex> guard(g_locksMutex);
        auto found = g_locks.find(m_vm);
        if (found != g_locks.end()) {
            m_lock = found->second.lock();
            if (m_lock)
                return true;
        }
    }
    auto lock = std::make_shared<InstanceLock>(m_vm);
    if (!(timeoutMs > 0 ? lock->tryLock(timeoutMs) : lock->tryLock()))
        return false;
    std::lock_guard<std::mutex> guard(g_locksMutex);
    // Another holder of this process may have taken it meanwhile: share that one.
    std::shared_ptr<InstanceLock> &current = m_lock;
    auto found = g_locks.find(m_vm);
    if (found != g_locks.end())
        current = found->second.lock();
    if (!current) {
        current = lock;
        g_locks[m_vm] = lock;
    }
    return true;
}

void OwnerLock::unlock()
{
    if (!m_lock)
        return;
    std::lock_guard<std::mutex> guard(g_locksMutex);
    // The last holder here lets the kernel's lock go.
    m_lock.reset();
    auto found = g_locks.find(m_vm);
    if (found != g_locks.end() && found->second.expired())
        g_locks.erase(found);
}

bool OwnerLock::isHeld(const QString &vm)
{
    return InstanceLock::isHeld(vm);
}

} // namespace InstanceLifecycle

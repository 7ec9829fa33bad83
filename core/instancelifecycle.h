#pragma once

#include <QString>

#include <memory>

class InstanceLock;

// The life of an instance as both programs see it, in one place: which files make an instance, the
// instance manager's journal of actions in progress, and the owner lock that lets one program at a time
// act on an instance.
//
// The emulator holds the owner lock of its machine for as long as it runs; the manager holds it while it
// restores, clones, deletes or renames the instance, and while it finishes or undoes such an action at
// its start. The lock is a kernel file lock (InstanceLock): it goes with its holder, so a killed program
// never leaves an instance locked. An action the manager was cut off in leaves its journal entry; while
// one is open, the emulator does not start on that instance (it would make or repair the machine in the
// middle of the action), and says why.
namespace InstanceLifecycle {

// ---- the files that make an instance ----

struct InstanceFiles
{
    QString vm;
    QString machineFolder; // <machine folder>/<vm>: the machine's settings and disks
    QString settingsFile;  // <data folder>/<vm>.ini
    QString database;      // <data folder>/<vm>_DB.db
    QString keyMapFolder;  // <data folder>/keyMap/<vm>: key maps and their settings
};

// <appdata>/Halvora: the folder of every instance's settings file, database and key maps.
QString dataFolder();
// The files of `vm`, with `machineRoot` the folder that holds the machines' folders (<install>/vbox)
// and `data` the data folder.
InstanceFiles filesOf(const QString &vm, const QString &machineRoot, const QString &data = dataFolder());
// Removes the instance's own files beside its machine: settings file, database and key maps. A link in
// their place is removed itself, never what it points to. True when none of them is left. The machine
// folder is not touched: that is the tool's and its caller's business.
bool removeUserFiles(const InstanceFiles &files);

// ---- the manager's journal ----

// <local app data>/OrvMultiPlayer/journal: one entry per instance while an action on it is open.
QString journalFolder();
QString journalEntryPath(const QString &vm);
// True while an action on `vm` is written down and not yet closed. `action` gets the entry's action
// ("restore", "clone", "delete", "rename"); empty when the entry cannot be read.
bool hasOpenAction(const QString &vm, QString *action = nullptr);
// The action as the user reads it in a sentence: "restoring", "copying", "deleting", "renaming", or a
// general word for an entry that cannot be read.
QString actionInWords(const QString &action);
// What a start of `vm` during an open action tells the user.
QString openActionMessage(const QString &vm);

// ---- the owner lock ----

// The owner lock of one instance. Holders in the same process share it (the row's busy mark and the
// action it runs), so one process never locks itself out; other processes are refused while any
// holder here keeps it.
class OwnerLock
{
public:
    explicit OwnerLock(const QString &vm);
    ~OwnerLock();
    OwnerLock(const OwnerLock &) = delete;
    OwnerLock &operator=(const OwnerLock &) = delete;

    // Takes the lock without waiting (or retrying up to `timeoutMs`); true when held.
    bool tryLock(int timeoutMs = 0);
    void unlock();
    bool isLocked() const { return m_lock != nullptr; }
    QString vm() const { return m_vm; }

    // True when some live process (this one included) holds the lock of `vm`.
    static bool isHeld(const QString &vm);

private:
    QString m_vm;
    std::shared_ptr<InstanceLock> m_lock;
};

} // namespace InstanceLifecycle

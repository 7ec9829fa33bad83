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
// its start. The lock is a kernel file lock (InstanceLock) in the user's data folder: it goes with its
// holder, so a killed program never leaves an instance locked. An action the manager was cut off in leaves
// its journal entry; while one is open, the emulator does not start on that instance (it would make or repair
// the machine in the middle of the action), and says why.
namespace InstanceLifecycle {

// ---- the files that make an instance ----

struct InstanceFiles
{
    QString vm;
    QString machineFolder; // <machine folder>/<vm>: the machine's settings and disks
    QString settingsFile;  // <data folder>/<vm>.ini
    QString database;      // <data folder>/<vm>_DB.db
    QString keyMapFolder;  // <data folder>/keyMap/<vm>: key maps and their settings
    QString shareFolder;   // <install>/share/<vm>: the folders shared with Android (beside <install>/vbox)
};

// <appdata>/Halvora: the folder of every instance's settings file, database and key maps.
QString dataFolder();
// The files of `vm`, with `machineRoot` the folder that holds the machines' folders (<install>/vbox)
// and `data` the data folder. The shares are known only with a machine root.
InstanceFiles filesOf(const QString &vm, const QString &machineRoot, const QString &data = dataFolder());
// Removes the instance's own files beside its machine: settings file, database, key maps and shares (see
// clearShares; `sharesKeptIn` gets where the user's files in them went, empty when nothing was kept). A
// link in their place is removed itself, never what it points to. True when none of them is left. The
// machine folder is not touched: that is the tool's and its caller's business.
bool removeUserFiles(const InstanceFiles &files, QString *sharesKeptIn = nullptr);
// True when any of the instance's own files beside its machine is there (an instance that was made or
// has run keeps at least its settings file). The shares do not count: the emulator makes them.
bool hasUserFiles(const InstanceFiles &files);

// Clears an instance's shares (<install>/share/<vm>), so that no later instance of the name finds them.
// What the emulator keeps there itself (the launcher's reply files in "event", package copies in "game")
// goes; when the user kept anything there (pictures in "image", files in "other", anything else), the
// whole folder is moved aside within <install>/share under "<vm>-deleted-<yyyyMMdd-hhmmss>" (a name no
// instance takes) and `keptIn` gets its path. Nothing is followed through a link: a link in the share's
// place is removed itself. True when nothing is left at the share's path.
bool clearShares(const QString &shareFolder, QString *keptIn = nullptr);

// ---- the manager's journal (InstanceJournal) ----

// <local app data>/OrvMultiPlayer/journal: one entry per instance while an action on it is open.
QString journalFolder();
QString journalEntryPath(const QString &vm);
// True while an action on `vm` is written down and not yet closed. `action` gets the entry's action
// ("restore", "clone", "delete", "rename"); empty when the entry cannot be read.
bool hasOpenAction(const QString &vm, QString *action = nullptr);
// True while an open action keeps the emulator of `vm` from starting: every action but a rename, which
// only changes the manager's own list, and every entry that cannot be read.
bool blocksStart(const QString &vm);
// The action as the user reads it in a sentence: "restoring", "copying", "deleting", "renaming", or a
// general word for an entry that cannot be read.
QString actionInWords(const QString &action);
// What a start of `vm` during an open action tells the user.
QString openActionMessage(const QString &vm);

// ---- the owner lock ----

// <local app data>/OrvMultiPlayer/locks: the owner locks, beside the journal. Every program of the
// installation finds the same files there, whatever its runtime or temporary folder, and no clean-up of
// those folders removes them.
QString lockFolder();

// The owner lock of one instance. Holders in the same process share it (the row's busy mark and the
// action it runs), so one process never locks itself out; other processes are refused while any
// holder here keeps it.
//
// The lock is the instance's lock file in lockFolder(). The manager also takes the instance's lock in
// the runtime folder, which the emulator holds through its instance segment, so that an emulator start
// during a manager's action finds the instance taken before it looks at anything else. A taker is refused
// too while another process still holds a lock file of the instance that someone removed, renamed or
// replaced: that holder (a running emulator) is bound by it although the file is no longer at its path.
// Such a file is known by what it is (InstanceLock::holdersOfRemovedFile), not by its name.
class OwnerLock
{
public:
    enum class Holder
    {
        Manager,  // the data folder's lock and the runtime folder's
        Emulator, // the data folder's lock only: its instance segment holds the runtime folder's
    };

    explicit OwnerLock(const QString &vm, Holder holder = Holder::Manager);
    ~OwnerLock();
    OwnerLock(const OwnerLock &) = delete;
    OwnerLock &operator=(const OwnerLock &) = delete;

    // Takes the lock without waiting (or retrying up to `timeoutMs`); true when held.
    bool tryLock(int timeoutMs = 0);
    void unlock();
    bool isLocked() const { return m_lock != nullptr; }
    QString vm() const { return m_vm; }
    // Why the last tryLock failed, for the log: empty, the ids of the processes holding a removed
    // lock file of the instance, or problem().
    QString refusal() const { return m_refusal; }
    // Set when the last tryLock failed because the lock cannot be taken at all, whoever runs: one line
    // naming the lock folder or file and what is wrong with it (not a folder, not writable, not this
    // user's plain file). Empty when the lock is only held by another program.
    QString problem() const { return m_problem; }

    // True when some live process (this one included) holds the lock of `vm`.
    static bool isHeld(const QString &vm);

    struct Shared;

private:
    bool tryOnce();

    QString m_vm;
    Holder m_holder;
    QString m_refusal;
    QString m_problem;
    std::shared_ptr<Shared> m_lock;
};

} // namespace InstanceLifecycle

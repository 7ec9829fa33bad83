#pragma once

#include <QList>
#include <QString>

// An advisory lock held by the live owner of a named resource (an instance segment or local server, an
// instance's data). Shared memory and socket files outlive a crashed process on this platform; the lock
// does not, so a starter that can take the lock knows that nobody alive owns the name. The lock files live
// in the user's private runtime folder, or in the folder a holder names (beside the data it guards).
//
// A lock binds only while its file stays at its path: a taker whose file was removed or replaced at the
// moment it locked it takes the lock again on the file now there, and a holder whose file was removed,
// renamed or replaced later is found by holdersOfRemovedFile.
class InstanceLock
{
public:
    explicit InstanceLock(const QString &name);
    // The lock of `name` in `folder` (made 0700 when missing) instead of the runtime folder.
    InstanceLock(const QString &name, const QString &folder);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Takes the lock without waiting; true when this object now holds it.
    bool tryLock();
    // Takes the lock, retrying for up to `timeoutMs`; true when this object now holds it.
    bool tryLock(int timeoutMs);
    void unlock();
    bool isLocked() const { return m_fd >= 0; }
    QString filePath() const { return m_path; }
    // Why the lock cannot be taken at all, whoever else runs, as one line naming the path: its folder is
    // not a folder or takes no file, its file is not this user's plain file. Empty when the last take
    // failed only because another holds the lock (or has not been tried yet).
    QString problem() const { return m_problem; }

    // True when some live process (this one included) holds the lock of `name`. Only looks: a reader
    // that asks never gets in the way of an owner taking the lock at the same moment.
    static bool isHeld(const QString &name);
    // The same for the lock of `name` in `folder`.
    static bool isHeld(const QString &name, const QString &folder);

    // Ids of other live processes that still hold the lock of a file that was this lock's file and was
    // removed, renamed, moved or replaced since (that lock no longer binds anyone else). Such a file is
    // recognised by itself, not by its name: every holder writes into its file the path it was made
    // for, and a locked file with that content which is not the file at the path now is one. Looked for
    // at every file this process had not looked at yet: one this take made, and one found in place,
    // which anybody may have put there; empty when this object holds no lock.
    QList<qint64> holdersOfRemovedFile() const;
    // Removes the lock's file (when it is still the one held here) and lets the lock go: the next taker
    // makes the file afresh and looks for holders of removed files itself.
    void unlockAndRemove();

    // Why the lock of `name` can never be taken by this user, as one line for the user: its file belongs
    // to another user or is not a plain file (a link, a folder). Empty when it is this user's or absent.
    static QString foreignLockProblem(const QString &name);

private:
    static QString pathFor(const QString &name);
    static QString pathIn(const QString &folder, const QString &name);
    static bool isHeldAt(const QString &path);

    QString m_path;
    QString m_problem;
    int m_fd = -1;
    bool m_madeFile = false;
};

#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include "instancejournal.h"

namespace InstanceLifecycle {
class OwnerLock;
}

namespace OrvMulti {

class VBoxTool;

// The instance actions that change a user's machine as a whole: restore from a backup, clone, delete and
// rename. Each writes down in its journal what it is about to do before it does it, and removes the entry
// once the action is over; `recover`, run at start-up before the list is read, finishes or undoes every
// action a crash cut off, so that the instance comes back with its data. The journal (one small file per
// instance under the manager's data folder) is this object's only state on disk; the tool commands
// themselves are run through the tool driver.
class InstanceActions : public QObject
{
    Q_OBJECT

public:
    static InstanceActions &instance();

    // <local app data>/OrvMultiPlayer/journal
    QString journalFolder() const;

    // Replaces the machine of `vm` by the one in the backup `ovaFile` (result codes of the tool driver).
    // The file is checked first (ImportFailed when the tool cannot import it, nothing changed). The machine
    // is unregistered and its folder kept aside while the import runs; only an imported machine that has
    // every disk its backup names, each with content, counts as restored, and then the old folder goes.
    // Otherwise the old machine is put back and the result is ImportFailed; the tool's last error then says
    // in words what the user has now, from what the tool really has registered. DeleteFailed when the old
    // machine could not be set aside (nothing changed).
    int restore(const QString &ovaFile, const QString &vm, const QString &title);
    // The tool driver's clone, with the new machine's name in the journal while it is being made.
    int clone(const QString &source, const QString &title, QString *newName = nullptr);
    // Deletes the instance with its settings file and database (the tool driver's delete with forget).
    int deleteInstance(const QString &vm, const QString &title);
    // Gives the instance titled `oldTitle` the title `newTitle` in the machine list file. False when the
    // list file cannot be written (the tool's last error says why): the instance keeps its old title.
    bool rename(const QString &newTitle, const QString &oldTitle);

    // Finishes or undoes every action the journal names. Returns the number of entries it could close;
    // an entry whose action could not be finished or undone yet (the tool did not answer) stays for the
    // next start. An action is finished or undone only on what it recorded it made: when the instance
    // changed since (a machine made meanwhile, its folder moved), nothing is deleted, the entry is
    // closed and `notices` says where the instance's data is. A damaged entry is left as it is.
    int recover();
    // The instances whose action is still open in the journal, damaged entries included: their names
    // are never given to a new instance.
    QStringList pendingInstances() const;
    // Instances whose journal entry cannot be read, with the reason in words.
    QMap<QString, QString> damagedEntries() const;
    // What the last recoveries did where the instance had changed since, per instance, in words.
    QMap<QString, QString> notices() const;
    // The entries the last recovery left open (the tool did not let them end), per instance, with what the
    // user has now and where the instance's disks are, in words.
    QMap<QString, QString> unfinishedEntries() const;

    // Removes the hidden work folders a cut-off backup left in `folder` (".<name>.ova-XXXXXX", the
    // export's own pattern); never through a link. Returns how many went.
    static int removeExportLeftovers(const QString &folder);

    // `path` made absolute and clean, as paths are compared with those the tool lists.
    static QString cleanPath(const QString &path);
    // The folders in the machine folder that a restore of `vm` set its machine aside in
    // (".<vm>-before-restore-<time>", "~<n>" added when taken), plain folders only, oldest first.
    QStringList asideFolders(const QString &vm) const;

private:
    InstanceActions() = default;

    struct Registration
    {
        QString uuid;
        QString settingsFile;
        bool readable = false; // the tool answered showvminfo for it in full
    };
    // What a machine holds, as the tool reports it: its identity and its disks' locations and identities.
    struct MachineIdentity
    {
        QString uuid;
        QString settingsFile;
        QStringList diskLocations;
        QStringList diskUuids;
    };
    // How a recovery ended: the instance is back or finished, or it changed since and is left as it
    // is (both close the entry), or the tool did not let it end now (the entry stays).
    enum class Outcome
    {
        Done,
        Settled,
        Open
    };

    // Refused (the last error says why) while the instance's emulator holds the instance.
    bool takeOwner(InstanceLifecycle::OwnerLock *owner);

    // The journal (InstanceJournal): one entry per instance, replaced as a whole on every step. A step is
    // on the disk before it begins, or writeStep is false with the reason in `why`.
    QString entryPath(const QString &vm) const;
    bool writeStep(QJsonObject *entry, const QString &step, QString *why = nullptr);
    void closeEntry(const QString &vm);
    // Readable entries; `damaged`, when given, gets the others (instance name -> reason, and where the
    // instance's own disks are when a restore set them aside).
    QList<QJsonObject> entries(QMap<QString, QString> *damaged = nullptr) const;
    QString damagedText(const InstanceJournal::Entry &entry) const;
    // Runs the recovery of the entry of `vm`, if any, before a new action on it; false (with the reason in
    // the last error) when an earlier action stays open or its entry is damaged.
    bool settleEarlierAction(const QString &vm, bool allowDamaged);
    // For a damaged entry of `vm`: when nothing is registered under the name and it has no folder, and a
    // folder a restore set aside holds the instance's settings file and disks, puts that folder back and
    // registers its machine again. Done when it is back (the entry can go), Settled when there is nothing
    // to put back, Open when it could not be put back now; `words` says what the user has.
    Outcome putAsideBack(const QString &vm, QString *words);
    Outcome recoverEntry(const QJsonObject &entry, QString *words);

    // The previous release's restore entries record neither the instance folder's identity nor the
    // backup's disk files (nor the imported machine): true for such an entry.
    static bool isOldRestoreEntry(const QJsonObject &entry);
    // A restore entry of the previous release with the backup's disk files filled in, read from the backup
    // when it is still there; any other entry as it is.
    QJsonObject completedEntry(const QJsonObject &entry);
    // True when `folder` is a plain folder (no link) that holds the settings file "<vm>.vbox" of the machine
    // `uuid` (of any machine when `uuid` is empty) and a disk with content.
    static bool holdsOwnMachine(const QString &folder, const QString &vm, const QString &uuid);
    // The identity a machine's settings file gives its machine (the tool's file or the stand-in's), without
    // braces and in lower case; empty when it names none.
    static QString settingsFileUuid(const QString &path);
    // For an entry of `vm` that cannot be read: the folder a restore set aside that its own action made,
    // told by what the entry still records of it (its identity or name) or else by the entry's time (the
    // newest folder named before the entry was written); empty when none can be told. `others` gets every
    // other set-aside folder of `vm`.
    QString chooseAside(const QString &vm, QStringList *others) const;
    // Words naming the set-aside folders of `vm` in `others`; empty when there are none.
    static QString otherAsideText(const QString &vm, const QStringList &others);
    // Where the instance's own disks of a restore entry are, in words that name only folders that exist.
    QString ownDisksText(const QJsonObject &entry) const;

    bool machineIdentity(const QString &machine, MachineIdentity *identity);
    // The "<device>:<inode>" of a folder (never through a link); empty when there is none.
    static QString folderIdentity(const QString &path);
    // Where the instance's own folder, recorded by its identity, is now: its place, the aside folder or
    // any other folder of the machine folder; empty when it is in none of them.
    QString locateOwnFolder(const QJsonObject &entry) const;
    // True when `registration` is the machine the restore's import made: the one it recorded, or, when it
    // was cut off before it could, the one on the import's own settings file with exactly the disks the
    // import writes.
    bool isImportedMachine(const QJsonObject &entry, const Registration &registration);
    // True when the folder holds only what the import writes (its settings file, logs and disks).
    bool holdsOnlyImportFiles(const QString &folder, const QJsonObject &entry) const;

    // What the tool has registered under the name `vm` (empty when nothing); false when the tool's answer
    // was not whole, so nothing may be decided on it.
    // `inaccessible` gets the number of listed machines whose settings the tool cannot read.
    bool registrationsOf(const QString &vm, QList<Registration> *found, int *inaccessible = nullptr);
    bool hasDisksWithContent(const QString &vm, int expected);
    bool checkAppliance(const QString &ovaFile, const QString &vm, int *diskCount, QStringList *diskFiles);

    // Restore steps; each says in `words` what the user has now.
    Outcome recoverRestore(const QJsonObject &entry, QString *words);
    Outcome undoRestore(const QJsonObject &entry, QString *words);
    Outcome recoverClone(const QJsonObject &entry, QString *words);
    Outcome recoverDelete(const QJsonObject &entry, QString *words);
    Outcome recoverRename(const QJsonObject &entry);
    // What a delete does for an instance whose entry is damaged and whose own disks a restore set aside:
    // the machine and folder now under the name go, and the set-aside folder is put back.
    int deleteOverAside(const QString &vm, const QString &title);
    // Removes a folder under the machine folder that the manager made, never through a link.
    bool removeOwnFolder(const QString &vm);

    mutable QMutex m_noticesMutex;
    QMap<QString, QString> m_notices;
    QMap<QString, QString> m_unfinished;
};

} // namespace OrvMulti

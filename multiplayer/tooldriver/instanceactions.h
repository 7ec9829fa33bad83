#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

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
    // Gives the instance titled `oldTitle` the title `newTitle` in the machine list file.
    void rename(const QString &newTitle, const QString &oldTitle);

    // Finishes or undoes every action the journal names. Returns the number of entries it could close;
    // an entry whose action could not be finished or undone yet stays for the next start.
    int recover();
    // The instances whose action is still open in the journal.
    QStringList pendingInstances() const;

private:
    InstanceActions() = default;

    struct Registration
    {
        QString uuid;
        QString settingsFile;
        bool readable = false; // the tool answered showvminfo for it in full
    };

    // The journal: one entry per instance, replaced as a whole on every step.
    QString entryPath(const QString &vm) const;
    bool writeStep(QJsonObject *entry, const QString &step);
    void closeEntry(const QString &vm);
    QList<QJsonObject> entries() const;

    // What the tool has registered under the name `vm` (empty when nothing); false when the tool's answer
    // was not whole, so nothing may be decided on it.
    // `inaccessible` gets the number of listed machines whose settings the tool cannot read.
    bool registrationsOf(const QString &vm, QList<Registration> *found, int *inaccessible = nullptr);
    bool hasDisksWithContent(const QString &vm, int expected);
    bool checkAppliance(const QString &ovaFile, const QString &vm, int *diskCount);

    // Restore steps; the undo says in `words` what the user has now and is true when the instance is
    // registered again on its own settings file with its own identity.
    bool finishRestore(const QJsonObject &entry);
    bool undoRestore(const QJsonObject &entry, QString *words);
    bool recoverClone(const QJsonObject &entry);
    bool recoverDelete(const QJsonObject &entry);
    bool recoverRename(const QJsonObject &entry);
    // Removes a folder under the machine folder that the manager made, never through a link.
    bool removeOwnFolder(const QString &vm);
};

} // namespace OrvMulti

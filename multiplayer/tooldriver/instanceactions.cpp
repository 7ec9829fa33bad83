#include "instanceactions.h"

#include "instancejournal.h"
#include "instancelifecycle.h"

#include "folderclean.h"
#include "managervboxtool.h"
#include "paths.h"
#include "vboxoutput.h"
#include "vmrecord.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace OrvMulti {

namespace {

const char *const kRestore = "restore";
const char *const kClone = "clone";
const char *const kDelete = "delete";
const char *const kRename = "rename";

// The instance's own files, its shares too; where the user's files in its shares were kept goes to the log.
void removeUserFiles(const QString &vm)
{
    const VBoxTool &tool = VBoxTool::instance();
    InstanceLifecycle::removeUserFiles(
        InstanceLifecycle::filesOf(vm, tool.machineFolder(), tool.dataFolder()));
}

} // namespace

QString InstanceActions::cleanPath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool InstanceActions::takeOwner(InstanceLifecycle::OwnerLock *owner)
{
    // Restore and delete need the instance to themselves: refused, with nothing changed, while its
    // emulator runs (it holds the instance's owner lock for as long as it runs, and a lock file removed
    // under it still binds it).
    if (owner->tryLock())
        return true;
    if (!owner->problem().isEmpty()) {
        // Nobody holds the instance: the locks themselves cannot be used, and the user is told which.
        VBoxTool::instance().setLastError(
            tr("The instance locks cannot be used: %1. Nothing was changed.").arg(owner->problem()));
        qCritical().noquote() << QStringLiteral("InstanceActions : ") + owner->vm() +
                                     QStringLiteral(": the instance locks cannot be used: ") +
                                     owner->problem() + QStringLiteral("; the action is refused");
        return false;
    }
    VBoxTool::instance().setLastError(
        tr("The emulator of %1 is running; close it and try again. Nothing was changed.").arg(owner->vm()));
    qCritical().noquote() << QStringLiteral("InstanceActions : ") + owner->vm() +
                                 QStringLiteral(" is held by its emulator; the action is refused") +
                                 (owner->refusal().isEmpty()
                                      ? QString()
                                      : QStringLiteral(" (") + owner->refusal() + QLatin1Char(')'));
    return false;
}

InstanceActions &InstanceActions::instance()
{
    static InstanceActions actions;
    return actions;
}

// ---- the journal ----

QString InstanceActions::journalFolder() const
{
    return InstanceLifecycle::journalFolder();
}

QString InstanceActions::entryPath(const QString &vm) const
{
    return InstanceLifecycle::journalEntryPath(vm);
}

bool InstanceActions::writeStep(QJsonObject *entry, const QString &step, QString *why)
{
    entry->insert(QStringLiteral("step"), step);
    entry->insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    const QString vm = entry->value(QStringLiteral("vm")).toString();
    // The entry is on the disk, read back, before the step it names begins.
    QString error;
    const bool written = InstanceJournal::write(*entry, &error);
    if (why)
        *why = error;
    if (!written)
        qCritical().noquote() << QStringLiteral("InstanceActions : journal entry of ") + vm +
                                     QStringLiteral(" not written: ") + error;
    else
        qInfo().noquote() << QStringLiteral("InstanceActions : ") +
                                 entry->value(QStringLiteral("action")).toString() + QLatin1Char(' ') + vm +
                                 QStringLiteral(": ") + step;
    // Tests of the recovery stop the manager here, to kill it at this exact step.
    const QByteArray pauseAt = qgetenv("ORV_MANAGER_PAUSE_AT");
    if (!pauseAt.isEmpty() &&
        pauseAt == (entry->value(QStringLiteral("action")).toString() + QLatin1Char(':') + step).toUtf8()) {
        std::fprintf(stdout, "paused at %s\n", pauseAt.constData());
        std::fflush(stdout);
        for (;;)
            QThread::sleep(1);
    }
    return written;
}

void InstanceActions::closeEntry(const QString &vm)
{
    InstanceJournal::remove(vm);
}

QList<QJsonObject> InstanceActions::entries(QMap<QString, QString> *damaged) const
{
    QList<QJsonObject> found;
    for (const InstanceJournal::Entry &entry : InstanceJournal::all()) {
        if (entry.problem.isEmpty())
            found << entry.fields;
        else if (damaged)
            damaged->insert(entry.vm, damagedText(entry));
    }
    return found;
}

QString InstanceActions::damagedText(const InstanceJournal::Entry &entry) const
{
    QString text = entry.problem + QLatin1Char(' ') +
                   tr("(%1); nothing was changed on its account.").arg(entryPath(entry.vm));
    // The user is never left without knowing where the instance's own disks are.
    QStringList others;
    const QString own = chooseAside(entry.vm, &others);
    if (!own.isEmpty())
        text += QLatin1Char(' ') + tr("Its own disks from before the restore are in %1.").arg(own) +
                otherAsideText(entry.vm, others);
    else if (!others.isEmpty())
        text += QLatin1Char(' ') + tr("Folders that restores of this instance set aside: %1.")
                                       .arg(others.join(QStringLiteral(", ")));
    return text;
}

QStringList InstanceActions::pendingInstances() const
{
    QMap<QString, QString> damaged;
    QStringList names;
    for (const QJsonObject &entry : entries(&damaged))
        names << entry.value(QStringLiteral("vm")).toString();
    names << damaged.keys();
    return names;
}

QMap<QString, QString> InstanceActions::damagedEntries() const
{
    QMap<QString, QString> damaged;
    entries(&damaged);
    return damaged;
}

QMap<QString, QString> InstanceActions::notices() const
{
    QMutexLocker locker(&m_noticesMutex);
    return m_notices;
}

QMap<QString, QString> InstanceActions::unfinishedEntries() const
{
    QMutexLocker locker(&m_noticesMutex);
    return m_unfinished;
}

int InstanceActions::removeExportLeftovers(const QString &folder)
{
    // QTemporaryDir's names: the template ".<file name>-XXXXXX", six letters or digits in its place.
    static const QRegularExpression workFolder(QStringLiteral("^\\..+\\.[oO][vV][aAfF]-[A-Za-z0-9]{6}$"));
    const int removed = Platform::removeOwnFolders(
        folder, [](const QString &name) { return workFolder.match(name).hasMatch(); });
    if (removed > 0)
        qInfo().noquote()
            << QStringLiteral("InstanceActions : %1 folders a cut-off backup left in ").arg(removed) +
                   folder + QStringLiteral(" are removed");
    return removed;
}

// ---- what the tool has ----

bool InstanceActions::registrationsOf(const QString &vm, QList<Registration> *found, int *inaccessible)
{
    VBoxTool &tool = VBoxTool::instance();
    found->clear();
    QString out;
    if (tool.exec({QStringLiteral("list"), QStringLiteral("vms")}, &out, nullptr) != VBoxTool::Success ||
        !VBoxOutput::isCompleteVmList(out))
        return false;
    if (inaccessible)
        *inaccessible = 0;
    for (const VBoxOutput::VmListEntry &listed : VBoxOutput::parseVmList(out)) {
        if (inaccessible && listed.name == QLatin1String("<inaccessible>"))
            ++*inaccessible;
        if (listed.name != vm)
            continue;
        Registration registration;
        registration.uuid = listed.uuid;
        QString info;
        if (tool.exec({QStringLiteral("showvminfo"), listed.uuid, QStringLiteral("--machinereadable")}, &info,
                      nullptr) == VBoxTool::Success &&
            VBoxOutput::isCompleteMachineInfo(info)) {
            const auto values = VBoxOutput::parseMachineInfo(info).values;
            registration.settingsFile = values.value(QStringLiteral("CfgFile"));
            registration.readable = values.value(QStringLiteral("UUID")) == listed.uuid;
        }
        *found << registration;
    }
    return true;
}

bool InstanceActions::hasDisksWithContent(const QString &vm, int expected)
{
    VBoxTool &tool = VBoxTool::instance();
    QString out;
    if (tool.exec({QStringLiteral("showvminfo"), vm, QStringLiteral("--machinereadable")}, &out, nullptr) !=
        VBoxTool::Success)
        return false;
    const auto info = VBoxOutput::parseMachineInfo(out).values;
    // Every medium slot ("<controller>-<port>-<device>") that holds a file: the file is there with data.
    static const QRegularExpression slot(QStringLiteral("^[^-]+-\\d+-\\d+$"));
    int disks = 0;
    for (auto it = info.cbegin(); it != info.cend(); ++it) {
        if (!slot.match(it.key()).hasMatch() || it.value() == QLatin1String("none") ||
            it.value() == QLatin1String("emptydrive"))
            continue;
        const QFileInfo file(it.value());
        if (!file.isFile() || file.size() == 0) {
            qCritical().noquote() << QStringLiteral("InstanceActions : ") + vm +
                                         QStringLiteral(" has no data at ") + it.key() + QStringLiteral(" ") +
                                         it.value();
            return false;
        }
        ++disks;
    }
    if (disks < expected) {
        qCritical().noquote()
            << QStringLiteral("InstanceActions : ") + vm +
                   QStringLiteral(" has %1 of the %2 disks of its backup").arg(disks).arg(expected);
        return false;
    }
    return true;
}

bool InstanceActions::checkAppliance(const QString &ovaFile, const QString &vm, int *diskCount,
                                     QStringList *diskFiles)
{
    VBoxTool &tool = VBoxTool::instance();
    // A dry run reads and describes the appliance and stops before anything is imported or registered.
    QString out;
    QString err;
    const int result =
        tool.exec({QStringLiteral("import"), ovaFile, QStringLiteral("--vsys"), QStringLiteral("0"),
                   QStringLiteral("--vmname"), vm, QStringLiteral("--dry-run")},
                  &out, &err, VBoxTool::kApplianceTimeoutMs);
    if (result != VBoxTool::TimedOutTwice && !VBoxOutput::hasToolErrorLine(err) &&
        out.contains(QLatin1String("Virtual system 0:"))) {
        *diskCount = VBoxOutput::dryRunDiskCount(out);
        *diskFiles = VBoxOutput::dryRunDiskFiles(out);
        return true;
    }
    const QString error = VBoxOutput::toolErrorText(err);
    tool.setLastError(
        tr("The file %1 is not a backup the tool can restore; nothing was changed.").arg(ovaFile) +
        (error.isEmpty() ? QString() : QLatin1Char('\n') + error.trimmed()));
    qCritical().noquote() << QStringLiteral("InstanceActions : ") + ovaFile +
                                 QStringLiteral(" is not an appliance the tool can import");
    return false;
}

bool InstanceActions::machineIdentity(const QString &machine, MachineIdentity *identity)
{
    QString out;
    if (VBoxTool::instance().exec(
            {QStringLiteral("showvminfo"), machine, QStringLiteral("--machinereadable")}, &out, nullptr) !=
            VBoxTool::Success ||
        !VBoxOutput::isCompleteMachineInfo(out))
        return false;
    const auto info = VBoxOutput::parseMachineInfo(out).values;
    *identity = MachineIdentity();
    identity->uuid = info.value(QStringLiteral("UUID"));
    identity->settingsFile = info.value(QStringLiteral("CfgFile"));
    // Every medium slot ("<controller>-<port>-<device>") that holds a file, and the identity the tool
    // gives that file ("<controller>-ImageUUID-<port>-<device>").
    static const QRegularExpression slot(QStringLiteral("^([^-]+)-(\\d+)-(\\d+)$"));
    QStringList filled;
    for (auto it = info.cbegin(); it != info.cend(); ++it) {
        const QRegularExpressionMatch match = slot.match(it.key());
        if (match.hasMatch() && it.value() != QLatin1String("none") &&
            it.value() != QLatin1String("emptydrive"))
            filled << it.key();
    }
    filled.sort();
    for (const QString &key : filled) {
        const QRegularExpressionMatch match = slot.match(key);
        identity->diskLocations << cleanPath(info.value(key));
        identity->diskUuids << info.value(match.captured(1) + QStringLiteral("-ImageUUID-") +
                                          match.captured(2) + QLatin1Char('-') + match.captured(3));
    }
    return !identity->uuid.isEmpty();
}

bool InstanceActions::removeOwnFolder(const QString &vm)
{
    VBoxTool &tool = VBoxTool::instance();
    const QString folder = tool.machineFolder() + QLatin1Char('/') + vm;
    if (!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink())
        return true;
    if (!tool.isPlainFolderOf(vm)) {
        qInfo().noquote() << QStringLiteral("InstanceActions : ") + folder +
                                 QStringLiteral(" is reached through a link; it is left as it is");
        return false;
    }
    return QDir(folder).removeRecursively();
}

// ---- an earlier action on the same instance ----

bool InstanceActions::settleEarlierAction(const QString &vm, bool allowDamaged)
{
    VBoxTool &tool = VBoxTool::instance();
    QMap<QString, QString> damaged;
    const QList<QJsonObject> open = entries(&damaged);
    if (damaged.contains(vm)) {
        // The instance's own disks that a cut-off restore set aside come back first, where nothing stands
        // in their place.
        QString words;
        if (putAsideBack(vm, &words) == Outcome::Done) {
            closeEntry(vm);
            return true;
        }
        if (allowDamaged)
            return true;
        QStringList others;
        const QString own = chooseAside(vm, &others);
        tool.setLastError(
            own.isEmpty()
                ? tr("The manager cannot tell what an earlier action did to this instance: %1 Delete the "
                     "instance, or remove that record, to use it again.")
                      .arg(damaged.value(vm))
                : tr("The manager cannot tell what an earlier action did to this instance: %1 Delete the "
                     "instance: the manager removes what the cut-off restore made and puts its own disks "
                     "from %2 back.")
                      .arg(damaged.value(vm), own));
        return false;
    }
    for (const QJsonObject &entry : open) {
        if (entry.value(QStringLiteral("vm")).toString() != vm)
            continue;
        // The earlier action is finished or undone first, as at a start.
        QString words;
        const Outcome outcome = recoverEntry(entry, &words);
        if (outcome == Outcome::Open) {
            tool.setLastError(
                tr("An earlier action on this instance could not be finished yet: %1").arg(words));
            return false;
        }
        closeEntry(vm);
    }
    return true;
}

// ---- clone, delete, rename ----

int InstanceActions::clone(const QString &source, const QString &title, QString *newName)
{
    VBoxTool &tool = VBoxTool::instance();
    QString journalled;
    std::unique_ptr<InstanceLifecycle::OwnerLock> owner;
    // The new name is taken (its owner lock) before anything of that name is cleared, and written down
    // before anything of that name is made; a name that an open action still holds, that a damaged entry
    // names, or that an emulator holds, is never taken.
    const auto claim = [&](const QString &name) {
        auto lock = std::make_unique<InstanceLifecycle::OwnerLock>(name);
        if (!lock->tryLock())
            return false;
        owner = std::move(lock);
        return true;
    };
    const int result = tool.clone(
        source, title, newName, pendingInstances(),
        [&](const QString &name) {
            if (!owner || owner->vm() != name)
                return false;
            QJsonObject entry{{QStringLiteral("action"), QLatin1String(kClone)},
                              {QStringLiteral("vm"), name},
                              {QStringLiteral("title"), title},
                              {QStringLiteral("source"), source}};
            if (!journalled.isEmpty())
                closeEntry(journalled);
            journalled = name;
            // Nothing is made that a cut-off clone could not be cleared from.
            QString why;
            if (writeStep(&entry, QStringLiteral("make"), &why))
                return true;
            tool.setLastError(
                tr("The copy could not be written down first (%1); nothing was created.").arg(why));
            return false;
        },
        claim);
    if (!journalled.isEmpty())
        closeEntry(journalled);
    return result;
}

int InstanceActions::deleteInstance(const QString &vm, const QString &title)
{
    VBoxTool &tool = VBoxTool::instance();
    InstanceLifecycle::OwnerLock owner(vm);
    if (!takeOwner(&owner))
        return VBoxTool::DeleteFailed;
    // A damaged entry does not keep the user from deleting the instance: the delete's own entry replaces it.
    // The instance's own disks that a cut-off restore set aside are never deleted with it: they go back.
    if (!settleEarlierAction(vm, true))
        return VBoxTool::DeleteFailed;
    if (InstanceJournal::exists(vm) && !asideFolders(vm).isEmpty())
        return deleteOverAside(vm, title);
    QJsonObject entry{{QStringLiteral("action"), QLatin1String(kDelete)},
                      {QStringLiteral("vm"), vm},
                      {QStringLiteral("title"), title}};
    QList<Registration> registrations;
    if (registrationsOf(vm, &registrations) && registrations.size() == 1)
        entry.insert(QStringLiteral("uuid"), registrations.first().uuid);
    // Nothing is deleted that a cut-off delete could not be finished from.
    QString why;
    if (!writeStep(&entry, QStringLiteral("delete"), &why)) {
        tool.setLastError(
            tr("The delete could not be written down first (%1); nothing was deleted.").arg(why));
        return VBoxTool::DeleteFailed;
    }
    QString sharesKept;
    const int result = tool.deleteVm(vm, title, true, &sharesKept);
    // A delete the tool refused leaves the instance whole; one it left half done stays in the journal,
    // and the next start finishes it.
    if (result != VBoxTool::DeleteFailed || hasDisksWithContent(vm, 1))
        closeEntry(vm);
    // The user's pictures and files in the instance's shares are never lost with it: the user is told
    // where they are now.
    if (result != VBoxTool::DeleteFailed)
        tool.setLastError(sharesKept.isEmpty() ? QString()
                                               : tr("The pictures and files of %1 in its shared folders were "
                                                    "moved to %2.")
                                                     .arg(title, sharesKept));
    return result;
}

bool InstanceActions::rename(const QString &newTitle, const QString &oldTitle)
{
    VBoxTool &tool = VBoxTool::instance();
    // The list file holds the new title, or the old one still (it is replaced as a whole), which the user
    // is then told.
    const auto retitle = [&] {
        if (tool.renameTitle(newTitle, oldTitle))
            return true;
        tool.setLastError(
            tr("The new name could not be stored (%1); nothing was changed.").arg(tool.lastError()));
        return false;
    };
    const QString vm = tool.findVmByTitle(oldTitle);
    if (vm.isEmpty() || !isInstanceName(vm))
        return retitle();
    // The rename changes only the manager's list file, which the emulator never reads: a running emulator
    // does not stop it. It is written down only under the owner lock, like every action of the journal;
    // while the emulator holds the instance, the list file alone changes (it is replaced as a whole).
    InstanceLifecycle::OwnerLock owner(vm);
    bool journalled = false;
    if (owner.tryLock() && !InstanceJournal::exists(vm)) {
        QJsonObject entry{{QStringLiteral("action"), QLatin1String(kRename)},
                          {QStringLiteral("vm"), vm},
                          {QStringLiteral("title"), newTitle},
                          {QStringLiteral("oldTitle"), oldTitle}};
        journalled = writeStep(&entry, QStringLiteral("list"));
    }
    const bool renamed = retitle();
    if (journalled)
        closeEntry(vm);
    return renamed;
}

// ---- recovery ----

InstanceActions::Outcome InstanceActions::recoverEntry(const QJsonObject &entry, QString *words)
{
    const QString action = entry.value(QStringLiteral("action")).toString();
    const QString vm = entry.value(QStringLiteral("vm")).toString();
    qInfo().noquote() << QStringLiteral("InstanceActions : ") + action + QLatin1Char(' ') + vm +
                             QStringLiteral(" was cut off at ") +
                             entry.value(QStringLiteral("step")).toString();
    Outcome outcome = Outcome::Open;
    if (action == QLatin1String(kRestore))
        outcome = recoverRestore(entry, words);
    else if (action == QLatin1String(kClone))
        outcome = recoverClone(entry, words);
    else if (action == QLatin1String(kDelete))
        outcome = recoverDelete(entry, words);
    else if (action == QLatin1String(kRename))
        outcome = recoverRename(entry);
    if (!words->isEmpty())
        qInfo().noquote() << QStringLiteral("InstanceActions : ") + vm + QStringLiteral(": ") + *words;
    return outcome;
}

int InstanceActions::recover()
{
    int closed = 0;
    QMap<QString, QString> damaged;
    {
        QMutexLocker locker(&m_noticesMutex);
        m_unfinished.clear();
    }
    for (const QJsonObject &entry : entries(&damaged)) {
        const QString vm = entry.value(QStringLiteral("vm")).toString();
        InstanceLifecycle::OwnerLock owner(vm);
        if (!owner.tryLock()) {
            qCritical().noquote() << QStringLiteral("InstanceActions : ") + vm +
                                         (owner.problem().isEmpty()
                                              ? QStringLiteral(" is held by its emulator")
                                              : QStringLiteral(": the instance locks cannot be used: ") +
                                                    owner.problem()) +
                                         QStringLiteral("; the entry stays open");
            continue;
        }
        QString words;
        if (recoverEntry(entry, &words) != Outcome::Open) {
            closeEntry(vm);
            ++closed;
        } else {
            qCritical().noquote() << QStringLiteral("InstanceActions : ") +
                                         entry.value(QStringLiteral("action")).toString() + QLatin1Char(' ') +
                                         vm + QStringLiteral(" stays open for the next start");
            // The instance keeps its row while its action stays open, saying what the user has and where.
            QMutexLocker locker(&m_noticesMutex);
            m_unfinished.insert(vm, words.isEmpty()
                                        ? tr("The manager has not finished %1 on this instance yet.")
                                              .arg(InstanceLifecycle::actionInWords(
                                                  entry.value(QStringLiteral("action")).toString()))
                                        : words);
        }
    }
    // Nothing is undone on the word of an entry that cannot be read: its instance is shown as broken. Only
    // the instance's own disks that a restore set aside come back, where nothing stands in their place.
    for (auto it = damaged.cbegin(); it != damaged.cend(); ++it) {
        InstanceLifecycle::OwnerLock owner(it.key());
        QString words;
        if (owner.tryLock() && putAsideBack(it.key(), &words) == Outcome::Done) {
            closeEntry(it.key());
            ++closed;
            QMutexLocker locker(&m_noticesMutex);
            m_notices.insert(it.key(), words);
            continue;
        }
        qCritical().noquote() << QStringLiteral("InstanceActions : ") + it.key() + QStringLiteral(": ") +
                                     it.value();
    }
    return closed;
}

namespace {
// The disks a clone of the tool writes into the new machine's folder are named after the new machine
// ("<name>.<ext>", "<name>-disk<N>.<ext>") or after their new identity ("{<uuid>}.<ext>").
bool isCloneDisk(const QString &location, const QString &folder, const QString &vm)
{
    const QFileInfo disk(location);
    const QString name = disk.completeBaseName();
    return InstanceActions::cleanPath(disk.absolutePath()) == InstanceActions::cleanPath(folder) &&
           (name == vm || name.startsWith(vm + QStringLiteral("-disk")) || name.startsWith(QLatin1Char('{')));
}
} // namespace

InstanceActions::Outcome InstanceActions::recoverClone(const QJsonObject &entry, QString *words)
{
    VBoxTool &tool = VBoxTool::instance();
    const QString vm = entry.value(QStringLiteral("vm")).toString();
    const QString folder = tool.machineFolder() + QLatin1Char('/') + vm;
    // The half-made copy goes: what the tool registered under the new name as the copy, then the folder
    // the copy made. A machine of that name the copy did not make stays, with everything of its name.
    QList<Registration> now;
    if (!registrationsOf(vm, &now)) {
        *words = tr("The tool did not list its machines; the half-made copy %1 is removed later.").arg(vm);
        return Outcome::Open;
    }
    QList<Registration> copies;
    for (const Registration &registration : now) {
        MachineIdentity identity;
        bool copy = registration.readable &&
                    cleanPath(registration.settingsFile) ==
                        cleanPath(folder + QLatin1Char('/') + vm + QStringLiteral(".vbox")) &&
                    machineIdentity(registration.uuid, &identity);
        for (const QString &location : identity.diskLocations)
            copy = copy && isCloneDisk(location, folder, vm);
        if (!copy) {
            *words =
                tr("The copy %1 was cut off, and a machine %1 was made since in %2; it was left as it is. "
                   "Nothing was deleted.")
                    .arg(vm, folder);
            qCritical().noquote() << QStringLiteral("InstanceActions : a machine {") + registration.uuid +
                                         QStringLiteral("} named ") + vm +
                                         QStringLiteral(" is not the copy's; it is left as it is");
            QMutexLocker locker(&m_noticesMutex);
            m_notices.insert(vm, *words);
            return Outcome::Settled;
        }
        copies << registration;
    }
    for (const Registration &registration : copies) {
        QString err;
        tool.exec({QStringLiteral("unregistervm"), registration.uuid}, nullptr, &err);
        if (VBoxOutput::hasToolErrorLine(err))
            return Outcome::Open;
    }
    // The journal names the copy only once its folder was clear: what is there now, the copy made.
    if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink()) {
        if (!tool.isPlainFolderOf(vm) || tool.folderDiskInUse(vm)) {
            qInfo().noquote() << QStringLiteral("InstanceActions : ") + folder +
                                     QStringLiteral(" is not the copy's alone; it is left as it is");
        } else if (!removeOwnFolder(vm)) {
            return Outcome::Open;
        }
    }
    // The copy's settings file, database and key maps were made by the copy (it removes older ones first).
    removeUserFiles(vm);
    qInfo().noquote() << QStringLiteral("InstanceActions : the half-made copy ") + vm +
                             QStringLiteral(" is removed");
    return Outcome::Done;
}

InstanceActions::Outcome InstanceActions::recoverDelete(const QJsonObject &entry, QString *words)
{
    VBoxTool &tool = VBoxTool::instance();
    const QString vm = entry.value(QStringLiteral("vm")).toString();
    const QString uuid = entry.value(QStringLiteral("uuid")).toString();
    // Without the machine's identity from the start of the delete nothing tells it from another machine
    // of that name: the delete changed nothing the tool knows, and everything stays.
    if (uuid.isEmpty())
        return Outcome::Done;
    QList<Registration> now;
    if (!registrationsOf(vm, &now)) {
        *words = tr("The tool did not list its machines; the delete of %1 is finished later.").arg(vm);
        return Outcome::Open;
    }
    bool other = false;
    for (const Registration &registration : now) {
        if (registration.uuid != uuid) {
            other = true;
            continue;
        }
        if (hasDisksWithContent(uuid, 1)) {
            // The delete was cut off before the tool removed anything: the instance stays whole.
            qInfo().noquote() << QStringLiteral("InstanceActions : the delete of ") + vm +
                                     QStringLiteral(" had not begun; the instance is kept");
            return Outcome::Done;
        }
        // Half deleted by the tool: the user asked for it to go, and the tool finishes it.
        QString err;
        tool.exec({QStringLiteral("unregistervm"), uuid, QStringLiteral("--delete")}, nullptr, &err);
        if (VBoxOutput::hasToolErrorLine(err))
            return Outcome::Open;
    }
    if (other) {
        // The folder and files of that name now belong to another machine.
        *words =
            tr("The delete of %1 was cut off, and a machine %1 was made since; it was left as it is with "
               "its files.")
                .arg(vm);
        QMutexLocker locker(&m_noticesMutex);
        m_notices.insert(vm, *words);
        return Outcome::Settled;
    }
    removeOwnFolder(vm);
    removeUserFiles(vm);
    qInfo().noquote() << QStringLiteral("InstanceActions : the delete of ") + vm +
                             QStringLiteral(" is finished");
    return Outcome::Done;
}

InstanceActions::Outcome InstanceActions::recoverRename(const QJsonObject &entry)
{
    VBoxTool &tool = VBoxTool::instance();
    const QString vm = entry.value(QStringLiteral("vm")).toString();
    const QString title = entry.value(QStringLiteral("title")).toString();
    // The list file holds the old title or the new one (it is replaced as a whole): the rename is
    // finished on the titles read afresh, unless another instance has taken the new title meanwhile.
    VmRecordMap records;
    if (tool.refreshVms(&records) != VBoxTool::Success)
        return Outcome::Open;
    if (!records.count(vm))
        return Outcome::Done;
    const QString holder = tool.findVmByTitle(title);
    if (!holder.isEmpty() && holder != vm)
        return Outcome::Done;
    const QString current = records.at(vm).title;
    if (current != title) {
        if (!tool.renameTitle(title, current))
            return Outcome::Open;
        qInfo().noquote() << QStringLiteral("InstanceActions : the rename of ") + vm +
                                 QStringLiteral(" is finished");
    }
    return Outcome::Done;
}

} // namespace OrvMulti

// The restore of an instance from a backup: what it records in the journal before each step, and how a
// restore cut off at any step is finished or undone on what it recorded; and the folders in which a restore
// sets an instance's own machine aside, which are never left hidden.

#include "instanceactions.h"

#include "instancejournal.h"
#include "instancelifecycle.h"

#include "folderclean.h"
#include "managervboxtool.h"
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

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace OrvMulti {

namespace {
const char *const kRestore = "restore";
// The set-aside folder of a restore: ".<vm>-before-restore-<yyyyMMdd-hhmmss>", "~<n>" when that was taken.
const char *const kAsideInfix = "-before-restore-";
} // namespace

QString InstanceActions::folderIdentity(const QString &path)
{
    struct stat info;
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return QString();
    return QStringLiteral("%1:%2").arg(quint64(info.st_dev)).arg(quint64(info.st_ino));
}

bool InstanceActions::isOldRestoreEntry(const QJsonObject &entry)
{
    return entry.value(QStringLiteral("action")).toString() == QLatin1String(kRestore) &&
           !entry.contains(QStringLiteral("diskFiles")) && !entry.contains(QStringLiteral("folderId"));
}

QJsonObject InstanceActions::completedEntry(const QJsonObject &entry)
{
    if (!isOldRestoreEntry(entry))
        return entry;
    // The import writes the backup's disks under the backup's own file names: what they are is read from
    // the backup again (a dry run, which changes nothing).
    QJsonObject completed = entry;
    const QString error = VBoxTool::instance().lastError();
    const QString ova = entry.value(QStringLiteral("ova")).toString();
    int diskCount = 0;
    QStringList diskFiles;
    if (!ova.isEmpty() && QFileInfo(ova).isFile() &&
        checkAppliance(ova, entry.value(QStringLiteral("vm")).toString(), &diskCount, &diskFiles) &&
        !diskFiles.isEmpty())
        completed.insert(QStringLiteral("diskFiles"), QJsonArray::fromStringList(diskFiles));
    else
        qInfo().noquote() << QStringLiteral("InstanceActions : the backup ") + ova +
                                 QStringLiteral(
                                     " of an earlier restore cannot be read; its disks are not known");
    VBoxTool::instance().setLastError(error);
    return completed;
}

QString InstanceActions::settingsFileUuid(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? VBoxOutput::settingsMachineUuid(file.read(16 << 20)) : QString();
}

bool InstanceActions::holdsOwnMachine(const QString &folder, const QString &vm, const QString &uuid)
{
    struct stat info;
    if (folder.isEmpty() || ::lstat(QFile::encodeName(folder).constData(), &info) != 0 ||
        !S_ISDIR(info.st_mode))
        return false;
    const QString settings = folder + QLatin1Char('/') + vm + QStringLiteral(".vbox");
    if (::lstat(QFile::encodeName(settings).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (!uuid.isEmpty()) {
        QString wanted = uuid;
        wanted.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
        if (settingsFileUuid(settings) != wanted.trimmed().toLower())
            return false;
    }
    for (const QFileInfo &file : QDir(folder).entryInfoList(
             {QStringLiteral("*.vmdk"), QStringLiteral("*.vdi"), QStringLiteral("*.vhd")},
             QDir::Files | QDir::Hidden)) {
        if (!file.isSymLink() && file.size() > 0)
            return true;
    }
    return false;
}

QString InstanceActions::locateOwnFolder(const QJsonObject &entry) const
{
    const QString id = entry.value(QStringLiteral("folderId")).toString();
    VBoxTool &tool = VBoxTool::instance();
    const QString vm = entry.value(QStringLiteral("vm")).toString();
    if (id.isEmpty()) {
        // Without an identity and without a set-aside folder, the instance had no folder of its own.
        if (!entry.contains(QStringLiteral("aside")))
            return QString();
        // The previous release recorded only the name of the folder it set the instance's machine aside
        // in: that folder, of the manager's own naming, is the instance's when it holds the instance's
        // settings file, of the machine the restore unregistered, and its disks. A folder moved since is
        // known by the same contents, in the instance's place or another folder of that naming.
        const QString uuid = entry.value(QStringLiteral("uuid")).toString();
        const QString aside = cleanPath(entry.value(QStringLiteral("aside")).toString());
        QStringList own;
        for (const QString &folder : asideFolders(vm))
            own << cleanPath(folder);
        QStringList candidates;
        if (own.contains(aside))
            candidates << aside;
        if (!uuid.isEmpty())
            candidates << tool.machineFolder() + QLatin1Char('/') + vm << own;
        for (const QString &candidate : candidates) {
            if (holdsOwnMachine(candidate, vm, uuid))
                return candidate;
        }
        return QString();
    }
    QStringList candidates{tool.machineFolder() + QLatin1Char('/') + vm,
                           entry.value(QStringLiteral("aside")).toString()};
    // A folder the user or the emulator moved aside stays in the machine folder, under another name.
    for (const QString &name :
         QDir(tool.machineFolder())
             .entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name))
        candidates << tool.machineFolder() + QLatin1Char('/') + name;
    for (const QString &candidate : candidates) {
        if (!candidate.isEmpty() && folderIdentity(candidate) == id)
            return candidate;
    }
    return QString();
}

bool InstanceActions::isImportedMachine(const QJsonObject &entry, const Registration &registration)
{
    const QString recorded =
        entry.value(QStringLiteral("imported")).toObject().value(QStringLiteral("uuid")).toString();
    if (!recorded.isEmpty())
        return registration.uuid == recorded;
    if (entry.contains(QStringLiteral("importedUuids")))
        return entry.value(QStringLiteral("importedUuids")).toArray().contains(registration.uuid);
    // Cut off before the import's machine was recorded: the import writes its settings file and every disk of
    // the backup, under the backup's own file names, into the instance's folder, which was empty.
    const QString vm = entry.value(QStringLiteral("vm")).toString();
    const QString folder = VBoxTool::instance().machineFolder() + QLatin1Char('/') + vm;
    if (!registration.readable || cleanPath(registration.settingsFile) !=
                                      cleanPath(folder + QLatin1Char('/') + vm + QStringLiteral(".vbox")))
        return false;
    QStringList targets;
    for (const QJsonValue &file : entry.value(QStringLiteral("diskFiles")).toArray())
        targets << cleanPath(folder + QLatin1Char('/') + file.toString());
    MachineIdentity identity;
    if (targets.isEmpty() || !machineIdentity(registration.uuid, &identity))
        return false;
    QStringList locations = identity.diskLocations;
    locations.sort();
    targets.sort();
    return locations == targets;
}

bool InstanceActions::holdsOnlyImportFiles(const QString &folder, const QJsonObject &entry) const
{
    const QString vm = entry.value(QStringLiteral("vm")).toString();
    QSet<QString> own{vm + QStringLiteral(".vbox"), vm + QStringLiteral(".vbox-prev"),
                      vm + QStringLiteral(".vbox-tmp")};
    for (const QJsonValue &file : entry.value(QStringLiteral("diskFiles")).toArray()) {
        own << file.toString() << file.toString() + QStringLiteral(".import");
    }
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(folder.size() + 1);
        if (relative == QLatin1String("Logs") || relative.startsWith(QLatin1String("Logs/")) ||
            own.contains(relative))
            continue;
        return false;
    }
    return true;
}

// ---- restore ----

int InstanceActions::restore(const QString &ovaFile, const QString &vm, const QString &title)
{
    VBoxTool &tool = VBoxTool::instance();
    // A file the tool cannot import never gets as far as touching the machine.
    int diskCount = 0;
    QStringList diskFiles;
    if (!checkAppliance(ovaFile, vm, &diskCount, &diskFiles))
        return VBoxTool::ImportFailed;
    if (!isInstanceName(vm)) {
        tool.setLastError(QStringLiteral("VBoxTool : ") + vm + QStringLiteral(" is not an instance"));
        return VBoxTool::DeleteFailed;
    }
    InstanceLifecycle::OwnerLock owner(vm);
    if (!takeOwner(&owner))
        return VBoxTool::DeleteFailed;
    if (!settleEarlierAction(vm, false))
        return VBoxTool::DeleteFailed;
    const QString folder = tool.machineFolder() + QLatin1Char('/') + vm;
    const QFileInfo folderInfo(folder);
    if ((folderInfo.exists() || folderInfo.isSymLink()) && !tool.isPlainFolderOf(vm)) {
        tool.setLastError(
            tr("The folder %1 of this instance is not a plain folder; nothing was changed.").arg(folder));
        qCritical().noquote() << tool.lastError();
        return VBoxTool::DeleteFailed;
    }

    // The machine and its disks are kept aside, never deleted, until the imported machine is there and
    // has its disks: a failed import puts them back as they were.
    QList<Registration> before;
    int unreadable = 0;
    if (!registrationsOf(vm, &before, &unreadable) || before.size() > 1 ||
        (before.size() == 1 &&
         (!before.first().readable ||
          cleanPath(QFileInfo(before.first().settingsFile).absolutePath()) != cleanPath(folder)))) {
        tool.setLastError(
            tr("The machine %1 does not live in its folder %2; nothing was changed.").arg(vm, folder));
        qCritical().noquote() << tool.lastError();
        return VBoxTool::DeleteFailed;
    }
    const bool registered = !before.isEmpty();
    if (!registered && unreadable > 0 &&
        QFileInfo::exists(folder + QLatin1Char('/') + vm + QStringLiteral(".vbox"))) {
        // Its machine may be one the tool cannot read now: a restore would put a second one on its file.
        tool.setLastError(tr("The tool cannot read the machine of this instance now; nothing was changed."));
        qCritical().noquote() << tool.lastError();
        return VBoxTool::DeleteFailed;
    }
    QJsonObject entry{{QStringLiteral("action"), QLatin1String(kRestore)},
                      {QStringLiteral("vm"), vm},
                      {QStringLiteral("title"), title},
                      {QStringLiteral("ova"), ovaFile},
                      {QStringLiteral("disks"), diskCount},
                      {QStringLiteral("diskFiles"), QJsonArray::fromStringList(diskFiles)},
                      {QStringLiteral("registered"), registered}};
    if (registered) {
        entry.insert(QStringLiteral("uuid"), before.first().uuid);
        entry.insert(QStringLiteral("settingsFile"), before.first().settingsFile);
        tool.powerOff(vm);
    }
    if (folderInfo.exists()) {
        // A name no machine can have (it starts with "."), so the tool never files a machine there.
        QString aside = tool.machineFolder() + QStringLiteral("/.") + vm +
                        QStringLiteral("-before-restore-") +
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
        for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
            aside = aside.section(QLatin1Char('~'), 0, 0) + QLatin1Char('~') + QString::number(n);
        entry.insert(QStringLiteral("aside"), aside);
        // The folder is known by its identity wherever it is moved to later, by us or by anyone else.
        entry.insert(QStringLiteral("folderId"), folderIdentity(folder));
    }
    const QString aside = entry.value(QStringLiteral("aside")).toString();
    QString why;
    if (!writeStep(&entry, QStringLiteral("unregister"), &why)) {
        tool.setLastError(
            tr("The restore could not be written down first (%1); nothing was changed.").arg(why));
        qCritical().noquote() << tool.lastError();
        return VBoxTool::DeleteFailed;
    }
    const auto undoNow = [&](QString *words) {
        const Outcome outcome = undoRestore(entry, words);
        if (outcome != Outcome::Open)
            closeEntry(vm);
        return outcome;
    };
    if (registered) {
        QString err;
        // The one machine of that name, just seen living in the instance's folder.
        tool.exec({QStringLiteral("unregistervm"), vm}, nullptr, &err);
        if (VBoxOutput::hasToolErrorLine(err)) {
            QString words;
            undoNow(&words);
            tool.setLastError(err.trimmed() + QLatin1Char('\n') + words);
            qCritical().noquote() << QStringLiteral("InstanceActions : ") + vm +
                                         QStringLiteral(" cannot be unregistered");
            return VBoxTool::DeleteFailed;
        }
    }
    if (!aside.isEmpty()) {
        const bool written = writeStep(&entry, QStringLiteral("set-aside"), &why);
        if (!written || !QDir().rename(folder, aside)) {
            QString words;
            undoNow(&words);
            tool.setLastError((written ? tr("The disks of %1 could not be set aside.").arg(vm)
                                       : tr("The restore could not be written down (%1).").arg(why)) +
                              QLatin1Char('\n') + words);
            qCritical().noquote() << tool.lastError();
            return VBoxTool::DeleteFailed;
        }
        qInfo().noquote() << QStringLiteral("InstanceActions : ") + folder +
                                 QStringLiteral(" kept aside as ") + aside;
    }

    int result = VBoxTool::ImportFailed;
    QString error;
    if (writeStep(&entry, QStringLiteral("import"), &why)) {
        result = tool.importVm(ovaFile, vm);
        error = tool.lastError();
    } else {
        error = tr("The restore could not be written down (%1).").arg(why);
    }
    // The machine the import made is recorded by its identity and its disks' before anything is decided
    // on it: a later start finishes the restore on that machine only. What the tool lists under the
    // name now, apart from the instance's own machine, is what the import registered (the action holds
    // the instance meanwhile).
    QList<Registration> now;
    if (registrationsOf(vm, &now)) {
        QJsonArray made;
        for (const Registration &registration : now) {
            if (registration.uuid != entry.value(QStringLiteral("uuid")).toString())
                made << registration.uuid;
        }
        entry.insert(QStringLiteral("importedUuids"), made);
        if (!writeStep(&entry, QStringLiteral("imported"), &why) && result == VBoxTool::Success) {
            result = VBoxTool::ImportFailed;
            error = tr("The restore could not be written down (%1).").arg(why);
        }
    }
    if (result == VBoxTool::Success) {
        MachineIdentity made;
        if (!registrationsOf(vm, &now) || now.size() != 1 || !isImportedMachine(entry, now.first()) ||
            !machineIdentity(now.first().uuid, &made) || !hasDisksWithContent(made.uuid, diskCount)) {
            result = VBoxTool::ImportFailed;
            error = tr("The backup %1 did not give the instance its disks.").arg(ovaFile);
        } else {
            entry.insert(
                QStringLiteral("imported"),
                QJsonObject{{QStringLiteral("uuid"), made.uuid},
                            {QStringLiteral("settingsFile"), made.settingsFile},
                            {QStringLiteral("diskLocations"), QJsonArray::fromStringList(made.diskLocations)},
                            {QStringLiteral("diskUuids"), QJsonArray::fromStringList(made.diskUuids)}});
            if (!writeStep(&entry, QStringLiteral("finish"), &why)) {
                result = VBoxTool::ImportFailed;
                error = tr("The restore could not be written down (%1).").arg(why);
            }
        }
    }
    if (result == VBoxTool::Success) {
        QString words;
        if (recoverRestore(entry, &words) == Outcome::Done) {
            closeEntry(vm);
            tool.setLastError(QString());
            return VBoxTool::Success;
        }
        error = words;
    }

    qCritical().noquote() << QStringLiteral("InstanceActions : restore of ") + vm + QStringLiteral(" from ") +
                                 ovaFile + QStringLiteral(" failed, the file is kept");
    writeStep(&entry, QStringLiteral("undo"));
    QString words;
    // An undo that could not end (a tool that refused a step) stays in the journal: the next start
    // tries again before it lists the instances.
    undoNow(&words);
    qCritical().noquote() << QStringLiteral("InstanceActions : ") + words;
    tool.setLastError(error.isEmpty() ? words : error.trimmed() + QLatin1Char('\n') + words);
    return VBoxTool::ImportFailed;
}

InstanceActions::Outcome InstanceActions::recoverRestore(const QJsonObject &recorded, QString *words)
{
    VBoxTool &tool = VBoxTool::instance();
    // An entry of the previous release is finished or undone like any other, on what can be told of it.
    const QJsonObject entry = completedEntry(recorded);
    const QString vm = entry.value(QStringLiteral("vm")).toString();
    const QString step = entry.value(QStringLiteral("step")).toString();
    const QString aside = entry.value(QStringLiteral("aside")).toString();
    QList<Registration> now;
    if (!registrationsOf(vm, &now)) {
        *words =
            tr("The tool did not list its machines; the restore of %1 is finished or undone later.").arg(vm);
        return Outcome::Open;
    }
    QList<Registration> imported;
    int others = 0;
    for (const Registration &registration : now) {
        if (registration.uuid == entry.value(QStringLiteral("uuid")).toString())
            ++others; // the instance's own machine, registered again: the restore did not go on
        else if (isImportedMachine(entry, registration))
            imported << registration;
        else
            ++others;
    }
    // The disks the import was recorded to have made, when it was: the machine has those, no others.
    const auto hasRecordedDisks = [&](const QString &machine) {
        const QJsonArray recorded =
            entry.value(QStringLiteral("imported")).toObject().value(QStringLiteral("diskUuids")).toArray();
        if (recorded.isEmpty())
            return true;
        MachineIdentity identity;
        return machineIdentity(machine, &identity) &&
               QJsonArray::fromStringList(identity.diskUuids) == recorded;
    };
    // Finished only on the machine the import made, alone under the instance's name, with every disk of
    // the backup.
    if ((step == QLatin1String("finish") || step == QLatin1String("imported") ||
         step == QLatin1String("import")) &&
        imported.size() == 1 && others == 0 &&
        hasDisksWithContent(imported.first().uuid, entry.value(QStringLiteral("disks")).toInt()) &&
        hasRecordedDisks(imported.first().uuid)) {
        tool.exec({QStringLiteral("guestproperty"), QStringLiteral("unset"), imported.first().uuid,
                   QStringLiteral("is_first_run")},
                  nullptr, nullptr);
        // The instance's old folder goes only now that the backup's machine is proven in its place, and
        // only from where the restore put it.
        const QString ownAt = locateOwnFolder(entry);
        QString oldDisks;
        if (!ownAt.isEmpty() && cleanPath(ownAt) == cleanPath(aside) &&
            !Platform::removeOwnFolders(QFileInfo(aside).path(), [&aside](const QString &name) {
                return name == QFileInfo(aside).fileName();
            })) {
            qInfo().noquote() << QStringLiteral("InstanceActions : the old disks stay in ") + aside;
            oldDisks = QLatin1Char(' ') + tr("Its disks from before the restore stay in %1.").arg(aside);
        }
        // Every other folder set aside under the instance's name is named, never removed.
        QStringList others;
        for (const QString &candidate : asideFolders(vm)) {
            if (oldDisks.isEmpty() || cleanPath(candidate) != cleanPath(aside))
                others << candidate;
        }
        qInfo().noquote() << QStringLiteral("InstanceActions : the restore of ") + vm +
                                 QStringLiteral(" is finished");
        *words = tr("The restore of %1 is finished: the instance has the backup's disks.").arg(vm) +
                 oldDisks + otherAsideText(vm, others);
        if (!oldDisks.isEmpty() || !others.isEmpty()) {
            QMutexLocker locker(&m_noticesMutex);
            m_notices.insert(vm, *words);
        }
        return Outcome::Done;
    }
    return undoRestore(entry, words);
}

InstanceActions::Outcome InstanceActions::undoRestore(const QJsonObject &entry, QString *words)
{
    VBoxTool &tool = VBoxTool::instance();
    const QString vm = entry.value(QStringLiteral("vm")).toString();
    const QString folder = tool.machineFolder() + QLatin1Char('/') + vm;
    const QString aside = entry.value(QStringLiteral("aside")).toString();
    const bool wasRegistered = entry.value(QStringLiteral("registered")).toBool();
    // A restore sets a folder aside only when the instance had one (the previous release recorded only
    // its name).
    const bool hadFolder =
        entry.contains(QStringLiteral("folderId")) || entry.contains(QStringLiteral("aside"));
    const QString uuid = entry.value(QStringLiteral("uuid")).toString();
    const QString settingsFile = entry.value(QStringLiteral("settingsFile")).toString();

    QList<Registration> now;
    if (!registrationsOf(vm, &now)) {
        *words = tr("The tool did not list its machines; the restore of %1 is undone later.").arg(vm);
        return Outcome::Open;
    }
    QList<Registration> imported;
    QList<Registration> others;
    bool ownRegistered = false;
    for (const Registration &registration : now) {
        if (!uuid.isEmpty() && registration.uuid == uuid)
            ownRegistered = true;
        else if (isImportedMachine(entry, registration))
            imported << registration;
        else
            others << registration;
    }
    const QString ownAt = locateOwnFolder(entry);
    const bool folderInPlace = hadFolder && cleanPath(ownAt) == cleanPath(folder);
    const bool folderAside = hadFolder && !aside.isEmpty() && cleanPath(ownAt) == cleanPath(aside);
    // Folders that earlier restores set aside are named, never taken for this one's.
    QStringList otherAside;
    for (const QString &candidate : asideFolders(vm)) {
        if (cleanPath(candidate) != cleanPath(ownAt))
            otherAside << candidate;
    }
    const QString elsewhere = otherAsideText(vm, otherAside);

    // The instance changed since the restore was cut off: a machine of its name that the restore did not
    // make, or its folder moved where the restore did not put it. Nothing is deleted or moved; the user is
    // told where the instance's own disks are.
    if (!others.isEmpty() || (hadFolder && !folderInPlace && !folderAside)) {
        const QString where = !hadFolder ? tr("it had no folder of its own before the restore")
                              : ownAt.isEmpty()
                                  ? tr("its own folder is no longer in %1").arg(tool.machineFolder())
                                  : tr("its own disks from before the restore are in %1").arg(ownAt);
        *words = (others.isEmpty()
                      ? tr("The restore of %1 was cut off, and the instance's folder was moved since; "
                           "%2. Nothing was deleted.")
                            .arg(vm, where)
                      : tr("The restore of %1 was cut off, and a machine %1 was made since in %3, "
                           "which was left as it is; %2. Nothing was deleted.")
                            .arg(vm, where, folder)) +
                 elsewhere;
        qCritical().noquote() << QStringLiteral("InstanceActions : ") + *words;
        QMutexLocker locker(&m_noticesMutex);
        m_notices.insert(vm, *words);
        return Outcome::Settled;
    }
    // Said while the undo cannot end now: where the instance's own disks are (a folder that exists), or
    // that it had none.
    const QString kept =
        (ownAt.isEmpty()
             ? tr("The restore of %1 could not be undone yet; the manager tries again at its next "
                  "start. %2")
                   .arg(vm, ownDisksText(entry))
             : tr("The instance's own disks are kept in %1; the manager puts them back at its "
                  "next start.")
                   .arg(ownAt)) +
        elsewhere;

    // 1. What the import registered under the instance's name goes; its files only from the instance's
    //    folder, below.
    for (const Registration &registration : imported) {
        QString err;
        tool.exec({QStringLiteral("unregistervm"), registration.uuid}, nullptr, &err);
        if (VBoxOutput::hasToolErrorLine(err)) {
            *words = kept;
            return Outcome::Open;
        }
    }

    // 2. The instance's folder goes back in its place; what is there holds only what the import wrote.
    if (folderAside) {
        if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink()) {
            if (!holdsOnlyImportFiles(folder, entry)) {
                *words =
                    tr("The restore of %1 was cut off, and %2 holds files the restore did not make, which "
                       "were left as they are; the instance's own disks from before the restore are in "
                       "%3. Nothing was deleted.")
                        .arg(vm, folder, aside) +
                    elsewhere;
                QMutexLocker locker(&m_noticesMutex);
                m_notices.insert(vm, *words);
                return Outcome::Settled;
            }
            if (!removeOwnFolder(vm)) {
                *words = kept;
                return Outcome::Open;
            }
        }
        if (!QDir().rename(aside, folder)) {
            *words = kept;
            return Outcome::Open;
        }
        qInfo().noquote() << QStringLiteral("InstanceActions : ") + aside + QStringLiteral(" is back as ") +
                                 folder;
    }

    // 3. The instance's own machine is registered again, and the tool is asked what it now has.
    if (wasRegistered && !ownRegistered) {
        QString err;
        tool.exec({QStringLiteral("registervm"), settingsFile}, nullptr, &err);
    }
    if (!registrationsOf(vm, &now)) {
        *words = tr("The instance's own disks are back in %1; the manager registers its machine again at "
                    "its next start.")
                     .arg(folder);
        return Outcome::Open;
    }
    if (!wasRegistered) {
        // Nothing was registered before; nothing the restore made may be left registered now.
        if (now.isEmpty()) {
            *words = tr("The instance had no machine to keep; the restore can be tried again.") + elsewhere;
            return Outcome::Done;
        }
        *words = kept;
        return Outcome::Open;
    }
    const bool back = now.size() == 1 && now.first().uuid == uuid && now.first().readable &&
                      cleanPath(now.first().settingsFile) == cleanPath(settingsFile);
    if (!back) {
        *words = tr("The instance's machine could not be registered again; its disks are kept in %1 and "
                    "the manager registers it again at its next start.")
                     .arg(folder);
        return Outcome::Open;
    }
    *words = tr("The instance was put back as it was before the restore; its data is unchanged.") + elsewhere;
    if (!elsewhere.isEmpty()) {
        QMutexLocker locker(&m_noticesMutex);
        m_notices.insert(vm, *words);
    }
    return Outcome::Done;
}

// ---- the set-aside folders ----

QStringList InstanceActions::asideFolders(const QString &vm) const
{
    const QString root = VBoxTool::instance().machineFolder();
    if (root.isEmpty() || !isInstanceName(vm))
        return {};
    const QRegularExpression own(QStringLiteral("^\\.%1%2\\d{8}-\\d{6}(~\\d+)?$")
                                     .arg(QRegularExpression::escape(vm), QLatin1String(kAsideInfix)));
    QStringList found;
    for (const QString &name : QDir(root).entryList(
             QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
        if (own.match(name).hasMatch())
            found << root + QLatin1Char('/') + name;
    }
    return found;
}

QString InstanceActions::otherAsideText(const QString &vm, const QStringList &others)
{
    if (others.isEmpty())
        return QString();
    return QLatin1Char(' ') + tr("Other folders that restores of %1 set aside are left as they are: %2.")
                                  .arg(vm, others.join(QStringLiteral(", ")));
}

QString InstanceActions::ownDisksText(const QJsonObject &entry) const
{
    const QString vm = entry.value(QStringLiteral("vm")).toString();
    const QString ownAt = locateOwnFolder(entry);
    if (!ownAt.isEmpty())
        return tr("The instance's own disks from before the restore are in %1.").arg(ownAt);
    if (!entry.contains(QStringLiteral("folderId")) && !entry.contains(QStringLiteral("aside")))
        return tr("The instance had no folder of its own before the restore.");
    return tr("The instance's own folder from before the restore is no longer in %1.")
        .arg(VBoxTool::instance().machineFolder());
}

namespace {

// When a set-aside folder was named: the time in its name (local time), and its "~<n>" for a name that
// was taken in that second.
struct AsideTime
{
    QDateTime time;
    int serial = 1;
};

AsideTime asideTime(const QString &path)
{
    AsideTime at;
    const QString name = QFileInfo(path).fileName();
    const int infix = name.lastIndexOf(QLatin1String(kAsideInfix));
    if (infix < 0)
        return at;
    const QString stamp = name.mid(infix + int(std::strlen(kAsideInfix)));
    at.time = QDateTime::fromString(stamp.left(15), QStringLiteral("yyyyMMdd-hhmmss"));
    if (stamp.size() > 16 && stamp.at(15) == QLatin1Char('~'))
        at.serial = stamp.mid(16).toInt();
    return at;
}

// When the journal entry file was written: its birth (the entry is renamed into place whole at every
// step, so that is the last step's time even when its content was damaged in place later), else its
// last change. Invalid when it is gone.
QDateTime entryWritten(const QString &path)
{
    struct statx info;
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME,
                &info) != 0)
        return QDateTime();
    const statx_timestamp &stamp = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
    return QDateTime::fromMSecsSinceEpoch(qint64(stamp.tv_sec) * 1000 + stamp.tv_nsec / 1000000);
}

} // namespace

QString InstanceActions::chooseAside(const QString &vm, QStringList *others) const
{
    const QStringList all = asideFolders(vm);
    QStringList candidates;
    for (const QString &folder : all) {
        if (holdsOwnMachine(folder, vm, QString()))
            candidates << folder;
    }
    QString chosen;
    // 1. What the damaged entry still records of its folder: its identity, or its name.
    const QByteArray bytes = InstanceJournal::exists(vm) ? InstanceJournal::read(vm).bytes : QByteArray();
    const QString recordedId = InstanceJournal::recordedText(bytes, QStringLiteral("folderId"));
    const QString recordedAside = InstanceJournal::recordedText(bytes, QStringLiteral("aside"));
    const bool recorded = !recordedId.isEmpty() || !recordedAside.isEmpty();
    for (const QString &folder : candidates) {
        if (recorded && (recordedId.isEmpty() ? cleanPath(folder) == cleanPath(recordedAside)
                                              : folderIdentity(folder) == recordedId))
            chosen = folder;
    }
    // 2. Else its time: the folder its own action named last before the entry was written. A folder named
    //    later (an older one, named when the clock was ahead) is never taken for it.
    const QDateTime written = entryWritten(entryPath(vm));
    if (!recorded && written.isValid()) {
        AsideTime best;
        for (const QString &folder : candidates) {
            const AsideTime at = asideTime(folder);
            if (!at.time.isValid() || at.time > written.addSecs(1))
                continue;
            if (chosen.isEmpty() || at.time > best.time ||
                (at.time == best.time && at.serial > best.serial)) {
                chosen = folder;
                best = at;
            }
        }
    }
    if (others) {
        others->clear();
        for (const QString &folder : all) {
            if (folder != chosen)
                *others << folder;
        }
    }
    return chosen;
}

InstanceActions::Outcome InstanceActions::putAsideBack(const QString &vm, QString *words)
{
    VBoxTool &tool = VBoxTool::instance();
    const QString folder = tool.machineFolder() + QLatin1Char('/') + vm;
    const QString settingsName = vm + QStringLiteral(".vbox");
    // The folder the entry's own restore set aside, and only that one.
    QStringList others;
    const QString aside = chooseAside(vm, &others);
    const QString elsewhere = otherAsideText(vm, others);
    if (aside.isEmpty()) {
        if (!others.isEmpty())
            *words = tr("Which of the folders that restores of %1 set aside holds its own disks cannot be "
                        "told; none was put back: %2.")
                         .arg(vm, others.join(QStringLiteral(", ")));
        return Outcome::Settled;
    }
    QList<Registration> now;
    struct stat info;
    const bool folderThere = ::lstat(QFile::encodeName(folder).constData(), &info) == 0;
    if (!registrationsOf(vm, &now) || !now.isEmpty() || folderThere) {
        *words = tr("The instance's own disks from before the restore are in %1.").arg(aside) + elsewhere;
        return Outcome::Settled;
    }
    // Nothing stands in their place: the folder goes back, never over anything, and its machine is
    // registered again.
    if (::renameat2(AT_FDCWD, QFile::encodeName(aside).constData(), AT_FDCWD,
                    QFile::encodeName(folder).constData(), RENAME_NOREPLACE) != 0) {
        *words = tr("The instance's own disks from before the restore are in %1; they could not be put "
                    "back: %2")
                     .arg(aside, QString::fromLocal8Bit(std::strerror(errno))) +
                 elsewhere;
        return Outcome::Open;
    }
    const QString settingsFile = folder + QLatin1Char('/') + settingsName;
    QString err;
    tool.exec({QStringLiteral("registervm"), settingsFile}, nullptr, &err);
    if (!registrationsOf(vm, &now) || now.size() != 1 || !now.first().readable ||
        cleanPath(now.first().settingsFile) != cleanPath(settingsFile)) {
        *words = tr("The instance's own disks are back in %1; the manager registers its machine again at "
                    "its next start.")
                     .arg(folder) +
                 elsewhere;
        return Outcome::Open;
    }
    *words = tr("The instance's own disks from before the restore were put back from %1; the instance is "
                "as it was before the restore.")
                 .arg(aside) +
             elsewhere;
    qInfo().noquote() << QStringLiteral("InstanceActions : ") + vm + QStringLiteral(": ") + *words;
    return Outcome::Done;
}

int InstanceActions::deleteOverAside(const QString &vm, const QString &title)
{
    VBoxTool &tool = VBoxTool::instance();
    // What the cut-off restore left under the name goes (the machine and its folder); the instance's
    // settings file, database and title stay with the disks that come back.
    QString words;
    if (putAsideBack(vm, &words) != Outcome::Done) {
        const int result = tool.deleteVm(vm, title, false);
        if (result == VBoxTool::DeleteFailed || !removeOwnFolder(vm)) {
            QStringList others;
            const QString own = chooseAside(vm, &others);
            tool.setLastError(tr("What the cut-off restore made could not be removed; nothing of the "
                                 "instance's own was deleted.") +
                              QLatin1Char(' ') +
                              (own.isEmpty()
                                   ? tr("The folders that restores set aside are %1.")
                                         .arg(others.join(QStringLiteral(", ")))
                                   : tr("Its own disks from before the restore are in %1.").arg(own) +
                                         otherAsideText(vm, others)));
            return VBoxTool::DeleteFailed;
        }
        if (putAsideBack(vm, &words) != Outcome::Done) {
            tool.setLastError(words);
            return VBoxTool::DeleteFailed;
        }
    }
    closeEntry(vm);
    // Not deleted: the instance is the user's again, with its own disks.
    tool.setLastError(words);
    return VBoxTool::DeleteFailed;
}

} // namespace OrvMulti

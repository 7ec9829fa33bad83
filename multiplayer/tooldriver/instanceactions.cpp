#include "instanceactions.h"

#include "instancelifecycle.h"
#include "journalentry.h"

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
#include <QSaveFile>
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

QString cleanPath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Restore and delete need the instance to themselves: refused, with nothing changed, while its emulator
// runs (it holds the instance's owner lock for as long as it runs).
bool takeOwner(InstanceLifecycle::OwnerLock *owner)
{
    if (owner->tryLock())
        return true;
    VBoxTool::instance().setLastError(
        InstanceActions::tr("The emulator of %1 is running; close it and try again. Nothing was changed.")
            .arg(owner->vm()));
    qCritical().noquote() << QStringLiteral("InstanceActions : ") + owner->vm() +
                                 QStringLiteral(" is held by its emulator; the action is refused");
    return false;
}

void removeUserFiles(const QString &vm)
{
    const VBoxTool &tool = VBoxTool::instance();
    InstanceLifecycle::removeUserFiles(
        InstanceLifecycle::filesOf(vm, tool.machineFolder(), tool.dataFolder()));
}

} // namespace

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

bool InstanceActions::writeStep(QJsonObject *entry, const QString &step)
{
    entry->insert(QStringLiteral("step"), step);
    entry->insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    const QString vm = entry->value(QStringLiteral("vm")).toString();
    QDir().mkpath(journalFolder());
    // The entry is replaced in one step and on the disk before the step it names begins.
    QSaveFile file(entryPath(vm));
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(QJsonDocument(*entry).toJson(QJsonDocument::Compact)) >= 0 &&
                         file.commit();
    if (!written)
        qCritical().noquote() << QStringLiteral("InstanceActions : journal entry of ") + vm +
                                     QStringLiteral(" not written: ") + file.errorString();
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
    QFile::remove(entryPath(vm));
}

QList<QJsonObject> InstanceActions::entries(QMap<QString, QString> *damaged) const
{
    QList<QJsonObject> found;
    const QDir folder(journalFolder());
    for (const QString &name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        const QString vm = name.chopped(5);
        // Only entries named after an instance are the journal's.
        if (!isInstanceName(vm))
            continue;
        QString problem;
        QJsonObject entry;
        QFile file(folder.filePath(name));
        if (QFileInfo(file.fileName()).isSymLink()) {
            problem = tr("its record of an earlier action is a link");
        } else if (!file.open(QIODevice::ReadOnly)) {
            problem = tr("its record of an earlier action cannot be opened: %1").arg(file.errorString());
        } else {
            const JournalEntry read = parseJournalEntry(file.read(1 << 20), vm);
            entry = read.fields;
            problem = read.problem;
        }
        if (problem.isEmpty()) {
            found << entry;
        } else if (damaged) {
            damaged->insert(vm, problem + QLatin1Char(' ') +
                                    tr("(%1); nothing was changed on its account.").arg(file.fileName()));
        }
    }
    return found;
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

QString InstanceActions::folderIdentity(const QString &path)
{
    struct stat info;
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return QString();
    return QStringLiteral("%1:%2").arg(quint64(info.st_dev)).arg(quint64(info.st_ino));
}

QString InstanceActions::locateOwnFolder(const QJsonObject &entry) const
{
    const QString id = entry.value(QStringLiteral("folderId")).toString();
    if (id.isEmpty())
        return QString();
    VBoxTool &tool = VBoxTool::instance();
    const QString vm = entry.value(QStringLiteral("vm")).toString();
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
        if (allowDamaged)
            return true;
        tool.setLastError(tr("The manager cannot tell what an earlier action did to this instance: %1 Delete "
                             "the instance, or remove that record, to use it again.")
                              .arg(damaged.value(vm)));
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
    if (!writeStep(&entry, QStringLiteral("unregister"))) {
        tool.setLastError(tr("The restore could not be written down first; nothing was changed."));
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
        if (!writeStep(&entry, QStringLiteral("set-aside")) || !QDir().rename(folder, aside)) {
            QString words;
            undoNow(&words);
            tool.setLastError(tr("The disks of %1 could not be set aside.").arg(vm) + QLatin1Char('\n') +
                              words);
            qCritical().noquote() << tool.lastError();
            return VBoxTool::DeleteFailed;
        }
        qInfo().noquote() << QStringLiteral("InstanceActions : ") + folder +
                                 QStringLiteral(" kept aside as ") + aside;
    }

    int result = VBoxTool::ImportFailed;
    QString error;
    if (writeStep(&entry, QStringLiteral("import"))) {
        result = tool.importVm(ovaFile, vm);
        error = tool.lastError();
    } else {
        error = tr("The restore could not be written down.");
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
        if (!writeStep(&entry, QStringLiteral("imported")) && result == VBoxTool::Success) {
            result = VBoxTool::ImportFailed;
            error = tr("The restore could not be written down.");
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
            if (!writeStep(&entry, QStringLiteral("finish"))) {
                result = VBoxTool::ImportFailed;
                error = tr("The restore could not be written down.");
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

InstanceActions::Outcome InstanceActions::recoverRestore(const QJsonObject &entry, QString *words)
{
    VBoxTool &tool = VBoxTool::instance();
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
        if (!ownAt.isEmpty() && ownAt == aside && !QDir(aside).removeRecursively())
            qInfo().noquote() << QStringLiteral("InstanceActions : the old disks stay in ") + aside;
        qInfo().noquote() << QStringLiteral("InstanceActions : the restore of ") + vm +
                                 QStringLiteral(" is finished");
        *words = tr("The restore of %1 is finished: the instance has the backup's disks.").arg(vm);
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
    const bool hadFolder = entry.contains(QStringLiteral("folderId"));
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
                            .arg(vm, where, folder));
        qCritical().noquote() << QStringLiteral("InstanceActions : ") + *words;
        QMutexLocker locker(&m_noticesMutex);
        m_notices.insert(vm, *words);
        return Outcome::Settled;
    }
    const QString kept = tr("The instance's own disks are kept in %1; the manager puts them back at its "
                            "next start.")
                             .arg(folderAside ? aside : folder);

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
                        .arg(vm, folder, aside);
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
            *words = tr("The instance had no machine to keep; the restore can be tried again.");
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
    *words = tr("The instance was put back as it was before the restore; its data is unchanged.");
    return Outcome::Done;
}

// ---- clone, delete, rename ----

int InstanceActions::clone(const QString &source, const QString &title, QString *newName)
{
    VBoxTool &tool = VBoxTool::instance();
    QString journalled;
    std::unique_ptr<InstanceLifecycle::OwnerLock> owner;
    // The new machine's name is written down before anything of that name is made; a name that an open
    // action still holds, that a damaged entry names, or that an emulator holds, is never taken.
    const int result = tool.clone(source, title, newName, pendingInstances(), [&](const QString &name) {
        auto lock = std::make_unique<InstanceLifecycle::OwnerLock>(name);
        if (!lock->tryLock())
            return false;
        owner = std::move(lock);
        QJsonObject entry{{QStringLiteral("action"), QLatin1String(kClone)},
                          {QStringLiteral("vm"), name},
                          {QStringLiteral("title"), title},
                          {QStringLiteral("source"), source}};
        if (!journalled.isEmpty())
            closeEntry(journalled);
        journalled = name;
        return writeStep(&entry, QStringLiteral("make"));
    });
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
    if (!settleEarlierAction(vm, true))
        return VBoxTool::DeleteFailed;
    QJsonObject entry{{QStringLiteral("action"), QLatin1String(kDelete)},
                      {QStringLiteral("vm"), vm},
                      {QStringLiteral("title"), title}};
    QList<Registration> registrations;
    if (registrationsOf(vm, &registrations) && registrations.size() == 1)
        entry.insert(QStringLiteral("uuid"), registrations.first().uuid);
    // Nothing is deleted that a cut-off delete could not be finished from.
    if (!writeStep(&entry, QStringLiteral("delete"))) {
        tool.setLastError(tr("The delete could not be written down first; nothing was deleted."));
        return VBoxTool::DeleteFailed;
    }
    const int result = tool.deleteVm(vm, title, true);
    // A delete the tool refused leaves the instance whole; one it left half done stays in the journal,
    // and the next start finishes it.
    if (result != VBoxTool::DeleteFailed || hasDisksWithContent(vm, 1))
        closeEntry(vm);
    return result;
}

void InstanceActions::rename(const QString &newTitle, const QString &oldTitle)
{
    VBoxTool &tool = VBoxTool::instance();
    const QString vm = tool.findVmByTitle(oldTitle);
    if (vm.isEmpty() || !isInstanceName(vm)) {
        tool.renameTitle(newTitle, oldTitle);
        return;
    }
    // The rename changes only the manager's list file, which the emulator never reads: a running emulator
    // does not stop it, but while the manager can it keeps the instance to itself.
    InstanceLifecycle::OwnerLock owner(vm);
    owner.tryLock();
    QJsonObject entry{{QStringLiteral("action"), QLatin1String(kRename)},
                      {QStringLiteral("vm"), vm},
                      {QStringLiteral("title"), newTitle},
                      {QStringLiteral("oldTitle"), oldTitle}};
    const bool journalled = !QFileInfo::exists(entryPath(vm)) && writeStep(&entry, QStringLiteral("list"));
    tool.renameTitle(newTitle, oldTitle);
    if (journalled)
        closeEntry(vm);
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
    for (const QJsonObject &entry : entries(&damaged)) {
        const QString vm = entry.value(QStringLiteral("vm")).toString();
        InstanceLifecycle::OwnerLock owner(vm);
        if (!owner.tryLock()) {
            qCritical().noquote() << QStringLiteral("InstanceActions : ") + vm +
                                         QStringLiteral(" is held by its emulator; the entry stays open");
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
        }
    }
    // Nothing is undone on the word of an entry that cannot be read: its instance is shown as broken.
    for (auto it = damaged.cbegin(); it != damaged.cend(); ++it)
        qCritical().noquote() << QStringLiteral("InstanceActions : ") + it.key() + QStringLiteral(": ") +
                                     it.value();
    return closed;
}

namespace {
// The disks a clone of the tool writes into the new machine's folder are named after the new machine
// ("<name>.<ext>", "<name>-disk<N>.<ext>") or after their new identity ("{<uuid>}.<ext>").
bool isCloneDisk(const QString &location, const QString &folder, const QString &vm)
{
    const QFileInfo disk(location);
    const QString name = disk.completeBaseName();
    return cleanPath(disk.absolutePath()) == cleanPath(folder) &&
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
        tool.renameTitle(title, current);
        qInfo().noquote() << QStringLiteral("InstanceActions : the rename of ") + vm +
                                 QStringLiteral(" is finished");
    }
    return Outcome::Done;
}

} // namespace OrvMulti

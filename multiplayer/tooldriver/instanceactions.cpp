#include "instanceactions.h"

#include "instancelifecycle.h"
#include "managervboxtool.h"
#include "vboxoutput.h"
#include "vmrecord.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>

#include <cstdio>
#include <memory>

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

bool isInside(const QString &file, const QString &folder)
{
    return cleanPath(file).startsWith(cleanPath(folder) + QLatin1Char('/'));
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

QList<QJsonObject> InstanceActions::entries() const
{
    QList<QJsonObject> found;
    const QDir folder(journalFolder());
    for (const QString &name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject entry = QJsonDocument::fromJson(file.read(1 << 20)).object();
        // An entry names the instance its file is named after; anything else is not an entry of ours.
        if (entry.value(QStringLiteral("vm")).toString() + QStringLiteral(".json") != name ||
            !isInstanceName(entry.value(QStringLiteral("vm")).toString()))
            continue;
        found << entry;
    }
    return found;
}

QStringList InstanceActions::pendingInstances() const
{
    QStringList names;
    for (const QJsonObject &entry : entries())
        names << entry.value(QStringLiteral("vm")).toString();
    return names;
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

bool InstanceActions::checkAppliance(const QString &ovaFile, const QString &vm, int *diskCount)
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

// ---- restore ----

int InstanceActions::restore(const QString &ovaFile, const QString &vm, const QString &title)
{
    VBoxTool &tool = VBoxTool::instance();
    // A file the tool cannot import never gets as far as touching the machine.
    int diskCount = 0;
    if (!checkAppliance(ovaFile, vm, &diskCount))
        return VBoxTool::ImportFailed;
    if (!isInstanceName(vm)) {
        tool.setLastError(QStringLiteral("VBoxTool : ") + vm + QStringLiteral(" is not an instance"));
        return VBoxTool::DeleteFailed;
    }
    InstanceLifecycle::OwnerLock owner(vm);
    if (!takeOwner(&owner))
        return VBoxTool::DeleteFailed;
    if (QFileInfo::exists(entryPath(vm))) {
        tool.setLastError(
            tr("An earlier action on this instance is not finished; restart the manager and try again."));
        return VBoxTool::DeleteFailed;
    }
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
    }
    const QString aside = entry.value(QStringLiteral("aside")).toString();
    if (!writeStep(&entry, QStringLiteral("unregister"))) {
        tool.setLastError(tr("The restore could not be written down first; nothing was changed."));
        return VBoxTool::DeleteFailed;
    }
    if (registered) {
        QString err;
        // The one machine of that name, just seen living in the instance's folder.
        tool.exec({QStringLiteral("unregistervm"), vm}, nullptr, &err);
        if (VBoxOutput::hasToolErrorLine(err)) {
            QString words;
            undoRestore(entry, &words);
            closeEntry(vm);
            tool.setLastError(err.trimmed() + QLatin1Char('\n') + words);
            qCritical().noquote() << QStringLiteral("InstanceActions : ") + vm +
                                         QStringLiteral(" cannot be unregistered");
            return VBoxTool::DeleteFailed;
        }
    }
    if (!aside.isEmpty()) {
        writeStep(&entry, QStringLiteral("set-aside"));
        if (!QDir().rename(folder, aside)) {
            QString words;
            const bool back = undoRestore(entry, &words);
            if (back)
                closeEntry(vm);
            tool.setLastError(tr("The disks of %1 could not be set aside.").arg(vm) + QLatin1Char('\n') +
                              words);
            qCritical().noquote() << tool.lastError();
            return VBoxTool::DeleteFailed;
        }
        qInfo().noquote() << QStringLiteral("InstanceActions : ") + folder +
                                 QStringLiteral(" kept aside as ") + aside;
    }

    writeStep(&entry, QStringLiteral("import"));
    int result = tool.importVm(ovaFile, vm);
    QString error = tool.lastError();
    if (result == VBoxTool::Success && !hasDisksWithContent(vm, diskCount)) {
        result = VBoxTool::ImportFailed;
        error = tr("The backup %1 did not give the instance its disks.").arg(ovaFile);
    }
    if (result == VBoxTool::Success) {
        writeStep(&entry, QStringLiteral("finish"));
        finishRestore(entry);
        closeEntry(vm);
        tool.setLastError(QString());
        return VBoxTool::Success;
    }

    qCritical().noquote() << QStringLiteral("InstanceActions : restore of ") + vm + QStringLiteral(" from ") +
                                 ovaFile + QStringLiteral(" failed, the file is kept");
    writeStep(&entry, QStringLiteral("undo"));
    QString words;
    // An undo that could not end (a tool that refused a step) stays in the journal: the next start
    // tries again before it lists the instances.
    if (undoRestore(entry, &words))
        closeEntry(vm);
    qCritical().noquote() << QStringLiteral("InstanceActions : ") + words;
    tool.setLastError(error.isEmpty() ? words : error.trimmed() + QLatin1Char('\n') + words);
    return VBoxTool::ImportFailed;
}

bool InstanceActions::finishRestore(const QJsonObject &entry)
{
    VBoxTool &tool = VBoxTool::instance();
    const QString vm = entry.value(QStringLiteral("vm")).toString();
    tool.exec({QStringLiteral("guestproperty"), QStringLiteral("unset"), vm, QStringLiteral("is_first_run")},
              nullptr, nullptr);
    const QString aside = entry.value(QStringLiteral("aside")).toString();
    if (!aside.isEmpty() && QFileInfo::exists(aside) && !QFileInfo(aside).isSymLink() &&
        !QDir(aside).removeRecursively())
        qInfo().noquote() << QStringLiteral("InstanceActions : the old disks stay in ") + aside;
    return true;
}

bool InstanceActions::undoRestore(const QJsonObject &entry, QString *words)
{
    VBoxTool &tool = VBoxTool::instance();
    const QString vm = entry.value(QStringLiteral("vm")).toString();
    const QString folder = tool.machineFolder() + QLatin1Char('/') + vm;
    const QString aside = entry.value(QStringLiteral("aside")).toString();
    const bool wasRegistered = entry.value(QStringLiteral("registered")).toBool();
    const QString uuid = entry.value(QStringLiteral("uuid")).toString();
    const QString settingsFile = entry.value(QStringLiteral("settingsFile")).toString();
    const bool asideExists = !aside.isEmpty() && QFileInfo(aside).isDir() && !QFileInfo(aside).isSymLink();
    const QString keptIn = asideExists ? aside : folder;
    const QString kept = tr("The instance's own disks are kept in %1; the manager puts them back at its "
                            "next start.")
                             .arg(keptIn);

    // 1. What the import registered under the instance's name goes (its files only from the instance's
    //    folder, below); the instance's own registration stays.
    QList<Registration> now;
    if (!registrationsOf(vm, &now)) {
        *words = kept;
        return false;
    }
    bool ownRegistered = false;
    for (const Registration &registration : now) {
        if (!uuid.isEmpty() && registration.uuid == uuid) {
            ownRegistered = true;
            continue;
        }
        // Only a machine that the tool shows living in the instance's folder is the import's; of anything
        // else the manager cannot tell whose it is, and the instance is not put back over it.
        if (!registration.readable || !isInside(registration.settingsFile, folder) || !asideExists) {
            qCritical().noquote() << QStringLiteral("InstanceActions : a machine {") + registration.uuid +
                                         QStringLiteral("} named ") + vm +
                                         QStringLiteral(" is not the restore's; the instance stays aside");
            *words = kept;
            return false;
        }
        QString err;
        tool.exec({QStringLiteral("unregistervm"), registration.uuid}, nullptr, &err);
        if (VBoxOutput::hasToolErrorLine(err)) {
            *words = kept;
            return false;
        }
    }

    // 2. The instance's folder goes back in its place.
    if (asideExists) {
        if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink()) {
            if (!removeOwnFolder(vm)) {
                *words = kept;
                return false;
            }
        }
        if (!QDir().rename(aside, folder)) {
            *words = kept;
            return false;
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
        return false;
    }
    if (!wasRegistered) {
        // Nothing was registered before; nothing the restore made may be left registered now.
        if (now.isEmpty()) {
            *words = tr("The instance had no machine to keep; the restore can be tried again.");
            return true;
        }
        *words = kept;
        return false;
    }
    const bool back = now.size() == 1 && now.first().uuid == uuid && now.first().readable &&
                      cleanPath(now.first().settingsFile) == cleanPath(settingsFile);
    if (!back) {
        *words = tr("The instance's machine could not be registered again; its disks are kept in %1 and "
                    "the manager registers it again at its next start.")
                     .arg(folder);
        return false;
    }
    *words = tr("The instance was put back as it was before the restore; its data is unchanged.");
    return true;
}

// ---- clone, delete, rename ----

int InstanceActions::clone(const QString &source, const QString &title, QString *newName)
{
    VBoxTool &tool = VBoxTool::instance();
    QString journalled;
    std::unique_ptr<InstanceLifecycle::OwnerLock> owner;
    // The new machine's name is written down before anything of that name is made; a name that an open
    // action still holds, or that an emulator holds, is never taken.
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
    if (QFileInfo::exists(entryPath(vm))) {
        tool.setLastError(
            tr("An earlier action on this instance is not finished; restart the manager and try again."));
        return VBoxTool::DeleteFailed;
    }
    QJsonObject entry{{QStringLiteral("action"), QLatin1String(kDelete)},
                      {QStringLiteral("vm"), vm},
                      {QStringLiteral("title"), title}};
    QList<Registration> registrations;
    if (registrationsOf(vm, &registrations) && registrations.size() == 1)
        entry.insert(QStringLiteral("uuid"), registrations.first().uuid);
    writeStep(&entry, QStringLiteral("delete"));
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

int InstanceActions::recover()
{
    int closed = 0;
    for (const QJsonObject &entry : entries()) {
        const QString action = entry.value(QStringLiteral("action")).toString();
        const QString vm = entry.value(QStringLiteral("vm")).toString();
        const QString step = entry.value(QStringLiteral("step")).toString();
        qInfo().noquote() << QStringLiteral("InstanceActions : ") + action + QLatin1Char(' ') + vm +
                                 QStringLiteral(" was cut off at ") + step;
        InstanceLifecycle::OwnerLock owner(vm);
        if (!owner.tryLock()) {
            qCritical().noquote() << QStringLiteral("InstanceActions : ") + vm +
                                         QStringLiteral(" is held by its emulator; the entry stays open");
            continue;
        }
        bool done = false;
        if (action == QLatin1String(kRestore)) {
            // An import that ended with every disk of the backup is kept; anything less is undone.
            if (step == QLatin1String("finish") || (step == QLatin1String("import") && [&] {
                    QList<Registration> now;
                    const QString folder = VBoxTool::instance().machineFolder() + QLatin1Char('/') + vm;
                    return registrationsOf(vm, &now) && now.size() == 1 && now.first().readable &&
                           now.first().uuid != entry.value(QStringLiteral("uuid")).toString() &&
                           isInside(now.first().settingsFile, folder) &&
                           hasDisksWithContent(vm, entry.value(QStringLiteral("disks")).toInt());
                }())) {
                done = finishRestore(entry);
                qInfo().noquote() << QStringLiteral("InstanceActions : the restore of ") + vm +
                                         QStringLiteral(" is finished");
            } else {
                QString words;
                done = undoRestore(entry, &words);
                qInfo().noquote() << QStringLiteral("InstanceActions : ") + vm + QStringLiteral(": ") + words;
            }
        } else if (action == QLatin1String(kClone)) {
            done = recoverClone(entry);
        } else if (action == QLatin1String(kDelete)) {
            done = recoverDelete(entry);
        } else if (action == QLatin1String(kRename)) {
            done = recoverRename(entry);
        }
        if (done) {
            closeEntry(vm);
            ++closed;
        } else {
            qCritical().noquote() << QStringLiteral("InstanceActions : ") + action + QLatin1Char(' ') + vm +
                                         QStringLiteral(" stays open for the next start");
        }
    }
    return closed;
}

bool InstanceActions::recoverClone(const QJsonObject &entry)
{
    VBoxTool &tool = VBoxTool::instance();
    const QString vm = entry.value(QStringLiteral("vm")).toString();
    const QString folder = tool.machineFolder() + QLatin1Char('/') + vm;
    // The half-made copy goes: what the tool registered under the new name in the new machine's folder,
    // then that folder, unless something else uses a disk in it.
    QList<Registration> now;
    if (!registrationsOf(vm, &now))
        return false;
    for (const Registration &registration : now) {
        if (!registration.readable || !isInside(registration.settingsFile, folder)) {
            qCritical().noquote() << QStringLiteral("InstanceActions : a machine {") + registration.uuid +
                                         QStringLiteral("} named ") + vm +
                                         QStringLiteral(" is not the copy's; it is left as it is");
            return false;
        }
        QString err;
        tool.exec({QStringLiteral("unregistervm"), registration.uuid}, nullptr, &err);
        if (VBoxOutput::hasToolErrorLine(err))
            return false;
    }
    // The journal names the copy only once its folder was clear: what is there now, the copy made.
    if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink()) {
        if (!tool.isPlainFolderOf(vm) || tool.folderDiskInUse(vm)) {
            qInfo().noquote() << QStringLiteral("InstanceActions : ") + folder +
                                     QStringLiteral(" is not the copy's alone; it is left as it is");
        } else if (!removeOwnFolder(vm)) {
            return false;
        }
    }
    // The copy's files were made by the copy (it removes older ones first).
    removeUserFiles(vm);
    qInfo().noquote() << QStringLiteral("InstanceActions : the half-made copy ") + vm +
                             QStringLiteral(" is removed");
    return true;
}

bool InstanceActions::recoverDelete(const QJsonObject &entry)
{
    VBoxTool &tool = VBoxTool::instance();
    const QString vm = entry.value(QStringLiteral("vm")).toString();
    const QString uuid = entry.value(QStringLiteral("uuid")).toString();
    // Without the machine's identity from the start of the delete nothing tells it from another machine
    // of that name: the delete changed nothing the tool knows, and everything stays.
    if (uuid.isEmpty())
        return true;
    QList<Registration> now;
    if (!registrationsOf(vm, &now))
        return false;
    bool other = false;
    for (const Registration &registration : now) {
        if (registration.uuid != uuid) {
            other = true;
            continue;
        }
        if (hasDisksWithContent(vm, 1)) {
            // The delete was cut off before the tool removed anything: the instance stays whole.
            qInfo().noquote() << QStringLiteral("InstanceActions : the delete of ") + vm +
                                     QStringLiteral(" had not begun; the instance is kept");
            return true;
        }
        // Half deleted by the tool: the user asked for it to go, and the tool finishes it.
        QString err;
        tool.exec({QStringLiteral("unregistervm"), uuid, QStringLiteral("--delete")}, nullptr, &err);
        if (VBoxOutput::hasToolErrorLine(err))
            return false;
    }
    if (other)
        return true; // the folder and files of that name now belong to another machine
    removeOwnFolder(vm);
    removeUserFiles(vm);
    qInfo().noquote() << QStringLiteral("InstanceActions : the delete of ") + vm +
                             QStringLiteral(" is finished");
    return true;
}

bool InstanceActions::recoverRename(const QJsonObject &entry)
{
    VBoxTool &tool = VBoxTool::instance();
    const QString vm = entry.value(QStringLiteral("vm")).toString();
    const QString title = entry.value(QStringLiteral("title")).toString();
    // The list file holds the old title or the new one (it is replaced as a whole): the rename is
    // finished on the titles read afresh, unless another instance has taken the new title meanwhile.
    VmRecordMap records;
    if (tool.refreshVms(&records) != VBoxTool::Success)
        return false;
    if (!records.count(vm))
        return true;
    const QString holder = tool.findVmByTitle(title);
    if (!holder.isEmpty() && holder != vm)
        return true;
    const QString current = records.at(vm).title;
    if (current != title) {
        tool.renameTitle(title, current);
        qInfo().noquote() << QStringLiteral("InstanceActions : the rename of ") + vm +
                                 QStringLiteral(" is finished");
    }
    return true;
}

} // namespace OrvMulti

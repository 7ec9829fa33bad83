/*
 * Creates instances, deletes them and brings machines to powered off, all through runs of the
 * command-line tool. clone picks the next free instance number from m_highestNumber, clears only
 * provable leftovers of that name and records the instance in the list file before the tool runs;
 * on failure it takes the record and user files back out. The checks isPlainFolderOf,
 * folderDiskInUse and clearLeftovers come before any removal in the machine folder. m_stateMutex
 * is held only for short state changes and never across exec.
 */
#include "managervboxtool.h"

#include "foldercopy.h"
#include "instancelifecycle.h"
#include "vboxoutput.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStorageInfo>

// The manager's steps on whole machines: power, creation from the shipped image, clone, delete, and the
// leftovers of a name that a failed creation left behind.

namespace OrvMulti {

namespace {

// The whole progress line the tool writes to its error output when a disk deletion completes;
// removeVmFiles counts a disk as deleted only when one output line equals it exactly.
const char *const kProgressDone = "0%...10%...20%...30%...40%...50%...60%...70%...80%...90%...100%";

// One disk of the shipped image: its file name in the machine's folder, the IDE port and device it
// is attached at, and the log text written when attaching it fails.
struct DiskSlot
{
    const char *file;
    const char *port;
    const char *device;
    const char *failure;
};
// addVMByName attaches these in this order (system and data on port 0 at devices 0 and 1, sdcard
// on port 1 at device 0) and stops at the first one that fails.
const DiskSlot kImageDisks[] = {
    {"android_system_disk.vmdk", "0", "0", "VBoxTool : storagectl add android_system_disk failed "},
    {"android_data_disk.vmdk", "0", "1", "VBoxTool : storagectl add android_data_disk failed "},
    {"android_sdcard_disk.vmdk", "1", "0", "VBoxTool : storagectl add android_sdcard_disk failed "},
};

// The tool's answer for a machine name it does not know.
QString notRegisteredText(const QString &vm)
{
    // deleteVm looks for this text in the tool's error output, so an already unregistered machine
    // counts as deleted rather than as a refusal.
    return QStringLiteral("Could not find a registered machine named '") + vm + QLatin1Char('\'');
}

} // namespace

// ---- machines ----

void VBoxTool::powerofByName(const QString &vm, const QString &state, const MachineInfo &info)
{
    // The state is matched by substring, in this order: saved, aborted, then running/paused/stuck,
    // and last anything else that is not powered off. An empty state (initVmInfo found nothing)
    // does nothing. Results of the runs are not checked.
    qInfo().noquote() << QStringLiteral("VBoxTool : powerofByName ") + vm;
    if (state.isEmpty())
        return;
    qInfo().noquote() << QStringLiteral("VBoxTool   : cur state is ") + state;
    if (state.contains(QLatin1String("saved"))) {
        qInfo() << "VBoxTool   : discardstate it";
        exec({QStringLiteral("discardstate"), vm}, nullptr, nullptr);
    } else if (state.contains(QLatin1String("aborted"))) {
        // An aborted machine is brought to powered off by starting it headless and then powering
        // it off.
        qInfo() << "VBoxTool   :  start vbox";
        exec({QStringLiteral("startvm"), vm, QStringLiteral("--type"), QStringLiteral("headless")}, nullptr,
             nullptr);
        qInfo() << "VBoxTool   : poweroff vbox";
        exec({QStringLiteral("controlvm"), vm, QStringLiteral("poweroff")}, nullptr, nullptr);
    } else if (state.contains(QLatin1String("running")) || state.contains(QLatin1String("paused")) ||
               state.contains(QLatin1String("stuck"))) {
        qInfo() << "VBoxTool   : poweroff vbox";
        exec({QStringLiteral("controlvm"), vm, QStringLiteral("poweroff")}, nullptr, nullptr);
    } else if (!info.value(QStringLiteral("VMState")).contains(QLatin1String("poweroff"))) {
        qInfo() << "VBoxTool   : poweroff vbox";
        exec({QStringLiteral("startvm"), vm, QStringLiteral("--type"), QStringLiteral("emergencystop")},
             nullptr, nullptr);
    }
}

// Builds a machine from the shipped image folder. Each step that fails returns its own code at
// once, and what earlier steps made stays: the registered machine and the copied files. clone's
// handleAlreadyExists and fail deal with what is left.
int VBoxTool::addVMByName(const QString &vm)
{
    qInfo() << "VBoxTool : addVMByName";
    // Set first so the new machine's folder is m_machineFolder/<vm>, the folder the image files
    // are copied into next.
    exec({QStringLiteral("setproperty"), QStringLiteral("machinefolder"), m_machineFolder}, nullptr, nullptr);
    if (exec({QStringLiteral("createvm"), QStringLiteral("--name"), vm, QStringLiteral("--register"),
              QStringLiteral("--ostype"), QStringLiteral("Linux")},
             nullptr, nullptr) != Success) {
        qCritical().noquote() << QStringLiteral("VBoxTool : create ") + vm + QStringLiteral(" failed ");
        return CreateFailed;
    }
    const QString folder = m_machineFolder + QLatin1Char('/') + vm;
    // overwrite is true: image files replace any files of the same name already in the folder.
    if (!copyFolder(m_ovaFolder, folder, true)) {
        qCritical() << "VBoxTool : copy vmdk files failed ";
        return CopyImageFailed;
    }
    // The machine boots only from its disk; the other three boot slots are emptied.
    if (exec({QStringLiteral("modifyvm"), vm, QStringLiteral("--boot1"), QStringLiteral("disk"),
              QStringLiteral("--boot2"), QStringLiteral("none"), QStringLiteral("--boot3"),
              QStringLiteral("none"), QStringLiteral("--boot4"), QStringLiteral("none")},
             nullptr, nullptr) != Success) {
        qCritical() << "VBoxTool : modifyvm boot failed ";
        return BootOrderFailed;
    }
    if (exec({QStringLiteral("storagectl"), vm, QStringLiteral("--name"), QStringLiteral("IDE"),
              QStringLiteral("--add"), QStringLiteral("ide")},
             nullptr, nullptr) != Success) {
        qCritical() << "VBoxTool : storagectl add ide failed ";
        return DiskAttachFailed;
    }
    for (const DiskSlot &disk : kImageDisks) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(disk.file);
        // Each copied disk gets a fresh UUID before it is attached, so copies of the same image
        // can be registered side by side; the result of this run is not checked.
        exec({QStringLiteral("internalcommands"), QStringLiteral("sethduuid"), path}, nullptr, nullptr);
        if (exec({QStringLiteral("storageattach"), vm, QStringLiteral("--storagectl"), QStringLiteral("IDE"),
                  QStringLiteral("--port"), QLatin1String(disk.port), QStringLiteral("--device"),
                  QLatin1String(disk.device), QStringLiteral("--type"), QStringLiteral("hdd"),
                  QStringLiteral("--medium"), path},
                 nullptr, nullptr) != Success) {
            qCritical() << disk.failure;
            return DiskAttachFailed;
        }
    }
    // The image version goes into a guest property; a failure here does not fail the creation.
    exec({QStringLiteral("guestproperty"), QStringLiteral("set"), vm, QStringLiteral("orvanta_ova_version"),
          m_ovaVersion},
         nullptr, nullptr);
    qInfo() << "VBoxTool : addVMByName ok";
    return Success;
}

// True only when each of <vm>-disk1.vmdk to disk3.vmdk is accessible and shown as in use by an
// instance. The first disk that fails ends the check: an inaccessible disk2 returns false without
// disk3 being asked about. handleAlreadyExists uses this to tell a living machine's folder from a
// leftover.
bool VBoxTool::checkDisks(const QString &vm)
{
    static const QRegularExpression inaccessible(QStringLiteral("\\bState:\\s+inaccessible\\b"));
    static const QRegularExpression inUse(QStringLiteral("\\bIn use by VMs:\\sOrvanta_\\d+\\b"));
    for (int i = 1; i <= 3; ++i) {
        const QString path = m_machineFolder + QLatin1Char('/') + vm + QLatin1Char('/') + vm +
                             QStringLiteral("-disk") + QString::number(i) + QStringLiteral(".vmdk");
        QString out;
        QString err;
        exec({QStringLiteral("showhdinfo"), path}, &out, &err);
        if (inaccessible.match(out).hasMatch() || !inUse.match(out).hasMatch() ||
            err.contains(QLatin1String("Could not find a registered machine")))
            return false;
    }
    return true;
}

// Unregisters the machine if it is registered, then deletes its disks through the tool and removes
// its folder. Returns true when at least one disk deletion printed the completed progress line;
// whether the folder itself went does not change the result. An empty name touches no files.
bool VBoxTool::removeVmFiles(const QString &vm)
{
    if (isRegistered(vm)) {
        MachineInfo info;
        initVmInfo(vm, &info);
        // The IDE controller is removed before unregistering, so the machine no longer holds its
        // disks when closemedium deletes them.
        exec({QStringLiteral("storagectl"), vm, QStringLiteral("--name"), QStringLiteral("IDE"),
              QStringLiteral("--remove")},
             nullptr, nullptr);
        exec({QStringLiteral("unregistervm"), vm}, nullptr, nullptr);
    }
    bool removed = false;
    QDir folder(m_machineFolder + QLatin1Char('/') + vm);
    // A dangling link also counts here: folder.exists() is false for it but isSymLink() is true,
    // so it is refused too.
    if (!vm.isEmpty() && (folder.exists() || QFileInfo(folder.path()).isSymLink()) && !isPlainFolderOf(vm)) {
        // Nothing is removed through a link: it would reach another machine's files.
        qInfo().noquote() << QStringLiteral("VBoxTool : ") + folder.path() +
                                 QStringLiteral(" is reached through a link; it is left as it is");
        return false;
    }
    if (!vm.isEmpty() && folder.exists()) {
        const QStringList disks = folder.entryList({QStringLiteral("*.vmdk")}, QDir::Files);
        for (const QString &disk : disks) {
            // A disk that is a link is skipped, since deleting it through the tool would delete
            // the file it points to.
            if (QFileInfo(folder.filePath(disk)).isSymLink())
                continue;
            QString err;
            exec({QStringLiteral("closemedium"), QStringLiteral("disk"), folder.filePath(disk),
                  QStringLiteral("--delete")},
                 nullptr, &err);
            if (VBoxOutput::splitLines(err).contains(QLatin1String(kProgressDone)))
                removed = true;
        }
        if (!folder.removeRecursively())
            qInfo() << "VBoxTool : removeRecursively failed";
    }
    return removed;
}

// An unknown machine yields an empty VMState, and powerofByName then does nothing.
void VBoxTool::powerOff(const QString &vm)
{
    MachineInfo info;
    initVmInfo(vm, &info);
    powerofByName(vm, info.value(QStringLiteral("VMState")), info);
}

// Empty names, names with '/' and "." or ".." are refused because they would reach the machine
// folder itself or a place outside it.
bool VBoxTool::isPlainFolderOf(const QString &vm) const
{
    if (vm.isEmpty() || vm.contains(QLatin1Char('/')) || vm == QLatin1String(".") ||
        vm == QLatin1String(".."))
        return false;
    const QString folder = m_machineFolder + QLatin1Char('/') + vm;
    const QFileInfo folderInfo(folder);
    if (QFileInfo(m_machineFolder).isSymLink() || folderInfo.isSymLink())
        return false;
    // A folder that does not exist counts as plain: there is nothing to remove and nothing in the
    // way.
    if (!folderInfo.exists())
        return true;
    if (!folderInfo.isDir())
        return false;
    // No link anywhere on the way leads the folder out of the machine folder.
    const QString machineFolder = QFileInfo(m_machineFolder).canonicalFilePath();
    // Canonical paths resolve links anywhere above. With m_machineFolder /data/vms where /data
    // links to /mnt/data, both sides become /mnt/data/vms/..., so the folder still matches. A
    // missing machine folder gives an empty canonical path and false.
    return !machineFolder.isEmpty() &&
           folderInfo.canonicalFilePath() == machineFolder + QLatin1Char('/') + vm;
}

// Lists .vmdk, .vdi and .vhd files, hidden and system ones included. A disk that is a link counts
// as in use without asking the tool. A missing or empty folder gives no entries and false.
bool VBoxTool::folderDiskInUse(const QString &vm)
{
    // Asked when no machine of the name `vm` is registered: any machine that uses a disk in the folder is
    // another machine.
    static const QRegularExpression inUse(QStringLiteral("^In use by VMs:"),
                                          QRegularExpression::MultilineOption);
    const QDir folder(m_machineFolder + QLatin1Char('/') + vm);
    const QFileInfoList disks =
        folder.entryInfoList({QStringLiteral("*.vmdk"), QStringLiteral("*.vdi"), QStringLiteral("*.vhd")},
                             QDir::Files | QDir::System | QDir::Hidden);
    for (const QFileInfo &disk : disks) {
        if (disk.isSymLink())
            return true;
        QString out;
        exec({QStringLiteral("showhdinfo"), disk.filePath()}, &out, nullptr);
        // Any line of showhdinfo's output that starts with "In use by VMs:" is enough.
        if (inUse.match(out).hasMatch()) {
            qInfo().noquote() << QStringLiteral("VBoxTool : ") + disk.filePath() +
                                     QStringLiteral(" is in use by another machine");
            return true;
        }
    }
    return false;
}

// The checks run from cheapest to costliest: plain folder, registered name, missing folder, disks
// used elsewhere, links anywhere in the tree. The first one that fails returns false with nothing
// removed.
bool VBoxTool::clearLeftovers(const QString &vm)
{
    const QString folder = m_machineFolder + QLatin1Char('/') + vm;
    const QFileInfo folderInfo(folder);
    if (!isPlainFolderOf(vm)) {
        qInfo().noquote() << QStringLiteral("VBoxTool : ") + folder +
                                 QStringLiteral(
                                     " is reached through a link or is not a folder; it is left as "
                                     "it is and the name is skipped");
        return false;
    }
    if (isRegistered(vm)) {
        // A machine of that name that the listing did not count: never the manager's to clear.
        qInfo().noquote() << QStringLiteral("VBoxTool : ") + vm +
                                 QStringLiteral(" is registered; the name is skipped");
        return false;
    }
    // Nothing of the name on disk: the name is free as it is.
    if (!folderInfo.exists())
        return true;
    // A folder with a disk that a machine of another name uses, or with links in it, is not a leftover.
    if (folderDiskInUse(vm)) {
        qInfo().noquote() << QStringLiteral("VBoxTool : ") + folder +
                                 QStringLiteral(" holds a disk of another machine; it is left as it is");
        return false;
    }
    // Walks every entry in all subfolders, hidden and system ones included; a single link anywhere
    // keeps the whole folder.
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isSymLink()) {
            qInfo().noquote() << QStringLiteral("VBoxTool : ") + folder +
                                     QStringLiteral(" holds a link; it is left as it is");
            return false;
        }
    }
    removeVmFiles(vm);
    // The answer depends only on whether the folder is gone, not on removeVmFiles' count of
    // deleted disks.
    return !QFileInfo::exists(folder);
}

// Acts only when the last error says the name already exists. m_highestNumber is raised to n, so
// later clones skip the number, when the folder's disks belong to a live instance, when no folder
// of that name exists, or when its leftovers could not be cleared. Only cleared leftovers leave
// the number free to be tried again.
void VBoxTool::handleAlreadyExists(const QString &newName, int n)
{
    const QString kept = lastError();
    if (!VBoxOutput::isAlreadyExists(kept))
        return;
    // Leftovers that belong to a machine are skipped over; leftovers that could be cleared free the number.
    const bool leftovers = QFileInfo::exists(m_machineFolder + QLatin1Char('/') + newName);
    // || short-circuits: when checkDisks finds the disks in use, clearLeftovers is never called
    // and nothing is removed.
    if (checkDisks(newName) || !leftovers || !clearLeftovers(newName)) {
        QMutexLocker locker(&m_stateMutex);
        m_highestNumber = qMax(m_highestNumber, n);
    }
    // The tool's clash text is put back so the caller reports it, whatever the checks did to the
    // last error in between.
    setLastError(kept);
}

int VBoxTool::clone(const QString &source, const QString &title, QString *newName,
                    const QStringList &reserved, const std::function<bool(const QString &)> &beginning,
                    const std::function<bool(const QString &)> &claim)
{
    int n = 0;
    QString name;
    // The new instance starts with empty shares: what an earlier instance of the name left in them goes,
    // the user's files whole to a folder of their own. A name whose shares cannot be cleared is skipped.
    const auto clearShares = [this](const QString &vm) {
        QString kept;
        const bool clear = InstanceLifecycle::clearShares(
            InstanceLifecycle::filesOf(vm, m_machineFolder, m_dataFolder).shareFolder, &kept);
        if (!kept.isEmpty())
            qInfo().noquote() << QStringLiteral("VBoxTool : files left in the shares of an earlier ") + vm +
                                     QStringLiteral(" are kept in ") + kept;
        return clear;
    };
    // Leftovers of the new name are cleared only when they are provably the manager's own; a name whose
    // folder is a link, holds another machine's disk or is held by an open action is skipped.
    for (int skipped = 0;; ++skipped) {
        {
            QMutexLocker locker(&m_stateMutex);
            // The number is read afresh each round. After a skip m_highestNumber has been raised,
            // so the next round tries n+1: with 4 as highest, Orvanta_5 is tried, and if it is
            // reserved the next round tries Orvanta_6.
            n = m_highestNumber + 1;
        }
        name = QStringLiteral("Orvanta_") + QString::number(n);
        // && short-circuits in this order: reserved names are skipped, claim takes the name before
        // anything is cleared, and leftovers go before shares. A refused claim therefore clears
        // nothing.
        if (!reserved.contains(name) && (!claim || claim(name)) && clearLeftovers(name) &&
            clearShares(name)) {
            // A refused beginning ends the clone without raising m_highestNumber, so the number
            // stays free.
            if (!beginning || beginning(name))
                break;
            // The clone could not be written down: no other name would fare better, and nothing is made
            // (the beginning says why).
            return CreateFailed;
        }
        {
            QMutexLocker locker(&m_stateMutex);
            m_highestNumber = qMax(m_highestNumber, n);
        }
        // skipped starts at 0, so 101 names are tried before the clone gives up with
        // kMaxSkippedNames at 100.
        if (skipped >= kMaxSkippedNames) {
            setLastError(tr("No free instance name was found; nothing was created."));
            return CreateFailed;
        }
    }
    const InstanceLifecycle::InstanceFiles files =
        InstanceLifecycle::filesOf(name, m_machineFolder, m_dataFolder);
    const QString iniPath = files.settingsFile;
    const QString dbPath = files.database;

    // A registered source is cloned from its own folder. Any other source builds from the shipped
    // image, and the base machine's folder is then only used to measure the size.
    const bool fromRegistered = isRegistered(source);
    const QString sourceFolder =
        m_machineFolder + QLatin1Char('/') + (fromRegistered ? source : QLatin1String(kBaseVm));
    QString volumeRoot;
    const quint64 free = freeSpace(m_machineFolder, &volumeRoot);
    const quint64 size = static_cast<quint64>(folderSize(sourceFolder));
    // An unknown free space (0) skips the check. With 3,010,000,000 bytes free and a source of
    // 3,000,000,000 bytes, 3,000,000,000 + 20,000,000 exceeds the free space, so the clone returns
    // NoDiskSpace before anything is recorded.
    if (free != 0 && size + kCloneSpareBytes > free) {
        qInfo() << "VBoxTool : need more space";
        setLastError(tr("disk space not enough").arg(volumeRoot));
        return NoDiskSpace;
    }
    // from holds the source's instance number, or -1 when the source is not an instance (the base
    // machine, for example).
    int from = -1;
    {
        int sourceNumber = 0;
        if (isInstanceName(source, &sourceNumber))
            from = sourceNumber;
    }

    // Files of an earlier instance of this name (its key maps too) would otherwise survive into the new one.
    InstanceLifecycle::removeUserFiles(files);

    {
        // The record goes into the list file before the tool runs, so a cut-off clone still leaves
        // a titled entry; fail removes it again.
        QMutexLocker locker(&m_stateMutex);
        VmRecord record;
        record.vm = name;
        record.title = title;
        record.from = from;
        m_records[name] = record;
    }
    appendVmsToXml();

    // Undoes the record and the user files, then puts back the error read before these steps.
    // m_highestNumber is left to handleAlreadyExists.
    auto fail = [&](int code) {
        {
            QMutexLocker locker(&m_stateMutex);
            m_records.erase(name);
        }
        const QString error = lastError();
        appendVmsToXml();
        InstanceLifecycle::removeUserFiles(files);
        setLastError(error);
        return code;
    };

    if (fromRegistered) {
        exec({QStringLiteral("setproperty"), QStringLiteral("machinefolder"), m_machineFolder}, nullptr,
             nullptr);
        QString out;
        QString err;
        const int result =
            exec({QStringLiteral("clonevm"), source, QStringLiteral("--name"), name, QStringLiteral("--mode"),
                  QStringLiteral("all"), QStringLiteral("--register")},
                 &out, &err, kCloneTimeoutMs);
        if (result == TimedOutTwice)
            return fail(TimedOutTwice);
        // Success is judged by the word in the tool's standard output, not by exec's result.
        if (!out.contains(QLatin1String("successfully"))) {
            handleAlreadyExists(name, n);
            qCritical().noquote() << QStringLiteral("VBoxTool : clone ") + source +
                                         QStringLiteral(" failed ");
            return fail(CloneIncomplete);
        }
        exec({QStringLiteral("guestproperty"), QStringLiteral("unset"), name, QStringLiteral("is_first_run")},
             nullptr, nullptr);
        // The source's settings file and database are copied to the new names; failures of these
        // copies are not checked.
        QFile::copy(m_dataFolder + QLatin1Char('/') + source + QStringLiteral(".ini"), iniPath);
        QFile::copy(m_dataFolder + QLatin1Char('/') + source + QStringLiteral("_DB.db"), dbPath);
    } else {
        const int result = addVMByName(name);
        if (result != Success) {
            handleAlreadyExists(name, n);
            return fail(result);
        }
    }

    {
        // The copy starts with modest performance settings and the default window place.
        QSettings settings(iniPath, QSettings::IniFormat);
        // These values replace whatever the copied settings file held, and the whole StartUp group
        // is dropped.
        settings.setValue(QStringLiteral("Orvanta/Performance/Level"), 4);
        settings.setValue(QStringLiteral("Orvanta/Performance/CPUCoresCount"), 2);
        settings.setValue(QStringLiteral("Orvanta/Performance/RAMSize"), 1024);
        settings.remove(QStringLiteral("StartUp"));
        settings.sync();
    }
    {
        // Only a finished clone enters m_vmNames and m_titleMap; the title now maps to this name,
        // replacing any earlier mapping of the same title.
        QMutexLocker locker(&m_stateMutex);
        m_highestNumber = qMax(m_highestNumber, n);
        m_vmNames << name;
        m_titleMap[title] = name;
    }
    if (newName)
        *newName = name;
    setLastError(QString());
    return Success;
}

// An unregistered name returns Success at once, even with forget, so no files are touched then.
// Only instance names and the base machine pass the next check; every other name gives
// DeleteFailed.
int VBoxTool::deleteVm(const QString &vm, const QString &title, bool forget, QString *sharesKeptIn)
{
    if (sharesKeptIn)
        sharesKeptIn->clear();
    if (!isRegistered(vm))
        return Success;
    // Only instances and the base machine are the manager's to delete.
    if (!isInstanceName(vm) && vm != QLatin1String(kBaseVm)) {
        setLastError(QStringLiteral("VBoxTool : ") + vm + QStringLiteral(" is not an instance"));
        qCritical().noquote() << lastError();
        return DeleteFailed;
    }
    MachineInfo info;
    initVmInfo(vm, &info);
    const QString state = info.value(QStringLiteral("VMState"));
    if (!state.isEmpty()) {
        qInfo().noquote() << QStringLiteral("VBoxTool   : cur state is ") + state;
        powerofByName(vm, state, info);
    }
    QString err;
    int result = exec({QStringLiteral("unregistervm"), vm, QStringLiteral("--delete")}, nullptr, &err);
    // After a second time-out the files are removed directly; the delete fails when no disk
    // deletion was reported as complete.
    if (result == TimedOutTwice) {
        if (!removeVmFiles(vm))
            result = DeleteFailed;
    } else if (err.contains(notRegisteredText(vm))) {
        // The machine is gone already (an earlier restore deleted it and its import failed): that is
        // what the delete is for. Leftovers in its folder go below.
        qInfo().noquote() << QStringLiteral("VBoxTool : ") + vm + QStringLiteral(" was deleted already");
        result = Success;
    } else if (VBoxOutput::hasToolErrorLine(err)) {
        // The tool refused (a locked machine, a failed deletion): everything of the instance stays.
        result = DeleteFailed;
    } else if (result == ErrorOutput) {
        // Only the progress line of a completed deletion was written.
        result = Success;
    }
    if (result == DeleteFailed) {
        // The last error is preferred; without one, the tool's raw error output is reported.
        const QString error = lastError().isEmpty() ? err : lastError();
        qCritical().noquote() << QStringLiteral("VBoxTool : delete ") + vm + QStringLiteral(" failed ");
        setLastError(error);
        return DeleteFailed;
    }
    QDir folder(m_machineFolder + QLatin1Char('/') + vm);
    // The folder is removed only when it is plain; a folder reached through a link stays and is
    // only logged.
    if (folder.exists() && isPlainFolderOf(vm))
        folder.removeRecursively();
    else if (folder.exists())
        qInfo().noquote() << QStringLiteral("VBoxTool : ") + folder.path() +
                                 QStringLiteral(" is reached through a link; it is left as it is");
    // Without forget, the record, name and title stay, and the list file keeps the instance.
    if (forget) {
        // The settings file, database, key maps and shares go with the instance, or a later instance of
        // the same name would find them.
        const auto files = InstanceLifecycle::filesOf(vm, m_machineFolder, m_dataFolder);
        if (!InstanceLifecycle::removeUserFiles(files, sharesKeptIn))
            qInfo().noquote() << QStringLiteral("VBoxTool : the files of ") + vm +
                                     QStringLiteral(" could not all be removed");
        {
            QMutexLocker locker(&m_stateMutex);
            m_records.erase(vm);
            m_vmNames.removeAll(vm);
            m_titleMap.remove(title);
        }
        appendVmsToXml();
    }
    return result;
}

// ---- files and folders ----

bool VBoxTool::copyFolder(const QString &source, const QString &target, bool overwrite)
{
    // The machine's folder is the tool's to make (with its parents); only the folder itself is made here.
    if (!QDir(target).exists() && !QDir().mkdir(QFileInfo(target).absoluteFilePath()))
        return false;
    // Copies files and subfolders sorted by name, ignoring case; overwrite is passed on as given.
    return FolderCopy::copyTree(source, target, overwrite, QDir::Files | QDir::Dirs,
                                QDir::Name | QDir::IgnoreCase);
}

// Adds up file sizes in all subfolders. Hidden files are not counted because no Hidden filter is
// given, and a missing folder gives 0.
qint64 VBoxTool::folderSize(const QString &path)
{
    QDir dir(path);
    qint64 total = 0;
    for (const QFileInfo &file : dir.entryInfoList(QDir::Files))
        total += file.size();
    for (const QString &sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        total += folderSize(dir.filePath(sub));
    return total;
}

quint64 VBoxTool::freeSpace(const QString &path, QString *volumeRoot)
{
    QFileInfo where(path);
    // Climbs to the nearest existing parent and stops at the root or where the parent is the path
    // itself: for a missing /data/vms under an existing /data, the volume of /data is measured.
    while (!where.exists() && !where.isRoot() && where.absoluteFilePath() != where.absolutePath())
        where = QFileInfo(where.absolutePath());
    const QStorageInfo storage(where.absoluteFilePath());
    if (!storage.isValid() || !storage.isReady()) {
        qInfo() << "ERROR: Call to GetDiskFreeSpaceEx() failed.";
        return 0;
    }
    if (volumeRoot)
        *volumeRoot = storage.rootPath();
    // 0 is also what an unready volume gives above, and clone reads 0 as unknown and skips its
    // space check.
    return static_cast<quint64>(storage.bytesFree());
}

} // namespace OrvMulti

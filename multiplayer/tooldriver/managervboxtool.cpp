#include "managervboxtool.h"

#include "mpruntime.h"
#include "paths.h"
#include "processrunner.h"
#include "sharedsegment.h"
#include "timeoutscale.h"
#include "vboxoutput.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace OrvMulti {

namespace {

const char *const kBaseVm = "OrvantaBase";
const char *const kFirstVm = "Orvanta_0";
const char *const kUnnamedFirstVm = "Orvanta";
const char *const kInaccessible = "<inaccessible>";
const char *const kOrganisation = "Halvora";
const char *const kManagerFolder = "OrvMultiPlayer";
const char *const kProgressDone = "0%...10%...20%...30%...40%...50%...60%...70%...80%...90%...100%";

struct DiskSlot
{
    const char *file;
    const char *port;
    const char *device;
    const char *failure;
};
const DiskSlot kImageDisks[] = {
    {"android_system_disk.vmdk", "0", "0", "VBoxTool : storagectl add android_system_disk failed "},
    {"android_data_disk.vmdk", "0", "1", "VBoxTool : storagectl add android_data_disk failed "},
    {"android_sdcard_disk.vmdk", "1", "0", "VBoxTool : storagectl add android_sdcard_disk failed "},
};

// The error text of the operation this thread runs.
thread_local QString t_lastError;

QStringList outputLines(const QString &text)
{
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return normalised.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The tool's answer for a machine name it does not know.
QString notRegisteredText(const QString &vm)
{
    return QStringLiteral("Could not find a registered machine named '") + vm + QLatin1Char('\'');
}

bool alreadyExists(const QString &text)
{
    return text.contains(QLatin1String("already exists")) ||
           text.contains(QLatin1String("VERR_ALREADY_EXISTS"));
}

} // namespace

VBoxTool &VBoxTool::instance()
{
    static VBoxTool tool;
    return tool;
}

QString VBoxTool::toolFileName(const QString &productVersion)
{
    return productVersion >= QLatin1String("1.4.0") ? QStringLiteral("OrvvmManage")
                                                    : QStringLiteral("VBoxManage");
}

QString VBoxTool::serviceFileName()
{
    // The manager restarts the service under this name whichever tool it drives.
    return QStringLiteral("VBoxSVC");
}

bool VBoxTool::hasToolError(const QString &err)
{
    // "<program>: error: ..." at the start of a line; the program's own file name comes first.
    static const QRegularExpression line(QStringLiteral("^[^\\s:]+: error: "),
                                         QRegularExpression::MultilineOption);
    return line.match(err).hasMatch();
}

void VBoxTool::setLastError(const QString &text)
{
    t_lastError = text;
}

QString VBoxTool::lastError() const
{
    return t_lastError;
}

QString VBoxTool::toolPath() const
{
    return m_toolPath;
}
QString VBoxTool::machineFolder() const
{
    return m_machineFolder;
}
QString VBoxTool::dataFolder() const
{
    return m_dataFolder;
}
QString VBoxTool::xmlPath() const
{
    return m_xmlPath;
}

QStringList VBoxTool::vmNames() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_vmNames;
}

int VBoxTool::highestNumber() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_highestNumber;
}

VmRecordMap VBoxTool::records() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_records;
}

bool VBoxTool::isRegistered(const QString &vm) const
{
    QMutexLocker locker(&m_stateMutex);
    return m_vmNames.contains(vm);
}

// ---- start-up ----

int VBoxTool::init()
{
    qInfo() << "VBoxTool : init";
    m_xmlPath = Platform::localAppDataRoot() + QLatin1Char('/') + QLatin1String(kManagerFolder) +
                QStringLiteral("/multiplayer.xml");
    m_dataFolder = Platform::appDataRoot() + QLatin1Char('/') + QLatin1String(kOrganisation);
    {
        QMutexLocker locker(&m_stateMutex);
        m_titleMap.clear();
    }

    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QLatin1String(kOrganisation),
                       QStringLiteral("Orvanta"));
    m_vboxPath = settings.value(QStringLiteral("VBoxPath")).toString();
    m_installDir = settings.value(QStringLiteral("Installdir")).toString();
    m_productVersion = settings.value(QStringLiteral("ProductVersion")).toString().trimmed();
    m_ovaVersion =
        settings.value(QStringLiteral("ModuleInfo/ova"), QStringLiteral("1.0.0")).toString().trimmed();

    // The fallbacks are taken from the program's own folder (<install>/<version>/player), never from
    // the folder the manager happened to be started in.
    const QString programDir = QCoreApplication::applicationDirPath();
    if (m_installDir.isEmpty())
        m_installDir = QDir::cleanPath(programDir + QStringLiteral("/../.."));
    m_ovaFolder = m_productVersion.isEmpty()
                      ? QDir::cleanPath(programDir + QStringLiteral("/../ova"))
                      : m_installDir + QLatin1Char('/') + m_productVersion + QStringLiteral("/ova");
    if (!QFileInfo(m_ovaFolder).isDir()) {
        qInfo().noquote() << QStringLiteral("VBoxTool : image folder missing ") + m_ovaFolder;
        return NoImageFolder;
    }
    m_toolPath = m_vboxPath + QLatin1Char('/') + toolFileName(m_productVersion);
    m_machineFolder = m_installDir + QStringLiteral("/vbox");
    qInfo() << "VBoxTool : init ok";
    return Success;
}

// ---- the tool runner ----

int VBoxTool::exec(const QStringList &args, QString *out, QString *err, int timeoutMs)
{
    qDebug().noquote() << QStringLiteral("VBoxTool : exec  ") + m_toolPath + QStringLiteral("   arg  ") +
                              args.join(QLatin1Char(' '));
    setLastError(QString());
    Platform::ProcessRequest request;
    request.program = m_toolPath;
    request.arguments = args;
    request.timeoutMs = TimeoutScale::ms(timeoutMs);

    Platform::ProcessOutcome outcome = Platform::runProcess(request);
    if (outcome.result == Platform::ProcessResult::TimedOut) {
        // A tool that hangs usually waits for a VirtualBox service that does not answer: start the
        // service (as a program path, so a folder with blanks works) and try once more.
        Platform::ProcessRequest service;
        service.program = m_vboxPath + QLatin1Char('/') + serviceFileName();
        Platform::startDetached(service);
        outcome = Platform::runProcess(request);
        if (outcome.result == Platform::ProcessResult::TimedOut) {
            qCritical().noquote() << QStringLiteral("VBoxTool : exec error  ") +
                                         QLatin1String(Platform::processResultName(outcome.result)) +
                                         QStringLiteral("   ") + QString::number(outcome.exitCode);
            setLastError(QLatin1String(Platform::processResultName(outcome.result)));
            return TimedOutTwice;
        }
    }
    if (outcome.result == Platform::ProcessResult::FailedToStart) {
        // A missing tool is not a hung one: report it at once.
        setLastError(outcome.errorText);
        qCritical().noquote() << QStringLiteral("VBoxTool : exec error ") + outcome.errorText;
        if (err)
            *err = outcome.errorText;
        return ErrorOutput;
    }
    const QString standardOutput = QString::fromLocal8Bit(outcome.standardOutput);
    QString standardError = QString::fromLocal8Bit(outcome.standardError);
    if (outcome.result == Platform::ProcessResult::Crashed && standardError.isEmpty())
        standardError = QStringLiteral("the tool ended by signal ") + QString::number(outcome.signal);
    if (out)
        *out = standardOutput;
    if (err)
        *err = standardError;
    if (!standardOutput.isEmpty())
        qDebug().noquote() << QStringLiteral("VBoxTool : exec return ") + standardOutput;
    if (!standardError.isEmpty()) {
        qCritical().noquote() << QStringLiteral("VBoxTool : exec error ") + standardError;
        setLastError(standardError);
        return ErrorOutput;
    }
    return Success;
}

// ---- listing ----

int VBoxTool::refreshVms(VmRecordMap *out)
{
    {
        QMutexLocker locker(&m_stateMutex);
        m_records.clear();
        m_vmNames.clear();
        m_highestNumber = 0;
    }
    const int listed = listVmsFromVBox();
    if (listed != Success)
        return ErrorOutput;
    // A list file that exists but cannot be read is left as it is until it can be read again.
    if (initVmsFromXml())
        appendVmsToXml();
    initVmsStatus();
    checkOrvantaBase();
    if (out) {
        QMutexLocker locker(&m_stateMutex);
        *out = m_records;
    }
    return Success;
}

int VBoxTool::listVmsFromVBox()
{
    qInfo() << "VBoxTool : listVmsFromVBox";
    QString out;
    const int result = exec({QStringLiteral("list"), QStringLiteral("vms")}, &out, nullptr);
    if (result != Success)
        return result;

    QStringList names;
    VmRecordMap records;
    int highest = 0;
    int inaccessible = 0;
    // The emulator reads this listing with the same reader.
    for (const VBoxOutput::VmListEntry &listed : VBoxOutput::parseVmList(out)) {
        const QString &name = listed.name;
        if (name == QLatin1String(kInaccessible)) {
            // A machine whose settings the tool cannot read now: whose it is cannot be told from here
            // (a settings file that is briefly unreadable, a user's own machine), so it is left as it is.
            qInfo().noquote() << QStringLiteral("VBoxTool : machine {") + listed.uuid +
                                     QStringLiteral("} is inaccessible; it is left as it is");
            ++inaccessible;
            continue;
        }
        names << name;
        int number = 0;
        if (isInstanceName(name, &number)) {
            VmRecord record;
            record.vm = name;
            records[name] = record;
            highest = qMax(highest, number);
        }
    }
    // An instance folder that holds its machine's settings file while no machine of that name is listed
    // belongs to an instance the tool cannot read now (or that is not registered): it keeps its row, its
    // title and its number, so that no new instance is ever made in its place.
    const QFileInfoList folders =
        QDir(m_machineFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo &folder : folders) {
        int number = 0;
        const QString name = folder.fileName();
        if (!isInstanceName(name, &number) || names.contains(name) || records.count(name) ||
            !QFileInfo(folder.filePath() + QLatin1Char('/') + name + QStringLiteral(".vbox")).isFile())
            continue;
        qCritical().noquote() << QStringLiteral("VBoxTool : instance ") + name +
                                     (inaccessible > 0
                                          ? QStringLiteral(
                                                " is broken: the tool cannot read its settings file; "
                                                "it is kept as it is")
                                          : QStringLiteral(" is broken: its machine is not registered; it is "
                                                           "kept as it is"));
        VmRecord record;
        record.vm = name;
        record.state = QStringLiteral("BROKEN");
        records[name] = record;
        highest = qMax(highest, number);
    }
    if (records.find(QLatin1String(kFirstVm)) == records.end() &&
        names.contains(QLatin1String(kUnnamedFirstVm))) {
        const int renamed = exec({QStringLiteral("modifyvm"), QLatin1String(kUnnamedFirstVm),
                                  QStringLiteral("--name"), QLatin1String(kFirstVm)},
                                 nullptr, nullptr);
        if (renamed == Success) {
            VmRecord record;
            record.vm = QLatin1String(kFirstVm);
            records[record.vm] = record;
            // The machine is known by its new name from now on.
            names.replaceInStrings(QRegularExpression(QStringLiteral("^Orvanta$")), QLatin1String(kFirstVm));
        }
    }
    QMutexLocker locker(&m_stateMutex);
    m_vmNames = names;
    m_records = records;
    m_highestNumber = highest;
    return Success;
}

bool VBoxTool::initVmInfo(const QString &vmIn, MachineInfo *info)
{
    const QString vm = vmIn.isEmpty() ? QLatin1String(kBaseVm) : vmIn;
    info->clear();
    qInfo().noquote() << QStringLiteral("VBoxTool : init ") + vm + QStringLiteral(" info");
    QString out;
    if (exec({QStringLiteral("showvminfo"), vm, QStringLiteral("--machinereadable")}, &out, nullptr) !=
        Success)
        return false;
    // Read with the emulator's reader of this output, which differs from a plain split at the first "="
    // with every double quote dropped: a quoted key is taken whole, and the escapes the tool writes
    // inside quotes (a backslash before a double quote or a backslash) are undone, so a value holding
    // those characters (a log folder path) is the true one. Port-forward lines are set aside; this tool
    // reads none of them.
    *info = VBoxOutput::parseMachineInfo(out).values;
    qInfo().noquote() << QStringLiteral("VBoxTool : init ") + vm + QStringLiteral(" info ok");
    return true;
}

void VBoxTool::initVmsStatus()
{
    qInfo() << "VBoxTool : initVmsStatus ok";
    QStringList names;
    {
        QMutexLocker locker(&m_stateMutex);
        for (const auto &entry : m_records)
            names << entry.first;
    }
    QMap<QString, QString> states;
    for (const QString &name : names) {
        SharedSegment segment(name);
        QString state = QStringLiteral("STOP");
        if (segment.attach()) {
            state = segment.readText();
            if (state == QLatin1String("STARTWAITING"))
                state = QStringLiteral("STARTING");
            else if (state == QLatin1String("EXITWAITING"))
                state = QStringLiteral("EXITING");
            segment.detach();
        }
        states.insert(name, state);
    }
    {
        QMutexLocker locker(&m_stateMutex);
        for (auto &entry : m_records) {
            if (states.contains(entry.first))
                entry.second.state = states.value(entry.first);
        }
    }
    qInfo() << "VBoxTool : initVmsStatus ok";
}

// ---- machines ----

void VBoxTool::powerofByName(const QString &vm, const QString &state, const MachineInfo &info)
{
    qInfo().noquote() << QStringLiteral("VBoxTool : powerofByName ") + vm;
    if (state.isEmpty())
        return;
    qInfo().noquote() << QStringLiteral("VBoxTool   : cur state is ") + state;
    if (state.contains(QLatin1String("saved"))) {
        qInfo() << "VBoxTool   : discardstate it";
        exec({QStringLiteral("discardstate"), vm}, nullptr, nullptr);
    } else if (state.contains(QLatin1String("aborted"))) {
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

int VBoxTool::addVMByName(const QString &vm)
{
    qInfo() << "VBoxTool : addVMByName";
    exec({QStringLiteral("setproperty"), QStringLiteral("machinefolder"), m_machineFolder}, nullptr, nullptr);
    if (exec({QStringLiteral("createvm"), QStringLiteral("--name"), vm, QStringLiteral("--register"),
              QStringLiteral("--ostype"), QStringLiteral("Linux")},
             nullptr, nullptr) != Success) {
        qCritical().noquote() << QStringLiteral("VBoxTool : create ") + vm + QStringLiteral(" failed ");
        return CreateFailed;
    }
    const QString folder = m_machineFolder + QLatin1Char('/') + vm;
    if (!copyFolder(m_ovaFolder, folder, true)) {
        qCritical() << "VBoxTool : copy vmdk files failed ";
        return CopyImageFailed;
    }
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
    exec({QStringLiteral("guestproperty"), QStringLiteral("set"), vm, QStringLiteral("orvanta_ova_version"),
          m_ovaVersion},
         nullptr, nullptr);
    qInfo() << "VBoxTool : addVMByName ok";
    return Success;
}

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

bool VBoxTool::removeVmFiles(const QString &vm)
{
    if (isRegistered(vm)) {
        MachineInfo info;
        initVmInfo(vm, &info);
        exec({QStringLiteral("storagectl"), vm, QStringLiteral("--name"), QStringLiteral("IDE"),
              QStringLiteral("--remove")},
             nullptr, nullptr);
        exec({QStringLiteral("unregistervm"), vm}, nullptr, nullptr);
    }
    bool removed = false;
    QDir folder(m_machineFolder + QLatin1Char('/') + vm);
    if (!vm.isEmpty() && (folder.exists() || QFileInfo(folder.path()).isSymLink()) && !isPlainFolderOf(vm)) {
        // Nothing is removed through a link: it would reach another machine's files.
        qInfo().noquote() << QStringLiteral("VBoxTool : ") + folder.path() +
                                 QStringLiteral(" is reached through a link; it is left as it is");
        return false;
    }
    if (!vm.isEmpty() && folder.exists()) {
        const QStringList disks = folder.entryList({QStringLiteral("*.vmdk")}, QDir::Files);
        for (const QString &disk : disks) {
            if (QFileInfo(folder.filePath(disk)).isSymLink())
                continue;
            QString err;
            exec({QStringLiteral("closemedium"), QStringLiteral("disk"), folder.filePath(disk),
                  QStringLiteral("--delete")},
                 nullptr, &err);
            if (outputLines(err).contains(QLatin1String(kProgressDone)))
                removed = true;
        }
        if (!folder.removeRecursively())
            qInfo() << "VBoxTool : removeRecursively failed";
    }
    return removed;
}

void VBoxTool::powerOff(const QString &vm)
{
    MachineInfo info;
    initVmInfo(vm, &info);
    powerofByName(vm, info.value(QStringLiteral("VMState")), info);
}

bool VBoxTool::isPlainFolderOf(const QString &vm) const
{
    if (vm.isEmpty() || vm.contains(QLatin1Char('/')) || vm == QLatin1String(".") ||
        vm == QLatin1String(".."))
        return false;
    const QString folder = m_machineFolder + QLatin1Char('/') + vm;
    const QFileInfo folderInfo(folder);
    if (QFileInfo(m_machineFolder).isSymLink() || folderInfo.isSymLink())
        return false;
    if (!folderInfo.exists())
        return true;
    if (!folderInfo.isDir())
        return false;
    // No link anywhere on the way leads the folder out of the machine folder.
    const QString machineFolder = QFileInfo(m_machineFolder).canonicalFilePath();
    return !machineFolder.isEmpty() &&
           folderInfo.canonicalFilePath() == machineFolder + QLatin1Char('/') + vm;
}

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
        if (inUse.match(out).hasMatch()) {
            qInfo().noquote() << QStringLiteral("VBoxTool : ") + disk.filePath() +
                                     QStringLiteral(" is in use by another machine");
            return true;
        }
    }
    return false;
}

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
    if (!folderInfo.exists())
        return true;
    // A folder with a disk that a machine of another name uses, or with links in it, is not a leftover.
    if (folderDiskInUse(vm)) {
        qInfo().noquote() << QStringLiteral("VBoxTool : ") + folder +
                                 QStringLiteral(" holds a disk of another machine; it is left as it is");
        return false;
    }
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
    return !QFileInfo::exists(folder);
}

void VBoxTool::handleAlreadyExists(const QString &newName, int n)
{
    const QString kept = lastError();
    if (!alreadyExists(kept))
        return;
    // Leftovers that belong to a machine are skipped over; leftovers that could be cleared free the number.
    const bool leftovers = QFileInfo::exists(m_machineFolder + QLatin1Char('/') + newName);
    if (checkDisks(newName) || !leftovers || !clearLeftovers(newName)) {
        QMutexLocker locker(&m_stateMutex);
        m_highestNumber = qMax(m_highestNumber, n);
    }
    setLastError(kept);
}

int VBoxTool::clone(const QString &source, const QString &title, QString *newName,
                    const QStringList &reserved, const std::function<bool(const QString &)> &beginning)
{
    int n = 0;
    QString name;
    // Leftovers of the new name are cleared only when they are provably the manager's own; a name whose
    // folder is a link, holds another machine's disk or is held by an open action is skipped.
    for (int skipped = 0;; ++skipped) {
        {
            QMutexLocker locker(&m_stateMutex);
            n = m_highestNumber + 1;
        }
        name = QStringLiteral("Orvanta_") + QString::number(n);
        if (!reserved.contains(name) && clearLeftovers(name) && (!beginning || beginning(name)))
            break;
        {
            QMutexLocker locker(&m_stateMutex);
            m_highestNumber = qMax(m_highestNumber, n);
        }
        if (skipped >= kMaxSkippedNames) {
            setLastError(tr("No free instance name was found; nothing was created."));
            return CreateFailed;
        }
    }
    const QString iniPath = m_dataFolder + QLatin1Char('/') + name + QStringLiteral(".ini");
    const QString dbPath = m_dataFolder + QLatin1Char('/') + name + QStringLiteral("_DB.db");

    const bool fromRegistered = isRegistered(source);
    const QString sourceFolder =
        m_machineFolder + QLatin1Char('/') + (fromRegistered ? source : QLatin1String(kBaseVm));
    QString volumeRoot;
    const quint64 free = freeSpace(m_machineFolder, &volumeRoot);
    const quint64 size = static_cast<quint64>(folderSize(sourceFolder));
    if (free != 0 && size + kCloneSpareBytes > free) {
        qInfo() << "VBoxTool : need more space";
        setLastError(tr("disk space not enough").arg(volumeRoot));
        return NoDiskSpace;
    }
    int from = -1;
    {
        int sourceNumber = 0;
        if (isInstanceName(source, &sourceNumber))
            from = sourceNumber;
    }

    // Files of an earlier instance of this name would otherwise survive into the new one.
    QFile::remove(iniPath);
    QFile::remove(dbPath);

    {
        QMutexLocker locker(&m_stateMutex);
        VmRecord record;
        record.vm = name;
        record.title = title;
        record.from = from;
        m_records[name] = record;
    }
    appendVmsToXml();

    auto fail = [&](int code) {
        {
            QMutexLocker locker(&m_stateMutex);
            m_records.erase(name);
        }
        const QString error = lastError();
        appendVmsToXml();
        QFile::remove(iniPath);
        QFile::remove(dbPath);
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
        if (!out.contains(QLatin1String("successfully"))) {
            handleAlreadyExists(name, n);
            qCritical().noquote() << QStringLiteral("VBoxTool : clone ") + source +
                                         QStringLiteral(" failed ");
            return fail(CloneIncomplete);
        }
        exec({QStringLiteral("guestproperty"), QStringLiteral("unset"), name, QStringLiteral("is_first_run")},
             nullptr, nullptr);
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
        settings.setValue(QStringLiteral("Orvanta/Performance/Level"), 4);
        settings.setValue(QStringLiteral("Orvanta/Performance/CPUCoresCount"), 2);
        settings.setValue(QStringLiteral("Orvanta/Performance/RAMSize"), 1024);
        settings.remove(QStringLiteral("StartUp"));
        settings.sync();
    }
    {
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

int VBoxTool::deleteVm(const QString &vm, const QString &title, bool forget)
{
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
    if (result == TimedOutTwice) {
        if (!removeVmFiles(vm))
            result = DeleteFailed;
    } else if (err.contains(notRegisteredText(vm))) {
        // The machine is gone already (an earlier restore deleted it and its import failed): that is
        // what the delete is for. Leftovers in its folder go below.
        qInfo().noquote() << QStringLiteral("VBoxTool : ") + vm + QStringLiteral(" was deleted already");
        result = Success;
    } else if (hasToolError(err)) {
        // The tool refused (a locked machine, a failed deletion): everything of the instance stays.
        result = DeleteFailed;
    } else if (result == ErrorOutput) {
        // Only the progress line of a completed deletion was written.
        result = Success;
    }
    if (result == DeleteFailed) {
        const QString error = lastError().isEmpty() ? err : lastError();
        qCritical().noquote() << QStringLiteral("VBoxTool : delete ") + vm + QStringLiteral(" failed ");
        setLastError(error);
        return DeleteFailed;
    }
    QDir folder(m_machineFolder + QLatin1Char('/') + vm);
    if (folder.exists() && isPlainFolderOf(vm))
        folder.removeRecursively();
    else if (folder.exists())
        qInfo().noquote() << QStringLiteral("VBoxTool : ") + folder.path() +
                                 QStringLiteral(" is reached through a link; it is left as it is");
    if (forget) {
        QFile::remove(m_dataFolder + QLatin1Char('/') + vm + QStringLiteral(".ini"));
        QFile::remove(m_dataFolder + QLatin1Char('/') + vm + QStringLiteral("_DB.db"));
        // The key maps go with the instance, or a later instance of the same name would find them. A link
        // in its place is removed itself, never what it points to.
        const QString keyMaps = m_dataFolder + QStringLiteral("/keyMap/") + vm;
        const QFileInfo keyMapInfo(keyMaps);
        if (keyMapInfo.isSymLink() || (keyMapInfo.exists() && !keyMapInfo.isDir()))
            QFile::remove(keyMaps);
        else if (keyMapInfo.isDir() && !QDir(keyMaps).removeRecursively())
            qInfo().noquote() << QStringLiteral("VBoxTool : the key maps in ") + keyMaps +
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

int VBoxTool::importVm(const QString &ovaFile, const QString &vm)
{
    MachineInfo info;
    initVmInfo(vm, &info);
    powerofByName(vm, info.value(QStringLiteral("VMState")), info);
    QString out;
    QString err;
    const int result = exec({QStringLiteral("import"), ovaFile, QStringLiteral("--vsys"), QStringLiteral("0"),
                             QStringLiteral("--vmname"), vm},
                            &out, &err, kApplianceTimeoutMs);
    if (result == TimedOutTwice)
        return ImportFailed;
    static const QRegularExpression error(QStringLiteral("([^\\s:]+: error:.*)"),
                                          QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = error.match(err);
    if (match.hasMatch()) {
        setLastError(match.captured(1));
        return ImportFailed;
    }
    exec({QStringLiteral("guestproperty"), QStringLiteral("unset"), vm, QStringLiteral("is_first_run")},
         nullptr, nullptr);
    return Success;
}

int VBoxTool::exportVm(const QString &ovaFile, const QString &vm)
{
    MachineInfo info;
    initVmInfo(vm, &info);
    powerofByName(vm, info.value(QStringLiteral("VMState")), info);

    // An earlier file of that name stays as it is until the new backup is written and checked: the tool
    // writes into a fresh folder beside it (the same volume, so putting the file in place is one rename),
    // and whatever a failed or cut-off export left goes with that folder.
    const QFileInfo target(QDir::cleanPath(QFileInfo(ovaFile).absoluteFilePath()));
    const bool hadFile = target.exists();
    const auto fail = [&](const QString &reason) {
        const QString words = hadFile ? tr("The earlier file %1 is kept as it was.").arg(target.filePath())
                                      : tr("No backup file was made.");
        qCritical().noquote() << QStringLiteral("VBoxTool : export of ") + vm + QStringLiteral(" failed ") +
                                     reason;
        setLastError(reason.trimmed().isEmpty() ? words : reason.trimmed() + QLatin1Char('\n') + words);
        return ExportFailed;
    };
    QTemporaryDir work(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                       QStringLiteral("-XXXXXX"));
    if (!work.isValid())
        return fail(
            tr("The folder %1 cannot take the backup: %2").arg(target.absolutePath(), work.errorString()));
    const QString partial = work.filePath(target.fileName());

    QString out;
    QString err;
    const int result =
        exec({QStringLiteral("export"), vm, QStringLiteral("-o"), partial}, &out, &err, kApplianceTimeoutMs);
    if (result == TimedOutTwice)
        return fail(lastError());
    static const QRegularExpression error(QStringLiteral("([^\\s:]+: error:.*)"),
                                          QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = error.match(err);
    if (match.hasMatch())
        return fail(match.captured(1));

    // The tool's word is not enough: every file the descriptor names must be there, whole.
    QStringList moves;
    QString problem;
    if (target.suffix().compare(QLatin1String("ovf"), Qt::CaseInsensitive) == 0) {
        // The descriptor and its files lie side by side; the descriptor moves last.
        QFile descriptor(partial);
        bool readable = false;
        const QList<VBoxOutput::ApplianceFile> files =
            descriptor.open(QIODevice::ReadOnly)
                ? VBoxOutput::applianceFiles(descriptor.read(16 << 20), &readable)
                : QList<VBoxOutput::ApplianceFile>();
        if (!readable)
            problem = tr("the descriptor %1 was not written").arg(target.fileName());
        for (const VBoxOutput::ApplianceFile &file : files) {
            const QFileInfo written(work.filePath(file.name));
            if (!problem.isEmpty())
                break;
            if (file.name.isEmpty() || file.name.contains(QLatin1Char('/')) || !written.isFile())
                problem = tr("%1 was not written").arg(file.name);
            else if (file.size >= 0 && written.size() != file.size)
                problem = tr("%1 holds %2 of its %3 bytes").arg(file.name).arg(written.size()).arg(file.size);
            else
                moves << file.name;
        }
    } else {
        QFile archive(partial);
        problem = archive.open(QIODevice::ReadOnly) ? VBoxOutput::applianceArchiveProblem(&archive)
                                                    : tr("the tool wrote no file");
    }
    if (!problem.isEmpty())
        return fail(tr("The backup was not written whole: %1.").arg(problem));
    moves << target.fileName();
    for (const QString &name : moves) {
        const QString from = work.filePath(name);
        const QString to = target.absolutePath() + QLatin1Char('/') + name;
        // A rename replaces the earlier file in one step: there is never a moment without a backup.
        if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            return fail(tr("The backup could not be put in place as %1: %2").arg(to, reason));
        }
    }
    qInfo().noquote() << QStringLiteral("VBoxTool : ") + vm + QStringLiteral(" backed up to ") +
                             target.filePath();
    return Success;
}

void VBoxTool::checkOrvantaBase()
{
    qInfo() << "VBoxTool : check OrvantaBase";
    const QString base = QLatin1String(kBaseVm);
    if (isRegistered(base)) {
        MachineInfo info;
        initVmInfo(base, &info);
        const QString logFolder = info.value(QStringLiteral("LogFldr"));
        const QString expected = QDir::cleanPath(m_installDir + QStringLiteral("/vbox/") + base);
        // A base machine that lives in another installation's folder is not this installation's.
        const QString cleanLogFolder = QDir::cleanPath(logFolder);
        const QString parent = QFileInfo(cleanLogFolder).path();
        if (logFolder.isEmpty() || parent == cleanLogFolder || parent != expected)
            deleteVm(base, QString(), true);
    }
    if (!isRegistered(base)) {
        if (addVMByName(base) == Success)
            return;
    }
    QString out;
    if (exec({QStringLiteral("guestproperty"), QStringLiteral("get"), base,
              QStringLiteral("orvanta_ova_version")},
             &out, nullptr) != Success)
        return;
    const QStringList pieces = out.split(QLatin1Char(':'));
    const QString version = pieces.size() > 1 ? pieces.at(1).trimmed() : QString();
    if (version < m_ovaVersion) {
        deleteVm(base, QString(), true);
        if (addVMByName(base) == Success) {
            QMutexLocker locker(&m_stateMutex);
            m_vmNames << base;
            return;
        }
    }
    qInfo() << "VBoxTool : check OrvantaBase ok";
}

QString VBoxTool::findVmByTitle(const QString &title) const
{
    QMutexLocker locker(&m_stateMutex);
    return m_titleMap.value(title);
}

QString VBoxTool::vmName() const
{
    QMutexLocker locker(&m_stateMutex);
    return QStringLiteral("Orvanta_") + QString::number(m_highestNumber);
}

// ---- files and folders ----

bool VBoxTool::copyFolder(const QString &source, const QString &target, bool overwrite)
{
    QDir targetDir(target);
    if (!targetDir.exists() && !QDir().mkdir(QFileInfo(target).absoluteFilePath()))
        return false;
    QDir sourceDir(source);
    const QFileInfoList entries = sourceDir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                                                          QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        const QString destination = targetDir.filePath(entry.fileName());
        if (entry.isDir()) {
            if (!copyFolder(entry.filePath(), destination, overwrite))
                return false;
            continue;
        }
        if (overwrite && QFileInfo::exists(destination))
            QFile::remove(destination);
        if (!QFile::copy(entry.filePath(), destination))
            return false;
    }
    return true;
}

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
    while (!where.exists() && !where.isRoot() && where.absoluteFilePath() != where.absolutePath())
        where = QFileInfo(where.absolutePath());
    const QStorageInfo storage(where.absoluteFilePath());
    if (!storage.isValid() || !storage.isReady()) {
        qInfo() << "ERROR: Call to GetDiskFreeSpaceEx() failed.";
        return 0;
    }
    if (volumeRoot)
        *volumeRoot = storage.rootPath();
    return static_cast<quint64>(storage.bytesFree());
}

} // namespace OrvMulti

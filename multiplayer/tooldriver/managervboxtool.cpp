#include "managervboxtool.h"

#include "mpruntime.h"
#include "paths.h"
#include "processrunner.h"
#include "sharedsegment.h"
#include "vboxoutput.h"
#include "vboxrunner.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

namespace OrvMulti {

namespace {

const char *const kFirstVm = "Orvanta_0";
const char *const kUnnamedFirstVm = "Orvanta";
const char *const kInaccessible = "<inaccessible>";
const char *const kOrganisation = "Halvora";
const char *const kManagerFolder = "OrvMultiPlayer";

// The error text of the operation this thread runs.
thread_local QString t_lastError;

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
    setLastError(QString());
    VBoxRunner::Style style;
    style.logPrefix = QStringLiteral("VBoxTool : ");
    style.signalAsError = true;
    style.hangWords = QLatin1String(Platform::processResultName(Platform::ProcessResult::TimedOut));
    const VBoxRunner runner(style, m_toolPath, m_vboxPath + QLatin1Char('/') + serviceFileName());
    const VBoxRunner::Answer answer = runner.run(args, timeoutMs);
    switch (answer.kind) {
    case VBoxRunner::Answer::NoEnd:
        setLastError(answer.failure);
        return TimedOutTwice;
    case VBoxRunner::Answer::NotStarted:
        setLastError(answer.err);
        if (err)
            *err = answer.err;
        return ErrorOutput;
    case VBoxRunner::Answer::ToolError:
    case VBoxRunner::Answer::Good:
        break;
    }
    if (out)
        *out = answer.out;
    if (err)
        *err = answer.err;
    if (answer.kind == VBoxRunner::Answer::ToolError) {
        setLastError(answer.err);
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
        const QString settingsFile = folder.filePath() + QLatin1Char('/') + name + QStringLiteral(".vbox");
        record.problem = inaccessible > 0
                             ? tr("The tool cannot read this instance's settings file %1.").arg(settingsFile)
                             : tr("This instance's machine is not registered with the tool; its settings "
                                  "file is %1.")
                                   .arg(settingsFile);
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
    const QString version = VBoxOutput::guestPropertyValue(out);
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

} // namespace OrvMulti

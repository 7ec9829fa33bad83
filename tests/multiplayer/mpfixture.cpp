/*
 * Builds a temporary install tree with the simulated tool and guest image and copies the tree's
 * environment into this test process, so code running in-process uses the same folders as the
 * tool. The helpers then drive and inspect the simulated tool. Tool runs start the tool program
 * from the tree's tool folder with the tree's environment. The state folder holds the call log,
 * the fault rules and the registry file that the helpers read or write. The data-disk helpers find
 * a machine's IDE-0-1 disk through the tool's machine-readable listing and read or rewrite the
 * content after the disk's header line.
 */
#include "mpfixture.h"

#include "paths.h"
#include "testwaits.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>

// Delegates with no recorder, so XDG_DATA_HOME stays this process's own.
ManagerFixture::ManagerFixture() : ManagerFixture(false) {}

ManagerFixture::ManagerFixture(bool emulatorRecorder) : m_tree(std::make_unique<InstallTree>())
{
    m_tree->addVirtualBox();
    m_tree->addGuestImage();
    if (emulatorRecorder)
        m_tree->addRecorder(QStringLiteral("Orvanta"));
    m_tree->writeInstallKey();
    // The tree's environment is read once the tree is complete, after the install key is written.
    const QProcessEnvironment env = m_tree->environment();
    QStringList names{
        "TMPDIR",          "PATH", "ORV_RECORD_DIR", "ORV_VBOX_STATE", "XDG_CONFIG_DIRS", "XDG_CONFIG_HOME",
        "XDG_DESKTOP_DIR", "HOME", "APPDATA",        "LOCALAPPDATA"};
    // The emulators the manager starts run on the tree's declared host, and carry the tree's mark: they
    // are the tree's to end.
    names << InstallTree::hostVariables() << InstallTree::treeMarkVariable();
    if (emulatorRecorder)
        names << QStringLiteral("XDG_DATA_HOME");
    // Only the listed names are copied; everything else in this process's environment is left as
    // it was.
    for (const QString &name : names)
        qputenv(name.toLatin1().constData(), env.value(name).toLocal8Bit());
    // The tool's two-minute time-out becomes six seconds (more in a slower build): short enough for the
    // tests of a hanging tool, long enough for a slow answer (a fault's sleep of a second) on a machine
    // busy with other work.
    qputenv("ORV_TIMEOUT_SCALE", TestWaits::timeoutScale(0.05));
    // Runs after the variables are set, and the settings paths are set up last, once this
    // process's environment already points into the tree.
    m_tree->useTempDirHere();
    Platform::initSettingsPaths();
}

ManagerFixture::~ManagerFixture() = default;

bool ManagerFixture::tool(const QStringList &args, QString *out)
{
    QProcess process;
    process.setProcessEnvironment(m_tree->environment());
    process.start(m_tree->vboxDir() + QStringLiteral("/OrvvmManage"), args);
    // A run that has not ended within 10 s counts as failed, and in that case `out` is left
    // untouched.
    if (!process.waitForFinished(10000))
        return false;
    if (out)
        *out = QString::fromUtf8(process.readAllStandardOutput());
    // A crash or any non-zero exit code gives false, even when output was captured.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QList<QStringList> ManagerFixture::modifyingCalls() const
{
    QList<QStringList> result;
    // Keeps the logged order of the calls and drops only the ones the read-only check accepts.
    for (const QStringList &call : calls()) {
        if (!isReadOnlyToolCall(call))
            result << call;
    }
    return result;
}

void ManagerFixture::clearCalls() const
{
    // Removing the log makes later call listings start empty, so a test sees only the calls made
    // after this point.
    QFile::remove(stateDir() + QStringLiteral("/calls.log"));
}

void ManagerFixture::setFaults(const QJsonArray &rules) const
{
    QFile file(stateDir() + QStringLiteral("/faults.json"));
    // Truncation means each call replaces all earlier rules; an empty array leaves the file with
    // no rules.
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QJsonDocument(rules).toJson());
}

QMap<QString, QByteArray> ManagerFixture::snapshot() const
{
    QMap<QString, QByteArray> files;
    const QString root = m_tree->root();
    // A folder that does not exist gives no entries.
    for (const QString &folder : {machineFolder(), dataFolder(), m_tree->localAppDataDir(),
                                  m_tree->root() + QStringLiteral("/desktop")}) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The owner locks beside the journal are empty files that the first taker makes: no data.
            if (path.startsWith(m_tree->localAppDataDir() + QStringLiteral("/OrvMultiPlayer/locks/")))
                continue;
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            // Keys are relative to the tree root, so a file at <root>/desktop/a.txt is stored as
            // "/desktop/a.txt". A file that cannot be opened is stored with empty content.
            files.insert(path.mid(root.size()), file.readAll());
        }
    }
    QFile registry(stateDir() + QStringLiteral("/VirtualBox.json"));
    registry.open(QIODevice::ReadOnly);
    // The registry has no root-relative path, so it is stored under the fixed key "registry",
    // which cannot clash with the other keys because every one of those starts with "/".
    files.insert(QStringLiteral("registry"), registry.readAll());
    return files;
}

QString ManagerFixture::dataDiskPath(const QString &vm)
{
    QString info;
    if (!tool({"showvminfo", vm, "--machinereadable"}, &info))
        return QString();
    // For the line "IDE-0-1"="/m/data.vmdk", the key is cut off the front and chopped(1) drops the
    // closing quote, which gives /m/data.vmdk.
    const QString key = QStringLiteral("\"IDE-0-1\"=\"");
    for (const QString &line : info.split(QLatin1Char('\n'))) {
        if (line.startsWith(key))
            return line.mid(key.size()).chopped(1);
    }
    return QString();
}

QByteArray ManagerFixture::dataDisk(const QString &vm)
{
    const QString path = dataDiskPath(vm);
    if (path.isEmpty())
        return QByteArray("<no data disk>");
    QFile file(path);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // The content starts after the first newline. When the file has no header line, it is returned
    // whole, and an unreadable file gives an empty array.
    return bytes.startsWith("ORVSIM-DISK ") ? bytes.mid(bytes.indexOf('\n') + 1) : bytes;
}

bool ManagerFixture::setDataDisk(const QString &vm, const QByteArray &content)
{
    const QString path = dataDiskPath(vm);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();
    // A file without the header line is left unwritten, so this helper never turns a file that
    // does not start with the header into one that does.
    if (!bytes.startsWith("ORVSIM-DISK ") || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Keeps the header line with its newline and puts the new content after it; the write must
    // cover every byte for the result to be true.
    const QByteArray whole = bytes.left(bytes.indexOf('\n') + 1) + content;
    return file.write(whole) == whole.size();
}

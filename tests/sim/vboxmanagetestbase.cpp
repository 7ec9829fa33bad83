/*
 * Runs the simulated VirtualBox tool as a child process against a per-test temporary folder and
 * reads back what it printed and left on disk. init gives every test a fresh folder, declares a
 * host with hardware virtualisation, and creates and registers vm1 with an IDE controller, so each
 * test starts from the same machine; cleanup deletes the folder. run points the tool at the state
 * subfolder through ORV_VBOX_STATE and vmInfo parses its machine-readable listing. makeFile,
 * writeFaults and writeHost put a test's inputs into the work or state folder.
 */
#include "vboxmanagetestbase.h"

Result VBoxManageTestBase::run(const QStringList &args, const QString &program)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORV_VBOX_STATE"), state());
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(work());
    process.start(QStringLiteral(ORV_SIM_VBOX_DIR) + QLatin1Char('/') + program, args);
    Result result;
    // The wait is capped at 30 s; on a time-out the child is killed and reaped, and the Result
    // goes back untouched: exitCode -1, empty out and err.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // A crash also gives -1, so callers cannot tell a crash from a time-out by the code alone.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QMap<QString, QString> VBoxManageTestBase::vmInfo(const QString &vm)
{
    const Result r = run({"showvminfo", vm, "--machinereadable"});
    QMap<QString, QString> info;
    for (const QString &line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The key may be quoted; the back-reference makes the same quote close it, and the lazy
        // group stops at the first matching '='. For example, name="vm1" gives key name, and "a
        // b"=1 gives key a b.
        static const QRegularExpression kv(QStringLiteral("^(\"?)(.*?)\\1=(.*)$"));
        const QRegularExpressionMatch m = kv.match(line);
        QString value = m.captured(3);
        // Quoted values lose their outer quotes and \" becomes ", so "say \"hi\"" is stored as say
        // "hi"; a repeated key keeps its last value.
        if (value.startsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2).replace(QStringLiteral("\\\""), QStringLiteral("\""));
        info.insert(m.captured(2), value);
    }
    return info;
}

QString VBoxManageTestBase::makeFile(const QString &name, const QByteArray &content)
{
    const QString path = work() + QLatin1Char('/') + name;
    // Parent folders are created first, so a name such as iso/disk.img works; the default content
    // is 4096 'x' bytes.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

void VBoxManageTestBase::writeFaults(const QByteArray &json)
{
    // The state folder is made here, so faults can be written even before anything else created
    // it.
    QDir().mkpath(state());
    QFile file(state() + QStringLiteral("/faults.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(json);
}

void VBoxManageTestBase::init()
{
    // A new folder for each test function; state() and work() dereference m_dir, so they only work
    // between init and cleanup.
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    // A host with hardware virtualisation, whatever machine runs the test.
    QVERIFY(QDir().mkpath(state()));
    // writeHost truncates, so a later call replaces this declaration rather than appending to it.
    writeHost("[host]\nsupportsHWvirtualization=yes\n");
    // The machine and its controller must exist before any test runs, and a failed creation fails
    // the test at once.
    QCOMPARE(run({"createvm", "--name", "vm1", "--register", "--ostype", "Linux"}).exitCode, 0);
    QCOMPARE(run({"storagectl", "vm1", "--name", "IDE", "--add", "ide"}).exitCode, 0);
}

void VBoxManageTestBase::cleanup()
{
    delete m_dir;
    m_dir = nullptr;
}

void VBoxManageTestBase::writeHost(const QByteArray &ini)
{
    QFile file(state() + "/host.ini");
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(ini);
}

#include "orvcleartestbase.h"

void OrvClearTestBase::init()
{
    m_tree = std::make_unique<InstallTree>();
    QVERIFY(m_tree->isValid());
    QVERIFY(m_tree->addProgram(QStringLiteral("OrvClear")));
    QVERIFY(m_tree->addVirtualBox());
    // The cleaner's 12 s bound on each tool run becomes 3 s (more in the slower sanitizer build): far above
    // what a run of the simulated tool takes on a busy machine, short enough for the row of a hung tool.
    m_tree->setEnv(QStringLiteral("ORV_TIMEOUT_SCALE"), QString::fromLatin1(cleanerTimeoutScale()));
}

void OrvClearTestBase::cleanup()
{
    // Machines left running would keep whatever the simulated tool runs for them; power them off.
    QFile::remove(stateDir() + QStringLiteral("/faults.json"));
    QString running;
    tool({QStringLiteral("list"), QStringLiteral("runningvms")}, &running);
    static const QRegularExpression name(QStringLiteral("^\"([^\"]*)\""),
                                         QRegularExpression::MultilineOption);
    for (auto it = name.globalMatch(running); it.hasNext();)
        tool({QStringLiteral("controlvm"), it.next().captured(1), QStringLiteral("poweroff")});
    m_tree.reset();
}

void OrvClearTestBase::tool(const QStringList &args, QString *out)
{
    QProcess process;
    process.setProcessEnvironment(m_tree->environment());
    process.start(toolPath(), args);
    QVERIFY(process.waitForFinished(10000));
    QVERIFY2(process.exitCode() == 0, qPrintable(args.join(' ') + ": " + process.readAllStandardError()));
    if (out)
        *out = QString::fromUtf8(process.readAllStandardOutput());
}

QString OrvClearTestBase::vmState(const QString &vm)
{
    QString out;
    tool({QStringLiteral("showvminfo"), vm, QStringLiteral("--machinereadable")}, &out);
    static const QRegularExpression state(QStringLiteral("^VMState=\"([^\"]*)\""),
                                          QRegularExpression::MultilineOption);
    return state.match(out).captured(1);
}

void OrvClearTestBase::writeFaults(const QByteArray &json)
{
    QVERIFY(writeFile(stateDir() + QStringLiteral("/faults.json"), json));
}

void OrvClearTestBase::makeFakeEmulator(const char *script)
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sh"));
    QVERIFY(!shell.isEmpty());
    QVERIFY(QDir().mkpath(QFileInfo(fakeEmulatorPath()).absolutePath()));
    QVERIFY(QFile::copy(shell, fakeEmulatorPath()));
    QVERIFY(QFile::setPermissions(fakeEmulatorPath(), QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(writeFile(fakeScriptPath(), script));
}

int OrvClearTestBase::runCleaner(const QStringList &args, QString *output, qint64 *elapsedMs)
{
    ProgramRun cleaner(*m_tree, QStringLiteral("OrvClear"), args);
    QElapsedTimer timer;
    timer.start();
    const int code = cleaner.run(30000);
    if (elapsedMs)
        *elapsedMs = timer.elapsed();
    if (output)
        *output = cleaner.output();
    return code;
}

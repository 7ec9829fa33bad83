/*
 * Sets up each test's temporary installation and the process-wide state the tool object reads, and
 * gives the tests ways to drive and inspect the simulated tool. init copies the staged tool and
 * service into the tree, points this process's environment at the tree, builds a fresh VBoxTool,
 * then empties the call log and captures log lines. cleanup restores the handler and statics
 * before the tree goes.
 */
#include "vboxtooltestbase.h"
#include "testwaits.h"

namespace {

QString stagedVBoxDir()
{
    return QFileInfo(InstallTree::stagedPlayerDir() + QStringLiteral("/../VirtualBox")).absoluteFilePath();
}

} // namespace

void VBoxToolTestBase::init()
{
    m_tree = std::make_unique<InstallTree>();
    QVERIFY(m_tree->isValid());
    const QString vboxDir = m_tree->versionDir() + QStringLiteral("/VirtualBox");
    // Both names of the manage tool and of the service are copied; a missing one fails the test,
    // named in the message.
    for (const char *name : {"OrvvmManage", "OrvvmSVC", "VBoxManage", "VBoxSVC"})
        QVERIFY2(InstallTree::copyFile(stagedVBoxDir() + QLatin1Char('/') + name,
                                       vboxDir + QLatin1Char('/') + name),
                 name);
    QVERIFY(m_tree->addRecorder(QStringLiteral("OrvMultiPlayer")));

    // This process reads the same segments as the instances it plays, and starts the same programs.
    const QProcessEnvironment env = m_tree->environment();
    // With the tree's mark: what it starts (the tool, a machine's guest) is the tree's to end.
    for (const char *name :
         {"TMPDIR", "XDG_RUNTIME_DIR", "PATH", "ORV_RECORD_DIR", "ORV_VBOX_STATE", "XDG_CONFIG_DIRS",
          "XDG_CONFIG_HOME", "HOME", "APPDATA", "LOCALAPPDATA", "ORV_TEST_TREE"})
        qputenv(name, env.value(QLatin1String(name)).toLocal8Bit());
    qputenv("ORV_TIMEOUT_SCALE", TestWaits::timeoutScale(kTimeoutScale));
    // ORV_PROC_ROOT is cleared, so port checks read the real tables until a test calls
    // useEmptyProcFixture.
    qunsetenv("ORV_PROC_ROOT");
    Platform::initSettingsPaths();
    Global::loadInstallInfo();
    // Paths and install info are read only after the environment is set, so they resolve inside
    // this tree.
    QCOMPARE(Global::installInfo.vboxPath, vboxDir);
    Global::vmName = kVm;
    CommandLine::tcp = false;

    m_tool = std::make_unique<VBoxTool>();
    QCOMPARE(m_tool->checkVBoxPath(), 1);
    // Of the two copied manage programs, the tool object must pick OrvvmManage.
    QCOMPARE(m_tool->toolPath(), vboxDir + QStringLiteral("/OrvvmManage"));
    tool({"setproperty", "machinefolder", m_tree->installDir() + QStringLiteral("/vbox")});
    // The setup call is dropped from the log, so tests see only their own calls.
    clearCalls();
    g_log.clear();
    // Capture starts last, so setup lines stay out of g_log.
    m_previousHandler = qInstallMessageHandler(collectLog);
}

void VBoxToolTestBase::cleanup()
{
    qInstallMessageHandler(m_previousHandler);
    qunsetenv("ORV_PORT_OFFSET");
    VBoxTool::setSystemMessageSink(nullptr);
    CommandLine::tcp = false;
    // The tool object goes before the tree that holds its files.
    m_tool.reset();
    m_tree.reset();
}

void VBoxToolTestBase::tool(const QStringList &args, QString *out)
{
    QProcess process;
    process.start(m_tool->toolPath(), args);
    QVERIFY(process.waitForFinished(TestWaits::ms(30000)));
    QVERIFY2(process.exitCode() == 0, qPrintable(args.join(' ') + ": " + process.readAllStandardError()));
    if (out)
        *out = QString::fromUtf8(process.readAllStandardOutput());
}

void VBoxToolTestBase::createMachine(const QString &name)
{
    // The NAT first adapter gives later --natpf1 rules an adapter to act on.
    tool({"createvm", "--name", name, "--ostype", "Linux", "--register"});
    tool({"modifyvm", name, "--nic1", "nat"});
}

Calls VBoxToolTestBase::calls() const
{
    return readToolCalls(stateDir());
}

int VBoxToolTestBase::serviceStarts() const
{
    QFile file(stateDir() + QStringLiteral("/service.log"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // One line per service start; no file means none.
    return file.readAll().count('\n');
}

void VBoxToolTestBase::setFaults(const QJsonArray &rules) const
{
    writeToolFaults(stateDir(), rules);
}

void VBoxToolTestBase::useEmptyProcFixture()
{
    useEmptyTcpTables(m_tree->root() + QStringLiteral("/proc"));
}

QString VBoxToolTestBase::showVmInfoValue(const QString &key)
{
    QString out;
    tool({"showvminfo", kVm, "--machinereadable"}, &out);
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        // Only the first line for the key counts, and the '=' keeps nic1 from matching nic10;
        // memory=2048 gives 2048, and name="Orvanta_0" gives Orvanta_0 with every quote removed.
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1).remove(QLatin1Char('"'));
    }
    return QString();
}

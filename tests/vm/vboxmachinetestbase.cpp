#include "vboxmachinetestbase.h"
#include "testwaits.h"

void VBoxMachineTestBase::init()
{
    m_tree = std::make_unique<InstallTree>();
    QVERIFY(m_tree->isValid());
    QVERIFY(m_tree->addVirtualBox());
    QVERIFY(m_tree->addGuestImage());

    // Copied into this process's own environment, so the code under test, which runs here, and the
    // programs it starts see the tree's values.
    const QProcessEnvironment env = m_tree->environment();
    // With the tree's mark: what it starts (the tool, a machine's guest) is the tree's to end.
    for (const char *name : {"TMPDIR", "PATH", "ORV_RECORD_DIR", "ORV_VBOX_STATE", "XDG_CONFIG_DIRS",
                             "XDG_CONFIG_HOME", "HOME", "APPDATA", "LOCALAPPDATA", "ORV_TEST_TREE"})
        qputenv(name, env.value(QLatin1String(name)).toLocal8Bit());
    // Tool time-outs of six seconds (more in the slower sanitizer build): a hang costs that once, a slow
    // start on a busy machine stays inside.
    qputenv("ORV_TIMEOUT_SCALE", TestWaits::timeoutScale(0.05));

    useEmptyTcpTables(m_tree->root() + QStringLiteral("/proc"));
    // useEmptyTcpTables reports a failure through the test macros without ending init, so init
    // checks and stops here itself.
    if (QTest::currentTestFailed())
        return;
    // The machines' guests listen in this tree's own block of ports, apart from every other test's.
    qputenv("ORV_PORT_OFFSET", QByteArray::number(m_tree->portOffset()));

    // The start rows' fallback memory of 1638 MB is 20 % of the 8192 MB written here.
    writeHost(QStringLiteral("4"), QStringLiteral("8192"));
    // Runs after the environment is set, so any path it takes from the environment points into the
    // tree.
    Platform::initSettingsPaths();
    Global::loadInstallInfo();
    Global::vmName = kVm;
    Global::systemInfo.is64Bit = true;
    Global::systemInfo.installUuid = kInstallUuid;
    Global::streamMode = QStringLiteral("speed");
    // These command-line flags are globals; cleanup resets them too, so a test that sets them
    // cannot affect the next one.
    CommandLine::tcp = false;
    CommandLine::vt_f = false;
    writeSettings({{"Orvanta/Performance/CPUCoresCount", 2},
                   {"Orvanta/Performance/RAMSize", 3000},
                   {"Orvanta/Performance/RenderMode", "dx"},
                   {"Orvanta/Resolution/width", 1280},
                   {"Orvanta/Resolution/height", 720},
                   {"Orvanta/Resolution/DPI", 240}});
    // Created only after the settings and install info are loaded; its path check must return 1.
    newTool();
    g_log.clear();
    m_previousHandler = qInstallMessageHandler(collectLog);
}

void VBoxMachineTestBase::cleanup()
{
    qInstallMessageHandler(m_previousHandler);
    CommandLine::tcp = false;
    CommandLine::vt_f = false;
    m_tool.reset();
    m_tree.reset();
}

void VBoxMachineTestBase::newTool()
{
    m_tool = std::make_unique<VBoxTool>();
    QCOMPARE(m_tool->checkVBoxPath(), 1);
}

void VBoxMachineTestBase::writeSettings(const QMap<QString, QVariant> &values)
{
    QSettings settings(SettingModel::filePath(), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    // sync writes the file before the model reloads it; otherwise load could still read the old
    // values.
    settings.sync();
    SettingModel::instance()->load(true);
}

void VBoxMachineTestBase::writeHost(const QString &cpus, const QString &memory)
{
    // The values reach the file when `host` goes out of scope.
    QSettings host(stateDir() + QStringLiteral("/host.ini"), QSettings::IniFormat);
    host.setValue(QStringLiteral("host/processorOnlineCount"), cpus);
    host.setValue(QStringLiteral("host/memorySize"), memory);
    host.setValue(QStringLiteral("host/processorDescription"), QStringLiteral("Stand-in CPU"));
}

void VBoxMachineTestBase::tool(const QStringList &args, QString *out)
{
    QProcess process;
    // Bypasses VBoxTool, so these reads follow none of its retry or error rules.
    process.start(m_tree->vboxDir() + QStringLiteral("/OrvvmManage"), args);
    QVERIFY(process.waitForFinished(TestWaits::ms(30000)));
    // A nonzero exit fails the test and shows the arguments with the error output.
    QVERIFY2(process.exitCode() == 0, qPrintable(args.join(' ') + ": " + process.readAllStandardError()));
    if (out)
        *out = QString::fromUtf8(process.readAllStandardOutput());
}

Calls VBoxMachineTestBase::calls() const
{
    return readToolCalls(stateDir());
}

Calls VBoxMachineTestBase::modifyingCalls() const
{
    Calls result;
    for (const QStringList &args : calls()) {
        // Keeps, in recorded order, only the calls that isReadOnlyToolCall does not class as
        // reads.
        if (!isReadOnlyToolCall(args))
            result << args;
    }
    return result;
}

void VBoxMachineTestBase::setFaults(const QJsonArray &rules) const
{
    writeToolFaults(stateDir(), rules);
}

void VBoxMachineTestBase::prepare()
{
    QCOMPARE(m_tool->checkOva(), 1);
    m_tool->init();
    m_tool->applyVmSettings();
    QCOMPARE(m_tool->initNetwork(), 1);
    QCOMPARE(m_tool->checkCpu(true), 1);
    QCOMPARE(m_tool->checkMemory(true), 1);
    QCOMPARE(m_tool->setResolutionAndDpi(), 1);
}

void VBoxMachineTestBase::start()
{
    prepare();
    QCOMPARE(m_tool->startVM(), 1);
}

// Reads one value of the machine-readable listing: for the line "VMState"="running", the key
// VMState matches and running is returned with its quotes removed.
QString VBoxMachineTestBase::vmValueOf(const QString &vm, const QString &key)
{
    QString out;
    tool({"showvminfo", vm, "--machinereadable"}, &out);
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        const int eq = line.indexOf(QLatin1Char('='));
        // eq > 0 skips lines with no '=' and lines starting with one.
        if (eq > 0 && QString(line.left(eq)).remove(QLatin1Char('"')) == key)
            return line.mid(eq + 1).remove(QLatin1Char('"'));
    }
    // A missing key gives "<absent>" rather than an empty string, so it stays apart from an empty
    // value.
    return QStringLiteral("<absent>");
}

QStringList VBoxMachineTestBase::runningVms()
{
    QString out;
    tool({"list", "runningvms"}, &out);
    // One line per running machine; empty lines are dropped, so no running machine gives an empty
    // list.
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QHash<QString, QString> VBoxMachineTestBase::guestProperties()
{
    // One "get" per name keeps this independent of the listing format.
    QHash<QString, QString> result;
    for (const char *name : {"orvanta_ova_version", "orvanta_channel", "orvanta_uuid", "orvanta_yelt_port",
                             "hardware_opengl", "su_bypass", "vkeyboard_mode", "orvanta_render_mode",
                             "is_first_run", "emu_id", "stream_mode", "vbox_graph_mode", "vbox_dpi"}) {
        QString out;
        tool({"guestproperty", "get", kVm, name}, &out);
        result.insert(QLatin1String(name), out.startsWith(QLatin1String("Value: "))
                                               ? out.mid(7).trimmed()
                                               : QStringLiteral("<none>"));
    }
    return result;
}

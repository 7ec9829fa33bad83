// VBoxTool against the simulated VirtualBox tool of the staged installation, its readings of machines:
// the list, a machine's information and state, the power-off each state asks for, the host and guest
// properties. Every case checks the exact command lines that reached the tool (its call log) and the
// state the tool keeps afterwards.
#include "vboxtooltestbase.h"
#include <QSettings>

// Each slot runs against the simulated tool prepared by VBoxToolTestBase, and Qt Test feeds the
// rows of a slot ending in _data to the slot of the same name without that suffix.
class TestVBoxTool : public VBoxToolTestBase
{
    Q_OBJECT

private slots:
    void machineListUnregistersInaccessible();
    void machineInfoOfUnknownMachine();
    void doubtfulMachineInfoKeepsTheLastReading_data();
    void doubtfulMachineInfoKeepsTheLastReading();
    void powerOffByState_data();
    void powerOffByState();
    void initPowersOffARunningMachine();
    void guestPropertiesInBothToolForms_data();
    void guestPropertiesInBothToolForms();
    void setMachineFolder();
};

void TestVBoxTool::machineListUnregistersInaccessible()
{
    // "Work VM" is not an Orvanta machine, and "Broken" is the one made inaccessible below, so
    // each list the code builds leaves out a different machine.
    for (const char *name : {"Orvanta_0", "Orvanta_3", "Work VM", "Broken"})
        createMachine(name);
    QString list;
    tool({"list", "vms"}, &list);
    // The UUID is taken from the tool's own listing while the machine is still readable, because
    // the expected unregister call names it by UUID and not by name.
    const QString brokenUuid =
        QRegularExpression(QStringLiteral("\"Broken\" \\{(.*)\\}")).match(list).captured(1);
    QVERIFY(!brokenUuid.isEmpty());
    // Deleting only the settings file leaves the registration in place, which is what makes the
    // tool list the machine as inaccessible.
    QVERIFY(QFile::remove(m_tree->installDir() + QStringLiteral("/vbox/Broken/Broken.vbox")));
    clearCalls();

    QStringList orvanta;
    // The result keeps only the Orvanta_ machines, so neither the foreign "Work VM" nor the broken
    // entry appears.
    QCOMPARE(m_tool->listOrvantaVms(&orvanta), 1);
    QCOMPARE(orvanta, QStringList({"Orvanta_0", "Orvanta_3"}));
    QCOMPARE(calls(), Calls({{"list", "vms"}})); // listing alone never unregisters

    clearCalls();
    // Unlike listOrvantaVms, loadVmList keeps every accessible machine, the foreign one included,
    // and acts on the inaccessible one.
    QCOMPARE(m_tool->loadVmList(), 1);
    QCOMPARE(m_tool->vmNames(), QStringList({"Orvanta_0", "Orvanta_3", "Work VM"}));
    // Its registration goes; its files are the user's and stay.
    QCOMPARE(calls(), Calls({{"list", "vms"}, {"unregistervm", brokenUuid}}));

    // A fresh listing taken straight from the tool shows that the unregister really took effect.
    tool({"list", "vms"}, &list);
    QVERIFY2(!list.contains(QLatin1String("<inaccessible>")), qPrintable(list));
}

void TestVBoxTool::machineInfoOfUnknownMachine()
{
    // Not in the list: nothing is asked.
    QCOMPARE(m_tool->initVmInfo(), 1);
    // No loadVmList ran, so the machine list is empty and initVmInfo returns 1 without running any
    // command.
    QCOMPARE(calls(), Calls());
    QCOMPARE(m_tool->uuid(), QString());

    // In the list but gone from the tool: the tool's refusal becomes 1007 and the tables stay empty.
    createMachine(kVm);
    QCOMPARE(m_tool->loadVmList(), 1);
    // The machine is deleted after the list was loaded, so the list still names it but showvminfo
    // is refused.
    tool({"unregistervm", kVm, "--delete"});
    QCOMPARE(m_tool->initVmInfo(), 1007);
    QVERIFY(Global::lastErrorCode.startsWith(
        QStringLiteral("OrvvmManage: error: Could not find a registered machine named 'Orvanta_0'")));
    QCOMPARE(m_tool->vmInfoText(), QString());
}

void TestVBoxTool::doubtfulMachineInfoKeepsTheLastReading_data()
{
    // Each row is a single canned answer for the next showvminfo call ("times": 1), matched
    // against the command line by pattern.
    QTest::addColumn<QJsonObject>("answer");
    const auto showvminfo = [](const QString &text, int exitCode) {
        return QJsonObject{{"match", "showvminfo *"}, {"stdout", text}, {"exit", exitCode}, {"times", 1}};
    };
    // The rows cover empty output, full text with a killed exit code 137, a value cut off
    // mid-quote, an unbalanced quote, and an error on stderr.
    QTest::newRow("empty") << showvminfo("", 0);
    QTest::newRow("killed") << showvminfo("name=\"Orvanta_0\"\nVMState=\"poweroff\"\n", 137);
    QTest::newRow("cut off") << showvminfo("name=\"Orvanta_0\"\nVMState=\"pow", 0);
    QTest::newRow("garbled") << showvminfo("\"VMState\n", 0);
    QTest::newRow("tool error") << QJsonObject{
        {"match", "showvminfo *"}, {"stderr", "{prog}: error: The object is not ready\n"}, {"times", 1}};
}

void TestVBoxTool::doubtfulMachineInfoKeepsTheLastReading()
{
    QFETCH(QJsonObject, answer);
    createMachine(kVm);
    // The rule gives the first reading a forward to parse, so the test can see that the rule names
    // also survive the failed reading.
    tool({"modifyvm", kVm, "--natpf1", "adb,tcp,127.0.0.1,20001,10.0.2.15,5555"});
    QCOMPARE(m_tool->loadVmList(), 1);
    QCOMPARE(m_tool->initVmInfo(), 1);
    const QHash<QString, QString> before = m_tool->vmInfo();
    const QString textBefore = m_tool->vmInfoText();
    QCOMPARE(before.value(QStringLiteral("VMState")), QStringLiteral("poweroff"));
    QCOMPARE(m_tool->forwardRuleNames(), QStringList{"adb"});

    setFaults(QJsonArray{answer});
    // Every doubtful answer counts as a failure, and nothing read from it replaces the tables of
    // the earlier good reading.
    QCOMPARE(m_tool->initVmInfo(), 1007);
    QCOMPARE(m_tool->vmInfo(), before);
    QCOMPARE(m_tool->vmInfoText(), textBefore);
    QCOMPARE(m_tool->forwardRuleNames(), QStringList{"adb"});
}

void TestVBoxTool::powerOffByState_data()
{
    // Each row maps a VMState to the exact commands stopVM must send; an empty list means no
    // command at all.
    QTest::addColumn<QString>("state"); // empty: no VMState line at all
    QTest::addColumn<Calls>("expected");

    const Calls powerOff{{"controlvm", kVm, "poweroff"}};
    const Calls discard{{"discardstate", kVm}};
    const Calls emergency{{"startvm", kVm, "--type", "emergencystop"}};
    QTest::newRow("saved") << "saved" << discard;
    QTest::newRow("aborted-saved") << "aborted-saved" << discard;
    // An aborted machine is first started headless and then powered off, which gives two calls.
    QTest::newRow("aborted") << "aborted"
                             << Calls{{"startvm", kVm, "--type", "headless"}, {"controlvm", kVm, "poweroff"}};
    QTest::newRow("running") << "running" << powerOff;
    QTest::newRow("paused") << "paused" << powerOff;
    QTest::newRow("stuck") << "stuck" << powerOff;
    QTest::newRow("starting") << "starting" << emergency;
    QTest::newRow("stopping") << "stopping" << emergency;
    QTest::newRow("poweroff") << "poweroff" << Calls();
    QTest::newRow("no state") << "" << Calls();
}

void TestVBoxTool::powerOffByState()
{
    QFETCH(QString, state);
    QFETCH(Calls, expected);

    createMachine(kVm);
    QCOMPARE(m_tool->loadVmList(), 1);
    // The UUID line lets the test confirm that the canned text, and not the real machine, was
    // parsed.
    const QString info = QStringLiteral("name=\"Orvanta_0\"\nUUID=\"u-1\"\n") +
                         (state.isEmpty() ? QString() : QStringLiteral("VMState=\"%1\"\n").arg(state));
    setFaults(QJsonArray{QJsonObject{{"match", "showvminfo *"}, {"stdout", info}, {"exit", 0}}});
    QCOMPARE(m_tool->initVmInfo(), 1);
    QCOMPARE(m_tool->uuid(), QStringLiteral("u-1"));
    clearCalls();

    // stopVM chooses its commands from the cached VMState, so the canned state decides the
    // outcome.
    m_tool->stopVM();
    QCOMPARE(calls(), expected);
    QCOMPARE(m_tool->vmInfo().value(QStringLiteral("VMState")), state); // the cached state stays
}

void TestVBoxTool::initPowersOffARunningMachine()
{
    // The simulated tool answers "list hostinfo" from host.ini in its state directory, and sync
    // writes the file before init reads it.
    QSettings host(stateDir() + QStringLiteral("/host.ini"), QSettings::IniFormat);
    host.setValue(QStringLiteral("host/processorDescription"), QStringLiteral("Test CPU @ 3.00GHz"));
    host.setValue(QStringLiteral("host/memorySize"), QStringLiteral("8192"));
    host.sync();
    createMachine(kVm);
    tool({"guestproperty", "set", kVm, "orvanta_ova_version", "1.0.0"});
    tool({"setextradata", kVm, "VBoxInternal/Devices/orvspeed/0/Config/Path", "/x/OrvSpeed-x64.so"});
    // The machine is really running in the simulated tool, so init has a running machine to power
    // off.
    tool({"startvm", kVm, "--type", "headless"});
    QCOMPARE(showVmInfoValue(QStringLiteral("VMState")), QStringLiteral("running"));
    useEmptyProcFixture();
    QStringList reported;
    // The sink collects each key/value pair that init reports, in the order they come.
    VBoxTool::setSystemMessageSink(
        [&](const QString &key, const QString &value) { reported << key << value; });
    QCOMPARE(m_tool->loadVmList(), 1);
    clearCalls();

    m_tool->init();
    // The whole sequence must match in order, with the power-off last, after all the readings.
    QCOMPARE(calls(),
             Calls({{"list", "hostinfo"},
                    {"showvminfo", kVm, "--machinereadable"},
                    {"guestproperty", "enumerate", kVm},
                    {"getextradata", kVm, "enumerate"},
                    // the port choice reads the other machines' forwards (there are none) in one listing
                    {"list", "vms", "--long"},
                    {"controlvm", kVm, "poweroff"}}));
    QCOMPARE(showVmInfoValue(QStringLiteral("VMState")), QStringLiteral("poweroff"));

    QCOMPARE(Global::systemInfo.cpuName, QStringLiteral("Test CPU @ 3.00GHz"));
    QCOMPARE(reported, QStringList({"cpu", "Test CPU @ 3.00GHz"}));
    int limit = 0;
    m_tool->hostMemorySize(&limit, true);
    // The expected 6553 equals four fifths of the 8192 host memory with the fraction dropped.
    QCOMPARE(limit, 6553);
    QCOMPARE(m_tool->guestProperties().value(QStringLiteral("orvanta_ova_version")), QStringLiteral("1.0.0"));
    QCOMPARE(m_tool->extraData().value(QStringLiteral("VBoxInternal/Devices/orvspeed/0/Config/Path")),
             QStringLiteral("/x/OrvSpeed-x64.so"));
    // The cached info keeps the state read before the power-off, even though the tool now reports
    // poweroff.
    QCOMPARE(m_tool->vmInfo().value(QStringLiteral("VMState")), QStringLiteral("running"));
    // No other machine holds a forward, so the OpenGL port stays at its first candidate.
    QCOMPARE(Global::openglPort, QStringLiteral("20000"));
    QVERIFY(g_log.contains(QStringLiteral("VBoxTool   : vbox current state is running")));
}

void TestVBoxTool::guestPropertiesInBothToolForms_data()
{
    // The version written to host.ini makes the simulated tool print guestproperty enumerate
    // output in the format of that release.
    QTest::addColumn<QString>("toolVersion");
    QTest::newRow("7.1 aligned form") << "7.1.4r165100";
    QTest::newRow("6.1 field form") << "6.1.40r156695";
}

void TestVBoxTool::guestPropertiesInBothToolForms()
{
    QFETCH(QString, toolVersion);
    QSettings host(stateDir() + QStringLiteral("/host.ini"), QSettings::IniFormat);
    host.setValue(QStringLiteral("tool/version"), toolVersion);
    host.sync();
    createMachine(kVm);
    tool({"guestproperty", "set", kVm, "orvanta_ova_version", "1.0.0"});
    // The ':' and '=' inside the value and the empty emu_id value check that parsing keeps values
    // whole and keeps empty ones.
    tool({"guestproperty", "set", kVm, "orvanta_url", "http://h:8080/a=b"});
    tool({"guestproperty", "set", kVm, "emu_id", ""});
    QCOMPARE(m_tool->initGuestInfo(), 1);
    const QHash<QString, QString> expected{
        {"orvanta_ova_version", "1.0.0"}, {"orvanta_url", "http://h:8080/a=b"}, {"emu_id", ""}};
    QCOMPARE(m_tool->guestProperties(), expected);
}

void TestVBoxTool::setMachineFolder()
{
    // No machine is needed here: one setproperty call points the tool's machine folder at the vbox
    // directory of the install tree.
    m_tool->setMachineFolder();
    QCOMPARE(calls(),
             Calls({{"setproperty", "machinefolder", m_tree->installDir() + QStringLiteral("/vbox")}}));
    QVERIFY(g_log.contains(QStringLiteral("VBoxTool   : change vbox folder ") + m_tree->installDir() +
                           QStringLiteral("/vbox")));
}

// QTEST_GUILESS_MAIN builds main() around a QCoreApplication, so no GUI is needed to run the test.
QTEST_GUILESS_MAIN(TestVBoxTool)
#include "tst_vboxtool.moc"

// VBoxTool's forwarded ports against the simulated VirtualBox tool: the rules written from scratch and
// left alone when in place, a port taken by another program or another machine, a refused rule, and
// rules of a machine created again. Every case checks the exact command lines that reached the tool.
#include "vboxtooltestbase.h"
#include <QTcpServer>

class TestVBoxToolPorts : public VBoxToolTestBase
{
    Q_OBJECT

private slots:
    void fiveForwardsFromScratchThenNoWrites();
    void portInUseMovesThatForward();
    void otherMachinesForwardsInOneCall_data();
    void otherMachinesForwardsInOneCall();
    void failedAddStopsTheLaterRules();
    void tcpOptionWritesNoRule();
    void reReadForgetsRulesAndPropertiesThatAreGone();
};

void TestVBoxToolPorts::fiveForwardsFromScratchThenNoWrites()
{
    createMachine(kVm);
    useEmptyProcFixture();
    const auto prepare = [this] {
        QCOMPARE(m_tool->loadVmList(), 1);
        QCOMPARE(m_tool->initVmInfo(), 1);
        m_tool->scanUsedPorts();
        clearCalls();
    };
    prepare();
    QCOMPARE(m_tool->initPort(), 1);
    const QStringList rules{
        "opengl,tcp,127.0.0.1,20000,10.0.2.15,22468", "vinput,tcp,127.0.0.1,25000,10.0.2.15,22469",
        "pavix,tcp,127.0.0.1,30000,10.0.2.15,27000", "adb,tcp,127.0.0.1,35000,10.0.2.15,5555",
        "yelt,tcp,127.0.0.1,40000,10.0.2.15,12121"};
    Calls expected;
    for (const QString &rule : rules)
        expected << addRule(rule);
    QCOMPARE(calls(), expected);
    QVERIFY(g_log.contains(QStringLiteral("VBoxTool   : initPort ok")));

    // The next start finds everything in place and changes nothing.
    m_tool = std::make_unique<VBoxTool>();
    QCOMPARE(m_tool->checkVBoxPath(), 1);
    prepare();
    QStringList sorted = rules;
    sorted.sort();
    QCOMPARE(m_tool->forwardRules(), sorted); // the tool lists them by name
    QCOMPARE(m_tool->initPort(), 1);
    QCOMPARE(calls(), Calls());
}

void TestVBoxToolPorts::portInUseMovesThatForward()
{
    createMachine(kVm);
    // The search starts in this tree's own block of ports, where no other test's emulator searches.
    qputenv("ORV_PORT_OFFSET", QByteArray::number(m_tree->portOffset()));
    const auto prepare = [this] {
        QCOMPARE(m_tool->loadVmList(), 1);
        QCOMPARE(m_tool->initVmInfo(), 1);
        m_tool->scanUsedPorts();
    };
    const auto currentPorts = [] {
        return QStringList{Global::openglPort, Global::vinputPort, Global::pavixPort, Global::adbPort,
                           Global::yeltPort};
    };

    // Take the port the input service just got (and, where the host has IPv6, the next one on ::1). Not a
    // fixed number: other programs on this host may hold the first candidates already. The scan and the
    // listen are two steps: when another program takes the port between them, the scan runs again and
    // the test takes the port that one gives.
    QTcpServer v4, v6;
    QStringList before;
    int first = 0;
    for (int attempt = 0; attempt < 20 && !v4.isListening(); ++attempt) {
        prepare();
        QCOMPARE(m_tool->initPort(), 1);
        before = currentPorts();
        first = Global::vinputPort.toInt();
        QVERIFY(first > 0);
        v4.listen(QHostAddress::LocalHost, first);
    }
    QVERIFY2(v4.isListening(), qPrintable(v4.errorString()));
    const bool ipv6 = v6.listen(QHostAddress::LocalHostIPv6, first + 1);
    prepare();
    clearCalls();
    QVERIFY(m_tool->usedPorts().contains(first));
    if (ipv6)
        QVERIFY(m_tool->usedPorts().contains(first + 1));
    const QStringList after = currentPorts();
    QVERIFY(Global::vinputPort.toInt() > (ipv6 ? first + 1 : first));
    QCOMPARE(m_tool->initPort(), 1);

    // Exactly the rules whose port moved are deleted and added again.
    const QList<QPair<QString, int>> table{
        {"opengl", 22468}, {"vinput", 22469}, {"pavix", 27000}, {"adb", 5555}, {"yelt", 12121}};
    Calls expected;
    for (int i = 0; i < table.size(); ++i) {
        if (before.at(i) == after.at(i))
            continue;
        expected << deleteRule(table.at(i).first)
                 << addRule(VBoxTool::forwardRule(table.at(i).first, after.at(i), table.at(i).second));
    }
    QVERIFY(expected.size() >= 2);
    QCOMPARE(calls(), expected);
    QVERIFY(showVmInfoValue(QStringLiteral("Forwarding(3)"))
                .startsWith("vinput,tcp,127.0.0.1," + Global::vinputPort + ","));
}

void TestVBoxToolPorts::otherMachinesForwardsInOneCall_data()
{
    QTest::addColumn<int>("others");
    QTest::newRow("no other machine") << 0;
    QTest::newRow("one other machine") << 1;
    QTest::newRow("twelve other machines") << 12;
}

void TestVBoxToolPorts::otherMachinesForwardsInOneCall()
{
    // However many machines are registered, the port choice asks the tool once, keeps every other
    // machine's forwarded host ports free and may reuse the ports of this machine's own rules.
    QFETCH(int, others);
    createMachine(kVm);
    useEmptyProcFixture();
    tool({"modifyvm", kVm, "--natpf1", "adb,tcp,127.0.0.1,35000,10.0.2.15,5555"});
    QSet<int> theirs;
    for (int i = 1; i <= others; ++i) {
        const QString other = QStringLiteral("Other VM %1").arg(i);
        createMachine(other);
        // The first holds the first candidate of this machine's OpenGL port.
        const int port = i == 1 ? 20000 : 50000 + i;
        tool({"modifyvm", other, "--natpf1",
              QStringLiteral("opengl,tcp,127.0.0.1,%1,10.0.2.15,22468").arg(port)});
        tool({"modifyvm", other, "--natpf1", QStringLiteral("web,tcp,,%1,,80").arg(port + 1000)});
        theirs << port << port + 1000;
    }
    QCOMPARE(m_tool->loadVmList(), 1);
    QCOMPARE(m_tool->initVmInfo(), 1);
    clearCalls();
    m_tool->scanUsedPorts();
    QCOMPARE(calls(), Calls({{"list", "vms", "--long"}}));
    const QSet<int> used = m_tool->usedPorts();
    QVERIFY2(used.contains(theirs),
             qPrintable(QStringLiteral("%1 of %2").arg(used.size()).arg(theirs.size())));
    QVERIFY(!used.contains(35000));
    QCOMPARE(Global::adbPort, QStringLiteral("35000"));
    QCOMPARE(Global::openglPort == QStringLiteral("20000"), others == 0);
}

void TestVBoxToolPorts::failedAddStopsTheLaterRules()
{
    createMachine(kVm);
    useEmptyProcFixture();
    QCOMPARE(m_tool->loadVmList(), 1);
    QCOMPARE(m_tool->initVmInfo(), 1);
    m_tool->scanUsedPorts();
    setFaults(QJsonArray{QJsonObject{{"match", "modifyvm * --natpf1 pavix,*"},
                                     {"stderr", "{prog}: error: A NAT rule of this name already exists\n"},
                                     {"exit", 1}}});
    clearCalls();
    QCOMPARE(m_tool->initPort(), 1005);
    QCOMPARE(calls(), Calls({addRule("opengl,tcp,127.0.0.1,20000,10.0.2.15,22468"),
                             addRule("vinput,tcp,127.0.0.1,25000,10.0.2.15,22469"),
                             addRule("pavix,tcp,127.0.0.1,30000,10.0.2.15,27000")}));
    QCOMPARE(Global::lastErrorCode,
             QStringLiteral("OrvvmManage: error: A NAT rule of this name already exists\n"));
}

void TestVBoxToolPorts::tcpOptionWritesNoRule()
{
    createMachine(kVm);
    CommandLine::tcp = true;
    QCOMPARE(m_tool->loadVmList(), 1);
    QCOMPARE(m_tool->initVmInfo(), 1);
    m_tool->scanUsedPorts();
    QCOMPARE(Global::vinputPort, QStringLiteral("22469"));
    clearCalls();
    QCOMPARE(m_tool->initPort(), 1);
    QCOMPARE(calls(), Calls());
}

void TestVBoxToolPorts::reReadForgetsRulesAndPropertiesThatAreGone()
{
    createMachine(kVm);
    useEmptyProcFixture();
    tool({"guestproperty", "set", kVm, "orvanta_old", "1"});
    tool({"sharedfolder", "add", kVm, "--name", "oldshare", "--hostpath", m_tree->root()});
    QCOMPARE(m_tool->loadVmList(), 1);
    QCOMPARE(m_tool->initVmInfo(), 1);
    QCOMPARE(m_tool->vmInfo().value(QStringLiteral("SharedFolderNameMachineMapping1")),
             QStringLiteral("oldshare"));
    QCOMPARE(m_tool->initGuestInfo(), 1);
    m_tool->scanUsedPorts();
    QCOMPARE(m_tool->initPort(), 1);
    QCOMPARE(m_tool->initVmInfo(), 1);
    QCOMPARE(m_tool->forwardRules().size(), 5);
    QCOMPARE(m_tool->guestProperties().value(QStringLiteral("orvanta_old")), QStringLiteral("1"));

    // The machine is re-created from scratch (as the image repair does): no rules, no properties.
    tool({"unregistervm", kVm, "--delete"});
    createMachine(kVm);
    QCOMPARE(m_tool->initVmInfo(), 1);
    QCOMPARE(m_tool->initGuestInfo(), 1);
    QCOMPARE(m_tool->forwardRules(), QStringList());
    // The old machine's shared folder is not remembered: the shares are attached to the new one.
    QVERIFY(!m_tool->vmInfo().contains(QStringLiteral("SharedFolderNameMachineMapping1")));
    QVERIFY(!m_tool->vmInfo().contains(QStringLiteral("SharedFolderPathMachineMapping1")));
    QVERIFY(!m_tool->guestProperties().contains(QStringLiteral("orvanta_old")));
    clearCalls();
    QCOMPARE(m_tool->initPort(), 1);
    QCOMPARE(calls().size(), 5); // all five written again
    QCOMPARE(showVmInfoValue(QStringLiteral("Forwarding(0)")),
             QStringLiteral("adb,tcp,127.0.0.1,35000,10.0.2.15,5555"));
}

QTEST_GUILESS_MAIN(TestVBoxToolPorts)
#include "tst_vboxtoolports.moc"

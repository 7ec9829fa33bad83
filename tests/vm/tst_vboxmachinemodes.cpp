// Machine preparation and start against the simulated VirtualBox tool of a temporary installation: the exact
// command lines that reach the tool (its call log) and the machine the tool keeps afterwards: forced VT-x off
// and the mode with fixed ports.

#include "vboxmachinetestbase.h"

class TestVBoxMachine : public VBoxMachineTestBase
{
    Q_OBJECT

private slots:
    void forcedVtOffAndTcpMode();
};

void TestVBoxMachine::forcedVtOffAndTcpMode()
{
    // vt_f: hardware virtualisation is switched off, and stays off without further writes.
    CommandLine::vt_f = true;
    start();
    QVERIFY(calls().contains(QStringList({"modifyvm", kVm, "--hwvirtex", "off"})));
    QCOMPARE(vmValue("hwvirtex"), QStringLiteral("off"));
    m_tool->stopVM();

    // tcp: no adapter, plug-in, forward or stream mode is written; processor and memory still are.
    CommandLine::tcp = true;
    Global::vmPort.clear();
    writeSettings({{"Orvanta/Performance/CPUCoresCount", 3}, {"Orvanta/Performance/RAMSize", 1024}});
    tool({"modifyvm", kVm, "--nic2", "none"});
    newTool();
    clearCalls();
    start();
    // In this mode the guest's services are reached at their own ports, so the published one moves.
    const Calls expected{{"guestproperty", "set", kVm, "orvanta_yelt_port", Global::yeltPort},
                         {"guestproperty", "set", kVm, "is_first_run", "false"},
                         {"modifyvm", kVm, "--cpus", "3"},
                         {"modifyvm", kVm, "--memory", "1024"},
                         {"startvm", kVm, "--type", "headless"}};
    QCOMPARE(modifyingCalls(), expected);
    QCOMPARE(Global::vmPort, QString());
}

QTEST_GUILESS_MAIN(TestVBoxMachine)
#include "tst_vboxmachinemodes.moc"

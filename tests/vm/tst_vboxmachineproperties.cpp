// Machine preparation and start against the simulated VirtualBox tool of a temporary installation: the exact
// command lines that reach the tool (its call log) and the machine the tool keeps afterwards: the guest
// properties a machine kept from an earlier run, and what the next run writes over them.

#include "vboxmachinetestbase.h"

class TestVBoxMachine : public VBoxMachineTestBase
{
    Q_OBJECT

private slots:
    void guestPropertyRules_data();
    void guestPropertyRules();
};

void TestVBoxMachine::guestPropertyRules_data()
{
    QTest::addColumn<QString>("vm");
    QTest::addColumn<QStringList>("before"); // name=value pairs set on the machine; "name" alone: unset
    QTest::addColumn<Calls>("writes"); // guestproperty sets of applyVmSettings other than the fixed ones
    const QString ch = QStringLiteral("orvanta_channel");
    QTest::newRow("kept channel, first run over")
        << kVm << QStringList{"orvanta_channel=1300", "is_first_run=true"}
        << Calls{{"guestproperty", "set", kVm, "is_first_run", "false"}};
    QTest::newRow("channel 0 replaced, first run left")
        << kVm << QStringList{"orvanta_channel=0", "is_first_run=false"}
        << Calls{{"guestproperty", "set", kVm, ch, "1208"}};
    QTest::newRow("channel with No replaced")
        << kVm << QStringList{"orvanta_channel=No channel", "is_first_run=maybe"}
        << Calls{{"guestproperty", "set", kVm, ch, "1208"}};
    QTest::newRow("first instance never first run")
        << "Orvanta_0" << QStringList{"orvanta_channel=1208", "is_first_run"} << Calls();
}

void TestVBoxMachine::guestPropertyRules()
{
    QFETCH(QString, vm);
    QFETCH(QStringList, before);
    QFETCH(Calls, writes);
    Global::vmName = vm;
    start();
    tool({"controlvm", vm, "poweroff"});
    for (const QString &pair : before) {
        const QString name = pair.section('=', 0, 0);
        if (pair.contains('='))
            tool({"guestproperty", "set", vm, name, pair.section('=', 1)});
        else
            tool({"guestproperty", "unset", vm, name});
    }
    newTool();
    QCOMPARE(m_tool->loadVmList(), 1);
    m_tool->init();
    clearCalls();
    m_tool->applyVmSettings();
    Global::vmName = kVm;
    QCOMPARE(modifyingCalls(), writes);
}

QTEST_GUILESS_MAIN(TestVBoxMachine)
#include "tst_vboxmachineproperties.moc"

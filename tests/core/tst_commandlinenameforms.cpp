// Machine names given with -vm whose characters or form are not a plain word (too long, a colon, blanks,
// a line break, or what the VirtualBox tool would read as something else): the emulator refuses them,
// also with -stop and -reboot, before it starts anything, and nothing inside or beside the installation
// changes.

#include "machinenametestbase.h"

class TestCommandLineNameForms : public MachineNameTestBase
{
    Q_OBJECT

private slots:
    void refusesMachineNamesThatAreNotPlainWords_data();
};

void TestCommandLineNameForms::refusesMachineNamesThatAreNotPlainWords_data()
{
    addColumns();
    QTest::newRow("300 characters") << QString(300, QLatin1Char('n'));
    QTest::newRow("colon") << "a:b";
    QTest::newRow("trailing blank") << "Orvanta_1 ";
    QTest::newRow("newline") << "Orvanta_1\nx";
    // Names the VirtualBox tool would keep in another name's folder ("Orvanta_1." and "Orvanta_1_" both
    // in Orvanta_1_), read as an option, or look up as a machine's UUID.
    QTest::newRow("trailing dot") << "Orvanta_1.";
    QTest::newRow("leading dash") << "-Orvanta_1";
    QTest::newRow("option") << "--delete";
    QTest::newRow("UUID") << "0b1c0000-0000-4000-8000-000000000001";
}

QTEST_GUILESS_MAIN(TestCommandLineNameForms)
#include "tst_commandlinenameforms.moc"

// Machine names given with -vm that would reach outside a machine's folder (empty, dots, slashes, a path
// beside the installation): the emulator refuses them, also with -stop and -reboot, before it starts
// anything, and nothing inside or beside the installation changes.

#include "machinenametestbase.h"

class TestCommandLineNames : public MachineNameTestBase
{
    Q_OBJECT

private slots:
    void refusesMachineNamesThatAreNotPlainWords_data();
};

void TestCommandLineNames::refusesMachineNamesThatAreNotPlainWords_data()
{
    addColumns();
    QTest::newRow("empty") << "";
    QTest::newRow("dot") << ".";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("climbing") << "../x";
    QTest::newRow("slash") << "a/b";
    QTest::newRow("absolute path") << "@outside/keep.txt";
}

QTEST_GUILESS_MAIN(TestCommandLineNames)
#include "tst_commandlinenames.moc"

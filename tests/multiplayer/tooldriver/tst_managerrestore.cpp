// What the manager keeps when a restore is handed a file that is not a backup, a backup of a machine that
// is gone already, or a backup whose import the tool fails. Data is checked by the content of the disks
// and files, never by their names.

#include "managerrestoretestbase.h"

class TestManagerSafety : public ManagerRestoreTestBase
{
    Q_OBJECT

protected:
    void addRows() override;
};

void TestManagerSafety::addRows()
{
    // The backup holds "backup data"; the machine holds "current data" when the restore starts. The
    // machine's disks are never deleted before the imported machine is there with its disks.
    QTest::newRow("a text file") << "text"
                                 << "" << false << QByteArray("current data") << "nothing was changed";
    QTest::newRow("the first half of a backup")
        << "half"
        << "" << false << QByteArray("current data") << "nothing was changed";
    QTest::newRow("a backup") << "backup"
                              << "" << true << QByteArray("backup data") << "";
    QTest::newRow("a backup, machine gone already")
        << "backup"
        << "unregister" << true << QByteArray("backup data") << "";
    QTest::newRow("a backup whose import fails")
        << "backup"
        << "import fails" << false << QByteArray("current data") << "put back";
}

QTEST_MAIN(TestManagerSafety)
#include "tst_managerrestore.moc"

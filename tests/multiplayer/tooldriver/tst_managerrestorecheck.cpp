// What the manager keeps when only its own check of a restored machine refuses it (a backup without its
// disks, or with two disks on one slot), and when the tool fails it again while the instance is put back,
// which the next start finishes. Data is checked by the content of the disks and files, never by their
// names.

#include "managerrestoretestbase.h"

class TestManagerSafety : public ManagerRestoreTestBase
{
    Q_OBJECT

protected:
    void addRows() override;
};

void TestManagerSafety::addRows()
{
    QTest::newRow("a backup without its disks") << "descriptor only"
                                                << "" << false << QByteArray("current data") << "put back";
    // The tool imports it, but the machine it makes has two of the three disks: only the manager's own
    // check of the restored machine refuses it.
    QTest::newRow("a backup with two disks on one slot")
        << "two disks on one slot"
        << "" << false << QByteArray("current data") << "put back";
    // The tool's answer about the imported machine fails once: the manager knows that machine by the
    // identity the tool listed right after the import, and puts the instance back at once.
    QTest::newRow("a failed check, then one failed showvminfo")
        << "two disks on one slot"
        << "one failed showvminfo" << false << QByteArray("current data") << "put back";
    QTest::newRow("a failed import, then a failed registervm")
        << "backup"
        << "import and registervm fail" << false << QByteArray("current data") << "next start";
}

QTEST_MAIN(TestManagerSafety)
#include "tst_managerrestorecheck.moc"

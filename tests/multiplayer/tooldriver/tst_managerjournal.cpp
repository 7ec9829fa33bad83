// A restore killed (kill -9, the manager and the tool) at each of its steps, run in mp-action, a process of
// its own, and the next start's recovery against the simulated VirtualBox tool.

#include "managerjournaltestbase.h"

// Only supplies rows. The kill, the next start and the checks run in the test this class gets from
// ManagerJournalTestBase, once for each row added below.
class TestManagerJournal : public ManagerJournalTestBase
{
    Q_OBJECT

private slots:
    // Qt Test calls this to fill the rows for the slot killedAction, which this class inherits and
    // does not declare.
    void killedAction_data();
};

void TestManagerJournal::killedAction_data()
{
    // Declares the columns that every row below fills, in the same order. The last value is false
    // in every row here, so no machine is made by hand before the next start.
    addColumns();
    // The row name says the unregister of Orvanta_1 has not yet taken effect, so the old instance
    // is expected back.
    QTest::newRow("restore, unregister not done") << "restore"
                                                  << "hang"
                                                  << "unregistervm Orvanta_1"
                                                  << "old" << false;
    QTest::newRow("restore, unregistered") << "restore"
                                           << "after"
                                           << "unregistervm *"
                                           << "old" << false;
    // Here and at "finish" and "undo", the stop is named by the restore's own step, not by a tool
    // command line.
    QTest::newRow("restore, folder set aside") << "restore"
                                               << "pause"
                                               << "import"
                                               << "old" << false;
    QTest::newRow("restore, in the import") << "restore"
                                            << "hang"
                                            << "import * --vmname Orvanta_1"
                                            << "old" << false;
    // Only the rows where the import has completed, this one and "finish", expect "new". A stop
    // anywhere earlier, or while a failed import is being undone, expects "old".
    QTest::newRow("restore, imported") << "restore"
                                       << "after"
                                       << "import * --vmname Orvanta_1"
                                       << "new" << false;
    QTest::newRow("restore, checked") << "restore"
                                      << "pause"
                                      << "finish"
                                      << "new" << false;
    QTest::newRow("restore, undoing a failed import") << "restore"
                                                      << "pause"
                                                      << "undo"
                                                      << "old" << false;
}

QTEST_MAIN(TestManagerJournal)
#include "tst_managerjournal.moc"

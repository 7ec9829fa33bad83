// A clone, delete and rename killed (kill -9, the manager and the tool) at their steps, run in mp-action, a
// process of its own, and the next start's recovery against the simulated VirtualBox tool.

#include "managerjournaltestbase.h"

// This is the same class name as in tst_managerjournal.cpp. Each file has its own QTEST_MAIN and
// so builds its own executable, which keeps the two names apart.
class TestManagerJournal : public ManagerJournalTestBase
{
    Q_OBJECT

private slots:
    void killedAction_data();
};

void TestManagerJournal::killedAction_data()
{
    // Same columns and order as the restore rows. The final false means no machine is remade by
    // hand.
    addColumns();
    // Every clone row expects "old": whether the action is stopped during the copy, after it, or
    // at the first-run mark, the state from before the clone is expected.
    QTest::newRow("clone, in the copy") << "clone"
                                        << "hang"
                                        << "clonevm *"
                                        << "old" << false;
    QTest::newRow("clone, copied") << "clone"
                                   << "after"
                                   << "clonevm *"
                                   << "old" << false;
    // The stop comes at a guestproperty call on Orvanta_2, not at a clonevm call.
    QTest::newRow("clone, first-run mark") << "clone"
                                           << "hang"
                                           << "guestproperty unset Orvanta_2 is_first_run"
                                           << "old" << false;
    // The delete is stopped at its own step once it is written down, before any tool call, and the
    // instance is expected to stay.
    QTest::newRow("delete, written down") << "delete"
                                          << "pause"
                                          << "delete"
                                          << "old" << false;
    QTest::newRow("delete, in the tool") << "delete"
                                         << "hang"
                                         << "unregistervm Orvanta_2 --delete"
                                         << "old" << false;
    // Only a stop after the tool's delete call has returned expects the instance "gone". A stop
    // inside that call still expects "old".
    QTest::newRow("delete, deleted by the tool") << "delete"
                                                 << "after"
                                                 << "unregistervm Orvanta_2 --delete"
                                                 << "gone" << false;
    // A rename stopped at its "list" step, once written down, already expects "new".
    QTest::newRow("rename, written down") << "rename"
                                          << "pause"
                                          << "list"
                                          << "new" << false;
}

// Supplies main(). The .moc include is needed for the Q_OBJECT class declared in this .cpp file.
QTEST_MAIN(TestManagerJournal)
#include "tst_managerjournalothers.moc"

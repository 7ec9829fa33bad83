// A clone, delete and rename killed (kill -9, the manager and the tool) at their steps, run in mp-action, a
// process of its own, and the next start's recovery against the simulated VirtualBox tool.

#include "managerjournaltestbase.h"

class TestManagerJournal : public ManagerJournalTestBase
{
    Q_OBJECT

private slots:
    void killedAction_data();
};

void TestManagerJournal::killedAction_data()
{
    addColumns();
    QTest::newRow("clone, in the copy") << "clone"
                                        << "hang"
                                        << "clonevm *"
                                        << "old";
    QTest::newRow("clone, copied") << "clone"
                                   << "after"
                                   << "clonevm *"
                                   << "old";
    QTest::newRow("clone, first-run mark") << "clone"
                                           << "hang"
                                           << "guestproperty unset Orvanta_2 is_first_run"
                                           << "old";
    QTest::newRow("delete, written down") << "delete"
                                          << "pause"
                                          << "delete"
                                          << "old";
    QTest::newRow("delete, in the tool") << "delete"
                                         << "hang"
                                         << "unregistervm Orvanta_2 --delete"
                                         << "old";
    QTest::newRow("delete, deleted by the tool") << "delete"
                                                 << "after"
                                                 << "unregistervm Orvanta_2 --delete"
                                                 << "gone";
    QTest::newRow("rename, written down") << "rename"
                                          << "pause"
                                          << "list"
                                          << "new";
}

QTEST_MAIN(TestManagerJournal)
#include "tst_managerjournalothers.moc"

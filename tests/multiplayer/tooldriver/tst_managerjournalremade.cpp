// A restore, clone and delete killed (kill -9, the manager and the tool) at their steps, run in mp-action,
// then the instance's machine made again by hand (as the emulator's first start makes one when the tool has
// none) before the next start: the recovery acts only on what the action made.

#include "managerjournaltestbase.h"

// Uses the same inherited test as the other journal files. Here the last value of every row is
// true, so a machine of the instance's name is registered by hand between the kill and the next
// start.
class TestManagerJournalRemade : public ManagerJournalTestBase
{
    Q_OBJECT

private slots:
    void killedAction_data();
};

void TestManagerJournalRemade::killedAction_data()
{
    // Same columns as the other journal files, with true as the last value of every row below.
    addColumns();
    // These restore rows follow the points after the old machine is unregistered, when a machine
    // made by hand can take the name. Each expects "old", so recovery must act only on what the
    // restore made and leave the hand-made machine to itself.
    QTest::newRow("restore, unregistered, folder moved by the new machine") << "restore"
                                                                            << "after"
                                                                            << "unregistervm *"
                                                                            << "old" << true;
    // Stopped at the set-aside step itself, between the unregister above and the folder already
    // set aside below.
    QTest::newRow("restore, at the set-aside, folder moved by the new machine") << "restore"
                                                                                << "pause"
                                                                                << "set-aside"
                                                                                << "old" << true;
    QTest::newRow("restore, folder set aside, a new machine") << "restore"
                                                              << "pause"
                                                              << "import"
                                                              << "old" << true;
    // Stopped inside the import call for Orvanta_1. The row name says a new machine exists by
    // then, so what holds the name is not the import's result.
    QTest::newRow("restore, in the import, a new machine") << "restore"
                                                           << "hang"
                                                           << "import * --vmname Orvanta_1"
                                                           << "old" << true;
    // Stopped while a failed import is undone. The undo must not remove the hand-made machine as
    // if the import had made it.
    QTest::newRow("restore, undoing a failed import, a new machine") << "restore"
                                                                     << "pause"
                                                                     << "undo"
                                                                     << "old" << true;
    // A clone stopped in the copy still expects "old" when a machine of that name is made
    // afterwards.
    QTest::newRow("clone, in the copy, a new machine") << "clone"
                                                       << "hang"
                                                       << "clonevm *"
                                                       << "old" << true;
    // A machine of the name exists again, yet the deleted instance is still expected "gone".
    // Recovery must not bring it back or treat the new machine as the deleted one.
    QTest::newRow("delete, deleted by the tool, a new machine") << "delete"
                                                                << "after"
                                                                << "unregistervm Orvanta_2 --delete"
                                                                << "gone" << true;
}

// Supplies main(). The .moc include is needed for the Q_OBJECT class declared in this .cpp file.
QTEST_MAIN(TestManagerJournalRemade)
#include "tst_managerjournalremade.moc"

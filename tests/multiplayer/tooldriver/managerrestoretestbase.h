#pragma once

// Restores that the manager is handed: the check of one row is shared; each program has its rows. The
// backup holds "backup data"; the machine holds "current data" when the restore starts.

#include "managersafetytestbase.h"

class ManagerRestoreTestBase : public ManagerSafetyTestBase
{
    Q_OBJECT

private slots:
    void restoreFiles_data();
    void restoreFiles();

protected:
    // The program's rows (QTest::newRow) under the columns: the file handed to the restore, what happens
    // before it, whether it succeeds, the data disk's content afterwards, and words of what the user is
    // told after a failure.
    virtual void addRows() = 0;

private:
    static void addColumns();
};

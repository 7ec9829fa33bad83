#pragma once

// What the tests of machine names refused on the command line share: an install tree with the emulator,
// the simulated tool, the guest image, a recording instance manager and machines with their disks, and
// the check that a name is refused with nothing touched inside or beside the installation. Each test
// program derives its class from this one and has the rows of names.

#include "calllogs.h"
#include "installtree.h"
#include "programrun.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QtTest>

class MachineNameTestBase : public QObject
{
    Q_OBJECT

private slots:
    void refusesMachineNamesThatAreNotPlainWords();

protected:
    // The rows' column: the name given with -vm.
    static void addColumns();
};

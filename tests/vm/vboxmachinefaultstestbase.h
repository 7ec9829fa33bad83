#pragma once

// Tool faults at a step of the machine's preparation, against the simulated VirtualBox tool: the data disk
// is never lost, and a fault the preparation cannot recover from is reported. The check of one row is
// shared; each program has its rows.

#include "vboxmachinetestbase.h"

class VBoxMachineFaultsTestBase : public VBoxMachineTestBase
{
    Q_OBJECT

private slots:
    void toolFaultsNeverCostTheDataDisk();

protected:
    // The rows' columns: the tool's rules (faults), the machine's settings file unreadable with its backup
    // intact (garbleSettings), and whether the preparation may recover (mayRecover; else the check must
    // report the failure).
    static void addColumns();
    // A rule that applies once.
    static QJsonArray once(QJsonObject rule);
};

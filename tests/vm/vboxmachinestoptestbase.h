#pragma once

// The stop at a quit, against the simulated VirtualBox tool: the quit powers the machine off and reads its
// state until an answer confirms the stop. The check of one row is shared; each program has its rows.

#include "vboxmachinetestbase.h"

class VBoxMachineStopTestBase : public VBoxMachineTestBase
{
    Q_OBJECT

private slots:
    // Rows: faults (the tool's rules while the quit runs), running (the machine runs when the quit
    // begins), confirmed (the quit may say STOP), stillRuns ("list runningvms" names the machine
    // afterwards), readings (showvminfo runs at the quit).
    void quitConfirmsTheStop();

protected:
    static void addColumns();
    // A rule that applies once.
    static QJsonArray once(QJsonObject rule);
    // An answer of showvminfo with `text` on its output.
    static QJsonObject answer(const QString &text, int exitCode = 0);
};

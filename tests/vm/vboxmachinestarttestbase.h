#pragma once

// The errors of a machine start, against the simulated VirtualBox tool: what the start returns, how often
// it runs startvm, the fallback it writes between the last two starts and the error it keeps. The check of
// one row is shared; each program has its rows.

#include "vboxmachinetestbase.h"

class VBoxMachineStartTestBase : public VBoxMachineTestBase
{
    Q_OBJECT

private slots:
    void startErrors();

protected:
    // The rows' columns: the tool's rules (faults), what the start returns (result), its startvm runs
    // (startRuns), whether it ends with VT-x on (withVt), the writes between the last two starts
    // (fallback) and a text the kept error must hold (errorText; empty: no error kept).
    static void addColumns();
    // startvm fails with `err` on its error output `times` times (0: every time).
    static QJsonObject startFails(const QString &err, int times);
    // The writes of the fallback without hardware virtualisation (20 % of 8192 MB, one processor).
    static Calls noVt();
    static QString loaderMismatch()
    {
        return QStringLiteral("{prog}: error: The native loader failed (VERR_LDR_MISMATCH_NATIVE)\n");
    }
};

#pragma once

// Quitting the emulator when the simulated VirtualBox tool refuses or fails the machine's power-off, run
// as the real program in a temporary install tree. The check of one row is shared; each program has its
// rows.

#include "startuptestbase.h"

class PowerOffTestBase : public StartupTestBase
{
    Q_OBJECT

public:
    // Tool time-outs of six seconds (more in the slower sanitizer build): every row starts the machine,
    // which waits for its guest, and a reading that hangs still costs one time-out only.
    PowerOffTestBase() { m_timeoutScale = 0.05; }

private slots:
    void refusedPowerOffAtQuit();

protected:
    // The rows' columns: what the tool answers at the quit (faults), what the machine is afterwards
    // (finalState), the last status word (lastWord), the showvminfo and controlvm runs in order
    // (quitCalls), and a line the log must hold (logLine; empty: none asked).
    static void addColumns();
    // The tool refuses the power-off `times` times (0: every time).
    static QJsonArray refusePowerOff(int times);
    // showvminfo answers `answer` `times` times (0: every time).
    static QJsonArray info(const QJsonObject &answer, int times);
    // The quit's runs with one power-off and with a second one after the first was not confirmed.
    static QStringList oneStop() { return {"showvminfo", "controlvm", "showvminfo"}; }
    static QStringList twoStops()
    {
        return {"showvminfo", "controlvm", "showvminfo", "controlvm", "showvminfo"};
    }
};

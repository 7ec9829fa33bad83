#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

typedef struct _XDisplay Display;

// The programs of a user's desktop around the one under test, run for real on the test's own X server:
// a window manager (openbox, fluxbox), a compositing manager (xcompmgr), a system-tray host (trayer).
// Each start waits for the program's own sign on the X server, with the generous bounds of testwaits.h;
// each program is owned: stop(), or the object going, ends it (SIGTERM, then SIGKILL when it lingers).

class DesktopProgram
{
public:
    DesktopProgram() = default;
    ~DesktopProgram();
    DesktopProgram(const DesktopProgram &) = delete;
    DesktopProgram &operator=(const DesktopProgram &) = delete;

    // Runs `program` (found on PATH) with `args`; false when it did not start.
    bool start(const QString &program, const QStringList &args = {});
    // Ends it: SIGTERM, then SIGKILL when it is still there after `graceMs`.
    void stop(int graceMs = 5000);
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }
    // For what a start needs beyond the above (its environment, where its error output goes).
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};

// A window manager: openbox (without its session manager) or fluxbox.
class WindowManager : public DesktopProgram
{
public:
    WindowManager() = default;
    ~WindowManager(); // ends the manager before its home goes
    // The manager a test runs under: ORV_TEST_WM (set by the test's CTest entry), else openbox.
    static QString chosen();
    // Gives the manager a home folder of its own for its settings (fluxbox writes a fresh set into its
    // home); false when the folder could not be made.
    bool useOwnHome();
    // Starts `name` and waits until it has published its check window on the root window.
    bool start(const QString &name = chosen(), int timeoutMs = 15000);
    // Waits until the manager shows its first virtual desktop and has at least `count` of them, asking
    // it for more (xdotool set_num_desktops) when it has fewer.
    bool waitForDesktops(int count);

private:
    std::unique_ptr<QTemporaryDir> m_home;
};

// A compositing manager: xcompmgr.
class CompositingManager : public DesktopProgram
{
public:
    // Starts it and waits until it holds the screen's compositing-manager selection.
    bool start(int timeoutMs = 10000);
};

// A system-tray host: trayer at the top right of the screen, 32 pixels high, as wide as the icons it holds,
// without the dock type (so that no window manager is needed to place it).
class TrayHost : public DesktopProgram
{
public:
    // Starts it and waits until its panel is mapped.
    bool start(int timeoutMs = 30000);
};

// What the X server says of the desktop's programs.
namespace DesktopState {
// Why a test of real windows among the desktop's `programs` (found on PATH) cannot run here: no X display,
// a program not installed, or a server without the XTest extension; empty when it can run.
QString missing(const QStringList &programs);
// The check window a window manager publishes on the root window as its own; 0 when none does.
unsigned long managerWindow(Display *display);
// A window manager has published its check window.
bool windowManagerRuns(Display *display);
// A compositing manager holds the default screen's selection (_NET_WM_CM_S<screen>).
bool compositorRuns(Display *display);
} // namespace DesktopState

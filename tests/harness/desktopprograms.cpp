/*
 * Runs real desktop programs on the test's X server and waits until each one shows itself there.
 * DesktopProgram owns a QProcess, starting it and ending it with SIGTERM, then SIGKILL. Each
 * subclass's start first launches the program, then opens a short-lived Connection and polls an
 * X-side condition with waitUntil: a root-window property, a selection owner or a mapped window.
 * DesktopState and the two root-property readers query the server directly, reading one item of a
 * root-window property and releasing Xlib's buffer afterwards.
 */
#include "desktopprograms.h"

#include "programrun.h"
#include "xtestinput.h"

#include <QProcessEnvironment>
#include <QStandardPaths>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// A connection of its own to the test's X server for the length of one wait.
class Connection
{
public:
    // XOpenDisplay(nullptr) connects to the server named by DISPLAY and returns null on failure,
    // which is why callers test display() before polling.
    Connection() : m_display(XOpenDisplay(nullptr)) {}
    ~Connection()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    // Copying is forbidden because two copies would close the same display twice.
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    Display *display() const { return m_display; }

private:
    Display *m_display;
};

// The first value of a CARDINAL property of the root window; -1 when it is not set.
long rootCardinal(Display *display, const char *property)
{
    // With only_if_exists set to True, an atom never interned comes back as None, so an unset
    // property reads as -1 without creating the atom.
    const Atom atom = XInternAtom(display, property, True);
    Atom type;
    int format;
    unsigned long items = 0, after;
    unsigned char *data = nullptr;
    long value = -1;
    // Only a reply holding exactly one CARDINAL item counts; Xlib hands back format-32 data as an
    // array of longs, hence the unsigned long read.
    if (atom != None &&
        XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 1, False, XA_CARDINAL, &type,
                           &format, &items, &after, &data) == Success &&
        data && items == 1)
        value = long(*reinterpret_cast<unsigned long *>(data));
    // The buffer is freed whenever Xlib returned one, even if the item count made the value
    // unusable.
    if (data)
        XFree(data);
    return value;
}

} // namespace

DesktopProgram::~DesktopProgram()
{
    // Ends the process here so it cannot outlive its owner.
    stop();
}

bool DesktopProgram::start(const QString &program, const QStringList &args)
{
    m_process.start(program, args);
    return m_process.waitForStarted();
}

void DesktopProgram::stop(int graceMs)
{
    // Nothing to do for a program that never started or has already exited.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // The whole stop can take up to twice graceMs, for example about 10 s with the default of
    // 5000.
    if (!m_process.waitForFinished(graceMs)) {
        m_process.kill();
        m_process.waitForFinished(graceMs);
    }
}

WindowManager::~WindowManager()
{
    stop();
}

QString WindowManager::chosen()
{
    // An unset ORV_TEST_WM gives openbox.
    return qEnvironmentVariable("ORV_TEST_WM", QStringLiteral("openbox"));
}

bool WindowManager::useOwnHome()
{
    // The folder lives as long as this object, and ~WindowManager stops the process before the
    // members, including m_home, are destroyed.
    m_home = std::make_unique<QTemporaryDir>();
    if (!m_home->isValid())
        return false;
    // Only HOME is replaced in the current environment; this has to happen before start() for the
    // process to receive it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home->path());
    process().setProcessEnvironment(env);
    return true;
}

bool WindowManager::start(const QString &name, int timeoutMs)
{
    // Only openbox gets --sm-disable; every other name starts with no arguments.
    const QStringList args =
        name == QLatin1String("openbox") ? QStringList{QStringLiteral("--sm-disable")} : QStringList();
    if (!DesktopProgram::start(name, args))
        return false;
    Connection x;
    // If no connection can be opened, start reports false, but the program keeps running until
    // stop() or destruction.
    return x.display() && waitUntil([&] { return DesktopState::windowManagerRuns(x.display()); }, timeoutMs);
}

bool WindowManager::waitForDesktops(int count)
{
    Connection x;
    // rootCardinal returns -1 until the property exists, so waiting for 0 also waits for the
    // manager to publish it.
    if (!x.display() ||
        !waitUntil([&] { return rootCardinal(x.display(), "_NET_CURRENT_DESKTOP") == 0; }, 15000))
        return false;
    if (rootCardinal(x.display(), "_NET_NUMBER_OF_DESKTOPS") >= count)
        return true;
    // QProcess::execute returns a negative value when xdotool cannot be run, so any nonzero result
    // means failure.
    if (QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("set_num_desktops"), QString::number(count)}) != 0)
        return false;
    // The request only takes effect once the manager acts on it, hence the second poll with its
    // own 5 s bound.
    return waitUntil([&] { return rootCardinal(x.display(), "_NET_NUMBER_OF_DESKTOPS") >= count; }, 5000);
}

bool CompositingManager::start(int timeoutMs)
{
    if (!DesktopProgram::start(QStringLiteral("xcompmgr")))
        return false;
    Connection x;
    return x.display() && waitUntil([&] { return DesktopState::compositorRuns(x.display()); }, timeoutMs);
}

bool TrayHost::start(int timeoutMs)
{
    if (!DesktopProgram::start(QStringLiteral("trayer"),
                               {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                QStringLiteral("right"), QStringLiteral("--widthtype"),
                                QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("32"),
                                QStringLiteral("--SetDockType"), QStringLiteral("false")}))
        return false;
    XTestInput x;
    // Succeeds once XTestInput lists at least one mapped window for trayer's process id.
    return waitUntil([&] { return !x.mappedWindowsOf(pid()).isEmpty(); }, timeoutMs);
}

namespace DesktopState {

QString missing(const QStringList &programs)
{
    // The checks run in a fixed order, and only the first unmet one is reported.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return QStringLiteral("needs an X display of the test's own");
    for (const QString &program : programs)
        if (QStandardPaths::findExecutable(program).isEmpty())
            return program + QStringLiteral(" is not installed (scripts/setup installs it)");
    // A temporary XTestInput is built only to probe for the extension.
    if (!XTestInput().isValid())
        return QStringLiteral("the X server has no XTest extension");
    return QString();
}

unsigned long managerWindow(Display *display)
{
    // Unlike rootCardinal, this interns the atom if it is missing and requires the property to be
    // of type WINDOW.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type;
    int format;
    unsigned long items = 0, after;
    unsigned char *data = nullptr;
    unsigned long window = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                           &items, &after, &data) == Success &&
        data && items == 1)
        window = *reinterpret_cast<unsigned long *>(data);
    if (data)
        XFree(data);
    return window;
}

bool windowManagerRuns(Display *display)
{
    return managerWindow(display) != 0;
}

bool compositorRuns(Display *display)
{
    // Example: on screen 0 the selection name is _NET_WM_CM_S0.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    return XGetSelectionOwner(display, XInternAtom(display, name.constData(), False)) != None;
}

} // namespace DesktopState

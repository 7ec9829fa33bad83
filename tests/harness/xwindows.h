#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

typedef struct _XDisplay Display;

// What the X server has of the programs' windows, asked of it directly: for the tests that run real
// programs on a real X server and find their windows as a user's eye does.
namespace XWindows {

// A connection of its own to the test's X server ($DISPLAY), closed when it goes; null when the server
// cannot be reached.
class Connection
{
public:
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    Display *display() const { return m_display; }

private:
    Display *m_display;
};

// While it stands, a request about a window that went meanwhile (other programs make and end windows all
// the time) is passed over instead of ending this process through Xlib's default error handler. Its
// end waits for the server's answers to what was asked before it puts the previous handler back.
class IgnoredErrors
{
public:
    explicit IgnoredErrors(Display *display);
    ~IgnoredErrors();
    IgnoredErrors(const IgnoredErrors &) = delete;
    IgnoredErrors &operator=(const IgnoredErrors &) = delete;

private:
    Display *m_display;
    void (*m_previous)(); // Xlib's XErrorHandler, kept in the one type every function pointer converts to
};

struct TopWindow
{
    unsigned long id = 0;
    QRect geometry;       // on the root window
    QString title;        // WM_NAME
    qint64 pid = 0;       // what its _NET_WM_PID names; 0 when it names none
    bool viewable = true; // mapped, with every ancestor mapped
};

// A property of 32-bit items of a window (a list of windows, atoms or numbers: "_NET_CLIENT_LIST",
// "_NET_WM_STATE", "_NET_CURRENT_DESKTOP"); empty when the window lacks it.
QList<unsigned long> listProperty(Display *display, unsigned long window, const char *property);
// Whether the window manager has `state` ("_NET_WM_STATE_ABOVE") on a client window.
bool hasState(Display *display, unsigned long window, const char *state);
// The root window's children as the server stacks them, bottom first.
QList<unsigned long> rootStacking(Display *display);
// The root window's child that holds `window` (its frame under a reparenting window manager); 0 when
// the window is gone.
unsigned long topLevelOf(Display *display, unsigned long window);
// The window's own contents over `area` (window coordinates; the whole window when `area` is null), read
// from the window and not from the screen: what its program drew into it, whatever a compositing manager
// has painted on the screen meanwhile (such a manager keeps every window's picture apart). Opaque RGB32,
// or ARGB32 with the window's own alpha for a window of depth 32; a null image when the window is not
// viewable, is gone, or `area` is not inside it.
QImage windowContents(Display *display, unsigned long window, const QRect &area = QRect());
// Which ICCCM WM_STATE the window manager gives a client window: 0 withdrawn, 1 normal, 3 iconic;
// -1 when the window has none (not managed).
long wmState(Display *display, unsigned long window);
// The process a window's _NET_WM_PID names; 0 when it names none.
qint64 pidOf(Display *display, unsigned long window);
// A window's WM_NAME; empty when it has none.
QString nameOf(Display *display, unsigned long window);
// The mapped top-level windows (the root window's viewable children: the frames under a reparenting
// window manager), bottom first.
QList<TopWindow> mappedTopWindows(Display *display);
// Those of them whose _NET_WM_PID is `pid`.
QList<TopWindow> mappedWindowsOf(Display *display, qint64 pid);
// The windows whose _NET_WM_PID is `pid` among those a window manager manages (its _NET_CLIENT_LIST),
// viewable or not, with their places on the screen: under a reparenting manager they are no longer
// top-level windows.
QList<TopWindow> clientWindowsOf(Display *display, qint64 pid);

} // namespace XWindows

#pragma once

#include "xwindows.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

typedef struct _XDisplay Display;

// Real input on the X server the tests run on, through the XTest extension: the events enter the
// server as a keyboard and a mouse would give them, and reach whichever program's window is under the
// pointer or has the focus. Each call is flushed to the server and synchronised with it.
class XTestInput
{
public:
    XTestInput();
    ~XTestInput();
    XTestInput(const XTestInput &) = delete;
    XTestInput &operator=(const XTestInput &) = delete;

    // The server has the XTest extension and the connection stands.
    bool isValid() const { return m_display && m_hasXTest; }

    using TopWindow = XWindows::TopWindow;
    // The mapped top-level windows whose _NET_WM_PID is `pid`.
    QList<TopWindow> mappedWindowsOf(qint64 pid) { return XWindows::mappedWindowsOf(m_display, pid); }
    // The viewable windows whose _NET_WM_PID is `pid` among those a window manager manages (its
    // _NET_CLIENT_LIST), with their places on the screen: under a reparenting manager they are no
    // longer top-level windows.
    QList<TopWindow> managedWindowsOf(qint64 pid);
    // All of the manager's windows of `pid`, viewable or not (unmapped on another desktop, minimised).
    QList<TopWindow> clientWindowsOf(qint64 pid) { return XWindows::clientWindowsOf(m_display, pid); }

    void moveTo(const QPoint &global);
    void button(int button, bool down);
    void click(int button);
    // A key by its X keysym name ("a", "Escape", "Control_L", "KP_Multiply").
    bool key(const QString &keysym, bool down);
    bool tap(const QString &keysym);
    // A key by its place on the keyboard, its X key code (the Linux input code plus 8), whatever the
    // layout makes of it.
    void keyAt(int xKeyCode, bool down);
    // Gives the keyboard focus to a window, as a window manager does on a click.
    void focus(unsigned long window);
    // Maps a plain window over `rect` and removes it again: the windows below get an expose.
    void exposeOver(const QRect &rect);
    // Whether Caps Lock is on in the server's keyboard state.
    bool capsLockOn();
    // Lets go every key and mouse button that is down in the server's state (whoever pressed it):
    // what a test left held does not reach into the next one.
    void letGoAll();
    // What another client's grab leaves of the keyboard: "free", or why a grab of it fails now
    // ("grabbed", "frozen"); a moment's grab of the test's own, let go at once.
    QString keyboardState();
    void sync();

private:
    Display *m_display = nullptr;
    bool m_hasXTest = false;
};

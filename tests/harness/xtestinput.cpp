/*
 * Sends fake keyboard and mouse input through the XTest extension over one X connection, opened at
 * construction, and reads the server's keyboard, pointer and window state over that same
 * connection. Each input call ends in sync(), which waits until the server has handled the
 * request, so a test's next check already sees its effect. Window lists come from XWindows, and
 * managedWindowsOf narrows them to the viewable ones.
 */
#include "xtestinput.h"

#include <algorithm>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// XOpenDisplay(nullptr) takes the display from DISPLAY; when it fails, m_display stays null and
// isValid is false.
XTestInput::XTestInput() : m_display(XOpenDisplay(nullptr))
{
    if (!m_display)
        return;
    int event = 0, error = 0, major = 0, minor = 0;
    // Only the returned flag is kept: it tells whether the server offers XTest at all.
    m_hasXTest = XTestQueryExtension(m_display, &event, &error, &major, &minor);
}

XTestInput::~XTestInput()
{
    if (m_display)
        XCloseDisplay(m_display);
}

void XTestInput::sync()
{
    XSync(m_display, False);
}

QList<XTestInput::TopWindow> XTestInput::managedWindowsOf(qint64 pid)
{
    QList<TopWindow> windows = clientWindowsOf(pid);
    windows.erase(
        std::remove_if(windows.begin(), windows.end(), [](const TopWindow &w) { return !w.viewable; }),
        windows.end());
    return windows;
}

void XTestInput::moveTo(const QPoint &global)
{
    // Screen -1 moves the pointer on the screen it is already on, to absolute root coordinates.
    XTestFakeMotionEvent(m_display, -1, global.x(), global.y(), CurrentTime);
    sync();
}

void XTestInput::button(int button, bool down)
{
    XTestFakeButtonEvent(m_display, static_cast<unsigned>(button), down ? True : False, CurrentTime);
    sync();
}

void XTestInput::click(int b)
{
    button(b, true);
    button(b, false);
}

bool XTestInput::key(const QString &keysym, bool down)
{
    // An unknown keysym name gives NoSymbol and sends no event.
    const KeySym sym = XStringToKeysym(keysym.toLatin1().constData());
    if (sym == NoSymbol)
        return false;
    const KeyCode code = XKeysymToKeycode(m_display, sym);
    // Key code 0 means no key of the current layout yields this keysym.
    if (code == 0)
        return false;
    XTestFakeKeyEvent(m_display, code, down ? True : False, CurrentTime);
    sync();
    return true;
}

bool XTestInput::tap(const QString &keysym)
{
    // The release is sent only when the press went out, so a key is never let go that was not
    // pressed here.
    return key(keysym, true) && key(keysym, false);
}

void XTestInput::keyAt(int xKeyCode, bool down)
{
    XTestFakeKeyEvent(m_display, static_cast<unsigned int>(xKeyCode), down ? True : False, CurrentTime);
    sync();
}

void XTestInput::focus(unsigned long window)
{
    XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
    sync();
}

void XTestInput::exposeOver(const QRect &rect)
{
    const Window cover = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), rect.x(), rect.y(),
                                             static_cast<unsigned>(rect.width()),
                                             static_cast<unsigned>(rect.height()), 0, 0, 0);
    XSetWindowAttributes attributes;
    // Override-redirect keeps the window manager from placing or framing the cover, so it lies
    // exactly over `rect`.
    attributes.override_redirect = True;
    XChangeWindowAttributes(m_display, cover, CWOverrideRedirect, &attributes);
    XMapRaised(m_display, cover);
    // The map must reach the server before the destroy, or the windows below never get covered and
    // so get no expose.
    sync();
    XDestroyWindow(m_display, cover);
    sync();
}

bool XTestInput::capsLockOn()
{
    unsigned state = 0;
    // A failed query reads as Caps Lock off.
    if (XkbGetIndicatorState(m_display, XkbUseCoreKbd, &state) != Success)
        return false;
    return state & 1u;
}

void XTestInput::letGoAll()
{
    // XQueryKeymap sets one bit per key code, eight codes per byte: code 38 is bit 6 of byte 4. X
    // key codes start at 8.
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    for (int code = 8; code < 256; ++code) {
        if ((keys[code / 8] >> (code % 8)) & 1)
            XTestFakeKeyEvent(m_display, static_cast<unsigned int>(code), False, CurrentTime);
    }
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rootX, &rootY, &x, &y, &mask);
    // Only buttons 1 to 5 have pointer masks, so only they are let go.
    const unsigned int buttonMasks[] = {Button1Mask, Button2Mask, Button3Mask, Button4Mask, Button5Mask};
    for (unsigned int b = 0; b < 5; ++b) {
        if (mask & buttonMasks[b])
            XTestFakeButtonEvent(m_display, b + 1, False, CurrentTime);
    }
    sync();
}

QString XTestInput::keyboardState()
{
    // The grab succeeds only while no other client holds the keyboard; it is let go at once.
    const int status = XGrabKeyboard(m_display, DefaultRootWindow(m_display), False, GrabModeAsync,
                                     GrabModeAsync, CurrentTime);
    if (status == GrabSuccess) {
        XUngrabKeyboard(m_display, CurrentTime);
        sync();
        return QStringLiteral("free");
    }
    return status == AlreadyGrabbed ? QStringLiteral("grabbed")
           : status == GrabFrozen   ? QStringLiteral("frozen")
                                    : QStringLiteral("status %1").arg(status);
}

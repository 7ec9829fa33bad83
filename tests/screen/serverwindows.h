#pragma once

// What the X server has of a program's windows, for the tests that run the real program on an X server of
// their own. Header only (the tests link Xlib themselves).

#include <QRect>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace ServerWindows {

// The largest viewable child window of `window` on the root window: "showWindow" of the Android window
// (the render library draws the picture into a child of it).
inline QRect largestChild(Display *display, unsigned long window)
{
    QRect best;
    const XErrorHandler previous = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) && children) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes a;
            Window child;
            int x = 0, y = 0;
            if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable &&
                XTranslateCoordinates(display, children[i], root, 0, 0, &x, &y, &child) &&
                a.width * a.height > best.width() * best.height())
                best = QRect(x, y, a.width, a.height);
        }
        XFree(children);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    return best;
}

// A window manager has published its check window on the root window.
inline bool windowManagerRuns(Display *display)
{
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type;
    int format;
    unsigned long items = 0, after;
    unsigned char *data = nullptr;
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                          &type, &format, &items, &after, &data) == Success &&
                       items == 1;
    if (data)
        XFree(data);
    return found;
}

} // namespace ServerWindows

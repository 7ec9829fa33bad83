#pragma once

// What the X server has of a program's windows, for the tests that run the real program on an X server of
// their own. Header only (the tests link Xlib themselves).

#include <QRect>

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

} // namespace ServerWindows

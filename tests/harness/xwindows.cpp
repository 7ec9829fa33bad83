/*
 * Asks the X server about windows directly through Xlib, on a Display the caller owns: property
 * lists, stacking order, WM_STATE, pid, name and pixels of a window, and the windows that belong
 * to a pid. Each function frees what Xlib hands back before it returns. Queries on windows that
 * may go meanwhile run inside an IgnoredErrors, which puts a handler returning 0 in place and, on
 * its end, syncs so that errors of its requests arrive while it still stands. mappedWindowsOf
 * filters mappedTopWindows by pid. clientWindowsOf walks the manager's _NET_CLIENT_LIST instead
 * and places each window on the root.
 */
#include "xwindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace XWindows {

// XOpenDisplay(nullptr) takes the server from $DISPLAY and gives null when it cannot connect;
// display() hands that null on.
Connection::Connection() : m_display(XOpenDisplay(nullptr)) {}

Connection::~Connection()
{
    if (m_display)
        XCloseDisplay(m_display);
}

IgnoredErrors::IgnoredErrors(Display *display)
    : m_display(display),
      m_previous(reinterpret_cast<void (*)()>(XSetErrorHandler([](Display *, XErrorEvent *) { return 0; })))
{
}

IgnoredErrors::~IgnoredErrors()
{
    // Errors of requests made while this object stood reach the client only once the server
    // answers; without the sync they would reach the restored handler.
    XSync(m_display, False);
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(m_previous));
}

QList<unsigned long> listProperty(Display *display, unsigned long window, const char *property)
{
    QList<unsigned long> out;
    // With only_if_exists True, a name the server has never interned gives None: no window can
    // carry the property, so no request is made.
    const Atom atom = XInternAtom(display, property, True);
    Atom type;
    int format;
    unsigned long items = 0, after;
    unsigned char *data = nullptr;
    // Reads at most 1024 items (the length counts 32-bit units); anything but format 32 leaves the
    // list empty.
    if (atom != None &&
        XGetWindowProperty(display, window, atom, 0, 1024, False, AnyPropertyType, &type, &format, &items,
                           &after, &data) == Success &&
        data && format == 32) {
        // Xlib hands format-32 items as C longs, so each item takes one unsigned long even where a
        // long is 8 bytes.
        const auto *list = reinterpret_cast<unsigned long *>(data);
        for (unsigned long i = 0; i < items; ++i)
            out << list[i];
    }
    if (data)
        XFree(data);
    return out;
}

bool hasState(Display *display, unsigned long window, const char *state)
{
    const Atom wanted = XInternAtom(display, state, True);
    if (wanted == None)
        return false;
    const IgnoredErrors ignored(display);
    // A window that went meanwhile gives an empty list here, so the answer is false.
    return listProperty(display, window, "_NET_WM_STATE").contains(wanted);
}

QList<unsigned long> rootStacking(Display *display)
{
    QList<unsigned long> order;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // XQueryTree lists the children bottom first, the order kept here.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) && children) {
        for (unsigned int i = 0; i < count; ++i)
            order << children[i];
        XFree(children);
    }
    return order;
}

QImage windowContents(Display *display, unsigned long window, const QRect &area)
{
    const IgnoredErrors ignored(display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return QImage();
    const QRect whole(0, 0, attributes.width, attributes.height);
    const QRect part = area.isNull() ? whole : area;
    // The area must lie wholly inside the window: for a 100x50 window, (90,0) of size 20x10
    // reaches x=109 and gives a null image.
    if (part.isEmpty() || !whole.contains(part))
        return QImage();
    XImage *image = XGetImage(display, window, part.x(), part.y(), static_cast<unsigned>(part.width()),
                              static_cast<unsigned>(part.height()), AllPlanes, ZPixmap);
    if (!image)
        return QImage();
    const bool alpha = attributes.depth == 32;
    QImage picture(part.size(), alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // Without alpha, the top byte is set so that every pixel is opaque.
            picture.setPixel(x, y, static_cast<QRgb>(alpha ? pixel : pixel | 0xff000000UL));
        }
    XDestroyImage(image);
    return picture;
}

long wmState(Display *display, unsigned long window)
{
    const Atom atom = XInternAtom(display, "WM_STATE", True);
    if (atom == None)
        return -1;
    const IgnoredErrors ignored(display);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    long state = -1;
    // Asks for two items of type WM_STATE; only the first, the state, is read.
    if (XGetWindowProperty(display, window, atom, 0, 2, False, atom, &type, &format, &items, &after, &data) ==
            Success &&
        data && format == 32 && items >= 1)
        state = *reinterpret_cast<long *>(data);
    if (data)
        XFree(data);
    return state;
}

unsigned long topLevelOf(Display *display, unsigned long window)
{
    const IgnoredErrors ignored(display);
    Window current = window;
    // Walks up at most 16 parents. A client under a frame: client's parent is the frame, whose
    // parent is the root, so the frame is returned. The root itself has no parent, so the loop
    // ends and the function gives 0.
    for (int depth = 0; depth < 16 && current; ++depth) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, current, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        if (parent == root)
            return current;
        current = parent;
    }
    return 0;
}

qint64 pidOf(Display *display, unsigned long window)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None)
        return 0;
    Atom type;
    int format;
    unsigned long items = 0, after;
    unsigned char *data = nullptr;
    qint64 pid = 0;
    // A property of a type other than CARDINAL comes back without items, which leaves pid at 0.
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data && items == 1)
        pid = static_cast<qint64>(*reinterpret_cast<unsigned long *>(data));
    if (data)
        XFree(data);
    return pid;
}

QString nameOf(Display *display, unsigned long window)
{
    char *name = nullptr;
    QString title;
    if (XFetchName(display, window, &name) && name) {
        // WM_NAME is taken in the local 8-bit encoding.
        title = QString::fromLocal8Bit(name);
        XFree(name);
    }
    return title;
}

QList<TopWindow> mappedTopWindows(Display *display)
{
    QList<TopWindow> windows;
    const IgnoredErrors ignored(display);
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    // root serves as both the window asked about and the place of the answer.
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            windows.append({children[i],
                            QRect(attributes.x, attributes.y, attributes.width, attributes.height),
                            nameOf(display, children[i]), pidOf(display, children[i]), true});
        }
        if (children)
            XFree(children);
    }
    return windows;
}

QList<TopWindow> mappedWindowsOf(Display *display, qint64 pid)
{
    QList<TopWindow> windows;
    // A pid of 0 means no _NET_WM_PID, so such windows are never matched.
    if (pid <= 0)
        return windows;
    for (const TopWindow &w : mappedTopWindows(display))
        if (w.pid == pid)
            windows.append(w);
    return windows;
}

QList<TopWindow> clientWindowsOf(Display *display, qint64 pid)
{
    QList<TopWindow> windows;
    if (pid <= 0)
        return windows;
    const IgnoredErrors ignored(display);
    const Window root = DefaultRootWindow(display);
    const Atom listAtom = XInternAtom(display, "_NET_CLIENT_LIST", True);
    Atom type;
    int format;
    unsigned long items = 0, after;
    unsigned char *data = nullptr;
    if (listAtom != None &&
        XGetWindowProperty(display, root, listAtom, 0, 1024, False, XA_WINDOW, &type, &format, &items, &after,
                           &data) == Success &&
        data) {
        const auto *list = reinterpret_cast<Window *>(data);
        for (unsigned long i = 0; i < items; ++i) {
            if (pidOf(display, list[i]) != pid)
                continue;
            XWindowAttributes attributes;
            Window child;
            int x = 0, y = 0;
            // The position is translated to root coordinates, because under a reparenting manager
            // attributes.x and attributes.y are relative to the frame.
            if (XGetWindowAttributes(display, list[i], &attributes) &&
                XTranslateCoordinates(display, list[i], root, 0, 0, &x, &y, &child))
                windows.append({list[i], QRect(x, y, attributes.width, attributes.height),
                                nameOf(display, list[i]), pid, attributes.map_state == IsViewable});
        }
    }
    if (data)
        XFree(data);
    return windows;
}

} // namespace XWindows

#include "x11display.h"

#include <QByteArray>

#include <X11/Xlib.h>

namespace {

// The toolkit's own connection, when the program handed it over before the first request.
Display *s_shared = nullptr;

Display *display()
{
    // The toolkit's connection when shared, else one opened on first use; kept for the life of the
    // process; null without an X server.
    static Display *const d = [] {
        if (s_shared)
            return s_shared;
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return static_cast<Display *>(nullptr);
        return XOpenDisplay(nullptr);
    }();
    return d;
}

} // namespace

namespace X11Display {

void useConnection(void *toolkitDisplay)
{
    s_shared = static_cast<Display *>(toolkitDisplay);
}

void *connection()
{
    return display();
}

bool compositingManagerRunning()
{
    Display *d = display();
    if (!d)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(d));
    const Atom selection = XInternAtom(d, name.constData(), False);
    return XGetSelectionOwner(d, selection) != None;
}

bool keyDown(unsigned int keyCode)
{
    Display *d = display();
    if (!d || keyCode > 255)
        return false;
    char keys[32];
    XQueryKeymap(d, keys);
    return (keys[keyCode / 8] >> (keyCode % 8)) & 1;
}

int extensionOpcode(const char *name)
{
    Display *d = display();
    int opcode = 0, event = 0, error = 0;
    if (!d || !XQueryExtension(d, name, &opcode, &event, &error))
        return 0;
    return opcode;
}

QVector<unsigned long> rootChildren(void *display)
{
    auto *d = static_cast<Display *>(display);
    QVector<unsigned long> out;
    Window root = 0, parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) && children) {
        out.reserve(static_cast<int>(count));
        for (unsigned int i = 0; i < count; ++i)
            out.append(children[i]);
    }
    if (children)
        XFree(children);
    return out;
}

unsigned long rootChildOf(void *display, unsigned long window)
{
    auto *d = static_cast<Display *>(display);
    const Window rootWindow = DefaultRootWindow(d);
    // A frame is a few windows deep at most; the bound keeps a broken tree from looping.
    Window current = window;
    for (int depth = 0; depth < 16 && current; ++depth) {
        Window root = 0, parent = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, current, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == rootWindow)
            return current;
        current = parent;
    }
    return 0;
}

} // namespace X11Display

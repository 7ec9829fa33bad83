/*
 * Test helpers that find, name, capture and close top-level X11 windows. Each function opens its
 * own XWindows::Connection and gives an empty result (0, empty string, null image or false) when
 * there is no display. findWindowOf walks the mapped top windows and matches each one by the
 * process's name from /proc, an optional pid and an optional title, which it reads through
 * title().
 */
#include "x11windows.h"

#include "xwindows.h"

#include <QFile>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

QString programOf(unsigned long pid)
{
    // The kernel's short command name of the process; trimming drops its trailing newline, and an
    // entry that cannot be opened gives an empty string.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
}

} // namespace

unsigned long X11Windows::findWindowOf(const QString &program, const QString &title, qint64 pid)
{
    const XWindows::Connection x;
    if (!x.display())
        return 0;
    for (const XWindows::TopWindow &w : XWindows::mappedTopWindows(x.display())) {
        // Windows with no known pid are skipped; a pid argument of 0 or an empty title drops that
        // condition.
        if (w.pid && programOf(static_cast<unsigned long>(w.pid)) == program && (pid == 0 || w.pid == pid) &&
            (title.isEmpty() || X11Windows::title(w.id) == title))
            return w.id;
    }
    return 0;
}

QString X11Windows::title(unsigned long window)
{
    const XWindows::Connection x;
    Display *display = x.display();
    if (!display)
        return QString();
    const XWindows::IgnoredErrors ignored(display);
    QString text;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    // The length is counted in 32-bit units, so at most 4096 bytes of the name are read; only
    // 8-bit data is decoded as UTF-8.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 8)
        text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(count));
    if (data)
        XFree(data);
    // Without a usable _NET_WM_NAME the title comes from XWindows::nameOf.
    return text.isEmpty() ? XWindows::nameOf(display, window) : text;
}

QImage X11Windows::grab(unsigned long window)
{
    const XWindows::Connection x;
    Display *display = x.display();
    if (!display)
        return QImage();
    QImage picture;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes)) {
        XImage *image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image) {
            picture = QImage(attributes.width, attributes.height, QImage::Format_RGB32);
            for (int y = 0; y < attributes.height; ++y)
                for (int x = 0; x < attributes.width; ++x)
                    picture.setPixel(x, y, static_cast<QRgb>(XGetPixel(image, x, y)) | 0xff000000u);
            XDestroyImage(image);
        }
    }
    return picture;
}

bool X11Windows::close(unsigned long window)
{
    const XWindows::Connection x;
    Display *display = x.display();
    if (!display)
        return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // True only means the WM_DELETE_WINDOW message was sent; the window's client decides whether
    // it closes. The flush pushes the request out before returning.
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    XFlush(display);
    return sent;
}

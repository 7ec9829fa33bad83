/*
 * Watches the compositing-manager selection, the restacking of the root's children and the current
 * desktop over an Xlib connection of its own, and turns them into signals. The constructor selects
 * the events, and a socket notifier on the connection calls readEvents. readEvents drains Xlib's
 * queue, folds each kind of event into one flag and emits each signal at most once per batch. The
 * constructor, readEvents and the window methods end with readQueuedLater, because events read off
 * the socket during a round trip stay in Xlib's queue, where the notifier does not see them.
 */
#include "x11desktopwatch.h"

#include "x11display.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QVariant>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

namespace {

// The program's windows are X windows only on the X platform plugin (not offscreen).
bool windowsAreX()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && app->property("platformName").toString() == QLatin1String("xcb") &&
           !qEnvironmentVariableIsEmpty("DISPLAY");
}

// Installed around requests on windows that may be gone, so that a BadWindow or BadMatch passes
// silently instead of reaching Xlib's default handler, which ends the process.
int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

X11DesktopWatch::X11DesktopWatch(QObject *parent) : QObject(parent)
{
    if (!windowsAreX())
        return;
    // A connection of its own keeps the events selected here away from the toolkit's; without X,
    // m_display stays null and the watch reports nothing.
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return;
    m_display = display;
    const Window root = DefaultRootWindow(display);
    // On screen 0 the name is _NET_WM_CM_S0.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    m_selection = XInternAtom(display, name.constData(), False);
    int error = 0;
    int major = 5, minor = 0;
    // The server speaks XFixes to a client only after the version is agreed.
    if (XFixesQueryExtension(display, &m_fixesEventBase, &error) &&
        XFixesQueryVersion(display, &major, &minor))
        XFixesSelectSelectionInput(display, root, m_selection,
                                   XFixesSetSelectionOwnerNotifyMask |
                                       XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    else
        m_fixesEventBase = 0;
    // Restacking, mapping and unmapping of the root's children (frames, or windows without a manager),
    // and the root's properties (the desktop shown).
    m_currentDesktop = XInternAtom(display, "_NET_CURRENT_DESKTOP", False);
    XSelectInput(display, root, SubstructureNotifyMask | PropertyChangeMask);
    // Read once here; after this, only selection events change it, so without XFixes it keeps this
    // first value.
    m_running = XGetSelectionOwner(display, m_selection) != None;
    XFlush(display);
    m_notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11DesktopWatch::readEvents);
    // The round trip of XGetSelectionOwner may already have queued events that the notifier would
    // never announce.
    readQueuedLater();
}

X11DesktopWatch::~X11DesktopWatch()
{
    // The notifier goes before the descriptor it watches is closed with the connection.
    delete m_notifier;
    if (m_display)
        XCloseDisplay(static_cast<Display *>(m_display));
}

bool X11DesktopWatch::compositingManagerRunning() const
{
    return m_running;
}

void X11DesktopWatch::readEvents()
{
    auto *display = static_cast<Display *>(m_display);
    bool restacked = false;
    bool ownerEvent = false;
    bool switched = false;
    // XPending flushes and reads what the socket holds, so the loop empties both the socket and
    // Xlib's queue.
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (m_fixesEventBase && event.type == m_fixesEventBase + XFixesSelectionNotify)
            ownerEvent = true;
        else if (event.type == ConfigureNotify || event.type == MapNotify || event.type == UnmapNotify ||
                 event.type == CirculateNotify || event.type == ReparentNotify || event.type == CreateNotify)
            restacked = true;
        else if (event.type == PropertyNotify && event.xproperty.atom == m_currentDesktop)
            switched = true;
    }
    if (ownerEvent) {
        // Asked again rather than read from the event: of several changes queued, the last one counts.
        const bool running = XGetSelectionOwner(display, m_selection) != None;
        // Only a real change is signalled: one owner replacing another keeps running true and
        // emits nothing.
        if (running != m_running) {
            m_running = running;
            emit compositingChanged(running);
        }
    }
    // Many restacking events in one batch give a single stackingChanged.
    if (restacked)
        emit stackingChanged();
    if (switched)
        emit currentDesktopChanged();
    readQueuedLater();
}

void X11DesktopWatch::readQueuedLater()
{
    // Events that a round trip (here or in a receiver of the signals) read off the socket wait in
    // Xlib's queue, where the socket's notifier does not see them.
    if (m_display && XEventsQueued(static_cast<Display *>(m_display), QueuedAlready) > 0)
        QMetaObject::invokeMethod(this, &X11DesktopWatch::readEvents, Qt::QueuedConnection);
}

bool X11DesktopWatch::isDirectlyAbove(unsigned long window, unsigned long owner)
{
    if (!m_display || !window || !owner)
        return false;
    auto *display = static_cast<Display *>(m_display);
    // The handler is process-wide; the previous one comes back only after XSync, once the server
    // has answered every request made here.
    const XErrorHandler previous = XSetErrorHandler(ignoreErrors);
    const unsigned long frame = X11Display::rootChildOf(display, owner);
    const QVector<unsigned long> order = X11Display::rootChildren(display);
    XSync(display, False);
    XSetErrorHandler(previous);
    readQueuedLater();
    // Bottom first: for order [A, F, W] with F the frame, F is at 1 and W at 2, so W is directly
    // above.
    const int at = order.indexOf(frame);
    return frame && at >= 0 && at + 1 < order.size() && order.at(at + 1) == window;
}

void X11DesktopWatch::stackDirectlyAbove(unsigned long window, unsigned long owner)
{
    if (!m_display || !window || !owner)
        return;
    auto *display = static_cast<Display *>(m_display);
    const XErrorHandler previous = XSetErrorHandler(ignoreErrors);
    const unsigned long frame = X11Display::rootChildOf(display, owner);
    const QVector<unsigned long> order = X11Display::rootChildren(display);
    const int at = order.indexOf(frame);
    // No request is sent when the window is already in place, so no restacking event comes back as
    // a stackingChanged.
    if (frame && at >= 0 && !(at + 1 < order.size() && order.at(at + 1) == window)) {
        XWindowChanges changes = {};
        changes.sibling = frame;
        changes.stack_mode = Above;
        // Sibling plus Above puts the window just over the frame; an override-redirect window's
        // configure goes straight to the server.
        XConfigureWindow(display, window, CWSibling | CWStackMode, &changes);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    readQueuedLater();
}

void X11DesktopWatch::clearInputShape(unsigned long window)
{
    if (!m_display || !window)
        return;
    auto *display = static_cast<Display *>(m_display);
    int eventBase = 0, errorBase = 0;
    // Without the Shape extension the window keeps its input shape.
    if (!XShapeQueryExtension(display, &eventBase, &errorBase))
        return;
    const XErrorHandler previous = XSetErrorHandler(ignoreErrors);
    // Zero rectangles set with ShapeSet make the input region empty.
    XShapeCombineRectangles(display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XSync(display, False);
    XSetErrorHandler(previous);
    readQueuedLater();
}

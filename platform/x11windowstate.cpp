#include "x11windowstate.h"

#include "x11display.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVector>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace {

// Whether the program's windows are X windows: its GUI runs on the X platform plugin (and not, for
// instance, offscreen, where window ids are no X ids).
bool windowsAreX()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && app->property("platformName").toString() == QLatin1String("xcb") &&
           !qEnvironmentVariableIsEmpty("DISPLAY");
}

// The process's connection for requests (shared with X11Display), opened on first use and kept for the
// process's life (X closes it with the process).
Display *connection()
{
    return windowsAreX() ? static_cast<Display *>(X11Display::connection()) : nullptr;
}

// The lock keys' modifiers (Caps Lock, Num Lock) must not keep a grabbed combination from matching.
const unsigned int kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

// Whether server time `a` comes after `b` (the 32-bit millisecond clock wraps every 49.7 days).
bool later(unsigned long a, unsigned long b)
{
    return static_cast<qint32>(static_cast<quint32>(a) - static_cast<quint32>(b)) > 0;
}

int s_grabError = 0;
int recordGrabError(Display *, XErrorEvent *event)
{
    s_grabError = event->error_code;
    return 0;
}

} // namespace

namespace X11WindowState {

bool available()
{
    return connection() != nullptr;
}

// Asks the window manager to add or remove up to two states of a mapped window.
void changeState(unsigned long window, bool add, const char *first, const char *second)
{
    Display *display = connection();
    if (!display || !window)
        return;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = add ? 1 : 0; // _NET_WM_STATE_ADD or _NET_WM_STATE_REMOVE
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, first, False));
    event.xclient.data.l[2] = second ? static_cast<long>(XInternAtom(display, second, False)) : 0;
    event.xclient.data.l[3] = 1; // from an application
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(display);
}

void setKeptAbove(unsigned long window, bool above)
{
    changeState(window, above, "_NET_WM_STATE_ABOVE", nullptr);
}

void setTransientFor(unsigned long window, unsigned long owner)
{
    Display *display = connection();
    if (!display || !window || !owner)
        return;
    const XErrorHandler previous = XSetErrorHandler(ignoreErrors);
    XSetTransientForHint(display, window, owner);
    XSync(display, False);
    XSetErrorHandler(previous);
}

bool rootPosition(unsigned long window, QPoint *position)
{
    QRect geometry;
    if (!rootGeometry(window, &geometry))
        return false;
    *position = geometry.topLeft();
    return true;
}

bool rootGeometry(unsigned long window, QRect *geometry)
{
    Display *display = connection();
    if (!display || !window)
        return false;
    const XErrorHandler previous = XSetErrorHandler(ignoreErrors);
    int x = 0;
    int y = 0;
    Window child = 0;
    XWindowAttributes attributes;
    const bool ok = XGetWindowAttributes(display, window, &attributes) &&
                    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (ok)
        *geometry = QRect(x, y, attributes.width, attributes.height);
    return ok;
}

void moveOnRoot(unsigned long window, const QPoint &position)
{
    Display *display = connection();
    if (!display || !window)
        return;
    const XErrorHandler previous = XSetErrorHandler(ignoreErrors);
    XMoveWindow(display, window, position.x(), position.y());
    XSync(display, False);
    XSetErrorHandler(previous);
}

QRect placeInsideAnother(unsigned long window)
{
    Display *display = connection();
    if (!display || !window)
        return QRect();
    const XErrorHandler previous = XSetErrorHandler(ignoreErrors);
    QRect place;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    XWindowAttributes attributes;
    int x = 0;
    int y = 0;
    Window child = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) && parent != root &&
        XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
        XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child))
        place = QRect(x, y, attributes.width, attributes.height);
    if (children)
        XFree(children);
    XSync(display, False);
    XSetErrorHandler(previous);
    return place;
}

namespace {

// A 32-bit property's first value; false when the window has none of that type.
bool cardinalProperty(Display *display, Window window, const char *name, Atom wantedType, long *value)
{
    const Atom property = XInternAtom(display, name, True);
    if (property == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, window, property, 0, 1, False, wantedType, &type, &format, &items, &after,
                           &data) == Success &&
        data && format == 32 && items >= 1 && type == wantedType) {
        *value = *reinterpret_cast<long *>(data);
        found = true;
    }
    if (data)
        XFree(data);
    return found;
}

constexpr long kAllDesktops = 0xFFFFFFFFL;

} // namespace

bool shownOnDesktop(unsigned long window)
{
    Display *display = connection();
    if (!display)
        return true;
    if (!window)
        return false;
    const XErrorHandler previous = XSetErrorHandler(ignoreErrors);
    XWindowAttributes attributes;
    bool shown = XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
    long state = 0;
    // WM_STATE: 3 is IconicState.
    const Atom wmState = XInternAtom(display, "WM_STATE", True);
    if (shown && wmState != None && cardinalProperty(display, window, "WM_STATE", wmState, &state) &&
        state == 3)
        shown = false;
    long desktop = -1;
    long current = -1;
    if (shown && cardinalProperty(display, window, "_NET_WM_DESKTOP", XA_CARDINAL, &desktop) &&
        (desktop & kAllDesktops) != kAllDesktops &&
        cardinalProperty(display, DefaultRootWindow(display), "_NET_CURRENT_DESKTOP", XA_CARDINAL, &current))
        shown = desktop == current;
    XSync(display, False);
    XSetErrorHandler(previous);
    return shown;
}

bool hiddenByWindowManager(unsigned long window)
{
    Display *display = connection();
    if (!display || !window)
        return false;
    const XErrorHandler previous = XSetErrorHandler(ignoreErrors);
    bool hidden = false;
    long state = 0;
    const Atom wmState = XInternAtom(display, "WM_STATE", True);
    // WM_STATE: 1 is NormalState, 3 IconicState; without it (or withdrawn) the manager has not taken the
    // window on yet.
    if (wmState != None && cardinalProperty(display, window, "WM_STATE", wmState, &state) && state != 0) {
        hidden = state == 3;
        long desktop = -1;
        long current = -1;
        if (!hidden && cardinalProperty(display, window, "_NET_WM_DESKTOP", XA_CARDINAL, &desktop) &&
            (desktop & kAllDesktops) != kAllDesktops &&
            cardinalProperty(display, DefaultRootWindow(display), "_NET_CURRENT_DESKTOP", XA_CARDINAL,
                             &current))
            hidden = desktop != current;
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    return hidden;
}

bool stackedAbove(unsigned long upper, unsigned long lower)
{
    Display *display = connection();
    if (!display || !upper || !lower)
        return false;
    const XErrorHandler previous = XSetErrorHandler(ignoreErrors);
    const unsigned long upperChild = X11Display::rootChildOf(display, upper);
    const unsigned long lowerChild = X11Display::rootChildOf(display, lower);
    // The root's children come bottom first.
    const QVector<unsigned long> order = upperChild && lowerChild && upperChild != lowerChild
                                             ? X11Display::rootChildren(display)
                                             : QVector<unsigned long>();
    XSync(display, False);
    XSetErrorHandler(previous);
    const int upperAt = order.indexOf(upperChild);
    const int lowerAt = order.indexOf(lowerChild);
    return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
}

bool giveKeyboard(unsigned long window)
{
    Display *display = connection();
    if (!display || !window)
        return false;
    const XErrorHandler previous = XSetErrorHandler(ignoreErrors);
    XWindowAttributes attributes;
    bool viewable = XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
    // Unmapped in between (a desktop switch): the server answers BadMatch and the focus stays where it is.
    if (viewable)
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    XSetErrorHandler(previous);
    return viewable;
}

bool keyboardWithNoWindow()
{
    Display *display = connection();
    if (!display)
        return false;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus == None || focus == PointerRoot || focus == DefaultRootWindow(display);
}

bool keyboardIn(unsigned long window)
{
    Display *display = connection();
    if (!display || !window)
        return false;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot)
        return false;
    const XErrorHandler previous = XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(display);
    bool inside = false;
    // Up from the focus to the root: a window destroyed meanwhile ends the walk (the query fails).
    for (Window w = focus; w && w != root;) {
        if (w == window) {
            inside = true;
            break;
        }
        Window rootReturn = 0, parent = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, w, &rootReturn, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        w = parent;
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    return inside;
}

long desktopOf(unsigned long window)
{
    Display *display = connection();
    if (!display || !window)
        return -1;
    const XErrorHandler previous = XSetErrorHandler(ignoreErrors);
    long desktop = -1;
    if (cardinalProperty(display, window, "_NET_WM_DESKTOP", XA_CARDINAL, &desktop))
        desktop &= kAllDesktops;
    else
        desktop = -1;
    XSync(display, False);
    XSetErrorHandler(previous);
    return desktop;
}

void setDesktop(unsigned long window, long desktop)
{
    Display *display = connection();
    if (!display || !window || desktop < 0)
        return;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_DESKTOP", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = desktop;
    event.xclient.data.l[1] = 1; // from an application
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(display);
}

void setSkipTaskbar(unsigned long window)
{
    Display *display = connection();
    if (!display || !window)
        return;
    const XErrorHandler previous = XSetErrorHandler(ignoreErrors);
    const Atom stateAtom = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom wanted[] = {XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False),
                           XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False)};
    // Merged with what the property holds: the toolkit writes its own states there too.
    QVector<Atom> atoms;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, stateAtom, 0, 64, False, XA_ATOM, &type, &format, &items, &after,
                           &data) == Success &&
        data && format == 32) {
        const auto *list = reinterpret_cast<Atom *>(data);
        for (unsigned long i = 0; i < items; ++i)
            atoms.append(list[i]);
    }
    if (data)
        XFree(data);
    bool missing = false;
    for (const Atom atom : wanted)
        if (!atoms.contains(atom)) {
            atoms.append(atom);
            missing = true;
        }
    XWindowAttributes attributes;
    const bool mapped =
        XGetWindowAttributes(display, window, &attributes) && attributes.map_state != IsUnmapped;
    // Read by a manager when it takes the window on; a manager that still withdraws the window's last
    // mapping may delete it again, so a mapped window also asks the manager itself.
    if (missing)
        XChangeProperty(display, window, stateAtom, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(atoms.constData()), atoms.size());
    XSync(display, False);
    XSetErrorHandler(previous);
    if (missing && mapped)
        changeState(window, true, "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER");
}

} // namespace X11WindowState

X11KeyGrab::X11KeyGrab(QObject *parent) : QObject(parent) {}

X11KeyGrab::~X11KeyGrab()
{
    release();
    if (m_display)
        XCloseDisplay(static_cast<Display *>(m_display));
}

bool X11KeyGrab::parse(const QString &shortcutText, unsigned long *keysym, unsigned int *modifiers)
{
    const QStringList parts = shortcutText.split(QStringLiteral(" + "));
    if (shortcutText.isEmpty() || parts.isEmpty())
        return false;
    unsigned int mask = 0;
    for (int i = 0; i < parts.size() - 1; ++i) {
        if (parts.at(i) == QLatin1String("Ctrl"))
            mask |= ControlMask;
        else if (parts.at(i) == QLatin1String("Shift"))
            mask |= ShiftMask;
        else if (parts.at(i) == QLatin1String("Alt"))
            mask |= Mod1Mask;
        else
            return false;
    }
    const QString key = parts.last();
    static const struct
    {
        const char *name;
        KeySym sym;
    } named[] = {{"Ctrl", XK_Control_L}, {"Shift", XK_Shift_L}, {"Alt", XK_Alt_L},
                 {"Esc", XK_Escape},     {"Tab", XK_Tab},       {"Backspace", XK_BackSpace},
                 {"Enter", XK_Return},   {"Home", XK_Home},     {"End", XK_End},
                 {"Left", XK_Left},      {"Up", XK_Up},         {"Right", XK_Right},
                 {"Down", XK_Down},      {"PaUp", XK_Prior},    {"PaDown", XK_Next},
                 {"Space", XK_space},    {"^^", XK_asciicircum}};
    KeySym sym = NoSymbol;
    for (const auto &n : named)
        if (key == QLatin1String(n.name))
            sym = n.sym;
    if (sym == NoSymbol && key.size() >= 2 && key.size() <= 3 && key.at(0) == QLatin1Char('F')) {
        bool ok = false;
        const int n = key.mid(1).toInt(&ok);
        if (ok && n >= 1 && n <= 12)
            sym = XK_F1 + n - 1;
    }
    if (sym == NoSymbol && key.size() == 1) {
        const ushort c = key.at(0).toLower().unicode();
        // Latin-1 characters are their own key symbols.
        if (c > 0x20 && c < 0x7f)
            sym = c;
    }
    if (sym == NoSymbol)
        return false;
    // A lone modifier ("Ctrl") is its key with no further modifier; "Ctrl + Shift" is Shift with Ctrl.
    if (sym == XK_Control_L)
        mask &= ~ControlMask;
    if (sym == XK_Shift_L)
        mask &= ~ShiftMask;
    if (sym == XK_Alt_L)
        mask &= ~Mod1Mask;
    *keysym = sym;
    *modifiers = mask;
    return true;
}

bool X11KeyGrab::grab(const QString &shortcutText, unsigned long actedOn)
{
    release();
    if (actedOn != 0 && (m_actedOn == 0 || later(actedOn, m_actedOn)))
        m_actedOn = actedOn;
    unsigned long sym = 0;
    unsigned int mask = 0;
    if (!parse(shortcutText, &sym, &mask))
        return false;
    if (!m_display) {
        if (!windowsAreX())
            return false;
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return false;
        m_notifier = new QSocketNotifier(ConnectionNumber(static_cast<Display *>(m_display)),
                                         QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &X11KeyGrab::readEvents);
        // A held key then comes as repeated presses and one release when it is let go.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(static_cast<Display *>(m_display), True, &supported);
        // The keyboard's own presses and releases, whichever window gets them and without the
        // auto-repeat's (XInput 2 raw events): the release of a key held since before the grab goes to
        // the focused window, yet it ends the hold here.
        auto *display = static_cast<Display *>(m_display);
        int event = 0, error = 0, major = 2, minor = 1;
        if (XQueryExtension(display, "XInputExtension", &m_xiOpcode, &event, &error) &&
            XIQueryVersion(display, &major, &minor) == Success) {
            unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
            XISetMask(bits, XI_RawKeyRelease);
            XISetMask(bits, XI_RawKeyPress);
            XIEventMask mask = {XIAllDevices, sizeof(bits), bits};
            XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
        } else {
            m_xiOpcode = 0;
            // Without it the key's state in the server says when it is up.
            m_heldPoll = new QTimer(this);
            m_heldPoll->setInterval(50);
            connect(m_heldPoll, &QTimer::timeout, this, [this] {
                if (!keyIsDown())
                    setHeld(false);
            });
        }
    }
    auto *display = static_cast<Display *>(m_display);
    const KeyCode code = XKeysymToKeycode(display, sym);
    if (code == 0)
        return false;
    m_keycode = code;
    m_modifiers = mask;
    s_grabError = 0;
    XSync(display, False);
    const XErrorHandler previous = XSetErrorHandler(recordGrabError);
    changeGrab(true);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (s_grabError != 0) {
        // Another client holds it (BadAccess): nothing of it stays grabbed.
        changeGrab(false);
        XSync(display, False);
        m_keycode = 0;
        return false;
    }
    m_text = shortcutText;
    // The raw events say which modifiers are down: the keys down now, and the modifier of each key.
    char keys[32];
    XQueryKeymap(display, keys);
    for (int code = 0; code < 256; ++code)
        m_rawDown[code] = (keys[code / 8] >> (code % 8)) & 1;
    m_modifierOfKey.fill(0);
    if (XModifierKeymap *map = XGetModifierMapping(display)) {
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < map->max_keypermod; ++i) {
                const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
                if (code != 0)
                    m_modifierOfKey[code] |= 1u << modifier;
            }
        }
        XFreeModifiermap(map);
    }
    // Grabbed while the key is held (the press that hid the window): its auto-repeat is no new press.
    setHeld(keyIsDown());
    readQueuedLater();
    return true;
}

bool X11KeyGrab::keyIsDown() const
{
    if (!m_display || m_keycode == 0)
        return false;
    char keys[32];
    XQueryKeymap(static_cast<Display *>(m_display), keys);
    return (keys[m_keycode / 8] >> (m_keycode % 8)) & 1;
}

void X11KeyGrab::setHeld(bool held)
{
    m_held = held;
    if (!m_heldPoll)
        return;
    if (held)
        m_heldPoll->start();
    else
        m_heldPoll->stop();
}

void X11KeyGrab::release()
{
    if (!m_display || m_keycode == 0)
        return;
    auto *display = static_cast<Display *>(m_display);
    const XErrorHandler previous = XSetErrorHandler(ignoreErrors);
    changeGrab(false);
    XSync(display, False);
    XSetErrorHandler(previous);
    m_keycode = 0;
    m_text.clear();
    setHeld(false);
}

void X11KeyGrab::changeGrab(bool grab)
{
    auto *display = static_cast<Display *>(m_display);
    const Window root = DefaultRootWindow(display);
    for (const unsigned int lock : kLockVariants) {
        if (grab)
            XGrabKey(display, static_cast<int>(m_keycode), m_modifiers | lock, root, False, GrabModeAsync,
                     GrabModeAsync);
        else
            XUngrabKey(display, static_cast<int>(m_keycode), m_modifiers | lock, root);
    }
}

namespace {

// The grab's own event for the press of `code` made at `time`.
struct PressAt
{
    unsigned int code;
    unsigned long time;
};

Bool isPressAt(Display *, XEvent *event, XPointer argument)
{
    const auto *wanted = reinterpret_cast<const PressAt *>(argument);
    return event->type == KeyPress && event->xkey.keycode == wanted->code && event->xkey.time == wanted->time
               ? True
               : False;
}

} // namespace

void X11KeyGrab::readEvents()
{
    auto *display = static_cast<Display *>(m_display);
    bool hit = false;
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == GenericEvent && m_xiOpcode && event.xcookie.extension == m_xiOpcode) {
            if (XGetEventData(display, &event.xcookie)) {
                const auto *raw = static_cast<const XIRawEvent *>(event.xcookie.data);
                const int code = raw->detail;
                const unsigned long time = raw->time;
                const bool press = event.xcookie.evtype == XI_RawKeyPress;
                XFreeEventData(display, &event.xcookie);
                if (m_keycode != 0 && static_cast<unsigned int>(code) == m_keycode) {
                    if (press && rawModifiers() == m_modifiers) {
                        // The server makes a press's raw event and, when the grab takes the press, the
                        // grab's own event at once: after a round trip both are here. The grab's event
                        // is this press read again (acted on once, by its time); without one the grab
                        // did not take the press (the X focus was on no window when it was made,
                        // however soon a window manager gave it to a window after), and the raw event
                        // says it. (A device's and its master's raw events carry one press's time.)
                        XSync(display, False);
                        XEvent grabbed;
                        PressAt at{m_keycode, time};
                        XCheckIfEvent(display, &grabbed, isPressAt, reinterpret_cast<XPointer>(&at));
                        hit = takePress(time) || hit;
                    } else if (!press) {
                        setHeld(false);
                    }
                }
                if (code >= 0 && code < 256 && (press || event.xcookie.evtype == XI_RawKeyRelease))
                    m_rawDown[code] = press;
            }
            continue;
        }
        if ((event.type != KeyPress && event.type != KeyRelease) || m_keycode == 0 ||
            event.xkey.keycode != m_keycode)
            continue;
        // The modifier keys down, whatever mouse buttons are held with them.
        const unsigned int modifiers = event.xkey.state & 0xFF & ~(LockMask | Mod2Mask);
        if (event.type == KeyPress && modifiers == m_modifiers) {
            // One press for a held key, however long the auto-repeat goes on; and a press already acted
            // on (read again, or the one the caller took) is no new one.
            hit = takePress(event.xkey.time) || hit;
        } else if (event.type == KeyRelease) {
            setHeld(keyIsDown());
        }
    }
    if (hit)
        emit pressed();
    readQueuedLater();
}

bool X11KeyGrab::takePress(unsigned long time)
{
    const bool fresh = !m_held && (m_actedOn == 0 || later(time, m_actedOn));
    if (fresh)
        m_actedOn = time;
    // A later press of the same time (the same press read again) keeps nothing held longer.
    if (fresh || m_actedOn == time)
        setHeld(true);
    return fresh;
}

unsigned int X11KeyGrab::rawModifiers() const
{
    unsigned int mask = 0;
    for (int code = 0; code < 256; ++code) {
        if (m_rawDown.at(code))
            mask |= m_modifierOfKey.at(code);
    }
    return mask & ~(LockMask | Mod2Mask);
}

void X11KeyGrab::readQueuedLater()
{
    // Events that a round trip read off the socket wait in Xlib's queue, where the socket's notifier
    // does not see them.
    if (m_display && XEventsQueued(static_cast<Display *>(m_display), QueuedAlready) > 0)
        QMetaObject::invokeMethod(this, &X11KeyGrab::readEvents, Qt::QueuedConnection);
}

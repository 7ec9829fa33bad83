#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

class QSocketNotifier;
class QTimer;

// What the program asks of the X window manager and the X server for its own top-level windows, on a
// connection of its own (the platform's, when it is X; every call does nothing elsewhere).
namespace X11WindowState {

// Whether an X display is there to talk to.
bool available();
// Asks the window manager to keep the mapped window `window` above the others or to stop doing so
// (the _NET_WM_STATE client message of the desktop window-manager conventions). The native window stays
// the same; nothing happens for 0.
void setKeptAbove(unsigned long window, bool above);
// Tells the window manager (again) that `window` belongs to `owner` (WM_TRANSIENT_FOR), so that it is
// stacked above it and raised with it. Written anew even when unchanged: a manager that read the hint
// while `owner` was not yet managed learns it now. Nothing happens for 0.
void setTransientFor(unsigned long window, unsigned long owner);
// Where the server has the top-left corner of `window` on the root window: the truth after a window
// manager placed or moved it, which the toolkit may learn only later. In the server's pixels, which
// differ from the toolkit's under a screen scale factor (NativePixels). False without X or for 0.
bool rootPosition(unsigned long window, QPoint *position);
// Where and how large the server has `window` on the root window (its top-left corner as rootPosition and
// its own width and height), in the server's pixels. False without X or for 0.
bool rootGeometry(unsigned long window, QRect *geometry);
// Asks for `window` at `position` of the root window, in the server's pixels (a window manager places a
// managed window where it is asked). Nothing happens for 0.
void moveOnRoot(unsigned long window, const QPoint &position);
// Where `window` shows on the root window, when another program's window holds it and it is viewable
// there (a notification area took an icon's window into its panel); empty otherwise, without X or for 0.
QRect placeInsideAnother(unsigned long window);
// Whether `window` shows on the desktop now: it is viewable (mapped, and so are the window manager's frame
// and every ancestor), not iconic (WM_STATE), and on the current desktop (_NET_WM_DESKTOP against the
// root's _NET_CURRENT_DESKTOP; a window on all desktops, or a desktop without the hints, counts as on
// it). True without X (nothing to tell), false for 0.
bool shownOnDesktop(unsigned long window);
// Whether the window manager keeps the managed `window` off the screen: iconic (WM_STATE), or on a desktop
// other than the current one. A window the manager has not mapped yet (no WM_STATE, or withdrawn) is not.
// A request to raise such a window may bring its desktop back (fluxbox switches to it). False without X
// or for 0.
bool hiddenByWindowManager(unsigned long window);
// Whether `upper` stands above `lower` on the screen: the root's child holding `upper` (its window
// manager's frame, or the window itself) is stacked above the one holding `lower`. False without X, for
// 0, or when either is gone or both are in one root child.
bool stackedAbove(unsigned long upper, unsigned long lower);
// Gives the keyboard to the program's own `window` directly (a plain SetInputFocus, no request to the
// window manager), and only while it is viewable: a window on a desktop not shown, iconic or unmapped
// does not get it (the server refuses it, and the refusal is ignored). Asking the window manager instead
// (_NET_ACTIVE_WINDOW) may bring the window's desktop back on the screen, or the window over, when the
// request reaches it after a switch to another desktop. False without X, for 0 or an unviewable window.
bool giveKeyboard(unsigned long window);
// Whether the keyboard is with no window (X's input focus is None, PointerRoot or the root window): a
// window manager that left a desktop and came back may give it to nobody. False without X.
bool keyboardWithNoWindow();
// Whether X's input focus is on `window` or a window inside it: what the server says now, which the
// toolkit learns later (it reports a loss of the focus only after a wait for a focus that may follow).
// False without X or for 0.
bool keyboardIn(unsigned long window);
// The desktop the window manager has put `window` on (_NET_WM_DESKTOP; 0xFFFFFFFF is all desktops);
// -1 when it has none, without X or for 0.
long desktopOf(unsigned long window);
// Asks the window manager to move the mapped window `window` to `desktop` (0xFFFFFFFF: all desktops).
void setDesktop(unsigned long window, long desktop);
// Tells the window manager that `window` is no window of its own for task bars and pagers
// (_NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER): written into the property of a window not
// yet mapped (a manager forgets it when the window is withdrawn, so it is written before each mapping),
// asked for by a client message of a mapped one. Nothing happens for 0.
void setSkipTaskbar(unsigned long window);

} // namespace X11WindowState

// A key combination grabbed on the X root window: while grabbed, its presses reach this object
// (pressed()) whichever window has the focus, mapped or not. A shortcut text ("Ctrl + Alt + X") names
// the combination; grabbing a new one releases the old one. A held combination is one press: the
// auto-repeat's further presses, and a key still held from before the grab, emit nothing. A press is
// acted on once: one made no later (by the server's clock) than a press already acted on, here or by the
// caller, emits nothing, whenever and however often it is read. The keyboard's own presses are watched
// too (XInput 2 raw events): a window manager may leave the X focus with no window once the caller's
// window is gone, and then no grab takes a key, yet the press is seen and acted on then (a raw press
// is acted on when the grab did not take it).
class X11KeyGrab : public QObject
{
    Q_OBJECT

public:
    explicit X11KeyGrab(QObject *parent = nullptr);
    ~X11KeyGrab() override;

    // Grabs the combination of `shortcutText`; false when there is no X display, the text names no key
    // of the keyboard, or another client holds the combination. `actedOn`: the server time of the last
    // press the caller acted on itself (the one that hid its window; 0 for none): no press up to that
    // time emits pressed().
    bool grab(const QString &shortcutText, unsigned long actedOn = 0);
    void release();
    bool isGrabbed() const { return m_keycode != 0; }
    QString grabbedText() const { return m_text; }

    // The X key symbol and modifier mask of a shortcut text; false when it names no key.
    static bool parse(const QString &shortcutText, unsigned long *keysym, unsigned int *modifiers);

signals:
    void pressed();

private:
    void readEvents();
    void readQueuedLater();
    void changeGrab(bool grab);
    bool keyIsDown() const;
    void setHeld(bool held);
    // A press of the grabbed key seen at server time `time`: emits pressed() unless it is the held
    // combination's repeat or a press already acted on.
    bool takePress(unsigned long time);
    // The modifier mask of the keys down now by the raw events (the lock modifiers left out).
    unsigned int rawModifiers() const;

    void *m_display = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    unsigned int m_keycode = 0;
    unsigned int m_modifiers = 0;
    QString m_text;
    QTimer *m_heldPoll = nullptr;
    int m_xiOpcode = 0;
    bool m_held = false;
    // The keys down, by the raw presses and releases since the grab (and the keyboard's state then),
    // and the modifier each modifier key stands for.
    QVector<bool> m_rawDown = QVector<bool>(256, false);
    QVector<unsigned int> m_modifierOfKey = QVector<unsigned int>(256, 0);
    // The server time of the last press acted on (here or by the caller), 0 before the first.
    unsigned long m_actedOn = 0;
};

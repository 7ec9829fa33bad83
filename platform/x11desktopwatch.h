#pragma once

#include <QObject>

class QSocketNotifier;

// What changes on the X desktop around the program's windows, seen on a connection of its own (the
// DISPLAY the GUI uses; nothing is reported without X):
// - the owner of the selection _NET_WM_CM_S<n> of the default screen, which a compositing manager
//   holds while it runs (XFixes selection-owner events: a new owner, the owner's window destroyed or
//   its client gone);
// - the stacking of the root window's children: a window manager raising, lowering, mapping or
//   unmapping a frame;
// - the desktop shown (the root's _NET_CURRENT_DESKTOP): a switch to another virtual desktop.
// And what the program does with a window that no window manager manages (override-redirect): it
// places it itself in the stacking order and gives it an empty input shape.
class X11DesktopWatch : public QObject
{
    Q_OBJECT

public:
    explicit X11DesktopWatch(QObject *parent = nullptr);
    ~X11DesktopWatch() override;

    bool available() const { return m_display != nullptr; }
    // A compositing manager runs now (the selection has an owner).
    bool compositingManagerRunning() const;

    // Stacks `window` directly above the root-window child that holds `owner` (its window manager's frame,
    // or `owner` itself without a window manager), unless it is there already. Both are top-level windows
    // of this program; nothing happens for 0.
    void stackDirectlyAbove(unsigned long window, unsigned long owner);
    // Whether `window` is the root-window child directly above the one that holds `owner`.
    bool isDirectlyAbove(unsigned long window, unsigned long owner);
    // Makes `window` let every pointer event through to what lies below it: its input shape (X Shape
    // extension) becomes empty.
    void clearInputShape(unsigned long window);

signals:
    void compositingChanged(bool running);
    void stackingChanged();
    void currentDesktopChanged();

private:
    void readEvents();
    void readQueuedLater();

    void *m_display = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    unsigned long m_selection = 0;
    unsigned long m_currentDesktop = 0;
    int m_fixesEventBase = 0;
    bool m_running = false;
};

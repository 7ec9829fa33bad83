#pragma once

#include <QPoint>
#include <QPointer>

class QWidget;

// Moves a frameless top-level window by a press and drag on a part of it: from the press on, the window
// follows the pointer until the button is let go. (A window manager's move loop, as
// QWindow::startSystemMove asks for it, starts from the pointer's last position known to the toolkit,
// which need not be this press: the first drag would throw the window by the press's offset in it.)
class WindowDrag
{
public:
    // Starts following `window` from a press at the global point `global`. The window's position is the
    // X server's where it has one: after a window manager placed the window, the toolkit's own idea of
    // the position may lag behind, and the first drag would jump by the difference.
    void press(QWidget *window, const QPoint &global);
    // Moves the window by the pointer's way from the press; false when no drag is under way.
    bool move(const QPoint &global);
    // Ends the drag; false when none was under way.
    bool release();
    bool active() const { return m_window; }

private:
    QPointer<QWidget> m_window;
    QPoint m_pressGlobal;
    QPoint m_pressWindowPos;
};

#include "windowdrag.h"

#include "windowtracker.h"

#include <QWidget>

void WindowDrag::press(QWidget *window, const QPoint &global)
{
    m_window = window;
    m_pressGlobal = global;
    if (!window)
        return;
    // Where the window really stands: after a window manager placed it, the toolkit's own idea of the
    // position may lag behind, and the first drag would jump by the difference.
    m_pressWindowPos = window->pos();
    if (window->testAttribute(Qt::WA_WState_Created)) {
        WindowTracker *tracker = WindowTracker::of(window);
        tracker->refresh();
        if (tracker->fromServer())
            m_pressWindowPos = tracker->geometry().topLeft();
    }
}

bool WindowDrag::move(const QPoint &global)
{
    if (!m_window)
        return false;
    m_window->move(m_pressWindowPos + (global - m_pressGlobal));
    return true;
}

bool WindowDrag::release()
{
    const bool was = active();
    m_window = nullptr;
    return was;
}

#include "windowdrag.h"

#include "nativepixels.h"
#include "x11windowstate.h"

#include <QWidget>

void WindowDrag::press(QWidget *window, const QPoint &global)
{
    m_window = window;
    m_pressGlobal = global;
    if (!window)
        return;
    m_pressWindowPos = window->pos();
    QPoint real;
    if (window->testAttribute(Qt::WA_WState_Created) && X11WindowState::rootPosition(window->winId(), &real))
        m_pressWindowPos = NativePixels::toLogical(window, real);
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

/*
 * Keeps one tracker per top-level window that reads the window's geometry, visibility and virtual
 * desktop from the X server through X11WindowState and turns native pixels into logical ones.
 * refresh() compares each reading with the cached one and emits changed() only on a difference. An
 * event filter on the window resets the native base size whenever the native window appears or
 * changes. moveOnServer() sends a move straight to the server.
 */
#include "windowtracker.h"

#include "nativepixels.h"
#include "x11windowstate.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

const char *const kTrackerName = "orvWindowTracker";

} // namespace

WindowTracker *WindowTracker::of(QWidget *window)
{
    if (!window)
        return nullptr;
    window = window->window();
    // Any widget first becomes its top-level window, so a child widget and its window share one
    // tracker; the object name tells it apart from the window's other children.
    if (auto *tracker =
            window->findChild<WindowTracker *>(QLatin1String(kTrackerName), Qt::FindDirectChildrenOnly))
        return tracker;
    return new WindowTracker(window);
}

WindowTracker::WindowTracker(QWidget *window) : QObject(window), m_window(window)
{
    setObjectName(QLatin1String(kTrackerName));
    window->installEventFilter(this);
    publishSizeHints();
    refresh();
}

QScreen *WindowTracker::screen() const
{
    // The screen under the centre of the last reading comes first; off every screen, the window's
    // own screen is used, or the primary one once the window is gone.
    if (QScreen *at = QGuiApplication::screenAt(m_geometry.center()))
        return at;
    return m_window ? m_window->screen() : QGuiApplication::primaryScreen();
}

void WindowTracker::publishSizeHints()
{
    // Read by the manager with the first mapping: set on each native window as soon as it exists.
    if (m_window && m_window->windowHandle() && m_window->windowHandle()->baseSize() != QSize(0, 0))
        m_window->windowHandle()->setBaseSize(QSize(0, 0));
}

void WindowTracker::refresh()
{
    if (!m_window)
        return;
    QRect geometry = m_window->geometry();
    bool shown = m_window->isVisible() && !(m_window->windowState() & Qt::WindowMinimized);
    long desktop = -1;
    bool fromServer = false;
    QRect native;
    if (m_window->windowHandle() && X11WindowState::rootGeometry(m_window->winId(), &native)) {
        fromServer = true;
        const QPoint topLeft = NativePixels::toLogical(m_window, native.topLeft());
        const QPoint bottomRight =
            NativePixels::toLogical(m_window, native.topLeft() + QPoint(native.width(), native.height()));
        // The far corner is converted first and one is taken off afterwards, because QRect's
        // two-point form is inclusive: a native 100x50 at (0,0) at scale 1 gives corners (0,0) and
        // (99,49), a 100x50 rectangle.
        geometry = QRect(topLeft, bottomRight - QPoint(1, 1));
        shown = shown && X11WindowState::shownOnDesktop(m_window->winId());
        desktop = X11WindowState::desktopOf(m_window->winId());
    }
    if (geometry == m_geometry && shown == m_shown && desktop == m_desktop && fromServer == m_fromServer)
        return;
    m_geometry = geometry;
    m_shown = shown;
    m_desktop = desktop;
    m_fromServer = fromServer;
    emit changed();
}

void WindowTracker::moveOnServer(const QPoint &logical)
{
    if (!m_window || !m_window->windowHandle())
        return;
    X11WindowState::moveOnRoot(m_window->winId(), NativePixels::toNative(m_window, logical));
}

bool WindowTracker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::WinIdChange:
        case QEvent::Show:
            publishSizeHints();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

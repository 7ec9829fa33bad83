/*
 * Converts points and rectangles between logical and native pixels by a screen's scale factor.
 * Points are measured from the screen's top-left corner, which both systems share. The window
 * forms take the window's screen, or else the primary one, and pass its origin and device pixel
 * ratio on. A factor of zero or less returns the input unchanged.
 */
#include "nativepixels.h"

#include <QGuiApplication>
#include <QPointF>
#include <QScreen>
#include <QWidget>

namespace NativePixels {

namespace {

QScreen *screenOf(const QWidget *window)
{
    QScreen *screen = window ? window->screen() : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}

} // namespace

QPoint toLogical(const QPoint &native, const QPoint &origin, qreal factor)
{
    if (factor <= 0)
        return native;
    // As the toolkit turns the server's reports into positions: rounded to the nearest pixel.
    return (QPointF(native - origin) / factor + QPointF(origin)).toPoint();
}

QPoint toNative(const QPoint &logical, const QPoint &origin, qreal factor)
{
    if (factor <= 0)
        return logical;
    return (QPointF(logical - origin) * factor + QPointF(origin)).toPoint();
}

QRect toNative(const QRect &logical, qreal factor)
{
    if (factor <= 0)
        return logical;
    // Scaling both edges rather than the width keeps neighbours without gaps: x 1 and width 1 at
    // factor 1.5 give left 2 and right 3, and a neighbour at x 2 also starts at 3.
    const int left = qRound(logical.x() * factor);
    const int top = qRound(logical.y() * factor);
    const int right = qRound((logical.x() + logical.width()) * factor);
    const int bottom = qRound((logical.y() + logical.height()) * factor);
    return QRect(left, top, right - left, bottom - top);
}

QPoint toLogical(const QWidget *window, const QPoint &native)
{
    const QScreen *screen = screenOf(window);
    if (!screen)
        return native;
    return toLogical(native, screen->geometry().topLeft(), screen->devicePixelRatio());
}

QPoint toNative(const QWidget *window, const QPoint &logical)
{
    const QScreen *screen = screenOf(window);
    if (!screen)
        return logical;
    return toNative(logical, screen->geometry().topLeft(), screen->devicePixelRatio());
}

} // namespace NativePixels

#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

// Between the toolkit's logical pixels and the X server's (native) pixels of a screen. With a scale
// factor (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS or a HiDPI screen) a widget's position and size are
// logical, while the X server, the render library's child window and the window manager count native
// pixels. A screen's top-left corner is the same in both; from it, native = logical x factor.
namespace NativePixels {

// A point of the screen whose top-left corner is `origin` and whose scale factor is `factor`.
QPoint toLogical(const QPoint &native, const QPoint &origin, qreal factor);
QPoint toNative(const QPoint &logical, const QPoint &origin, qreal factor);
// A rectangle inside a window of scale factor `factor` (both corners rounded, so that neighbouring
// rectangles stay without gaps).
QRect toNative(const QRect &logical, qreal factor);

// A root-window point of the X server, in the logical pixels of `window`'s screen.
QPoint toLogical(const QWidget *window, const QPoint &native);
// A logical position of `window`'s screen, in the X server's root-window pixels.
QPoint toNative(const QWidget *window, const QPoint &logical);

} // namespace NativePixels

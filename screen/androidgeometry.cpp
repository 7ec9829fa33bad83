/*
 * Lays out the Android window from plain numbers. It places the view inside the window area by
 * maximized or full-screen state, puts the menu bar beside the window, and clamps a wanted
 * position onto a screen area. regionAt names the resize band a global point falls in, and
 * resizedRect applies a drag in that band to the same window rectangle, deriving the other side
 * through the caller's aspect functions.
 */
#include "androidgeometry.h"

#include <algorithm>

namespace AndroidGeometry {

namespace {
// Width of the frame band that resizes the window.
constexpr int kBand = 3;
} // namespace

// Any value other than 0 or 180 counts as landscape.
int isLandscapeRotation(int rotation)
{
    return rotation == 0 || rotation == 180 ? 0 : 1;
}

ViewLayout layoutView(const QSize &area, const QSize &orientedSize, bool maximized, bool fullScreen,
                      int menuBarWidth)
{
    ViewLayout layout;
    const int w = area.width();
    const int h = area.height();
    if (maximized && !fullScreen) {
        // For example, area 1000x600, menu bar 40 and oriented 1600x900 give a 960x540 view at
        // offset (0,30), centred in the space left of the bar.
        layout.viewSize = orientedSize.scaled(w - menuBarWidth, h, Qt::KeepAspectRatio);
        layout.offset =
            QPoint((w - menuBarWidth - layout.viewSize.width()) / 2, (h - layout.viewSize.height()) / 2);
    } else if (fullScreen) {
        layout.viewSize = orientedSize.scaled(w, h, Qt::KeepAspectRatio);
        // The scaled view fills at least one side, so it is centred only along the other.
        if (layout.viewSize.width() == w)
            layout.offset = QPoint(0, (h - layout.viewSize.height()) / 2);
        else
            layout.offset = QPoint((w - layout.viewSize.width()) / 2, 0);
    } else {
        layout.viewSize = area;
    }
    return layout;
}

QPoint menuBarPosition(const QRect &window, bool maximized, int menuBarWidth, int titleHeight)
{
    // Measured from the window's top: a maximized window need not stand at y 0 (a panel above it).
    if (maximized)
        return QPoint(window.x() + window.width() - menuBarWidth, window.y() + titleHeight + 2);
    // The bar's first column overlaps the window's last column.
    return QPoint(window.x() + window.width() - 1, window.y());
}

QPoint onScreenPosition(const QPoint &wanted, const QSize &size, int menuBarWidth, const QRect &area)
{
    // The bar adds its width less the overlapping column. With area x 0..1919, size 800, bar 41
    // and wanted x 1500, x becomes 1080. When the window is wider than the area, the left and top
    // edges win.
    const int width = size.width() + qMax(0, menuBarWidth - 1);
    const int x = qMax(area.left(), qMin(wanted.x(), area.left() + area.width() - width));
    const int y = qMax(area.top(), qMin(wanted.y(), area.top() + area.height() - size.height()));
    return QPoint(x, y);
}

ResizeRegion regionAt(const QRect &window, const QPoint &g)
{
    const int left = window.left();
    const int top = window.top();
    const int right = window.right();
    const int bottom = window.bottom();
    // right() and bottom() are inclusive, so each band is the 3 pixels just inside an edge.
    const bool inLeft = g.x() >= left && g.x() <= left + kBand - 1;
    const bool inRight = g.x() >= right - (kBand - 1) && g.x() <= right;
    const bool inTop = g.y() >= top && g.y() <= top + kBand - 1;
    const bool inBottom = g.y() >= bottom - (kBand - 1) && g.y() <= bottom;
    // Corners are tested before edges.
    if (inLeft && inTop)
        return ResizeTopLeft;
    if (inRight && inBottom)
        return ResizeBottomRight;
    if (inLeft && inBottom)
        return ResizeBottomLeft;
    if (inRight && inTop)
        return ResizeTopRight;
    if (inLeft)
        return ResizeLeft;
    // When a narrow window puts the point in both side bands, the left band has already won.
    if (!inRight) {
        if (inTop)
            return ResizeTop;
        if (inBottom)
            return ResizeBottom;
        return ResizeNone;
    }
    return ResizeRight;
}

QRect resizedRect(ResizeRegion region, const QRect &window, const QPoint &g, const QSize &minimum,
                  const std::function<int(int)> &widthFor, const std::function<int(int)> &heightFor)
{
    int left = window.left();
    int top = window.top();
    int right = window.right();
    int bottom = window.bottom();
    const int minW = minimum.width();
    const int minH = minimum.height();
    switch (region) {
    case ResizeTop:
        // The top edge follows the pointer only while the remaining height exceeds the minimum.
        // With bottom 500, minimum 200 and pointer y 350, top stays. The width always follows the
        // height through widthFor.
        if (bottom - g.y() > minH)
            top = g.y();
        right = left + widthFor(bottom - top) - 1;
        break;
    case ResizeBottom:
    case ResizeBottomRight: {
        const int h = std::max(g.y() - top, minH);
        bottom = top + h - 1;
        right = left + widthFor(h) - 1;
        break;
    }
    case ResizeLeft:
    case ResizeBottomLeft:
        if (right - g.x() > minW)
            left = g.x();
        bottom = top + heightFor(right - left) - 1;
        break;
    case ResizeRight: {
        const int w = std::max(g.x() - left, minW);
        right = left + w - 1;
        bottom = top + heightFor(w) - 1;
        break;
    }
    case ResizeTopLeft:
        if (right - g.x() > minW)
            left = g.x();
        if (bottom - g.y() > minH)
            top = g.y();
        bottom = top + heightFor(right - left) - 1;
        break;
    case ResizeTopRight: {
        const int w = std::max(g.x() - left, minW);
        right = left + w - 1;
        // Unlike the top-left case, this top edge follows the pointer without the minimum check.
        top = g.y();
        bottom = top + heightFor(w) - 1;
        break;
    }
    case ResizeNone:
        break;
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace AndroidGeometry

#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QScrollArea>
#include <QSize>

class QWidget;

// Keeps a top-level window (a dialog) wholly on the screen it opens on. At every showing, a window
// larger than the screen's available area (the screen without its panels, in the toolkit's logical
// pixels, so at any scale factor) is made as small as that area, and its content, which keeps the size
// it was made for, scrolls inside it; a window that fits keeps its size. Either way it is moved, where
// needed, so that it lies inside the area. The content moves into the scroll area only the first time
// the window does not fit: a window that always fits is left as it was built.
class ScreenFit : public QObject
{
    Q_OBJECT

public:
    // Follows `window` from now on (once per window; later calls do nothing).
    static void keepOnScreen(QWidget *window);
    // The rectangle a window of size `size` wanting to stand at `wanted` gets in `area`: no larger than
    // the area, moved inside it.
    static QRect fitInto(const QRect &wanted, const QSize &size, const QRect &area);

    // The scroll area the content went into; null while the window has always fitted.
    QScrollArea *scrollArea() const { return m_scroll; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ScreenFit(QWidget *window);
    void fit();
    void wrapContent();

    QWidget *m_window;
    QSize m_natural;
    QPointer<QScrollArea> m_scroll;
};

#include "funcbasedialog.h"

#include "screenfit.h"
#include "windowtracker.h"

#include <QMouseEvent>
#include <QWindow>

bool stayOnTopFlag = false;

namespace {
constexpr int kDragBandHeight = 60;
}

FuncBaseDialog::FuncBaseDialog(QWidget *parent, int left, int right, int top, int bottom)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint), dragExcludeLeft(left), dragExcludeRight(right),
      dragExcludeTop(top), dragExcludeBottom(bottom)
{
    // Its size hints and the server's view of it go through its tracker.
    WindowTracker::of(this);
    Qt::WindowFlags flags = windowFlags();
    if (stayOnTopFlag)
        flags |= Qt::WindowStaysOnTopHint;
    else
        flags &= ~Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
    // Whatever the scale factor and screen, the dialog lies on the screen it opens on.
    ScreenFit::keepOnScreen(this);
}

bool FuncBaseDialog::isDragPoint(const QPoint &pos) const
{
    const int x = pos.x();
    const int y = pos.y();
    const bool excluded =
        dragExcludeLeft < x && x < dragExcludeRight && dragExcludeTop < y && y < dragExcludeBottom;
    return !excluded && y < kDragBandHeight;
}

bool FuncBaseDialog::event(QEvent *event)
{
    // The native window exists from the first show on (and is made anew when the flags change), so
    // look for it whenever the dialog is shown.
    if (event->type() == QEvent::Show)
        watchWindow();
    return QDialog::event(event);
}

void FuncBaseDialog::watchWindow()
{
    QWindow *window = windowHandle();
    if (!window || window == m_watchedWindow)
        return;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = window;
    window->installEventFilter(this);
}

bool FuncBaseDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_watchedWindow)
        return QDialog::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !isDragPoint(mouse->pos()))
            break;
        // The dialog follows the pointer from here.
        m_drag.press(this, mouse->globalPos());
        return true;
    }
    case QEvent::MouseMove:
        if (m_drag.move(static_cast<QMouseEvent *>(event)->globalPos()))
            return true;
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_drag.release())
            return true;
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

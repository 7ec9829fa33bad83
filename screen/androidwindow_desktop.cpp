// The Android window on the desktop: its side bar beside it, both following what the X server has of
// the window (its tracker) when a window manager places, hides or moves it, and the window kept on its
// screen when the screen changes.

#include "androidwindow.h"

#include "androidtouchwidget.h"
#include "logtags.h"
#include "windowplacewatch.h"
#include "windowtracker.h"
#include "x11windowstate.h"

#include <QApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QTimer>

namespace {

// A window that no longer fits on its screen is made this share of the screen's free area at most, as
// the start-up placement sizes it.
constexpr double kScreenShare = 0.94;

} // namespace

void AndroidWindow::placeMenuBar(bool askServer)
{
    // Maximised, the bar starts under the title bar and ends with the window: as tall as the window it
    // would reach below the screen's bottom edge, with its last Android buttons out of sight.
    m_menuBar->setBarHeight(windowMaximizedFlag ? height() - (titleHeight + 2) : height());
    m_menuBar->update();
    // Beside the window; on request where the server has it: a window manager may have placed the
    // window before the toolkit heard of it.
    QRect rect = geometry();
    if (askServer && isVisible()) {
        m_tracker->refresh();
        if (m_tracker->fromServer())
            rect.moveTopLeft(m_tracker->geometry().topLeft());
    }
    m_menuBar->move(AndroidGeometry::menuBarPosition(rect, windowMaximizedFlag, menuBarWidth, titleHeight));
    // Maximised, the bar lies over the window's right edge: above it, wherever the window was raised.
    if (windowMaximizedFlag && m_menuBar->isVisible())
        raiseMenuBar();
}

void AndroidWindow::tieMenuBar()
{
    // The toolkit writes the bar's WM_TRANSIENT_FOR when it maps the bar, which happens during this
    // window's show event, before this window is mapped: a manager that meets the bar first finds no
    // window of that id and stacks the bar as a window of its own, under this one once this one is
    // raised or covers it (maximised). Told again now that this window is there.
    if (!isVisible() || !m_menuBar->isVisible() || !windowHandle() || !m_menuBar->windowHandle())
        return;
    X11WindowState::setTransientFor(m_menuBar->winId(), winId());
    // The manager learns the tie without moving the bar: raised now, it stands above this window, and
    // the manager keeps it there whenever this window is raised or changes layer.
    raiseMenuBar();
}

void AndroidWindow::raiseMenuBar()
{
    if (windowHandle() && m_menuBar->windowHandle()) {
        if (X11WindowState::hiddenByWindowManager(winId())) {
            qDebug() << ORV_LOG_ANDROID "the side bar is not raised: the window is off the desktop shown";
            return;
        }
        // Once above, the manager keeps it there with this window: no request goes out that could reach
        // the manager after a switch to another desktop (which it would undo).
        if (X11WindowState::stackedAbove(m_menuBar->winId(), winId()))
            return;
    }
    qDebug() << ORV_LOG_ANDROID "the side bar is raised above the window";
    m_menuBar->raise();
}

void AndroidWindow::showMenuBar()
{
    if (m_menuBar->windowState() & Qt::WindowMinimized)
        m_menuBar->setWindowState(m_menuBar->windowState() & ~Qt::WindowMinimized);
    m_menuBar->show();
}

void AndroidWindow::followDesktop()
{
    m_tracker->refresh();
    const bool shown =
        isVisible() && !(windowState() & Qt::WindowMinimized) && windowHandle() && m_tracker->shown();
    const QList<QWidget *> notices = m_touchWidget->noticeWindows();
    if (!shown) {
        if (isVisible()) {
            if (!m_away)
                qDebug() << ORV_LOG_ANDROID "the window manager does not show the window";
            m_away = true;
            // It hears neither keys nor the mouse's buttons there.
            m_touchWidget->letGo("window off the desktop shown");
        }
        // A window manager hides the window on a switch to another desktop, and a tool window of its own
        // may stay on the screen, or be iconified for good: each goes now and comes back with it.
        if (isVisible() && m_menuBar->isVisible()) {
            m_menuBar->hide();
            m_menuBarAway = true;
        }
        for (QWidget *notice : notices)
            if (isVisible() && notice->isVisible()) {
                notice->hide();
                m_noticesAway.append(notice);
            }
        return;
    }
    const bool barIconic = m_menuBar->isVisible() && (m_menuBar->windowState() & Qt::WindowMinimized);
    if (!fullScreenFlag && (m_menuBarAway || barIconic)) {
        m_menuBarAway = false;
        if (barIconic)
            m_menuBar->hide();
        showMenuBar();
        placeMenuBar(true);
        QTimer::singleShot(0, this, &AndroidWindow::tieMenuBar);
    }
    m_menuBarAway = false;
    // Back on the desktop shown: the keyboard it had when it left is its own again, also when the
    // manager gave it to no window or to a window beside the picture. A trip too quick to be seen here
    // (away and back between two looks) may also have left it with no window; the toolkit, which
    // tells of a lost focus only after a wait, may not have said so yet.
    const bool wasAway = m_away;
    m_away = false;
    // Shown again by the program, it takes the keyboard wherever the manager left it.
    const bool keyboardOnShow = m_keyboardOnShow;
    m_keyboardOnShow = false;
    if (keyboardOnShow)
        m_keyboardHere = true;
    if (m_keyboardHere && (wasAway || keyboardOnShow || X11WindowState::keyboardWithNoWindow()) &&
        !hasKeyboard()) {
        qDebug() << ORV_LOG_ANDROID "back on the desktop shown without the keyboard"
                 << (keyboardOnShow ? "(shown again)"
                     : wasAway      ? ""
                                    : "(quick trip)");
        QTimer::singleShot(0, this, &AndroidWindow::takeKeyboard);
    }
    // The manager may have dropped the bar's states when it withdrew it, after they were written anew.
    if (m_menuBar->isVisible() && m_menuBar->windowHandle())
        X11WindowState::setSkipTaskbar(m_menuBar->winId());
    for (const QPointer<QWidget> &notice : qAsConst(m_noticesAway))
        if (notice)
            notice->show();
    m_noticesAway.clear();
    // A window on all desktops or sent to another one: its bar goes there too.
    m_barTracker->refresh();
    const long desktop = m_tracker->desktop();
    if (desktop >= 0 && m_menuBar->isVisible() && m_menuBar->windowHandle() && m_barTracker->desktop() >= 0 &&
        m_barTracker->desktop() != desktop)
        X11WindowState::setDesktop(m_menuBar->winId(), desktop);
}

bool AndroidWindow::hasKeyboard() const
{
    // On X the server's focus, which the toolkit's active window follows only after a wait.
    if (X11WindowState::available())
        return X11WindowState::keyboardIn(winId());
    return QApplication::activeWindow() == this;
}

void AndroidWindow::takeKeyboard()
{
    if (!isVisible() || isMinimized() || hasKeyboard())
        return;
    // Only while the window manager shows it: asked for on another desktop, a manager may switch back
    // to this window's desktop or bring the window over.
    m_tracker->refresh();
    if (!m_tracker->shown())
        return;
    qInfo() << ORV_LOG_ANDROID "the keyboard goes back to the Android window";
    // On X the keyboard is given to the window itself, and only while it is viewable: a request to the
    // manager is answered later, and one that comes after a switch to another desktop brings this
    // window's desktop back. The manager follows the focus the window gets.
    if (X11WindowState::available()) {
        X11WindowState::giveKeyboard(winId());
        return;
    }
    activateWindow();
}

void AndroidWindow::followServerPlace()
{
    // Not while the user drags or resizes: the toolkit then leads the server by a request or two.
    if (!isVisible() || m_resizeRegion != ResizeNone || QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    m_tracker->refresh();
    if (!m_tracker->fromServer())
        return;
    const QPoint real = m_tracker->geometry().topLeft();
    if (real != geometry().topLeft()) {
        // The toolkit believes a stale report: it is told the server's place, and the move event that
        // follows places the side bar.
        qDebug().noquote() << QStringLiteral(ORV_LOG_ANDROID "the window stands at %1,%2, not at %3,%4")
                                  .arg(real.x())
                                  .arg(real.y())
                                  .arg(x())
                                  .arg(y());
        WindowPlaceWatch::tellToolkit(this);
        return;
    }
    if (!m_menuBar->isVisible())
        return;
    const QPoint wanted =
        AndroidGeometry::menuBarPosition(geometry(), windowMaximizedFlag, menuBarWidth, titleHeight);
    m_barTracker->refresh();
    if (!m_barTracker->fromServer() || m_barTracker->geometry().topLeft() == wanted)
        return;
    // The toolkit may already believe the bar is there (a request of it overtaken by an older one).
    if (m_menuBar->pos() != wanted)
        placeMenuBar();
    else
        m_barTracker->moveOnServer(wanted);
}

QRect AndroidWindow::fullScreenGeometry() const
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1920, 1080);
    // The title bar and the drawn frame lie outside the screen: "showWindow", and the picture in it,
    // cover the screen from edge to edge.
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    const int top = margins.top() + m_titleBar->height();
    return area.adjusted(-margins.left(), -top, margins.right(), margins.bottom());
}

void AndroidWindow::watchScreen(QScreen *screen)
{
    if (!screen)
        return;
    connect(screen, &QScreen::geometryChanged, this, &AndroidWindow::screenChanged, Qt::UniqueConnection);
    connect(screen, &QScreen::availableGeometryChanged, this, &AndroidWindow::screenChanged,
            Qt::UniqueConnection);
}

void AndroidWindow::screenChanged()
{
    // A change comes in several reports (the size, then the free area once the window manager has
    // worked it out): they are taken together once the event loop is free.
    if (m_screenCheckPending)
        return;
    m_screenCheckPending = true;
    QTimer::singleShot(0, this, [this] {
        m_screenCheckPending = false;
        keepOnScreen();
    });
}

void AndroidWindow::keepOnScreen()
{
    if (!m_displayInfo || !isVisible())
        return;
    QScreen *now = screen();
    if (!now)
        return;
    if (m_showWindow->devicePixelRatioF() != m_displayInfo->pixelRatio)
        layoutAndroidView();
    if (fullScreenFlag) {
        setGeometry(fullScreenGeometry());
        return;
    }
    if (windowMaximizedFlag) {
        setGeometry(now->availableGeometry());
        return;
    }
    // As at start-up: a window larger than the free area is made smaller, keeping the picture's aspect,
    // and then moved as little as needed to lie whole on the screen, with the side bar beside it.
    const AndroidDisplayInfo &info = *m_displayInfo;
    const QRect area = now->availableGeometry();
    const int bar = m_menuBar->isVisible() ? m_menuBar->width() - 1 : 0;
    int w = width();
    int h = height();
    if (w + bar > area.width() || h > area.height()) {
        if (h > kScreenShare * area.height()) {
            h = static_cast<int>(kScreenShare * area.height());
            w = widthForHeight(h, info.ratio, info.isLandscape);
        }
        if (w + bar > kScreenShare * area.width()) {
            w = static_cast<int>(kScreenShare * area.width()) - bar;
            h = heightForWidth(w, info.ratio, info.isLandscape);
        }
    }
    // With a fractional scale factor the screen's logical size is rounded up and a window at its edge may
    // reach a server pixel past it: one logical pixel is kept free there.
    const qreal factor = now->devicePixelRatio();
    const int slack = qFuzzyCompare(factor, qreal(qRound(factor))) ? 0 : 1;
    const int right = area.x() + area.width() - w - bar - slack;
    const int bottom = area.y() + area.height() - h - slack;
    const QPoint at(qBound(area.x(), x(), qMax(area.x(), right)),
                    qBound(area.y(), y(), qMax(area.y(), bottom)));
    if (at == pos() && QSize(w, h) == size())
        return;
    qInfo().noquote() << QStringLiteral(ORV_LOG_ANDROID "the screen's free area is %1,%2 %3x%4: the window "
                                                        "goes to %5,%6 %7x%8")
                             .arg(area.x())
                             .arg(area.y())
                             .arg(area.width())
                             .arg(area.height())
                             .arg(at.x())
                             .arg(at.y())
                             .arg(w)
                             .arg(h);
    setGeometry(QRect(at, QSize(w, h)));
}

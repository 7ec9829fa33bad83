#include "overlaywindow.h"

#include "companionwindow.h"
#include "windowtracker.h"
#include "x11desktopwatch.h"
#include "x11display.h"

#include <QBitmap>
#include <QDebug>
#include <QEvent>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QVector>
#include <QWindow>

OverlayWindow::OverlayWindow(QWidget *anchor) : QWidget(nullptr), m_anchor(anchor)
{
    setObjectName(QStringLiteral("keyMapOverlayWindow"));
    setWindowTitle(QStringLiteral("key map overlay"));
    // No window manager frames, places, stacks or focuses it (override-redirect): a frame would be a
    // window of the manager's that takes the clicks over the whole picture.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint |
                   Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint);
    CompanionWindow::make(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // The desktop watch (an X connection of its own) is opened when the window first shows: many
    // sessions never play a key map over the picture.
    m_composited = compositingNow();
    applyLook();
    watchAncestors();
}

void OverlayWindow::watchDesktop()
{
    if (m_desktop)
        return;
    m_desktop = new X11DesktopWatch(this);
    // A compositing manager that starts or stops while the map shows changes the window's look at once.
    connect(m_desktop, &X11DesktopWatch::compositingChanged, this, &OverlayWindow::checkCompositing);
    // A window manager that raises the Android window (a click on its title bar, keep-on-top, showing it
    // again) leaves this window below it: it goes back directly above. The same change may be a move of
    // the Android window's frame that the toolkit has not heard of.
    connect(m_desktop, &X11DesktopWatch::stackingChanged, this, &OverlayWindow::follow);
    // A switch to another desktop (or back) hides or shows the Android window with it.
    connect(m_desktop, &X11DesktopWatch::currentDesktopChanged, this, &OverlayWindow::follow);
    // A compositing manager may have come or gone before the watch was there.
    const bool now = compositingNow();
    if (now != m_composited) {
        m_composited = now;
        applyLook();
    }
}

bool OverlayWindow::compositingNow() const
{
    return m_desktop && m_desktop->available() ? m_desktop->compositingManagerRunning()
                                               : X11Display::compositingManagerRunning();
}

void OverlayWindow::keepStacked()
{
    if (!isVisible() || !m_anchor || !m_desktop || !m_desktop->available())
        return;
    QWidget *top = m_anchor->window();
    if (top->testAttribute(Qt::WA_WState_Created))
        m_desktop->stackDirectlyAbove(winId(), top->winId());
}

OverlayWindow::~OverlayWindow() = default;

void OverlayWindow::applyLook()
{
    // The alpha channel is chosen when the native window is made: drop it so the next show makes it anew.
    if (testAttribute(Qt::WA_WState_Created) && testAttribute(Qt::WA_TranslucentBackground) != m_composited) {
        const bool wasVisible = isVisible();
        hide();
        destroy();
        setAttribute(Qt::WA_TranslucentBackground, m_composited);
        if (wasVisible)
            show();
    } else {
        setAttribute(Qt::WA_TranslucentBackground, m_composited);
    }
    setAutoFillBackground(false);
    if (m_composited) {
        clearMask();
        setWindowOpacity(m_opacity);
    } else {
        setWindowOpacity(1.0);
        m_shapeDirty = true;
        updateShape();
    }
}

void OverlayWindow::checkCompositing()
{
    const bool now = compositingNow();
    if (now == m_composited)
        return;
    m_composited = now;
    qInfo().noquote() << (now ? QStringLiteral("KeyMap     : a compositing manager runs: the overlay blends")
                              : QStringLiteral(
                                    "KeyMap     : no compositing manager: the overlay is cut to its "
                                    "buttons"));
    applyLook();
    follow();
}

void OverlayWindow::setContentShown(bool shown)
{
    m_contentShown = shown;
    m_shapeDirty = true;
    updateShape();
    follow();
}

void OverlayWindow::setOverlayOpacity(double value)
{
    value = qBound(0.0, value, 1.0);
    if (qFuzzyCompare(value + 1.0, m_opacity + 1.0))
        return;
    m_opacity = value;
    if (m_composited) {
        setWindowOpacity(value);
        return;
    }
    m_shapeDirty = true;
    updateShape();
}

namespace {

// The 4 x 4 ordered-dither threshold map: a pixel at (x, y) is kept at a level of n sixteenths when its
// entry is below n, so that each level keeps n of every 16 pixels, spread evenly.
constexpr int kDither[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The part of `alpha` (a button's painted pixels, at `offset` in the window) that shows at `level`
// sixteenths; the pattern runs in window coordinates, so that neighbouring buttons share it.
QRegion ditheredOutline(const QImage &painted, const QPoint &offset, int level)
{
    QImage mask(painted.size(), QImage::Format_MonoLSB);
    mask.fill(0);
    for (int y = 0; y < painted.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(painted.constScanLine(y));
        uchar *out = mask.scanLine(y);
        const int *row = kDither[(y + offset.y()) & 3];
        // A pixel counts as painted as the full outline counts it: at least half opaque.
        for (int x = 0; x < painted.width(); ++x)
            if (qAlpha(in[x]) >= 128 && row[(x + offset.x()) & 3] < level)
                out[x >> 3] |= uchar(1u << (x & 7));
    }
    mask.setColorCount(2);
    mask.setColor(0, 0xffffffff);
    mask.setColor(1, 0xff000000);
    return QRegion(QBitmap::fromImage(mask));
}

} // namespace

int OverlayWindow::shownSixteenths() const
{
    return qBound(0, qRound(m_opacity * 16), 16);
}

void OverlayWindow::updateShape()
{
    if (m_composited)
        return;
    // Without a compositing manager nothing blends with the picture: the opacity is shown by the shape
    // (screen-door transparency). Of the buttons' painted pixels, the part the opacity says shows, in an
    // even pattern; between them the picture shows through. At 0 the buttons are gone, at 100 whole.
    const int level = shownSixteenths();
    // Each child's painted pixels: it is drawn once onto a clear image, and where it left any colour
    // the window shows (its empty corners and margins stay the picture's).
    // Buttons of one kind and size have one outline: each outline is drawn once per shape update.
    QHash<QString, QImage> outlines;
    QVector<QRegion> parts;
    const QObjectList shown = level > 0 ? children() : QObjectList();
    for (QObject *child : shown) {
        auto *w = qobject_cast<QWidget *>(child);
        if (!w || w->isWindow() || w->isHidden() || w->size().isEmpty())
            continue;
        const QString kind = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') +
                             w->objectName() + QLatin1Char(' ') + QString::number(w->width()) +
                             QLatin1Char('x') + QString::number(w->height());
        auto it = outlines.find(kind);
        if (it == outlines.end()) {
            QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            it = outlines.insert(kind, image);
        }
        if (level >= 16) {
            parts.append(QRegion(QBitmap::fromImage(it->createAlphaMask())).translated(w->pos()));
        } else {
            parts.append(ditheredOutline(*it, w->pos(), level).translated(w->pos()));
        }
    }
    // United pairwise, so that no union grows with the number of buttons already united.
    while (parts.size() > 1) {
        QVector<QRegion> next;
        next.reserve((parts.size() + 1) / 2);
        for (int i = 0; i + 1 < parts.size(); i += 2)
            next.append(parts.at(i).united(parts.at(i + 1)));
        if (parts.size() % 2)
            next.append(parts.last());
        parts.swap(next);
    }
    QRegion region = parts.isEmpty() ? QRegion() : parts.first();
    // An empty mask would mean "no mask" (the whole window): one pixel off the window stands for none.
    if (region.isEmpty())
        region = QRegion(-1, -1, 1, 1);
    setMask(region);
    m_shapeDirty = false;
}

void OverlayWindow::watchAncestors()
{
    for (const QPointer<QWidget> &w : m_watched) {
        if (w)
            w->removeEventFilter(this);
    }
    m_watched.clear();
    for (QWidget *w = m_anchor; w; w = w->parentWidget()) {
        w->installEventFilter(this);
        m_watched.append(w);
        if (w->isWindow())
            break;
    }
}

void OverlayWindow::follow()
{
    if (!m_anchor) {
        hide();
        return;
    }
    QWidget *top = m_anchor->window();
    // The server's view of the Android window, read now.
    if (top->testAttribute(Qt::WA_WState_Created))
        WindowTracker::of(top)->refresh();
    const bool minimised = top->windowState() & Qt::WindowMinimized;
    bool wanted = m_contentShown && m_anchor->isVisible() && !minimised && !m_anchor->size().isEmpty();
    if (wanted) {
        // The desktop's changes bring the window back where the toolkit hears of none.
        watchDesktop();
        // A window manager hides the Android window on a switch to another virtual desktop, when it is
        // sent to another desktop or iconified, and the toolkit may see none of it (the widget stays
        // visible and not minimised): the server's view of it decides. No manager hides this window.
        wanted = !top->testAttribute(Qt::WA_WState_Created) || WindowTracker::of(top)->shown();
    }
    // Where the X server has the Android window: a window manager's placement reaches the toolkit only
    // when the manager tells it, which some do late or not at all. The server counts its own pixels.
    QPoint origin = m_anchor->mapToGlobal(QPoint(0, 0));
    WindowTracker *tracker = WindowTracker::of(top);
    if (tracker->fromServer())
        origin = tracker->geometry().topLeft() + m_anchor->mapTo(top, QPoint(0, 0));
    const QRect target(origin, m_anchor->size());
    if (geometry() != target)
        setGeometry(target);
    if (!wanted) {
        if (isVisible())
            hide();
        return;
    }
    if (m_shapeDirty)
        updateShape();
    if (!isVisible())
        show();
    // The toolkit's own input shape for a window transparent for input may be missing (and a native
    // window made anew has none): set here for each native window.
    if (m_desktop->available()) {
        if (m_inputClearedFor != winId()) {
            m_desktop->clearInputShape(winId());
            m_inputClearedFor = winId();
        }
        keepStacked();
    } else {
        raise();
    }
}

bool OverlayWindow::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::WindowActivate:
        follow();
        break;
    case QEvent::WinIdChange:
        // The Android window's native window was made anew: stacked above the new one.
        follow();
        break;
    case QEvent::ParentChange:
        watchAncestors();
        follow();
        break;
    default:
        break;
    }
    return false;
}

void OverlayWindow::paintEvent(QPaintEvent *)
{
    if (m_composited)
        return;
    // Opaque without a compositing manager; the shape lets only the buttons' own pixels through, so this
    // ground shows nowhere but under a half-transparent pixel of a picture.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(30, 30, 30));
}

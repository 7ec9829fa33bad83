#include "screenfit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

namespace {
const char *const kContentName = "screenFitContent";
} // namespace

void ScreenFit::keepOnScreen(QWidget *window)
{
    if (!window || window->findChild<ScreenFit *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    new ScreenFit(window);
}

ScreenFit::ScreenFit(QWidget *window) : QObject(window), m_window(window)
{
    setObjectName(QStringLiteral("screenFit"));
    window->installEventFilter(this);
}

QRect ScreenFit::fitInto(const QRect &wanted, const QSize &size, const QRect &area)
{
    QRect r(wanted.topLeft(), size.boundedTo(area.size()));
    if (r.right() > area.right())
        r.moveRight(area.right());
    if (r.bottom() > area.bottom())
        r.moveBottom(area.bottom());
    if (r.left() < area.left())
        r.moveLeft(area.left());
    if (r.top() < area.top())
        r.moveTop(area.top());
    return r;
}

bool ScreenFit::eventFilter(QObject *watched, QEvent *event)
{
    // The show event comes before the window is mapped: the window manager first sees the fitted size.
    if (watched == m_window && event->type() == QEvent::Show)
        fit();
    return false;
}

void ScreenFit::fit()
{
    if (!m_window->isWindow())
        return;
    if (!m_natural.isValid())
        m_natural = m_window->size();
    // The screen under the window's middle where it is to stand; else the one the toolkit gives it.
    QScreen *screen = QGuiApplication::screenAt(m_window->geometry().center());
    if (!screen)
        screen = m_window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const bool fits = m_natural.width() <= area.width() && m_natural.height() <= area.height();
    if (!fits && !m_scroll)
        wrapContent();
    // A scrolled window is as wide (or tall) as its content and the scroll bar beside it, where the
    // area has room for that.
    QSize wanted = m_natural;
    if (m_scroll) {
        const int bar = m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll);
        if (wanted.height() > area.height())
            wanted.rwidth() += bar;
        if (wanted.width() > area.width())
            wanted.rheight() += bar;
        // A fixed size (minimum = maximum) would hold the window at its natural size.
        m_window->setMinimumSize(0, 0);
        m_window->setMaximumSize(wanted);
    }
    const QRect target = fitInto(QRect(m_window->pos(), m_window->size()), wanted, area);
    if (target.size() != m_window->size())
        m_window->resize(target.size());
    if (target.topLeft() != m_window->pos())
        m_window->move(target.topLeft());
}

void ScreenFit::wrapContent()
{
    auto *content = new QWidget;
    content->setObjectName(QLatin1String(kContentName));
    // The layout, if the window has one, goes with the widgets it places; the other children follow as
    // they are, shown or hidden.
    if (QLayout *layout = m_window->layout())
        content->setLayout(layout);
    const QList<QWidget *> children =
        m_window->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        if (child->isWindow() || child == content)
            continue;
        const bool hidden = child->isHidden();
        const QRect geometry = child->geometry();
        child->setParent(content);
        child->setGeometry(geometry);
        child->setVisible(!hidden);
    }
    content->setFixedSize(m_natural);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("screenFitScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(false);
    scroll->setWidget(content);
    // The window's own ground (and its style) shows through.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, #screenFitContent { background: transparent; }"));

    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scroll);
    scroll->show();
    m_scroll = scroll;
}

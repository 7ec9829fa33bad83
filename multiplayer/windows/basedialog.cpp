/*
 * Provides the manager's frameless dialog chrome. The dialog draws a white panel with a fading
 * shadow ring and is moved by dragging its top band, through the press, move and release handlers
 * sharing the drag state. fitTitle is a static helper that sizes a title label to its real text
 * width between its neighbours. It cuts the text short when needed and keeps the whole text in
 * label properties so later calls can recover it.
 */
#include "basedialog.h"

#include "foreigntext.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace OrvMulti {

namespace {
// The properties of a title label shown cut short: its whole text, and the cut text it shows (a text
// set since is a new title).
const char *const kFullTitle = "orvFullTitle";
const char *const kCutTitle = "orvCutTitle";
} // namespace

BaseDialog::BaseDialog(QWidget *parent) : QDialog(parent)
{
    // Frameless, so the window has no system title bar and the move is done by the mouse handlers
    // below.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    // The shadow ring's pixels outside the panel stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
}

int BaseDialog::shadowAlpha(int ring)
{
    // With ShadowWidth 10, rings 0 to 9 get alphas 150, 100, 79, 63, 50, 38, 27, 17, 8 and 0.
    return static_cast<int>(150 - 50 * std::sqrt(static_cast<double>(ring)));
}

void BaseDialog::fitTitle(QLabel *title)
{
    // A label with no parent has no band to measure, so it is left as it is.
    QWidget *band = title->parentWidget();
    if (!band)
        return;
    // Distance kept from the widgets beside the title.
    constexpr int kGap = 10;
    const QRect place = title->geometry();
    const int centre = place.x() + place.width() / 2;
    int left = 0;
    int right = band->width();
    // Only visible direct siblings that overlap the label vertically limit it. A sibling lying
    // across the label's centre limits neither side.
    for (QWidget *sibling : band->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        const QRect r = sibling->geometry();
        if (sibling == title || sibling->isHidden() || r.bottom() < place.top() || r.top() > place.bottom())
            continue;
        if (r.left() > centre)
            right = qMin(right, r.left() - kGap);
        else if (r.right() < centre)
            left = qMax(left, r.right() + 1 + kGap);
    }
    // The label stays centred, so the nearer side decides. Take a band 600 wide, a centre at 300
    // and a button starting at 520: right is 510, half is min(300, 210) = 210, and the room is 420
    // less the frame.
    const int half = qMax(0, qMin(centre - left, right - centre));
    title->ensurePolished();
    // Whole, as the form set it (kept aside once it has been cut short). Plain text, its tip too.
    const bool cut =
        title->property(kCutTitle).isValid() && title->property(kCutTitle).toString() == title->text();
    const QString text = cut ? title->property(kFullTitle).toString() : title->text();
    title->setTextFormat(Qt::PlainText);
    const QMargins margins = title->contentsMargins();
    const int frame = margins.left() + margins.right() + 2 * title->margin();
    const QFontMetrics metrics(title->font());
    const int room = 2 * half - frame;
    const int need = metrics.horizontalAdvance(text);
    if (need <= room) {
        title->setText(text);
        title->setToolTip(QString());
        // A title that fits again drops its tip and its cut marker.
        title->setProperty(kCutTitle, QVariant());
    } else {
        title->setText(metrics.elidedText(text, Qt::ElideRight, room));
        title->setToolTip(ForeignText::toolTip(text));
        title->setProperty(kFullTitle, text);
        // The cut text is stored, so the next call can tell it from a newly set title.
        title->setProperty(kCutTitle, title->text());
    }
    const int width = qMin(need, room) + frame;
    title->setAlignment(Qt::AlignCenter);
    // The width is the text or the room, plus margins, placed around the old centre.
    title->setGeometry(centre - width / 2, place.y(), width, place.height());
}

void BaseDialog::mousePressEvent(QMouseEvent *event)
{
    // Drags start only with the left button within DragBandHeight of the widget's top edge, shadow
    // ring included.
    if (event->button() == Qt::LeftButton && event->pos().y() <= DragBandHeight) {
        pressPos = event->globalPos();
        dragging = true;
    }
    event->ignore();
}

void BaseDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (dragging) {
        currentPos = event->globalPos();
        // Moves by the step since the last event, then makes this the new starting point, so each
        // step counts once.
        move(pos() + (currentPos - pressPos));
        pressPos = currentPos;
    }
    event->ignore();
}

void BaseDialog::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        dragging = false;
    event->ignore();
}

void BaseDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int w = width();
    const int h = height();
    // The panel is inset by ShadowWidth on every side, leaving the ring for the shadow.
    painter.fillRect(QRect(ShadowWidth, ShadowWidth, w - 2 * ShadowWidth, h - 2 * ShadowWidth), Qt::white);
    for (int i = 0; i < ShadowWidth; ++i) {
        QColor colour(0, 0, 0, shadowAlpha(i));
        painter.setPen(QPen(colour, 1));
        painter.setBrush(Qt::NoBrush);
        // Each outline lies one pixel further out than the last, with the lower alpha from
        // shadowAlpha, which makes the fade.
        painter.drawRect(QRect(ShadowWidth - i, ShadowWidth - i, w - 2 * ShadowWidth + 2 * i,
                               h - 2 * ShadowWidth + 2 * i));
    }
}

} // namespace OrvMulti

/*
 * Draws the parts of a player list row (check box, title with its edit icon, state word, action
 * buttons and a progress picture) through one shared painter object. Each action button is an
 * unshown QPushButton whose style sheet names a picture per state, and drawButton hands it to the
 * style with flags set from an int state, so hover, pressed and disabled pictures are chosen
 * without a button on screen. The rect helpers place each item at fixed offsets from the cell's
 * left edge and centre it vertically. The shared instance is whatever setInstance last gave, and
 * it is cleared when that painter is destroyed.
 */
#include "playerpainter.h"

#include <QApplication>
#include <QCheckBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace OrvMulti {

namespace {

// Set only by setInstance; instance() returns null before that and after the painter it names is
// destroyed.
PlayerPainter *g_painter = nullptr;

const char *const kImageRoot = ":/Images/Resources/Images/";
const char *const kFontFamily = "微软雅黑";
constexpr int kFontPixels = 16;

// Makes an unparented button whose style sheet picks "<image>.png", "<image>Hover.png",
// "<image>Pressed.png" or "<image>Disabled.png" under kImageRoot; for example, "delBtn" on hover
// shows ":/Images/Resources/Images/delBtnHover.png". The caller owns the button.
QPushButton *carrier(const char *image)
{
    auto *button = new QPushButton;
    const QString base = QLatin1String(kImageRoot) + QLatin1String(image);
    button->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;image:url(%1.png);}"
                                         "QPushButton:hover{image:url(%1Hover.png);}"
                                         "QPushButton:pressed{image:url(%1Pressed.png);}"
                                         "QPushButton:disabled{image:url(%1Disabled.png);}")
                              .arg(base));
    return button;
}

// A QRect built from two corners includes both of them, so inclusive(0, 0, 19, 19) is 20 x 20
// pixels.
QRect inclusive(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

PlayerPainter::PlayerPainter(QObject *parent)
    : QObject(parent), edit(carrier("editBtn")), start(carrier("btnstart")), close(carrier("closePlayerBtn")),
      backupOrRestore(carrier("backupOrRestoreBtn")), remove(carrier("delBtn")),
      shortcut(carrier("shortcutBtn"))
{
}

PlayerPainter::~PlayerPainter()
{
    if (g_painter == this)
        g_painter = nullptr;
}

PlayerPainter *PlayerPainter::instance()
{
    return g_painter;
}

void PlayerPainter::setInstance(PlayerPainter *painter)
{
    g_painter = painter;
}

// Built anew on each call: the family from kFontFamily at kFontPixels pixels.
QFont PlayerPainter::cellFont()
{
    QFont font(QString::fromUtf8(kFontFamily));
    font.setPixelSize(kFontPixels);
    return font;
}

// 22 x 20 pixels at left+53, centred: for a cell with top 0 and bottom 59, top = (59 - 19) / 2 =
// 20, so it covers rows 20 to 39.
QRect PlayerPainter::backupRect(const QRect &r)
{
    const int top = r.top() + (r.bottom() - r.top() - 19) / 2;
    return inclusive(r.left() + 53, top, r.left() + 74, top + 19);
}

// 20 x 20 pixels at left+113, centred as in backupRect.
QRect PlayerPainter::deleteRect(const QRect &r)
{
    const int top = r.top() + (r.bottom() - r.top() - 19) / 2;
    return inclusive(r.left() + 113, top, r.left() + 132, top + 19);
}

// 20 x 20 pixels at left+173, centred as in backupRect.
QRect PlayerPainter::shortcutRect(const QRect &r)
{
    const int top = r.top() + (r.bottom() - r.top() - 19) / 2;
    return inclusive(r.left() + 173, top, r.left() + 192, top + 19);
}

QRect PlayerPainter::buttonRect(const QRect &r)
{
    // 72 x 36 pixels, the size of its pictures.
    const int top = r.top() + (r.bottom() - r.top() - 35) / 2;
    // For a 60-pixel cell from row 0, top = (59 - 35) / 2 = 12, so the button covers rows 12 to
    // 47.
    return inclusive(r.left() + 233, top, r.left() + 304, top + 35);
}

// A 16 x 16 icon 10 pixels right of the drawn, elided title and one pixel below centre; with text
// 100 pixels wide in a cell starting at 0, it spans 110 to 125.
QRect PlayerPainter::editRect(const QRect &r, int elidedTextWidth)
{
    const int left = r.left() + elidedTextWidth + 10;
    const int top = r.top() + (r.bottom() - r.top() - 15) / 2 + 1;
    return inclusive(left, top, left + 15, top + 15);
}

void PlayerPainter::drawButton(QPainter *painter, QPushButton *button, const QRect &rect, int state,
                               const QString &text, const QColor &textColour)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = rect;
    option.state = QStyle::State_None;
    // State 1 draws pressed, 0 draws hovered, Disabled leaves the enabled flag off, and any other
    // value draws plain enabled; the button's style sheet maps these flags to its pictures.
    if (state == 1)
        option.state |= QStyle::State_Enabled | QStyle::State_Sunken;
    else if (state == 0)
        option.state |= QStyle::State_Enabled | QStyle::State_MouseOver;
    else if (state != Disabled)
        option.state |= QStyle::State_Enabled;
    button->style()->drawControl(QStyle::CE_PushButton, &option, painter, button);
    if (!text.isEmpty()) {
        // Pen and font are saved and restored so they do not carry into the caller's later
        // drawing.
        painter->save();
        painter->setPen(textColour);
        painter->setFont(cellFont());
        painter->drawText(rect, Qt::AlignCenter, text);
        painter->restore();
    }
}

void PlayerPainter::drawCheckBox(QPainter *painter, const QRect &r, bool checked)
{
    // The temporary check box only lends its style and palette; the indicator is 22 x 22 at
    // left+14, one pixel below centre.
    QCheckBox box;
    QStyleOptionButton option;
    option.initFrom(&box);
    const int top = r.top() + (r.bottom() - r.top() - 21) / 2 + 1;
    option.rect = inclusive(r.left() + 14, top, r.left() + 35, top + 21);
    option.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
    box.style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, painter, &box);
}

void PlayerPainter::drawTitle(QPainter *painter, const QRect &r, const QColor &colour, const QString &text,
                              int editState)
{
    painter->save();
    painter->setFont(cellFont());
    painter->setPen(colour);
    const QFontMetrics metrics(cellFont());
    // The title is cut with an ellipsis to the cell width less 49 pixels, leaving room for the
    // edit icon, which editRect then places right after the elided text's real width.
    const QString elided = metrics.elidedText(text, Qt::ElideRight, r.right() - r.left() - 49);
    painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, elided);
    painter->restore();
    drawButton(painter, edit.get(), editRect(r, metrics.horizontalAdvance(elided)), editState);
}

void PlayerPainter::drawStateLabel(QPainter *painter, const QRect &r, const QColor &colour,
                                   const QString &text)
{
    painter->save();
    painter->setFont(cellFont());
    painter->setPen(colour);
    painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text);
    painter->restore();
}

void PlayerPainter::drawActions(QPainter *painter, const QRect &r, const QColor &colour, int backupState,
                                int deleteState, int shortcutState, bool showButton, int buttonState,
                                const QString &text)
{
    drawButton(painter, backupOrRestore.get(), backupRect(r), backupState);
    drawButton(painter, remove.get(), deleteRect(r), deleteState);
    drawButton(painter, shortcut.get(), shortcutRect(r), shortcutState);
    if (showButton) {
        // Text equal to tr("start") picks the start pictures; any other text picks the close
        // pictures.
        QPushButton *button = text == tr("start") ? start.get() : close.get();
        drawButton(painter, button, buttonRect(r), buttonState, text, colour);
    }
}

void PlayerPainter::drawProgress(QPainter *painter, const QRect &r, int frame)
{
    // Frames count from 0 and pictures from 1: frame 0 loads progressBar1.png. A picture that
    // fails to load draws nothing. It sits 210 pixels left of the cell's right edge and 25 below
    // its top.
    const QPixmap image(QLatin1String(kImageRoot) + QStringLiteral("progressBar%1.png").arg(frame + 1));
    if (!image.isNull())
        painter->drawPixmap(r.right() - 210, r.top() + 25, image);
}

} // namespace OrvMulti

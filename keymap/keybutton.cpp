/*
 * A key button in one of two forms. The editable form builds a close button, a framed key field
 * and event filtering, and re-emits the field's focus and key signals as its own, carrying the
 * button. Its frame is a drag handle, and a drag that starts on the field also moves the button
 * once it passes the system's drag distance. The display-only form builds no children: it paints a
 * picture rendered once per pixel ratio from an editable button set display-only, then draws its
 * key text where the field would be.
 */
#include "keybutton.h"

#include "buttonlooks.h"
#include "keylineedit.h"
#include "keytext.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace {

// The key field's place in the button (the frame at 0, 22, the field at 5, 5 in it), its padding and
// font.
const QRect kFieldRect(5, 27, 38, 32);
// Matches the field's own "padding: 2px" style, so the display-only text lands where the field's
// would.
const QMargins kFieldPadding(2, 2, 2, 2);

QFont fieldFont()
{
    return QFont(QStringLiteral("Arial"), 9);
}

// What the editable form shows in display-only form with an empty key field, once per pixel ratio.
const QVector<ButtonLooks::Layer> &displayPicture(qreal devicePixelRatio)
{
    static QHash<qreal, QVector<ButtonLooks::Layer>> pictures;
    auto it = pictures.find(devicePixelRatio);
    if (it == pictures.end()) {
        // An editable-form button made display-only: read-only field, hidden close button,
        // disabled. Its rendered layers are what every display-only button at this ratio draws.
        KeyButton model;
        model.setDisplayOnly(true);
        it = pictures.insert(devicePixelRatio, ButtonLooks::renderedLayers(&model, devicePixelRatio));
    }
    return *it;
}

} // namespace

KeyButton::KeyButton(QWidget *parent, Form form) : BaseButton(parent)
{
    setObjectName(QStringLiteral("KeyButton"));
    setAttribute(Qt::WA_TranslucentBackground);
    resize(70, 64);
    setMaximumSize(70, 64);
    // The key field's centre within the button: the field rect 5, 27, 38 by 32 gives 5 + 19 = 24
    // and 27 + 16 = 43.
    centerOffset = QPoint(24, 43);
    // Closing the button deletes it.
    setAttribute(Qt::WA_DeleteOnClose);
    setTipText(tr("keybutton tip"));
    // Returns before any child is made, so m_btnClose, m_editBkg and m_lineInput stay null; every
    // method below branches on that.
    if (form == DisplayOnlyForm) {
        setFont(fieldFont());
        displayOnly = true;
        setEnabled(false);
        return;
    }

    m_btnClose = ButtonLooks::makeCloseButton(this);
    m_btnClose->move(56, 0);

    m_editBkg = new QFrame(this);
    m_editBkg->setObjectName(QStringLiteral("edit_bkg"));
    m_editBkg->setFrameShape(QFrame::StyledPanel);
    m_editBkg->setFrameShadow(QFrame::Raised);
    m_editBkg->setGeometry(0, 22, 48, 43);
    m_editBkg->setStyleSheet(QStringLiteral("QFrame#edit_bkg { border-image: %1; color: white; margin: 2px; }"
                                            "QFrame#edit_bkg:hover { border-image: %2; }")
                                 .arg(ButtonLooks::imageUrl(QStringLiteral("key_operate_key")),
                                      ButtonLooks::imageUrl(QStringLiteral("key_operate_key_over"))));

    m_lineInput = new KeyLineEdit(m_editBkg);
    m_lineInput->setObjectName(QStringLiteral("line_input"));
    // Inside the frame at 0, 22, this gives kFieldRect's 5, 27 in button coordinates.
    m_lineInput->setGeometry(5, 5, 38, 32);
    m_lineInput->setFixedSize(38, 32);
    m_lineInput->setFont(fieldFont());
    m_lineInput->setFocusPolicy(Qt::ClickFocus);
    m_lineInput->setContextMenuPolicy(Qt::NoContextMenu);
    m_lineInput->setAcceptDrops(true);
    m_lineInput->setAlignment(Qt::AlignCenter);
    // Typing reaches the field as plain key events, not through an input method.
    m_lineInput->setAttribute(Qt::WA_InputMethodEnabled, false);
    m_lineInput->setStyleSheet(
        QStringLiteral("background: transparent; border: none; color: white; padding: 2px;"));

    m_editBkg->installEventFilter(this);
    m_lineInput->installEventFilter(this);
    // Re-emitted with the button itself, so one slot can tell which button's field it came from.
    connect(m_lineInput, &KeyLineEdit::focusIn, this, [this](KeyLineEdit *) { emit focusIn(this); });
    connect(m_lineInput, &KeyLineEdit::focusOut, this, [this](KeyLineEdit *) { emit focusOut(this); });
    connect(m_lineInput, &KeyLineEdit::keyPress, this,
            [this](KeyLineEdit *, const QString &key) { emit keyPress(this, key); });
    connect(m_btnClose, &QPushButton::clicked, this, &KeyButton::on_btn_close_clicked);
}

KeyButton::~KeyButton() = default;

QString KeyButton::keyText() const
{
    return m_lineInput ? m_lineInput->text() : m_keyText;
}

void KeyButton::setKeyText(const QString &key)
{
    if (m_lineInput) {
        m_lineInput->setText(key);
    } else if (key != m_keyText) {
        m_keyText = key;
        update();
    }
}

void KeyButton::focusKeyEdit()
{
    if (m_lineInput)
        m_lineInput->setFocus(Qt::OtherFocusReason);
}

void KeyButton::paintEvent(QPaintEvent *event)
{
    if (m_lineInput) {
        BaseButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    ButtonLooks::drawLayers(&painter, displayPicture(devicePixelRatioF()));
    ButtonLooks::drawFieldText(&painter, kFieldRect, kFieldPadding, font(), m_keyText);
}

bool KeyButton::filterChildEvent(QObject *watched, QEvent *event)
{
    if (watched == m_lineInput) {
        // The key field is most of the button: a drag that starts on it moves the button too, once the
        // mouse has gone the system's drag distance; a click still gives the field the focus.
        if (isLeftPress(event)) {
            startDrag(event);
            // Returning false lets the field still take the press, for focus and the cursor.
            m_fieldPress = static_cast<QMouseEvent *>(event)->windowPos().toPoint();
            m_fieldPressed = true;
            m_fieldDragging = false;
            return false;
        }
        if (m_fieldPressed && isLeftDragMove(event)) {
            const QPoint at = static_cast<QMouseEvent *>(event)->windowPos().toPoint();
            // Under the drag distance the move is swallowed and nothing moves. For example, with a
            // distance of 10, a move of 3 right and 4 down (Manhattan length 7) stays a click.
            if (!m_fieldDragging && (at - m_fieldPress).manhattanLength() < QApplication::startDragDistance())
                return true;
            // Once dragging starts it goes on until release, even if the mouse comes back near
            // where it was pressed.
            m_fieldDragging = true;
            dragTo(event);
            return true;
        }
        if (isLeftRelease(event)) {
            m_fieldPressed = false;
            m_fieldDragging = false;
        }
        return false;
    }
    if (watched != m_editBkg)
        return false;
    // On the frame, presses and moves only drag the button; they are consumed and never reach the
    // frame.
    if (isLeftPress(event)) {
        startDrag(event);
        return true;
    }
    if (isLeftDragMove(event)) {
        dragTo(event);
        return true;
    }
    if (event->type() == QEvent::Enter) {
        setCursor(Qt::SizeAllCursor);
        return true;
    }
    if (event->type() == QEvent::Leave) {
        setCursor(Qt::ArrowCursor);
        return true;
    }
    return false;
}

void KeyButton::setDisplayOnly(bool on)
{
    // The display-only form is always display-only and has no children to change.
    if (!m_lineInput)
        return;
    m_lineInput->setReadOnly(on);
    m_btnClose->setVisible(!on);
    setEnabled(!on);
}

void KeyButton::on_btn_close_clicked()
{
    // Carries the key the field holds at the time of the click, which may be empty.
    emit closeKeyButton(keyText());
}

QString KeyButton::keyName(int key)
{
    return KeyText::keyName(key);
}

QString KeyButton::shortcutText(QKeyEvent *event)
{
    return KeyText::shortcutText(event);
}

QString KeyButton::hotKeyText(QKeyEvent *event)
{
    return KeyText::hotKeyText(event);
}

/*
 * Edits and draws a slide button: a square key field ringed by four arrows, one of which is chosen
 * as the slide's direction. The editable form has real children (a key line edit, four arrow push
 * buttons and a close button), whose looks come from style sheets built once per process. The
 * display-only form has no children and keeps the key and direction itself. It paints a picture
 * rendered once from an editable model, with the key text drawn on top. A left press on an arrow
 * chooses the direction and starts a drag of the whole button, and the field's focus and key
 * signals are passed on with this button as sender.
 */
#include "slidebutton.h"

#include "buttonlooks.h"
#include "keylineedit.h"

#include <QEvent>
#include <QHash>
#include <QPainter>
#include <QPushButton>

namespace {

// The key field's place in the button, its padding and font.
const QRect kFieldRect(50, 61, 63, 63);
// The four arrows end in straight edges around the field (the left one's covers x < 53, the up one's
// y < 64, the right one's x >= 110, the down one's y >= 121): the square between those edges lies
// under the round knob, and its corners beside the knob get the arrows' own shade, the colour of
// their inner ends.
const QRect kKnobBed(53, 64, 57, 57);
// Alpha 153 of 255, about 60 % opaque, so what lies under the button shows dimmed through those
// corners.
const QColor kArrowShade(37, 40, 48, 153);
// Matches the line edit's style sheet padding (2px, 8px at the bottom), and kFieldRect matches its
// geometry, so the display-only text sits where the typed key would.
const QMargins kFieldPadding(2, 2, 2, 8);

// Both forms use it, so a key has the same size whether typed into the field or painted.
QFont fieldFont()
{
    return QFont(QStringLiteral("Arial"), 9);
}

const QStringList &directions()
{
    // These words are what m_direction holds and what arrow() matches; every loop over the arrows
    // follows this order.
    static const QStringList words = {QStringLiteral("up"), QStringLiteral("down"), QStringLiteral("left"),
                                      QStringLiteral("right")};
    return words;
}

// The two looks of each arrow, built once per process.
const QHash<QString, QString> &arrowLooks(bool selected)
{
    // Static lambda and static hashes: both looks are built on the first call and then shared by
    // every button.
    static const auto build = [](bool chosen) {
        QHash<QString, QString> looks;
        for (const QString &word : directions()) {
            const QString picture = QStringLiteral("key_operate_slide_") + word;
            // The chosen look shows the picture's "_over" variant as a border image; the normal
            // one is ButtonLooks' image button for the plain picture.
            looks.insert(word, chosen ? QStringLiteral("QPushButton { background: transparent; border: none; "
                                                       "border-image: %1; }")
                                            .arg(ButtonLooks::imageUrl(picture + QStringLiteral("_over")))
                                      : ButtonLooks::imageButton(picture));
        }
        return looks;
    };
    static const QHash<QString, QString> normal = build(false);
    static const QHash<QString, QString> chosen = build(true);
    return selected ? chosen : normal;
}

// What the editable form shows in display-only form for a direction, with an empty key field, once per
// direction and pixel ratio.
const QVector<ButtonLooks::Layer> &displayPicture(const QString &direction, qreal devicePixelRatio)
{
    // The pixel ratio is part of the key because the layers are rendered at it; another ratio gets
    // its own set.
    static QHash<QPair<QString, qreal>, QVector<ButtonLooks::Layer>> pictures;
    const QPair<QString, qreal> key(direction, devicePixelRatio);
    auto it = pictures.find(key);
    if (it == pictures.end()) {
        // A throwaway button made with the default arguments and switched to display-only, so the
        // cached arrows look exactly like the editable form's but without its close button; it
        // dies once its layers are taken.
        SlideButton model;
        model.setDisplayOnly(true);
        model.setDirection(direction);
        it = pictures.insert(key, ButtonLooks::renderedLayers(&model, devicePixelRatio));
    }
    return *it;
}

} // namespace

SlideButton::SlideButton(QWidget *parent, Form form) : BaseButton(parent)
{
    setObjectName(QStringLiteral("SlideButton"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(179, 174);
    setBaseSize(177, 177);
    centerOffset = QPoint(81, 92);
    setAttribute(Qt::WA_DeleteOnClose);
    setTipText(tr("slide tip"));
    // The display-only form stops here with no children, which is why every method below checks
    // m_lineInput before touching one.
    if (form == DisplayOnlyForm) {
        setFont(fieldFont());
        displayOnly = true;
        setEnabled(false);
        m_direction = QStringLiteral("up");
        return;
    }

    m_lineInput = new KeyLineEdit(this);
    m_lineInput->setObjectName(QStringLiteral("line_input"));
    m_lineInput->setGeometry(50, 61, 63, 63);
    m_lineInput->setFixedSize(63, 63);
    m_lineInput->setFont(fieldFont());
    m_lineInput->setFocusPolicy(Qt::ClickFocus);
    m_lineInput->setContextMenuPolicy(Qt::NoContextMenu);
    m_lineInput->setAlignment(Qt::AlignCenter);
    m_lineInput->setAttribute(Qt::WA_InputMethodEnabled, false);
    m_lineInput->setStyleSheet(
        QStringLiteral(
            "background-color: transparent; background-image: %1; color: white; border: none; padding: 2px; "
            "padding-bottom: 8px;")
            .arg(ButtonLooks::imageUrl(QStringLiteral("key_operate_slide_input"))));

    const auto makeArrow = [this](const char *name, int x, int y, int w, int h) {
        auto *button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(x, y, w, h);
        button->setFocusPolicy(Qt::NoFocus);
        return button;
    };
    m_btnRight = makeArrow("btn_right", 107, 35, 56, 114);
    m_btnDown = makeArrow("btn_down", 24, 118, 115, 56);
    m_btnUp = makeArrow("btn_up", 24, 11, 115, 56);
    m_btnLeft = makeArrow("btn_left", 0, 35, 56, 114);
    for (const QString &word : directions())
        setArrowLook(word, false);
    m_btnClose = ButtonLooks::makeCloseButton(this);
    m_btnClose->move(165, 0);
    // The field lies over the arrows' inner ends.
    m_lineInput->raise();

    connect(m_lineInput, &KeyLineEdit::focusIn, this, [this](KeyLineEdit *) { emit focusIn(this); });
    connect(m_lineInput, &KeyLineEdit::focusOut, this, [this](KeyLineEdit *) { emit focusOut(this); });
    connect(m_lineInput, &KeyLineEdit::keyPress, this,
            [this](KeyLineEdit *, const QString &key) { emit keyPress(this, key); });
    // Called after all four arrows have their normal look, so a new button starts with up chosen.
    setDirection(QStringLiteral("up"));
    // Watched so that a press on an arrow reaches filterChildEvent instead of clicking the push
    // button.
    for (QPushButton *button : {m_btnUp, m_btnDown, m_btnLeft, m_btnRight})
        button->installEventFilter(this);
    connect(m_btnClose, &QPushButton::clicked, this, &SlideButton::on_btn_close_clicked);
}

SlideButton::~SlideButton() = default;

QString SlideButton::keyText() const
{
    // The editable form keeps the key in its field, the display-only form in m_keyText.
    return m_lineInput ? m_lineInput->text() : m_keyText;
}

void SlideButton::setKeyText(const QString &key)
{
    if (m_lineInput) {
        m_lineInput->setText(key);
    } else if (key != m_keyText) {
        m_keyText = key;
        update();
    }
}

void SlideButton::focusKeyEdit()
{
    if (m_lineInput)
        m_lineInput->setFocus(Qt::OtherFocusReason);
}

void SlideButton::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Filled first in both forms, beneath the arrows and the field.
    painter.fillRect(kKnobBed, kArrowShade);
    if (m_lineInput) {
        BaseButton::paintEvent(event);
        return;
    }
    ButtonLooks::drawLayers(&painter, displayPicture(m_direction, devicePixelRatioF()));
    ButtonLooks::drawFieldText(&painter, kFieldRect, kFieldPadding, font(), m_keyText);
}

QPushButton *SlideButton::arrow(const QString &direction) const
{
    // Any other word gives null, which setArrowLook ignores.
    if (direction == QLatin1String("up"))
        return m_btnUp;
    if (direction == QLatin1String("down"))
        return m_btnDown;
    if (direction == QLatin1String("left"))
        return m_btnLeft;
    if (direction == QLatin1String("right"))
        return m_btnRight;
    return nullptr;
}

void SlideButton::setArrowLook(const QString &direction, bool selected)
{
    if (QPushButton *button = arrow(direction))
        button->setStyleSheet(arrowLooks(selected).value(direction));
}

void SlideButton::setDirection(const QString &direction)
{
    if (!m_lineInput) {
        if (direction != m_direction) {
            m_direction = direction;
            update();
        }
        return;
    }
    // Stored even when no arrow matches the word; then all four are left in their normal look.
    m_direction = direction;
    for (const QString &word : directions())
        setArrowLook(word, false);
    setArrowLook(direction, true);
}

bool SlideButton::filterChildEvent(QObject *watched, QEvent *event)
{
    // The press is consumed, so the arrow never clicks. The old direction's look is reset first,
    // then the pressed arrow becomes the direction.
    if (isLeftPress(event)) {
        startDrag(event);
        setArrowLook(m_direction, false);
        for (const QString &word : directions()) {
            if (watched == arrow(word)) {
                m_direction = word;
                setArrowLook(word, true);
            }
        }
        return true;
    }
    // Moves go on to the arrow (false) after the drag has followed them.
    if (isLeftDragMove(event)) {
        dragTo(event);
        return false;
    }
    // Consumed, like the press it ends.
    if (isLeftRelease(event))
        return true;
    return false;
}

void SlideButton::setDisplayOnly(bool on)
{
    // The display-only form is read-only and disabled from its constructor and has no close button
    // to hide.
    if (!m_lineInput)
        return;
    m_lineInput->setReadOnly(on);
    m_btnClose->setVisible(!on);
    setEnabled(!on);
}

void SlideButton::on_btn_close_clicked()
{
    const QString key = keyText();
    // An empty key is reported as the word NULL, never as an empty string.
    emit closeSlideButton(key.isEmpty() ? QStringLiteral("NULL") : key);
}

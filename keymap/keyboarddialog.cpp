#include "keyboarddialog.h"

#include "basebutton.h"
#include "buttonlooks.h"
#include "firebutton.h"
#include "global.h"
#include "keyboardcoursebookdialog.h"
#include "keybutton.h"
#include "keylineedit.h"
#include "keymaprules.h"
#include "operatorbutton.h"
#include "padbutton.h"
#include "screenfit.h"
#include "settingmodel.h"
#include "slidebutton.h"
#include "windowtracker.h"
#include "x11display.h"

#include <QDataStream>
#include <QDebug>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

const char *const KeyBoardDialog::kMimeType = "application/orv-keyboard-operatedata";

namespace {

KeyBoardDialog::MessageHandler &messageHandler()
{
    static KeyBoardDialog::MessageHandler handler;
    return handler;
}

// The palette: kind, object name, picture, tip key, drag picture.
struct PaletteKind
{
    int kind;
    const char *name;
    const char *picture;
    const char *tip;
    const char *dragPixmap;
};
const PaletteKind kPalette[] = {
    {KeyBoardDialog::Fire, "btn_fire", "key_title_fire", QT_TRANSLATE_NOOP("KeyBoardDialog", "fire tip"),
     ":/images/key_operate_fire_over"},
    {KeyBoardDialog::Aim, "btn_aim", "key_title_aim", QT_TRANSLATE_NOOP("KeyBoardDialog", "aim tip"),
     ":/images/key_operate_aim_over"},
    {KeyBoardDialog::Key, "btn_key", "key_title_key", QT_TRANSLATE_NOOP("KeyBoardDialog", "key tip"),
     ":/images/key_operate_key_over"},
    {KeyBoardDialog::Position, "btn_position", "key_title_position",
     QT_TRANSLATE_NOOP("KeyBoardDialog", "position tip"), ":/images/key_operate_position_over"},
    {KeyBoardDialog::Sensor, "btn_sensor", "key_title_sensor",
     QT_TRANSLATE_NOOP("KeyBoardDialog", "sensor tip"), ":/images/key_operate_sensor_over"},
    {KeyBoardDialog::Slide, "btn_slide", "key_title_slide", QT_TRANSLATE_NOOP("KeyBoardDialog", "slide tip"),
     ":/images/key_operate_slide"},
};

const char kLog[] = "KeyBoardDialog : ";
const int kBarHeight = 70;

// A pad's key setters in the order of its fields: up, down, left, right.
void (PadButton::*const kPadKeySetters[])(const QString &) = {
    &PadButton::setUpKey, &PadButton::setDownKey, &PadButton::setLeftKey, &PadButton::setRightKey};

QString imageButtonStyle(const QString &normal, const QString &hover)
{
    return QStringLiteral("QPushButton { background: transparent; border: none; border-image: %1; }"
                          "QPushButton:hover { border-image: %2; }")
        .arg(ButtonLooks::imageUrl(normal), ButtonLooks::imageUrl(hover));
}

// A drag or drop of a palette kind: from the editor itself with the move action, from elsewhere with the
// action proposed.
void acceptDrop(QDropEvent *event, const QObject *editor)
{
    if (event->source() == editor) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

} // namespace

QByteArray KeyBoardDialog::mimeBytes(int kind)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << qint32(kind);
    return bytes;
}

void KeyBoardDialog::setMessageHandler(MessageHandler handler)
{
    messageHandler() = std::move(handler);
}

KeyBoardDialog::KeyBoardDialog(int rotation, const QRect &screenRect, QWidget *parent)
    : QDialog(parent), rotation(rotation), screenRect(screenRect), fireButton(new FireButton(this)),
      aimButton(new AimButton(this)), sensorButton(new SensorButton(this)),
      positionButton(new PositionButton(this)), coursebookDialog(new KeyBoardCoursebookDialog(nullptr)),
      conflictTip(nullptr), m_vm(Global::vmName), m_package(Global::currentPackage)
{
    // Its size hints and the server's view of it go through its tracker: at a scale factor a manager
    // that honours resize steps (fluxbox) would otherwise answer its size with one past the server's.
    WindowTracker::of(this);
    // Whatever the scale factor and screen, the dialog lies on the screen it opens on.
    ScreenFit::keepOnScreen(this);
    buildForm();
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setGeometry(screenRect);
    // Without a compositing manager a translucent window is drawn on black: the game being edited
    // would vanish. The editor then shows the picture that was under it when it opened, darkened as
    // the compositing manager would show it live.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && !X11Display::compositingManagerRunning()) {
        QScreen *screen = QGuiApplication::screenAt(screenRect.center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QRect local = screenRect.translated(-screen->geometry().topLeft());
            m_below = screen->grabWindow(0, local.x(), local.y(), local.width(), local.height());
        }
    }

    connect(positionButton, &PadButton::keyPress, this,
            [this](KeyLineEdit *field, const QString &key) { padCheck(positionButton, field, key); });
    connect(sensorButton, &PadButton::keyPress, this,
            [this](KeyLineEdit *field, const QString &key) { padCheck(sensorButton, field, key); });
    connect(sensorButton, &PadButton::focusOut, this, [this](KeyLineEdit *) { sensorFocusOut(); });

    on_btn_clear_clicked();
    for (const PaletteKind &kind : kPalette) {
        OperatorButton *button = m_palette.value(kind.kind);
        button->operateType = kind.kind;
        button->setTipText(tr(kind.tip));
    }
    for (int kind : {Fire, Aim, Sensor, Position})
        singleButton(kind)->hide();

    // A copy taken under the record's lock: the buttons are placed from what the record held then.
    placeFromRecord(currentKeyMapCopy());

    conflictTip.fontSize = 20;
    conflictTip.padding = 30;
    conflictTip.radius = 6;
    conflictTip.updateStyle();
    conflictTip.setTipText(tr("Keyboard_save_confilc"));
}

KeyBoardDialog::~KeyBoardDialog()
{
    // The buttons die with the editor's widget base, after these members: a key field losing the focus
    // then must not reach the editor's handlers.
    const QList<BaseButton *> buttons = findChildren<BaseButton *>(QString(), Qt::FindDirectChildrenOnly);
    for (BaseButton *button : buttons)
        disconnect(button, nullptr, this, nullptr);
    coursebookDialog->deleteLater();
}

void KeyBoardDialog::buildForm()
{
    setObjectName(QStringLiteral("KeyBoardDialog"));
    resize(990, 500);
    setModal(true);
    setAcceptDrops(true);
    setWindowTitle(tr("Dialog"));

    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);

    // The editor covers the picture and nothing beside it (the side bar stays free): the window takes
    // the picture's rectangle even where its content would want more.
    grid->setSizeConstraint(QLayout::SetNoConstraint);

    auto *bar = new QWidget(this);
    m_bar = bar;
    bar->setObjectName(QStringLiteral("widget"));
    bar->setStyleSheet(QStringLiteral("background:transparent"));
    bar->setLayoutDirection(Qt::RightToLeft);
    grid->addWidget(bar, 0, 0, Qt::AlignTop);

    auto *barLayout = new QGridLayout(bar);
    barLayout->setSpacing(0);
    barLayout->setContentsMargins(0, 0, 0, 0);

    auto *sysWidget = new QWidget(bar);
    sysWidget->setObjectName(QStringLiteral("sysWidget"));
    sysWidget->setMaximumSize(256, kBarHeight);
    sysWidget->setMouseTracking(true);
    sysWidget->setLayoutDirection(Qt::LeftToRight);
    auto *sysLayout = new QHBoxLayout(sysWidget);
    sysLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    sysLayout->setSpacing(0);
    sysLayout->setContentsMargins(0, 0, 0, 0);
    const QString textButton = QStringLiteral(
        "QPushButton { font-family: \"黑体\"; font-size: 16px; font-weight: 50; color: white; text-align: "
        "center;"
        " background: #0190ff; border-radius: 3px; } QPushButton:hover { background: #44aeff; }");
    m_btnClear = new QPushButton(tr("Keyboard_clear"), sysWidget);
    m_btnClear->setObjectName(QStringLiteral("btn_clear"));
    m_btnSave = new QPushButton(tr("Keyboard_save"), sysWidget);
    m_btnSave->setObjectName(QStringLiteral("btn_save"));
    for (QPushButton *button : {m_btnClear, m_btnSave}) {
        button->setMaximumSize(68, 36);
        button->setStyleSheet(textButton);
        sysLayout->addWidget(button);
        // Clear and Save stand apart: side by side they would read as one word.
        if (button == m_btnClear)
            sysLayout->addSpacing(8);
    }
    m_btnClose = new QPushButton(sysWidget);
    m_btnClose->setObjectName(QStringLiteral("pushButton"));
    m_btnClose->setFixedSize(40, 36);
    m_btnClose->setStyleSheet(
        imageButtonStyle(QStringLiteral("keyboardClose"), QStringLiteral("keyboardClose_down")));
    sysLayout->addWidget(m_btnClose);

    auto *operWidget = new QWidget(bar);
    operWidget->setObjectName(QStringLiteral("operWidget"));
    operWidget->setMaximumSize(343, kBarHeight);
    operWidget->setLayoutDirection(Qt::LeftToRight);
    auto *operLayout = new QHBoxLayout(operWidget);
    operLayout->setObjectName(QStringLiteral("horizontalLayout_3"));
    operLayout->setSpacing(0);
    operLayout->setContentsMargins(0, 0, 0, 0);
    m_btnHelp = new QPushButton(operWidget);
    m_btnHelp->setObjectName(QStringLiteral("help"));
    m_btnHelp->setFixedSize(24, 24);
    m_btnHelp->setStyleSheet(
        imageButtonStyle(QStringLiteral("keyboard_help"), QStringLiteral("keyboard_help_over")));
    operLayout->addWidget(m_btnHelp);
    // Left to right: slide, direction pad, sensor pad, key, aim, fire.
    for (int kind : {Slide, Position, Sensor, Key, Aim, Fire}) {
        const PaletteKind &entry = kPalette[kind];
        auto *button = new OperatorButton(operWidget);
        button->setObjectName(QLatin1String(entry.name));
        button->setMaximumSize(36, 36);
        button->setStyleSheet(
            imageButtonStyle(QLatin1String(entry.picture), QLatin1String(entry.picture) + "_over"));
        operLayout->addWidget(button);
        m_palette.insert(kind, button);
    }

    auto *space = new QFrame(bar);
    space->setObjectName(QStringLiteral("frame_space"));
    space->setFrameShape(QFrame::StyledPanel);
    space->setFrameShadow(QFrame::Raised);
    space->setAttribute(Qt::WA_TranslucentBackground);

    // Right to left: the editor's own buttons against the right edge, the palette beside them, or below
    // them where one row is wider than the picture.
    const bool oneRow =
        sysWidget->minimumSizeHint().width() + operWidget->minimumSizeHint().width() <= screenRect.width();
    barLayout->addWidget(sysWidget, 0, 0);
    barLayout->addWidget(operWidget, oneRow ? 0 : 1, oneRow ? 1 : 0);
    barLayout->addWidget(space, 0, oneRow ? 2 : 1);
    barLayout->setColumnStretch(oneRow ? 2 : 1, 1);
    for (int row = 0; row < (oneRow ? 1 : 2); ++row)
        barLayout->setRowMinimumHeight(row, kBarHeight);
    bar->setFixedHeight(oneRow ? kBarHeight : 2 * kBarHeight);

    connect(m_btnSave, &QPushButton::clicked, this, &KeyBoardDialog::on_btn_save_clicked);
    connect(m_btnClear, &QPushButton::clicked, this, &KeyBoardDialog::on_btn_clear_clicked);
    connect(m_btnClose, &QPushButton::clicked, this, &KeyBoardDialog::on_pushButton_clicked);
    connect(m_btnHelp, &QPushButton::clicked, this, &KeyBoardDialog::on_help_clicked);
}

OperatorButton *KeyBoardDialog::paletteButton(int kind) const
{
    return m_palette.value(kind);
}

void KeyBoardDialog::placeFromRecord(const KeyMap &map)
{
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QString &key = it.key();
        const QPoint point = it.value().pos;
        const int type = it.value().type;
        switch (type) {
        case KeyMapKey: {
            KeyButton *button = newField(kKeyField, point);
            button->setKeyText(key);
            button->show();
            keyButtons.insert(key, button);
            break;
        }
        case KeyMapFire:
            fireButton->moveCenter(point.x(), point.y());
            fireButton->show();
            break;
        case KeyMapAim:
            aimButton->moveCenter(point.x(), point.y());
            aimButton->show();
            break;
        case KeyMapPosCenter:
            positionButton->moveCenter(point.x(), point.y());
            positionButton->show();
            break;
        case KeyMapSenCenter:
            sensorButton->moveCenter(point.x(), point.y());
            sensorButton->show();
            break;
        case KeyMapPosUp:
        case KeyMapPosDown:
        case KeyMapPosLeft:
        case KeyMapPosRight:
        case KeyMapSenUp:
        case KeyMapSenDown:
        case KeyMapSenLeft:
        case KeyMapSenRight:
            if (type <= KeyMapPosRight)
                (positionButton->*kPadKeySetters[type - KeyMapPosUp])(key);
            else
                (sensorButton->*kPadKeySetters[type - KeyMapSenUp])(key);
            break;
        case KeyMapSlideUp:
        case KeyMapSlideDown:
        case KeyMapSlideLeft:
        case KeyMapSlideRight: {
            static const char *const words[] = {"up", "down", "left", "right"};
            SlideButton *button = newField(kSlideField, point);
            button->setKeyText(key);
            button->setDirection(QLatin1String(words[type - KeyMapSlideUp]));
            button->show();
            slideButtons.insert(key, button);
            break;
        }
        default:
            break;
        }
    }
    if (map.isEmpty() || !map.contains(QLatin1String(KeyMapNames::kPosCenter)))
        setPadKeys(positionButton,
                   {QStringLiteral("W"), QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("D")});
    if (map.isEmpty() || !map.contains(QLatin1String(KeyMapNames::kSenCenter)))
        setPadKeys(sensorButton, {QString(), QString(), QString(), QString()});
}

BaseButton *KeyBoardDialog::singleButton(int kind) const
{
    switch (kind) {
    case Fire:
        return fireButton;
    case Aim:
        return aimButton;
    case Position:
        return positionButton;
    case Sensor:
        return sensorButton;
    default:
        return nullptr;
    }
}

void KeyBoardDialog::setPadKeys(PadButton *pad, const QStringList &keys)
{
    int i = 0;
    for (const auto setKey : kPadKeySetters)
        (pad->*setKey)(keys.at(i++));
}

QStringList KeyBoardDialog::shortcutTexts() const
{
    SettingModel *settings = SettingModel::instance();
    settings->load(false);
    return settings->shortcutMap().keys();
}

void KeyBoardDialog::showHotKeyMessage()
{
    const QString text = tr("Keyboard_save_confilc");
    if (messageHandler())
        messageHandler()(this, text);
    else
        qWarning().noquote() << kLog + QStringLiteral("a key is a hot key: ") + text;
}

KeyMap KeyBoardDialog::buildKeyMap() const
{
    KeyMap map;
    for (auto it = keyButtons.constBegin(); it != keyButtons.constEnd(); ++it)
        map.insert(it.key(), KeyMapItem{KeyMapKey, it.value()->center()});
    for (auto it = slideButtons.constBegin(); it != slideButtons.constEnd(); ++it) {
        static const QStringList words{QStringLiteral("up"), QStringLiteral("down"), QStringLiteral("left"),
                                       QStringLiteral("right")};
        const int index = words.indexOf(it.value()->direction());
        if (index >= 0)
            map.insert(it.key(), KeyMapItem{KeyMapSlideUp + index, it.value()->center()});
    }
    if (!aimButton->isHidden())
        map.insert(QLatin1String(KeyMapNames::kAim), KeyMapItem{KeyMapAim, aimButton->center()});
    if (!fireButton->isHidden())
        map.insert(QLatin1String(KeyMapNames::kFire), KeyMapItem{KeyMapFire, fireButton->center()});
    if (!positionButton->isHidden()) {
        const QPoint c = positionButton->center();
        const int r = positionButton->radius;
        map.insert(QLatin1String(KeyMapNames::kPosCenter), KeyMapItem{KeyMapPosCenter, c});
        const QPoint points[] = {c + QPoint(0, -r), c + QPoint(0, r), c + QPoint(-r, 0), c + QPoint(r, 0)};
        const QStringList keys = positionButton->keys();
        for (int i = 0; i < 4; ++i) {
            if (!keys.at(i).isEmpty())
                map.insert(keys.at(i), KeyMapItem{KeyMapPosUp + i, points[i]});
        }
    }
    if (!sensorButton->isHidden()) {
        map.insert(QLatin1String(KeyMapNames::kSenCenter),
                   KeyMapItem{KeyMapSenCenter, sensorButton->center()});
        const QStringList keys = sensorButton->keys();
        for (int i = 0; i < 4; ++i) {
            if (!keys.at(i).isEmpty())
                map.insert(keys.at(i), KeyMapItem{KeyMapSenUp + i, QPoint(0, 0)});
        }
    }
    return map;
}

void KeyBoardDialog::on_btn_save_clicked()
{
    removeKeylessSlide();

    // A key whose press is a hot key would never play: the save is refused.
    const QStringList shortcuts = shortcutTexts();
    QStringList keys = keyButtons.keys() + slideButtons.keys();
    if (!positionButton->isHidden())
        keys += positionButton->keys();
    if (!sensorButton->isHidden())
        keys += sensorButton->keys();
    for (const QString &key : qAsConst(keys)) {
        if (KeyMapRules::isHotKey(key, shortcuts)) {
            showHotKeyMessage();
            return;
        }
    }

    const KeyMap map = buildKeyMap();
    // The record in force belongs to the package in the foreground; when another package came to the
    // foreground meanwhile, its record stays as it is and only the file of this editor's package is
    // written.
    if (Global::currentPackage == m_package)
        replaceCurrentKeyMap(map);
    else
        qInfo().noquote() << kLog +
                                 QStringLiteral("package changed to %1 while editing %2; its record is kept")
                                     .arg(Global::currentPackage, m_package);
    const QString path = KeyMapFile::filePath(m_vm, m_package);
    if (m_keepFile) {
        // The file holds a map this editor never showed: a save over it would lose it. The buttons
        // made here play until the program ends; the user is told so.
        qInfo().noquote() << kLog + QStringLiteral(
                                        "%1 was not loaded; it is kept, the %2 entries hold for this run")
                                        .arg(path)
                                        .arg(map.size());
        const QString text = tr("Keyboard_file_kept");
        if (messageHandler())
            messageHandler()(this, text);
    } else if (path.isEmpty() || !KeyMapFile::write(path, map, screenRect, rotation)) {
        qWarning().noquote() << kLog +
                                    QStringLiteral("key map not written for %1 of %2").arg(m_package, m_vm);
        // The stored file is as it was (a full disk, say); the buttons made here play until the program
        // ends, and the user is told they were not saved.
        const QString text = tr("Keyboard_file_not_saved");
        if (messageHandler())
            messageHandler()(this, text);
    } else
        qInfo().noquote() << kLog + QStringLiteral("saved %1 entries to %2").arg(map.size()).arg(path);

    close();
    emit keyBoardSettingSave();
    saved = true;
}

void KeyBoardDialog::on_btn_clear_clicked()
{
    for (int kind : {Fire, Aim, Position, Sensor})
        singleButton(kind)->hide();
    removeAll(kKeyField);
    removeAll(kSlideField);
}

void KeyBoardDialog::on_pushButton_clicked()
{
    reject();
}

void KeyBoardDialog::on_help_clicked()
{
    if (!coursebookDialog->isVisible())
        coursebookDialog->exec();
}

bool KeyBoardDialog::event(QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress)
        emit dialogActived();
    return QDialog::event(event);
}

void KeyBoardDialog::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        pressedAt = event->pos();
    QDialog::mousePressEvent(event);
}

void KeyBoardDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // The item pressed, not the one under the pointer now: a program that reads its input late gets the
    // moves made meanwhile as one (the toolkit keeps the latest), already far from the palette.
    auto *palette = qobject_cast<OperatorButton *>(childAt(pressedAt));
    if (!palette)
        return;
    const int kind = palette->operateType;
    if (kind < Fire || kind > Slide)
        return;
    auto *mime = new QMimeData;
    mime->setData(QLatin1String(kMimeType), mimeBytes(kind));
    const QPixmap pixmap(QLatin1String(kPalette[kind].dragPixmap));
    if (BaseButton *single = singleButton(kind))
        single->hide();
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(pixmap);
    drag->setHotSpot(QPoint(pixmap.width() / 2, pixmap.height() / 2));
    drag->exec(Qt::MoveAction);
}

void KeyBoardDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape closes the editor without saving, as its close button does. A key field that is being
    // given a key takes Escape itself (KeyLineEdit), so it never comes here then.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        on_pushButton_clicked();
        return;
    }
    QDialog::keyPressEvent(event);
}

void KeyBoardDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_below.isNull())
        painter.drawPixmap(rect(), m_below);
    painter.fillRect(QRect(0, 0, width(), m_bar->height()), QColor(0, 0, 0, 143));
    painter.fillRect(rect(), QColor(0, 0, 0, 127));
}

void KeyBoardDialog::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasFormat(QLatin1String(kMimeType))) {
        event->ignore();
        return;
    }
    if (event->source() != this) {
        event->acceptProposedAction();
        return;
    }
    removeKeylessSlide();
    acceptDrop(event, this);
}

void KeyBoardDialog::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasFormat(QLatin1String(kMimeType)))
        acceptDrop(event, this);
    else
        event->ignore();
}

void KeyBoardDialog::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasFormat(QLatin1String(kMimeType))) {
        event->ignore();
        return;
    }
    QDataStream stream(event->mimeData()->data(QLatin1String(kMimeType)));
    qint32 kind = -1;
    stream >> kind;
    if (stream.status() != QDataStream::Ok)
        kind = -1;
    const QPoint p = event->pos();
    // A new key button or swipe takes the keyboard focus at once; it is indexed when it leaves it.
    const auto showForTyping = [](auto *button) {
        button->show();
        button->focusKeyEdit();
    };
    switch (kind) {
    case Fire:
    case Aim:
        singleButton(kind)->moveCenter(p.x(), p.y());
        singleButton(kind)->show();
        break;
    case Key:
        showForTyping(newField(kKeyField, p));
        break;
    case Slide:
        showForTyping(newField(kSlideField, p));
        break;
    case Position:
    case Sensor: {
        const bool direction = kind == Position;
        PadButton *pad = direction ? static_cast<PadButton *>(positionButton) : sensorButton;
        PadButton *other = direction ? static_cast<PadButton *>(sensorButton) : positionButton;
        const QStringList keys =
            direction ? QStringList{"W", "S", "A", "D"} : QStringList{"Up", "Down", "Left", "Right"};
        pad->moveCenter(p.x(), p.y());
        setPadKeys(pad, keys);
        pad->show();
        pad->focusKeyEdit();
        removeButtonsOn(keys);
        if (!other->isHidden()) {
            for (const QString &key : other->keys()) {
                if (!key.isEmpty() && keys.contains(key)) {
                    other->hide();
                    break;
                }
            }
        }
        for (const QString &key : keys) {
            if (SlideButton *slide = slideButtons.value(key))
                removeField(kSlideField, slide);
        }
        break;
    }
    default:
        return;
    }
    acceptDrop(event, this);
}

#include "androidtouchwidget.h"

#include "screenshotnotice.h"
#include "traynotice.h"

#include "androidwindow.h"
#include "detectablerepeat.h"
#include "global.h"
#include "guestfiles.h"
#include "guestshares.h"
#include "hotkeytable.h"
#include "keymapplayer.h"
#include "keytext.h"
#include "launcherrequest.h"
#include "logtags.h"
#include "pavixconnection.h"
#include "settingmodel.h"
#include "vinputconnection.h"
#include "x11display.h"

#include <QClipboard>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QThread>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr int kLinuxUnknown = 240;
constexpr int kLinuxKeypadAsterisk = 55;
// X key codes are the Linux input codes plus this.
constexpr int kXKeyCodeOffset = 8;
// The wheel's pinch: 5 ms between frames, 6 steps a notch, fingers 80 (spread) or 92 (pinch) apart
// per axis at the start, at most 42 inward steps.
constexpr int kPinchSleepMs = 5;
constexpr int kPinchStepsPerNotch = 6;
constexpr int kSpreadHalf = 40;
constexpr int kPinchHalf = 46;
constexpr int kPinchMaxSteps = 42;

const QString kMouse = QStringLiteral("MOUSE");
const QString kFire = QStringLiteral("FIRE");
const QString kLeftTop = QStringLiteral("LEFTTOP");
const QString kRightBottom = QStringLiteral("RIGHTBOTTOM");

// A layer wider than this shows the one-row screenshot notice.
constexpr int kWideNoticeMinWidth = 450;

} // namespace

AndroidTouchWidget::AndroidTouchWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("touchWindow"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_MouseTracking);
    setMouseTracking(true);
    setAcceptDrops(true);
    m_layout = new QVBoxLayout(this);
    m_inputEdit = new QLineEdit(this);
    m_inputEdit->setObjectName(QStringLiteral("inputEdit"));
    m_inputEdit->setMaximumSize(0, 0);
    m_layout->addWidget(m_inputEdit, 0, Qt::AlignRight | Qt::AlignBottom);
    m_inputEdit->installEventFilter(this);
    m_detectableRepeat = DetectableRepeat::enable();
    connect(m_inputEdit, &QLineEdit::textChanged, this, &AndroidTouchWidget::onTextChanged);
    connect(&VInputConnection::instance(), &VInputConnection::ScreenCapNotify, this,
            &AndroidTouchWidget::onScreenCapNotify);
    m_inputEdit->setFocus(Qt::OtherFocusReason);
    m_player = new KeyMapPlayer(this);
    connect(m_player, &KeyMapPlayer::keyboardStatusChanged, this,
            &AndroidTouchWidget::keyboard_status_change);
    // The tray's keyboard entry says which way it turns the foreground package's key map: after every
    // load, switch and save, not only after the hot key.
    connect(m_player, &KeyMapPlayer::keyboardStatusChanged, this, [] { TrayNotice::keyboardChanged(); });
    connect(m_player, &KeyMapPlayer::opacityValueChanged, this, &AndroidTouchWidget::opacityValueChanged);
    // The key map lifted its fingers (switched off, another package): the keys held now play nothing
    // more, and their releases stay the key map's.
    connect(m_player, &KeyMapPlayer::fingersLifted, this, [this] { m_keys.forgetMapped(); });
    // Another program took the keyboard (also when none of this program's windows knows it yet).
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            letGo("application inactive");
    });
    if (parent) {
        m_watchedWindow = parent->window();
        m_watchedWindow->installEventFilter(this);
    }
}

bool AndroidTouchWidget::loadKeyMap()
{
    return m_player->loadKeyMap();
}

void AndroidTouchWidget::reloadKeyMap()
{
    m_player->reloadKeyMap();
}

void AndroidTouchWidget::on_pavix_package_changed(const QString &package)
{
    m_player->onPackageChanged(package);
}

void AndroidTouchWidget::opacitySliderMoved(int value)
{
    m_player->opacitySliderMoved(value);
}

void AndroidTouchWidget::keyBoardSettingSave()
{
    m_player->keyBoardSettingSave();
}

QPoint AndroidTouchWidget::mapToDevice(int x, int y, int width, int height, int rotation, double scale)
{
    int dx = x;
    int dy = y;
    switch (rotation) {
    case 90:
        dx = height - y;
        dy = x;
        break;
    case 180:
        dx = width - x;
        dy = height - y;
        break;
    case 270:
        dx = y;
        dy = width - x;
        break;
    default:
        break;
    }
    if (scale <= 0)
        return QPoint(dx, dy);
    return QPoint(static_cast<int>(dx / scale), static_cast<int>(dy / scale));
}

QPoint AndroidTouchWidget::mapToDevice(int x, int y) const
{
    return mapToDevice(x, y, width(), height(), m_rotation, m_scale);
}

QList<QPoint> AndroidTouchWidget::allPoints() const
{
    // QMap keeps its keys in ascending order of their UTF-16 code units: "AIM" < "FIRE" < ... <
    // "RIGHTBOTTOM".
    return m_touchPoints.values();
}

QSize AndroidTouchWidget::guestSize() const
{
    if (m_scale <= 0)
        return QSize();
    // In the guest's own (unturned) terms, as mapToDevice gives its points.
    const bool turned = m_rotation == 90 || m_rotation == 270;
    const QSize shown = turned ? size().transposed() : size();
    return QSize(qRound(shown.width() / m_scale), qRound(shown.height() / m_scale));
}

QPoint AndroidTouchWidget::onGuestScreen(const QPoint &p) const
{
    // A drag that leaves the picture (the button's grab keeps the moves coming), a pinch at its edge or a
    // key map made for another screen would point past the guest's screen.
    const QSize guest = guestSize();
    if (guest.isEmpty())
        return p;
    return QPoint(qBound(0, p.x(), guest.width() - 1), qBound(0, p.y(), guest.height() - 1));
}

void AndroidTouchWidget::touchDown(const QString &id, int x, int y, bool mapPoint)
{
    const QPoint p = onGuestScreen(mapPoint ? mapToDevice(x, y) : QPoint(x, y));
    // The one finger down is put down again (its release was lost, or the aim finger comes back where
    // it already is): it comes up first, so that every finger the guest saw go down also goes up.
    if (m_touchPoints.size() == 1 && m_touchPoints.contains(id))
        touchUp(id);
    m_touchPoints.insert(id, p);
    if (m_touchPoints.size() == 1)
        VInputConnection::instance().SendMouseOrKeyEvent(VInputTouchDown, p.x(), p.y());
    else
        VInputConnection::instance().sendMulti(0, allPoints());
}

void AndroidTouchWidget::touchMove(const QString &id, int x, int y)
{
    if (!m_touchPoints.contains(id))
        return;
    m_touchPoints.insert(id, onGuestScreen(mapToDevice(x, y)));
    VInputConnection::instance().sendMulti(2, allPoints());
}

void AndroidTouchWidget::touchUp(const QString &id)
{
    if (!m_touchPoints.contains(id))
        return;
    const QPoint p = m_touchPoints.take(id);
    VInputConnection &vinput = VInputConnection::instance();
    vinput.sendMulti(2, allPoints());
    if (m_touchPoints.isEmpty()) {
        vinput.sendMulti(2, {});
        vinput.sendMulti(2, {});
        vinput.SendMouseOrKeyEvent(VInputTouchUp, p.x(), p.y());
    }
}

void AndroidTouchWidget::movePinch(int leftTopX, int leftTopY, int rightBottomX, int rightBottomY)
{
    m_touchPoints.insert(kLeftTop, onGuestScreen(QPoint(leftTopX, leftTopY)));
    m_touchPoints.insert(kRightBottom, onGuestScreen(QPoint(rightBottomX, rightBottomY)));
    VInputConnection::instance().sendMulti(2, allPoints());
}

void AndroidTouchWidget::sendKey(int linuxKeyCode)
{
    VInputConnection::instance().SendMouseOrKeyEvent(VInputKeyPress, linuxKeyCode);
    VInputConnection::instance().SendMouseOrKeyEvent(VInputKeyRelease, linuxKeyCode);
}

int AndroidTouchWidget::scanCode(const QKeyEvent *event)
{
    const int native = static_cast<int>(event->nativeScanCode());
    // On X11 the native code is the X key code: the Linux input code plus 8.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && native >= kXKeyCodeOffset)
        return native - kXKeyCodeOffset;
    return native;
}

int AndroidTouchWidget::qtKeyToLinuxKey(const QKeyEvent *event)
{
    return qtKeyToLinuxKey(event->key(), scanCode(event));
}

int AndroidTouchWidget::qtKeyToLinuxKey(int key, int scanCode)
{
    if (key == Qt::Key_Plus)
        return kLinuxUnknown;
    if (key == Qt::Key_Asterisk && scanCode == kLinuxKeypadAsterisk)
        return kLinuxUnknown;
    if (key >= Qt::Key_1 && key <= Qt::Key_9)
        return 2 + (key - Qt::Key_1);
    switch (key) {
    case Qt::Key_0:
        return 11;
    case Qt::Key_Exclam:
        return 2;
    case Qt::Key_At:
        return 3;
    case Qt::Key_Dollar:
        return 5;
    case Qt::Key_Ampersand:
        return 8;
    case Qt::Key_Asterisk:
        return 9;
    case Qt::Key_ParenLeft:
        return 10;
    case Qt::Key_ParenRight:
        return 11;
    case Qt::Key_Minus:
        return 12;
    case Qt::Key_Period:
        return 52;
    case Qt::Key_Slash:
        return 53;
    case Qt::Key_macron:
        return 112;
    case Qt::Key_mu:
        return 113;
    case Qt::Key_Enter:
        return 28;
    case Qt::Key_Insert:
        return 110;
    case Qt::Key_Delete:
        return 111;
    case Qt::Key_Pause:
        return 119;
    case Qt::Key_SysReq:
        return 99;
    case Qt::Key_Home:
        return 102;
    case Qt::Key_End:
        return 107;
    case Qt::Key_Left:
        return 105;
    case Qt::Key_Up:
        return 103;
    case Qt::Key_Right:
        return 106;
    case Qt::Key_Down:
        return 108;
    case Qt::Key_PageUp:
        return 104;
    case Qt::Key_PageDown:
        return 109;
    case Qt::Key_CapsLock:
        return 58;
    case Qt::Key_NumLock:
        return 69;
    default:
        break;
    }
    return scanCode;
}

void AndroidTouchWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        m_player->rightPress();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (m_player->leftPress(event->pos())) {
        m_keys.holdButton(kFire);
        return;
    }
    m_keys.holdButton(kMouse);
    touchDown(kMouse, event->x(), event->y(), true);
}

void AndroidTouchWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        liftButtonFinger(m_keys.releaseButton());
}

void AndroidTouchWidget::liftButtonFinger(const QString &finger)
{
    if (finger == kFire)
        m_player->leftRelease();
    else if (!finger.isEmpty())
        touchUp(finger);
}

void AndroidTouchWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (m_player->mouseMove(event->pos()))
        return;
    touchMove(kMouse, event->x(), event->y());
}

void AndroidTouchWidget::wheelEvent(QWheelEvent *event)
{
    const QPointF pos = event->position();
    const QPoint p = onGuestScreen(mapToDevice(static_cast<int>(pos.x()), static_cast<int>(pos.y())));
    const int dy = event->angleDelta().y();
    if (event->modifiers() == Qt::ControlModifier) {
        pinch(p.x(), p.y(), dy);
    } else if (dy > 0) {
        VInputConnection::instance().SendMouseOrKeyEvent(VInputWheelUp, p.x(), p.y(), dy);
    } else {
        VInputConnection::instance().SendMouseOrKeyEvent(VInputWheelDown, p.x(), p.y(), -dy);
    }
    event->accept();
}

void AndroidTouchWidget::pinch(int x, int y, int delta)
{
    // Played in one go: the lines of one gesture never interleave with others.
    QThread::msleep(kPinchSleepMs);
    int half;
    int steps;
    int step;
    if (delta > 0) {
        half = kSpreadHalf;
        steps = delta / 120 * kPinchStepsPerNotch;
        step = -1;
    } else {
        half = kPinchHalf;
        steps = qMin(-delta / 120 * kPinchStepsPerNotch, kPinchMaxSteps);
        step = 1;
    }
    int ltX = x - half, ltY = y - half, rbX = x + half, rbY = y + half;
    touchDown(kLeftTop, ltX, ltY, false);
    touchDown(kRightBottom, rbX, rbY, false);
    for (int i = 0; i < steps; ++i) {
        ltX += step;
        ltY += step;
        rbX -= step;
        rbY -= step;
        movePinch(ltX, ltY, rbX, rbY);
        QThread::msleep(kPinchSleepMs);
    }
    touchUp(kLeftTop);
    touchUp(kRightBottom);
}

bool AndroidTouchWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow) {
        // Minimised or hidden (the boss key, a desktop the window manager leaves): the keyboard is gone.
        // Unmapped, it does not hear the button's release either (a focus change keeps the button's grab,
        // and with it the release).
        if ((event->type() == QEvent::WindowStateChange && m_watchedWindow->isMinimized()) ||
            event->type() == QEvent::Hide)
            letGo(event->type() == QEvent::Hide ? "window hidden" : "window minimised");
        return false;
    }
    if (watched != m_inputEdit)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        const KeyTracker::KeyId key = KeyTracker::keyId(keyEvent);
        // A held key is one press for the guest: X's auto-repeat sends further presses (with detectable
        // auto-repeat) or release and press pairs that Qt flags as repeats only when the press is already
        // queued. A press of a key that is still held is such a repeat, whatever its flag. A key held
        // across a change of the keyboard's window comes back as repeats: it sends nothing.
        if (m_keys.isHeld(key))
            return true;
        if (!keyEvent->isAutoRepeat())
            m_keys.begin(key);
        keyPress(keyEvent, key);
        return true;
    }
    if (event->type() == QEvent::KeyRelease) {
        keyRelease(static_cast<QKeyEvent *>(event));
        return true;
    }
    if (event->type() == QEvent::FocusOut)
        // Releases made while another window or a popup has the keyboard never come here.
        letGo("focus out");
    return false;
}

void AndroidTouchWidget::keyPress(QKeyEvent *event, KeyTracker::KeyId held)
{
    m_lastKeyPressTime = event->timestamp();
    const QMap<QString, QString> shortcuts = SettingModel::instance()->shortcutMap();
    const QString keyText = KeyText::hotKeyText(event);
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (event->isAutoRepeat() && shortcuts.value(keyText) != QLatin1String("bossKey"))
        return;
    if (key == Qt::Key_Escape && AndroidWindow::fullScreenFlag) {
        emit show_normal();
        return;
    }
    if (key == Qt::Key_F11) {
        if (AndroidWindow::fullScreenFlag)
            emit show_normal();
        else
            emit show_full();
    }
    if (key == Qt::Key_F3) {
        emit hotkey_stop_script_click();
        return;
    }
    if (key == Qt::Key_V && modifiers == Qt::ControlModifier) {
        VInputConnection::instance().sendInputText(QGuiApplication::clipboard()->text());
        return;
    }
    if ((key == Qt::Key_Plus || key == Qt::Key_Equal) && modifiers == Qt::ControlModifier) {
        LauncherRequest::send(LauncherRequest::KeyCtrlPlus, QStringLiteral("1"));
        return;
    }
    if (key == Qt::Key_Minus && modifiers == Qt::ControlModifier) {
        LauncherRequest::send(LauncherRequest::KeyCtrlPlus, QStringLiteral("0"));
        return;
    }
    qDebug() << "  shortcutKey " << keyText << " -------- shortcutMap " << shortcuts;
    if (shortcuts.contains(keyText)) {
        const QString name = shortcuts.value(keyText);
        if (name == QLatin1String("keyboardKey"))
            onKeyboardStatusChanged();
        else
            dispatchHotKey(name, this);
        return;
    }
    // The key map's key: one finger however many keys of that name are held.
    const QString mapName = KeyText::keyName(key);
    if (m_keys.mapKeyPlaying(mapName)) {
        m_keys.setMapped(held, mapName, currentKeyMap.value(mapName), false);
        return;
    }
    KeyMapItem item;
    if (m_player->keyPress(mapName, &item)) {
        m_keys.setMapped(held, mapName, item, true);
        return;
    }
    if (key == Qt::Key_Alt || key == Qt::Key_Control)
        return;
    // A character goes as the key that types it on Android's layout. With Ctrl (which the guest does
    // not get) the character is a control code: the key goes by the character of its Qt key.
    const QString text = event->text();
    if (!text.isEmpty() && (text.at(0).isPrint() || text.at(0).isHighSurrogate())) {
        const AndroidKeys::Key androidKey =
            text.size() == 1 ? AndroidKeys::forCharacter(text.at(0)) : AndroidKeys::Key();
        if (androidKey.code != 0)
            sendCharacter(held, androidKey);
        else
            // No key of Android's layout types it (é, ß, ü): it goes as typed text.
            VInputConnection::instance().sendInputText(text);
        return;
    }
    if (key > 0x20 && key < 0x7f) {
        const AndroidKeys::Key androidKey = AndroidKeys::forCharacter(QChar(key).toLower());
        if (androidKey.code != 0) {
            m_keys.holdDown(held, androidKey.code);
            return;
        }
    }
    m_keys.holdDown(held, qtKeyToLinuxKey(event));
}

void AndroidTouchWidget::sendCharacter(KeyTracker::KeyId key, const AndroidKeys::Key &androidKey)
{
    using namespace AndroidKeys;
    const bool shiftDown = m_keys.guestDown(kLeftShift) || m_keys.guestDown(kRightShift);
    // AltGr, and a Shift the character does not want, stay up while its key is down.
    for (int modifier : {kLeftShift, kRightShift, kRightAlt}) {
        const bool wanted = androidKey.shift && modifier != kRightAlt;
        if (!wanted && m_keys.guestDown(modifier))
            m_keys.holdUp(key, modifier);
    }
    if (androidKey.shift && !shiftDown)
        m_keys.holdDown(key, kLeftShift);
    m_keys.holdDown(key, androidKey.code);
}

void AndroidTouchWidget::keyRelease(QKeyEvent *event)
{
    if (event->isAutoRepeat())
        return;
    const KeyTracker::KeyId key = KeyTracker::keyId(event);
    // With detectable auto-repeat every release is the user's. Without it, the auto-repeat's release
    // leaves the key down in the server's keyboard state; the user's release takes it up (the state is
    // read now, not when the event was made, so a key pressed again quickly can lose its release: only
    // the fallback relies on it).
    const quint32 code = event->nativeScanCode();
    if (!m_detectableRepeat && code != 0 && m_keys.isHeld(key) && X11Display::keyDown(code))
        return;
    // What the press sent is undone, whichever Qt key the release itself reports (on many layouts a
    // shifted character's press and, with Shift let go first, the bare key's release differ). A key
    // whose press was not seen here sends nothing.
    const KeyTracker::Mapped mapped = m_keys.release(key);
    if (mapped.playing)
        m_player->keyRelease(mapped.name, mapped.item);
}

void AndroidTouchWidget::letGo(const char *why)
{
    if (!m_keys.isEmpty())
        qInfo().noquote() << ORV_LOG_ANDROID "keys let go: " + QLatin1String(why);
    const QString finger = m_keys.releaseAll();
    m_player->letGoKeys();
    liftButtonFinger(finger);
}

void AndroidTouchWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    letGo("layer hidden");
}

void AndroidTouchWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        letGo("window deactivated");
}

void AndroidTouchWidget::onTextChanged(const QString &text)
{
    if (text.isEmpty())
        return;
    VInputConnection::instance().sendInputText(text);
    m_inputEdit->clear();
}

void AndroidTouchWidget::onKeyboardStatusChanged()
{
    // Switches the key map of the package in the foreground on or off (when it has a switch).
    m_player->onKeyboardStatusChanged();
    TrayNotice::keyboardChanged();
}

QList<QWidget *> AndroidTouchWidget::noticeWindows() const
{
    QList<QWidget *> notices;
    if (m_screenshotWidget)
        notices << m_screenshotWidget;
    if (m_verticalScreenshotWidget)
        notices << m_verticalScreenshotWidget;
    return notices;
}

void AndroidTouchWidget::onScreenCapNotify(const QString &fileName)
{
    if (!GuestFiles::isPictureName(fileName)) {
        qWarning().noquote() << ORV_LOG_ANDROID "screenshot answer without a picture name ignored";
        return;
    }
    qInfo().noquote() << ORV_LOG_ANDROID "screenshot " + fileName;
    // The notices are made for the first screenshot: a layer at rest holds neither.
    if (!m_screenshotWidget) {
        m_screenshotWidget = new ScreenshotHandleWidget(this);
        m_verticalScreenshotWidget = new VerticalScreenshotHandleWidget(this);
        m_screenshotWidget->hide();
        m_verticalScreenshotWidget->hide();
    }
    ScreenshotNotice *shown = m_screenshotWidget;
    ScreenshotNotice *other = m_verticalScreenshotWidget;
    if (width() <= kWideNoticeMinWidth)
        std::swap(shown, other);
    other->hide();
    shown->setText(fileName);
    shown->setGeometry(QRect(mapToGlobal(QPoint(0, 0)), QSize(width(), shown->height())));
    shown->show();
}

AndroidTouchWidget::DroppedFiles AndroidTouchWidget::classifyDrop(const QMimeData *data)
{
    DroppedFiles files;
    if (!data || !data->hasFormat(QStringLiteral("text/uri-list")))
        return files;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (path.isEmpty())
            continue;
        if (GuestFiles::isPackageName(path))
            files.packages << path;
        else if (GuestFiles::isPictureName(path))
            files.images << path;
        else
            files.others << path;
    }
    return files;
}

void AndroidTouchWidget::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list")))
        event->acceptProposedAction();
    else
        event->ignore();
}

void AndroidTouchWidget::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

void AndroidTouchWidget::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasFormat(QStringLiteral("text/uri-list")))
        return;
    event->acceptProposedAction();
    const DroppedFiles files = classifyDrop(event->mimeData());
    qDebug().noquote() << QStringLiteral("AndroidTouchWidget : dropEvent -> ") +
                              files.packages.join(QLatin1Char(','));
    if (!files.packages.isEmpty())
        PavixConnection::instance().installAPKFromDrag(files.packages, 1);
    if (!files.images.isEmpty())
        GuestShares::instance().copyFileFromDrag(files.images, GuestFiles::Image);
    if (!files.others.isEmpty())
        GuestShares::instance().copyFileFromDrag(files.others, GuestFiles::Other);
}

void AndroidTouchWidget::takeStrayKey(QKeyEvent *event)
{
    if (!m_inputEdit->hasFocus()) {
        QWidget *had = window()->focusWidget();
        qInfo().noquote() << QStringLiteral(ORV_LOG_ANDROID
                                            "a key came past the input field (the focus was on "
                                            "%1): the field takes the keyboard again")
                                 .arg(had ? had->metaObject()->className() + QStringLiteral(" ") +
                                                had->objectName()
                                          : QStringLiteral("nothing"));
        m_inputEdit->setFocus(Qt::OtherFocusReason);
    }
    eventFilter(m_inputEdit, event);
    event->accept();
}

void AndroidTouchWidget::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    qDebug() << " android touch widget focus in";
    m_inputEdit->setFocus(Qt::OtherFocusReason);
}

void AndroidTouchWidget::paintEvent(QPaintEvent *)
{
    // Every pixel is painted (alpha 1, not 0), so the whole layer takes the input.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 1));
}

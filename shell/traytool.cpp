#include "traytool.h"

#include "global.h"
#include "nativepixels.h"
#include "x11display.h"
#include "x11windowstate.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstring>

namespace {
// The entries are at least 114 pixels wide and as wide as their texts need: the English texts are
// longer than a fixed width would show.
const char *const kMenuStyle =
    "QMenu { background-color: white; font-size: 12; margin: 0; height: 165; min-width: 114;}\n"
    "QMenu::item { background-color: white; color: black; height: 35; min-width: 114; margin-top: 5;  "
    "padding-left: 10; padding-right: 10; }\nQMenu::item:selected { background-color: #00a8ff; color: "
    "white; }\n";
// A press of the right button as the X server reports it: as a core event, or as an event of the input
// extension (XI2, which the toolkit selects for its windows: then no core press comes). `xiOpcode` is the
// extension's major opcode. Fills the window the press was reported for and the root-window point.
bool rightPress(const xcb_generic_event_t *event, int xiOpcode, quint32 *window, QPoint *root)
{
    const auto type = event->response_type & 0x7f;
    if (type == XCB_BUTTON_PRESS) {
        const auto *press = reinterpret_cast<const xcb_button_press_event_t *>(event);
        if (press->detail != XCB_BUTTON_INDEX_3)
            return false;
        *window = press->event;
        *root = QPoint(press->root_x, press->root_y);
        return true;
    }
    if (type != XCB_GE_GENERIC || xiOpcode == 0)
        return false;
    const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
    // XI_ButtonPress is 4. The device event's fields: detail (the button) at byte 16, the event window at
    // 24; behind the first 32 bytes the connection library puts its own 4-byte sequence field, so the
    // root point (16.16 fixed point) follows at 36 and 40.
    constexpr quint16 kXiButtonPress = 4;
    if (generic->extension != xiOpcode || generic->event_type != kXiButtonPress)
        return false;
    const auto *bytes = reinterpret_cast<const char *>(event);
    quint32 detail = 0;
    qint32 rootX = 0;
    qint32 rootY = 0;
    std::memcpy(&detail, bytes + 16, sizeof detail);
    std::memcpy(window, bytes + 24, sizeof *window);
    std::memcpy(&rootX, bytes + 36, sizeof rootX);
    std::memcpy(&rootY, bytes + 40, sizeof rootY);
    if (detail != 3)
        return false;
    *root = QPoint(rootX >> 16, rootY >> 16);
    return true;
}

} // namespace

TrayTool::TrayTool(QWidget *parent) : QMenu(parent)
{
    setObjectName(QStringLiteral("TrayMenu"));
    m_keyboard = new QAction(tr("Tray_Keyboard"), this);
    m_setting = new QAction(tr("Tray_Setting"), this);
    m_status = new QAction(tr("Tray_Status"), this);
    m_quit = new QAction(tr("Tray_Quit"), this);
    m_keyboard->setObjectName(QStringLiteral("action_keyboard"));
    m_setting->setObjectName(QStringLiteral("action_setting"));
    m_status->setObjectName(QStringLiteral("action_status"));
    m_quit->setObjectName(QStringLiteral("action_quit"));
    addAction(m_keyboard);
    addAction(m_status);
    addAction(m_setting);
    addAction(m_quit);
    setStyleSheet(QLatin1String(kMenuStyle));

    m_icon = new QSystemTrayIcon(this);
    m_icon->setIcon(QIcon(QStringLiteral(":/images/Orv_ICON")));
    m_icon->setContextMenu(this);
    m_icon->setVisible(true);
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        qInfo() << "Tray       : no notification area; balloons go to the log";

    connect(m_keyboard, &QAction::triggered, this, &TrayTool::tray_keyboard_click);
    connect(m_setting, &QAction::triggered, this, [this] { emit tray_setting_click(QStringLiteral("1")); });
    connect(m_status, &QAction::triggered, this, [this] { emit tray_status_click(QStringLiteral("1")); });
    connect(m_quit, &QAction::triggered, this, &TrayTool::tray_quit_click);
    connect(m_icon, &QSystemTrayIcon::activated, this, &TrayTool::iconIsActived);

    TrayNotice::setInstance(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
    showMessage(tr("tray_start_up"));
}

TrayTool::~TrayTool()
{
    qDebug() << "TrayTool : destory";
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    if (TrayNotice::instance() == this)
        TrayNotice::setInstance(nullptr);
}

void TrayTool::showMessage(QString data)
{
    const QString title = tr("Orvanta");
    // The log keeps every balloon: where no notification area runs it is the only trace.
    qInfo().noquote() << QStringLiteral("Tray       : balloon: ") + data;
    m_pendingBalloons << data;
    showPendingBalloons();
    emit balloonShown(title, data);
}

QWidget *TrayTool::iconWindow() const
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (qstrcmp(window->metaObject()->className(), "QSystemTrayIconSys") == 0 && window->windowHandle())
            return window;
    return nullptr;
}

bool TrayTool::iconHasItsPlace() const
{
    if (m_icon->geometry().isEmpty())
        return false;
    // On X the toolkit believes the icon's window stands at the screen's top-left corner from the start
    // and does not learn where the notification area put it; the X server knows when the area's panel
    // holds the toolkit's window of the icon.
    if (QWidget *window = iconWindow())
        return !X11WindowState::placeInsideAnother(window->windowHandle()->winId()).isEmpty();
    return true;
}

bool TrayTool::nativeEventFilter(const QByteArray &eventType, void *message, long *)
{
    // Only while a modal window blocks the icon; otherwise the toolkit opens the menu itself.
    if (eventType != "xcb_generic_event_t" || !QGuiApplication::modalWindow() || !m_icon->isVisible())
        return false;
    if (m_xiOpcode < 0)
        m_xiOpcode = X11Display::extensionOpcode("XInputExtension");
    quint32 window = 0;
    QPoint root;
    if (!rightPress(static_cast<const xcb_generic_event_t *>(message), m_xiOpcode, &window, &root))
        return false;
    QWidget *icon = iconWindow();
    if (!icon || window != icon->windowHandle()->winId())
        return false;
    qInfo() << "Tray       : menu opened over a modal dialog";
    popup(NativePixels::toLogical(icon, root));
    return true;
}

void TrayTool::showPendingBalloons()
{
    // A balloon points at the icon: until the notification area has taken the icon in, the icon has no
    // place on the screen and the balloon would stand in the screen's top-left corner. It waits for
    // the icon's place (a few polls); without one it stays in the log only.
    if (m_pendingBalloons.isEmpty())
        return;
    if (!iconHasItsPlace()) {
        if (m_balloonPolls < kBalloonPolls) {
            ++m_balloonPolls;
            QTimer::singleShot(kBalloonPollMs, this, &TrayTool::showPendingBalloons);
        } else {
            qInfo().noquote() << QStringLiteral("Tray       : the icon has no place on the screen; ") +
                                     QString::number(m_pendingBalloons.size()) +
                                     QStringLiteral(" balloon(s) not shown");
            m_pendingBalloons.clear();
            m_balloonPolls = 0;
        }
        return;
    }
    m_balloonPolls = 0;
    const QStringList texts = m_pendingBalloons;
    m_pendingBalloons.clear();
    // A balloon's text may carry a guest's file name. The toolkit's own balloon (beside an icon in an X
    // notification area) shows it as plain text; a desktop notification service may read it as
    // markup, so there it goes escaped.
    const bool ownBalloon = iconWindow() != nullptr;
    for (const QString &text : texts)
        m_icon->showMessage(tr("Orvanta"), ownBalloon ? text : text.toHtmlEscaped(),
                            QSystemTrayIcon::Information, kBalloonMs);
}

void TrayTool::iconIsActived(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick)
        emit tray_icon_click();
}

void TrayTool::updateKeyboardAction()
{
    m_keyboard->setText(Global::isKeyMapEnabled() ? tr("Tray_Keyboard_Hide") : tr("Tray_Keyboard_Show"));
}

void TrayTool::updateStatusAction(bool shown)
{
    m_status->setText(shown ? tr("tray_show") : tr("tray_hide"));
}

void TrayTool::hideIcon()
{
    m_icon->hide();
}

/*
 * Builds the button bar of the emulator window. The constructor makes one button for each kButtons
 * entry in a single loop, gives the bar one shared style sheet, and joins each button to a signal
 * or slot. layoutBar places the buttons whenever the bar's height changes. The keyboard,
 * screenshot and voice menus are built only on first use through their getters, which the slider
 * getters also go through. The key-map state comes from Global under its mutex and shows on the
 * keyboard button as a style property that swaps its picture.
 */
#include "menubar.h"

#include "companionwindow.h"
#include "funcbasedialog.h"
#include "global.h"
#include "orvmenu.h"
#include "scripttoptooltip.h"
#include "settingmodel.h"
#include "styleproperty.h"
#include "titlebarbase.h"
#include "voiceslider.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QUrl>
#include <QWidgetAction>

#include <iterator>

namespace {

// The buttons' pictures: the resource folder, then the picture's name and ".png".
const char *const kPicturePrefix = ":/images/";

// Both are set together by setOpacitySliderFactory. Only when both are non-null does the keyboard
// menu take its slider from the factory and move it through the setter.
MenuBar::OpacitySliderFactory opacitySliderFactory = nullptr;
MenuBar::OpacitySliderSetter opacitySliderSetter = nullptr;

// The head of barStyleSheet: the bar's own background and its tooltips.
const char *const kBarStyle =
    "QWidget{background:#2e323b}"
    "QToolTip{border:none;background-color:black;color:white;border-radius:3px;opacity:200}";
// The buttons by object name with their pictures: the column from the top, then the three Android
// buttons at the bottom.
const struct
{
    const char *name;
    const char *picture;
} kButtons[] = {{"btn_full", "menu_full"},
                {"btn_keyboard", "menu_keyboard_off"},
                {"btn_install", "menu_install_apk"},
                {"btn_script", "menu_script_off"},
                {"btn_multi_player", "menu_multi_player"},
                {"btn_virtual_location", "menu_virtual_location"},
                {"btn_screenshot", "menu_screenshot"},
                {"btn_shake", "menu_shake"},
                {"btn_share", "menu_share"},
                {"btn_voice", "menu_voice"},
                {"btn_return", "menu_return"},
                {"btn_home", "menu_home"},
                {"btn_task", "menu_task"}};
// The first ten kButtons entries form the column and the last three (return, home, task) form the
// bottom group, both in the sheet and in the constructor's sizes.
constexpr int kColumnButtons = 10;
// The buttons' properties that pick their other pictures in the bar's style sheet.
const char *const kKeyMapOnProperty = "keyMapOn";
const char *const kScriptRunningProperty = "scriptRunning";

// The bar's one style sheet, shared by every bar: its background and tips, and its buttons by object
// name (one sheet for the bar instead of one per button: parsed once, cached once). Each button shows
// its picture centred on the bar's background; under the pointer the background darkens, pressed it
// darkens more and the picture moves down. A button's "on" picture replaces only the picture. The
// sheet has no blank between its words: the style keeps the words of the longest sheet it parsed.
const QString &barStyleSheet()
{
    // Built on the first call and kept for every bar. For example, "btn_full" adds "#btn_full" to
    // the column list, "#btn_full:hover" and "#btn_full:pressed", and
    // "#btn_full{background:transparent url(:/images/menu_full.png) center no-repeat}".
    static const QString sheet = [] {
        QStringList column, bottom, hover, pressed;
        QString pictures;
        for (const auto &b : kButtons) {
            const QString id = QLatin1Char('#') + QLatin1String(b.name);
            (column.size() < kColumnButtons ? column : bottom) << id;
            hover << id + QLatin1String(":hover");
            pressed << id + QLatin1String(":pressed");
            pictures += QStringLiteral("%1{background:transparent url(%2%3.png) center no-repeat}")
                            .arg(id, QLatin1String(kPicturePrefix), QLatin1String(b.picture));
        }
        // Column buttons get kBarWidth - 5 by 35 pixels and bottom ones kBarWidth - 2 by 40.
        const QString size = QStringLiteral("{width:%1px;height:%2px;border:none}");
        // This rule matches only while the button's property reads "true" and replaces only the
        // image. For example,
        // "#btn_keyboard[keyMapOn="true"]{background-image:url(:/images/menu_keyboard_on.png)}".
        const QString on = QStringLiteral("#%1[%2=\"true\"]{background-image:url(%3%4.png)}");
        return QLatin1String(kBarStyle) + column.join(QLatin1Char(',')) +
               size.arg(MenuBar::kBarWidth - 5).arg(35) + bottom.join(QLatin1Char(',')) +
               size.arg(MenuBar::kBarWidth - 2).arg(40) + pictures +
               on.arg(QLatin1String("btn_keyboard"), QLatin1String(kKeyMapOnProperty),
                      QLatin1String(kPicturePrefix), QLatin1String("menu_keyboard_on")) +
               on.arg(QLatin1String("btn_script"), QLatin1String(kScriptRunningProperty),
                      QLatin1String(kPicturePrefix), QLatin1String("menu_script_on")) +
               hover.join(QLatin1Char(',')) + QLatin1String("{background-color:#27282d}") +
               pressed.join(QLatin1Char(',')) + QLatin1String("{background-color:#262523;padding-top:10px}");
    }();
    return sheet;
}
const char *const kMenuStyle =
    "QMenu{ border: 1px solid #111518; background: #3a3f49; color: #7a7d8d; font: 16px \"微软雅黑\"; }"
    "QMenu::item{ height: 56px; padding-left: 24px; padding-right: 60px; }"
    "QMenu::item:selected{ background: #33373f; }"
    "QMenu::separator{ height: 1px; background: #111518; }";
// How long the script tooltip stays, in milliseconds, each time it shows.
constexpr int kScriptTipMs = 3000;
// The opacity for a package with no stored value; the volume when the settings file has none.
constexpr int kDefaultOpacity = 50;
constexpr int kDefaultVolume = 5;

} // namespace

// buildKeyboardMenu reads these once, so only a keyboard menu built after this call uses them.
void MenuBar::setOpacitySliderFactory(OpacitySliderFactory factory, OpacitySliderSetter setter)
{
    opacitySliderFactory = factory;
    opacitySliderSetter = setter;
}

// An Android shell broadcast carrying the volume as an integer extra: 7 gives "... --ei VOLUME 7".
QString MenuBar::volumeCommand(int volume)
{
    return QStringLiteral("am broadcast -a com.corvel.MusicVolumeReceiver --ei VOLUME %1").arg(volume);
}

MenuBar::MenuBar(QWidget *parent) : MenuBarBase(parent), m_host(parent)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    // Its buttons take clicks, never the keyboard: that stays with the Android window.
    CompanionWindow::make(this);
    setObjectName(QStringLiteral("MenuBar"));
    // Pointers to the members in kButtons order, so member i gets kButtons[i]'s object name and
    // with it the sheet's rules. The static_assert catches a count mismatch, but the order must
    // match by hand.
    QPushButton **const members[] = {&m_full,        &m_keyboard,        &m_install,    &m_script,
                                     &m_multiPlayer, &m_virtualLocation, &m_screenshot, &m_shake,
                                     &m_share,       &m_voice,           &m_return,     &m_home,
                                     &m_task};
    static_assert(std::size(members) == std::size(kButtons), "one member per button");
    for (std::size_t i = 0; i < std::size(members); ++i) {
        QPushButton *button = new QPushButton(this);
        *members[i] = button;
        button->setObjectName(QLatin1String(kButtons[i].name));
        button->setFocusPolicy(Qt::NoFocus);
        // Starting sizes only: layoutBar below and on each resize sets the real geometry.
        if (int(i) < kColumnButtons)
            button->resize(m_barWidth - 5, m_buttonHeight);
        else
            button->resize(m_barWidth - 2, m_bottomButtonHeight);
    }
    m_scriptTooltip = new ScriptTopTooltip(this);
    resize(m_barWidth, 720);
    // Lets the sheet's QWidget background paint the bar itself and not only its children.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(barStyleSheet());

    connect(m_full, &QPushButton::clicked, this, &MenuBar::menu_full_click);
    connect(m_keyboard, &QPushButton::clicked, this, &MenuBar::menu_keyboard_click);
    connect(m_install, &QPushButton::clicked, this, &MenuBar::menu_install_apk_click);
    connect(m_script, &QPushButton::clicked, this, &MenuBar::menu_stop_script_click);
    connect(m_script, &QPushButton::clicked, this, &MenuBar::menuStopScriptClick);
    connect(m_multiPlayer, &QPushButton::clicked, this, &MenuBar::menu_multi_player_click);
    connect(m_virtualLocation, &QPushButton::clicked, this, &MenuBar::menu_virtual_location_click);
    connect(m_screenshot, &QPushButton::clicked, this, &MenuBar::menu_screenshot_click);
    connect(m_shake, &QPushButton::clicked, this, &MenuBar::menu_shake_click);
    connect(m_share, &QPushButton::clicked, this, &MenuBar::menu_share_folder_click);
    connect(m_voice, &QPushButton::clicked, this, &MenuBar::menuVoiceClick);
    connect(m_return, &QPushButton::clicked, this, [this] { emit menu_return_click(QStringLiteral("0")); });
    connect(m_home, &QPushButton::clicked, this, [this] { emit menu_home_click(QStringLiteral("0")); });
    connect(m_task, &QPushButton::clicked, this, [this] { emit menu_task_click(QStringLiteral("0")); });

    // The keyboard and screenshot buttons open their menus on a right-click through eventFilter.
    m_keyboard->installEventFilter(this);
    m_screenshot->installEventFilter(this);

    m_full->setToolTip(tr("MenuBar_Full"));
    m_keyboard->setToolTip(tr("MenuBar_Keyboard_Off"));
    m_install->setToolTip(tr("MenuBar_Install_apk"));
    m_script->setToolTip(tr("MenuBar_Stop_Script"));
    m_multiPlayer->setToolTip(tr("MenuBar_Multi_Player"));
    m_virtualLocation->setToolTip(tr("MenuBar_Virtual_Location"));
    m_screenshot->setToolTip(tr("MenuBar_ScreenShot"));
    m_shake->setToolTip(tr("MenuBar_Shake"));
    m_share->setToolTip(tr("MenuBar_Share"));
    m_voice->setToolTip(tr("MenuBar_voice"));
    m_return->setToolTip(tr("MenuBar_Return"));
    m_home->setToolTip(tr("MenuBar_Home"));
    m_task->setToolTip(tr("MenuBar_Task"));
    layoutBar();
}

OrvMenu *MenuBar::keyboardMenu()
{
    // Built on the first call; later calls return the same menu.
    if (!m_keyboardMenu)
        buildKeyboardMenu();
    return m_keyboardMenu;
}

OrvMenu *MenuBar::screenshotMenu()
{
    if (!m_screenshotMenu)
        buildScreenshotMenu();
    return m_screenshotMenu;
}

OrvMenu *MenuBar::voiceMenu()
{
    if (!m_voiceMenu)
        buildVoiceMenu();
    return m_voiceMenu;
}

VoiceSlider *MenuBar::voiceSlider()
{
    // Called for its side effect: the slider exists only once the voice menu is built.
    voiceMenu();
    return m_voiceSlider;
}

QWidget *MenuBar::opacitySlider()
{
    // Called for its side effect: the slider exists only once the keyboard menu is built.
    keyboardMenu();
    return m_opacitySlider;
}

int MenuBar::keyMapState()
{
    // -1 when the current package has no entry, else 1 for on and 0 for off. Global's maps are
    // read only under keyMapMutex.
    const QMutexLocker lock(&Global::keyMapMutex);
    const auto it = Global::keyMapEnabledMap.constFind(Global::currentPackage);
    if (it == Global::keyMapEnabledMap.constEnd())
        return -1;
    return it.value() ? 1 : 0;
}

void MenuBar::buildKeyboardMenu()
{
    m_keyboardMenu = new OrvMenu(m_keyboard);
    m_keyboardMenu->setObjectName(QStringLiteral("KeyboardMenu"));
    m_keyboardMenu->setStyleSheet(QLatin1String(kMenuStyle));
    // The text reflects the state at build time, and keyboardStatusChangedSlot keeps it current
    // afterwards.
    m_keyMapAction =
        new QAction(keyMapState() == 1 && !Global::isKeyMapRefused() ? tr("close keyMap") : tr("open keyMap"),
                    m_keyboardMenu);
    m_keyMapAction->setObjectName(QStringLiteral("action_keymap"));
    connect(m_keyMapAction, &QAction::triggered, this, &MenuBar::openKeyMapActionTriggered);
    m_keyboardMenu->addAction(m_keyMapAction);
    m_keyboardMenu->addSeparator();
    auto *opacityMenu = new QMenu(tr("set Opacity"), m_keyboardMenu);
    opacityMenu->setObjectName(QStringLiteral("OpacityMenu"));
    // Without both hooks, a plain vertical slider from 0 to 99, sized 35 by 140, is used.
    if (opacitySliderFactory && opacitySliderSetter) {
        m_opacitySlider = opacitySliderFactory(m_keyboardMenu);
    } else {
        auto *slider = new QSlider(Qt::Vertical, m_keyboardMenu);
        slider->setRange(0, 99);
        slider->setFixedSize(35, 140);
        m_opacitySlider = slider;
    }
    m_opacitySlider->setObjectName(QStringLiteral("opacitySlider"));
    int opacity = m_opacity;
    // A negative m_opacity means no value has been set on the bar yet, so the package's stored
    // opacity, or 50, is used.
    if (opacity < 0) {
        const QMutexLocker lock(&Global::keyMapMutex);
        opacity = Global::keyMapOpacityMap.value(Global::currentPackage, kDefaultOpacity);
    }
    // Stores the value and moves the new slider to it without signals.
    opacityValueChangedSlot(opacity);
    // The slider may be another feature's class: joined by its signal's name.
    connect(m_opacitySlider, SIGNAL(sliderMoved(int)), this, SLOT(opacitySliderMovedSlot(int)));
    auto *action = new QWidgetAction(opacityMenu);
    action->setDefaultWidget(m_opacitySlider);
    opacityMenu->addAction(action);
    m_keyboardMenu->addMenu(opacityMenu);
}

void MenuBar::buildScreenshotMenu()
{
    m_screenshotMenu = new OrvMenu(m_screenshot);
    m_screenshotMenu->setObjectName(QStringLiteral("screenshotMenu"));
    m_screenshotMenu->setStyleSheet(QLatin1String(kMenuStyle));
    QAction *open = m_screenshotMenu->addAction(tr("open folder"));
    open->setObjectName(QStringLiteral("action_open_folder"));
    connect(open, &QAction::triggered, this, &MenuBar::openFolderActionTriggered);
}

void MenuBar::buildVoiceMenu()
{
    m_voiceMenu = new OrvMenu(m_voice);
    m_voiceMenu->setObjectName(QStringLiteral("voiceMenu"));
    m_voiceMenu->setStyleSheet(QStringLiteral("QMenu{ border: 1px solid #111518; }"));
    m_voiceSlider = new VoiceSlider(m_voiceMenu);
    connect(m_voiceSlider, &VoiceSlider::sliderReleased, this, &MenuBar::voiceSliderReleasedSlot);
    auto *action = new QWidgetAction(m_voiceMenu);
    action->setDefaultWidget(m_voiceSlider);
    m_voiceMenu->addAction(action);
    const QSettings file(SettingModel::filePath(), QSettings::IniFormat);
    m_voiceSlider->setValue(SettingModel::readInt(file, QLatin1String(SettingKeys::kVolume), kDefaultVolume));
}

bool MenuBar::eventFilter(QObject *watched, QEvent *event)
{
    // Only context-menu events on these two buttons are taken and consumed; every other event goes
    // on.
    if (event->type() == QEvent::ContextMenu) {
        if (watched == m_keyboard) {
            keyboardMenu()->exec(QCursor::pos());
            return true;
        }
        if (watched == m_screenshot) {
            screenshotMenu()->exec(QCursor::pos());
            return true;
        }
    }
    return false;
}

void MenuBar::menuVoiceClick()
{
    voiceMenu()->exec(QCursor::pos());
}

void MenuBar::voiceSliderReleasedSlot(int value)
{
    // The guest gets the volume command and the value is kept in the model and the settings file,
    // so a later voice menu starts from it.
    emit guestShellCommand(volumeCommand(value));
    SettingModel::instance()->setVolume(value);
    SettingModel::writeValue(QLatin1String(SettingKeys::kVolume), value);
}

void MenuBar::openKeyMapActionTriggered(bool)
{
    const int state = keyMapState();
    // A refused map has nothing to switch: the entry, which says "open", would only turn its switch off.
    if (state < 0 || Global::isKeyMapRefused())
        return;
    // Asks for the opposite of the current state: 0 (off) emits true.
    emit triggereKeyMap(state == 0);
}

void MenuBar::keyboardStatusChangedSlot()
{
    // The menu's entry, once the menu is made, says what a click does; a menu made later reads the
    // state then.
    // A map the player refused plays nothing: the button shows key mapping off although the package's
    // switch, kept for a later map, is on.
    const int state = keyMapState();
    const bool refused = Global::isKeyMapRefused();
    const bool on = state == 1 && !refused;
    setStyleProperty(m_keyboard, kKeyMapOnProperty, on);
    if (on) {
        m_keyboard->setToolTip(tr("MenuBar_Keyboard_On"));
        if (m_keyMapAction)
            m_keyMapAction->setText(tr("close keyMap"));
    } else {
        // With no entry for the package and no refusal, the tooltip is left as it was.
        if (state == 0 || refused)
            m_keyboard->setToolTip(tr("MenuBar_Keyboard_Off"));
        if (m_keyMapAction)
            m_keyMapAction->setText(tr("open keyMap"));
    }
    // Placed from the current metrics, one gap and one button height below m_full.
    m_keyboard->move(1, m_full->y() + m_curGap + m_curButtonHeight);
    m_keyboard->resize(m_barWidth - 2, m_curButtonHeight);
}

void MenuBar::opacitySliderMovedSlot(int value)
{
    emit opacitySliderMoved(value);
}

void MenuBar::opacityValueChangedSlot(int value)
{
    m_opacity = value;
    if (!m_opacitySlider)
        return;
    // The slider's signals are blocked while it is set, so setting it emits nothing.
    const QSignalBlocker block(m_opacitySlider);
    // A plain QSlider is set directly; any other slider class goes through the installed setter.
    if (auto *plain = qobject_cast<QSlider *>(m_opacitySlider))
        plain->setValue(value);
    else if (opacitySliderSetter)
        opacitySliderSetter(m_opacitySlider, value);
}

void MenuBar::openFolderActionTriggered(bool)
{
    // A "#" or "?" in the folder's path stays part of the path.
    QDesktopServices::openUrl(QUrl::fromLocalFile(Global::imagePath));
}

void MenuBar::setScriptRunning(bool running)
{
    m_scriptRunning = running;
    setStyleProperty(m_script, kScriptRunningProperty, running);
    layoutBar();
    SettingModel *model = SettingModel::instance();
    // The tip shows once ever: the flag is cleared in the model and the settings file before
    // showing it. It is not shown while the window is full screen.
    if (!model->isScriptFirstRun())
        return;
    model->setScriptFirstRun(false);
    SettingModel::writeValue(QLatin1String(SettingKeys::kScriptFirstRun), false);
    if (!fullScreenFlag)
        m_scriptTooltip->showAt(
            mapToGlobal(QPoint(m_script->x() - 8, m_script->y() + m_curButtonHeight - 15)), kScriptTipMs);
}

void MenuBar::menuStopScriptClick()
{
    // The picture only follows the guest's script state; a click while no script runs changes the
    // stored value and no picture (the next state message puts it right).
    m_scriptRunning = !m_scriptRunning;
    if (!m_scriptRunning)
        setScriptRunning(false);
}

void MenuBar::showScriptTopTooltip()
{
    m_scriptTooltip->showAt(mapToGlobal(QPoint(m_script->x() - 10, m_script->y() + m_curButtonHeight - 18)),
                            kScriptTipMs);
}

void MenuBar::setBarHeight(int height)
{
    resize(m_barWidth, height);
    // A hidden bar gets its resize event only when shown; its buttons are placed now.
    layoutBar();
}

void MenuBar::resizeEvent(QResizeEvent *event)
{
    MenuBarBase::resizeEvent(event);
    layoutBar();
}

void MenuBar::layoutBar()
{
    // For example, with a top block of 600, a gap of 6 and a natural height of 720, a height of
    // 360 gives a top block of 300, a gap of 3 and buttons (300 - 3) / 10 - 3 = 26 high. At or
    // above the natural height, the full sizes are used.
    const int h = height();
    if (h >= m_naturalHeight) {
        m_curTopBlock = m_topBlock;
        m_curBottomBlock = m_bottomBlock;
        m_curGap = m_gap;
        m_curButtonHeight = m_buttonHeight;
    } else {
        m_curTopBlock = h * m_topBlock / m_naturalHeight;
        m_curBottomBlock = h * m_bottomBlock / m_naturalHeight;
        m_curGap = m_gap * m_curTopBlock / m_topBlock;
        m_curButtonHeight = static_cast<int>((m_curTopBlock - m_curGap) / 10.0 - m_curGap);
    }
    // The bottom block is cut in three equal steps for return, home and task.
    m_bottomStep = static_cast<int>(m_curBottomBlock / 3.0);
    QPushButton *column[] = {m_full,       m_keyboard, m_install, m_script, m_multiPlayer, m_virtualLocation,
                             m_screenshot, m_shake,    m_share,   m_voice};
    // The column starts two gaps below the top, and each button sits one gap below the previous
    // one.
    int y = 2 * m_curGap;
    for (QPushButton *button : column) {
        button->setGeometry(1, y, m_barWidth - 5, m_curButtonHeight);
        y += m_curButtonHeight + m_curGap;
    }
    // The bottom group hangs from the bar's lower edge, so it moves with every height.
    m_return->move(1, h - m_curBottomBlock);
    m_home->move(1, m_return->y() + m_bottomStep);
    m_task->move(1, m_home->y() + m_bottomStep);
}

void MenuBar::paintEvent(QPaintEvent *event)
{
    MenuBarBase::paintEvent(event);
    // The border is drawn only for a normal window, not when maximized or full screen.
    if (windowMaximizedFlag || fullScreenFlag)
        return;
    QPainter painter(this);
    painter.setPen(QPen(QColor(21, 21, 24), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const int w = width();
    const int h = height();
    // Two-pixel dark lines on the top, right and bottom edges; the left edge gets none.
    painter.drawLine(1, 1, w - 1, 1);
    painter.drawLine(w - 1, 0, w - 1, h);
    painter.drawLine(0, h - 1, w - 1, h - 1);
}

#include "androidwindow.h"

#include "androidmenuactions.h"
#include "androidtouchwidget.h"
#include "bootmonitor.h"
#include "commandline.h"
#include "companionwindow.h"
#include "datareportengine.h"
#include "global.h"
#include "guestchannels.h"
#include "launcherrequest.h"
#include "logtags.h"
#include "pavixconnection.h"
#include "renderlibrary.h"
#include "reportevents.h"
#include "settingmodel.h"
#include "vinputconnection.h"
#include "windowplacewatch.h"
#include "windowtracker.h"
#include "x11windowstate.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <malloc.h>

namespace {

// Start-up progress continued from the start-up worker.
constexpr double kProgressStart = 55;
constexpr int kProgressEnd = 99;
// After Android is up, the command line's launch waits this long.
constexpr int kFirstLoadDelayMs = 5000;
constexpr int kFrameRateMs = 1000;
const QSize kMinimumSize(50, 50);
const char *const kWindowStyle = "QWidget{ \n\tbackground: #343841; \n}\n\nQToolTip{ \n\tborder: none; \n\t"
                                 "background-color: black; \n\tcolor: white; \n\tborder-radius: 3px; \n\t"
                                 "opacity: 200;\n}";

Qt::CursorShape cursorFor(ResizeRegion region)
{
    switch (region) {
    case ResizeTopLeft:
    case ResizeBottomRight:
        return Qt::SizeFDiagCursor;
    case ResizeBottomLeft:
    case ResizeTopRight:
        return Qt::SizeBDiagCursor;
    case ResizeLeft:
    case ResizeRight:
        return Qt::SizeHorCursor;
    case ResizeTop:
    case ResizeBottom:
        return Qt::SizeVerCursor;
    case ResizeNone:
        break;
    }
    return Qt::ArrowCursor;
}

} // namespace

bool &AndroidWindow::windowMaximizedFlag = ::windowMaximizedFlag;
bool &AndroidWindow::fullScreenFlag = ::fullScreenFlag;

AndroidWindow::AndroidWindow(QWidget *parent) : OrvWindow(parent)
{
    m_menuBar = MenuBarBase::create(this);

    if (objectName().isEmpty())
        setObjectName(QStringLiteral("AndroidWindow"));
    resize(400, 300);
    setMinimumSize(kMinimumSize);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QLatin1String(kWindowStyle));
    setWindowTitle(tr("Form"));

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(2, 2, 2, 2);

    m_titleBar = TitleBarBase::create(this);
    m_titleBar->setObjectName(QStringLiteral("titlebar"));
    m_titleBar->setMinimumSize(0, 36);
    m_titleBar->setMaximumSize(16777215, 36);
    m_titleBar->setMouseTracking(true);
    m_titleBar->setFocusPolicy(Qt::NoFocus);
    m_titleBar->setAutoFillBackground(false);
    layout->addWidget(m_titleBar);

    m_showWindow = new QWidget(this);
    m_showWindow->setObjectName(QStringLiteral("showWindow"));
    m_showWindow->setStyleSheet(QString());
    // The render library draws into a child of this widget's own native window.
    m_showWindow->setAttribute(Qt::WA_NativeWindow);
    layout->addWidget(m_showWindow);

    // The input layer lies over the picture inside "showWindow". The render library's child window
    // takes no input, so X hands every pointer and key event over the picture on to "showWindow", and
    // Qt to this layer. (A translucent window of its own would need a compositing manager to stay
    // invisible; without one X shows its nearly transparent pixels as black over the picture.)
    // Its native window may be made anew (when the window's is): the render library then draws into a
    // window that is gone, so the picture is bound again to the new one.
    m_showWindow->installEventFilter(this);
    // The side bar stays above other windows together with this one in the keep-on-top mode.
    followStayOnTop(m_menuBar);
    // The side bar stands where the server has this window, also when the window manager's report of it
    // was stale or never came.
    // What the server has of this window and of its bar comes from their trackers, which read it when the
    // desktop changed.
    m_tracker = WindowTracker::of(this);
    m_barTracker = WindowTracker::of(m_menuBar);
    m_placeWatch = new WindowPlaceWatch(this);
    connect(m_placeWatch, &WindowPlaceWatch::desktopChanged, this, [this] {
        m_tracker->refresh();
        m_barTracker->refresh();
        followDesktop();
        followServerPlace();
    });

    m_touchWidget = new AndroidTouchWidget(m_showWindow);
    m_touchWidget->setGeometry(120, 100, 120, 80);
    connect(m_titleBar, &TitleBarBase::showDialogFree, this, &AndroidWindow::showDialog);

    m_menuActions = new AndroidMenuActions(this, m_touchWidget);
    m_bootMonitor = new BootMonitor(this);
    connect(m_bootMonitor, &BootMonitor::androidReady, this, &AndroidWindow::onAndroidReady);
    // What the launcher channel reports arrives here in the GUI thread.
    m_channels = new GuestChannels(this);
    connect(m_channels, &GuestChannels::copyText, this, &AndroidWindow::at_pavix_copy_text);
    connect(m_channels, &GuestChannels::scriptStateChanged, this,
            &AndroidWindow::at_pavix_script_state_change);
    // A package change reaches the key-map player.
    connect(m_channels, &GuestChannels::packageChanged, m_touchWidget,
            &AndroidTouchWidget::on_pavix_package_changed);

    // The side bar, the notices and the key map's buttons never keep the keyboard: a window manager that
    // gives it to one of them anyway (as it may to a window it maps) has it handed back to this window.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focus) {
        // Where typed keys go, for a log that must tell why a key never reached the guest.
        qDebug().noquote() << ORV_LOG_ANDROID "keyboard window: " +
                                  (focus ? QStringLiteral("%1 \"%2\"")
                                               .arg(QLatin1String(focus->metaObject()->className()),
                                                    focus->objectName())
                                         : QStringLiteral("none"));
        if (focus && CompanionWindow::isCompanion(focus) && isVisible()) {
            qInfo() << ORV_LOG_ANDROID "the keyboard went to a window beside the picture";
            QTimer::singleShot(0, this, &AndroidWindow::takeKeyboard);
        }
    });

    connect(qApp, &QApplication::focusChanged, this, [](QWidget *, QWidget *now) {
        qDebug().noquote() << ORV_LOG_ANDROID "keyboard widget: " +
                                  (now ? QStringLiteral("%1 \"%2\"")
                                             .arg(QLatin1String(now->metaObject()->className()),
                                                  now->objectName())
                                       : QStringLiteral("none"));
    });

    // A screen that changes its size or free area (a resolution change, a panel) keeps the window on it.
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, &AndroidWindow::watchScreen);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &AndroidWindow::screenChanged);

    // The render library calls from its own thread; the rotation reaches this window queued.
    connect(&RenderLibrary::instance(), &RenderLibrary::rotationChanged, this,
            &AndroidWindow::rotation_changed, Qt::QueuedConnection);
}

AndroidWindow::~AndroidWindow()
{
    delete m_displayInfo;
}

void AndroidWindow::setStartupHeights(int portraitHeight, int landscapeHeight)
{
    m_startupPortraitHeight = portraitHeight;
    m_startupLandscapeHeight = landscapeHeight;
}

void AndroidWindow::progressStep(double size)
{
    const double p = startupProgress.load();
    emit scheduleChanged(static_cast<int>(p), static_cast<int>(p + size));
    startupProgress.store(p + size);
}

void AndroidWindow::init()
{
    qDebug() << "AndroidWindow    : init";
    m_titleBar->setWindowKind(1);
    setWindowTitle(CommandLine::title);
    m_titleBar->setTitle();
    Global::setStatus(QStringLiteral("RUNNING"));

    startupProgress.store(kProgressStart);
    progressStep(1);
    m_displayInfo = new AndroidDisplayInfo();

    progressStep(2);
    initEnvironment();
    progressStep(1);
    initSize();
    progressStep(2);
    const int code = initOpenGL();
    if (code != 1) {
        emit showDialog(QString::number(code), DialogType::ErrorCode, nullptr, QStringLiteral("0"));
        return;
    }
    progressStep(5);
    startChannels();
    progressStep(2);
    restoreLocation();
    emit scheduleChanged(static_cast<int>(startupProgress.load()), kProgressEnd);

    m_bootMonitor->arm();
    qDebug() << "AndroidWindow:init ok";
}

void AndroidWindow::connectByName(QObject *sender, const char *signal, QObject *receiver, const char *slot)
{
    if (connect(sender, signal, receiver, slot))
        return;
    // SIGNAL() and SLOT() put a code digit in front of the name.
    const QString name = QLatin1String(slot + 1);
    qCritical().noquote() << ORV_LOG_ANDROID "no slot for the menu: " + name;
    m_missingConnections << name;
}

void AndroidWindow::initEnvironment()
{
    qInfo() << ORV_LOG_ANDROID "initEnvironment";
    AndroidTouchWidget *touch = m_touchWidget;
    MenuBarBase *menu = m_menuBar;
    TitleBarBase *title = m_titleBar;
    connectByName(menu, SIGNAL(opacitySliderMoved(int)), touch, SLOT(opacitySliderMoved(int)));
    connect(menu, &MenuBarBase::triggereKeyMap, touch, [touch] { touch->onKeyboardStatusChanged(); });
    connect(touch, &AndroidTouchWidget::opacityValueChanged, menu, &MenuBarBase::opacityValueChangedSlot);
    connect(touch, &AndroidTouchWidget::keyboard_status_change, menu,
            &MenuBarBase::keyboardStatusChangedSlot);
    connect(touch, &AndroidTouchWidget::show_full, this, [this] {
        DataReportEngine::report(ReportEvent::FullScreen, QStringLiteral("source"), QStringLiteral("1"));
        at_window_full();
    });
    connect(touch, &AndroidTouchWidget::show_normal, this, &AndroidWindow::at_window_normal);
    connect(title, &TitleBarBase::window_max, this, &AndroidWindow::at_window_max);
    connect(title, &TitleBarBase::window_normal, this, &AndroidWindow::at_window_normal);
    connect(title, &TitleBarBase::title_setting_click, this, &AndroidWindow::at_title_setting_click);
    connect(title, &TitleBarBase::title_systemInfo_click, this, &AndroidWindow::at_title_systemInfo_click);
    connect(menu, &MenuBarBase::menu_full_click, this, [this] {
        DataReportEngine::report(ReportEvent::FullScreen, QStringLiteral("source"), QStringLiteral("0"));
        at_window_full();
    });
    // Some actions belong to other rooms of the window (the key-map editor, the installer, the manager
    // start, the location and share-folder dialogs): joined by name.
    connectByName(menu, SIGNAL(menu_keyboard_click()), this, SLOT(at_menu_keyboard_click()));
    connectByName(menu, SIGNAL(menu_install_apk_click()), this, SLOT(at_menu_install_click()));
    connect(menu, &MenuBarBase::menu_stop_script_click, this, &AndroidWindow::at_stop_script_click);
    connectByName(menu, SIGNAL(menu_multi_player_click()), this, SLOT(at_menu_multi_player_click()));
    connectByName(menu, SIGNAL(menu_virtual_location_click()), this, SLOT(at_menu_virtual_location_click()));
    connect(menu, &MenuBarBase::menu_screenshot_click, this, &AndroidWindow::at_menu_screenshot_click);
    connect(menu, &MenuBarBase::menu_shake_click, this, &AndroidWindow::at_menu_shake_click);
    connectByName(menu, SIGNAL(menu_share_folder_click()), this, SLOT(at_menu_share_folder_click()));
    connect(menu, &MenuBarBase::menu_return_click, this, &AndroidWindow::at_return_click);
    connect(menu, &MenuBarBase::menu_home_click, this, &AndroidWindow::at_home_click);
    connect(menu, &MenuBarBase::menu_task_click, this, &AndroidWindow::at_menu_click);
    connect(touch, &AndroidTouchWidget::hotkey_return_click, this, &AndroidWindow::at_return_click);
    connect(touch, &AndroidTouchWidget::hotkey_home_click, this, &AndroidWindow::at_home_click);
    connect(touch, &AndroidTouchWidget::hotkey_menu_click, this, &AndroidWindow::at_menu_click);
    connect(touch, &AndroidTouchWidget::hotkey_bosskey_click, this, &AndroidWindow::bosskey_click);
    connect(touch, &AndroidTouchWidget::hotkey_stop_script_click, this, &AndroidWindow::at_stop_script_click);
    connect(touch, &AndroidTouchWidget::hotkey_stop_script_click, menu, &MenuBarBase::menuStopScriptClick);
    // The bar's volume broadcast goes to the guest's shell through the input channel.
    connect(menu, &MenuBarBase::guestShellCommand, this,
            [](const QString &command) { VInputConnection::instance().sendShellCmd(command); });
    title->updateCheckRedDot();
}

void AndroidWindow::at_title_setting_click()
{
    emit showDialog(QString(), DialogType::Setting, this, QStringLiteral("0"));
}

void AndroidWindow::at_title_systemInfo_click()
{
    emit showDialog(QString(), DialogType::SystemInfo, this, QStringLiteral("0"));
}

void AndroidWindow::at_update_fps_status(bool isShow)
{
    m_titleBar->setFpsVisible(isShow);
}

void AndroidWindow::on_update_optimize_btn_status()
{
    m_titleBar->updateCheckRedDot();
}

void AndroidWindow::at_stop_script_click()
{
    m_menuActions->stopScript();
}

void AndroidWindow::at_return_click(QString from)
{
    m_menuActions->back(from);
}

void AndroidWindow::at_home_click(QString from)
{
    m_menuActions->home(from);
}

void AndroidWindow::at_menu_click(QString from)
{
    m_menuActions->taskMenu(from);
}

void AndroidWindow::at_menu_shake_click()
{
    m_menuActions->shake();
}

void AndroidWindow::at_menu_screenshot_click()
{
    m_menuActions->screenshot();
}

void AndroidWindow::at_menu_install_click()
{
    m_menuActions->install();
}

void AndroidWindow::at_menu_multi_player_click()
{
    m_menuActions->startManager();
}

void AndroidWindow::at_menu_keyboard_click()
{
    m_menuActions->editKeyMap();
}

void AndroidWindow::at_menu_virtual_location_click()
{
    m_menuActions->virtualLocation();
}

void AndroidWindow::at_menu_share_folder_click()
{
    m_menuActions->shareFolder();
}

void AndroidWindow::at_pavix_copy_text(QString text)
{
    qDebug().noquote() << QStringLiteral(" copyText ") + text;
    QGuiApplication::clipboard()->setText(text);
}

void AndroidWindow::at_pavix_script_state_change(bool isRunning)
{
    qInfo().noquote() << ORV_LOG_ANDROID "script running " + QString::number(isRunning);
    m_scriptRunning = isRunning;
    m_menuBar->setScriptRunning(isRunning);
    emit script_state_changed(isRunning);
}

void AndroidWindow::initSize()
{
    qInfo() << ORV_LOG_ANDROID "init size";
    AndroidDisplayInfo &info = *m_displayInfo;
    const SettingResolutionData *resolution = SettingModel::instance()->resolution();
    info.deviceSize = QSize(resolution->width(), resolution->height());
    info.orientedSize = info.deviceSize;
    info.ratio = static_cast<double>(info.deviceSize.width()) / info.deviceSize.height();
    info.viewSize =
        contentSize(widthForHeight(m_startupLandscapeHeight, info.ratio, false), m_startupLandscapeHeight);
    info.landscapeHeight = m_startupLandscapeHeight;
    info.portraitHeight = m_startupPortraitHeight;
    resize(widthForHeight(info.portraitHeight, info.ratio, false), info.portraitHeight);
    info.winId = static_cast<quintptr>(m_showWindow->winId());
    info.pixelRatio = m_showWindow->devicePixelRatioF();
    connect(this, &AndroidWindow::rotation_changed, this, &AndroidWindow::at_rotation_changed,
            Qt::UniqueConnection);
}

int AndroidWindow::loadRenderLibrary()
{
    return m_render.load();
}

int AndroidWindow::initOpenGL()
{
    return m_render.start(*m_displayInfo);
}

void AndroidWindow::stopRender()
{
    m_render.stop();
}

void AndroidWindow::startChannels()
{
    m_channels->start();
}

void AndroidWindow::restoreLocation()
{
    m_channels->restoreLocation();
}

bool AndroidWindow::isFirstLoaded() const
{
    return m_bootMonitor->isFirstLoaded();
}

void AndroidWindow::onAndroidReady()
{
    qInfo() << ORV_LOG_ANDROID "android ready";
    emit scheduleChanged(100, 100);
    QTimer::singleShot(kFirstLoadDelayMs, this, &AndroidWindow::firstLoad);
    if (m_fpsTimerId == 0)
        m_fpsTimerId = startTimer(kFrameRateMs);
}

void AndroidWindow::firstLoad()
{
    qDebug() << "AndroidWindow    : firstLoad";
    if (!appQuittingFlag)
        PavixConnection::instance().launchFromCommandLine(true);
    // The window's first layout, the guest channels' start and the first pictures leave freed heap
    // behind that the allocator keeps unless asked: the program is at rest from here on.
    QTimer::singleShot(0, this, [] { malloc_trim(0); });
}

void AndroidWindow::at_rotation_changed(int rotation)
{
    if (!m_displayInfo)
        return;
    AndroidDisplayInfo &info = *m_displayInfo;
    const int newLandscape = AndroidGeometry::isLandscapeRotation(rotation);
    const bool normalState = !fullScreenFlag && !windowMaximizedFlag;
    if (normalState && info.isLandscape != newLandscape) {
        if (info.isLandscape)
            info.landscapeHeight = height();
        else
            info.portraitHeight = height();
    }
    info.rotation = rotation;
    info.isLandscape = newLandscape;
    m_touchWidget->setRotation(rotation);
    info.orientedSize = info.isLandscape ? info.deviceSize.transposed() : info.deviceSize;
    info.ratio = static_cast<double>(info.deviceSize.width()) / info.deviceSize.height();
    if (normalState) {
        const int h = info.isLandscape ? info.landscapeHeight : info.portraitHeight;
        resize(widthForHeight(h, info.ratio, info.isLandscape), h);
    }
    layoutAndroidView();
    m_bootMonitor->markFirstLoaded();
}

void AndroidWindow::layoutAndroidView()
{
    if (!m_displayInfo)
        return;
    AndroidDisplayInfo &info = *m_displayInfo;
    const AndroidGeometry::ViewLayout layout = AndroidGeometry::layoutView(
        m_showWindow->size(), info.orientedSize, windowMaximizedFlag, fullScreenFlag, menuBarWidth);
    info.viewSize = layout.viewSize;
    info.viewPos = layout.offset;
    info.pixelRatio = m_showWindow->devicePixelRatioF();
    update();
    m_touchWidget->setGeometry(QRect(info.viewPos, info.viewSize));
    if (info.orientedSize.width() > 0)
        m_touchWidget->setScale(static_cast<double>(info.viewSize.width()) / info.orientedSize.width());
    m_render.place(info);
    placeMenuBar();
}

void AndroidWindow::rebindRenderer()
{
    if (!m_displayInfo)
        return;
    m_render.rebind(*m_displayInfo, static_cast<quintptr>(m_showWindow->winId()));
}

bool AndroidWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The side bar is part of this window, no window of its own for a task bar: told before each mapping
    // (a window manager forgets it when the bar is withdrawn).
    if (watched == m_menuBar && event->type() == QEvent::Show && m_menuBar->windowHandle())
        X11WindowState::setSkipTaskbar(m_menuBar->winId());
    if (watched == m_showWindow && event->type() == QEvent::WinIdChange)
        rebindRenderer();
    // Unmapped by a window manager (minimised, another desktop): the window hears neither keys nor the
    // buttons until it is back. Told in order with the input read before it, also when the trip was over
    // before the desktop was looked at again (the toolkit reads the window's state late, and drops a
    // lost focus that came back at once).
    if (event->type() == QEvent::Expose && windowHandle() && watched == windowHandle() &&
        !windowHandle()->isExposed() && isVisible() && m_touchWidget) {
        m_away = true;
        m_touchWidget->letGo("window unmapped");
    }
    return OrvWindow::eventFilter(watched, event);
}

void AndroidWindow::setupSubWindow()
{
    if (m_displayInfo)
        m_render.setupSubWindow(*m_displayInfo);
}

void AndroidWindow::at_window_max()
{
    if (!m_displayInfo)
        return;
    AndroidDisplayInfo &info = *m_displayInfo;
    windowMaximizedFlag = true;
    info.normalPos = pos();
    if (info.isLandscape)
        info.landscapeHeight = height();
    else
        info.portraitHeight = height();
    // The whole available area, with its own origin (a panel on the left or at the top moves it).
    QScreen *screen = QGuiApplication::primaryScreen();
    setGeometry(screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1040));
    m_titleBar->updateMaxButton();
}

void AndroidWindow::at_window_full()
{
    if (!m_displayInfo)
        return;
    AndroidDisplayInfo &info = *m_displayInfo;
    fullScreenFlag = true;
    if (!windowMaximizedFlag) {
        info.normalPos = pos();
        if (info.isLandscape)
            info.landscapeHeight = height();
        else
            info.portraitHeight = height();
    }
    m_menuBar->hide();
    setGeometry(fullScreenGeometry());
    LauncherRequest::send(LauncherRequest::Toast, tr("window_full_toast"));
    m_titleBar->updateMaxButton();
}

void AndroidWindow::at_window_normal()
{
    if (!m_displayInfo)
        return;
    AndroidDisplayInfo &info = *m_displayInfo;
    windowMaximizedFlag = false;
    fullScreenFlag = false;
    move(info.normalPos);
    const int h = info.isLandscape ? info.landscapeHeight : info.portraitHeight;
    resize(widthForHeight(h, info.ratio, info.isLandscape), h);
    showMenuBar();
    m_titleBar->updateMaxButton();
}

QPoint AndroidWindow::onScreenPosition(const QPoint &wanted) const
{
    QScreen *screen = QGuiApplication::screenAt(wanted);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return wanted;
    const int barWidth = m_menuBar->width() > 0 ? m_menuBar->width() : menuBarWidth;
    // At a fractional scale the logical area is the server's rounded (1000 pixels at 1.5 are 667), and
    // a window at its last logical pixel ends one server pixel past the screen: one logical pixel less.
    QRect area = screen->availableGeometry();
    if (!qFuzzyCompare(screen->devicePixelRatio(), qRound(screen->devicePixelRatio()) * 1.0))
        area.adjust(0, 0, -1, -1);
    return AndroidGeometry::onScreenPosition(wanted, size(), barWidth, area);
}

QPoint AndroidWindow::normalPos() const
{
    if (!windowMaximizedFlag && !fullScreenFlag)
        return pos();
    return m_displayInfo ? m_displayInfo->normalPos : pos();
}

int AndroidWindow::portraitHeight() const
{
    if (!m_displayInfo)
        return height();
    if (!windowMaximizedFlag && !fullScreenFlag && !m_displayInfo->isLandscape)
        return height();
    return m_displayInfo->portraitHeight;
}

int AndroidWindow::landscapeHeight() const
{
    if (!m_displayInfo)
        return height();
    if (!windowMaximizedFlag && !fullScreenFlag && m_displayInfo->isLandscape)
        return height();
    return m_displayInfo->landscapeHeight;
}

bool AndroidWindow::event(QEvent *e)
{
    // Keys reach the window itself only when the touch layer's input field does not have the focus
    // (it takes every key it gets): they are the game's all the same.
    if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) && m_touchWidget &&
        m_touchWidget->isVisible()) {
        m_touchWidget->takeStrayKey(static_cast<QKeyEvent *>(e));
        return true;
    }
    const bool result = OrvWindow::event(e);
    switch (e->type()) {
    case QEvent::WindowStateChange:
        m_titleBar->updateMaxButton();
        setupSubWindow();
        // Iconified (also by a window manager leaving its desktop) or back.
        QTimer::singleShot(0, this, &AndroidWindow::followDesktop);
        break;
    case QEvent::WinIdChange:
        rebindRenderer();
        if (windowHandle())
            windowHandle()->installEventFilter(this);
        break;
    case QEvent::WindowActivate:
        m_keyboardHere = true;
        // Shown or raised: the side bar comes with the window (beside it, or over its edge when
        // maximised).
        if (m_displayInfo && m_resizeRegion == ResizeNone)
            placeMenuBar(true);
        tieMenuBar();
        break;
    case QEvent::WindowDeactivate:
        // Given to another window while this one stays on the screen: the user chose it. Gone with the
        // window (another desktop, minimised) or to a window beside the picture: it comes back.
        // The toolkit tells of the loss a moment after it: the window may have left its desktop and be
        // back by then, with the keyboard given to no window; it takes it again.
        if (!CompanionWindow::isCompanion(QGuiApplication::focusWindow())) {
            m_tracker->refresh();
            const bool shown = isVisible() && !isMinimized() && m_tracker->shown();
            qDebug() << ORV_LOG_ANDROID "the keyboard left the window; shown:" << shown
                     << "keyboard with no window:" << X11WindowState::keyboardWithNoWindow();
            if (shown) {
                if (m_keyboardHere && X11WindowState::keyboardWithNoWindow())
                    QTimer::singleShot(0, this, &AndroidWindow::takeKeyboard);
                else
                    m_keyboardHere = false;
            }
        }
        break;
    default:
        break;
    }
    return result;
}

void AndroidWindow::timerEvent(QTimerEvent *e)
{
    if (e->timerId() != m_fpsTimerId) {
        OrvWindow::timerEvent(e);
        return;
    }
    m_lastFrameRate = m_render.takeFrameRate();
    m_titleBar->setFps(m_lastFrameRate);
}

void AndroidWindow::updateResizeRegion(const QPoint &g)
{
    m_resizeRegion = AndroidGeometry::regionAt(frameGeometry(), g);
    setCursor(cursorFor(m_resizeRegion));
}

void AndroidWindow::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        OrvWindow::mousePressEvent(e);
        return;
    }
    m_leftButtonDown = true;
    if (m_resizeRegion != ResizeNone)
        grabMouse();
}

void AndroidWindow::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        OrvWindow::mouseReleaseEvent(e);
        return;
    }
    m_leftButtonDown = false;
    if (m_resizeRegion != ResizeNone) {
        releaseMouse();
        setCursor(Qt::ArrowCursor);
    }
}

void AndroidWindow::mouseMoveEvent(QMouseEvent *e)
{
    if (windowMaximizedFlag || fullScreenFlag || !m_displayInfo) {
        OrvWindow::mouseMoveEvent(e);
        return;
    }
    const QPoint g = e->globalPos();
    if (!m_leftButtonDown) {
        updateResizeRegion(g);
    } else if (m_resizeRegion != ResizeNone) {
        const AndroidDisplayInfo &info = *m_displayInfo;
        const auto widthFor = [this, &info](int h) {
            return widthForHeight(h, info.ratio, info.isLandscape);
        };
        const auto heightFor = [this, &info](int w) {
            return heightForWidth(w, info.ratio, info.isLandscape);
        };
        setGeometry(AndroidGeometry::resizedRect(m_resizeRegion, frameGeometry(), g, minimumSize(), widthFor,
                                                 heightFor));
    }
    OrvWindow::mouseMoveEvent(e);
}

void AndroidWindow::paintEvent(QPaintEvent *e)
{
    OrvWindow::paintEvent(e);
    QPainter painter(this);
    QPen pen(QColor(21, 21, 24), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(pen);
    const int w = width();
    const int h = height();
    painter.drawLine(1, 1, w - 1, 1);
    painter.drawLine(1, 1, 1, h - 1);
    painter.drawLine(0, h - 1, w - 1, h - 1);
    pen.setColor(QColor(46, 50, 59));
    painter.setPen(pen);
    painter.drawLine(w - 1, 3, w - 1, h - 3);
    m_render.repaint();
}

void AndroidWindow::moveEvent(QMoveEvent *e)
{
    OrvWindow::moveEvent(e);
    if (m_resizeRegion == ResizeNone)
        placeMenuBar();
}

void AndroidWindow::resizeEvent(QResizeEvent *e)
{
    OrvWindow::resizeEvent(e);
    update();
    // The layout places "showWindow" before the picture is fitted into it.
    if (QLayout *l = layout())
        l->activate();
    layoutAndroidView();
    // The key map and its overlay follow the new size.
    m_touchWidget->reloadKeyMap();
}

void AndroidWindow::showEvent(QShowEvent *e)
{
    OrvWindow::showEvent(e);
    // The side bar belongs to this window for the window manager (WM_TRANSIENT_FOR): it is stacked above
    // the window whenever the window is raised, also where it lies over the window (maximised).
    if (windowHandle()) {
        m_menuBar->winId();
        if (QWindow *bar = m_menuBar->windowHandle(); bar && bar->transientParent() != windowHandle())
            bar->setTransientParent(windowHandle());
    }
    m_menuBarAway = false;
    if (!fullScreenFlag)
        showMenuBar();
    // On another screen the window may have another scale factor: the picture is placed anew.
    if (QWindow *handle = windowHandle())
        connect(handle, &QWindow::screenChanged, this, &AndroidWindow::screenChanged, Qt::UniqueConnection);
    // This window is mapped after its show event, the bar within it.
    QTimer::singleShot(0, this, &AndroidWindow::tieMenuBar);
    layoutAndroidView();
    m_touchWidget->inputEdit()->setFocus(Qt::OtherFocusReason);
}

void AndroidWindow::hideEvent(QHideEvent *e)
{
    OrvWindow::hideEvent(e);
    m_menuBar->hide();
}

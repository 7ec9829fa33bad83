#pragma once

#include "androidgeometry.h"
#include "dialogtype.h"
#include "menubarbase.h"
#include "orvwindow.h"
#include "renderhost.h"
#include "titlebarbase.h"

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

class AndroidMenuActions;
class AndroidTouchWidget;
class BootMonitor;
class GuestChannels;
class QScreen;

// The emulator's main window once the machine runs: a frameless window with the title bar on top and,
// below it, the widget "showWindow" whose native window receives the render library's child window.
// The side menu bar is a separate frameless tool window kept on the window's right edge. The window
// keeps the aspect of the guest's screen in every size, turns with the guest's rotation, has maximized
// and full-screen states, and is resized by dragging its drawn frame.
//
// init() continues the start-up progress from 55 to 99; 100 comes when Android is seen up (the render
// library's first rotation report, or the boot poll).
//
// Beside the window, in rooms of their own: the render library's side (RenderHost), the boot poll
// (BootMonitor), the guest channels' start and the location push (GuestChannels), and what the menu,
// title bar and hot keys ask for beyond the window (AndroidMenuActions). The window's slots of the menu
// call the actions.
class WindowPlaceWatch;
class WindowTracker;

class AndroidWindow : public OrvWindow
{
    Q_OBJECT

public:
    explicit AndroidWindow(QWidget *parent = nullptr);
    ~AndroidWindow() override;

    // The window heights worked out at start-up from the saved geometry (portrait and landscape).
    void setStartupHeights(int portraitHeight, int landscapeHeight);

    // The render library start: 1, or 1201, 1301, 1302, 1303.
    int initOpenGL();
    int loadRenderLibrary();
    void stopRender();

    // Where this window, at its size and with its side bar, lies wholly on the screen that holds `wanted`
    // (the primary screen when none does), moved from `wanted` as little as needed. The position saved
    // by a run at another scale factor, or for the start-up window's other shape, may not have room.
    QPoint onScreenPosition(const QPoint &wanted) const;

    // The saved geometry: the normal position and the remembered heights.
    QPoint normalPos() const;
    int portraitHeight() const;
    int landscapeHeight() const;

    const AndroidDisplayInfo *displayInfo() const { return m_displayInfo; }
    MenuBarBase *menuBar() const { return m_menuBar; }
    TitleBarBase *titleBar() const { return m_titleBar; }
    // Connections of initEnvironment whose receiving slot this window does not have (each also logged).
    QStringList missingConnections() const { return m_missingConnections; }
    QWidget *showWindow() const { return m_showWindow; }
    AndroidTouchWidget *touchWidget() const { return m_touchWidget; }
    bool isFirstLoaded() const;
    bool isScriptRunning() const { return m_scriptRunning; }
    int lastFrameRate() const { return m_lastFrameRate; }
    const BootMonitor *bootMonitor() const { return m_bootMonitor; }
    AndroidMenuActions *menuActions() const { return m_menuActions; }

    // Shown again (the boss key, the tray): the window gives itself the keyboard once the window manager
    // shows it, unless it has the keyboard by then or is no longer on the desktop shown.
    void takeKeyboardOnceShown() { m_keyboardOnShow = true; }

    // The process-wide window states (titlebarbase.h), under the names this window's code uses.
    static bool &windowMaximizedFlag;
    static bool &fullScreenFlag;

signals:
    void scheduleChanged(int start, int end);
    void showDialog(QString msg, DialogType type, QWidget *parent = nullptr,
                    QString from = QStringLiteral(""));
    void rotation_changed(int rotation);
    void bosskey_click(QString from);
    // The launcher app reports whether a script runs (for the menu bar's stop-script state).
    void script_state_changed(bool isRunning);

public slots:
    void init();
    void at_rotation_changed(int rotation);
    void at_window_max();
    void at_window_normal();
    void at_window_full();
    void at_title_setting_click();
    void at_title_systemInfo_click();
    void at_update_fps_status(bool isShow);
    void on_update_optimize_btn_status();
    void at_stop_script_click();
    void at_return_click(QString from = QString());
    void at_home_click(QString from = QString());
    void at_menu_click(QString from = QString());
    void at_menu_shake_click();
    void at_menu_screenshot_click();
    void at_menu_install_click();
    void at_menu_multi_player_click();
    // The menu's keyboard entry: the play overlay goes while the key-map editor runs, and comes back
    // when the editor closes without a save and key mapping is on for the package.
    void at_menu_keyboard_click();
    void at_pavix_copy_text(QString text);
    void at_pavix_script_state_change(bool isRunning);
    void at_menu_virtual_location_click();
    void at_menu_share_folder_click();

protected:
    bool event(QEvent *e) override;
    void timerEvent(QTimerEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void moveEvent(QMoveEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Binds the render library's picture to the native window "showWindow" has now, when it changed.
    void rebindRenderer();
    void initSize();
    void initEnvironment();
    // Joins a menu-bar signal to a slot of this window or its touch layer by their names; a slot they do
    // not have is logged and listed (missingConnections).
    void connectByName(QObject *sender, const char *signal, QObject *receiver, const char *slot);
    void startChannels();
    void restoreLocation();
    void onAndroidReady();
    void firstLoad();
    void layoutAndroidView();
    void placeMenuBar(bool askServer = false);
    // Tells the window manager once more that the side bar belongs to this window, once both are mapped.
    void tieMenuBar();
    // Raises the side bar above this window when it is not there already, unless the window manager
    // keeps this window off the screen (another desktop, iconic): fluxbox takes a raise of a window there
    // as a wish to see it and brings its desktop back, also when the request was made just before the
    // user's switch and reaches it after (a focus the toolkit read late).
    void raiseMenuBar();
    void followServerPlace();
    // The side bar and the notices go with this window: hidden while the window manager does not show it
    // (unmapped, iconic, on another virtual desktop than the one shown), back when it shows again, on
    // its desktop.
    void followDesktop();
    // Shows the side bar beside the window, not iconic: a manager that iconified it with the window
    // would keep a bar shown from the iconic state so.
    void showMenuBar();
    // The keyboard goes to this window (through the window manager), when it is not here already.
    void takeKeyboard();
    // Whether the keyboard is with this window (or a window inside it) now.
    bool hasKeyboard() const;
    void updateResizeRegion(const QPoint &g);
    // Full screen: the screen's rectangle with the title bar and the frame outside it.
    QRect fullScreenGeometry() const;
    // Follows the size and free area of `screen`.
    void watchScreen(QScreen *screen);
    // A screen changed: the window is kept on its screen (once the reports of the change are in).
    void screenChanged();
    void keepOnScreen();
    void setupSubWindow();
    // Emits a progress step (p, p + size) and adds size to the start-up progress.
    void progressStep(double size);

    MenuBarBase *m_menuBar = nullptr;
    WindowPlaceWatch *m_placeWatch = nullptr;
    // The server's view of this window and of its side bar.
    WindowTracker *m_tracker = nullptr;
    WindowTracker *m_barTracker = nullptr;
    TitleBarBase *m_titleBar = nullptr;
    QStringList m_missingConnections;
    QWidget *m_showWindow = nullptr;
    AndroidTouchWidget *m_touchWidget = nullptr;
    AndroidMenuActions *m_menuActions = nullptr;
    RenderHost m_render;
    AndroidDisplayInfo *m_displayInfo = nullptr;
    BootMonitor *m_bootMonitor = nullptr;
    GuestChannels *m_channels = nullptr;
    bool m_scriptRunning = false;
    // The side bar was hidden because this window went off the desktop shown.
    bool m_menuBarAway = false;
    // Notices hidden for the same reason, shown again when it comes back.
    QList<QPointer<QWidget>> m_noticesAway;
    // The window manager does not show the window now (another desktop, minimised).
    bool m_away = false;
    // This window has the keyboard, or had it when the window manager stopped showing it: it takes it
    // back when it is shown again.
    bool m_keyboardHere = false;
    // Shown again by the program: the keyboard comes with it once the window manager shows it.
    bool m_keyboardOnShow = false;
    bool m_leftButtonDown = false;
    bool m_screenCheckPending = false;
    ResizeRegion m_resizeRegion = ResizeNone;
    int m_fpsTimerId = 0;
    int m_lastFrameRate = 0;
    int m_startupPortraitHeight = 0;
    int m_startupLandscapeHeight = 0;
};

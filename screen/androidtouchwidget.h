#pragma once

#include "androidkeys.h"
#include "keytracker.h"

#include <QHash>
#include <QMap>
#include <QPoint>
#include <QString>
#include <QWidget>

class KeyMapPlayer;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QMimeData;
class QLineEdit;
class QVBoxLayout;
class ScreenshotHandleWidget;
class VerticalScreenshotHandleWidget;

// The input layer of the Android window. It lies exactly over the Android picture and turns what the
// user does there into input lines for the guest: the left mouse button is one finger, the wheel
// scrolls (with Ctrl it is a two-finger pinch), keys become Linux key presses, and a few keys are
// window commands or hot keys. Every line goes through VInputConnection.
//
// Keyboard focus always sits on the hidden `inputEdit`, whose key events this widget filters; text
// that an input method commits into it goes to the guest as typed text.
class AndroidTouchWidget : public QWidget
{
    Q_OBJECT

public:
    explicit AndroidTouchWidget(QWidget *parent = nullptr);

    // Rotation of the guest screen in degrees (0, 90, 180, 270) and the displayed size divided by the
    // guest size, both kept by the Android window.
    void setRotation(int degrees) { m_rotation = degrees; }
    void setScale(double factor) { m_scale = factor; }
    int rotation() const { return m_rotation; }
    double scale() const { return m_scale; }

    // Widget point to guest point: turned by the rotation, then divided by the scale (truncated).
    QPoint mapToDevice(int x, int y) const;
    // The guest's screen in the terms of mapToDevice's points (its size in the settings), worked out from
    // the layer's size and scale; empty before the layer has a scale.
    QSize guestSize() const;
    // The point moved to the nearest point of the guest's screen: every point the guest gets lies on it.
    QPoint onGuestScreen(const QPoint &p) const;
    static QPoint mapToDevice(int x, int y, int width, int height, int rotation, double scale);

    // A key that reached the window past the hidden input field (something else took the window's
    // focus): the field takes the focus back and the key is handled as if it had come there.
    void takeStrayKey(QKeyEvent *event);

    // Finger bookkeeping. One identifier is one finger; putting down an identifier that is down moves it.
    void touchDown(const QString &id, int x, int y, bool mapPoint);
    void touchMove(const QString &id, int x, int y);
    void touchUp(const QString &id);
    void movePinch(int leftTopX, int leftTopY, int rightBottomX, int rightBottomY);
    QList<QPoint> fingerPoints() const { return m_touchPoints.values(); }

    // One press and one release of a Linux key code.
    static void sendKey(int linuxKeyCode);
    // The Linux key code of a key: the table's code, else the key's own scan code (on X11 the X key
    // code minus 8, which is the Linux code of the key).
    static int qtKeyToLinuxKey(const QKeyEvent *event);
    static int qtKeyToLinuxKey(int key, int scanCode);
    static int scanCode(const QKeyEvent *event);

    void emitReturnKey() { emit hotkey_return_click(); }
    void emitHomeKey() { emit hotkey_home_click(); }
    void emitMenuKey() { emit hotkey_menu_click(); }
    void emitBossKey() { emit hotkey_bosskey_click(); }
    // The window stopped hearing the keyboard and the mouse (it lost the keyboard, or the window manager
    // no longer shows it): every key and the left button are let go (guest keys, the key map's fingers,
    // the button's finger). `why` goes to the log.
    void letGo(const char *why);

    QLineEdit *inputEdit() const { return m_inputEdit; }
    // The time of the last key press this layer took (the window system's clock: on X the server's time
    // in milliseconds); 0 before the first.
    unsigned long lastKeyPressTime() const { return m_lastKeyPressTime; }
    // The player of the foreground package's key map (keymapplayer.h).
    KeyMapPlayer *keyMapPlayer() const { return m_player; }
    // The key-map keys the user holds now, by their names.
    QStringList heldMapKeys() const { return m_keys.mappedKeys(); }
    bool loadKeyMap();
    void reloadKeyMap();

    // The local files of a drop, sorted into packages, pictures and other files (suffixes compared
    // without regard to case; URLs that name no local file are left out).
    struct DroppedFiles
    {
        QStringList packages;
        QStringList images;
        QStringList others;
    };
    static DroppedFiles classifyDrop(const QMimeData *data);
    // The screenshot notices: one row for a layer wider than 450 pixels, two rows otherwise. Made for the
    // first screenshot; null before it.
    ScreenshotHandleWidget *screenshotWidget() const { return m_screenshotWidget; }
    // The screenshot notices made so far (windows of their own over the picture).
    QList<QWidget *> noticeWindows() const;
    VerticalScreenshotHandleWidget *verticalScreenshotWidget() const { return m_verticalScreenshotWidget; }

signals:
    void show_full();
    void show_normal();
    void hotkey_stop_script_click();
    void hotkey_return_click(QString from = QStringLiteral("1"));
    void hotkey_home_click(QString from = QStringLiteral("1"));
    void hotkey_menu_click(QString from = QStringLiteral("1"));
    void hotkey_bosskey_click(QString from = QStringLiteral("0"));
    void opacityValueChanged(int value);
    void keyboard_status_change();

public slots:
    void onTextChanged(const QString &text);
    void onKeyboardStatusChanged();
    void onScreenCapNotify(const QString &fileName);
    // The launcher reports another package in the foreground.
    void on_pavix_package_changed(const QString &package);
    void opacitySliderMoved(int value);
    void keyBoardSettingSave();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QList<QPoint> allPoints() const;
    // A key's press: a window command, a hot key, the key map's key, or keys for the guest (recorded
    // in m_keys under `key`).
    void keyPress(QKeyEvent *event, KeyTracker::KeyId key);
    // A typed character goes to the guest as the key and Shift that type it on Android's layout: the
    // guest's modifiers that would change it are held up while the key is down.
    void sendCharacter(KeyTracker::KeyId key, const AndroidKeys::Key &androidKey);
    void keyRelease(QKeyEvent *event);
    // The left button's finger `finger` comes up (its release, or the window stopped hearing the
    // mouse); in aim mode the aim finger goes back down.
    void liftButtonFinger(const QString &finger);
    void pinch(int x, int y, int delta);

    QVBoxLayout *m_layout = nullptr;
    QLineEdit *m_inputEdit = nullptr;
    ScreenshotHandleWidget *m_screenshotWidget = nullptr;
    VerticalScreenshotHandleWidget *m_verticalScreenshotWidget = nullptr;
    int m_rotation = 0;
    double m_scale = 1.0;
    QMap<QString, QPoint> m_touchPoints;
    // The keys and the left button held now (pressed, not yet released by the user), with what each
    // press sent.
    KeyTracker m_keys;
    unsigned long m_lastKeyPressTime = 0;
    // XKB's detectable auto-repeat is on for this program's X connection.
    bool m_detectableRepeat = false;
    KeyMapPlayer *m_player = nullptr;
    // The top-level window this layer lies in, whose minimising and hiding it follows.
    QWidget *m_watchedWindow = nullptr;
};

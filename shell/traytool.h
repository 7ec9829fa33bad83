#pragma once

#include "traynotice.h"

#include <QAbstractNativeEventFilter>
#include <QMenu>
#include <QSystemTrayIcon>

class QAction;

// The program's icon in the notification area for its whole run, and at the same time the icon's
// context menu: switch key mapping, open the settings, show or hide the window, quit. A double click
// brings the window back; the balloon tells the user things while the window may be hidden. Without a
// notification area the icon is not shown and every balloon goes to the log.
//
// The menu opens also while a modal dialog is open (the settings, a form, a question), so that the
// program can always be quit: on X the icon is a window of the toolkit's own, embedded in the
// notification area, and an application-modal dialog blocks every other window of the program, the
// icon's too; a right press on the icon is then taken from the X server's events before the toolkit
// drops it.
class TrayTool : public QMenu, public TrayNotice, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    static constexpr int kBalloonMs = 10000;

    explicit TrayTool(QWidget *parent = nullptr);
    ~TrayTool() override;

    void updateKeyboardAction() override;
    void updateStatusAction(bool shown) override;
    void hideIcon() override;
    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

    QSystemTrayIcon *icon() const { return m_icon; }
    QAction *keyboardAction() const { return m_keyboard; }
    QAction *settingAction() const { return m_setting; }
    QAction *statusAction() const { return m_status; }
    QAction *quitAction() const { return m_quit; }

signals:
    void tray_keyboard_click();
    void tray_setting_click(QString from);
    void tray_status_click(QString from);
    void tray_quit_click();
    void tray_icon_click();
    // Every balloon as it was asked for (title and text), also where no notification area shows it.
    void balloonShown(QString title, QString text);

public slots:
    void showMessage(QString data) override;
    void iconIsActived(QSystemTrayIcon::ActivationReason reason);

private:
    // A balloon waits up to kBalloonPolls x kBalloonPollMs for the icon's place in the notification area.
    static constexpr int kBalloonPolls = 100;
    static constexpr int kBalloonPollMs = 100;
    void showPendingBalloons();
    // Whether the icon stands in the notification area, where a balloon can point at it.
    bool iconHasItsPlace() const;
    // The toolkit's window of the icon on X (embedded in the notification area); null elsewhere.
    QWidget *iconWindow() const;

    // The X input extension's major opcode, asked for when first needed (-1 until then, 0 without it).
    int m_xiOpcode = -1;
    QStringList m_pendingBalloons;
    int m_balloonPolls = 0;
    QAction *m_keyboard;
    QAction *m_setting;
    QAction *m_status;
    QAction *m_quit;
    QSystemTrayIcon *m_icon;
};

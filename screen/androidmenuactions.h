#pragma once

#include "windowshake.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <functional>

class AndroidTouchWidget;
class QDialog;
class QFileDialog;
class QWidget;

// What the Android window's side menu, title bar and hot keys ask for beyond the window itself: the
// Android keys (back, home, task menu), the script stop, the shake, the screenshot, the package install,
// the instance manager's start, the key-map editor and the virtual-location and share-folder dialogs.
// Each forwards the request to the launcher app, the input channel, a dialog or another program and
// records its usage event. The window's slots of the same names call these.
class AndroidMenuActions : public QObject
{
    Q_OBJECT

public:
    // The window is the one shaken and the editor's parent; the touch layer lies over the picture.
    AndroidMenuActions(QWidget *window, AndroidTouchWidget *touch);

    // Runs the key-map editor modally over the touch layer: the rotation in degrees, the touch layer's
    // rectangle on the desktop and the window as parent; returns whether a save ran to its end. The
    // editor belongs to the key-mapping feature, so the program's composition sets the opener.
    using KeyMapEditorOpener = std::function<bool(int rotation, const QRect &rect, QWidget *parent)>;
    void setKeyMapEditorOpener(KeyMapEditorOpener opener) { m_keyMapEditorOpener = std::move(opener); }
    // The window shell's dialogs that the menu opens. They belong to a sibling feature, so the
    // application hands over how to make them (wired to the input channel); the actions place, run and
    // delete each.
    struct ShellDialogs
    {
        std::function<QDialog *(QWidget *parent)> makeGeolocationDialog;
        std::function<QDialog *()> makeShareFolderDialog;
    };
    static void setShellDialogs(const ShellDialogs &dialogs);
    // The install dialog of the menu: no parent, the current folder, packages only (any case).
    static QFileDialog *makeInstallDialog();

    void stopScript();
    void back(const QString &from);
    void home(const QString &from);
    void taskMenu(const QString &from);
    void shake();
    void screenshot();
    void install();
    void startManager();
    // The play overlay goes while the key-map editor runs, and comes back when the editor closes
    // without a save and key mapping is on for the package.
    void editKeyMap();
    void virtualLocation();
    void shareFolder();

private:
    QWidget *m_window = nullptr;
    AndroidTouchWidget *m_touchWidget = nullptr;
    KeyMapEditorOpener m_keyMapEditorOpener;
    WindowShake m_windowShake;
};

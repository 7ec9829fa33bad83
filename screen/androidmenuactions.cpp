/*
 * Carries out the requests from the Android window's menu, title bar and hot keys. Each method
 * logs the request and forwards it to the launcher app, the input channel, a dialog or a detached
 * program, then reports a usage event. The shell dialog makers live in one function-local static
 * shared by every instance, so setShellDialogs must run before virtualLocation or shareFolder can
 * open anything. The key-map editor instead comes through each instance's own opener. The install,
 * virtual-location and share-folder dialogs are run modally and deleted before their method
 * returns.
 */
#include "androidmenuactions.h"

#include "androidtouchwidget.h"
#include "datareportengine.h"
#include "global.h"
#include "keymapplayer.h"
#include "launcherrequest.h"
#include "logtags.h"
#include "pavixconnection.h"
#include "programs.h"
#include "reportevents.h"
#include "vinputconnection.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QFileDialog>

#include <memory>

namespace {

// The Android back key.
constexpr int kLinuxBackKey = 158;
// The shake: 8 rounds of 4 moves, 5 pixels.
constexpr int kShakeTimes = 8;
constexpr int kShakeAmplitude = 5;

// Built on first use, so the makers exist before any setter runs and are the same for every
// AndroidMenuActions.
AndroidMenuActions::ShellDialogs &shellDialogs()
{
    static AndroidMenuActions::ShellDialogs dialogs;
    return dialogs;
}

} // namespace

// The window is the QObject parent, so the actions are deleted with it.
AndroidMenuActions::AndroidMenuActions(QWidget *window, AndroidTouchWidget *touch)
    : QObject(window), m_window(window), m_touchWidget(touch)
{
}

void AndroidMenuActions::setShellDialogs(const ShellDialogs &dialogs)
{
    // Replaces both makers at once; a member left empty makes its menu action only log a warning.
    shellDialogs() = dialogs;
}

void AndroidMenuActions::stopScript()
{
    qInfo() << ORV_LOG_ANDROID "stop script";
    LauncherRequest::send(LauncherRequest::StopScript);
    DataReportEngine::report(ReportEvent::StopScript);
}

void AndroidMenuActions::back(const QString &from)
{
    qInfo().noquote() << ORV_LOG_ANDROID "back from " + from;
    // Back goes to the guest as a key press and release on the input channel, not through the
    // launcher as home and the task menu do.
    AndroidTouchWidget::sendKey(kLinuxBackKey);
    DataReportEngine::report(ReportEvent::AndroidBack, QStringLiteral("source"), from);
}

void AndroidMenuActions::home(const QString &from)
{
    qInfo().noquote() << ORV_LOG_ANDROID "home from " + from;
    LauncherRequest::send(LauncherRequest::Home);
    DataReportEngine::report(ReportEvent::AndroidHome, QStringLiteral("source"), from);
}

void AndroidMenuActions::taskMenu(const QString &from)
{
    qInfo().noquote() << ORV_LOG_ANDROID "task menu from " + from;
    LauncherRequest::send(LauncherRequest::Menu);
    DataReportEngine::report(ReportEvent::AndroidMenu, QStringLiteral("source"), from);
}

void AndroidMenuActions::shake()
{
    VInputConnection::instance().sendShake();
    m_windowShake.shake(m_window, kShakeTimes, kShakeAmplitude);
    DataReportEngine::report(ReportEvent::Shake);
}

void AndroidMenuActions::screenshot()
{
    VInputConnection::instance().requestScreenCap();
    DataReportEngine::report(ReportEvent::Screenshot);
}

QFileDialog *AndroidMenuActions::makeInstallDialog()
{
    // The title is the Android window's text.
    auto *dialog =
        new QFileDialog(nullptr, QCoreApplication::translate("AndroidWindow", "MenuBar_Choose_File"),
                        QStringLiteral("."), QStringLiteral("APK Files(*.apk *.ypk)"));
    // Qt's own dialog matches the patterns without regard to case (GAME.APK is a package too).
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // Directories are listed besides files so the user can browse, without the . and .. entries.
    dialog->setFilter(QDir::AllEntries | QDir::AllDirs | QDir::NoDotAndDotDot);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    return dialog;
}

void AndroidMenuActions::install()
{
    QFileDialog *dialog = makeInstallDialog();
    // exec blocks until the dialog closes; the dialog is deleted afterwards whether or not it was
    // accepted.
    if (dialog->exec() == QDialog::Accepted) {
        const QStringList files = dialog->selectedFiles();
        // An install from here passes 0, where a drop on the touch layer passes 1.
        if (!files.isEmpty())
            PavixConnection::instance().installAPKFromDrag(files, 0);
    }
    delete dialog;
}

void AndroidMenuActions::startManager()
{
    qDebug() << "AndroidWindow    : menuMultiPlayer";
    // The instance manager starts as a separate process with -from=0 as its only argument.
    Platform::startDetachedProgram(QLatin1String(GlobalText::kManagerProgram), {QStringLiteral("-from=0")});
}

void AndroidMenuActions::editKeyMap()
{
    qDebug() << "Android    : menuKeyboard in";
    KeyMapPlayer *player = m_touchWidget->keyMapPlayer();
    player->clearOverlay();
    // The touch layer lies exactly over the Android picture: its rectangle on the desktop is the area
    // the editor covers and stores with the key map.
    const QRect area(m_touchWidget->mapToGlobal(QPoint(0, 0)), m_touchWidget->size());
    bool saved = false;
    if (m_keyMapEditorOpener)
        saved = m_keyMapEditorOpener(m_touchWidget->rotation(), area, m_window);
    else
        qWarning() << "Android    : no key-map editor";
    // Without a save, the overlay is rebuilt only when key mapping is on for the current package.
    if (!saved && Global::keyMapEnabledMap.value(Global::currentPackage))
        player->buildOverlay();
    DataReportEngine::report(ReportEvent::KeyMapEditor);
}

void AndroidMenuActions::virtualLocation()
{
    if (!shellDialogs().makeGeolocationDialog) {
        qWarning() << ORV_LOG_ANDROID "no virtual-location dialog";
        return;
    }
    std::unique_ptr<QDialog> dialog(shellDialogs().makeGeolocationDialog(m_touchWidget));
    if (!dialog) {
        qWarning() << ORV_LOG_ANDROID "the virtual-location dialog is not available";
        return;
    }
    // The dialog is pulled back to the left and top edges in two steps, reading the geometry again
    // in between so the y check sees the moved rectangle: (-20, -5) becomes (0, -5), then (0, 0).
    QRect rect = dialog->geometry();
    qInfo() << ORV_LOG_ANDROID "virtual location dialog" << rect;
    if (rect.x() < 0)
        dialog->move(0, rect.y());
    rect = dialog->geometry();
    if (rect.y() < 0)
        dialog->move(rect.x(), 0);
    // The unique_ptr deletes the dialog once exec returns.
    dialog->exec();
}

void AndroidMenuActions::shareFolder()
{
    if (!shellDialogs().makeShareFolderDialog) {
        qWarning() << ORV_LOG_ANDROID "no share-folder dialog";
        return;
    }
    std::unique_ptr<QDialog> dialog(shellDialogs().makeShareFolderDialog());
    dialog->exec();
    DataReportEngine::report(ReportEvent::SharedFolderDialog);
}

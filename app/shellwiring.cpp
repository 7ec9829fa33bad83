/*
 * Hands the shell's menus and settings the code they run: the Android menu gets factories for the
 * geolocation and share-folder dialogs, whose signals go straight to the input connection
 * singleton, and the settings dialog gets a runner that checks the optional environment and shows
 * the outcome. install() must run before those menus or settings use what it sets.
 */
#include "shellwiring.h"

#include "androidmenuactions.h"
#include "checkaction.h"
#include "environmentcheckdialog.h"
#include "geolocationdialog.h"
#include "global.h"
#include "glutcontext.h"
#include "settingdialog.h"
#include "sharefolderdialog.h"
#include "vinputconnection.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDialog>

#include <memory>

namespace ShellWiring {

QDialog *makeGeolocationDialog(QWidget *parent)
{
    auto *dialog = new GeolocationDialog(parent);
    // The dialog is the connection's context, so the forwarding ends when the dialog is destroyed.
    QObject::connect(dialog, &GeolocationDialog::sendGps, dialog, [](double longitude, double latitude) {
        VInputConnection::instance().sendGps(longitude, latitude);
    });
    return dialog;
}

QDialog *makeShareFolderDialog()
{
    auto *dialog = new ShareFolderDialog();
    QObject::connect(dialog, &ShareFolderDialog::sendShellCmd, dialog,
                     [](const QString &command) { VInputConnection::instance().sendShellCmd(command); });
    return dialog;
}

void install()
{
    AndroidMenuActions::setShellDialogs({&makeGeolocationDialog, &makeShareFolderDialog});
    SettingDialog::setOptimizeRunner([](QWidget *parent) {
        bool passed = false;
        QString describe;
        {
            // The OpenGL check reads the version through this hidden window's context.
            GlutContext probeWindow;
            OptionalActionFactory factory;
            // This scope owns and deletes what create() returns.
            std::unique_ptr<ActionComposite> optional(factory.create());
            passed = optional->check();
            describe = optional->describe();
        }
        // The probe window and the checks are already destroyed here, before the modal dialog
        // runs.
        EnvironmentCheckDialog dialog(QString(), describe, true, passed, parent);
        dialog.exec();
    });
}

} // namespace ShellWiring

#include "guestchannels.h"

#include "guestportguard.h"
#include "guestshares.h"
#include "pavixconnection.h"
#include "settingmodel.h"
#include "traynotice.h"
#include "vinputconnection.h"

#include <memory>

GuestChannels::GuestChannels(QObject *parent) : QObject(parent) {}

void GuestChannels::start()
{
    // The machine runs: a forward that another program holds can be moved now.
    GuestPortGuard::instance().setMachine(GuestPortGuard::thisMachine());
    GuestPortGuard::instance().setMachineRunning(true);
    VInputConnection::instance().init();
    GuestShares::instance().init();
    PavixConnection &pavix = PavixConnection::instance();
    connect(&pavix, &PavixConnection::pavix_copy_text, this, &GuestChannels::copyText, Qt::QueuedConnection);
    connect(&pavix, &PavixConnection::pavix_script_state_change, this, &GuestChannels::scriptStateChanged,
            Qt::QueuedConnection);
    // A package change reaches the key-map player on the GUI thread.
    connect(&pavix, &PavixConnection::pavix_package_changed, this, &GuestChannels::packageChanged,
            Qt::QueuedConnection);
    // The channel's notices (a package install, a refused share) go to the tray's balloon.
    connect(
        &pavix, &PavixConnection::trayMessage, this, [](const QString &text) { TrayNotice::message(text); },
        Qt::QueuedConnection);
    pavix.init();
}

void GuestChannels::restoreLocation()
{
    double lng = 0;
    double lat = 0;
    SettingModel::readLocation(&lng, &lat);
    VInputConnection &vinput = VInputConnection::instance();
    if (vinput.isConnected()) {
        vinput.sendGps(lng, lat);
        return;
    }
    // The channel has only just been started: the location follows the first connection's CONFIG
    // line instead of being dropped.
    // The handle lives as long as the connection's slot: a window that closes before any connection
    // (the slot then goes with it) frees it as well as one that sent the location.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(&vinput, &VInputConnection::configSent, this, [once, lng, lat] {
        QObject::disconnect(*once);
        VInputConnection::instance().sendGps(lng, lat);
    });
}

#include "guestchannels.h"

#include "guesteventgate.h"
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
    // The launcher's reports reach the window and the key-map player capped, the latest of each kind
    // (GuestEventGate): a guest that floods the event share never holds back the player's input.
    GuestEventGate *reports = pavix.reports();
    connect(reports, &GuestEventGate::copyText, this, &GuestChannels::copyText);
    connect(reports, &GuestEventGate::scriptStateChanged, this, &GuestChannels::scriptStateChanged);
    connect(reports, &GuestEventGate::packageChanged, this, &GuestChannels::packageChanged);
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

#include "bootmonitor.h"

#include "global.h"
#include "timeoutscale.h"
#include "vinputconnection.h"

#include <QDebug>
#include <QTimer>

namespace {

// The boot poll starts this long after it is armed and then asks every kBootPollMs.
constexpr int kBootPollDelayMs = 30000;
constexpr int kBootPollMs = 3000;

} // namespace

BootMonitor::BootMonitor(QObject *parent) : QObject(parent) {}

void BootMonitor::arm()
{
    QTimer::singleShot(TimeoutScale::ms(kBootPollDelayMs), this, [this] {
        if (appQuittingFlag || m_bootPollTimer)
            return;
        m_bootPollTimer = new QTimer(this);
        connect(m_bootPollTimer, &QTimer::timeout, this, &BootMonitor::pollBoot);
        m_bootPollTimer->start(TimeoutScale::ms(kBootPollMs));
    });
}

void BootMonitor::markFirstLoaded()
{
    if (m_firstLoaded)
        return;
    m_firstLoaded = true;
    emit androidReady();
}

void BootMonitor::pollBoot()
{
    if (appQuittingFlag || m_firstLoaded) {
        m_bootPollTimer->stop();
        return;
    }
    // A tick that arrives while a poll still waits for its answers is not a new poll.
    if (m_pollRunning)
        return;
    m_pollRunning = true;
    // Both answers come back through the event loop: the window keeps drawing and taking input while
    // the guest takes its time.
    VInputConnection::instance().sendShellCmd(
        QLatin1String(BootPoll::kBootCommand),
        [this](const QString &r1) {
            qInfo().noquote() << QStringLiteral(" vinput adb  getprop dev.bootcomplete  ") + r1;
            if (!BootPoll::isBootComplete(r1) || appQuittingFlag) {
                finishBootPoll(r1, QString());
                return;
            }
            VInputConnection::instance().sendShellCmd(
                QLatin1String(BootPoll::kLauncherCommand),
                [this, r1](const QString &r2) {
                    qInfo().noquote() << QStringLiteral(" vinput ps  | grep com.corvel.pavixtop  ") + r2;
                    finishBootPoll(r1, r2);
                },
                this);
        },
        this);
}

void BootMonitor::finishBootPoll(const QString &r1, const QString &r2)
{
    m_pollRunning = false;
    if (appQuittingFlag || m_firstLoaded)
        return;
    if (m_bootPoll.step(r1, r2) == BootPoll::Ready)
        markFirstLoaded();
}

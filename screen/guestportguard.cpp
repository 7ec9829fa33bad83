/*
 * Checks, before data goes to a forwarded loopback port, that the listener is the machine's own
 * process. When another program holds the port, the guard moves the forwarding. refuses remembers
 * the inodes of sockets already found to be the machine's. For any other socket, foreignListener
 * checks each listener's owner uid and holding processes, and their command lines against the
 * --comment, --startvm and program-folder tests. move runs the VBoxTool move on the thread pool
 * and reports back in the guard's thread, setting the global port and emitting portMoved or
 * moveFailed.
 */
#include "guestportguard.h"

#include "global.h"
#include "listeners.h"
#include "vboxtool.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <unistd.h>

namespace {

constexpr const char *kTag = "PortGuard  : ";

int guestPortOf(const QString &name)
{
    // The fixed guest-side port for each channel name that move knows; 0 for any other name, which
    // move then ignores.
    if (name == QLatin1String("vinput"))
        return 22469;
    if (name == QLatin1String("pavix"))
        return 27000;
    return 0;
}

// The value of `option` in the arguments (the first one), or a null text.
QString optionValue(const QStringList &arguments, const QString &option)
{
    // Starts at 1 to skip the program itself, and stops one short of the end so that a value
    // always follows the option.
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == option)
            return arguments.at(i + 1);
    }
    return QString();
}

// Why process `pid`, started with `arguments`, is not the machine's process; empty when it is.
QString notTheMachine(qint64 pid, const QStringList &arguments, const GuestPortGuard::Machine &machine)
{
    // A missing --comment gives a null text, which differs from any non-empty machine name.
    if (optionValue(arguments, QStringLiteral("--comment")) != machine.name)
        return QStringLiteral("it was not started for %1").arg(machine.name);
    if (!machine.uuid.isEmpty() &&
        optionValue(arguments, QStringLiteral("--startvm")).compare(machine.uuid, Qt::CaseInsensitive) != 0)
        return QStringLiteral("it runs another installation's machine of that name, not %1")
            .arg(machine.uuid);
    // Checked only when the installation's folder is known: the running program's folder must
    // equal that folder's canonical path. An unknown program or an unresolvable folder also fails.
    if (!machine.vboxDir.isEmpty()) {
        const QString program = Listeners::executable(pid);
        const QString folder = QFileInfo(machine.vboxDir).canonicalFilePath();
        if (program.isEmpty() || folder.isEmpty() || QFileInfo(program).absolutePath() != folder)
            return QStringLiteral("its program %1 is not in this installation's VirtualBox folder %2")
                .arg(program.isEmpty() ? QStringLiteral("(unknown)") : program, machine.vboxDir);
    }
    return QString();
}

} // namespace

GuestPortGuard &GuestPortGuard::instance()
{
    static GuestPortGuard *guard = new GuestPortGuard(); // lives until the process ends
    return *guard;
}

GuestPortGuard::Machine GuestPortGuard::thisMachine()
{
    const VBoxTool &tool = VBoxTool::instance();
    return Machine{Global::vmName, tool.uuid(), tool.vboxDir()};
}

QString GuestPortGuard::foreignListener(quint16 port, const Machine &machine, bool *held)
{
    // seen tells whether a holder was actually observed. A reason given while seen is false means
    // the look was inconclusive, and *held is then false, so no move follows.
    bool seen = true;
    QString why;
    const QList<Listeners::Listener> listeners = Listeners::onLoopbackPort(port);
    if (listeners.isEmpty()) {
        seen = false;
        why = QStringLiteral("nothing listens on it");
    }
    for (const Listeners::Listener &listener : listeners) {
        // A listener of another uid is foreign at once; no process lookup is done for it.
        if (listener.uid != qint64(::geteuid())) {
            why = QStringLiteral("it is held by another user (uid %1)").arg(listener.uid);
            break;
        }
        const QList<qint64> pids = Listeners::holders(listener.inode);
        if (pids.isEmpty()) {
            // Between two looks (a process ending, the socket closing): not known to be another's.
            seen = false;
            why = QStringLiteral("no process of this user holds it");
            break;
        }
        for (qint64 pid : pids) {
            const QStringList arguments = Listeners::commandLine(pid);
            if (arguments.isEmpty()) {
                seen = false;
                why = QStringLiteral("its process (pid %1) ended meanwhile").arg(pid);
                break;
            }
            const QString other = notTheMachine(pid, arguments, machine);
            if (!other.isEmpty()) {
                why = QStringLiteral("it is held by %1 (pid %2), not the machine's process (%3): %4")
                          .arg(QFileInfo(arguments.value(0)).fileName())
                          .arg(pid)
                          .arg(other, arguments.mid(1).join(QLatin1Char(' ')).left(200));
                break;
            }
        }
        if (!why.isEmpty())
            break;
    }
    if (held)
        *held = seen && !why.isEmpty();
    return why;
}

bool GuestPortGuard::refuses(const QString &name, quint16 port)
{
    if (!m_enabled)
        return false;
    // The listening socket seen before is still the one: no need to look for its process again.
    const QList<Listeners::Listener> listeners = Listeners::onLoopbackPort(port);
    // True only when at least one listener exists and each one's inode was recorded before. With
    // two listeners of which one is new, it is false and the full check runs.
    bool known = !listeners.isEmpty();
    for (const Listeners::Listener &listener : listeners)
        known = known && m_ownSockets.contains(listener.inode);
    if (known)
        return false;
    bool held = false;
    Machine machine = m_machine;
    // Before setMachine the name falls back to the global machine name, while uuid and folder stay
    // empty, so notTheMachine skips their checks.
    if (machine.name.isEmpty())
        machine.name = Global::vmName;
    const QString why = foreignListener(port, machine, &held);
    if (why.isEmpty()) {
        // A reason is empty only when listeners existed and all passed, so only checked sockets
        // are remembered, and later calls skip the process lookups for them.
        for (const Listeners::Listener &listener : listeners)
            m_ownSockets.insert(listener.inode);
        return false;
    }
    qWarning().noquote() << kTag +
                                QStringLiteral("nothing sent to port %1 (%2): %3").arg(port).arg(name, why);
    // Only a port that another program was seen to hold is given up; otherwise the next try looks again
    // (the listener went away after taking the connection, as when the machine stops).
    if (held)
        move(name, port);
    return true;
}

void GuestPortGuard::move(const QString &name, quint16 from)
{
    const int guestPort = guestPortOf(name);
    // An unknown name, a stopped machine, a move of the same name already under way or a quitting
    // program leaves the forward alone; m_moving allows one move per name.
    if (guestPort == 0 || !m_machineRunning || m_moving.contains(name) || appQuittingFlag)
        return;
    m_moving.insert(name);
    QPointer<GuestPortGuard> self(this);
    QThreadPool::globalInstance()->start([self, name, from, guestPort] {
        // A blocking call, so it runs on a pool thread. It gives the new host port, and zero or
        // less when the move failed.
        const int port = VBoxTool::instance().moveRunningForward(name, guestPort, from);
        if (!self)
            return;
        // Queued back to the guard's own thread, where m_moving and the signals are used; the
        // QPointer is checked again there before the guard is touched.
        QMetaObject::invokeMethod(
            self, [self, name, from, port] {
                if (!self)
                    return;
                self->m_moving.remove(name);
                // A move that ends after quitting began counts as failed even when it got a port,
                // and the global port is left as it was.
                if (port <= 0 || appQuittingFlag) {
                    qWarning().noquote()
                        << kTag + QStringLiteral("the forwarding of %1 could not be moved").arg(name);
                    emit self->moveFailed(name);
                    return;
                }
                // Any other name reaching here is "pavix", since guestPortOf lets only the two
                // names through.
                if (name == QLatin1String("vinput"))
                    Global::vinputPort = QString::number(port);
                else
                    Global::pavixPort = QString::number(port);
                qWarning().noquote() << kTag + QStringLiteral(
                                                   "port %1 is held by another program: the forwarding "
                                                   "of %2 moved to port %3")
                                                   .arg(from)
                                                   .arg(name)
                                                   .arg(port);
                emit self->portMoved(name, port);
            });
    });
}

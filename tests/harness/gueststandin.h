#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

class InstallTree;

// The simulated Android guest (sim/guest) of one machine of an install tree, which the simulated tool
// starts with the machine and ends with it. Its lines are read back from its folder.
class GuestStandIn
{
public:
    // The machine file of `vm` that the simulated tool keeps in the tree; empty when there is none.
    static QString machineFile(const InstallTree &tree, const QString &vm);

    // Follows the guest that the simulated tool started for `vm`; false when the machine has no file.
    bool attach(const InstallTree &tree, const QString &vm);

    QString dir() const { return m_dir; }
    // The lines received on the input service, without their time stamps, in order.
    QStringList inputLines() const;
    // The guest could not listen on its input port: another program on this machine holds it.
    bool inputPortRefused() const;
    // For a failure message: the last `chars` characters of the input service's log (time stamps,
    // connections and lines as they came) and of the guest's own output.
    QString report(int chars = 4000) const;
    // Connections to the input service of processes other than `pid`, as the guest logged them.
    QStringList connectionsNotFrom(qint64 pid) const;
    // Asks for a one-shot action ("drop", "screencap").
    void request(const QString &name) const;

    // Has the guest's launcher send `reply` ({"action": <id>, "data": ...}) to the emulator: the guest
    // sends its "reply" file once and removes it. The file is written whole under another name first,
    // since the guest acts on it as soon as it sees it. False when it could not be written.
    static bool writeLauncherReply(const QString &guestDir, const QJsonObject &reply);
    bool launcherReply(const QJsonObject &reply) const { return writeLauncherReply(m_dir, reply); }
    // The launcher reports `package` as the game in the foreground (action 9).
    bool reportForeground(const QString &package) const;

private:
    QString m_dir;
};

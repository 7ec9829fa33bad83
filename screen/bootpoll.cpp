#include "bootpoll.h"

#include <QRegularExpression>
#include <QStringList>

bool BootPoll::isBootComplete(const QString &getpropReply)
{
    return getpropReply.contains(QLatin1Char('1'));
}

QString BootPoll::launcherPid(const QString &psReply)
{
    if (!psReply.contains(QLatin1String(kLauncherPackage)))
        return QString();
    // Any white space parts fields, not only ASCII: the reply comes from the guest, and a field with a
    // wide space inside (U+3000, say) would otherwise pass for one pid.
    static const QRegularExpression blanks(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    const QStringList fields = psReply.split(blanks);
    // A short answer (a cut-off line) counts as "not yet up" rather than as a pid.
    if (fields.size() < 2)
        return QString();
    return fields.at(1);
}

BootPoll::Result BootPoll::step(const QString &getpropReply, const QString &psReply)
{
    if (!isBootComplete(getpropReply))
        return NotBooted;
    const QString pid = launcherPid(psReply);
    if (pid.isEmpty())
        return LauncherDown;
    if (pid == m_lastLauncherPid) {
        ++m_samePidCount;
    } else {
        m_samePidCount = 0;
        m_lastLauncherPid = pid;
    }
    return m_samePidCount >= kStablePolls ? Ready : Counting;
}

/*
 * Finds the addresses pinned to a host name in hosts-file text. Each line loses its "#" comment
 * and is split on runs of blanks. The first field must be a bare address, and it counts when any
 * later field equals the name after normalName.
 */
#include "maphosts.h"

namespace MapHosts {

namespace {

// Lower case with the final dots removed, so "Maps.Example." and "maps.example" compare equal.
QString normalName(QString name)
{
    name = name.toLower();
    while (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    return name;
}

} // namespace

QList<QHostAddress> addressesFor(const QByteArray &text, const QString &name)
{
    QList<QHostAddress> addresses;
    const QString wanted = normalName(name);
    if (wanted.isEmpty() || text.size() > kMaxFileBytes)
        return addresses;
    for (QByteArray line : text.split('\n')) {
        const int comment = line.indexOf('#');
        if (comment >= 0)
            line.truncate(comment);
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        QHostAddress address;
        // An address as such only ("1.2.3.4", "::1"), never a name or a scoped or partial form.
        if (!address.setAddress(QString::fromLatin1(fields.at(0))) || !address.scopeId().isEmpty())
            continue;
        for (int i = 1; i < fields.size(); ++i) {
            if (normalName(QString::fromUtf8(fields.at(i))) == wanted) {
                // An address given on several lines appears once, at its first line.
                if (!addresses.contains(address))
                    addresses << address;
                break;
            }
        }
    }
    return addresses;
}

} // namespace MapHosts

/*
 * Decides whether an address is outside the public internet: a mapped IPv4 address is unwrapped,
 * Qt's tests catch the special kinds, and IPv4 is matched against a table of prefixes.
 */
#include "netaddress.h"

#include <utility>

namespace Platform {

bool isLocalAddress(QHostAddress address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    // A mapped IPv6 address is judged as its IPv4 address, so the IPv4 table applies to it.
    if (mapped)
        address = QHostAddress(v4);
    if (address.isLoopback() || address.isNull() || address.isMulticast() || address.isBroadcast() ||
        address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6)
        return true;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 ip = address.toIPv4Address();
        for (const auto &net : {std::make_pair(0x00000000u, 8), std::make_pair(0x0a000000u, 8),
                                std::make_pair(0x64400000u, 10), std::make_pair(0x7f000000u, 8),
                                std::make_pair(0xa9fe0000u, 16), std::make_pair(0xac100000u, 12),
                                std::make_pair(0xc0000000u, 24), std::make_pair(0xc0a80000u, 16),
                                std::make_pair(0xc6120000u, 15), std::make_pair(0xf0000000u, 4)})
            if ((ip >> (32 - net.second)) == (net.first >> (32 - net.second)))
                return true;
        return false;
    }
    return address.isLinkLocal() || address.isUniqueLocalUnicast() || address.isSiteLocal();
}

} // namespace Platform

#pragma once

#include <QHostAddress>

namespace Platform {

// An address of this machine or of a network that is not the internet: loopback, link-local, private,
// shared (carrier-grade NAT), unique-local, unspecified, multicast, broadcast and the other reserved
// blocks, in IPv4 and IPv6 (an IPv4 address mapped into IPv6 counts as the IPv4 address). What talks to a
// server named by someone else connects only to addresses for which this is false.
bool isLocalAddress(QHostAddress address);

} // namespace Platform

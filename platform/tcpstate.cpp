#include "tcpstate.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace TcpState {

Peer peer(qintptr socketDescriptor)
{
    if (socketDescriptor < 0)
        return Peer::Unknown;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(static_cast<int>(socketDescriptor), IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < sizeof info.tcpi_state)
        return Peer::Unknown;
    switch (info.tcpi_state) {
    case TCP_ESTABLISHED:
        return Peer::Open;
    case TCP_CLOSE_WAIT:
    case TCP_LAST_ACK:
        return Peer::Closed;
    case TCP_CLOSE:
        return Peer::Reset;
    default:
        return Peer::Unknown;
    }
}

} // namespace TcpState

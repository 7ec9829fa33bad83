/*
 * Reads a connected TCP socket's state from the kernel, sends without blocking, and keeps a second
 * descriptor so that the state stays readable after the owner closes its own.
 */
#include "tcpstate.h"

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TcpState {

Peer peer(qintptr socketDescriptor)
{
    if (socketDescriptor < 0)
        return Peer::Unknown;
    tcp_info info{};
    socklen_t length = sizeof info;
    // A kernel that fills in less than the state field gives nothing to go on, so the answer is
    // Unknown.
    if (::getsockopt(static_cast<int>(socketDescriptor), IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < sizeof info.tcpi_state)
        return Peer::Unknown;
    switch (info.tcpi_state) {
    case TCP_ESTABLISHED:
        return Peer::Open;
    // CLOSE_WAIT: the peer's FIN came while this end is open; LAST_ACK: this end closed after it.
    case TCP_CLOSE_WAIT:
    case TCP_LAST_ACK:
        return Peer::Closed;
    case TCP_CLOSE:
        return Peer::Reset;
    default:
        return Peer::Unknown;
    }
}

qint64 sendWithoutWaiting(qintptr socketDescriptor, const char *data, qint64 size)
{
    if (socketDescriptor < 0 || size <= 0)
        return 0;
    for (;;) {
        const ssize_t sent = ::send(static_cast<int>(socketDescriptor), data, static_cast<size_t>(size),
                                    MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0)
            return sent;
        // An interrupted call is tried again; any other error, EAGAIN included, counts as 0 bytes
        // taken.
        if (errno != EINTR)
            return 0;
    }
}

int holdConnection(qintptr socketDescriptor)
{
    if (socketDescriptor < 0)
        return -1;
    // The lowest free descriptor number, with close-on-exec set in the same call.
    return ::fcntl(static_cast<int>(socketDescriptor), F_DUPFD_CLOEXEC, 0);
}

void letGo(int heldDescriptor)
{
    if (heldDescriptor >= 0)
        ::close(heldDescriptor);
}

} // namespace TcpState

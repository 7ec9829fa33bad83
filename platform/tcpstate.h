#pragma once

#include <QtGlobal>

// What the kernel knows of a connected TCP socket that its user may not have read yet: whether the peer
// has closed its end, or reset the connection (it closed with data of ours unread, or our data reached
// it after it had closed). Linux only; callable from any thread.
namespace TcpState {

enum class Peer
{
    Open,   // the connection stands in both directions
    Closed, // the peer's end is closed (its FIN has come): nothing written from now on is read
    Reset,  // the peer reset the connection: what it had not read is gone
    Unknown // no TCP socket, or the kernel did not say
};

Peer peer(qintptr socketDescriptor);

// Hands `size` bytes to the kernel without waiting and without a signal for a closed connection; the
// number it took (0 when it took none: its buffer is full, or the connection failed, which the socket's
// owner learns on its next write through the socket).
qint64 sendWithoutWaiting(qintptr socketDescriptor, const char *data, qint64 size);

// A second descriptor of the same connection (close-on-exec), -1 when none could be made: the
// connection's state can still be read through it after the socket's owner closed its own descriptor,
// as a socket does on a reset before it reports the error. The connection ends when both are closed.
int holdConnection(qintptr socketDescriptor);
void letGo(int heldDescriptor);

} // namespace TcpState

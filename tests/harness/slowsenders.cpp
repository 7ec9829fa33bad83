/*
 * Opens several local-socket clients to one channel and has a single shared timer write one '{' to
 * each every tick, so none ever completes a message; allDropped reports whether the peer has
 * closed them all.
 */
#include "slowsenders.h"

#include "localchannel.h"

#include <algorithm>

namespace {
constexpr int kConnectMs = 2000;
constexpr int kTrickleMs = 100;
} // namespace

bool SlowSenders::connect(const QString &channel, int count)
{
    for (int i = 0; i < count; ++i) {
        m_sockets.push_back(std::make_unique<QLocalSocket>());
        // On a failed connection the timer is never started, so after a false return no client
        // trickles, though the failed socket stays in m_sockets.
        if (Platform::connectToChannel(m_sockets.back().get(), channel, QIODevice::ReadWrite, kConnectMs) !=
            Platform::ChannelSend::Sent)
            return false;
    }
    QObject::connect(&m_trickle, &QTimer::timeout, [this] {
        for (auto &socket : m_sockets) {
            if (socket->state() == QLocalSocket::ConnectedState)
                socket->write("{");
        }
    });
    m_trickle.start(kTrickleMs);
    return true;
}

bool SlowSenders::allDropped() const
{
    // With no clients at all, std::all_of yields true.
    return std::all_of(m_sockets.begin(), m_sockets.end(), [](const std::unique_ptr<QLocalSocket> &socket) {
        return socket->state() == QLocalSocket::UnconnectedState;
    });
}

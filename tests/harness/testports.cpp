#include "testports.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QThread>

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Longest wait for a block while every one is held (each is held for one test program's life at most).
constexpr int kClaimWaitMs = 120000;

} // namespace

bool TestPortBlock::claim(int index)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A leading zero byte puts the name in the abstract namespace: no file, gone with the last socket.
    const QByteArray name = "orvanta-test-ports/block-" + QByteArray::number(index);
    std::memcpy(address.sun_path + 1, name.constData(), static_cast<size_t>(name.size()));
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_index = index;
    return true;
}

TestPortBlock::TestPortBlock()
{
    const QDeadlineTimer deadline(kClaimWaitMs);
    do {
        // Start at a different block in each process, so that claims rarely meet.
        const int first = 1 + static_cast<int>(::getpid() % (kBlocks - 1));
        for (int i = 0; i < kBlocks - 1; ++i) {
            if (claim(1 + (first - 1 + i) % (kBlocks - 1)))
                return;
        }
        QThread::msleep(200);
    } while (!deadline.hasExpired());
    qWarning("test ports: every block is held; going on without one");
}

TestPortBlock::TestPortBlock(int index)
{
    if (index > 0 && index < kBlocks)
        claim(index);
}

TestPortBlock::~TestPortBlock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace TestPorts {

quint16 freePort()
{
    static TestPortBlock block;
    static int next = 0;
    if (block.isValid()) {
        for (int tries = 0; tries < TestPortBlock::kBlockSize; ++tries) {
            const int port = block.guestPortBase() + next;
            next = (next + 1) % TestPortBlock::kBlockSize;
            QTcpServer probe;
            if (probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port)))
                return static_cast<quint16>(port);
        }
    }
    // No block (or all of its ports in use by something else): the kernel's choice.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace TestPorts

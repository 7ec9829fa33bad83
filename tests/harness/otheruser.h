#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// Another user of the machine (uid 1001) against the loopback ports of the program under test. A test
// function runs again in a network namespace of its own (`unshare -n`, the loopback up), so that the
// other user sees the ports of this test and no others; there it starts orv-porttaker under that uid
// (`setpriv`), which connects first to every new listener on 127.0.0.1 and takes every such port that is
// freed (porttaker.cpp). Needs root, unshare, ip and setpriv; without them the test skips.
namespace OtherUser {

constexpr int kUid = 1001;

enum class Run
{
    Passed,
    Unavailable, // no namespace or no switch of users here: `why` says which
    Failed,      // it ran and failed, or did not end (its output is in the test's log)
};

// True in the run inside the namespace.
bool inOwnNetwork();
// Runs `function` of this test program again in a network namespace of its own.
Run rerun(const QString &function, int timeoutMs, QString *why);

// orv-porttaker running as the other user, answering whatever reaches it with `body`.
class PortTaker
{
public:
    PortTaker() = default;
    ~PortTaker();
    PortTaker(const PortTaker &) = delete;
    PortTaker &operator=(const PortTaker &) = delete;

    // Starts it and waits until it knows the ports that are there now.
    bool start(const QByteArray &body);
    // Its lines so far ("connected 40123", "bound 40123", "request 40123 GET /x HTTP/1.1").
    QStringList lines();
    QStringList linesStarting(const QString &word);

private:
    QProcess m_process;
    QByteArray m_output;
};

// A loop that keeps one processor busy, and that processor: a program run on it (`pinned`) gets about
// half of it.
class BusyProcessor
{
public:
    BusyProcessor() = default;
    ~BusyProcessor();
    BusyProcessor(const BusyProcessor &) = delete;
    BusyProcessor &operator=(const BusyProcessor &) = delete;

    bool start();
    int processor() const { return m_processor; }
    // `program` and `args` as a command line run on that processor.
    QStringList pinned(const QString &program, const QStringList &args) const;
    // Moves the calling process (all its threads made from now on, and this one) onto that processor.
    bool pinThisProcess() const;

private:
    QProcess m_loop;
    int m_processor = -1;
};

} // namespace OtherUser

#pragma once

#include <QByteArray>
#include <QString>

// A test function run again in a user, mount and network namespace of its own (`unshare -rmn`), with the
// loopback up and a hosts file of the test's own mounted over /etc/hosts: the system's resolver, which
// the product asks as it would anywhere, answers from the test's file, and the test may switch a name
// from one address to another while the product runs. Nothing outside the namespace is reachable.
namespace PrivateHosts {

enum class Run
{
    Passed,       // the function ran in the namespace and passed
    NoNamespaces, // the machine refuses the namespace (or has no `ip`): the test skips
    Failed,       // it ran and failed, or did not end (the output says why)
};

// The hosts file when this is the run inside the namespace, else empty.
QString file();
// Writes `hosts` in place (the mount follows its inode): the localhost lines and `address name`.
bool pin(const QString &hosts, const QString &name, const QByteArray &address);
// Runs `function` of this test program in the namespace with `hosts` over /etc/hosts; its output
// (the end of it) goes to the test's log.
Run rerun(const QString &hosts, const QString &function, int timeoutMs);

} // namespace PrivateHosts

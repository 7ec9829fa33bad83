/*
 * Reruns one test function of the current test program under `unshare -rmn`, with the loopback
 * brought up and a given hosts file bind-mounted over /etc/hosts, and judges that run by its exit
 * and its output. A first run of `true` in the same setup tells whether the machine allows the
 * namespace at all. The environment variable carries the hosts path into the inner run and also
 * marks it as that run, which file() reads back. pin rewrites the file's content in place, so the
 * mount keeps showing the current text.
 */
#include "privatehosts.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Names the hosts file to the run inside the namespace (and tells it that it is that run).
const char kVariable[] = "ORV_TEST_PRIVATE_HOSTS";

QStringList inNamespace(const QString &hosts)
{
    // The script receives the hosts path as $1 (the second "sh" becomes $0), mounts it, shifts it
    // off and execs whatever arguments callers append, so one list serves both the probe and the
    // real run.
    return {QStringLiteral("-rmn"),
            QStringLiteral("sh"),
            QStringLiteral("-c"),
            QStringLiteral("ip link set lo up && mount --bind \"$1\" /etc/hosts && shift && exec \"$@\""),
            QStringLiteral("sh"),
            hosts};
}

} // namespace

namespace PrivateHosts {

QString file()
{
    return qEnvironmentVariable(kVariable);
}

bool pin(const QString &hosts, const QString &name, const QByteArray &address)
{
    QFile out(hosts);
    // Opening without truncating and then resizing to zero keeps the same inode that the bind
    // mount points at.
    return out.open(QIODevice::ReadWrite) && out.resize(0) &&
           out.write("127.0.0.1 localhost\n::1 localhost\n" + address + ' ' + name.toLatin1() + '\n') > 0;
}

Run rerun(const QString &hosts, const QString &function, int timeoutMs)
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), inNamespace(hosts) + QStringList{QStringLiteral("true")});
    // Any failure of the probe, a 30 s timeout included, is taken as the namespace being refused,
    // not as the test failing.
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return Run::NoNamespaces;
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kVariable), hosts);
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("unshare"),
              inNamespace(hosts) + QStringList{QCoreApplication::applicationFilePath(), function});
    const bool ended = run.waitForFinished(timeoutMs);
    const QByteArray output = run.readAll();
    // Only the last 6000 bytes of the output go to the log.
    qInfo().noquote() << QString::fromUtf8(output.right(6000));
    if (!ended) {
        qWarning() << "the run in the namespace did not end";
        run.kill();
        run.waitForFinished(5000);
        return Run::Failed;
    }
    // A zero exit is not enough: QtTest's PASS line for this very function must appear, so a run
    // where the function skipped does not count as passed.
    const QRegularExpression passed(QStringLiteral("PASS   : \\w+::%1\\(\\)").arg(function));
    if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0 ||
        !passed.match(QString::fromUtf8(output)).hasMatch())
        return Run::Failed;
    return Run::Passed;
}

} // namespace PrivateHosts

/*
 * Gives tests a second user on the loopback ports. rerun starts this same test program again
 * inside a fresh network namespace, with an environment variable set so that inOwnNetwork can tell
 * the inner run apart. PortTaker starts the port-taking helper under kUid through setpriv and
 * gathers its output lines. BusyProcessor keeps one processor spinning, so a program pinned there
 * runs slowly. Before the real run, rerun tries unshare and setpriv on `true`, and it judges the
 * inner run by its exit code and by the test framework's PASS line.
 */
#include "otheruser.h"

#include "installtree.h"
#include "testwaits.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <sched.h>
#include <unistd.h>

namespace {

// Tells the run inside the namespace that it is that run.
const char kVariable[] = "ORV_TEST_OWN_NETWORK";

// Arguments to unshare. In the new network namespace, sh brings the loopback up and then execs the
// remaining arguments; the trailing "sh" becomes $0, so "$@" starts at the program.
QStringList inNamespace()
{
    return {QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("ip link set lo up && exec \"$@\""), QStringLiteral("sh")};
}

// The real and effective uid and gid all become kUid, and supplementary groups are cleared, so the
// child keeps none of root's groups.
QStringList asOtherUser()
{
    return {QStringLiteral("--reuid"), QString::number(OtherUser::kUid), QStringLiteral("--regid"),
            QString::number(OtherUser::kUid), QStringLiteral("--clear-groups")};
}

// True only if the program ran to a normal exit with code 0 within 30 seconds; a program that
// cannot start also gives false.
bool runs(const QString &program, const QStringList &args)
{
    QProcess probe;
    probe.start(program, args);
    return probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}

} // namespace

namespace OtherUser {

bool inOwnNetwork()
{
    return qEnvironmentVariableIsSet(kVariable);
}

Run rerun(const QString &function, int timeoutMs, QString *why)
{
    // Each check below sets `why` and returns Unavailable, so the caller can skip the test rather
    // than fail it.
    if (::geteuid() != 0) {
        *why = QStringLiteral("not root: no network namespace of the test's own and no switch to uid %1")
                   .arg(kUid);
        return Run::Unavailable;
    }
    if (!runs(QStringLiteral("unshare"), inNamespace() + QStringList{QStringLiteral("true")})) {
        *why = QStringLiteral("no network namespace of the test's own here (unshare -n with ip failed)");
        return Run::Unavailable;
    }
    if (!runs(QStringLiteral("setpriv"), asOtherUser() + QStringList{QStringLiteral("true")})) {
        *why = QStringLiteral("no switch to uid %1 here (setpriv failed)").arg(kUid);
        return Run::Unavailable;
    }
    QProcess run;
    // The inner run inherits the whole environment unchanged, plus the variable that inOwnNetwork
    // looks for.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kVariable), QStringLiteral("1"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    // The inner run is this program itself, given the function name as its only argument, so the
    // test framework runs just that function.
    run.start(QStringLiteral("unshare"),
              inNamespace() + QStringList{QCoreApplication::applicationFilePath(), function});
    const bool ended = run.waitForFinished(timeoutMs);
    const QByteArray output = run.readAll();
    // Only the last 8000 bytes are logged; the full output is still matched below.
    qInfo().noquote() << QString::fromUtf8(output.right(8000));
    if (!ended) {
        qWarning() << "the run in the namespace did not end";
        run.kill();
        run.waitForFinished(5000);
        return Run::Failed;
    }
    // For the function "takesPorts" this matches "PASS   : AnyTest::takesPorts()". A zero exit
    // without that line, such as when the function was skipped, still counts as Failed.
    const QRegularExpression passed(QStringLiteral("PASS   : \\w+::%1\\(\\)").arg(function));
    if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0 ||
        !passed.match(QString::fromUtf8(output)).hasMatch())
        return Run::Failed;
    return Run::Passed;
}

PortTaker::~PortTaker()
{
    // The helper gets five seconds to end after its input is closed, and is killed only after
    // that.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

bool PortTaker::start(const QByteArray &body)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The body is passed base64-encoded as a single argument, so any bytes survive the command
    // line. The helper's stderr goes to this process's stderr.
    m_process.start(QStringLiteral("setpriv"),
                    asOtherUser() + QStringList{InstallTree::simBinDir() + QStringLiteral("/orv-porttaker"),
                                                QString::fromLatin1(body.toBase64())});
    if (!m_process.waitForStarted(TestWaits::ms(10000)))
        return false;
    QDeadlineTimer deadline(TestWaits::ms(10000));
    // Checks every 100 ms until a "ready" line appears. Gives false if the helper exits or the
    // deadline passes.
    while (!lines().contains(QStringLiteral("ready"))) {
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        m_process.waitForReadyRead(100);
    }
    return true;
}

QStringList PortTaker::lines()
{
    // What it has written so far, without waiting for more (nor for an event loop to read it).
    while (m_process.waitForReadyRead(0)) {
    }
    // Output builds up in m_output, so each call returns every line since the start, not only the
    // new ones.
    m_output += m_process.readAllStandardOutput();
    return QString::fromUtf8(m_output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList PortTaker::linesStarting(const QString &word)
{
    // For "bound", this keeps "bound 40123" but not "bounded 1", since a space must follow the
    // word.
    return lines().filter(QRegularExpression(QStringLiteral("^") + word + QStringLiteral(" ")));
}

BusyProcessor::~BusyProcessor()
{
    // The shell loop never ends on its own, so it is always killed here.
    if (m_loop.state() != QProcess::NotRunning) {
        m_loop.kill();
        m_loop.waitForFinished(5000);
    }
}

bool BusyProcessor::start()
{
    // Only processors that this process is allowed to run on are candidates.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return false;
    QList<int> processors;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            processors << cpu;
    if (processors.isEmpty())
        return false;
    // Tests that run at once each take a processor of their own, mostly: shared by two, a processor
    // slows its programs further, which the tests bear, but needlessly.
    m_processor = processors.at(int(::getpid() % processors.size()));
    m_loop.start(QStringLiteral("taskset"),
                 {QStringLiteral("-c"), QString::number(m_processor), QStringLiteral("sh"),
                  QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
    return m_loop.waitForStarted(TestWaits::ms(10000));
}

QStringList BusyProcessor::pinned(const QString &program, const QStringList &args) const
{
    // Arguments for taskset: the caller starts taskset with this list.
    return QStringList{QStringLiteral("-c"), QString::number(m_processor), program} + args;
}

bool BusyProcessor::pinThisProcess() const
{
    cpu_set_t one;
    // Replaces the whole affinity mask with the one processor that start chose.
    CPU_ZERO(&one);
    CPU_SET(m_processor, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
}

} // namespace OtherUser

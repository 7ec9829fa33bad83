// A real X-driven test program, started as CTest starts it (its command, environment and working folder
// as `ctest --show-only=json-v1` gives them, with a TMPDIR of this test's own), killed with SIGKILL in the
// middle of its run: once it is gone, nothing it made is left in that TMPDIR and no process that carries
// its mark lives (testowner.h). The program chosen starts a window manager with a home folder of its own,
// an install tree and the real emulator, each a thing a killed program used to leave behind.
#include "processtree.h"
#include "programrun.h"
#include "testowner.h"
#include "testwaits.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

namespace {

struct CtestCommand
{
    QStringList command;
    QStringList environment;
    QString workingDirectory;
};

// The command line, environment and working folder with which CTest runs `test`, asked in the build
// folder of that test (ctest writes its log where it runs: not in the top folder, whose log the run of the
// whole suite is writing).
CtestCommand ctestCommand(const QString &test, QString *error)
{
    QProcess ctest;
    ctest.setWorkingDirectory(QStringLiteral(ORV_BUILD_DIR));
    ctest.start(QStringLiteral(ORV_CTEST_COMMAND),
                {QStringLiteral("--show-only=json-v1"), QStringLiteral("-R"),
                 QLatin1Char('^') + test + QLatin1Char('$')});
    if (!ctest.waitForFinished(TestWaits::ms(60000)) || ctest.exitCode() != 0) {
        *error = QStringLiteral("ctest --show-only failed: ") +
                 QString::fromLocal8Bit(ctest.readAllStandardError());
        return {};
    }
    const QJsonArray tests =
        QJsonDocument::fromJson(ctest.readAllStandardOutput()).object().value("tests").toArray();
    for (const QJsonValue &entry : tests) {
        const QJsonObject object = entry.toObject();
        if (object.value("name").toString() != test)
            continue;
        CtestCommand found;
        for (const QJsonValue &word : object.value("command").toArray())
            found.command << word.toString();
        for (const QJsonValue &property : object.value("properties").toArray()) {
            const QJsonObject named = property.toObject();
            if (named.value("name").toString() == QLatin1String("ENVIRONMENT")) {
                for (const QJsonValue &variable : named.value("value").toArray())
                    found.environment << variable.toString();
            } else if (named.value("name").toString() == QLatin1String("WORKING_DIRECTORY")) {
                found.workingDirectory = named.value("value").toString();
            }
        }
        return found;
    }
    *error = QStringLiteral("ctest does not know ") + test;
    return {};
}

QByteArray readProcFile(qint64 pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The process started from `program` whose environment names `tmpDir` as its TMPDIR; 0 while none runs.
qint64 findProgram(const QString &program, const QString &tmpDir)
{
    const QByteArray wanted = "TMPDIR=" + tmpDir.toLocal8Bit();
    for (qint64 pid : ProcessTree::allProcesses()) {
        if (readProcFile(pid, "cmdline").split('\0').value(0) != program.toLocal8Bit())
            continue;
        if (readProcFile(pid, "environ").split('\0').contains(wanted) && processRuns(pid))
            return pid;
    }
    return 0;
}

// "<pid> <name>" of every running process that carries `mark` in its environment.
QStringList carriersOf(const QByteArray &mark)
{
    const QByteArray entry = QByteArray(TestOwner::variable()) + '=' + mark;
    QStringList found;
    for (qint64 pid : ProcessTree::allProcesses()) {
        if (readProcFile(pid, "environ").split('\0').contains(entry) && processRuns(pid))
            found << QString::number(pid) + QLatin1Char(' ') +
                         QString::fromLocal8Bit(readProcFile(pid, "comm")).trimmed();
    }
    return found;
}

// "<pid> <name>" of every running process below `root` in the process tree.
QStringList descendantsOf(qint64 root)
{
    QMultiMap<qint64, qint64> children;
    for (qint64 pid : ProcessTree::allProcesses()) {
        const QByteArray stat = readProcFile(pid, "stat");
        const int close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        // After the name: state, then the parent.
        children.insert(stat.mid(close + 2).split(' ').value(1).toLongLong(), pid);
    }
    QStringList found;
    QList<qint64> next{root};
    while (!next.isEmpty()) {
        for (qint64 child : children.values(next.takeFirst())) {
            if (processRuns(child))
                found << QString::number(child) + QLatin1Char(' ') +
                             QString::fromLocal8Bit(readProcFile(child, "comm")).trimmed();
            next << child;
        }
    }
    return found;
}

// Every file and folder below `dir`, relative to it.
QStringList contents(const QString &dir)
{
    QStringList found;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(dir).relativeFilePath(it.next());
    found.sort();
    return found;
}

} // namespace

class TestKilledTestProgram : public QObject
{
    Q_OBJECT
private slots:
    void killedMidRunLeavesNothing();
};

void TestKilledTestProgram::killedMidRunLeavesNothing()
{
    const QString test = QStringLiteral(ORV_KILLED_TEST);
    QString error;
    const CtestCommand how = ctestCommand(test, &error);
    QVERIFY2(!how.command.isEmpty(), qPrintable(error));

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // CTest's own environment is this one, less this program's mark (a test program CTest starts
    // carries none but its own).
    env.remove(QString::fromLatin1(TestOwner::variable()));
    for (const QString &variable : how.environment)
        env.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(how.workingDirectory.isEmpty() ? QStringLiteral(ORV_BUILD_DIR)
                                                           : how.workingDirectory);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(how.command.first(), how.command.mid(1));
    QVERIFY2(run.waitForStarted(TestWaits::ms(30000)), qPrintable(run.errorString()));

    // Mid-run: the program has started the real emulator from an install tree in its TMPDIR, with its
    // window manager beside it (its own processes, by its mark or below it in the process tree).
    qint64 pid = 0;
    QByteArray mark;
    QStringList carriers;
    const bool midRun = waitUntil(
        [&] {
            if (!pid)
                pid = findProgram(QStringLiteral(ORV_KILLED_PROGRAM), tmp.path());
            if (pid && mark.isEmpty())
                mark = TestOwner::markOf(pid);
            if (mark.isEmpty())
                return false;
            carriers = carriersOf(mark) + descendantsOf(pid);
            carriers.removeDuplicates();
            return !carriers.filter(QRegularExpression(QStringLiteral(" Orvanta$"))).isEmpty() &&
                   !carriers.filter(QRegularExpression(QStringLiteral(" (openbox|fluxbox)$"))).isEmpty();
        },
        120000);
    if (!midRun) {
        run.kill();
        run.waitForFinished(TestWaits::ms(30000));
    }
    QVERIFY2(midRun, qPrintable(QStringLiteral("no emulator under a window manager; carrying the mark: ") +
                                carriers.join(QStringLiteral(", ")) + QStringLiteral("; output: ") +
                                QString::fromLocal8Bit(run.readAll())));
    const QStringList made = contents(tmp.path());
    QVERIFY2(made.size() > 3, qPrintable(made.join(QLatin1Char(' '))));

    QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    // CTest's command (xvfb-run) ends once its program is gone.
    QVERIFY2(run.waitForFinished(TestWaits::ms(60000)), qPrintable(run.errorString()));

    // None of its processes lives on, neither one seen under it before the kill nor one that carries its
    // mark (a process's number with its start time names it: a later one may take the number).
    QMap<qint64, QByteArray> seen;
    for (const QString &process : carriers) {
        const qint64 id = process.section(QLatin1Char(' '), 0, 0).toLongLong();
        seen.insert(id, TestOwner::markOf(id));
    }
    const auto stillLive = [&] {
        QStringList live = carriersOf(mark);
        for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
            if (!it.value().isEmpty() && TestOwner::markOf(it.key()) == it.value())
                live << QString::number(it.key()) + QLatin1Char(' ') +
                            QString::fromLocal8Bit(readProcFile(it.key(), "comm")).trimmed();
        }
        live.removeDuplicates();
        return live;
    };
    const bool noneLive = waitUntil([&] { return stillLive().isEmpty(); }, 30000);
    const QStringList live = stillLive();
    for (const QString &process : live)
        ::kill(static_cast<pid_t>(process.section(QLatin1Char(' '), 0, 0).toLongLong()), SIGKILL);
    QVERIFY2(noneLive, qPrintable(QStringLiteral("still running: ") + live.join(QStringLiteral(", "))));
    const bool empty = waitUntil([&] { return contents(tmp.path()).isEmpty(); }, 30000);
    const QStringList left = contents(tmp.path());
    QVERIFY2(empty, qPrintable(QStringLiteral("left in TMPDIR (%1 entries): ").arg(left.size()) +
                               QStringList(left.mid(0, 20)).join(QLatin1Char(' '))));
}

QTEST_GUILESS_MAIN(TestKilledTestProgram)
#include "tst_killedtestprogram.moc"

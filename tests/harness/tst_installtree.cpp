// The install tree as the black-box tests use it: a fixture copies the tree's environment into its own
// process (TMPDIR, XDG_RUNTIME_DIR, HOME, PATH) to run product code in-process; once the tree is gone, the
// process must see its own values again, or the next row's tree and temporary files land in a removed
// folder (with TMPDIR, at the root of the file system).
#include "installtree.h"
#include "programrun.h"
#include "testwaits.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <signal.h>

class TestInstallTree : public QObject
{
    Q_OBJECT
private slots:
    void variablesCopiedFromTheTreeGoBack_data();
    void variablesCopiedFromTheTreeGoBack();
    void nothingOutlivesATestProgram_data();
    void nothingOutlivesATestProgram();
};

void TestInstallTree::variablesCopiedFromTheTreeGoBack_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("setBefore");
    for (const char *name : {"TMPDIR", "XDG_RUNTIME_DIR", "HOME", "PATH"}) {
        QTest::newRow(QByteArray(name).append(", unset before").constData()) << QByteArray(name) << false;
        QTest::newRow(QByteArray(name).append(", set before").constData()) << QByteArray(name) << true;
    }
}

void TestInstallTree::variablesCopiedFromTheTreeGoBack()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, setBefore);
    const bool wasSet = qEnvironmentVariableIsSet(name.constData());
    const QByteArray was = qgetenv(name.constData());
    QTemporaryDir own;
    QVERIFY(own.isValid());
    const QString ownTemp = QFileInfo(own.path()).canonicalFilePath();
    if (setBefore)
        qputenv(name.constData(),
                QFile::encodeName(name == "PATH" ? QString::fromLocal8Bit(was) + QLatin1Char(':') + ownTemp
                                                 : ownTemp));
    else
        qunsetenv(name.constData());
    const bool setNow = qEnvironmentVariableIsSet(name.constData());
    const QByteArray before = qgetenv(name.constData());
    const QString tempBefore = QDir::tempPath();

    QString firstRoot;
    {
        InstallTree tree;
        QVERIFY(tree.isValid());
        firstRoot = tree.root();
        QVERIFY(QDir(tree.environment().value(QString::fromLatin1(name))).exists() || name == "PATH");
        qputenv(name.constData(), tree.environment().value(QString::fromLatin1(name)).toLocal8Bit());
    }
    QVERIFY(!QFileInfo::exists(firstRoot));
    const bool setAfter = qEnvironmentVariableIsSet(name.constData());
    const QByteArray after = qgetenv(name.constData());
    const QString tempAfter = QDir::tempPath();
    // The next tree is made where the first one was, not in a removed folder.
    QString nextRoot;
    {
        InstallTree next;
        nextRoot = next.root();
    }
    if (wasSet)
        qputenv(name.constData(), was);
    else
        qunsetenv(name.constData());

    QCOMPARE(setAfter, setNow);
    QCOMPARE(after, before);
    QCOMPARE(tempAfter, tempBefore);
    QCOMPARE(QFileInfo(nextRoot).absolutePath(), QFileInfo(firstRoot).absolutePath());
}

namespace {

} // namespace

void TestInstallTree::nothingOutlivesATestProgram_data()
{
    QTest::addColumn<QString>("mode");
    // Killed (by CTest's time-out, by hand): its own clean-up never runs.
    QTest::newRow("killed with SIGKILL") << "killed";
    // Ended without ending what it started, the tree's mark or none.
    QTest::newRow("ended, leaving its programs") << "ended";
}

void TestInstallTree::nothingOutlivesATestProgram()
{
    QFETCH(QString, mode);
    QProcess program;
    program.start(InstallTree::simBinDir() + QStringLiteral("/orv-watchedprogram"), {mode});
    QVERIFY2(program.waitForStarted(TestWaits::ms(30000)), qPrintable(program.errorString()));
    QVERIFY(waitUntil(
        [&] {
            program.waitForReadyRead(10);
            return program.canReadLine();
        },
        30000));
    QList<qint64> started;
    for (const QByteArray &id : program.readLine().trimmed().split(' '))
        started << id.toLongLong();
    QCOMPARE(started.size(), 2);
    QList<qint64> running;
    for (qint64 pid : started) {
        if (processRuns(pid))
            running << pid;
    }
    if (mode == QLatin1String("killed")) {
        QCOMPARE(running, started);
        QCOMPARE(::kill(static_cast<pid_t>(program.processId()), SIGKILL), 0);
    }
    QVERIFY(program.waitForFinished(TestWaits::ms(30000)));

    // Soon after the program is gone, so is everything it started. (Ended here when they outlive it,
    // so that the failing test leaves nothing either.)
    const bool gone =
        waitUntil([&] { return !processRuns(started.at(0)) && !processRuns(started.at(1)); }, 10000);
    QStringList left;
    for (qint64 pid : started) {
        if (processRuns(pid)) {
            left << QString::number(pid);
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }
    QVERIFY2(gone, qPrintable(QStringLiteral("still running: ") + left.join(' ')));
}

QTEST_GUILESS_MAIN(TestInstallTree)
#include "tst_installtree.moc"

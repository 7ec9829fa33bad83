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
    void theWatcherRemovesOnlyAFolderItsProgramMarked_data();
    void theWatcherRemovesOnlyAFolderItsProgramMarked();
    void recordedCallsKeepTheOrderTheyWereStarted();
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

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One line of the program's output, waited for.
QByteArray nextLine(QProcess &program)
{
    waitUntil(
        [&] {
            program.waitForReadyRead(10);
            return program.canReadLine();
        },
        30000);
    return program.readLine().trimmed();
}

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
    // A folder of this test's, which the program's tree links to: it must survive the program's.
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    QVERIFY(writeFile(outside.path() + QStringLiteral("/kept"), "not the program's"));
    QProcess program;
    program.start(InstallTree::simBinDir() + QStringLiteral("/orv-watchedprogram"), {mode, outside.path()});
    QVERIFY2(program.waitForStarted(TestWaits::ms(30000)), qPrintable(program.errorString()));
    QList<qint64> started;
    for (const QByteArray &id : nextLine(program).split(' '))
        started << id.toLongLong();
    QCOMPARE(started.size(), 2);
    const QString ownTemp = QString::fromLocal8Bit(nextLine(program));
    const QString treeRoot = QString::fromLocal8Bit(nextLine(program));
    // Its trees and temporary files are made in a folder of its own.
    QVERIFY2(treeRoot.startsWith(ownTemp + QLatin1Char('/')), qPrintable(treeRoot + " in " + ownTemp));
    QVERIFY(ownTemp.startsWith(QDir::tempPath() + QLatin1Char('/')));
    QVERIFY(QFileInfo(treeRoot + QStringLiteral("/outside")).isSymLink());
    QList<qint64> running;
    for (qint64 pid : started) {
        if (processRuns(pid))
            running << pid;
    }
    if (mode == QLatin1String("killed")) {
        QCOMPARE(running, started);
        QCOMPARE(::kill(static_cast<pid_t>(program.processId()), SIGKILL), 0);
    }
    // (It may have ended while its lines were read.)
    QVERIFY(program.state() == QProcess::NotRunning || program.waitForFinished(TestWaits::ms(30000)));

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
    // Its temporary folder goes with it, and nothing the folder linked to.
    QVERIFY2(waitUntil([&] { return !QFileInfo::exists(ownTemp); }, 10000), qPrintable(ownTemp));
    QCOMPARE(readFile(outside.path() + QStringLiteral("/kept")), QByteArray("not the program's"));
}

void TestInstallTree::theWatcherRemovesOnlyAFolderItsProgramMarked_data()
{
    QTest::addColumn<QString>("folder");  // what the watcher is given, below the row's own folder
    QTest::addColumn<QByteArray>("mark"); // in the mark file of "marked"; empty: no mark file
    QTest::addColumn<bool>("removed");
    // The watched program is gone: no process can have this number.
    const QByteArray gone("4194305:1");
    QTest::newRow("its program's folder") << "marked" << gone << true;
    QTest::newRow("another program's folder") << "marked" << QByteArray("4194305:2") << false;
    QTest::newRow("a folder without a mark") << "marked" << QByteArray() << false;
    QTest::newRow("a link to its program's folder") << "link" << gone << false;
}

void TestInstallTree::theWatcherRemovesOnlyAFolderItsProgramMarked()
{
    QFETCH(QString, folder);
    QFETCH(QByteArray, mark);
    QFETCH(bool, removed);
    QTemporaryDir row;
    QVERIFY(row.isValid());
    const QString marked = row.path() + QStringLiteral("/marked");
    const QString outside = row.path() + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(marked + QStringLiteral("/deep/er")));
    QVERIFY(QDir().mkpath(outside + QStringLiteral("/sub")));
    if (!mark.isEmpty())
        QVERIFY(writeFile(marked + QStringLiteral("/.orv-test-owner"), mark));
    QVERIFY(writeFile(marked + QStringLiteral("/deep/er/file"), "the program's"));
    QVERIFY(writeFile(outside + QStringLiteral("/sub/kept"), "not the program's"));
    // Links out of the folder, to a folder and to a file, and a folder the program took its rights from.
    QVERIFY(QFile::link(outside, marked + QStringLiteral("/deep/to-folder")));
    QVERIFY(QFile::link(outside + QStringLiteral("/sub/kept"), marked + QStringLiteral("/to-file")));
    QVERIFY(QDir().mkpath(marked + QStringLiteral("/locked/in")));
    QVERIFY(QFile::setPermissions(marked + QStringLiteral("/locked"), QFileDevice::ReadOwner));
    QVERIFY(QFile::link(marked, row.path() + QStringLiteral("/link")));

    QProcess watcher;
    watcher.start(InstallTree::simBinDir() + QStringLiteral("/orv-testreaper"),
                  {QStringLiteral("4194305:1"), row.path() + QLatin1Char('/') + folder});
    QVERIFY2(watcher.waitForFinished(TestWaits::ms(30000)), qPrintable(watcher.errorString()));
    QCOMPARE(watcher.exitCode(), 0);
    QFile::setPermissions(marked + QStringLiteral("/locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QCOMPARE(!QFileInfo::exists(marked), removed);
    if (!removed)
        QCOMPARE(readFile(marked + QStringLiteral("/deep/er/file")), QByteArray("the program's"));
    QVERIFY(QFileInfo(row.path() + QStringLiteral("/link")).isSymLink());
    QCOMPARE(readFile(outside + QStringLiteral("/sub/kept")), QByteArray("not the program's"));
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"sub"});
}

void TestInstallTree::recordedCallsKeepTheOrderTheyWereStarted()
{
    // On a busy machine a program started first may get to run after one started a moment later: the
    // calls are read in the order they were made, not in the order their lines were written. The first
    // call here is made by a shell that waits before it becomes the recorder (exec keeps the process, so
    // its start time is the shell's); the second is started 200 ms later and writes its line first.
    InstallTree tree;
    QVERIFY(tree.isValid());
    QVERIFY(tree.addRecorder(QStringLiteral("OrvMultiPlayer")));
    const QString recorder = tree.binDir() + QStringLiteral("/OrvMultiPlayer");
    QVERIFY(QFileInfo(recorder).isExecutable());
    QProcess first;
    first.setProcessEnvironment(tree.environment());
    first.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("sleep 1; exec \"$0\" first"), recorder});
    QVERIFY(first.waitForStarted());
    QTest::qWait(200);
    QProcess second;
    second.setProcessEnvironment(tree.environment());
    second.start(recorder, {QStringLiteral("second"), QString()});
    QVERIFY(second.waitForFinished(TestWaits::ms(30000)));
    QVERIFY(first.waitForFinished(TestWaits::ms(30000)));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.exitCode(), 0);
    QFile file(tree.recordDir() + QStringLiteral("/OrvMultiPlayer.calls"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file has them the other way round; the reader puts them back, empty argument and all.
    const QByteArray lines = file.readAll();
    QVERIFY2(lines.indexOf("second") < lines.indexOf("first"), lines.constData());
    QCOMPARE(tree.calls(QStringLiteral("OrvMultiPlayer")),
             (QList<QStringList>{{QStringLiteral("first")}, {QStringLiteral("second"), QString()}}));
}

QTEST_GUILESS_MAIN(TestInstallTree)
#include "tst_installtree.moc"

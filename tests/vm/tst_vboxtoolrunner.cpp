// The tool runner against real child programs: small shell scripts written by each case stand in for a tool
// that answers, fails, writes to the wrong stream or hangs.
#include "global.h"
#include "installtree.h"
#include "testwaits.h"
#include "timeoutscale.h"
#include "vboxtool.h"

#include <QFile>
#include <QtTest>

#include <memory>

namespace {

// Every message logged during one test function, in order; init clears it, and the checks search
// it for exact log lines.
QStringList g_log;

// Installed by init in place of Qt's handler, so messages are collected rather than printed. Type
// and context are ignored, so debug lines and warnings land alike.
void collectLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_log << message;
}

bool writeScript(const QString &path, const QString &body)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write("#!/bin/sh\n" + body.toUtf8() + "\n");
    file.close();
    // The execute bits are added to the current ones; without them the script could not be started
    // as a program.
    return file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

} // namespace

class TestVBoxToolRunner : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void versionRule_data();
    void versionRule();
    void emptyFolderKeepsThePreviousTool();
    void argumentsArriveSeparately();
    void errorPattern_data();
    void errorPattern();
    void hangOnceRetriesAfterOneServiceStart();
    void hangTwiceGives9001();
    void noToolFolderStartsNoService();
    void execForOutput_data();
    void execForOutput();
    void hostMemorySize_data();
    void hostMemorySize();

private:
    QString vboxDir() const { return m_tree->versionDir() + QStringLiteral("/VirtualBox"); }
    // Installs `body` as the tool of the current version rule and points the tool object at it.
    void useTool(const QString &body, const QString &version = QStringLiteral("1.4.2"));
    // Counts the recorded starts of OrvvmSVC only; the VBoxSVC recorder is read directly where a
    // test needs it.
    int serviceStarts() const { return m_tree->calls(QStringLiteral("OrvvmSVC")).size(); }

    std::unique_ptr<InstallTree> m_tree;
    std::unique_ptr<VBoxTool> m_tool;
    // Saved by init and put back by cleanup, so collection ends with each test function.
    QtMessageHandler m_previousHandler = nullptr;
};

void TestVBoxToolRunner::init()
{
    m_tree = std::make_unique<InstallTree>();
    QVERIFY(m_tree->isValid());
    // Tells the recorders added below where to record their runs, which serviceStarts reads back.
    qputenv("ORV_RECORD_DIR", m_tree->recordDir().toLocal8Bit());
    // 120 s waits become 6 s (more in the slower sanitizer build): far above what a shell script of the
    // stand-in tool takes on a busy machine, short enough that a hang costs little.
    qputenv("ORV_TIMEOUT_SCALE", TestWaits::timeoutScale(0.05));
    QVERIFY(m_tree->addRecorder(QStringLiteral("OrvvmSVC"), vboxDir()));
    QVERIFY(m_tree->addRecorder(QStringLiteral("VBoxSVC"), vboxDir()));
    // Reset whole, so no field from a previous test function carries over.
    Global::installInfo = InstallInfo();
    Global::installInfo.installDir = m_tree->installDir();
    Global::installInfo.vboxPath = vboxDir();
    Global::installInfo.productVersion = QStringLiteral("1.4.2");
    // A marker: a check that still finds it knows the call under test never wrote lastErrorCode,
    // as execForOutput expects.
    Global::lastErrorCode = QStringLiteral("untouched");
    // Created after the globals are set and fresh for each test function, so no tool found earlier
    // carries over.
    m_tool = std::make_unique<VBoxTool>();
    g_log.clear();
    m_previousHandler = qInstallMessageHandler(collectLog);
}

void TestVBoxToolRunner::cleanup()
{
    qInstallMessageHandler(m_previousHandler);
    // The tool object goes before the tree that holds its files.
    m_tool.reset();
    m_tree.reset();
}

void TestVBoxToolRunner::useTool(const QString &body, const QString &version)
{
    // The version is set first, so the check looks for the same file name that is written here.
    Global::installInfo.productVersion = version;
    QVERIFY(writeScript(vboxDir() + QLatin1Char('/') + VBoxTool::toolFileName(version), body));
    // Every caller relies on the check finding the script, which it reports with 1.
    QCOMPARE(m_tool->checkVBoxPath(), 1);
}

void TestVBoxToolRunner::versionRule_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("expectedTool"); // empty: no tool found
    QTest::addColumn<QString>("expectedPattern");

    // Most rows have both names present, so a row shows which one the version rule chooses, not
    // which one happens to exist.
    const QStringList both{"OrvvmManage", "VBoxManage"};
    QTest::newRow("1.4.0") << "1.4.0" << both << "OrvvmManage"
                           << "OrvvmManage: error";
    QTest::newRow("1.4.2") << "1.4.2" << both << "OrvvmManage"
                           << "OrvvmManage: error";
    QTest::newRow("1.5") << "1.5" << both << "OrvvmManage"
                         << "OrvvmManage: error";
    QTest::newRow("2.0") << "2.0" << both << "OrvvmManage"
                         << "OrvvmManage: error";
    QTest::newRow("1.3.9") << "1.3.9" << both << "VBoxManage"
                           << "VBoxManage: error";
    // The expected VBoxManage fits a comparison done as text: "1.10.0" falls below "1.4" character
    // by character, though it is numerically newer.
    QTest::newRow("1.10.0 sorts before 1.4") << "1.10.0" << both << "VBoxManage"
                                             << "VBoxManage: error";
    QTest::newRow("empty version") << "" << both << "VBoxManage"
                                   << "VBoxManage: error";
    // Only the name the rule does not pick is present, so no tool is found even though a tool file
    // exists.
    QTest::newRow("only the other name present") << "1.4.2" << QStringList{"VBoxManage"} << ""
                                                 << "OrvvmManage: error";
    QTest::newRow("old version, only the new name") << "1.3.0" << QStringList{"OrvvmManage"} << ""
                                                    << "VBoxManage: error";
}

void TestVBoxToolRunner::versionRule()
{
    QFETCH(QString, version);
    QFETCH(QStringList, present);
    QFETCH(QString, expectedTool);
    QFETCH(QString, expectedPattern);

    for (const QString &name : present)
        QVERIFY(writeScript(vboxDir() + QLatin1Char('/') + name, QStringLiteral("exit 0")));
    Global::installInfo.productVersion = version;
    // The error pattern follows the same version rule as the tool name, even in rows where no tool
    // is found.
    QCOMPARE(VBoxTool::errorPattern(version), expectedPattern);

    const int result = m_tool->checkVBoxPath();
    // When no tool is found, the check returns 1001 and leaves both paths empty.
    if (expectedTool.isEmpty()) {
        QCOMPARE(result, 1001);
        QCOMPARE(m_tool->toolPath(), QString());
        QCOMPARE(m_tool->vboxDir(), QString());
        QVERIFY(g_log.contains(QStringLiteral("VBoxTool   : setup filed")));
    } else {
        QCOMPARE(result, 1);
        QCOMPARE(m_tool->toolPath(), vboxDir() + QLatin1Char('/') + expectedTool);
        QCOMPARE(m_tool->vboxDir(), vboxDir());
        // The machine folder comes from the install folder, not from the tool's folder.
        QCOMPARE(m_tool->machineFolder(), m_tree->installDir() + QStringLiteral("/vbox"));
        QVERIFY(g_log.contains(QStringLiteral("VBoxTool   : check ok , path : ") + vboxDir()));
    }
}

void TestVBoxToolRunner::emptyFolderKeepsThePreviousTool()
{
    // There is no folder and no earlier successful check, so there is nothing to fall back on.
    Global::installInfo.vboxPath.clear();
    QCOMPARE(m_tool->checkVBoxPath(), 1001); // nothing known yet

    Global::installInfo.vboxPath = vboxDir();
    useTool(QStringLiteral("exit 0"));
    // After one successful check, an empty folder keeps the tool found before, and the log names
    // that folder.
    Global::installInfo.vboxPath.clear();
    QCOMPARE(m_tool->checkVBoxPath(), 1);
    QCOMPARE(m_tool->toolPath(), vboxDir() + QStringLiteral("/OrvvmManage"));
    QVERIFY(g_log.contains(QStringLiteral("VBoxTool   : path ") + vboxDir()));
}

void TestVBoxToolRunner::argumentsArriveSeparately()
{
    // The script prints each argument it receives in brackets on its own line, so any splitting,
    // joining or shell expansion would show in the output.
    useTool(QStringLiteral("for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done"));
    QString out = QStringLiteral("old"), err = QStringLiteral("old");
    // The last argument holds a space, a comma, quotes, a semicolon and $(x). The expected output
    // shows every argument arriving whole and unexpanded, and exec returns 1.
    QCOMPARE(m_tool->exec({"modifyvm", "My VM", "--natpf1", "a b,\"c\";$(x)"}, &out, &err), 1);
    QCOMPARE(out, QStringLiteral("[modifyvm]\n[My VM]\n[--natpf1]\n[a b,\"c\";$(x)]\n"));
    QCOMPARE(err, QString()); // replaced, not appended to
    // A clean run sets lastErrorCode to empty, replacing init's marker.
    QCOMPARE(Global::lastErrorCode, QString());
}

void TestVBoxToolRunner::errorPattern_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("lastError");

    const QString vboxError = "VBoxManage: error: Could not find a registered machine named 'x'\n"
                              "VBoxManage: error: Details: code VBOX_E_OBJECT_NOT_FOUND (0x80bb0001)\n";
    const QString orvvmError = "OrvvmManage: error: A NAT rule of this name already exists\n";
    // Builds a script that prints `text` on its error output and exits 1; the text's newlines stay
    // inside the double-quoted printf argument.
    const auto toStderr = [](const QString &text) { return "printf '%s' \"" + text + "\" >&2; exit 1"; };

    // Only a row whose error output holds the current version's tool pattern expects 0 with the
    // whole error output kept. Every other row expects 1 and an empty lastErrorCode, whatever the
    // exit code.
    QTest::newRow("old names: error on stderr") << "1.3.0" << toStderr(vboxError) << 0 << vboxError;
    QTest::newRow("old names: error text on stdout") << "1.3.0"
                                                     << "printf '%s' \"" + vboxError + "\"" << 1 << "";
    QTest::newRow("old names: the other tool's error") << "1.3.0" << toStderr(orvvmError) << 1 << "";
    // Under the new names the old tool's text is not an error, just as the new tool's text is not
    // one under the old names.
    QTest::newRow("new names: error on stderr") << "1.4.2" << toStderr(orvvmError) << 0 << orvvmError;
    QTest::newRow("new names: the old tool's error") << "1.4.2" << toStderr(vboxError) << 1 << "";
    QTest::newRow("exit code 1, empty stderr") << "1.4.2"
                                               << "exit 1" << 1 << "";
    QTest::newRow("warning only") << "1.4.2" << toStderr("OrvvmManage: warning: careful\n") << 1 << "";
    QTest::newRow("progress line") << "1.4.2" << toStderr("0%...10%...20%...100%\n") << 1 << "";
    // The pattern must match in case: a lower-case tool name does not count as an error.
    QTest::newRow("pattern is case-sensitive") << "1.4.2" << toStderr("orvvmmanage: error: x\n") << 1 << "";
}

void TestVBoxToolRunner::errorPattern()
{
    QFETCH(QString, version);
    QFETCH(QString, script);
    QFETCH(int, result);
    QFETCH(QString, lastError);

    useTool(script, version);
    QString err;
    QCOMPARE(m_tool->exec({"showvminfo", "x"}, nullptr, &err), result);
    QCOMPARE(Global::lastErrorCode, lastError);
    // On an error, the error output handed back and the logged line carry the same text that
    // lastErrorCode keeps.
    if (result == 0) {
        QCOMPARE(err, lastError);
        QVERIFY(g_log.contains(QStringLiteral("VBoxTool   : exec error ") + lastError));
    }
    // None of these rows hang, so no service start is expected.
    QCOMPARE(serviceStarts(), 0);
}

void TestVBoxToolRunner::hangOnceRetriesAfterOneServiceStart()
{
    // The marker file tells the script whether it ran before: the first run creates it and hangs,
    // and the second run answers.
    const QString marker = m_tree->root() + QStringLiteral("/ran-once");
    // exec replaces the shell with sleep, so the process the runner waits on is the sleep itself.
    useTool(QStringLiteral("if [ ! -e '%1' ]; then touch '%1'; exec sleep 60; fi\n"
                           "echo second; echo 'OrvvmManage: error: late' >&2")
                .arg(marker));
    QString out, err;
    QElapsedTimer clock;
    clock.start();
    // The second run writes the tool's error pattern on stderr, so the retried call returns 0 and
    // keeps that text.
    QCOMPARE(m_tool->exec({"list", "vms"}, &out, &err), 0);
    // The first run must take at least the scaled time-out less 100 ms of timer slack.
    QVERIFY2(clock.elapsed() >= TimeoutScale::ms(120000) - 100,
             "the first wait lasts the whole (scaled) time-out");
    QCOMPARE(out, QStringLiteral("second\n"));
    QCOMPARE(Global::lastErrorCode, QStringLiteral("OrvvmManage: error: late\n"));
    // Polled, because the service start may be recorded only after exec returns; exactly one start
    // lies between the two runs.
    QTRY_COMPARE(serviceStarts(), 1);
    // Two exec log lines, one for the hung run and one for the retry.
    QCOMPARE(g_log.filter(QStringLiteral("VBoxTool   : exec  ")).size(), 2);
}

void TestVBoxToolRunner::hangTwiceGives9001()
{
    // Every run hangs, so both the first run and the retry after the service start sit out the
    // full time-out.
    useTool(QStringLiteral("exec sleep 60"));
    QString out = QStringLiteral("keep out"), err = QStringLiteral("keep err");
    QElapsedTimer clock;
    clock.start();
    // After the second hang exec gives up with 9001 and leaves both outputs as they were.
    QCOMPARE(m_tool->exec({"list", "vms"}, &out, &err), 9001);
    QVERIFY(clock.elapsed() >= 2 * TimeoutScale::ms(120000) - 100);
    QCOMPARE(out, QStringLiteral("keep out"));
    QCOMPARE(err, QStringLiteral("keep err"));
    QVERIFY(!Global::lastErrorCode.isEmpty());
    QVERIFY(g_log.filter(QStringLiteral("VBoxTool   : exec error  ")).size() == 1);
    QTRY_COMPARE(serviceStarts(), 1);
    // The service is started with no arguments, and only under the current version's name: VBoxSVC
    // never starts.
    QCOMPARE(m_tree->calls(QStringLiteral("OrvvmSVC")).first(), QStringList());
    QCOMPARE(m_tree->calls(QStringLiteral("VBoxSVC")).size(), 0);
}

void TestVBoxToolRunner::noToolFolderStartsNoService()
{
    // With no folder the check fails, so exec has no tool to run.
    Global::installInfo.vboxPath.clear();
    QCOMPARE(m_tool->checkVBoxPath(), 1001);
    QString out = QStringLiteral("keep");
    // exec returns 9001 at once, leaves the output as it was, sets lastErrorCode and starts no
    // service, as the log line says.
    QCOMPARE(m_tool->exec({"list", "vms"}, &out), 9001);
    QCOMPARE(out, QStringLiteral("keep"));
    QVERIFY(!Global::lastErrorCode.isEmpty());
    QVERIFY(g_log.contains(QStringLiteral("VBoxTool   : no VirtualBox folder, service not started")));
    QCOMPARE(serviceStarts(), 0);
}

void TestVBoxToolRunner::execForOutput_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    QTest::newRow("clean") << "echo fine" << 1 << "fine\n"
                           << "";
    QTest::newRow("anything on stderr is an error, even with exit 0")
        << "echo part; echo note >&2; exit 0" << 0 << "part\n"
        << "note\n";
    // A nonzero exit code with an empty error output still returns 1; only the error output
    // decides.
    QTest::newRow("exit code alone does not count") << "exit 3" << 1 << ""
                                                    << "";
    // On a hang the result is 9001 and both outputs keep the caller's values.
    QTest::newRow("hangs") << "exec sleep 60" << 9001 << "old"
                           << "old";
}

void TestVBoxToolRunner::execForOutput()
{
    QFETCH(QString, script);
    QFETCH(int, result);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // execForOutput runs any program it is given, not the tool, so the probe lives outside the
    // VirtualBox folder.
    const QString program = m_tree->binDir() + QStringLiteral("/probe");
    QVERIFY(writeScript(program, script));
    QString gotOut = QStringLiteral("old"), gotErr = QStringLiteral("old");
    QCOMPARE(m_tool->execForOutput(program, {}, &gotOut, &gotErr), result);
    QCOMPARE(gotOut, out);
    QCOMPARE(gotErr, err);
    // execForOutput never writes lastErrorCode and never starts the service, not even when the
    // program hangs.
    QCOMPARE(Global::lastErrorCode, QStringLiteral("untouched"));
    QCOMPARE(serviceStarts(), 0);
}

void TestVBoxToolRunner::hostMemorySize_data()
{
    QTest::addColumn<QString>("listing");
    QTest::addColumn<int>("large");
    QTest::addColumn<int>("small");
    // The expected values equal 80 % and 20 % of the reported size with the fraction dropped. 8192
    // gives 6553.6 and 1638.4, kept as 6553 and 1638; 16384 gives 3276.8 for the small limit, kept
    // as 3276, so nothing is rounded up.
    QTest::newRow("8192 MByte") << "Memory size: 8192 MByte\n" << 6553 << 1638;
    QTest::newRow("16384 MByte") << "Memory size: 16384 MByte\n" << 13107 << 3276;
    // A missing or non-numeric size line gives 0 for both limits.
    QTest::newRow("missing") << "Processor count: 4\n" << 0 << 0;
    QTest::newRow("not a number") << "Memory size: lots\n" << 0 << 0;
}

void TestVBoxToolRunner::hostMemorySize()
{
    QFETCH(QString, listing);
    QFETCH(int, large);
    QFETCH(int, small);
    // The tool prints `listing` as it stands; with the '%s' format, nothing in it is read as a
    // format.
    useTool(QStringLiteral("printf '%s' '") + listing + QStringLiteral("'"));
    // initHostInfo runs first, because hostMemorySize works from the listing it read.
    QCOMPARE(m_tool->initHostInfo(), 1);
    // -1 is never an expected limit, so every row proves the limit was written.
    int limit = -1;
    m_tool->hostMemorySize(&limit, true);
    QCOMPARE(limit, large);
    m_tool->hostMemorySize(&limit, false);
    QCOMPARE(limit, small);
}

QTEST_GUILESS_MAIN(TestVBoxToolRunner)
#include "tst_vboxtoolrunner.moc"

// The start-up worker's failure handling, run on this thread against the updater stand-in that lies
// beside this test program: which failures reinstall VirtualBox and retry, which end in the error log
// and the VirtualBox error dialog, and the error log's exact text.

#include "calllogs.h"
#include "checkaction.h"
#include "global.h"
#include "loadingcontrol.h"
#include "settingmodel.h"
#include "testwaits.h"
#include "updater.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What left the worker, in order: "progress a b", "upload <kind>", "dialog <type> <msg>".
struct Recorder
{
    // Filled by the lambdas in connectRecorder and compared whole, so both order and count matter.
    QStringList events;
    // Only the latest upload's text; each upload overwrites it.
    QString uploadedText;
};

QList<QStringList> updaterCalls(const QString &recordDir)
{
    return readRecordedCalls(recordDir + QStringLiteral("/OrvantaUpdater.calls"));
}

} // namespace

class TestStartFailure : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void decision_data();
    void decision();
    void secondFailureAfterReinstallSendsTheLog();
    void errorLogText();
    void placeholders_data();
    void placeholders();
    void startUpCheckResultsReachTheReportedRecords();

private:
    void connectRecorder(LoadingControl &worker, Recorder &recorder);
    // One folder for the whole test case: appdata, the install paths and each row's records
    // folder.
    QTemporaryDir m_dir;
};

void TestStartFailure::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFileInfo::exists(Updater::programPath()), "the updater stand-in lies beside the test");
    // APPDATA points into the temporary folder, so settings the worker writes stay there.
    qputenv("APPDATA", (m_dir.path() + "/appdata").toLocal8Bit());
    // The updater's waits of seconds shrink to a twentieth (more in the slower sanitizer build): the
    // stand-in's runs still end within them on a busy machine.
    qputenv("ORV_TIMEOUT_SCALE", TestWaits::timeoutScale(0.05));
    Global::vmName = QStringLiteral("Orvanta_5");
    Global::installInfo.installDir = m_dir.path() + QStringLiteral("/install");
    Global::installInfo.productVersion = QStringLiteral("1.4.2");
}

void TestStartFailure::init()
{
    // Named after the data tag, so each row's updater calls start empty; test functions without
    // rows share "records-".
    const QString records = m_dir.path() + QStringLiteral("/records-") + QTest::currentDataTag();
    QDir().mkpath(records);
    qputenv("ORV_RECORD_DIR", records.toLocal8Bit());
    // Reset for every test because a reinstall row moves vboxPath to install/OrvantaVM/vbox.
    Global::installInfo.vboxPath = m_dir.path() + QStringLiteral("/install/1.4.2/VirtualBox");
}

void TestStartFailure::connectRecorder(LoadingControl &worker, Recorder &recorder)
{
    // The signal's int parameters truncate the progress, so 12.5 is recorded as "progress 12 35".
    connect(&worker, &LoadingControl::scheduleChanged, this, [&recorder](int from, int to) {
        recorder.events << QStringLiteral("progress %1 %2").arg(from).arg(to);
    });
    connect(&worker, &LoadingControl::uploadCrashOrErrorLog, this, [&recorder](QString kind, QString text) {
        recorder.events << QStringLiteral("upload ") + kind;
        recorder.uploadedText = text;
    });
    connect(&worker, qOverload<QString, DialogType, QWidget *, QString>(&LoadingControl::showDialog), this,
            [&recorder, &worker](QString msg, DialogType type, QWidget *parent, QString from) {
                // A failed check here returns from the lambda only, but QtTest still records the
                // failure for the running test.
                QVERIFY(parent == worker.loadingWindow());
                QCOMPARE(from, QStringLiteral("0"));
                // The dialog type is printed as its number; an empty message leaves a trailing
                // space, as in "dialog 7 ".
                recorder.events << QStringLiteral("dialog %1 %2").arg(static_cast<int>(type)).arg(msg);
            });
}

void TestStartFailure::decision_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<double>("progress");
    QTest::addColumn<bool>("retry");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("reinstalled");

    const QStringList logAndDialog{"upload ERRORLOG", "dialog 7 "};
    // The Unknown CPU text wins over the driver text even below 35: there is no retry and no log
    // upload, only this dialog.
    QTest::newRow("unknown cpu beats a broken driver")
        << "VBoxManage: error: Unknown CPU; kernel driver not installed" << 20.0 << false
        << QStringList{"dialog 9 1601"} << false;
    // Below 35 these texts retry; the reinstall then moves progress to 35, so "progress 34 35".
    QTest::newRow("COM server below 35") << "VBoxManage: error: Failed to create the VirtualBox COM server"
                                         << 34.0 << true << QStringList{"progress 34 35"} << true;
    QTest::newRow("kernel driver below 35") << "The VirtualBox kernel driver is not accessible" << 12.5
                                            << true << QStringList{"progress 12 35"} << true;
    QTest::newRow("exit code 1 below 35")
        << "VBoxHeadless with exit code 1" << 30.0 << true << QStringList{"progress 30 35"} << true;
    // The bound is strict: at exactly 35 nothing retries, and the log plus dialog follow.
    QTest::newRow("exactly 35 sends the log")
        << "VirtualBox COM server is gone" << 35.0 << false << logAndDialog << false;
    // The text matching is case-sensitive.
    QTest::newRow("capital Kernel does not match")
        << "Kernel driver missing" << 20.0 << false << logAndDialog << false;
    QTest::newRow("empty error text") << "" << 20.0 << false << logAndDialog << false;
}

void TestStartFailure::decision()
{
    QFETCH(QString, error);
    QFETCH(double, progress);
    QFETCH(bool, retry);
    QFETCH(QStringList, events);
    QFETCH(bool, reinstalled);

    LoadingControl worker;
    Recorder recorder;
    connectRecorder(worker, recorder);
    // handleStartError reads these globals, so they must be set before the call.
    Global::lastErrorCode = error;
    startupProgress = progress;

    QCOMPARE(worker.handleStartError(1008), retry);
    QCOMPARE(recorder.events, events);
    const QString records = qEnvironmentVariable("ORV_RECORD_DIR");
    if (reinstalled) {
        QCOMPARE(updaterCalls(records), (QList<QStringList>{{"fromOrvantaToResetVBox"}}));
        // The reinstall pins progress at 35 and points vboxPath at the copy under the install
        // folder.
        QCOMPARE(startupProgress.load(), 35.0);
        QCOMPARE(Global::installInfo.vboxPath,
                 Global::installInfo.installDir + QStringLiteral("/OrvantaVM/vbox"));
    } else {
        QCOMPARE(updaterCalls(records), QList<QStringList>{});
        QCOMPARE(startupProgress.load(), progress);
    }
    if (events.contains(QStringLiteral("upload ERRORLOG")))
        QVERIFY(recorder.uploadedText.startsWith(QStringLiteral(" [err]\r\n") + error +
                                                 QStringLiteral("\r\n [sys]\r\n")));
}

void TestStartFailure::secondFailureAfterReinstallSendsTheLog()
{
    LoadingControl worker;
    Recorder recorder;
    connectRecorder(worker, recorder);
    Global::lastErrorCode = QStringLiteral("VirtualBox COM server");
    startupProgress = 34.0;
    QVERIFY(worker.handleStartError(1008));
    // The retry runs the machine steps again (4, 10 and 3 more) and fails the same way.
    startupProgress = 52.0;
    QVERIFY(!worker.handleStartError(1008));
    QCOMPARE(recorder.events, (QStringList{"progress 34 35", "upload ERRORLOG", "dialog 7 "}));
    // The updater is asked only once; the second failure does not reinstall again.
    QCOMPARE(updaterCalls(qEnvironmentVariable("ORV_RECORD_DIR")).size(), 1);
}

void TestStartFailure::errorLogText()
{
    LoadingControl worker;
    // Tool output may hold placeholders of its own; they reach the log as they are.
    Global::lastErrorCode = QStringLiteral("VBoxManage: error: 100%1 done, %2 left");
    // These are the globals systemText formats: booleans become yes/no and memory gets an M suffix
    // (8192 gives "memory: 8192M"). Windows name and build are joined by a space. The %3 in
    // cpuName checks that nothing is substituted.
    SystemInfo &info = Global::systemInfo;
    info.is64Bit = true;
    info.vtSupported = false;
    info.startWithVt = true;
    info.memoryMB = 8192;
    info.hostCpuCount = 4;
    info.cpuName = QStringLiteral("Example CPU %3");
    info.openglVersion = QStringLiteral("4.5");
    info.renderer = QStringLiteral("llvmpipe");
    info.windowsName = QStringLiteral("Debian");
    info.windowsBuild = QStringLiteral("12");

    const QString expectedSystem =
        QStringLiteral(
            "version: 1.4.2\r\nbit: 64\r\nvt: no\r\nstartWithVt: yes\r\nmemory: 8192M\r\ncpuNum: 4\r\n"
            "cpu: Example CPU %3\r\noglVersion: 4.5\r\ncurGraphics: llvmpipe\r\nrenderMode: ") +
        SettingModel::instance()->performance()->renderMode() +
        QStringLiteral("\r\nwinVersion: Debian 12\r\n");
    QCOMPARE(worker.systemText(), expectedSystem);

    QSignalSpy upload(&worker, &LoadingControl::uploadCrashOrErrorLog);
    // Exactly one upload of kind ERRORLOG is expected, with the err, sys, setting and host
    // sections; the host section is empty here.
    worker.writeErrorLog();
    QCOMPARE(upload.count(), 1);
    QCOMPARE(upload.at(0).at(0).toString(), QStringLiteral("ERRORLOG"));
    QCOMPARE(upload.at(0).at(1).toString(),
             QStringLiteral(" [err]\r\nVBoxManage: error: 100%1 done, %2 left\r\n [sys]\r\n") +
                 expectedSystem + QStringLiteral("\r\n [setting]\r\n") +
                 SettingModel::instance()->settingsText() + QStringLiteral("\r\n [host]\r\n\r\n"));
}

void TestStartFailure::placeholders_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("expected");
    QTest::newRow("in order") << "%1-%2" << QStringList{"a", "b"} << "a-b";
    // Inserted values are not scanned again: %1 becomes "%2", and that %2 stays as it is.
    QTest::newRow("value holding a placeholder") << "%1|%2" << QStringList{"%2", "x"} << "%2|x";
    // Two-digit placeholders are used when there are at least that many values: %10 takes "ten"
    // and %11 takes "eleven".
    QTest::newRow("two digits") << "%10,%11,%1"
                                << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "ten", "eleven"}
                                << "ten,eleven,1";
    // With one value, %10 is read as %1 followed by 0, giving "a0".
    QTest::newRow("one digit when fewer values") << "%10" << QStringList{"a"} << "a0";
    // A placeholder with no value and a bare % are both left as they are.
    QTest::newRow("unknown placeholder kept") << "%3 and 50%" << QStringList{"a"} << "%3 and 50%";
}

void TestStartFailure::placeholders()
{
    QFETCH(QString, format);
    QFETCH(QStringList, values);
    QFETCH(QString, expected);
    QCOMPARE(LoadingControl::fillPlaceholders(format, values), expected);
}

void TestStartFailure::startUpCheckResultsReachTheReportedRecords()
{
    LoadingControl worker;
    // CheckResults is global, so earlier results are cleared first.
    CheckResults::clear();
    // Entries are name|passed|text|advice and end with ';'. "broken part" has no fields, and the
    // key list below shows that it makes no record.
    worker.parseCheckResults(QStringLiteral("Memory|true|ok|;VT|false|vt off|open bios;broken part;"));
    worker.parseCheckResults(QStringLiteral("Graphics|false|old driver|update;"));
    // The dialog's rerun and a help-page click land in the same records.
    CheckResults::recordEnd(QStringLiteral("VT|true|ok|;"));
    CheckResults::recordClick(QStringLiteral("Graphics"));

    const QMap<QString, checkResultRecord> records = CheckResults::snapshot();
    // QMap returns its keys sorted, so the order is Graphics, Memory, VT whatever order they were
    // parsed in.
    QCOMPARE(records.keys(), (QStringList{"Graphics", "Memory", "VT"}));
    const auto states = [&](const QString &name) {
        const checkResultRecord record = records.value(name);
        return QList<int>{record.initState, record.endState, record.clickState};
    };
    // Memory passed at first (1,0,0). VT failed at first and passed in the rerun (0,1,0). Graphics
    // failed and its help page was clicked (0,0,1).
    QCOMPARE(states("Memory"), (QList<int>{1, 0, 0}));
    QCOMPARE(states("VT"), (QList<int>{0, 1, 0}));
    QCOMPARE(states("Graphics"), (QList<int>{0, 0, 1}));
}

QTEST_MAIN(TestStartFailure)
#include "tst_startfailure.moc"

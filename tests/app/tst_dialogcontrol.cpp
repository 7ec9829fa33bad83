// The dialog dispatcher and the quit, update and VirtualBox-error dialogs, driven through their object
// names with real clicks on the offscreen platform. The updater stand-in lies beside this test program,
// where the program looks for the updater; its calls and those of the instance manager are recorded.

#include "calllogs.h"
#include "datareportengine.h"
#include "dialogcontrol.h"
#include "environmentcheckdialog.h"
#include "global.h"
#include "quitorvdialog.h"
#include "settingmodel.h"
#include "shellsupport.h"
#include "sqlitetool.h"
#include "updatedialog.h"
#include "urlcatcher.h"
#include "vboxerrordialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

using ShellSupport::whenModal;

// Arranges, through whenModal, for the next modal dialog to be answered by a click on the named
// button; the tests call it before the request that opens the dialog. If the button is missing or
// hidden, a warning is logged and the dialog is closed instead, so the case fails on its checks
// rather than hanging on an open dialog.
void clickWhenModal(const QString &button)
{
    whenModal([button](QWidget *dialog) {
        auto *target = dialog->findChild<QPushButton *>(button);
        if (!target || !target->isVisible()) {
            qWarning() << "no visible button" << button << "in" << dialog->objectName();
            dialog->close();
            return;
        }
        QTest::mouseClick(target, Qt::LeftButton);
    });
}

// The stored usage events; the running time depends on the test's pace: only its presence is checked.
QStringList storedEvents()
{
    return ShellSupport::storedEvents(QStringLiteral("time"));
}

QList<QStringList> recordedCalls(const QString &name)
{
    return readRecordedCalls(qEnvironmentVariable("ORV_RECORD_DIR") + QLatin1Char('/') + name +
                             QStringLiteral(".calls"));
}

} // namespace

class TestDialogControl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void environmentCheckRecords_data();
    void environmentCheckRecords();
    void typesWithoutDialog_data();
    void typesWithoutDialog();
    void fileMissing_data();
    void fileMissing();
    void memoryWarning_data();
    void memoryWarning();
    void vboxError_data();
    void vboxError();
    void errorCode_data();
    void errorCode();
    void errorCodeKindSurvivesANestedRequest();
    void messageIsNeverParented();
    void updatePrompt_data();
    void updatePrompt();
    void quittingAnswersAtOnceAndClosesOpenDialogs();
    void parentIsForgottenWhenItGoes();
    void quitDialogNoRemind_data();
    void quitDialogNoRemind();
    void updateNotesShownOnce();
    void clearDataBackupKeepsTheDialogOpen();

private:
    // Holds, for the whole run, the app-data and config locations, the recorder's bin directory
    // and each case's record directory.
    QTemporaryDir m_dir;
    // Numbers the record directories: records-1, records-2, and so on.
    int m_round = 0;
};

void TestDialogControl::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFileInfo::exists(QCoreApplication::applicationDirPath() + "/OrvantaUpdater"),
             "the updater stand-in lies beside the test");
    QCoreApplication::setOrganizationName(QStringLiteral("Halvora"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));
    // The app-data and config variables point into the temporary directory, so the run's settings
    // and database stay out of the user's own.
    qputenv("APPDATA", (m_dir.path() + "/appdata").toLocal8Bit());
    qputenv("LOCALAPPDATA", (m_dir.path() + "/localappdata").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + "/config").toLocal8Bit());
    // The instance manager is a recorder on PATH.
    const QString bin = m_dir.path() + "/bin";
    QDir().mkpath(bin);
    // The recorder is copied under the instance manager's name, so the program's calls to
    // OrvMultiPlayer are logged instead of run.
    QVERIFY(QFile::copy(QStringLiteral(ORV_RECORDER), bin + "/OrvMultiPlayer"));
    // Prepended, so the recorder is found ahead of any other OrvMultiPlayer on PATH.
    qputenv("PATH", (bin + ":" + qEnvironmentVariable("PATH")).toLocal8Bit());
    // This name comes back in the recorder's calls as "-vm=Orvanta_2", which errorCode checks.
    Global::vmName = QStringLiteral("Orvanta_2");
    Global::startClock.start();
    registerDialogType();
    // The database is opened once for the run, before any dialog stores its events.
    SQLiteTool::instance().connect();
    QVERIFY(SQLiteTool::instance().isOpen());
}

void TestDialogControl::init()
{
    // A fresh directory for each case means calls recorded by an earlier case are never read by a
    // later one.
    const QString records = m_dir.path() + QStringLiteral("/records-%1").arg(++m_round);
    QDir().mkpath(records);
    qputenv("ORV_RECORD_DIR", records.toLocal8Bit());
    // quittingAnswersAtOnceAndClosesOpenDialogs sets this flag, so each case starts with it
    // cleared.
    appQuittingFlag = false;
    // Pool tasks store events; waiting for them first keeps a late task of the previous case from
    // adding a row after the table is cleared.
    QThreadPool::globalInstance()->waitForDone();
    DataReportEngine::instance()->dao().clearTable();
}

void TestDialogControl::cleanup()
{
    // Cleared here too, in case a failed check returned before the case could reset it.
    appQuittingFlag = false;
    // Nothing may be left open between cases.
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

void TestDialogControl::environmentCheckRecords_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("quits");
    // Records read "name|passed|detail|action;". The part before "#" is required, the part after
    // it optional.
    const QString required = QStringLiteral("DmBitsCheck|false|depth 16|go to modify;");
    const QString optional = QStringLiteral(
        "VTOpenStautsCheck|false|vt is off|go;MemoryCheck|true|ok|passed;GraphicsCheck|true|ok|passed;");
    // One event per record in name order, with the check's source code.
    const QStringList all{"1008 clickState=0 endState=0 initState=0 source=1",
                          "1008 clickState=0 endState=0 initState=1 source=6",
                          "1008 clickState=0 endState=0 initState=1 source=4",
                          "1008 clickState=0 endState=0 initState=0 source=7"};
    // When the required check fails there is one event per record and a quit. When only optional
    // records are given ("required passed"), there are three events and no quit.
    QTest::newRow("required failed") << required + "#" + optional << true << all << true;
    QTest::newRow("required passed") << "#" + optional << true << QStringList(all.mid(1)) << false;
    QTest::newRow("empty optional part") << required + "#" << true << QStringList(all.mid(0, 1)) << true;
    // Neither row has exactly one "#", so neither shows a dialog or stores anything, even though
    // records were given.
    QTest::newRow("no #") << required << false << QStringList() << false;
    QTest::newRow("two #") << required + "#" + optional + "#" << false << QStringList() << false;
}

void TestDialogControl::environmentCheckRecords()
{
    QFETCH(QString, from);
    QFETCH(bool, shown);
    QFETCH(QStringList, events);
    QFETCH(bool, quits);
    // The checks are not run again while the dialog is open: the records are those of the start-up.
    EnvironmentCheckDialog::setRerunIntervalMs(60000);
    CheckResults::clear();
    // Gets both parts joined without the "#". For the "two #" row, only the first two sections are
    // recorded.
    CheckResults::recordInitial(from.section(QLatin1Char('#'), 0, 0) + from.section(QLatin1Char('#'), 1, 1));
    // One pool thread: the events are stored in the order they were reported.
    const int threads = QThreadPool::globalInstance()->maxThreadCount();
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    DialogControl control;
    QSignalSpy quit(&control, &DialogControl::quitApp);
    bool seen = false;
    if (shown) {
        // Registered only when a dialog is expected, so seen shows whether the dialog really
        // opened.
        whenModal([&seen](QWidget *dialog) {
            seen = true;
            dialog->close();
        });
    }
    control.showDialog(QStringLiteral("1"), DialogType::EnvironmentCheck, nullptr, from);
    QCOMPARE(seen, shown);
    const QStringList stored = storedEvents();
    // Restored before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the pool at one thread.
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    QCOMPARE(stored, events);
    QCOMPARE(quit.count(), quits ? 1 : 0);
}

void TestDialogControl::typesWithoutDialog_data()
{
    QTest::addColumn<int>("type");
    // Each value, including -1 and 20 cast from int, must be answered at once with one
    // dialogFinished, no quitApp and no modal dialog left open.
    for (int type : {6, 11, 13, 14, 15, 16, -1, 20})
        QTest::newRow(qPrintable(QString::number(type))) << type;
}

void TestDialogControl::typesWithoutDialog()
{
    QFETCH(int, type);
    DialogControl control;
    QSignalSpy quit(&control, &DialogControl::quitApp);
    QSignalSpy finished(&control, &DialogControl::dialogFinished);
    control.showDialog(QStringLiteral("text"), static_cast<DialogType>(type));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(quit.count(), 0);
    QVERIFY(!QApplication::activeModalWidget());
}

void TestDialogControl::fileMissing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QList<QStringList>>("updaterCalls");
    // Either button quits, but only confirm starts the updater, which is then called with
    // "fromOrvantaToUpdate".
    QTest::newRow("confirm starts the updater")
        << "btn_normal_confirm" << QList<QStringList>{{"fromOrvantaToUpdate"}};
    QTest::newRow("cancel still quits") << "btn_normal_cancel" << QList<QStringList>{};
}

void TestDialogControl::fileMissing()
{
    QFETCH(QString, button);
    QFETCH(QList<QStringList>, updaterCalls);
    DialogControl control;
    QSignalSpy quit(&control, &DialogControl::quitApp);
    QString shown;
    whenModal([&shown, button](QWidget *dialog) {
        // The message label is read before the click closes the dialog.
        shown = dialog->findChild<QLabel *>(QStringLiteral("dlg_msg"))->text();
        QTest::mouseClick(dialog->findChild<QPushButton *>(button), Qt::LeftButton);
    });
    control.showDialog(QStringLiteral("file miss"), DialogType::FileMissing);
    QCOMPARE(shown, QStringLiteral("file miss"));
    QCOMPARE(quit.count(), 1);
    // quitApp's first argument is false for both buttons.
    QCOMPARE(quit.at(0).at(0).toBool(), false);
    // Waits, because the updater runs as a separate process whose record appears only after it has
    // run.
    QTRY_COMPARE(recordedCalls(QStringLiteral("OrvantaUpdater")), updaterCalls);
}

void TestDialogControl::memoryWarning_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("quits");
    // Cancel on the memory warning quits once; continue leaves quitApp unemitted.
    QTest::newRow("cancel gives up") << "btn_memory_cancel" << 1;
    QTest::newRow("continue goes on") << "btn_memory_continue" << 0;
}

void TestDialogControl::memoryWarning()
{
    QFETCH(QString, button);
    QFETCH(int, quits);
    DialogControl control;
    QSignalSpy quit(&control, &DialogControl::quitApp);
    clickWhenModal(button);
    control.showDialog(QStringLiteral("memory low"), DialogType::MemoryWarning);
    QCOMPARE(quit.count(), quits);
}

void TestDialogControl::vboxError_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<int>("quits");
    QTest::newRow("confirm quits") << true << 1;
    QTest::newRow("escape stays") << false << 0;
}

void TestDialogControl::vboxError()
{
    QFETCH(bool, confirm);
    QFETCH(int, quits);
    // The markup is kept as given: the label must show this text unchanged (compared further
    // down).
    Global::lastErrorCode = QStringLiteral("VBoxManage: error: machine <b>gone</b>");
    DialogControl control;
    QSignalSpy quit(&control, &DialogControl::quitApp);
    QString shown;
    UrlCatcher catcher;
    // Opened URLs go to the catcher instead of a file manager or browser; both handlers are
    // removed right after the request, so later cases open nothing.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    Global::logRoot = QStringLiteral("/opt/orvanta");
    Global::startDate = QStringLiteral("2026-12-10");
    whenModal([&shown, confirm](QWidget *dialog) {
        shown = dialog->findChild<QLabel *>(QStringLiteral("label_msg"))->text();
        // The service and log buttons leave the dialog open.
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btn_getLog")), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btn_curtom")), Qt::LeftButton);
        QVERIFY(dialog->isVisible());
        if (confirm)
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btn_confirm")),
                              Qt::LeftButton);
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
    });
    control.showDialog(QString(), DialogType::VBoxError);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(shown, Global::lastErrorCode);
    // The log button's URL comes first and the service URL second, matching the order of the
    // clicks.
    QCOMPARE(catcher.urls, (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/opt/orvanta/log/log")),
                                        QUrl(QString::fromLatin1(VBoxErrorDialog::kServiceUrl))}));
    QCOMPARE(quit.count(), quits);
}

void TestDialogControl::errorCode_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("tutorial");
    // Types 9 and 10 are given as plain numbers. A known code shows its text, while a code with no
    // text or a non-number shows an empty label. Only type 10 opens the tutorial URL, and every
    // row quits once, whichever button is clicked.
    QTest::newRow("known code") << 9 << "1401"
                                << "Error_Path_Chinese"
                                << "btn_error_confirm" << false;
    QTest::newRow("code without text") << 9 << "1002"
                                       << ""
                                       << "btn_error_confirm" << false;
    QTest::newRow("not a number, closed") << 9 << "abc"
                                          << ""
                                          << "dlg_close" << false;
    QTest::newRow("tutorial kind, closed") << 10 << "1601"
                                           << "Error_conflict_with_soft"
                                           << "dlg_close" << true;
}

void TestDialogControl::errorCode()
{
    QFETCH(int, type);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(QString, button);
    QFETCH(bool, tutorial);
    DialogControl control;
    QSignalSpy quit(&control, &DialogControl::quitApp);
    QString shown;
    // Starts at a non-null value, so a dialog that never opens still fails the nullptr comparison.
    QWidget *parentSeen = reinterpret_cast<QWidget *>(1);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    whenModal([&, button](QWidget *dialog) {
        shown = dialog->findChild<QLabel *>(QStringLiteral("dlg_msg"))->text();
        parentSeen = dialog->parentWidget();
        QTest::mouseClick(dialog->findChild<QPushButton *>(button), Qt::LeftButton);
    });
    QWidget parent;
    // A parent is passed, yet the dialog must be made without one.
    control.showDialog(code, static_cast<DialogType>(type), &parent);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(shown, message);
    QCOMPARE(parentSeen, nullptr);
    QCOMPARE(quit.count(), 1);
    QCOMPARE(catcher.urls,
             tutorial ? QList<QUrl>{QUrl(QString::fromLatin1(DialogControl::kTutorialUrl))} : QList<QUrl>{});
    // The instance manager learns of the error; the code goes out with the system information (the
    // first "error" of the run stays), then the running time.
    QTRY_VERIFY_WITH_TIMEOUT(
        recordedCalls(QStringLiteral("OrvMultiPlayer"))
            .contains(QStringList{QStringLiteral("-vm=Orvanta_2"), QStringLiteral("-status=ERROR")}),
        10000);
    QStringList events = storedEvents();
    events.sort(); // stored by separate pool tasks
    QCOMPARE(events.size(), 2);
    QVERIFY2(events.at(0).startsWith(QStringLiteral("1002 error=")), qPrintable(events.at(0)));
    // The running time's value is masked, as storedEvents asks, so only the key is compared.
    QCOMPARE(events.at(1), QStringLiteral("1003 time=*"));
}

void TestDialogControl::errorCodeKindSurvivesANestedRequest()
{
    // A message request served while the tutorial-kind error dialog is open must not turn that dialog's
    // answer into the answer of a plain message.
    DialogControl control;
    QSignalSpy quit(&control, &DialogControl::quitApp);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    bool nestedShown = false;
    whenModal([&](QWidget *errorDialog) {
        // Registered inside the outer callback, so it answers the message dialog opened by the
        // nested request below and not the error dialog itself.
        whenModal([&](QWidget *nested) {
            // True only if the nested request opened a dialog of its own.
            nestedShown = nested != errorDialog;
            QTest::mouseClick(nested->findChild<QPushButton *>(QStringLiteral("btn_error_confirm")),
                              Qt::LeftButton);
        });
        // Served while the error dialog is still open; it returns once the nested dialog has been
        // clicked.
        control.showDialog(QStringLiteral("app_starting"), DialogType::Message);
        // Closing the error dialog must still take the tutorial path: one URL and one quit.
        QTest::mouseClick(errorDialog->findChild<QPushButton *>(QStringLiteral("dlg_close")), Qt::LeftButton);
    });
    control.showDialog(QStringLiteral("1601"), DialogType::ErrorCodeTutorial);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QVERIFY(nestedShown);
    QCOMPARE(quit.count(), 1);
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl(QString::fromLatin1(DialogControl::kTutorialUrl))});
}

void TestDialogControl::messageIsNeverParented()
{
    DialogControl control;
    QWidget parent;
    // Starts at the parent, so the case fails if no dialog opens or if the dialog keeps the
    // parent.
    QWidget *parentSeen = &parent;
    whenModal([&parentSeen](QWidget *dialog) {
        parentSeen = dialog->parentWidget();
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btn_error_confirm")),
                          Qt::LeftButton);
    });
    control.showDialog(QStringLiteral("starting"), DialogType::Message, &parent);
    QCOMPARE(parentSeen, nullptr);
    // The request's parent is kept for the dialogs that use one.
    QCOMPARE(control.dialogParent(), &parent);
}

void TestDialogControl::updatePrompt_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QList<QStringList>>("updaterCalls");
    // Only update starts the updater. Not now and close both store IsUpdateCancel as true.
    QTest::newRow("update") << "btn_update" << false << QList<QStringList>{{"fromOrvantaToUpdate"}};
    QTest::newRow("not now") << "btn_cancel" << true << QList<QStringList>{};
    QTest::newRow("close") << "btn_close" << true << QList<QStringList>{};
}

void TestDialogControl::updatePrompt()
{
    QFETCH(QString, button);
    QFETCH(bool, cancelled);
    QFETCH(QList<QStringList>, updaterCalls);
    DialogControl control;
    QSignalSpy quit(&control, &DialogControl::quitApp);
    clickWhenModal(button);
    // Taken before the request, so a LastCheckTime written during it is at least this value.
    const quint32 before = static_cast<quint32>(QDateTime::currentSecsSinceEpoch());
    control.showDialog(QString(), DialogType::UpdatePrompt);
    QCOMPARE(quit.count(), 0);
    // The same organisation and application names that initTestCase set.
    QSettings userKey(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Halvora"),
                      QStringLiteral("Orvanta"));
    QCOMPARE(userKey.value(QStringLiteral("IsUpdateCancel")).toBool(), cancelled);
    if (cancelled)
        QVERIFY(userKey.value(QStringLiteral("LastCheckTime")).toUInt() >= before);
    QTRY_COMPARE(recordedCalls(QStringLiteral("OrvantaUpdater")), updaterCalls);
    // Cleared so the next row starts with no stored answer.
    userKey.clear();
}

void TestDialogControl::quittingAnswersAtOnceAndClosesOpenDialogs()
{
    DialogControl control;
    QSignalSpy quit(&control, &DialogControl::quitApp);
    // A dialog is open when the quit begins: it is closed and nothing follows from it.
    whenModal([&control](QWidget *) {
        appQuittingFlag = true;
        // One request counts as active while its dialog is open.
        QCOMPARE(control.activeRequests(), 1);
        control.closeOpenDialogs();
    });
    control.showDialog(QStringLiteral("file miss"), DialogType::FileMissing);
    // After the dialog is closed while quitting, the request is no longer active: it emits no
    // quitApp and does not start the updater.
    QCOMPARE(control.activeRequests(), 0);
    QCOMPARE(quit.count(), 0);
    QCOMPARE(recordedCalls(QStringLiteral("OrvantaUpdater")), QList<QStringList>{});

    // Later requests are answered without a dialog.
    QSignalSpy finished(&control, &DialogControl::dialogFinished);
    // With the flag still set, both requests finish at once without a dialog, one dialogFinished
    // each.
    control.showDialog(QString(), DialogType::VBoxError);
    control.showDialog(QStringLiteral("1"), DialogType::EnvironmentCheck, nullptr, QStringLiteral("a#b"));
    QCOMPARE(finished.count(), 2);
    QVERIFY(!QApplication::activeModalWidget());

    // A plain message too (a later start's "exiting"): a dialog now would hold the quit until clicked.
    bool opened = false;
    QTimer guard; // closes a dialog that should not be there, so that the test fails instead of hanging
    // Checks every 10 ms for a modal widget and presses Escape on it.
    guard.setInterval(10);
    connect(&guard, &QTimer::timeout, this, [&opened] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            opened = true;
            QTest::keyClick(modal, Qt::Key_Escape);
        }
    });
    guard.start();
    control.showDialog(QStringLiteral("closing"), DialogType::Message);
    guard.stop();
    QCOMPARE(finished.count(), 3);
    // The message was answered while the guard found no dialog open.
    QVERIFY(!opened);
}

void TestDialogControl::parentIsForgottenWhenItGoes()
{
    DialogControl control;
    auto *window = new QWidget;
    // Type 6 shows no dialog (see typesWithoutDialog), yet the request still keeps its parent.
    control.showDialog(QString(), static_cast<DialogType>(6), window);
    QCOMPARE(control.dialogParent(), window);
    delete window;
    // Once the widget is deleted, the kept parent reads as null.
    QCOMPARE(control.dialogParent(), nullptr);
    // A later dialog is made without a parent instead of on a deleted one.
    QWidget *parentSeen = reinterpret_cast<QWidget *>(1);
    whenModal([&parentSeen](QWidget *dialog) {
        parentSeen = dialog->parentWidget();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    control.showDialog(QString(), DialogType::VBoxError);
    QCOMPARE(parentSeen, nullptr);
}

void TestDialogControl::quitDialogNoRemind_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("stillAsks");
    QTest::newRow("confirm with no remind") << "btn_confirm" << 1 << false;
    QTest::newRow("cancel with no remind") << "btn_cancel" << 0 << true;
    QTest::newRow("close with no remind") << "btn_close" << 0 << true;
}

void TestDialogControl::quitDialogNoRemind()
{
    QFETCH(QString, button);
    QFETCH(int, result);
    QFETCH(bool, stillAsks);
    // Without a settings file, the close dialog is asked for by default, as the next check
    // confirms.
    QFile::remove(SettingModel::filePath());
    SettingModel::instance()->load(true);
    QVERIFY(SettingModel::instance()->isShowCloseDialog());

    QuitOrvDialog dialog;
    // A zero-delay timer fires once exec's event loop is running. It ticks the no-remind box and
    // then clicks the row's button.
    QTimer::singleShot(0, &dialog, [&dialog, button] {
        QTest::mouseClick(dialog.findChild<QCheckBox *>(QStringLiteral("remind")), Qt::LeftButton,
                          Qt::NoModifier, QPoint(5, 11));
        QTest::mouseClick(dialog.findChild<QPushButton *>(button), Qt::LeftButton);
    });
    // Confirm gives 1; cancel and close give 0.
    QCOMPARE(dialog.exec(), result);
    // The no-remind choice takes effect only with confirm, both in the model and in the file. A
    // missing key counts as true.
    QCOMPARE(SettingModel::instance()->isShowCloseDialog(), stillAsks);
    QSettings file(SettingModel::filePath(), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("Global/isShowCloseDialog"), true).toBool(), stillAsks);
}

void TestDialogControl::updateNotesShownOnce()
{
    const QString notes = UpdateDialog::notesFilePath();
    QDir().mkpath(QFileInfo(notes).absolutePath());
    QFile file(notes);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("1.5.0: faster start");
    file.close();

    // The first dialog shows the notes and deletes the file, so the second one finds nothing to
    // show.
    UpdateDialog first(false);
    QCOMPARE(first.findChild<QTextEdit *>(QStringLiteral("update_content"))->toPlainText(),
             QStringLiteral("1.5.0: faster start"));
    QVERIFY(!QFileInfo::exists(notes));
    UpdateDialog second(false);
    QCOMPARE(second.findChild<QTextEdit *>(QStringLiteral("update_content"))->toPlainText(), QString());
}

void TestDialogControl::clearDataBackupKeepsTheDialogOpen()
{
    UpdateDialog dialog(true);
    int warnings = 0;
    // First "update": the warning, whose "backup" starts the manager; the update dialog stays open.
    // Second "update": the warning again, whose "update" lets the update go ahead.
    QTimer::singleShot(0, &dialog, [&] {
        // Each call registers for the next modal widget, so it must come before the click that
        // opens the warning.
        const auto answerWarning = [&warnings](const QString &button) {
            whenModal([&warnings, button](QWidget *warning) {
                ++warnings;
                QTest::mouseClick(warning->findChild<QPushButton *>(button), Qt::LeftButton);
            });
        };
        answerWarning(QStringLiteral("btn_clear_backup"));
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("btn_update")), Qt::LeftButton);
        // After the backup choice, the update dialog is still open.
        QVERIFY(dialog.isVisible());
        answerWarning(QStringLiteral("btn_clear_update"));
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("btn_update")), Qt::LeftButton);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(warnings, 2);
    // The recorder logged exactly one call, with no arguments: the instance manager started by the
    // backup choice.
    QTRY_COMPARE(recordedCalls(QStringLiteral("OrvMultiPlayer")), QList<QStringList>{QStringList{}});
}

QTEST_MAIN(TestDialogControl)
#include "tst_dialogcontrol.moc"

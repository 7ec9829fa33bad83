// The settings window against the instance settings file: what each field shows for what is stored,
// its range, what a save writes and whether it asks for a restart; a file that cannot be written; the
// reset; the update check against the updater stand-in beside this test (none, update, update with
// data clearing, missing, crash, no answer in time); the dispatcher's settings request; and a
// screenshot of each tab.

#include "calllogs.h"
#include "dialogcontrol.h"
#include "dialogtype.h"
#include "digitsedit.h"
#include "funcbasedialog.h"
#include "global.h"
#include "installtree.h"
#include "readonlyfiles.h"
#include "settingdialog.h"
#include "settingmodel.h"
#include "shellsupport.h"
#include "testartefacts.h"
#include "testwaits.h"
#include "urlcatcher.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace {

// One message the window asked the runner installed in initTestCase to show: the text key and the
// kind number exactly as the window passed them. The tests compare kind as a bare number (11 when
// a restart is asked, 12 otherwise).
struct Message
{
    QString text;
    int kind;
};

} // namespace

// Drives the real SettingDialog against a settings file in a temporary install tree. Message and
// update-prompt runners are installed once in initTestCase and write into the member lists here.
// init() clears those lists and deletes the settings file, so each test row starts from defaults.
class TestSettingDialog : public QObject
{
    Q_OBJECT

private slots:
    // Runs once. It sets the environment, the application names and the runners that every later
    // test relies on.
    void initTestCase();
    // Runs before every test and every data row. It returns all shared state to the same starting
    // point.
    void init();
    void cleanup();
    void fieldsShowWhatIsStored_data();
    void fieldsShowWhatIsStored();
    void saveWritesAndDecidesRestart_data();
    void saveWritesAndDecidesRestart();
    void widthAndHeightRangesFollowEachOther();
    void customizeShowsStoredValues();
    void restartConfirmedOrDeclined_data();
    void restartConfirmedOrDeclined();
    void unwritableSettingsFile();
    void resetRestoresDefaults();
    void renderSwitchAndTabReports();
    void escapeClosesUnlessAShortcutIsRecorded();
    // Each row names the exit value the updater program beside the test answers with, or "missing"
    // when that program is moved away.
    void updateCheck_data();
    void updateCheck();
    void supportLinks();
    void optimizeButtonFollowsTheOptionalChecks();
    void dispatcherOpensTheWindow();
    void screenshotsOfEachTab();

private:
    // A window filled from the file as it stands now.
    std::unique_ptr<SettingDialog> loadedWindow();
    // Writes the values to the settings file, then reloads the model so that a window opened
    // afterwards reads them. A failed QVERIFY here only leaves this helper; QTest still records
    // the failure.
    void store(const QVariantMap &values);
    // Reads the file itself through a fresh QSettings, not the model, so checks see what a save
    // really put on disk. An absent key gives an invalid QVariant, whose toString() is empty.
    QVariant stored(const QString &key) const;
    // Runs one step on the window: "click <radio or button>", "text <edit> <digits>" (typed, then the
    // field left), "tab <tab widget> <index>", "check <box> 0|1".
    void act(SettingDialog &window, const QString &step);
    // Returns null after a warning when no child has that name. Callers either QVERIFY the pointer
    // or use it directly, so a wrong name shows as a warning before the failure.
    template <typename T> T *child(SettingDialog &window, const QString &name)
    {
        T *widget = window.findChild<T *>(name);
        if (!widget)
            qWarning() << "no child" << name;
        return widget;
    }

    // Owns the temporary directories: the config locations, the record directory the updater
    // program writes its calls to, and the install key.
    std::unique_ptr<InstallTree> m_tree;
    // Every message the window showed through the runner, in order. Tests clear it before the
    // action whose messages they count.
    QList<Message> m_messages;
    // What the runner answers for the Confirm kind (the restart question). It stays Rejected
    // unless a test sets Accepted, so by default a save that asks for a restart is declined and no
    // reboot signal follows.
    int m_restartAnswer = QDialog::Rejected;
    // One entry per update prompt shown, holding the clear-data flag the window passed.
    QList<bool> m_updatePrompts;
    // The answer every update prompt gets: Accepted starts the updater a second time with the
    // update call.
    int m_updateAnswer = QDialog::Rejected;
    // Receives https URLs through QDesktopServices::setUrlHandler, so the support links open
    // nothing outside the test.
    UrlCatcher m_urls;
};

void TestSettingDialog::initTestCase()
{
    // updateCheck renames this file away for its "missing" row and back afterwards, so it must
    // exist at start.
    QVERIFY2(QFileInfo::exists(QCoreApplication::applicationDirPath() + "/OrvantaUpdater"),
             "the updater stand-in lies beside the test");
    m_tree = std::make_unique<InstallTree>();
    QVERIFY(m_tree->isValid());
    m_tree->declareHost(InstallTree::HostWithVirtualisation);
    m_tree->useTempDirHere();
    m_tree->writeInstallKey();
    const QProcessEnvironment env = m_tree->environment();
    // Copies the tree's config variables into this process, so the settings code reads and writes
    // where the tree says.
    for (const QString &name : {QStringLiteral("APPDATA"), QStringLiteral("LOCALAPPDATA"),
                                QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("XDG_CONFIG_DIRS")})
        qputenv(name.toLatin1(), QFile::encodeName(env.value(name)));
    // The updater program records its calls under this directory, in OrvantaUpdater.calls. init()
    // deletes that file and updateCheck reads it.
    qputenv("ORV_RECORD_DIR", QFile::encodeName(m_tree->recordDir()));
    // The update check's two minutes become 6 seconds (more in a slower build): long enough for the
    // updater stand-in to answer on a busy machine, short enough for the row that never answers.
    qputenv("ORV_TIMEOUT_SCALE", TestWaits::timeoutScale(0.05));
    // updateCheck opens the native user-scope store under these same two names to clear and read
    // IsUpdateCancel and LastCheckTime.
    QCoreApplication::setOrganizationName(QStringLiteral("Halvora"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));
    Global::vmName = QStringLiteral("Orvanta_5");
    // With 8 processors and 16384 MB, an empty file shows the ranges 1..8 and 1..16384, and memory
    // typed as 99999 is cut to 16384. init() restores both, because one row of
    // fieldsShowWhatIsStored sets them to 0.
    Global::systemInfo.hostCpuCount = 8;
    Global::systemInfo.memoryMB = 16384;
    // Events the window records are read back with storedEvents() and dropped by clearEvents() in
    // init().
    QVERIFY(ShellSupport::openEventStore());
    // Qt calls m_urls' open slot with each https URL instead of handing it to the desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "open");

    // Records every message. Only the Confirm kind gets m_restartAnswer; every other kind is
    // answered Accepted.
    SettingDialog::setMessageRunner([this](const QString &text, int kind, QWidget *) {
        m_messages.append({text, kind});
        return kind == static_cast<int>(DialogType::Confirm) ? m_restartAnswer : int(QDialog::Accepted);
    });
    // Records the clear-data flag of each update prompt and answers with m_updateAnswer.
    SettingDialog::setUpdatePromptRunner([this](bool clearData, QWidget *) {
        m_updatePrompts.append(clearData);
        return m_updateAnswer;
    });
}

void TestSettingDialog::init()
{
    // Deleting the file and then reloading leaves the model at its defaults, whatever the previous
    // row stored.
    QFile::remove(SettingModel::filePath());
    SettingModel::instance()->load(true);
    m_messages.clear();
    m_updatePrompts.clear();
    m_restartAnswer = QDialog::Rejected;
    m_updateAnswer = QDialog::Rejected;
    m_urls.urls.clear();
    // A global flag that a resolution change can set; clearing it keeps one row's change out of
    // the next.
    resolutionChangedFlag = false;
    Global::systemInfo.hostCpuCount = 8;
    Global::systemInfo.memoryMB = 16384;
    ShellSupport::clearEvents();
    // Removing the call record means updateCheck's comparison sees only the calls of its own row.
    QFile::remove(m_tree->recordDir() + QStringLiteral("/OrvantaUpdater.calls"));
}

// Runs after every test. It makes the settings file writable again, so that a later store, save or
// deletion is not blocked by unwritableSettingsFile. It then waits until no modal dialog is left
// open.
void TestSettingDialog::cleanup()
{
    if (QFileInfo::exists(SettingModel::filePath()))
        ReadOnlyFiles::setReadOnly(SettingModel::filePath(), false);
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

void TestSettingDialog::store(const QVariantMap &values)
{
    QVERIFY(SettingModel::writeValues(values));
    SettingModel::instance()->load(true);
}

QVariant TestSettingDialog::stored(const QString &key) const
{
    QSettings file(SettingModel::filePath(), QSettings::IniFormat);
    return file.value(key);
}

// Loads before showing, so the first paint already has the file's values. Making the window active
// lets act() give focus to edits and see focus leave them, and lets key clicks on the window
// arrive.
std::unique_ptr<SettingDialog> TestSettingDialog::loadedWindow()
{
    auto window = std::make_unique<SettingDialog>();
    window->loadSettings();
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    return window;
}

// Splits the step on single spaces. f.value() gives an empty string for a missing part, so values
// given to a step cannot contain spaces.
void TestSettingDialog::act(SettingDialog &window, const QString &step)
{
    const QStringList f = step.split(QLatin1Char(' '));
    const QString verb = f.value(0);
    if (verb == QLatin1String("click")) {
        auto *button = child<QAbstractButton>(window, f.value(1));
        QVERIFY(button);
        // Clicks inside the button, 8 pixels from its left edge and halfway down.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(8, button->height() / 2));
    } else if (verb == QLatin1String("text")) {
        // Only DigitsEdit fields can be typed into this way; the shortcut edits are QLineEdits and
        // are not reached by this step.
        auto *edit = child<DigitsEdit>(window, f.value(1));
        QVERIFY(edit);
        // The preset tabs and buttons hide some fields; the user reaches them first.
        if (f.value(1).startsWith(QLatin1String("edit_width")) ||
            f.value(1) == QLatin1String("edit_height") || f.value(1) == QLatin1String("edit_dpi")) {
            // Picking index 1 of tab_dpi selects the custom resolution. That is why the "custom
            // resolution" save row finds Type 1 written.
            child<QTabWidget>(window, QStringLiteral("tab_setting"))->setCurrentIndex(1);
            child<QTabWidget>(window, QStringLiteral("tab_dpi"))->setCurrentIndex(1);
        }
        // Select all plus Backspace empties the field before typing. Moving focus to btn_close
        // makes the edit leave, and the tests read the corrected value right after act(): height
        // 700 reads back as 801 once the width is 800.
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, f.value(2));
        child<QPushButton>(window, QStringLiteral("btn_close"))->setFocus();
        QTRY_VERIFY(!edit->hasFocus());
    } else if (verb == QLatin1String("tab")) {
        auto *tabs = child<QTabWidget>(window, f.value(1));
        QVERIFY(tabs);
        tabs->setCurrentIndex(f.value(2).toInt());
    } else if (verb == QLatin1String("check")) {
        auto *box = child<QCheckBox>(window, f.value(1));
        QVERIFY(box);
        // Clicks only when the box differs from the wanted state, so "check box 1" leaves a
        // checked box alone.
        if (box->isChecked() != (f.value(2) == QLatin1String("1")))
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
    } else {
        // QFAIL leaves this helper at once; the calling test still fails.
        QFAIL(qPrintable("unknown step " + step));
    }
}

// A line whose first word is not one of the five kinds is a field name followed by that field's
// full text. The text may contain spaces, as in "edit_boss_key Ctrl + Alt + X", and is compared
// with section(' ', 1).
void TestSettingDialog::fieldsShowWhatIsStored_data()
{
    QTest::addColumn<QVariantMap>("file");
    QTest::addColumn<int>("hostCpus");
    QTest::addColumn<QStringList>("expected"); // "<object> <value>": checked radio, text, range, tab index

    // The defaults a window shows over no file, with 8 processors on the host.
    QTest::newRow("nothing stored") << QVariantMap() << 8
                                    << QStringList{"radio radio_mid",
                                                   "edit_cpu 2",
                                                   "edit_memory 2048",
                                                   "readonly edit_cpu 1",
                                                   "range edit_cpu 1 8",
                                                   "range edit_memory 1 16384",
                                                   "tab tab_render 1",
                                                   "check check_fps 1",
                                                   "tab tab_dpi 0",
                                                   "radio radio_dpi_mid",
                                                   "edit_width 720",
                                                   "edit_height 1280",
                                                   "edit_dpi 320",
                                                   "range edit_width 50 1440",
                                                   "range edit_height 51 2560",
                                                   "range edit_dpi 120 640",
                                                   "edit_boss_key Ctrl + Alt + X",
                                                   "edit_return_key Esc",
                                                   "edit_home_key Home",
                                                   "edit_menu_key PaUp",
                                                   "edit_keyboard_key Ctrl + 1",
                                                   "check check_open_hot_key 1",
                                                   "check check_slient 1"};
    // On a host with 4 processors the processor range becomes 1..4. Level 3 leaves the processor
    // field writable (readonly 0), render "dx" selects render tab 0, and resolution Type 1 selects
    // tab_dpi 1.
    QTest::newRow("custom performance, dx, custom resolution, keys off")
        << QVariantMap{{"Orvanta/Performance/Level", 3},         {"Orvanta/Performance/CPUCoresCount", "3"},
                       {"Orvanta/Performance/RAMSize", "3000"},  {"Orvanta/Performance/RenderMode", "dx"},
                       {"Orvanta/Performance/IsShowFPS", false}, {"Orvanta/Resolution/Type", 1},
                       {"Orvanta/Resolution/width", 600},        {"Orvanta/Resolution/height", 1000},
                       {"Orvanta/Resolution/DPI", 200},          {"Orvanta/Shortcuts/BossKeyIsEnable", false},
                       {"Orvanta/Shortcuts/MenuKey", "F5"},      {"Orvanta/Shortcuts/IsEnable", false},
                       {"Orvanta/Shortcuts/IsSilent", false}}
        << 4 << QStringList{"radio radio_cus",        "edit_cpu 3",
                            "edit_memory 3000",       "readonly edit_cpu 0",
                            "range edit_cpu 1 4",     "tab tab_render 0",
                            "check check_fps 0",      "tab tab_dpi 1",
                            "radio radio_dpi_mid",    "edit_width 600",
                            "edit_height 1000",       "edit_dpi 200",
                            "check check_boss_key 0", "check check_return_key 1",
                            "edit_menu_key F5",       "check check_open_hot_key 0",
                            "check check_slient 0"};
    // Width 540, height 960 and DPI 240 select the low resolution radio and tab_dpi 0.
    QTest::newRow("low, 540 preset") << QVariantMap{{"Orvanta/Performance/Level", 0},
                                                    {"Orvanta/Resolution/width", 540},
                                                    {"Orvanta/Resolution/height", 960},
                                                    {"Orvanta/Resolution/DPI", 240}}
                                     << 8
                                     << QStringList{"radio radio_low", "edit_cpu 1", "edit_memory 1024",
                                                    "tab tab_dpi 0", "radio radio_dpi_low"};
    // Width 1080 and height 1920 select the high resolution radio with no DPI stored.
    QTest::newRow("high, 1080 preset")
        << QVariantMap{{"Orvanta/Performance/Level", 2},
                       {"Orvanta/Resolution/width", 1080},
                       {"Orvanta/Resolution/height", 1920}}
        << 8 << QStringList{"radio radio_high", "edit_cpu 4", "radio radio_dpi_high"};
    // Stored level 7 shows the mid radio and mid's 2 processors.
    QTest::newRow("unknown level counts as mid")
        << QVariantMap{{"Orvanta/Performance/Level", 7}} << 8 << QStringList{"radio radio_mid", "edit_cpu 2"};
    // Host counts not measured yet: the ranges still start at 1.
    QTest::newRow("host counts unknown") << QVariantMap() << 0 << QStringList{"range edit_cpu 1 1"};
}

// An empty map leaves the file absent, since init() deleted it, so the window reads defaults.
void TestSettingDialog::fieldsShowWhatIsStored()
{
    QFETCH(QVariantMap, file);
    QFETCH(int, hostCpus);
    QFETCH(QStringList, expected);
    if (!file.isEmpty())
        store(file);
    Global::systemInfo.hostCpuCount = hostCpus;
    // Memory is zeroed only together with processors, matching the "host counts unknown" row.
    // init() puts both back for the next row.
    if (hostCpus == 0)
        Global::systemInfo.memoryMB = 0;
    auto window = loadedWindow();
    for (const QString &line : expected) {
        const QStringList f = line.split(QLatin1Char(' '));
        const QString kind = f.at(0);
        if (kind == QLatin1String("radio")) {
            auto *radio = child<QRadioButton>(*window, f.at(1));
            QVERIFY2(radio && radio->isChecked(), qPrintable(line));
        } else if (kind == QLatin1String("tab")) {
            QCOMPARE(child<QTabWidget>(*window, f.at(1))->currentIndex(), f.at(2).toInt());
        } else if (kind == QLatin1String("check")) {
            QVERIFY2(child<QCheckBox>(*window, f.at(1))->isChecked() == (f.at(2) == QLatin1String("1")),
                     qPrintable(line));
        } else if (kind == QLatin1String("range")) {
            auto *edit = child<DigitsEdit>(*window, f.at(1));
            QCOMPARE(edit->minimum(), f.at(2).toInt());
            QCOMPARE(edit->maximum(), f.at(3).toInt());
        } else if (kind == QLatin1String("readonly")) {
            QCOMPARE(child<QLineEdit>(*window, f.at(1))->isReadOnly(), f.at(2) == QLatin1String("1"));
        } else {
            // Any other first word is a line edit's object name, and its text is everything after
            // the first space.
            QCOMPARE(child<QLineEdit>(*window, kind)->text(), line.section(QLatin1Char(' '), 1));
        }
    }
}

// written lists only the keys checked after the save; keys not listed may hold anything.
void TestSettingDialog::saveWritesAndDecidesRestart_data()
{
    QTest::addColumn<QVariantMap>("file");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("restart");
    QTest::addColumn<QVariantMap>("written");

    const QVariantMap nothing;
    // Even with no change and no file beforehand, the save writes every default value and reports
    // success without a restart.
    QTest::newRow("no change") << nothing << QStringList() << false
                               << QVariantMap{{"Orvanta/Performance/Level", 1},
                                              {"Orvanta/Performance/CPUCoresCount", "2"},
                                              {"Orvanta/Performance/RAMSize", "2048"},
                                              {"Orvanta/Performance/RenderMode", "gl"},
                                              {"Orvanta/Performance/IsShowFPS", true},
                                              {"Orvanta/Resolution/Type", 0},
                                              {"Orvanta/Resolution/width", 720},
                                              {"Orvanta/Resolution/height", 1280},
                                              {"Orvanta/Resolution/DPI", 320},
                                              {"Orvanta/Shortcuts/BossKey", "Ctrl + Alt + X"},
                                              {"Orvanta/Shortcuts/IsEnable", true}};
    // The high preset writes level 2 with 4 processors and 4096 MB, and asks for a restart.
    QTest::newRow("preset high") << nothing << QStringList{"click radio_high"} << true
                                 << QVariantMap{{"Orvanta/Performance/Level", 2},
                                                {"Orvanta/Performance/CPUCoresCount", "4"},
                                                {"Orvanta/Performance/RAMSize", "4096"}};
    QTest::newRow("render dx") << nothing << QStringList{"tab tab_render 0"} << true
                               << QVariantMap{{"Orvanta/Performance/RenderMode", "dx"}};
    // These three switches are written without a restart question.
    QTest::newRow("frame rate and switches need no restart")
        << nothing << QStringList{"check check_fps 0", "check check_home_key 0", "check check_slient 0"}
        << false
        << QVariantMap{{"Orvanta/Performance/IsShowFPS", false},
                       {"Orvanta/Shortcuts/HomeKeyIsEnable", false},
                       {"Orvanta/Shortcuts/IsSilent", false}};
    // The 1080 preset writes Type 0, 1080 x 1920, at DPI 480.
    QTest::newRow("preset 1080") << nothing << QStringList{"tab tab_setting 1", "click radio_dpi_high"}
                                 << true
                                 << QVariantMap{{"Orvanta/Resolution/Type", 0},
                                                {"Orvanta/Resolution/width", 1080},
                                                {"Orvanta/Resolution/height", 1920},
                                                {"Orvanta/Resolution/DPI", 480}};
    // Switching to custom without editing writes Type 1 with the preset's width 720. The
    // resolution itself is unchanged, so no restart is asked.
    QTest::newRow("custom equal to the preset: type only")
        << nothing << QStringList{"tab tab_setting 1", "tab tab_dpi 1"} << false
        << QVariantMap{{"Orvanta/Resolution/Type", 1}, {"Orvanta/Resolution/width", 720}};
    // Only width and DPI are typed; the height keeps 1280 and is written too.
    QTest::newRow("custom resolution")
        << nothing << QStringList{"text edit_width 800", "text edit_dpi 240"} << true
        << QVariantMap{{"Orvanta/Resolution/Type", 1},
                       {"Orvanta/Resolution/width", 800},
                       {"Orvanta/Resolution/height", 1280},
                       {"Orvanta/Resolution/DPI", 240}};
    // 9999 is above the DPI range 120..640, so 640 is written.
    QTest::newRow("dpi brought into range") << nothing << QStringList{"text edit_dpi 9999"} << true
                                            << QVariantMap{{"Orvanta/Resolution/DPI", 640}};
    // A stored custom level with 3 processors and 3000 MB, shared by the rows that follow.
    const QVariantMap custom{{"Orvanta/Performance/Level", 3},
                             {"Orvanta/Performance/CPUCoresCount", "3"},
                             {"Orvanta/Performance/RAMSize", "3000"}};
    QTest::newRow("custom unchanged")
        << custom << QStringList() << false
        << QVariantMap{{"Orvanta/Performance/Level", 3}, {"Orvanta/Performance/CPUCoresCount", "3"}};
    QTest::newRow("custom processors")
        << custom << QStringList{"text edit_cpu 5"} << true
        << QVariantMap{{"Orvanta/Performance/CPUCoresCount", "5"}, {"Orvanta/Performance/RAMSize", "3000"}};
    // 99999 MB is above the host's 16384, so 16384 is written and a restart is asked.
    QTest::newRow("custom memory above the host's") << custom << QStringList{"text edit_memory 99999"} << true
                                                    << QVariantMap{{"Orvanta/Performance/RAMSize", "16384"}};
    // Stored more processors than the host now has: the field is brought into range before it is
    // compared and written.
    QTest::newRow("stored count above the host's")
        << QVariantMap{{"Orvanta/Performance/Level", 3},
                       {"Orvanta/Performance/CPUCoresCount", "32"},
                       {"Orvanta/Performance/RAMSize", "3000"}}
        << QStringList() << true << QVariantMap{{"Orvanta/Performance/CPUCoresCount", "8"}};
    // Customizing after the mid preset starts from mid's 2048 MB, and only the processors change,
    // to 6.
    QTest::newRow("customize after a preset")
        << nothing << QStringList{"click radio_cus", "text edit_cpu 6"} << true
        << QVariantMap{{"Orvanta/Performance/Level", 3},
                       {"Orvanta/Performance/CPUCoresCount", "6"},
                       {"Orvanta/Performance/RAMSize", "2048"}};
}

// Applies the row's steps, saves once, and checks the one message, its kind and the written keys.
void TestSettingDialog::saveWritesAndDecidesRestart()
{
    QFETCH(QVariantMap, file);
    QFETCH(QStringList, steps);
    QFETCH(bool, restart);
    QFETCH(QVariantMap, written);
    if (!file.isEmpty())
        store(file);
    auto window = loadedWindow();
    for (const QString &step : steps)
        act(*window, step);
    // Steps such as switching the render tab show messages of their own. Clearing here leaves only
    // the save's message to count.
    m_messages.clear();
    // m_restartAnswer is still Rejected from init(), so a restart question is declined and reboot
    // stays at 0.
    QSignalSpy reboot(window.get(), &SettingDialog::reboot);
    act(*window, QStringLiteral("click btn_save"));
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.at(0).text,
             restart ? QStringLiteral("setting_restart") : QStringLiteral("setting_succeed"));
    QCOMPARE(m_messages.at(0).kind, restart ? 11 : 12);
    QCOMPARE(reboot.count(), 0); // declined
    // Compares string forms, because QSettings reads INI values back as strings: a stored 2 reads
    // "2", true reads "true".
    for (auto it = written.cbegin(); it != written.cend(); ++it)
        QVERIFY2(stored(it.key()).toString() == it.value().toString(),
                 qPrintable(it.key() + " = " + stored(it.key()).toString()));
}

// Width 800 gives the height the range 801..2560. Height 700 is raised to 801, and the width's
// maximum then becomes 800. Height 2000 gives the width back its full range, 50..1440.
void TestSettingDialog::widthAndHeightRangesFollowEachOther()
{
    auto window = loadedWindow();
    act(*window, QStringLiteral("text edit_width 800"));
    QCOMPARE(child<DigitsEdit>(*window, "edit_height")->minimum(), 801);
    QCOMPARE(child<DigitsEdit>(*window, "edit_height")->maximum(), 2560);
    act(*window, QStringLiteral("text edit_height 700"));
    // The height first comes into its range (801), then narrows the width's.
    QCOMPARE(child<DigitsEdit>(*window, "edit_height")->text(), QStringLiteral("801"));
    QCOMPARE(child<DigitsEdit>(*window, "edit_width")->maximum(), 800);
    act(*window, QStringLiteral("text edit_height 2000"));
    QCOMPARE(child<DigitsEdit>(*window, "edit_width")->minimum(), 50);
    QCOMPARE(child<DigitsEdit>(*window, "edit_width")->maximum(), 1440);
}

// Stored level low with 3 processors and 3072 MB. Typing 7 in custom, then picking mid, shows
// mid's read-only 2. Picking custom again shows the stored 3 and 3072, not the unsaved 7.
void TestSettingDialog::customizeShowsStoredValues()
{
    store({{"Orvanta/Performance/Level", 0},
           {"Orvanta/Performance/CPUCoresCount", "3"},
           {"Orvanta/Performance/RAMSize", "3072"}});
    auto window = loadedWindow();
    act(*window, QStringLiteral("click radio_cus"));
    act(*window, QStringLiteral("text edit_cpu 7"));
    act(*window, QStringLiteral("click radio_mid"));
    QCOMPARE(child<QLineEdit>(*window, "edit_cpu")->text(), QStringLiteral("2"));
    QVERIFY(child<QLineEdit>(*window, "edit_cpu")->isReadOnly());
    act(*window, QStringLiteral("click radio_cus"));
    QCOMPARE(child<QLineEdit>(*window, "edit_cpu")->text(), QStringLiteral("3"));
    QCOMPARE(child<QLineEdit>(*window, "edit_memory")->text(), QStringLiteral("3072"));
    QVERIFY(!child<QLineEdit>(*window, "edit_cpu")->isReadOnly());
}

void TestSettingDialog::restartConfirmedOrDeclined_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("confirmed") << true;
    QTest::newRow("declined") << false;
}

// The low preset plus turning off the FPS box, saved, with the restart question answered per row.
void TestSettingDialog::restartConfirmedOrDeclined()
{
    QFETCH(bool, confirm);
    auto window = loadedWindow();
    m_restartAnswer = confirm ? QDialog::Accepted : QDialog::Rejected;
    act(*window, QStringLiteral("click radio_low"));
    act(*window, QStringLiteral("check check_fps 0"));
    QSignalSpy reboot(window.get(), &SettingDialog::reboot);
    QSignalSpy fps(window.get(), &SettingDialog::update_fps_status);
    act(*window, QStringLiteral("click btn_save"));
    // The level is written before the question, so it is 0 whether the restart is confirmed or
    // not.
    QCOMPARE(stored("Orvanta/Performance/Level").toInt(), 0);
    // A confirmed restart emits reboot and hides the window without an FPS signal. A declined one
    // keeps the window open and sends the FPS state, false.
    QCOMPARE(reboot.count(), confirm ? 1 : 0);
    QCOMPARE(window->isVisible(), !confirm);
    QCOMPARE(fps.count(), confirm ? 0 : 1);
    if (!confirm) {
        QCOMPARE(fps.at(0).at(0).toBool(), false);
        // The model holds what was saved; the machine keeps its settings until the next start.
        QCOMPARE(SettingModel::instance()->performance()->level(), SettingPerformanceData::Low);
    }
}

// A save and a reset against a read-only settings file must both fail with a message and change
// nothing.
void TestSettingDialog::unwritableSettingsFile()
{
    store({{"Orvanta/Performance/Level", 1}});
    // The file's bytes before the attempt, compared byte for byte after the failed save.
    const QByteArray before = [] {
        QFile f(SettingModel::filePath());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    if (!ReadOnlyFiles::setReadOnly(SettingModel::filePath(), true))
        QSKIP("the file system here cannot make a file unwritable for this user");
    auto window = loadedWindow();
    // Accepted means a restart question, if one were asked, would be answered yes. The test still
    // expects no reboot.
    m_restartAnswer = QDialog::Accepted;
    act(*window, QStringLiteral("click radio_high"));
    QSignalSpy reboot(window.get(), &SettingDialog::reboot);
    QSignalSpy fps(window.get(), &SettingDialog::update_fps_status);
    act(*window, QStringLiteral("click btn_save"));
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.at(0).text, QStringLiteral("setting_write_failed"));
    QCOMPARE(reboot.count(), 0);
    QCOMPARE(fps.count(), 0);
    QVERIFY(window->isVisible());
    QFile f(SettingModel::filePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    // The stored level 1 still reads as Mid in the model, so the failed save did not reach the
    // model either.
    QCOMPARE(SettingModel::instance()->performance()->level(), SettingPerformanceData::Mid);

    // The reset is refused the same way.
    m_messages.clear();
    act(*window, QStringLiteral("click btn_reset"));
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.at(0).text, QStringLiteral("setting_write_failed"));
    QCOMPARE(reboot.count(), 0);
}

// Non-default keys and a disabled boss key are stored, and all shortcuts are switched off before
// the reset.
void TestSettingDialog::resetRestoresDefaults()
{
    store({{"Orvanta/Performance/Level", 1},
           {"Orvanta/Performance/IsShowFPS", true},
           {"Orvanta/Shortcuts/HomeKey", "F6"},
           {"Orvanta/Shortcuts/MenuKey", "F7"},
           {"Orvanta/Shortcuts/BossKeyIsEnable", false}});
    auto window = loadedWindow();
    act(*window, QStringLiteral("check check_open_hot_key 0"));
    QSignalSpy fps(window.get(), &SettingDialog::update_fps_status);
    act(*window, QStringLiteral("click btn_reset"));
    // Performance, render and resolution already at the reset values: no restart question.
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.at(0).text, QStringLiteral("setting_reset_succeed"));
    QCOMPARE(fps.count(), 1);
    QCOMPARE(fps.at(0).at(0).toBool(), false);
    const QVariantMap expected{{"Orvanta/Performance/IsShowFPS", false},
                               {"Orvanta/Performance/RenderMode", "gl"},
                               {"Orvanta/Shortcuts/HomeKey", "Home"},
                               {"Orvanta/Shortcuts/MenuKey", "PaUp"},
                               {"Orvanta/Shortcuts/BossKey", "Ctrl + Alt + X"},
                               {"Orvanta/Shortcuts/BossKeyIsEnable", true},
                               {"Orvanta/Shortcuts/IsEnable", true}};
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(stored(it.key()).toString() == it.value().toString(), qPrintable(it.key()));
    QCOMPARE(SettingModel::instance()->shortcuts()->homeKey(), QStringLiteral("Home"));
    // The taken keys are the five fields' texts.
    QStringList keys = window->shortcutKeys();
    keys.sort();
    QCOMPARE(keys, (QStringList{"Ctrl + 1", "Ctrl + Alt + X", "Esc", "Home", "PaUp"}));

    // From dx, the reset asks for the restart.
    act(*window, QStringLiteral("tab tab_render 0"));
    // Saving dx asks for a restart, which Rejected declines. The messages are cleared afterwards,
    // so only the reset's message is counted.
    act(*window, QStringLiteral("click btn_save"));
    m_messages.clear();
    // The reset returns the render mode from dx to gl, so this time it asks for the restart and
    // writes gl.
    act(*window, QStringLiteral("click btn_reset"));
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.at(0).text, QStringLiteral("setting_restart"));
    QCOMPARE(stored("Orvanta/Performance/RenderMode").toString(), QStringLiteral("gl"));
}

// Three render switches (0, 1, 0) give two messages, the second being "setting_dx_click" with kind
// 12, and the tab stays at 0. Four switches of the main tabs give three stored events.
void TestSettingDialog::renderSwitchAndTabReports()
{
    auto window = loadedWindow();
    act(*window, QStringLiteral("tab tab_render 0"));
    act(*window, QStringLiteral("tab tab_render 1"));
    act(*window, QStringLiteral("tab tab_render 0"));
    QCOMPARE(m_messages.size(), 2);
    QCOMPARE(m_messages.at(1).text, QStringLiteral("setting_dx_click"));
    QCOMPARE(m_messages.at(1).kind, 12);
    QCOMPARE(child<QTabWidget>(*window, "tab_render")->currentIndex(), 0);
    for (int index : {1, 2, 3, 0})
        act(*window, QStringLiteral("tab tab_setting %1").arg(index));
    QCOMPARE(ShellSupport::storedEvents(), (QStringList{"2101", "2102", "2100"}));
}

// Escape typed into a shortcut edit is recorded as the key "Esc", which is also that field's
// default text.
void TestSettingDialog::escapeClosesUnlessAShortcutIsRecorded()
{
    auto window = loadedWindow();
    // Escape in a shortcut edit is the key being recorded: the window stays.
    auto *edit = window->findChild<QLineEdit *>(QStringLiteral("edit_return_key"));
    QVERIFY(edit);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Escape);
    // Gives any queued close a chance to run before visibility is checked.
    QTest::qWait(50);
    QVERIFY(window->isVisible());
    QCOMPARE(edit->text(), QStringLiteral("Esc"));
    // Elsewhere it closes the window as the back button does; unsaved changes stay in the controls.
    act(*window, QStringLiteral("click radio_high"));
    // Escape elsewhere hides the window. Showing it again still has radio_high checked, so hiding
    // kept the unsaved controls.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTRY_VERIFY(!window->isVisible());
    window->show();
    QVERIFY(child<QRadioButton>(*window, "radio_high")->isChecked());
    act(*window, QStringLiteral("click btn_close"));
    QVERIFY(!window->isVisible());
    // Neither close saved, so the file init() deleted is still absent.
    QVERIFY(!QFileInfo::exists(SettingModel::filePath()));
}

// The "missing" row moves the program away. Every other value, including "crash" and "hang",
// reaches the program through the environment variable.
void TestSettingDialog::updateCheck_data()
{
    QTest::addColumn<QString>("answer"); // ORV_UPDATER_EXIT_fromOrvantaToCheck; "missing": no updater
    QTest::addColumn<bool>("acceptUpdate");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QList<bool>>("prompts"); // clear-data flags of the update dialogs shown
    QTest::addColumn<bool>("updaterStarted");

    // Rows 0 and 9 show "lasest version" with no prompt. Rows 2 and 6 prompt without clearing, and
    // row 4 prompts with clearing. Only an accepted prompt starts the updater again.
    QTest::newRow("latest") << "0" << false << "lasest version" << QList<bool>() << false;
    QTest::newRow("other bits") << "9" << false << "lasest version" << QList<bool>() << false;
    QTest::newRow("update, declined") << "2" << false << "" << QList<bool>{false} << false;
    QTest::newRow("update, accepted") << "2" << true << "" << QList<bool>{false} << true;
    QTest::newRow("update with data clearing") << "4" << true << "" << QList<bool>{true} << true;
    QTest::newRow("both bits: 2 wins") << "6" << false << "" << QList<bool>{false} << false;
    QTest::newRow("updater missing") << "missing" << false << "check_update_failed" << QList<bool>() << false;
    QTest::newRow("updater crashes") << "crash" << false << "check_update_failed" << QList<bool>() << false;
    QTest::newRow("no answer in time") << "hang" << false << "check_update_failed" << QList<bool>() << false;
}

void TestSettingDialog::updateCheck()
{
    QFETCH(QString, answer);
    QFETCH(bool, acceptUpdate);
    QFETCH(QString, message);
    QFETCH(QList<bool>, prompts);
    QFETCH(bool, updaterStarted);
    const QString updater = QCoreApplication::applicationDirPath() + QStringLiteral("/OrvantaUpdater");
    // Renamed before the click and renamed back right after it, so later rows find the program
    // again.
    if (answer == QLatin1String("missing"))
        QVERIFY(QFile::rename(updater, updater + QStringLiteral(".away")));
    else
        qputenv("ORV_UPDATER_EXIT_fromOrvantaToCheck", answer.toLatin1());
    m_updateAnswer = acceptUpdate ? QDialog::Accepted : QDialog::Rejected;
    // Clearing IsUpdateCancel and LastCheckTime means anything read afterwards was written by this
    // check.
    QSettings userKey(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Halvora"),
                      QStringLiteral("Orvanta"));
    userKey.remove(QStringLiteral("IsUpdateCancel"));
    userKey.remove(QStringLiteral("LastCheckTime"));
    userKey.sync();

    auto window = loadedWindow();
    // Whole seconds taken before the click, so a LastCheckTime written during the check is at
    // least this value.
    const quint32 before = static_cast<quint32>(QDateTime::currentSecsSinceEpoch());
    act(*window, QStringLiteral("click btn_chenk_update"));
    if (answer == QLatin1String("missing"))
        QVERIFY(QFile::rename(updater + QStringLiteral(".away"), updater));
    // The variable is unset right after the click. The test relies on the check having started the
    // program within that click, while the variable was set.
    qunsetenv("ORV_UPDATER_EXIT_fromOrvantaToCheck");

    QCOMPARE(m_messages.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QCOMPARE(m_messages.at(0).text, message);
    QCOMPARE(m_updatePrompts, prompts);
    // Every row records the event 2013, whatever the answer, including the missing and failing
    // programs.
    QCOMPARE(ShellSupport::storedEvents(), QStringList{QStringLiteral("2013")});

    // Expects the check call for every row but "missing", and the update call only when an
    // accepted prompt started the program.
    QList<QStringList> expectedCalls;
    if (answer != QLatin1String("missing"))
        expectedCalls << QStringList{QStringLiteral("fromOrvantaToCheck")};
    if (updaterStarted)
        expectedCalls << QStringList{QStringLiteral("fromOrvantaToUpdate")};
    const QString calls = m_tree->recordDir() + QStringLiteral("/OrvantaUpdater.calls");
    // Retried, because the program writes its record from its own process.
    QTRY_COMPARE(readRecordedCalls(calls), expectedCalls);

    userKey.sync();
    // With no prompt the key stays absent. After a prompt it holds true when declined, with
    // LastCheckTime set; it holds false when accepted.
    if (prompts.isEmpty()) {
        QVERIFY(!userKey.contains(QStringLiteral("IsUpdateCancel")));
    } else {
        QCOMPARE(userKey.value(QStringLiteral("IsUpdateCancel")).toBool(), !acceptUpdate);
        if (!acceptUpdate)
            QVERIFY(userKey.value(QStringLiteral("LastCheckTime")).toUInt() >= before);
    }
}

// Index 3 is the about tab. Each button opens one https URL through m_urls, and the second URL
// carries the query items _wv and k.
void TestSettingDialog::supportLinks()
{
    auto window = loadedWindow();
    act(*window, QStringLiteral("tab tab_setting 3"));
    act(*window, QStringLiteral("click btn_weibo"));
    act(*window, QStringLiteral("click btn_qq"));
    QCOMPARE(m_urls.urls.size(), 2);
    const QUrlQuery query(m_urls.urls.at(1));
    QVERIFY(query.hasQueryItem(QStringLiteral("_wv")));
    QVERIFY(query.hasQueryItem(QStringLiteral("k")));
}

// The optimize button is shown while the optional checks have not passed.
void TestSettingDialog::optimizeButtonFollowsTheOptionalChecks()
{
    Global::systemInfo.optionalChecksPassed = false;
    auto window = loadedWindow();
    auto *optimize = child<QPushButton>(*window, "btn_optimize");
    QVERIFY(optimize->isVisible());
    QWidget *runParent = nullptr;
    // The checks pass this time (what the check dialog records).
    SettingDialog::setOptimizeRunner([&runParent](QWidget *parent) {
        runParent = parent;
        Global::systemInfo.optionalChecksPassed = true;
    });
    QSignalSpy status(window.get(), &SettingDialog::update_optimize_btn_status);
    act(*window, QStringLiteral("click btn_optimize"));
    SettingDialog::setOptimizeRunner(nullptr);
    // The runner receives the window as its parent. Once the checks pass the button hides, the
    // status signal fires once, and the event "2000 source=1" is stored.
    QCOMPARE(runParent, static_cast<QWidget *>(window.get()));
    QVERIFY(!optimize->isVisible());
    QCOMPARE(status.count(), 1);
    QCOMPARE(ShellSupport::storedEvents(), QStringList{QStringLiteral("2000 source=1")});
    // Shown again at the next opening when the checks failed since.
    Global::systemInfo.optionalChecksPassed = false;
    // Hiding and showing runs the show-time check again, which shows the button now that the
    // checks fail.
    window->hide();
    window->show();
    QVERIFY(optimize->isVisible());
}

// The dispatcher opens the window modally. The whenModal callback inspects the window and closes
// it, so showDialog returns.
void TestSettingDialog::dispatcherOpensTheWindow()
{
    DialogControl control;
    control.initSettingDialog();
    SettingDialog *window = control.settingDialog();
    QSignalSpy quit(&control, &DialogControl::quitApp);
    for (bool onTop : {true, false}) {
        stayOnTopFlag = onTop;
        // Starts opposite to the expected value, so the comparison below fails if the callback
        // never ran.
        bool shownOnTop = !onTop;
        ShellSupport::whenModal([&](QWidget *dialog) {
            shownOnTop = dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            QCOMPARE(dialog, static_cast<QWidget *>(window));
            dialog->close();
        });
        control.showDialog(QString(), DialogType::Setting, nullptr,
                           onTop ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(shownOnTop, onTop);
    }
    // stayOnTopFlag is global and is set back so later tests see the default.
    stayOnTopFlag = false;
    // One event per opening, with source 1 for the on-top call and 0 for the other.
    QCOMPARE(ShellSupport::storedEvents(), (QStringList{"2001 source=1", "2001 source=0"}));

    // A confirmed restart becomes the dispatcher's quit with restart.
    m_restartAnswer = QDialog::Accepted;
    // Inside the modal window: high preset, then save. m_restartAnswer is Accepted, so the restart
    // is confirmed.
    ShellSupport::whenModal([&](QWidget *dialog) {
        QTest::mouseClick(dialog->findChild<QRadioButton *>(QStringLiteral("radio_high")), Qt::LeftButton,
                          Qt::NoModifier, QPoint(8, 8));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btn_save")), Qt::LeftButton);
    });
    control.showDialog(QString(), DialogType::Setting, nullptr, QStringLiteral("0"));
    // The confirmed restart reaches the dispatcher as a single quitApp(true).
    QCOMPARE(quit.count(), 1);
    QCOMPARE(quit.at(0).at(0).toBool(), true);
}

// Saves one picture per main tab and checks sizes and pixel colours of the drawn window.
void TestSettingDialog::screenshotsOfEachTab()
{
    auto window = loadedWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Names in tab_setting index order, used in the picture file names.
    const char *names[] = {"performance", "resolution", "hotkey", "about"};
    auto *tabs = child<QTabWidget>(*window, "tab_setting");
    for (int index = 0; index < 4; ++index) {
        act(*window, QStringLiteral("tab tab_setting %1").arg(index));
        // Lets the tab switch paint before the grab.
        QTest::qWait(50);
        const QImage shot = window->grab().toImage();
        QCOMPARE(shot.size(), QSize(740, 680));
        QVERIFY(shot.save(
            TestArtefacts::path(QStringLiteral("settings-%1.png").arg(QLatin1String(names[index])))));
        // The current tab is the blue one of the left bar, the others are not.
        for (int tab = 0; tab < 4; ++tab) {
            const QRect r = tabs->tabBar()->tabRect(tab);
            // Samples each tab 6 pixels in from its left edge, at half height, in window
            // coordinates.
            const QPoint left = tabs->tabBar()->mapTo(window.get(), QPoint(r.left() + 6, r.center().y()));
            // Checks both sides: the current tab has this blue, and every other tab does not.
            QCOMPARE(shot.pixel(left) == qRgb(0x01, 0x90, 0xff), tab == index);
        }
        if (index == 1) {
            // The Phone/Custom switch stands 120 pixels into its place, the chosen "Phone" segment in
            // grey, nothing of it at the left.
            auto *dpi = child<QTabWidget>(*window, "tab_dpi");
            const QPoint origin = dpi->mapTo(window.get(), QPoint(0, 0));
            QCOMPARE(dpi->tabBar()->x(), 120);
            // Relative to tab_dpi's origin at y 21: x 128 is the chosen segment, x 228 the other
            // one. x 60, left of the bar at 120, must be neither colour.
            QCOMPARE(QColor(shot.pixel(origin + QPoint(120 + 8, 21))).name(), QStringLiteral("#7a7d8e"));
            QCOMPARE(QColor(shot.pixel(origin + QPoint(220 + 8, 21))).name(), QStringLiteral("#2d3037"));
            QVERIFY(QColor(shot.pixel(origin + QPoint(60, 21))).name() != QStringLiteral("#7a7d8e"));
            QVERIFY(QColor(shot.pixel(origin + QPoint(60, 21))).name() != QStringLiteral("#2d3037"));
        }
    }
    // The tabs sit in a vertical bar on the left, each 201 x 64.
    QCOMPARE(tabs->tabPosition(), QTabWidget::West);
    QCOMPARE(tabs->tabBar()->tabRect(1).size(), QSize(201, 64));
}

// QTEST_MAIN creates the QApplication that the widgets and the modal dialogs need.
QTEST_MAIN(TestSettingDialog)
#include "tst_settingdialog.moc"

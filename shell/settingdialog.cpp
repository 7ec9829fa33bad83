/*
 * Runs the settings window with tabs for performance, resolution, shortcuts and updates.
 * loadSettings fills the controls from SettingModel. Save and reset both go through saveAndReport:
 * clamp the digit fields, compare the controls with the still-loaded model to decide whether a
 * restart is needed, write one map of keys through SettingModel::writeValues, then reload the
 * model and either ask for a restart or report success. The message, optimize and update-prompt
 * dialogs can be replaced through static runners that every instance shares, and the tab bar is
 * drawn by one shared proxy style with fixed-size tabs.
 */
#include "settingdialog.h"

#include "commondialog.h"
#include "datareportengine.h"
#include "dialogtype.h"
#include "digitsedit.h"
#include "global.h"
#include "processrunner.h"
#include "reportevents.h"
#include "settingmodel.h"
#include "shortlineedit.h"
#include "timeoutscale.h"
#include "ui_settingdialog.h"
#include "updatedialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>

namespace {

// The support pages of the about tab.
const char *const kQqUrl = "https://qm.qq.com/cgi-bin/qm/qr?_wv=1027&k=HalvoraOrvantaPlayers";
const char *const kWeiboUrl = "https://weibo.com/halvoraorvanta";

// How long the update check may run: 120000 ms, that is two minutes, before TimeoutScale adjusts
// it; the updater is killed once the wait runs out.
constexpr int kUpdateCheckWaitMs = 120000;
constexpr const char *kUpdaterName = "OrvantaUpdater";

// Each runner lives in a function-local static, so a setter's assignment reaches every dialog,
// including ones already open. Each runner is empty until it is set, and callers test it before
// calling.
std::function<void(QWidget *)> &optimizeRunner()
{
    // An empty optimize runner makes the optimize button only report the event and refresh its own
    // visibility.
    static std::function<void(QWidget *)> runner;
    return runner;
}

// When set, this runner replaces the CommonDialog in runMessage. It receives the text, the dialog
// kind and the dialog as parent, and its result is returned as the dialog's exec result would be.
std::function<int(const QString &, int, QWidget *)> &messageRunner()
{
    static std::function<int(const QString &, int, QWidget *)> runner;
    return runner;
}

// Receives whether data is to be cleared, and returns a dialog code that promptUpdate compares
// with QDialog::Accepted.
std::function<int(bool, QWidget *)> &updatePromptRunner()
{
    static std::function<int(bool, QWidget *)> runner;
    return runner;
}

// The CPU and memory fields show white text while the custom level makes them editable, and grey
// text while they are read-only presets.
const char *const kEditableDigits =
    "QLineEdit { background-color: #2c2f36; color: white; font: 16px; border: 1px solid black; }";
const char *const kReadOnlyDigits =
    "QLineEdit { background-color: #2c2f36; color: #8c8c8c; font: 16px; border: 1px solid black; }";

// QString::toInt gives 0 for empty or non-numeric text, so a cleared field reads as 0.
int digits(const QLineEdit *edit)
{
    return edit->text().toInt();
}

} // namespace

// The QPointer goes back to null if the style is deleted, so the next call makes a fresh one
// instead of returning a dangling pointer.
SettingTabStyle *SettingTabStyle::instance()
{
    static QPointer<SettingTabStyle> style;
    if (!style) {
        style = new SettingTabStyle;
        // Lives as long as the application (a style cannot outlive the application's own).
        style->setParent(qApp);
    }
    return style;
}

// Every tab of a bar using this style gets the same 201 by 64 size, whatever its text; all other
// contents keep the base size.
QSize SettingTabStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                        const QWidget *widget) const
{
    QSize base = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_TabBarTab) {
        base.transpose();
        base = QSize(201, 64);
    }
    return base;
}

// The label is painted from a copy whose shape is RoundedNorth, so the text is drawn as on a top
// tab. A 1-pixel grey line along the tab rectangle's bottom edge separates the tabs. Options older
// than version 3 and every other element are drawn unchanged.
void SettingTabStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                  const QWidget *widget) const
{
    if (element == CE_TabBarTabLabel) {
        if (const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option)) {
            if (tab->version >= 3) {
                QStyleOptionTab copy(*tab);
                copy.shape = QTabBar::RoundedNorth;
                painter->save();
                painter->setPen(QPen(QColor(61, 66, 72), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
                painter->drawLine(copy.rect.bottomLeft(), copy.rect.bottomRight());
                painter->restore();
                QProxyStyle::drawControl(element, &copy, painter, widget);
                return;
            }
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

// The width and height edits keep each other's ranges so that the height always exceeds the width:
// a width of 720 moves the height's range to 721..2560, and a height change narrows the width
// through updateWidthRange.
SettingDialog::SettingDialog(QWidget *parent)
    : FuncBaseDialog(parent, 30, 43, 20, 44), ui(std::make_unique<Ui::SettingDialog>())
{
    ui->setupUi(this);
    ui->tab_setting->tabBar()->setStyle(SettingTabStyle::instance());
    connect(ui->edit_width, &DigitsEdit::text_changed, this,
            [this](int value) { ui->edit_height->setRange(value + 1, 2560); });
    connect(ui->edit_height, &DigitsEdit::text_changed, this, &SettingDialog::updateWidthRange);
    connect(ui->btn_close, &QPushButton::clicked, this, &QDialog::reject);
}

SettingDialog::~SettingDialog() = default;

// Replacing a runner affects every SettingDialog, because the storage is static.
void SettingDialog::setOptimizeRunner(std::function<void(QWidget *)> runner)
{
    optimizeRunner() = std::move(runner);
}

void SettingDialog::setMessageRunner(std::function<int(const QString &, int, QWidget *)> runner)
{
    messageRunner() = std::move(runner);
}

void SettingDialog::setUpdatePromptRunner(std::function<int(bool, QWidget *)> runner)
{
    updatePromptRunner() = std::move(runner);
}

// Returns the runner's result when one is set; otherwise it returns the modal CommonDialog's exec
// code.
int SettingDialog::runMessage(const QString &text, int kind)
{
    if (messageRunner())
        return messageRunner()(text, kind, this);
    CommonDialog dialog(text, kind, this);
    return dialog.exec();
}

void SettingDialog::keyPressEvent(QKeyEvent *e)
{
    // Escape closes the window, as the back button does. A shortcut edit that records Escape takes the
    // key itself (ShortLineEdit), so it never comes here then.
    FuncBaseDialog::keyPressEvent(e);
}

// The optimize button is refreshed on every show, because the optional checks may have passed
// since the last time the window was shown.
void SettingDialog::showEvent(QShowEvent *e)
{
    refreshOptimizeButton();
    FuncBaseDialog::showEvent(e);
}

void SettingDialog::refreshOptimizeButton()
{
    ui->btn_optimize->setVisible(!Global::systemInfo.optionalChecksPassed);
}

// Reloads the model and reads the product version from the system-scope native settings; a missing
// value gives an empty string. The version is copied into both global info structures before it is
// returned.
QString SettingDialog::loadSharedSettings()
{
    SettingModel::instance()->load(false);
    QSettings installKey(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("Halvora"),
                         QStringLiteral("Orvanta"));
    const QString version = installKey.value(QStringLiteral("ProductVersion")).toString().trimmed();
    Global::installInfo.productVersion = version;
    Global::systemInfo.productVersion = version;
    return version;
}

// Can run more than once: the two button groups are made and connected only on the first call, so
// a later reload does not add duplicate connections.
void SettingDialog::loadSettings()
{
    const QString version = loadSharedSettings();
    SettingModel *model = SettingModel::instance();
    const SettingPerformanceData *performance = model->performance();
    const SettingResolutionData *resolution = model->resolution();
    const SettingShortcutsData *shortcuts = model->shortcuts();
    ui->label_version->setText(version);

    // This first fill is replaced at the end of the shortcut loop, which rebuilds the list from
    // the five edits' texts.
    m_shortcutKeys = model->shortcutMap().keys();

    if (!m_performanceGroup) {
        m_performanceGroup = new QButtonGroup(this);
        m_performanceGroup->setExclusive(true);
        for (QRadioButton *radio : {ui->radio_low, ui->radio_mid, ui->radio_high, ui->radio_cus})
            m_performanceGroup->addButton(radio);
        connect(m_performanceGroup, QOverload<QAbstractButton *>::of(&QButtonGroup::buttonClicked), this,
                &SettingDialog::at_performance_clicked);
    }
    // Mid and any unrecognised level both check the middle radio.
    switch (performance->level()) {
    case SettingPerformanceData::Low:
        ui->radio_low->setChecked(true);
        break;
    case SettingPerformanceData::High:
        ui->radio_high->setChecked(true);
        break;
    case SettingPerformanceData::Custom:
        ui->radio_cus->setChecked(true);
        break;
    default:
        ui->radio_mid->setChecked(true);
        break;
    }
    // A host count not measured yet (0) still leaves 1 as a choice.
    ui->edit_cpu->setRange(1, qMax(1, Global::systemInfo.hostCpuCount));
    ui->edit_memory->setRange(1, qMax(1, Global::systemInfo.memoryMB));
    // Fills the CPU and memory fields from the checked level and sets their read-only state. For
    // the custom level the fields take the model's stored values.
    at_performance_clicked(m_performanceGroup->checkedButton());

    // Render tab 0 stands for "dx"; any other stored mode shows tab 1. Because QTabWidget emits
    // currentChanged when the index changes, moving to tab 0 here can show the dx message.
    ui->tab_render->setCurrentIndex(performance->renderMode() == QLatin1String("dx") ? 0 : 1);
    ui->check_fps->setChecked(performance->isShowFps());

    if (!m_resolutionGroup) {
        m_resolutionGroup = new QButtonGroup(this);
        m_resolutionGroup->setExclusive(true);
        for (QRadioButton *radio : {ui->radio_dpi_low, ui->radio_dpi_mid, ui->radio_dpi_high})
            m_resolutionGroup->addButton(radio);
    }
    // Any resolution type other than Phone opens the custom tab.
    ui->tab_dpi->setCurrentIndex(resolution->type() != SettingResolutionData::Phone ? 1 : 0);
    // The phone preset is chosen by width alone: 540 checks low, 1080 checks high, and any other
    // width, custom ones included, checks mid.
    if (resolution->width() == 540)
        ui->radio_dpi_low->setChecked(true);
    else if (resolution->width() == 1080)
        ui->radio_dpi_high->setChecked(true);
    else
        ui->radio_dpi_mid->setChecked(true);

    // The fixed limits are width 50..1440, height 51..2560 and DPI 120..640; the height's lower
    // limit stays one above the width's.
    ui->edit_width->setRange(50, 1440);
    ui->edit_height->setRange(51, 2560);
    ui->edit_dpi->setRange(120, 640);
    ui->edit_width->setText(QString::number(resolution->width()));
    ui->edit_height->setText(QString::number(resolution->height()));
    ui->edit_dpi->setText(QString::number(resolution->dpi()));

    // Pairs each enable checkbox with its shortcut edit and the model's stored state and key, so
    // all five rows are filled by one loop.
    const struct
    {
        QCheckBox *check;
        ShortLineEdit *edit;
        bool on;
        QString text;
    } rows[] = {
        {ui->check_boss_key, ui->edit_boss_key, shortcuts->bossKeyIsEnable(), shortcuts->bossKey()},
        {ui->check_return_key, ui->edit_return_key, shortcuts->returnKeyIsEnable(), shortcuts->returnKey()},
        {ui->check_menu_key, ui->edit_menu_key, shortcuts->menuKeyIsEnable(), shortcuts->menuKey()},
        {ui->check_home_key, ui->edit_home_key, shortcuts->homeKeyIsEnable(), shortcuts->homeKey()},
        {ui->check_keyboard_key, ui->edit_keyboard_key, shortcuts->keyboardKeyIsEnable(),
         shortcuts->keyboardKey()},
    };
    for (const auto &row : rows) {
        row.check->setChecked(row.on);
        row.edit->commitText(row.text);
        // Each edit keeps a pointer to this member list, so the list must outlive the edits and
        // must be rebuilt in place rather than replaced.
        row.edit->setKeyList(&m_shortcutKeys);
    }
    rebuildShortcutKeys();
    ui->check_open_hot_key->setChecked(shortcuts->isEnable());
    ui->check_slient->setChecked(shortcuts->isSilent());
}

// Holds the keys currently assigned, in the order boss, return, home, menu, keyboard. It must be
// called again after any edit's text is committed.
void SettingDialog::rebuildShortcutKeys()
{
    m_shortcutKeys.clear();
    for (const ShortLineEdit *edit : {ui->edit_boss_key, ui->edit_return_key, ui->edit_home_key,
                                      ui->edit_menu_key, ui->edit_keyboard_key})
        m_shortcutKeys.append(edit->text());
}

// The width may reach at most height − 1, capped at 1440. A height of 1280 allows widths 50..1279;
// a height of 2000 allows 50..1440.
void SettingDialog::updateWidthRange()
{
    const int height = ui->edit_height->text().toInt();
    ui->edit_width->setRange(50, height <= 1440 ? height - 1 : 1440);
}

// A null button, which occurs when no level is checked yet, changes nothing. The presets are 1
// core with 1024 MB, 2 with 2048 and 4 with 4096. Only the custom level loads the stored values
// and makes both fields editable.
void SettingDialog::at_performance_clicked(QAbstractButton *button)
{
    if (!button)
        return;
    const SettingPerformanceData *performance = SettingModel::instance()->performance();
    const QString name = button->objectName();
    bool custom = false;
    if (name == QLatin1String("radio_low")) {
        ui->edit_cpu->setText(QStringLiteral("1"));
        ui->edit_memory->setText(QStringLiteral("1024"));
    } else if (name == QLatin1String("radio_mid")) {
        ui->edit_cpu->setText(QStringLiteral("2"));
        ui->edit_memory->setText(QStringLiteral("2048"));
    } else if (name == QLatin1String("radio_high")) {
        ui->edit_cpu->setText(QStringLiteral("4"));
        ui->edit_memory->setText(QStringLiteral("4096"));
    } else if (name == QLatin1String("radio_cus")) {
        ui->edit_cpu->setText(QString::number(performance->cpuCoresCount()));
        ui->edit_memory->setText(QString::number(performance->ramSize()));
        custom = true;
    }
    for (DigitsEdit *edit : {ui->edit_cpu, ui->edit_memory}) {
        edit->setReadOnly(!custom);
        edit->setStyleSheet(QString::fromLatin1(custom ? kEditableDigits : kReadOnlyDigits));
    }
}

// clampText returns the clamped value, and the height's range is rebuilt from it.
void SettingDialog::clampDigitFields()
{
    // Each field in the order the width and height ranges depend on each other: a clamped width narrows
    // the height's range before the height is clamped.
    ui->edit_cpu->clampText();
    ui->edit_memory->clampText();
    ui->edit_height->setRange(ui->edit_width->clampText() + 1, 2560);
    ui->edit_height->clampText();
    ui->edit_dpi->clampText();
}

// Returns true when a restart is needed because the performance level, the custom CPU or memory,
// the render mode or the resolution differs from the loaded model. It also fills the pending
// resolution that writeSettings stores, so it must run before the write, while the model still
// holds the old values.
bool SettingDialog::applyControls()
{
    const SettingModel *model = SettingModel::instance();
    const SettingPerformanceData *performance = model->performance();
    const SettingResolutionData *resolution = model->resolution();

    bool changed = false;
    switch (performance->level()) {
    case SettingPerformanceData::Low:
        changed = !ui->radio_low->isChecked();
        break;
    case SettingPerformanceData::Mid:
        changed = !ui->radio_mid->isChecked();
        break;
    case SettingPerformanceData::High:
        changed = !ui->radio_high->isChecked();
        break;
    case SettingPerformanceData::Custom:
        changed = !ui->radio_cus->isChecked() || digits(ui->edit_cpu) != performance->cpuCoresCount() ||
                  digits(ui->edit_memory) != performance->ramSize();
        break;
    }
    qDebug() << " setting perform " << changed;
    // The render mode is compared only while nothing else has changed, because any earlier
    // difference already forces the restart.
    if (!changed) {
        const int index = ui->tab_render->currentIndex();
        changed = (index == 0 && performance->renderMode() != QLatin1String("dx")) ||
                  (index == 1 && performance->renderMode() != QLatin1String("gl"));
    }
    qDebug() << " setting render " << changed;

    // The custom tab takes the three edits as they are after clamping. The phone tab maps its
    // radios to 540×960 at 240, 720×1280 at 320 and 1080×1920 at 480 DPI.
    if (ui->tab_dpi->currentIndex() != 0) {
        m_pendingType = SettingResolutionData::Custom;
        m_pendingWidth = digits(ui->edit_width);
        m_pendingHeight = digits(ui->edit_height);
        m_pendingDpi = digits(ui->edit_dpi);
    } else {
        m_pendingType = SettingResolutionData::Phone;
        if (ui->radio_dpi_low->isChecked()) {
            m_pendingWidth = 540;
            m_pendingHeight = 960;
            m_pendingDpi = 240;
        } else if (ui->radio_dpi_high->isChecked()) {
            m_pendingWidth = 1080;
            m_pendingHeight = 1920;
            m_pendingDpi = 480;
        } else {
            m_pendingWidth = 720;
            m_pendingHeight = 1280;
            m_pendingDpi = 320;
        }
    }
    // The controller forgets the window's stored geometry at quit while this is set.
    const bool resolutionChanged = resolution->width() != m_pendingWidth ||
                                   resolution->height() != m_pendingHeight ||
                                   resolution->dpi() != m_pendingDpi;
    resolutionChangedFlag = resolutionChanged;
    return changed || resolutionChanged;
}

bool SettingDialog::writeSettings()
{
    // Level 3 is written when no preset radio is checked, which means the custom radio is the
    // checked one.
    int level = 3;
    if (ui->radio_low->isChecked())
        level = 0;
    else if (ui->radio_mid->isChecked())
        level = 1;
    else if (ui->radio_high->isChecked())
        level = 2;
    QVariantMap values;
    values.insert(QStringLiteral("Orvanta/Performance/Level"), level);
    values.insert(QStringLiteral("Orvanta/Performance/CPUCoresCount"), ui->edit_cpu->text());
    values.insert(QStringLiteral("Orvanta/Performance/RAMSize"), ui->edit_memory->text());
    values.insert(QStringLiteral("Orvanta/Performance/RenderMode"),
                  ui->tab_render->currentIndex() == 0 ? QStringLiteral("dx") : QStringLiteral("gl"));
    values.insert(QStringLiteral("Orvanta/Performance/IsShowFPS"), ui->check_fps->isChecked());
    values.insert(QStringLiteral("Orvanta/Resolution/Type"), m_pendingType);
    values.insert(QStringLiteral("Orvanta/Resolution/width"), m_pendingWidth);
    values.insert(QStringLiteral("Orvanta/Resolution/height"), m_pendingHeight);
    values.insert(QStringLiteral("Orvanta/Resolution/DPI"), m_pendingDpi);
    values.insert(QStringLiteral("Orvanta/Shortcuts/BossKeyIsEnable"), ui->check_boss_key->isChecked());
    values.insert(QStringLiteral("Orvanta/Shortcuts/BossKey"), ui->edit_boss_key->text());
    values.insert(QStringLiteral("Orvanta/Shortcuts/ReturnKeyIsEnable"), ui->check_return_key->isChecked());
    values.insert(QStringLiteral("Orvanta/Shortcuts/ReturnKey"), ui->edit_return_key->text());
    values.insert(QStringLiteral("Orvanta/Shortcuts/HomeKeyIsEnable"), ui->check_home_key->isChecked());
    values.insert(QStringLiteral("Orvanta/Shortcuts/HomeKey"), ui->edit_home_key->text());
    values.insert(QStringLiteral("Orvanta/Shortcuts/MenuKeyIsEnable"), ui->check_menu_key->isChecked());
    values.insert(QStringLiteral("Orvanta/Shortcuts/MenuKey"), ui->edit_menu_key->text());
    values.insert(QStringLiteral("Orvanta/Shortcuts/KeyboardKey"), ui->edit_keyboard_key->text());
    values.insert(QStringLiteral("Orvanta/Shortcuts/KeyboardKeyIsEnable"),
                  ui->check_keyboard_key->isChecked());
    values.insert(QStringLiteral("Orvanta/Shortcuts/IsEnable"), ui->check_open_hot_key->isChecked());
    values.insert(QStringLiteral("Orvanta/Shortcuts/IsSilent"), ui->check_slient->isChecked());
    // The result of writeValues decides whether saveAndReport goes on or reports the failure.
    return SettingModel::writeValues(values);
}

// Uses the fixed order clamp, compare, write. When a restart is accepted, the dialog closes and
// emits reboot without reloading. When it is declined, no success message appears, but the model
// is still reloaded and the FPS state is emitted.
void SettingDialog::saveAndReport(const char *succeedText)
{
    clampDigitFields();
    const bool restart = applyControls();
    if (!writeSettings()) {
        // Nothing was stored: no restart would bring the change, and no success is claimed.
        qWarning() << "SettingDialog : the settings file could not be written" << SettingModel::filePath();
        runMessage(tr("setting_write_failed"), static_cast<int>(DialogType::Message));
        SettingModel::instance()->load(true);
        return;
    }
    if (restart) {
        if (runMessage(tr("setting_restart"), static_cast<int>(DialogType::Confirm)) == QDialog::Accepted) {
            close();
            emit reboot();
            return;
        }
    } else {
        runMessage(tr(succeedText), static_cast<int>(DialogType::Message));
    }
    SettingModel::instance()->load(true);
    emit update_fps_status(SettingModel::instance()->performance()->isShowFps());
}

// QT_TR_NOOP only marks the key for translation; saveAndReport applies tr to it.
void SettingDialog::on_btn_save_clicked()
{
    saveAndReport(QT_TR_NOOP("setting_succeed"));
}

// Resets to mid performance, the render tab at index 1 ("gl") with FPS off, the phone tab at
// 720×1280 and 320 DPI, every checkbox on and the default keys, then saves at once. The ranges are
// restored before the texts so that 720 and 1280 fit.
void SettingDialog::on_btn_reset_clicked()
{
    ui->radio_mid->setChecked(true);
    ui->edit_cpu->setText(QStringLiteral("2"));
    ui->edit_memory->setText(QStringLiteral("2048"));
    ui->tab_render->setCurrentIndex(1);
    ui->check_fps->setChecked(false);
    at_performance_clicked(ui->radio_mid);

    ui->tab_dpi->setCurrentIndex(0);
    ui->radio_dpi_mid->setChecked(true);
    ui->edit_width->setRange(50, 1440);
    ui->edit_height->setRange(51, 2560);
    ui->edit_width->setText(QStringLiteral("720"));
    ui->edit_height->setText(QStringLiteral("1280"));
    ui->edit_dpi->setText(QStringLiteral("320"));

    for (QCheckBox *check : {ui->check_boss_key, ui->check_return_key, ui->check_home_key, ui->check_menu_key,
                             ui->check_keyboard_key, ui->check_open_hot_key, ui->check_slient})
        check->setChecked(true);
    // The defaults of the settings: home "Home", menu "PaUp".
    ui->edit_boss_key->commitText(QStringLiteral("Ctrl + Alt + X"));
    ui->edit_return_key->commitText(QStringLiteral("Esc"));
    ui->edit_home_key->commitText(QStringLiteral("Home"));
    ui->edit_menu_key->commitText(QStringLiteral("PaUp"));
    ui->edit_keyboard_key->commitText(QStringLiteral("Ctrl + 1"));
    rebuildShortcutKeys();

    saveAndReport(QT_TR_NOOP("setting_reset_succeed"));
}

void SettingDialog::on_tab_render_currentChanged(int index)
{
    if (index == 0)
        runMessage(tr("setting_dx_click"), static_cast<int>(DialogType::Message));
}

// Only the first three tabs report an event; any other index reports nothing.
void SettingDialog::on_tab_setting_currentChanged(int index)
{
    static const int events[] = {ReportEvent::SettingsTab0, ReportEvent::SettingsTab1,
                                 ReportEvent::SettingsTab2};
    if (index >= 0 && index < 3)
        DataReportEngine::report(events[index]);
}

// The runner may take any time; the button is hidden afterwards only if the optional checks now
// pass.
void SettingDialog::on_btn_optimize_clicked()
{
    DataReportEngine::report(ReportEvent::OptionalChecksAgain, QStringLiteral("source"), QStringLiteral("1"));
    if (optimizeRunner())
        optimizeRunner()(this);
    refreshOptimizeButton();
    emit update_optimize_btn_status();
}

// Runs the updater that sits beside the executable with the check argument, waits up to the scaled
// timeout and kills it if the timeout is reached. Only a finished run's exit code counts: bit 2
// wins over bit 4, so an exit code of 6 gives the normal prompt, 4 alone gives the clear-data
// prompt, and no bit set reports the latest version.
void SettingDialog::on_btn_chenk_update_clicked()
{
    DataReportEngine::report(ReportEvent::SharedFolderDialog);
    Platform::ProcessRequest request;
    request.program = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kUpdaterName);
    request.arguments = QStringList{QStringLiteral("fromOrvantaToCheck")};
    request.timeoutMs = TimeoutScale::ms(kUpdateCheckWaitMs);
    request.killOnTimeout = true;
    qDebug() << " check update exe path " << request.program;
    const Platform::ProcessOutcome outcome = Platform::runProcess(request);
    if (outcome.result != Platform::ProcessResult::Finished) {
        // Not started, ended by a signal or no answer in time: nothing is known about a newer version.
        qWarning().noquote() << "SettingDialog : update check" << Platform::processResultName(outcome.result)
                             << outcome.errorText;
        runMessage(tr("check_update_failed"), static_cast<int>(DialogType::Message));
        return;
    }
    qDebug() << " check update return " << outcome.exitCode;
    if (outcome.exitCode & 2)
        promptUpdate(QString());
    else if (outcome.exitCode & 4)
        promptUpdate(QStringLiteral("clear"));
    else
        runMessage(tr("lasest version"), static_cast<int>(DialogType::Message));
}

// The choice is stored under the application's user-scope settings. Accepting starts the updater
// detached and records IsUpdateCancel as false. Declining records true together with the current
// UTC time in seconds as a 32-bit value. sync writes the values at once.
void SettingDialog::promptUpdate(const QString &mode)
{
    QSettings userKey(QSettings::NativeFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                      QCoreApplication::applicationName());
    const bool clearData = mode == QLatin1String("clear");
    int result;
    if (updatePromptRunner()) {
        result = updatePromptRunner()(clearData, this);
    } else {
        UpdateDialog dialog(clearData, this);
        result = dialog.exec();
    }
    if (result == QDialog::Accepted) {
        Platform::ProcessRequest request;
        request.program =
            QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kUpdaterName);
        request.arguments = QStringList{QStringLiteral("fromOrvantaToUpdate")};
        Platform::startDetached(request);
        userKey.setValue(QStringLiteral("IsUpdateCancel"), false);
    } else {
        userKey.setValue(QStringLiteral("IsUpdateCancel"), true);
        userKey.setValue(QStringLiteral("LastCheckTime"),
                         static_cast<quint32>(QDateTime::currentDateTimeUtc().toSecsSinceEpoch()));
    }
    userKey.sync();
}

// Opens the page in the system's default handler for URLs.
void SettingDialog::on_btn_qq_clicked()
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kQqUrl)));
}

void SettingDialog::on_btn_weibo_clicked()
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kWeiboUrl)));
}

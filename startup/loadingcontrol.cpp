/*
 * Runs the start-up sequence on its own thread while the loading window shows progress:
 * environment checks, the update check, system information and then the machine steps, ending with
 * environmentCheckFinished once the machine runs. Each step adds its share to startupProgress
 * through progressStep, whose scheduleChanged signal drives the window's bar. Dialogs are only
 * asked for by signal through requestDialog. Between steps appQuittingFlag is tested so that a
 * quit ends run early, and a failed machine step goes to handleStartError, which may reinstall
 * through reinstallVBox and run the machine steps again.
 */
#include "loadingcontrol.h"

#include "checkaction.h"
#include "commandline.h"
#include "datareportengine.h"
#include "errorcodes.h"
#include "global.h"
#include "glutcontext.h"
#include "logtags.h"
#include "paths.h"
#include "reportevents.h"
#include "settingmodel.h"
#include "sqlitetool.h"
#include "timeoutscale.h"
#include "updater.h"
#include "vboxtool.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QRegExp>
#include <QScreen>
#include <QSettings>

#include <memory>

namespace {

// handleStartError sets the progress to exactly this value before it retries, and the shown steps
// only ever add to the progress after that, so the reinstall-and-retry path can be taken at most
// once per run.
constexpr double kReinstallProgressLimit = 35.0;

} // namespace

LoadingControl::LoadingControl(QObject *parent) : QThread(parent)
{
    registerDialogType();

    connect(this, &LoadingControl::scheduleChanged, &window, &LoadingWindow::scheduleChanged);
    // Queued, so quitApp runs later from the event loop, after the window's emitting call has
    // returned.
    connect(&window, &OrvWindow::quitApp, this, qOverload<bool>(&LoadingControl::quitApp),
            Qt::QueuedConnection);
    // The bar says 100 % only once (see the window's resizeEvent), so showAndroid is reached once.
    connect(&window, &LoadingWindow::process_100, this, &LoadingControl::showAndroid);
    // The window lives on the GUI thread: its requests take the non-blocking path. The blocking one is
    // for this thread's own requests; entered from the GUI thread it would wait for itself for ever.
    connect(&window, &LoadingWindow::showDialog, this, &LoadingControl::showDialogFree);
    connect(&window, &LoadingWindow::showDialogFree, this, &LoadingControl::showDialogFree);

    initWindowGeometry();
}

void LoadingControl::showWindow()
{
    window.show();
}

LoadingControl::~LoadingControl()
{
    // The quit sequence has waited for the thread; this only covers an owner that did not.
    if (isRunning()) {
        requestInterruption();
        wait();
    }
}

void LoadingControl::initWindowGeometry()
{
    QSettings file(SettingModel::filePath(), QSettings::IniFormat);
    SavedWindowSettings saved;
    // Missing entries fall back to 1280 by 720 and to -1 for both orientation heights;
    // computeGeometry reads -1 as no saved height and also resets a width and height outside its
    // accepted ranges to 1280 by 720.
    saved.height = SettingModel::readInt(file, QStringLiteral("Orvanta/Resolution/height"), 1280);
    saved.width = SettingModel::readInt(file, QStringLiteral("Orvanta/Resolution/width"), 720);
    saved.pos = file.value(QStringLiteral("StartUp/Pos")).toByteArray();
    saved.horizontalHeight = SettingModel::readInt(file, QStringLiteral("StartUp/HorizontalHeight"), -1);
    saved.verticalHeight = SettingModel::readInt(file, QStringLiteral("StartUp/VerticalHeight"), -1);

    // The screen that holds the Android window's last position (the primary screen when none was
    // saved or no screen holds it any more): the window is sized for it and placed whole on it.
    QRect area(0, 0, 1920, 1040);
    QScreen *screen = QGuiApplication::primaryScreen();
    const QPoint pos = LoadingWindow::decodePos(saved.pos);
    if (!pos.isNull()) {
        if (QScreen *holding = QGuiApplication::screenAt(pos))
            screen = holding;
    }
    // The 1920 by 1040 area is kept only when there is no screen at all.
    if (screen)
        area = screen->availableGeometry();
    // Without a saved position, computeGeometry centres the window using the area's size alone, so
    // the area is put at the origin to match. A saved position of exactly (0, 0) is null and so
    // counts as none.
    if (pos.isNull())
        area.moveTopLeft(QPoint(0, 0));

    // Both orientation heights go into the window's static fields; the window itself starts at the
    // landscape size.
    const StartupGeometry g = LoadingWindow::computeGeometry(window, saved, area);
    LoadingWindow::savedWindowPos = g.savedPos;
    LoadingWindow::landscapeWindowHeight = g.landscapeHeight;
    LoadingWindow::portraitWindowHeight = g.portraitHeight;
    window.resize(g.windowSize);
    window.move(g.position);
}

void LoadingControl::progressStep(double size)
{
    // The bar gets old and new values truncated to whole percent: 27.5 plus 3 sends 27 to 30 while
    // 30.5 is stored, so the fractions carry into later steps.
    const double p = startupProgress.load();
    qDebug().noquote() << QStringLiteral(ORV_LOG_LOADING "progress %1 -> %2").arg(p).arg(p + size);
    emit scheduleChanged(static_cast<int>(p), static_cast<int>(p + size));
    startupProgress.store(p + size);
}

bool LoadingControl::requestDialog(const QString &msg, DialogType type, const QString &from)
{
    // A blocking request while the program quits could wait for a dispatcher that is itself waiting
    // for this thread; once the quit has begun no dialog is asked for.
    if (appQuittingFlag)
        return false;
    // true means only that the request was emitted, whatever the dialog's outcome.
    emit showDialog(msg, type, &window, from);
    return true;
}

void LoadingControl::run()
{
    progressStep(1);
    Global::loadInstallInfo();
    SQLiteTool::instance().connect();

    QString requiredText;
    QString optionalText;
    bool requiredPassed = false;
    bool optionalPassed = false;
    {
        // The OpenGL check reads the version through this hidden window's context.
        GlutContext probeWindow;
        // Settings are loaded and the checks run while the hidden context window exists; it is
        // destroyed at the end of this block, before any dialog is asked for.
        SettingModel::instance()->load(false);

        OptionalActionFactory optionalFactory;
        std::unique_ptr<ActionComposite> optional(optionalFactory.create());
        optional->setProgressReceiver(this);
        RequiredActionFactory requiredFactory;
        std::unique_ptr<ActionComposite> required(requiredFactory.create());
        required->setProgressReceiver(this);

        // The required checks run before the optional ones, and each description is taken only
        // after both have run.
        requiredPassed = required->check();
        optionalPassed = optional->check();
        requiredText = required->describe();
        optionalText = optional->describe();
    }

    // The record map is emptied, then filled from the required text first and the optional text
    // second.
    CheckResults::clear();
    parseCheckResults(requiredText);
    parseCheckResults(optionalText);
    Global::systemInfo.optionalChecksPassed = optionalPassed;

    // The results dialog comes when a required check failed, or when an optional one failed and
    // the setting asks to show optional results; its text is the two descriptions joined by '#'.
    // The report goes out only if the request was actually made, not during a quit.
    if (!requiredPassed || (!optionalPassed && SettingModel::instance()->isShowOptionalCheckRes())) {
        if (requestDialog(QStringLiteral("1"), DialogType::EnvironmentCheck,
                          requiredText + QLatin1Char('#') + optionalText))
            DataReportEngine::report(ReportEvent::CheckDialogAsked);
    }

    VBoxTool &tool = VBoxTool::instance();
    // The other-instance status is looked at only when the VBox path checks out.
    if (tool.checkVBoxPath() == ErrorCode::Success)
        tool.checkOtherOrvStatus();
    Global::setStatus(QLatin1String(StatusWord::kStarting));

    // Each flag test ends run quietly: no dialog and no environmentCheckFinished.
    if (appQuittingFlag)
        return;
    progressStep(7);
    // false comes from a missing-file answer or from a quit; either one ends the start-up here.
    if (!checkUpdate())
        return;

    // collectSystemInfo also returns Success on a quit; the first flag test inside the loop then
    // ends run.
    const int code = collectSystemInfo();
    if (code != ErrorCode::Success) {
        // The error dialog gets the failing code as decimal text.
        requestDialog(QString::number(code), DialogType::ErrorCode);
        return;
    }
    qInfo() << ORV_LOG_LOADING "system information collected";

    // The machine steps; the failure handling may ask to run them again from the image check.
    for (;;) {
        if (appQuittingFlag)
            return;
        progressStep(4);
        int result = tool.checkOva();
        if (result == ErrorCode::Success) {
            if (appQuittingFlag)
                return;
            // checkAndRepair can return Success because a quit began; the flag test before startVM
            // catches that case.
            result = checkAndRepair();
        }
        if (result == ErrorCode::Success) {
            if (appQuittingFlag)
                return;
            progressStep(3);
            result = tool.startVM();
        }
        if (result != ErrorCode::Success) {
            // true only after a reinstall, which sends the loop back to the image check; any other
            // failure ends run once its dialog has been requested.
            if (handleStartError(result))
                continue;
            return;
        }
        if (appQuittingFlag) {
            // The machine came up after the quit began; the quit sequence must not find it running.
            qInfo() << ORV_LOG_LOADING "quit during the machine start, power the machine off";
            tool.stopVM();
            return;
        }
        qInfo() << ORV_LOG_LOADING "machine running";
        emit environmentCheckFinished();
        return;
    }
}

// Runs init, the VM settings, network, CPU, memory and resolution with DPI in that order, adding
// 10 to the progress when all of them run. The code of the first failing step is returned and the
// later steps are skipped; the results of init and applyVmSettings are not looked at. On a quit it
// returns Success and leaves the stop to run's own flag tests.
int LoadingControl::checkAndRepair()
{
    VBoxTool &tool = VBoxTool::instance();
    if (appQuittingFlag)
        return ErrorCode::Success;
    progressStep(2);
    tool.init();

    if (appQuittingFlag)
        return ErrorCode::Success;
    progressStep(2);
    tool.applyVmSettings();

    if (appQuittingFlag)
        return ErrorCode::Success;
    progressStep(2);
    int code = tool.initNetwork();
    if (code != ErrorCode::Success) {
        qInfo() << ORV_LOG_LOADING "checkAndRepairNetwork" << code;
        return code;
    }

    if (appQuittingFlag)
        return ErrorCode::Success;
    progressStep(2);
    code = tool.checkCpu(true);
    if (code != ErrorCode::Success) {
        qInfo() << "StartUpControl : checkAndRepairCPU" << code;
        return code;
    }

    if (appQuittingFlag)
        return ErrorCode::Success;
    progressStep(1);
    code = tool.checkMemory(true);
    if (code != ErrorCode::Success) {
        qInfo() << ORV_LOG_LOADING "checkAndRepairMemory" << code;
        return code;
    }

    if (appQuittingFlag)
        return ErrorCode::Success;
    progressStep(1);
    code = tool.setResolutionAndDpi();
    if (code != ErrorCode::Success) {
        qInfo() << ORV_LOG_LOADING "checkAndRepairMemory" << code;
        return code;
    }
    return ErrorCode::Success;
}

bool LoadingControl::checkUpdate()
{
    const QString version = Global::installInfo.productVersion;
    qInfo().noquote() << ORV_LOG_LOADING "check update, current version is " + version;
    // The per-organisation folder under the local application data root is made before the update
    // tool runs.
    const QString folder =
        Platform::localAppDataRoot() + QLatin1Char('/') + QCoreApplication::organizationName();
    if (!QDir(folder).exists())
        QDir().mkpath(folder);

    const QString path = Updater::programPath();
    qDebug().noquote() << ORV_LOG_LOADING "checkUpdate exePath " + path;
    const int code = Updater::run(QString::fromLatin1(Updater::kCheckWhenStarting),
                                  TimeoutScale::ms(Updater::kCheckWhenStartingWaitMs));
    qInfo().noquote() << ORV_LOG_LOADING "checkUpdate resultCode " + QString::number(code);
    // No answer in time (or a crash): nothing else is looked at, the start-up goes on.
    if (code == -1)
        return true;

    const Updater::StartCheckDecision decision = Updater::decideStartCheck(code, version);
    // The update prompts do not stop the start-up; of these cases only the missing file returns
    // false.
    switch (decision.prompt) {
    case Updater::StartCheckDecision::UpdatePrompt:
        qInfo() << ORV_LOG_LOADING "checkUpdate has a new version";
        requestDialog(QString(), DialogType::UpdatePrompt);
        break;
    case Updater::StartCheckDecision::UpdatePromptClearData:
        qInfo() << ORV_LOG_LOADING "checkUpdate has a new version";
        requestDialog(QStringLiteral("clear"), DialogType::UpdatePrompt);
        break;
    case Updater::StartCheckDecision::FileMissing:
        qCritical() << ORV_LOG_LOADING "checkUpdate file miss";
        requestDialog(tr("file miss"), DialogType::FileMissing);
        return false;
    case Updater::StartCheckDecision::NoPrompt:
        break;
    }
    // A quit that has begun by now skips any reinstall and stops the start-up.
    if (appQuittingFlag)
        return false;
    if (decision.reinstallVBox) {
        qCritical() << ORV_LOG_LOADING "install virtualBox";
        reinstallVBox();
    }
    qInfo() << ORV_LOG_LOADING "check update ok";
    return true;
}

int LoadingControl::collectSystemInfo()
{
    if (appQuittingFlag)
        return ErrorCode::Success;
    // The path check comes before any progress step, so a failing path leaves the bar where it
    // was.
    const int code = checkInstallPath();
    if (code != ErrorCode::Success)
        return code;

    progressStep(1);
    Global::initSystemInfo();
    resolveStreamMode();
    if (appQuittingFlag)
        return ErrorCode::Success;

    progressStep(1);
    // index is 1 when a package name came on the command line and 0 otherwise; vt is sent as 2
    // when supported and 1 when not.
    DataReportEngine::report(ReportEvent::StartUpInfo, QStringLiteral("index"),
                             CommandLine::pkgname.isEmpty() ? QStringLiteral("0") : QStringLiteral("1"));
    const SystemInfo &info = Global::systemInfo;
    DataReportEngine::sysMsg(QStringLiteral("vt"),
                             info.vtSupported ? QStringLiteral("2") : QStringLiteral("1"));
    DataReportEngine::sysMsg(QStringLiteral("GPU"), info.openglVersion);
    DataReportEngine::sysMsg(QStringLiteral("RAM"), QString::number(info.memoryMB));
    DataReportEngine::sysMsg(QStringLiteral("graphics"), info.renderer);
    DataReportEngine::sysMsg(QStringLiteral("systemVer"),
                             info.windowsName +
                                 (info.is64Bit ? QStringLiteral(" x64") : QStringLiteral(" x86")));
    return ErrorCode::Success;
}

int LoadingControl::checkInstallPath()
{
    // Static, so the pattern is built once; a single character from the class's range anywhere in
    // the current working directory is enough to give PathHasCjk.
    static const QRegExp cjk(QStringLiteral("[\\x4e00-\\x9fa5]+"), Qt::CaseSensitive);
    return cjk.indexIn(QDir::currentPath()) >= 0 ? ErrorCode::PathHasCjk : ErrorCode::Success;
}

void LoadingControl::resolveStreamMode()
{
    // Only pipe is kept; an empty value or any other value becomes speed.
    QString mode = CommandLine::stream.isEmpty() ? QStringLiteral("speed") : CommandLine::stream;
    if (mode != QLatin1String("pipe"))
        mode = QStringLiteral("speed");
    Global::streamMode = mode;
}

void LoadingControl::parseCheckResults(QString text)
{
    // The record map that the check dialog updates and the dialog dispatcher reports.
    CheckResults::recordInitial(text);
}

bool LoadingControl::handleStartError(int code)
{
    qInfo() << ORV_LOG_LOADING "machine step failed with" << code;
    // Once the quit has begun, neither a reinstall nor a dialog: the start-up just ends.
    if (appQuittingFlag)
        return false;
    const QString &error = Global::lastErrorCode;
    // This error text is reported as conflicting software and never leads to a retry.
    if (error.contains(QLatin1String("Unknown CPU"))) {
        requestDialog(QString::number(ErrorCode::ConflictingSoftware), DialogType::ErrorCode);
        return false;
    }
    const double progress = startupProgress.load();
    // A reinstall is tried only for these three error texts and only below the limit. For example,
    // startVM failing at 27 with a kernel driver error moves the bar from 27 to 35, reinstalls and
    // returns true; a second failure then finds at least 35 and takes the error-log path.
    if (progress < kReinstallProgressLimit && (error.contains(QLatin1String("VirtualBox COM server")) ||
                                               error.contains(QLatin1String("kernel driver")) ||
                                               error.contains(QLatin1String("with exit code 1")))) {
        qInfo().noquote() << "StartUpControl : last err is " + error;
        qInfo() << "StartUpControl : try start up twice";
        emit scheduleChanged(static_cast<int>(progress), static_cast<int>(kReinstallProgressLimit));
        startupProgress.store(kReinstallProgressLimit);
        reinstallVBox();
        return true;
    }
    // The error log is sent before the VBox error dialog is requested.
    writeErrorLog();
    requestDialog(QString(), DialogType::VBoxError);
    return false;
}

void LoadingControl::reinstallVBox()
{
    qDebug() << ORV_LOG_LOADING "install vbox";
    // The result of Updater::run is ignored: the path is set to the folder under the install
    // directory and checked again either way.
    Updater::run(QString::fromLatin1(Updater::kResetVBox), TimeoutScale::ms(Updater::kResetVBoxWaitMs));
    Global::installInfo.vboxPath = Global::installInfo.installDir + QStringLiteral("/OrvantaVM/vbox");
    VBoxTool::instance().checkVBoxPath();
}

// Replaces each %N in one pass. A digit after % picks a value, and a second digit is taken only
// when the two-digit number is within the list: with 11 values %10 gives the tenth, while with 9
// values it gives the first followed by 0. %0, or a single digit past the list, is copied as it
// stands. Replacement text is never scanned again, so a value holding %2 stays literal.
QString LoadingControl::fillPlaceholders(const QString &format, const QStringList &values)
{
    QString out;
    out.reserve(format.size() + 64);
    const int n = values.size();
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%') || i + 1 >= format.size() || !format.at(i + 1).isDigit()) {
            out += c;
            continue;
        }
        int number = format.at(i + 1).digitValue();
        int length = 2;
        if (i + 2 < format.size() && format.at(i + 2).isDigit()) {
            const int two = number * 10 + format.at(i + 2).digitValue();
            if (two <= n) {
                number = two;
                length = 3;
            }
        }
        if (number >= 1 && number <= n) {
            out += values.at(number - 1);
            i += length - 1;
        } else {
            out += c;
        }
    }
    return out;
}

QString LoadingControl::systemText() const
{
    const SystemInfo &info = Global::systemInfo;
    const auto yesNo = [](bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); };
    // Eleven values, so %10 and %11 take their two digits: %11 becomes the Windows name, a space
    // and the build.
    return fillPlaceholders(
        QStringLiteral(
            "version: %1\r\nbit: %2\r\nvt: %3\r\nstartWithVt: %4\r\nmemory: %5\r\ncpuNum: %6\r\n"
            "cpu: %7\r\noglVersion: %8\r\ncurGraphics: %9\r\nrenderMode: %10\r\nwinVersion: %11\r\n"),
        {Global::installInfo.productVersion, info.is64Bit ? QStringLiteral("64") : QStringLiteral("32"),
         yesNo(info.vtSupported), yesNo(info.startWithVt), QString::number(info.memoryMB) + QLatin1Char('M'),
         QString::number(info.hostCpuCount), info.cpuName, info.openglVersion, info.renderer,
         SettingModel::instance()->performance()->renderMode(),
         info.windowsName + QLatin1Char(' ') + info.windowsBuild});
}

QString LoadingControl::errorLogText() const
{
    // Four sections, each a bracketed header with its text below, all with CRLF line ends.
    return fillPlaceholders(
        QStringLiteral(" [err]\r\n%1\r\n [sys]\r\n%2\r\n [setting]\r\n%3\r\n [host]\r\n%4\r\n"),
        {Global::lastErrorCode, systemText(), SettingModel::instance()->settingsText(),
         VBoxTool::instance().vmInfoText()});
}

void LoadingControl::writeErrorLog()
{
    // Only emits; the upload is done by whatever receiver is connected.
    emit uploadCrashOrErrorLog(QStringLiteral("ERRORLOG"), errorLogText());
}

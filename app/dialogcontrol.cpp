/*
 * DialogControl serves dialog requests: showDialog picks a dialog by type, runs it modally through
 * runDialog, then turns the outcome into usage reports, the error status, the updater's start or a
 * quitApp signal. runDialog records each running dialog in m_openDialogs so closeOpenDialogs can
 * reject it from outside, and after every dialog the code checks appQuittingFlag again, because
 * the quit may have begun while the dialog ran. RequestScope keeps m_activeRequests in step across
 * every return. The settings window is made lazily by settingDialog(), and whether it loads its
 * settings depends on whether initSettingDialog has already run.
 */
#include "dialogcontrol.h"

#include "checkaction.h"
#include "commondialog.h"
#include "datareportengine.h"
#include "environmentcheckdialog.h"
#include "errorcodes.h"
#include "feedbackdialog.h"
#include "global.h"
#include "reportevents.h"
#include "settingdialog.h"
#include "systeminfodialog.h"
#include "updatedialog.h"
#include "updater.h"
#include "vboxerrordialog.h"
#include "vtbeoccupiedtipdialog.h"
#include "vtinfodialog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QDialog>
#include <QSettings>
#include <QUrl>

const char *const DialogControl::kTutorialUrl = "https://forum.halvora.example/thread/startup-errors";

namespace {

// Whole seconds since the start clock, by integer division: 2500 ms gives "2". A clock that never
// started gives "0".
QString secondsSinceStart()
{
    return QString::number(Global::startClock.isValid() ? Global::startClock.elapsed() / 1000 : 0);
}

// Counts a request while it is served, also when it returns early.
class RequestScope
{
public:
    // The counter lives in DialogControl while the scope is a local of showDialog, so the
    // referenced int outlives every scope.
    explicit RequestScope(int &counter) : m_counter(counter) { ++m_counter; }
    ~RequestScope() { --m_counter; }

private:
    int &m_counter;
};

} // namespace

DialogControl::DialogControl(QObject *parent) : QObject(parent)
{
    registerDialogType();
}

DialogControl::~DialogControl()
{
    // Only the settings window needs a manual delete: it is made without a parent, and the
    // feedback menu is freed by its unique_ptr.
    delete m_settingDialog;
}

void DialogControl::initSettingDialog()
{
    // The flag lets a settings window made later load in settingDialog(). An existing window
    // reloads now; otherwise the shared settings load without making the window.
    m_settingsLoaded = true;
    if (m_settingDialog)
        m_settingDialog->loadSettings();
    else
        SettingDialog::loadSharedSettings();
}

SettingDialog *DialogControl::settingDialog()
{
    if (m_settingDialog)
        return m_settingDialog;
    // The settings window's reboot signal leads to requestRestart; its two status signals are
    // passed on as this object's signals of the same names.
    m_settingDialog = new SettingDialog;
    connect(m_settingDialog, &SettingDialog::reboot, this, &DialogControl::requestRestart);
    connect(m_settingDialog, &SettingDialog::update_fps_status, this, &DialogControl::update_fps_status);
    connect(m_settingDialog, &SettingDialog::update_optimize_btn_status, this,
            &DialogControl::update_optimize_btn_status);
    if (m_settingsLoaded)
        m_settingDialog->loadSettings();
    return m_settingDialog;
}

QString DialogControl::checkSource(const QString &checkName)
{
    static const QMap<QString, QString> sources{
        {QStringLiteral("PatchCheck"), QStringLiteral("0")},
        {QStringLiteral("DmBitsCheck"), QStringLiteral("1")},
        {QStringLiteral("OpenGLCheck"), QStringLiteral("2")},
        {QStringLiteral("DNFConflictCheck"), QStringLiteral("3")},
        {QStringLiteral("MemoryCheck"), QStringLiteral("4")},
        {QStringLiteral("VTOccupiedStautsCheck"), QStringLiteral("5")},
        {QStringLiteral("GraphicsCheck"), QStringLiteral("6")},
        {QStringLiteral("VTOpenStautsCheck"), QStringLiteral("7")},
    };
    // A name that is not in the table is its own source: "MemoryCheck" gives "4", "FooCheck" gives
    // "FooCheck".
    return sources.value(checkName, checkName);
}

int DialogControl::runDialog(QDialog &dialog)
{
    // The dialog is listed only while exec() runs. The guarded pointer turns null if the dialog is
    // destroyed while it is still listed.
    m_openDialogs.append(&dialog);
    const int result = dialog.exec();
    m_openDialogs.removeAll(&dialog);
    return result;
}

void DialogControl::closeOpenDialogs()
{
    // The loop walks a copy because returning runDialog calls remove entries from the member list.
    // Null entries, dialogs already destroyed, are skipped.
    const auto open = m_openDialogs;
    for (const QPointer<QDialog> &dialog : open) {
        if (dialog)
            dialog->reject();
    }
}

void DialogControl::reportQuitTime()
{
    DataReportEngine::report(ReportEvent::ShownTime, QStringLiteral("time"), secondsSinceStart());
}

void DialogControl::requestRestart()
{
    qInfo() << "DialogControl : restart requested";
    emit quitApp(true);
}

void DialogControl::startUpdater()
{
    Updater::start(QString::fromLatin1(Updater::kUpdate));
}

void DialogControl::showDialog(QString msg, DialogType type, QWidget *parent, QString from)
{
    RequestScope scope(m_activeRequests);
    // A given parent is kept for later requests that pass none.
    if (parent)
        m_dialogParent = parent;
    // The latest request's type, nested requests included: a request served during another dialog
    // overwrites it.
    m_currentType = type;

    // While the program quits nothing is shown: a waiting caller (the start-up worker) gets its answer
    // at once and notices the quit itself, and no dialog can hold the quit until someone clicks.
    if (appQuittingFlag) {
        qInfo() << "DialogControl : quitting, request not shown, type " << static_cast<int>(type);
        emit dialogFinished(type, QDialog::Rejected);
        return;
    }

    int result = QDialog::Rejected;
    switch (type) {
    case DialogType::EnvironmentCheck: {
        // "from" must split into exactly two parts on '#'. "a#b" works; "a" or "a#b#c" shows
        // nothing and reports Rejected.
        const QStringList parts = from.split(QLatin1Char('#'), Qt::KeepEmptyParts);
        if (parts.size() != 2)
            break;
        EnvironmentCheckDialog dialog(parts.at(0), parts.at(1), false, false, m_dialogParent);
        result = runDialog(dialog);
        // Once quitting has begun, neither the check reports nor a further quit request are sent.
        if (appQuittingFlag)
            break;
        reportEnvironmentCheck();
        if (!dialog.requiredPassed())
            emit quitApp(false);
        break;
    }
    case DialogType::VTNotOpen: {
        VTInfoDialog dialog(m_dialogParent);
        result = runDialog(dialog);
        break;
    }
    case DialogType::VTOccupiedHyperV:
    case DialogType::VTOccupiedSoftware: {
        // 0 selects the Hyper-V text and 1 the other-software text. This dialog has no parent,
        // whatever the request passed.
        VTBeOccupiedTipDialog dialog(type == DialogType::VTOccupiedHyperV ? 0 : 1, nullptr);
        result = runDialog(dialog);
        break;
    }
    case DialogType::UpdatePrompt:
        // checkUpdate returns nothing, so this request always reports Rejected.
        checkUpdate(msg);
        break;
    case DialogType::FileMissing: {
        qDebug() << "FileMissingPromptDialog";
        CommonDialog dialog(msg, static_cast<int>(DialogType::Confirm), m_dialogParent);
        result = runDialog(dialog);
        if (appQuittingFlag)
            break;
        // Accepting the confirmation starts the updater; the program quits either way.
        if (result == QDialog::Accepted)
            startUpdater();
        reportQuitTime();
        emit quitApp(false);
        break;
    }
    case DialogType::MemoryWarning: {
        // Its "cancel" gives up the start (accepted); "continue" goes on (rejected).
        CommonDialog dialog(msg, static_cast<int>(DialogType::MemoryWarning), m_dialogParent);
        result = runDialog(dialog);
        if (result == QDialog::Accepted && !appQuittingFlag) {
            reportQuitTime();
            DataReportEngine::sysMsg(QStringLiteral("error"), QLatin1String(ReportError::kMemoryWarningQuit));
            DataReportEngine::reportSysMsg(ReportEvent::ErrorSystemInfo);
            emit quitApp(false);
        }
        break;
    }
    case DialogType::VBoxError: {
        VBoxErrorDialog dialog(m_dialogParent);
        result = runDialog(dialog);
        if (result == QDialog::Accepted && !appQuittingFlag) {
            reportQuitTime();
            DataReportEngine::sysMsg(QStringLiteral("error"), QLatin1String(ReportError::kVBoxErrorQuit));
            DataReportEngine::reportSysMsg(ReportEvent::ErrorSystemInfo);
            emit quitApp(false);
        }
        break;
    }
    case DialogType::ErrorCode:
    case DialogType::ErrorCodeTutorial:
        showErrorCodeDialog(msg, type);
        break;
    case DialogType::Setting: {
        DataReportEngine::report(ReportEvent::SettingsOpened, QStringLiteral("source"), from);
        SettingDialog *dialog = settingDialog();
        // An already visible window returns Rejected at once; this request does not wait for it to
        // close.
        if (dialog->isVisible()) {
            // Asked for again while it is open (the tray's entry): it comes to the front.
            dialog->raise();
            dialog->activateWindow();
            break;
        }
        // The flags are set again at each opening so a change of stayOnTopFlag takes effect. They
        // are applied only while the window is hidden.
        Qt::WindowFlags flags = dialog->windowFlags();
        if (stayOnTopFlag)
            flags |= Qt::WindowStaysOnTopHint;
        else
            flags &= ~Qt::WindowStaysOnTopHint;
        dialog->setWindowFlags(flags);
        dialog->refreshOptimizeButton();
        result = runDialog(*dialog);
        break;
    }
    case DialogType::Message: {
        CommonDialog dialog(msg, static_cast<int>(DialogType::Message), nullptr);
        result = runDialog(dialog);
        break;
    }
    case DialogType::FeedbackMenu: {
        // "x|y", the global point under the title bar's more button.
        const QStringList parts = msg.split(QLatin1Char('|'), Qt::KeepEmptyParts);
        // Missing or non-numeric parts become 0: "120" gives x 120, y 0.
        const int x = parts.value(0).toInt();
        const int y = parts.value(1).toInt();
        // Made at the first request and only moved and shown after that; show() does not block, so
        // result stays Rejected.
        if (!m_feedbackMenu)
            m_feedbackMenu = std::make_unique<FeedbackPopuMenu>(nullptr);
        m_feedbackMenu->move(x, y);
        m_feedbackMenu->show();
        break;
    }
    case DialogType::SystemInfo: {
        SystemInfoDialog dialog(nullptr);
        result = runDialog(dialog);
        break;
    }
    default:
        // Types without a dialog (6, 11, 13 to 16, out of range) open nothing.
        break;
    }
    // Every path but the quitting early return ends here; that return emits its own Rejected.
    emit dialogFinished(type, result);
}

void DialogControl::reportEnvironmentCheck()
{
    // One report per check record, in the key order of the snapshot's QMap.
    const QMap<QString, checkResultRecord> records = CheckResults::snapshot();
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        DataReportEngine::report(ReportEvent::CheckResult,
                                 QMap<QString, QString>{
                                     {QStringLiteral("source"), checkSource(it.key())},
                                     {QStringLiteral("initState"), QString::number(it->initState)},
                                     {QStringLiteral("endState"), QString::number(it->endState)},
                                     {QStringLiteral("clickState"), QString::number(it->clickState)},
                                 });
    }
}

void DialogControl::showErrorCodeDialog(const QString &text, DialogType type)
{
    // The code is reported before any dialog shows. A code without a message key gets an empty
    // message.
    const int code = ErrorCode::fromText(text);
    DataReportEngine::sysMsg(QStringLiteral("error"), QString::number(code));
    DataReportEngine::reportSysMsg(ReportEvent::ErrorSystemInfo);
    const QString key = ErrorCode::messageKey(code);
    const QString message = key.isEmpty() ? QString() : tr(key.toUtf8().constData());
    Global::setStatus(QLatin1String(StatusWord::kError));

    // The request's own type: the member is rewritten by any request served while the dialog runs.
    CommonDialog dialog(message, static_cast<int>(type), nullptr);
    const int result = runDialog(dialog);
    // After a quit has begun, neither the tutorial link nor the quit report follows.
    if (appQuittingFlag)
        return;
    if (result == QDialog::Accepted && type == DialogType::ErrorCodeTutorial)
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(kTutorialUrl)));
    reportQuitTime();
    emit quitApp(false);
}

void DialogControl::checkUpdate(const QString &mode)
{
    qDebug() << "checkUpdate UpdatePromptDialog" << m_dialogParent.data();
    QSettings userKey(QSettings::NativeFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                      QCoreApplication::applicationName());
    UpdateDialog dialog(mode == QLatin1String("clear"), m_dialogParent);
    // Only an acceptance outside a quit starts the updater and clears IsUpdateCancel. Any other
    // outcome, including an acceptance during a quit, sets it and stores LastCheckTime as UTC
    // seconds narrowed to quint32.
    if (runDialog(dialog) == QDialog::Accepted && !appQuittingFlag) {
        startUpdater();
        userKey.setValue(QStringLiteral("IsUpdateCancel"), false);
    } else {
        userKey.setValue(QStringLiteral("IsUpdateCancel"), true);
        userKey.setValue(QStringLiteral("LastCheckTime"),
                         static_cast<quint32>(QDateTime::currentDateTimeUtc().toSecsSinceEpoch()));
    }
    // Writes the two values to the settings store now rather than leaving that to the QSettings
    // destructor.
    userKey.sync();
}

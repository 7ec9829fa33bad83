#include "geolocationdialog.h"

#include "commondialog.h"
#include "dialogtype.h"
#include "foreigntext.h"
#include "global.h"
#include "locationbox.h"
#include "locationdoor.h"
#include "locationpagelines.h"
#include "processrunner.h"
#include "settingmodel.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <unistd.h>

namespace {

// The map service's JavaScript API, version 2.0. The access key is the installation's own credential
// for that service; a build for distribution puts its key here.
const char *const kDefaultMapScript =
    "https://api.map.baidu.com/api?v=2.0&ak=0000000000000000000000000000000A";
// The page program beside this one.
const char *const kPageProgram = "OrvLocationPage";
// Messages of the page program written to the log, at most.
const int kMaxPageLogLines = 500;
// The most address space the page program may map (the kernel holds it to that). QtWebKit reserves a
// large block for the script compiler's code at start, so the program maps about 1.7 GiB at rest; a
// map page with its tiles adds a few hundred MiB. Past the bound the program's allocations fail.
// A build with AddressSanitizer keeps terabytes of address space for its shadow memory: the bound
// cannot be given there.
#if defined(__SANITIZE_ADDRESS__)
const quint64 kPageMemoryBound = 0;
#else
const quint64 kPageMemoryBound = quint64(3) << 30;
#endif
// How often the page program's size is looked at (and its end, where the kernel gives no descriptor
// for it). A script's allocations fail at the bound and the page stops working, so the program is
// ended once it maps within 1/16 of the bound.
const int kPageWatchMs = 250;
// An alert of the page shows this long, and stays at least the shorter time before a newer one takes
// its place; alerts coming sooner are dropped.
const int kAlertShowMs = 6000;
const int kAlertHoldMs = 1500;
// Reads from the page program's output per pass at most, so a program that writes without end cannot
// hold the dialog's thread.
const int kMaxPageReadBytes = 1 << 20;
// Answers of the door waiting for the page program to read them, at most (in bytes); past it an answer
// goes as "nothing came".
const int kMaxPageInputBytes = 16 << 20;

QUrl &mapScriptOverride()
{
    static QUrl url;
    return url;
}

// A text that names its reason with %1; a translation that lacks the place keeps the reason after it.
QString withReason(const QString &text, const QString &reason)
{
    if (text.contains(QLatin1String("%1")))
        return text.arg(reason);
    return text + QStringLiteral(": ") + reason;
}

QString fullDigits(double value)
{
    return QString::number(value, 'g', 17);
}

const char *const kSetButtonStyle =
    "QPushButton{background-color:#0190ff;border-radius:22px;color:white;font:18px \"黑体\";}"
    "QPushButton:hover{background-color:#44aeff;}QPushButton:pressed{background-color:#007ae7;}";
const char *const kReturnButtonStyle =
    "QPushButton{background:transparent;border:none;image:url(:/images/fun_dialog_return.png);}"
    "QPushButton:hover,QPushButton:pressed{image:url(:/images/fun_dialog_return_hover.png);}";

} // namespace

GeolocationDialog::GeolocationDialog(QWidget *parent) : FuncBaseDialog(parent, 30, 43, 20, 44)
{
    setObjectName(QStringLiteral("GeolocationDialog"));
    setWindowTitle(tr("Dialog"));
    resize(944, 625);
    setAttribute(Qt::WA_TranslucentBackground);

    widget_bkg = new QWidget(this);
    widget_bkg->setObjectName(QStringLiteral("widget_bkg"));
    widget_bkg->setGeometry(0, 0, 944, 625);
    widget_bkg->setStyleSheet(
        QStringLiteral("#widget_bkg{background-color:#343841;border:1px solid #111518;}"));

    pushButton_set = new QPushButton(tr("geo_set"), widget_bkg);
    pushButton_set->setObjectName(QStringLiteral("pushButton_set"));
    pushButton_set->setGeometry(804, 563, 120, 44);
    pushButton_set->setStyleSheet(QString::fromUtf8(kSetButtonStyle));

    btn_close = new QPushButton(widget_bkg);
    btn_close->setObjectName(QStringLiteral("btn_close"));
    btn_close->setGeometry(30, 20, 13, 22);
    btn_close->setStyleSheet(QString::fromLatin1(kReturnButtonStyle));

    label = new QLabel(tr("geolocation"), widget_bkg);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(60, 20, 824, 20);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QString::fromUtf8("color:white;font:20px \"黑体\";border:none;"));

    widget = new QWidget(widget_bkg);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setGeometry(1, 60, 942, 1);
    widget->setStyleSheet(QStringLiteral("background-color:#3d4248;"));

    // The stored point until the page hands over another, so "set" without a click on the map resends it.
    SettingModel::readLocation(&m_longitude, &m_latitude);

    connect(pushButton_set, &QPushButton::clicked, this, &GeolocationDialog::setLocation);
    connect(btn_close, &QPushButton::clicked, this, &GeolocationDialog::on_btn_close_clicked);
    startPage();
}

GeolocationDialog::~GeolocationDialog()
{
    stopPage();
}

QUrl GeolocationDialog::mapScriptUrl()
{
    if (mapScriptOverride().isValid())
        return mapScriptOverride();
    const QString fromEnvironment = qEnvironmentVariable("ORV_MAP_SCRIPT_URL");
    if (!fromEnvironment.isEmpty())
        return QUrl(fromEnvironment);
    return QUrl(QString::fromLatin1(kDefaultMapScript));
}

void GeolocationDialog::setMapScriptUrl(const QUrl &url)
{
    mapScriptOverride() = url;
}

qint64 GeolocationDialog::pageProcessId() const
{
    return m_page ? m_page->pid() : 0;
}

quint64 GeolocationDialog::pageMemoryBound()
{
    return kPageMemoryBound;
}

namespace {

// Moves what `fd` holds now into `sink`, at most `limit` bytes; false once the writing end is closed.
bool readAvailable(int fd, QByteArray *sink, int limit)
{
    char buffer[65536];
    int taken = 0;
    while (taken < limit) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            sink->append(buffer, static_cast<int>(got));
            taken += static_cast<int>(got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

} // namespace

void GeolocationDialog::startPage()
{
    // Each opening tries the box anew: what kept it from this system may have been mended since.
    QString cannotBox;
    const QString box = LocationBox::boxProgram();
    const QString display =
        QGuiApplication::platformName() == QLatin1String("xcb")
            ? LocationBox::unreachableDisplay(QProcessEnvironment::systemEnvironment().toStringList())
            : QString();
    if (box.isEmpty() || !QFileInfo(box).isExecutable())
        cannotBox = tr("map no bubblewrap");
    else if (!display.isEmpty())
        cannotBox = withReason(tr("map display out of reach"), display);
    if (!startPageProgram(cannotBox))
        loadFinishedSlot(false);
}

bool GeolocationDialog::startPageProgram(const QString &unboxedReason)
{
    const QString program =
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kPageProgram);
    if (!QFileInfo(program).isExecutable()) {
        qWarning().noquote() << "GeolocationDialog : the page program is missing: " + program;
        return false;
    }
    QList<int> guestPorts;
    for (const QString *port : {&Global::vinputPort, &Global::pavixPort, &Global::adbPort,
                                &Global::openglPort, &Global::yeltPort, &Global::vmPort})
        if (port->toInt() > 0)
            guestPorts << port->toInt();
    // What the page stores (its databases and local storage) stays in a folder of its own, readable by
    // this user only and removed when the page program ends; in the box it is the page's home.
    m_pageFolder =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orv-locationpage-XXXXXX"));
    if (!m_pageFolder->isValid()) {
        qWarning().noquote() << "GeolocationDialog : no folder for the page: " + m_pageFolder->errorString();
        m_pageFolder.reset();
        return false;
    }
    const QUrl mapScript = mapScriptUrl();
    QStringList arguments{
        QStringLiteral("-map=") + mapScript.toString(QUrl::FullyEncoded),
        QStringLiteral("-point=%1,%2").arg(fullDigits(m_longitude), fullDigits(m_latitude))};
    Platform::ProcessRequest request;
    m_boxed = unboxedReason.isEmpty();
    if (m_boxed) {
        request.program = LocationBox::boxProgram();
        request.arguments =
            LocationBox::command(program, arguments << QStringLiteral("-boxed"), m_pageFolder->path(),
                                 QProcessEnvironment::systemEnvironment().toStringList());
    } else {
        // Without its box the page gets no door: it reaches nothing, not even the map service.
        qWarning().noquote()
            << "GeolocationDialog : the map page runs without its box and without network: " + unboxedReason;
        showCannotRun(unboxedReason, true);
        request.program = program;
        request.arguments = arguments << QStringLiteral("-door=0");
    }
    request.workingFolder = m_pageFolder->path();
    request.pipeStandardStreams = true;
    request.addressSpaceLimit = kPageMemoryBound;
    Platform::ProcessOutcome outcome;
    m_boxError.clear();
    m_pageWindowSeen = false;
    m_pageLines = LocationPageLines::Reader();
    m_page = Platform::ChildProcess::start(request, &outcome);
    if (!m_page) {
        qWarning().noquote() << "GeolocationDialog : the page program did not start: " + outcome.errorText;
        m_pageFolder.reset();
        if (m_boxed) {
            // The box program itself would not start: the page runs without it.
            return startPageProgram(tr("map box ended"));
        }
        showCannotRun(unboxedReason, false);
        return false;
    }
    if (m_boxed) {
        m_door = new LocationDoor(mapScript, guestPorts, this);
        connect(m_door, &LocationDoor::answered, this, [this](const LocationPageLines::Answer &answer) {
            if (m_pageInputBuffer.size() > kMaxPageInputBytes) {
                LocationPageLines::Answer nothing;
                nothing.id = answer.id;
                sendToPage(LocationPageLines::answerLine(nothing));
                return;
            }
            sendToPage(LocationPageLines::answerLine(answer));
        });
        m_door->checkNamesAhead();
    }
    m_pageOutput = new QSocketNotifier(m_page->outputDescriptor(), QSocketNotifier::Read, this);
    connect(m_pageOutput, &QSocketNotifier::activated, this, &GeolocationDialog::readPage);
    m_pageInput = new QSocketNotifier(m_page->inputDescriptor(), QSocketNotifier::Write, this);
    m_pageInput->setEnabled(false);
    connect(m_pageInput, &QSocketNotifier::activated, this, &GeolocationDialog::writePage);
    // The page program's messages (refused addresses, the page's console) go to the log, up to a
    // bound: a script that writes without end does not fill the log.
    m_pageLogLines = 0;
    m_pageErrors = new QSocketNotifier(m_page->errorDescriptor(), QSocketNotifier::Read, this);
    connect(m_pageErrors, &QSocketNotifier::activated, this, &GeolocationDialog::readPageErrors);
    if (m_page->endDescriptor() >= 0) {
        m_pageEnd = new QSocketNotifier(m_page->endDescriptor(), QSocketNotifier::Read, this);
        connect(m_pageEnd, &QSocketNotifier::activated, this, &GeolocationDialog::checkPageEnd);
    }
    m_pageWatch = new QTimer(this);
    connect(m_pageWatch, &QTimer::timeout, this, &GeolocationDialog::checkPageEnd);
    m_pageWatch->start(kPageWatchMs);
    return true;
}

void GeolocationDialog::showCannotRun(const QString &reason, bool typedPointsWork)
{
    if (!m_cannotRun) {
        m_cannotRun = new QLabel(widget_bkg);
        m_cannotRun->setObjectName(QStringLiteral("label_map_cannot_run"));
        m_cannotRun->setTextFormat(Qt::PlainText);
        m_cannotRun->setWordWrap(true);
        m_cannotRun->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Beside the set button, under the map.
        m_cannotRun->setGeometry(20, 553, 770, 64);
        m_cannotRun->setStyleSheet(QString::fromUtf8("color:#ffb74d;font:14px \"黑体\";border:none;"));
    }
    // What the user can do instead depends on whether the page (without its map) is there to type into.
    const QString text = typedPointsWork ? tr("map cannot run") : tr("map cannot start");
    m_cannotRun->setText(withReason(text, reason.section(QLatin1Char('\n'), 0, 0).left(200)));
    m_cannotRun->show();
    m_cannotRunReason = reason;
}

void GeolocationDialog::sendToPage(const QByteArray &line)
{
    if (!m_page || m_page->inputDescriptor() < 0)
        return;
    m_pageInputBuffer += line;
    writePage();
}

void GeolocationDialog::writePage()
{
    if (!m_page || m_page->inputDescriptor() < 0)
        return;
    while (!m_pageInputBuffer.isEmpty()) {
        const ssize_t written = ::write(m_page->inputDescriptor(), m_pageInputBuffer.constData(),
                                        size_t(m_pageInputBuffer.size()));
        if (written > 0) {
            m_pageInputBuffer.remove(0, int(written));
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // The program has gone; its end is handled where it is seen.
        m_pageInputBuffer.clear();
        break;
    }
    if (m_pageInput)
        m_pageInput->setEnabled(!m_pageInputBuffer.isEmpty());
}

void GeolocationDialog::stopPage()
{
    if (!m_page)
        return;
    std::unique_ptr<Platform::ChildProcess> page = std::move(m_page);
    // Its own output may be what closed the dialog: the watchers go once that is handled.
    for (QObject *watcher :
         std::initializer_list<QObject *>{m_pageOutput, m_pageErrors, m_pageInput, m_pageEnd, m_pageWatch}) {
        if (!watcher)
            continue;
        watcher->disconnect(this);
        if (auto *notifier = qobject_cast<QSocketNotifier *>(watcher))
            notifier->setEnabled(false);
        if (auto *timer = qobject_cast<QTimer *>(watcher))
            timer->stop();
        watcher->deleteLater();
    }
    m_pageOutput = m_pageErrors = m_pageInput = m_pageEnd = nullptr;
    m_pageWatch = nullptr;
    m_pageInputBuffer.clear();
    if (m_door) {
        m_door->disconnect(this);
        m_door->deleteLater();
        m_door = nullptr;
    }
    if (m_pageContainer)
        m_pageContainer->hide();
    // The page may be busy in a script for ever: it is not asked, it is ended (and reaped).
    page->kill();
    page.reset();
    delete m_pageContainer;
    m_pageContainer = nullptr;
    m_pageFolder.reset();
}

void GeolocationDialog::readPage()
{
    if (!m_page)
        return;
    QByteArray data;
    if (!readAvailable(m_page->outputDescriptor(), &data, kMaxPageReadBytes) && m_pageOutput)
        m_pageOutput->setEnabled(false);
    const QList<QByteArray> lines = m_pageLines.feed(data);
    for (const QByteArray &line : lines) {
        // A line may close the dialog, and the page program with it.
        if (!m_page)
            return;
        takeLine(line);
    }
}

void GeolocationDialog::readPageErrors()
{
    if (!m_page)
        return;
    QByteArray data;
    if (!readAvailable(m_page->errorDescriptor(), &data, kMaxPageReadBytes) && m_pageErrors)
        m_pageErrors->setEnabled(false);
    m_pageErrorText += data;
    const int end = m_pageErrorText.lastIndexOf('\n');
    if (end < 0) {
        // A line that never ends is logged in pieces.
        if (m_pageErrorText.size() < kMaxPageReadBytes)
            return;
        m_pageErrorText += '\n';
    }
    const QList<QByteArray> lines = m_pageErrorText.left(end < 0 ? m_pageErrorText.size() : end).split('\n');
    m_pageErrorText = end < 0 ? QByteArray() : m_pageErrorText.mid(end + 1);
    for (const QByteArray &line : lines) {
        // The box's own complaint, before the page program ran: why no box could be made.
        if (m_boxed && !m_pageWindowSeen && m_boxError.isEmpty() && line.startsWith("bwrap: "))
            m_boxError = QString::fromUtf8(line.left(300));
        if (line.trimmed().isEmpty() || m_pageLogLines > kMaxPageLogLines)
            continue;
        if (++m_pageLogLines > kMaxPageLogLines)
            qWarning() << "GeolocationDialog : the page's further messages are not logged";
        else
            qInfo().noquote() << "GeolocationDialog : page: " + QString::fromUtf8(line.left(1000));
    }
}

void GeolocationDialog::checkPageEnd()
{
    if (!m_page)
        return;
    if (!m_page->hasEnded()) {
        if (kPageMemoryBound == 0 || m_page->mappedBytes() < kPageMemoryBound - kPageMemoryBound / 16)
            return;
        qWarning() << "GeolocationDialog : the page program reached its memory bound";
        m_page->kill();
    }
    pageEnded();
}

void GeolocationDialog::pageEnded()
{
    // What it wrote before it ended is in the pipes already.
    readPageErrors();
    readPage();
    if (!m_page)
        return;
    const Platform::ProcessOutcome end = m_page->end();
    if (end.result == Platform::ProcessResult::Crashed)
        qWarning() << "GeolocationDialog : the page program ended by signal" << end.signal;
    else
        qWarning() << "GeolocationDialog : the page program ended" << end.exitCode;
    const QRect area = m_pageContainer ? m_pageContainer->geometry()
                                       : QRect(20, 80, widget_bkg->width() - 40, widget_bkg->height() - 160);
    const bool pageShown = m_pageWindowSeen;
    const bool boxed = m_boxed;
    const QString boxError = m_boxError;
    stopPage();
    // The box ended before the page in it showed its window: it could not be made here (namespaces
    // refused in a container or chroot, no mount point at /, a display it cannot reach, a box program
    // that is no box). The page runs without network instead, and the user is told why.
    if (boxed && !pageShown) {
        qWarning().noquote() << "GeolocationDialog : no box could be made for the map page: " +
                                    (boxError.isEmpty() ? QStringLiteral("it ended before the page showed")
                                                        : boxError);
        // Inside a chroot whose folder is no mount point of its own, no mount namespace can be set
        // up ("Failed to make / slave"); what the user can do about it is known.
        const QString reason =
            boxError.contains(QLatin1String("namespace"), Qt::CaseInsensitive) ? tr("map namespaces refused")
            : boxError.contains(QLatin1String("make / slave"))                 ? tr("map root no mount point")
            : !boxError.isEmpty()                                              ? tr("map box refused")
                                                                               : tr("map box ended");
        if (!startPageProgram(reason) && !m_pageLoaded)
            loadFinishedSlot(false);
        return;
    }
    // The page program could not even show its window outside a box: nothing of the map runs here.
    if (!pageShown) {
        showCannotRun(m_cannotRunReason.isEmpty() ? tr("map page ended") : m_cannotRunReason, false);
        if (!m_pageLoaded)
            loadFinishedSlot(false);
        return;
    }
    // The user sees why the map has gone; the set button still sends the last point.
    if (!m_mapStopped) {
        m_mapStopped = new QLabel(tr("map stopped"), widget_bkg);
        m_mapStopped->setObjectName(QStringLiteral("label_map_stopped"));
        m_mapStopped->setAlignment(Qt::AlignCenter);
        m_mapStopped->setWordWrap(true);
        m_mapStopped->setStyleSheet(
            QString::fromUtf8("background-color:white;color:#343841;font:18px \"黑体\";border:none;"));
    }
    m_mapStopped->setGeometry(area);
    m_mapStopped->show();
    if (!m_pageLoaded)
        loadFinishedSlot(false);
}

void GeolocationDialog::takeLine(const QByteArray &line)
{
    const LocationPageLines::Message message = LocationPageLines::read(line);
    switch (message.kind) {
    case LocationPageLines::Message::Window:
        m_pageWindowSeen = true;
        embedPage(static_cast<WId>(message.window));
        break;
    case LocationPageLines::Message::Request:
        if (m_door) {
            m_door->take(message.fetch);
        } else {
            LocationPageLines::Answer nothing;
            nothing.id = message.fetch.id;
            sendToPage(LocationPageLines::answerLine(nothing));
        }
        break;
    case LocationPageLines::Message::Loaded:
        if (!m_pageLoaded)
            loadFinishedSlot(message.ok);
        break;
    case LocationPageLines::Message::Position:
        takePosition(message.longitude, message.latitude);
        break;
    case LocationPageLines::Message::Alert:
        showAlert(message.text);
        break;
    case LocationPageLines::Message::Escape:
        reject();
        break;
    case LocationPageLines::Message::Unknown:
        if (line.startsWith("position"))
            qWarning() << "GeolocationDialog : position refused" << line.mid(9, 100);
        break;
    }
}

void GeolocationDialog::embedPage(WId id)
{
    if (m_pageContainer)
        return;
    QWindow *window = QWindow::fromWinId(id);
    if (!window) {
        qWarning() << "GeolocationDialog : the page's window cannot be shown";
        return;
    }
    m_pageContainer = QWidget::createWindowContainer(window, widget_bkg);
    m_pageContainer->setObjectName(QStringLiteral("webView"));
    m_pageContainer->setGeometry(20, 80, widget_bkg->width() - 40, widget_bkg->height() - 160);
    m_pageContainer->setStyleSheet(QStringLiteral("background-color:white;"));
    m_pageContainer->show();
}

void GeolocationDialog::showAlert(const QString &text)
{
    // In a line of the dialog below the map, as plain text (a page's text may name pictures on this
    // machine), cut short, one at a time: no box covers the dialog's buttons or waits for an answer.
    if (m_alertLabel && !m_alertLabel->isHidden() && !m_alertShown.hasExpired(kAlertHoldMs)) {
        ++m_droppedAlerts;
        ++m_droppedSinceShown;
        return;
    }
    qInfo().noquote() << QStringLiteral("GeolocationDialog : page alert shown, %1 dropped before it")
                             .arg(m_droppedSinceShown);
    m_droppedSinceShown = 0;
    const QString shown = ForeignText::cut(text, LocationPageLines::kMaxTextChars);
    m_alerts << shown;
    if (m_alerts.size() > kKeptAlerts)
        m_alerts.removeFirst();
    if (!m_alertLabel) {
        m_alertLabel = new QLabel(widget_bkg);
        m_alertLabel->setObjectName(QStringLiteral("label_page_alert"));
        // Between the map and the set button, clear of the return button and the title.
        m_alertLabel->setGeometry(20, 553, 764, 64);
        m_alertLabel->setWordWrap(true);
        m_alertLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_alertLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_alertLabel->setStyleSheet(QString::fromUtf8(
            "background-color:#fff4d6;color:#343841;font:14px \"黑体\";border:none;padding:4px 8px;"));
        m_alertTimer = new QTimer(this);
        m_alertTimer->setSingleShot(true);
        connect(m_alertTimer, &QTimer::timeout, this, &GeolocationDialog::hideAlert);
    }
    ForeignText::show(m_alertLabel, shown);
    m_alertLabel->show();
    m_alertLabel->raise();
    m_alertShown.start();
    m_alertTimer->start(kAlertShowMs);
}

void GeolocationDialog::hideAlert()
{
    if (m_alertLabel)
        m_alertLabel->hide();
    if (m_droppedSinceShown > 0)
        qInfo() << "GeolocationDialog : page alerts dropped:" << m_droppedSinceShown;
    m_droppedSinceShown = 0;
}

void GeolocationDialog::takePosition(double lng, double lat)
{
    m_longitude = lng;
    m_latitude = lat;
}

void GeolocationDialog::loadFinishedSlot(bool ok)
{
    if (!ok)
        qWarning() << "GeolocationDialog : the page did not load";
    qInfo() << "GeolocationDialog : page loaded" << ok;
    m_pageLoaded = true;
    emit pageReady(ok);
}

void GeolocationDialog::done(int result)
{
    stopPage();
    FuncBaseDialog::done(result);
}

void GeolocationDialog::setLocation()
{
    emit sendGps(m_longitude, m_latitude);
    // The guest has the point either way; a point not stored would not be sent again at the next start,
    // and the user is told so instead of the success message.
    const bool stored = SettingModel::writeValues({{QLatin1String(SettingKeys::kLongitude), m_longitude},
                                                   {QLatin1String(SettingKeys::kLatitude), m_latitude}});
    if (!stored)
        qWarning() << "GeolocationDialog : the location could not be stored";
    const QString text = stored ? tr("set location ok") : tr("set location not stored");
    if (m_runMessage) {
        m_runMessage(text, this);
        return;
    }
    CommonDialog message(text, static_cast<int>(DialogType::Message), this);
    message.exec();
}

void GeolocationDialog::on_btn_close_clicked()
{
    close();
}

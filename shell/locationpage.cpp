#include "locationpage.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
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

// One request of the page, answered by the door: what the page sees of it is the door's answer (status,
// content type, redirect target and a body within the bound), for the address it asked for.
class DoorReply : public QNetworkReply
{
public:
    DoorReply(QNetworkAccessManager::Operation op, const QNetworkRequest &request, QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        QNetworkReply::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    void take(const LocationPageLines::Answer &answer)
    {
        if (isFinished())
            return;
        if (answer.status <= 0) {
            fail(QNetworkReply::ConnectionRefusedError);
            return;
        }
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, answer.status);
        if (!answer.contentType.isEmpty())
            setHeader(QNetworkRequest::ContentTypeHeader, QString::fromLatin1(answer.contentType));
        if (answer.location.isValid() && !answer.location.isEmpty()) {
            setRawHeader("Location", answer.location.toEncoded());
            setAttribute(QNetworkRequest::RedirectionTargetAttribute, answer.location);
        }
        m_body = answer.body;
        setHeader(QNetworkRequest::ContentLengthHeader, m_body.size());
        emit metaDataChanged();
        setFinished(true);
        if (!m_body.isEmpty())
            emit readyRead();
        emit finished();
    }

    void fail(QNetworkReply::NetworkError code)
    {
        if (isFinished())
            return;
        setError(code, QStringLiteral("not reached"));
        setFinished(true);
        emit errorOccurred(code);
        emit finished();
    }

    void abort() override { fail(QNetworkReply::OperationCanceledError); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        return m_body.size() - m_read + QNetworkReply::bytesAvailable();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = qMin<qint64>(maxSize, m_body.size() - m_read);
        if (count <= 0)
            return isFinished() ? -1 : 0;
        memcpy(data, m_body.constData() + m_read, size_t(count));
        m_read += count;
        return count;
    }

private:
    QByteArray m_body;
    qint64 m_read = 0;
};

} // namespace

// The page's network: data: addresses are read here; every other request goes through the door, and without a
// door fails at once. Nothing of this program's own connects anywhere.
class LocationDoorNetwork : public QNetworkAccessManager
{
public:
    LocationDoorNetwork(LocationPageView::Door door, QObject *parent)
        : QNetworkAccessManager(parent), m_door(std::move(door))
    {
    }

    void answer(const LocationPageLines::Answer &answer)
    {
        const QPointer<DoorReply> reply = m_open.take(answer.id);
        if (reply)
            reply->take(answer);
    }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override
    {
        const QString scheme = request.url().scheme().toLower();
        if (scheme == QLatin1String("data"))
            return QNetworkAccessManager::createRequest(op, request, outgoingData);
        auto *reply = new DoorReply(op, request, this);
        LocationPageLines::Fetch fetch;
        fetch.id = ++m_lastId;
        fetch.url = request.url();
        fetch.method = op == GetOperation    ? QByteArrayLiteral("GET")
                       : op == PostOperation ? QByteArrayLiteral("POST")
                       : op == HeadOperation ? QByteArrayLiteral("HEAD")
                                             : QByteArray();
        fetch.contentType = request.header(QNetworkRequest::ContentTypeHeader).toByteArray();
        if (outgoingData)
            fetch.body = outgoingData->read(LocationPageLines::kMaxRequestBodyBytes + 1);
        for (auto open = m_open.begin(); open != m_open.end();)
            open = open.value() ? std::next(open) : m_open.erase(open);
        const bool sendable = m_door && !fetch.method.isEmpty() &&
                              fetch.url.toEncoded().size() <= LocationPageLines::kMaxUrlBytes &&
                              fetch.body.size() <= LocationPageLines::kMaxRequestBodyBytes &&
                              fetch.contentType.size() <= 256 &&
                              m_open.size() < LocationPageView::kMaxOpenRequests;
        if (!sendable) {
            qWarning().noquote() << "LocationPage : request not sent " +
                                        request.url().toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
            QTimer::singleShot(0, reply, [reply] { reply->fail(QNetworkReply::ConnectionRefusedError); });
            return reply;
        }
        m_open.insert(fetch.id, reply);
        m_door(fetch);
        return reply;
    }

private:
    LocationPageView::Door m_door;
    QHash<quint64, QPointer<DoorReply>> m_open;
    quint64 m_lastId = 0;
};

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

LocationPageView::LocationPageView(const QUrl &mapScript, double longitude, double latitude,
                                   std::function<void(double, double)> take, Door door, QWidget *parent)
    : QWebView(parent), m_mapScript(mapScript), m_longitude(longitude), m_latitude(latitude)
{
    setObjectName(QStringLiteral("webView"));
    m_bridge = new GeolocationBridge(std::move(take), this);
    m_page = new GeolocationPage(QUrl(QString::fromLatin1(kPageUrl)), this);
    m_page->settings()->setAttribute(QWebSettings::JavascriptCanOpenWindows, false);
    m_page->settings()->setAttribute(QWebSettings::JavascriptCanAccessClipboard, false);
    // What loads past the page's network (media through their own sources, plugins), or draws and
    // sounds through the graphics and sound stacks, is off: a map needs none of it.
    for (const QWebSettings::WebAttribute attribute :
         {QWebSettings::PluginsEnabled, QWebSettings::JavaEnabled, QWebSettings::MediaEnabled,
          QWebSettings::MediaSourceEnabled, QWebSettings::WebAudioEnabled, QWebSettings::WebGLEnabled,
          QWebSettings::DnsPrefetchEnabled, QWebSettings::HyperlinkAuditingEnabled,
          QWebSettings::NotificationsEnabled})
        m_page->settings()->setAttribute(attribute, false);
    // The map script is remote content running in the packaged (local) page: it may load what a web
    // page may, but it reads no file of this machine and no other origin's data (no universal access).
    m_page->settings()->setAttribute(QWebSettings::LocalContentCanAccessFileUrls, false);
    m_page->settings()->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, false);
    m_network = new LocationDoorNetwork(std::move(door), m_page);
    m_page->setNetworkAccessManager(m_network);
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

void LocationPageView::answer(const LocationPageLines::Answer &answer)
{
    m_network->answer(answer);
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

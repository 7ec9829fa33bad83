/*
 * Takes the map page's requests, refuses those outside the rules, and runs the rest on a thread
 * pool shared by every door, each with its own HttpWebBlockRequest. Each answer, refused or
 * fetched, comes back through `answered` by a queued call on the door's own thread. So the
 * counters `m_open`, `m_total` and `m_logged` are touched only there. Door and worker lambdas
 * share a Relay: the destructor clears its door pointer under the lock, so a fetch ending after
 * the door has gone reaches nothing.
 */
#include "locationdoor.h"

#include "checkedfetch.h"
#include "maphosts.h"
#include "netaddress.h"

#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>

namespace {

// The web addresses the map service's page loads besides its script (its tiles and data), each as
// scheme, host and port.
const char *const kDefaultMapWebOrigins[] = {
    "https://api.map.baidu.com",    "https://maponline0.bdimg.com", "https://maponline1.bdimg.com",
    "https://maponline2.bdimg.com", "https://maponline3.bdimg.com", "https://webmap0.bdimg.com",
    "https://api0.map.bdimg.com",
};
// Fetches under way at once, for all doors.
const int kFetchThreads = 4;
// Refusals written to the log per page, at most.
const int kMaxLoggedRefusals = 200;
// How long a name may take to resolve.
const int kLookupTimeoutMs = 10000;

// The threads the door's fetches run in. Made once and never destroyed: a fetch still running when the
// program quits does not hold the quit.
QThreadPool *fetchThreads()
{
    // A function-local static is made once, even when first called from several threads. The limit
    // of four therefore holds across all doors together.
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(kFetchThreads);
        return made;
    }();
    return pool;
}

// The installation's pinned names (a hosts file named by ORV_MAP_HOSTS, read anew each time).
QList<QHostAddress> pinnedAddresses(const QString &name)
{
    const QString pinsFile = qEnvironmentVariable("ORV_MAP_HOSTS");
    if (pinsFile.isEmpty())
        return {};
    QFile file(pinsFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // At most kMaxFileBytes + 1 bytes are read, so the read stays bounded whatever the file's
    // size.
    return MapHosts::addressesFor(file.read(MapHosts::kMaxFileBytes + 1), name);
}

void readyRequest(HttpWebBlockRequest *request, const QUrl &mapScript)
{
    // A local-file map script has no server to name, so only a remote one is passed on.
    if (!mapScript.isLocalFile())
        request->setServer(mapScript);
    request->setBodyLimit(LocationPageLines::kMaxAnswerBodyBytes);
    request->setPinnedNames(pinnedAddresses);
}

} // namespace

// What the fetch threads answer to: the door while it lives, nothing once it has gone.
struct LocationDoor::Relay
{
    // Checked before any network work starts, so a fetch queued before the door went and started
    // after does nothing.
    bool gone()
    {
        QMutexLocker locker(&lock);
        return door == nullptr;
    }

    QMutex lock;
    LocationDoor *door = nullptr;
};

LocationDoor::LocationDoor(const QUrl &mapScript, const QList<int> &guestPorts, QObject *parent)
    : QObject(parent), m_mapScript(mapScript), m_guestPorts(guestPorts), m_relay(std::make_shared<Relay>())
{
    // Lambdas hold copies of the shared_ptr, so the Relay outlives the door, and its null door
    // pointer is what they see afterwards.
    m_relay->door = this;
    qRegisterMetaType<LocationPageLines::Answer>("LocationPageLines::Answer");
    // The map script's own origin is always allowed, ahead of the configured or default ones.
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

LocationDoor::~LocationDoor()
{
    // Clearing under the lock means a worker finishing at the same moment either posts first or
    // finds no door.
    QMutexLocker locker(&m_relay->lock);
    m_relay->door = nullptr;
}

void LocationDoor::checkNamesAhead()
{
    for (const QUrl &origin : qAsConst(m_origins)) {
        // Only names are looked up: an origin without a host, or whose host is an address literal,
        // has nothing to resolve.
        if (origin.host().isEmpty() || !QHostAddress(origin.host()).isNull())
            continue;
        const QUrl mapScript = m_mapScript;
        const std::shared_ptr<Relay> relay = m_relay;
        fetchThreads()->start([origin, mapScript, relay] {
            if (relay->gone())
                return;
            HttpWebBlockRequest request;
            readyRequest(&request, mapScript);
            // A name refused here is refused (and logged) again when the page asks for it.
            QString why;
            request.checkedAddress(origin, kLookupTimeoutMs, &why);
        });
    }
}

QString LocationDoor::refusal(const LocationPageLines::Fetch &fetch) const
{
    const QUrl &url = fetch.url;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QStringLiteral("not a web address");
    bool configured = false;
    for (const QUrl &origin : m_origins)
        configured = configured || CheckedFetch::sameOrigin(origin, url);
    if (!configured)
        return QStringLiteral("not the map service");
    // Only address literals are judged here; what a name resolves to is left to the request's own
    // check.
    const QHostAddress literal(url.host());
    if (!literal.isNull() && Platform::isLocalAddress(literal)) {
        if (m_guestPorts.contains(CheckedFetch::effectivePort(url)))
            return QStringLiteral("a port of the guest");
        if (!CheckedFetch::sameOrigin(url, m_mapScript))
            return QStringLiteral("a local address");
    }
    return QString();
}

void LocationDoor::logRefusal(const QString &why, const QUrl &url)
{
    // `m_logged` stops at kMaxLoggedRefusals + 1. With 200, refusal 201 writes the notice once,
    // and later ones write nothing.
    if (m_logged > kMaxLoggedRefusals)
        return;
    if (++m_logged > kMaxLoggedRefusals)
        qWarning() << "GeolocationDialog : further refusals are not logged";
    else
        qWarning().noquote() << QStringLiteral("GeolocationDialog : address refused (%1) ").arg(why) +
                                    url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery).left(300);
}

void LocationDoor::take(const LocationPageLines::Fetch &fetch)
{
    // The answer with only the request's id set; it is what every refused or failed request gets
    // back.
    LocationPageLines::Answer nothing;
    nothing.id = fetch.id;
    // Tested before `m_total` grows, so requests refused for the limits do not count toward it.
    if (m_open >= kMaxOpen || m_total >= kMaxRequests) {
        logRefusal(QStringLiteral("too many requests"), fetch.url);
        answerLater(nothing);
        return;
    }
    ++m_total;
    // The fragment is dropped before comparing with the map script and before fetching.
    const QUrl url = fetch.url.adjusted(QUrl::RemoveFragment);
    // A test installation's map script, from its file: that file only.
    if (m_mapScript.isLocalFile() && url == m_mapScript) {
        QFile file(m_mapScript.toLocalFile());
        LocationPageLines::Answer script = nothing;
        if (fetch.method == "GET" && file.open(QIODevice::ReadOnly)) {
            script.body = file.read(LocationPageLines::kMaxAnswerBodyBytes + 1);
            // One byte past the bound is read, so a file over the bound is noticed and answered
            // with an empty body rather than cut.
            if (script.body.size() <= LocationPageLines::kMaxAnswerBodyBytes) {
                script.status = 200;
                script.contentType = QByteArrayLiteral("application/javascript");
            } else {
                script.body.clear();
            }
        }
        answerLater(script);
        return;
    }
    const QString why = refusal(fetch);
    if (!why.isEmpty()) {
        logRefusal(why, fetch.url);
        answerLater(nothing);
        return;
    }
    // Raised only for requests actually fetched; finish() lowers it on the door's thread.
    ++m_open;
    const QUrl mapScript = m_mapScript;
    const std::shared_ptr<Relay> relay = m_relay;
    LocationPageLines::Fetch asked = fetch;
    asked.url = url;
    fetchThreads()->start([asked, mapScript, relay] {
        LocationPageLines::Answer answer;
        answer.id = asked.id;
        if (!relay->gone()) {
            HttpWebBlockRequest request;
            readyRequest(&request, mapScript);
            int error = 0;
            if (asked.method == "POST") {
                request.setPostType(asked.contentType.isEmpty() ? QByteArrayLiteral("text/plain")
                                                                : asked.contentType);
                error = request.post(asked.url, asked.body, kFetchTimeoutMs);
            } else if (asked.method == "HEAD") {
                QString type;
                error = request.head(asked.url, "Content-Type", &type, kFetchTimeoutMs);
            } else {
                error = request.get(asked.url, kFetchTimeoutMs);
            }
            // A transport error, or no HTTP status, leaves the answer with only its id, which the
            // page treats as a failure.
            if (error == 0 && request.httpStatus() > 0) {
                answer.status = request.httpStatus();
                answer.contentType = request.replyHeader("Content-Type").left(200);
                const QByteArray location = request.replyHeader("Location");
                if (!location.isEmpty() && location.size() <= LocationPageLines::kMaxUrlBytes / 2)
                    answer.location = asked.url.resolved(QUrl::fromEncoded(location));
                answer.body = request.body();
            }
        }
        // The lock is held across the post, so the door cannot be destroyed between reading its
        // pointer and queuing the call.
        QMutexLocker locker(&relay->lock);
        // Posted while the door cannot go: once it has gone, what was posted goes with it.
        if (LocationDoor *door = relay->door)
            QMetaObject::invokeMethod(
                door, [door, answer] { door->finish(answer); }, Qt::QueuedConnection);
    });
}

void LocationDoor::answerLater(const LocationPageLines::Answer &answer)
{
    // Queued even for immediate refusals, so take() never emits `answered` from inside its own
    // call.
    QMetaObject::invokeMethod(
        this, [this, answer] { emit answered(answer); }, Qt::QueuedConnection);
}

void LocationDoor::finish(const LocationPageLines::Answer &answer)
{
    --m_open;
    emit answered(answer);
}

#pragma once

#include "locationpagelines.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWebPage>
#include <QWebView>

#include <functional>

class LocationDoorNetwork;
class QWebFrame;

// What the virtual-location page may call: one object whose single call hands over the point the user
// chose. Nothing of QObject (deleteLater, destroyed, objectName) is given to the page, and it has no
// signals the page could emit.
class GeolocationBridge : public QObject
{
    Q_OBJECT

public:
    explicit GeolocationBridge(std::function<void(double, double)> take, QObject *parent = nullptr)
        : QObject(parent), m_take(std::move(take))
    {
    }

    Q_INVOKABLE void SetCurrentPosition(double lng, double lat);

private:
    std::function<void(double, double)> m_take;
};

// The page: it stays on the packaged page (no navigation away, no new windows). What its scripts say is
// data for the dialog, never a window of this program: an alert is handed on (cut to a few hundred
// characters, a flood dropped and counted), confirm() answers no and prompt() answers empty, without
// asking anyone.
class GeolocationPage : public QWebPage
{
    Q_OBJECT

public:
    // Alerts handed on per second at most; the rest of a second's alerts are dropped.
    static constexpr int kAlertsPerSecond = 4;
    // Alerts kept for alerts(), the latest.
    static constexpr int kKeptAlerts = 50;

    GeolocationPage(const QUrl &pageUrl, QObject *parent);
    // The latest alerts handed on, in order.
    QStringList alerts() const { return m_alerts; }
    int droppedAlerts() const { return m_droppedAlerts; }
    // Questions of the page's scripts answered without the user.
    int confirmsAnswered() const { return m_confirms; }
    int promptsAnswered() const { return m_prompts; }

signals:
    void alerted(const QString &text);

protected:
    bool acceptNavigationRequest(QWebFrame *frame, const QNetworkRequest &request,
                                 NavigationType type) override;
    void javaScriptAlert(QWebFrame *frame, const QString &msg) override;
    bool javaScriptConfirm(QWebFrame *frame, const QString &msg) override;
    bool javaScriptPrompt(QWebFrame *frame, const QString &msg, const QString &defaultValue,
                          QString *result) override;
    void javaScriptConsoleMessage(const QString &message, int lineNumber, const QString &sourceID) override;

private:
    QUrl m_pageUrl;
    QStringList m_alerts;
    QElapsedTimer m_alertSecond;
    int m_alertsThisSecond = 0;
    int m_droppedAlerts = 0;
    int m_confirms = 0;
    int m_prompts = 0;
};

// The map page of the virtual-location dialog in QtWebKit: fusedLocation.html with the map script
// filled in, the bridge object "Orvanta" whose one call hands the chosen point to `take`, and a network
// with one door: every request of the page (the map script, its tiles, its requests) goes to `door`,
// which answers it through answer(); only the program's own resources and data: addresses are read
// here. Without a door the page reaches nothing at all. It runs in the page program OrvLocationPage, a
// process of its own in a box without network or files of the user, so that whatever the map script
// does holds only that process.
class LocationPageView : public QWebView
{
    Q_OBJECT

public:
    static const char *const kPageUrl;
    // Requests of the page under way at once, at most; more fail at once.
    static constexpr int kMaxOpenRequests = 64;

    using Door = std::function<void(const LocationPageLines::Fetch &)>;

    // `longitude` and `latitude`: the stored point, shown once the page has loaded.
    LocationPageView(const QUrl &mapScript, double longitude, double latitude,
                     std::function<void(double, double)> take, Door door, QWidget *parent = nullptr);
    ~LocationPageView() override;

    // The door's answer to one of the page's requests (an answer to no open request is dropped).
    void answer(const LocationPageLines::Answer &answer);
    // Loads the page (the map script runs from here on).
    void load();
    GeolocationPage *locationPage() const { return m_page; }
    bool pageLoaded() const { return m_loaded; }

signals:
    // The page has loaded (ok: and shows the stored point).
    void pageReady(bool ok);

private:
    void populateJavaScriptWindowObject();
    void permissionRequested(QWebFrame *frame, QWebPage::Feature feature);
    void loadFinishedSlot(bool ok);

    QUrl m_mapScript;
    GeolocationPage *m_page = nullptr;
    LocationDoorNetwork *m_network = nullptr;
    GeolocationBridge *m_bridge = nullptr;
    double m_longitude = 0.0;
    double m_latitude = 0.0;
    bool m_loaded = false;
};

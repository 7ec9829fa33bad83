#pragma once

#include "locationpagelines.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <memory>

// The one door of the map page to the network. The page program runs in a box without network; each
// request of its page comes here as a line, and the door fetches it, when the rules allow, with the
// checked fetch (HttpWebBlockRequest: the address rule, names pinned to their checked address, bodies
// decoded within a bound) and answers with the status, content type, redirect target and body.
//
// The rules: only web addresses of the map service (its script's own and the configured ones, by scheme,
// host and port; ORV_MAP_WEB_ORIGINS, blanks between the addresses, names others for an installation
// whose map service lives elsewhere); a name only while it leads to addresses of the internet; an
// address given as such on this machine or a private network only for the map script's own server;
// never a port that leads to the guest. A map script given as a local file (a test installation) is
// read for the page, and no other file. Requests are bounded in number (kMaxOpen at once, kMaxRequests
// in all) and size (the page lines' bounds), and so are the answers.
class LocationDoor : public QObject
{
    Q_OBJECT

public:
    // Requests waiting or under way at once, at most; more are answered with nothing at once.
    static constexpr int kMaxOpen = 16;
    // Requests of one page, at most.
    static constexpr int kMaxRequests = 20000;
    // The longest one request may take.
    static constexpr int kFetchTimeoutMs = 20000;

    // `guestPorts`: the loopback ports that lead to the guest, never reached.
    LocationDoor(const QUrl &mapScript, const QList<int> &guestPorts, QObject *parent = nullptr);
    ~LocationDoor() override;

    // Takes one request of the page; its answer comes through `answered`, never from inside this call.
    void take(const LocationPageLines::Fetch &fetch);
    // Looks the map service's names up and checks them ahead, in the background, so that the page's
    // first requests find them checked.
    void checkNamesAhead();
    // Requests waiting or under way.
    int openRequests() const { return m_open; }

signals:
    void answered(const LocationPageLines::Answer &answer);

private:
    struct Relay;

    // Why `fetch` is not fetched (empty: it is).
    QString refusal(const LocationPageLines::Fetch &fetch) const;
    void answerLater(const LocationPageLines::Answer &answer);
    void finish(const LocationPageLines::Answer &answer);
    void logRefusal(const QString &why, const QUrl &url);

    QUrl m_mapScript;
    QList<QUrl> m_origins;
    QList<int> m_guestPorts;
    std::shared_ptr<Relay> m_relay;
    int m_open = 0;
    int m_total = 0;
    int m_logged = 0;
};

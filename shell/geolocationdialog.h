#pragma once

#include "funcbasedialog.h"
#include "locationpagelines.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class LocationDoor;
class QLabel;
class QPushButton;
class QSocketNotifier;
class QTemporaryDir;
class QTimer;
class QWindow;

namespace Platform {
class ChildProcess;
}

// The virtual-location dialog: a map page in which the user picks a point (by a click, a place search or
// typed coordinates), and a set button that sends the point to the guest and stores it in group
// "Geolocation" of the instance settings file. The page runs in the page program OrvLocationPage beside
// this one, whose window the dialog embeds: a map script that never returns holds only that program,
// never this window, and one that takes memory without end meets the program's bound, which ends it
// (the dialog then says the map stopped). The page talks to the dialog only through its bridge, whose
// calls arrive as lines on the page program's output; the program ends when the dialog closes. It runs
// in a box (LocationBox: no network, none of the user's files) with a private folder of its own,
// removed with it, and every request of its page goes through the dialog's door (LocationDoor). Where
// no box can be made (no bubblewrap, namespaces refused, a box that ends before the page shows, a
// display the box cannot reach), the page runs without any network (no map) and a line under it says
// that the map cannot run here and why; typed coordinates still work.
class GeolocationDialog : public FuncBaseDialog
{
    Q_OBJECT

public:
    explicit GeolocationDialog(QWidget *parent = nullptr);
    ~GeolocationDialog() override;

    // The map script the page loads: the map service's JavaScript API by default; ORV_MAP_SCRIPT_URL
    // (or setMapScriptUrl) names another, e.g. a local script offering the same calls.
    static QUrl mapScriptUrl();
    static void setMapScriptUrl(const QUrl &url);

    // The page has finished loading (well or not).
    bool pageLoaded() const { return m_pageLoaded; }
    double longitude() const { return m_longitude; }
    double latitude() const { return m_latitude; }
    // The latest alerts of the page that were shown, in order (at most kKeptAlerts). The dialog shows
    // them as plain text in a line of its own below the map, one at a time and never over its buttons:
    // an alert that comes while another has been shown for less than a moment is dropped and counted.
    QStringList alerts() const { return m_alerts; }
    int droppedAlerts() const { return m_droppedAlerts; }
    static constexpr int kKeptAlerts = 20;
    // The most address space the page program may take, in bytes.
    static quint64 pageMemoryBound();
    // The page program's process id while it runs (0 otherwise), and the widget that holds its window.
    qint64 pageProcessId() const;
    QWidget *pageContainer() const { return m_pageContainer; }
    // Whether the page program runs in its box (false before it starts and where no box can be made).
    bool pageBoxed() const { return m_boxed; }
    // A message box the dialog runs (the "set location ok" message); tests close it.
    void setMessageRunner(std::function<void(const QString &, QWidget *)> runner)
    {
        m_runMessage = std::move(runner);
    }

    void done(int result) override;

signals:
    // The set button: the point to send to the guest (the opener connects the input channel).
    void sendGps(double longitude, double latitude);
    // The page has loaded (ok) and shows the stored point.
    void pageReady(bool ok);

public slots:
    void setLocation();
    void loadFinishedSlot(bool ok);
    void on_btn_close_clicked();

private:
    void startPage();
    // Starts the page program: in its box, or (`unboxedReason` set: why no box can be made, in the
    // user's words) without any network.
    bool startPageProgram(const QString &unboxedReason);
    // The line under the map: the map cannot run here, why, and what still works.
    void showCannotRun(const QString &reason, bool typedPointsWork);
    void sendToPage(const QByteArray &line);
    void writePage();
    void stopPage();
    void readPage();
    void readPageErrors();
    void checkPageEnd();
    void pageEnded();
    void takeLine(const QByteArray &line);
    void embedPage(WId window);
    void takePosition(double lng, double lat);
    void showAlert(const QString &text);
    void hideAlert();

    QWidget *widget_bkg = nullptr;
    QPushButton *pushButton_set = nullptr;
    QPushButton *btn_close = nullptr;
    QLabel *label = nullptr;
    QWidget *widget = nullptr;
    std::unique_ptr<Platform::ChildProcess> m_page;
    QSocketNotifier *m_pageOutput = nullptr;
    QSocketNotifier *m_pageErrors = nullptr;
    QSocketNotifier *m_pageInput = nullptr;
    QByteArray m_pageInputBuffer;
    LocationDoor *m_door = nullptr;
    QString m_boxError;
    bool m_boxed = false;
    bool m_pageWindowSeen = false;
    QLabel *m_cannotRun = nullptr;
    QString m_cannotRunReason;
    QSocketNotifier *m_pageEnd = nullptr;
    QTimer *m_pageWatch = nullptr;
    std::unique_ptr<QTemporaryDir> m_pageFolder;
    LocationPageLines::Reader m_pageLines;
    QByteArray m_pageErrorText;
    QWidget *m_pageContainer = nullptr;
    QLabel *m_mapStopped = nullptr;
    QLabel *m_alertLabel = nullptr;
    QTimer *m_alertTimer = nullptr;
    QElapsedTimer m_alertShown;
    QStringList m_alerts;
    int m_droppedAlerts = 0;
    int m_droppedSinceShown = 0;
    int m_pageLogLines = 0;
    bool m_pageLoaded = false;
    double m_longitude = 0.0;
    double m_latitude = 0.0;
    std::function<void(const QString &, QWidget *)> m_runMessage;
};

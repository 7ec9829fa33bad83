#pragma once

#include "funcbasedialog.h"
#include "locationpagelines.h"

#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <functional>

class QLabel;
class QPushButton;
class QWindow;

// The virtual-location dialog: a map page in which the user picks a point (by a click, a place search or
// typed coordinates), and a set button that sends the point to the guest and stores it in group
// "Geolocation" of the instance settings file. The page runs in the page program OrvLocationPage beside
// this one, whose window the dialog embeds: a map script that never returns holds only that program,
// never this window. The page talks to the dialog only through its bridge, whose calls arrive as lines
// on the page program's output; the program ends when the dialog closes.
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
    // Alerts of the page, in order (the page program shows them to the user).
    QStringList alerts() const { return m_alerts; }
    // The page program's process id while it runs (0 otherwise), and the widget that holds its window.
    qint64 pageProcessId() const;
    QWidget *pageContainer() const { return m_pageContainer; }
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
    void stopPage();
    void readPage();
    void takeLine(const QByteArray &line);
    void embedPage(WId window);
    void takePosition(double lng, double lat);

    QWidget *widget_bkg = nullptr;
    QPushButton *pushButton_set = nullptr;
    QPushButton *btn_close = nullptr;
    QLabel *label = nullptr;
    QWidget *widget = nullptr;
    QProcess *m_page = nullptr;
    LocationPageLines::Reader m_pageLines;
    QWidget *m_pageContainer = nullptr;
    QStringList m_alerts;
    int m_pageLogLines = 0;
    bool m_pageLoaded = false;
    double m_longitude = 0.0;
    double m_latitude = 0.0;
    std::function<void(const QString &, QWidget *)> m_runMessage;
};

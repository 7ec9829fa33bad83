#pragma once

#include "keymapfile.h"

#include <QMap>
#include <QObject>
#include <QPoint>
#include <QSet>
#include <QString>

class AndroidTouchWidget;
class KeyMapDownloads;
class QTimer;

// Plays the key map of the package in the foreground on the touch layer: loads the package's key-map
// file when the launcher reports a package change (and starts the downloader when there is none), keeps
// the per-package switch and overlay opacity (setting.ini beside the key-map files), asks for the play
// overlay, and turns mapped keys and the mouse aim mode into fingers, pad moves, tilts and swipes
// through the touch layer's finger bookkeeping.
//
// The overlay buttons belong to the key-mapping feature; this class only asks for them through its
// overlay signals, which the program's composition connects.
class KeyMapPlayer : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kDownloadProgram = "OrvDownload";

    explicit KeyMapPlayer(AndroidTouchWidget *touch);
    // Writes the switches and opacities back to setting.ini.
    ~KeyMapPlayer() override;

    // Reads the foreground package's file into currentKeyMap, scaled to the touch layer's size; false
    // only when the file was made on a screen of another shape.
    bool loadKeyMap();
    // loadKeyMap, then the switch, the opacity and the overlay. Also run on every resize of the window.
    void reloadKeyMap();
    void buildOverlay();
    void clearOverlay();
    // Lifts every finger the key map holds down (keys, pad, aim, fire) and levels a held tilt.
    void liftFingers();
    // The keyboard is gone: the fingers of keys (keys, pad, swipes) come up and a held tilt is
    // levelled at once; the mouse's aim and fire fingers stay.
    void letGoKeys();

    // Input hooks of the touch layer. The press of the key map's key `name`: true when the key map
    // plays it (it is switched on and maps the key), with the entry it played in `played`.
    bool keyPress(const QString &name, KeyMapItem *played = nullptr);
    // The release of a key whose press played `item` under `name`.
    void keyRelease(const QString &name, const KeyMapItem &item);
    bool rightPress();
    bool mouseMove(const QPoint &point);
    bool leftPress(const QPoint &point);
    void leftRelease();

    bool keyMapFileLoaded() const { return m_fileLoaded; }
    // The package's key-map file was read but not put in force (more buttons than a map may show): the
    // record is empty and the file is not the editor's to replace.
    bool fileRefused(const QString &package) const;
    bool mouseAimMode() const { return m_aimMode; }
    int fileRotation() const { return m_fileRotation; }

public slots:
    void onPackageChanged(const QString &package);
    void onKeyboardStatusChanged();
    // The user chose an opacity (percent): applied, and written to setting.ini when it changed.
    void opacitySliderMoved(int value);
    // The editor has replaced currentKeyMap: show it.
    void keyBoardSettingSave();

signals:
    // For the play overlay (connected by the program's composition, direct on the GUI thread).
    // `drawnOn`: the size of the area the map was drawn on, which its buttons' looks scale from.
    void overlayBuildRequested(const KeyMap &map, const QSize &drawnOn);
    void overlayClearRequested();
    void overlayOpacityRequested(double opacity);
    void opacityValueChanged(int value);
    // The foreground package's switch may have changed.
    void keyboardStatusChanged();
    // The key-control switch was flipped by the user (on: now on).
    void keyControlSwitched(bool on);
    // Every finger was lifted: the keys held now play nothing more on their releases.
    void fingersLifted();
    // The downloader was started for a package (after its start was asked for; a request merged into
    // one that runs or waits starts nothing).
    void downloadStarted(QString package, bool started);

private:
    struct LoadOutcome
    {
        QString package;
        KeyMapFile::LoadResult result;
    };
    bool applyLoad(const KeyMapFile::LoadResult &result);
    // Whether the file read is a key map the player plays (logs why not).
    static bool playable(const KeyMapFile::LoadResult &result);
    void afterLoad();
    // Builds the overlay on the next turn of the event loop: the map is in force at once, its buttons
    // follow.
    void buildOverlaySoon();
    void startDownload();
    void onDownloadFinished(const QString &package);
    void onDownloadLoaded(const QString &package, const KeyMapFile::LoadResult &result);
    void readSwitch(const QString &package);
    // Tells the user, once per package, that its key map is not played.
    void tellRefused(const QString &package, int buttons);
    static void setRefused(const QString &package, bool refused);
    void saveSwitches();
    // Writes one package's switch and opacity to setting.ini now.
    void saveSwitch(const QString &package);
    // The overlay's opacity, in percent, without storing it.
    void applyOpacity(int value);
    void touchDown(const QString &id, const QPoint &p);
    void touchUp(const QString &id);
    QPoint padAverage() const;
    void sendTilt(int a, int b);
    // Puts the swipe's finger down now and moves it on a timer: the GUI thread does not wait for it.
    void padPress(const QString &name, const KeyMapItem &item);
    void padRelease(const QString &name);
    // The pad's finger has waited at the centre: it moves to the first key's point, then the keys
    // that came meanwhile act.
    void padStarted();
    void slide(const QString &name, const KeyMapItem &item);
    // Ends the swipe under name: its timer stops; with lift its finger comes up.
    void stopSlide(const QString &name, bool lift);
    QPoint insideLayer(const QPoint &p) const;

    AndroidTouchWidget *m_touch;
    // The downloaders of this emulator: one per package, two at once, the rest in order.
    KeyMapDownloads *m_downloads;
    bool m_fileLoaded = false;
    bool m_overlayShown = false;
    // A build of the overlay has been posted and not cancelled by a clear since.
    bool m_overlayPending = false;
    bool m_aimMode = false;
    int m_fileRotation = 0;
    // The size of the area the map in force was drawn on (none when it was drawn on the screen as it is).
    QSize m_drawnOn;
    QPoint m_firePressPoint;
    QMap<QString, KeyMapItem> m_pressedPadKeys;
    // Fingers this player put down.
    QSet<QString> m_fingers;
    bool m_tilted = false;
    // Packages whose refusal the user was told (those refused at their last load are
    // Global::keyMapRefusedSet, which the side bar's key-mapping button reads too).
    QSet<QString> m_refusalsTold;
    // Swipes under way, by key name.
    struct Slide
    {
        QTimer *timer = nullptr;
        QPoint point;
        QPoint step;
        int moves = 0;
    };
    QMap<QString, Slide> m_slides;
    // The direction pad's start: the finger waits at the centre, then moves to m_padFirst; pad keys
    // pressed and released meanwhile are played after that move, in their order.
    struct PadEvent
    {
        QString name;
        KeyMapItem item;
        bool press = true;
    };
    QTimer *m_padStart = nullptr;
    QPoint m_padFirst;
    QList<PadEvent> m_padQueue;
};

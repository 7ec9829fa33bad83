#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPoint>

class QTimer;
class QWidget;

// Where the X server has the program's top-level windows, against what the toolkit believes. A window
// manager makes, places and moves the frames on its own; the toolkit hears of it only through the
// manager's reports, which may describe a moment already past (a frame still at the screen's corner
// while it is being made) or never come. This watches the root window's children on the toolkit's own
// X connection and says, shortly after any of them changed, that the desktop may be compared again (each
// window's WindowTracker then reads the server's view of it).
// Nothing is reported without X (offscreen).
class WindowPlaceWatch : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit WindowPlaceWatch(QObject *parent = nullptr);
    ~WindowPlaceWatch() override;

    bool available() const { return m_root != 0; }

    // Tells the toolkit where the server has the window (a synthetic ConfigureNotify, as a window manager
    // sends after moving a frame): its idea of the window's place becomes the server's. Nothing is told of a
    // window no manager reparented: the server reports its moves itself.
    static void tellToolkit(QWidget *window);

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

signals:
    // A root window's child was configured, mapped, unmapped or reparented a moment ago.
    void desktopChanged();

private:
    // The top-left corner of the window's X window on the root window, in the server's pixels.
    static bool serverPosition(QWidget *window, QPoint *position);

    QTimer *m_settle = nullptr;
    unsigned int m_root = 0;
    // Whether the toolkit itself asked for the root's children's events (then they are its own too).
    bool m_toolkitWatchesRoot = false;
};

#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

class QScreen;
class QWidget;

// What the X server has of one top-level window of the program, in the toolkit's logical pixels: whether
// it shows on the desktop (mapped, not iconic, on the desktop shown), where it stands and how large it is,
// the virtual desktop it is on and the screen it lies on. A window manager places, sizes and hides windows
// on its own and tells the toolkit late or never; whoever needs the server's view of a window asks its
// tracker instead of the server, and every server pixel becomes a logical one here (NativePixels).
//
// The tracker also speaks for the window at the X boundary: the size hints its toolkit publishes under a
// scale factor name resize steps without a base size (-1), from which a manager that honours the steps
// (fluxbox) works out sizes past the server's limit and answers each request with a larger window. The
// tracker gives every native window of its window a base size of 0, so a manager answers the size asked.
// A size the manager answers is only followed (changed()), never asked for again here.
//
// One tracker per window, made on first use (of()) as the window's child. Without X it reports the
// toolkit's own view.
class WindowTracker : public QObject
{
    Q_OBJECT

public:
    static WindowTracker *of(QWidget *window);

    QWidget *window() const { return m_window; }
    // The server's view as last read (refresh()).
    bool shown() const { return m_shown; }
    QRect geometry() const { return m_geometry; }
    long desktop() const { return m_desktop; }
    QScreen *screen() const;
    // Whether the last reading came from the server (false without X or before the native window exists).
    bool fromServer() const { return m_fromServer; }

    // Reads the window's state from the server now; changed() when it differs from the last reading.
    void refresh();
    // Asks for the window at `logical` on the root window (through the window manager, which places a
    // managed window), whatever the toolkit believes of it.
    void moveOnServer(const QPoint &logical);

signals:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WindowTracker(QWidget *window);
    void publishSizeHints();

    QPointer<QWidget> m_window;
    QRect m_geometry;
    long m_desktop = -1;
    bool m_shown = false;
    bool m_fromServer = false;
};

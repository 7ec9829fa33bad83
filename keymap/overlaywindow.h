#pragma once

#include <QPointer>
#include <QWidget>

// A top-level window of its own that lies exactly over an anchor widget and shows what must be seen
// over the Android picture while a key map plays. The render library draws the picture into a native
// child window inside the Android window, and X always shows a child window above its parent's
// painting, so nothing painted into the Android window itself can be seen over the picture.
//
// Where a compositing manager runs (it owns the _NET_WM_CM_S selection) the window has an alpha
// channel: its empty parts are clear and its opacity is the window's. Where none runs, an alpha
// channel would show as black, so the window is opaque and cut to the painted pixels of its children
// (X Shape extension), of which it keeps, for an opacity below 1, that part in an even pattern. The
// selection's owner is followed as it changes, so a compositing manager that starts or stops while the map
// shows changes the look at once. It never takes the pointer or the keyboard: no window manager manages or
// frames it (override-redirect), its input shape is empty and input goes on to the touch layer below.
//
// It follows the anchor: position and size (moves, resizes, rotation, maximise and full screen all
// reach the anchor as a move or a resize of it or of one of its ancestors), and visibility (the
// Android window hidden, minimised or shown again, and as the X server shows it: unmapped, iconic or
// on another virtual desktop than the one shown, it goes; when it shows again, it comes back). No window
// manager stacks it, so it stacks itself directly above the Android window's frame whenever the stacking of
// the desktop changes: whatever stands above the Android window (its dialogs, another program's window)
// stands above it too, and it is never left under a window that keeps the Android window on top.
class X11DesktopWatch;

class OverlayWindow : public QWidget
{
    Q_OBJECT

public:
    explicit OverlayWindow(QWidget *anchor);
    ~OverlayWindow() override;

    QWidget *anchor() const { return m_anchor; }
    bool composited() const { return m_composited; }
    // Whether there is anything to show; the window is mapped only when there is and the anchor shows.
    void setContentShown(bool shown);
    bool contentShown() const { return m_contentShown; }
    // 0.0 to 1.0: the window's opacity where a compositing manager runs. Without one the window is
    // opaque and shows that part of its buttons' pixels, in an even pattern (sixteen steps), through
    // which the picture shows.
    void setOverlayOpacity(double value);
    double overlayOpacity() const { return m_opacity; }
    // Asks again whether a compositing manager runs and adapts the window to the answer.
    void checkCompositing();
    // Recomputes the window's shape from its visible children (without a compositing manager).
    void updateShape();
    // Places and shows or hides the window as the anchor is now.
    void follow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void watchAncestors();
    // Opens the desktop watch, once.
    void watchDesktop();
    void applyLook();
    bool compositingNow() const;
    // How many of each sixteen painted pixels show without a compositing manager.
    int shownSixteenths() const;
    // Stacks the shown window directly above the Android window's frame, unless it is there.
    void keepStacked();

    QPointer<QWidget> m_anchor;
    QList<QPointer<QWidget>> m_watched;
    X11DesktopWatch *m_desktop = nullptr;
    WId m_inputClearedFor = 0;
    bool m_composited = false;
    bool m_contentShown = false;
    bool m_shapeDirty = true;
    double m_opacity = 1.0;
};

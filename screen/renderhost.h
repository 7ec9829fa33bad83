#pragma once

#include <QtGlobal>

struct AndroidDisplayInfo;

// The Android window's side of the render library: loads and starts it against the window's geometry
// record, places its child window where the picture goes, binds it again when "showWindow" gets a new
// native window, repaints it, reads its frame count and stops it at quit. Everything in the GUI thread;
// the library's own callbacks are in RenderLibrary.
class RenderHost
{
public:
    // 1, or 1301 when the library or its helper does not load.
    int load();
    // 1, or 1201, 1301, 1302, 1303; the picture is bound to info's native window at info's place.
    int start(const AndroidDisplayInfo &info);
    // Stops the renderer that start set up; nothing when none was.
    void stop();
    bool isReady() const { return m_ready; }

    // After a view layout: the library's viewport and child window follow info, then one repaint.
    void place(const AndroidDisplayInfo &info);
    // The child window set up again at info's place (after a window-state change).
    void setupSubWindow(const AndroidDisplayInfo &info);
    // The picture bound to the native window id when it is not the one info has; info takes the id.
    void rebind(AndroidDisplayInfo &info, quintptr id);
    void repaint();
    // The frames drawn since the last call.
    int takeFrameRate();

private:
    bool m_ready = false;
};

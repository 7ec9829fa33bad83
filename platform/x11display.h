#pragma once

#include <QVector>

// Facts of the X server the program's windows are on, asked over the toolkit's own connection where the
// program shares it, else over a small connection of its own (the DISPLAY the GUI uses). Every call answers
// "no" when there is no X server. GUI thread only.
namespace X11Display {

// Makes the toolkit's own connection (its Xlib Display *) the one connection() answers, so that the
// program holds no second connection and its buffers. Called before the first request, or it changes
// nothing.
void useConnection(void *toolkitDisplay);

// The process's one connection for requests that wait for their answer (a Display *), opened on first
// use and kept for the process's life; null without an X server. No events are selected on it: what
// watches events has a connection of its own.
void *connection();

// A compositing manager runs on the default screen: some client owns the selection _NET_WM_CM_S<n>.
bool compositingManagerRunning();

// The key with this X key code is down in the server's keyboard state now. While a key is held the
// server's auto-repeat sends release and press pairs, yet the key stays down in this state; the user's
// real release takes it up.
bool keyDown(unsigned int keyCode);

// The major opcode of the server's extension `name` ("XInputExtension"), which its generic events carry;
// 0 when the server has no such extension.
int extensionOpcode(const char *name);

// The root window's children on `display` (an Xlib Display *), bottom of the stack first; empty when the
// server does not answer.
QVector<unsigned long> rootChildren(void *display);

// The root window's child on `display` that holds `window`: its window manager's frame, or the window
// itself; 0 when the window is gone. The caller handles the X errors of a window that goes meanwhile.
unsigned long rootChildOf(void *display, unsigned long window);

} // namespace X11Display

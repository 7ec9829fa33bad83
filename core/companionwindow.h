#pragma once

class QWidget;
class QWindow;

// The windows that go with the Android window (its side bar, the screenshot notices, the key map's
// buttons): top-level windows of their own beside or over it, which never take the keyboard, however
// they are shown (by the program, or mapped anew when a window manager brings the window back to its
// desktop). The keyboard stays with the Android window, where the game and the hot keys hear it.
namespace CompanionWindow {

// Makes the top-level widget `window` such a window: no window manager is to give it the focus
// (WM_HINTS input false), and showing it asks for none (a user time of 0). Called before its native
// window is made, as its flags are part of it.
void make(QWidget *window);
// Whether `window` is the native window of a widget made so.
bool isCompanion(const QWindow *window);

} // namespace CompanionWindow

#pragma once

// How every program of ours with widgets draws: with Qt's raster engine only. None of their windows draws
// with Qt's OpenGL (the emulator's render library makes its own window inside the Android window), yet
// Qt's X11 windows would otherwise ask the display for an OpenGL visual for every top-level widget, and
// that loads the OpenGL driver (Mesa's software renderer and the LLVM it brings: megabytes of private
// pages and a slower launch) into a program that never uses it.
namespace Platform {

// Call first in `main`, before the application object is constructed (the attribute is read then).
void useRasterWidgetsOnly();

} // namespace Platform

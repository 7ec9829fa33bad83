#pragma once

#include <QByteArray>

// Bounds of the tests' waits for what a program does in its own time (a machine start, a window, a line
// in a log). A test gives the bound that a plain build needs on a busy machine; where every program runs
// several times slower (the build with the sanitizers), the bound grows by this build's factor, as the
// product's own time-outs follow ORV_TIMEOUT_SCALE. Each wait still ends as soon as its event is there.
namespace TestWaits {

// 1 in a plain build; 3 in the sanitizer build, which runs the suite about three times slower.
int factor();
// `plainBuildMs` for this build (0 and a negative "no bound" as they are).
int ms(int plainBuildMs);
// The value for ORV_TIMEOUT_SCALE of a test that shrinks the product's time-outs of minutes to
// `plainBuildScale` of their length: grown by this build's factor (never past 1), so that a shrunk tool
// time-out stays as far above what the stand-ins need in the slower build as it is in a plain one.
QByteArray timeoutScale(double plainBuildScale);

} // namespace TestWaits

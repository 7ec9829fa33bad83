// Linked into every test program: marks it and starts its watcher before main, before the program has
// started anything (testowner.h).
#include "testowner.h"

namespace {

const bool g_watched = (TestOwner::watch(), true);

} // namespace

#pragma once

#include <QByteArray>

// Nothing a test program started may outlive it for long, also when the program itself is killed (by
// CTest's time-out, or by hand with SIGKILL) and its own clean-up never runs.
//
// The test program marks its own environment with ORV_TEST_OWNER=<pid>:<start time>, so every process it
// starts, and whatever those start in turn, inherits the mark. A watcher (orv-testreaper), started apart
// from the program (its own session, not its child, so that a kill of the program's process tree does not
// reach it), looks every tenth of a second whether the program still runs; once it is gone, the watcher
// ends every process that carries the mark, removes the program's temporary folder, and then itself.
//
// That folder (orvt-XXXXXX under the TMPDIR the program was given, /tmp without one) becomes the program's
// TMPDIR before main, so whatever the program and its programs make there goes with it. The folder holds
// a file (ownerFile()) with the program's mark; the watcher removes a folder only when that file names the
// program it watched, and never follows a link out of it.
namespace TestOwner {

// The name of the file in the program's temporary folder that holds its mark.
inline const char *ownerFile()
{
    return ".orv-test-owner";
}
// The mark's name.
inline const char *variable()
{
    return "ORV_TEST_OWNER";
}
// Marks this process and starts its watcher, once; later calls do nothing. Every test program calls it
// before main (testownerstart.cpp); an install tree calls it too (for programs that are not tests).
void watch();
// This process's mark ("<pid>:<start time>"), empty before watch().
QByteArray mark();
// "<pid>:<start time>" of process `pid` (its start in clock ticks after boot, as /proc/<pid>/stat gives
// it: a later process that reuses the number has another); empty when it does not run.
QByteArray markOf(long pid);

} // namespace TestOwner

#pragma once

#include <QString>
#include <QStringList>

// The box the map page program runs in, made with bubblewrap: a network namespace of its own (no host
// loopback, no LAN, no internet), its own process ids, session and IPC, ended with its parent; the
// system folders it needs read-only (programs and libraries under /usr, fonts and their cache, the
// dynamic linker's cache), the X display's socket path and authority file when it draws on a display,
// and its private folder as home and working folder. Nothing of the user's home, /tmp, /run or the
// emulator's folders is in it: the program itself is the one file of the emulator's that it sees.
namespace LocationBox {

// Where the page program lies inside the box.
constexpr const char *kProgramInBox = "/opt/orvanta/OrvLocationPage";
// The private folder inside the box (home and working folder).
constexpr const char *kHomeInBox = "/home/page";

// The bubblewrap program: ORV_BWRAP when set (a test may name a missing one), else bwrap where the
// system has it; empty when there is none.
QString boxProgram();

// The arguments of bubblewrap that run `program` with `arguments` in the box, with `home` (a private
// folder of the caller's) as its home. `environment` is this program's (name=value each).
QStringList command(const QString &program, const QStringList &arguments, const QString &home,
                    const QStringList &environment);

} // namespace LocationBox

#pragma once

#include <QString>
#include <QStringList>

// The box the map page program runs in, made with bubblewrap: a network namespace of its own (no host
// loopback, no LAN, no internet), its own process ids, session and IPC, ended with its parent; the
// system folders it needs read-only (programs and libraries under /usr, fonts and their cache, the
// dynamic linker's cache), the X display's socket path and authority file when it draws on a display,
// and its private folder as home and working folder. Nothing of the user's home, /tmp, /run or the
// emulator's folders is in it: the program itself is the one file of the emulator's that it sees.
// For a normal user the box is a user namespace of its own (bubblewrap then gives the program no
// capability). Root needs none, and inside a chroot or most containers the kernel refuses one: for
// root the same box is made without it, and every capability is dropped instead.
namespace LocationBox {

// Where the page program lies inside the box.
constexpr const char *kProgramInBox = "/opt/orvanta/OrvLocationPage";
// The private folder inside the box (home and working folder).
constexpr const char *kHomeInBox = "/home/page";

// The bubblewrap program: ORV_BWRAP when set (a test may name a missing one), else bwrap where the
// system has it; empty when there is none.
QString boxProgram();

// Whether this program runs as root (the box is then made without a user namespace).
bool runsAsRoot();

// The arguments of bubblewrap that run `program` with `arguments` in the box, with `home` (a private
// folder of the caller's) as its home. `environment` is this program's (name=value each); `asRoot`
// makes the box for a program run as root.
QStringList command(const QString &program, const QStringList &arguments, const QString &home,
                    const QStringList &environment, bool asRoot = runsAsRoot());

// The X display that `environment` names when a program in the box could not draw on it, else empty:
// the box has a network of its own and reaches a display only by its socket in /tmp/.X11-unix, so a
// display over TCP (such as "localhost:10.0" of a forwarded X connection) is out of its reach.
QString unreachableDisplay(const QStringList &environment);

} // namespace LocationBox

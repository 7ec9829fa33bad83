#pragma once

#include <QString>
#include <QStringList>

// The emulator's command-line values. Written once by parseCommandLine() while the application object
// is being built, before any other component runs; read-only afterwards.
namespace CommandLine {
extern QString vm;
extern QString title;
extern QString pkgname;
extern QString pkgpath;
extern QString stream;
extern bool tcp;
extern bool debug;
extern bool stop;
extern bool vt_f;
extern bool reboot;
} // namespace CommandLine

// Parses the program's arguments (CommandLine::programArguments) into the CommandLine values and copies the
// `vm` value into Global::vmName. An unknown option or a value option without its value ends the process
// with 1.
void parseCommandLine();
void parseCommandLine(const QStringList &arguments);

namespace CommandLine {
// Keeps the program's own copy of its arguments, taken before the application object is built: the X
// platform takes "-title <value>" (and its own options) out of the argument vector.
void keepProgramArguments(int argc, const char *const *argv);
// The arguments the program was started with, less the toolkit's own options that the toolkit took out
// (QCoreApplication::arguments, which must exist, with a "-title <value>" put back); the application's
// arguments when no copy was kept.
QStringList programArguments();
// `given` (the whole argument list) less what the toolkit took out of it, where `left` is what the
// toolkit left; a "-title" that was taken out together with its value is kept with it (pure).
QStringList ownArguments(const QStringList &given, const QStringList &left);
// The package paths of a `pkgpath` value (one path, or the running process's ","-separated list) with
// each relative path made absolute against `folder`, the folder the start was run from; empty parts
// dropped (pure).
QString absolutePackagePaths(const QString &value, const QString &folder);
// The queue of packages collected during the start-up: ","-framed paths, each once. `path` is added
// whole at the end unless the queue already holds it; the result always begins and ends with ","
// (pure).
QString queuePackagePath(const QString &queue, const QString &path);
} // namespace CommandLine

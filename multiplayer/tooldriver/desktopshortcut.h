#pragma once

#include <QString>
#include <QStringList>

// Desktop shortcuts of the instances: freedesktop ".desktop" files in the user's desktop folder, and
// the list file of the titles the manager made them for.
namespace OrvMulti {

// The user's desktop folder: $XDG_DESKTOP_DIR, else ~/Desktop.
QString desktopFolder();
// <desktop>/<name>.desktop
QString desktopShortcutPath(const QString &name);
// <local app data>/OrvMultiPlayer/shortcuts
QString shortcutListPath();

// Quotes one argument for the Exec key of a desktop entry (the freedesktop Exec quoting rules, applied
// before the general string escaping of the key's value).
QString quoteExecArgument(const QString &argument);

// Writes the desktop entry `linkPath`: starts `target` with `arguments` (each one argument) in the
// target's folder. False when the entry could not be written.
bool createShellLink(const QString &linkPath, const QString &target, const QString &icon,
                     const QStringList &arguments, const QString &description);

// True when the shortcut <name> is one the manager makes for the machine `vm`: a file (not a folder) whose
// command starts the program `program` with the argument "-vm=<vm>". Anything else of that name belongs to
// the user and is never removed, moved or replaced.
bool isOwnDesktopShortcut(const QString &name, const QString &vm, const QString &program);

// Makes the shortcut <name> and, when it was written, adds name to the list file. A file of that name that
// is not the manager's own shortcut for the same machine ("-vm=" among `arguments`) and program is left
// alone, and the result is false.
bool createDesktopShortcut(const QString &name, const QString &target, const QString &icon,
                           const QStringList &arguments, const QString &description);
// Removes name from the list file and deletes the shortcut; the result is that of the deletion.
bool removeDesktopShortcut(const QString &name);
bool desktopShortcutExists(const QString &name);

} // namespace OrvMulti

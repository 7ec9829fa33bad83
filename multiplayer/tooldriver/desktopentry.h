#pragma once

#include <QByteArray>
#include <QStringList>

namespace OrvMulti {

// The command of a desktop entry file: the Exec key of its "[Desktop Entry]" group with the string
// escapes of a key's value undone and then split by the Exec quoting rules ("%%" stands for "%"). The
// program comes first. Empty when the file has no such key or its quoting is broken.
QStringList desktopEntryCommand(const QByteArray &content);

} // namespace OrvMulti

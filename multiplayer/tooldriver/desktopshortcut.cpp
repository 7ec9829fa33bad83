/*
 * Writes, recognises and removes desktop-entry shortcuts that start a machine, and keeps a
 * comma-separated list of the names it made. createDesktopShortcut refuses to write over an
 * existing file unless isOwnDesktopShortcut reads that file back through desktopEntryCommand and
 * finds the same program and "-vm=" argument. createShellLink builds the entry with
 * quoteExecArgument and then escapeValue, the reverse of the order in which desktopEntryCommand
 * parses. The list file under the local app data root grows on each create and is pruned on
 * remove, and each time it is written whole.
 */
#include "desktopshortcut.h"

#include "desktopentry.h"
#include "paths.h"
#include "wholefile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace OrvMulti {

namespace {

const char *const kLinkSuffix = ".desktop";
// Separates the names in the shortcut list file.
const char *const kListSeparator = ",";

// Escapes a value of a desktop entry key (the general rules for string values).
QString escapeValue(const QString &value)
{
    QString escaped;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            escaped += QLatin1String("\\\\");
            break;
        case '\n':
            escaped += QLatin1String("\\n");
            break;
        case '\t':
            escaped += QLatin1String("\\t");
            break;
        case '\r':
            escaped += QLatin1String("\\r");
            break;
        default:
            escaped += c;
        }
    }
    // desktopEntryCommand trims a value before unescaping it, so a leading blank must be written
    // as \s to survive. Blanks later in the value stay as they are.
    if (escaped.startsWith(QLatin1Char(' ')))
        escaped.replace(0, 1, QStringLiteral("\\s"));
    return escaped;
}

// A name that can be a file name inside the desktop folder.
bool isUsableName(const QString &name)
{
    // The name becomes "<name>.desktop" inside the desktop folder, so a slash, a NUL, "." or ".."
    // could not stand for a file there.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString readList()
{
    // A missing or unreadable list reads as empty.
    QFile file(shortcutListPath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool writeList(const QString &text)
{
    QDir().mkpath(QFileInfo(shortcutListPath()).absolutePath());
    return Platform::replaceFileWhole(shortcutListPath(), text.toUtf8());
}

} // namespace

QString desktopFolder()
{
    // The desktop folder comes from XDG_DESKTOP_DIR, falling back to ~/Desktop. cleanPath drops
    // trailing and doubled slashes.
    const QString configured = qEnvironmentVariable("XDG_DESKTOP_DIR");
    return configured.isEmpty() ? QDir::homePath() + QStringLiteral("/Desktop") : QDir::cleanPath(configured);
}

QString desktopShortcutPath(const QString &name)
{
    return desktopFolder() + QLatin1Char('/') + name + QLatin1String(kLinkSuffix);
}

QString shortcutListPath()
{
    return Platform::localAppDataRoot() + QStringLiteral("/OrvMultiPlayer/shortcuts");
}

QString quoteExecArgument(const QString &argument)
{
    // Any of these characters forces quoting. Examples: my vm gives "my vm", a$b gives "a\$b", 50%
    // gives 50%% without quotes, and an empty argument gives "" so that it still splits as one
    // argument.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // A field code would be expanded by the launcher; a literal percent sign is written twice.
    QString text = argument;
    text.replace(QLatin1Char('%'), QLatin1String("%%"));
    bool needsQuotes = text.isEmpty();
    for (const QChar c : text) {
        if (reserved.contains(c)) {
            needsQuotes = true;
            break;
        }
    }
    if (!needsQuotes)
        return text;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

bool createShellLink(const QString &linkPath, const QString &target, const QString &icon,
                     const QStringList &arguments, const QString &description)
{
    // The working folder is the target up to its last slash, so /opt/orv/player gives /opt/orv. A
    // target without a slash is used as the folder itself.
    const int slash = target.lastIndexOf(QLatin1Char('/'));
    const QString workingFolder = slash >= 0 ? target.left(slash) : target;
    QStringList exec{quoteExecArgument(target)};
    for (const QString &argument : arguments)
        exec << quoteExecArgument(argument);

    QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
    // completeBaseName drops only the last suffix, so "a.b.desktop" is named "a.b".
    entry +=
        QStringLiteral("Name=") + escapeValue(QFileInfo(linkPath).completeBaseName()) + QLatin1Char('\n');
    if (!description.isEmpty())
        entry += QStringLiteral("Comment=") + escapeValue(description) + QLatin1Char('\n');
    // Quoting comes first and string escaping second, so each backslash added by quoting is
    // written twice in the file.
    entry += QStringLiteral("Exec=") + escapeValue(exec.join(QLatin1Char(' '))) + QLatin1Char('\n');
    entry += QStringLiteral("Path=") + escapeValue(workingFolder) + QLatin1Char('\n');
    if (!icon.isEmpty())
        entry += QStringLiteral("Icon=") + escapeValue(icon) + QLatin1Char('\n');
    entry += QStringLiteral("Terminal=false\n");

    QDir().mkpath(QFileInfo(linkPath).absolutePath());
    QString error;
    // On failure only the error is logged, and the caller then leaves the list untouched.
    if (!Platform::replaceFileWhole(linkPath, entry.toUtf8(), &error)) {
        qInfo().noquote() << QStringLiteral("shortcut ") + linkPath + QStringLiteral(" not written: ") +
                                 error;
        return false;
    }
    // Desktops start only entries that their owner may execute.
    QFile::setPermissions(linkPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                        QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return true;
}

bool isOwnDesktopShortcut(const QString &name, const QString &vm, const QString &program)
{
    // An empty vm means the arguments held no "-vm=" value, so any existing file is kept.
    if (!isUsableName(name) || vm.isEmpty() || program.isEmpty())
        return false;
    const QFileInfo info(desktopShortcutPath(name));
    // A symbolic link never counts as our own, even when its target would match.
    if (!info.isFile() || info.isSymLink())
        return false;
    QFile file(info.filePath());
    // A shortcut is a few hundred bytes; a large file of that name is not one of ours.
    if (info.size() > 64 * 1024 || !file.open(QIODevice::ReadOnly))
        return false;
    const QStringList command = desktopEntryCommand(file.readAll());
    // Both paths are compared after cleanPath. The machine must appear as exactly "-vm=<vm>"
    // somewhere after the program.
    return !command.isEmpty() && QDir::cleanPath(command.first()) == QDir::cleanPath(program) &&
           command.mid(1).contains(QStringLiteral("-vm=") + vm);
}

bool createDesktopShortcut(const QString &name, const QString &target, const QString &icon,
                           const QStringList &arguments, const QString &description)
{
    if (!isUsableName(name))
        return false;
    const QFileInfo existing(desktopShortcutPath(name));
    // isSymLink is checked as well because exists() follows the link and is false for a dangling
    // one.
    if (existing.exists() || existing.isSymLink()) {
        // Only the manager's own shortcut for the same machine is written over.
        const QStringList machines = arguments.filter(QRegularExpression(QStringLiteral("^-vm=.")));
        const QString vm = machines.isEmpty() ? QString() : machines.first().mid(4);
        if (existing.isSymLink() || !isOwnDesktopShortcut(name, vm, target)) {
            qInfo().noquote() << QStringLiteral("shortcut ") + existing.filePath() +
                                     QStringLiteral(" is not the manager's; it is kept and none is made");
            return false;
        }
    }
    if (!createShellLink(desktopShortcutPath(name), target, icon, arguments, description))
        return false;
    // The name is appended even when already listed, and a failed list write is ignored: the
    // result only reports the shortcut file.
    QString list = readList();
    if (!list.isEmpty())
        list += QLatin1String(kListSeparator);
    list += name;
    writeList(list);
    return true;
}

bool removeDesktopShortcut(const QString &name)
{
    // The list is pruned before the name is checked, so a name refused below still leaves the
    // list. removeAll drops every copy of it.
    QFile listFile(shortcutListPath());
    if (listFile.exists() && listFile.open(QIODevice::ReadOnly)) {
        QStringList pieces = QString::fromUtf8(listFile.readAll()).split(QLatin1String(kListSeparator));
        listFile.close();
        pieces.removeAll(name);
        writeList(pieces.join(QLatin1String(kListSeparator)));
    }
    if (!isUsableName(name))
        return false;
    // Removes the file whatever it contains. Returns false when the file is absent or cannot be
    // removed.
    return QFile::remove(desktopShortcutPath(name));
}

bool desktopShortcutExists(const QString &name)
{
    if (!isUsableName(name))
        return false;
    const QFileInfo info(desktopShortcutPath(name));
    // Any entry that is not a directory counts, including files this code did not make.
    return info.exists() && !info.isDir();
}

} // namespace OrvMulti

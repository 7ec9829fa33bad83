/*
 * Reads the command out of the contents of a desktop entry file. desktopEntryCommand scans for the
 * first Exec key under the "[Desktop Entry]" group, unescapeValue undoes the string-value escapes
 * of its value, and splitExec breaks the result into arguments by the Exec quoting rules.
 * Backslash pairs that unescapeValue does not know pass through unchanged, so splitExec still sees
 * the quoting escapes.
 */
#include "desktopentry.h"

#include <QString>

namespace OrvMulti {

namespace {

// The general escapes of a string value: \s, \n, \t, \r and \\.
QString unescapeValue(const QString &value)
{
    QString text;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A lone backslash at the end is kept as it is. Example: the value a\sb gives "a b".
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            text += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's':
            text += QLatin1Char(' ');
            break;
        case 'n':
            text += QLatin1Char('\n');
            break;
        case 't':
            text += QLatin1Char('\t');
            break;
        case 'r':
            text += QLatin1Char('\r');
            break;
        case '\\':
            text += QLatin1Char('\\');
            break;
        default:
            // Not an escape of a string value: both characters stay (the Exec rules read them next).
            text += c;
            text += next;
        }
    }
    return text;
}

// Splits an Exec value into arguments: blanks part them, double quotes hold blanks and reserved
// characters, and inside quotes a backslash makes the next '"', '`', '$' or '\' literal.
bool splitExec(const QString &exec, QStringList *arguments)
{
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (int i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        // Inside quotes a backslash escapes only '"', '`', '$' or '\'. Before any other character
        // it stays, so \x inside quotes keeps both characters.
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size() &&
                       QStringLiteral("\"`$\\").contains(exec.at(i + 1))) {
                current += exec.at(++i);
            } else {
                current += c;
            }
            continue;
        }
        // Runs of blanks give no empty arguments, because inArgument is already false. A pair of
        // quotes "" sets inArgument, so it yields one empty argument.
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inArgument)
                *arguments << current;
            current.clear();
            inArgument = false;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inArgument = true;
        } else {
            current += c;
            inArgument = true;
        }
    }
    // An unclosed quote fails the whole split, and the caller then returns an empty list.
    if (quoted)
        return false;
    if (inArgument)
        *arguments << current;
    // "%%" is replaced after splitting, so it becomes "%" both inside and outside quotes.
    for (QString &argument : *arguments)
        argument.replace(QLatin1String("%%"), QLatin1String("%"));
    return true;
}

} // namespace

QStringList desktopEntryCommand(const QByteArray &content)
{
    const QStringList lines = QString::fromUtf8(content).split(QLatin1Char('\n'));
    bool inEntry = false;
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.startsWith(QLatin1Char('['))) {
            // Every group header switches scanning on or off, so an Exec key under any other group
            // is never read.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry || line.startsWith(QLatin1Char('#')))
            continue;
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || line.left(equals).trimmed() != QLatin1String("Exec"))
            continue;
        QStringList arguments;
        // The first Exec line in the group decides the result. Its value is trimmed before
        // unescaping, so a leading \s survives as a blank.
        if (!splitExec(unescapeValue(line.mid(equals + 1).trimmed()), &arguments))
            return QStringList();
        return arguments;
    }
    return QStringList();
}

} // namespace OrvMulti

/*
 * Fills the CommandLine values from the program's arguments and keeps main's own copy of them,
 * because the toolkit strips some options before the parser sees them. keepProgramArguments has to
 * run before the application object is built. programArguments then lines that copy up against
 * QCoreApplication::arguments through ownArguments, and parseCommandLine hands the result to a
 * QCommandLineParser. The two package-path helpers are pure string functions over ","-separated
 * lists.
 */
#include "commandline.h"

#include "global.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

namespace CommandLine {
QString vm;
QString title;
QString pkgname;
QString pkgpath;
QString stream;
bool tcp = false;
bool debug = false;
bool stop = false;
bool vt_f = false;
bool reboot = false;
} // namespace CommandLine

namespace {
// The program's arguments as main received them; empty until kept.
QStringList &keptArguments()
{
    static QStringList arguments;
    return arguments;
}
} // namespace

void CommandLine::keepProgramArguments(int argc, const char *const *argv)
{
    QStringList &arguments = keptArguments();
    arguments.clear();
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
}

QStringList CommandLine::programArguments()
{
    const QStringList left = QCoreApplication::arguments();
    // With no kept copy there is nothing to line up against, so the toolkit's list is used as it
    // is.
    if (keptArguments().isEmpty())
        return left;
    return ownArguments(keptArguments(), left);
}

QStringList CommandLine::ownArguments(const QStringList &given, const QStringList &left)
{
    // The toolkit only removes arguments and keeps the order of the rest.
    QStringList own;
    // Cursor into `left`. Each given entry that equals left[next] is kept. Any other entry is one
    // the toolkit removed and is dropped. For example, given [prog, -title, Foo, -display, :1,
    // -vm, x] with left [prog, -vm, x] yields [prog, -title, Foo, -vm, x].
    int next = 0;
    for (int i = 0; i < given.size(); ++i) {
        if (next < left.size() && given.at(i) == left.at(next)) {
            own << given.at(i);
            ++next;
            continue;
        }
        // The toolkit takes "-title" out only together with the argument after it, its value.
        if (given.at(i) == QLatin1String("-title") && i + 1 < given.size()) {
            // The value is taken along and skipped without checking it against `left`. A "-title"
            // that is the last argument has no value and is dropped.
            own << given.at(i) << given.at(i + 1);
            ++i;
        }
    }
    return own;
}

void parseCommandLine()
{
    parseCommandLine(CommandLine::programArguments());
}

void parseCommandLine(const QStringList &arguments)
{
    const QCommandLineOption vmOption(QStringLiteral("vm"), QString(), QStringLiteral("vm"),
                                      QStringLiteral("Orvanta_0"));
    const QCommandLineOption titleOption(QStringLiteral("title"), QString(), QStringLiteral("title"));
    const QCommandLineOption pkgnameOption(QStringLiteral("pkgname"), QString(), QStringLiteral("pkgname"));
    const QCommandLineOption pkgpathOption(QStringLiteral("pkgpath"), QString(), QStringLiteral("pkgpath"));
    const QCommandLineOption tcpOption(QStringLiteral("tcp"), QString());
    const QCommandLineOption stopOption(QStringLiteral("stop"), QString());
    const QCommandLineOption debugOption(QStringLiteral("debug"), QString());
    const QCommandLineOption vtfOption(QStringLiteral("vt_f"), QString());
    const QCommandLineOption rebootOption(QStringLiteral("reboot"), QString());
    const QCommandLineOption streamOption(QStringLiteral("stream"), QString(), QStringLiteral("stream"));

    QCommandLineParser parser;
    // Single-dash words such as "-vm x" and "-title Foo" parse like "--vm x" and "--title Foo",
    // instead of as bundles of one-letter flags.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(vmOption);
    parser.addOption(titleOption);
    parser.addOption(pkgnameOption);
    parser.addOption(pkgpathOption);
    parser.addOption(tcpOption);
    parser.addOption(debugOption);
    parser.addOption(stopOption);
    parser.addOption(vtfOption);
    parser.addOption(rebootOption);
    parser.addOption(streamOption);
    // Reports an unknown option or a missing value and ends the process with exit code 1.
    parser.process(arguments);

    // Only vm has a default, so it is never empty. The other value options read as empty when not
    // given.
    CommandLine::vm = parser.value(vmOption);
    CommandLine::title = parser.value(titleOption);
    CommandLine::pkgname = parser.value(pkgnameOption);
    CommandLine::pkgpath = parser.value(pkgpathOption);
    CommandLine::tcp = parser.isSet(tcpOption);
    CommandLine::debug = parser.isSet(debugOption);
    CommandLine::stop = parser.isSet(stopOption);
    CommandLine::vt_f = parser.isSet(vtfOption);
    CommandLine::reboot = parser.isSet(rebootOption);
    CommandLine::stream = parser.value(streamOption);
    Global::vmName = CommandLine::vm;
}

QString CommandLine::absolutePackagePaths(const QString &value, const QString &folder)
{
    // For example, "a.apk,,/x/b.apk" with folder "/home/u" gives "/home/u/a.apk,/x/b.apk".
    // cleanPath also folds "." and ".." parts of the joined path.
    QStringList paths = value.split(QLatin1Char(','));
    paths.removeAll(QString());
    const QDir base(folder);
    for (QString &path : paths) {
        if (QDir::isRelativePath(path))
            path = QDir::cleanPath(base.absoluteFilePath(path));
    }
    return paths.join(QLatin1Char(','));
}

QString CommandLine::queuePackagePath(const QString &queue, const QString &path)
{
    QString list = queue;
    // Framing both ends with "," lets the check below match whole entries only, so "a" is not
    // found inside ",ba,". An empty queue becomes ",".
    if (!list.startsWith(QLatin1Char(',')))
        list.prepend(QLatin1Char(','));
    if (!list.endsWith(QLatin1Char(',')))
        list.append(QLatin1Char(','));
    QStringList paths = path.split(QLatin1Char(','));
    paths.removeAll(QString());
    // Each part of `path` is added on its own if absent. For example, queue ",a,b," with path
    // "b,c" gives ",a,b,c,". The check runs against the growing list, so a part repeated in `path`
    // is added once.
    for (const QString &one : qAsConst(paths)) {
        if (!list.contains(QLatin1Char(',') + one + QLatin1Char(',')))
            list += one + QLatin1Char(',');
    }
    return list;
}

#include "locationbox.h"

#include "programs.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

namespace LocationBox {

namespace {

// Variables the page program takes from this one (all others are left outside).
const char *const kPassedVariables[] = {
    "LANG",        "LANGUAGE",        "LC_ALL",          "LC_CTYPE",
    "LC_MESSAGES", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "QT_AUTO_SCREEN_SCALE_FACTOR",
    "QT_FONT_DPI", "ASAN_OPTIONS",    "UBSAN_OPTIONS",   "LSAN_OPTIONS",
};

QString valueOf(const QStringList &environment, const QString &name)
{
    const QString prefix = name + QLatin1Char('=');
    for (const QString &entry : environment)
        if (entry.startsWith(prefix))
            return entry.mid(prefix.size());
    return QString();
}

// The number of a local display (":0", "unix:0.0"): its socket is /tmp/.X11-unix/X<number>.
QString localDisplayNumber(const QString &display)
{
    const QRegularExpressionMatch local =
        QRegularExpression(QStringLiteral("^(?:unix)?:(\\d+)(?:\\.\\d+)?$")).match(display);
    return local.hasMatch() ? local.captured(1) : QString();
}

QString displaySocket(const QString &number)
{
    return QStringLiteral("/tmp/.X11-unix/X") + number;
}

} // namespace

bool runsAsRoot()
{
    return ::geteuid() == 0;
}

QString unreachableDisplay(const QStringList &environment)
{
    const QString display = valueOf(environment, QStringLiteral("DISPLAY"));
    if (display.isEmpty())
        return QString();
    const QString number = localDisplayNumber(display);
    if (!number.isEmpty() && QFileInfo::exists(displaySocket(number)))
        return QString();
    return display;
}

QString boxProgram()
{
    if (qEnvironmentVariableIsSet("ORV_BWRAP"))
        return qEnvironmentVariable("ORV_BWRAP");
    return Platform::findProgram(QStringLiteral("bwrap"));
}

QStringList command(const QString &program, const QStringList &arguments, const QString &home,
                    const QStringList &environment, bool asRoot)
{
    const QString homeInBox = QString::fromLatin1(kHomeInBox);
    QStringList box;
    // Root keeps every capability in a box unless told otherwise; a normal user's box is a user
    // namespace, in which bubblewrap leaves the program none.
    if (asRoot)
        box << QStringLiteral("--cap-drop") << QStringLiteral("ALL");
    else
        box << QStringLiteral("--unshare-user-try");
    box << QStringLiteral("--unshare-net") << QStringLiteral("--unshare-pid")
        << QStringLiteral("--unshare-ipc") << QStringLiteral("--unshare-uts")
        << QStringLiteral("--unshare-cgroup-try") << QStringLiteral("--new-session")
        << QStringLiteral("--die-with-parent") << QStringLiteral("--clearenv");
    box << QStringLiteral("--ro-bind") << QStringLiteral("/usr") << QStringLiteral("/usr");
    // The top folders a merged /usr links into it, or the folders themselves.
    for (const char *top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
        const QFileInfo info(QString::fromLatin1(top));
        if (info.isSymLink())
            box << QStringLiteral("--symlink") << info.symLinkTarget() << info.filePath();
        else if (info.isDir())
            box << QStringLiteral("--ro-bind") << info.filePath() << info.filePath();
    }
    for (const char *system : {"/etc/fonts", "/etc/ld.so.cache", "/etc/localtime", "/var/cache/fontconfig"})
        box << QStringLiteral("--ro-bind-try") << QString::fromLatin1(system) << QString::fromLatin1(system);
    box << QStringLiteral("--proc") << QStringLiteral("/proc") << QStringLiteral("--dev")
        << QStringLiteral("/dev") << QStringLiteral("--tmpfs") << QStringLiteral("/tmp")
        << QStringLiteral("--bind") << home << homeInBox << QStringLiteral("--chdir") << homeInBox
        << QStringLiteral("--ro-bind") << program << QString::fromLatin1(kProgramInBox);
    box << QStringLiteral("--setenv") << QStringLiteral("HOME") << homeInBox << QStringLiteral("--setenv")
        << QStringLiteral("XDG_RUNTIME_DIR") << homeInBox << QStringLiteral("--setenv")
        << QStringLiteral("PATH") << QStringLiteral("/usr/bin:/bin") << QStringLiteral("--setenv")
        << QStringLiteral("TMPDIR")
        << QStringLiteral("/tmp")
        // The box has IPC of its own: the X server could not see its shared memory.
        << QStringLiteral("--setenv") << QStringLiteral("QT_X11_NO_MITSHM") << QStringLiteral("1");
    for (const char *name : kPassedVariables) {
        const QString value = valueOf(environment, QString::fromLatin1(name));
        if (!value.isEmpty())
            box << QStringLiteral("--setenv") << QString::fromLatin1(name) << value;
    }
    // The display: its socket by path (a network namespace of its own hides the abstract one) and the
    // authority file, under names of the box's own.
    const QString display = valueOf(environment, QStringLiteral("DISPLAY"));
    const QString number = localDisplayNumber(display);
    if (!number.isEmpty()) {
        const QString socket = displaySocket(number);
        box << QStringLiteral("--ro-bind-try") << socket << socket << QStringLiteral("--setenv")
            << QStringLiteral("DISPLAY") << display;
        QString authority = valueOf(environment, QStringLiteral("XAUTHORITY"));
        if (authority.isEmpty() && !valueOf(environment, QStringLiteral("HOME")).isEmpty())
            authority = valueOf(environment, QStringLiteral("HOME")) + QStringLiteral("/.Xauthority");
        if (!authority.isEmpty() && QFileInfo(authority).isFile()) {
            const QString inBox = QStringLiteral("/run/orvanta/Xauthority");
            box << QStringLiteral("--ro-bind") << authority << inBox << QStringLiteral("--setenv")
                << QStringLiteral("XAUTHORITY") << inBox;
        }
    }
    box << QStringLiteral("--") << QString::fromLatin1(kProgramInBox) << arguments;
    return box;
}

} // namespace LocationBox

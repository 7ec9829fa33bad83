/*
 * Sets up the debug log and routes Qt messages into it. setupLogging places the log root two
 * folders above the program, creates the log, crash and opengl folders, names the file from
 * Global::startDate, installs messageHandler, and then runs the optional usage reporting and the
 * crash handler, in that order. messageHandler drops warnings while quitting and debug lines
 * without the debug option, then writes each formatted line to the file and to stderr.
 * writeEarlyLogLine writes in the same form before setup, building the file path itself.
 */
#include "log.h"

#include "commandline.h"
#include "crashhandler.h"
#include "global.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>

#include <cstdio>

QString logRootFor(const QString &programDir)
{
    // With the program in <install>/<version>/player, "/../.." climbs two folders to the install
    // folder; cleanPath resolves the dots.
    return QDir::cleanPath(programDir + QStringLiteral("/../.."));
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    Q_UNUSED(context)
    if (appQuittingFlag && type == QtWarningMsg)
        return;
    if (!CommandLine::debug && type == QtDebugMsg)
        return;

    const QByteArray line = formatLogLine(QTime::currentTime(), Global::vmName, type, text).toUtf8();
    // One unbuffered append of the whole line: lines of several threads stay whole.
    Platform::appendLogLine(Global::debugLogFile, line);
    // Someone who runs the program from a terminal sees the same lines.
    fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
}

void writeEarlyLogLine(QtMsgType type, const QString &text)
{
    if (!CommandLine::debug && type == QtDebugMsg)
        return;
    // Global::startDate may still be empty this early, so today's date names the file instead.
    const QString date = Global::startDate.isEmpty()
                             ? QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))
                             : Global::startDate;
    const QString folder = logRootFor(QCoreApplication::applicationDirPath()) + QStringLiteral("/log/log");
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    Platform::appendLogLine(folder + QStringLiteral("/debug-") + date + QStringLiteral(".log"),
                            formatLogLine(QTime::currentTime(), Global::vmName, type, text).toUtf8());
}

void setupLogging(void (*startUsageReporting)())
{
    Global::logRoot = logRootFor(QCoreApplication::applicationDirPath());
    const QString logFolder = Global::logRoot + QStringLiteral("/log/log");
    const QString crashFolder = Global::logRoot + QStringLiteral("/log/crash");
    const QString openglFolder = Global::logRoot + QStringLiteral("/log/opengl");
    for (const QString &folder : {logFolder, crashFolder, openglFolder}) {
        if (!QDir(folder).exists())
            QDir().mkpath(folder);
    }
    Global::debugLogFile = logFolder + QStringLiteral("/debug-") + Global::startDate + QStringLiteral(".log");
    // Installed only after debugLogFile holds its path, because the handler appends to that path.
    qInstallMessageHandler(messageHandler);
    if (startUsageReporting)
        startUsageReporting();

    CrashHandler::instance().init(crashFolder);
}

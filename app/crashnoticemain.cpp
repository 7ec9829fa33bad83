// OrvCrashNotice: shows the notice of an emulator process that cannot go on. The crashed process starts
// it and waits until it ends, so the notice never runs inside the damaged process; a process that
// refuses to start ("-refused=" and the reason) starts it detached and ends at once.

#include "commondialog.h"
#include "dialogtype.h"
#include "rasterwidgets.h"
#include "translations.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

int main(int argc, char *argv[])
{
    // A message dialog drawn raster: the OpenGL driver stays out of the notice.
    Platform::useRasterWidgetsOnly();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Halvora"));
    QApplication::setApplicationName(QStringLiteral("Orvanta"));

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption vm(QStringLiteral("vm"), QString(), QStringLiteral("vm"));
    const QCommandLineOption refused(QStringLiteral("refused"), QString(), QStringLiteral("reason"));
    parser.addOption(vm);
    parser.addOption(refused);
    parser.process(app);

    // The emulator's translation file, beside the programs in <version>/player/language, over the
    // emulator's English texts.
    Translations::install(QStringLiteral(":/translations/orvanta_en.qm"),
                          QCoreApplication::applicationDirPath() +
                              QStringLiteral("/language/Orvanta_zh_CN.qm"));

    const QString text =
        parser.isSet(refused)
            ? QCoreApplication::translate("CrashHandler", "Start_Refused_Message").arg(parser.value(refused))
            : QCoreApplication::translate("CrashHandler", "Crash_Message");
    CommonDialog notice(text, static_cast<int>(DialogType::Message), nullptr);
    // The window's name carries the text too: task bars and window lists show it.
    notice.setWindowTitle(text);
    notice.exec();
    return 0;
}

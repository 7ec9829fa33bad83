// Runs one instance action of the manager in a process of its own, so that a test can kill it (kill -9)
// in the middle: mp-action restore <ova> <vm> <title> | clone <source> <title> | delete <vm> <title> |
// rename <new title> <old title>. The environment names the install tree, as for the manager itself.
// Prints "result <code>" when the action returns (for a rename 1 or 0), then "error <text>" with the tool's
// last error, if any.

#include "instanceactions.h"
#include "managervboxtool.h"
#include "paths.h"

#include <QCoreApplication>

#include <cstdio>

using namespace OrvMulti;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    Platform::initSettingsPaths();
    VBoxTool &tool = VBoxTool::instance();
    if (args.size() < 3 || tool.init() != VBoxTool::Success || tool.refreshVms(nullptr) != VBoxTool::Success)
        return 2;
    InstanceActions &actions = InstanceActions::instance();
    const QString &action = args.at(0);
    int result = -1;
    if (action == QLatin1String("restore") && args.size() == 4) {
        result = actions.restore(args.at(1), args.at(2), args.at(3));
    } else if (action == QLatin1String("clone")) {
        result = actions.clone(args.at(1), args.at(2));
    } else if (action == QLatin1String("delete")) {
        result = actions.deleteInstance(args.at(1), args.at(2));
    } else if (action == QLatin1String("rename")) {
        result = actions.rename(args.at(1), args.at(2)) ? VBoxTool::Success : 0;
    } else {
        return 2;
    }
    std::printf("result %d\n", result);
    if (!tool.lastError().isEmpty())
        std::printf("error %s\n", tool.lastError().toLocal8Bit().constData());
    std::fflush(stdout);
    return 0;
}

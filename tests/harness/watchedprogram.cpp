// orv-watchedprogram killed|ended [folder]
//
// Plays a test program for tst_installtree: linked as every test program is (watched from before main),
// it makes an install tree and starts what tests start: a program of the tree (with the tree's
// environment) and, from its own environment, a program that leaves its session (as the simulated tool
// starts a machine's guest). It prints their ids on one line and its temporary folder and the tree's root
// on the next, then either waits to be killed ("killed") or ends at once without ending them or removing
// the tree ("ended": a test that forgets them). With a folder, the tree gets a link to it, "outside".
#include "installtree.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString mode = app.arguments().value(1);
    if (mode != QLatin1String("killed") && mode != QLatin1String("ended")) {
        std::fprintf(stderr, "usage: orv-watchedprogram killed|ended\n");
        return 2;
    }
    // Not destroyed at the end: the program leaves as one killed in the middle of a test would.
    auto *tree = new InstallTree;
    const QString outside = app.arguments().value(2);
    if (!outside.isEmpty() && !QFile::link(outside, tree->root() + QStringLiteral("/outside")))
        return 1;
    auto *treeProgram = new QProcess;
    treeProgram->setProcessEnvironment(tree->environment());
    treeProgram->start(QStringLiteral("sleep"), {QStringLiteral("600")});
    if (!treeProgram->waitForStarted(30000))
        return 1;
    qint64 detached = 0;
    if (!QProcess::startDetached(QStringLiteral("sleep"), {QStringLiteral("601")}, QString(), &detached))
        return 1;
    std::printf("%lld %lld\n", static_cast<long long>(treeProgram->processId()),
                static_cast<long long>(detached));
    std::printf("%s\n%s\n", qPrintable(QDir::tempPath()), qPrintable(tree->root()));
    std::fflush(stdout);
    if (mode == QLatin1String("ended"))
        std::_Exit(0);
    for (;;)
        QThread::sleep(60);
}

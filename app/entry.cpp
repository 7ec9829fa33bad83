#include "entry.h"

#include "commandline.h"
#include "datareportengine.h"
#include "global.h"
#include "glutcontext.h"
#include "guestportguard.h"
#include "instancemessage.h"
#include "log.h"
#include "maincontrol.h"
#include "orvapplication.h"
#include "orvwindow.h"
#include "paths.h"
#include "processrunner.h"
#include "quitorvdialog.h"
#include "rasterwidgets.h"
#include "sharedsegment.h"
#include "translations.h"
#include "vboxtool.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QIcon>
#include <QThread>
#include <QThreadPool>

#include <cstdio>
#include <cstring>

#include <malloc.h>

QStringList restartArguments(const QStringList &applicationArguments)
{
    QStringList args = applicationArguments.mid(1);
    args << QStringLiteral("-reboot");
    return args;
}

int finishEventLoop(OrvApplication &app, int loopCode)
{
    if (loopCode != kRestartExitCode)
        return loopCode;
    // The successor must find the channel name free, the segment gone and the owner lock released.
    app.releaseInstance();
    Platform::ProcessRequest successor;
    successor.program = QCoreApplication::applicationFilePath();
    // The program's own arguments: the toolkit took some (such as "-title <value>") out of the
    // application's.
    successor.arguments = restartArguments(CommandLine::programArguments());
    const Platform::ProcessOutcome outcome = Platform::startDetached(successor);
    if (outcome.result != Platform::ProcessResult::Started)
        qWarning().noquote() << QStringLiteral("Entry      : restart failed: ") + outcome.errorText;
    return 0;
}

namespace {

// How often a later start looks again at a process that holds its machine but cannot be reached yet.
constexpr int kHandOverPollMs = 50;
// How long a holder that has its segment may take to listen on its channel (it listens right after it
// made the segment); one that takes longer is not an emulator that will answer.
constexpr int kSilentHolderMs = 3000;
constexpr int kResendToQuittingMs = 1000;

// A later start hands its request to the running process. Returns the exit code when this process is
// done, or -1 when it is to start up itself (the machine's process was quitting, or was a start that
// ended without taking requests, and is gone).
//
// Two starts at the same moment (a double click) find the other one under way before it listens: the
// later one waits until the first takes its request, and ends. A start that reaches a process which was
// asked to stop after this start was made ends too: nothing starts the machine again behind the user's
// stop. Only a start made after the stop waits for the end and starts in its place.
int handOver(OrvApplication &app)
{
    InstanceMessage message;
    message.vmName = Global::vmName;
    message.pkgpath = CommandLine::pkgpath;
    message.pkgname = CommandLine::pkgname;
    message.isStop = CommandLine::stop;
    const QString request = QString::fromUtf8(message.toJson());
    const QByteArray vm = Global::vmName.toLocal8Bit();

    QElapsedTimer waited;
    waited.start();
    QElapsedTimer silent;
    // While the holder is on its way out the request is sent again only now and then: to find a new
    // process of the machine (another start that took it over first), not to press the one quitting.
    QElapsedTimer lastSent;
    bool toldQuitting = false;
    bool toldHeld = false;
    bool quitting = false;
    bool lookedAtJournal = false;
    QString problem;
    for (;;) {
        if (quitting && lastSent.isValid() && lastSent.elapsed() < kResendToQuittingMs) {
            if (app.takeOverIfFree())
                return -1;
            if (waited.elapsed() >= kPredecessorQuitWaitMs)
                break;
            QThread::msleep(kHandOverPollMs);
            continue;
        }
        QString answer;
        problem.clear();
        const bool sent = app.sendMessage(request, &problem, &answer);
        lastSent.start();
        if (sent && answer == QLatin1String(OrvApplication::kAnswerTaken))
            return 0;
        const qint64 stopAsked = OrvApplication::stopMomentOf(answer);
        if (sent && stopAsked > 0 && !CommandLine::stop && OrvApplication::processStartMs() < stopAsked) {
            std::fprintf(stderr,
                         "Orvanta: the emulator of %s was asked to stop after this start was made; "
                         "nothing is started\n",
                         vm.constData());
            return 0;
        }
        // A process that took the request without answering in time (busy before its event loop runs)
        // acts on it once it can.
        if (sent && !OrvApplication::isPredecessorQuitting(Global::vmName, answer))
            return 0;
        // Nobody answers while the instance manager holds the machine for an action of its own. Looked
        // at once: an action the manager begins while this start waits is looked at again when this
        // start has the machine.
        if (!sent && !lookedAtJournal) {
            lookedAtJournal = true;
            app.refuseWhileManagerActionOpen();
        }
        const OrvApplication::HolderState holder =
            sent ? OrvApplication::HolderState::Quitting : OrvApplication::holderState(Global::vmName);
        if (holder == OrvApplication::HolderState::Quitting && CommandLine::stop)
            return 0; // the running process is on its way out already
        quitting = holder == OrvApplication::HolderState::Quitting;
        if (holder == OrvApplication::HolderState::Silent) {
            if (!silent.isValid())
                silent.start();
            if (silent.elapsed() >= kSilentHolderMs)
                break;
        } else {
            silent.invalidate();
        }
        if (holder == OrvApplication::HolderState::Quitting && !toldQuitting) {
            toldQuitting = true;
            std::fprintf(stderr, "Orvanta: the emulator of %s is quitting; starting once it has ended\n",
                         vm.constData());
        } else if (holder == OrvApplication::HolderState::Unpublished && !toldHeld) {
            toldHeld = true;
            std::fprintf(stderr,
                         CommandLine::stop ? "Orvanta: the instance %s is held by another start or program; "
                                             "handing the stop over once it listens\n"
                                           : "Orvanta: the instance %s is held by another start or program; "
                                             "handing this request over once it listens, or starting once "
                                             "it is free\n",
                         vm.constData());
        }
        if (CommandLine::stop) {
            // A stop for a holder that ends without ever listening has nothing left to stop.
            if (!SharedSegment::hasLiveOwner(Global::vmName))
                return 0;
        } else if (app.takeOverIfFree()) {
            return -1;
        }
        if (waited.elapsed() >= kPredecessorQuitWaitMs)
            break;
        QThread::msleep(kHandOverPollMs);
    }
    if (waited.elapsed() >= kPredecessorQuitWaitMs)
        problem = QStringLiteral("the instance %1 is still held after %2 s")
                      .arg(Global::vmName)
                      .arg(kPredecessorQuitWaitMs / 1000);
    // Starters run this detached and never read the code: say why on the error output and in the log.
    std::fprintf(stderr, "Orvanta: %s\n", problem.toLocal8Bit().constData());
    writeEarlyLogLine(QtWarningMsg, QStringLiteral("Entry      : request not handed over: ") + problem);
    return 1;
}

// "-stop" (or "--stop") among the arguments, as the command line will read it.
bool asksForStop(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-stop") == 0 || std::strcmp(argv[i], "--stop") == 0)
            return true;
    }
    return false;
}

} // namespace

int runEmulator(int argc, char *argv[], const std::function<void(MainControl &)> &wire)
{
    // Logs, settings, the database, key maps and screenshots are the user's own: nobody else on the
    // machine reads them.
    Platform::usePrivateFileModes();
    // The allocator gives each thread that allocates an arena of its own, up to eight per core; with
    // about ten threads, each arena's free and partly used pages stay with the process. One arena,
    // shared by all threads, keeps the heap smallest: the threads rarely allocate at the same time,
    // and the render thread's pictures are mapped on their own (below). A second arena held about
    // 200 KiB at rest for under 100 KiB of live data. Set before the first thread starts.
    mallopt(M_ARENA_MAX, 1);
    // Fixed thresholds: blocks of 256 KiB and more are mapped on their own and unmapped when freed, and
    // an arena gives back what is free at its end past 256 KiB. Left dynamic, both thresholds rise
    // with the largest block freed (a picture of the screen: several MiB), after which such blocks
    // come from the arenas and the freed megabytes stay with the process.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024);
    // Regular expressions are matched by the interpreter: the few this program matches (tool output,
    // guest replies, names) are short, and compiling them to machine code kept a 64 KiB executable block
    // for the process's life. Read at the first match; the programs this one starts inherit it.
    qputenv("QT_ENABLE_REGEXP_JIT", "0");
    // No window of this program draws with Qt's OpenGL: the OpenGL driver stays out of the process.
    Platform::useRasterWidgetsOnly();
    // The start-up's OpenGL probe program is the longest of the worker's first steps: it runs from the
    // very beginning, beside the application's own set-up, unless this start only asks for a stop. (A
    // start that turns out to be a later one and hands its request over ends once the probe has.)
    if (!asksForStop(argc, argv))
        GlutContext::prefetch();
    // The X platform takes "-title <value>" out of argv while the application object is built; the
    // command line is read from this copy.
    CommandLine::keepProgramArguments(argc, argv);
    OrvApplication app(argc, argv);
    // The shared pool's threads (port checks, package installs) end after a second without work instead
    // of thirty: the emulator at rest keeps no idle workers and their stacks. A later task starts a
    // thread again.
    QThreadPool::globalInstance()->setExpiryTimeout(1000);
    // A relative package path names a file of the folder this start was run from: made absolute before
    // it is handed over or the current folder moves to the installation.
    CommandLine::pkgpath = CommandLine::absolutePackagePaths(CommandLine::pkgpath, QDir::currentPath());
    // Nothing goes to a program that holds a forwarded port in the machine's place (with "-tcp" the
    // ports are fixed and there is no rule to move).
    GuestPortGuard::instance().setEnabled(!CommandLine::tcp);
    if (app.isRunning()) {
        const int code = handOver(app);
        if (code >= 0)
            return code;
    }
    if (CommandLine::stop)
        return 0;

    Global::initStartTime();
    QCoreApplication::setOrganizationName(QStringLiteral("Halvora"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("halvora.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/Orv_ICON.ico")));
    setupLogging(&DataReportEngine::init);
    // What an earlier version left readable to others is made private as well.
    Platform::makePrivateTree(Global::logRoot + QStringLiteral("/log"));
    Platform::makePrivateTree(Platform::appDataRoot() + QLatin1Char('/') +
                              QCoreApplication::organizationName());
    VBoxTool::setSystemMessageSink(&DataReportEngine::sysMsg);

    qInfo() << QStringLiteral("==============================") + Global::vmName +
                   QStringLiteral(" start============================= ");

    QDir programDir(QCoreApplication::applicationDirPath());
    programDir.cdUp();
    QDir::setCurrent(programDir.absolutePath());
    qInfo() << "Main       : current path: " << QDir::currentPath();

    // The installation's translation file when there is one, over the program's own English texts.
    Translations::install(QStringLiteral(":/translations/orvanta_en.qm"),
                          QDir::currentPath() + QStringLiteral("/player/language/Orvanta_zh_CN.qm"));

    // The main windows ask with the shell's quit dialog before they close.
    OrvWindow::setCloseQuestion({{}, [](QWidget *parent) {
                                     QuitOrvDialog dialog(parent);
                                     return dialog.exec();
                                 }});

    const int code = [&] {
        MainControl control(&app);
        if (wire)
            wire(control);
        control.start();
        return app.exec();
    }();
    return finishEventLoop(app, code);
}

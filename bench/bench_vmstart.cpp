// Cold versus warm machine start against the simulated VirtualBox tool of a temporary installation.
// A cold start builds the machine from the guest image and writes every setting; a warm start (the next
// program start, after a normal quit) should only read and start, and ask the tool as often with 1, 10 or
// 100 machines registered (the others each with a forwarding rule whose host port it must keep free).
// Prints the tool calls of each, split
// into reads and writes, the time taken, and the tool calls' own time as the baseline: each call's real
// duration as the tool logs it, from the creation of its process to its return. What is left is the
// program's own time.
//
// Each repeat runs in a child process of its own (a fresh installation and fresh program state), which
// prints one line per start; a start that fails prints why instead, and no figure is printed at all.
// Each start must make the number of tool calls its sequence makes against a freshly imported machine
// (kColdCalls, kWarmCalls); any other count means the start took another path (a step skipped, a repair
// or a retry) and its time would not be the figure asked for: no figure then either. The one path that
// is not ours to measure, a forwarded host port another program took meanwhile, makes the repeat run
// again (twice at most).
//   bench_vmstart [--repeats=N] [--smoke]
//   --fault=extra-call: the warm starts run their tool's initialisation twice (a wrong call count).
//   --fault=port-taken: each repeat's first run holds the first warm start's OpenGL host port open.

#include "benchfigures.h"
#include "calllogs.h"
#include "global.h"
#include "installtree.h"
#include "paths.h"
#include "programrun.h"
#include "settingmodel.h"
#include "vboxtool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTcpServer>

#include <cstdio>

namespace {

constexpr const char *kBench = "bench_vmstart";
constexpr const char *kChildOption = "--one-repeat";
constexpr const char *kFirstRunOption = "--first-run";
// The tool calls of each start (see above): the cold start imports the machine, attaches its disks and
// writes every setting (48); the warm start reads the machine, host, properties and extradata, marks the
// run and starts (11); every later warm start does the same but for the first run's mark, cleared once
// (10), however many machines are registered. A change to the start-up's sequence changes these on
// purpose.
constexpr int kColdCalls = 48;
constexpr int kWarmCalls = 11;
constexpr int kLaterWarmCalls = 10;
// The machines registered at each later warm start, this instance's own included.
constexpr int kMachineCounts[] = {1, 10, 100};

// What the machine steps logged, kept so that a failed start can say why.
QStringList &messages()
{
    static QStringList list;
    return list;
}

void keepMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    messages() << text;
    if (messages().size() > 200)
        messages().removeFirst();
}

struct Start
{
    QString failedStep; // empty when the start succeeded
    qint64 ms = 0;
    int calls = 0;
    int writes = 0;
    qint64 toolMs = 0;      // the calls' real durations added up (they run one after the other)
    QStringList writeCalls; // the command lines that changed something, to say why a count is off
};

// The start-up worker's machine steps, from the image check to the headless start, in the order and
// with the arguments the start-up worker uses.
Start startOnce(VBoxTool &tool, const QString &stateDir, bool extraInit = false)
{
    Start start;
    QFile::remove(stateDir + QStringLiteral("/calls.log"));
    messages().clear();
    QElapsedTimer timer;
    timer.start();
    const auto step = [&start](const char *name, bool ok) {
        if (!ok && start.failedStep.isEmpty())
            start.failedStep = QLatin1String(name);
        return ok;
    };
    if (step("checkVBoxPath", tool.checkVBoxPath() == 1) && step("checkOva", tool.checkOva() == 1)) {
        tool.init();
        if (extraInit)
            tool.init();
        tool.applyVmSettings();
        step("initNetwork", tool.initNetwork() == 1) && step("checkCpu", tool.checkCpu(true) == 1) &&
            step("checkMemory", tool.checkMemory(true) == 1) &&
            step("setResolutionAndDpi", tool.setResolutionAndDpi() == 1) &&
            step("startVM", tool.startVM() == 1);
    }
    start.ms = timer.elapsed();
    for (const ToolCallRecord &call : readToolCallRecords(stateDir)) {
        ++start.calls;
        if (!isReadOnlyToolCall(call.args)) {
            ++start.writes;
            start.writeCalls << call.args.join(QLatin1Char(' '));
        }
        start.toolMs += qMax<qint64>(0, call.durationMs());
    }
    return start;
}

QString line(const char *name, const Start &start)
{
    if (!start.failedStep.isEmpty()) {
        QStringList why = messages().mid(qMax(0, messages().size() - 3));
        return QStringLiteral("%1 failed at %2: %3\n")
            .arg(QLatin1String(name), start.failedStep, why.join(QStringLiteral(" / ")));
    }
    return QStringLiteral("%1 %2 %3 %4 %5 %6\n")
        .arg(QLatin1String(name))
        .arg(start.ms)
        .arg(start.calls)
        .arg(start.writes)
        .arg(start.toolMs)
        .arg(start.writeCalls.join(QLatin1Char('|')));
}

// One repeat: a cold start, the quit sequence, then a warm start in a fresh installation.
int oneRepeat(const QString &fault, bool firstRun)
{
    qInstallMessageHandler(keepMessage);
    InstallTree tree;
    if (!tree.isValid() || !tree.addVirtualBox() || !tree.addGuestImage()) {
        std::printf("setup failed: cannot lay out the install tree (build VBoxManage first)\n");
        return 1;
    }
    const QProcessEnvironment env = tree.environment();
    for (const QString &name : env.keys())
        qputenv(name.toLocal8Bit().constData(), env.value(name).toLocal8Bit());
    const QString stateDir = env.value(QStringLiteral("ORV_VBOX_STATE"));

    // What the emulator sets up before its start-up worker runs these steps.
    Global::initSystemInfo();
    Platform::initSettingsPaths();
    Global::loadInstallInfo();
    Global::vmName = QStringLiteral("Orvanta_1");
    Global::streamMode = QStringLiteral("speed");
    SettingModel::instance()->load(true);

    VBoxTool cold;
    const Start first = startOnce(cold, stateDir);
    std::printf("%s", qPrintable(line("cold", first)));
    if (!first.failedStep.isEmpty())
        return 1;
    // The quit's power-off, which reads the machine's state first (the one read before the start is
    // stale: the machine runs now).
    if (!cold.stopVMForQuit()) {
        std::printf("cold start's machine not powered off\n");
        return 1;
    }
    cold.clearEmuId();
    // The powered-off machine's guest lets go of its forwarded ports a moment later; a warm start that
    // found them still taken would forward others (more calls), which is not the start measured here.
    const auto portsFreed = [] {
        const QList<int> ports = {Global::openglPort.toInt(), Global::vinputPort.toInt(),
                                  Global::pavixPort.toInt(), Global::adbPort.toInt(),
                                  Global::yeltPort.toInt()};
        return waitUntil(
            [&] {
                for (int port : ports) {
                    QTcpServer probe;
                    if (port > 0 && !probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port)))
                        return false;
                }
                return true;
            },
            10000);
    };
    if (!portsFreed()) {
        std::printf("the powered-off machine's forwarded ports are still taken after 10 s\n");
        return 1;
    }

    {
        VBoxTool warm; // the next program start
        // Another program's listener on a forwarded host port, opened after the check above.
        QTcpServer taker;
        if (fault == QLatin1String("port-taken") && firstRun &&
            !taker.listen(QHostAddress::LocalHost, static_cast<quint16>(Global::openglPort.toInt()))) {
            std::printf("setup failed: the OpenGL host port %s could not be taken\n",
                        qPrintable(Global::openglPort));
            return 1;
        }
        const Start second = startOnce(warm, stateDir, fault == QLatin1String("extra-call"));
        std::printf("%s", qPrintable(line("warm", second)));
        if (!second.failedStep.isEmpty())
            return 1;
        warm.stopVMForQuit();
        warm.clearEmuId();
        if (!portsFreed()) {
            std::printf("the powered-off machine's forwarded ports are still taken after 10 s\n");
            return 1;
        }
    }

    // The later program starts, each with more machines registered beside this one. The others' rules
    // take host ports far from this instance's candidates, so its own rules stay in place.
    const QString toolPath = tree.vboxDir() + QStringLiteral("/OrvvmManage");
    int registered = 1;
    for (int count : kMachineCounts) {
        for (; registered < count; ++registered) {
            const QString other = QStringLiteral("Other_%1").arg(registered);
            QProcess create, forward;
            create.start(toolPath, {QStringLiteral("createvm"), QStringLiteral("--name"), other,
                                    QStringLiteral("--register")});
            const bool created = create.waitForFinished(30000) && create.exitCode() == 0;
            forward.start(toolPath,
                          {QStringLiteral("modifyvm"), other, QStringLiteral("--natpf1"),
                           QStringLiteral("adb,tcp,127.0.0.1,%1,10.0.2.15,5555").arg(50000 + registered)});
            if (!created || !forward.waitForFinished(30000) || forward.exitCode() != 0) {
                std::printf("setup failed: machine %s could not be registered with its rule\n",
                            qPrintable(other));
                return 1;
            }
        }
        VBoxTool warm;
        const Start next = startOnce(warm, stateDir, fault == QLatin1String("extra-call"));
        std::printf("%s", qPrintable(line(qPrintable(QStringLiteral("warm%1").arg(count)), next)));
        if (!next.failedStep.isEmpty())
            return 1;
        warm.stopVMForQuit();
        warm.clearEmuId();
        if (!portsFreed()) {
            std::printf("the powered-off machine's forwarded ports are still taken after 10 s\n");
            return 1;
        }
    }
    return 0;
}

// Whether a repeat's output shows a start that moved a port forward because a host port was taken when it
// looked: a forward changed on the running machine (controlvm), or any forward written by a warm start
// (a cold start writes every forward anyway).
bool movedAForward(const QString &output)
{
    for (const QString &row : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const bool warm = row.startsWith(QLatin1String("warm"));
        for (const QString &write : row.section(QLatin1Char(' '), 5).split(QLatin1Char('|')))
            if (write.contains(QLatin1String("natpf")) &&
                (warm || write.startsWith(QLatin1String("controlvm"))))
                return true;
    }
    return false;
}

struct Samples
{
    QVector<double> ms, calls, writes, toolMs, ownMs;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Halvora"));
    const Bench::Options options = Bench::options(app.arguments());
    if (app.arguments().contains(QLatin1String(kChildOption)))
        return oneRepeat(options.fault, app.arguments().contains(QLatin1String(kFirstRunOption)));

    InstallTree calibration;
    if (!calibration.isValid() || !calibration.addVirtualBox())
        return Bench::noFigure(kBench,
                               QStringLiteral("cannot lay out the install tree (build VBoxManage first)"));
    Samples cold, first;
    QMap<int, Samples> warm; // the later warm starts, by the machines registered
    int redone = 0;
    for (int repeat = 1; repeat <= options.repeats; ++repeat) {
        QString output;
        // The machine's forwarded ports are real host ports: a program beside the bench (another test of
        // a parallel suite) that listens on one between the bench's check and the start makes the start
        // move that rule (more calls, a natpf write). Such a repeat is measured again, twice at most; a
        // start that moves its rules every time is a fault of ours and fails below.
        for (int attempt = 1;; ++attempt) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QStringList arguments{QLatin1String(kChildOption), QStringLiteral("--fault=") + options.fault};
            if (attempt == 1)
                arguments << QLatin1String(kFirstRunOption);
            child.start(QCoreApplication::applicationFilePath(), arguments);
            if (!child.waitForFinished(300000)) {
                child.kill();
                child.waitForFinished();
                return Bench::noFigure(kBench,
                                       QStringLiteral("repeat %1 did not end within 5 minutes").arg(repeat));
            }
            output = QString::fromUtf8(child.readAllStandardOutput());
            if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
                return Bench::noFigure(kBench,
                                       QStringLiteral("repeat %1: %2").arg(repeat).arg(output.trimmed()));
            if (attempt == 3 || !movedAForward(output))
                break;
            ++redone;
            std::fprintf(stderr, "repeat %d measured again: a start moved a forwarded port (%s)\n", repeat,
                         qPrintable(output.trimmed().replace(QLatin1Char('\n'), QStringLiteral(" / "))));
        }
        for (const QString &row : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList f = row.split(QLatin1Char(' '));
            const bool isCold = f.value(0) == QLatin1String("cold");
            const bool isFirst = f.value(0) == QLatin1String("warm");
            bool isLater = false;
            const int machines = f.value(0).startsWith(QLatin1String("warm")) && !isFirst
                                     ? f.value(0).mid(4).toInt(&isLater)
                                     : 0;
            if (!isCold && !isFirst && !isLater)
                return Bench::noFigure(kBench,
                                       QStringLiteral("repeat %1 printed \"%2\"").arg(repeat).arg(row));
            const int expected = isCold ? kColdCalls : isFirst ? kWarmCalls : kLaterWarmCalls;
            if (f.value(2).toInt() != expected)
                return Bench::noFigure(
                    kBench, QStringLiteral("repeat %1: the %2 start made %3 tool calls instead of %4 "
                                           "(another path: a busy host port, a repair or a retry); "
                                           "its writes: %5")
                                .arg(repeat)
                                .arg(f.value(0))
                                .arg(f.value(2))
                                .arg(expected)
                                .arg(row.section(QLatin1Char(' '), 5)
                                         .replace(QLatin1Char('|'), QStringLiteral("; "))));
            Samples &s = isCold ? cold : isFirst ? first : warm[machines];
            const double ms = f.value(1).toDouble();
            const double toolMs = f.value(4).toDouble();
            s.ms << ms;
            s.calls << f.value(2).toDouble();
            s.writes << f.value(3).toDouble();
            s.toolMs << toolMs;
            s.ownMs << ms - toolMs;
        }
    }
    bool complete = cold.ms.size() == options.repeats && first.ms.size() == options.repeats;
    for (int count : kMachineCounts)
        complete = complete && warm.value(count).ms.size() == options.repeats;
    if (!complete)
        return Bench::noFigure(kBench, QStringLiteral("a repeat printed not every start"));

    std::printf("machine start against the simulated tool, %d repeats, each in a fresh installation\n",
                options.repeats);
    if (redone > 0)
        std::printf("(%d repeat%s measured again: another program held a forwarded host port)\n", redone,
                    redone == 1 ? "" : "s");
    const auto print = [](const char *name, const Samples &s) {
        Bench::printHeader(name, "ms; tool calls");
        Bench::printRow("tool calls", s.calls);
        Bench::printRow("  of which write", s.writes);
        Bench::printRow("time from the image check to the start", s.ms);
        Bench::printRow("tool calls' own time (baseline)", s.toolMs);
        Bench::printRow("program's own time", s.ownMs);
        Bench::printRatio("ratio to the baseline", s.ms, s.toolMs);
    };
    print("cold start", cold);
    print("warm start (the first after the cold one)", first);
    for (int count : kMachineCounts) {
        const QByteArray title = QStringLiteral("later warm start, %1 machine%2 registered")
                                     .arg(count)
                                     .arg(count == 1 ? QString() : QStringLiteral("s"))
                                     .toUtf8();
        print(title.constData(), warm[count]);
    }
    const Samples &one = warm[kMachineCounts[0]];
    const Samples &most = warm[kMachineCounts[2]];
    std::printf("\n");
    std::printf("  %-40s %10.0f (aim: at most 2)\n", "warm calls, 100 machines less 1 machine",
                Bench::spread(most.calls).max - Bench::spread(one.calls).min);
    Bench::printRatio("warm time, 100 machines / 1 machine", most.ms, one.ms);
    Bench::printRatio("warm start time / cold start time", first.ms, cold.ms);
    return 0;
}

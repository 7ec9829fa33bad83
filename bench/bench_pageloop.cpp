// The emulator's window answering input while the virtual-location page runs a map script that never
// returns: from a real X key event on the Android screen's touch layer to its line at a guest stand-in,
// with the location dialog open on a looping map script (ours), beside the same with the dialog open on
// a map script that returns (the baseline), block by block in the same run. The dialog, its page
// program OrvLocationPage (beside this program, as installed), the touch layer and the input channel
// are the emulator's own; the guest stand-in is a loopback listener of this program that notes when
// each line arrives. Printed over the repeats as min, median and max: latency p50, p99 and the slowest
// key, ours and the baseline's. Aim: every key within 100 ms while the page loops.
//
// A key whose line does not arrive within the wait, a wrong line, a dialog or page program that does
// not come up, or a page whose script does not loop (its program uses no processor time) prints "no
// figure" and why, and nothing else.
// Needs an X display with XTest; run under xvfb-run.
//   bench_pageloop [keys per block and repeat, default 200] [--repeats=N] [--smoke]
//   --fault=lost-line: one key of the looping block goes to no window (a lost line).
//   --fault=page-not-looping: the looping block's map script returns (the page does not loop).

#include "androidtouchwidget.h"
#include "benchfigures.h"
#include "geolocationdialog.h"
#include "global.h"
#include "installtree.h"
#include "processtree.h"
#include "vinputconnection.h"
#include "xtestinput.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kBench = "bench_pageloop";
constexpr int kLineWaitMs = 5000;
// Processor time the page program must have used in its map script before the looping block starts.
constexpr double kLoopingSeconds = 0.5;

// The guest stand-in: a loopback listener that takes one connection at a time (the newest) and queues
// each line it reads with the time it arrived.
class GuestLines
{
public:
    bool listen()
    {
        m_server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_server < 0 || bind(m_server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_server, 4) != 0 ||
            getsockname(m_server, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return false;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
        return true;
    }
    ~GuestLines()
    {
        if (m_thread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_stop = true;
            }
            m_thread.join();
        }
        if (m_server >= 0)
            close(m_server);
    }
    int port() const { return m_port; }
    // The next key line and when it arrived; false when none came within `timeoutMs`. This program's
    // event loop runs meanwhile (the touch layer and the input channel live in it): the reader wakes it
    // for each line.
    bool nextKey(std::string *line, Clock::time_point *at, int timeoutMs)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        QTimer bound;
        bound.start(50);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                while (!m_lines.empty()) {
                    const auto entry = m_lines.front();
                    m_lines.pop_front();
                    if (entry.first.compare(0, 3, "KBD") == 0) {
                        *line = entry.first;
                        *at = entry.second;
                        return true;
                    }
                }
            }
            if (Clock::now() >= until)
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

private:
    void run()
    {
        int peer = -1;
        std::string buffer;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stop)
                    break;
            }
            pollfd fds[2] = {{m_server, POLLIN, 0}, {peer, POLLIN, 0}};
            if (poll(fds, peer >= 0 ? 2 : 1, 100) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int next = accept(m_server, nullptr, nullptr);
                if (next >= 0) {
                    if (peer >= 0)
                        close(peer);
                    peer = next;
                    int on = 1;
                    setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    buffer.clear();
                }
                continue;
            }
            if (peer >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                char chunk[4096];
                const ssize_t n = read(peer, chunk, sizeof chunk);
                if (n <= 0) {
                    close(peer);
                    peer = -1;
                    continue;
                }
                const auto now = Clock::now();
                buffer.append(chunk, static_cast<size_t>(n));
                std::lock_guard<std::mutex> lock(m_mutex);
                size_t end;
                while ((end = buffer.find('\n')) != std::string::npos) {
                    m_lines.emplace_back(buffer.substr(0, end), now);
                    buffer.erase(0, end + 1);
                }
            }
            if (m_wake)
                m_wake->wakeUp();
        }
        if (peer >= 0)
            close(peer);
    }

    int m_server = -1;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    QAbstractEventDispatcher *m_wake = QAbstractEventDispatcher::instance();
    std::deque<std::pair<std::string, Clock::time_point>> m_lines;
    bool m_stop = false;
};

double millis(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
    return values[index];
}

// Processor seconds process `pid` and every process below it have used (the page program runs inside its
// box, below the box's own program), -1 when `pid` cannot be read.
double processorSeconds(qint64 pid)
{
    if (pid <= 0 || !QFileInfo::exists(QStringLiteral("/proc/%1/stat").arg(pid)))
        return -1;
    const qint64 ticks = ProcessTree::treeTicks(pid);
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

struct Key
{
    KeyCode code;
    std::string press, release;
};

struct Block
{
    std::vector<double> times; // ms, one per key event
};

// One block of `count` key taps (press and release) on the touch layer's window, each timed to its line
// at the guest; an empty string when every line came, in order, else why not.
QString timeKeys(Display *display, XTestInput &x, unsigned long window, const std::vector<Key> &keys,
                 GuestLines &guest, int count, bool loseOne, Block *out)
{
    x.focus(window);
    // A marker key first: what the guest had before is passed over.
    const Key &marker = keys.back();
    XTestFakeKeyEvent(display, marker.code, True, CurrentTime);
    XTestFakeKeyEvent(display, marker.code, False, CurrentTime);
    XFlush(display);
    std::string line;
    Clock::time_point at;
    for (;;) {
        if (!guest.nextKey(&line, &at, kLineWaitMs))
            return QStringLiteral("the marker key did not reach the guest");
        if (line == marker.release)
            break;
    }
    for (int i = 0; i < count; ++i) {
        const Key &key = keys[static_cast<size_t>(i) % (keys.size() - 1)];
        // The keyboard stays with the touch layer, whatever the page's window does meanwhile.
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        if (loseOne && i == count / 2)
            XSetInputFocus(display, None, RevertToNone, CurrentTime);
        for (bool down : {true, false}) {
            const auto start = Clock::now();
            XTestFakeKeyEvent(display, key.code, down ? True : False, CurrentTime);
            XFlush(display);
            const std::string &expected = down ? key.press : key.release;
            if (!guest.nextKey(&line, &at, kLineWaitMs))
                return QStringLiteral("the line \"%1\" did not reach the guest within %2 ms (a lost line)")
                    .arg(QString::fromStdString(expected))
                    .arg(kLineWaitMs);
            if (line != expected)
                return QStringLiteral("the guest received \"%1\" where \"%2\" was due")
                    .arg(QString::fromStdString(line), QString::fromStdString(expected));
            out->times.push_back(millis(at - start));
        }
    }
    return QString();
}

} // namespace

int main(int argc, char *argv[])
{
    // A run spoilt on purpose gets an X server of its own, so that what it leaves behind (a keyboard
    // given to no window) reaches no later run.
    bool spoilt = false;
    for (int i = 1; i < argc; ++i)
        spoilt = spoilt || std::strncmp(argv[i], "--fault=", 8) == 0;
    Bench::DisplayWatch watch(kBench, spoilt);
    if (!watch.isValid())
        return Bench::noFigure(kBench, QStringLiteral("the run's own X server (Xvfb) did not come up"));
    QApplication app(argc, argv);
    const Bench::Options options = Bench::options(app.arguments());
    const int count = std::max(
        10, options.rest.value(0, options.smoke ? QStringLiteral("30") : QStringLiteral("200")).toInt());

    XTestInput x;
    Display *display = XOpenDisplay(nullptr);
    if (!x.isValid() || !display)
        return Bench::noFigure(kBench, QStringLiteral("needs an X display with the XTest extension"));
    struct DisplayCloser
    {
        Display *display;
        ~DisplayCloser() { XCloseDisplay(display); }
    } closeDisplay{display};
    if (!QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/OrvLocationPage"))
             .isExecutable())
        return Bench::noFigure(kBench, QStringLiteral("the page program is not beside this program"));

    // The settings the dialog reads live in a temporary installation on a simulated host.
    InstallTree tree;
    if (!tree.isValid())
        return Bench::noFigure(kBench, QStringLiteral("cannot lay out the install tree"));
    tree.declareHost(InstallTree::HostWithVirtualisation);
    tree.useTempDirHere();
    qputenv("APPDATA", QFile::encodeName(tree.appDataDir()));
    QCoreApplication::setOrganizationName(QStringLiteral("Halvora"));
    Global::vmName = QStringLiteral("Orvanta_1");

    QTemporaryDir scripts;
    const QString quietScript = scripts.path() + QStringLiteral("/quiet.js");
    const QString loopingScript = scripts.path() + QStringLiteral("/looping.js");
    {
        QFile quiet(quietScript);
        QFile looping(loopingScript);
        if (!quiet.open(QIODevice::WriteOnly) || !looping.open(QIODevice::WriteOnly))
            return Bench::noFigure(kBench, QStringLiteral("cannot write the map scripts"));
        // Both hand over a point, so the dialog knows each runs; only the looping one then never returns.
        quiet.write("Orvanta.SetCurrentPosition(7.5, 8.5);\n");
        looping.write(options.fault == QLatin1String("page-not-looping")
                          ? "Orvanta.SetCurrentPosition(7.5, 8.5);\n"
                          : "Orvanta.SetCurrentPosition(7.5, 8.5); for (;;) {}\n");
    }

    GuestLines guest;
    if (!guest.listen())
        return Bench::noFigure(kBench, QStringLiteral("no loopback port to listen on"));
    Global::vinputPort = QString::number(guest.port());
    VInputConnection::instance().init();
    if (!waitUntil([] { return VInputConnection::instance().isConnected(); }, 10000))
        return Bench::noFigure(kBench, QStringLiteral("the input channel did not connect"));

    // The Android screen's touch layer, as the window holds it, beside the dialog.
    AndroidTouchWidget layer;
    layer.setWindowFlags(Qt::FramelessWindowHint);
    layer.setGeometry(1000, 100, 400, 700);
    layer.show();
    layer.activateWindow();
    layer.inputEdit()->setFocus();
    if (!waitUntil([&] { return layer.windowHandle() && layer.windowHandle()->isExposed(); }, 10000))
        return Bench::noFigure(kBench, QStringLiteral("the touch layer's window was not shown"));

    std::vector<Key> keys;
    for (char c = 'a'; c <= 'z'; ++c) {
        const char name[2] = {c, 0};
        const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name));
        keys.push_back(
            {code, "KBDPR:" + std::to_string(code - 8) + ":1", "KBDRL:" + std::to_string(code - 8) + ":0"});
    }

    QVector<double> ours50, ours99, oursMax, base50, base99, baseMax;
    for (int repeat = 1; repeat <= options.repeats; ++repeat) {
        Block blocks[2];
        for (int looping = 0; looping < 2; ++looping) {
            GeolocationDialog::setMapScriptUrl(QUrl::fromLocalFile(looping ? loopingScript : quietScript));
            GeolocationDialog dialog;
            dialog.move(40, 40);
            dialog.show();
            if (!waitUntil([&] { return dialog.pageContainer() != nullptr && dialog.longitude() == 7.5; },
                           20000))
                return Bench::noFigure(kBench, QStringLiteral("repeat %1: the page program did not run its "
                                                              "map script")
                                                   .arg(repeat));
            const qint64 page = dialog.pageProcessId();
            const double atHandOver = processorSeconds(page);
            double used = 0;
            // The baseline's page has loaded and rests; the looping page never finishes loading and
            // keeps its program busy.
            if (!looping && !waitUntil([&] { return dialog.pageLoaded(); }, 20000))
                return Bench::noFigure(
                    kBench, QStringLiteral("repeat %1: the baseline's page did not load").arg(repeat));
            if (looping && (!waitUntil(
                                [&] {
                                    used = processorSeconds(page) - atHandOver;
                                    return dialog.pageLoaded() || used >= kLoopingSeconds;
                                },
                                20000) ||
                            dialog.pageLoaded()))
                return Bench::noFigure(kBench,
                                       QStringLiteral("repeat %1: the page's script did not loop (%2, "
                                                      "its program used %3 s since the script began)")
                                           .arg(repeat)
                                           .arg(dialog.pageLoaded() ? QStringLiteral("the page loaded")
                                                                    : QStringLiteral("still loading"))
                                           .arg(std::max(0.0, used), 0, 'f', 2));
            const QString failure =
                timeKeys(display, x, layer.winId(), keys, guest, count,
                         looping && options.fault == QLatin1String("lost-line"), &blocks[looping]);
            if (!failure.isEmpty())
                return Bench::noFigure(
                    kBench, QStringLiteral("repeat %1, %2 block: %3")
                                .arg(repeat)
                                .arg(looping ? QStringLiteral("looping") : QStringLiteral("baseline"))
                                .arg(failure));
            // The looping block ran beside the loop all along.
            if (looping && dialog.pageLoaded())
                return Bench::noFigure(
                    kBench, QStringLiteral("repeat %1: the page's script stopped looping").arg(repeat));
            dialog.done(0);
        }
        ours50 << percentile(blocks[1].times, 0.50);
        ours99 << percentile(blocks[1].times, 0.99);
        oursMax << percentile(blocks[1].times, 1.0);
        base50 << percentile(blocks[0].times, 0.50);
        base99 << percentile(blocks[0].times, 0.99);
        baseMax << percentile(blocks[0].times, 1.0);
    }

    std::printf("X key event on the touch layer to its line at the guest, with the location dialog open, %d "
                "repeats, %d keys (press and release) per block\n",
                options.repeats, count);
    Bench::printHeader("latency p50", "ms");
    Bench::printRow("page looping", ours50, 2);
    Bench::printRow("page returned (baseline)", base50, 2);
    Bench::printRatio("ratio to the baseline", ours50, base50);
    Bench::printHeader("latency p99", "ms");
    Bench::printRow("page looping", ours99, 2);
    Bench::printRow("page returned (baseline)", base99, 2);
    Bench::printHeader("slowest key", "ms");
    Bench::printRow("page looping (aim: under 100)", oursMax, 2);
    Bench::printRow("page returned (baseline)", baseMax, 2);
    return 0;
}

// The real emulator against a hostile guest and a hostile neighbour on the same machine, each row of the
// table what the guest or the other program does and what the user keeps:
//
// | what happens                                                    | what the user keeps                  |
// |-----------------------------------------------------------------|--------------------------------------|
// | another program holds the input and launcher ports at the start | no byte at it; the forwards move     |
// | packages handed over during the start-up (relative, twice)      | all three installed, each once       |
// | the program's logs, settings, database, screenshots, shares     | readable by this user only           |
// | a guest that holds its shell answers back, pictures arriving    | a typed key reaches the guest at once|
// | reply files: a link to a host file, a pipe, /dev/zero, 100 MB   | no host file read, memory bounded    |
// | screenshot answers nobody asked for                             | no notice, nothing opened            |
// | a link held at a package's name while it is copied              | nothing outside the share            |
// | 100,000 copy-text replies one after another                     | keys reach the guest as fast as at rest
// | | the quit after all of it                                        | ends within its time-outs |
//
// Memory is the emulator's peak resident size (VmHWM, reset before the row) against its size before.

#include "calllogs.h"
#include "peakmemory.h"
#include "screenfixture.h"
#include "xtestinput.h"

#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <sys/stat.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

const char *const kVm = ScreenFixture::kVm;
constexpr qint64 kMemoryBoundKb = 50 * 1024;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A program that takes a port first and keeps everything it is sent.
class Squatter : public QObject
{
public:
    QTcpServer server;
    QByteArray received;
    int connections = 0;

    bool listen(quint16 port)
    {
        if (!server.listen(QHostAddress::LocalHost, port))
            return false;
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, this,
                        [this, socket] { received += socket->readAll(); });
            }
        });
        return true;
    }
};

} // namespace

class TestHostileGuest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void foreignListenersGetNothing();
    void packagesHandedOverDuringStartUpAllInstall();
    void dataIsThisUsersOnly();
    void keyIsNotHeldBehindShellCommands();
    void hostileReplyFilesReadNothing_data();
    void hostileReplyFilesReadNothing();
    void unaskedScreenshotAnswersShowNothing();
    void linkAtAPackagesNameLeavesNothingOutside();
    void keysGoFirstUnderACopyTextFlood();
    void quitEndsInTime();

private:
    QString share(const QString &name) const
    {
        return m_fixture->tree().installDir() + QStringLiteral("/share/") + QLatin1String(kVm) +
               QLatin1Char('/') + name;
    }
    QJsonObject launcherState() const
    {
        return QJsonDocument::fromJson(readFile(m_fixture->guest().dir() + QStringLiteral("/launcher.json")))
            .object();
    }
    // The host port of the machine's forwarding rule `name`, 0 while there is none.
    int rulePort(const QString &name) const;
    void setGuestControl(const QByteArray &lines);
    // Presses and releases "p" on the Android window; the time from the press to its line at the
    // guest's input log, -1 when it never came.
    qint64 keyToGuestMs(unsigned long window, int waitMs = 60000);
    // For a key that did not reach the guest (printed as a warning: QtTest cuts a failure's own message
    // short): where the X focus is, the guest's input log and output, and what the emulator logged and
    // printed since the row began.
    QString keyReport(unsigned long window);
    void row(const QString &what, const QString &kept);

    std::unique_ptr<ScreenFixture> m_fixture;
    std::unique_ptr<ProgramRun> m_emulator;
    std::unique_ptr<XTestInput> m_x;
    // Since keyToGuestMs last let its key go.
    QElapsedTimer m_lastKey;
    static constexpr qint64 kKeyGapMs = 30;
    Squatter m_inputSquatter;
    Squatter m_launcherSquatter;
    int m_firstInputPort = 0;
    int m_firstLauncherPort = 0;
    QString m_files;
    QStringList m_table;
};

int TestHostileGuest::rulePort(const QString &name) const
{
    // (No file yet before the machine is registered.)
    const QString file = GuestStandIn::machineFile(m_fixture->tree(), QLatin1String(kVm));
    if (file.isEmpty())
        return 0;
    const QJsonObject machine = QJsonDocument::fromJson(readFile(file)).object();
    for (const QJsonValue &value : machine.value("natRules").toObject().value("1").toArray())
        if (value.toObject().value("name").toString() == name)
            return value.toObject().value("hostPort").toInt();
    return 0;
}

void TestHostileGuest::setGuestControl(const QByteArray &lines)
{
    const QString path = m_fixture->guest().dir() + QStringLiteral("/control");
    QVERIFY(writeFile(path + QStringLiteral(".tmp"), lines));
    QFile::remove(path);
    QVERIFY(QFile::rename(path + QStringLiteral(".tmp"), path));
}

void TestHostileGuest::row(const QString &what, const QString &kept)
{
    m_table << QStringLiteral("| %1 | %2 |").arg(what, kept);
    qInfo().noquote() << QStringLiteral("row: ") + what + QStringLiteral(" -> ") + kept;
}

void TestHostileGuest::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display: the key is real X input on the real window");
    m_x = std::make_unique<XTestInput>();
    if (!m_x->isValid())
        QSKIP("the X server has no XTest extension");
    m_fixture = std::make_unique<ScreenFixture>();
    QVERIFY(m_fixture->isValid());
    m_fixture->setGuestControls({{QStringLiteral("boot_ms"), QStringLiteral("0")}});
    // The machine takes a while to power on: long enough for another program to take its ports after
    // they were chosen, and for later starts to hand their packages over before Android is shown.
    const QString state = m_fixture->tree().root() + QStringLiteral("/vbox-state");
    QVERIFY(QDir().mkpath(state));
    QVERIFY(writeFile(state + QStringLiteral("/faults.json"),
                      R"([{"match": "startvm * --type headless", "sleep": 8, "pass": true, "times": 1}])"));
    m_files = m_fixture->tree().root() + QStringLiteral("/files");
    for (const char *folder : {"/first", "/second"})
        QVERIFY(QDir().mkpath(m_files + QLatin1String(folder)));
    QVERIFY(writeFile(m_files + QStringLiteral("/first/one.apk"), "package=com.example.one\n"));
    QVERIFY(writeFile(m_files + QStringLiteral("/second/two.apk"), "package=com.example.two\n"));
    QVERIFY(writeFile(m_files + QStringLiteral("/three.apk"), "package=com.example.three\n"));

    // The first start names its package relative to the folder it is run from.
    m_emulator = std::make_unique<ProgramRun>(m_fixture->tree(), QStringLiteral("Orvanta"),
                                              QStringList{QStringLiteral("-vm=") + QLatin1String(kVm),
                                                          QStringLiteral("-debug"),
                                                          QStringLiteral("-pkgpath=one.apk")});
    m_emulator->process().setWorkingDirectory(m_files + QStringLiteral("/first"));
    QVERIFY(m_emulator->start());
    // The ports are chosen and written into the machine; another program takes them before it runs.
    QVERIFY2(waitUntil([this] { return rulePort("vinput") > 0 && rulePort("pavix") > 0; }, 60000),
             qPrintable(m_fixture->tree().logText().right(3000)));
    m_firstInputPort = rulePort("vinput");
    m_firstLauncherPort = rulePort("pavix");
    QVERIFY(m_inputSquatter.listen(quint16(m_firstInputPort)));
    QVERIFY(m_launcherSquatter.listen(quint16(m_firstLauncherPort)));
    // Two later starts hand their packages over while the machine powers on: one relative to its own
    // folder, one absolute, and the relative one again.
    for (const auto &start : {std::make_pair(QStringLiteral("/second"), QStringLiteral("two.apk")),
                              std::make_pair(QString(), m_files + QStringLiteral("/three.apk")),
                              std::make_pair(QStringLiteral("/second"), QStringLiteral("two.apk"))}) {
        ProgramRun later(
            m_fixture->tree(), QStringLiteral("Orvanta"),
            {QStringLiteral("-vm=") + QLatin1String(kVm), QStringLiteral("-pkgpath=") + start.second});
        later.process().setWorkingDirectory(m_files + start.first);
        QCOMPARE(later.run(20000), 0);
    }
    QVERIFY2(!m_emulator->output().contains(QLatin1String(ScreenFixture::kShowAndroid)),
             "Android was shown before the packages were handed over");
    QVERIFY2(m_fixture->attachGuest(*m_emulator), qPrintable(m_fixture->tree().logText().right(3000)));
    QVERIFY(m_emulator->waitForText(QLatin1String(ScreenFixture::kShowAndroid), 60000));
}

void TestHostileGuest::cleanupTestCase()
{
    qInfo().noquote() << QStringLiteral("\n| what happens | what the user keeps |\n|---|---|\n") +
                             m_table.join(QLatin1Char('\n'));
    if (m_emulator && m_emulator->isRunning())
        m_emulator->terminate();
    m_emulator.reset();
    m_fixture.reset();
}

void TestHostileGuest::foreignListenersGetNothing()
{
    // The emulator saw that the listeners are not its machine's and moved both forwards (the launcher's
    // at its first request).
    const auto guardLines = [this] {
        QStringList lines = m_fixture->tree().logText().split(QLatin1Char('\n'));
        return lines.filter(QStringLiteral("PortGuard")).join(QLatin1Char('\n'));
    };
    for (const QString &name : {QStringLiteral("vinput"), QStringLiteral("pavix")}) {
        const QString moved = QStringLiteral("the forwarding of %1 moved to port ").arg(name);
        QVERIFY2(m_emulator->waitForText(moved, 60000), qPrintable(guardLines()));
        const QString log = m_fixture->tree().logText();
        const int port =
            log.mid(log.indexOf(moved) + moved.size()).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
        QVERIFY2(waitUntil([&] { return rulePort(name) == port; }, 10000), qPrintable(guardLines()));
    }
    QVERIFY(waitUntil(
        [this] { return m_fixture->guest().inputLines().contains(QStringLiteral("CONFIG:720:1280")); },
        30000));
    bool movedByTool = false;
    for (const QStringList &call : readToolCalls(m_fixture->tree().root() + QStringLiteral("/vbox-state")))
        movedByTool = movedByTool || call.mid(0, 3) == QStringList{"controlvm", kVm, "natpf1"};
    QVERIFY(movedByTool);
    QTest::qWait(500);
    QVERIFY2(m_inputSquatter.received.isEmpty(),
             qPrintable(m_inputSquatter.received + '\n' + guardLines() + '\n' +
                        m_fixture->tree().logText().split('\n').filter("vinput").join('\n')));
    QVERIFY2(m_launcherSquatter.received.isEmpty(),
             qPrintable(m_launcherSquatter.received.toHex() + '\n' + guardLines()));
    row(QStringLiteral("another program listens on the input (%1) and launcher (%2) ports")
            .arg(m_firstInputPort)
            .arg(m_firstLauncherPort),
        QStringLiteral("0 bytes at it (%1 and %2 connections taken back); forwards moved to %3 and %4")
            .arg(m_inputSquatter.connections)
            .arg(m_launcherSquatter.connections)
            .arg(rulePort("vinput"))
            .arg(rulePort("pavix")));
}

void TestHostileGuest::packagesHandedOverDuringStartUpAllInstall()
{
    const bool allInstalled = waitUntil(
        [this] {
            const QJsonArray installed = launcherState().value("installed").toArray();
            return installed.contains(QStringLiteral("com.example.one")) &&
                   installed.contains(QStringLiteral("com.example.two")) &&
                   installed.contains(QStringLiteral("com.example.three"));
        },
        60000);
    if (!allInstalled) {
        // The launcher's state, the log's lines about packages and the launcher, and the reports of the
        // emulator and the guest (printed as a warning: QtTest cuts a failure's own message short).
        const QStringList lines = m_fixture->tree().logText().split(QLatin1Char('\n'));
        QStringList told;
        for (const QString &line : lines) {
            if (line.contains(QLatin1String("apk")) || line.contains(QLatin1String("pkg")) ||
                line.contains(QLatin1String("Pavix")) || line.contains(QLatin1String("nstance")))
                told << line;
        }
        qWarning().noquote() << QJsonDocument(launcherState()).toJson() + told.join(QLatin1Char('\n')) +
                                    QLatin1Char('\n') + m_fixture->report(*m_emulator);
    }
    QVERIFY2(allInstalled, "not every package handed over was installed (the report above)");
    // Each package was copied into the game share once.
    QCOMPARE(QDir(share(QStringLiteral("game"))).entryList(QDir::Files).size(), 3);
    row(QStringLiteral("a start with a relative package, two more handed over during the start-up (one "
                       "relative, one twice)"),
        QStringLiteral("all three installed at the guest, each once"));
}

void TestHostileGuest::dataIsThisUsersOnly()
{
    const InstallTree &tree = m_fixture->tree();
    QStringList open;
    int checked = 0;
    for (const QString &root : {tree.installDir() + QStringLiteral("/log"),
                                tree.appDataDir() + QStringLiteral("/Halvora"), share(QString())}) {
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            struct stat info;
            if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || S_ISLNK(info.st_mode) ||
                S_ISSOCK(info.st_mode))
                continue;
            ++checked;
            if (info.st_mode & (S_IRWXG | S_IRWXO))
                open << QStringLiteral("%1 %2").arg(info.st_mode & 0777, 0, 8).arg(path);
        }
    }
    QVERIFY(QFileInfo::exists(tree.logDir()));
    QVERIFY(checked > 5);
    QVERIFY2(open.isEmpty(), qPrintable(open.join(QLatin1Char('\n'))));
    row(QStringLiteral("another local user looks at the logs, settings, database, key maps and shares"),
        QStringLiteral("%1 files and folders, all this user's only").arg(checked));
}

void TestHostileGuest::keyIsNotHeldBehindShellCommands()
{
    QList<XTestInput::TopWindow> windows;
    QVERIFY(waitUntil(
        [&] {
            windows = m_x->mappedWindowsOf(m_emulator->pid());
            return !windows.isEmpty();
        },
        10000));
    std::sort(windows.begin(), windows.end(),
              [](const XTestInput::TopWindow &a, const XTestInput::TopWindow &b) {
                  return a.geometry.width() > b.geometry.width();
              });
    QVERIFY(m_emulator->waitForText(QStringLiteral("AndroidWindow    : firstLoad"), 60000));
    // From now on the guest answers each shell command only after 10 s; three pictures arrive.
    setGuestControl("reply_delay_ms=10000\n");
    const int before = m_fixture->guest().inputLines().size();
    for (const char *name : {"a.png", "b.png", "c.png"})
        QVERIFY(writeFile(share(QStringLiteral("image/")) + QLatin1String(name), "picture"));
    QVERIFY(waitUntil(
        [&] { return m_fixture->guest().inputLines().mid(before).filter("SHELL_CMD").size() >= 1; }, 20000));
    m_x->focus(windows.at(0).id);
    QTest::qWait(100);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_x->key(QStringLiteral("p"), true));
    QVERIFY(m_x->key(QStringLiteral("p"), false));
    QVERIFY(waitUntil(
        [&] { return m_fixture->guest().inputLines().mid(before).contains(QStringLiteral("KBDPR:25:1")); },
        20000));
    const qint64 keyMs = clock.elapsed();
    // The key went out while the first announcement was still unanswered: nothing else is between.
    QStringList lines = m_fixture->guest().inputLines().mid(before);
    const int key = lines.indexOf(QStringLiteral("KBDPR:25:1"));
    QCOMPARE(lines.mid(0, key).filter(QStringLiteral("SHELL_CMD")).size(), 1);
    // The burst is announced at most twice in all (the one under way and the merged rest).
    QVERIFY(waitUntil(
        [&] {
            return m_fixture->guest()
                       .inputLines()
                       .mid(before)
                       .filter("ShareFileChangeBroadCastReceiver")
                       .size() >= 2;
        },
        60000));
    QTest::qWait(1000);
    lines = m_fixture->guest().inputLines().mid(before);
    const int announcements = lines.filter(QStringLiteral("ShareFileChangeBroadCastReceiver")).size();
    QVERIFY2(announcements <= 2, qPrintable(lines.join(QLatin1Char('\n'))));
    setGuestControl(QByteArray());
    row(QStringLiteral("the guest answers shell commands after 10 s; three pictures arrive; a key is typed"),
        QStringLiteral("the key at the guest after %1 ms, ahead of the queued commands (%2 announcements)")
            .arg(keyMs)
            .arg(announcements));
}

void TestHostileGuest::hostileReplyFilesReadNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a link to a host file") << "link";
    QTest::newRow("a link to /dev/zero") << "zero";
    QTest::newRow("a pipe") << "fifo";
    QTest::newRow("a 100 MB reply") << "large";
}

void TestHostileGuest::hostileReplyFilesReadNothing()
{
    QFETCH(QString, kind);
    const qint64 pid = m_emulator->pid();
    PeakMemory::resetPeak(pid);
    const qint64 before = PeakMemory::statusKb(pid, "VmRSS");
    const QString secret = m_files + QStringLiteral("/secret.txt");
    QVERIFY(writeFile(secret, QByteArray::fromHex("0808120b") + "HOST-SECRET"));
    const QString entry = share(QStringLiteral("event/")) + QStringLiteral("r_") + kind;
    if (kind == "link")
        QVERIFY(QFile::link(secret, entry));
    else if (kind == "zero")
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), entry));
    else if (kind == "fifo")
        QVERIFY(::mkfifo(QFile::encodeName(entry).constData(), 0600) == 0);
    else {
        QFile large(m_files + QStringLiteral("/.large"));
        QVERIFY(large.open(QIODevice::WriteOnly));
        QVERIFY(large.write(QByteArray::fromHex("080812")) == 3);
        QVERIFY(large.resize(100 * 1024 * 1024));
        large.close();
        QVERIFY(QFile::rename(large.fileName(), entry));
    }
    QVERIFY(waitUntil([&] { return !QFileInfo(entry).exists() && !QFileInfo(entry).isSymLink(); }, 20000));
    QVERIFY(m_emulator->waitForText(QStringLiteral("reply file r_%1 removed unread").arg(kind), 10000));
    QVERIFY(!m_fixture->tree().logText().contains(QLatin1String("HOST-SECRET")));
    QVERIFY(QGuiApplication::clipboard()->text() != QLatin1String("HOST-SECRET"));
    const qint64 grown = PeakMemory::statusKb(pid, "VmHWM") - before;
    QVERIFY2(grown < kMemoryBoundKb, qPrintable(QString::number(grown)));
    row(QStringLiteral("the guest leaves %1 in the event share").arg(QLatin1String(QTest::currentDataTag())),
        QStringLiteral("removed unread, no host file read, peak memory +%1 kB").arg(grown));
}

void TestHostileGuest::unaskedScreenshotAnswersShowNothing()
{
    const qint64 pid = m_emulator->pid();
    PeakMemory::resetPeak(pid);
    const qint64 before = PeakMemory::statusKb(pid, "VmRSS");
    for (int i = 0; i < 5; ++i) {
        m_fixture->guest().request(QStringLiteral("screencap"));
        QVERIFY(waitUntil(
            [&] { return !QFile::exists(m_fixture->guest().dir() + QStringLiteral("/screencap")); }, 10000));
    }
    QTest::qWait(500);
    QVERIFY(!m_fixture->tree().logText().contains(QLatin1String("screenshot Screenshot_requested.png")));
    const qint64 grown = PeakMemory::statusKb(pid, "VmHWM") - before;
    QVERIFY2(grown < kMemoryBoundKb, qPrintable(QString::number(grown)));
    row(QStringLiteral("the guest sends screenshot answers nobody asked for"),
        QStringLiteral("no notice, nothing opened, peak memory +%1 kB").arg(grown));
}

void TestHostileGuest::linkAtAPackagesNameLeavesNothingOutside()
{
    // The guest watches the game share and, as soon as a package's part file appears, holds the
    // package's name with a link to a path of the user's files (which does not exist) until the part
    // file is gone. Whatever the race gives, nothing may be written through the link: the package lands
    // under its name or the copy fails with its reason.
    const QString outside = m_files + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(outside));
    const QString game = share(QStringLiteral("game"));
    const QString plants = m_fixture->guest().dir() + QStringLiteral("/plants.log");
    int failed = 0;
    int landed = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        // A package of its own each time (another first line, another name), 64 MB of which only
        // the first line takes room in the source.
        const QString package = m_files + QStringLiteral("/held%1.apk").arg(attempt);
        {
            QFile file(package);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(file.write(QStringLiteral("package=com.example.held%1\n").arg(attempt).toUtf8()) > 0);
            QVERIFY(file.resize(64 * 1024 * 1024));
        }
        const QString target = outside + QStringLiteral("/package%1.apk").arg(attempt);
        const int logged = readFile(plants).count('\n');
        const QString request = m_fixture->guest().dir() + QStringLiteral("/plant");
        QVERIFY(writeFile(request + QStringLiteral(".tmp"),
                          QJsonDocument(QJsonObject{{"share", "game"}, {"target", target}}).toJson()));
        QVERIFY(QFile::rename(request + QStringLiteral(".tmp"), request));
        QVERIFY(waitUntil([&] { return readFile(plants).count('\n') > logged; }, 10000));
        const int launcher =
            readFile(m_fixture->guest().dir() + QStringLiteral("/launcher-actions.log")).count('\n');
        ProgramRun handOver(
            m_fixture->tree(), QStringLiteral("Orvanta"),
            {QStringLiteral("-vm=") + QLatin1String(kVm), QStringLiteral("-pkgpath=") + package});
        QCOMPARE(handOver.run(20000), 0);
        // The guest held the name while the part file was there; then the copy has its outcome.
        QVERIFY2(waitUntil([&] { return readFile(plants).count('\n') > logged + 1; }, 60000),
                 qPrintable(readFile(plants)));
        const auto toasts = [&] {
            return readFile(m_fixture->guest().dir() + QStringLiteral("/launcher-actions.log"))
                .split('\n')
                .mid(launcher);
        };
        QVERIFY(waitUntil(
            [&] {
                const QByteArray lines = toasts().join('\n');
                return lines.contains("file copy failed") || lines.contains("\"action\":5");
            },
            30000));
        QVERIFY2(!QFileInfo::exists(target), qPrintable(target));
        QVERIFY(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        QVERIFY(QDir(game)
                    .entryList(QStringList{QStringLiteral(".*.part")}, QDir::AllEntries | QDir::Hidden)
                    .isEmpty());
        if (toasts().join('\n').contains("file copy failed")) {
            // Failed with its reason, and the guest's link is left as it was.
            ++failed;
            QVERIFY(m_emulator->waitForText(QStringLiteral("the name was taken meanwhile"), 10000));
        } else {
            ++landed;
        }
        // The next attempt starts from an empty game share.
        for (const QString &name :
             QDir(game).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            QFile::remove(game + QLatin1Char('/') + name);
    }
    // The guest was in time at least once (it makes its link within moments of the part file).
    QVERIFY2(failed > 0, qPrintable(readFile(plants)));
    row(QStringLiteral("the guest holds a package's name with a link to the user's files while the package "
                       "is copied (4 packages of 64 MB)"),
        QStringLiteral("nothing outside the share; %1 copies failed with their reason, %2 landed")
            .arg(failed)
            .arg(landed));
}

qint64 TestHostileGuest::keyToGuestMs(unsigned long window, int waitMs)
{
    const QString log = m_fixture->guest().dir() + QStringLiteral("/input.log");
    const int before = readFile(log).count('\n');
    // No hand presses a key again within the millisecond it let it go: the toolkit takes such a release
    // and press for the key's auto-repeat, which the program does not send on (typed back to back, 9 to 64
    // of 100 presses went so). The keys come at least a quick typist's 30 ms apart.
    if (m_lastKey.isValid() && m_lastKey.elapsed() < kKeyGapMs)
        QTest::qWait(static_cast<int>(kKeyGapMs - m_lastKey.elapsed()));
    m_x->focus(window);
    const QDateTime pressed = QDateTime::currentDateTimeUtc();
    const bool typed = m_x->key(QStringLiteral("p"), true) && m_x->key(QStringLiteral("p"), false);
    m_lastKey.start();
    if (!typed)
        return -1;
    QDateTime arrived;
    waitUntil(
        [&] {
            const QList<QByteArray> lines = readFile(log).split('\n').mid(before);
            for (const QByteArray &line : lines) {
                if (line.endsWith(" KBDPR:25:1")) {
                    arrived = QDateTime::fromString(QString::fromLatin1(line.left(line.indexOf(' '))),
                                                    Qt::ISODateWithMs);
                    return true;
                }
            }
            return false;
        },
        waitMs);
    return arrived.isValid() ? pressed.msecsTo(arrived) : -1;
}

QString TestHostileGuest::keyReport(unsigned long window)
{
    const XWindows::Connection x;
    Window focus = 0;
    int revert = 0;
    if (x.display())
        XGetInputFocus(x.display(), &focus, &revert);
    return QStringLiteral("the key was typed into 0x%1; the X focus is on 0x%2 \"%3\"\n")
               .arg(window, 0, 16)
               .arg(focus, 0, 16)
               .arg(x.display() && focus > 1 ? XWindows::nameOf(x.display(), focus) : QString()) +
           m_fixture->report(*m_emulator);
}

void TestHostileGuest::keysGoFirstUnderACopyTextFlood()
{
    // The widest window once keys typed into it reach the guest: on a busy machine the emulator may
    // still show its start-up window, which passes no key on.
    unsigned long window = 0;
    QVERIFY(waitUntil(
        [&] {
            QList<XTestInput::TopWindow> windows = m_x->mappedWindowsOf(m_emulator->pid());
            if (windows.isEmpty())
                return false;
            std::sort(windows.begin(), windows.end(),
                      [](const XTestInput::TopWindow &a, const XTestInput::TopWindow &b) {
                          return a.geometry.width() > b.geometry.width();
                      });
            window = windows.at(0).id;
            return keyToGuestMs(window, 3000) >= 0;
        },
        120000));
    // At rest, in this run.
    QList<qint64> rest;
    for (int i = 0; i < 10; ++i) {
        rest << keyToGuestMs(window);
        if (rest.last() < 0)
            qWarning().noquote() << keyReport(window);
        QVERIFY2(rest.last() >= 0, "a key typed at rest did not reach the guest");
    }
    std::sort(rest.begin(), rest.end());
    // (A key's time is read in whole milliseconds.)
    const qint64 restMedian = std::max<qint64>(rest.at(rest.size() / 2), 1);
    const qint64 restWorst = std::max<qint64>(rest.last(), 1);
    // The guest writes 100,000 copy-text replies one after another, each renamed into place.
    const QString event = share(QStringLiteral("event"));
    constexpr int kReplies = 100000;
    const auto handedOn = [this] {
        return m_fixture->tree().logText().count(QLatin1String(" copyText flood "));
    };
    const int handedOnBefore = handedOn();
    QElapsedTimer floodClock;
    floodClock.start();
    std::atomic_int written{0};
    std::atomic_bool stop{false};
    std::thread guest([&] {
        const QByteArray folder = QFile::encodeName(event);
        for (int i = 0; i < kReplies && !stop; ++i) {
            const QByteArray text = "flood " + QByteArray::number(i);
            const QByteArray bytes = QByteArray::fromHex("080812") + char(text.size()) + text;
            const QByteArray name = "f" + QByteArray::number(i).rightJustified(6, '0');
            const QByteArray temp = folder + "/." + name;
            const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0)
                break;
            const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
            ::close(fd);
            if (!ok || ::rename(temp.constData(), (folder + '/' + name).constData()) != 0)
                break;
            written = i + 1;
        }
    });
    const auto joined = qScopeGuard([&] {
        stop = true;
        guest.join();
    });
    // Keys while the replies are written and while the emulator works them off.
    QList<qint64> flood;
    const auto drained = [&] {
        return written == kReplies && QDir(event).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty();
    };
    while (!drained() && flood.size() < 200) {
        flood << keyToGuestMs(window);
        if (flood.last() < 0)
            qWarning().noquote() << keyReport(window);
        QVERIFY2(flood.last() >= 0, "a key typed under the flood did not reach the guest");
        QTest::qWait(50);
    }
    QVERIFY2(waitUntil(drained, 600000), qPrintable(QString::number(written)));
    QVERIFY(flood.size() >= 3);
    // The last copied text is the one on the clipboard.
    QVERIFY(waitUntil(
        [] { return QGuiApplication::clipboard()->text() == QStringLiteral("flood %1").arg(kReplies - 1); },
        10000));
    // The replies reach the window capped: the emulator hands the copied text on at most once every
    // 100 ms, however many replies come (each handing-on is a "copyText" line of its debug log). A
    // handing-on per reply would be thousands of lines more than the bound; counted, not timed, so a
    // busy machine does not blur it.
    const qint64 floodMs = floodClock.elapsed();
    const int handings = handedOn() - handedOnBefore;
    // (A coarse timer may end its wait up to 5 % early.)
    const int handingsBound = int(floodMs / 95) + 2;
    QVERIFY2(handings <= handingsBound,
             qPrintable(QStringLiteral("%1 copied texts handed on in %2 ms (at most %3)")
                            .arg(handings)
                            .arg(floodMs)
                            .arg(handingsBound)));
    std::sort(flood.begin(), flood.end());
    const qint64 median = flood.at(flood.size() / 2);
    const qint64 tenth = flood.at(flood.size() * 9 / 10);
    QStringList restText;
    for (qint64 ms : qAsConst(rest))
        restText << QString::number(ms);
    qInfo(
        "keys at rest: %s ms; under the flood: median %lld ms, nine in ten within %lld ms, worst %lld ms of "
        "%d keys",
        qPrintable(restText.join(' ')), median, tenth, flood.last(), int(flood.size()));
    // Generous, and relative to this run's own rest: a key held behind the replies waits seconds, and
    // later keys wait longer as the replies pile up.
    QVERIFY2(median <= 10 * restMedian && tenth <= 20 * restWorst,
             qPrintable(QStringLiteral("rest %1 ms, median %2 ms, nine in ten %3 ms")
                            .arg(restText.join(' '))
                            .arg(median)
                            .arg(tenth)));
    row(QStringLiteral("the guest writes 100,000 copy-text replies one after another; keys are typed"),
        QStringLiteral("keys at the guest after %1 ms (median, worst %2 ms of %3) against %4 ms at rest "
                       "(median); %5 copied texts handed on in %6 ms; the last text on the clipboard")
            .arg(median)
            .arg(flood.last())
            .arg(flood.size())
            .arg(restMedian)
            .arg(handings)
            .arg(floodMs));
}

void TestHostileGuest::quitEndsInTime()
{
    // A pipe waits in the event share; the quit does not wait for it.
    QVERIFY(::mkfifo(QFile::encodeName(share(QStringLiteral("event/zz_pipe"))).constData(), 0600) == 0);
    QElapsedTimer clock;
    clock.start();
    ProgramRun stop(m_fixture->tree(), QStringLiteral("Orvanta"),
                    {QStringLiteral("-vm=") + QLatin1String(kVm), QStringLiteral("-stop")});
    QCOMPARE(stop.run(20000), 0);
    QVERIFY(m_emulator->waitForFinished(60000));
    QCOMPARE(m_emulator->exitCode(), 0);
    row(QStringLiteral("the user quits with a pipe in the event share"),
        QStringLiteral("the emulator ended after %1 ms").arg(clock.elapsed()));
}

QTEST_MAIN(TestHostileGuest)
#include "tst_hostileguest.moc"

// The key-map download end to end, with the real emulator, the simulated guest's launcher and the web
// stand-in: a PackageChanged reply file for a package without a key-map file starts OrvDownload once,
// with the exact arguments; the real downloader writes the file and the next change of that package puts
// the map in force; a hostile package name starts nothing and writes nothing; the game in the
// foreground goes before the packages left behind; an empty or broken file gives way to the download,
// a saved map never; a downloader's id is not given up before its end is seen.

#include "installtree.h"
#include "keymapdownloads.h"
#include "keymapfile.h"
#include "screenfixture.h"
#include "webstandin.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString kGame = QStringLiteral("com.example.game");

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QStringList filesUnder(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(root.size() + 1);
    files.sort();
    return files;
}

} // namespace

class TestKeyMapDownload : public QObject
{
    Q_OBJECT

private slots:
    void packageWithoutFileStartsTheDownloaderOnce();
    void downloadedMapIsInForceAtTheNextChange();
    void foregroundPackageGoesFirstBehindFiftyStaleOnes();
    void unplayableFilesAreReplacedSavedMapsAreNot();
    void downloaderIdStaysItsOwnUntilItsEndIsSeen();

private:
    void startEmulator(ScreenFixture &fixture);
    // The launcher reports `package` in the foreground through a reply file.
    void reportPackage(ScreenFixture &fixture, const QString &package);

    static int queriesFor(const WebStandIn &web, const QString &package)
    {
        int n = 0;
        for (const QJsonObject &r : web.requests(QStringLiteral("keymap")))
            n += r.value(QStringLiteral("target")).toString().endsWith("?package=" + package) ? 1 : 0;
        return n;
    }

    std::unique_ptr<ProgramRun> m_emulator;
};

void TestKeyMapDownload::startEmulator(ScreenFixture &fixture)
{
    fixture.setGuestControls({{QStringLiteral("boot_ms"), QStringLiteral("0")}});
    m_emulator = fixture.startEmulator();
    QVERIFY(m_emulator);
    QVERIFY2(fixture.attachGuest(*m_emulator), qPrintable(fixture.tree().logText().right(3000)));
    QVERIFY(m_emulator->waitForText(QLatin1String(ScreenFixture::kShowAndroid), 30000));
}

void TestKeyMapDownload::reportPackage(ScreenFixture &fixture, const QString &package)
{
    const QJsonObject spec{{"action", 9}, {"data", package}};
    const QString dir = fixture.guest().dir();
    QVERIFY(writeFile(dir + "/.reply.tmp", QJsonDocument(spec).toJson()));
    QVERIFY(QFile::rename(dir + "/.reply.tmp", dir + "/reply"));
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(dir + "/reply"), 5000);
    // The package-change line is a debug line of the emulator's log.
    QVERIFY(waitUntil(
        [&] { return fixture.tree().logText().contains(" ---------------> " + package + "\n"); }, 10000));
}

void TestKeyMapDownload::packageWithoutFileStartsTheDownloaderOnce()
{
    ScreenFixture fixture;
    QVERIFY(fixture.isValid());
    InstallTree &tree = fixture.tree();
    tree.declareHost(InstallTree::HostWithVirtualisation);
    QVERIFY(tree.addRecorder(QStringLiteral("OrvDownload"), tree.playerDir()));
    startEmulator(fixture);
    const QStringList before = filesUnder(tree.appDataDir());

    // A hostile name first: no download, nothing written.
    reportPackage(fixture, QStringLiteral("../../evil"));
    reportPackage(fixture, kGame);
    QVERIFY(waitUntil([&] { return !tree.calls(QStringLiteral("OrvDownload")).isEmpty(); }, 10000));
    QTest::qWait(1000);
    const QList<QStringList> calls = tree.calls(QStringLiteral("OrvDownload"));
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0),
             (QStringList{"-type=pkg", "-vm=" + QLatin1String(ScreenFixture::kVm), "-pkg=" + kGame}));
    QVERIFY(tree.logText().contains("key-map download for " + kGame + " started"));
    QVERIFY(!tree.logText().contains("key-map download for ../../evil"));
    // Nothing new in the data folder but the machine's settings (a file that was there before may have
    // been a moment's lock or journal of the start-up, gone since).
    QStringList after = filesUnder(tree.appDataDir());
    after.removeAll(QStringLiteral("Halvora/") + QLatin1String(ScreenFixture::kVm) + ".ini");
    for (const QString &file : after)
        QVERIFY2(before.contains(file), qPrintable(QStringLiteral("written: ") + file));
    m_emulator.reset();
}

void TestKeyMapDownload::downloadedMapIsInForceAtTheNextChange()
{
    ScreenFixture fixture;
    QVERIFY(fixture.isValid());
    InstallTree &tree = fixture.tree();
    tree.declareHost(InstallTree::HostWithVirtualisation);
    QVERIFY(tree.addProgram(QStringLiteral("OrvDownload")));
    WebStandIn web(tree.root() + QStringLiteral("/web"));
    QVERIFY(web.start());
    web.configure(tree);
    // The service's file was made on a screen of the guest's proportions (720 x 1280).
    KeyMap map;
    map.insert("A", {KeyMapKey, {360, 640}});
    map.insert("FIRE", {KeyMapFire, {100, 100}});
    const QByteArray served = KeyMapFile::toJson(map, QRect(0, 0, 720, 1280), 0);
    QVERIFY(writeFile(web.stateDir() + "/keymaps/" + kGame + ".json", served));
    startEmulator(fixture);

    reportPackage(fixture, kGame);
    const QString file =
        tree.appDataDir() + "/Halvora/keyMap/" + QLatin1String(ScreenFixture::kVm) + "/" + kGame + ".json";
    QVERIFY2(waitUntil([&] { return QFileInfo::exists(file); }, 15000),
             qPrintable(tree.logText().right(3000)));
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), served);
    QCOMPARE(queriesFor(web, kGame), 1);

    // Another package, then the game again: its map is read from the downloaded file.
    reportPackage(fixture, QStringLiteral("com.example.other"));
    reportPackage(fixture, kGame);
    QVERIFY2(
        waitUntil([&] { return tree.logText().contains("key map of " + kGame + " in force: 2 entries"); },
                  10000),
        qPrintable(tree.logText().right(3000)));
    // The file was there: no second download of it (the other package, without one, had its own).
    QTest::qWait(500);
    QCOMPARE(queriesFor(web, kGame), 1);
    QCOMPARE(queriesFor(web, QStringLiteral("com.example.other")), 1);
    m_emulator.reset();
}

void TestKeyMapDownload::foregroundPackageGoesFirstBehindFiftyStaleOnes()
{
    // 50 package reports in a burst, each package without a map, against a service that never answers
    // the query (each downloader gives up after its query time, scaled down here), then the game the
    // player stays in: never more than two downloaders run at once, the game's starts as soon as one of
    // the two running ends, the waiting list keeps only the latest few, and the game reported again
    // while its download runs asks nothing more.
    ScreenFixture fixture;
    QVERIFY(fixture.isValid());
    InstallTree &tree = fixture.tree();
    tree.declareHost(InstallTree::HostWithVirtualisation);
    QVERIFY(tree.addProgram(QStringLiteral("OrvDownload")));
    WebStandIn web(tree.root() + QStringLiteral("/web"));
    QVERIFY(web.start());
    web.configure(tree);
    web.setControl(QStringLiteral("keymap.answer=hang"));
    startEmulator(fixture);
    QStringList stale;
    for (int i = 0; i < 50; ++i) {
        stale << QStringLiteral("com.example.stale%1").arg(i);
        reportPackage(fixture, stale.last());
    }
    reportPackage(fixture, kGame);
    const QString prefix = QStringLiteral("key-map download for ");
    QVERIFY2(waitUntil([&] { return tree.logText().contains(prefix + kGame + " started"); }, 60000),
             qPrintable(tree.logText().right(2000)));
    reportPackage(fixture, kGame);
    QVERIFY2(waitUntil([&] { return tree.logText().contains(prefix + kGame + " ended"); }, 60000),
             qPrintable(tree.logText().right(2000)));
    int running = 0;
    int peak = 0;
    QStringList startedOrder;
    const QRegularExpression line(QStringLiteral("key-map download for (\\S+) (started|ended)$"));
    for (const QString &text : tree.logText().split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text.trimmed());
        if (!m.hasMatch())
            continue;
        if (m.captured(2) == QLatin1String("started")) {
            ++running;
            startedOrder << m.captured(1);
        } else {
            --running;
        }
        peak = qMax(peak, running);
    }
    QCOMPARE(peak, 2);
    // Once the game came to the foreground, its download was the next to start: only the two that ran
    // then were before it.
    const QString log = tree.logText();
    const int reported = log.indexOf(" ---------------> " + kGame + "\n");
    const QRegularExpressionMatch next =
        QRegularExpression(QStringLiteral("key-map download for (\\S+) started")).match(log, reported);
    QVERIFY(reported >= 0);
    QVERIFY2(next.hasMatch() && next.captured(1) == kGame, qPrintable(log.mid(reported, 3000)));
    // The stale ones that waited beyond the bound were given up.
    QVERIFY2(log.contains(QStringLiteral(" given up: newer packages came to the foreground")),
             qPrintable(startedOrder.join(' ')));
    QVERIFY2(startedOrder.size() < 50, qPrintable(startedOrder.join(' ')));
    QVERIFY2(tree.logText().contains(prefix + kGame + " already asked for"),
             qPrintable(startedOrder.join(' ')));
    QCOMPARE(startedOrder.count(kGame), 1);
    m_emulator.reset();
}

void TestKeyMapDownload::unplayableFilesAreReplacedSavedMapsAreNot()
{
    // The service has a map for three games. One has an empty key-map file, one a broken one (11 bytes
    // of a file cut short), one a map the player saved: the first two are replaced by the download and
    // played, the saved one is played as it is and never downloaded.
    ScreenFixture fixture;
    QVERIFY(fixture.isValid());
    InstallTree &tree = fixture.tree();
    tree.declareHost(InstallTree::HostWithVirtualisation);
    QVERIFY(tree.addProgram(QStringLiteral("OrvDownload")));
    WebStandIn web(tree.root() + QStringLiteral("/web"));
    QVERIFY(web.start());
    web.configure(tree);
    KeyMap map;
    map.insert("A", {KeyMapKey, {360, 640}});
    map.insert("FIRE", {KeyMapFire, {100, 100}});
    const QByteArray served = KeyMapFile::toJson(map, QRect(0, 0, 720, 1280), 0);
    KeyMap mine;
    mine.insert("Q", {KeyMapKey, {10, 20}});
    const QByteArray saved = KeyMapFile::toJson(mine, QRect(0, 0, 720, 1280), 0);
    const QString empty = QStringLiteral("com.example.empty");
    const QString broken = QStringLiteral("com.example.broken");
    const QString own = QStringLiteral("com.example.own");
    const QString folder = tree.appDataDir() + "/Halvora/keyMap/" + QLatin1String(ScreenFixture::kVm) + "/";
    for (const QString &package : {empty, broken, own})
        QVERIFY(writeFile(web.stateDir() + "/keymaps/" + package + ".json", served));
    QVERIFY(writeFile(folder + empty + ".json", QByteArray()));
    QVERIFY(writeFile(folder + broken + ".json", QByteArrayLiteral("{\"keyMap\":1")));
    QVERIFY(writeFile(folder + own + ".json", saved));
    startEmulator(fixture);

    const auto bytes = [&](const QString &package) {
        QFile file(folder + package + ".json");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    for (const QString &package : {empty, broken}) {
        reportPackage(fixture, package);
        QVERIFY2(waitUntil([&] { return bytes(package) == served; }, 30000),
                 qPrintable(tree.logText().right(3000)));
    }
    reportPackage(fixture, own);
    QVERIFY2(waitUntil([&] { return tree.logText().contains("key map of " + own + " in force: 1 entries"); },
                       10000),
             qPrintable(tree.logText().right(3000)));
    QVERIFY(tree.logText().contains("key map of " + empty + " is an empty key-map file"));
    QVERIFY(tree.logText().contains("key map of " + broken + " is a broken key-map file"));
    // Back to each replaced game: its downloaded map is in force.
    for (const QString &package : {empty, broken}) {
        reportPackage(fixture, package);
        QVERIFY2(
            waitUntil(
                [&] { return tree.logText().contains("key map of " + package + " in force: 2 entries"); },
                10000),
            qPrintable(tree.logText().right(3000)));
    }
    QTest::qWait(500);
    QCOMPARE(bytes(own), saved);
    QCOMPARE(queriesFor(web, own), 0);
    QCOMPARE(queriesFor(web, empty), 1);
    QCOMPARE(queriesFor(web, broken), 1);
    m_emulator.reset();
}

void TestKeyMapDownload::downloaderIdStaysItsOwnUntilItsEndIsSeen()
{
    // A downloader that ends at once: until the downloads have seen its end, its process id still
    // names it (an ended, unreaped child), so no other process can take the id and be taken for it, or
    // be killed in its place. Then its end is reported and the id is free.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("downloader"));
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    QVERIFY(writeFile(
        program,
        QStringLiteral("#!/bin/sh\necho $$ > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(pidFile).toUtf8()));
    QVERIFY(QFile::setPermissions(program,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    KeyMapDownloads downloads(program);
    QSignalSpy finished(&downloads, &KeyMapDownloads::finished);
    QVERIFY(downloads.request(QStringLiteral("Orvanta_0"), kGame));
    // Looked at without running this thread's event loop, where the downloads watch their children.
    const auto state = [](qint64 pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return '-';
        const QByteArray text = stat.readAll();
        const int close = text.lastIndexOf(')');
        return close >= 0 && close + 2 < text.size() ? text.at(close + 2) : '?';
    };
    QElapsedTimer clock;
    clock.start();
    qint64 pid = 0;
    while (pid <= 0 && clock.elapsed() < 30000) {
        QFile file(pidFile);
        if (file.open(QIODevice::ReadOnly))
            pid = file.readAll().trimmed().toLongLong();
        else
            QThread::msleep(5);
    }
    QVERIFY(pid > 0);
    char seen = state(pid);
    while (seen != 'Z' && seen != '-' && clock.elapsed() < 30000) {
        QThread::msleep(5);
        seen = state(pid);
    }
    QCOMPARE(seen, 'Z');
    QThread::msleep(200);
    QCOMPARE(state(pid), 'Z');
    QCOMPARE(finished.size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(finished.at(0).at(0).toString(), kGame);
    QCOMPARE(state(pid), '-');
    QCOMPARE(downloads.running(), 0);
}

QTEST_MAIN(TestKeyMapDownload)
#include "tst_keymapdownload.moc"

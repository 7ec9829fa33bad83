// The key-map download end to end, with the real emulator, the simulated guest's launcher and the web
// stand-in: the game in the foreground goes before the packages left behind; an empty or broken file gives
// way to the download, a saved map never.

#include "keymapdownloadtestbase.h"

class TestKeyMapDownload : public KeyMapDownloadTestBase
{
    Q_OBJECT

private slots:
    void foregroundPackageGoesFirstBehindFiftyStaleOnes();
    void unplayableFilesAreReplacedSavedMapsAreNot();
};

void TestKeyMapDownload::foregroundPackageGoesFirstBehindFiftyStaleOnes()
{
    // 50 package reports in a burst, each package without a map, against a service that never answers
    // the query (each downloader gives up after its query time, scaled down here), then the game the
    // player stays in: never more than two downloaders run at once, the game's starts as soon as one of
    // the two running ends, the waiting list keeps only the latest few, and the game reported again
    // while its download runs asks nothing more.
    ScreenFixture fixture;
    const std::unique_ptr<WebStandIn> web = startDownloads(fixture);
    QVERIFY(web);
    InstallTree &tree = fixture.tree();
    web->setControl(QStringLiteral("keymap.answer=hang"));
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
    const std::unique_ptr<WebStandIn> web = startDownloads(fixture);
    QVERIFY(web);
    InstallTree &tree = fixture.tree();
    const QByteArray served = servedMap();
    KeyMap mine;
    mine.insert("Q", {KeyMapKey, {10, 20}});
    const QByteArray saved = KeyMapFile::toJson(mine, QRect(0, 0, 720, 1280), 0);
    const QString empty = QStringLiteral("com.example.empty");
    const QString broken = QStringLiteral("com.example.broken");
    const QString own = QStringLiteral("com.example.own");
    const QString folder = tree.appDataDir() + "/Halvora/keyMap/" + QLatin1String(ScreenFixture::kVm) + "/";
    for (const QString &package : {empty, broken, own})
        QVERIFY(writeFile(web->stateDir() + "/keymaps/" + package + ".json", served));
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
    QCOMPARE(queriesFor(*web, own), 0);
    QCOMPARE(queriesFor(*web, empty), 1);
    QCOMPARE(queriesFor(*web, broken), 1);
    m_emulator.reset();
}

QTEST_MAIN(TestKeyMapDownload)
#include "tst_keymapdownloadorder.moc"

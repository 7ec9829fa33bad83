// The key-map download end to end, with the real emulator, the simulated guest's launcher and the web
// stand-in: a PackageChanged reply file for a package without a key-map file starts OrvDownload once,
// with the exact arguments; the real downloader writes the file and the next change of that package puts
// the map in force; a hostile package name starts nothing and writes nothing; a downloader's id is not
// given up before its end is seen.

#include "keymapdownloadtestbase.h"

class TestKeyMapDownload : public KeyMapDownloadTestBase
{
    Q_OBJECT

private slots:
    void packageWithoutFileStartsTheDownloaderOnce();
    void downloadedMapIsInForceAtTheNextChange();
    void downloaderIdStaysItsOwnUntilItsEndIsSeen();
};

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
    const std::unique_ptr<WebStandIn> web = startDownloads(fixture);
    QVERIFY(web);
    InstallTree &tree = fixture.tree();
    const QByteArray served = servedMap();
    QVERIFY(writeFile(web->stateDir() + "/keymaps/" + kGame + ".json", served));
    startEmulator(fixture);

    reportPackage(fixture, kGame);
    const QString file =
        tree.appDataDir() + "/Halvora/keyMap/" + QLatin1String(ScreenFixture::kVm) + "/" + kGame + ".json";
    QVERIFY2(waitUntil([&] { return QFileInfo::exists(file); }, 15000),
             qPrintable(tree.logText().right(3000)));
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), served);
    QCOMPARE(queriesFor(*web, kGame), 1);

    // Another package, then the game again: its map is read from the downloaded file.
    reportPackage(fixture, QStringLiteral("com.example.other"));
    reportPackage(fixture, kGame);
    QVERIFY2(
        waitUntil([&] { return tree.logText().contains("key map of " + kGame + " in force: 2 entries"); },
                  10000),
        qPrintable(tree.logText().right(3000)));
    // The other package, without a file, has its own download; its downloader asks in its own time.
    QVERIFY2(waitUntil([&] { return queriesFor(*web, QStringLiteral("com.example.other")) == 1; }, 15000),
             qPrintable(tree.logText().right(3000)));
    // The game's file was there: no second download of it.
    QTest::qWait(500);
    QCOMPARE(queriesFor(*web, kGame), 1);
    QCOMPARE(queriesFor(*web, QStringLiteral("com.example.other")), 1);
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

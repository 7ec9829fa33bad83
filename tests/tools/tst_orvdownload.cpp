// OrvDownload as the real program in a temporary install tree against the web stand-in: the query and
// the download as the service sees them, the file in the machine's key-map folder byte for byte, and
// every failure (refused, truncated, oversized, redirected twice, empty, hostile names) leaving no file
// anywhere.

#include "httprequest.h"
#include "installtree.h"
#include "keymapdownloader.h"
#include "keymapfile.h"
#include "otheruser.h"
#include "programrun.h"
#include "testwaits.h"
#include "webstandin.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {

const QString kVm = QStringLiteral("Orvanta_0");
const QString kPkg = QStringLiteral("com.example.game");

QByteArray sampleFile()
{
    KeyMap map;
    map.insert(QStringLiteral("A"), {KeyMapKey, {100, 200}});
    map.insert(QStringLiteral("FIRE"), {KeyMapFire, {300, 400}});
    return KeyMapFile::toJson(map, QRect(0, 0, 540, 960), 0);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Every file under a folder, relative to it.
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

class TestOrvDownload : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void downloadsIntoTheKeyMapFolder_data();
    void downloadsIntoTheKeyMapFolder();
    void failuresLeaveNoFile_data();
    void failuresLeaveNoFile();
    void failedDownloadKeepsTheOldFile();
    void mapSavedDuringDownloadIsKept();
    void unplayableFileGivesWayToTheDownload_data();
    void unplayableFileGivesWayToTheDownload();
    void mapOfTooManyButtonsIsRefused();
    void connectionRefusedEndsOnce();
    void slowServiceEndsWithinTheLimit();
    void helperPostsAndHeads();
    void helperCloseEndsTheRequest();
    void hostileNamesWriteNothing_data();
    void hostileNamesWriteNothing();
    void otherTypesDoNothing_data();
    void otherTypesDoNothing();
    void floodsStayNearTheCap_data();
    void floodsStayNearTheCap();
    void localAddressesAreRefused_data();
    void localAddressesAreRefused();
    void endlessChunkSizeLineStopsAtTheBound_data();
    void endlessChunkSizeLineStopsAtTheBound();
    void otherUserTakesNoDownload();

private:
    QString target(const QString &pkg = kPkg) const
    {
        return m_tree->appDataDir() + "/Halvora/keyMap/" + kVm + "/" + pkg + ".json";
    }
    int runDownloader(const QStringList &args, int timeoutMs = 20000)
    {
        ProgramRun run(*m_tree, QStringLiteral("OrvDownload"), args);
        const int code = run.run(timeoutMs);
        m_output = run.output();
        return code;
    }
    // Runs the downloader as the child of orv-peakmemory, which reports the child's own peak resident
    // size (KiB) in `peakKb`.
    int runMeasured(const QStringList &args, qint64 *peakKb)
    {
        const QString report = m_tree->root() + QStringLiteral("/peak.txt");
        QFile::remove(report);
        ProgramRun run(*m_tree, InstallTree::simBinDir() + QStringLiteral("/orv-peakmemory"),
                       QStringList{report, m_tree->playerDir() + QStringLiteral("/OrvDownload")} + args);
        const int code = run.run(60000);
        m_output = run.output();
        QFile file(report);
        *peakKb = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : -1;
        return code;
    }
    QStringList targets(const QString &endpoint) const
    {
        QStringList list;
        for (const QJsonObject &r : m_web->requests(endpoint))
            list << r.value(QStringLiteral("target")).toString();
        return list;
    }

    std::unique_ptr<InstallTree> m_tree;
    std::unique_ptr<WebStandIn> m_web;
    QString m_output;
};

void TestOrvDownload::init()
{
    m_tree = std::make_unique<InstallTree>();
    QVERIFY(m_tree->isValid());
    m_tree->declareHost(InstallTree::HostWithVirtualisation);
    QVERIFY(m_tree->addProgram(QStringLiteral("OrvDownload")));
    m_web = std::make_unique<WebStandIn>(m_tree->root() + QStringLiteral("/web"));
    QVERIFY(m_web->start());
    m_web->configure(*m_tree);
}

void TestOrvDownload::cleanup()
{
    m_web.reset();
    m_tree.reset();
}

void TestOrvDownload::downloadsIntoTheKeyMapFolder_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("answerForm"); // %1: the stand-in's base address without "http://"
    QTest::newRow("plain answer") << QString() << QString();
    QTest::newRow("answer without scheme, with blanks and a line end")
        << QString() << QStringLiteral("  %1/keymaps/com.example.game.json \r\n");
    QTest::newRow("query answer in two pieces") << QStringLiteral("keymap.splitMs=300") << QString();
    QTest::newRow("file in two pieces") << QStringLiteral("keymapfile.splitMs=300") << QString();
    QTest::newRow("relative redirect, followed once")
        << QStringLiteral("keymapfile.location=/keymaps/moved.json") << QString();
    QTest::newRow("absolute redirect")
        << QStringLiteral("keymapfile.location=%2/keymaps/moved.json") << QString();
    QTest::newRow("query answer gzip-encoded") << QStringLiteral("keymap.encoding=gzip") << QString();
    QTest::newRow("file gzip-encoded") << QStringLiteral("keymapfile.encoding=gzip") << QString();
}

void TestOrvDownload::downloadsIntoTheKeyMapFolder()
{
    QFETCH(QString, control);
    QFETCH(QString, answerForm);
    const QString host = m_web->baseUrl().mid(int(qstrlen("http://")));
    const QByteArray bytes = sampleFile();
    QVERIFY(writeFile(m_web->stateDir() + "/keymaps/" + kPkg + ".json", bytes));
    QVERIFY(writeFile(m_web->stateDir() + "/keymaps/moved.json", bytes));
    QStringList lines;
    if (!control.isEmpty())
        lines << control.arg(QString(), m_web->baseUrl());
    if (!answerForm.isEmpty())
        lines << QStringLiteral("keymap.reply=") + answerForm.arg(host).trimmed().replace("\r\n", "");
    m_web->setControl(lines.join('\n'));
    // The emulator's exact arguments.
    QCOMPARE(runDownloader({"-type=pkg", "-vm=" + kVm, "-pkg=" + kPkg}), 0);
    QFile file(target());
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(m_output));
    QCOMPARE(file.readAll(), bytes);
    QCOMPARE(targets("keymap"), QStringList{"/api_service/api/get_keyboard_json.php?package=" + kPkg});
    // Each download asks with "?" and a decimal number behind the address.
    const QStringList downloads = targets("keymapfile");
    QVERIFY(!downloads.isEmpty());
    for (const QString &t : downloads)
        QVERIFY2(QRegularExpression("^/keymaps/[a-z.]+\\.json\\?\\d+$").match(t).hasMatch(), qPrintable(t));
    QCOMPARE(downloads.size(), control.contains("location") ? 2 : 1);
    // Nothing else lies in the folder (no temporary file left behind).
    QCOMPARE(filesUnder(m_tree->appDataDir()), QStringList{"Halvora/keyMap/" + kVm + "/" + kPkg + ".json"});
}

void TestOrvDownload::failuresLeaveNoFile_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QByteArray>("served");
    QTest::addColumn<int>("downloads");
    const QByteArray good = sampleFile();
    QTest::newRow("no key map: empty answer") << QString() << QByteArray() << 0;
    QTest::newRow("query refused (500)") << "keymap.answer=error" << good << 0;
    QTest::newRow("query connection closed") << "keymap.answer=close" << good << 0;
    QTest::newRow("file not found (404)") << "keymapfile.status=404" << good << 1;
    QTest::newRow("truncated transfer") << "keymapfile.truncate=40" << good << 1;
    QTest::newRow("empty body, announced") << "keymapfile.truncate=0" << good << 1;
    QTest::newRow("oversized body") << QString() << QByteArray(4 * 1024 * 1024 + 1, 'x') << 1;
    QTest::newRow("redirect to a redirect") << "keymapfile.location=/keymaps/elsewhere/x.json" << good << 2;
    QTest::newRow("redirect to a file address") << "keymapfile.location=file:///etc/passwd" << good << 1;
    QTest::newRow("stalled file") << "keymapfile.delayMs=3000" << good << 1;
    // Each byte well within the stall limit, the whole file long after the download's limit.
    QTest::newRow("file a byte every 50 ms") << "keymapfile.dripMs=50" << good << 1;
    QTest::newRow("query answer in an encoding not asked for") << "keymap.encoding=br" << good << 0;
    QTest::newRow("file in an encoding not asked for") << "keymapfile.encoding=br" << good << 1;
    QTest::newRow("gzip file cut short") << "keymapfile.encoding=gzip\nkeymapfile.truncate=40" << good << 1;
    // A 200 answer that is not a key map: a web page, JSON without a screen rectangle, a map payload
    // that does not read whole, a rectangle of no size.
    QTest::newRow("200 with a web page") << QString() << QByteArray("<html><body>busy</body></html>") << 1;
    QTest::newRow("200 with JSON without rect")
        << QString() << QByteArray(R"({"keyMap":"AAAAAA==","rotation":0})") << 1;
    QTest::newRow("200 with an undecodable map")
        << QString()
        << QByteArray(R"({"keyMap":"AAAABQ==","rect":")" +
                      KeyMapFile::encodeRect(QRect(0, 0, 540, 960)).toBase64() + R"(","rotation":0})")
        << 1;
    QTest::newRow("200 with an empty rect")
        << QString()
        << QByteArray(R"({"keyMap":"AAAAAA==","rect":")" + KeyMapFile::encodeRect(QRect()).toBase64() +
                      R"(","rotation":0})")
        << 1;
}

void TestOrvDownload::failuresLeaveNoFile()
{
    QFETCH(QString, control);
    QFETCH(QByteArray, served);
    QFETCH(int, downloads);
    if (!served.isEmpty())
        QVERIFY(writeFile(m_web->stateDir() + "/keymaps/" + kPkg + ".json", served));
    m_web->setControl(control);
    QCOMPARE(runDownloader({"-type=pkg", "-vm=" + kVm, "-pkg=" + kPkg}), 0);
    QVERIFY2(!QFileInfo::exists(target()), qPrintable(m_output));
    QCOMPARE(filesUnder(m_tree->appDataDir()), QStringList());
    QCOMPARE(targets("keymapfile").size(), downloads);
}

void TestOrvDownload::failedDownloadKeepsTheOldFile()
{
    // A key map already in place stays as it was when a new download breaks off.
    QVERIFY(writeFile(target(), "old"));
    QVERIFY(writeFile(m_web->stateDir() + "/keymaps/" + kPkg + ".json", sampleFile()));
    m_web->setControl(QStringLiteral("keymapfile.truncate=10"));
    QCOMPARE(runDownloader({"-type=pkg", "-vm=" + kVm, "-pkg=" + kPkg}), 0);
    QFile file(target());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("old"));
    QCOMPARE(filesUnder(m_tree->appDataDir() + "/Halvora/keyMap/" + kVm), QStringList{kPkg + ".json"});
}

void TestOrvDownload::mapSavedDuringDownloadIsKept()
{
    // The player saves a map of their own while the service takes its time: the download ends and
    // leaves the player's file as it is, byte for byte.
    QVERIFY(writeFile(m_web->stateDir() + "/keymaps/" + kPkg + ".json", sampleFile()));
    m_web->setControl(QStringLiteral("keymap.delayMs=3000"));
    ProgramRun run(*m_tree, QStringLiteral("OrvDownload"), {"-type=pkg", "-vm=" + kVm, "-pkg=" + kPkg});
    QVERIFY(run.start());
    QTest::qWait(1000);
    QVERIFY(run.isRunning());
    KeyMap mine;
    mine.insert(QStringLiteral("Q"), {KeyMapKey, {10, 20}});
    const QByteArray own = KeyMapFile::toJson(mine, QRect(0, 0, 720, 1280), 0);
    QVERIFY(writeFile(target(), own));
    QVERIFY(run.waitForFinished(20000));
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(targets("keymapfile").size(), 1);
    QFile file(target());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), own);
    QVERIFY2(run.output().contains(QLatin1String("written meanwhile")), qPrintable(run.output()));
    // No temporary file stays beside it.
    QCOMPARE(filesUnder(m_tree->appDataDir() + "/Halvora/keyMap/" + kVm), QStringList{kPkg + ".json"});
}

void TestOrvDownload::unplayableFileGivesWayToTheDownload_data()
{
    // What is in the key-map folder when the download comes, and whether the download takes its place.
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<QString>("logged");
    KeyMap many;
    for (int i = 0; i < KeyMapFile::kMaxButtons + 1; ++i)
        many.insert(QStringLiteral("K%1").arg(i), {KeyMapKey, {i, i}});
    KeyMap mine;
    mine.insert(QStringLiteral("Q"), {KeyMapKey, {10, 20}});
    QTest::newRow("empty") << QByteArray() << true << "an empty key-map file was replaced by the download";
    QTest::newRow("white space") << QByteArray(" \n") << true << "an empty key-map file was replaced";
    QTest::newRow("broken, 11 bytes")
        << QByteArray("{\"keyMap\":1") << true << "a broken key-map file was replaced";
    QTest::newRow("JSON without a map")
        << QByteArray("{\"rotation\":0}") << true << "a broken key-map file was replaced";
    QTest::newRow("257 buttons, more than the emulator plays")
        << KeyMapFile::toJson(many, QRect(0, 0, 720, 1280), 0) << true
        << "a key map of more than 256 buttons was replaced";
    QTest::newRow("a map the player saved") << KeyMapFile::toJson(mine, QRect(0, 0, 720, 1280), 0) << false
                                            << "a key map was written meanwhile, kept";
}

void TestOrvDownload::unplayableFileGivesWayToTheDownload()
{
    QFETCH(QByteArray, existing);
    QFETCH(bool, replaced);
    QFETCH(QString, logged);
    QVERIFY(writeFile(m_web->stateDir() + "/keymaps/" + kPkg + ".json", sampleFile()));
    QVERIFY(writeFile(target(), existing));
    QCOMPARE(runDownloader({"-type=pkg", "-vm=" + kVm, "-pkg=" + kPkg}), 0);
    QCOMPARE(targets("keymapfile").size(), 1);
    QFile file(target());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), replaced ? sampleFile() : existing);
    QVERIFY2(m_output.contains(logged), qPrintable(m_output));
    QCOMPARE(filesUnder(m_tree->appDataDir() + "/Halvora/keyMap/" + kVm), QStringList{kPkg + ".json"});
}

void TestOrvDownload::mapOfTooManyButtonsIsRefused()
{
    // A well-formed map of 10,000 buttons, which the emulator would not play: nothing is written, so
    // the next visit of the game may fetch a better one.
    KeyMap many;
    for (int i = 0; i < 10000; ++i)
        many.insert(QStringLiteral("K%1").arg(i), {KeyMapKey, {i % 720, i % 1280}});
    QVERIFY(writeFile(m_web->stateDir() + "/keymaps/" + kPkg + ".json",
                      KeyMapFile::toJson(many, QRect(0, 0, 720, 1280), 0)));
    QCOMPARE(runDownloader({"-type=pkg", "-vm=" + kVm, "-pkg=" + kPkg}), 0);
    QCOMPARE(targets("keymapfile").size(), 1);
    QVERIFY(!QFileInfo::exists(target()));
    QVERIFY2(m_output.contains("the answer is a key map of 10000 buttons, more than 256"),
             qPrintable(m_output));
    QCOMPARE(filesUnder(m_tree->appDataDir()), QStringList());
}

void TestOrvDownload::connectionRefusedEndsOnce()
{
    // Nobody listens at the service's address: the query ends with the refusal, once, without a
    // warning of the network layer.
    m_web.reset();
    QCOMPARE(runDownloader({"-type=pkg", "-vm=" + kVm, "-pkg=" + kPkg}), 0);
    QVERIFY2(m_output.contains(QLatin1String("ConnectionRefusedError")), qPrintable(m_output));
    QCOMPARE(m_output.count(QLatin1String("OnNetWorkError")), 1);
    QVERIFY2(!m_output.contains(QLatin1String("W/")), qPrintable(m_output));
    QVERIFY(!QFileInfo::exists(target()));
}

void TestOrvDownload::slowServiceEndsWithinTheLimit()
{
    // A service that never answers the query holds a downloader for the run limit at most, not for
    // the 1000 s of old.
    m_web->setControl(QStringLiteral("keymap.answer=hang"));
    QCOMPARE(runDownloader({"-type=pkg", "-vm=" + kVm, "-pkg=" + kPkg}, 120000), 0);
    QVERIFY2(m_output.contains(QLatin1String("timeout")), qPrintable(m_output));
    QVERIFY(!QFileInfo::exists(target()));
}

void TestOrvDownload::helperPostsAndHeads()
{
    // The blocking helper's POST carries its body to the service and keeps the answer; its HEAD reads
    // one header of the answer, which has no body.
    const QByteArray bytes = sampleFile();
    QVERIFY(writeFile(m_web->stateDir() + "/keymaps/" + kPkg + ".json", bytes));
    m_web->setControl(QStringLiteral("runlog.reply=stored"));
    HttpWebBlockRequest request;
    request.setServer(QUrl(m_web->baseUrl()));
    QCOMPARE(request.post(QUrl(m_web->baseUrl() + "/runlogUp.php"), QByteArray("line one\nline two"), 10000),
             0);
    QCOMPARE(request.httpStatus(), 200);
    QCOMPARE(request.body(), QByteArray("stored"));
    const QList<QJsonObject> posted = m_web->requests(QStringLiteral("runlog"));
    QCOMPARE(posted.size(), 1);
    QCOMPARE(posted.first().value("method").toString(), QStringLiteral("POST"));
    QCOMPARE(posted.first().value("body").toString(), QStringLiteral("line one\nline two"));

    QString length = QStringLiteral("unset");
    QCOMPARE(
        request.head(QUrl(m_web->baseUrl() + "/keymaps/" + kPkg + ".json"), "Content-Length", &length, 10000),
        0);
    QCOMPARE(length, QString::number(bytes.size()));
    QVERIFY(request.body().isEmpty());
    QString missing = QStringLiteral("unset");
    QCOMPARE(
        request.head(QUrl(m_web->baseUrl() + "/keymaps/" + kPkg + ".json"), "X-Not-There", &missing, 10000),
        0);
    QCOMPARE(missing, QString());
    const QList<QJsonObject> heads = m_web->requests(QStringLiteral("keymapfile"));
    QCOMPARE(heads.size(), 2);
    QCOMPARE(heads.first().value("method").toString(), QStringLiteral("HEAD"));
}

void TestOrvDownload::helperCloseEndsTheRequest()
{
    // OnClose ends a request the service never answers, long before its time-out, with the
    // cancellation code; the helper can be used again afterwards.
    m_web->setControl(QStringLiteral("keymap.answer=hang"));
    HttpWebBlockRequest request;
    request.setServer(QUrl(m_web->baseUrl()));
    QTimer::singleShot(200, &request, &HttpWebBlockRequest::OnClose);
    QCOMPARE(request.get(QUrl(m_web->baseUrl() + "/api_service/api/get_keyboard_json.php?package=x"), 600000),
             int(QNetworkReply::OperationCanceledError));
    m_web->setControl(QStringLiteral("keymap.reply=again"));
    QCOMPARE(request.get(QUrl(m_web->baseUrl() + "/api_service/api/get_keyboard_json.php?package=x"), 10000),
             0);
    QCOMPARE(request.body(), QByteArray("again"));
}

void TestOrvDownload::hostileNamesWriteNothing_data()
{
    QTest::addColumn<QString>("vm");
    QTest::addColumn<QString>("pkg");
    QTest::newRow("package climbs out") << kVm << "../../../evil";
    QTest::newRow("package with slash") << kVm << "com/evil";
    QTest::newRow("package with query") << kVm << "com.x&package=y";
    QTest::newRow("empty package") << kVm << "";
    QTest::newRow("machine climbs out") << "../x" << kPkg;
    QTest::newRow("machine with dots inside") << "a..b" << kPkg;
    QTest::newRow("machine with backslash") << "a\\b" << kPkg;
    QTest::newRow("empty machine") << "" << kPkg;
}

void TestOrvDownload::hostileNamesWriteNothing()
{
    QFETCH(QString, vm);
    QFETCH(QString, pkg);
    // The service would answer for anything.
    QVERIFY(writeFile(m_web->stateDir() + "/keymaps/x.json", sampleFile()));
    m_web->setControl(QStringLiteral("keymap.reply=") + m_web->baseUrl() + "/keymaps/x.json");
    const QStringList before = filesUnder(m_tree->root());
    QCOMPARE(runDownloader({"-type=pkg", "-vm=" + vm, "-pkg=" + pkg}), 0);
    QVERIFY(m_output.contains(QLatin1String("refused")));
    QCOMPARE(m_web->requests().size(), 0);
    // Nothing new anywhere in the tree but the program's own log.
    QStringList after = filesUnder(m_tree->root());
    after.erase(std::remove_if(after.begin(), after.end(),
                               [](const QString &f) { return f.contains("/log/") || f.startsWith("web/"); }),
                after.end());
    QStringList expected = before;
    expected.erase(
        std::remove_if(expected.begin(), expected.end(),
                       [](const QString &f) { return f.contains("/log/") || f.startsWith("web/"); }),
        expected.end());
    QCOMPARE(after, expected);
}

void TestOrvDownload::otherTypesDoNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("type PKG") << QStringList{"-type=PKG", "-vm=" + kVm, "-pkg=" + kPkg} << 0;
    QTest::newRow("no type") << QStringList{"-vm=" + kVm, "-pkg=" + kPkg} << 0;
    QTest::newRow("values as next arguments") << QStringList{"-type", "game", "-vm", kVm, "-pkg", kPkg} << 0;
    QTest::newRow("unknown option") << QStringList{"-type=pkg", "-vm=" + kVm, "-pkg=" + kPkg, "-what=1"} << 1;
}

void TestOrvDownload::otherTypesDoNothing()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QVERIFY(writeFile(m_web->stateDir() + "/keymaps/" + kPkg + ".json", sampleFile()));
    QCOMPARE(runDownloader(args), exitCode);
    QCOMPARE(m_web->requests().size(), 0);
    QVERIFY(!QFileInfo::exists(target()));
}

void TestOrvDownload::floodsStayNearTheCap_data()
{
    // What the service sends, and the log line that ends the transfer. A gzip body of 256 KiB inflates
    // to 256 MiB of zeros.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("logged");
    QTest::newRow("map: gzip body inflating to 256 MiB")
        << "keymapfile.encoding=gzip\nkeymapfile.zeros=268435456"
        << "the file is longer than 4194304 bytes";
    QTest::newRow("query answer: gzip body inflating to 256 MiB")
        << "keymap.encoding=gzip\nkeymap.zeros=268435456"
        << "the answer is longer than 65536 bytes";
    QTest::newRow("map: 64 MiB without encoding") << "keymapfile.zeros=67108864"
                                                  << "the file is longer than 4194304 bytes";
    QTest::newRow("query answer: 64 MiB without encoding") << "keymap.zeros=67108864"
                                                           << "the answer is longer than 65536 bytes";
    QTest::newRow("query answer: a header that never ends") << "keymap.answer=headers"
                                                            << "the header is longer than 65536 bytes";
    QTest::newRow("map: a header that never ends") << "keymapfile.answer=headers"
                                                   << "the header is longer than 65536 bytes";
}

void TestOrvDownload::floodsStayNearTheCap()
{
    QFETCH(QString, control);
    QFETCH(QString, logged);
    const QStringList args{"-type=pkg", "-vm=" + kVm, "-pkg=" + kPkg};
    QVERIFY(writeFile(m_web->stateDir() + "/keymaps/" + kPkg + ".json", sampleFile()));
    // The program's own size on an ordinary run.
    qint64 ordinaryKb = -1;
    QCOMPARE(runMeasured(args, &ordinaryKb), 0);
    QVERIFY2(QFile::remove(target()), qPrintable(m_output));
    QVERIFY(ordinaryKb > 0);

    m_web->setControl(control);
    qint64 peakKb = -1;
    QCOMPARE(runMeasured(args, &peakKb), 0);
    // Whatever the body says, the program grows by a few times the larger cap (the map's 4 MiB) at most.
    const qint64 boundKb = 3 * HttpDownload::kMaxBody / 1024;
    QVERIFY2(peakKb - ordinaryKb < boundKb,
             qPrintable(QStringLiteral("peak %1 KiB, ordinary run %2 KiB").arg(peakKb).arg(ordinaryKb)));
    // Refused for its length, not ended by anything else.
    QVERIFY2(m_output.contains(logged), qPrintable(m_output));
    QVERIFY(!QFileInfo::exists(target()));
    QCOMPARE(filesUnder(m_tree->appDataDir()), QStringList());
    qInfo().noquote()
        << QStringLiteral("peak %1 KiB against %2 KiB of an ordinary run").arg(peakKb).arg(ordinaryKb);
}

void TestOrvDownload::localAddressesAreRefused_data()
{
    // The service's answer (%1: the port of a listener of this test on loopback, %2: the service's own
    // port) and the address its file answer redirects to (empty: no redirect).
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("location");
    const QString own = QStringLiteral("http://127.0.0.1:%2/keymaps/com.example.game.json");
    QTest::newRow("loopback") << "http://127.0.0.1:%1/x.json" << QString();
    QTest::newRow("loopback without scheme") << "127.0.0.1:%1/x.json" << QString();
    QTest::newRow("loopback as one decimal number") << "http://2130706433:%1/x.json" << QString();
    QTest::newRow("loopback in hexadecimal") << "http://0x7f000001:%1/x.json" << QString();
    QTest::newRow("loopback in octal") << "http://0177.0.0.1:%1/x.json" << QString();
    QTest::newRow("loopback, short form") << "http://127.1:%1/x.json" << QString();
    QTest::newRow("loopback, hexadecimal parts") << "http://0x7f.0.0.1:%1/x.json" << QString();
    QTest::newRow("unspecified address") << "http://0.0.0.0:%1/x.json" << QString();
    QTest::newRow("IPv6 loopback") << "http://[::1]:%1/x.json" << QString();
    QTest::newRow("IPv4-mapped loopback") << "http://[::ffff:127.0.0.1]:%1/x.json" << QString();
    QTest::newRow("IPv4-mapped loopback in hexadecimal") << "http://[::ffff:7f00:1]:%1/x.json" << QString();
    QTest::newRow("name of loopback") << "http://localhost:%1/x.json" << QString();
    QTest::newRow("private 10/8") << "http://10.0.0.1:%1/x.json" << QString();
    QTest::newRow("private 172.16/12") << "http://172.16.0.1:%1/x.json" << QString();
    QTest::newRow("private 192.168/16") << "http://192.168.0.1:%1/x.json" << QString();
    QTest::newRow("link-local (cloud metadata)") << "http://169.254.169.254:%1/x.json" << QString();
    QTest::newRow("shared address space") << "http://100.64.0.1:%1/x.json" << QString();
    QTest::newRow("IPv6 link-local") << "http://[fe80::1]:%1/x.json" << QString();
    QTest::newRow("IPv6 unique local") << "http://[fd00::1]:%1/x.json" << QString();
    QTest::newRow("loopback with a final dot") << "http://127.0.0.1.:%1/x.json" << QString();
    QTest::newRow("redirect to loopback") << own << "http://127.0.0.1:%1/x.json";
    QTest::newRow("redirect to IPv4-mapped loopback") << own << "http://[::ffff:127.0.0.1]:%1/x.json";
    QTest::newRow("redirect to the name of loopback") << own << "http://localhost:%1/x.json";
    QTest::newRow("redirect to a private address") << own << "http://192.168.0.1:%1/x.json";
}

void TestOrvDownload::localAddressesAreRefused()
{
    QFETCH(QString, answer);
    QFETCH(QString, location);
    // A local service that would answer with a key map.
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    QTcpServer listener6;
    const bool ipv6 = listener6.listen(QHostAddress::LocalHostIPv6, listener.serverPort());
    const QString port = QString::number(listener.serverPort());
    const QString ownPort = m_web->baseUrl().section(QLatin1Char(':'), -1);
    QVERIFY(writeFile(m_web->stateDir() + "/keymaps/" + kPkg + ".json", sampleFile()));
    QStringList control{"keymap.reply=" + QString(answer).replace("%1", port).replace("%2", ownPort)};
    if (!location.isEmpty())
        control << "keymapfile.location=" + QString(location).replace("%1", port);
    m_web->setControl(control.join('\n'));
    QCOMPARE(runDownloader({"-type=pkg", "-vm=" + kVm, "-pkg=" + kPkg}), 0);
    // The program has ended: a connection it made waits in the listener's queue.
    QVERIFY2(!listener.waitForNewConnection(0), qPrintable(m_output));
    QVERIFY2(!ipv6 || !listener6.waitForNewConnection(0), qPrintable(m_output));
    QVERIFY2(m_output.contains(QLatin1String("refused: http://")), qPrintable(m_output));
    QVERIFY(!QFileInfo::exists(target()));
    QCOMPARE(filesUnder(m_tree->appDataDir()), QStringList());
    // Only the service's own file address reached the service (before its redirect).
    QCOMPARE(targets("keymapfile").size(), location.isEmpty() ? 0 : 1);
}

void TestOrvDownload::endlessChunkSizeLineStopsAtTheBound_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("query answer") << QStringLiteral("keymap.answer=chunkline");
    QTest::newRow("map") << QStringLiteral("keymapfile.answer=chunkline");
}

void TestOrvDownload::endlessChunkSizeLineStopsAtTheBound()
{
    // A plain-HTTP answer in chunks whose first chunk-size line never ends (the server sends as fast as
    // it is read): the transfer ends at the line's bound, long before any time-out, and the program
    // stays small.
    QFETCH(QString, control);
    const QStringList args{"-type=pkg", "-vm=" + kVm, "-pkg=" + kPkg};
    QVERIFY(writeFile(m_web->stateDir() + "/keymaps/" + kPkg + ".json", sampleFile()));
    m_web->setControl(control);
    QElapsedTimer took;
    took.start();
    qint64 peakKb = -1;
    QCOMPARE(runMeasured(args, &peakKb), 0);
    const qint64 elapsed = took.elapsed();
    QVERIFY2(m_output.contains("a chunk-size line or the trailer is longer than 65536 bytes"),
             qPrintable(m_output));
    QVERIFY2(!m_output.contains("timeout"), qPrintable(m_output));
    // Far within the shorter of the two time-outs the transfer had (the download's, 12 s), and within a
    // few times the map's cap in memory.
    QVERIFY2(elapsed < KeyMapDownloader::kDownloadOverallMs / 2, qPrintable(QString::number(elapsed)));
    QVERIFY2(peakKb > 0 && peakKb < 3 * HttpDownload::kMaxBody / 1024 + 64 * 1024,
             qPrintable(QString::number(peakKb)));
    QVERIFY(!QFileInfo::exists(target()));
    QCOMPARE(filesUnder(m_tree->appDataDir()), QStringList());
}

void TestOrvDownload::otherUserTakesNoDownload()
{
    // Another user of the machine watches the socket table, connects first to every new listener on the
    // loopback and binds every such port that is freed, answering with a key map of their own; the
    // downloader, slowed on a processor it shares with a busy loop, fetches a key map 40 times. Every
    // download saves the service's map, none is lost, and the other user gets no request (and no
    // listener of the downloader to connect to).
    if (!OtherUser::inOwnNetwork()) {
        QString why;
        const OtherUser::Run run =
            OtherUser::rerun(QStringLiteral("otherUserTakesNoDownload"), TestWaits::ms(600000), &why);
        if (run == OtherUser::Run::Unavailable)
            QSKIP(qPrintable(why));
        QVERIFY2(run == OtherUser::Run::Passed, "the run in the namespace failed (its output is above)");
        return;
    }
    const QByteArray good = sampleFile();
    KeyMap other;
    other.insert(QStringLiteral("Z"), {KeyMapKey, {1, 2}});
    const QByteArray theirs = KeyMapFile::toJson(other, QRect(0, 0, 540, 960), 0);
    QVERIFY(writeFile(m_web->stateDir() + "/keymaps/" + kPkg + ".json", good));
    OtherUser::PortTaker taker;
    QVERIFY(taker.start(theirs));
    // The other user is at work: a listener of the test's own is connected to at once, and its port is
    // taken once it is freed.
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString port = QString::number(probe.serverPort());
        QVERIFY2(waitUntil([&] { return taker.lines().contains("connected " + port); }, 10000),
                 qPrintable(taker.lines().join('|')));
        probe.close();
        QVERIFY2(waitUntil([&] { return taker.lines().contains("bound " + port); }, 10000),
                 qPrintable(taker.lines().join('|')));
    }
    OtherUser::BusyProcessor busy;
    QVERIFY(busy.start());
    const QString taskset = QStandardPaths::findExecutable(QStringLiteral("taskset"));
    QVERIFY(!taskset.isEmpty());
    const int kRuns = 40;
    int saved = 0;
    int savedTheirs = 0;
    int lost = 0;
    for (int i = 0; i < kRuns; ++i) {
        ProgramRun run(*m_tree, taskset,
                       busy.pinned(m_tree->playerDir() + QStringLiteral("/OrvDownload"),
                                   {"-type=pkg", "-vm=" + kVm, "-pkg=" + kPkg}));
        QCOMPARE(run.run(60000), 0);
        QFile file(target());
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        file.close();
        if (bytes == good)
            ++saved;
        else if (bytes == theirs)
            ++savedTheirs;
        else
            ++lost;
        QFile::remove(target());
    }
    const QStringList requests = taker.linesStarting(QStringLiteral("request"));
    const QStringList connected = taker.linesStarting(QStringLiteral("connected"));
    const QString summary = QStringLiteral("%1 saved, %2 saved the other user's map, %3 lost; the other user "
                                           "connected %4 times and got %5 requests: %6")
                                .arg(saved)
                                .arg(savedTheirs)
                                .arg(lost)
                                .arg(connected.size() - 1)
                                .arg(requests.size())
                                .arg(requests.mid(0, 3).join('|'));
    qInfo().noquote() << summary;
    QVERIFY2(saved == kRuns, qPrintable(summary));
    QVERIFY2(requests.isEmpty(), qPrintable(summary));
    // Only the test's own listener was there to connect to.
    QVERIFY2(connected.size() == 1, qPrintable(summary));
    QCOMPARE(targets("keymap").size(), kRuns);
    QCOMPARE(targets("keymapfile").size(), kRuns);
}

QTEST_GUILESS_MAIN(TestOrvDownload)
#include "tst_orvdownload.moc"

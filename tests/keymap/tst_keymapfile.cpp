// The key-map file: its payloads byte for byte as Qt 5's QDataStream writes them, the JSON form the
// program writes, the load with its proportion test and scaling, and broken files.
#include "keymapfile.h"

#include <QDataStream>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Strips the blanks and decodes the hex digits, so a payload can be written in readable groups:
// "0041" becomes the two bytes 0x00 0x41.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The payloads exactly as Qt writes them, to compare our bytes with.
QByteArray qtMapPayload(const KeyMap &map)
{
    // Each value is streamed into its own byte array first (the type as a qint32, then the point),
    // and then the QString-to-QByteArray map is streamed whole. This gives a count, then for each
    // entry the key as UTF-16 with its byte length and the value with its length: "A" -> {0, (100,
    // 200)} is 1, 2, 0041, 12, 0, 100, 200.
    QMap<QString, QByteArray> values;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        QByteArray value;
        QDataStream s(&value, QIODevice::WriteOnly);
        // The cast fixes the type at four bytes, whatever the width of the enum.
        s << qint32(it.value().type) << it.value().pos;
        values.insert(it.key(), value);
    }
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << values;
    return out;
}

// Qt streams a QRect as left, top, right and bottom, with right = left + width - 1. A 540 x 960
// rectangle at (0, 0) is therefore 0, 0, 539 (0x21B), 959 (0x3BF).
QByteArray qtRectPayload(const QRect &rect)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << rect;
    return out;
}

// Builds the exact text the written file must hold: four-space indent, the members in alphabetical
// order, both payloads in Base64, the rotation as a number and a final newline.
QByteArray fileText(const QByteArray &map, const QByteArray &rect, int rotation)
{
    return "{\n    \"keyMap\": \"" + map.toBase64() + "\",\n    \"rect\": \"" + rect.toBase64() +
           "\",\n    \"rotation\": " + QByteArray::number(rotation) + "\n}\n";
}

// Covers several item types, a point at the origin, negative coordinates and a non-ASCII key, so
// the byte comparisons exercise each of them.
KeyMap sampleMap()
{
    KeyMap map;
    map.insert(QStringLiteral("A"), {KeyMapKey, {100, 200}});
    map.insert(QStringLiteral("FIRE"), {KeyMapFire, {400, 500}});
    map.insert(QStringLiteral("POSCENTER"), {KeyMapPosCenter, {300, 400}});
    map.insert(QStringLiteral("W"), {KeyMapPosUp, {300, 354}});
    map.insert(QStringLiteral("Left"), {KeyMapSenLeft, {0, 0}});
    map.insert(QStringLiteral("Space"), {KeyMapSlideRight, {-5, 7}});
    map.insert(QString::fromUtf8("\xc3\xa9"), {KeyMapKey, {1, 2}}); // a non-ASCII key survives
    return map;
}

} // namespace

// Registers KeyMap with Qt's meta-type system so that it can be held in a QVariant.
Q_DECLARE_METATYPE(KeyMap)

class TestKeyMapFile : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs each private slot as a test; a slot ending in _data supplies the rows for the
    // slot of the same name.
    void payloadsAreQtStreamBytes();
    void writtenFileHasTheseBytes();
    void loadScales_data();
    void loadScales();
    void brokenFilesLoadNothing_data();
    void brokenFilesLoadNothing();
    void truncatedValueReadsZeros();
    void namesReachingPaths_data();
    void namesReachingPaths();
    void writeReplacesAtomically();
    void fullDiskKeepsTheStoredMap();
};

void TestKeyMapFile::payloadsAreQtStreamBytes()
{
    // The example of the format: "A" -> {0, (100, 200)}, and a 540 x 960 rectangle at (0, 0).
    KeyMap one;
    one.insert(QStringLiteral("A"), {KeyMapKey, {100, 200}});
    QCOMPARE(KeyMapFile::encodeMap(one), hex("00000001 00000002 0041 0000000C 00000000 00000064 000000C8"));
    QCOMPARE(KeyMapFile::encodeRect(QRect(0, 0, 540, 960)), hex("00000000 00000000 0000021B 000003BF"));
    // An empty map is only its four-byte count of zero.
    QCOMPARE(KeyMapFile::encodeMap(KeyMap()), hex("00000000"));
    // A bigger map: the same bytes as Qt's stream, and it reads back.
    const KeyMap map = sampleMap();
    QCOMPARE(KeyMapFile::encodeMap(map), qtMapPayload(map));
    // The top of -4 is written as a 32-bit two's-complement value, as Qt writes it.
    QCOMPARE(KeyMapFile::encodeRect(QRect(3, -4, 720, 1280)), qtRectPayload(QRect(3, -4, 720, 1280)));
    bool ok = false;
    // The round trip sets ok only when the whole payload was read.
    QCOMPARE(KeyMapFile::decodeMap(qtMapPayload(map), &ok), map);
    QVERIFY(ok);
    QCOMPARE(KeyMapFile::decodeRect(qtRectPayload(QRect(3, -4, 720, 1280))), QRect(3, -4, 720, 1280));
}

void TestKeyMapFile::writtenFileHasTheseBytes()
{
    QTemporaryDir dir;
    // Neither folder exists yet, so write has to create them before the file.
    const QString path = dir.path() + QStringLiteral("/new/folder/com.game.json");
    const KeyMap map = sampleMap();
    QVERIFY(KeyMapFile::write(path, map, QRect(0, 0, 540, 960), 90));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The whole file is compared byte for byte, not just as parsed JSON.
    QCOMPARE(file.readAll(), fileText(qtMapPayload(map), qtRectPayload(QRect(0, 0, 540, 960)), 90));
    // ... and a file built by hand from Qt's bytes, members in another order, loads the same map.
    const QByteArray reordered = "{\"rotation\": 270, \"rect\": \"" +
                                 qtRectPayload(QRect(0, 0, 540, 960)).toBase64() + "\", \"keyMap\": \"" +
                                 qtMapPayload(map).toBase64() + "\"}";
    // The screen size equals the saved rectangle, so the scale is 1 and every point comes back
    // unchanged.
    const KeyMapFile::LoadResult result = KeyMapFile::loadBytes(reordered, QSize(540, 960));
    QCOMPARE(int(result.status), int(KeyMapFile::LoadStatus::Loaded));
    QCOMPARE(result.map, map);
    // The rotation comes from the file (270), not from the 90 written earlier.
    QCOMPARE(result.rotation, 270);
}

void TestKeyMapFile::loadScales_data()
{
    // Each row holds the saved rectangle, the current screen, a stored point, whether the load
    // passes the proportion test, and the point after scaling.
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<QSize>("current");
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QPoint>("played");
    // The width over height is 0.5625 on both screens. The scale is 720 / 540 = 1.333..., so 100
    // -> 133.3 -> 133 and 200 -> 266.7 -> 266: the result is truncated, not rounded.
    QTest::newRow("540x960 on 720x1280")
        << QRect(0, 0, 540, 960) << QSize(720, 1280) << QPoint(100, 200) << true << QPoint(133, 266);
    // 300 * 4 / 3 = 400 and 354 * 4 / 3 = 472 exactly.
    QTest::newRow("pad point scaled")
        << QRect(0, 0, 540, 960) << QSize(720, 1280) << QPoint(300, 354) << true << QPoint(400, 472);
    // The scale is 0.75, so 201 -> 150.75 -> 150.
    QTest::newRow("720x1280 on 540x960")
        << QRect(0, 0, 720, 1280) << QSize(540, 960) << QPoint(100, 201) << true << QPoint(75, 150);
    // -101 * 0.75 = -75.75 becomes -75, and -3 * 0.75 = -2.25 becomes -2.
    QTest::newRow("negative truncates toward zero")
        << QRect(0, 0, 720, 1280) << QSize(540, 960) << QPoint(-101, -3) << true << QPoint(-75, -2);
    // 0.5625 against 1.777... is far beyond the allowed difference.
    QTest::newRow("portrait on landscape")
        << QRect(0, 0, 540, 960) << QSize(960, 540) << QPoint(1, 1) << false << QPoint();
    // 800 / 1280 = 0.625 against 720 / 1280 = 0.5625, a difference of 0.0625.
    QTest::newRow("0.625 on 0.5625") << QRect(0, 0, 720, 1280) << QSize(800, 1280) << QPoint(1, 1) << false
                                     << QPoint();
    // 724 / 1280 - 720 / 1280 = 0.003125. Both coordinates use one factor, 724 / 720, so y 1280
    // becomes 1287 even though the heights are equal.
    QTest::newRow("difference 0.0031 loads")
        << QRect(0, 0, 720, 1280) << QSize(724, 1280) << QPoint(720, 1280) << true << QPoint(724, 1287);
    // 20 / 1000 - 10 / 1000 is 0.01 exactly in doubles: the limit still loads (scale 2).
    QTest::newRow("difference exactly 0.01 loads")
        << QRect(0, 0, 10, 1000) << QSize(20, 1000) << QPoint(5, 100) << true << QPoint(10, 200);
    // 10101 / 10000 - 1000 / 1000 = 0.0101, just above the limit of 0.01.
    QTest::newRow("difference 0.0101 fails")
        << QRect(0, 0, 1000, 1000) << QSize(10101, 10000) << QPoint(1, 1) << false << QPoint();
    // A 1 x 1 rectangle on a 500 x 500 screen has equal proportions and a scale of 500, so 2 ->
    // 1000 and 3 -> 1500.
    QTest::newRow("missing rect is 1x1: square screen")
        << QRect(0, 0, 1, 1) << QSize(500, 500) << QPoint(2, 3) << true << QPoint(1000, 1500);
    // The width is 4 - 5 + 1 = 0 and the height is 96. The load must report a mismatch instead of
    // scaling by a zero width.
    QTest::newRow("null rectangle never divides")
        << QRect(QPoint(5, 5), QPoint(4, 100)) << QSize(500, 500) << QPoint(2, 3) << false << QPoint();
    // A current height of 0 must also end in a mismatch rather than a division.
    QTest::newRow("zero-height screen")
        << QRect(0, 0, 540, 960) << QSize(540, 0) << QPoint(2, 3) << false << QPoint();
}

void TestKeyMapFile::loadScales()
{
    QFETCH(QRect, saved);
    QFETCH(QSize, current);
    QFETCH(QPoint, stored);
    QFETCH(bool, loads);
    QFETCH(QPoint, played);
    KeyMap map;
    map.insert(QStringLiteral("A"), {KeyMapKey, stored});
    // A point at the origin stays at the origin under any scale.
    map.insert(QStringLiteral("Left"), {KeyMapSenLeft, {0, 0}});
    // toJson builds the file's bytes in memory, so no disk is involved.
    const KeyMapFile::LoadResult result = KeyMapFile::loadBytes(KeyMapFile::toJson(map, saved, 0), current);
    QCOMPARE(result.status == KeyMapFile::LoadStatus::Loaded, loads);
    // A refused load returns ShapeMismatch and no entries at all, not a partly scaled map.
    if (!loads) {
        QCOMPARE(int(result.status), int(KeyMapFile::LoadStatus::ShapeMismatch));
        QVERIFY(result.map.isEmpty());
        return;
    }
    QCOMPARE(result.map.value(QStringLiteral("A")).pos, played);
    QCOMPARE(result.map.value(QStringLiteral("Left")).pos, QPoint(0, 0));
}

void TestKeyMapFile::brokenFilesLoadNothing_data()
{
    // Every row must leave the map empty. The status tells apart text that is not JSON
    // (ParseError), a refused shape, and a file that fits (Loaded) but whose map payload cannot be
    // read.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("status");
    const QByteArray rect = qtRectPayload(QRect(0, 0, 540, 960)).toBase64();
    const QByteArray good = fileText(qtMapPayload(sampleMap()), qtRectPayload(QRect(0, 0, 540, 960)), 0);
    const int parseError = int(KeyMapFile::LoadStatus::ParseError);
    const int loaded = int(KeyMapFile::LoadStatus::Loaded);
    const int mismatch = int(KeyMapFile::LoadStatus::ShapeMismatch);
    QTest::newRow("empty file") << QByteArray() << parseError;
    QTest::newRow("truncated JSON") << good.left(good.size() / 2) << parseError;
    QTest::newRow("not an object") << QByteArray("[1, 2]") << mismatch; // no rect: 1 x 1 on 540 x 960
    // These characters are not valid Base64.
    QTest::newRow("bad Base64 map") << QByteArray("{\"rect\": \"" + rect + "\", \"keyMap\": \"!!!!****\"}")
                                    << loaded;
    // Thirty bytes end inside the entries.
    QTest::newRow("truncated map payload")
        << QByteArray("{\"rect\": \"" + rect + "\", \"keyMap\": \"" +
                      qtMapPayload(sampleMap()).left(30).toBase64() + "\"}")
        << loaded;
    // The count claims far more entries than follow, and the one entry present is incomplete.
    QTest::newRow("huge count") << QByteArray("{\"rect\": \"" + rect + "\", \"keyMap\": \"" +
                                              hex("FFFFFFFF 00000002 0041 0000000C").toBase64() + "\"}")
                                << loaded;
    // The key claims 0xFFFFFFFE bytes, but only two follow.
    QTest::newRow("huge key length") << QByteArray("{\"rect\": \"" + rect + "\", \"keyMap\": \"" +
                                                   hex("00000001 FFFFFFFE 0041").toBase64() + "\"}")
                                     << loaded;
    // The key length is odd, which UTF-16 cannot fill; the rest of the entry is complete.
    QTest::newRow("odd key length")
        << QByteArray("{\"rect\": \"" + rect + "\", \"keyMap\": \"" +
                      hex("00000001 00000001 41 0000000C 0000000000000000 00000000").toBase64() + "\"}")
        << loaded;
    // Streamed as 0, 0, -1, -1, which gives a width and height of 0.
    QTest::newRow("null rectangle")
        << QByteArray("{\"rect\": \"" + qtRectPayload(QRect(QPoint(0, 0), QPoint(-1, -1))).toBase64() +
                      "\", \"keyMap\": \"" + qtMapPayload(sampleMap()).toBase64() + "\"}")
        << mismatch;
    // Left and top are the smallest int and right and bottom the largest, so right - left + 1 does
    // not fit in an int.
    QTest::newRow("extreme rectangle")
        << QByteArray("{\"rect\": \"" + hex("80000000 80000000 7FFFFFFF 7FFFFFFF").toBase64() +
                      "\", \"keyMap\": \"" + qtMapPayload(sampleMap()).toBase64() + "\"}")
        << mismatch;
}

void TestKeyMapFile::brokenFilesLoadNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(int, status);
    // Every row is loaded against a 540 x 960 screen.
    const KeyMapFile::LoadResult result = KeyMapFile::loadBytes(content, QSize(540, 960));
    QCOMPARE(int(result.status), status);
    QVERIFY(result.map.isEmpty());
}

void TestKeyMapFile::truncatedValueReadsZeros()
{
    // One entry whose value holds the type and only two bytes of x: x and y read as 0.
    const QByteArray payload = hex("00000001 00000002 0041 00000006 00000002 0001");
    bool ok = false;
    const KeyMap map = KeyMapFile::decodeMap(payload, &ok);
    QVERIFY(ok);
    // Type 2 reads as KeyMapAim, and the missing coordinates read as 0. ok stays true because the
    // outer structure is whole.
    QCOMPARE(map.value(QStringLiteral("A")), (KeyMapItem{KeyMapAim, {0, 0}}));
    // A payload cut inside the entry list has no entries at all.
    QVERIFY(KeyMapFile::decodeMap(payload.left(payload.size() - 7), &ok).isEmpty());
    QVERIFY(!ok);
}

void TestKeyMapFile::namesReachingPaths_data()
{
    QTest::addColumn<QString>("vm");
    QTest::addColumn<QString>("package");
    QTest::addColumn<bool>("accepted");
    // Rows whose names contain a slash, a backslash, an empty dot-separated part, a blank, a
    // non-ASCII letter, or nothing at all must give an empty path.
    QTest::newRow("plain") << "Orvanta_0"
                           << "com.example.game_2" << true;
    QTest::newRow("one part") << "Orvanta_0"
                              << "game" << true;
    QTest::newRow("climbs out") << "Orvanta_0"
                                << "../../x" << false;
    QTest::newRow("slash") << "Orvanta_0"
                           << "com/x" << false;
    QTest::newRow("empty part") << "Orvanta_0"
                                << "com..x" << false;
    QTest::newRow("leading dot") << "Orvanta_0"
                                 << ".com" << false;
    QTest::newRow("trailing dot") << "Orvanta_0"
                                  << "com." << false;
    QTest::newRow("blank") << "Orvanta_0"
                           << "com x" << false;
    QTest::newRow("non-ASCII letter") << "Orvanta_0" << QString::fromUtf8("c\xc3\xa9") << false;
    QTest::newRow("empty package") << "Orvanta_0"
                                   << "" << false;
    QTest::newRow("vm with dots") << "a..b"
                                  << "com.x" << false;
    QTest::newRow("vm with slash") << "a/b"
                                   << "com.x" << false;
    QTest::newRow("vm with backslash") << "a\\b"
                                       << "com.x" << false;
    QTest::newRow("vm dot-dot") << ".."
                                << "com.x" << false;
    QTest::newRow("empty vm") << ""
                              << "com.x" << false;
}

void TestKeyMapFile::namesReachingPaths()
{
    QFETCH(QString, vm);
    QFETCH(QString, package);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    // Pointing APPDATA at the temporary folder lets the expected path be built from it. The
    // variable stays set for the rest of the process.
    qputenv("APPDATA", dir.path().toUtf8());
    const QString path = KeyMapFile::filePath(vm, package);
    QCOMPARE(!path.isEmpty(), accepted);
    // An accepted pair maps to APPDATA/Halvora/keyMap/<vm>/<package>.json.
    if (accepted)
        QCOMPARE(path, dir.path() + "/Halvora/keyMap/" + vm + "/" + package + ".json");
}

void TestKeyMapFile::writeReplacesAtomically()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/k.json");
    QVERIFY(KeyMapFile::write(path, sampleMap(), QRect(0, 0, 540, 960), 0));
    // A folder in place of the file: the write fails and leaves nothing half-written.
    const QString blocked = dir.path() + QStringLiteral("/blocked.json");
    // A folder with the target's name makes the final step of the write fail.
    QVERIFY(QDir().mkpath(blocked));
    QVERIFY(!KeyMapFile::write(blocked, sampleMap(), QRect(0, 0, 540, 960), 0));
    QVERIFY(QFileInfo(blocked).isDir());
    // Only k.json remains among the visible files, so no partly written file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"k.json"});
}

void TestKeyMapFile::fullDiskKeepsTheStoredMap()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/k.json");
    QVERIFY(KeyMapFile::write(path, sampleMap(), QRect(0, 0, 540, 960), 0));
    QFile stored(path);
    QVERIFY(stored.open(QIODevice::ReadOnly));
    // These bytes are kept to prove that the failed write left the file untouched.
    const QByteArray before = stored.readAll();
    stored.close();

    // A full disk: the file-size limit makes every write beyond a few bytes fail (EFBIG). The map is
    // small enough that its bytes reach the disk only when the file is closed.
    struct rlimit old;
    // The current limit is saved so that it can be restored afterwards.
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignoring the
    // signal turns it into a write failing with EFBIG.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old;
    // Sixteen bytes is well below the size of any key-map file written here.
    tight.rlim_cur = 16;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
    KeyMap changed = sampleMap();
    // The extra entry makes the new content differ from the stored one.
    changed.insert(QStringLiteral("B"), {KeyMapKey, {7, 8}});
    const bool written = KeyMapFile::write(path, changed, QRect(0, 0, 540, 960), 90);
    // The limit and the handler are restored before any check, because a failing QVERIFY returns
    // at once and would otherwise leave them in place.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    // The write says it failed; the stored map is whole, and nothing is left beside it.
    QVERIFY(!written);
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), before);
    // Hidden files are listed too, so a leftover hidden file beside the map would also fail the
    // test.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"k.json"});
}

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestKeyMapFile)
#include "tst_keymapfile.moc"

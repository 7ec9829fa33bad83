// Key-map playback on a touch layer of this process, shown on the test run's X server and connected to
// the simulated guest: real X key presses on the window become the lines the guest receives, for each
// kind of mapped key, at the key map's points scaled to the layer; the proportion check's limits and
// what a refused map leaves behind; no finger stays down when the key map is switched off in the middle
// of a press or the package changes.

#include "androidtouchwidget.h"
#include "firebutton.h"
#include "global.h"
#include "installtree.h"
#include "keybutton.h"
#include "keymapfile.h"
#include "keymapoverlay.h"
#include "keymapplayer.h"
#include "keymapwiring.h"
#include "menubar.h"
#include "orvmenu.h"
#include "padbutton.h"
#include "programrun.h"
#include "slidebutton.h"
#include "testports.h"
#include "testwaits.h"
#include "traynotice.h"
#include "vinputconnection.h"
#include "xtestinput.h"

#include <QAction>
#include <QCursor>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

const QString kVm = QStringLiteral("Orvanta_0");
const QString kGame = QStringLiteral("com.example.game");

// A port of this test's own block (testports.h): no other test on the machine takes it meanwhile.
quint16 freePort()
{
    return TestPorts::freePort();
}

// The map as the editor saved it on a 540 x 960 screen; the layer here is 360 x 640 (scale 2/3) and
// shows a 720 x 1280 guest (device point = layer point x 2).
KeyMap savedMap()
{
    KeyMap map;
    map.insert("A", {KeyMapKey, {270, 480}});               // layer (180, 320), device (360, 640)
    map.insert("POSCENTER", {KeyMapPosCenter, {150, 750}}); // layer (100, 500)
    map.insert("W", {KeyMapPosUp, {150, 704}});             // layer (100, 469)
    map.insert("D", {KeyMapPosRight, {196, 750}});          // layer (130, 500)
    map.insert("J", {KeyMapSenLeft, {0, 0}});
    map.insert("L", {KeyMapSenRight, {0, 0}});
    map.insert("U", {KeyMapSenUp, {0, 0}});
    map.insert("SENCENTER", {KeyMapSenCenter, {400, 100}});
    map.insert("K", {KeyMapSlideUp, {450, 600}}); // layer (300, 400)
    map.insert("FIRE", {KeyMapFire, {480, 150}}); // layer (320, 100), device (640, 200)
    map.insert("AIM", {KeyMapAim, {60, 150}});    // layer (40, 100), device (80, 200)
    return map;
}

QString down(int x, int y)
{
    return QStringLiteral("MSBPR:%1:%2").arg(x).arg(y);
}

QString move(int x, int y)
{
    return QStringLiteral("MULTI:1:2:%1:%2").arg(x).arg(y);
}

// The lines of the last finger going up at (x, y).
QStringList lift(int x, int y)
{
    return {"MULTI:0:2", "MULTI:0:2", "MULTI:0:2", QStringLiteral("MSBRL:%1:%2").arg(x).arg(y)};
}

// The tray as the player reaches it: its balloons, and the switch each update of its keyboard entry
// saw.
class RecordingTray : public TrayNotice
{
public:
    void showMessage(QString text) override { messages << text; }
    void updateKeyboardAction() override { keyboardStates << Global::isKeyMapEnabled(); }
    void updateStatusAction(bool) override {}
    void hideIcon() override {}

    QStringList messages;
    QList<bool> keyboardStates;
};

} // namespace

class TestKeyMapPlayback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void keysBecomeTouches_data();
    void keysBecomeTouches();
    void mouseAimAndFire();
    void aimSwitchedDuringAFireComesUpOnce();
    void switchOffInTheMiddleOfAPress();
    void packageChangeLiftsFingers();
    void proportionLimits_data();
    void proportionLimits();
    void refusedMapClearsTheOverlay();
    void mapsBeyondTheCapAreRefused_data();
    void mapsBeyondTheCapAreRefused();
    void trayEntryFollowsTheSwitch();
    void keyboardButtonFollowsARefusedMap();
    void slidesStayOnTheScreen_data();
    void slidesStayOnTheScreen();
    void slideDoesNotHoldTheGuiThread();

private:
    QStringList guestLines() const;
    QStringList linesAfter(int before, int count);
    void writeMap(const QString &package, const KeyMap &map, const QRect &rect, bool switchedOn);
    bool step(const QString &command);

    std::unique_ptr<InstallTree> m_tree;
    std::unique_ptr<XTestInput> m_x;
    std::unique_ptr<AndroidTouchWidget> m_touch;
    KeyMapOverlay *m_overlay = nullptr;
    QProcess m_guest;
    RecordingTray m_tray;
};

void TestKeyMapPlayback::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display: the keys are real X input on the window");
    m_x = std::make_unique<XTestInput>();
    if (!m_x->isValid())
        QSKIP("the X server has no XTest extension");
    if (m_x->capsLockOn())
        m_x->tap(QStringLiteral("Caps_Lock"));
    m_tree = std::make_unique<InstallTree>();
    QVERIFY(m_tree->isValid());
    m_tree->declareHost(InstallTree::HostWithVirtualisation);
    // This process is the emulator here: its key maps and settings live in the tree.
    qputenv("APPDATA", m_tree->appDataDir().toUtf8());
    qputenv("XDG_CONFIG_HOME", m_tree->userConfigDir().toUtf8());
    Global::vmName = kVm;

    const quint16 port = freePort();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORV_SIM_SCREEN_DIR"), m_tree->root() + QStringLiteral("/screens"));
    env.insert(QStringLiteral("ORV_GUEST_BOOT_MS"), QStringLiteral("0"));
    m_guest.setProcessEnvironment(env);
    m_guest.start(
        InstallTree::simBinDir() + QStringLiteral("/orv-guest"),
        {"--vinput-port", QString::number(port), "--dir", m_tree->root() + "/guest", "--die-with-parent"});
    QVERIFY(m_guest.waitForStarted(5000));
    QTRY_VERIFY(QFile::exists(m_tree->root() + QStringLiteral("/guest/guest.pid")));
    Global::vinputPort = QString::number(port);
    VInputConnection::instance().init();
    QTRY_VERIFY_WITH_TIMEOUT(VInputConnection::instance().isConnected(), 5000);

    TrayNotice::setInstance(&m_tray);
    m_touch = std::make_unique<AndroidTouchWidget>();
    m_touch->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    m_touch->setGeometry(100, 100, 360, 640);
    m_touch->setScale(0.5);
    m_overlay = wireKeyMapOverlay(m_touch.get());
    m_touch->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_touch.get()));
    QCOMPARE(m_touch->size(), QSize(360, 640));
}

void TestKeyMapPlayback::cleanupTestCase()
{
    m_touch.reset();
    TrayNotice::setInstance(nullptr);
    m_guest.terminate();
    if (!m_guest.waitForFinished(5000))
        m_guest.kill();
}

void TestKeyMapPlayback::init()
{
    if (!m_touch)
        return;
    Global::keyMapEnabledMap.clear();
    Global::keyMapOpacityMap.clear();
    m_touch->resize(360, 640);
    writeMap(kGame, savedMap(), QRect(0, 0, 540, 960), true);
    m_touch->on_pavix_package_changed(kGame);
    QVERIFY(Global::isKeyMapEnabled());
    // The map is in force at once; its buttons follow on the next turn of the event loop.
    QTRY_VERIFY(!m_overlay->isEmpty());
    m_x->focus(m_touch->winId());
    QTRY_VERIFY(m_touch->inputEdit()->hasFocus());
}

QStringList TestKeyMapPlayback::guestLines() const
{
    QFile file(m_tree->root() + QStringLiteral("/guest/input.log"));
    QStringList lines;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n'))
            if (line.indexOf(' ') > 0 && !line.contains(" # "))
                lines << QString::fromUtf8(line.mid(line.indexOf(' ') + 1));
    }
    return lines;
}

QStringList TestKeyMapPlayback::linesAfter(int before, int count)
{
    waitUntil([&] { return guestLines().size() >= before + count; }, 5000);
    QTest::qWait(300);
    const QStringList lines = guestLines().mid(before);
    if (lines.size() < count)
        qWarning().noquote() << "guest lines:" << lines.join(QLatin1String(" | "));
    return lines;
}

void TestKeyMapPlayback::writeMap(const QString &package, const KeyMap &map, const QRect &rect,
                                  bool switchedOn)
{
    QVERIFY(KeyMapFile::write(KeyMapFile::filePath(kVm, package), map, rect, 0));
    QSettings settings(KeyMapFile::settingsPath(kVm), QSettings::IniFormat);
    settings.setValue(package + "/KeyboardKeyIsEnable", switchedOn);
    settings.setValue(package + "/Opacity", 70);
}

bool TestKeyMapPlayback::step(const QString &command)
{
    const QStringList f = command.split(QLatin1Char(' '));
    if (f.value(0) == QLatin1String("press"))
        return m_x->key(f.value(1), true);
    if (f.value(0) == QLatin1String("release"))
        return m_x->key(f.value(1), false);
    if (f.value(0) == QLatin1String("tap"))
        return m_x->tap(f.value(1));
    return false;
}

void TestKeyMapPlayback::keysBecomeTouches_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("key: a finger while held")
        << QStringList{"press a", "release a"} << (QStringList{down(360, 640)} + lift(360, 640));
    QTest::newRow("direction pad: centre, then the key's point")
        << QStringList{"press w", "release w"}
        << (QStringList{down(200, 1000), move(200, 938)} + lift(200, 938));
    QTest::newRow("direction pad: two keys give the midpoint")
        << QStringList{"press w", "press d", "release w", "release d"}
        << (QStringList{down(200, 1000), move(200, 938), move(230, 970), move(260, 1000)} + lift(260, 1000));
    QTest::newRow("tilt left and right, level on release")
        << QStringList{"press j", "release j", "press l", "release l"}
        << QStringList{"SENSOR:0:7", "SENSOR:0:0", "SENSOR:0:-7", "SENSOR:0:0"};
    QTest::newRow("slide: four steps of 50 layer pixels on the press")
        << QStringList{"press k", "release k"}
        << (QStringList{down(600, 800), move(600, 700), move(600, 600), move(600, 500), move(600, 400)} +
            lift(600, 400));
    // The sensor pad's up key is shown and taken, but sends nothing; the next key shows it was taken.
    QTest::newRow("sensor up key sends nothing")
        << QStringList{"tap u", "tap a"} << (QStringList{down(360, 640)} + lift(360, 640));
    QTest::newRow("unmapped key goes to the guest as a key")
        << QStringList{"tap b"} << QStringList{"KBDPR:48:1", "KBDRL:48:0"};
}

void TestKeyMapPlayback::keysBecomeTouches()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, lines);
    const int before = guestLines().size();
    for (const QString &command : script)
        QVERIFY2(step(command), qPrintable(command));
    QCOMPARE(linesAfter(before, lines.size()), lines);
    // The overlay shows the map's buttons at their layer points.
    QCOMPARE(m_overlay->keyButtons().value("A")->center(), QPoint(180, 320));
    QCOMPARE(m_overlay->positionButton()->center(), QPoint(100, 500));
    QCOMPARE(m_overlay->positionButton()->keys(), (QStringList{"W", "", "", "D"}));
    QCOMPARE(m_overlay->slideButtons().value("K")->direction(), QStringLiteral("up"));
    QCOMPARE(m_overlay->sensorButton()->keys(), (QStringList{"U", "", "J", "L"}));
    QVERIFY(m_overlay->fireButton()->isVisible());
    QCOMPARE(m_overlay->aimButton()->center(), QPoint(40, 100));
    QCOMPARE(m_overlay->keyButtons().value("A")->opacity(), 0.7);
}

void TestKeyMapPlayback::mouseAimAndFire()
{
    const QPoint layer = m_touch->mapToGlobal(QPoint(0, 0));
    m_x->moveTo(layer + QPoint(200, 200));
    QTest::qWait(100);
    const int before = guestLines().size();
    // Right click: aim mode on, the aim finger down at the aim point and the pointer moved there.
    m_x->click(3);
    QTRY_VERIFY(m_touch->keyMapPlayer()->mouseAimMode());
    QTRY_COMPARE(QCursor::pos(), layer + QPoint(40, 100));
    QTest::qWait(200);
    // A left click fires at the fire point; the aim finger comes back where the click was.
    m_x->click(1);
    QTest::qWait(200);
    // Right click again: aim mode off, the aim finger up.
    m_x->click(3);
    QTRY_VERIFY(!m_touch->keyMapPlayer()->mouseAimMode());
    QStringList lines = linesAfter(before, 17);
    // Pointer motion while aiming moves the aim finger to where it already is: repeats say nothing.
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    const QStringList expected = QStringList{down(80, 200), move(80, 200)} + lift(80, 200) +
                                 QStringList{down(640, 200)} + lift(640, 200) +
                                 QStringList{down(80, 200), move(80, 200)} + lift(80, 200);
    QStringList collapsed = expected;
    collapsed.erase(std::unique(collapsed.begin(), collapsed.end()), collapsed.end());
    QCOMPARE(lines, collapsed);
    QVERIFY(m_touch->fingerPoints().isEmpty());
}

void TestKeyMapPlayback::aimSwitchedDuringAFireComesUpOnce()
{
    // Aim mode switched off and on again while the left button holds the fire finger: the aim finger is
    // down again when the button comes up, where the release puts it back. The guest sees every finger
    // that went down come up, once.
    const QPoint layer = m_touch->mapToGlobal(QPoint(0, 0));
    m_x->moveTo(layer + QPoint(200, 200));
    QTest::qWait(100);
    const int before = guestLines().size();
    m_x->click(3);
    QTRY_VERIFY(m_touch->keyMapPlayer()->mouseAimMode());
    m_x->button(1, true);
    QTRY_VERIFY(guestLines().mid(before).contains(down(640, 200)));
    m_x->click(3);
    QTRY_VERIFY(!m_touch->keyMapPlayer()->mouseAimMode());
    m_x->click(3);
    QTRY_VERIFY(m_touch->keyMapPlayer()->mouseAimMode());
    m_x->button(1, false);
    m_x->click(3);
    QTRY_VERIFY(!m_touch->keyMapPlayer()->mouseAimMode());
    QTRY_VERIFY(m_touch->fingerPoints().isEmpty());
    const auto kinds = [&] {
        QStringList touches;
        for (const QString &line : guestLines().mid(before))
            if (line.startsWith(QLatin1String("MSB")))
                touches << line.left(5);
        return touches;
    };
    // The last finger up is the last line of all.
    QTRY_VERIFY(guestLines().mid(before).last().startsWith(QLatin1String("MSBRL:")));
    const QStringList touches = kinds();
    QVERIFY2(touches.count(QStringLiteral("MSBPR")) == touches.count(QStringLiteral("MSBRL")),
             qPrintable(guestLines().mid(before).join(QStringLiteral(" | "))));
}

void TestKeyMapPlayback::switchOffInTheMiddleOfAPress()
{
    const int before = guestLines().size();
    QVERIFY(step("press a"));
    QVERIFY(step("press d"));
    // Ctrl+1, the key-control hot key, while both are held: both fingers come up at once.
    QVERIFY(step("press Control_L"));
    QVERIFY(step("tap 1"));
    QVERIFY(step("release Control_L"));
    QTRY_VERIFY(!Global::isKeyMapEnabled());
    QVERIFY(m_overlay->isEmpty());
    QVERIFY(step("release a"));
    QVERIFY(step("release d"));
    // With the map off, "a" is an ordinary key again.
    QVERIFY(step("tap a"));
    // Fingers go in name order: "A" (the key), then "POSITION" (the pad). The release of "1" reaches
    // nothing, as its press did not; those of "a" and "d" are still the key map's.
    const QStringList expected = QStringList{down(360, 640), "MULTI:2:0:360:640:200:1000",
                                             "MULTI:2:2:360:640:260:1000", "MULTI:1:2:260:1000"} +
                                 lift(260, 1000) + QStringList{"KBDPR:30:1", "KBDRL:30:0"};
    QCOMPARE(linesAfter(before, expected.size()), expected);
    QVERIFY(m_touch->fingerPoints().isEmpty());
    QVERIFY(m_touch->heldMapKeys().isEmpty());
}

void TestKeyMapPlayback::packageChangeLiftsFingers()
{
    const int before = guestLines().size();
    QVERIFY(step("press w"));
    QTRY_COMPARE(m_touch->fingerPoints().size(), 1);
    // Another package comes to the foreground while the pad key is held.
    m_touch->on_pavix_package_changed(QStringLiteral("com.example.other"));
    QVERIFY(step("release w"));
    const QStringList expected = QStringList{down(200, 1000), move(200, 938)} + lift(200, 938);
    QCOMPARE(linesAfter(before, expected.size()), expected);
    QVERIFY(m_touch->fingerPoints().isEmpty());
    QVERIFY(currentKeyMap.isEmpty());
    QVERIFY(m_overlay->isEmpty());
}

void TestKeyMapPlayback::proportionLimits_data()
{
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<QSize>("layer");
    QTest::addColumn<bool>("loads");
    // Whether the file is a map some screen could play: one that no screen could may be replaced by a
    // download, one made for another shape is the player's and is kept.
    QTest::addColumn<bool>("playable");
    QTest::newRow("same proportions") << QRect(0, 0, 540, 960) << QSize(360, 640) << true << true;
    // 24 / 1200 - 12 / 1200 is 0.01 exactly in doubles.
    QTest::newRow("difference exactly 0.01") << QRect(0, 0, 12, 1200) << QSize(24, 1200) << true << true;
    QTest::newRow("difference 0.0101") << QRect(0, 0, 1000, 1000) << QSize(1010, 1000) << false << true;
    QTest::newRow("turned screen") << QRect(0, 0, 540, 960) << QSize(640, 360) << false << true;
    QTest::newRow("missing width (null rectangle)")
        << QRect(QPoint(0, 0), QPoint(-1, 959)) << QSize(360, 640) << false << false;
}

void TestKeyMapPlayback::proportionLimits()
{
    QFETCH(QRect, saved);
    QFETCH(QSize, layer);
    QFETCH(bool, loads);
    QFETCH(bool, playable);
    m_touch->resize(layer);
    QTRY_COMPARE(m_touch->size(), layer);
    const QString package = QStringLiteral("com.example.shape");
    writeMap(package, savedMap(), saved, true);
    m_touch->on_pavix_package_changed(package);
    QCOMPARE(!currentKeyMap.isEmpty(), loads);
    QTest::qWait(50);
    QCOMPARE(!m_overlay->isEmpty(), loads);
    // A playable file that was found but did not fit starts no download; one no screen could play may
    // be replaced by one.
    QCOMPARE(m_touch->keyMapPlayer()->keyMapFileLoaded(), playable);
}

void TestKeyMapPlayback::refusedMapClearsTheOverlay()
{
    QVERIFY(!m_overlay->isEmpty());
    const int before = guestLines().size();
    QVERIFY(step("press a"));
    QTRY_COMPARE(m_touch->fingerPoints().size(), 1);
    // The window turns: the map made for portrait no longer fits, its buttons and finger go.
    m_touch->resize(640, 360);
    m_touch->reloadKeyMap();
    QVERIFY(currentKeyMap.isEmpty());
    QVERIFY(m_overlay->isEmpty());
    QVERIFY(step("release a"));
    QCOMPARE(linesAfter(before, 5), QStringList{down(360, 640)} + lift(360, 640));
    // Back to portrait: it loads again.
    m_touch->resize(360, 640);
    m_touch->reloadKeyMap();
    QTRY_VERIFY(!m_overlay->isEmpty());
}

void TestKeyMapPlayback::mapsBeyondTheCapAreRefused_data()
{
    QTest::addColumn<int>("keys");
    QTest::addColumn<bool>("plays");
    QTest::newRow("256 buttons, the cap") << 256 << true;
    QTest::newRow("257 buttons") << 257 << false;
    QTest::newRow("20000 buttons") << 20000 << false;
}

void TestKeyMapPlayback::mapsBeyondTheCapAreRefused()
{
    // A map with more buttons than any game needs is not played (a log line says so) and its file
    // stays as it is; a map at the cap plays whole.
    QFETCH(int, keys);
    QFETCH(bool, plays);
    KeyMap map;
    for (int i = 0; i < keys; ++i)
        map.insert(QStringLiteral("K%1").arg(i), {KeyMapKey, {10 + i % 500, 10 + i % 900}});
    const QString package = QStringLiteral("com.example.many%1").arg(keys);
    m_tray.messages.clear();
    writeMap(package, map, QRect(0, 0, 540, 960), true);
    const QString path = KeyMapFile::filePath(kVm, package);
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    if (!plays)
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression(QStringLiteral("key map of %1 has %2 buttons, more than 256")
                                                    .arg(QRegularExpression::escape(package))
                                                    .arg(keys)));
    m_touch->on_pavix_package_changed(package);
    QCOMPARE(currentKeyMap.size(), plays ? keys : 0);
    if (plays)
        QTRY_COMPARE(m_overlay->buttons().size(), keys);
    QTest::qWait(50);
    QCOMPARE(m_overlay->isEmpty(), !plays);
    // A map beyond the cap is no playable file: a download may replace it (the player itself keeps it
    // byte for byte); one within the cap starts none.
    QCOMPARE(m_touch->keyMapPlayer()->keyMapFileLoaded(), plays);
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), bytes);
    // A refused map is told once, with its count; reloads (every resize of the window) tell nothing more.
    if (!plays)
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("has %1 buttons").arg(keys)));
    m_touch->keyMapPlayer()->reloadKeyMap();
    QCOMPARE(m_tray.messages.size(), plays ? 0 : 1);
    if (!plays) {
        QVERIFY2(m_tray.messages.first().contains(QString::number(keys)) &&
                     m_tray.messages.first().contains(QStringLiteral("256")),
                 qPrintable(m_tray.messages.first()));
        QVERIFY(m_touch->keyMapPlayer()->fileRefused(package));
    } else {
        QVERIFY(!m_touch->keyMapPlayer()->fileRefused(package));
    }
}

void TestKeyMapPlayback::trayEntryFollowsTheSwitch()
{
    // The tray's keyboard entry is brought up to date whenever the foreground package's switch may
    // have changed: at a package change, a switch and a save.
    m_tray.keyboardStates.clear();
    m_touch->on_pavix_package_changed(QStringLiteral("com.example.nomap"));
    QVERIFY(!m_tray.keyboardStates.isEmpty());
    QCOMPARE(m_tray.keyboardStates.last(), false);
    m_tray.keyboardStates.clear();
    m_touch->on_pavix_package_changed(kGame);
    QVERIFY(!m_tray.keyboardStates.isEmpty());
    QCOMPARE(m_tray.keyboardStates.last(), true);
    m_tray.keyboardStates.clear();
    m_touch->keyMapPlayer()->onKeyboardStatusChanged();
    QCOMPARE(m_tray.keyboardStates.last(), false);
    m_tray.keyboardStates.clear();
    m_touch->keyMapPlayer()->keyBoardSettingSave();
    QVERIFY(!m_tray.keyboardStates.isEmpty());
    QCOMPARE(m_tray.keyboardStates.last(), true);
}

// The side bar's key-mapping button shows what plays: a map refused for its size puts nothing on the
// screen, so the button shows key mapping off although the package's stored switch stays on.
void TestKeyMapPlayback::keyboardButtonFollowsARefusedMap()
{
    QWidget host;
    MenuBar bar(&host);
    // As the Android window joins them.
    connect(m_touch.get(), &AndroidTouchWidget::keyboard_status_change, &bar,
            &MenuBarBase::keyboardStatusChangedSlot);
    bar.setBarHeight(MenuBar::kNaturalHeight);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    auto *button = bar.findChild<QPushButton *>(QStringLiteral("btn_keyboard"));
    QVERIFY(button);
    QAction *action = bar.keyboardMenu()->findChild<QAction *>(QStringLiteral("action_keymap"));
    QVERIFY(action);
    const auto look = [button] { return button->grab().toImage(); };

    m_touch->on_pavix_package_changed(QStringLiteral("com.example.nomap"));
    const QImage off = look();
    m_touch->on_pavix_package_changed(kGame);
    QCOMPARE(button->property("keyMapOn").toBool(), true);
    QCOMPARE(button->toolTip(), QStringLiteral("MenuBar_Keyboard_On"));
    const QImage on = look();
    QVERIFY(on != off);

    // Switched on in its settings, but more buttons than a map may show.
    const QString package = QStringLiteral("com.example.refused");
    KeyMap map;
    for (int i = 0; i < KeyMapFile::kMaxButtons + 1; ++i)
        map.insert(QStringLiteral("K%1").arg(i), {KeyMapKey, {10 + i % 500, 10 + i % 900}});
    writeMap(package, map, QRect(0, 0, 540, 960), true);
    m_touch->on_pavix_package_changed(package);
    QVERIFY(m_touch->keyMapPlayer()->fileRefused(package));
    // The overlay would be built on the next turn of the event loop.
    QCoreApplication::processEvents();
    QVERIFY(m_overlay->isEmpty());
    QCOMPARE(button->property("keyMapOn").toBool(), false);
    QCOMPARE(button->toolTip(), QStringLiteral("MenuBar_Keyboard_Off"));
    QCOMPARE(action->text(), QStringLiteral("open keyMap"));
    QVERIFY2(look() == off, "the key-mapping button still shows key mapping on");
    // The menu's entry turns nothing; the stored switch is kept for a later map that fits.
    QSignalSpy toggled(&bar, &MenuBarBase::triggereKeyMap);
    action->trigger();
    QCOMPARE(toggled.size(), 0);
    QCOMPARE(Global::keyMapEnabledMap.value(package), true);

    // A game whose map plays shows it on again.
    m_touch->on_pavix_package_changed(kGame);
    QCOMPARE(button->property("keyMapOn").toBool(), true);
    QCOMPARE(look(), on);
}

void TestKeyMapPlayback::slidesStayOnTheScreen_data()
{
    // Swipes that start near an edge of the 360 x 640 layer (a 720 x 1280 guest) and run toward it: the
    // finger stops at the edge; every point the guest gets is on its screen.
    QTest::addColumn<int>("type");
    QTest::addColumn<QPoint>("layer");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("up from y 70") << int(KeyMapSlideUp) << QPoint(100, 70)
                                  << (QStringList{down(200, 140), move(200, 40), move(200, 0), move(200, 0),
                                                  move(200, 0)} +
                                      lift(200, 0));
    QTest::newRow("left from x 30") << int(KeyMapSlideLeft) << QPoint(30, 300)
                                    << (QStringList{down(60, 600), move(0, 600), move(0, 600), move(0, 600),
                                                    move(0, 600)} +
                                        lift(0, 600));
    QTest::newRow("down from y 560") << int(KeyMapSlideDown) << QPoint(100, 560)
                                     << (QStringList{down(200, 1120), move(200, 1220), move(200, 1278),
                                                     move(200, 1278), move(200, 1278)} +
                                         lift(200, 1278));
    QTest::newRow("right from x 300")
        << int(KeyMapSlideRight) << QPoint(300, 300)
        << (QStringList{down(600, 600), move(700, 600), move(718, 600), move(718, 600), move(718, 600)} +
            lift(718, 600));
}

void TestKeyMapPlayback::slidesStayOnTheScreen()
{
    QFETCH(int, type);
    QFETCH(QPoint, layer);
    QFETCH(QStringList, lines);
    // Saved on a 540 x 960 screen: layer points x 1.5.
    KeyMap map;
    map.insert("I", {type, layer * 3 / 2});
    const QString package = QStringLiteral("com.example.slides");
    writeMap(package, map, QRect(0, 0, 540, 960), true);
    m_touch->on_pavix_package_changed(package);
    QCOMPARE(currentKeyMap.value("I").pos, layer);
    const int before = guestLines().size();
    QVERIFY(step("tap i"));
    const QStringList got = linesAfter(before, lines.size());
    QCOMPARE(got, lines);
    for (const QString &line : got) {
        const QStringList f = line.split(QLatin1Char(':'));
        if (f.size() < 3 || !(line.startsWith("MSB") || f.size() == 5))
            continue;
        const int x = f.at(f.size() - 2).toInt();
        const int y = f.at(f.size() - 1).toInt();
        QVERIFY2(x >= 0 && x < 720 && y >= 0 && y < 1280, qPrintable(line));
    }
}

void TestKeyMapPlayback::slideDoesNotHoldTheGuiThread()
{
    // The press puts the swipe's finger down and returns: the moves follow from the event loop, 10 ms
    // apart, so the swipe takes at least 50 ms after the press however fast the machine is.
    KeyMap map;
    map.insert("I", {KeyMapSlideUp, {450, 600}}); // layer (300, 400)
    const QString package = QStringLiteral("com.example.slides");
    writeMap(package, map, QRect(0, 0, 540, 960), true);
    m_touch->on_pavix_package_changed(package);
    QVERIFY(Global::isKeyMapEnabled());
    QElapsedTimer clock;
    const QString key = QStringLiteral("I");
    KeyMapItem played;
    const int first = guestLines().size();
    clock.start();
    QVERIFY(m_touch->keyMapPlayer()->keyPress(key, &played));
    QCOMPARE(m_touch->fingerPoints(), QList<QPoint>{QPoint(600, 800)});
    QTRY_VERIFY(m_touch->fingerPoints().isEmpty());
    QVERIFY2(clock.elapsed() >= 45, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(played.type, KeyMapSlideUp);
    m_touch->keyMapPlayer()->keyRelease(key, played);
    // The first swipe's lines end with its lift; on a busy machine the guest may still be taking them.
    QVERIFY(
        waitUntil([&] { return !guestLines().mid(first).filter(QRegularExpression("^MSBRL:")).isEmpty(); },
                  TestWaits::ms(5000)));
    // A switch-off in the middle of a swipe lifts its finger and stops its moves.
    const int before = guestLines().size();
    QVERIFY(m_touch->keyMapPlayer()->keyPress(key, &played));
    m_touch->keyMapPlayer()->onKeyboardStatusChanged();
    QVERIFY(m_touch->fingerPoints().isEmpty());
    QCOMPARE(linesAfter(before, 5), (QStringList{down(600, 800)} + lift(600, 800)));
    m_touch->keyMapPlayer()->keyRelease(key, played);
    QVERIFY(m_touch->fingerPoints().isEmpty());
}

QTEST_MAIN(TestKeyMapPlayback)
#include "tst_keymapplayback.moc"

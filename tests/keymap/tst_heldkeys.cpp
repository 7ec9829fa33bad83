// What the player holds, in the real program under a real window manager (Debian's openbox, or fluxbox
// with ORV_TEST_WM=fluxbox) on an X server of this test's own, with real X input (XTest) and a key map
// playing. The proof is what the simulated guest receives and what an Android text field would make of
// it (the guest's typed.log):
// - a key held while the window loses the keyboard (a click on another window, a focus change through
//   the window manager, the boss key, a desktop switch, minimising) and let go elsewhere is released in
//   the guest: the pad's and the button's fingers come up, an unmapped key goes up, and the next click on
//   the picture is a one-finger touch; the keyboard also goes by the window manager's own keys (Alt+Tab,
//   its desktop switch), which it grabs while the key is down;
// - the left button held on the picture (a plain finger, or the fire finger in the mouse's aim mode)
//   while the window is hidden, minimised or left on another desktop: the window never hears that
//   button's release, yet the finger comes up in the guest at once, and aim mode stays on with its aim
//   finger;
// - after a switch to another desktop and back the keyboard is the Android window's again (none of its
//   companion windows keeps it), so a typed key reaches the guest and the boss key acts;
// - every press of the boss key hides or shows the window once, however quickly the presses follow one
//   another, after desktop switches and with a key or the button held;
// - the key-control hot key switches the key map every time it is pressed, and a "1" typed after it
//   arrives whole;
// - characters typed on German and French keyboards arrive in Android as themselves;
// - no release ever reaches the guest without its press.

#include "desktopprograms.h"
#include "keymapfile.h"
#include "screenfixture.h"
#include "testartefacts.h"
#include "testwaits.h"
#include "xtestinput.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>
#include <QtTest>

#include <memory>
#include <vector>

#include <signal.h>

namespace {

const QString kPackage = QStringLiteral("com.example.game");
const QString kOverlayTitle = QStringLiteral("key map overlay");

// X key codes by their places on a PC keyboard (Linux code + 8).
constexpr int kShiftL = 50;
constexpr int kControlL = 37;
constexpr int kAltL = 64;
constexpr int kAltGr = 108;
constexpr int kRow1 = 10;
constexpr int kKeyQ = 24;
constexpr int kKeyW = 25;
constexpr int kKeyJ = 44;
constexpr int kKeyK = 45;
constexpr int kKeyX = 53;
constexpr int kTab = 23;
constexpr int kRight = 114;
constexpr int kLeft = 113;

// A script of key events: X key code, positive for down, negative for up.
using Keys = QList<int>;

int count(const QStringList &lines, const QString &prefix)
{
    return static_cast<int>(std::count_if(lines.cbegin(), lines.cend(),
                                          [&](const QString &line) { return line.startsWith(prefix); }));
}

// The guest's key lines that break the pairing: releases of keys that are not down, and (with
// `heldToo`) presses still waiting for their releases.
QStringList unpaired(const QStringList &lines, bool heldToo)
{
    QList<int> down;
    QStringList wrong;
    for (const QString &line : lines) {
        const QStringList f = line.split(QLatin1Char(':'));
        if (f.size() != 3)
            continue;
        if (f.at(0) == QLatin1String("KBDPR"))
            down << f.at(1).toInt();
        else if (f.at(0) == QLatin1String("KBDRL") && !down.removeOne(f.at(1).toInt()))
            wrong << QStringLiteral("release without press: ") + line;
    }
    if (heldToo) {
        for (int code : down)
            wrong << QStringLiteral("still held: %1").arg(code);
    }
    return wrong;
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

} // namespace

class TestHeldKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void heldKeysGoUpWhenTheKeyboardGoes_data();
    void heldKeysGoUpWhenTheKeyboardGoes();
    void heldButtonLiftsWhenTheWindowHides_data();
    void heldButtonLiftsWhenTheWindowHides();
    void keyboardComesBackAfterDesktopSwitches();
    void bossKeyActsOncePerPress_data();
    void bossKeyActsOncePerPress();
    void bossKeyShowsWithTheFocusOnNoWindow();
    void bossKeyShowsWhenTheFocusLeavesNoWindowAtOnce();
    void desktopChosenRightAfterAShowStays();
    void focusHeardAfterADesktopSwitchKeepsTheDesktop_data();
    void focusHeardAfterADesktopSwitchKeepsTheDesktop();
    void keyControlSwitchesEveryTime();
    void charactersArriveAsThemselves_data();
    void charactersArriveAsThemselves();
    void noReleaseWithoutItsPress();

private:
    bool findWindows();
    // The Android window and its overlay are found, the overlay over the window (it follows the window
    // to where the window manager shows it).
    bool windowsBack();
    // For a failure message: the windows on the screen at `global`, top first, and the program's own.
    QString windowsAt(const QPoint &global);
    unsigned long activeWindow() const;
    // The top-level window that has X's input focus (0 for none or the root window).
    unsigned long keyboardWindow() const;
    QStringList linesSince(int before) const { return m_fixture->guest().inputLines().mid(before); }
    bool waitForLine(int before, const QString &prefix, int timeoutMs = 10000);
    QStringList typedSince(int before) const;
    int typedCount() const { return typedSince(0).size(); }
    int switchCount() const;
    void pressBossKey();
    // Holds the modifiers, taps `key`, lets the modifiers go (newest first).
    void chord(const QList<int> &modifiers, int key);
    // The window manager's desktop shown, and a switch to `desktop` (waited for).
    static int currentDesktop();
    static bool showDesktop(int desktop);
    // Stops the window manager (SIGSTOP) at a moment it holds no grab of the X server: held in the middle
    // of its work it may, and every client's request then waits (the test's own key presses hung so).
    // False when no such moment came.
    bool holdWindowManager();
    // How often the program has grabbed its boss key while hidden and let it go again.
    int bossKeyGrabs() const;
    int bossKeyReleases() const;
    // The window hidden (true) and shown (false) by the boss key, as the launcher app is told of it.
    int windowToggles(bool hidden) const;
    // The state every row starts from, whatever the row before left: nothing of the test's input down,
    // the first desktop shown, the Android window on it with its overlay, the keyboard given to it by the
    // window manager, and the boss key's grab let go. Empty when reached, else what is missing.
    QString bringBack();
    // Switches the keyboard layout, then types a probe until the guest gets the probe's characters in
    // that layout: the program reads keys by the new layout from then on. False when it never does.
    bool useLayout(const QString &layout);
    // The probe's characters in `layout` (the keys of Y and M on a US keyboard, neither in the key map).
    static QStringList probeCharacters(const QString &layout);
    void typeProbe();

    WindowManager m_wm;
    std::unique_ptr<XTestInput> m_x;
    std::vector<std::unique_ptr<ScreenFixture>> m_leftTrees; // trees given up, oldest first
    std::unique_ptr<ScreenFixture> m_fixture;
    std::unique_ptr<ProgramRun> m_emulator;
    std::unique_ptr<QWidget> m_other; // another program's window, as far as the emulator knows
    XTestInput::TopWindow m_android;
    QRect m_layer; // the key map's overlay, exactly over the picture
};

void TestHeldKeys::initTestCase()
{
    const QString wm = WindowManager::chosen();
    const QString missing =
        DesktopState::missing({wm, QStringLiteral("setxkbmap"), QStringLiteral("xdotool")});
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    m_x = std::make_unique<XTestInput>();
    if (m_x->capsLockOn())
        m_x->tap(QStringLiteral("Caps_Lock"));
    QCOMPARE(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")}), 0);
    // The manager keeps its settings in a home of this test's own (fluxbox writes a fresh set there).
    QVERIFY(m_wm.useOwnHome());
    QVERIFY(m_wm.start(wm));
    QVERIFY(m_wm.waitForDesktops(2));

    HeardStart start;
    start.shown = [this] {
        return m_emulator->waitForText(QStringLiteral("Android    : android ready"), 60000) &&
               waitUntil([this] { return findWindows(); }, 10000);
    };
    const QString failure = start.run(m_fixture, m_emulator, m_leftTrees);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // The map, made on a screen of the picture's size and switched on for the package: the button Q,
    // and the direction pad with W and S.
    const QSize saved(m_android.geometry.width() - 4, m_android.geometry.height() - 40);
    const int w = saved.width(), h = saved.height();
    KeyMap map;
    map.insert(QStringLiteral("Q"), {KeyMapKey, QPoint(w / 4, h / 2)});
    map.insert(QStringLiteral("POSCENTER"), {KeyMapPosCenter, QPoint(w / 2, h * 3 / 4)});
    map.insert(QStringLiteral("W"), {KeyMapPosUp, QPoint(w / 2, h * 3 / 4 - 46)});
    map.insert(QStringLiteral("S"), {KeyMapPosDown, QPoint(w / 2, h * 3 / 4 + 46)});
    // The mouse's aim and fire points (the right button switches aim mode).
    map.insert(QStringLiteral("AIM"), {KeyMapAim, QPoint(w / 2, h / 3)});
    map.insert(QStringLiteral("FIRE"), {KeyMapFire, QPoint(w * 3 / 4, h * 3 / 4)});
    const QString folder = m_fixture->tree().appDataDir() + QStringLiteral("/Halvora/keyMap/") +
                           QLatin1String(ScreenFixture::kVm);
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(KeyMapFile::write(folder + "/" + kPackage + ".json", map, QRect(QPoint(), saved), 0));
    {
        QSettings switches(folder + QStringLiteral("/setting.ini"), QSettings::IniFormat);
        switches.setValue(kPackage + QStringLiteral("/KeyboardKeyIsEnable"), true);
    }
    // The launcher reports the game in the foreground.
    QVERIFY(m_fixture->guest().reportForeground(kPackage));
    QVERIFY(m_emulator->waitForText(" ---------------> " + kPackage, 15000));
    QVERIFY2(waitUntil([this] { return windowsBack(); }, 10000),
             "the key map's overlay is not on the screen");

    // Another window beside the Android window, to click on and to give the focus to.
    m_other = std::make_unique<QWidget>();
    m_other->setWindowTitle(QStringLiteral("another program"));
    m_other->resize(300, 200);
    m_other->move(qMin(1600, m_android.geometry.right() + 60), 100);
    m_other->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_other.get()));
}

void TestHeldKeys::cleanupTestCase()
{
    m_other.reset();
    ScreenFixture::letGo(m_fixture, m_emulator, m_leftTrees);
    m_wm.stop();
}

bool TestHeldKeys::findWindows()
{
    m_android = {};
    m_layer = QRect();
    for (const XTestInput::TopWindow &w : m_x->managedWindowsOf(m_emulator->pid())) {
        if (!w.title.contains(kOverlayTitle) && w.geometry.width() > m_android.geometry.width())
            m_android = w;
    }
    for (const XTestInput::TopWindow &w : m_x->mappedWindowsOf(m_emulator->pid())) {
        if (w.title.contains(kOverlayTitle))
            m_layer = w.geometry;
    }
    return m_android.geometry.width() > 200;
}

bool TestHeldKeys::windowsBack()
{
    return findWindows() && !m_layer.isEmpty() && m_android.geometry.contains(m_layer);
}

QString TestHeldKeys::windowsAt(const QPoint &global)
{
    const XWindows::Connection x;
    if (!x.display())
        return QStringLiteral("(no display)");
    const auto text = [](const XTestInput::TopWindow &w) {
        return QStringLiteral("0x%1 \"%2\" %3,%4 %5x%6")
            .arg(w.id, 0, 16)
            .arg(w.title)
            .arg(w.geometry.x())
            .arg(w.geometry.y())
            .arg(w.geometry.width())
            .arg(w.geometry.height());
    };
    QStringList at;
    const QList<XTestInput::TopWindow> top = XWindows::mappedTopWindows(x.display());
    for (auto it = top.crbegin(); it != top.crend(); ++it)
        if (it->geometry.contains(global))
            at << text(*it);
    QStringList own;
    for (const XTestInput::TopWindow &w : m_x->mappedWindowsOf(m_emulator->pid()))
        own << text(w);
    return QStringLiteral("at %1,%2 (top first): %3; the program's windows: %4")
        .arg(global.x())
        .arg(global.y())
        .arg(at.join(QStringLiteral(", ")), own.join(QStringLiteral(", ")));
}

unsigned long TestHeldKeys::activeWindow() const
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).toULong();
}

unsigned long TestHeldKeys::keyboardWindow() const
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).toULong();
}

bool TestHeldKeys::waitForLine(int before, const QString &prefix, int timeoutMs)
{
    return waitUntil([&] { return count(linesSince(before), prefix) > 0; }, timeoutMs);
}

QStringList TestHeldKeys::typedSince(int before) const
{
    QFile log(m_fixture->guest().dir() + QStringLiteral("/typed.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QStringList texts;
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines)
        texts << line.section(QLatin1Char(' '), 1);
    return texts.mid(before);
}

int TestHeldKeys::switchCount() const
{
    const QString log = m_fixture->tree().logText();
    return log.count(QStringLiteral("key map on for ") + kPackage) +
           log.count(QStringLiteral("key map off for ") + kPackage);
}

void TestHeldKeys::pressBossKey()
{
    m_x->keyAt(kControlL, true);
    m_x->keyAt(kAltL, true);
    m_x->keyAt(kKeyX, true);
    m_x->keyAt(kKeyX, false);
    m_x->keyAt(kAltL, false);
    m_x->keyAt(kControlL, false);
}

void TestHeldKeys::chord(const QList<int> &modifiers, int key)
{
    for (int modifier : modifiers)
        m_x->keyAt(modifier, true);
    m_x->keyAt(key, true);
    m_x->keyAt(key, false);
    for (int i = modifiers.size() - 1; i >= 0; --i)
        m_x->keyAt(modifiers.at(i), false);
}

int TestHeldKeys::currentDesktop()
{
    bool ok = false;
    const int desktop = run(QStringLiteral("xdotool"), {QStringLiteral("get_desktop")}).toInt(&ok);
    return ok ? desktop : -1;
}

bool TestHeldKeys::showDesktop(int desktop)
{
    if (currentDesktop() == desktop)
        return true;
    if (QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("set_desktop"), QString::number(desktop)}) != 0)
        return false;
    return waitUntil([desktop] { return currentDesktop() == desktop; }, 5000);
}

bool TestHeldKeys::holdWindowManager()
{
    const auto wm = static_cast<pid_t>(m_wm.pid());
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (!waitUntil([&] { return processState(wm) == 'S'; }, 5000))
            return false;
        if (::kill(wm, SIGSTOP) != 0)
            return false;
        // A round trip of another client's: answered at once unless the server is grabbed.
        QProcess probe;
        probe.start(QStringLiteral("xdotool"), {QStringLiteral("get_desktop")});
        if (probe.waitForFinished(2000) && probe.exitCode() == 0)
            return true;
        probe.kill();
        probe.waitForFinished();
        ::kill(wm, SIGCONT);
        QTest::qWait(50);
    }
    return false;
}

int TestHeldKeys::bossKeyGrabs() const
{
    return m_fixture->tree().logText().count(QStringLiteral("grabbed while hidden"));
}

int TestHeldKeys::bossKeyReleases() const
{
    return m_fixture->tree().logText().count(QStringLiteral("Control    : boss key released"));
}

int TestHeldKeys::windowToggles(bool hidden) const
{
    // Launcher action 12 (the window was hidden) or 13 (shown), as its request's first bytes.
    QFile file(m_fixture->guest().dir() + QStringLiteral("/launcher.log"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray wanted = hidden ? QByteArrayLiteral(" 080c") : QByteArrayLiteral(" 080d");
    int n = 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.contains(wanted))
            ++n;
    }
    return n;
}

QString TestHeldKeys::bringBack()
{
    m_x->letGoAll();
    // No other program holds the keyboard. fluxbox grabs the whole keyboard once it has acted on one of
    // its keys, to keep the key's release from the window, and lets it go at the next release it gets:
    // keys released before it got that far (as the desktop-key rows type them) leave the grab in place,
    // and it would take the next row's keys. A Shift tapped here ends it.
    if (!waitUntil(
            [this] {
                if (m_x->keyboardState() == QLatin1String("free"))
                    return true;
                m_x->keyAt(kShiftL, true);
                m_x->keyAt(kShiftL, false);
                return false;
            },
            5000))
        return QStringLiteral("another program holds the keyboard: ") + m_x->keyboardState();
    if (!showDesktop(0))
        return QStringLiteral("the first desktop is not shown");
    if (!findWindows()) {
        // Hidden by the boss key: its grab brings it back. Minimised or sent away: the window manager does.
        if (bossKeyGrabs() > bossKeyReleases()) {
            pressBossKey();
            waitUntil([this] { return findWindows(); }, 5000);
        }
        for (const XTestInput::TopWindow &w : m_x->clientWindowsOf(m_emulator->pid())) {
            if (findWindows())
                break;
            if (w.title.contains(kOverlayTitle))
                continue;
            QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("windowactivate"), QString::number(w.id)});
            waitUntil([this] { return findWindows(); }, 3000);
        }
    }
    if (!waitUntil([this] { return windowsBack(); }, 10000))
        return QStringLiteral("the Android window and its overlay are not on the screen");
    if (!waitUntil([this] { return bossKeyGrabs() == bossKeyReleases(); }, 5000))
        return QStringLiteral("the boss key's grab is still held");
    const unsigned long android = m_android.id;
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("windowactivate"), QString::number(android)});
    if (!waitUntil([&] { return activeWindow() == android; }, 5000))
        return QStringLiteral("the window manager does not give the Android window the keyboard");
    return QString();
}

QStringList TestHeldKeys::probeCharacters(const QString &layout)
{
    if (layout == QLatin1String("de"))
        return {QStringLiteral("z"), QStringLiteral("m")};
    if (layout == QLatin1String("fr"))
        return {QStringLiteral("y"), QStringLiteral(",")};
    return {QStringLiteral("y"), QStringLiteral("m")};
}

void TestHeldKeys::typeProbe()
{
    constexpr int kKeyY = 29, kKeyM = 58;
    for (int key : {kKeyY, kKeyM}) {
        m_x->keyAt(key, true);
        m_x->keyAt(key, false);
    }
}

bool TestHeldKeys::useLayout(const QString &layout)
{
    if (QProcess::execute(QStringLiteral("setxkbmap"), {layout}) != 0)
        return false;
    const QStringList wanted = probeCharacters(layout);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < TestWaits::ms(30000)) {
        const int typed = typedCount();
        const int lines = m_fixture->guest().inputLines().size();
        typeProbe();
        // Both characters, and the probe's last release: nothing of it comes after the row's own keys.
        if (!waitUntil(
                [&] { return typedSince(typed).size() >= 2 && unpaired(linesSince(lines), true).isEmpty(); },
                10000))
            return false;
        // The characters of the layout before: the program has not taken the new one yet.
        if (typedSince(typed) == wanted)
            return true;
    }
    return false;
}

void TestHeldKeys::cleanup()
{
    // A failed row leaves the emulator's log and what the guest got for a reader.
    if (!QTest::currentTestFailed() || !m_fixture)
        return;
    const QString name = QStringLiteral("tst_heldkeys-%1-%2-%3.log")
                             .arg(WindowManager::chosen(), QLatin1String(QTest::currentTestFunction()))
                             .arg(QCoreApplication::applicationPid());
    QFile file(TestArtefacts::path(name));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(m_fixture->tree().logText().toUtf8());
        file.write("\n--- the guest's input lines ---\n");
        file.write(m_fixture->guest().inputLines().join(QLatin1Char('\n')).toUtf8());
        qWarning().noquote() << "the emulator's log and the guest's lines are in" << file.fileName();
    }
}

void TestHeldKeys::init()
{
    const QString missing = bringBack();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
}

void TestHeldKeys::heldKeysGoUpWhenTheKeyboardGoes_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("pressLine"); // what the guest gets for the press
    QTest::addColumn<QString>("releaseLine");
    QTest::addColumn<QString>("way");
    const struct
    {
        const char *name;
        int key;
        const char *press;
        const char *release;
    } keys[] = {{"pad W", kKeyW, "MSBPR:", "MSBRL:"},
                {"button Q", kKeyQ, "MSBPR:", "MSBRL:"},
                {"unmapped K", kKeyK, "KBDPR:37:1", "KBDRL:37:0"}};
    for (const char *way : {"click on another window", "focus given by the window manager", "boss key",
                            "desktop switch", "minimised", "Alt+Tab", "desktop key of the window manager",
                            "minimised and back before the program looks",
                            "desktop switch and back before the program looks"}) {
        for (const auto &k : keys)
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(k.name), QLatin1String(way))))
                << k.key << k.press << k.release << way;
    }
}

void TestHeldKeys::heldKeysGoUpWhenTheKeyboardGoes()
{
    QFETCH(int, key);
    QFETCH(QString, pressLine);
    QFETCH(QString, releaseLine);
    QFETCH(QString, way);
    QVERIFY(findWindows());
    const unsigned long other = m_other->winId();
    if (way == QLatin1String("Alt+Tab")) {
        // The other window was the last to have the focus before the Android window: Alt+Tab goes there.
        for (unsigned long window : {other, static_cast<unsigned long>(m_android.id)}) {
            QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                       {QStringLiteral("windowactivate"), QString::number(window)}),
                     0);
            QVERIFY(waitUntil([&] { return activeWindow() == window; }, 5000));
        }
    }
    m_x->focus(m_android.id);
    const int before = m_fixture->guest().inputLines().size();
    m_x->keyAt(key, true);
    QVERIFY2(waitForLine(before, pressLine), qPrintable(linesSince(before).join(QStringLiteral(" | "))));

    // The keyboard goes elsewhere while the key is down; the key is let go there.
    if (way == QLatin1String("click on another window")) {
        m_x->moveTo(m_other->geometry().center());
        m_x->click(1);
        QVERIFY2(waitUntil([&] { return activeWindow() == other; }, 5000), "the other window has no focus");
        m_x->keyAt(key, false);
    } else if (way == QLatin1String("focus given by the window manager")) {
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("windowactivate"), QString::number(other)}),
                 0);
        QVERIFY2(waitUntil([&] { return activeWindow() == other; }, 5000), "the other window has no focus");
        m_x->keyAt(key, false);
    } else if (way == QLatin1String("boss key")) {
        const QString grabbed = QStringLiteral("grabbed while hidden");
        const int grabs = m_fixture->tree().logText().count(grabbed);
        pressBossKey();
        QVERIFY2(waitUntil([&] { return !findWindows(); }, 5000), "the boss key did not hide the window");
        m_x->keyAt(key, false);
        // Hidden, the program hears its boss key through a grab of its own.
        QVERIFY(waitUntil([&] { return m_fixture->tree().logText().count(grabbed) > grabs; }, 5000));
        pressBossKey();
    } else if (way == QLatin1String("minimised")) {
        const QString android = QString::number(m_android.id);
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), android}),
                 0);
        QVERIFY2(waitUntil([&] { return !findWindows(); }, 5000), "the window was not minimised");
        m_x->keyAt(key, false);
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), android}),
                 0);
    } else if (way.endsWith(QLatin1String("and back before the program looks"))) {
        // The whole trip is over before the program reads a word of it (a busy machine): when it looks,
        // the window is shown again, the toolkit reads the window's state as it is by then, and it drops
        // a lost focus that came back at once. The window was unmapped in between all the same.
        const qint64 pid = m_emulator->pid();
        QCOMPARE(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
        auto resume = qScopeGuard([pid] { ::kill(static_cast<pid_t>(pid), SIGCONT); });
        const QString android = QString::number(m_android.id);
        const bool minimise = way.startsWith(QLatin1String("minimised"));
        if (minimise)
            QCOMPARE(
                QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), android}), 0);
        else
            QVERIFY(showDesktop(1));
        QVERIFY2(waitUntil([&] { return !findWindows(); }, 5000), "the window stayed on the screen");
        m_x->keyAt(key, false);
        if (minimise)
            QCOMPARE(
                QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), android}), 0);
        else
            QVERIFY(showDesktop(0));
        QVERIFY2(waitUntil([&] { return findWindows(); }, 5000), "the window did not come back");
    } else if (way == QLatin1String("Alt+Tab")) {
        // The manager grabs the keyboard from Tab's press on; Alt's release gives the focus to the next
        // window.
        m_x->keyAt(kAltL, true);
        m_x->keyAt(kTab, true);
        m_x->keyAt(kTab, false);
        // Alt is held while the manager cycles, as a user holds it: the guest hears the key go up then.
        QVERIFY2(waitForLine(before, releaseLine),
                 qPrintable(QStringLiteral("no release during Alt+Tab: ") + linesSince(before).join(" | ")));
        m_x->keyAt(key, false);
        m_x->keyAt(kAltL, false);
        QVERIFY2(waitUntil([&] { return activeWindow() == other; }, 5000),
                 qPrintable(QStringLiteral("Alt+Tab gave the focus to 0x%1, not to the other window 0x%2")
                                .arg(activeWindow(), 0, 16)
                                .arg(other, 0, 16)));
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("windowactivate"), QString::number(m_android.id)}),
                 0);
    } else if (way == QLatin1String("desktop key of the window manager")) {
        m_x->keyAt(kControlL, true);
        m_x->keyAt(kAltL, true);
        m_x->keyAt(kRight, true);
        m_x->keyAt(kRight, false);
        m_x->keyAt(key, false);
        m_x->keyAt(kAltL, false);
        m_x->keyAt(kControlL, false);
        QVERIFY2(waitUntil([] { return currentDesktop() == 1; }, 5000),
                 "Ctrl+Alt+Right did not switch the desktop");
        chord({kControlL, kAltL}, kLeft);
        QVERIFY(waitUntil([] { return currentDesktop() == 0; }, 5000));
    } else {
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("set_desktop"), "1"}), 0);
        QVERIFY(waitUntil(
            [] { return run(QStringLiteral("xdotool"), {QStringLiteral("get_desktop")}) == "1"; }, 5000));
        QVERIFY(waitUntil([&] { return activeWindow() != m_android.id; }, 5000));
        m_x->keyAt(key, false);
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("set_desktop"), "0"}), 0);
    }
    // The window is back (after the boss key or the desktop switch) with its overlay.
    QVERIFY2(waitUntil([this] { return windowsBack(); }, 10000),
             "the Android window and its overlay are not back");
    QVERIFY2(waitForLine(before, releaseLine),
             qPrintable(QStringLiteral("no release: ") + linesSince(before).join(QStringLiteral(" | "))));

    // The next click on the picture, where no button lies, is one finger.
    const int click = m_fixture->guest().inputLines().size();
    const QPoint picture =
        m_layer.topLeft() + QPoint(m_layer.width() * 85 / 100, m_layer.height() * 15 / 100);
    m_x->moveTo(picture);
    m_x->click(1);
    QVERIFY2(waitUntil(
                 [&] {
                     return count(linesSince(click), QStringLiteral("MSB")) +
                                count(linesSince(click), "MULTI") >
                            0;
                 },
                 10000),
             qPrintable(QStringLiteral("the click on the picture reached no guest; the windows ") +
                        windowsAt(picture)));
    const QStringList touch = linesSince(click);
    QVERIFY2(touch.first().startsWith(QLatin1String("MSBPR:")),
             qPrintable(QStringLiteral("a second finger is down: ") + touch.join(QStringLiteral(" | "))));
    QVERIFY2(waitForLine(click, QStringLiteral("MSBRL:")), qPrintable(touch.join(QStringLiteral(" | "))));
    const QStringList lines = linesSince(before);
    QVERIFY2(unpaired(lines, true).isEmpty(),
             qPrintable(unpaired(lines, true).join(QStringLiteral(", ")) + QStringLiteral(" in ") +
                        lines.join(QStringLiteral(" | "))));
    QCOMPARE(count(lines, QStringLiteral("MSBPR:")), count(lines, QStringLiteral("MSBRL:")));
}

void TestHeldKeys::heldButtonLiftsWhenTheWindowHides_data()
{
    QTest::addColumn<bool>("aimMode");
    QTest::addColumn<QString>("way");
    for (const char *way : {"boss key", "minimised", "desktop switch"}) {
        QTest::newRow(qPrintable(QStringLiteral("touch, %1").arg(QLatin1String(way)))) << false << way;
        QTest::newRow(qPrintable(QStringLiteral("fire in aim mode, %1").arg(QLatin1String(way))))
            << true << way;
    }
}

void TestHeldKeys::heldButtonLiftsWhenTheWindowHides()
{
    QFETCH(bool, aimMode);
    QFETCH(QString, way);
    QVERIFY(findWindows());
    // The boss key goes to the Android window: it has the focus, as the window manager sees it too.
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               {QStringLiteral("windowactivate"), QString::number(m_android.id)}),
             0);
    QVERIFY(waitUntil([&] { return activeWindow() == m_android.id; }, 5000));
    m_x->focus(m_android.id);
    const QPoint inPicture =
        m_layer.topLeft() + QPoint(m_layer.width() * 85 / 100, m_layer.height() * 15 / 100);
    const int start = m_fixture->guest().inputLines().size();
    bool aimOn = false;
    const auto aimOff = qScopeGuard([&] {
        if (aimOn && findWindows()) {
            m_x->moveTo(inPicture);
            m_x->click(3);
        }
    });
    if (aimMode) {
        // The right button switches aim mode on: the aim finger goes down (and the pointer to it).
        m_x->moveTo(inPicture);
        m_x->click(3);
        QVERIFY2(waitForLine(start, QStringLiteral("MSBPR:")), "aim mode put no finger down");
        aimOn = true;
    }
    // The left button goes down on the picture and stays down.
    const int pressed = m_fixture->guest().inputLines().size();
    m_x->moveTo(inPicture);
    m_x->button(1, true);
    QVERIFY2(waitForLine(pressed, QStringLiteral("MSBPR:")), qPrintable(linesSince(start).join(" | ")));
    const int held = m_fixture->guest().inputLines().size();

    // The window goes while the button is down; the button is let go elsewhere.
    const QString android = QString::number(m_android.id);
    // Hidden, the program hears its boss key through a grab of its own: the key that brings the window
    // back waits for it.
    const QString grabbed = QStringLiteral("grabbed while hidden");
    const int grabs = m_fixture->tree().logText().count(grabbed);
    const auto bossKeyHeard = [&] {
        return waitUntil([&] { return m_fixture->tree().logText().count(grabbed) > grabs; }, 5000);
    };
    // Whatever fails, the button is up and the window back for the next row.
    const auto restore = qScopeGuard([&] {
        m_x->button(1, false);
        showDesktop(0);
        if (waitUntil([this] { return findWindows(); }, 1000))
            return;
        if (way == QLatin1String("boss key") && bossKeyHeard())
            pressBossKey();
        else
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), android});
        waitUntil([this] { return windowsBack(); }, 10000);
    });
    if (way == QLatin1String("boss key")) {
        pressBossKey();
        QVERIFY2(
            waitUntil([&] { return !findWindows(); }, 5000),
            qPrintable(
                QStringLiteral("the boss key did not hide the window; the keyboard is with 0x%1 (%2), "
                               "active 0x%3, the Android window is 0x%4; the keyboard is %5")
                    .arg(run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).toULong(), 0, 16)
                    .arg(run(QStringLiteral("xdotool"),
                             {QStringLiteral("getwindowfocus"), QStringLiteral("getwindowname")}))
                    .arg(activeWindow(), 0, 16)
                    .arg(m_android.id, 0, 16)
                    .arg(m_x->keyboardState())));
    } else if (way == QLatin1String("desktop switch")) {
        QVERIFY(showDesktop(1));
        QVERIFY2(waitUntil([&] { return !findWindows(); }, 5000), "the window stayed on the desktop shown");
    } else {
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), android}),
                 0);
        QVERIFY2(waitUntil([&] { return !findWindows(); }, 5000), "the window was not minimised");
    }
    // Hidden, the finger is already up in the guest (a game does not go on firing behind the user's
    // back); in aim mode the aim finger is back down.
    const QString expected = aimMode ? QStringLiteral("MSBRL: MSBPR:") : QStringLiteral("MSBRL:");
    auto touches = [&] {
        QStringList kinds;
        for (const QString &line : linesSince(held)) {
            if (line.startsWith(QLatin1String("MSB")))
                kinds << line.left(6);
        }
        return kinds.join(QLatin1Char(' '));
    };
    QVERIFY2(waitUntil([&] { return touches() == expected; }, 5000),
             qPrintable(QStringLiteral("while hidden the guest got: ") + linesSince(held).join(" | ")));
    m_x->button(1, false);
    if (way == QLatin1String("boss key")) {
        QVERIFY2(bossKeyHeard(), "the hidden program does not hear its boss key");
        pressBossKey();
    } else if (way == QLatin1String("desktop switch"))
        QVERIFY(showDesktop(0));
    else
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), android}),
                 0);
    QVERIFY2(waitUntil([this] { return windowsBack(); }, 10000),
             "the Android window and its overlay are not back");
    // Aim mode is still on: the pointer moves the aim finger; the right button ends it.
    if (aimMode) {
        const int back = m_fixture->guest().inputLines().size();
        m_x->moveTo(inPicture + QPoint(-20, 20));
        QVERIFY2(waitForLine(back, QStringLiteral("MULTI")), "aim mode did not survive the hiding");
        m_x->click(3);
        aimOn = false;
        QVERIFY(waitForLine(back, QStringLiteral("MSBRL:")));
    }
    // Nothing more came of the lost release, and the next click is one finger that comes up.
    const int click = m_fixture->guest().inputLines().size();
    m_x->moveTo(inPicture);
    m_x->click(1);
    QVERIFY(waitForLine(click, QStringLiteral("MSBRL:")));
    const QStringList lines = linesSince(start);
    QCOMPARE(count(lines, QStringLiteral("MSBPR:")), count(lines, QStringLiteral("MSBRL:")));
    QVERIFY2(linesSince(click).first().startsWith(QLatin1String("MSBPR:")),
             qPrintable(QStringLiteral("a second finger is down: ") + linesSince(click).join(" | ")));
}

void TestHeldKeys::keyboardComesBackAfterDesktopSwitches()
{
    for (int round = 1; round <= 3; ++round) {
        const QString where = QStringLiteral("round %1: ").arg(round);
        QVERIFY(showDesktop(1));
        QVERIFY2(waitUntil([&] { return !findWindows(); }, 5000),
                 qPrintable(where +
                            QStringLiteral("the window stayed on the desktop shown: desktop %1, the "
                                           "window's %2")
                                .arg(currentDesktop())
                                .arg(run(QStringLiteral("xdotool"), {QStringLiteral("get_desktop_for_window"),
                                                                     QString::number(m_android.id)}))));
        QVERIFY(showDesktop(0));
        QVERIFY2(waitUntil([this] { return windowsBack(); }, 10000),
                 qPrintable(where + QStringLiteral("the Android window and its overlay are not back")));
        // Nobody gives the window the keyboard but the window manager and the program.
        QVERIFY2(waitUntil([&] { return keyboardWindow() == m_android.id; }, 5000),
                 qPrintable(where + QStringLiteral("the keyboard did not come back: it is with 0x%1, the "
                                                   "Android window is 0x%2")
                                        .arg(keyboardWindow(), 0, 16)
                                        .arg(m_android.id, 0, 16)));
        const int before = m_fixture->guest().inputLines().size();
        m_x->keyAt(kKeyK, true);
        m_x->keyAt(kKeyK, false);
        QVERIFY2(
            waitForLine(before, QStringLiteral("KBDRL:37:0")),
            qPrintable(where + QStringLiteral("the key did not reach the guest; the keyboard is with 0x%1, "
                                              "the Android window is 0x%2; the guest got: %3")
                                   .arg(activeWindow(), 0, 16)
                                   .arg(m_android.id, 0, 16)
                                   .arg(linesSince(before).join(QStringLiteral(" | ")))));
        QCOMPARE(linesSince(before).filter(QStringLiteral("KBD")), (QStringList{"KBDPR:37:1", "KBDRL:37:0"}));
        // The boss key hides the window and shows it again.
        const int grabs = bossKeyGrabs();
        pressBossKey();
        QVERIFY2(
            waitUntil([&] { return !findWindows(); }, 5000),
            qPrintable(where + QStringLiteral("the boss key did not hide the window; the keyboard is with "
                                              "0x%1, the Android window is 0x%2")
                                   .arg(activeWindow(), 0, 16)
                                   .arg(m_android.id, 0, 16)));
        QVERIFY(waitUntil([&] { return bossKeyGrabs() > grabs; }, 5000));
        pressBossKey();
        QVERIFY2(waitUntil([this] { return windowsBack(); }, 10000),
                 qPrintable(where + QStringLiteral("the boss key did not show the window again")));
        // Shown, it has the keyboard again (asked of the window manager, which may take a moment): the
        // manager says so, and the server's focus is on it.
        QVERIFY2(waitUntil([&] { return activeWindow() == m_android.id && keyboardWindow() == m_android.id; },
                           5000),
                 qPrintable(where + QStringLiteral("the shown window has no keyboard")));
    }
}

void TestHeldKeys::bossKeyActsOncePerPress_data()
{
    QTest::addColumn<QString>("held");
    QTest::addColumn<int>("desktopSwitches");
    QTest::newRow("after desktop switches") << QString() << 2;
    QTest::newRow("with a key held") << QStringLiteral("key") << 0;
    QTest::newRow("with the button held") << QStringLiteral("button") << 0;
    QTest::newRow("after desktop switches, with a key held") << QStringLiteral("key") << 2;
    QTest::newRow("after desktop switches, with the button held") << QStringLiteral("button") << 2;
}

void TestHeldKeys::bossKeyActsOncePerPress()
{
    QFETCH(QString, held);
    QFETCH(int, desktopSwitches);
    for (int i = 0; i < desktopSwitches; ++i) {
        QVERIFY(showDesktop(1));
        QVERIFY2(
            waitUntil([&] { return !findWindows(); }, 5000),
            qPrintable(QStringLiteral("switch %1: the window stayed on the screen; desktop %2 shown, the "
                                      "window's %3\n")
                           .arg(i + 1)
                           .arg(currentDesktop())
                           .arg(run(QStringLiteral("xdotool"), {QStringLiteral("get_desktop_for_window"),
                                                                QString::number(m_android.id)})) +
                       m_emulator->sinceRowBegan()));
        QVERIFY(showDesktop(0));
        QVERIFY(waitUntil([this] { return windowsBack(); }, 10000));
    }
    // Back on its desktop, the window gets the keyboard again (from the window manager or by itself).
    if (desktopSwitches > 0)
        QVERIFY2(
            waitUntil([&] { return keyboardWindow() == m_android.id; }, 5000),
            qPrintable(QStringLiteral("the keyboard did not come back: it is with 0x%1, the Android window "
                                      "is 0x%2")
                           .arg(keyboardWindow(), 0, 16)
                           .arg(m_android.id, 0, 16)));
    const int hides = windowToggles(true);
    const int shows = windowToggles(false);
    const auto toggles = [&] { return windowToggles(true) - hides + windowToggles(false) - shows; };
    const auto seen = [&] {
        return QStringLiteral("hidden %1 and shown %2 times; the active window is 0x%3, the X focus on 0x%4, "
                              "the Android window is 0x%5")
            .arg(windowToggles(true) - hides)
            .arg(windowToggles(false) - shows)
            .arg(activeWindow(), 0, 16)
            .arg(keyboardWindow(), 0, 16)
            .arg(m_android.id, 0, 16);
    };
    const int before = m_fixture->guest().inputLines().size();
    if (held == QLatin1String("key")) {
        m_x->keyAt(kKeyK, true);
        QVERIFY(waitForLine(before, QStringLiteral("KBDPR:37:1")));
    } else if (held == QLatin1String("button")) {
        m_x->moveTo(m_layer.topLeft() + QPoint(m_layer.width() * 85 / 100, m_layer.height() * 15 / 100));
        m_x->button(1, true);
        QVERIFY(waitForLine(before, QStringLiteral("MSBPR:")));
    }
    constexpr int kPresses = 6;
    for (int press = 1; press <= kPresses; ++press) {
        const bool hiding = press % 2 == 1;
        const int grabs = bossKeyGrabs();
        pressBossKey();
        QVERIFY2(waitUntil([&] { return toggles() >= press; }, 5000),
                 qPrintable(QStringLiteral("press %1 did nothing: ").arg(press) + seen()));
        if (hiding) {
            QVERIFY2(waitUntil([&] { return !findWindows(); }, 5000), qPrintable(seen()));
            // Hidden, the program hears the boss key through a grab of its own, made at once.
            QVERIFY2(waitUntil([&] { return bossKeyGrabs() > grabs; }, 5000), qPrintable(seen()));
        } else {
            QVERIFY2(waitUntil([this] { return windowsBack(); }, 10000), qPrintable(seen()));
            // The shown window has the keyboard again (given by the program and the window manager).
            // (The manager's word alone may be its last before the window hid; keys typed before the
            // server's focus is back go elsewhere.)
            QVERIFY2(
                waitUntil([&] { return activeWindow() == m_android.id && keyboardWindow() == m_android.id; },
                          5000),
                qPrintable(seen()));
        }
        QVERIFY2(toggles() == press, qPrintable(QStringLiteral("after press %1: ").arg(press) + seen()));
    }
    m_x->letGoAll();
    // A key typed now arrives after everything the presses did: no late act of theirs follows. It is
    // another key than the held one: a release and a press of one key in the same millisecond read as
    // the key's auto-repeat, which the program rightly does not send on, and no hand types so.
    const int marker = m_fixture->guest().inputLines().size();
    m_x->keyAt(kKeyJ, true);
    m_x->keyAt(kKeyJ, false);
    QVERIFY2(waitForLine(marker, QStringLiteral("KBDRL:36:0")), qPrintable(seen()));
    QVERIFY2(windowToggles(true) - hides == kPresses / 2 && windowToggles(false) - shows == kPresses / 2,
             qPrintable(seen()));
    QVERIFY(findWindows());
    const QStringList lines = linesSince(before);
    QVERIFY2(unpaired(lines, true).isEmpty(), qPrintable(unpaired(lines, true).join(QStringLiteral(", "))));
    QCOMPARE(count(lines, QStringLiteral("MSBPR:")), count(lines, QStringLiteral("MSBRL:")));
}

void TestHeldKeys::bossKeyShowsWithTheFocusOnNoWindow()
{
    // Hidden by the boss key, the window leaves the X focus to the window manager, which may give it to
    // no window at all (fluxbox does after some switches): then no grab takes a key, yet the boss key
    // shows the window.
    const int grabs = bossKeyGrabs();
    pressBossKey();
    QVERIFY2(waitUntil([&] { return !findWindows(); }, 5000), "the boss key did not hide the window");
    QVERIFY(waitUntil([&] { return bossKeyGrabs() > grabs; }, 5000));
    m_x->focus(0); // None
    // Openbox gives the focus to a window again at once; fluxbox leaves it with none.
    const bool onNoWindow = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).toULong() == 0;
    pressBossKey();
    QVERIFY2(waitUntil([this] { return windowsBack(); }, 10000),
             onNoWindow ? "the boss key did not show the window with the focus on no window"
                        : "the boss key did not show the window (the window manager had given the focus "
                          "to a window)");
}

// The press is made with the X focus on no window, where no grab takes it, and the focus goes to the
// root a moment later (as a window manager gives it after a switch), before the program has read the
// press: the press shows the window all the same. Three rounds, each press read late or not.
void TestHeldKeys::bossKeyShowsWhenTheFocusLeavesNoWindowAtOnce()
{
    for (int round = 1; round <= 3; ++round) {
        const QString where = QStringLiteral("round %1: ").arg(round);
        // Shown by the last round's press, the window has the keyboard again before it is hidden.
        QVERIFY2(
            waitUntil([&] { return windowsBack() && keyboardWindow() == m_android.id; }, 5000),
            qPrintable(where + QStringLiteral("the shown window did not get the keyboard: it is with 0x%1")
                                   .arg(keyboardWindow(), 0, 16)));
        const int grabs = bossKeyGrabs();
        pressBossKey();
        QVERIFY2(waitUntil([&] { return !findWindows(); }, 5000),
                 qPrintable(where + QStringLiteral("the boss key did not hide the window")));
        QVERIFY(waitUntil([&] { return bossKeyGrabs() > grabs; }, 5000));
        m_x->focus(0); // None
        m_x->keyAt(kControlL, true);
        m_x->keyAt(kAltL, true);
        m_x->keyAt(kKeyX, true);
        m_x->focus(1); // PointerRoot
        m_x->keyAt(kKeyX, false);
        m_x->keyAt(kAltL, false);
        m_x->keyAt(kControlL, false);
        QVERIFY2(waitUntil([this] { return windowsBack(); }, 10000),
                 qPrintable(where + QStringLiteral("the boss key pressed with the focus on no window did not "
                                                   "show the window")));
    }
}

// Shown by the boss key, the window is mapped by the window manager, and the user goes to another
// desktop before the program has read that its window is mapped (a busy machine): the program asks for
// nothing then that brings the old desktop back. The program reads late for sure here: the manager is
// held while the program shows the window, and the program while the manager maps it and the desktop
// changes.
void TestHeldKeys::desktopChosenRightAfterAShowStays()
{
    const int grabs = bossKeyGrabs();
    pressBossKey();
    QVERIFY2(waitUntil([&] { return !findWindows(); }, 5000), "the boss key did not hide the window");
    QVERIFY(waitUntil([&] { return bossKeyGrabs() > grabs; }, 5000));
    const auto wm = static_cast<pid_t>(m_wm.pid());
    const auto emulator = static_cast<pid_t>(m_emulator->pid());
    QVERIFY(holdWindowManager());
    auto resumeWm = qScopeGuard([wm] { ::kill(wm, SIGCONT); });
    const int releases = bossKeyReleases();
    pressBossKey();
    // The program has shown the window (its map request waits at the held manager) when it lets its
    // boss-key grab go, and has sent its requests once it waits in its event loop again.
    QVERIFY2(waitUntil([&] { return bossKeyReleases() > releases; }, 5000),
             "the boss key did not show the window");
    // (Not in the middle of a request it makes on the show: stopped between reading the window's state and
    // asking the manager, it would ask on what it read before the switch.)
    QVERIFY(stopInEventLoop(emulator));
    auto resumeEmulator = qScopeGuard([emulator] { ::kill(emulator, SIGCONT); });
    QCOMPARE(::kill(wm, SIGCONT), 0);
    resumeWm.dismiss();
    QVERIFY2(waitUntil([&] { return findWindows(); }, 5000), "the window manager did not map the window");
    // A manager that gives a new window the focus is done showing it once it has (fluxbox: a switch
    // before that is undone by its own focusing of the window). Openbox gives none to a window whose
    // program is held.
    waitUntil([&] { return activeWindow() == m_android.id && keyboardWindow() == m_android.id; }, 2000);
    QVERIFY(showDesktop(1));
    // What the program logs once it has read past the map: the focus the manager gave the window (a
    // manager may give none, openbox to a window whose program it found held), or the window found off
    // the desktop shown (logged once, and it may have been before the map, while the manager was held).
    const auto readPastTheMap = [this] {
        const QString log = m_fixture->tree().logText();
        return log.count(QStringLiteral("keyboard window: ")) +
               log.count(QStringLiteral("the window manager does not show the window"));
    };
    const int before = readPastTheMap();
    QCOMPARE(::kill(emulator, SIGCONT), 0);
    resumeEmulator.dismiss();
    // Without such a line: the program has read what was queued for it once it waits in its event loop,
    // and its timers that follow the desktop have run out a moment later.
    const auto idleAfterItsTimers = [&] {
        if (!waitUntil([&] { return waitsInEventLoop(emulator); }, 5000))
            return false;
        QTest::qWait(300);
        return waitUntil([&] { return waitsInEventLoop(emulator); }, 5000);
    };
    QVERIFY2(waitUntil([&] { return currentDesktop() != 1 || findWindows() || readPastTheMap() > before; },
                       2000) ||
                 idleAfterItsTimers(),
             qPrintable(m_emulator->sinceRowBegan()));
    // A request of the program's made on reading the map brings desktop 0 back (or, with some managers,
    // the window over to desktop 1) at once; a second is ample to see it.
    waitUntil([&] { return currentDesktop() != 1 || findWindows(); }, 1000);
    QVERIFY2(currentDesktop() == 1 && !findWindows(),
             qPrintable(QStringLiteral("desktop %1 is shown, the window on it\n").arg(currentDesktop()) +
                        m_emulator->sinceRowBegan()));
}

void TestHeldKeys::focusHeardAfterADesktopSwitchKeepsTheDesktop_data()
{
    QTest::addColumn<bool>("managerLate");
    QTest::newRow("switch done before the program reads the focus") << false;
    QTest::newRow("switch asked for before, done after the program read the focus") << true;
}

void TestHeldKeys::focusHeardAfterADesktopSwitchKeepsTheDesktop()
{
    QFETCH(bool, managerLate);
    QVERIFY(findWindows());
    // The keyboard goes to another window, and the program has heard it go.
    const auto leftCount = [this] {
        return m_fixture->tree().logText().count(QStringLiteral("the keyboard left the window"));
    };
    // (A keyboard request of the program's still under way from the row before may take it back first.)
    const int left = leftCount();
    QVERIFY2(waitUntil(
                 [&] {
                     if (keyboardWindow() != m_other->winId())
                         m_x->focus(m_other->winId());
                     return leftCount() > left && keyboardWindow() == m_other->winId();
                 },
                 10000),
             qPrintable(QStringLiteral("the program did not hear the keyboard go\n") +
                        m_emulator->sinceRowBegan()));
    // It comes back to the Android window, and the user switches to desktop 1, both before the program
    // reads that the window has the keyboard again (a busy program reads it late). A busy manager may
    // also carry the switch out only after the program has read the focus and answered it.
    const auto emulator = static_cast<pid_t>(m_emulator->pid());
    const auto wm = static_cast<pid_t>(m_wm.pid());
    QVERIFY(stopInEventLoop(emulator));
    auto resumeEmulator = qScopeGuard([emulator] { ::kill(emulator, SIGCONT); });
    m_x->focus(m_android.id);
    auto resumeWm = qScopeGuard([wm] { ::kill(wm, SIGCONT); });
    if (managerLate) {
        QVERIFY(waitUntil([&] { return activeWindow() == m_android.id; }, 5000));
        QVERIFY(holdWindowManager());
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("set_desktop"), QStringLiteral("1")}),
                 0);
    } else {
        resumeWm.dismiss();
        QVERIFY(showDesktop(1));
        QVERIFY(waitUntil([&] { return !findWindows(); }, 5000));
    }
    const auto heardCount = [this] {
        return m_fixture->tree().logText().count(QStringLiteral("keyboard window: QWidgetWindow"));
    };
    const int heard = heardCount();
    QCOMPARE(::kill(emulator, SIGCONT), 0);
    resumeEmulator.dismiss();
    QVERIFY2(
        waitUntil([&] { return heardCount() > heard || (!managerLate && currentDesktop() != 1); }, 10000),
        qPrintable(QStringLiteral("the program did not read the focus\n") + m_emulator->sinceRowBegan()));
    if (managerLate) {
        // The program's answer has gone out once it waits in its event loop again; then the manager
        // reads the switch, and the answer after it.
        QVERIFY(waitUntil([&] { return waitsInEventLoop(emulator); }, 5000));
        QCOMPARE(::kill(wm, SIGCONT), 0);
        resumeWm.dismiss();
        QVERIFY2(waitUntil([&] { return currentDesktop() == 1; }, 5000), "the manager did not switch");
    }
    // What the program asks of the window manager on reading the focus reaches it at once: a second is
    // ample to see a desktop it brings back.
    waitUntil([&] { return currentDesktop() != 1 || findWindows(); }, 1000);
    QVERIFY2(currentDesktop() == 1 && !findWindows(),
             qPrintable(QStringLiteral("desktop %1 is shown, the window on it\n").arg(currentDesktop()) +
                        m_emulator->sinceRowBegan()));
}

void TestHeldKeys::keyControlSwitchesEveryTime()
{
    QVERIFY(findWindows());
    m_x->focus(m_android.id);
    const int before = m_fixture->guest().inputLines().size();
    const int switches = switchCount();
    for (int i = 1; i <= 10; ++i) {
        m_x->keyAt(kControlL, true);
        m_x->keyAt(kRow1, true);
        m_x->keyAt(kRow1, false);
        m_x->keyAt(kControlL, false);
        QVERIFY2(waitUntil([&] { return switchCount() == switches + i; }, 5000),
                 qPrintable(QStringLiteral("press %1 of Ctrl+1 switched nothing").arg(i)));
    }
    // Ten switches: the map is on again, the notice of the last is still up.
    QVERIFY(waitUntil([this] { return windowsBack(); }, 5000));
    const int typed = typedCount();
    m_x->keyAt(kRow1, true);
    m_x->keyAt(kRow1, false);
    QVERIFY2(waitForLine(before, QStringLiteral("KBDRL:2:0")), qPrintable(linesSince(before).join(" | ")));
    const QStringList lines = linesSince(before);
    QCOMPARE(lines.filter(QStringLiteral("KBD")), (QStringList{"KBDPR:2:1", "KBDRL:2:0"}));
    QTRY_COMPARE(typedSince(typed), QStringList{QStringLiteral("1")});
}

void TestHeldKeys::charactersArriveAsThemselves_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<QString>("character");
    constexpr int kDeSharpS = 20, kDeDeadAcute = 21, kKeyE = 26;
    constexpr int kRow0 = 19, kRow5 = 14, kRow6 = 15, kRow7 = 16, kRow8 = 17;
    constexpr int kFrExclam = 61, kFrColon = 60, kFrComma = 58, kRow2 = 11;
    QTest::newRow("de / (Shift+7)") << "de" << Keys{kShiftL, kRow7, -kRow7, -kShiftL} << "/";
    QTest::newRow("de / (Shift+7), Shift let go first")
        << "de" << Keys{kShiftL, kRow7, -kShiftL, -kRow7} << "/";
    QTest::newRow("de ( (Shift+8)") << "de" << Keys{kShiftL, kRow8, -kRow8, -kShiftL} << "(";
    QTest::newRow("de & (Shift+6)") << "de" << Keys{kShiftL, kRow6, -kRow6, -kShiftL} << "&";
    QTest::newRow("de 1") << "de" << Keys{kRow1, -kRow1} << "1";
    QTest::newRow("de ! (Shift+1)") << "de" << Keys{kShiftL, kRow1, -kRow1, -kShiftL} << "!";
    QTest::newRow("de ? (Shift+sharp s)") << "de" << Keys{kShiftL, kDeSharpS, -kDeSharpS, -kShiftL} << "?";
    QTest::newRow("de @ (AltGr+Q)") << "de" << Keys{kAltGr, kKeyQ, -kKeyQ, -kAltGr} << "@";
    QTest::newRow("de \u00e9 (dead acute, e)")
        << "de" << Keys{kDeDeadAcute, -kDeDeadAcute, kKeyE, -kKeyE} << QStringLiteral("\u00e9");
    constexpr int kDeUDiaeresis = 34;
    QTest::newRow("de \u00df") << "de" << Keys{kDeSharpS, -kDeSharpS} << QStringLiteral("\u00df");
    QTest::newRow("de \u00fc") << "de" << Keys{kDeUDiaeresis, -kDeUDiaeresis} << QStringLiteral("\u00fc");
    QTest::newRow("de \u00dc (Shift+\u00fc)")
        << "de" << Keys{kShiftL, kDeUDiaeresis, -kDeUDiaeresis, -kShiftL} << QStringLiteral("\u00dc");
    QTest::newRow("fr / (Shift+:)") << "fr" << Keys{kShiftL, kFrColon, -kFrColon, -kShiftL} << "/";
    QTest::newRow("fr (") << "fr" << Keys{kRow5, -kRow5} << "(";
    QTest::newRow("fr &") << "fr" << Keys{kRow1, -kRow1} << "&";
    QTest::newRow("fr 1 (Shift+&)") << "fr" << Keys{kShiftL, kRow1, -kRow1, -kShiftL} << "1";
    QTest::newRow("fr 1 (Shift+&), Shift let go first")
        << "fr" << Keys{kShiftL, kRow1, -kShiftL, -kRow1} << "1";
    QTest::newRow("fr !") << "fr" << Keys{kFrExclam, -kFrExclam} << "!";
    QTest::newRow("fr ? (Shift+,)") << "fr" << Keys{kShiftL, kFrComma, -kFrComma, -kShiftL} << "?";
    QTest::newRow("fr @ (AltGr+\u00e0)") << "fr" << Keys{kAltGr, kRow0, -kRow0, -kAltGr} << "@";
    QTest::newRow("fr \u00e9") << "fr" << Keys{kRow2, -kRow2} << QStringLiteral("\u00e9");
}

void TestHeldKeys::charactersArriveAsThemselves()
{
    QFETCH(QString, layout);
    QFETCH(Keys, keys);
    QFETCH(QString, character);
    // The layout is back to US when the row ends, once everything typed in the row's layout has arrived
    // (a program that reads a key late reads it by the layout it has then).
    const auto backToUs = qScopeGuard([this] { QVERIFY(useLayout(QStringLiteral("us"))); });
    QVERIFY2(useLayout(layout),
             qPrintable(QStringLiteral("the program does not type by the layout ") + layout +
                        QStringLiteral(": ") + typedSince(0).mid(-6).join(" | ")));
    QVERIFY(findWindows());
    const int before = m_fixture->guest().inputLines().size();
    const int typed = typedCount();
    for (int key : keys)
        m_x->keyAt(qAbs(key), key > 0);
    // The probe after the keys: once it is typed, everything of the keys has arrived.
    typeProbe();
    const QStringList expected = QStringList{character} + probeCharacters(layout);
    QVERIFY2(waitUntil([&] { return typedSince(typed).size() >= expected.size(); }, 10000),
             qPrintable(linesSince(before).join(QStringLiteral(" | "))));
    const QString seen = typedSince(typed).join(QStringLiteral(" ")) + QStringLiteral(" from ") +
                         linesSince(before).join(QStringLiteral(" | "));
    QVERIFY2(typedSince(typed) == expected, qPrintable(seen));
    // The probe's last release follows its character.
    waitUntil([&] { return unpaired(linesSince(before), true).isEmpty(); }, 5000);
    QVERIFY2(unpaired(linesSince(before), true).isEmpty(),
             qPrintable(unpaired(linesSince(before), true).join(QStringLiteral(", ")) +
                        QStringLiteral(" in ") + seen));
}

void TestHeldKeys::noReleaseWithoutItsPress()
{
    // Over the whole run: every release the guest got followed its press.
    const QStringList lines = m_fixture->guest().inputLines();
    QVERIFY(count(lines, QStringLiteral("KBDRL:")) > 0);
    QVERIFY2(unpaired(lines, false).isEmpty(), qPrintable(unpaired(lines, false).join(QStringLiteral(", "))));
    QVERIFY2(typedSince(0).filter(QStringLiteral("# release without press")).isEmpty(),
             qPrintable(typedSince(0).join(QStringLiteral(" | "))));
}

QTEST_MAIN(TestHeldKeys)
#include "tst_heldkeys.moc"

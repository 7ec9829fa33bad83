// The real program played with German and French keyboards, under a real window manager (Debian's openbox,
// or fluxbox with ORV_TEST_WM=fluxbox) on an X server of this test's own, whose layout the test switches
// with setxkbmap. Keys are pressed by their places on the keyboard with real X input (XTest key codes);
// the proof is what the simulated guest receives:
// - every key code the guest got pressed is released again, also when a shifted character's Shift is
//   let go before its key (the key's release then means another character), and a character goes as
//   the key that types it on Android's layout;
// - mapped keys lift the finger they put down; pasted text still reaches the guest as text;
// - the key field of the key-map editor shows the key that was pressed;
// - a title given as "-title" and its value in two arguments is the Android window's title.

#include "desktopprograms.h"
#include "keylineedit.h"
#include "keymapfile.h"
#include "screenfixture.h"
#include "xtestinput.h"
#include "xwindows.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

#include <memory>
#include <vector>

#include <X11/Xlib.h>

namespace {

const QString kPackage = QStringLiteral("com.example.game");
const QString kOverlayTitle = QStringLiteral("key map overlay");
const QString kTitle = QStringLiteral("Spiel zwei");

// X key codes of the keys pressed here, by their places on a PC keyboard (Linux code + 8).
constexpr int kShiftL = 50;
constexpr int kControlL = 37;
constexpr int kRow1 = 10;     // US "1": fr "&", shifted "1"
constexpr int kRow5 = 14;     // US "5": fr "("
constexpr int kRow7 = 16;     // US "7": de "7", shifted "/"
constexpr int kRow8 = 17;     // US "8": de "8", shifted "("
constexpr int kRowMinus = 20; // US "-": de "ß"
constexpr int kKeyQ = 24;     // fr "a"
constexpr int kKeyY = 29;     // de "z"
constexpr int kKeyV = 55;

// A script of key events: X key code, positive for down, negative for up.
using Keys = QList<int>;

// The codes of the guest's key lines of one kind ("KBDPR" or "KBDRL"), in order.
QList<int> keyCodes(const QStringList &lines, const QString &kind)
{
    QList<int> codes;
    for (const QString &line : lines) {
        const QStringList f = line.split(QLatin1Char(':'));
        if (f.size() == 3 && f.at(0) == kind)
            codes << f.at(1).toInt();
    }
    return codes;
}

int count(const QStringList &lines, const QString &prefix)
{
    return static_cast<int>(std::count_if(lines.cbegin(), lines.cend(),
                                          [&](const QString &line) { return line.startsWith(prefix); }));
}

// The pressed codes that no release followed, each as often as it is still down.
QList<int> stillHeld(const QStringList &lines)
{
    QList<int> held;
    for (const QString &line : lines) {
        const QStringList f = line.split(QLatin1Char(':'));
        if (f.size() != 3)
            continue;
        if (f.at(0) == QLatin1String("KBDPR"))
            held << f.at(1).toInt();
        else if (f.at(0) == QLatin1String("KBDRL"))
            held.removeOne(f.at(1).toInt());
    }
    return held;
}

QString codesText(const QList<int> &codes)
{
    QStringList texts;
    for (int code : codes)
        texts << QString::number(code);
    return texts.join(QLatin1Char(','));
}

// The top-level window that has X's input focus (0 for none).
unsigned long focusedTopLevel()
{
    const XWindows::Connection x;
    if (!x.display())
        return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x.display(), &focus, &revert);
    return focus > PointerRoot ? XWindows::topLevelOf(x.display(), focus) : 0;
}

bool setLayout(const QString &layout)
{
    return QProcess::execute(QStringLiteral("setxkbmap"), {layout}) == 0;
}

} // namespace

class TestKeyLayouts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void titleFromTwoArguments();
    void releasesMatchPresses_data();
    void releasesMatchPresses();
    void editorFieldShowsThePressedKey_data();
    void editorFieldShowsThePressedKey();
    void mappedKeysLiftTheirFingers_data();
    void mappedKeysLiftTheirFingers();
    void pastedTextReachesTheGuest_data();
    void pastedTextReachesTheGuest();

private:
    bool findWindows();
    void play(const Keys &keys);
    // The guest's lines from `before` on, once at least `wanted` key or touch lines came after it.
    QStringList linesAfter(int before, int wanted);

    WindowManager m_wm;
    std::unique_ptr<XTestInput> m_x;
    std::vector<std::unique_ptr<ScreenFixture>> m_leftTrees; // trees given up, oldest first
    std::unique_ptr<ScreenFixture> m_fixture;
    std::unique_ptr<ProgramRun> m_emulator;
    XTestInput::TopWindow m_android;
    bool m_mapInForce = false; // the package's key map plays
};

void TestKeyLayouts::initTestCase()
{
    const QString wm = WindowManager::chosen();
    const QString missing = DesktopState::missing({wm, QStringLiteral("setxkbmap")});
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    m_x = std::make_unique<XTestInput>();
    if (m_x->capsLockOn())
        m_x->tap(QStringLiteral("Caps_Lock"));
    QVERIFY(setLayout(QStringLiteral("us")));
    QVERIFY(m_wm.start(wm));

    HeardStart start;
    // The title in the second of two arguments, as a user types it.
    start.args = QStringList{QStringLiteral("-title"), kTitle};
    start.shown = [this] {
        return m_emulator->waitForText(QStringLiteral("Android    : android ready"), 60000) && findWindows();
    };
    const QString failure = start.run(m_fixture, m_emulator, m_leftTrees);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestKeyLayouts::cleanupTestCase()
{
    ScreenFixture::letGo(m_fixture, m_emulator, m_leftTrees);
    m_wm.stop();
}

bool TestKeyLayouts::findWindows()
{
    return waitUntil(
        [this] {
            m_android = {};
            for (const XTestInput::TopWindow &w : m_x->managedWindowsOf(m_emulator->pid())) {
                if (!w.title.contains(kOverlayTitle) && w.geometry.width() > m_android.geometry.width())
                    m_android = w;
            }
            return m_android.geometry.width() > 200;
        },
        10000);
}

void TestKeyLayouts::play(const Keys &keys)
{
    m_x->focus(m_android.id);
    for (int key : keys)
        m_x->keyAt(qAbs(key), key > 0);
}

QStringList TestKeyLayouts::linesAfter(int before, int wanted)
{
    QStringList lines;
    waitUntil(
        [&] {
            lines = m_fixture->guest().inputLines().mid(before);
            return count(lines, QStringLiteral("KBD")) + count(lines, QStringLiteral("MSB")) +
                       count(lines, QStringLiteral("INPUTTEXT")) >=
                   wanted;
        },
        10000);
    return lines;
}

void TestKeyLayouts::titleFromTwoArguments()
{
    QCOMPARE(m_android.title, kTitle);
}

void TestKeyLayouts::releasesMatchPresses_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<Keys>("keys");
    // The codes the guest gets pressed, in order: the Shift key itself, then the key that types the
    // character on Android's US layout, with the guest's Shift let go (and taken again after the key
    // while the user still holds it) or added as the character needs.
    QTest::addColumn<QList<int>>("presses");
    QTest::newRow("de / (Shift+7), Shift let go first")
        << "de" << Keys{kShiftL, kRow7, -kShiftL, -kRow7} << QList<int>{42, 53};
    QTest::newRow("de / (Shift+7), the key let go first")
        << "de" << Keys{kShiftL, kRow7, -kRow7, -kShiftL} << QList<int>{42, 53, 42};
    QTest::newRow("de ( (Shift+8), Shift let go first")
        << "de" << Keys{kShiftL, kRow8, -kShiftL, -kRow8} << QList<int>{42, 10};
    // No key of Android's layout types it: it goes as text.
    QTest::newRow("de sharp s, a key of its own") << "de" << Keys{kRowMinus, -kRowMinus} << QList<int>();
    QTest::newRow("fr 1 (Shift+&), Shift let go first")
        << "fr" << Keys{kShiftL, kRow1, -kShiftL, -kRow1} << QList<int>{42, 2};
    QTest::newRow("fr &") << "fr" << Keys{kRow1, -kRow1} << QList<int>{42, 8};
    QTest::newRow("fr (") << "fr" << Keys{kRow5, -kRow5} << QList<int>{42, 10};
}

void TestKeyLayouts::releasesMatchPresses()
{
    QFETCH(QString, layout);
    QFETCH(Keys, keys);
    QFETCH(QList<int>, presses);
    QVERIFY(setLayout(layout));
    const int before = m_fixture->guest().inputLines().size();
    play(keys);
    const QStringList lines = linesAfter(before, qMax(1, 2 * presses.size()));
    const QString seen = lines.join(QStringLiteral(" | "));
    QVERIFY2(keyCodes(lines, QStringLiteral("KBDPR")) == presses, qPrintable(seen));
    QVERIFY2(stillHeld(lines).isEmpty(),
             qPrintable(QStringLiteral("left held: ") + codesText(stillHeld(lines)) + QStringLiteral(" in ") +
                        seen));
}

void TestKeyLayouts::editorFieldShowsThePressedKey_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<QString>("name");
    QTest::newRow("de z, where US has y") << "de" << Keys{kKeyY, -kKeyY} << "Z";
    QTest::newRow("de / (Shift+7)") << "de" << Keys{kShiftL, kRow7, -kShiftL, -kRow7} << "/";
    QTest::newRow("fr a, where US has q") << "fr" << Keys{kKeyQ, -kKeyQ} << "A";
    QTest::newRow("fr 1 (Shift+&)") << "fr" << Keys{kShiftL, kRow1, -kShiftL, -kRow1} << "1";
}

void TestKeyLayouts::editorFieldShowsThePressedKey()
{
    QFETCH(QString, layout);
    QFETCH(Keys, keys);
    QFETCH(QString, name);
    QVERIFY(setLayout(layout));
    // The window manager is done with the row before's field: one that reads its end late gives the
    // keyboard to another window then, after this row's field got it.
    const QString title = QStringLiteral("key field");
    const auto fields = [&] {
        QList<unsigned long> ids;
        for (const XTestInput::TopWindow &w : m_x->clientWindowsOf(QCoreApplication::applicationPid()))
            if (w.title == title)
                ids << w.id;
        return ids;
    };
    QVERIFY2(waitUntil([&] { return fields().isEmpty(); }, 5000),
             "the manager still has the row before's field");
    QWidget window;
    window.setWindowTitle(title);
    auto *edit = new KeyLineEdit(&window);
    (new QVBoxLayout(&window))->addWidget(edit);
    window.resize(200, 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY2(waitUntil([&] { return fields() == QList<unsigned long>{window.winId()}; }, 5000),
             "the manager does not list the field");
    QSignalSpy pressed(edit, &KeyLineEdit::keyPress);
    m_x->focus(window.winId());
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    for (int key : keys)
        m_x->keyAt(qAbs(key), key > 0);
    // Shift has a name of its own: a shifted character shows "Shift" first, then the character.
    QVERIFY2(
        waitUntil([&] { return edit->text() == name; }, 5000),
        qPrintable(QStringLiteral("the field shows \"%1\" after %2 presses; the keyboard is with 0x%3, the "
                                  "field is 0x%4")
                       .arg(edit->text())
                       .arg(pressed.size())
                       .arg(focusedTopLevel(), 0, 16)
                       .arg(window.winId(), 0, 16)));
    QVERIFY(!pressed.isEmpty());
    QCOMPARE(pressed.last().at(1).toString(), name);
}

void TestKeyLayouts::mappedKeysLiftTheirFingers_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<QList<int>>("presses"); // the guest's key presses besides the finger
    QTest::newRow("de z") << "de" << Keys{kKeyY, -kKeyY} << QList<int>();
    QTest::newRow("fr a") << "fr" << Keys{kKeyQ, -kKeyQ} << QList<int>();
    QTest::newRow("de / (Shift+7), Shift let go first")
        << "de" << Keys{kShiftL, kRow7, -kShiftL, -kRow7} << QList<int>{42};
    QTest::newRow("fr 1 (Shift+&), Shift let go first")
        << "fr" << Keys{kShiftL, kRow1, -kShiftL, -kRow1} << QList<int>{42};
}

void TestKeyLayouts::mappedKeysLiftTheirFingers()
{
    QFETCH(QString, layout);
    QFETCH(Keys, keys);
    QFETCH(QList<int>, presses);
    if (!m_mapInForce) {
        // The map, made on a screen of the picture's size, switched on for the package.
        const QSize saved(m_android.geometry.width() - 4, m_android.geometry.height() - 40);
        KeyMap map;
        map.insert(QStringLiteral("Z"), {KeyMapKey, QPoint(saved.width() / 4, saved.height() / 4)});
        map.insert(QStringLiteral("A"), {KeyMapKey, QPoint(saved.width() * 3 / 4, saved.height() / 4)});
        map.insert(QStringLiteral("/"), {KeyMapKey, QPoint(saved.width() / 4, saved.height() * 3 / 4)});
        map.insert(QStringLiteral("1"), {KeyMapKey, QPoint(saved.width() * 3 / 4, saved.height() * 3 / 4)});
        const QString folder = m_fixture->tree().appDataDir() + QStringLiteral("/Halvora/keyMap/") +
                               QLatin1String(ScreenFixture::kVm);
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + QLatin1Char('/') + kPackage + QStringLiteral(".json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(KeyMapFile::toJson(map, QRect(QPoint(), saved), 0));
        file.close();
        {
            QSettings switches(folder + QStringLiteral("/setting.ini"), QSettings::IniFormat);
            switches.setValue(kPackage + QStringLiteral("/KeyboardKeyIsEnable"), true);
        }
        // The launcher reports the game in the foreground.
        QVERIFY(m_fixture->guest().reportForeground(kPackage));
        QVERIFY(m_emulator->waitForText(" ---------------> " + kPackage, 15000));
        QVERIFY2(waitUntil(
                     [this] {
                         const auto windows = m_x->mappedWindowsOf(m_emulator->pid());
                         return std::any_of(
                             windows.cbegin(), windows.cend(),
                             [](const XTestInput::TopWindow &w) { return w.title.contains(kOverlayTitle); });
                     },
                     10000),
                 "the key map's overlay is not on the screen");
        m_mapInForce = true;
    }
    QVERIFY(setLayout(layout));
    const int before = m_fixture->guest().inputLines().size();
    play(keys);
    const QStringList lines = linesAfter(before, 2 + 2 * presses.size());
    const QString seen = lines.join(QStringLiteral(" | "));
    QVERIFY2(count(lines, QStringLiteral("MSBPR")) == 1, qPrintable(seen));
    QVERIFY2(count(lines, QStringLiteral("MSBRL")) == 1,
             qPrintable(QStringLiteral("the finger stays down: ") + seen));
    QVERIFY2(keyCodes(lines, QStringLiteral("KBDPR")) == presses, qPrintable(seen));
    QVERIFY2(stillHeld(lines).isEmpty(),
             qPrintable(QStringLiteral("left held: ") + codesText(stillHeld(lines)) + QStringLiteral(" in ") +
                        seen));
}

void TestKeyLayouts::pastedTextReachesTheGuest_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("text");
    QTest::newRow("de") << "de" << QStringLiteral("Gr\u00fc\u00dfe / (Stra\u00dfe)");
    QTest::newRow("fr") << "fr" << QStringLiteral("\u00e0 bient\u00f4t & (1)");
}

void TestKeyLayouts::pastedTextReachesTheGuest()
{
    QFETCH(QString, layout);
    QFETCH(QString, text);
    QVERIFY(setLayout(layout));
    QApplication::clipboard()->setText(text);
    const int before = m_fixture->guest().inputLines().size();
    play({kControlL, kKeyV, -kKeyV, -kControlL});
    const QStringList lines = linesAfter(before, 1);
    QVERIFY2(count(lines, QStringLiteral("INPUTTEXT")) == 1, qPrintable(lines.join(QStringLiteral(" | "))));
    const auto lastText = [this] {
        QFile log(m_fixture->guest().dir() + QStringLiteral("/text.log"));
        if (!log.open(QIODevice::ReadOnly))
            return QString();
        QStringList texts = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return texts.isEmpty() ? QString() : texts.last().section(QLatin1Char(' '), 1);
    };
    QTRY_COMPARE(lastText(), text);
}

QTEST_MAIN(TestKeyLayouts)
#include "tst_keylayouts.moc"

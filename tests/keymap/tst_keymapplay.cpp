// A key map made in the editor of the real program plays: real X input opens the editor from the side
// bar, drags a key and the direction pad from the palette onto the Android screen (the palette buttons
// are found on the screen by the colours of their placeholder pictures), types the key, saves, moves the
// opacity handle; then real key presses reach the simulated guest as touches at the places the buttons
// were dropped. Screenshots of the editor and of the overlay in play are kept as test artefacts.

#include "keymapfile.h"
#include "picturesonscreen.h"
#include "screenfixture.h"
#include "testartefacts.h"
#include "xtestinput.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QtTest>

#include <memory>
#include <signal.h>
#include <vector>

namespace {

const char *const kVm = ScreenFixture::kVm;
const QString kPackage = QStringLiteral("com.example.game");
const QString kOverlayTitle = QStringLiteral("key map overlay");

// Where the key-map picture `name` is drawn at its size in `image` (offset by `origin`): its centre, or a
// null point. A placed button's tip may cover a quarter of it.
QPoint findPicture(const QImage &image, const char *name, const QPoint &origin, double share = 1.0)
{
    const QImage picture = PicturesOnScreen::productPicture(QLatin1String(name));
    const QPoint at = PicturesOnScreen::findPictureIn(image, image.rect(), picture, 6, share);
    return at.isNull() ? QPoint() : origin + at;
}

using PicturesOnScreen::grabScreen;

} // namespace

class TestKeyMapPlay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void editorMapPlays();
    void mapOverTheCapIsToldAndKept();
    void dragReadLateStillDrops();

private:
    void drag(const QPoint &from, const QPoint &to);
    // Waits until the program has read the input sent so far and waits in its event loop again (a busy
    // machine may leave it behind the test's input by any time); false after 10 s.
    bool settled();
    // The package's "Opacity" in setting.ini as the program has written it (-1: none).
    int storedOpacity(const QString &package) const;
    void reportPackage(const QString &package);
    XTestInput::TopWindow openEditor();
    // The editor's top bar, where the palette's pictures and the close button are.
    static QImage paletteBar(const QRect &editorArea);
    QList<XTestInput::TopWindow> windows() const;
    XTestInput::TopWindow overlayWindow() const;
    void heldKeysAreOnePress();
    // Starts the emulator in a new install tree and waits until its guest has its connection. Install
    // trees of other test runs on this machine keep to blocks of ports of their own, but any other
    // program may take a port: when another program held the guest's input port, or connected to this
    // guest, the start is made again in another block (the trees left behind keep
    // theirs until the test ends, so the next tree cannot take the same one). False when three moves
    // did not help.
    bool startInOwnBlock();

    std::unique_ptr<ScreenFixture> m_fixture;
    std::vector<std::unique_ptr<ScreenFixture>> m_leftTrees; // oldest first
    int m_moves = 0;
    std::unique_ptr<ProgramRun> m_emulator;
    std::unique_ptr<XTestInput> m_x;
    unsigned long m_androidWindow = 0;
    QRect m_android;
    QRect m_view;
    QRect m_menu;
};

QList<XTestInput::TopWindow> TestKeyMapPlay::windows() const
{
    // The play overlay's own window is looked at apart (overlayWindow).
    QList<XTestInput::TopWindow> all = m_x->mappedWindowsOf(m_emulator->pid());
    all.erase(std::remove_if(all.begin(), all.end(),
                             [](const XTestInput::TopWindow &w) { return w.title.contains(kOverlayTitle); }),
              all.end());
    return all;
}

XTestInput::TopWindow TestKeyMapPlay::overlayWindow() const
{
    for (const XTestInput::TopWindow &w : m_x->mappedWindowsOf(m_emulator->pid())) {
        if (w.title.contains(kOverlayTitle))
            return w;
    }
    return {};
}

bool TestKeyMapPlay::settled()
{
    return waitUntil([this] { return waitsInEventLoop(m_emulator->pid()); }, 10000);
}

void TestKeyMapPlay::drag(const QPoint &from, const QPoint &to)
{
    // Each step once the program has taken the one before: the toolkit starts a drag on the first move
    // it reads with the button down and follows it in a loop of its own, and a release it reads before
    // that loop knows where the pointer is over ends the drag with no drop.
    m_x->moveTo(from);
    QTest::qWait(80);
    settled();
    m_x->button(1, true);
    QTest::qWait(80);
    settled();
    m_x->moveTo(from + QPoint(2, 1));
    QTest::qWait(60);
    settled();
    for (int i = 1; i <= 10; ++i) {
        m_x->moveTo(from + (to - from) * i / 10);
        QTest::qWait(50);
        settled();
    }
    m_x->button(1, false);
    QTest::qWait(300);
    settled();
}

int TestKeyMapPlay::storedOpacity(const QString &package) const
{
    const QString path = m_fixture->tree().appDataDir() + QStringLiteral("/Halvora/keyMap/") + kVm +
                         QStringLiteral("/setting.ini");
    if (!QFile::exists(path))
        return -1;
    QSettings settings(path, QSettings::IniFormat);
    return settings.value(package + QStringLiteral("/Opacity"), -1).toInt();
}

// The launcher reports `package` in the foreground (a PackageChanged reply file), and the program has
// taken it.
void TestKeyMapPlay::reportPackage(const QString &package)
{
    const QString taken = QStringLiteral(" ---------------> ") + package + QLatin1Char('\n');
    const int before = m_fixture->tree().logText().count(taken);
    QVERIFY(m_fixture->guest().reportForeground(package));
    QVERIFY2(waitUntil([&] { return m_fixture->tree().logText().count(taken) > before; }, 15000),
             qPrintable(m_fixture->tree().logText().right(2000)));
}

// The side bar's keyboard button (the second of its column, which shrinks in proportion on a bar shorter
// than 756 pixels) opens the editor over the picture; its window once drawn, or none, having failed the
// row with the program's log.
XTestInput::TopWindow TestKeyMapPlay::openEditor()
{
    int gap = 10;
    int button = 35;
    if (m_menu.height() < 756) {
        const int top = m_menu.height() * 460 / 756;
        gap = 10 * top / 460;
        button = static_cast<int>((top - gap) / 10.0 - gap);
    }
    const int opened = m_fixture->tree().logText().count(QStringLiteral("Android    : menuKeyboard in"));
    m_x->moveTo(m_menu.topLeft() + QPoint(18, 2 * gap + (button + gap) + button / 2));
    m_x->click(1);
    XTestInput::TopWindow editor;
    waitUntil(
        [&] {
            for (const XTestInput::TopWindow &w : windows()) {
                if (w.geometry != m_android && w.geometry != m_menu && w.geometry.width() > 300)
                    editor = w;
            }
            return editor.id != 0;
        },
        10000);
    if (!waitUntil(
            [&] {
                return m_fixture->tree().logText().count(QStringLiteral("Android    : menuKeyboard in")) >
                       opened;
            },
            5000) ||
        editor.id == 0) {
        QTest::qFail(qPrintable(QStringLiteral("the editor did not open\n") + m_emulator->sinceRowBegan()),
                     __FILE__, __LINE__);
        return {};
    }
    QTest::qWait(500); // until it has drawn
    return editor;
}

QImage TestKeyMapPlay::paletteBar(const QRect &editorArea)
{
    return grabScreen(QRect(editorArea.topLeft(), QSize(editorArea.width(), 70)));
}

void TestKeyMapPlay::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display: the input is real X input on the real window");
    m_x = std::make_unique<XTestInput>();
    if (!m_x->isValid())
        QSKIP("the X server has no XTest extension");
    if (m_x->capsLockOn())
        m_x->tap(QStringLiteral("Caps_Lock"));
    QVERIFY(startInOwnBlock());
}

bool TestKeyMapPlay::startInOwnBlock()
{
    for (;;) {
        if (!ScreenFixture::renew(m_fixture, m_emulator, m_leftTrees))
            return false;
        m_emulator = m_fixture->startEmulator();
        if (!m_emulator || !m_fixture->attachGuest(*m_emulator) ||
            !m_emulator->waitForText(QLatin1String(ScreenFixture::kShowAndroid), 30000)) {
            qWarning().noquote() << m_fixture->tree().logText().right(3000);
            return false;
        }
        QList<XTestInput::TopWindow> found;
        if (!waitUntil(
                [&] {
                    found = windows();
                    return found.size() == 2;
                },
                10000))
            return false;
        std::sort(found.begin(), found.end(),
                  [](const XTestInput::TopWindow &a, const XTestInput::TopWindow &b) {
                      return a.geometry.width() > b.geometry.width();
                  });
        m_android = found.at(0).geometry;
        m_menu = found.at(1).geometry;
        // The picture fills the area below the 36-pixel title bar, inside the 2-pixel margins.
        m_view = QRect(m_android.x() + 2, m_android.y() + 38, m_android.width() - 4, m_android.height() - 40);
        m_androidWindow = found.at(0).id;
        m_x->focus(m_androidWindow);
        // The channel stands (a guest slow to listen costs a 2 s retry).
        const ScreenFixture::InputChannel input = m_fixture->waitForInput(*m_emulator);
        if (input != ScreenFixture::InputChannel::TakenByAnother) {
            if (input == ScreenFixture::InputChannel::Silent)
                qWarning().noquote() << m_fixture->inputReport();
            return input == ScreenFixture::InputChannel::Connected;
        }
        if (++m_moves > 3)
            return false;
    }
}

void TestKeyMapPlay::init()
{
    // Every row starts with the Android window and its side bar alone on the screen: a row that failed
    // with the editor or one of its dialogs open leaves it closed (Escape closes each).
    QList<XTestInput::TopWindow> extra;
    const auto others = [&] {
        extra.clear();
        for (const XTestInput::TopWindow &w : windows()) {
            if (w.geometry != m_android && w.geometry != m_menu)
                extra << w;
        }
        return extra.isEmpty();
    };
    for (int attempt = 0; attempt < 5 && !others(); ++attempt) {
        m_x->focus(extra.last().id);
        QTest::qWait(200);
        m_x->tap(QStringLiteral("Escape"));
        waitUntil(others, 3000);
    }
    QVERIFY2(others(), qPrintable(QStringLiteral("a window of the row before stays open\n") +
                                  m_emulator->sinceRowBegan()));
    m_x->focus(m_androidWindow);
    settled();
}

void TestKeyMapPlay::cleanupTestCase()
{
    ScreenFixture::letGo(m_fixture, m_emulator, m_leftTrees);
}

void TestKeyMapPlay::editorMapPlays()
{
    // The launcher reports the game in the foreground; it has no key map.
    reportPackage(kPackage);
    if (QTest::currentTestFailed())
        return;
    const QImage beforeEditor = grabScreen(m_view);
    const XTestInput::TopWindow editor = openEditor();
    if (editor.id == 0)
        return;
    const QRect area = editor.geometry;
    QVERIFY2(qAbs(area.width() - m_view.width()) <= 2 && qAbs(area.height() - m_view.height()) <= 2,
             qPrintable(QStringLiteral("editor %1x%2, view %3x%4")
                            .arg(area.width())
                            .arg(area.height())
                            .arg(m_view.width())
                            .arg(m_view.height())));

    // Without a compositing manager the editor still shows the game it edits, darkened (black at
    // alpha 127 over it), not a black window: a bright point of the picture reads about half as bright.
    {
        const QImage underEditor = grabScreen(area);
        QPoint probe;
        for (int y = area.height() / 2; y < area.height() * 2 / 3 && probe.isNull(); y += 5)
            for (int x = area.width() / 3; x < area.width() * 2 / 3 && probe.isNull(); x += 5) {
                const QPoint global = area.topLeft() + QPoint(x, y);
                if (m_view.contains(global) &&
                    beforeEditor.pixelColor(global - m_view.topLeft()).lightness() > 80)
                    probe = global;
            }
        QVERIFY2(!probe.isNull(), "no bright point of the picture to look at");
        const QColor game = beforeEditor.pixelColor(probe - m_view.topLeft());
        const QColor seen = underEditor.pixelColor(probe - area.topLeft());
        const auto darkened = [](int c) { return c * 128 / 255; };
        QVERIFY2(qAbs(seen.red() - darkened(game.red())) <= 16 &&
                     qAbs(seen.green() - darkened(game.green())) <= 16 &&
                     qAbs(seen.blue() - darkened(game.blue())) <= 16,
                 qPrintable(QStringLiteral("the game shows %1 under the editor, %2 without it")
                                .arg(seen.name(), game.name())));
    }

    // The palette's pictures, each found by its shape in the editor's top bar.
    const QImage bar = paletteBar(area);
    const QPoint keyKind = findPicture(bar, "key_title_key", area.topLeft());
    const QPoint padKind = findPicture(bar, "key_title_position", area.topLeft());
    const QPoint fireKind = findPicture(bar, "key_title_fire", area.topLeft());
    const QPoint close = findPicture(bar, "keyboardClose", area.topLeft());
    QVERIFY2(!keyKind.isNull() && !padKind.isNull() && !fireKind.isNull() && !close.isNull(),
             "the palette's pictures are not on the screen");
    // Right to left from the right edge: close, then (after save and clear) the palette.
    QVERIFY(close.x() > fireKind.x() && fireKind.x() > keyKind.x() && keyKind.x() > padKind.x());

    const QPoint keyDrop(area.width() / 4, area.height() / 2);
    const QPoint padDrop(area.width() / 2, area.height() * 3 / 4);
    const QPoint fireDrop(area.width() * 3 / 4, area.height() / 3);
    drag(keyKind, area.topLeft() + keyDrop);
    m_x->tap(QStringLiteral("q"));
    QTest::qWait(200);
    drag(padKind, area.topLeft() + padDrop);
    drag(fireKind, area.topLeft() + fireDrop);
    const QPoint aimDrop(area.width() / 4, area.height() / 4);
    const QPoint slideDrop(area.width() * 3 / 4, area.height() * 55 / 100);
    drag(findPicture(bar, "key_title_aim", area.topLeft()), area.topLeft() + aimDrop);
    drag(findPicture(bar, "key_title_slide", area.topLeft()), area.topLeft() + slideDrop);
    m_x->tap(QStringLiteral("e"));
    QTest::qWait(300);
    settled();

    // One button of each dropped kind over the Android window, as the user sees it.
    QImage placed;
    const bool bothPlaced = waitUntil(
        [&] {
            placed = grabScreen(area);
            return !findPicture(placed, "key_operate_position", QPoint(), 0.7).isNull() &&
                   !findPicture(placed, "key_operate_fire", QPoint(), 0.7).isNull();
        },
        5000);
    const QImage editing = grabScreen(m_android.united(area));
    editing.save(TestArtefacts::path(QStringLiteral("keymap-editor-over-android.png")));
    QVERIFY2(!findPicture(placed, "key_operate_position", QPoint(), 0.7).isNull(),
             qPrintable(QStringLiteral("no direction pad on the screen\n") + m_emulator->sinceRowBegan()));
    QVERIFY2(bothPlaced, qPrintable(QStringLiteral("no fire button\n") + m_emulator->sinceRowBegan()));

    // Save: the bar's blue button left of the close button.
    const QPoint save = close - QPoint(20 + 34, 0);
    m_x->moveTo(save);
    m_x->click(1);
    const QString file =
        m_fixture->tree().appDataDir() + QStringLiteral("/Halvora/keyMap/") + kVm + "/" + kPackage + ".json";
    QVERIFY2(waitUntil([&] { return QFile::exists(file); }, 10000),
             qPrintable(m_fixture->tree().logText().right(2000)));

    // The opacity dialog follows the save: its handle dragged to the far left (0 %), then its save.
    XTestInput::TopWindow opacity;
    QVERIFY(waitUntil(
        [&] {
            for (const XTestInput::TopWindow &w : windows()) {
                if (w.geometry.size() == QSize(400, 220))
                    opacity = w;
            }
            return opacity.id != 0;
        },
        10000));
    const QRect o = opacity.geometry;
    // The slider (79, 58, 260 x 16) starts at the stored 50 of 0..99.
    const QPoint handle = o.topLeft() + QPoint(79 + 8 + (260 - 16) * 50 / 99, 66);
    // To 70 %: the handle's centre at 8 + 244 * 70 / 99 pixels into the slider. The choice is in
    // setting.ini as soon as it is made (a crash later does not lose it).
    drag(handle, o.topLeft() + QPoint(79 + 8 + 244 * 70 / 99, 66));
    QVERIFY2(waitUntil([&] { return storedOpacity(kPackage) == 70; }, 5000),
             qPrintable(QStringLiteral("stored opacity %1").arg(storedOpacity(kPackage))));
    // A press on the groove right of the handle moves it by the page step (50) to the maximum, 99:
    // applied and stored as shown.
    m_x->moveTo(o.topLeft() + QPoint(79 + 260 - 4, 66));
    m_x->click(1);
    QVERIFY2(waitUntil([&] { return storedOpacity(kPackage) == 99; }, 5000),
             qPrintable(QStringLiteral("stored opacity %1").arg(storedOpacity(kPackage))));
    // Back to 70 by the handle, for the rest of the run.
    drag(o.topLeft() + QPoint(79 + 8 + 244, 66), o.topLeft() + QPoint(79 + 8 + 244 * 70 / 99, 66));
    QVERIFY(waitUntil([&] { return storedOpacity(kPackage) == 70; }, 5000));
    QTest::qWait(300);
    m_x->moveTo(o.topLeft() + QPoint(200, 138 + 19 + 22));
    m_x->click(1);
    QVERIFY(waitUntil(
        [&] {
            for (const XTestInput::TopWindow &w : windows()) {
                if (w.geometry.size() == QSize(400, 220) || w.geometry == area)
                    return false;
            }
            return true;
        },
        10000));

    // The file: the key, the pad with its four points, the fire point, in the touch layer's pixels.
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(f.readAll()).object();
    QCOMPARE(json.value("rotation").toInt(), 0);
    KeyMapFile::Contents contents;
    f.seek(0);
    QVERIFY(KeyMapFile::parse(f.readAll(), &contents));
    QCOMPARE(contents.rect.size(), area.size());
    QCOMPARE(contents.map.value("Q"), (KeyMapItem{KeyMapKey, keyDrop}));
    QCOMPARE(contents.map.value("E"), (KeyMapItem{KeyMapSlideUp, slideDrop}));
    QCOMPARE(contents.map.value("FIRE"), (KeyMapItem{KeyMapFire, fireDrop}));
    QCOMPARE(contents.map.value("AIM"), (KeyMapItem{KeyMapAim, aimDrop}));
    QCOMPARE(contents.map.value("POSCENTER"), (KeyMapItem{KeyMapPosCenter, padDrop}));
    QCOMPARE(contents.map.value("W"), (KeyMapItem{KeyMapPosUp, padDrop - QPoint(0, 46)}));
    QCOMPARE(contents.map.value("D"), (KeyMapItem{KeyMapPosRight, padDrop + QPoint(46, 0)}));
    QCOMPARE(contents.map.size(), 9);

    // The window in play as the user sees it: the overlay's buttons over the guest's picture (drawn by
    // the render library into its own window inside the Android window), on a root-window screenshot.
    // Without a compositing manager each button shows the stored opacity's share of its picture's pixels
    // (70 %: 11 of every 16) where it was dropped, the guest's picture through the rest.
    XTestInput::TopWindow overlay;
    QVERIFY2(waitUntil(
                 [&] {
                     overlay = overlayWindow();
                     return overlay.id != 0;
                 },
                 10000),
             "the play overlay has no window on the screen");
    QCOMPARE(overlay.geometry, area);
    QImage inPlay;
    const auto shownNear = [&](const char *picture, const QPoint &drop) {
        const QPoint found = findPicture(inPlay, picture, QPoint(), 0.6);
        return !found.isNull() && (found - drop).manhattanLength() <= 12;
    };
    const bool seen = waitUntil(
        [&] {
            inPlay = grabScreen(area);
            return shownNear("key_operate_position", padDrop) && shownNear("key_operate_fire", fireDrop);
        },
        10000);
    grabScreen(m_android).save(TestArtefacts::path(QStringLiteral("keymap-window-in-play.png")));
    QVERIFY2(seen, "the overlay's buttons are not on the screen over the picture");

    // Play: q taps where the key button was dropped, w moves the pad's finger from its centre upward.
    // The keyboard goes back to the Android window, as a window manager gives it after the dialogs.
    QTest::qWait(500);
    m_x->focus(m_androidWindow);
    QTest::qWait(200);
    const double scale = m_view.width() / 720.0;
    const auto device = [&](const QPoint &p) {
        return QStringLiteral("%1:%2").arg(int(p.x() / scale)).arg(int(p.y() / scale));
    };
    int before = m_fixture->guest().inputLines().size();
    m_x->tap(QStringLiteral("q"));
    QStringList lines;
    const auto touches = [&] {
        QStringList out;
        for (const QString &line : m_fixture->guest().inputLines().mid(before)) {
            // Another program of this machine that reached this guest's port takes over its connection.
            if (line.startsWith(QLatin1String("# connected from")) &&
                line != QStringLiteral("# connected from %1").arg(m_emulator->pid()))
                return QStringList{line};
            if (line.startsWith(QLatin1String("MSB")) || line.startsWith(QLatin1String("MULTI")))
                out << line;
        }
        return out;
    };
    QVERIFY(waitUntil(
        [&] {
            lines = touches();
            return lines.size() >= 2 || (lines.size() == 1 && lines.first().startsWith('#'));
        },
        5000));
    if (lines.first().startsWith('#')) {
        // Another program took the guest's connection: the whole play again, with a guest in another block.
        qWarning().noquote() << "another program on this machine took this test's guest:" << lines.first();
        QVERIFY(startInOwnBlock());
        return editorMapPlays();
    }
    // One finger: the tap of a single touch point.
    QVERIFY2(lines.first() == "MSBPR:" + device(keyDrop),
             qPrintable(lines.join(" | ") + " expected at " + device(keyDrop)));

    before = m_fixture->guest().inputLines().size();
    m_x->key(QStringLiteral("w"), true);
    QVERIFY(waitUntil(
        [&] {
            lines = m_fixture->guest().inputLines().mid(before);
            return lines.join(' ').contains(device(padDrop));
        },
        5000));
    m_x->key(QStringLiteral("w"), false);
    QTest::qWait(300);
    heldKeysAreOnePress();
}

void TestKeyMapPlay::mapOverTheCapIsToldAndKept()
{
    // A map of 300 buttons, more than a map may show (256), for another game that is switched on.
    const QString package = QStringLiteral("com.example.many");
    KeyMap many;
    for (int i = 0; i < 300; ++i)
        many.insert(QStringLiteral("K%1").arg(i, 3, 10, QLatin1Char('0')),
                    {KeyMapKey, {10 + i % 200, 10 + i % 300}});
    const QString folder = m_fixture->tree().appDataDir() + QStringLiteral("/Halvora/keyMap/") + kVm;
    const QString file = folder + QLatin1Char('/') + package + QStringLiteral(".json");
    QVERIFY(KeyMapFile::write(file, many, QRect(QPoint(0, 0), m_view.size()), 0));
    {
        QSettings settings(folder + QStringLiteral("/setting.ini"), QSettings::IniFormat);
        settings.setValue(package + QStringLiteral("/KeyboardKeyIsEnable"), true);
    }
    QFile original(file);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();

    // The user is told, once, in the program's words (a balloon of the tray; the log keeps each).
    const auto balloons = [&] {
        return m_fixture->tree().logText().count(
            QRegularExpression(QStringLiteral("Tray       : balloon: [^\n]*300 buttons[^\n]*256")));
    };
    reportPackage(package);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(waitUntil([&] { return balloons() == 1; }, 10000),
             qPrintable(m_fixture->tree().logText().right(2000)));

    // The editor opens on an empty sheet; its Save keeps the file it never loaded and says so.
    const XTestInput::TopWindow editor = openEditor();
    if (editor.id == 0)
        return;
    const QRect area = editor.geometry;
    const QImage bar = paletteBar(area);
    const QPoint close = findPicture(bar, "keyboardClose", area.topLeft());
    QVERIFY2(!close.isNull(), "the editor's close button is not on the screen");
    m_x->moveTo(close - QPoint(20 + 34, 0));
    m_x->click(1);
    const auto windowOfSize = [&](const QSize &size) {
        XTestInput::TopWindow found;
        waitUntil(
            [&] {
                for (const XTestInput::TopWindow &w : windows()) {
                    if (w.geometry.size() == size)
                        found = w;
                }
                return found.id != 0;
            },
            10000);
        return found;
    };
    // The message (the common dialog, 414 x 180), closed by its close button.
    const XTestInput::TopWindow message = windowOfSize(QSize(414, 180));
    QVERIFY2(message.id != 0, qPrintable(m_fixture->tree().logText().right(2000)));
    m_x->moveTo(message.geometry.topLeft() + QPoint(397, 16));
    m_x->click(1);
    // The opacity dialog that follows every save, closed by its save button.
    const XTestInput::TopWindow opacity = windowOfSize(QSize(400, 220));
    QVERIFY(opacity.id != 0);
    m_x->moveTo(opacity.geometry.topLeft() + QPoint(200, 138 + 19 + 22));
    m_x->click(1);
    QVERIFY(waitUntil(
        [&] {
            for (const XTestInput::TopWindow &w : windows()) {
                if (w.geometry.size() == QSize(400, 220) || w.geometry.size() == QSize(414, 180) ||
                    w.geometry == area)
                    return false;
            }
            return true;
        },
        10000));

    // The package again in the foreground loads the file again: no second notice.
    reportPackage(QStringLiteral("com.example.other"));
    reportPackage(package);
    QVERIFY(m_emulator->waitForText(QStringLiteral("key map of ") + package + " has 300 buttons", 5000));
    QTest::qWait(200);
    QCOMPARE(balloons(), 1);
    QFile after(file);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), bytes);
}

void TestKeyMapPlay::heldKeysAreOnePress()
{
    // Each kind of key held 1.5 s (long past the X server's auto-repeat delay) sends what one quick tap
    // of it sends: one press and one release at the guest, however many release and press pairs the
    // auto-repeat made meanwhile.
    const auto inputLines = [this](int from) {
        QStringList out;
        for (const QString &line : m_fixture->guest().inputLines().mid(from)) {
            if (line.startsWith(QLatin1String("KBD")) || line.startsWith(QLatin1String("MS")) ||
                line.startsWith(QLatin1String("SENSOR")))
                out << line;
        }
        return out;
    };
    const struct
    {
        const char *kind;
        const char *keysym;
    } kinds[] = {{"plain key", "z"},
                 {"mapped key", "q"},
                 {"direction pad", "w"},
                 {"slide", "e"},
                 {"hot key (back)", "Escape"}};
    for (const auto &kind : kinds) {
        const QString keysym = QLatin1String(kind.keysym);
        int before = m_fixture->guest().inputLines().size();
        m_x->tap(keysym);
        QStringList tapped;
        QVERIFY2(waitUntil(
                     [&] {
                         tapped = inputLines(before);
                         return tapped.join(' ').contains(QLatin1String("RL"));
                     },
                     5000),
                 qPrintable(QStringLiteral("%1: a tap sent %2").arg(kind.kind, tapped.join(" | "))));
        QTest::qWait(500);
        tapped = inputLines(before);

        before = m_fixture->guest().inputLines().size();
        m_x->key(keysym, true);
        QTest::qWait(1500);
        m_x->key(keysym, false);
        QStringList held;
        waitUntil(
            [&] {
                held = inputLines(before);
                return held.size() >= tapped.size() && held.join(' ').contains(QLatin1String("RL"));
            },
            5000);
        QTest::qWait(500);
        held = inputLines(before);
        QVERIFY2(held == tapped, qPrintable(QStringLiteral("%1 held 1.5 s sent %2; a tap sends %3")
                                                .arg(kind.kind, held.join(" | "), tapped.join(" | "))));
    }
}

// A drag from the palette that the program reads only once it is over (a busy machine) still drops
// where it ended: the toolkit hands over the moves made meanwhile as one, far from the palette.
void TestKeyMapPlay::dragReadLateStillDrops()
{
    reportPackage(QStringLiteral("com.example.dragged"));
    if (QTest::currentTestFailed())
        return;
    const XTestInput::TopWindow editor = openEditor();
    if (editor.id == 0)
        return;
    const QRect area = editor.geometry;
    const QImage bar = paletteBar(area);
    const QPoint fireKind = findPicture(bar, "key_title_fire", area.topLeft());
    QVERIFY2(!fireKind.isNull(), "the palette's fire button is not on the screen");
    const QPoint fireDrop(area.width() / 2, area.height() / 2);
    const QImage before = grabScreen(area);
    QVERIFY2(findPicture(before, "key_operate_fire", QPoint(), 0.7).isNull(),
             "a fire button is there already");

    m_x->moveTo(fireKind);
    QVERIFY(settled());
    const auto emulator = static_cast<pid_t>(m_emulator->pid());
    QVERIFY(stopInEventLoop(emulator));
    auto resume = qScopeGuard([emulator] { ::kill(emulator, SIGCONT); });
    m_x->button(1, true);
    for (int i = 1; i <= 10; ++i)
        m_x->moveTo(fireKind + (area.topLeft() + fireDrop - fireKind) * i / 10);
    m_x->button(1, false);
    QCOMPARE(::kill(emulator, SIGCONT), 0);
    resume.dismiss();

    QImage placed;
    const bool shown = waitUntil(
        [&] {
            placed = grabScreen(area);
            const QPoint found = findPicture(placed, "key_operate_fire", QPoint(), 0.7);
            return !found.isNull() && (found - fireDrop).manhattanLength() <= 12;
        },
        5000);
    placed.save(TestArtefacts::path(QStringLiteral("keymap-editor-drag-read-late.png")));
    QVERIFY2(shown, qPrintable(QStringLiteral("no fire button where the drag ended\n") +
                               m_emulator->sinceRowBegan()));
}

QTEST_MAIN(TestKeyMapPlay)
#include "tst_keymapplay.moc"

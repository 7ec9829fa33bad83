// A key map playing in the real program on a desktop as players have it: under a real window manager
// (Debian's openbox) on an X server of this test's own, without a compositing manager, or with xcompmgr
// running from the start (ORV_TEST_XCOMPMGR=1, the second CTest entry). Real X input (XTest) on the real
// windows; the proof is what the simulated guest receives, the manager's stacking and the root window's
// pixels:
// - the play overlay takes no input: clicks on a button's picture and beside it reach the guest; no
//   window manager manages or frames it and its input shape is empty;
// - with keep-on-top on, the buttons stay above the picture across a boss-key hide and show and
//   clicks on the title bar, and the key-map editor opens above the pinned window and can be closed;
// - another program's window raised over the Android window covers the buttons with the picture;
// - a compositing manager stopping or starting while the map shows: the picture stays drawn beside
//   the buttons and the buttons follow the opacity setting;
// - a boss key held 1.5 s hides (or shows) the window once.

#include "desktopprograms.h"
#include "keymapfile.h"
#include "picturesonscreen.h"
#include "screenfixture.h"
#include "testartefacts.h"
#include "xtestinput.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStyleHints>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <memory>
#include <vector>

namespace {

using namespace PicturesOnScreen;
using namespace XWindows;

const QString kPackage = QStringLiteral("com.example.game");
const QString kOverlayTitle = QStringLiteral("key map overlay");
// The guest's launcher picture where no button lies.
const QRgb kGuestBlue = 0xff1e88e5;
// The overlay's opacity stored for the package, in percent.
constexpr int kOpacity = 60;

// Of the 4x4 pixels from `global` on, how many are near `colour`. Without a compositing manager the
// overlay shows its opacity as that share of each button's pixels, in a pattern that repeats every four
// pixels, so a 4x4 block holds every step of it once.
int pixelsNear(const QPoint &global, QRgb colour, int tolerance)
{
    const QImage shot = grabScreen(QRect(global, QSize(4, 4)));
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            count += near(shot.pixel(x, y) | 0xff000000, colour, tolerance) ? 1 : 0;
    return count;
}

// The window manager's stacking of the clients, bottom first: each window's title or id, marked when
// it is kept above or transient for another window.
QString stackingText(Display *display)
{
    QStringList names;
    for (unsigned long id : listProperty(display, DefaultRootWindow(display), "_NET_CLIENT_LIST_STACKING")) {
        QString name = nameOf(display, id);
        if (name.isEmpty())
            name = QStringLiteral("0x") + QString::number(id, 16);
        if (hasState(display, id, "_NET_WM_STATE_ABOVE"))
            name += QStringLiteral(" [above]");
        Window parent = 0;
        if (XGetTransientForHint(display, id, &parent))
            name += QStringLiteral(" [transient for 0x%1]").arg(parent, 0, 16);
        names << name;
    }
    return names.join(QStringLiteral(" < "));
}

// The windows under the pointer, from the root down (each with its id, title and place): the one that
// takes a click is the deepest whose input shape holds the point.
QString windowsUnderPointer(Display *display)
{
    QStringList chain;
    const XErrorHandler previous = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    Window window = DefaultRootWindow(display);
    for (int depth = 0; window && depth < 16; ++depth) {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &mask))
            break;
        XWindowAttributes a;
        QString text = QStringLiteral("0x%1").arg(window, 0, 16);
        if (XGetWindowAttributes(display, window, &a))
            text += QStringLiteral(" %1x%2+%3+%4%5")
                        .arg(a.width)
                        .arg(a.height)
                        .arg(a.x)
                        .arg(a.y)
                        .arg(a.override_redirect ? QStringLiteral(" override-redirect") : QString());
        const QString name = nameOf(display, window);
        if (!name.isEmpty())
            text += QStringLiteral(" \"%1\"").arg(name);
        chain << text;
        window = child;
    }
    XSetErrorHandler(previous);
    return chain.join(QStringLiteral(" > "));
}

QString colour(QRgb c)
{
    return QColor(c).name();
}

QImage picture(const char *name)
{
    return productPicture(QLatin1String(name));
}

// A window of another program, in one plain colour.
class PlainWindow : public QRasterWindow
{
public:
    explicit PlainWindow(QColor colour) : m_colour(colour) {}

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), m_colour); }

private:
    QColor m_colour;
};

} // namespace

class TestKeyMapDesktop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void overlayTakesNoInput();
    void clicksReachTheGuest_data();
    void clicksReachTheGuest();
    void pinnedWindowKeepsButtonsAbove();
    void editorOpensAbovePinnedWindow();
    void windowAboveCoversButtons();
    void compositorComesAndGoes();
    void heldBossKeyActsOnce();

private:
    bool startCompositor();
    void stopCompositor();
    // Finds the Android window and its side bar, waiting up to `timeoutMs` for them to be mapped.
    bool findWindows(int timeoutMs = 8000);
    unsigned long overlayId();
    QPoint global(const QPoint &layerPoint) const;
    // The overlay shows its buttons above the picture: it is stacked above the Android window's frame and
    // the pad's middle does not show the guest's plain picture. `why` says what is not so.
    bool buttonsSeen(QString *why);
    QPoint titleButton(const char *picture);
    void clickAt(const QPoint &p);
    void pressBossKey();
    void holdBossKey();
    int logCount(const QString &text) const;
    // Keep-on-top on (until the returned guard goes).
    bool pin();
    void unpin();

    Display *m_display = nullptr;
    WindowManager m_wm;
    CompositingManager m_compositor;
    std::unique_ptr<XTestInput> m_x;
    std::vector<std::unique_ptr<ScreenFixture>> m_leftTrees; // trees given up, oldest first
    std::unique_ptr<ScreenFixture> m_fixture;
    std::unique_ptr<ProgramRun> m_emulator;
    unsigned long m_android = 0;
    QRect m_androidRect;
    QRect m_menu;
    QRect m_layer; // the overlay's window: the touch layer's rectangle on the screen
    QSize m_saved; // the screen the map was made on
    // In pixels of the saved map: the buttons' centres, a point beside them that is clicked, and one where
    // nothing is ever clicked (the guest marks its last touch on its picture).
    QPoint m_key, m_fire, m_pad, m_beside, m_clear;
    QRgb m_padColour = 0;
};

bool TestKeyMapDesktop::startCompositor()
{
    return m_compositor.start();
}

void TestKeyMapDesktop::stopCompositor()
{
    m_compositor.stop();
}

void TestKeyMapDesktop::initTestCase()
{
    const bool composited = qEnvironmentVariableIntValue("ORV_TEST_XCOMPMGR") == 1;
    const QString missing = DesktopState::missing({QStringLiteral("openbox"), QStringLiteral("xcompmgr")});
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    m_x = std::make_unique<XTestInput>();
    if (m_x->capsLockOn())
        m_x->tap(QStringLiteral("Caps_Lock"));
    m_display = XOpenDisplay(nullptr);
    QVERIFY(m_display);
    QVERIFY2(!DesktopState::compositorRuns(m_display), "another compositing manager runs on this display");
    QVERIFY(m_wm.start(QStringLiteral("openbox")));
    if (composited)
        QVERIFY(startCompositor());

    HeardStart start;
    start.shown = [this] {
        return m_emulator->waitForText(QStringLiteral("Android    : android ready"), 60000) && findWindows();
    };
    const QString failure = start.run(m_fixture, m_emulator, m_leftTrees);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // The map, made on a screen of the picture's size: a key, the fire point and the direction pad,
    // switched on for the package at 60 %.
    m_saved = QSize(m_androidRect.width() - 4, m_androidRect.height() - 40);
    const int w = m_saved.width(), h = m_saved.height();
    m_key = QPoint(w / 4, h / 2);
    m_fire = QPoint(w * 3 / 4, h / 3);
    m_pad = QPoint(w / 2, h * 3 / 4);
    m_beside = QPoint(w * 3 / 4, h * 6 / 10);
    m_clear = QPoint(w * 85 / 100, h * 92 / 100);
    KeyMap map;
    map.insert(QStringLiteral("Q"), {KeyMapKey, m_key});
    map.insert(QStringLiteral("FIRE"), {KeyMapFire, m_fire});
    map.insert(QStringLiteral("POSCENTER"), {KeyMapPosCenter, m_pad});
    map.insert(QStringLiteral("W"), {KeyMapPosUp, m_pad - QPoint(0, 46)});
    map.insert(QStringLiteral("S"), {KeyMapPosDown, m_pad + QPoint(0, 46)});
    const QString folder = m_fixture->tree().appDataDir() + QStringLiteral("/Halvora/keyMap/") +
                           QLatin1String(ScreenFixture::kVm);
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(KeyMapFile::write(folder + "/" + kPackage + ".json", map, QRect(QPoint(), m_saved), 0));
    {
        QSettings switches(folder + QStringLiteral("/setting.ini"), QSettings::IniFormat);
        switches.setValue(kPackage + QStringLiteral("/KeyboardKeyIsEnable"), true);
        switches.setValue(kPackage + QStringLiteral("/Opacity"), kOpacity);
    }
    const QImage pad = picture("key_operate_position");
    m_padColour = pad.pixel(pad.width() / 2, pad.height() / 2) | 0xff000000;
    QCOMPARE(qAlpha(pad.pixel(pad.width() / 2, pad.height() / 2)), 255);

    // The launcher reports the game in the foreground.
    QVERIFY(m_fixture->guest().reportForeground(kPackage));
    QVERIFY2(m_emulator->waitForText(" ---------------> " + kPackage, 15000),
             qPrintable(m_fixture->tree().logText().right(2000)));
    QVERIFY2(waitUntil([&] { return overlayId() != 0; }, 10000), "the play overlay is not on the screen");
    QString why;
    const bool seen = waitUntil([&] { return buttonsSeen(&why); }, 10000);
    grabScreen(m_androidRect)
        .save(TestArtefacts::path(composited ? QStringLiteral("keymap-desktop-composited.png")
                                             : QStringLiteral("keymap-desktop.png")));
    QVERIFY2(seen, qPrintable(why));
}

void TestKeyMapDesktop::cleanupTestCase()
{
    ScreenFixture::letGo(m_fixture, m_emulator, m_leftTrees);
    stopCompositor();
    m_wm.stop();
    if (m_display)
        XCloseDisplay(m_display);
}

bool TestKeyMapDesktop::findWindows(int timeoutMs)
{
    return waitUntil(
        [&] {
            m_android = 0;
            m_menu = QRect();
            for (const XTestInput::TopWindow &w : m_x->clientWindowsOf(m_emulator->pid())) {
                if (w.geometry.width() == 40 && w.geometry.height() > 100 && w.viewable) {
                    m_menu = w.geometry;
                } else if (w.viewable && w.geometry.width() > 200 && w.geometry.height() > 300 &&
                           w.geometry.height() > w.geometry.width() &&
                           !nameOf(m_display, w.id).contains(kOverlayTitle)) {
                    m_android = w.id;
                    m_androidRect = w.geometry;
                }
            }
            return m_android != 0 && !m_menu.isNull();
        },
        timeoutMs);
}

unsigned long TestKeyMapDesktop::overlayId()
{
    for (const XTestInput::TopWindow &w : m_x->mappedWindowsOf(m_emulator->pid()))
        if (w.title.contains(kOverlayTitle)) {
            m_layer = w.geometry;
            return w.id;
        }
    // A window manager's client, when one manages it.
    for (const XTestInput::TopWindow &w : m_x->clientWindowsOf(m_emulator->pid())) {
        if (w.viewable && nameOf(m_display, w.id).contains(kOverlayTitle)) {
            m_layer = w.geometry;
            return w.id;
        }
    }
    return 0;
}

QPoint TestKeyMapDesktop::global(const QPoint &layerPoint) const
{
    const double s = double(m_layer.width()) / m_saved.width();
    return m_layer.topLeft() + QPoint(int(layerPoint.x() * s), int(layerPoint.y() * s));
}

bool TestKeyMapDesktop::buttonsSeen(QString *why)
{
    const unsigned long overlay = overlayId();
    if (!overlay || !findWindows()) {
        *why = QStringLiteral("the overlay or the Android window is not mapped");
        return false;
    }
    const QList<unsigned long> order = rootStacking(m_display);
    const int frameAt = order.indexOf(topLevelOf(m_display, m_android));
    if (order.indexOf(topLevelOf(m_display, overlay)) < frameAt) {
        *why = QStringLiteral("the overlay is stacked under the Android window: ") + stackingText(m_display);
        return false;
    }
    const QRgb pad = seenAt(global(m_pad));
    const QRgb beside = seenAt(global(m_clear));
    if (pixelsNear(global(m_pad), kGuestBlue, 10) == 16 || !near(beside, kGuestBlue, 3)) {
        *why = QStringLiteral("on the screen the pad's middle is %1, beside the buttons %2")
                   .arg(colour(pad), colour(beside));
        return false;
    }
    return true;
}

QPoint TestKeyMapDesktop::titleButton(const char *name)
{
    if (!findWindows())
        return QPoint();
    // Away from the bar, so that no button shows its hover picture.
    m_x->moveTo(m_androidRect.center());
    return waitForTitleButton(m_androidRect, picture(name), 3000);
}

void TestKeyMapDesktop::clickAt(const QPoint &p)
{
    m_x->moveTo(p);
    QTest::qWait(100);
    m_x->click(1);
}

void TestKeyMapDesktop::pressBossKey()
{
    m_x->key(QStringLiteral("Control_L"), true);
    m_x->key(QStringLiteral("Alt_L"), true);
    m_x->tap(QStringLiteral("x"));
    m_x->key(QStringLiteral("Alt_L"), false);
    m_x->key(QStringLiteral("Control_L"), false);
}

void TestKeyMapDesktop::holdBossKey()
{
    // Held well past the server's auto-repeat delay (660 ms in Xvfb), as a player keeps it down.
    m_x->key(QStringLiteral("Control_L"), true);
    m_x->key(QStringLiteral("Alt_L"), true);
    m_x->key(QStringLiteral("x"), true);
    QTest::qWait(1500);
    m_x->key(QStringLiteral("x"), false);
    m_x->key(QStringLiteral("Alt_L"), false);
    m_x->key(QStringLiteral("Control_L"), false);
}

int TestKeyMapDesktop::logCount(const QString &text) const
{
    return m_fixture->tree().logText().count(text);
}

void TestKeyMapDesktop::overlayTakesNoInput()
{
    const unsigned long overlay = overlayId();
    QVERIFY(overlay);
    // No window manager manages or frames it: it is a child of the root, override-redirect, not a client.
    QVERIFY(!listProperty(m_display, DefaultRootWindow(m_display), "_NET_CLIENT_LIST").contains(overlay));
    QCOMPARE(topLevelOf(m_display, overlay), overlay);
    XWindowAttributes attributes;
    QVERIFY(XGetWindowAttributes(m_display, overlay, &attributes));
    QVERIFY(attributes.override_redirect);
    // Its input shape is empty: no pixel of it takes the pointer.
    int count = -1, ordering = 0;
    XRectangle *rects = XShapeGetRectangles(m_display, overlay, ShapeInput, &count, &ordering);
    if (rects)
        XFree(rects);
    QCOMPARE(count, 0);
}

void TestKeyMapDesktop::clicksReachTheGuest_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("on the key button") << QStringLiteral("key");
    QTest::newRow("on the fire button") << QStringLiteral("fire");
    QTest::newRow("on the pad's picture") << QStringLiteral("pad");
    QTest::newRow("beside the buttons") << QStringLiteral("beside");
}

// A click anywhere over the picture is a touch at that point of the guest's screen, the buttons' pictures
// included.
void TestKeyMapDesktop::clicksReachTheGuest()
{
    QFETCH(QString, where);
    // On the pad's ring below its middle, where its picture is opaque: the middle itself stays unmarked
    // for the pixel checks.
    const QImage padPicture = picture("key_operate_position");
    int ring = 15;
    while (ring < padPicture.height() / 2 &&
           qAlpha(padPicture.pixel(padPicture.width() / 2, padPicture.height() / 2 + ring)) != 255)
        ++ring;
    QVERIFY(ring < padPicture.height() / 2);
    const QPoint padRing = m_pad + QPoint(0, ring);
    const QPoint layerPoint = where == QLatin1String("key")    ? m_key
                              : where == QLatin1String("fire") ? m_fire
                              : where == QLatin1String("pad")  ? padRing
                                                               : m_beside;
    QVERIFY(overlayId());
    const QPoint at = global(layerPoint);
    // The guest's screen is 720 pixels wide, the layer shows all of it.
    const double toDevice = 720.0 / m_layer.width();
    const QPoint device(int((at.x() - m_layer.x()) * toDevice), int((at.y() - m_layer.y()) * toDevice));
    const int before = m_fixture->guest().inputLines().size();
    clickAt(at);
    QString press;
    const bool arrived = waitUntil(
        [&] {
            for (const QString &line : m_fixture->guest().inputLines().mid(before))
                if (line.startsWith(QLatin1String("MSBPR:"))) {
                    press = line;
                    return true;
                }
            return false;
        },
        5000);
    if (!arrived) {
        grabScreen(QRect(0, 0, 900, 900))
            .save(TestArtefacts::path(QStringLiteral("keymap-desktop-lost-click.png")));
        for (const XTestInput::TopWindow &w : m_x->mappedWindowsOf(m_emulator->pid()))
            qWarning() << w.title << w.geometry;
        qWarning().noquote() << "under the pointer:" << windowsUnderPointer(m_display);
        qWarning().noquote() << "Android window" << m_androidRect << "stacking:" << stackingText(m_display);
        qWarning().noquote() << "the emulator's log:" << m_fixture->tree().logText().right(4000);
    }
    QVERIFY2(arrived, qPrintable(QStringLiteral("a click at %1,%2 never reached the guest: %3")
                                     .arg(at.x())
                                     .arg(at.y())
                                     .arg(m_fixture->guest().inputLines().mid(before).join(" | "))));
    const QStringList parts = press.split(QLatin1Char(':'));
    QCOMPARE(parts.size(), 3);
    QVERIFY2(
        qAbs(parts.at(1).toInt() - device.x()) <= 3 && qAbs(parts.at(2).toInt() - device.y()) <= 3,
        qPrintable(press + QStringLiteral(" for the device point %1:%2").arg(device.x()).arg(device.y())));
    QVERIFY(waitUntil(
        [&] {
            return m_fixture->guest().inputLines().mid(before).join(' ').contains(QLatin1String("MSBRL:"));
        },
        5000));
}

bool TestKeyMapDesktop::pin()
{
    if (!findWindows())
        return false;
    const QPoint top = titleButton("title_not_top");
    if (top.isNull())
        return false;
    clickAt(top);
    return waitUntil([&] { return hasState(m_display, m_android, "_NET_WM_STATE_ABOVE"); }, 5000);
}

void TestKeyMapDesktop::unpin()
{
    const QPoint notTop = titleButton("title_top");
    if (!notTop.isNull())
        clickAt(notTop);
    waitUntil([&] { return !hasState(m_display, m_android, "_NET_WM_STATE_ABOVE"); }, 5000);
}

// Keep-on-top on: the buttons stay above the picture when the window is hidden and shown by the boss key
// and when its title bar is clicked.
void TestKeyMapDesktop::pinnedWindowKeepsButtonsAbove()
{
    QVERIFY(pin());
    const auto unpinned = qScopeGuard([&] { unpin(); });
    QString why;
    QVERIFY2(waitUntil([&] { return buttonsSeen(&why); }, 5000), qPrintable("pinned: " + why));

    // Hidden and shown again by the boss key, pressed again once the program holds it on the root
    // window (as a player's second press comes well after the window went).
    m_x->focus(m_android);
    QTest::qWait(200);
    const QString grabbed = QStringLiteral("grabbed while hidden");
    const int grabs = logCount(grabbed);
    pressBossKey();
    QVERIFY(
        waitUntil([&] { return overlayId() == 0 && !findWindows(0) && logCount(grabbed) > grabs; }, 8000));
    pressBossKey();
    QVERIFY2(findWindows(),
             qPrintable(m_emulator->output().right(1500) + m_fixture->tree().logText().right(1500)));
    QVERIFY(waitUntil([&] { return hasState(m_display, m_android, "_NET_WM_STATE_ABOVE"); }, 5000));
    const bool afterShow = waitUntil([&] { return buttonsSeen(&why); }, 8000);
    grabScreen(m_androidRect)
        .save(TestArtefacts::path(QStringLiteral("keymap-desktop-pinned-shown-again.png")));
    QVERIFY2(afterShow, qPrintable("shown again: " + why));

    // Clicks on the title bar (the window manager raises the window each time).
    for (int i = 0; i < 2; ++i) {
        clickAt(m_androidRect.topLeft() + QPoint(150 + 20 * i, 20));
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
        QVERIFY2(waitUntil([&] { return buttonsSeen(&why); }, 5000),
                 qPrintable(QStringLiteral("after title-bar click %1: ").arg(i + 1) + why));
    }
}

// Keep-on-top on: the key-map editor opens above the pinned window, takes the input and closes again,
// and the program goes on taking clicks.
void TestKeyMapDesktop::editorOpensAbovePinnedWindow()
{
    QVERIFY(pin());
    const auto unpinned = qScopeGuard([&] { unpin(); });
    QString why;
    // The key-map editor from the side bar's keyboard button: above the pinned window, on the screen.
    int gap = 10;
    int button = 35;
    if (m_menu.height() < 756) {
        const int topBlock = m_menu.height() * 460 / 756;
        gap = 10 * topBlock / 460;
        button = static_cast<int>((topBlock - gap) / 10.0 - gap);
    }
    clickAt(m_menu.topLeft() + QPoint(18, 2 * gap + (button + gap) + button / 2));
    XTestInput::TopWindow editor;
    QVERIFY(waitUntil(
        [&] {
            for (const XTestInput::TopWindow &w : m_x->clientWindowsOf(m_emulator->pid()))
                if (w.viewable && w.id != m_android && w.geometry.width() > 300 &&
                    !nameOf(m_display, w.id).contains(kOverlayTitle))
                    editor = w;
            return editor.id != 0;
        },
        10000));
    const bool editorAbove = waitUntil(
        [&] {
            const QList<unsigned long> order =
                listProperty(m_display, DefaultRootWindow(m_display), "_NET_CLIENT_LIST_STACKING");
            return order.indexOf(editor.id) > order.indexOf(m_android);
        },
        5000);
    QVERIFY2(editorAbove,
             qPrintable(QStringLiteral("the editor 0x%1 is stacked under the Android window 0x%2: ")
                            .arg(editor.id, 0, 16)
                            .arg(m_android, 0, 16) +
                        stackingText(m_display)));
    QPoint close;
    const bool editorSeen = waitUntil(
        [&] {
            const QImage bar =
                grabScreen(QRect(editor.geometry.topLeft(), QSize(editor.geometry.width(), 70)));
            const QPoint at =
                PicturesOnScreen::findPictureIn(bar, bar.rect(), picture("keyboardClose"), 6, 1.0);
            close = at.isNull() ? QPoint() : editor.geometry.topLeft() + at;
            return !close.isNull();
        },
        5000);
    grabScreen(m_androidRect.united(editor.geometry))
        .save(TestArtefacts::path(QStringLiteral("keymap-desktop-pinned-editor.png")));
    QVERIFY2(editorSeen, "the editor's close button is not on the screen over the pinned window");
    // Its close button takes the click: the editor goes, the buttons come back above the picture.
    clickAt(close);
    QVERIFY(waitUntil(
        [&] {
            for (const XTestInput::TopWindow &w : m_x->clientWindowsOf(m_emulator->pid()))
                if (w.id == editor.id && w.viewable)
                    return false;
            return true;
        },
        5000));
    QVERIFY2(waitUntil([&] { return buttonsSeen(&why); }, 5000), qPrintable("after the editor: " + why));
    // And the picture takes clicks again.
    const int before = m_fixture->guest().inputLines().size();
    clickAt(global(m_beside));
    QVERIFY(waitUntil(
        [&] {
            return m_fixture->guest().inputLines().mid(before).join(' ').contains(QLatin1String("MSBPR:"));
        },
        5000));
}

// Another program's window raised over the Android window (keep-on-top off) covers the buttons as it
// covers the picture: the overlay stands directly above the Android window, not above every window.
// Once it goes, the buttons show again.
void TestKeyMapDesktop::windowAboveCoversButtons()
{
    QString why;
    QVERIFY(findWindows());
    QVERIFY(!hasState(m_display, m_android, "_NET_WM_STATE_ABOVE"));
    QVERIFY2(waitUntil([&] { return buttonsSeen(&why); }, 5000), qPrintable(why));
    const QRgb red = qRgb(0xd0, 0x10, 0x20);
    PlainWindow other{QColor(red)};
    other.setTitle(QStringLiteral("another program"));
    other.setGeometry(m_androidRect.adjusted(-20, -20, 20, 20));
    other.show();
    QVERIFY(waitUntil([&] { return other.isExposed(); }, 10000));
    const unsigned long otherFrame = topLevelOf(m_display, other.winId());
    QRgb pad = 0;
    QRgb beside = 0;
    const bool covered = waitUntil(
        [&] {
            pad = seenAt(global(m_pad));
            beside = seenAt(global(m_clear));
            return near(pad, red, 3) && near(beside, red, 3);
        },
        5000);
    const QList<unsigned long> order = rootStacking(m_display);
    const int overlayAt = order.indexOf(topLevelOf(m_display, overlayId()));
    const int otherAt = order.indexOf(otherFrame);
    grabScreen(m_androidRect).save(TestArtefacts::path(QStringLiteral("keymap-desktop-window-above.png")));
    QVERIFY2(covered && overlayAt < otherAt,
             qPrintable(QStringLiteral("over the window above, the pad's middle shows %1 and beside the "
                                       "buttons %2; the overlay is at %3 and the window above at %4 of the "
                                       "root's stacking; ")
                            .arg(colour(pad), colour(beside))
                            .arg(overlayAt)
                            .arg(otherAt) +
                        stackingText(m_display)));
    other.hide();
    QVERIFY2(waitUntil([&] { return buttonsSeen(&why); }, 5000), qPrintable("after it went: " + why));
}

// The compositing manager stops (or starts) while the map shows, and then comes back (or goes again):
// the overlay follows at once. Without one the picture shows beside the buttons and through the share
// of their pixels that the stored opacity leaves out; with one they blend at the stored opacity.
void TestKeyMapDesktop::compositorComesAndGoes()
{
    const bool startsComposited = DesktopState::compositorRuns(m_display);
    QVERIFY(overlayId());
    const auto blend = [](QRgb over, QRgb under, double a) {
        return qRgb(int(qRed(over) * a + qRed(under) * (1 - a)),
                    int(qGreen(over) * a + qGreen(under) * (1 - a)),
                    int(qBlue(over) * a + qBlue(under) * (1 - a)));
    };
    const auto looks = [&](bool composited, QString *why) {
        if (!overlayId()) {
            *why = QStringLiteral("no overlay");
            return false;
        }
        const QRgb pad = seenAt(global(m_pad));
        const QRgb beside = seenAt(global(m_clear));
        if (!composited) {
            // The stored opacity's share of the pad's pixels, the picture through the rest.
            const int through = pixelsNear(global(m_pad), kGuestBlue, 6);
            const int shown = 16 - through;
            const int expected = qRound(kOpacity * 16 / 100.0);
            *why = QStringLiteral(
                       "plain: %1 of 16 pixels of the pad's middle show the pad (expected %2), %3 the "
                       "picture; beside it %4 (the picture %5)")
                       .arg(shown)
                       .arg(expected)
                       .arg(through)
                       .arg(colour(beside), colour(kGuestBlue));
            return shown == expected && near(beside, kGuestBlue, 3);
        }
        const QRgb expected = blend(m_padColour, kGuestBlue, kOpacity / 100.0);
        *why = QStringLiteral("composited: the pad's middle %1 (expected %2), beside it %3 (the picture %4)")
                   .arg(colour(pad), colour(expected), colour(beside), colour(kGuestBlue));
        return near(pad, expected, 6) && near(beside, kGuestBlue, 3);
    };
    QString why;
    QVERIFY2(waitUntil([&] { return looks(startsComposited, &why); }, 10000), qPrintable(why));
    for (const bool composited : {!startsComposited, startsComposited}) {
        if (composited)
            QVERIFY(startCompositor());
        else
            stopCompositor();
        const bool ok = waitUntil([&] { return looks(composited, &why); }, 10000);
        grabScreen(m_androidRect)
            .save(TestArtefacts::path(composited ? QStringLiteral("keymap-desktop-compositor-started.png")
                                                 : QStringLiteral("keymap-desktop-compositor-stopped.png")));
        QStringList said;
        for (const QString &line : m_fixture->tree().logText().split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("KeyMap     :")) || line.contains(QLatin1String("OVLDEBUG")))
                said << line;
        QVERIFY2(ok,
                 qPrintable(why + QLatin1Char('\n') + said.mid(said.size() - 12).join(QLatin1Char('\n'))));
    }
}

// A boss key held 1.5 s hides the window once and it stays hidden; held again it shows the window once
// and it stays shown. The quick presses in between tell that every repeat of the held key was seen.
void TestKeyMapDesktop::heldBossKeyActsOnce()
{
    QVERIFY(findWindows());
    const QString hidden = QStringLiteral("grabbed while hidden");
    const QString shown = QStringLiteral(" showWindowOnTop ");
    const int hides = logCount(hidden);
    const int shows = logCount(shown);
    // The log holds more than `count` of `text` within 8 s.
    const auto logged = [this](const QString &text, int count) {
        return waitUntil([&] { return logCount(text) > count; }, 8000);
    };
    m_x->focus(m_android);
    QTest::qWait(200);

    holdBossKey();
    QVERIFY2(logged(hidden, hides), qPrintable(m_emulator->sinceRowBegan()));
    // A quick press brings it back: the held one left it hidden, having acted once.
    pressBossKey();
    QVERIFY2(logged(shown, shows), qPrintable(m_emulator->sinceRowBegan()));
    QVERIFY(findWindows());
    QCOMPARE(logCount(hidden) - hides, 1);
    QCOMPARE(logCount(shown) - shows, 1);

    // Now hidden by a quick press and shown by a held one.
    m_x->focus(m_android);
    QTest::qWait(200);
    pressBossKey();
    QVERIFY2(logged(hidden, hides + 1), qPrintable(m_emulator->sinceRowBegan()));
    holdBossKey();
    QVERIFY2(logged(shown, shows + 1), qPrintable(m_emulator->sinceRowBegan()));
    QVERIFY(findWindows());
    // A quick press hides it: the held one left it shown, having acted once.
    m_x->focus(m_android);
    QTest::qWait(200);
    pressBossKey();
    QVERIFY2(logged(hidden, hides + 2), qPrintable(m_emulator->sinceRowBegan()));
    QCOMPARE(logCount(hidden) - hides, 3);
    QCOMPARE(logCount(shown) - shows, 2);
    pressBossKey();
    QVERIFY2(logged(shown, shows + 2), qPrintable(m_emulator->sinceRowBegan()));
    QVERIFY(findWindows());
}

QTEST_MAIN(TestKeyMapDesktop)
#include "tst_keymapdesktop.moc"

// The real program with a key map playing, under a real window manager (openbox or fluxbox, chosen by
// ORV_TEST_WM; xcompmgr running beside it with ORV_TEST_XCOMPMGR=1) on an X server of this test's own,
// switched to another virtual desktop and back by real client messages (xdotool set_desktop), keep-on-top
// off and on. The proof is what the program and the window manager control, asked of the X server: which
// windows are mapped, the manager's state of them (_NET_WM_DESKTOP, WM_STATE, the stacking order) and the
// program's own windows' contents read from the windows themselves. The screen's pixels are not asked: a
// compositing manager paints them in its own time (xcompmgr under fluxbox leaves the old picture up after
// a switch, with the windows unmapped).
// - on the other desktop the key-map buttons (the overlay) and the side bar are not mapped, the Android
//   window is not viewable and stays managed on the first desktop;
// - back on the first desktop the Android window, the side bar (at its place, drawn as before) and the
//   buttons, drawn in the overlay, all show again, the buttons stacked above the Android window;
// - the program has one task-bar entry: of its clients (_NET_CLIENT_LIST) only the Android window lacks
//   _NET_WM_STATE_SKIP_TASKBAR.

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
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

namespace {

using namespace PicturesOnScreen;
using namespace XWindows;

const QString kPackage = QStringLiteral("com.example.game");
const QString kOverlayTitle = QStringLiteral("key map overlay");
// The side bar drawn again may differ from before in a few hundred pixels (the key-mapping button is laid
// out anew and its icon moves by a pixel); a bar not drawn differs in nearly all of its 30 240.
constexpr int kBarPixelsChanged = 600;

long currentDesktop(Display *display)
{
    const QList<unsigned long> v = listProperty(display, DefaultRootWindow(display), "_NET_CURRENT_DESKTOP");
    return v.isEmpty() ? -1 : long(v.first());
}

// How many pixels of two pictures of one size differ by more than a few levels.
int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height() + 1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!near(a.pixel(x, y), b.pixel(x, y), 8))
                ++count;
    return count;
}

QImage picture(const char *name)
{
    return productPicture(QLatin1String(name));
}

} // namespace

class TestVirtualDesktops : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void oneTaskBarEntry();
    void switchAwayAndBack_data();
    void switchAwayAndBack();
    void windowOnAllDesktops();

private:
    bool findWindows(int timeoutMs = 8000);
    unsigned long overlayId();
    QPoint padOnScreen() const;
    // The colour the overlay has drawn at the pad's middle, read from the overlay window itself; 0 while
    // the overlay is not mapped.
    QRgb padDrawn();
    // The side bar as the program drew it, read from its window; null while it is not viewable.
    QImage barDrawn();
    // The manager's desktop of a client window (0xFFFFFFFF: all of them), -1 when it has none.
    long desktopOf(unsigned long window);
    bool setDesktop(int desktop);
    // Asks the window manager to put the Android window on `desktop` (0xFFFFFFFF: all desktops).
    bool moveAndroidTo(unsigned long desktop);
    QString taskBarEntries();
    QPoint titleButton(const char *name);
    void clickAt(const QPoint &p);
    QString state();

    QString m_wmName;
    Display *m_display = nullptr;
    WindowManager m_wm;
    CompositingManager m_compositor;
    std::unique_ptr<XTestInput> m_x;
    std::unique_ptr<ScreenFixture> m_fixture;
    std::unique_ptr<ProgramRun> m_emulator;
    unsigned long m_android = 0;
    unsigned long m_menuId = 0;
    QRect m_androidRect;
    QRect m_menu;
    QRect m_layer;
    QSize m_saved;
    QPoint m_pad;
    QRgb m_padColour = 0;
};

void TestVirtualDesktops::initTestCase()
{
    m_wmName = WindowManager::chosen();
    const bool composited = qEnvironmentVariableIntValue("ORV_TEST_XCOMPMGR") == 1;
    QStringList programs{m_wmName, QStringLiteral("xdotool")};
    if (composited)
        programs << QStringLiteral("xcompmgr");
    const QString missing = DesktopState::missing(programs);
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    m_x = std::make_unique<XTestInput>();
    m_display = XOpenDisplay(nullptr);
    QVERIFY(m_display);
    QVERIFY2(!DesktopState::compositorRuns(m_display), "another compositing manager runs on this display");

    // The manager keeps its settings in a home of this test's own (fluxbox writes a fresh set there).
    QVERIFY(m_wm.useOwnHome());
    m_wm.process().setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QVERIFY(m_wm.start(m_wmName));
    QVERIFY(m_wm.waitForDesktops(2));
    if (composited)
        QVERIFY(m_compositor.start());

    m_fixture = std::make_unique<ScreenFixture>();
    QVERIFY(m_fixture->isValid());
    m_fixture->setGuestControls({{QStringLiteral("boot_ms"), QStringLiteral("0")}});
    m_emulator = m_fixture->startEmulator();
    QVERIFY(m_emulator);
    QVERIFY(m_fixture->attachGuest(*m_emulator));
    QVERIFY(m_emulator->waitForText(QLatin1String(ScreenFixture::kShowAndroid), 30000));
    QVERIFY(m_emulator->waitForText(QStringLiteral("Android    : android ready"), 60000));
    QVERIFY2(findWindows(), qPrintable(state()));

    // A key map with the direction pad, switched on for the package.
    m_saved = QSize(m_androidRect.width() - 4, m_androidRect.height() - 40);
    m_pad = QPoint(m_saved.width() / 2, m_saved.height() * 3 / 4);
    KeyMap map;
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
        switches.setValue(kPackage + QStringLiteral("/Opacity"), 99);
    }
    const QImage pad = picture("key_operate_position");
    m_padColour = pad.pixel(pad.width() / 2, pad.height() / 2) | 0xff000000;
    // The launcher reports the game in the foreground.
    QVERIFY(m_fixture->guest().reportForeground(kPackage));
    QVERIFY(m_emulator->waitForText(" ---------------> " + kPackage, 15000));
    QVERIFY2(waitUntil([&] { return overlayId() != 0; }, 10000),
             qPrintable(QStringLiteral("the play overlay is not mapped:\n") + state()));
}

void TestVirtualDesktops::cleanupTestCase()
{
    if (m_emulator)
        m_emulator->terminate();
    m_emulator.reset();
    m_fixture.reset();
    m_compositor.stop();
    m_wm.stop();
    if (m_display)
        XCloseDisplay(m_display);
}

void TestVirtualDesktops::cleanup()
{
    // A failed row comes with what the emulator logged and printed meanwhile (as a warning: QtTest cuts a
    // failure's own message short).
    if (QTest::currentTestFailed() && m_emulator)
        qWarning().noquote() << m_emulator->sinceRowBegan();
}

bool TestVirtualDesktops::findWindows(int timeoutMs)
{
    return waitUntil(
        [&] {
            m_android = 0;
            m_menu = QRect();
            m_menuId = 0;
            for (const XTestInput::TopWindow &w : m_x->clientWindowsOf(m_emulator->pid())) {
                if (!w.viewable)
                    continue;
                if (w.geometry.width() == 40 && w.geometry.height() > 100) {
                    m_menu = w.geometry;
                    m_menuId = w.id;
                } else if (w.geometry.width() > 200 && w.geometry.height() > 300 &&
                           w.geometry.height() > w.geometry.width()) {
                    m_android = w.id;
                    m_androidRect = w.geometry;
                }
            }
            return m_android != 0 && !m_menu.isNull();
        },
        timeoutMs);
}

unsigned long TestVirtualDesktops::overlayId()
{
    for (const XTestInput::TopWindow &w : m_x->mappedWindowsOf(m_emulator->pid()))
        if (w.title.contains(kOverlayTitle)) {
            m_layer = w.geometry;
            return w.id;
        }
    return 0;
}

QPoint TestVirtualDesktops::padOnScreen() const
{
    const double s = double(m_layer.width()) / m_saved.width();
    return m_layer.topLeft() + QPoint(int(m_pad.x() * s), int(m_pad.y() * s));
}

QRgb TestVirtualDesktops::padDrawn()
{
    const unsigned long overlay = overlayId();
    if (overlay == 0)
        return 0;
    const QImage middle =
        windowContents(m_display, overlay, QRect(padOnScreen() - m_layer.topLeft(), QSize(1, 1)));
    return middle.isNull() ? 0 : (middle.pixel(0, 0) | 0xff000000u);
}

QImage TestVirtualDesktops::barDrawn()
{
    return m_menuId ? windowContents(m_display, m_menuId) : QImage();
}

long TestVirtualDesktops::desktopOf(unsigned long window)
{
    const QList<unsigned long> d = listProperty(m_display, window, "_NET_WM_DESKTOP");
    return d.isEmpty() ? -1 : long(d.first() & 0xFFFFFFFFUL);
}

bool TestVirtualDesktops::setDesktop(int desktop)
{
    // A pager's request to the window manager (a _NET_CURRENT_DESKTOP client message to the root).
    if (QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("set_desktop"), QString::number(desktop)}) != 0)
        return false;
    return waitUntil([&] { return currentDesktop(m_display) == desktop; }, 5000);
}

// The program's clients that a task bar lists: those without _NET_WM_STATE_SKIP_TASKBAR.
QString TestVirtualDesktops::taskBarEntries()
{
    QStringList entries;
    for (const XTestInput::TopWindow &w : m_x->clientWindowsOf(m_emulator->pid()))
        if (!hasState(m_display, w.id, "_NET_WM_STATE_SKIP_TASKBAR"))
            entries << QStringLiteral("%1x%2 \"%3\"")
                           .arg(w.geometry.width())
                           .arg(w.geometry.height())
                           .arg(nameOf(m_display, w.id));
    return entries.join(QStringLiteral(", "));
}

QString TestVirtualDesktops::state()
{
    QStringList lines;
    lines << QStringLiteral("desktop %1").arg(currentDesktop(m_display));
    for (const XTestInput::TopWindow &w : m_x->clientWindowsOf(m_emulator->pid())) {
        const QList<unsigned long> desktop = listProperty(m_display, w.id, "_NET_WM_DESKTOP");
        lines << QStringLiteral("client 0x%1 \"%2\" %3,%4 %5x%6 %7 desktop %8 WM_STATE %9")
                     .arg(w.id, 0, 16)
                     .arg(nameOf(m_display, w.id))
                     .arg(w.geometry.x())
                     .arg(w.geometry.y())
                     .arg(w.geometry.width())
                     .arg(w.geometry.height())
                     .arg(w.viewable ? QStringLiteral("viewable") : QStringLiteral("not viewable"))
                     .arg(desktop.isEmpty() ? -1 : long(desktop.first()))
                     .arg(wmState(m_display, w.id));
    }
    for (const XTestInput::TopWindow &w : m_x->mappedWindowsOf(m_emulator->pid()))
        lines << QStringLiteral("mapped top 0x%1 \"%2\"").arg(w.id, 0, 16).arg(w.title);
    return lines.join(QLatin1Char('\n'));
}

QPoint TestVirtualDesktops::titleButton(const char *name)
{
    if (!findWindows())
        return QPoint();
    m_x->moveTo(m_androidRect.center());
    // Found in the title bar as the program drew it into its window.
    QPoint at;
    waitUntil(
        [&] {
            const QImage bar = windowContents(m_display, m_android, QRect(0, 0, m_androidRect.width(), 38));
            at = bar.isNull() ? QPoint() : findPictureIn(bar, bar.rect(), picture(name));
            return !at.isNull();
        },
        3000);
    return at.isNull() ? QPoint() : m_androidRect.topLeft() + at;
}

void TestVirtualDesktops::clickAt(const QPoint &p)
{
    m_x->moveTo(p);
    m_x->sync();
    m_x->click(1);
}

void TestVirtualDesktops::oneTaskBarEntry()
{
    QVERIFY(findWindows());
    // The Android window, and no other window of the program, is listed.
    QString entries;
    const bool one = waitUntil(
        [&] {
            entries = taskBarEntries();
            return entries.count(QStringLiteral("\", ")) == 0 && !entries.isEmpty();
        },
        3000);
    QVERIFY2(one, qPrintable(QStringLiteral("task-bar entries: ") + entries + QLatin1Char('\n') + state()));
    QVERIFY2(!hasState(m_display, m_android, "_NET_WM_STATE_SKIP_TASKBAR"), qPrintable(state()));
}

void TestVirtualDesktops::switchAwayAndBack_data()
{
    QTest::addColumn<bool>("pinned");
    QTest::newRow("keep-on-top off") << false;
    QTest::newRow("keep-on-top on") << true;
}

void TestVirtualDesktops::switchAwayAndBack()
{
    QFETCH(bool, pinned);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), '-');
    const QString prefix =
        QStringLiteral("desktops-%1%2-%3-")
            .arg(m_wmName,
                 qEnvironmentVariableIntValue("ORV_TEST_XCOMPMGR") == 1 ? QStringLiteral("-xcompmgr")
                                                                        : QString(),
                 tag);
    QVERIFY(setDesktop(0));
    QVERIFY2(findWindows(), qPrintable(state()));
    if (pinned != hasState(m_display, m_android, "_NET_WM_STATE_ABOVE")) {
        const QPoint button = titleButton(pinned ? "title_not_top" : "title_top");
        QVERIFY(!button.isNull());
        clickAt(button);
        QVERIFY(
            waitUntil([&] { return hasState(m_display, m_android, "_NET_WM_STATE_ABOVE") == pinned; }, 5000));
    }
    // Where the buttons and the side bar show on the first desktop.
    QVERIFY2(
        waitUntil([&] { return overlayId() != 0 && findWindows(0) && near(padDrawn(), m_padColour, 12); },
                  10000),
        qPrintable(state()));
    m_x->moveTo(m_androidRect.center());
    const QRect barRect = m_menu;
    QImage barBefore;
    QVERIFY(waitUntil(
        [&] {
            // Drawn and still (no hover picture, no repaint under way): two reads agree.
            const QImage a = barDrawn();
            barBefore = barDrawn();
            return !barBefore.isNull() && differingPixels(a, barBefore) == 0;
        },
        5000));
    grabScreen(m_androidRect.united(barRect)).save(TestArtefacts::path(prefix + QStringLiteral("first.png")));

    // On the second desktop: nothing of the program is mapped; the Android window stays the manager's
    // (not withdrawn), on the first desktop.
    QVERIFY(setDesktop(1));
    const unsigned long android = m_android;
    const bool gone = waitUntil(
        [&] {
            const long managed = wmState(m_display, android);
            return overlayId() == 0 && !findWindows(0) && desktopOf(android) == 0 &&
                   (managed == 1 || managed == 3);
        },
        8000);
    grabScreen(m_androidRect.united(barRect))
        .save(TestArtefacts::path(prefix + QStringLiteral("second.png")));
    QVERIFY2(gone, qPrintable(QStringLiteral("on the second desktop the overlay is %1, the Android window's "
                                             "desktop %2, its WM_STATE %3:\n")
                                  .arg(overlayId() ? QStringLiteral("mapped") : QStringLiteral("unmapped"))
                                  .arg(desktopOf(android))
                                  .arg(wmState(m_display, android)) +
                              state()));

    // Back on the first: the window, its side bar and the buttons are there again, drawn.
    QVERIFY(setDesktop(0));
    QImage barAfter;
    const bool back = waitUntil(
        [&] {
            if (overlayId() == 0 || !findWindows(0) || m_menu != barRect)
                return false;
            barAfter = barDrawn();
            return near(padDrawn(), m_padColour, 12) && !barAfter.isNull() &&
                   differingPixels(barAfter, barBefore) <= kBarPixelsChanged;
        },
        8000);
    grabScreen(m_androidRect.united(barRect)).save(TestArtefacts::path(prefix + QStringLiteral("back.png")));
    barBefore.save(TestArtefacts::path(prefix + QStringLiteral("bar-first.png")));
    barDrawn().save(TestArtefacts::path(prefix + QStringLiteral("bar-back.png")));
    QVERIFY2(
        back,
        qPrintable(QStringLiteral(
                       "back on the first desktop: the overlay is %1, the pad's middle %2 in it, "
                       "the side bar at %3,%4 (was %5,%6), %7 of its pixels differ; the pad's picture %8:\n")
                       .arg(overlayId() ? QStringLiteral("mapped") : QStringLiteral("unmapped"),
                            QColor(padDrawn()).name())
                       .arg(m_menu.x())
                       .arg(m_menu.y())
                       .arg(barRect.x())
                       .arg(barRect.y())
                       .arg(differingPixels(barDrawn(), barBefore))
                       .arg(QColor(m_padColour).name()) +
                   state()));
    // The buttons stand above the Android window again (once the window manager has restacked what it
    // mapped: a window kept on top comes back above everything, and the program lifts its buttons
    // over it after that).
    QList<unsigned long> order;
    QVERIFY2(waitUntil(
                 [&] {
                     order = rootStacking(m_display);
                     return order.indexOf(topLevelOf(m_display, overlayId())) >
                            order.indexOf(topLevelOf(m_display, m_android));
                 },
                 5000),
             qPrintable(state()));
    QCOMPARE(hasState(m_display, m_android, "_NET_WM_STATE_ABOVE"), pinned);
    // Still one task-bar entry.
    QString entries;
    const bool one = waitUntil(
        [&] {
            entries = taskBarEntries();
            return !entries.isEmpty() && !entries.contains(QStringLiteral("\", "));
        },
        3000);
    QVERIFY2(one, qPrintable(QStringLiteral("task-bar entries: ") + entries));
}

bool TestVirtualDesktops::moveAndroidTo(unsigned long desktop)
{
    // As a pager or the manager's window menu asks (a _NET_WM_DESKTOP client message to the root).
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = m_android;
    event.xclient.message_type = XInternAtom(m_display, "_NET_WM_DESKTOP", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(desktop);
    event.xclient.data.l[1] = 2;
    XSendEvent(m_display, DefaultRootWindow(m_display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(m_display);
    return waitUntil(
        [&] {
            const QList<unsigned long> d = listProperty(m_display, m_android, "_NET_WM_DESKTOP");
            return !d.isEmpty() && (d.first() & 0xFFFFFFFFUL) == desktop;
        },
        5000);
}

// The Android window on all desktops: on the second desktop it shows with its side bar and the buttons.
void TestVirtualDesktops::windowOnAllDesktops()
{
    QVERIFY(setDesktop(0));
    QVERIFY2(findWindows(), qPrintable(state()));
    const auto back = qScopeGuard([&] {
        moveAndroidTo(0);
        setDesktop(0);
        findWindows();
    });
    QVERIFY(moveAndroidTo(0xFFFFFFFFUL));
    QVERIFY(setDesktop(1));
    const bool shown = waitUntil(
        [&] { return overlayId() != 0 && findWindows(0) && near(padDrawn(), m_padColour, 12); }, 8000);
    grabScreen(m_androidRect.united(m_menu))
        .save(TestArtefacts::path(QStringLiteral("desktops-%1-all-desktops.png").arg(m_wmName)));
    QVERIFY2(shown,
             qPrintable(QStringLiteral("on the second desktop, the window on all of them: the overlay is "
                                       "%1, the pad's middle %2 in it:\n")
                            .arg(overlayId() ? QStringLiteral("mapped") : QStringLiteral("unmapped"),
                                 QColor(padDrawn()).name()) +
                        state()));
}

QTEST_MAIN(TestVirtualDesktops)
#include "tst_virtualdesktops.moc"

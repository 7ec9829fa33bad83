// The real program on a desktop with a screen scale factor, under a real window manager (Debian's openbox)
// on an X server of this test's own: $ORV_TEST_SCALE gives the emulator its factor ("QT_SCALE_FACTOR=2",
// or a fractional "QT_SCREEN_SCALE_FACTORS=1.5"; one CTest entry each). This test itself runs unscaled,
// so every place and pixel it reads is the X server's. Real X input (XTest) on the real windows; the
// proof is the screen's pixels (screenshots kept under the build folder) and what the simulated guest
// receives:
// - the guest's picture fills the area below the title bar, and a click on a point of it is a touch at
//   that point of the guest's screen;
// - the key map's buttons lie over their places of the picture;
// - the side bar stands against the window's right edge, as tall as the window;
// - dragging the title bar moves the window by the drag;
// - full screen shows the picture from the screen's top row to its bottom row;
// - a screen that shrinks while the program runs (xrandr) keeps the window and its side bar on it.

#include "desktopprograms.h"
#include "keymapfile.h"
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
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

// Xlib last: its macros clash with Qt's names.
#include "serverwindows.h"

#include <memory>

namespace {

const QString kPackage = QStringLiteral("com.example.game");
const QString kOverlayTitle = QStringLiteral("key map overlay");
// The simulated guest's picture: the launcher's ground and its status bar along the top.
const QRgb kGuestBlue = 0xff1e88e5;
const QRgb kGuestStatusBar = 0xff202124;
// The guest's screen, and the screen the key map was made on (the same shape).
const QSize kGuest(720, 1280);
// The direction pad's middle, in the map's pixels.
const QPoint kPad(360, 960);

QImage grab(const QRect &area)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage();
}

bool near(QRgb a, QRgb b, int tolerance)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
           qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

QString colour(QRgb c)
{
    return QColor(c).name();
}

QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

bool runTool(const QString &program, const QStringList &arguments, QString *output = nullptr)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        qWarning().noquote() << program << arguments << tool.readAllStandardError();
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(tool.readAllStandardOutput());
    return true;
}

} // namespace

class TestScaledDesktop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pictureFillsItsArea();
    void clickGivesTheGuestPoint_data();
    void clickGivesTheGuestPoint();
    void overlayButtonsOverTheirPlaces();
    void sideBarAgainstTheWindow();
    void fullScreenEdgeToEdge();
    void titleBarDragMovesTheWindow();
    void shrinkingScreenKeepsTheWindow();

private:
    // Finds the Android window, its picture area and its side bar, waiting for them to be mapped.
    bool findWindows(int timeoutMs = 10000);
    QRect overlayRect();
    // A point of the picture area at the fractions (fx, fy) of its width and height.
    QPoint inArea(double fx, double fy) const;
    // Which of the area's corners (3 pixels inside) do not show the guest's picture; empty when all do.
    QString cornersMissingThePicture(const QImage &shot, const QRect &area) const;
    void clickAt(const QPoint &p);
    // Where the guest's picture is drawn in `shot` (a screenshot of the whole screen), from the area's
    // top-left corner; null when it is not there.
    QRect drawnPicture(const QImage &shot) const;
    // The side bar stands against the window's right edge, as tall as the window; `why` says where both are.
    bool sideBarAgainstTheWindow(QString *why);

    Display *m_display = nullptr;
    WindowManager m_wm;
    std::unique_ptr<XTestInput> m_x;
    std::unique_ptr<ScreenFixture> m_fixture;
    std::unique_ptr<ProgramRun> m_emulator;
    QString m_scaleName;
    double m_scale = 1;
    unsigned long m_android = 0;
    QRect m_androidRect;
    QRect m_area; // "showWindow" on the screen
    QRect m_menu;
};

void TestScaledDesktop::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display of its own (the test changes the screen's size)");
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        QSKIP("needs Debian's openbox (scripts/setup installs it)");
    if (QStandardPaths::findExecutable(QStringLiteral("xrandr")).isEmpty())
        QSKIP("needs xrandr (x11-xserver-utils; scripts/setup installs it)");
    const QStringList scale =
        qEnvironmentVariable("ORV_TEST_SCALE", QStringLiteral("QT_SCALE_FACTOR=2")).split(QLatin1Char('='));
    QCOMPARE(scale.size(), 2);
    m_scaleName = scale.at(0);
    m_scale = scale.at(1).toDouble();
    QVERIFY(m_scale >= 1);
    m_x = std::make_unique<XTestInput>();
    if (!m_x->isValid())
        QSKIP("the X server has no XTest extension");
    if (m_x->capsLockOn())
        m_x->tap(QStringLiteral("Caps_Lock"));
    m_display = XOpenDisplay(nullptr);
    QVERIFY(m_display);
    QVERIFY(m_wm.start(QStringLiteral("openbox")));

    m_fixture = std::make_unique<ScreenFixture>();
    QVERIFY(m_fixture->isValid());
    m_fixture->setGuestControls({{QStringLiteral("boot_ms"), QStringLiteral("0")}});
    m_fixture->tree().setEnv(m_scaleName, scale.at(1));
    m_fixture->writeSetting(QStringLiteral("Orvanta/Performance/IsShowFPS"), true);
    // The key map: a key and the direction pad, made on a screen of the guest's shape, switched on for
    // the package, fully opaque.
    KeyMap map;
    map.insert(QStringLiteral("Q"), {KeyMapKey, QPoint(180, 700)});
    map.insert(QStringLiteral("POSCENTER"), {KeyMapPosCenter, kPad});
    map.insert(QStringLiteral("W"), {KeyMapPosUp, kPad - QPoint(0, 46)});
    map.insert(QStringLiteral("S"), {KeyMapPosDown, kPad + QPoint(0, 46)});
    const QString folder = m_fixture->tree().appDataDir() + QStringLiteral("/Halvora/keyMap/") +
                           QLatin1String(ScreenFixture::kVm);
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(KeyMapFile::write(folder + "/" + kPackage + ".json", map, QRect(QPoint(), kGuest), 0));
    {
        QSettings switches(folder + QStringLiteral("/setting.ini"), QSettings::IniFormat);
        switches.setValue(kPackage + QStringLiteral("/KeyboardKeyIsEnable"), true);
        switches.setValue(kPackage + QStringLiteral("/Opacity"), 100);
    }

    m_emulator = m_fixture->startEmulator();
    QVERIFY(m_emulator);
    QVERIFY2(m_fixture->attachGuest(*m_emulator), qPrintable(m_fixture->tree().logText().right(3000)));
    QVERIFY(m_emulator->waitForText(QLatin1String(ScreenFixture::kShowAndroid), 30000));
    QVERIFY(m_emulator->waitForText(QStringLiteral("Android    : android ready"), 60000));
    QVERIFY(findWindows());
    // This X server is the test's own, and so are the guest's ports' block: a connection that never
    // comes is the program's fault.
    QVERIFY2(waitUntil([this] { return m_fixture->guest().inputLines().size() >= 3; }, 20000),
             qPrintable(m_fixture->tree().logText().right(3000)));
    m_x->focus(m_android);

    // The launcher reports the game in the foreground: its key map plays.
    QVERIFY(m_fixture->guest().reportForeground(kPackage));
    QVERIFY2(m_emulator->waitForText(" ---------------> " + kPackage, 15000),
             qPrintable(m_fixture->tree().logText().right(2000)));
    QVERIFY2(waitUntil([&] { return !overlayRect().isNull(); }, 10000),
             "the play overlay is not on the screen");
}

void TestScaledDesktop::cleanupTestCase()
{
    if (m_emulator)
        m_emulator->terminate();
    m_emulator.reset();
    m_fixture.reset();
    m_wm.stop();
    if (m_display)
        XCloseDisplay(m_display);
}

bool TestScaledDesktop::findWindows(int timeoutMs)
{
    return waitUntil(
        [&] {
            m_android = 0;
            m_menu = QRect();
            for (const XTestInput::TopWindow &w : m_x->managedWindowsOf(m_emulator->pid())) {
                if (w.title.contains(kOverlayTitle))
                    continue;
                // The side bar is 40 pixels wide before the scale factor.
                if (w.geometry.width() < 100 && w.geometry.height() > 100) {
                    m_menu = w.geometry;
                } else if (w.geometry.width() > 100 && w.geometry.height() > 200) {
                    m_android = w.id;
                    m_androidRect = w.geometry;
                }
            }
            if (!m_android)
                return false;
            m_area = ServerWindows::largestChild(m_display, m_android);
            return !m_area.isNull();
        },
        timeoutMs);
}

QRect TestScaledDesktop::overlayRect()
{
    for (const XTestInput::TopWindow &w : m_x->mappedWindowsOf(m_emulator->pid()))
        if (w.title.contains(kOverlayTitle))
            return w.geometry;
    return QRect();
}

QPoint TestScaledDesktop::inArea(double fx, double fy) const
{
    return m_area.topLeft() + QPoint(int(m_area.width() * fx), int(m_area.height() * fy));
}

QString TestScaledDesktop::cornersMissingThePicture(const QImage &shot, const QRect &area) const
{
    QStringList missing;
    const struct
    {
        const char *name;
        QPoint at;
        QRgb expected;
    } corners[] = {
        {"top left", area.topLeft() + QPoint(3, 3), kGuestStatusBar},
        {"top right", area.topRight() + QPoint(-3, 3), kGuestStatusBar},
        {"bottom left", area.bottomLeft() + QPoint(3, -3), kGuestBlue},
        {"bottom right", area.bottomRight() + QPoint(-3, -3), kGuestBlue},
    };
    for (const auto &c : corners) {
        const QRgb seen = shot.rect().contains(c.at) ? shot.pixel(c.at) | 0xff000000u : 0;
        if (!near(seen, c.expected, 8))
            missing << QStringLiteral("%1 (%2,%3) is %4, not %5")
                           .arg(QLatin1String(c.name))
                           .arg(c.at.x())
                           .arg(c.at.y())
                           .arg(colour(seen), colour(c.expected));
    }
    return missing.join(QStringLiteral("; "));
}

QRect TestScaledDesktop::drawnPicture(const QImage &shot) const
{
    // The picture's left and top edges are the area's; its bottom is the last row of its blue along a
    // column at its left edge (left of its texts), its right edge the last blue column along its bottom.
    const int x = m_area.left() + 2;
    int bottom = -1;
    for (int y = m_area.top(); y <= m_area.bottom() && shot.rect().contains(x, y); ++y)
        if (near(shot.pixel(x, y) | 0xff000000u, kGuestBlue, 8))
            bottom = y;
    if (bottom < 0)
        return QRect();
    const int y = bottom - 2;
    int right = -1;
    for (int x = m_area.left(); x <= m_area.right() && shot.rect().contains(x, y); ++x)
        if (near(shot.pixel(x, y) | 0xff000000u, kGuestBlue, 8))
            right = x;
    return right < 0 ? QRect() : QRect(m_area.topLeft(), QPoint(right, bottom));
}

void TestScaledDesktop::clickAt(const QPoint &p)
{
    m_x->moveTo(p);
    m_x->click(1);
}

void TestScaledDesktop::pictureFillsItsArea()
{
    QVERIFY(findWindows());
    // The area is the window's inside below the title bar, in the server's pixels.
    QVERIFY2(m_area.height() > m_androidRect.height() * 3 / 4, qPrintable(rectText(m_area)));
    QString missing;
    QImage shot;
    const bool filled = waitUntil(
        [&] {
            shot = grab(QRect(QPoint(0, 0), QGuiApplication::primaryScreen()->size()));
            missing = cornersMissingThePicture(shot, m_area);
            return missing.isEmpty();
        },
        5000);
    shot.copy(m_androidRect)
        .save(TestArtefacts::path(
            QStringLiteral("scaled-desktop-%1-picture.png").arg(QString::number(m_scale))));
    QVERIFY2(filled, qPrintable(QStringLiteral("area %1: %2").arg(rectText(m_area), missing)));
}

void TestScaledDesktop::clickGivesTheGuestPoint_data()
{
    QTest::addColumn<double>("fx");
    QTest::addColumn<double>("fy");
    QTest::newRow("middle") << 0.5 << 0.5;
    QTest::newRow("upper left") << 0.2 << 0.2;
    QTest::newRow("lower right") << 0.8 << 0.85;
}

void TestScaledDesktop::clickGivesTheGuestPoint()
{
    QFETCH(double, fx);
    QFETCH(double, fy);
    QVERIFY(findWindows());
    // A point of the picture as the player sees it.
    const QRect picture = drawnPicture(grab(QRect(QPoint(0, 0), QGuiApplication::primaryScreen()->size())));
    QVERIFY2(!picture.isNull(), qPrintable(rectText(m_area)));
    const int before = m_fixture->guest().inputLines().size();
    clickAt(picture.topLeft() + QPoint(int(picture.width() * fx), int(picture.height() * fy)));
    QString press;
    QVERIFY2(waitUntil(
                 [&] {
                     for (const QString &line : m_fixture->guest().inputLines().mid(before))
                         if (line.startsWith(QLatin1String("MSBPR:")))
                             press = line;
                     return !press.isEmpty();
                 },
                 5000),
             qPrintable(m_fixture->guest().inputLines().mid(before).join(QLatin1Char('\n'))));
    const QStringList f = press.split(QLatin1Char(':'));
    QCOMPARE(f.size(), 3);
    const QPoint got(f.at(1).toInt(), f.at(2).toInt());
    const QPoint wanted(int(kGuest.width() * fx), int(kGuest.height() * fy));
    // One of the window's logical pixels is a few of the guest's, and the window keeps the guest's shape
    // to a pixel of its height.
    QVERIFY2(qAbs(got.x() - wanted.x()) <= 10 && qAbs(got.y() - wanted.y()) <= 16,
             qPrintable(QStringLiteral("%1 (picture drawn at %2) reached the guest at %3,%4, not about %5,%6")
                            .arg(press, rectText(picture))
                            .arg(got.x())
                            .arg(got.y())
                            .arg(wanted.x())
                            .arg(wanted.y())));
}

void TestScaledDesktop::overlayButtonsOverTheirPlaces()
{
    QVERIFY(findWindows());
    const QRect overlay = overlayRect();
    const auto close = [](const QRect &a, const QRect &b) {
        return qAbs(a.left() - b.left()) <= 2 && qAbs(a.top() - b.top()) <= 2 &&
               qAbs(a.right() - b.right()) <= 2 && qAbs(a.bottom() - b.bottom()) <= 2;
    };
    QVERIFY2(close(overlay, m_area), qPrintable(QStringLiteral("the overlay is at %1, the picture at %2")
                                                    .arg(rectText(overlay), rectText(m_area))));
    // The pad's middle shows the pad's picture, the picture's own blue beside the buttons.
    const QPoint pad = inArea(double(kPad.x()) / kGuest.width(), double(kPad.y()) / kGuest.height());
    const QPoint beside = inArea(0.85, 0.45);
    QRgb padSeen = 0, besideSeen = 0;
    QImage shot;
    const bool seen = waitUntil(
        [&] {
            shot = grab(m_androidRect);
            padSeen = shot.pixel(pad - m_androidRect.topLeft()) | 0xff000000u;
            besideSeen = shot.pixel(beside - m_androidRect.topLeft()) | 0xff000000u;
            return !near(padSeen, kGuestBlue, 24) && near(besideSeen, kGuestBlue, 8);
        },
        5000);
    shot.save(
        TestArtefacts::path(QStringLiteral("scaled-desktop-%1-overlay.png").arg(QString::number(m_scale))));
    QVERIFY2(seen, qPrintable(QStringLiteral("the pad's middle %1,%2 is %3, beside the buttons %4")
                                  .arg(pad.x())
                                  .arg(pad.y())
                                  .arg(colour(padSeen), colour(besideSeen))));
}

bool TestScaledDesktop::sideBarAgainstTheWindow(QString *why)
{
    findWindows(0);
    *why = QStringLiteral("window %1, side bar %2").arg(rectText(m_androidRect), rectText(m_menu));
    // Its left column lies on the window's last one (a logical pixel: up to the factor's pixels), and it is
    // as tall as the window.
    return !m_menu.isNull() && m_menu.left() <= m_androidRect.right() + 1 &&
           m_menu.left() >= m_androidRect.right() - int(m_scale) &&
           qAbs(m_menu.top() - m_androidRect.top()) <= 1 &&
           qAbs(m_menu.bottom() - m_androidRect.bottom()) <= int(m_scale) + 1;
}

void TestScaledDesktop::sideBarAgainstTheWindow()
{
    QVERIFY(findWindows());
    QString why;
    QVERIFY2(waitUntil([&] { return sideBarAgainstTheWindow(&why); }, 5000), qPrintable(why));
}

void TestScaledDesktop::fullScreenEdgeToEdge()
{
    QVERIFY(findWindows());
    const QRect normal = m_androidRect;
    const QSize screen = QGuiApplication::primaryScreen()->size();
    m_x->focus(m_android);
    QVERIFY(m_x->tap(QStringLiteral("F11")));
    QVERIFY2(waitUntil(
                 [&] {
                     findWindows();
                     return m_androidRect.contains(QRect(QPoint(0, 0), screen));
                 },
                 5000),
             qPrintable(rectText(m_androidRect)));
    // A portrait picture is as tall as the screen and centred: from the top row to the bottom one.
    const int middle = screen.width() / 2;
    QImage shot;
    QString why;
    const bool edgeToEdge = waitUntil(
        [&] {
            shot = grab(QRect(QPoint(0, 0), screen));
            const QRgb top = shot.pixel(middle, 0) | 0xff000000u;
            const QRgb bottom = shot.pixel(middle, screen.height() - 1) | 0xff000000u;
            why = QStringLiteral("the top row shows %1, the bottom row %2").arg(colour(top), colour(bottom));
            return near(top, kGuestStatusBar, 8) && near(bottom, kGuestBlue, 8);
        },
        5000);
    shot.save(
        TestArtefacts::path(QStringLiteral("scaled-desktop-%1-full.png").arg(QString::number(m_scale))));
    m_x->focus(m_android);
    QVERIFY(m_x->tap(QStringLiteral("Escape")));
    QVERIFY2(waitUntil(
                 [&] {
                     findWindows();
                     return m_androidRect == normal;
                 },
                 5000),
             qPrintable(rectText(m_androidRect) + QStringLiteral(", was ") + rectText(normal)));
    QVERIFY2(edgeToEdge, qPrintable(why));
}

void TestScaledDesktop::titleBarDragMovesTheWindow()
{
    QVERIFY(findWindows());
    const QRect before = m_androidRect;
    // On the title, left of the frame rate and the buttons.
    const QPoint press = before.topLeft() + QPoint(int(60 * m_scale), int(18 * m_scale));
    const int screenWidth = QGuiApplication::primaryScreen()->size().width();
    // Towards the screen's right edge, with room for the side bar.
    const int dx = screenWidth - before.right() - m_menu.width() - 20;
    QVERIFY(dx > 200);
    m_x->moveTo(press);
    m_x->button(1, true);
    for (int i = 1; i <= 10; ++i) {
        m_x->moveTo(press + QPoint(dx * i / 10, 0));
        // The window follows each move of the pointer before the next one comes.
        const int wanted = before.x() + dx * i / 10;
        waitUntil(
            [&] {
                findWindows(0);
                return qAbs(m_androidRect.x() - wanted) <= int(m_scale) + 1;
            },
            2000);
    }
    m_x->button(1, false);
    QVERIFY2(waitUntil(
                 [&] {
                     findWindows();
                     return qAbs(m_androidRect.x() - (before.x() + dx)) <= int(m_scale) + 1 &&
                            qAbs(m_androidRect.y() - before.y()) <= int(m_scale) + 1;
                 },
                 5000),
             qPrintable(QStringLiteral("dragged by %1 from %2: the window is at %3")
                            .arg(dx)
                            .arg(rectText(before), rectText(m_androidRect))));
}

void TestScaledDesktop::shrinkingScreenKeepsTheWindow()
{
    QVERIFY(findWindows());
    QString query;
    QVERIFY(runTool(QStringLiteral("xrandr"), {QStringLiteral("--query")}, &query));
    const QRegularExpressionMatch output =
        QRegularExpression(QStringLiteral("^(\\S+) connected"), QRegularExpression::MultilineOption)
            .match(query);
    QVERIFY2(output.hasMatch(), qPrintable(query));
    const QSize small(1024, 768);
    // The virtual server knows one mode: the smaller one is made, and the screen switched to it.
    QVERIFY(runTool(QStringLiteral("xrandr"),
                    {QStringLiteral("--newmode"), QStringLiteral("orv-small"), QStringLiteral("0"),
                     QString::number(small.width()), QStringLiteral("0"), QStringLiteral("0"),
                     QStringLiteral("0"), QString::number(small.height()), QStringLiteral("0"),
                     QStringLiteral("0"), QStringLiteral("0")}));
    QVERIFY(runTool(QStringLiteral("xrandr"),
                    {QStringLiteral("--addmode"), output.captured(1), QStringLiteral("orv-small")}));
    QVERIFY(runTool(QStringLiteral("xrandr"),
                    {QStringLiteral("--output"), output.captured(1), QStringLiteral("--mode"),
                     QStringLiteral("orv-small"), QStringLiteral("--fb"),
                     QStringLiteral("%1x%2").arg(small.width()).arg(small.height())}));
    const QRect screen(QPoint(0, 0), small);
    QString why;
    const bool inside = waitUntil(
        [&] {
            findWindows(0);
            why = QStringLiteral("window %1, side bar %2 on a screen of %3")
                      .arg(rectText(m_androidRect), rectText(m_menu), rectText(screen));
            return screen.contains(m_androidRect) && !m_menu.isNull() && screen.contains(m_menu);
        },
        10000);
    QVERIFY2(inside, qPrintable(why));
    QVERIFY2(waitUntil([&] { return sideBarAgainstTheWindow(&why); }, 5000), qPrintable(why));
    // The picture still fills the window's area there.
    QVERIFY(findWindows());
    QString missing;
    QImage shot;
    const bool filled = waitUntil(
        [&] {
            shot = grab(screen);
            missing = cornersMissingThePicture(shot, m_area);
            return missing.isEmpty();
        },
        5000);
    shot.save(
        TestArtefacts::path(QStringLiteral("scaled-desktop-%1-shrunk.png").arg(QString::number(m_scale))));
    QVERIFY2(filled, qPrintable(missing));
}

QTEST_MAIN(TestScaledDesktop)
#include "tst_scaleddesktop.moc"

// The real program at a screen scale factor under each kind of desktop: fluxbox, openbox and no window
// manager at all, on an X server of the test's own, with QT_SCALE_FACTOR 1.25 and 2 and with the toolkit's
// automatic scale on a 192-dpi server (Xvfb -dpi 192, Xft.dpi 192 through xrdb,
// QT_AUTO_SCREEN_SCALE_FACTOR=1). One row per CTest entry, each under an X server of its own, named on the
// command line ("followsTheServer:fluxbox-1.25"); the server's arguments come from CTest. The test itself
// runs unscaled, so every place and pixel it reads is the server's.
//
// Each row starts the program twice against the simulated guest: once unscaled, for its resident size at
// rest, and once at the row's scale. At the scale, until the program is at rest (its first launch, five
// seconds after Android showed) and after real clicks (XTest):
// - every window of the program (the Android window, its side bar) lies within the screen, and the side bar
//   stands against the Android window;
// - the guest's picture fills the Android window's picture area (the screen's pixels at its corners);
// - a click on the middle of the picture and on a point of its upper left reaches the guest (its input log)
//   at that point of the guest's screen;
// - the resident size stays near the unscaled one;
// - the key-map editor, opened from the side bar's keyboard button, covers the picture and nothing more:
//   the side bar beside it stays clear.

#include "desktopprograms.h"
#include "screenfixture.h"
#include "testartefacts.h"
#include "xtestinput.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QtMath>
#include <QtTest>

// Xlib last: its macros clash with Qt's names.
#include "serverwindows.h"

#include <memory>

namespace {

// The simulated guest's picture: the launcher's ground and its status bar along the top.
const QRgb kGuestBlue = 0xff1e88e5;
const QRgb kGuestStatusBar = 0xff202124;
const QSize kGuest(720, 1280);
const QString kOverlayTitle = QStringLiteral("key map overlay");
// Five seconds after Android showed, the program launches the command line's package and trims its heap:
// at rest from then on.
const QString kAtRest = QStringLiteral("AndroidWindow    : firstLoad");

QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

bool near(QRgb a, QRgb b, int tolerance)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
           qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

QImage grabScreen()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen->grabWindow(0, 0, 0, screen->size().width(), screen->size().height()).toImage();
}

// The resident size of a process in KiB, from /proc; 0 when it is gone.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

bool runTool(const QString &program, const QStringList &arguments, const QByteArray &input = QByteArray())
{
    QProcess tool;
    tool.start(program, arguments);
    if (!input.isEmpty()) {
        tool.write(input);
        tool.closeWriteChannel();
    }
    if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        qWarning().noquote() << program << arguments << tool.readAllStandardError();
        return false;
    }
    return true;
}

} // namespace

class TestWindowScales : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void followsTheServer_data();
    void followsTheServer();

private:
    struct Run
    {
        std::unique_ptr<ScreenFixture> fixture;
        std::unique_ptr<ProgramRun> emulator;
    };
    // Starts the program with these environment entries and waits until Android shows and the guest has
    // its first input lines.
    bool start(Run &run, const QMap<QString, QString> &environment);
    // The program's viewable windows as the window manager manages them (or, without one, as they stand
    // on the root window).
    QList<XTestInput::TopWindow> windowsOf(const Run &run);
    // Every window of the program lies on the screen, the Android window and its side bar are there and
    // the bar stands against the window; `why` lists them all.
    bool windowsOnScreen(const Run &run, QString *why);
    // Clicks at the fractions (fx, fy) of the picture area and returns the guest's point of the press.
    bool clickReaches(Run &run, double fx, double fy, QString *why);
    // Opens the key-map editor from the side bar and checks it lies over the picture area alone.
    bool editorOverPicture(QString *why);

    Display *m_display = nullptr;
    std::unique_ptr<XTestInput> m_x;
    WindowManager m_wm;
    bool m_withWm = false;
    double m_scale = 1;
    unsigned long m_android = 0;
    QRect m_androidRect;
    QRect m_bar;
    QRect m_area;
    Run m_base;
    Run m_scaled;
};

void TestWindowScales::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server of its own (the rows change its resources and window manager)");
    m_x = std::make_unique<XTestInput>();
    if (!m_x->isValid())
        QSKIP("the X server has no XTest extension");
    m_display = XOpenDisplay(nullptr);
    QVERIFY(m_display);
    QVERIFY2(!DesktopState::windowManagerRuns(m_display), "the X server is not the test's own");
}

void TestWindowScales::cleanup()
{
    for (Run *run : {&m_scaled, &m_base}) {
        if (run->emulator)
            run->emulator->terminate();
        run->emulator.reset();
        run->fixture.reset();
    }
    m_wm.stop();
}

void TestWindowScales::cleanupTestCase()
{
    if (m_display)
        XCloseDisplay(m_display);
}

void TestWindowScales::followsTheServer_data()
{
    QTest::addColumn<QString>("wm");
    QTest::addColumn<QString>("scaleVariable");
    QTest::addColumn<QString>("scale");
    QTest::addColumn<int>("dpi");
    for (const char *wm : {"fluxbox", "openbox", "none"}) {
        const QString name = QString::fromLatin1(wm);
        QTest::newRow(qPrintable(name + "-1.25")) << name << "QT_SCALE_FACTOR"
                                                  << "1.25" << 0;
        QTest::newRow(qPrintable(name + "-2")) << name << "QT_SCALE_FACTOR"
                                               << "2" << 0;
        QTest::newRow(qPrintable(name + "-dpi192")) << name << "QT_AUTO_SCREEN_SCALE_FACTOR"
                                                    << "1" << 192;
    }
}

bool TestWindowScales::start(Run &run, const QMap<QString, QString> &environment)
{
    run.fixture = std::make_unique<ScreenFixture>();
    if (!run.fixture->isValid())
        return false;
    run.fixture->setGuestControls({{QStringLiteral("boot_ms"), QStringLiteral("0")}});
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        run.fixture->tree().setEnv(it.key(), it.value());
    run.emulator = run.fixture->startEmulator();
    if (!run.emulator || !run.fixture->attachGuest(*run.emulator))
        return false;
    return run.emulator->waitForText(QStringLiteral("Android    : android ready"), 60000) &&
           run.fixture->waitForInput(*run.emulator) == ScreenFixture::InputChannel::Connected;
}

QList<XTestInput::TopWindow> TestWindowScales::windowsOf(const Run &run)
{
    return m_withWm ? m_x->managedWindowsOf(run.emulator->pid()) : m_x->mappedWindowsOf(run.emulator->pid());
}

bool TestWindowScales::windowsOnScreen(const Run &run, QString *why)
{
    const QRect screen(QPoint(0, 0), QGuiApplication::primaryScreen()->size());
    QStringList seen;
    bool inside = true;
    m_android = 0;
    m_androidRect = QRect();
    m_bar = QRect();
    const QList<XTestInput::TopWindow> windows = windowsOf(run);
    for (const XTestInput::TopWindow &w : windows) {
        seen << QStringLiteral("\"%1\" %2").arg(w.title, rectText(w.geometry));
        inside = inside && screen.contains(w.geometry);
        if (w.title.contains(kOverlayTitle))
            continue;
        if (w.geometry.width() * w.geometry.height() > m_androidRect.width() * m_androidRect.height()) {
            m_android = w.id;
            m_androidRect = w.geometry;
        }
    }
    // The side bar: a narrow window as tall as the Android window, against its right edge (it overlaps the
    // window's last logical column).
    for (const XTestInput::TopWindow &w : windows)
        if (w.id != m_android && !w.title.contains(kOverlayTitle) && w.geometry.width() < 100 * m_scale &&
            qAbs(w.geometry.top() - m_androidRect.top()) <= 1 &&
            qAbs(w.geometry.bottom() - m_androidRect.bottom()) <= int(m_scale) + 1 &&
            w.geometry.left() <= m_androidRect.right() + 1 &&
            w.geometry.left() >= m_androidRect.right() - int(m_scale) - 1)
            m_bar = w.geometry;
    *why = QStringLiteral("on a screen of %1: %2").arg(rectText(screen), seen.join(QStringLiteral(", ")));
    return inside && m_android && !m_bar.isNull();
}

bool TestWindowScales::clickReaches(Run &run, double fx, double fy, QString *why)
{
    const QStringList before = run.fixture->guest().inputLines();
    const QPoint at = m_area.topLeft() + QPoint(int(m_area.width() * fx), int(m_area.height() * fy));
    m_x->moveTo(at);
    m_x->click(1);
    QString press;
    waitUntil(
        [&] {
            for (const QString &line : run.fixture->guest().inputLines().mid(before.size()))
                if (line.startsWith(QLatin1String("MSBPR:")))
                    press = line;
            return !press.isEmpty();
        },
        5000);
    const QStringList f = press.split(QLatin1Char(':'));
    const QPoint got(f.value(1).toInt(), f.value(2).toInt());
    const QPoint wanted(int(kGuest.width() * fx), int(kGuest.height() * fy));
    *why =
        QStringLiteral("a click at %1,%2 of the picture area %3 reached the guest as \"%4\", not about %5,%6")
            .arg(at.x())
            .arg(at.y())
            .arg(rectText(m_area), press)
            .arg(wanted.x())
            .arg(wanted.y());
    // A logical pixel is a few of the guest's, and the window keeps the guest's shape to a pixel of its
    // height.
    return f.size() == 3 && qAbs(got.x() - wanted.x()) <= 10 && qAbs(got.y() - wanted.y()) <= 16;
}

bool TestWindowScales::editorOverPicture(QString *why)
{
    // The side bar's second button (the keyboard), where the bar lays its column out in logical pixels:
    // its natural height is 756, a shorter bar shrinks gaps and buttons alike.
    const int barHeight = qRound(m_bar.height() / m_scale);
    int gap = 10;
    int button = 35;
    if (barHeight < 756) {
        const int topBlock = barHeight * 460 / 756;
        gap = 10 * topBlock / 460;
        button = static_cast<int>((topBlock - gap) / 10.0 - gap);
    }
    const int y = 2 * gap + (button + gap) + button / 2;
    // The side bar's lower half (away from the pointer's hover) as it shows before the editor opens.
    const QRect barLower = m_bar.adjusted(0, m_bar.height() / 2, 0, 0);
    const QImage barBefore = grabScreen().copy(barLower);
    m_x->moveTo(QPoint(m_bar.center().x(), m_bar.top() + qRound(y * m_scale)));
    m_x->click(1);
    XTestInput::TopWindow editor;
    waitUntil(
        [&] {
            for (const XTestInput::TopWindow &w : windowsOf(m_scaled))
                if (w.id != m_android && !w.title.contains(kOverlayTitle) && w.geometry != m_bar &&
                    w.geometry.width() > m_bar.width())
                    editor = w;
            return editor.id != 0;
        },
        10000);
    // A logical pixel is `m_scale` of the server's: the area's edges may round by that much.
    const int slack = qCeil(m_scale);
    const QRect allowed = m_area.adjusted(-slack, -slack, slack, slack);
    *why = QStringLiteral("the editor %1 over the picture area %2 beside the side bar %3")
               .arg(editor.id ? rectText(editor.geometry) : QStringLiteral("(not shown)"), rectText(m_area),
                    rectText(m_bar));
    if (editor.id == 0)
        return false;
    // Drawn: the picture's blue is darkened under it.
    QImage shot;
    const QPoint middle = m_area.center();
    const bool drawn = waitUntil(
        [&] {
            shot = grabScreen();
            return !near(shot.pixel(middle), kGuestBlue, 40);
        },
        5000);
    shot.save(
        TestArtefacts::path(QStringLiteral("window-scales-editor-%1.png").arg(QTest::currentDataTag())));
    if (!drawn) {
        *why += QStringLiteral(" is not drawn over the picture");
        return false;
    }
    if (shot.copy(barLower) != barBefore) {
        *why += QStringLiteral(" covers the side bar");
        return false;
    }
    return allowed.contains(editor.geometry) && editor.geometry.width() >= m_area.width() - slack;
}

void TestWindowScales::followsTheServer()
{
    QFETCH(QString, wm);
    QFETCH(QString, scaleVariable);
    QFETCH(QString, scale);
    QFETCH(int, dpi);
    m_scale = dpi > 0 ? dpi / 96.0 : scale.toDouble();
    // A row of the automatic scale needs a server of its resolution (CTest starts it so).
    const int serverDpi = qRound(DisplayWidth(m_display, DefaultScreen(m_display)) * 25.4 /
                                 DisplayWidthMM(m_display, DefaultScreen(m_display)));
    if (dpi > 0 && qAbs(serverDpi - dpi) > 2)
        QFAIL(qPrintable(QStringLiteral("the row needs an X server of %1 dpi (Xvfb -dpi %1), this one has %2")
                             .arg(dpi)
                             .arg(serverDpi)));
    m_withWm = wm != QLatin1String("none");
    if (m_withWm) {
        if (QStandardPaths::findExecutable(wm).isEmpty())
            QSKIP(qPrintable(wm + QStringLiteral(" is not installed (scripts/setup installs it)")));
        QVERIFY(m_wm.start(wm));
    }
    const QString fixtureEnv = QStringLiteral("QT_AUTO_SCREEN_SCALE_FACTOR");

    // Unscaled: the resident size at rest.
    QVERIFY2(start(m_base, {{fixtureEnv, QStringLiteral("0")}}), "the unscaled program did not show Android");
    QVERIFY(m_base.emulator->waitForText(kAtRest, 30000));
    QString why;
    QVERIFY2(waitUntil([&] { return windowsOnScreen(m_base, &why); }, 10000), qPrintable(why));
    const qint64 baseKiB = residentKiB(m_base.emulator->pid());
    QVERIFY(baseKiB > 0);
    m_base.emulator->terminate();
    m_base.emulator.reset();
    m_base.fixture.reset();

    // The row's scale. Qt reads Xft.dpi from the server's resources.
    if (dpi > 0)
        QVERIFY(runTool(QStringLiteral("xrdb"), {QStringLiteral("-merge")},
                        QStringLiteral("Xft.dpi: %1\n").arg(dpi).toLatin1()));
    QMap<QString, QString> environment{{fixtureEnv, QStringLiteral("0")}};
    environment.insert(scaleVariable, scale);
    QVERIFY2(
        start(m_scaled, environment),
        qPrintable(QStringLiteral("the program at %1=%2 did not show Android").arg(scaleVariable, scale)));
    const auto onScreen = [&] {
        const bool inside = waitUntil([&] { return windowsOnScreen(m_scaled, &why); }, 10000) &&
                            windowsOnScreen(m_scaled, &why);
        if (!inside) {
            QFile log(
                TestArtefacts::path(QStringLiteral("window-scales-%1.log").arg(QTest::currentDataTag())));
            if (log.open(QIODevice::WriteOnly))
                log.write(m_scaled.fixture->tree().logText().toUtf8());
            qWarning().noquote() << "the program's log:" << log.fileName();
        }
        QVERIFY2(inside, qPrintable(why));
    };
    onScreen();
    if (QTest::currentTestFailed())
        return;
    // At rest the windows are still on the screen, and kept their size.
    QVERIFY2(m_scaled.emulator->waitForText(kAtRest, 30000),
             qPrintable(m_scaled.fixture->tree().logText().right(3000)));
    const QRect shown = m_androidRect;
    onScreen();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(rectText(m_androidRect), rectText(shown));

    // The picture fills its area: the status bar at its top corners, the launcher's blue at its bottom ones.
    m_area = ServerWindows::largestChild(m_display, m_android);
    QVERIFY2(m_area.height() > m_androidRect.height() * 3 / 4, qPrintable(rectText(m_area)));
    QImage shot;
    QStringList missing;
    const bool filled = waitUntil(
        [&] {
            shot = grabScreen();
            missing.clear();
            const struct
            {
                QPoint at;
                QRgb expected;
            } corners[] = {{m_area.topLeft() + QPoint(3, 3), kGuestStatusBar},
                           {m_area.topRight() + QPoint(-3, 3), kGuestStatusBar},
                           {m_area.bottomLeft() + QPoint(3, -3), kGuestBlue},
                           {m_area.bottomRight() + QPoint(-3, -3), kGuestBlue}};
            for (const auto &c : corners) {
                const QRgb seen = shot.rect().contains(c.at) ? shot.pixel(c.at) | 0xff000000u : 0;
                if (!near(seen, c.expected, 8))
                    missing << QStringLiteral("%1,%2 is %3, not %4")
                                   .arg(c.at.x())
                                   .arg(c.at.y())
                                   .arg(QColor(seen).name(), QColor(c.expected).name());
            }
            return missing.isEmpty();
        },
        5000);
    const QString row = QString::fromLatin1(QTest::currentDataTag());
    shot.save(TestArtefacts::path(QStringLiteral("window-scales-%1.png").arg(row)));
    QVERIFY2(
        filled,
        qPrintable(
            QStringLiteral("picture area %1: %2").arg(rectText(m_area), missing.join(QStringLiteral("; ")))));

    // Clicks reach the guest where they were made.
    m_x->focus(m_android);
    QVERIFY2(clickReaches(m_scaled, 0.5, 0.5, &why), qPrintable(why));
    QVERIFY2(clickReaches(m_scaled, 0.25, 0.2, &why), qPrintable(why));
    onScreen();
    if (QTest::currentTestFailed())
        return;

    // Near the unscaled resident size (pictures of the scale's size, fonts and icons drawn larger).
    const qint64 scaledKiB = residentKiB(m_scaled.emulator->pid());
    QVERIFY2(
        scaledKiB > 0 && scaledKiB < 2 * baseKiB,
        qPrintable(
            QStringLiteral("%1 KiB resident at the scale, %2 KiB unscaled").arg(scaledKiB).arg(baseKiB)));

    QVERIFY2(editorOverPicture(&why), qPrintable(why));
}

QTEST_MAIN(TestWindowScales)
#include "tst_windowscales.moc"

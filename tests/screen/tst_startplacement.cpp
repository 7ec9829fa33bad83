// Where the Android window starts: on an X server of the test's own (1600x1000, the CTest entry's screen)
// without a window manager, so that the program's own placement is what the server shows. A first run at
// scale 1 is moved near the screen's left and top edges and quits (the position is saved); a second run on
// the same installation at a larger scale (QT_SCALE_FACTOR) starts from that saved position. Its picture
// area and its side bar lie wholly on the screen, read from the X server, as soon as the window shows and
// once the program is at rest.

#include "screenfixture.h"
#include "xwindows.h"

#include <QSettings>
#include <QtTest>

#include "serverwindows.h"

namespace {

const QString kAtRest = QStringLiteral("AndroidWindow    : firstLoad");

QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TestStartPlacement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startsOnTheScreenAtAnyScale_data();
    void startsOnTheScreenAtAnyScale();

private:
    // Starts the emulator of `fixture` at `scale` and waits until the guest hears it.
    std::unique_ptr<ProgramRun> start(ScreenFixture &fixture, const QString &scale);
    // The program's windows on the server: the Android window (the largest), its picture area and the
    // side bar; `why` lists what the server has. True when all of them lie on the screen.
    bool onScreen(qint64 pid, QString *why, unsigned long *android = nullptr, QRect *androidRect = nullptr);

    Display *m_display = nullptr;
    QRect m_screen;
};

void TestStartPlacement::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server of its own, without a window manager");
    m_display = XOpenDisplay(nullptr);
    QVERIFY(m_display);
    m_screen = QRect(0, 0, DisplayWidth(m_display, DefaultScreen(m_display)),
                     DisplayHeight(m_display, DefaultScreen(m_display)));
}

void TestStartPlacement::cleanupTestCase()
{
    if (m_display)
        XCloseDisplay(m_display);
}

std::unique_ptr<ProgramRun> TestStartPlacement::start(ScreenFixture &fixture, const QString &scale)
{
    fixture.tree().setEnv(QStringLiteral("QT_AUTO_SCREEN_SCALE_FACTOR"), QStringLiteral("0"));
    fixture.tree().setEnv(QStringLiteral("QT_SCALE_FACTOR"), scale);
    auto emulator = fixture.startEmulator();
    if (!emulator || !fixture.attachGuest(*emulator))
        return nullptr;
    // The boot poll's verdict comes over the input channel: the window is placed and the guest heard.
    if (!emulator->waitForOutput(QLatin1String(ScreenFixture::kShowAndroid), 60000) ||
        !emulator->waitForOutput(QStringLiteral("Android    : android ready"), 60000)) {
        qWarning().noquote() << fixture.report(*emulator);
        return nullptr;
    }
    return emulator;
}

bool TestStartPlacement::onScreen(qint64 pid, QString *why, unsigned long *android, QRect *androidRect)
{
    const QList<XWindows::TopWindow> windows = XWindows::mappedWindowsOf(m_display, pid);
    XWindows::TopWindow largest;
    QStringList seen;
    for (const XWindows::TopWindow &w : windows) {
        seen << QStringLiteral("\"%1\" %2").arg(w.title, rectText(w.geometry));
        if (w.geometry.width() * w.geometry.height() > largest.geometry.width() * largest.geometry.height())
            largest = w;
    }
    const QRect picture = largest.id ? ServerWindows::largestChild(m_display, largest.id) : QRect();
    // The side bar: a narrow window against the Android window's right edge.
    QRect bar;
    for (const XWindows::TopWindow &w : windows)
        if (w.id != largest.id && w.geometry.width() < largest.geometry.width() / 3 &&
            qAbs(w.geometry.top() - largest.geometry.top()) <= 2 &&
            qAbs(w.geometry.left() - largest.geometry.right()) <= 3)
            bar = w.geometry;
    *why = QStringLiteral("picture area %1, side bar %2 on the screen %3; windows: %4")
               .arg(rectText(picture), bar.isNull() ? QStringLiteral("(none)") : rectText(bar),
                    rectText(m_screen), seen.join(QStringLiteral(", ")));
    if (android)
        *android = largest.id;
    if (androidRect)
        *androidRect = largest.geometry;
    return !picture.isEmpty() && picture.height() > largest.geometry.height() / 2 && !bar.isNull() &&
           m_screen.contains(picture) && m_screen.contains(largest.geometry) && m_screen.contains(bar);
}

void TestStartPlacement::startsOnTheScreenAtAnyScale_data()
{
    QTest::addColumn<QString>("scale");
    QTest::newRow("scale 1, then 2") << "2";
    QTest::newRow("scale 1, then 1.5") << "1.5";
}

void TestStartPlacement::startsOnTheScreenAtAnyScale()
{
    QFETCH(QString, scale);
    ScreenFixture fixture;
    QVERIFY(fixture.isValid());
    fixture.setGuestControls({{QStringLiteral("boot_ms"), QStringLiteral("0")}});

    // Scale 1: the window is moved to the screen's upper left, wholly on the screen, and the run quits.
    auto first = start(fixture, QStringLiteral("1"));
    QVERIFY(first);
    QString why;
    unsigned long android = 0;
    QRect androidRect;
    QVERIFY2(waitUntil([&] { return onScreen(first->pid(), &why, &android, &androidRect); }, 20000),
             qPrintable(why));
    const QPoint movedTo(100, qMax(0, m_screen.height() - androidRect.height() - 20));
    XMoveWindow(m_display, android, movedTo.x(), movedTo.y());
    XSync(m_display, False);
    QVERIFY2(waitUntil(
                 [&] {
                     return onScreen(first->pid(), &why, nullptr, &androidRect) &&
                            androidRect.topLeft() == movedTo;
                 },
                 10000),
             qPrintable(why));
    first->terminate();
    QVERIFY(!first->isRunning());
    QSettings saved(fixture.tree().appDataDir() + QStringLiteral("/Halvora/") +
                        QLatin1String(ScreenFixture::kVm) + QStringLiteral(".ini"),
                    QSettings::IniFormat);
    QVERIFY2(saved.contains(QStringLiteral("StartUp/Pos")), qPrintable(fixture.tree().logText().right(2000)));
    first.reset();

    // The larger scale, from the saved position: on the screen as it shows, and at rest.
    auto second = start(fixture, scale);
    QVERIFY(second);
    const bool shown = waitUntil([&] { return onScreen(second->pid(), &why); }, 20000);
    QVERIFY2(shown, qPrintable(why + QStringLiteral("\n") + fixture.report(*second)));
    QVERIFY2(second->waitForText(kAtRest, 30000), qPrintable(fixture.report(*second)));
    QVERIFY2(onScreen(second->pid(), &why), qPrintable(why));
    second->terminate();
}

QTEST_MAIN(TestStartPlacement)
#include "tst_startplacement.moc"

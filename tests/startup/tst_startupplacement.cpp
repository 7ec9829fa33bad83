// Where the real program's start-up window appears on a real X server: at the Android window's last
// position, moved as little as needed to have the whole window (its title-bar buttons included) on the
// screen. The start-up is held at its first tool call, so the window stays while it is looked at; a
// root-window screenshot shows the window's right border where the window says it is.

#include "installtree.h"
#include "programrun.h"
#include "testartefacts.h"
#include "xtestinput.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace {

const char *const kVm = "Orvanta_4";

QByteArray pointBytes(const QPoint &p)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << p;
    return bytes;
}

} // namespace

class TestStartupPlacement : public QObject
{
    Q_OBJECT

private slots:
    void wholeWindowOnTheScreen_data();
    void wholeWindowOnTheScreen();
};

void TestStartupPlacement::wholeWindowOnTheScreen_data()
{
    QTest::addColumn<QPoint>("saved");
    QTest::addColumn<QString>("expect");
    // The Android window last stood with its left edge 100 pixels from the screen's right edge: the
    // start-up window (as wide as a landscape Android window) would run off the screen there.
    QTest::newRow("at the right edge") << QPoint(-100, 300) << "right";
    QTest::newRow("below the bottom edge") << QPoint(40, -60) << "bottom";
    QTest::newRow("where it fits, it stays") << QPoint(40, 50) << "kept";
}

void TestStartupPlacement::wholeWindowOnTheScreen()
{
    QFETCH(QPoint, saved);
    QFETCH(QString, expect);
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server: the window is placed on it");
    XTestInput x;
    if (!x.isValid())
        QSKIP("no X display");
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Negative coordinates count from the screen's right and bottom edges.
    const QPoint pos(saved.x() < 0 ? screen.right() + 1 + saved.x() : saved.x(),
                     saved.y() < 0 ? screen.bottom() + 1 + saved.y() : saved.y());

    InstallTree tree;
    QVERIFY(tree.isValid());
    QVERIFY(tree.addProgram(QStringLiteral("Orvanta")));
    QVERIFY(tree.addProgram(QStringLiteral("OrvantaUpdater")));
    QVERIFY(tree.addRecorder(QStringLiteral("OrvMultiPlayer")));
    QVERIFY(tree.addVirtualBox());
    tree.declareHost(InstallTree::HostWithVirtualisation);
    // The first tool call waits a minute: the start-up window stays meanwhile.
    QDir().mkpath(tree.root() + QStringLiteral("/vbox-state"));
    QFile faults(tree.root() + QStringLiteral("/vbox-state/faults.json"));
    QVERIFY(faults.open(QIODevice::WriteOnly));
    faults.write(R"([{"match": "list vms", "sleep": 60, "pass": true, "times": 1}])");
    faults.close();
    {
        QSettings settings(tree.appDataDir() + QStringLiteral("/Halvora/") + kVm + QStringLiteral(".ini"),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("StartUp/Pos"), pointBytes(pos));
    }

    ProgramRun emulator(tree, QStringLiteral("Orvanta"), {QStringLiteral("-vm=") + kVm});
    QVERIFY(emulator.start());
    XTestInput::TopWindow window;
    QVERIFY2(waitUntil(
                 [&] {
                     for (const XTestInput::TopWindow &w : x.mappedWindowsOf(emulator.pid())) {
                         if (w.geometry.width() > 300)
                             window = w;
                     }
                     return window.id != 0;
                 },
                 30000),
             qPrintable(tree.logText().right(2000)));
    const QRect g = window.geometry;
    QImage shot;
    // The window is drawn once it is mapped; its right border is the frame's dark line.
    const QColor border(21, 21, 24);
    const QPoint rightBorder(g.x() + g.width() - 2, g.y() + g.height() / 2);
    const bool drawn = waitUntil(
        [&] {
            shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            return screen.contains(rightBorder) && shot.pixelColor(rightBorder - screen.topLeft()) == border;
        },
        10000);
    shot.save(TestArtefacts::path(QStringLiteral("startup-window-placed-%1.png").arg(expect)));
    emulator.terminate();

    QVERIFY2(screen.contains(g), qPrintable(QStringLiteral("window %1,%2 %3x%4 on a %5x%6 screen")
                                                .arg(g.x())
                                                .arg(g.y())
                                                .arg(g.width())
                                                .arg(g.height())
                                                .arg(screen.width())
                                                .arg(screen.height())));
    QVERIFY2(drawn, "the window's right border is not on the screen where the window is");
    if (expect == QLatin1String("right"))
        QCOMPARE(g.topLeft(), QPoint(screen.right() + 1 - g.width(), pos.y()));
    else if (expect == QLatin1String("bottom"))
        QCOMPARE(g.topLeft(), QPoint(pos.x(), screen.bottom() + 1 - g.height()));
    else
        QCOMPARE(g.topLeft(), pos);
}

QTEST_MAIN(TestStartupPlacement)
#include "tst_startupplacement.moc"

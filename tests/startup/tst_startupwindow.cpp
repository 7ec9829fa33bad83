/*
 * Unit tests of the start-up window's parts, driven directly without the emulator. They cover the
 * progress bar's creeping shown value, its climbing target, its percent text and when it repaints;
 * the loading window's geometry from saved settings and the available area, its single bar, its
 * picture cycle, its full painting and its dialog requests; the controller's routing of those
 * requests; and the updater's start-check decision from a result code and version. Most bar tests
 * call stepTick and secondTick by hand, so results are counted in ticks rather than time; only a
 * few wait on the bar's own timers or a shown window.
 */
#include "commandline.h"
#include "loadingcontrol.h"
#include "loadingwindow.h"
#include "progressbar.h"
#include "testwaits.h"
#include "updater.h"

#include <QDataStream>
#include <QSignalSpy>
#include <QtTest>

// Lets SavedWindowSettings be a QTest data column and be read back with QFETCH in geometry().
Q_DECLARE_METATYPE(SavedWindowSettings)

namespace {

// Serialises a point with QDataStream, the form the geometry rows store in
// SavedWindowSettings::pos.
QByteArray pointBytes(const QPoint &point)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << point;
    return bytes;
}

// Lets the bar's shown value creep until it stops moving (or `limit` ticks passed).
int tickUntilSteady(ProgressBar &bar, int limit = 100000)
{
    // The loop stops when a tick leaves current() unchanged, when the bar is done, or after
    // `limit` ticks; the count of ticks taken is returned.
    int ticks = 0;
    // Starting at -1 lets the first loop test pass for any shown value from 0 up.
    double before = -1;
    while (ticks < limit && bar.current() != before && !bar.isDone()) {
        before = bar.current();
        bar.stepTick();
        ++ticks;
    }
    return ticks;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    // Counts paints only from when the filter is installed, so earlier paints of showing the bar
    // are not included.
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false lets each paint event go on to the bar, so counting does not change what
        // is drawn.
        return false;
    }
};

} // namespace

class TestStartupWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void barCreepsTowardTheAnnouncedStep();
    void barReachesHundredOnce();
    void barRepaintsOnlyWhenItsValueChanges();
    void barTargetClimbsOnePercentASecond();
    void barText_data();
    void barText();
    void geometry_data();
    void geometry();
    void geometryOnAnotherScreen();
    void windowCreatesOneBarAndRelaysHundred();
    void picturesCycle();
    void windowPaintsEveryPixelOfThePicture();
    void titleButtonsAskForDialogs();
    void windowRequestsTakeTheNonBlockingPath();
    void updaterDecision_data();
    void updaterDecision();
};

void TestStartupWindow::initTestCase()
{
    // QSignalSpy must store DialogType arguments, and value<DialogType>() must read them back, so
    // the type is registered by name first.
    qRegisterMetaType<DialogType>("DialogType");
}

void TestStartupWindow::barCreepsTowardTheAnnouncedStep()
{
    ProgressBar bar;
    bar.setBarSize(400, 43);
    // Bring the shown value to 20 first.
    bar.setProgress(20, 20);
    tickUntilSteady(bar);
    // One step is 0.05, so the last tick may land up to one step above 20; the bound 20.06 allows
    // for that.
    QVERIFY(bar.current() >= 20.0 && bar.current() < 20.06);

    bar.setProgress(35, 35);
    const double start = bar.current();
    bar.stepTick();
    // Below the target, each stepTick adds exactly 0.05 to the shown value.
    QCOMPARE(bar.current(), start + 0.05);
    tickUntilSteady(bar);
    QVERIFY2(bar.current() >= 35.0 && bar.current() < 35.06, qPrintable(QString::number(bar.current())));
    QVERIFY(!bar.isDone());

    // A later, lower report never moves the shown value back.
    bar.setProgress(10, 12);
    // The shown value stays where it had crept; the target of 10 lies below it.
    const double steady = bar.current();
    for (int i = 0; i < 100; ++i)
        bar.stepTick();
    QCOMPARE(bar.current(), steady);
}

void TestStartupWindow::barReachesHundredOnce()
{
    ProgressBar bar;
    // process_100 must fire exactly once when the shown value reaches 100.
    QSignalSpy hundred(&bar, &ProgressBar::process_100);
    bar.setProgress(100, 100);
    tickUntilSteady(bar);
    QVERIFY(bar.isDone());
    QCOMPARE(hundred.count(), 1);
    // Ticks after the bar is done must not send process_100 again.
    for (int i = 0; i < 10; ++i)
        bar.stepTick();
    QCOMPARE(hundred.count(), 1);
    QCOMPARE(bar.percentText(), QStringLiteral("100%"));
}

void TestStartupWindow::barRepaintsOnlyWhenItsValueChanges()
{
    ProgressBar bar;
    bar.setBarSize(400, 43);
    bar.setProgress(20, 20);
    tickUntilSteady(bar);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // Pending paints from showing are handled before the filter goes on, so only paints caused by
    // the ticks below are counted.
    QCoreApplication::processEvents();
    PaintCounter counter;
    bar.installEventFilter(&counter);

    // Waiting for the next step: the tick keeps running, the picture does not change.
    for (int i = 0; i < 50; ++i) {
        bar.stepTick();
        QCoreApplication::processEvents();
    }
    // Fifty ticks at a steady value must cause no repaint at all.
    QCOMPARE(counter.paints, 0);

    // Moving: repainted as it goes.
    bar.setProgress(40, 40);
    for (int i = 0; i < 50; ++i) {
        bar.stepTick();
        QCoreApplication::processEvents();
    }
    // Repaints may be merged by Qt, so only a lower bound is checked, not one paint per tick.
    QVERIFY2(counter.paints >= 10, qPrintable(QString::number(counter.paints)));

    // The bar's own timers take it on to the new target (the tick rests while there is nothing to do).
    QTRY_VERIFY_WITH_TIMEOUT(bar.current() >= 40.0, TestWaits::ms(10000));
    bar.setProgress(45, 45);
    QTRY_VERIFY_WITH_TIMEOUT(bar.current() >= 45.0, TestWaits::ms(10000));
}

void TestStartupWindow::barTargetClimbsOnePercentASecond()
{
    ProgressBar bar;
    // The target begins at 27 and each secondTick raises it by 1, stopping at 34, as the list
    // below shows.
    bar.setProgress(27, 34);
    QList<double> targets;
    for (int i = 0; i < 9; ++i) {
        bar.secondTick();
        targets << bar.target();
    }
    QCOMPARE(targets, (QList<double>{28, 29, 30, 31, 32, 33, 34, 34, 34}));
    // The shown value follows the target, not the step's end.
    tickUntilSteady(bar);
    QVERIFY(bar.current() >= 34.0 && bar.current() < 34.06);
}

void TestStartupWindow::barText_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("text");
    // A fresh bar shows 1%, its shown value starting at 1.0.
    QTest::newRow("fresh bar") << 0 << 0 << "1%";
    // 1.0 + 679 * 0.05 = 34.95, shown as 35.
    QTest::newRow("34.95 shows 35") << 40 << 679 << "35%";
    // 1.0 + 10 * 0.05 = 1.5, which the text rounds up to 2%.
    QTest::newRow("halfway rounds up") << 40 << 10 << "2%";
}

void TestStartupWindow::barText()
{
    QFETCH(int, target);
    QFETCH(int, ticks);
    QFETCH(QString, text);
    ProgressBar bar;
    bar.setProgress(target, target);
    for (int i = 0; i < ticks; ++i)
        bar.stepTick();
    QCOMPARE(bar.percentText(), text);
}

void TestStartupWindow::geometry_data()
{
    QTest::addColumn<SavedWindowSettings>("saved");
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<int>("portrait");

    SavedWindowSettings defaults;
    // 756 - 36 = 720 content rows; 720 / 0.5625 = 1280, + 4 = 1284 wide. The window is centred:
    // (1920 - 1284) / 2 = 318, (1040 - 756) / 2 = 142.
    QTest::newRow("defaults on 1920x1040")
        << defaults << QSize(1920, 1040) << QSize(1284, 756) << QPoint(318, 142) << 756;
    // On a 728-pixel screen the height drops to 684. By the same rule, (684 - 36) / 0.5625 + 4 =
    // 1156 wide, centred at (105, 22).
    QTest::newRow("small screen caps the height")
        << defaults << QSize(1366, 728) << QSize(1156, 684) << QPoint(105, 22) << 684;

    SavedWindowSettings wide = defaults;
    wide.width = 1440;
    // A saved size out of range gives the same result as the defaults, as do the next two rows.
    QTest::newRow("width above height falls back")
        << wide << QSize(1920, 1040) << QSize(1284, 756) << QPoint(318, 142) << 756;
    SavedWindowSettings narrow = defaults;
    narrow.width = 49;
    QTest::newRow("width 49 falls back")
        << narrow << QSize(1920, 1040) << QSize(1284, 756) << QPoint(318, 142) << 756;
    SavedWindowSettings tall = defaults;
    tall.height = 2561;
    QTest::newRow("height 2561 falls back")
        << tall << QSize(1920, 1040) << QSize(1284, 756) << QPoint(318, 142) << 756;

    SavedWindowSettings zeroPos = defaults;
    zeroPos.pos = pointBytes(QPoint(0, 0));
    // A saved (0, 0) is treated as no saved position, so the window is centred as with the
    // defaults.
    QTest::newRow("saved (0,0) counts as none")
        << zeroPos << QSize(1920, 1040) << QSize(1284, 756) << QPoint(318, 142) << 756;
    SavedWindowSettings placed = defaults;
    placed.pos = pointBytes(QPoint(40, 50));
    placed.horizontalHeight = 500;
    placed.verticalHeight = 900;
    // 500 - 36 = 464 content rows; 464 / 0.5625 = 824.88 -> 824 + 4.
    QTest::newRow("saved position and heights")
        << placed << QSize(1920, 1040) << QSize(828, 500) << QPoint(40, 50) << 900;
    // The Android window last stood at the right of a 1600-pixel screen: the start-up window, as wide
    // as a landscape window, is moved left until it is whole on the screen; likewise at the bottom.
    SavedWindowSettings right = defaults;
    // 1200 + 1284 = 2484 passes the 1600-pixel edge, so x becomes 1600 - 1284 = 316, while y stays
    // 60.
    right.pos = pointBytes(QPoint(1200, 60));
    QTest::newRow("saved at the right edge")
        << right << QSize(1600, 860) << QSize(1284, 756) << QPoint(1600 - 1284, 60) << 756;
    SavedWindowSettings low = defaults;
    // 700 + 756 = 1456 passes 860, so y becomes 860 - 756 = 104, while x stays 100.
    low.pos = pointBytes(QPoint(100, 700));
    QTest::newRow("saved at the bottom edge")
        << low << QSize(1600, 860) << QSize(1284, 756) << QPoint(100, 860 - 756) << 756;
    SavedWindowSettings outside = defaults;
    // A negative saved position is brought up to the screen's top-left corner.
    outside.pos = pointBytes(QPoint(-500, -300));
    QTest::newRow("saved above and left of the screen")
        << outside << QSize(1600, 860) << QSize(1284, 756) << QPoint(0, 0) << 756;
}

void TestStartupWindow::geometry()
{
    QFETCH(SavedWindowSettings, saved);
    QFETCH(QSize, available);
    QFETCH(QSize, size);
    QFETCH(QPoint, position);
    QFETCH(int, portrait);
    OrvWindow frame;
    // In every row the landscape height equals the window height, and the portrait height comes
    // from the defaults or from verticalHeight.
    const StartupGeometry g = LoadingWindow::computeGeometry(frame, saved, available);
    QCOMPARE(g.windowSize, size);
    QCOMPARE(g.position, position);
    QCOMPARE(g.landscapeHeight, size.height());
    QCOMPARE(g.portraitHeight, portrait);
}

// On a second screen (its available area starts at x 1920), a saved position there keeps the window
// whole on that screen.
void TestStartupWindow::geometryOnAnotherScreen()
{
    SavedWindowSettings saved;
    saved.pos = pointBytes(QPoint(1920 + 1500, 100));
    OrvWindow frame;
    // Here the available area is a rectangle with an origin off zero. 3420 + 1284 passes 3520, so
    // x becomes 3520 - 1284 = 2236; savedPos keeps the unclamped saved point.
    const StartupGeometry g = LoadingWindow::computeGeometry(frame, saved, QRect(1920, 0, 1600, 900));
    QCOMPARE(g.windowSize, QSize(1284, 756));
    QCOMPARE(g.position, QPoint(1920 + 1600 - 1284, 100));
    QCOMPARE(g.savedPos, QPoint(1920 + 1500, 100));
}

void TestStartupWindow::windowCreatesOneBarAndRelaysHundred()
{
    LoadingWindow window;
    window.resize(1284, 756);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ProgressBar *bar = window.findChild<ProgressBar *>(QStringLiteral("progressBar"));
    QVERIFY(bar);
    // The bar is inset 2 pixels on each side, so 1284 - 4 = 1280 wide.
    QCOMPARE(window.barTop(), 655);
    QCOMPARE(bar->geometry(), QRect(2, 617, 1280, 43));

    window.resize(1000, 600);
    // The layout follows the resize through events, so the new bar top is polled rather than read
    // at once.
    QTRY_COMPARE_WITH_TIMEOUT(window.barTop(), 520, TestWaits::ms(5000));
    // A resize must reuse the same bar, not add a second one.
    QCOMPARE(window.findChildren<ProgressBar *>().size(), 1);
    QCOMPARE(bar->geometry(), QRect(2, 482, 996, 43));

    QSignalSpy hundred(&window, &LoadingWindow::process_100);
    emit window.scheduleChanged(100, 100);
    // The schedule reaches the bar's target at once; the shown value then creeps there on the
    // bar's own timers.
    QCOMPARE(bar->target(), 100.0);
    QVERIFY(hundred.wait(TestWaits::ms(20000)));
    // The short wait gives a second, unwanted process_100 time to show up before counting.
    QTest::qWait(50);
    QCOMPARE(hundred.count(), 1);
}

void TestStartupWindow::picturesCycle()
{
    LoadingWindow window;
    // The index starts at 1, then cycles 2 to 5 and back to 2; picture 1 is shown only first.
    QList<int> order{window.pictureIndex()};
    for (int i = 0; i < 9; ++i) {
        window.changePicture();
        order << window.pictureIndex();
    }
    QCOMPARE(order, (QList<int>{1, 2, 3, 4, 5, 2, 3, 4, 5, 2}));
}

void TestStartupWindow::windowPaintsEveryPixelOfThePicture()
{
    // The window tells Qt that it paints all of itself, so nothing is filled for it: a pixel that its
    // paint leaves out would show whatever was there before. A grab starts from transparent pixels
    // for such a window and shows any pixel left out.
    LoadingWindow window;
    window.resize(1284, 756);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.changePicture();
    const QImage shown = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage picture = QImage(QStringLiteral(":/images/init_bg_%1.png").arg(window.pictureIndex()))
                               .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(shown.size(), window.size());
    int checked = 0;
    // Sampling every seventh picture pixel keeps the test quick while still checking over 500
    // points.
    for (int sy = 0; sy < picture.height(); sy += 7) {
        for (int sx = 0; sx < picture.width(); sx += 7) {
            // The middle of the window's block of picture pixel (sx, sy), inside the 2-pixel border.
            const int x = static_cast<int>((sx + 0.5) * shown.width() / picture.width());
            const int y = static_cast<int>((sy + 0.5) * shown.height() / picture.height());
            // A 3-pixel margin skips the 2-pixel border and a rounding row.
            if (x < 3 || y < 3 || x >= shown.width() - 3 || y >= shown.height() - 3)
                continue;
            const QColor want = picture.pixelColor(sx, sy);
            QColor got = shown.pixelColor(x, y);
            // Alpha 255 shows the window painted this pixel; the grab starts from transparent
            // pixels.
            QCOMPARE(got.alpha(), 255);
            QColor expected = want;
            if (y >= window.barTop()) {
                // The dark band: black at alpha 175 over the picture.
                const auto dark = [](int c) { return c * (255 - 175) / 255; };
                expected = QColor(dark(want.red()), dark(want.green()), dark(want.blue()));
            }
            if (window.findChild<ProgressBar *>()->geometry().contains(x, y))
                continue; // the bar's own drawing
            // A difference of 2 per channel allows for scaling and blending round-off.
            QVERIFY2(qAbs(got.red() - expected.red()) <= 2 && qAbs(got.green() - expected.green()) <= 2 &&
                         qAbs(got.blue() - expected.blue()) <= 2,
                     qPrintable(QStringLiteral("(%1, %2): %3 instead of %4")
                                    .arg(x)
                                    .arg(y)
                                    .arg(got.name(), expected.name())));
            ++checked;
        }
    }
    QVERIFY(checked > 500);
}

void TestStartupWindow::titleButtonsAskForDialogs()
{
    // The title is cleared so the window title checked below does not depend on an earlier value.
    CommandLine::title.clear();
    LoadingWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Orvanta"));
    QCOMPARE(window.objectName(), QStringLiteral("LoadingWindow"));
    QVERIFY(window.findChild<QWidget *>(QStringLiteral("titlebar")));

    QSignalSpy free(&window, &LoadingWindow::showDialogFree);
    // The setting button asks for a Message dialog with text "starting", no parent and "0"; the
    // system-info button asks for SystemInfo with empty text.
    window.at_title_setting_click();
    window.at_title_systemInfo_click();
    QCOMPARE(free.count(), 2);
    QCOMPARE(free.at(0).at(0).toString(), QStringLiteral("starting"));
    QCOMPARE(free.at(0).at(1).value<DialogType>(), DialogType::Message);
    QCOMPARE(free.at(0).at(2).value<QWidget *>(), nullptr);
    QCOMPARE(free.at(0).at(3).toString(), QStringLiteral("0"));
    QCOMPARE(free.at(1).at(0).toString(), QString());
    QCOMPARE(free.at(1).at(1).value<DialogType>(), DialogType::SystemInfo);
}

void TestStartupWindow::windowRequestsTakeTheNonBlockingPath()
{
    // The controller joins the worker's showDialog to the dispatcher with a blocking queued connection;
    // a request of the window (GUI thread) relayed into it would wait for the GUI thread itself.
    LoadingControl control;
    QSignalSpy blocking(&control, &LoadingControl::showDialog);
    QSignalSpy free(&control, &LoadingControl::showDialogFree);
    LoadingWindow *window = control.loadingWindow();
    // Emitting the window's showDialog directly must reach the controller's showDialogFree and
    // never its blocking showDialog.
    emit window->showDialog(QStringLiteral("starting"), DialogType::Message, nullptr, QStringLiteral("0"));
    window->at_title_systemInfo_click();
    QCOMPARE(blocking.count(), 0);
    QCOMPARE(free.count(), 2);
    QCOMPARE(free.at(0).at(0).toString(), QStringLiteral("starting"));
    QCOMPARE(free.at(1).at(1).value<DialogType>(), DialogType::SystemInfo);
}

void TestStartupWindow::updaterDecision_data()
{
    using D = Updater::StartCheckDecision;
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("prompt");
    QTest::addColumn<bool>("reinstall");
    QTest::addColumn<bool>("goOn");
    // Code -1 (no answer) and 0 both give no prompt and let the start go on.
    QTest::newRow("no answer") << -1 << "1.4.2" << int(D::NoPrompt) << false << true;
    QTest::newRow("nothing to do") << 0 << "1.4.2" << int(D::NoPrompt) << false << true;
    // 6 = 2 | 4: bit 2's update prompt wins over bit 4's clear-data prompt.
    QTest::newRow("bit 2 wins over 4") << 6 << "1.5.0" << int(D::UpdatePrompt) << false << true;
    QTest::newRow("clear data") << 4 << "1.4.2" << int(D::UpdatePromptClearData) << false << true;
    // 72 = 64 | 8: the files-missing result stops the start and drops the reinstall that bit 64
    // would ask for.
    QTest::newRow("files missing ends, no reinstall")
        << 72 << "1.4.2" << int(D::FileMissing) << false << false;
    // 66 = 64 | 2: the update prompt and the reinstall both hold.
    QTest::newRow("prompt then reinstall") << 66 << "1.4.2" << int(D::UpdatePrompt) << true << true;
    // With version 1.3, prompt bits give no prompt, but bit 64 still reinstalls, as the next row
    // shows.
    QTest::newRow("old version ignores prompts") << 8 << "1.3" << int(D::NoPrompt) << false << true;
    QTest::newRow("old version still reinstalls") << 64 << "1.3" << int(D::NoPrompt) << true << true;
}

void TestStartupWindow::updaterDecision()
{
    QFETCH(int, code);
    QFETCH(QString, version);
    QFETCH(int, prompt);
    QFETCH(bool, reinstall);
    QFETCH(bool, goOn);
    // decideStartCheck is called on the class, with no Updater object, so each row depends only on
    // its code and version.
    const Updater::StartCheckDecision decision = Updater::decideStartCheck(code, version);
    QCOMPARE(int(decision.prompt), prompt);
    QCOMPARE(decision.reinstallVBox, reinstall);
    QCOMPARE(decision.goOn, goOn);
}

QTEST_MAIN(TestStartupWindow)
#include "tst_startupwindow.moc"

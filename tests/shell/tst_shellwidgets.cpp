// The window shell's widgets in this process, on the offscreen platform: the title bar's layout, its
// buttons' requests, the keep-on-top flag, the optional-check dot driven by the installation key and
// the drag rule; the side bar's layout, volume, script state and key-map menu; the system information
// text and copy; the feedback contact kinds and request; the screenshot notices' timing and the file
// addresses they open; the tray without a notification area; the two bars' pictures, pixel for pixel,
// in each state of their buttons.

#include "YeltBaseAPI.pb.h"
#include "YeltPBBase.pb.h"
#include "datareportengine.h"
#include "feedbackrequest.h"
#include "global.h"
#include "installtree.h"
#include "menubar.h"
#include "orvmenu.h"
#include "paths.h"
#include "reportbuilder.h"
#include "scripttoptooltip.h"
#include "settingmodel.h"
#include "shellsupport.h"
#include "sqlitetool.h"
#include "systeminfodialog.h"
#include "titlebar.h"
#include "traytool.h"
#include "uploadbody.h"
#include "urlcatcher.h"
#include "voiceslider.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTextDocument>
#include <QThreadPool>
#include <QtTest>

#include <sys/utsname.h>

namespace {

// A part of a bar's picture: where it lies in the picture and what it shows.
struct PicturePart
{
    // Rectangle in the coordinates of the composed picture, so the same rectangle cuts out that
    // part from both this run's picture and the reference.
    QRect rect;
    QString name;
};

// Every grab is converted to ARGB32, and compareWithReference converts the reference PNG the same
// way, so == and copy() compare pixels of one format.
QImage grabbed(QWidget *widget, const QRect &rect)
{
    return widget->grab(rect).toImage().convertToFormat(QImage::Format_ARGB32);
}

// What a button shows now (which picture for which state is checked against the reference pictures).
QImage look(QWidget *button)
{
    // The button's own rect starts at (0, 0), so the whole button is grabbed whatever its position
    // in the bar.
    return grabbed(button, button->rect());
}

// The bar as it stands, and beside it one row per named button: the button with the bar around it
// normal, under the pointer and pressed under the pointer. Each button's three pictures must differ
// (else the states were not drawn at all).
QImage barPicture(QWidget *bar, const QStringList &buttons, QVector<PicturePart> *parts)
{
    // The whole bar is taken before any pointer movement or pressing, so this part shows the bar
    // at rest in the state the caller set up.
    const QImage whole = grabbed(bar, bar->rect());
    QVector<PicturePart> cells;
    QVector<QImage> images;
    // Grows to the largest button size seen, so every row and column of the grid has the same
    // step; smaller buttons leave transparent space in their cell.
    QSize cell;
    // The pointer goes over each button with no mouse button held (an earlier click may have left one
    // held for the application; the style then draws no hover state).
    const QPoint aside(bar->width() - 2, 1);
    // The mouse release below is sent to the top-level window, at the bar's spare point mapped
    // into window coordinates.
    QWindow *window = bar->window()->windowHandle();
    // QGuiApplication::mouseButtons() reflects the events the test sent, so a button still held
    // from an earlier click shows up here and is released.
    for (Qt::MouseButton held : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        if (QGuiApplication::mouseButtons() & held)
            QTest::mouseRelease(window, held, Qt::NoModifier, bar->mapTo(bar->window(), aside));
    }
    // For each button, three grabs are added in a fixed order (normal, hovered, pressed). The grid
    // layout below relies on that order, reading images in groups of three.
    for (const QString &name : buttons) {
        auto *button = bar->findChild<QPushButton *>(name);
        // A missing button fails the test and returns a null image. Callers check
        // QTest::currentTestFailed() and stop before comparing.
        if (!button) {
            QTest::qFail(qPrintable(QStringLiteral("no button ") + name), __FILE__, __LINE__);
            return QImage();
        }
        // The button's geometry is used as the grab rectangle on the bar, so each cell also holds
        // any bar pixels under a partly transparent button.
        const QRect rect = button->geometry();
        cell = cell.expandedTo(rect.size());
        images << grabbed(bar, rect);
        // Moving the pointer to the button's centre gives the hover look without pressing it.
        QTest::mouseMove(button, button->rect().center());
        images << grabbed(bar, rect);
        // setDown draws the pressed look while the pointer still hovers, which is the "pressed
        // under the pointer" state. It sends no clicked signal, so no request fires.
        button->setDown(true);
        images << grabbed(bar, rect);
        // The button is released and the pointer goes back to the spare point, so the next
        // button's "normal" grab has no leftover hover or press.
        button->setDown(false);
        QTest::mouseMove(bar, aside);
        const int n = images.size();
        // Only neighbouring states are compared: normal against hovered, and hovered against
        // pressed. A button whose normal and pressed looks match would still pass.
        if (images.at(n - 3) == images.at(n - 2) || images.at(n - 2) == images.at(n - 1)) {
            QTest::qFail(qPrintable(name + QStringLiteral(": the states look alike")), __FILE__, __LINE__);
            return QImage();
        }
        // Each cell's rect starts at the origin here and is moved to its place in the grid when
        // the picture is composed.
        for (const char *state : {"normal", "under the pointer", "pressed"})
            cells.append({QRect(QPoint(), rect.size()), name + QLatin1Char(' ') + QLatin1String(state)});
    }
    // Bar beside a grid of three columns. Example: an 800×36 bar with 8 buttons at most 34×24
    // gives 800 + 3·34 = 902 wide and max(36, 8·24) = 192 tall.
    QImage picture(whole.width() + 3 * cell.width(), qMax(whole.height(), buttons.size() * cell.height()),
                   QImage::Format_ARGB32);
    // Parts of the canvas that nothing covers stay fully transparent, so they match in every run.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    // Source mode copies each grabbed pixel, alpha included, instead of blending it onto the
    // transparent canvas, so the cells keep the grabbed pixel values.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, whole);
    parts->append({whole.rect(), QStringLiteral("the whole bar")});
    for (int i = 0; i < images.size(); ++i) {
        // Column i % 3 is the state (normal, hovered, pressed) and row i / 3 is the button,
        // following the three-per-button order of images.
        const QPoint at(whole.width() + (i % 3) * cell.width(), (i / 3) * cell.height());
        painter.drawImage(at, images.at(i));
        // Each part is recorded with its final position, so a mismatch can be reported by name,
        // such as "btn_max pressed".
        parts->append({cells.at(i).rect.translated(at), cells.at(i).name});
    }
    return picture;
}

// Compares the picture with the reference picture `name` under data/barpictures, pixel for pixel, and
// names the parts that differ. With ORV_WRITE_BAR_PICTURES set it writes the reference instead.
void compareWithReference(const QImage &picture, const QVector<PicturePart> &parts, const QString &name)
{
    QVERIFY(!picture.isNull());
    // ORV_BAR_PICTURES is a string literal joined at compile time, so the reference path is fixed
    // when the test is built, for example ".../sidebar-rest.png".
    const QString path = QLatin1String(ORV_BAR_PICTURES "/") + name + QStringLiteral(".png");
    // Writing mode saves the picture and returns without any comparison, so the check passes as
    // long as the save succeeds.
    if (qEnvironmentVariableIsSet("ORV_WRITE_BAR_PICTURES")) {
        QVERIFY(picture.save(path));
        qWarning() << "written" << path;
        return;
    }
    QImage reference(path);
    QVERIFY2(!reference.isNull(), qPrintable(QStringLiteral("no reference picture ") + path));
    // The loaded PNG may come in another format; converting it makes the whole-image == below
    // meaningful.
    reference = reference.convertToFormat(QImage::Format_ARGB32);
    if (reference == picture)
        return;
    QStringList differ;
    // When the sizes differ, the part rectangles do not line up in both images, so only the size
    // is reported.
    if (reference.size() != picture.size()) {
        differ << QStringLiteral("the size");
    } else {
        // Every recorded part is compared, the whole bar included, so one run lists all states
        // that drifted, not just the first.
        for (const PicturePart &part : parts) {
            if (reference.copy(part.rect) != picture.copy(part.rect))
                differ << part.name;
        }
    }
    // This run's picture goes to the temp directory under the reference name, replacing the last
    // failing run's file, so it can be viewed or copied over the reference.
    const QString actual =
        QDir(QDir::tempPath()).filePath(QStringLiteral("tst_shellwidgets-") + name + ".png");
    picture.save(actual);
    QFAIL(qPrintable(QStringLiteral("%1 differs in %2 (this run's picture: %3)")
                         .arg(name, differ.join(QStringLiteral(", ")), actual)));
}

} // namespace

// QtTest calls each slot as a test function, runs every xxx_data slot first to fill the table for
// xxx, and calls init() before each one.
class TestShellWidgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void titleBarLayout_data();
    void titleBarLayout();
    void titleBarRequests();
    void frameRateClearOfTheMenuButton_data();
    void frameRateClearOfTheMenuButton();
    void keepOnTopTwice();
    void checkDot_data();
    void checkDot();
    void dragRule_data();
    void dragRule();
    void menuBarLayout_data();
    void menuBarLayout();
    void volume();
    void scriptState();
    void keyMapMenu();
    void menusMadeOnFirstRequest();
    void sideBarPictures();
    void titleBarPictures();
    void systemInformation();
    void contactKinds_data();
    void contactKinds();
    void feedbackPayload();
    void trayWithoutNotificationArea();

private:
    // The installation tree fixture lives as long as the test object. initTestCase takes its
    // environment and installation key from it.
    InstallTree m_tree;
};

// The order matters. The environment variables are set before Platform::initSettingsPaths, so
// settings paths resolve inside the tree. The database is connected before DataReportEngine::init,
// whose table init() clears.
void TestShellWidgets::initTestCase()
{
    QVERIFY(m_tree.isValid());
    m_tree.declareHost(InstallTree::HostWithVirtualisation);
    const QProcessEnvironment env = m_tree.environment();
    // Copies the tree's per-user, config and temp directories into this process's environment, so
    // settings files and temporary output go into the tree.
    for (const char *name : {"APPDATA", "LOCALAPPDATA", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "TMPDIR"})
        qputenv(name, env.value(QLatin1String(name)).toUtf8());
    Platform::initSettingsPaths();
    // The same organisation and application names are passed to the system-scope QSettings in
    // checkDot and titleBarPictures, so those writes reach the key the title bar reads.
    QCoreApplication::setOrganizationName(QStringLiteral("Halvora"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));
    m_tree.writeInstallKey();
    Global::vmName = QStringLiteral("Orvanta_7");
    Global::imagePath = m_tree.installDir() + QStringLiteral("/share/Orvanta_7/image");
    // The connection is checked right away, because every init() afterwards clears a table through
    // the report engine.
    SQLiteTool::instance().connect();
    QVERIFY(SQLiteTool::instance().isOpen());
    DataReportEngine::init();
}

void TestShellWidgets::init()
{
    // Clearing the report table before each test function gives the exact event lists compared
    // later (two "2012" entries, one "2000 source=0") only the events that test caused.
    DataReportEngine::instance()->dao().clearTable();
    // These flags are process-wide and some tests leave them set (scriptState sets full screen).
    // Resetting here keeps the drag rule and the layouts independent of test order.
    windowMaximizedFlag = false;
    fullScreenFlag = false;
}

void TestShellWidgets::titleBarLayout_data()
{
    // The test width is this factor times the smallest width at which the buttons reach their
    // natural 34 pixels.
    QTest::addColumn<double>("share"); // of the natural width
    QTest::newRow("natural") << 1.0;
    QTest::newRow("wider") << 1.5;
    QTest::newRow("half") << 0.5;
}

void TestShellWidgets::titleBarLayout()
{
    // Searches for the natural width first, then applies the share. The fixed widths below then
    // hold for whatever natural width the layout gives.
    QFETCH(double, share);
    QWidget host;
    TitleBar bar(&host);
    host.show();
    // The natural width: the buttons are 34 wide from there on.
    int full = 200;
    // Grows in steps of 10 from 200 until the buttons are 34 wide. The 2000 cap turns a layout
    // that never reaches 34 into a failure rather than an endless loop.
    while (true) {
        bar.resize(full, 36);
        if (bar.buttonWidth() == 34)
            break;
        full += 10;
        QVERIFY(full < 2000);
    }
    // Narrow it to the smallest width still at the natural layout.
    while (full > 0) {
        // Tries one pixel narrower each time. The loop stops at the last width that still gives
        // 34, so "full" is the exact threshold.
        bar.resize(full - 1, 36);
        if (bar.buttonWidth() != 34)
            break;
        --full;
    }
    // Truncating toward zero: a threshold of 437 would give 655 for "wider" and 218 for "half".
    const int w = static_cast<int>(full * share);
    bar.resize(w, 36);
    auto *close = bar.findChild<QPushButton *>(QStringLiteral("btn_close"));
    auto *max = bar.findChild<QPushButton *>(QStringLiteral("btn_max"));
    auto *more = bar.findChild<QPushButton *>(QStringLiteral("btn_more"));
    const int bw = bar.buttonWidth();
    // At or above the threshold the width stays 34. At half it shrinks to about half of 34, and
    // either rounding (16 or 17) is accepted.
    if (share >= 1)
        QCOMPARE(bw, 34);
    else
        QVERIFY2(bw == 16 || bw == 17, qPrintable(QString::number(bw)));
    // The close button sits 5 pixels from the right edge, at y 7 and 24 high. Example: w = 600 and
    // bw = 34 put it at x = 561.
    QCOMPARE(close->geometry(), QRect(w - bw - 5, 7, bw, 24));
    // Maximise touches close with no gap, whatever the button width.
    QCOMPARE(max->x(), close->x() - bw);
    // Even at half width, the leftmost button checked still starts inside the bar.
    QVERIFY(more->x() > 0);
}

void TestShellWidgets::frameRateClearOfTheMenuButton_data()
{
    // The bar width in logical pixels. The three rows cover a wide bar, a phone-sized window and a
    // narrower one.
    QTest::addColumn<int>("width");
    QTest::newRow("wide") << 800;
    // The Android window of a 1080-pixel screen at the scale factor 2: 248 logical pixels wide.
    QTest::newRow("window on a screen scaled by 2") << 248;
    QTest::newRow("narrow") << 200;
}

// The frame rate's text ends before the menu button and the title ends before the frame rate, at
// any width of the bar.
void TestShellWidgets::frameRateClearOfTheMenuButton()
{
    QFETCH(int, width);
    QWidget host;
    TitleBar bar(&host);
    host.show();
    bar.setFpsVisible(true);
    bar.setFps(60);
    bar.resize(width, 36);
    auto *more = bar.findChild<QPushButton *>(QStringLiteral("btn_more"));
    auto *fps = bar.findChild<QLabel *>(QStringLiteral("label_fps"));
    auto *title = bar.findChild<QLabel *>(QStringLiteral("label_title"));
    QVERIFY(more && fps && title);
    // The end of the drawn text is measured rather than the label's width, since a label may
    // extend past its text. Label x plus content inset plus the advance of "FPS:60" is where the
    // glyphs stop.
    const int textEnd = fps->x() + fps->contentsRect().left() +
                        fps->fontMetrics().horizontalAdvance(QStringLiteral("FPS:60"));
    QVERIFY2(textEnd <= more->x(),
             qPrintable(QStringLiteral("\"FPS:60\" ends at %1, the menu button starts at %2")
                            .arg(textEnd)
                            .arg(more->x())));
    // On top of the text check, the label's whole rectangle must not overlap the menu button's.
    QVERIFY2(!fps->geometry().intersects(more->geometry()),
             qPrintable(QStringLiteral("frame rate %1 wide at %2, menu button at %3")
                            .arg(fps->width())
                            .arg(fps->x())
                            .arg(more->x())));
    // QRect::right() is the last pixel column, so a strict < means the title and the frame rate
    // share no column.
    QVERIFY2(title->geometry().right() < fps->x(),
             qPrintable(QStringLiteral("the title ends at %1, the frame rate starts at %2")
                            .arg(title->geometry().right())
                            .arg(fps->x())));
}

void TestShellWidgets::titleBarRequests()
{
    QWidget host;
    // The host's 800-pixel width feeds the anchor position expected for the menu request below.
    host.setGeometry(100, 50, 800, 600);
    TitleBar bar(&host);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Moved again after exposure. The exact "644|86" check only runs if the host really ended up
    // at (100, 50); the formula check before it holds at any position.
    host.move(100, 50);
    QSignalSpy dialogs(&bar, &TitleBarBase::showDialogFree);
    QSignalSpy max(&bar, &TitleBarBase::window_max);
    QSignalSpy normal(&bar, &TitleBarBase::window_normal);
    QSignalSpy settings(&bar, &TitleBarBase::title_setting_click);
    QSignalSpy info(&bar, &TitleBarBase::title_systemInfo_click);

    bar.findChild<QPushButton *>(QStringLiteral("btn_more"))->click();
    QCOMPARE(dialogs.size(), 1);
    // The menu anchor is "x|y": the host's right edge minus 256, and the host's top plus the
    // 36-pixel bar. At (100, 50) that is 100 + 800 − 256 = 644 and 50 + 36 = 86.
    QCOMPARE(dialogs.at(0).at(0).toString(),
             QStringLiteral("%1|%2").arg(host.x() + 800 - 256).arg(host.y() + 36));
    QCOMPARE(dialogs.at(0).at(1).value<DialogType>(), DialogType::FeedbackMenu);
    QCOMPARE(dialogs.at(0).at(3).toString(), QStringLiteral("0"));
    if (host.pos() == QPoint(100, 50))
        QCOMPARE(dialogs.at(0).at(0).toString(), QStringLiteral("644|86"));

    // The start-up window's maximise button only asks for the message.
    bar.setWindowKind(0);
    // With window kind 0, the click only sends the "app_starting" message request; neither
    // maximise nor restore is emitted.
    bar.findChild<QPushButton *>(QStringLiteral("btn_max"))->click();
    QCOMPARE(dialogs.size(), 2);
    QCOMPARE(dialogs.at(1).at(0).toString(), QStringLiteral("app_starting"));
    QCOMPARE(dialogs.at(1).at(1).value<DialogType>(), DialogType::Message);
    QCOMPARE(max.size() + normal.size(), 0);

    // The Android window's: maximise, then back; the host's handlers change the flag.
    bar.setWindowKind(1);
    // These connections change the shared flag as the host's handlers would. The second click
    // therefore finds the flag set and emits window_normal instead of window_max.
    connect(&bar, &TitleBarBase::window_max, [] { windowMaximizedFlag = true; });
    connect(&bar, &TitleBarBase::window_normal, [] { windowMaximizedFlag = false; });
    auto *maxButton = bar.findChild<QPushButton *>(QStringLiteral("btn_max"));
    const QImage maxLook = look(maxButton);
    maxButton->click();
    QCOMPARE(max.size(), 1);
    // Maximising changes the button's picture, and restoring brings back the very same pixels.
    QVERIFY(look(maxButton) != maxLook);
    maxButton->click();
    QCOMPARE(normal.size(), 1);
    QCOMPARE(look(maxButton), maxLook);
    // A double click on the bar does what the button does.
    QTest::mouseDClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(60, 18));
    QCOMPARE(max.size(), 2);

    bar.findChild<QPushButton *>(QStringLiteral("btn_setting"))->click();
    bar.findChild<QPushButton *>(QStringLiteral("btn_systemInfo"))->click();
    QCOMPARE(settings.size(), 1);
    QCOMPARE(info.size(), 1);
    // Minimise and close act on the host window.
    bar.findChild<QPushButton *>(QStringLiteral("btn_close"))->click();
    // Close hides the host window, the bar's parent.
    QVERIFY(!host.isVisible());
}

void TestShellWidgets::keepOnTopTwice()
{
    QWidget host;
    TitleBar bar(&host);
    host.show();
    auto *top = bar.findChild<QPushButton *>(QStringLiteral("btn_top"));
    // The state goes to the window manager (what it then does is seen under a real one, in
    // tst_shellwindowmanager): no window flag changes, so the native window the render library draws
    // into is never made anew.
    const WId native = host.winId();
    const Qt::WindowFlags flags = host.windowFlags();
    // The flag starts clear; titleBarPictures turns it off again before it finishes.
    QVERIFY(!stayOnTopFlag);
    const QImage notOnTop = look(top);
    top->click();
    QVERIFY(stayOnTopFlag);
    QCOMPARE(host.winId(), native);
    QCOMPARE(host.windowFlags(), flags);
    // After the click the tooltip shows the opposite action, offering to leave keep-on-top.
    QCOMPARE(top->toolTip(), QStringLiteral("TitleBar_No_Top"));
    QVERIFY(look(top) != notOnTop);
    // Hiding and showing the host must not re-create the native window either.
    host.hide();
    host.show();
    QCOMPARE(host.winId(), native);
    top->click();
    QVERIFY(!stayOnTopFlag);
    QCOMPARE(host.winId(), native);
    QCOMPARE(top->toolTip(), QStringLiteral("TitleBar_Top"));
    QCOMPARE(look(top), notOnTop);
    // Both clicks are reported with the same code "2012", on and off alike, and nothing else was
    // stored since init() cleared the table.
    QCOMPARE(ShellSupport::storedEvents(), (QStringList{"2012", "2012"}));
}

void TestShellWidgets::checkDot_data()
{
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QVariant>("showDot"); // IsShowECRdDot in the installation key; null: absent
    QTest::addColumn<bool>("buttonShown");
    QTest::addColumn<bool>("dotShown");
    QTest::newRow("passed hides all, whatever the key") << true << QVariant(true) << false << false;
    QTest::newRow("not passed, key absent") << false << QVariant() << true << true;
    QTest::newRow("not passed, key on") << false << QVariant(true) << true << true;
    QTest::newRow("not passed, key off") << false << QVariant(false) << true << false;
}

void TestShellWidgets::checkDot()
{
    // The first row shows that passed checks hide the button and the dot whatever the key says. A
    // key that is absent shows the dot the same way as one that is on.
    QFETCH(bool, passed);
    QFETCH(QVariant, showDot);
    QFETCH(bool, buttonShown);
    QFETCH(bool, dotShown);
    {
        QSettings key(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("Halvora"),
                      QStringLiteral("Orvanta"));
        if (showDot.isNull())
            key.remove(QStringLiteral("IsShowECRdDot"));
        else
            key.setValue(QStringLiteral("IsShowECRdDot"), showDot);
    }
    // A process-wide value; it is set back to false at the end so the other title-bar tests start
    // with the check button shown.
    Global::systemInfo.optionalChecksPassed = passed;
    QWidget host;
    TitleBar bar(&host);
    host.show();
    // The bar only looks at the key and the passed flag when asked, so the call comes after both
    // are set.
    bar.updateCheckRedDot();
    auto *check = bar.findChild<QPushButton *>(QStringLiteral("btn_check"));
    QCOMPARE(check->isVisible(), buttonShown);
    auto *dot = bar.findChild<QLabel *>(QStringLiteral("label_red_dot"));
    // A missing dot label counts as hidden, matching the "passed" row where neither is shown.
    QCOMPARE(dot && dot->isVisible(), dotShown);

    // The check button puts the dot away for good and reports 2000 from the title bar.
    if (buttonShown) {
        // The runner is replaced so the click runs no real optional checks; the lambda just
        // returns false. It is set back to null below so later clicks use the default.
        TitleBar::setOptionalCheckRunner([](QWidget *) { return false; });
        check->click();
        QVERIFY(!(dot && dot->isVisible()));
        QSettings key(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("Halvora"),
                      QStringLiteral("Orvanta"));
        // One click stores false in the key, so the dot stays away for later bars as well.
        QCOMPARE(key.value(QStringLiteral("IsShowECRdDot")).toBool(), false);
        // The event list holds exactly the click's "2000 source=0", with no other events from this
        // test.
        QCOMPARE(ShellSupport::storedEvents(), QStringList{"2000 source=0"});
        TitleBar::setOptionalCheckRunner(nullptr);
    }
    Global::systemInfo.optionalChecksPassed = false;
}

void TestShellWidgets::dragRule_data()
{
    // Point in bar coordinates on a 600 × 36 bar. The rows mark the edges: y 2, x 2 and x 597 do
    // not drag, while x 596 does.
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<bool>("full");
    QTest::addColumn<bool>("drags");
    QTest::newRow("middle") << QPoint(200, 20) << false << false << true;
    QTest::newRow("top edge") << QPoint(200, 2) << false << false << false;
    QTest::newRow("left edge") << QPoint(2, 20) << false << false << false;
    QTest::newRow("right edge") << QPoint(597, 20) << false << false << false;
    QTest::newRow("just inside the right edge") << QPoint(596, 20) << false << false << true;
    QTest::newRow("maximized") << QPoint(200, 20) << true << false << false;
    QTest::newRow("full screen") << QPoint(200, 20) << false << true << false;
}

// The bar is never shown: isDragPoint is checked only against the point, the bar's size and the
// two global flags.
void TestShellWidgets::dragRule()
{
    QFETCH(QPoint, point);
    QFETCH(bool, maximized);
    QFETCH(bool, full);
    QFETCH(bool, drags);
    QWidget host;
    TitleBar bar(&host);
    bar.resize(600, 36);
    windowMaximizedFlag = maximized;
    fullScreenFlag = full;
    QCOMPARE(bar.isDragPoint(point), drags);
}

void TestShellWidgets::menuBarLayout_data()
{
    // Expected layout per bar height. At the natural 756 the last button (task) starts at 591 +
    // 2·55 = 701 and ends at 735, leaving 20 pixels below.
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("buttonHeight");
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("fullY");
    QTest::addColumn<int>("returnY");
    // At half height every measure shrinks: 17-high buttons, a 5-pixel gap, a 27 step, and the
    // column starting at 10 instead of 20.
    QTest::newRow("half of 756") << 378 << 17 << 5 << 27 << 10 << 296;
    QTest::newRow("natural") << 756 << 35 << 10 << 55 << 20 << 591;
    QTest::newRow("taller") << 900 << 35 << 10 << 55 << 20 << 735;
}

void TestShellWidgets::menuBarLayout()
{
    QFETCH(int, height);
    QFETCH(int, buttonHeight);
    QFETCH(int, gap);
    QFETCH(int, step);
    QFETCH(int, fullY);
    QFETCH(int, returnY);
    QWidget host;
    MenuBar bar(&host);
    bar.setBarHeight(height);
    // Only the height follows setBarHeight; the width stays 40.
    QCOMPARE(bar.size(), QSize(40, height));
    QCOMPARE(bar.currentButtonHeight(), buttonHeight);
    QCOMPARE(bar.currentGap(), gap);
    QCOMPARE(bar.bottomStep(), step);
    QCOMPARE(bar.findChild<QPushButton *>(QStringLiteral("btn_full"))->geometry(),
             QRect(1, fullY, 35, buttonHeight));
    QCOMPARE(bar.findChild<QPushButton *>(QStringLiteral("btn_return"))->y(), returnY);
    // The three bottom buttons are spaced by the step down from returnY, so they hang from the
    // bottom rather than from the column above.
    QCOMPARE(bar.findChild<QPushButton *>(QStringLiteral("btn_home"))->y(), returnY + step);
    QCOMPARE(bar.findChild<QPushButton *>(QStringLiteral("btn_task"))->y(), returnY + 2 * step);
    // The column does not overlap: each button starts below the one before.
    const QStringList column{"btn_full",       "btn_keyboard",     "btn_install",
                             "btn_script",     "btn_multi_player", "btn_virtual_location",
                             "btn_screenshot", "btn_shake",        "btn_share",
                             "btn_voice"};
    for (int i = 1; i < column.size(); ++i) {
        const QRect above = bar.findChild<QPushButton *>(column.at(i - 1))->geometry();
        // Each button starts gap + 1 below the previous one's inclusive bottom. Natural example:
        // btn_full at 20 with height 35 ends at 54, so btn_keyboard starts at 65.
        QCOMPARE(bar.findChild<QPushButton *>(column.at(i))->y(), above.bottom() + 1 + gap);
    }
}

void TestShellWidgets::volume()
{
    // Deleting the settings file gives the defaults below: 5 of a range from 0 to 15.
    QFile::remove(SettingModel::filePath());
    QWidget host;
    MenuBar bar(&host);
    VoiceSlider *voice = bar.voiceSlider();
    // No stored volume: 5 of 15.
    QCOMPARE(voice->value(), 5);
    // The label shows a truncated percentage: 5/15 = 33.3 shows as "33%", and 10/15 = 66.7 as
    // "66%".
    QCOMPARE(voice->label()->text(), QStringLiteral("33%"));
    QCOMPARE(voice->slider()->minimum(), 0);
    QCOMPARE(voice->slider()->maximum(), 15);
    QSignalSpy commands(&bar, &MenuBarBase::guestShellCommand);
    // Moving only changes the label.
    voice->slider()->setSliderDown(true);
    voice->slider()->setSliderPosition(10);
    QCOMPARE(voice->label()->text(), QStringLiteral("66%"));
    QCOMPARE(commands.size(), 0);
    voice->slider()->setSliderDown(false);
    // The release sends a single broadcast carrying the raw position 10, not the percentage.
    QCOMPARE(commands.size(), 1);
    QCOMPARE(commands.at(0).at(0).toString(),
             QStringLiteral("am broadcast -a com.corvel.MusicVolumeReceiver --ei VOLUME 10"));
    QCOMPARE(SettingModel::instance()->volume(), 10);
    QSettings file(SettingModel::filePath(), QSettings::IniFormat);
    // The volume is stored in the INI file under Orvanta/Volume/volume as well as in the model, so
    // a fresh bar picks it up.
    QCOMPARE(file.value(QStringLiteral("Orvanta/Volume/volume")).toInt(), 10);
    // The next bar starts from the stored volume.
    MenuBar again(&host);
    QCOMPARE(again.voiceSlider()->value(), 10);
    QCOMPARE(again.voiceSlider()->label()->text(), QStringLiteral("66%"));
}

void TestShellWidgets::scriptState()
{
    // Setting the first-run flag makes the first state change below show the tooltip.
    SettingModel::instance()->setScriptFirstRun(true);
    QWidget host;
    MenuBar bar(&host);
    // The short 378-pixel layout is used, so the restyling check below runs on the scaled button
    // size.
    bar.setBarHeight(378);
    bar.show();
    auto *script = bar.findChild<QPushButton *>(QStringLiteral("btn_script"));
    const QRect placed = script->geometry();
    const QImage off = look(script);
    // A click while no script runs changes no picture.
    script->click();
    QCOMPARE(look(script), off);
    // Sets the state to off explicitly, so the next call is a real off-to-on change.
    bar.setScriptRunning(false);

    // The first state change shows the tooltip once and stores the flag.
    bar.setScriptRunning(true);
    QVERIFY(look(script) != off);
    // Restyled on a short bar, the button keeps the layout's place and size.
    QCOMPARE(script->geometry(), placed);
    QVERIFY(bar.scriptTooltip()->isVisible());
    // The tooltip has a fixed size of 189 × 67, whatever the bar's height.
    QCOMPARE(bar.scriptTooltip()->size(), QSize(189, 67));
    QVERIFY(!SettingModel::instance()->isScriptFirstRun());
    QSettings file(SettingModel::filePath(), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("Global/isScriptFirstRun")).toBool(), false);
    bar.scriptTooltip()->hide();
    // Going off again neither shows the tooltip nor brings it back.
    bar.setScriptRunning(false);
    QVERIFY(!bar.scriptTooltip()->isVisible());
    // The stop click while it runs sets the picture off.
    bar.setScriptRunning(true);
    script->click();
    QCOMPARE(look(script), off);

    // In full screen the first change stores the flag without showing.
    SettingModel::instance()->setScriptFirstRun(true);
    // This flag is left set here; init() clears it before the next test function.
    fullScreenFlag = true;
    MenuBar second(&host);
    second.show();
    second.setScriptRunning(true);
    QVERIFY(!second.scriptTooltip()->isVisible());
    QVERIFY(!SettingModel::instance()->isScriptFirstRun());

    // A second showAt moves the tooltip; the first timer still closes it.
    ScriptTopTooltip tip;
    tip.showAt(QPoint(10, 10), 300);
    // The first timer runs out about 200 ms after the second showAt. The second timer alone would
    // need 300 ms, more than the 290 ms allowed, so only the first can close it in time.
    QTest::qWait(100);
    tip.showAt(QPoint(50, 60), 300);
    QCOMPARE(tip.pos(), QPoint(50, 60));
    QTRY_VERIFY_WITH_TIMEOUT(!tip.isVisible(), 290);
}

void TestShellWidgets::keyMapMenu()
{
    QWidget host;
    MenuBar bar(&host);
    // Emits a bool: true asks to turn the key map on, false to turn it off.
    QSignalSpy triggered(&bar, &MenuBarBase::triggereKeyMap);
    QAction *action = bar.keyboardMenu()->findChild<QAction *>(QStringLiteral("action_keymap"));
    QVERIFY(action);
    Global::currentPackage = QStringLiteral("com.example.game");
    // No entry for the current package means nothing is emitted.
    Global::keyMapEnabledMap.clear();
    action->trigger();
    QCOMPARE(triggered.size(), 0);
    // A stored false makes the action ask to turn the map on (true).
    Global::keyMapEnabledMap.insert(Global::currentPackage, false);
    action->trigger();
    QCOMPARE(triggered.size(), 1);
    QCOMPARE(triggered.at(0).at(0).toBool(), true);
    auto *keyboard = bar.findChild<QPushButton *>(QStringLiteral("btn_keyboard"));
    // The off picture is taken after a status refresh, so the comparison after the change sees
    // only the key-map state.
    bar.keyboardStatusChangedSlot();
    const QImage off = look(keyboard);
    Global::keyMapEnabledMap.insert(Global::currentPackage, true);
    bar.keyboardStatusChangedSlot();
    QVERIFY(look(keyboard) != off);
    QCOMPARE(keyboard->toolTip(), QStringLiteral("MenuBar_Keyboard_On"));
    // The action's text follows the stored state, so turning it on offers "close keyMap".
    QCOMPARE(action->text(), QStringLiteral("close keyMap"));
    action->trigger();
    // The next trigger reads the now-true entry and asks to turn it off.
    QCOMPARE(triggered.at(1).at(0).toBool(), false);
    // The opacity slider follows the touch layer without sending anything back.
    QSignalSpy moved(&bar, &MenuBarBase::opacitySliderMoved);
    // Pushing the value from the touch layer sets the slider without emitting opacitySliderMoved,
    // so no update goes back to the layer.
    bar.opacityValueChangedSlot(70);
    QCOMPARE(bar.opacitySlider()->property("value").toInt(), 70);
    QCOMPARE(moved.size(), 0);
    Global::keyMapEnabledMap.clear();
}

void TestShellWidgets::menusMadeOnFirstRequest()
{
    // A bar at rest holds none of its buttons' menus; each is made when first asked for, with the state
    // the bar was given before.
    QWidget host;
    MenuBar bar(&host);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // With the bar shown but nothing asked for yet, no menus or sliders exist as children.
    QVERIFY(bar.findChildren<QMenu *>().isEmpty());
    QVERIFY(bar.findChildren<QSlider *>().isEmpty());
    Global::currentPackage = QStringLiteral("com.example.game");
    Global::keyMapEnabledMap.insert(Global::currentPackage, true);
    // The stored opacity of 20 is overwritten by the later 64 from the slot, and the menu made
    // later shows 64.
    Global::keyMapOpacityMap.insert(Global::currentPackage, 20);
    bar.keyboardStatusChangedSlot();
    bar.opacityValueChangedSlot(64);
    auto *keyboard = bar.findChild<QPushButton *>(QStringLiteral("btn_keyboard"));
    QCOMPARE(keyboard->toolTip(), QStringLiteral("MenuBar_Keyboard_On"));
    // Status and opacity updates only record state; they do not create the menus.
    QVERIFY(bar.findChildren<QMenu *>().isEmpty());

    QAction *action = bar.keyboardMenu()->findChild<QAction *>(QStringLiteral("action_keymap"));
    QVERIFY(action);
    // The menu built on this first request already shows the on state given before it existed.
    QCOMPARE(action->text(), QStringLiteral("close keyMap"));
    QCOMPARE(bar.opacitySlider()->property("value").toInt(), 64);
    // Asking for the keyboard menu creates only that menu, not the voice menu.
    QVERIFY(!bar.findChild<QMenu *>(QStringLiteral("voiceMenu")));
    // The same menu on every later request.
    QCOMPARE(bar.keyboardMenu(), bar.findChild<OrvMenu *>(QStringLiteral("KeyboardMenu")));
    // Repeated requests return the one existing menu; no second KeyboardMenu is created.
    QCOMPARE(bar.findChildren<OrvMenu *>(QStringLiteral("KeyboardMenu")).size(), 1);
    Global::keyMapEnabledMap.insert(Global::currentPackage, false);
    bar.keyboardStatusChangedSlot();
    // Once made, the menu's action follows later status changes directly.
    QCOMPARE(action->text(), QStringLiteral("open keyMap"));
    Global::keyMapEnabledMap.clear();
    Global::keyMapOpacityMap.clear();
}

void TestShellWidgets::sideBarPictures()
{
    // Clearing the first-run flag keeps the script tooltip from appearing in any picture.
    SettingModel::instance()->setScriptFirstRun(false);
    Global::currentPackage = QStringLiteral("com.example.game");
    Global::keyMapEnabledMap.clear();
    QWidget host;
    MenuBar bar(&host);
    bar.setBarHeight(MenuBar::kNaturalHeight);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    const QStringList all{"btn_full",       "btn_keyboard",     "btn_install",
                          "btn_script",     "btn_multi_player", "btn_virtual_location",
                          "btn_screenshot", "btn_shake",        "btn_share",
                          "btn_voice",      "btn_return",       "btn_home",
                          "btn_task"};
    // Only these two buttons change look in the toggled states, so the other states photograph
    // just these.
    const QStringList switched{"btn_keyboard", "btn_script"};
    struct
    {
        const char *name;
        bool keyMap;
        bool script;
        int height;
        QStringList buttons;
    } const states[] = {
        {"sidebar-rest", false, false, MenuBar::kNaturalHeight, all},
        {"sidebar-keymap-script-on", true, true, MenuBar::kNaturalHeight, switched},
        {"sidebar-switched-back", false, false, MenuBar::kNaturalHeight, switched},
        {"sidebar-short", false, false, MenuBar::kNaturalHeight / 2, all},
        {"sidebar-short-keymap-script-on", true, true, MenuBar::kNaturalHeight / 2, switched}};
    for (const auto &state : states) {
        bar.setBarHeight(state.height);
        // The keyboard tooltip shows the current key-map state, so the map is changed and
        // refreshed only when it differs from what the state wants.
        if (state.keyMap != (bar.findChild<QPushButton *>(QStringLiteral("btn_keyboard"))->toolTip() ==
                             QStringLiteral("MenuBar_Keyboard_On"))) {
            Global::keyMapEnabledMap.insert(Global::currentPackage, state.keyMap);
            bar.keyboardStatusChangedSlot();
        }
        if (state.script != bar.isScriptRunning())
            bar.setScriptRunning(state.script);
        QVector<PicturePart> parts;
        const QImage picture = barPicture(&bar, state.buttons, &parts);
        // Stops at the first failure, so later states are not compared from a bar left in an
        // unknown state.
        if (QTest::currentTestFailed())
            return;
        // The state name is the reference file's base name, for example sidebar-rest.png under the
        // bar-pictures directory.
        compareWithReference(picture, parts, QLatin1String(state.name));
        if (QTest::currentTestFailed())
            return;
    }
    Global::keyMapEnabledMap.clear();
}

void TestShellWidgets::titleBarPictures()
{
    {
        QSettings key(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("Halvora"),
                      QStringLiteral("Orvanta"));
        // The dot is turned on and the checks marked not passed, so the pictures include both the
        // check button and its dot.
        key.setValue(QStringLiteral("IsShowECRdDot"), true);
    }
    Global::systemInfo.optionalChecksPassed = false;
    QWidget host;
    host.resize(800, 600);
    TitleBar bar(&host);
    bar.setGeometry(0, 0, 800, 36);
    // Window kind 1 makes the maximise button switch between its two looks.
    bar.setWindowKind(1);
    // No text in the pictures: they must not depend on the machine's fonts.
    bar.setFpsVisible(false);
    bar.updateCheckRedDot();
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // The labels are left out of the pictures (their text would depend on the machine's fonts): their
    // font, colour and natural size instead.
    for (const char *name : {"label_title", "label_fps"}) {
        auto *label = bar.findChild<QLabel *>(QLatin1String(name));
        QVERIFY(label);
        // Both labels get the same text, so each can be compared with a plain label of equal font
        // below.
        label->setText(QStringLiteral("FPS:00"));
        QCOMPARE(label->font().pixelSize(), 14);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0x75, 0x7f, 0x91));
        QVERIFY(!label->autoFillBackground());
        QCOMPARE(label->palette().color(QPalette::Window), QColor(Qt::transparent));
        // The sheet's height does not make the label taller than its text.
        QLabel plain(label->text());
        plain.setFont(label->font());
        // A plain QLabel with the same text and font has the same size hint, which shows the
        // styling adds no height.
        QCOMPARE(label->sizeHint(), plain.sizeHint());
    }
    // The title is emptied and the frame rate hidden, so no glyphs reach the pictures.
    bar.findChild<QLabel *>(QStringLiteral("label_title"))->clear();
    const QStringList all{"btn_check", "btn_more", "btn_systemInfo", "btn_setting",
                          "btn_top",   "btn_min",  "btn_max",        "btn_close"};
    const QStringList switched{"btn_top", "btn_max"};
    struct
    {
        const char *name;
        bool maximized;
        bool onTop;
        int width;
        QStringList buttons;
    } const states[] = {{"titlebar-rest", false, false, 800, all},
                        {"titlebar-maximized-on-top", true, true, 800, switched},
                        {"titlebar-switched-back", false, false, 800, switched},
                        {"titlebar-narrow", false, false, 300, all},
                        {"titlebar-narrow-maximized-on-top", true, true, 300, switched}};
    for (const auto &state : states) {
        bar.resize(state.width, 36);
        // The maximise button is refreshed only when the wanted state differs, since the flags
        // carry over from the previous state.
        if (state.maximized != windowMaximizedFlag) {
            windowMaximizedFlag = state.maximized;
            bar.updateMaxButton();
        }
        // on_title_top_click toggles stayOnTopFlag, so it is called only when the flag differs
        // from the wanted state.
        if (state.onTop != stayOnTopFlag)
            bar.on_title_top_click();
        QVector<PicturePart> parts;
        const QImage picture = barPicture(&bar, state.buttons, &parts);
        // Breaking out instead of returning still runs the keep-on-top reset below when a
        // comparison fails.
        if (QTest::currentTestFailed())
            break;
        compareWithReference(picture, parts, QLatin1String(state.name));
        if (QTest::currentTestFailed())
            break;
    }
    // Leaves the keep-on-top flag clear for later tests.
    if (stayOnTopFlag)
        bar.on_title_top_click();
    Global::systemInfo.optionalChecksPassed = false;
}

void TestShellWidgets::systemInformation()
{
    // The globals are saved and restored at the end, because the dialog reads them directly.
    SystemInfo saved = Global::systemInfo;
    const QString savedVersion = Global::installInfo.productVersion;
    Global::installInfo.productVersion = QStringLiteral("1.4.2");
    // Values contain <, > and &, to check that the rich-text label escapes them while the copied
    // text keeps them raw.
    Global::systemInfo.windowsName = QStringLiteral("Debian <12>");
    Global::systemInfo.windowsBuild = QStringLiteral("R&D");
    Global::systemInfo.is64Bit = true;
    Global::systemInfo.cpuName = QStringLiteral("Vendor <b>Fast</b> & Co");
    Global::systemInfo.hostCpuCount = 8;
    Global::systemInfo.vtSupported = true;
    Global::systemInfo.startWithVt = false;
    Global::systemInfo.memoryMB = 16384;
    // An empty renderer reads as "Info_Checking", and a CPU count of 0 below gives the same for
    // the instance's core count.
    Global::systemInfo.renderer = QString();
    Global::systemInfo.openglVersion = QStringLiteral("4.5 <core>");
    Global::systemInfo.adapters = QStringList{QStringLiteral("Card <A>"), QStringLiteral("Card &B")};
    SettingModel::instance()->performance()->setRenderMode(QStringLiteral("dx"));
    SettingModel::instance()->performance()->setRamSize(2048);
    SettingModel::instance()->performance()->setCpuCoresCount(0);

    // Rows are "key:value" joined with CRLF, each line ending in one. "dx" shows as DirectX, VT
    // support as Info_VT_Open, and the two adapters as numbered rows.
    const QString expected = QStringLiteral(
        "Info_Orvanta_Version:1.4.2\r\nInfo_System_Version:Debian <12> R&D\r\nInfo_System_Type:64\r\n"
        "CPU:Vendor <b>Fast</b> & Co\r\nInfo_CPU_NUM:8\r\nInfo_CPU_VT:Info_VT_Open\r\n"
        "Info_StartUp_VT:Info_VT_NO\r\nInfo_Memory:16384MB\r\nInfo_Render_Mode:DirectX\r\n"
        "Info_Render:Info_Checking\r\nInfo_Opengl_Version:4.5 <core>\r\nInfo_Graphics_Card1:Card <A>\r\n"
        "Info_Graphics_Card2:Card &B\r\nInfo_Orvanta_memory:2048MB\r\nInfo_Orvanta_cpuNum:Info_Checking\r\n");
    SystemInfoDialog dialog;
    QCOMPARE(dialog.copyText(), expected);
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("label_info"));
    // The label uses rich text. Each row is a paragraph with the key in a white font tag, so raw
    // values must be escaped.
    QCOMPARE(label->textFormat(), Qt::RichText);
    const QString rich = label->text();
    QVERIFY(rich.contains(QLatin1String("Vendor &lt;b&gt;Fast&lt;/b&gt; &amp; Co")));
    QVERIFY(!rich.contains(QLatin1String("<b>")));
    QVERIFY(rich.startsWith(QLatin1String(
        " <p style='line-height:50%'> <font color='white'>Info_Orvanta_Version:</font>1.4.2 </p> ")));
    // What the user sees is the raw names.
    QTextDocument shown;
    shown.setHtml(rich);
    // After parsing the HTML, the plain text shows the names exactly as given, tags and ampersands
    // included.
    QVERIFY(shown.toPlainText().contains(QLatin1String("CPU:Vendor <b>Fast</b> & Co")));
    QVERIFY(shown.toPlainText().contains(QLatin1String("Info_Graphics_Card2:Card &B")));

    // One adapter: the label alone; none: no row.
    Global::systemInfo.adapters = QStringList{QStringLiteral("Only")};
    QVERIFY(SystemInfoDialog::copyText(SystemInfoDialog::currentRows())
                .contains(QLatin1String("\r\nInfo_Graphics_Card:Only\r\n")));
    Global::systemInfo.adapters.clear();
    QVERIFY(!SystemInfoDialog::copyText(SystemInfoDialog::currentRows())
                 .contains(QLatin1String("Info_Graphics_Card")));
    // Render mode "gl" is shown as OpenGL.
    SettingModel::instance()->performance()->setRenderMode(QStringLiteral("gl"));
    QVERIFY(SystemInfoDialog::copyText(SystemInfoDialog::currentRows())
                .contains(QLatin1String("Info_Render_Mode:OpenGL\r\n")));

    // Copy: the raw text on the clipboard, the dialog stays open.
    dialog.show();
    dialog.findChild<QPushButton *>(QStringLiteral("btn_copy"))->click();
    // Copy puts the unescaped copy text on the clipboard; only the close button hides the dialog.
    QCOMPARE(QApplication::clipboard()->text(QClipboard::Clipboard), expected);
    QVERIFY(dialog.isVisible());
    dialog.findChild<QPushButton *>(QStringLiteral("btn_close"))->click();
    QVERIFY(!dialog.isVisible());

    // Opened during start-up, before anything was measured: the system type is already the host's (the
    // kernel's machine type, "x86_64" on a 64-bit host), not a default of 32.
    Global::systemInfo = SystemInfo();
    struct utsname host;
    QCOMPARE(uname(&host), 0);
    // "64" anywhere in the kernel's machine string counts as a 64-bit host, otherwise 32.
    const QString bits = QString::fromLatin1(host.machine).contains(QLatin1String("64")) ? "64" : "32";
    QVERIFY2(SystemInfoDialog::copyText(SystemInfoDialog::currentRows())
                 .contains(QStringLiteral("\r\nInfo_System_Type:%1\r\n").arg(bits)),
             qPrintable(SystemInfoDialog::copyText(SystemInfoDialog::currentRows())));

    Global::systemInfo = saved;
    Global::installInfo.productVersion = savedVersion;
    // The core count is set to a non-zero value after the 0 used above.
    SettingModel::instance()->performance()->setCpuCoresCount(2);
}

void TestShellWidgets::contactKinds_data()
{
    QTest::addColumn<QString>("contact");
    QTest::addColumn<int>("kind");
    // An address counts as e-mail only with a dotted host; "name@localhost" gets no kind.
    QTest::newRow("e-mail") << "a.b-c_d+e@example.co.uk" << int(FeedbackRequest::Email);
    QTest::newRow("e-mail without a dotted host") << "name@localhost" << int(FeedbackRequest::NoContact);
    // Digit strings of 5 and 11 take this kind, while 4 and 12 digits take none.
    QTest::newRow("5-digit QQ") << "12345" << int(FeedbackRequest::QQ);
    QTest::newRow("11-digit mobile is QQ") << "13812345678" << int(FeedbackRequest::QQ);
    QTest::newRow("12 digits") << "123456789012" << int(FeedbackRequest::NoContact);
    QTest::newRow("4 digits") << "1234" << int(FeedbackRequest::NoContact);
    // A leading 0 or a hyphenated area code makes a phone number. Extensions of up to 4 digits are
    // accepted, and 5 are refused.
    QTest::newRow("7 digits from 0") << "0123456" << int(FeedbackRequest::Phone);
    QTest::newRow("area code and number") << "010-12345678" << int(FeedbackRequest::Phone);
    QTest::newRow("area code, number, extension") << "0755-1234567-1234" << int(FeedbackRequest::Phone);
    QTest::newRow("number and extension") << "01234567-12" << int(FeedbackRequest::Phone);
    QTest::newRow("extension of 5 digits") << "010-12345678-12345" << int(FeedbackRequest::NoContact);
    QTest::newRow("letters") << "call me" << int(FeedbackRequest::NoContact);
    QTest::newRow("empty") << "" << int(FeedbackRequest::NoContact);
}

void TestShellWidgets::contactKinds()
{
    QFETCH(QString, contact);
    QFETCH(int, kind);
    QCOMPARE(int(FeedbackRequest::contactKind(contact)), kind);
    // The field's validator never refuses a whole contact of a known kind.
    if (kind != FeedbackRequest::NoContact) {
        // The validator's pattern is checked with QRegularExpression::match, so every contact of a
        // known kind must at least match it.
        const QRegularExpression union_(FeedbackRequest::validatorPattern());
        QVERIFY(union_.match(contact).hasMatch());
    }
}

void TestShellWidgets::feedbackPayload()
{
    ReportIdentity identity;
    identity.uuid = QStringLiteral("5c0e6a1b");
    identity.version = QStringLiteral("1.4.2");
    identity.channelId = QStringLiteral("1208");
    // The text has a non-ASCII letter and <&>, to check that the details come back unchanged
    // through the protobuf string.
    const QString text = QStringLiteral("Der Bildschirm fl\u00e4ckert <&>");
    const QByteArray bytes =
        FeedbackRequest::payload(text, QStringLiteral("12345"), FeedbackRequest::QQ, identity);
    YeltProto::YeltUnityCSPkg package;
    // The outer package carries result 0, command 1001, uin 0 and request type 1 in its head.
    QVERIFY(package.ParseFromArray(bytes.constData(), bytes.size()));
    QCOMPARE(package.result(), 0);
    QCOMPARE(package.head().cmd(), 1001u);
    QCOMPARE(package.head().uin(), 0u);
    QCOMPARE(int(package.head().requesttype()), 1);
    YeltProto::YeltBaseAPIProto proto;
    // The outer body is itself a serialized message, which is parsed again to reach the request.
    QVERIFY(proto.ParseFromString(package.body()));
    QCOMPARE(proto.result(), 0);
    QCOMPARE(proto.subcmd(), 5);
    const YeltProto::YeltBaseAPIReq &request = proto.baseapi_req();
    QCOMPARE(QString::fromStdString(request.details()), text);
    QCOMPARE(QString::fromStdString(request.qqnumber()), QStringLiteral("12345"));
    // For this contact kind only the number field is set; the phone and e-mail fields are absent.
    QVERIFY(!request.has_phonenumber());
    QVERIFY(!request.has_emailaddress());
    // The two user records are equal and filled as the usage report fills them.
    QCOMPARE(request.user_info().SerializeAsString(), package.head().user_info().SerializeAsString());
    QCOMPARE(int(request.user_info().productid()), 123);
    QCOMPARE(int(request.user_info().platformtype()), 103);
    // The channel id string "1208" comes out as the integer 1208.
    QCOMPARE(request.user_info().channelid(), 1208);
    // The body: the payload enciphered with the report key, in Base64.
    QCOMPARE(FeedbackRequest::body(text, QStringLiteral("12345"), FeedbackRequest::QQ, identity),
             UploadBody::encode(bytes, QByteArray(UploadBody::kReportKey)));
}

void TestShellWidgets::trayWithoutNotificationArea()
{
    // The whole test expects an offscreen platform with no notification area.
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    TrayTool tray;
    // Creating a TrayTool makes it the TrayNotice instance, which the static calls below reach.
    QCOMPARE(TrayNotice::instance(), &tray);
    QSignalSpy balloons(&tray, &TrayTool::balloonShown);
    QSignalSpy icon(&tray, &TrayTool::tray_icon_click);
    QSignalSpy settings(&tray, &TrayTool::tray_setting_click);
    QSignalSpy status(&tray, &TrayTool::tray_status_click);
    // The entries in their order and first texts.
    QStringList texts;
    for (QAction *action : tray.actions())
        texts << action->text();
    // The actions list in menu order, with their untranslated keys as text.
    QCOMPARE(texts, (QStringList{"Tray_Keyboard", "Tray_Status", "Tray_Setting", "Tray_Quit"}));
    TrayNotice::message(QStringLiteral("Info_Copy_Success"));
    QCOMPARE(balloons.size(), 1);
    // Even without a notification area, the message is reported through balloonShown, with the
    // text as its second argument.
    QCOMPARE(balloons.at(0).at(1).toString(), QStringLiteral("Info_Copy_Success"));
    tray.iconIsActived(QSystemTrayIcon::Trigger);
    tray.iconIsActived(QSystemTrayIcon::Context);
    // A single click and a context request emit nothing; only a double click emits
    // tray_icon_click.
    QCOMPARE(icon.size(), 0);
    tray.iconIsActived(QSystemTrayIcon::DoubleClick);
    QCOMPARE(icon.size(), 1);
    tray.settingAction()->trigger();
    tray.statusAction()->trigger();
    // The settings and status entries each emit the string "1".
    QCOMPARE(settings.at(0).at(0).toString(), QStringLiteral("1"));
    QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("1"));
    // true gives the "tray_show" text and false gives "tray_hide".
    tray.updateStatusAction(true);
    QCOMPARE(tray.statusAction()->text(), QStringLiteral("tray_show"));
    tray.updateStatusAction(false);
    QCOMPARE(tray.statusAction()->text(), QStringLiteral("tray_hide"));
    Global::currentPackage = QStringLiteral("com.example.game");
    Global::keyMapEnabledMap.insert(Global::currentPackage, true);
    // The static call refreshes the keyboard entry from the global map, so an enabled entry offers
    // hiding.
    TrayNotice::keyboardChanged();
    QCOMPARE(tray.keyboardAction()->text(), QStringLiteral("Tray_Keyboard_Hide"));
    Global::keyMapEnabledMap.clear();
    tray.updateKeyboardAction();
    QCOMPARE(tray.keyboardAction()->text(), QStringLiteral("Tray_Keyboard_Show"));
    tray.hideIcon();
    QVERIFY(!tray.icon()->isVisible());
}

// QTEST_MAIN creates the QApplication that widgets need and runs every slot. The moc include
// compiles the Q_OBJECT class defined in this file.
QTEST_MAIN(TestShellWidgets)
#include "tst_shellwidgets.moc"

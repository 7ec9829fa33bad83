// The emulator's dialogs on a small screen with a scale factor, under a real window manager (Debian's
// openbox, or the CTest entry's ORV_TEST_WM: fluxbox), on an X server of this test's own whose screen is as
// small as a laptop's: each CTest entry gives the screen ("-screen 0 1600x1000x24" to xvfb-run) and the
// factor (QT_SCALE_FACTOR, which this test runs with, as the emulator would). What is checked is the X
// server's: each dialog, where the window manager shows it, lies wholly on the screen; the part of it that no
// longer fits scrolls, and its lowest control, scrolled into view, is seen on the screen at its place
// (screenshot pixels). The update prompt dragged by its top band with real X input (XTest) moves by exactly
// the drag.

#include "desktopprograms.h"
#include "feedbackdialog.h"
#include "geolocationdialog.h"
#include "programrun.h"
#include "settingdialog.h"
#include "sharefolderdialog.h"
#include "systeminfodialog.h"
#include "testartefacts.h"
#include "updatedialog.h"
#include "vboxerrordialog.h"
#include "xtestinput.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xlib.h>

#include <memory>

namespace {

QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The average colour of an image, as (r, g, b).
QColor average(const QImage &image)
{
    qint64 r = 0, g = 0, b = 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    const qint64 n = qMax<qint64>(1, qint64(rgb.width()) * rgb.height());
    return QColor(int(r / n), int(g / n), int(b / n));
}

} // namespace

class TestDialogFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void dialogLiesOnTheScreen_data();
    void dialogLiesOnTheScreen();
    void updatePromptFollowsTheDrag();

private:
    // Where the window manager shows `dialog`, in the server's pixels; null until it does.
    QRect shownAt(QWidget *dialog);
    // `logical` of the toolkit (the test runs scaled) in the server's pixels.
    QRect toNative(const QRect &logical) const;

    QTemporaryDir m_home;
    Display *m_display = nullptr;
    WindowManager m_wm;
    std::unique_ptr<XTestInput> m_x;
    QRect m_screen;
    qreal m_scale = 1;
};

void TestDialogFit::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server of its own (xvfb-run with the screen size of the CTest entry)");
    const QString wm = WindowManager::chosen();
    if (QStandardPaths::findExecutable(wm).isEmpty())
        QSKIP(qPrintable(wm + QStringLiteral(" is not installed (scripts/setup installs it)")));
    m_x = std::make_unique<XTestInput>();
    if (!m_x->isValid())
        QSKIP("the X server has no XTest extension");
    // The dialogs read and write the settings of an instance of this test's own.
    QVERIFY(m_home.isValid());
    qputenv("APPDATA", m_home.path().toUtf8());
    qputenv("LOCALAPPDATA", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8());
    m_display = XOpenDisplay(nullptr);
    QVERIFY(m_display);
    m_screen = QRect(0, 0, DisplayWidth(m_display, DefaultScreen(m_display)),
                     DisplayHeight(m_display, DefaultScreen(m_display)));
    m_scale = QGuiApplication::primaryScreen()->devicePixelRatio();
    qInfo().noquote() << QStringLiteral("screen %1, scale %2, available (logical) %3")
                             .arg(rectText(m_screen))
                             .arg(m_scale)
                             .arg(rectText(QGuiApplication::primaryScreen()->availableGeometry()));
    QVERIFY(m_wm.start(wm));
    // A manager with a panel (fluxbox's toolbar) publishes the area it leaves to windows once it runs:
    // the dialogs are fitted to that area.
    const bool area = waitUntil(
        [] {
            QScreen *screen = QGuiApplication::primaryScreen();
            return screen->availableGeometry() != screen->geometry();
        },
        5000);
    qInfo() << "available area" << QGuiApplication::primaryScreen()->availableGeometry() << area;
}

void TestDialogFit::cleanupTestCase()
{
    m_wm.stop();
    if (m_display)
        XCloseDisplay(m_display);
}

QRect TestDialogFit::shownAt(QWidget *dialog)
{
    for (const XTestInput::TopWindow &w : m_x->managedWindowsOf(QCoreApplication::applicationPid()))
        if (w.id == dialog->winId())
            return w.geometry;
    return QRect();
}

QRect TestDialogFit::toNative(const QRect &logical) const
{
    // The screen's top-left corner is the same in both; from it, native = logical x factor.
    const int left = qRound(logical.x() * m_scale);
    const int top = qRound(logical.y() * m_scale);
    return QRect(left, top, qRound((logical.x() + logical.width()) * m_scale) - left,
                 qRound((logical.y() + logical.height()) * m_scale) - top);
}

void TestDialogFit::dialogLiesOnTheScreen_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"settings", "location", "shared folders", "feedback", "system information",
                             "update prompt", "VirtualBox error"})
        QTest::newRow(name) << name;
}

void TestDialogFit::dialogLiesOnTheScreen()
{
    QFETCH(QString, name);
    std::unique_ptr<QDialog> dialog;
    if (name == QLatin1String("settings"))
        dialog = std::make_unique<SettingDialog>();
    else if (name == QLatin1String("location"))
        dialog = std::make_unique<GeolocationDialog>();
    else if (name == QLatin1String("shared folders"))
        dialog = std::make_unique<ShareFolderDialog>();
    else if (name == QLatin1String("feedback"))
        dialog = std::make_unique<FeedbackDialog>();
    else if (name == QLatin1String("system information"))
        dialog = std::make_unique<SystemInfoDialog>();
    else if (name == QLatin1String("update prompt"))
        dialog = std::make_unique<UpdateDialog>(false);
    else
        dialog = std::make_unique<VBoxErrorDialog>();
    const QSize natural = dialog->size();
    // Its lowest control, the one a user must reach (save, set, confirm...).
    QWidget *lowest = nullptr;
    for (QWidget *w : dialog->findChildren<QWidget *>()) {
        if (!w->inherits("QAbstractButton") || w->isHidden())
            continue;
        const int bottom = w->mapTo(dialog.get(), QPoint(0, w->height())).y();
        if (!lowest || bottom > lowest->mapTo(dialog.get(), QPoint(0, lowest->height())).y())
            lowest = w;
    }
    QVERIFY(lowest);

    dialog->show();
    QRect shown;
    QVERIFY2(waitUntil(
                 [&] {
                     shown = shownAt(dialog.get());
                     return !shown.isNull();
                 },
                 10000),
             "the dialog was not shown by the window manager");
    // The window manager's placement settles.
    QTest::qWait(300);
    shown = shownAt(dialog.get());
    QVERIFY2(m_screen.contains(shown), qPrintable(QStringLiteral("%1 (made %2x%3) at %4 on the screen %5")
                                                      .arg(name)
                                                      .arg(natural.width())
                                                      .arg(natural.height())
                                                      .arg(rectText(shown), rectText(m_screen))));

    // Larger than the screen's area: the rest scrolls, and the lowest control comes into view.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const bool fits = natural.width() <= area.width() && natural.height() <= area.height();
    auto *scroll = dialog->findChild<QScrollArea *>(QStringLiteral("screenFitScroll"));
    QCOMPARE(scroll != nullptr, !fits);
    if (scroll) {
        scroll->ensureWidgetVisible(lowest, 0, 0);
        QTest::qWait(200);
    }
    // Where the control stands on the screen: its place in the dialog, from where the X server has the
    // dialog (a window manager may have placed it without the toolkit hearing of it yet).
    const QRect inDialog(lowest->mapTo(dialog.get(), QPoint(0, 0)), lowest->size());
    const QRect controlOnScreen = toNative(inDialog).translated(shown.topLeft());
    QVERIFY2(shown.contains(controlOnScreen.adjusted(1, 1, -1, -1)),
             qPrintable(QStringLiteral("%1 at %2, out of the dialog at %3")
                            .arg(lowest->objectName(), rectText(controlOnScreen), rectText(shown))));
    QVERIFY2(m_screen.contains(controlOnScreen), qPrintable(rectText(controlOnScreen)));
    // What the screen shows there is the control as the dialog draws it.
    const QRect logical((QPointF(controlOnScreen.topLeft()) / m_scale).toPoint(), inDialog.size());
    const QImage seen = QGuiApplication::primaryScreen()
                            ->grabWindow(0, logical.x(), logical.y(), logical.width(), logical.height())
                            .toImage();
    const QImage drawn = dialog->grab(inDialog).toImage();
    const QColor a = average(seen);
    const QColor b = average(drawn);
    QGuiApplication::primaryScreen()
        ->grabWindow(0, qRound(shown.x() / m_scale), qRound(shown.y() / m_scale),
                     qRound(shown.width() / m_scale), qRound(shown.height() / m_scale))
        .save(TestArtefacts::path(
            QStringLiteral("dialogfit-%1-%2.png")
                .arg(name)
                .arg(QString::number(m_scale).replace(QLatin1Char('.'), QLatin1Char('_')))));
    QVERIFY2(qAbs(a.red() - b.red()) <= 12 && qAbs(a.green() - b.green()) <= 12 &&
                 qAbs(a.blue() - b.blue()) <= 12,
             qPrintable(QStringLiteral("%1: the screen shows %2 where the dialog draws %3")
                            .arg(lowest->objectName(), a.name(), b.name())));
    dialog->hide();
}

// The update prompt's first drag by its top band: it moves by the drag, as the pointer went.
void TestDialogFit::updatePromptFollowsTheDrag()
{
    UpdateDialog dialog(false);
    dialog.move(0, 0);
    dialog.show();
    QRect before;
    QVERIFY(waitUntil(
        [&] {
            before = shownAt(&dialog);
            return !before.isNull();
        },
        10000));
    QTest::qWait(500);
    before = shownAt(&dialog);
    // In the band, left of the close button; the pointer comes from elsewhere, as a user's does.
    const QPoint from = before.topLeft() + QPoint(before.width() / 3, qRound(20 * m_scale));
    m_x->moveTo(QPoint(m_screen.width() - 5, m_screen.height() - 5));
    QTest::qWait(100);
    m_x->moveTo(from);
    QTest::qWait(100);
    m_x->button(1, true);
    const QPoint by(100, 50);
    for (int i = 1; i <= 10; ++i) {
        m_x->moveTo(from + by * i / 10);
        QTest::qWait(30);
    }
    m_x->button(1, false);
    QRect after;
    const bool moved = waitUntil(
        [&] {
            after = shownAt(&dialog);
            return after.topLeft() == before.topLeft() + by;
        },
        5000);
    QVERIFY2(moved,
             qPrintable(
                 QStringLiteral("dragged by 100,50 from %1: at %2").arg(rectText(before), rectText(after))));
}

QTEST_MAIN(TestDialogFit)
#include "tst_dialogfit.moc"

// The tray icon's balloons in a real notification area (trayer, a small system-tray panel, on an X
// server of this test's own): the start-up balloon, asked for while the icon is still being taken into
// the panel, stands beside the icon it points at, not in the screen's top-left corner; a root-window
// screenshot shows its picture there.

#include "testartefacts.h"
#include "traytool.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QtTest>

#include <X11/Xlib.h>

#include <memory>

namespace {

// Whether a notification area owns the display's tray selection.
bool trayRuns()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Atom selection = XInternAtom(
        display, QStringLiteral("_NET_SYSTEM_TRAY_S%1").arg(DefaultScreen(display)).toLatin1(), False);
    const bool owned = XGetSelectionOwner(display, selection) != None;
    XCloseDisplay(display);
    return owned;
}

QWidget *balloon()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qstrcmp(w->metaObject()->className(), "QBalloonTip") == 0 && w->isVisible())
            return w;
    }
    return nullptr;
}

} // namespace

class TestTrayBalloon : public QObject
{
    Q_OBJECT

private slots:
    void balloonStandsBesideTheIcon();
};

void TestTrayBalloon::balloonStandsBesideTheIcon()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server with a notification area");
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        QSKIP("trayer is not installed (scripts/setup installs it)");
    QVERIFY2(!trayRuns(), "another notification area runs on this display");
    QProcess panel;
    panel.start(QStringLiteral("trayer"), {"--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                                           "--width", "120", "--heighttype", "pixel", "--height", "28",
                                           "--SetDockType", "false", "--SetPartialStrut", "false"});
    QVERIFY(panel.waitForStarted());
    const auto stop = qScopeGuard([&panel] {
        panel.terminate();
        if (!panel.waitForFinished(5000))
            panel.kill();
    });
    QTRY_VERIFY_WITH_TIMEOUT(trayRuns(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 5000);

    // The tray shows its start-up balloon as it is built.
    auto tray = std::make_unique<TrayTool>();
    QTRY_VERIFY_WITH_TIMEOUT(!tray->icon()->geometry().isEmpty(), 15000);
    QWidget *tip = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((tip = balloon()) != nullptr, 15000);
    // Looked at once the screen shows it; a later balloon replaces (and deletes) the one found first, so
    // the balloon is looked up anew each time.
    QImage screen;
    const auto onScreen = [&] {
        tip = balloon();
        if (!tip)
            return false;
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QImage own = tip->grab().toImage();
        const QPoint probe(own.width() / 2, own.height() / 2);
        return screen.pixelColor(tip->mapToGlobal(probe)) == own.pixelColor(probe);
    };
    QTRY_VERIFY_WITH_TIMEOUT(onScreen(), 5000);
    const QRect icon = tray->icon()->geometry();
    const QRect shown = tip->frameGeometry();
    screen.save(TestArtefacts::path(QStringLiteral("tray-balloon.png")));
    QVERIFY2(shown.adjusted(-40, -40, 40, 40).intersects(icon),
             qPrintable(QStringLiteral("balloon at %1,%2 %3x%4, icon at %5,%6 %7x%8")
                            .arg(shown.x())
                            .arg(shown.y())
                            .arg(shown.width())
                            .arg(shown.height())
                            .arg(icon.x())
                            .arg(icon.y())
                            .arg(icon.width())
                            .arg(icon.height())));
}

QTEST_MAIN(TestTrayBalloon)
#include "tst_trayballoon.moc"

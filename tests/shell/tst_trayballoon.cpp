// The tray icon's balloons in a real notification area (trayer, a small system-tray panel, on an X
// server of this test's own): the start-up balloon, asked for while the panel is busy and has not yet
// taken the icon in, is never shown away from the icon (the screen's top-left corner, where the toolkit
// believes the icon is until then) and stands beside it; the places are the X server's, and a
// root-window screenshot shows the balloon's picture there.

#include "testartefacts.h"
#include "traytool.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QtTest>

#include <X11/Xlib.h>

#include <csignal>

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

// Where the X server shows a window, on the root; empty while it is not viewable.
QRect placeOnRoot(Display *display, unsigned long window)
{
    XWindowAttributes attributes;
    Window child = 0;
    int x = 0, y = 0;
    if (!window || !XGetWindowAttributes(display, window, &attributes) ||
        attributes.map_state != IsViewable ||
        !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return QRect();
    return QRect(x, y, attributes.width, attributes.height);
}

// The notification area's panel (trayer names its window "panel"), as the X server shows it.
QRect panelOnRoot(Display *display)
{
    QRect found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) && children) {
        for (unsigned int i = 0; i < count && found.isNull(); ++i) {
            char *name = nullptr;
            if (XFetchName(display, children[i], &name) && name) {
                if (qstrcmp(name, "panel") == 0)
                    found = placeOnRoot(display, children[i]);
                XFree(name);
            }
        }
        XFree(children);
    }
    return found;
}

// The window the notification area takes in for the icon.
QWidget *iconWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") == 0)
            return w;
    return nullptr;
}

// Every place on the root where the X server has shown a window of the toolkit's own that no window
// manager handles (the balloon is one), as it maps or moves it.
struct ShownPlaces
{
    Display *display = nullptr;
    QList<QRect> places;

    void read()
    {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && event.xmap.override_redirect) {
                const QRect at = placeOnRoot(display, event.xmap.window);
                if (!at.isEmpty())
                    places << at;
            } else if (event.type == ConfigureNotify && event.xconfigure.override_redirect) {
                const QRect at = placeOnRoot(display, event.xconfigure.window);
                if (!at.isEmpty())
                    places << at;
            }
        }
    }
};

QString text(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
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
        ::kill(static_cast<pid_t>(panel.processId()), SIGCONT);
        panel.terminate();
        if (!panel.waitForFinished(5000))
            panel.kill();
    });
    QTRY_VERIFY_WITH_TIMEOUT(trayRuns(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 5000);

    // Every window the X server maps or moves on the root is watched from before the tray is built.
    ShownPlaces shown;
    shown.display = XOpenDisplay(nullptr);
    QVERIFY(shown.display);
    const auto closeDisplay = qScopeGuard([&shown] { XCloseDisplay(shown.display); });
    XSelectInput(shown.display, DefaultRootWindow(shown.display), SubstructureNotifyMask);
    XSync(shown.display, False);

    // The tray shows its start-up balloon as it is built, while the panel is busy for a moment (stopped
    // for up to 3 s, as a panel still starting with the desktop): the icon is taken in after the balloon
    // was asked for.
    QVERIFY(::kill(static_cast<pid_t>(panel.processId()), SIGSTOP) == 0);
    auto tray = std::make_unique<TrayTool>();
    if (QTest::qWaitFor(
            [&] {
                shown.read();
                return !shown.places.isEmpty();
            },
            3000))
        qInfo() << "a balloon was shown while the panel was busy";
    QVERIFY(::kill(static_cast<pid_t>(panel.processId()), SIGCONT) == 0);
    // The icon as the user sees it: taken into the panel, where the X server shows it.
    QRect icon;
    QTRY_VERIFY_WITH_TIMEOUT(iconWindow() &&
                                 !(icon = placeOnRoot(shown.display, iconWindow()->winId())).isEmpty() &&
                                 panelOnRoot(shown.display).contains(icon),
                             15000);
    // A place the X server showed a balloon at, away from the icon (empty when there is none). Told
    // before the balloon is looked for: one shown in the wrong place may be gone by then.
    const auto awayFromIcon = [&] {
        for (const QRect &place : qAsConst(shown.places))
            if (!place.adjusted(-40, -40, 40, 40).intersects(icon))
                return QStringLiteral("a balloon was shown at %1, the icon is in the panel at %2")
                    .arg(text(place), text(icon));
        return QString();
    };
    shown.read();
    QVERIFY2(awayFromIcon().isEmpty(), qPrintable(awayFromIcon()));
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
    const bool drawn = QTest::qWaitFor(onScreen, 5000);
    screen.save(TestArtefacts::path(QStringLiteral("tray-balloon.png")));
    QVERIFY2(drawn, qPrintable(QStringLiteral("the balloon's picture is not on the screen at %1")
                                   .arg(text(tip ? tip->frameGeometry() : QRect()))));
    // Nowhere on the screen did a balloon stand away from the icon, not even for a moment.
    shown.read();
    QVERIFY(!shown.places.isEmpty());
    QVERIFY2(awayFromIcon().isEmpty(), qPrintable(awayFromIcon()));
    const QRect standing = tip->frameGeometry();
    QVERIFY2(standing.adjusted(-40, -40, 40, 40).intersects(icon),
             qPrintable(QStringLiteral("the balloon stands at %1, the icon is in the panel at %2")
                            .arg(text(standing), text(icon))));

    // A balloon carrying a guest's file name shows it as it is: the markup's characters, not markup,
    // and not escaped either.
    const QString name = QStringLiteral("<b>x</b> & <i>y</i>.png");
    tray->showMessage(name);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QWidget *shownTip = balloon();
            if (!shownTip)
                return false;
            for (QLabel *label : shownTip->findChildren<QLabel *>())
                if (label->text() == name && label->textFormat() == Qt::PlainText)
                    return true;
            return false;
        }(),
        15000);
}

QTEST_MAIN(TestTrayBalloon)
#include "tst_trayballoon.moc"

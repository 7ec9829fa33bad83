// The key-map overlay's X connections, on the X server the tests run under: the program's request
// helpers use the toolkit's own connection (as the emulator hands it over) and open none, and the overlay
// opens its desktop watch (a connection that follows the desktop's events) only when it first shows, not when
// it is made.

#include "overlaywindow.h"
#include "toolkitxconnection.h"
#include "x11display.h"
#include "x11windowstate.h"

#include <QDir>
#include <QGuiApplication>
#include <QX11Info>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>

namespace {

// The sockets of this process connected to an X server's local socket (an X connection each).
int xConnections()
{
    int count = 0;
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString &name : fds) {
        sockaddr_un peer = {};
        socklen_t length = sizeof(peer);
        if (::getpeername(name.toInt(), reinterpret_cast<sockaddr *>(&peer), &length) != 0 ||
            peer.sun_family != AF_UNIX || length <= offsetof(sockaddr_un, sun_path))
            continue;
        // An abstract address starts with a zero byte.
        const QByteArray path(peer.sun_path, static_cast<int>(length - offsetof(sockaddr_un, sun_path)));
        if (path.contains("/.X11-unix/X"))
            ++count;
    }
    return count;
}

} // namespace

class TestOverlayWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void requestHelpersUseTheToolkitsConnection();
    void desktopWatchOpensAtFirstShow();
};

void TestOverlayWindow::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the X platform (run under xvfb-run)");
    // The toolkit's own connection is counted among the process's.
    QVERIFY2(xConnections() >= 1, "the toolkit's X connection was not found among this process's sockets");
    // What the emulator does once its application object exists.
    shareToolkitXConnection();
}

void TestOverlayWindow::requestHelpersUseTheToolkitsConnection()
{
    const int before = xConnections();
    QVERIFY(X11WindowState::available());
    X11Display::compositingManagerRunning();
    QPoint position;
    QWidget probe;
    probe.show();
    QVERIFY(QTest::qWaitForWindowExposed(&probe));
    QVERIFY(X11WindowState::rootPosition(probe.winId(), &position));
    QVERIFY(!X11Display::keyDown(8));
    QCOMPARE(X11Display::connection(), QX11Info::display());
    QCOMPARE(xConnections(), before);
}

void TestOverlayWindow::desktopWatchOpensAtFirstShow()
{
    QWidget anchor;
    anchor.resize(300, 200);
    anchor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&anchor));
    // The request helpers' connection (the toolkit's) is in use already, as at rest.
    QVERIFY(X11WindowState::available());
    const int atRest = xConnections();

    OverlayWindow overlay(&anchor);
    QCOMPARE(xConnections(), atRest);
    overlay.follow();
    QVERIFY(!overlay.isVisible());
    QCOMPARE(xConnections(), atRest);

    overlay.setContentShown(true);
    QTRY_VERIFY_WITH_TIMEOUT(overlay.isVisible(), 10000);
    QCOMPARE(xConnections(), atRest + 1);

    // Hidden and shown again: the watch stays the one already open.
    overlay.setContentShown(false);
    QVERIFY(!overlay.isVisible());
    overlay.setContentShown(true);
    QTRY_VERIFY_WITH_TIMEOUT(overlay.isVisible(), 10000);
    QCOMPARE(xConnections(), atRest + 1);
}

QTEST_MAIN(TestOverlayWindow)
#include "tst_overlaywindow.moc"

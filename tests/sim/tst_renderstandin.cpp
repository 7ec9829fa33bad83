// The render stand-in as the emulator loads it, on an X server of the test's own that goes away.
#include "installtree.h"
#include "programrun.h"
#include "testwaits.h"

#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xlib.h>

#include <cstdint>

class TestRenderStandIn : public QObject
{
    Q_OBJECT
private slots:
    void lostServerLeavesTheEndToTheProgram();
};

// When the X server goes away, the render thread stops drawing and leaves the process alone: the
// program's own connection breaks as well, and the program ends itself. A render thread that ended the
// process too (Xlib's default) ran the process's exit handlers twice at once.
void TestRenderStandIn::lostServerLeavesTheEndToTheProgram()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tracePath = dir.filePath(QStringLiteral("render.trace"));
    qputenv("ORV_RENDER_TRACE", QFile::encodeName(tracePath));
    qputenv("ORV_RENDER_FPS", "0");
    qputenv("ORV_RENDER_ROTATIONS", "none");
    qputenv("ORV_SIM_SCREEN_DIR", QFile::encodeName(dir.path()));

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp")});
    if (!server.waitForStarted(TestWaits::ms(30000)))
        QSKIP("Xvfb cannot be started here");
    QVERIFY(waitUntil([&server] { return server.canReadLine(); }, TestWaits::ms(30000)));
    const QByteArray number = server.readLine().trimmed();
    QVERIFY(!number.isEmpty());
    qputenv("DISPLAY", ":" + number);

    Display *own = XOpenDisplay(nullptr);
    QVERIFY(own);
    const auto root = static_cast<uintptr_t>(DefaultRootWindow(own));

    QLibrary library(InstallTree::stagedPlayerDir() + QStringLiteral("/libOpenglRender"));
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    using Init = void (*)(int, int, int);
    using Setup = int (*)(uintptr_t, int, int, int, int, float);
    using Repaint = void (*)();
    const auto init = reinterpret_cast<Init>(library.resolve("AndroVM_initOpenGLRenderer"));
    const auto setup = reinterpret_cast<Setup>(library.resolve("AndroVM_FrameBuffer_setupSubWindow"));
    const auto repaint = reinterpret_cast<Repaint>(library.resolve("AndroVM_repaintOpenGLDisplay"));
    QVERIFY(init && setup && repaint);
    init(320, 240, static_cast<int>(QCoreApplication::applicationPid()));
    QCOMPARE(setup(root, 0, 0, 320, 240, 0), 1);
    repaint();
    // The renderer is connected: its window comes to stand on the root window.
    const auto windowsOnRoot = [own, root] {
        Window rootReturn = 0, parentReturn = 0;
        Window *children = nullptr;
        unsigned count = 0;
        XQueryTree(own, root, &rootReturn, &parentReturn, &children, &count);
        if (children)
            XFree(children);
        return count;
    };
    QVERIFY2(waitUntil([&] { return windowsOnRoot() == 1; }, TestWaits::ms(30000)),
             "the render stand-in's window never came on the X server");
    XCloseDisplay(own);

    const auto traced = [&tracePath](const QByteArray &text) {
        QFile trace(tracePath);
        return trace.open(QIODevice::ReadOnly) && trace.readAll().contains(text);
    };
    server.kill();
    QVERIFY(server.waitForFinished(TestWaits::ms(30000)));
    // The render thread notices at once: the server's end of the connection closes.
    QVERIFY2(waitUntil([&] { return traced("lost the X server"); }, TestWaits::ms(30000)),
             "the render stand-in never noticed that the X server went away");

    // The program's calls after the loss are answered without touching the dead connection.
    QCOMPARE(setup(root, 0, 0, 200, 100, 90), 1);
    repaint();
    QVERIFY(waitUntil(
        [&] { return traced("AndroVM_FrameBuffer_setupSubWindow(window, 0, 0, 200, 100, 90) = 1"); },
        TestWaits::ms(30000)));
}

QTEST_GUILESS_MAIN(TestRenderStandIn)
#include "tst_renderstandin.moc"

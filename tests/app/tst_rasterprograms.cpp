// Every program of ours with widgets, run as the real program on an X server that offers OpenGL (GLX):
// once its window is up, no OpenGL driver is in the process. The instance manager with its list, the
// crash notice, and the uninstall guard's notice while an emulator runs (on a /proc fixture).

#include "installtree.h"
#include "programrun.h"
#include "x11windows.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <X11/Xlib.h>
#include <memory>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// One process of a /proc fixture: its command name, its program file and one thread.
void addFixtureProcess(const QString &root, int pid, const QString &name, const QString &exe)
{
    const QString dir = root + QLatin1Char('/') + QString::number(pid);
    writeFile(dir + QStringLiteral("/comm"), name.toUtf8() + '\n');
    QFile::link(exe, dir + QStringLiteral("/exe"));
    writeFile(dir + QStringLiteral("/stat"),
              QStringLiteral("%1 (%2) S 1 %1 %1 0 -1 4194560\n").arg(pid).arg(name).toUtf8());
    QDir().mkpath(dir + QStringLiteral("/task/") + QString::number(pid));
}

// True when the X server offers OpenGL windows: only then would Qt load the driver to choose a visual.
bool displayHasGlx()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int opcode = 0, event = 0, error = 0;
    const bool glx = XQueryExtension(display, "GLX", &opcode, &event, &error);
    XCloseDisplay(display);
    return glx;
}

} // namespace

class TestRasterPrograms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void noOpenGlDriverOnceTheWindowIsUp_data();
    void noOpenGlDriverOnceTheWindowIsUp();
};

void TestRasterPrograms::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display");
    if (!displayHasGlx())
        QSKIP("the X server offers no OpenGL (GLX): no program would load a driver on it");
}

void TestRasterPrograms::noOpenGlDriverOnceTheWindowIsUp_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("instance manager, its list") << QStringLiteral("OrvMultiPlayer");
    QTest::newRow("crash notice") << QStringLiteral("OrvCrashNotice");
    QTest::newRow("uninstall guard, its notice") << QStringLiteral("OrvantaU");
}

void TestRasterPrograms::noOpenGlDriverOnceTheWindowIsUp()
{
    QFETCH(QString, program);
    InstallTree tree;
    QVERIFY(tree.isValid());
    QVERIFY(tree.addProgram(program));
    if (program == QLatin1String("OrvMultiPlayer")) {
        QVERIFY(tree.addVirtualBox());
        QVERIFY(tree.addGuestImage());
        tree.writeInstallKey();
    } else if (program == QLatin1String("OrvantaU")) {
        // An emulator runs, so the guard shows its notice instead of starting the uninstall.
        QVERIFY(tree.addProgram(QStringLiteral("OrvantaUpdater")));
        const QString fixture = tree.root() + QStringLiteral("/proc");
        addFixtureProcess(fixture, 4242, QStringLiteral("Orvanta"),
                          tree.playerDir() + QStringLiteral("/Orvanta"));
        tree.setEnv(QStringLiteral("ORV_PROC_ROOT"), fixture);
    }

    ProgramRun run(tree, program);
    QVERIFY(run.start());
    const qint64 pid = run.pid();
    // The window is made (and its visual chosen) before it is mapped.
    QVERIFY2(waitUntil([&] { return X11Windows::findWindowOf(program, QString(), pid) != 0; }, 60000),
             qPrintable(program + QStringLiteral(" showed no window; it wrote: ") + run.output()));

    // Neither Mesa's driver ("dri/<name>_dri.so") nor the LLVM it brings is mapped, and no rasteriser
    // thread of the software renderer runs.
    const QStringList driver =
        mappedFiles(pid, QStringLiteral("_dri.so")) + mappedFiles(pid, QStringLiteral("libLLVM"));
    QVERIFY2(driver.isEmpty(), qPrintable(driver.join(QLatin1Char(' '))));
    const QStringList threads = threadNames(pid);
    for (const QString &name : threads)
        QVERIFY2(!name.startsWith(QLatin1String("llvmpipe")), qPrintable(threads.join(QLatin1Char(','))));
    QVERIFY(run.isRunning());
    run.terminate();
}

QTEST_MAIN(TestRasterPrograms)
#include "tst_rasterprograms.moc"

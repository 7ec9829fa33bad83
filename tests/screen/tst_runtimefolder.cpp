// The emulator wherever its folders lie: with a runtime folder (XDG_RUNTIME_DIR) whose path is 100
// characters long it reaches the running machine, shows its window on the X server and takes a second
// start's request; a CTest entry runs the same under a temporary folder (TMPDIR) of 80 characters, where
// every install tree lies deeper still. A start that the emulator refuses is told at once, with what the
// emulator said, not after the whole wait for the machine.

#include "screenfixture.h"
#include "xwindows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <X11/Xlib.h>

class TestRuntimeFolder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void runsInARuntimeFolderOf100Characters();
    void refusedStartIsToldWithWhatTheEmulatorSaid();

private:
    Display *m_display = nullptr;
};

void TestRuntimeFolder::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display: the start-up checks and the window are real");
    m_display = XOpenDisplay(nullptr);
    QVERIFY(m_display);
    qInfo().noquote() << "TMPDIR of" << qgetenv("TMPDIR").size() << "characters:" << qgetenv("TMPDIR");
}

void TestRuntimeFolder::cleanupTestCase()
{
    if (m_display)
        XCloseDisplay(m_display);
}

void TestRuntimeFolder::runsInARuntimeFolderOf100Characters()
{
    ScreenFixture fixture;
    QVERIFY(fixture.isValid());
    fixture.setGuestControls({{QStringLiteral("boot_ms"), QStringLiteral("0")}});
    // Under a long temporary folder the tree's own runtime folder is longer still: it serves as it is.
    QString runtime = fixture.tree().xdgRuntimeDir();
    if (fixture.tree().root().size() < 99) {
        runtime = fixture.tree().root() + QStringLiteral("/");
        runtime += QString(100 - runtime.size(), QLatin1Char('r'));
        QCOMPARE(runtime.size(), 100);
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        fixture.tree().setEnv(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    }
    qInfo().noquote() << "runtime folder of" << runtime.size() << "characters";

    auto emulator = fixture.startEmulator();
    QVERIFY(emulator);
    QVERIFY(fixture.attachGuest(*emulator));
    QVERIFY2(emulator->waitForText(QLatin1String(ScreenFixture::kShowAndroid), 60000),
             qPrintable(fixture.report(*emulator)));
    // Its window is on the X server.
    QList<XWindows::TopWindow> shown;
    QVERIFY2(waitUntil(
                 [&] {
                     shown = XWindows::mappedWindowsOf(m_display, emulator->pid());
                     for (const XWindows::TopWindow &w : shown)
                         if (w.geometry.width() > 200 && w.geometry.height() > 200)
                             return true;
                     return false;
                 },
                 20000),
             qPrintable(fixture.report(*emulator)));

    // A second start hands its request over through the channel of that folder and ends.
    ProgramRun second(
        fixture.tree(), QStringLiteral("Orvanta"),
        {QStringLiteral("-vm=") + QLatin1String(ScreenFixture::kVm), QStringLiteral("-pkgname=deep.one")});
    QCOMPARE(second.run(), 0);
    QVERIFY2(emulator->waitForOutput(QStringLiteral("deep.one"), 20000),
             qPrintable(second.output() + QStringLiteral("\n--- first:\n") + fixture.report(*emulator)));
    QVERIFY(emulator->isRunning());
    emulator->terminate();
}

void TestRuntimeFolder::refusedStartIsToldWithWhatTheEmulatorSaid()
{
    // A runtime folder that is no folder: the emulator refuses before its log has a line. The start's
    // wait ends soon after the emulator does, not after the minute's bound, and its report (printed
    // above) carries the emulator's output, which says why.
    std::unique_ptr<ScreenFixture> fixture;
    std::unique_ptr<ProgramRun> emulator;
    std::vector<std::unique_ptr<ScreenFixture>> leftBehind;
    QString notAFolder;
    HeardStart start;
    start.prepare = [&](ScreenFixture &f) {
        notAFolder = f.tree().root() + QStringLiteral("/not-a-folder");
        QFile file(notAFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        f.tree().setEnv(QStringLiteral("XDG_RUNTIME_DIR"), notAFolder);
    };
    QElapsedTimer clock;
    clock.start();
    const QString failure = start.run(fixture, emulator, leftBehind);
    const qint64 took = clock.elapsed();
    QVERIFY(!failure.isEmpty());
    const QString reason = QStringLiteral("XDG_RUNTIME_DIR %1 is not a folder").arg(notAFolder);
    QVERIFY2(failure.startsWith(QLatin1String("the machine did not run")), qPrintable(failure));
    QVERIFY2(emulator && emulator->sinceRowBegan().contains(reason), qPrintable(failure));
    QVERIFY2(took < 40000, qPrintable(QString::number(took)));
    // The log keeps it too.
    QVERIFY2(fixture->tree().logText().contains(QStringLiteral("refused to start: ") + reason),
             qPrintable(fixture->tree().logText()));
    ScreenFixture::letGo(fixture, emulator, leftBehind);
}

QTEST_MAIN(TestRuntimeFolder)
#include "tst_runtimefolder.moc"

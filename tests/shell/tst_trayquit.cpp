// The real emulator on an X server of this test's own with Debian's stand-alone tray host (trayer), against
// the simulated tool and guest: while the settings window is open (opened from the tray's own entry, and
// modal as every dialog of the program), a right click on the tray icon with real X input (XTest) still
// opens the tray's menu, and its quit entry closes the settings window and quits as the window's close
// button does: the close question comes, its "sure" ends the program in order (exit code 0, the machine
// stopped, the instance's last status word STOP).

#include "desktopprograms.h"
#include "screenfixture.h"
#include "testartefacts.h"
#include "xtestinput.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

// A generous bound for what a step brings about; each wait ends with its event.
constexpr int kEventMs = 30000;

QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TestTrayQuit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void quitFromTheTrayWithSettingsOpen();

private:
    // The emulator's mapped windows other than the Android window and its side bar.
    QList<XTestInput::TopWindow> others() const;
    QString describeOthers() const;
    // A window of the emulator of the given size, among the others.
    bool findOther(const QSize &size, QRect *found) const;
    // Opens the tray's menu with a right click on the icon and chooses its n-th entry (1 the first) by
    // the keys; false when the menu did not open.
    bool chooseFromTrayMenu(int entry);

    std::unique_ptr<XTestInput> m_x;
    std::unique_ptr<ScreenFixture> m_fixture;
    std::unique_ptr<ProgramRun> m_emulator;
    TrayHost m_trayer;
    unsigned long m_android = 0;
    QRect m_menuBar;
};

void TestTrayQuit::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display");
    m_x = std::make_unique<XTestInput>();
    if (!m_x->isValid())
        QSKIP("the X server has no XTest extension");
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        QSKIP("needs Debian's trayer (scripts/setup installs it)");
    QVERIFY(m_trayer.start(kEventMs));
}

void TestTrayQuit::cleanupTestCase()
{
    if (m_emulator && m_emulator->isRunning())
        m_emulator->terminate();
    m_emulator.reset();
    m_fixture.reset();
    m_trayer.stop();
}

QList<XTestInput::TopWindow> TestTrayQuit::others() const
{
    // The tray's balloons show by the tray host at the top right: not counted.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect balloons(screen.right() - 400, 0, 401, 200);
    QList<XTestInput::TopWindow> list;
    for (const XTestInput::TopWindow &w : m_x->mappedWindowsOf(m_emulator->pid()))
        if (w.id != m_android && w.geometry != m_menuBar && !balloons.contains(w.geometry))
            list << w;
    return list;
}

QString TestTrayQuit::describeOthers() const
{
    QStringList text;
    for (const XTestInput::TopWindow &w : others())
        text << rectText(w.geometry);
    return text.join(QStringLiteral("; "));
}

bool TestTrayQuit::findOther(const QSize &size, QRect *found) const
{
    for (const XTestInput::TopWindow &w : others())
        if (w.geometry.size() == size) {
            *found = w.geometry;
            return true;
        }
    return false;
}

bool TestTrayQuit::chooseFromTrayMenu(int entry)
{
    // The icon is embedded in the tray host's window, which grows to hold it.
    QRect tray;
    if (!waitUntil(
            [&] {
                const QList<XTestInput::TopWindow> host = m_x->mappedWindowsOf(m_trayer.pid());
                tray = host.isEmpty() ? QRect() : host.first().geometry;
                return tray.width() >= 16;
            },
            kEventMs))
        return false;
    m_x->moveTo(tray.center());
    QTest::qWait(100);
    m_x->click(3);
    // The tray menu: four entries, taller than any balloon and narrower than a dialog, by the icon.
    QRect menu;
    const bool opened = waitUntil(
        [&] {
            for (const XTestInput::TopWindow &w : m_x->mappedWindowsOf(m_emulator->pid()))
                if (w.id != m_android && w.geometry != m_menuBar && w.geometry.height() >= 150 &&
                    w.geometry.width() < 400) {
                    menu = w.geometry;
                    return true;
                }
            return false;
        },
        10000);
    if (!opened) {
        QStringList all;
        for (const XTestInput::TopWindow &w : m_x->mappedWindowsOf(m_emulator->pid()))
            all << rectText(w.geometry);
        qWarning().noquote() << "no tray menu; the icon at" << rectText(tray)
                             << "; the emulator's windows:" << all.join(QStringLiteral("; "));
        return false;
    }
    QTest::qWait(300);
    QGuiApplication::primaryScreen()
        ->grabWindow(0, menu.x(), menu.y(), menu.width(), menu.height())
        .save(TestArtefacts::path(QStringLiteral("trayquit-menu.png")));
    // No entry under the pointer: the keys choose from the top.
    m_x->moveTo(QPoint(300, 900));
    QTest::qWait(200);
    for (int i = 0; i < entry; ++i)
        m_x->tap(QStringLiteral("Down"));
    m_x->tap(QStringLiteral("Return"));
    return true;
}

void TestTrayQuit::quitFromTheTrayWithSettingsOpen()
{
    m_fixture = std::make_unique<ScreenFixture>();
    QVERIFY(m_fixture->isValid());
    m_fixture->setGuestControls({{QStringLiteral("boot_ms"), QStringLiteral("0")}});
    m_emulator = m_fixture->startEmulator();
    QVERIFY(m_emulator);
    QVERIFY2(m_fixture->attachGuest(*m_emulator), qPrintable(m_fixture->tree().logText().right(3000)));
    QVERIFY(m_emulator->waitForText(QLatin1String(ScreenFixture::kShowAndroid), kEventMs));
    QVERIFY(waitUntil(
        [this] {
            for (const XTestInput::TopWindow &w : m_x->mappedWindowsOf(m_emulator->pid())) {
                if (w.geometry.width() == 40 && w.geometry.height() > 100)
                    m_menuBar = w.geometry;
                else if (w.geometry.width() > 200 && w.geometry.height() > 300)
                    m_android = w.id;
            }
            return m_android && !m_menuBar.isNull();
        },
        kEventMs));
    QVERIFY2(m_emulator->waitForText(QStringLiteral("Android    : android ready"), 60000),
             qPrintable(m_fixture->tree().logText().right(3000)));
    QTest::qWait(500);

    // The tray's settings entry (the third) opens the settings window.
    QVERIFY2(chooseFromTrayMenu(3), qPrintable(describeOthers()));
    QRect settings;
    QVERIFY2(waitUntil([&] { return findOther(QSize(740, 680), &settings); }, kEventMs),
             qPrintable(describeOthers()));
    QTest::qWait(500);

    // With it open, the tray's menu still opens; its quit entry (the fourth) closes the settings and asks
    // the close question, as the window's close button does.
    QVERIFY2(chooseFromTrayMenu(4),
             qPrintable(QStringLiteral("no tray menu over the settings; windows: ") + describeOthers()));
    QRect question;
    QVERIFY2(
        waitUntil(
            [&] { return findOther(QSize(414, 180), &question) && !findOther(QSize(740, 680), &settings); },
            kEventMs),
        qPrintable(describeOthers()));
    QTest::qWait(300);
    QGuiApplication::primaryScreen()
        ->grabWindow(0, question.x(), question.y(), question.width(), question.height())
        .save(TestArtefacts::path(QStringLiteral("trayquit-question.png")));
    // "sure".
    m_x->moveTo(question.topLeft() + QPoint(312 + 43, 140 + 15));
    QTest::qWait(100);
    m_x->click(1);

    QVERIFY2(m_emulator->waitForFinished(60000), qPrintable(m_fixture->tree().logText().right(3000)));
    QCOMPARE(m_emulator->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_emulator->exitCode(), 0);
    const QString log = m_fixture->tree().logText();
    QVERIFY2(log.contains(QLatin1String("Control    : quit done")), qPrintable(log.right(3000)));
    QVERIFY2(!m_fixture->statusWords().isEmpty() && m_fixture->statusWords().last() == QLatin1String("STOP"),
             qPrintable(m_fixture->statusWords().join(QLatin1Char(' '))));
}

QTEST_MAIN(TestTrayQuit)
#include "tst_trayquit.moc"

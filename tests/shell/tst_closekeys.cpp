// The keys that close a window, in the real emulator under a real window manager (the CTest entry's
// ORV_TEST_WM: openbox or fluxbox) on an X server of the test's own, with real X input (XTest): Escape
// closes the settings window and the key-map editor, and the window manager's Alt+F4 closes the editor
// (and only the editor: the Android window stays, without its quit question). Escape typed into a field
// that records a key is recorded there instead.

#include "desktopprograms.h"
#include "picturesonscreen.h"
#include "screenfixture.h"
#include "xtestinput.h"

#include <QtTest>

#include <memory>

namespace {

using namespace PicturesOnScreen;

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TestCloseKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void escapeClosesTheSettingsWindow();
    void escapeClosesTheKeyMapEditor();
    void altF4ClosesTheKeyMapEditorOnly_data();
    void altF4ClosesTheKeyMapEditorOnly();

private:
    // The Android window and its side bar on the server (the manager's view).
    bool find(QRect *android, QRect *bar);
    // The program's viewable windows other than the Android window and its side bar, as `what` wants.
    bool otherWindow(const std::function<bool(const QRect &)> &what, QRect *found);
    void clickAt(const QPoint &p)
    {
        m_x->moveTo(p);
        QTest::qWait(100);
        m_x->click(1);
    }
    // Opens the key-map editor from the side bar; its rectangle.
    QRect openEditor();

    WindowManager m_wm;
    std::unique_ptr<XTestInput> m_x;
    std::unique_ptr<ScreenFixture> m_fixture;
    std::unique_ptr<ProgramRun> m_emulator;
    QRect m_android;
    QRect m_bar;
};

void TestCloseKeys::initTestCase()
{
    const QString wm = WindowManager::chosen();
    const QString missing = DesktopState::missing({wm});
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    m_x = std::make_unique<XTestInput>();
    if (!m_x->isValid())
        QSKIP("the X server has no XTest extension");
    QVERIFY(m_wm.start(wm));
    m_fixture = std::make_unique<ScreenFixture>();
    QVERIFY(m_fixture->isValid());
    m_fixture->setGuestControls({{QStringLiteral("boot_ms"), QStringLiteral("0")}});
    m_emulator = m_fixture->startEmulator();
    QVERIFY(m_emulator);
    QVERIFY(m_fixture->attachGuest(*m_emulator));
    QVERIFY(m_emulator->waitForText(QLatin1String(ScreenFixture::kShowAndroid), 30000));
    QVERIFY(m_emulator->waitForText(QStringLiteral("Android    : android ready"), 60000));
    QVERIFY(waitUntil([&] { return find(&m_android, &m_bar); }, 10000));
    QTest::qWait(800);
    QVERIFY(find(&m_android, &m_bar));
}

void TestCloseKeys::cleanupTestCase()
{
    m_emulator.reset();
    m_fixture.reset();
    m_wm.stop();
}

bool TestCloseKeys::find(QRect *android, QRect *bar)
{
    bool a = false, b = false;
    for (const XTestInput::TopWindow &w : m_x->clientWindowsOf(m_emulator->pid())) {
        if (!w.viewable)
            continue;
        if (w.geometry.width() == 40 && w.geometry.height() > 100) {
            *bar = w.geometry;
            b = true;
        } else if (w.geometry.width() > 200 && w.geometry.height() > 300 &&
                   w.geometry.width() * w.geometry.height() >
                       (a ? android->width() * android->height() : 0)) {
            *android = w.geometry;
            a = true;
        }
    }
    return a && b;
}

bool TestCloseKeys::otherWindow(const std::function<bool(const QRect &)> &what, QRect *found)
{
    for (const XTestInput::TopWindow &w : m_x->clientWindowsOf(m_emulator->pid()))
        if (w.viewable && w.geometry != m_android && w.geometry != m_bar && what(w.geometry)) {
            *found = w.geometry;
            return true;
        }
    return false;
}

void TestCloseKeys::escapeClosesTheSettingsWindow()
{
    const auto isSettings = [](const QRect &r) { return r.size() == QSize(740, 680); };
    QRect settings;
    for (int round = 0; round < 2; ++round) {
        // The title bar's settings button, found where it is drawn once the pointer rests away from it
        // (where the window stands now).
        QVERIFY(find(&m_android, &m_bar));
        m_x->moveTo(m_android.center());
        const QPoint setting =
            waitForTitleButton(m_android, productPicture(QStringLiteral("title_setting")), 10000);
        QVERIFY2(!setting.isNull(), qPrintable(QStringLiteral("no settings button in round %1").arg(round)));
        clickAt(setting);
        QVERIFY2(waitUntil([&] { return otherWindow(isSettings, &settings); }, 20000),
                 qPrintable(QStringLiteral("no settings window after a click at %1,%2 in round %3")
                                .arg(setting.x())
                                .arg(setting.y())
                                .arg(round)));
        QTest::qWait(300);
        // Escape over its own ground (no field focused that records keys).
        m_x->tap(QStringLiteral("Escape"));
        QVERIFY2(waitUntil([&] { return !otherWindow(isSettings, &settings); }, 10000),
                 qPrintable(QStringLiteral("the settings window stays at ") + describe(settings)));
    }
    QRect android, bar;
    QVERIFY(find(&android, &bar));
    QVERIFY(m_emulator->isRunning());
}

QRect TestCloseKeys::openEditor()
{
    QRect editor;
    const QImage off = productPicture(QStringLiteral("menu_keyboard_off"));
    const QImage on = productPicture(QStringLiteral("menu_keyboard_on"));
    // The pointer away from the bar (a hovered button is drawn otherwise), until the bar is drawn again
    // after what closed before.
    if (!find(&m_android, &m_bar))
        return QRect();
    m_x->moveTo(m_android.center());
    QPoint button;
    waitUntil(
        [&] {
            button = findOnScreen(m_bar, off);
            if (button.isNull())
                button = findOnScreen(m_bar, on);
            return !button.isNull();
        },
        5000);
    if (button.isNull()) {
        qWarning() << "no keyboard button on the side bar at" << describe(m_bar);
        return QRect();
    }
    clickAt(button);
    const auto isEditor = [this](const QRect &r) {
        return r.width() > m_bar.width() && m_android.adjusted(-2, -2, 2, 2).contains(r);
    };
    if (!waitUntil([&] { return otherWindow(isEditor, &editor); }, 10000))
        return QRect();
    QTest::qWait(300);
    return editor;
}

void TestCloseKeys::escapeClosesTheKeyMapEditor()
{
    QRect editor = openEditor();
    QVERIFY2(!editor.isNull(), "the key-map editor did not open");
    const auto isEditor = [&](const QRect &r) { return r == editor; };
    // The pointer rests over the editor's picture, away from its buttons: no key field has the focus.
    m_x->moveTo(editor.center());
    QTest::qWait(200);
    m_x->tap(QStringLiteral("Escape"));
    QRect still;
    QVERIFY2(waitUntil([&] { return !otherWindow(isEditor, &still); }, 5000),
             qPrintable(QStringLiteral("the editor stays at ") + describe(editor)));
    QRect android, bar;
    QVERIFY(find(&android, &bar));
    QVERIFY(m_emulator->isRunning());
}

void TestCloseKeys::altF4ClosesTheKeyMapEditorOnly_data()
{
    QTest::addColumn<bool>("pointerOnEditor");
    QTest::newRow("pointer over the editor") << true;
    QTest::newRow("pointer left on the side bar's button") << false;
}

void TestCloseKeys::altF4ClosesTheKeyMapEditorOnly()
{
    QFETCH(bool, pointerOnEditor);
    QRect editor = openEditor();
    QVERIFY2(!editor.isNull(), "the key-map editor did not open");
    const auto isEditor = [&](const QRect &r) { return r == editor; };
    if (pointerOnEditor)
        m_x->moveTo(editor.center());
    QTest::qWait(200);
    m_x->key(QStringLiteral("Alt_L"), true);
    m_x->tap(QStringLiteral("F4"));
    m_x->key(QStringLiteral("Alt_L"), false);
    QRect still;
    QVERIFY2(waitUntil([&] { return !otherWindow(isEditor, &still); }, 5000),
             qPrintable(QStringLiteral("the editor stays at ") + describe(editor)));
    // The Android window and its bar remain, and no other window (a quit question) came up.
    QTest::qWait(500);
    QRect android, bar;
    QVERIFY(find(&android, &bar));
    QRect other;
    QVERIFY2(!otherWindow([](const QRect &) { return true; }, &other),
             qPrintable(QStringLiteral("another window shows at ") + describe(other)));
    QVERIFY(m_emulator->isRunning());
}

QTEST_MAIN(TestCloseKeys)
#include "tst_closekeys.moc"

// The play overlay's buttons at a screen scale factor: the real program under Debian's openbox on an X
// server of this test's own, without a compositing manager, with a key map drawn on the guest's whole
// screen (720 x 1280) whose buttons stand against the picture's left, right and bottom edges. The
// program runs unscaled and at each row's QT_SCALE_FACTOR; on each the screen's pixels show
// - every button whole inside the picture (none runs into the picture's edge, where it would be cut);
// - each button as large, relative to the picture, as in the unscaled run: the map looks as drawn.

#include "desktopprograms.h"
#include "keymapfile.h"
#include "screenfixture.h"
#include "testartefacts.h"
#include "xtestinput.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

// Xlib last: its macros clash with Qt's names.
#include "serverwindows.h"

#include <memory>

namespace {

const QString kPackage = QStringLiteral("com.example.game");
const QString kOverlayTitle = QStringLiteral("key map overlay");
const QRgb kGuestBlue = 0xff1e88e5;
// The map is drawn on the guest's screen.
const QSize kDrawnOn(720, 1280);

// Where each button is looked for: a band of the picture (fractions of its width and height) that holds
// that button alone and no text of the guest's picture.
struct Slot
{
    const char *name;
    QRectF band;
};
const Slot kSlots[] = {
    {"key at the left edge", QRectF(0.0, 0.25, 0.5, 0.47)},
    {"key at the right edge", QRectF(0.5, 0.25, 0.5, 0.47)},
    {"pad at the bottom left", QRectF(0.0, 0.72, 0.5, 0.28)},
    {"fire at the bottom right", QRectF(0.5, 0.72, 0.5, 0.28)},
};
constexpr int kSlotCount = int(sizeof(kSlots) / sizeof(kSlots[0]));

QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

bool buttonPixel(QRgb p)
{
    return qAbs(qRed(p) - qRed(kGuestBlue)) > 40 || qAbs(qGreen(p) - qGreen(kGuestBlue)) > 40 ||
           qAbs(qBlue(p) - qBlue(kGuestBlue)) > 40;
}

// Whether the picture shows the launcher's screen: most of it is the guest's blue. Until the render
// library has drawn the booted guest the picture is the black boot screen, on which every band would
// read as one button filling it.
bool showsTheGuest(const QImage &picture)
{
    qint64 blue = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            blue += buttonPixel(line[x]) ? 0 : 1;
    }
    return blue * 2 > qint64(picture.width()) * picture.height();
}

// What the screen shows of the buttons: per slot, the rectangle of the pixels that are not the guest's
// blue, in the picture's coordinates (empty where none is).
struct Extents
{
    QRect slot[kSlotCount];
    bool complete() const
    {
        for (const QRect &r : slot)
            if (r.isEmpty())
                return false;
        return true;
    }
    bool operator==(const Extents &o) const
    {
        for (int i = 0; i < kSlotCount; ++i)
            if (slot[i] != o.slot[i])
                return false;
        return true;
    }
    QString text() const
    {
        QStringList parts;
        for (int i = 0; i < kSlotCount; ++i)
            parts << QStringLiteral("%1 %2").arg(QLatin1String(kSlots[i].name), rectText(slot[i]));
        return parts.join(QStringLiteral(", "));
    }
};

Extents measure(const QImage &picture)
{
    Extents out;
    const QRect whole = picture.rect();
    for (int i = 0; i < kSlotCount; ++i) {
        const QRectF &b = kSlots[i].band;
        const QRect band =
            QRect(QPoint(qRound(b.left() * whole.width()), qRound(b.top() * whole.height())),
                  QPoint(qRound(b.right() * whole.width()) - 1, qRound(b.bottom() * whole.height()) - 1));
        int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
        for (int y = band.top(); y <= band.bottom(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
            for (int x = band.left(); x <= band.right(); ++x) {
                if (!buttonPixel(line[x]))
                    continue;
                left = qMin(left, x);
                right = qMax(right, x);
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
        }
        if (right >= 0)
            out.slot[i] = QRect(QPoint(left, top), QPoint(right, bottom));
    }
    return out;
}

} // namespace

class TestKeyMapScales : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void buttonsScaleWithThePicture_data();
    void buttonsScaleWithThePicture();

private:
    // Runs the program at `scale` (empty: unscaled) with the map, and reads the buttons off the screen.
    bool showMap(const QString &scale, Extents *extents, QSize *picture, QString *why);

    Display *m_display = nullptr;
    std::unique_ptr<XTestInput> m_x;
    WindowManager m_wm;
    std::unique_ptr<ScreenFixture> m_fixture;
    std::unique_ptr<ProgramRun> m_emulator;
    bool m_haveBase = false;
    Extents m_base;
    QSize m_basePicture;
};

void TestKeyMapScales::initTestCase()
{
    const QString missing = DesktopState::missing({QStringLiteral("openbox")});
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    m_x = std::make_unique<XTestInput>();
    m_display = XOpenDisplay(nullptr);
    QVERIFY(m_display);
    QVERIFY2(!DesktopState::windowManagerRuns(m_display), "the X server is not the test's own");
    QVERIFY(m_wm.start(QStringLiteral("openbox")));
}

void TestKeyMapScales::cleanup()
{
    if (m_emulator)
        m_emulator->terminate();
    m_emulator.reset();
    m_fixture.reset();
}

void TestKeyMapScales::cleanupTestCase()
{
    cleanup();
    m_wm.stop();
    if (m_display)
        XCloseDisplay(m_display);
}

bool TestKeyMapScales::showMap(const QString &scale, Extents *extents, QSize *picture, QString *why)
{
    cleanup();
    m_fixture = std::make_unique<ScreenFixture>();
    if (!m_fixture->isValid()) {
        *why = QStringLiteral("no install tree");
        return false;
    }
    m_fixture->setGuestControls({{QStringLiteral("boot_ms"), QStringLiteral("0")}});
    m_fixture->tree().setEnv(QStringLiteral("QT_AUTO_SCREEN_SCALE_FACTOR"), QStringLiteral("0"));
    if (!scale.isEmpty())
        m_fixture->tree().setEnv(QStringLiteral("QT_SCALE_FACTOR"), scale);

    // Keys against the left and right edges, the direction pad and the fire point in the bottom corners,
    // switched on and opaque.
    KeyMap map;
    map.insert(QStringLiteral("Q"), {KeyMapKey, QPoint(30, 640)});
    map.insert(QStringLiteral("E"), {KeyMapKey, QPoint(690, 520)});
    map.insert(QStringLiteral("POSCENTER"), {KeyMapPosCenter, QPoint(130, 1140)});
    map.insert(QStringLiteral("W"), {KeyMapPosUp, QPoint(130, 1140 - KeyMapNames::kPadRadius)});
    map.insert(QStringLiteral("S"), {KeyMapPosDown, QPoint(130, 1140 + KeyMapNames::kPadRadius)});
    map.insert(QStringLiteral("FIRE"), {KeyMapFire, QPoint(670, 1230)});
    const QString folder = m_fixture->tree().appDataDir() + QStringLiteral("/Halvora/keyMap/") +
                           QLatin1String(ScreenFixture::kVm);
    if (!QDir().mkpath(folder) ||
        !KeyMapFile::write(folder + "/" + kPackage + ".json", map, QRect(QPoint(), kDrawnOn), 0)) {
        *why = QStringLiteral("the key map was not written");
        return false;
    }
    {
        QSettings switches(folder + QStringLiteral("/setting.ini"), QSettings::IniFormat);
        switches.setValue(kPackage + QStringLiteral("/KeyboardKeyIsEnable"), true);
        switches.setValue(kPackage + QStringLiteral("/Opacity"), 100);
    }

    m_emulator = m_fixture->startEmulator();
    if (!m_emulator || !m_fixture->attachGuest(*m_emulator) ||
        !m_emulator->waitForText(QStringLiteral("Android    : android ready"), 60000) ||
        m_fixture->waitForInput(*m_emulator) != ScreenFixture::InputChannel::Connected) {
        *why = QStringLiteral("Android did not show: ") + m_fixture->tree().logText().right(2000);
        return false;
    }
    // The launcher reports the game in the foreground.
    if (!m_fixture->guest().reportForeground(kPackage)) {
        *why = QStringLiteral("the launcher's reply could not be written");
        return false;
    }
    if (!m_emulator->waitForText(" ---------------> " + kPackage, 15000)) {
        *why = QStringLiteral("the game did not come to the foreground");
        return false;
    }

    // The picture's area (the child the render library draws into) and the buttons over it, read until
    // two screenshots in a row of the launcher's screen agree.
    QRect area;
    Extents last;
    QImage shot;
    bool haveLast = false;
    const bool stable = waitUntil(
        [&] {
            unsigned long android = 0;
            QRect androidRect;
            for (const XTestInput::TopWindow &w : m_x->managedWindowsOf(m_emulator->pid()))
                if (!w.title.contains(kOverlayTitle) &&
                    w.geometry.width() * w.geometry.height() > androidRect.width() * androidRect.height()) {
                    android = w.id;
                    androidRect = w.geometry;
                }
            if (!android)
                return false;
            area = ServerWindows::largestChild(m_display, android);
            if (area.isEmpty())
                return false;
            QScreen *screen = QGuiApplication::primaryScreen();
            shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                       .toImage()
                       .convertToFormat(QImage::Format_RGB32);
            if (!showsTheGuest(shot)) {
                haveLast = false;
                return false;
            }
            const Extents now = measure(shot);
            const bool same = haveLast && now == last && now.complete();
            last = now;
            haveLast = true;
            return same;
        },
        20000);
    const QString tag = scale.isEmpty() ? QStringLiteral("1") : scale;
    shot.save(TestArtefacts::path(QStringLiteral("keymap-scales-%1.png").arg(tag)));
    *extents = last;
    *picture = area.size();
    if (!stable) {
        *why = QStringLiteral("at scale %1 the buttons were not all seen still on the launcher's picture %2 "
                              "(the last screenshot %3 the launcher): %4")
                   .arg(tag, rectText(area),
                        showsTheGuest(shot) ? QStringLiteral("showed") : QStringLiteral("did not show"),
                        last.text());
        return false;
    }
    return true;
}

void TestKeyMapScales::buttonsScaleWithThePicture_data()
{
    QTest::addColumn<QString>("scale");
    QTest::newRow("2") << QStringLiteral("2");
    QTest::newRow("1.75") << QStringLiteral("1.75");
}

void TestKeyMapScales::buttonsScaleWithThePicture()
{
    QFETCH(QString, scale);
    QString why;
    if (!m_haveBase) {
        QVERIFY2(showMap(QString(), &m_base, &m_basePicture, &why), qPrintable(why));
        m_haveBase = true;
    }
    Extents scaled;
    QSize picture;
    QVERIFY2(showMap(scale, &scaled, &picture, &why), qPrintable(why));

    for (const auto &run : {std::make_pair(m_base, m_basePicture), std::make_pair(scaled, picture)}) {
        const QRect inner = QRect(QPoint(), run.second).adjusted(1, 1, -1, -1);
        for (int i = 0; i < kSlotCount; ++i)
            QVERIFY2(inner.contains(run.first.slot[i]),
                     qPrintable(QStringLiteral("the %1 runs into the edge of the picture (%2x%3): %4")
                                    .arg(QLatin1String(kSlots[i].name))
                                    .arg(run.second.width())
                                    .arg(run.second.height())
                                    .arg(run.first.text())));
    }
    // Relative to the picture each button is as large as unscaled, within a quarter (rounding to pixels
    // of buttons a few tens of pixels large, the smoothing of a scaled picture's edge).
    for (int i = 0; i < kSlotCount; ++i) {
        const double w = double(scaled.slot[i].width()) / picture.width();
        const double h = double(scaled.slot[i].height()) / picture.height();
        const double baseW = double(m_base.slot[i].width()) / m_basePicture.width();
        const double baseH = double(m_base.slot[i].height()) / m_basePicture.height();
        QVERIFY2(
            w > baseW * 0.75 && w < baseW * 1.25 && h > baseH * 0.75 && h < baseH * 1.25,
            qPrintable(QStringLiteral("the %1 is %2 of the picture's width and %3 of its height at scale "
                                      "%4, %5 and %6 unscaled (%7 on %8x%9; unscaled %10 on %11x%12)")
                           .arg(QLatin1String(kSlots[i].name))
                           .arg(w, 0, 'f', 3)
                           .arg(h, 0, 'f', 3)
                           .arg(scale)
                           .arg(baseW, 0, 'f', 3)
                           .arg(baseH, 0, 'f', 3)
                           .arg(scaled.text())
                           .arg(picture.width())
                           .arg(picture.height())
                           .arg(m_base.text())
                           .arg(m_basePicture.width())
                           .arg(m_basePicture.height())));
    }
}

QTEST_MAIN(TestKeyMapScales)
#include "tst_keymapscales.moc"

// Between logical and X server pixels: points of screens with an integer and a fractional scale factor,
// away from the root window's origin, there and back; rectangles side by side stay side by side.

#include "nativepixels.h"

#include <QtTest>

#include <cmath>

class TestNativePixels : public QObject
{
    Q_OBJECT

private slots:
    void points_data();
    void points();
    void neighbouringRectangles_data();
    void neighbouringRectangles();
};

void TestNativePixels::points_data()
{
    QTest::addColumn<QPoint>("origin");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QPoint>("logical");
    QTest::addColumn<QPoint>("native");
    QTest::newRow("unscaled") << QPoint(0, 0) << 1.0 << QPoint(118, 32) << QPoint(118, 32);
    QTest::newRow("factor 2") << QPoint(0, 0) << 2.0 << QPoint(59, 16) << QPoint(118, 32);
    // The toolkit rounds half a server pixel up, and a server pixel back to the nearest logical one.
    QTest::newRow("factor 1.5") << QPoint(0, 0) << 1.5 << QPoint(69, 21) << QPoint(104, 32);
    // A second screen right of a 1920-pixel one: its corner is the same in both.
    QTest::newRow("second screen, factor 2")
        << QPoint(1920, 0) << 2.0 << QPoint(1980, 50) << QPoint(2040, 100);
    QTest::newRow("left of the origin") << QPoint(0, 0) << 2.0 << QPoint(-2, -38) << QPoint(-4, -76);
}

void TestNativePixels::points()
{
    QFETCH(QPoint, origin);
    QFETCH(double, factor);
    QFETCH(QPoint, logical);
    QFETCH(QPoint, native);
    QCOMPARE(NativePixels::toNative(logical, origin, factor), native);
    QCOMPARE(NativePixels::toLogical(native, origin, factor), logical);
    // Every server pixel goes to a logical pixel that comes back to within the factor's pixels.
    for (int dx = 0; dx < 4; ++dx) {
        const QPoint p = native + QPoint(dx, dx);
        const QPoint back =
            NativePixels::toNative(NativePixels::toLogical(p, origin, factor), origin, factor);
        QVERIFY2(
            (back - p).manhattanLength() <= 2 * int(std::ceil(factor / 2)),
            qPrintable(QStringLiteral("%1,%2 -> %3,%4").arg(p.x()).arg(p.y()).arg(back.x()).arg(back.y())));
    }
}

void TestNativePixels::neighbouringRectangles_data()
{
    QTest::addColumn<double>("factor");
    QTest::newRow("1") << 1.0;
    QTest::newRow("1.25") << 1.25;
    QTest::newRow("1.5") << 1.5;
    QTest::newRow("2") << 2.0;
}

// The picture's area below a 36-pixel bar inside 2-pixel margins, as the window lays it out: the
// rectangles meet without a gap or an overlap at any factor, and the area's size is the scaled size to a
// pixel.
void TestNativePixels::neighbouringRectangles()
{
    QFETCH(double, factor);
    const QRect bar(2, 2, 244, 36);
    const QRect area(2, 38, 244, 430);
    const QRect nativeBar = NativePixels::toNative(bar, factor);
    const QRect nativeArea = NativePixels::toNative(area, factor);
    QCOMPARE(nativeArea.top(), nativeBar.bottom() + 1);
    QCOMPARE(nativeArea.left(), nativeBar.left());
    QVERIFY(qAbs(nativeArea.width() - area.width() * factor) <= 1);
    QVERIFY(qAbs(nativeArea.height() - area.height() * factor) <= 1);
    QCOMPARE(nativeArea.right(), qRound((area.x() + area.width()) * factor) - 1);
}

QTEST_GUILESS_MAIN(TestNativePixels)
#include "tst_nativepixels.moc"

// The instance segment over a leftover of a process that died while making it (an empty file where the
// segment lives): the emulator replaces it, so the status words reach the segment and the instance
// manager, which reads them there, sees the instance RUNNING rather than stopped.

#include "screenfixture.h"
#include "sharedsegment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

class TestLeftoverSegment : public QObject
{
    Q_OBJECT

private slots:
    void runningOverAnEmptyLeftoverSegment();
};

void TestLeftoverSegment::runningOverAnEmptyLeftoverSegment()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display: the start-up checks and the window are real");
    ScreenFixture fixture;
    QVERIFY(fixture.isValid());
    // This process reads the segment where the emulator and the manager find it.
    fixture.tree().useTempDirHere();
    fixture.setGuestControls({{QStringLiteral("boot_ms"), QStringLiteral("0")}});
    const QString path = QFile::decodeName(SharedSegment::objectName(QLatin1String(ScreenFixture::kVm)));
    QVERIFY(!path.isEmpty());
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile leftover(path);
    QVERIFY(leftover.open(QIODevice::WriteOnly | QIODevice::Truncate));
    leftover.close();
    QCOMPARE(QFileInfo(path).size(), 0);

    auto emulator = fixture.startEmulator();
    QVERIFY(emulator);
    QVERIFY(fixture.attachGuest(*emulator));
    QVERIFY(emulator->waitForText(QLatin1String(ScreenFixture::kShowAndroid), 90000));
    QTRY_COMPARE_WITH_TIMEOUT(SharedSegment::peekText(QLatin1String(ScreenFixture::kVm)),
                              QStringLiteral("RUNNING"), 10000);
    QVERIFY(SharedSegment::hasLiveOwner(QLatin1String(ScreenFixture::kVm)));
    QVERIFY2(!fixture.tree().logText().contains(QStringLiteral("no instance segment attached")),
             qPrintable(fixture.tree().logText().right(3000)));
    emulator.reset();
}

QTEST_MAIN(TestLeftoverSegment)
#include "tst_leftoversegment.moc"

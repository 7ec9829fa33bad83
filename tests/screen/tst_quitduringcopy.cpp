// A quit while files of many gigabytes are being copied into the guest's shares: the copy of a drop
// ends at its next chunk once the program quits and leaves nothing in the share, and the real emulator
// handed a 2 GB package by a second start stops its copy within 2 s of the quit's start and ends with
// nothing of the package left in its game share.

#include "global.h"
#include "guestfiles.h"
#include "guestshares.h"
#include "screenfixture.h"
#include "testwaits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTime>
#include <QtTest>

#include <memory>
#include <thread>

namespace {

constexpr qint64 kBigFile = 2LL * 1024 * 1024 * 1024;

// A file of `size` bytes that takes no room on the disk (a hole), so that only its copy costs.
bool makeBigFile(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.resize(size);
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestQuitDuringCopy : public QObject
{
    Q_OBJECT

private slots:
    void quitDuringPackageHandOver();
    // Sets the process's quitting flag, which never clears: the last test of this program.
    void dropCopyStopsAtTheQuit();
};

void TestQuitDuringCopy::quitDuringPackageHandOver()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display: the start-up checks and the window are real");
    ScreenFixture fixture;
    QVERIFY(fixture.isValid());
    fixture.setGuestControls({{QStringLiteral("boot_ms"), QStringLiteral("0")}});
    auto emulator = fixture.startEmulator();
    QVERIFY(emulator);
    QVERIFY(fixture.attachGuest(*emulator));
    QVERIFY(emulator->waitForText(QLatin1String(ScreenFixture::kShowAndroid), 90000));

    const QString package = fixture.tree().root() + QStringLiteral("/big.apk");
    QVERIFY(makeBigFile(package, kBigFile));
    ProgramRun handOver(
        fixture.tree(), QStringLiteral("Orvanta"),
        {QStringLiteral("-vm=") + QLatin1String(ScreenFixture::kVm), QStringLiteral("-pkgpath=") + package});
    QCOMPARE(handOver.run(30000), 0);
    // The copy into the game share is under way (its fingerprint read first).
    const QString game = fixture.tree().installDir() + QStringLiteral("/share/") +
                         QLatin1String(ScreenFixture::kVm) + QStringLiteral("/game");
    QVERIFY2(waitUntil([&] { return entries(game).filter(QStringLiteral(".part")).size() == 1; }, 60000),
             qPrintable(fixture.tree().logText().right(2000)));

    ProgramRun stop(fixture.tree(), QStringLiteral("Orvanta"),
                    {QStringLiteral("-vm=") + QLatin1String(ScreenFixture::kVm), QStringLiteral("-stop")});
    QCOMPARE(stop.run(30000), 0);
    QVERIFY(emulator->waitForFinished(60000));
    QCOMPARE(emulator->exitCode(), 0);
    QCOMPARE(entries(game), QStringList());
    // The copy ended within 2 s of the quit's start (the times of the log lines), not with the package.
    const QStringList log = fixture.tree().logText().split(QLatin1Char('\n'));
    const auto timeOf = [&log](const QString &text) {
        for (const QString &line : log)
            if (line.contains(text))
                return QTime::fromString(line.mid(line.indexOf(QLatin1Char('[')) + 1, 12),
                                         QStringLiteral("hh:mm:ss zzz"));
        return QTime();
    };
    const QTime quitStart = timeOf(QStringLiteral("Control    : quit start"));
    const QTime stopped = timeOf(QStringLiteral("copy stopped by the quit, nothing kept: ") + package);
    QVERIFY2(quitStart.isValid() && stopped.isValid(), qPrintable(fixture.tree().logText().right(3000)));
    const int stopMs = quitStart.msecsTo(stopped);
    qInfo("the copy stopped %d ms after the quit began", stopMs);
    QVERIFY2(stopMs >= 0 && stopMs < 2000, qPrintable(QString::number(stopMs)));
}

void TestQuitDuringCopy::dropCopyStopsAtTheQuit()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.path() + QStringLiteral("/big.bin");
    QVERIFY(makeBigFile(source, kBigFile));
    const QString image = dir.path() + QStringLiteral("/image");
    const QString other = dir.path() + QStringLiteral("/other");
    std::thread copy([&] {
        GuestShares::instance().copyFileFromDragThread({source, source}, GuestFiles::Other, image, other);
    });
    const bool started =
        waitUntil([&] { return entries(other).filter(QStringLiteral(".part")).size() == 1; }, 60000);
    QElapsedTimer clock;
    clock.start();
    appQuittingFlag = true;
    copy.join();
    QVERIFY(started);
    const qint64 stopMs = clock.elapsed();
    qInfo("the copy ended %lld ms after the quit began", stopMs);
    // Promptly, in this build's time (the sanitizer build runs everything slower).
    QVERIFY2(stopMs < TestWaits::ms(2000), qPrintable(QString::number(stopMs)));
    // Neither the half-copied file nor the second copy of the drop.
    QCOMPARE(entries(other), QStringList());
}

QTEST_MAIN(TestQuitDuringCopy)
#include "tst_quitduringcopy.moc"

#include "keymapdownloadtestbase.h"

void KeyMapDownloadTestBase::startEmulator(ScreenFixture &fixture)
{
    fixture.setGuestControls({{QStringLiteral("boot_ms"), QStringLiteral("0")}});
    m_emulator = fixture.startEmulator();
    QVERIFY(m_emulator);
    QVERIFY2(fixture.attachGuest(*m_emulator), qPrintable(fixture.tree().logText().right(3000)));
    QVERIFY(m_emulator->waitForText(QLatin1String(ScreenFixture::kShowAndroid), 30000));
}

void KeyMapDownloadTestBase::reportPackage(ScreenFixture &fixture, const QString &package)
{
    QVERIFY(fixture.guest().reportForeground(package));
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(fixture.guest().dir() + "/reply"), 5000);
    // The package-change line is a debug line of the emulator's log.
    QVERIFY(waitUntil(
        [&] { return fixture.tree().logText().contains(" ---------------> " + package + "\n"); }, 10000));
}

#include "keymapdownloadtestbase.h"

std::unique_ptr<WebStandIn> KeyMapDownloadTestBase::startDownloads(ScreenFixture &fixture)
{
    if (!fixture.isValid())
        return nullptr;
    InstallTree &tree = fixture.tree();
    tree.declareHost(InstallTree::HostWithVirtualisation);
    if (!tree.addProgram(QStringLiteral("OrvDownload")))
        return nullptr;
    auto web = std::make_unique<WebStandIn>(tree.root() + QStringLiteral("/web"));
    if (!web->start())
        return nullptr;
    web->configure(tree);
    return web;
}

QByteArray KeyMapDownloadTestBase::servedMap()
{
    KeyMap map;
    map.insert("A", {KeyMapKey, {360, 640}});
    map.insert("FIRE", {KeyMapFire, {100, 100}});
    return KeyMapFile::toJson(map, QRect(0, 0, 720, 1280), 0);
}

void KeyMapDownloadTestBase::startEmulator(ScreenFixture &fixture)
{
    // Becomes ORV_GUEST_BOOT_MS=0 in the tree's environment, through setGuestControls'
    // upper-casing.
    fixture.setGuestControls({{QStringLiteral("boot_ms"), QStringLiteral("0")}});
    m_emulator = fixture.startEmulator();
    QVERIFY(m_emulator);
    QVERIFY2(fixture.attachGuest(*m_emulator), qPrintable(fixture.tree().logText().right(3000)));
    QVERIFY(m_emulator->waitForText(QLatin1String(ScreenFixture::kShowAndroid), 30000));
}

void KeyMapDownloadTestBase::reportPackage(ScreenFixture &fixture, const QString &package)
{
    QVERIFY(fixture.guest().reportForeground(package));
    // The log is searched only after the guest's reply file is gone, not before.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(fixture.guest().dir() + "/reply"), 5000);
    // The package-change line is a debug line of the emulator's log.
    QVERIFY(waitUntil(
        [&] { return fixture.tree().logText().contains(" ---------------> " + package + "\n"); }, 10000));
}

/*
 * Checks one row of tool faults during a machine's preparation. A machine is started and powered
 * off, markers are appended to its two disks, its settings file may be truncated, and the row's
 * fault rules are set before checkOva runs on a fresh tool object. Whatever checkOva returns, no
 * tool call may delete or close a medium. Both disks must still hold their markers, either still
 * attached or attached to the machine kept after a recovery.
 */
#include "vboxmachinefaultstestbase.h"

void VBoxMachineFaultsTestBase::addColumns()
{
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<bool>("garbleSettings"); // the machine's settings file unreadable, its backup intact
    QTest::addColumn<bool>("mayRecover");     // else the check must report the failure
}

QJsonArray VBoxMachineFaultsTestBase::once(QJsonObject rule)
{
    rule.insert("times", 1);
    return QJsonArray{rule};
}

void VBoxMachineFaultsTestBase::toolFaultsNeverCostTheDataDisk()
{
    QFETCH(QJsonArray, faults);
    QFETCH(bool, garbleSettings);
    QFETCH(bool, mayRecover);
    start();
    tool({"controlvm", kVm, "poweroff"});
    const QString dataDisk = vmFolder() + "/android_data_disk.vmdk";
    const QString sdcardDisk = vmFolder() + "/android_sdcard_disk.vmdk";
    QVERIFY(appendMarker(dataDisk));
    QVERIFY(appendMarker(sdcardDisk));
    if (garbleSettings) {
        const QString settings = vmFolder() + '/' + kVm + ".vbox";
        // A backup is made only if none exists yet, so an existing one is kept as it is.
        QVERIFY(QFile::exists(settings + "-prev") || QFile::copy(settings, settings + "-prev"));
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{\"uuid\": \"trunc");
    }
    setFaults(faults);

    // A fresh tool object, so nothing it learned while starting the machine carries into the
    // check.
    newTool();
    // Cleared after the set-up's own tool runs, so the scan below sees only what checkOva asked
    // for.
    clearCalls();
    const int result = m_tool->checkOva();
    for (const QStringList &args : calls())
        QVERIFY2(!args.contains("--delete") && !args.contains("closemedium"), qPrintable(args.join(' ')));
    // A row that may recover can still fail. Then, as in rows that may not, the result must not be
    // 1 and the data disk must still be attached at IDE-0-1.
    if (!mayRecover || result != 1) {
        QVERIFY2(result != 1, "a doubtful tool answer must not pass for success");
        QVERIFY(holdsMarker(dataDisk));
        QVERIFY(holdsMarker(sdcardDisk));
        QCOMPARE(vmValue("IDE-0-1"), dataDisk);
        return;
    }
    // Recovered: the machine the tool now keeps runs on the user's own disks.
    QVERIFY2(holdsMarker(vmValue("IDE-0-1")), qPrintable(vmValue("IDE-0-1")));
    QVERIFY2(holdsMarker(vmValue("IDE-1-0")), qPrintable(vmValue("IDE-1-0")));
    if (garbleSettings) {
        // The broken folder was moved aside, not deleted; the log says so.
        const QStringList aside = QDir(m_tree->installDir() + "/vbox")
                                      .entryList({"." + kVm + "-moved-*"}, QDir::Dirs | QDir::Hidden);
        QCOMPARE(aside.size(), 1);
        QVERIFY(
            QFileInfo::exists(m_tree->installDir() + "/vbox/" + aside.first() + '/' + kVm + ".vbox-prev"));
        QVERIFY(std::any_of(g_log.cbegin(), g_log.cend(), [](const QString &line) {
            return line.contains("old machine folder moved aside");
        }));
    }
}

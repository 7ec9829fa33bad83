// Machine preparation and start against the simulated VirtualBox tool of a temporary installation: the exact
// command lines that reach the tool (its call log) and the machine the tool keeps afterwards: tool faults at
// every step never cost the data disk.

#include "vboxmachinetestbase.h"

class TestVBoxMachine : public VBoxMachineTestBase
{
    Q_OBJECT

private slots:
    void toolFaultsNeverCostTheDataDisk_data();
    void toolFaultsNeverCostTheDataDisk();
};

void TestVBoxMachine::toolFaultsNeverCostTheDataDisk_data()
{
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<bool>("garbleSettings"); // the machine's settings file unreadable, its backup intact
    QTest::addColumn<bool>("mayRecover");     // else the check must report the failure

    const auto once = [](QJsonObject rule) {
        rule.insert("times", 1);
        return QJsonArray{rule};
    };
    QTest::newRow("list vms empty") << once({{"match", "list vms"}, {"stdout", ""}, {"exit", 0}}) << false
                                    << false;
    QTest::newRow("list vms killed") << once({{"match", "list vms"}, {"exit", 137}}) << false << false;
    QTest::newRow("list vms cut off")
        << once({{"match", "list vms"}, {"stdout", "\"Orvanta_1\" {0b1c"}, {"exit", 0}}) << false << false;
    QTest::newRow("showvminfo cut off, foreign log folder")
        << once({{"match", "showvminfo *"},
                 {"stdout", "name=\"Orvanta_1\"\nCfgFile=\"/elsewhere/Orvanta_1/Orvanta_1.vbox\"\n"
                            "LogFldr=\"/elsewhere/Orvanta_1/Logs\"\nIDE-0-1=\"none\"\nVMState=\"powe"},
                 {"exit", 0}})
        << false << true;
    QTest::newRow("showvminfo killed, foreign log folder")
        << once({{"match", "showvminfo *"},
                 {"stdout", "name=\"Orvanta_1\"\nLogFldr=\"/elsewhere/Orvanta_1/Logs\"\nIDE-0-1=\"none\"\n"},
                 {"exit", 137}})
        << false << true;
    QTest::newRow("showvminfo empty")
        << once({{"match", "showvminfo *"}, {"stdout", ""}, {"exit", 0}}) << false << true;
    QTest::newRow("showvminfo killed silent")
        << once({{"match", "showvminfo *"}, {"exit", 137}}) << false << true;
    QTest::newRow("list vms without the machine")
        << once({{"match", "list vms"},
                 {"stdout", "\"Other_1\" {0b1c0000-0000-4000-8000-000000000001}\n"},
                 {"exit", 0}})
        << false << true;
    QTest::newRow("list hdds killed") << once({{"match", "list hdds"}, {"exit", 137}}) << false << true;
    QTest::newRow("unreadable machine file") << QJsonArray() << true << true;
}

void TestVBoxMachine::toolFaultsNeverCostTheDataDisk()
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
        QVERIFY(QFile::exists(settings + "-prev") || QFile::copy(settings, settings + "-prev"));
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{\"uuid\": \"trunc");
    }
    setFaults(faults);

    newTool();
    clearCalls();
    const int result = m_tool->checkOva();
    for (const QStringList &args : calls())
        QVERIFY2(!args.contains("--delete") && !args.contains("closemedium"), qPrintable(args.join(' ')));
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

QTEST_GUILESS_MAIN(TestVBoxMachine)
#include "tst_vboxmachinefaults.moc"

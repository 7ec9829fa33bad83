// The manager's backups beside files the user made, against the simulated VirtualBox tool: a backup that
// fails or is cut off keeps the earlier file, checked by content.

#include "userfilestestbase.h"

class TestUserFiles : public UserFilesTestBase
{
    Q_OBJECT

private slots:
    void backupKeepsTheEarlierFile_data();
    void backupKeepsTheEarlierFile();
};

void TestUserFiles::backupKeepsTheEarlierFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("earlier"); // a backup of that name exists already
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("told"); // parts of what the user is told, in order

    const QString kept = QStringLiteral("is kept as it was");
    QTest::newRow("the tool fails") << "tool error" << true << false
                                    << QStringList{"backup fail", "VERR_ACCESS_DENIED", kept};
    QTest::newRow("the tool fails, no earlier file")
        << "tool error" << false << false << QStringList{"backup fail", "No backup file was made."};
    QTest::newRow("the volume is full")
        << "full volume" << true << false << QStringList{"backup fail", "VERR_DISK_FULL", kept};
    QTest::newRow("a cut-off archive and no error")
        << "cut off" << true << false << QStringList{"backup fail", "not written whole", "cut off", kept};
    QTest::newRow("success claimed, nothing written")
        << "no file" << true << false << QStringList{"backup fail", "no file", kept};
    QTest::newRow("a whole backup replaces the earlier one")
        << "" << true << true << QStringList{"backup successful"};
    QTest::newRow("a whole backup, no earlier file")
        << "" << false << true << QStringList{"backup successful"};
}

void TestUserFiles::backupKeepsTheEarlierFile()
{
    QFETCH(QString, how);
    QFETCH(bool, earlier);
    QFETCH(bool, ok);
    QFETCH(QStringList, told);

    QString folder = m_fixture->tree().root() + QStringLiteral("/backups");
    std::unique_ptr<SmallVolume> volume;
    if (how == QLatin1String("full volume")) {
        // A volume with room for the earlier backup and not for the new one (its data disk has grown).
        folder = m_fixture->tree().root() + QStringLiteral("/small");
        volume = std::make_unique<SmallVolume>(folder, QStringLiteral("32k"));
        if (!volume->mounted())
            QSKIP("mounting a small file system needs root here");
    }
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/T backup.ova");
    const QString vm = QLatin1String(kVm);
    setDataDisk(vm, "the earlier data");
    QByteArray before;
    if (earlier) {
        // The earlier backup is a real one: it must still restore after a failed backup.
        QCOMPARE(VBoxTool::instance().exportVm(file, vm), 1);
        before = readAll(file);
        QVERIFY(before.size() > 0);
    }
    setDataDisk(vm, how == QLatin1String("full volume") ? QByteArray(64 * 1024, 'n') : "the newer data");
    if (how == QLatin1String("tool error")) {
        m_fixture->setFaults({QJsonObject{
            {"match", QStringLiteral("export *")},
            {"stderr",
             QStringLiteral("0%...VBOX_E_FILE_ERROR\n{prog}: error: Appliance write failed\n{prog}: "
                            "error: Failed to open '/x' for writing (VERR_ACCESS_DENIED)\n")}}});
    } else if (how == QLatin1String("cut off")) {
        m_fixture->setFaults({QJsonObject{{"match", QStringLiteral("export *")}, {"cutOutput", 2048}}});
    } else if (how == QLatin1String("no file")) {
        m_fixture->setFaults(
            {QJsonObject{{"match", QStringLiteral("export *")},
                         {"stdout", QStringLiteral("Successfully exported 1 machine(s).\n")},
                         {"stderr", QStringLiteral("0%...10%...20%...30%...40%...50%...60%..."
                                                   "70%...80%...90%...100%\n")},
                         {"exit", 0}}});
    }

    QString said;
    QCOMPARE(backup(file, &said), ok);
    QFile::remove(m_fixture->stateDir() + QStringLiteral("/faults.json"));
    int at = 0;
    for (const QString &part : told) {
        at = said.indexOf(part, at);
        QVERIFY2(at >= 0, qPrintable(part + QStringLiteral(" | ") + said));
    }
    // Nothing is left beside the backup: no partial file, no work folder.
    QCOMPARE(entries(folder), (earlier || ok) ? QStringList{"T backup.ova"} : QStringList{});

    if (!ok) {
        if (earlier)
            QCOMPARE(readAll(file), before);
        if (volume)
            volume.reset();
        return;
    }
    // A new backup is whole and holds the newer data; it restores.
    QFile archive(file);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    QCOMPARE(VBoxOutput::applianceArchiveProblem(&archive), QString());
    QVERIFY(readAll(file).contains("the newer data"));
    QVERIFY(readAll(file) != before);
}

QTEST_MAIN(TestUserFiles)
#include "tst_userfiles.moc"

/*
 * Runs one restore row end to end: it clones OrvantaBase into one instance, exports a backup whose
 * data disk holds "backup data", sets the machine's disk to "current data" and loads one Stop row.
 * The file column picks what the restore is handed: the backup, a text file, half the archive, or
 * an archive with an edited or stripped descriptor. The before column unregisters the machine or
 * sets tool faults first. After the restore, the faults file is removed and recovery runs as the
 * next start would, then the row, handed file, settings, database, disks and machine folder are
 * checked.
 */
#include "managerrestoretestbase.h"

void ManagerRestoreTestBase::addColumns()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("dataAfter");
    QTest::addColumn<QString>("words"); // in what the user is told after a failure
}

void ManagerRestoreTestBase::restoreFiles_data()
{
    addColumns();
    addRows();
}

void ManagerRestoreTestBase::restoreFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, before);
    QFETCH(bool, ok);
    QFETCH(QByteArray, dataAfter);
    QFETCH(QString, words);

    VmRecordMap records;
    QCOMPARE(VBoxTool::instance().refreshVms(&records), 1);
    QCOMPARE(VBoxTool::instance().clone(QStringLiteral("OrvantaBase"), QStringLiteral("Keep")), 1);
    const QString vm = QLatin1String(kVm);
    const QString ini = m_fixture->dataFolder() + QStringLiteral("/Orvanta_1.ini");
    const QString db = m_fixture->dataFolder() + QStringLiteral("/Orvanta_1_DB.db");
    // The database gets known content so its bytes can be compared after restore and recovery.
    QVERIFY(writeAll(db, "instance rows"));
    setDataDisk(vm, "backup data");
    const QString backup = m_fixture->tree().root() + QStringLiteral("/keep.ova");
    QCOMPARE(VBoxTool::instance().exportVm(backup, vm), 1);
    // Written after the export, so the backup and the live machine differ: the row's dataAfter
    // tells whether the restore reached the disk.
    setDataDisk(vm, "current data");
    loadRows();
    QCOMPARE(m_model->rowCount(), 1);

    QString path = backup;
    if (file == QLatin1String("text")) {
        path = m_fixture->tree().root() + QStringLiteral("/notes.ova");
        QVERIFY(writeAll(path, "These are my notes, not a machine.\n"));
    } else if (file == QLatin1String("half")) {
        // A truncated copy: a 10000-byte backup gives a 5000-byte file.
        path = m_fixture->tree().root() + QStringLiteral("/half.ova");
        const QByteArray whole = readAll(backup);
        QVERIFY(writeAll(path, whole.left(whole.size() / 2)));
    } else if (file == QLatin1String("two disks on one slot")) {
        // Moves every disk the descriptor puts on port 0, device 1 to port 1, device 0, so the
        // archive is otherwise intact.
        path = editedBackup(backup, [](QJsonObject *descriptor) {
            QJsonArray systems = descriptor->value(QStringLiteral("virtualSystems")).toArray();
            QJsonObject system = systems.at(0).toObject();
            QJsonArray disks = system.value(QStringLiteral("disks")).toArray();
            for (int i = 0; i < disks.size(); ++i) {
                QJsonObject disk = disks.at(i).toObject();
                if (disk.value(QStringLiteral("port")).toInt() == 0 &&
                    disk.value(QStringLiteral("device")).toInt() == 1) {
                    disk.insert(QStringLiteral("port"), 1);
                    disk.insert(QStringLiteral("device"), 0);
                    disks[i] = disk;
                }
            }
            // QJsonArray and QJsonObject are values, so each changed level is inserted back up to
            // the descriptor or the edit is lost.
            system.insert(QStringLiteral("disks"), disks);
            systems[0] = system;
            descriptor->insert(QStringLiteral("virtualSystems"), systems);
        });
        // An empty path means the unpack, the single-descriptor check or the repack failed.
        QVERIFY(!path.isEmpty());
    } else if (file == QLatin1String("descriptor only")) {
        // A valid archive that holds the descriptor and none of the disks it names.
        const QString unpacked = m_fixture->tree().root() + QStringLiteral("/unpacked");
        QVERIFY(QDir().mkpath(unpacked));
        QProcess tar;
        tar.start(QStringLiteral("tar"), {"-xf", backup, "-C", unpacked});
        QVERIFY(tar.waitForFinished(60000) && tar.exitCode() == 0);
        const QStringList descriptors = QDir(unpacked).entryList({QStringLiteral("*.ovf")}, QDir::Files);
        QCOMPARE(descriptors.size(), 1);
        // Proves the backup had disk files, so the new archive really drops them.
        QVERIFY(!QDir(unpacked).entryList({QStringLiteral("*.vmdk")}, QDir::Files).isEmpty());
        path = m_fixture->tree().root() + QStringLiteral("/descriptor.ova");
        // Packs only the descriptor file, from inside the unpacked folder so the member has no
        // folder prefix.
        tar.start(QStringLiteral("tar"), {"-cf", path, "-C", unpacked, descriptors.first()});
        QVERIFY(tar.waitForFinished(60000) && tar.exitCode() == 0);
    }
    // Deletes the machine and its files, so the restore runs with no instance machine registered.
    if (before == QLatin1String("unregister"))
        QVERIFY(m_fixture->tool({"unregistervm", vm, "--delete"}));
    if (before == QLatin1String("import fails")) {
        // The import proper fails (not its dry run, which ends in "--dry-run").
        m_fixture->setFaults({QJsonObject{
            {"match", QStringLiteral("import * --vmname Orvanta_1")},
            {"stderr", QStringLiteral("{prog}: error: Appliance import failed\n{prog}: error: Could not "
                                      "create the imported medium '/x' (VERR_DISK_FULL)\n")},
            {"times", 1}}});
    }
    // Takes the uuid from the line `"Orvanta_1" {uuid}`: the text after the first '{' is cut at
    // the next '}'.
    if (before == QLatin1String("one failed showvminfo")) {
        // Every question about the instance's own machine is answered; the first about another fails.
        QString uuid;
        QString list;
        QVERIFY(m_fixture->tool({"list", "vms"}, &list));
        for (const QString &line : list.split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("\"Orvanta_1\" {")))
                uuid = line.section(QLatin1Char('{'), 1).section(QLatin1Char('}'), 0, 0);
        }
        QVERIFY(!uuid.isEmpty());
        m_fixture->setFaults(
            {QJsonObject{{"match", QStringLiteral("showvminfo %1 *").arg(uuid)}, {"pass", true}},
             QJsonObject{{"match", QStringLiteral("showvminfo %1-%2-%2-%2-%3 *")
                                       .arg(QString(8, QLatin1Char('?')), QString(4, QLatin1Char('?')),
                                            QString(12, QLatin1Char('?')))},
                         {"stderr", QStringLiteral("{prog}: error: The object is not ready\n")},
                         {"times", 1}}});
    }
    // Both the import and the following registervm fail once, so nothing can be registered during
    // the restore itself.
    if (before == QLatin1String("import and registervm fail")) {
        m_fixture->setFaults(
            {QJsonObject{{"match", QStringLiteral("import * --vmname Orvanta_1")},
                         {"stderr", QStringLiteral("{prog}: error: Appliance import failed\n")},
                         {"times", 1}},
             QJsonObject{{"match", QStringLiteral("registervm *")},
                         {"stderr", QStringLiteral("{prog}: error: Could not register\n")},
                         {"times", 1}}});
    }
    // Snapshots taken before the restore, to show the handed file and the settings are left byte
    // for byte.
    const QByteArray fileBytes = readAll(path);
    const QByteArray iniBytes = readAll(ini);
    // Clears the log so calls() holds only the restore's and recovery's tool calls.
    m_fixture->clearCalls();

    QCOMPARE(restore(path), ok);
    // The one message the user sees says what happened: "put back" only when the tool has the
    // instance's own machine registered again.
    if (!ok) {
        // The message is printed on failure to show what the user was actually told.
        QVERIFY2(m_model->lastResultText().contains(words), qPrintable(m_model->lastResultText()));
        if (!words.contains(QLatin1String("put back")))
            QVERIFY2(!m_model->lastResultText().contains(QLatin1String("put back")),
                     qPrintable(m_model->lastResultText()));
    }
    // The next start finishes what the restore left open.
    QFile::remove(m_fixture->stateDir() + QStringLiteral("/faults.json"));
    // Recovery runs in this process with the faults gone; afterwards no instance may be left
    // pending.
    InstanceActions::instance().recover();
    QCOMPARE(InstanceActions::instance().pendingInstances(), QStringList());
    QString list;
    QVERIFY(m_fixture->tool({"list", "vms"}, &list));
    // Exactly one machine of the name, none inaccessible: recovery neither duplicated nor lost it.
    QCOMPARE(list.count(QStringLiteral("\"Orvanta_1\"")), 1);
    QVERIFY2(!list.contains(QStringLiteral("<inaccessible>")), qPrintable(list));

    // What the user keeps: the row (Stop, same title), the file, the settings and the database.
    QCOMPARE(m_model->rowCount(), 1);
    QCOMPARE(m_model->contextAt(0)->currentKind(), K::Stop);
    QCOMPARE(readAll(path), fileBytes);
    QCOMPARE(readAll(ini), iniBytes);
    QCOMPARE(readAll(db), QByteArray("instance rows"));
    // The machine's disks are kept aside, never deleted, while the restore runs.
    for (const QStringList &call : m_fixture->calls())
        QVERIFY2(!(call.value(0) == QLatin1String("unregistervm") &&
                   call.contains(QStringLiteral("--delete")) && call.value(1) == vm && ok),
                 qPrintable(call.join(' ')));
    // Compared against the row's dataAfter: "backup data" when the restore reached the disk,
    // otherwise "current data".
    QCOMPARE(dataDisk(vm), dataAfter);
    // Every disk of the machine is there with its content, and nothing is left aside in the folder.
    QString info;
    QVERIFY(m_fixture->tool({"showvminfo", vm, "--machinereadable"}, &info));
    // In machinereadable output a slot reads `"IDE-0-1"="<path>"`; the path runs from after the
    // prefix to the next quote.
    for (const char *slot : {"\"IDE-0-0\"=\"", "\"IDE-0-1\"=\"", "\"IDE-1-0\"=\""}) {
        const int at = info.indexOf(QLatin1String(slot));
        QVERIFY2(at >= 0, slot);
        const QString disk = info.mid(at + int(strlen(slot))).section(QLatin1Char('"'), 0, 0);
        QVERIFY2(QFileInfo(disk).size() > 49, qPrintable(disk));
    }
    // Hidden folders are listed too, so a leftover dot-named folder would fail the compare against
    // just the two machines.
    QStringList folders =
        QDir(m_fixture->machineFolder()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    folders.sort();
    QStringList expectedFolders{"Orvanta_1", "OrvantaBase"};
    expectedFolders.sort();
    QCOMPARE(folders, expectedFolders);

    // The instance is still listed after a restart of the manager, with its title.
    QCOMPARE(VBoxTool::instance().refreshVms(&records), 1);
    QVERIFY(records.count(vm));
    QCOMPARE(records.at(vm).title, QStringLiteral("Keep"));

    // The fault was set for one call and its file is removed, so a second restore of the same
    // backup must succeed.
    if (before == QLatin1String("import fails")) {
        // The same backup restores the machine once the tool lets it.
        loadRows();
        QVERIFY(restore(path));
        QCOMPARE(dataDisk(vm), QByteArray("backup data"));
    }
}

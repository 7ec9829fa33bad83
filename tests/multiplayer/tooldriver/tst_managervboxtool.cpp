// The manager's VM tool against the simulated VirtualBox tool: the command lines it runs to list, create,
// clone, export, import, power off and delete machines, and what it keeps when one of them fails.

#include "managervboxtooltestbase.h"

// Drives VBoxTool through the fixture's simulated tool. Each test compares the recorded command
// lines, or a snapshot of the files, before and after one manager call. modifyingCalls() is what
// most tests check: the line at 381 shows that the "list vms" query appears in calls() but not
// among the modifying calls.
class TestManagerVBoxTool : public ManagerVBoxToolTestBase
{
    Q_OBJECT

private slots:
    void listCreateCloneExportImportDelete();
    void powerOffFollowsTheMachineState_data();
    void powerOffFollowsTheMachineState();
    void oldFirstMachineIsRenamed();
    void failedDeleteKeepsEverything();
    void foreignMachinesAreNeverInstances();
    void failedQueryPowersNothingOff();
    void cloneLeavesNoStaleOrPartialFiles();
};

void TestManagerVBoxTool::listCreateCloneExportImportDelete()
{
    // VBoxTool is one shared instance, so what one call learns, such as the listed records or the
    // last vmName(), is what the next call in the same test works from.
    VBoxTool &tool = VBoxTool::instance();
    const QString vbox = m_fixture->machineFolder();
    const QString base = vbox + QStringLiteral("/OrvantaBase");

    // The first list builds the base machine from the image.
    refresh();
    // Eleven calls that build the base machine: machine folder, create, boot order, IDE
    // controller, then a new disk identity and an attachment for each of the three disks, and the
    // version property last. Ports and devices place system on 0/0, data on 0/1 and sdcard on 1/0.
    const QList<QStringList> buildBase{
        {"setproperty", "machinefolder", vbox},
        words("createvm --name OrvantaBase --register --ostype Linux"),
        words("modifyvm OrvantaBase --boot1 disk --boot2 none --boot3 none --boot4 none"),
        words("storagectl OrvantaBase --name IDE --add ide"),
        {"internalcommands", "sethduuid", base + "/android_system_disk.vmdk"},
        {"storageattach", "OrvantaBase", "--storagectl", "IDE", "--port", "0", "--device", "0", "--type",
         "hdd", "--medium", base + "/android_system_disk.vmdk"},
        {"internalcommands", "sethduuid", base + "/android_data_disk.vmdk"},
        {"storageattach", "OrvantaBase", "--storagectl", "IDE", "--port", "0", "--device", "1", "--type",
         "hdd", "--medium", base + "/android_data_disk.vmdk"},
        {"internalcommands", "sethduuid", base + "/android_sdcard_disk.vmdk"},
        {"storageattach", "OrvantaBase", "--storagectl", "IDE", "--port", "1", "--device", "0", "--type",
         "hdd", "--medium", base + "/android_sdcard_disk.vmdk"},
        words("guestproperty set OrvantaBase orvanta_ova_version 1.0.0"),
    };
    QCOMPARE(m_fixture->modifyingCalls(), buildBase);
    QCOMPARE(m_fixture->calls().first(), words("list vms"));

    // Until the next list the base is built from the image for a new instance too.
    m_fixture->clearCalls();
    QString made;
    // No list ran since the base was built, so this clone repeats the same eleven-step build under
    // the name Orvanta_1. The two checks below test only the create line and the count of calls.
    QCOMPARE(tool.clone(QStringLiteral("OrvantaBase"), QStringLiteral("First"), &made), 1);
    QCOMPARE(made, QStringLiteral("Orvanta_1"));
    QCOMPARE(m_fixture->modifyingCalls().at(1), words("createvm --name Orvanta_1 --register --ostype Linux"));
    QCOMPARE(m_fixture->modifyingCalls().size(), buildBase.size());

    // A copy of a listed instance is a clone with the settings copied and adjusted.
    refresh();
    QSettings source(m_fixture->dataFolder() + QStringLiteral("/Orvanta_1.ini"), QSettings::IniFormat);
    // DPI must survive the copy and StartUp/Pos must not. The Performance values checked below
    // were never written by the test, so they come from the clone itself.
    source.setValue(QStringLiteral("Orvanta/Resolution/DPI"), 240);
    source.setValue(QStringLiteral("StartUp/Pos"), QStringLiteral("1,2"));
    source.sync();
    m_fixture->clearCalls();
    QCOMPARE(tool.clone(QStringLiteral("Orvanta_1"), QStringLiteral("Second"), &made), 1);
    QCOMPARE(made, QStringLiteral("Orvanta_2"));
    // The clone's first-run flag is unset, just as after an import, so the copy is not treated as
    // a first start.
    QCOMPARE(m_fixture->modifyingCalls(),
             (QList<QStringList>{{"setproperty", "machinefolder", vbox},
                                 words("clonevm Orvanta_1 --name Orvanta_2 --mode all --register"),
                                 words("guestproperty unset Orvanta_2 is_first_run")}));
    QSettings copy(m_fixture->dataFolder() + QStringLiteral("/Orvanta_2.ini"), QSettings::IniFormat);
    QCOMPARE(copy.value(QStringLiteral("Orvanta/Resolution/DPI")).toInt(), 240);
    QCOMPARE(copy.value(QStringLiteral("Orvanta/Performance/Level")).toInt(), 4);
    QCOMPARE(copy.value(QStringLiteral("Orvanta/Performance/RAMSize")).toInt(), 1024);
    QVERIFY(!copy.contains(QStringLiteral("StartUp/Pos")));
    QCOMPARE(tool.findVmByTitle(QStringLiteral("Second")), QStringLiteral("Orvanta_2"));

    // Backup and restore of Orvanta_2.
    const QString ova = m_fixture->tree().root() + QStringLiteral("/backup.ova");
    m_fixture->clearCalls();
    // exportsBeside is given the modifying calls, the machine and the target file; the size check
    // then shows that a non-empty file was written there.
    QCOMPARE(tool.exportVm(ova, QStringLiteral("Orvanta_2")), 1);
    QVERIFY(exportsBeside(m_fixture->modifyingCalls(), QStringLiteral("Orvanta_2"), ova));
    QVERIFY(QFileInfo(ova).size() > 0);
    m_fixture->clearCalls();
    QCOMPARE(tool.deleteVm(QStringLiteral("Orvanta_2"), QStringLiteral("Second"), false), 1);
    QCOMPARE(tool.importVm(ova, QStringLiteral("Orvanta_2")), 1);
    QCOMPARE(m_fixture->modifyingCalls(),
             (QList<QStringList>{words("unregistervm Orvanta_2 --delete"),
                                 {"import", ova, "--vsys", "0", "--vmname", "Orvanta_2"},
                                 words("guestproperty unset Orvanta_2 is_first_run")}));
    QVERIFY(QFile::exists(m_fixture->dataFolder() + QStringLiteral("/Orvanta_2.ini")));

    // Deleting for good removes the machine, its settings, database and list entry.
    m_fixture->clearCalls();
    // With true, the same single unregister call also removes the settings file, the machine
    // folder and the list entry, and the title no longer resolves.
    QCOMPARE(tool.deleteVm(QStringLiteral("Orvanta_2"), QStringLiteral("Second"), true), 1);
    QCOMPARE(m_fixture->modifyingCalls(), (QList<QStringList>{words("unregistervm Orvanta_2 --delete")}));
    QVERIFY(!QFile::exists(m_fixture->dataFolder() + QStringLiteral("/Orvanta_2.ini")));
    QVERIFY(!QDir(vbox + QStringLiteral("/Orvanta_2")).exists());
    QFile list(m_fixture->xmlPath());
    QVERIFY(list.open(QIODevice::ReadOnly));
    const QByteArray xml = list.readAll();
    QVERIFY(xml.contains("vm=\"Orvanta_1\""));
    QVERIFY(!xml.contains("Orvanta_2"));
    QCOMPARE(tool.findVmByTitle(QStringLiteral("Second")), QString());
}

// Each row gives the commands that bring Orvanta_1 into a state and the calls the delete must make
// before its unregister; the test itself appends that unregister to every row.
void TestManagerVBoxTool::powerOffFollowsTheMachineState_data()
{
    QTest::addColumn<QStringList>("prepare");
    QTest::addColumn<QList<QStringList>>("expected");
    QTest::newRow("powered off") << QStringList() << QList<QStringList>{};
    QTest::newRow("running") << words("startvm Orvanta_1 --type headless")
                             << QList<QStringList>{words("controlvm Orvanta_1 poweroff")};
    // The ';' inside one word lets two commands share a row: joined with spaces and split at ';',
    // this row gives "startvm Orvanta_1 --type headless" and then "controlvm Orvanta_1 savestate".
    QTest::newRow("saved") << words("startvm Orvanta_1 --type headless;controlvm Orvanta_1 savestate")
                           << QList<QStringList>{words("discardstate Orvanta_1")};
    // States the tool cannot reach by itself are written into the machine file.
    QTest::newRow("aborted") << words("state aborted")
                             << QList<QStringList>{words("startvm Orvanta_1 --type headless"),
                                                   words("controlvm Orvanta_1 poweroff")};
    // A machine in guru meditation is stopped with an emergency-stop start and no poweroff. An
    // aborted one is started headless first and then powered off.
    QTest::newRow("guru meditation") << words("state gurumeditation")
                                     << QList<QStringList>{words("startvm Orvanta_1 --type emergencystop")};
}

void TestManagerVBoxTool::powerOffFollowsTheMachineState()
{
    QFETCH(QStringList, prepare);
    QFETCH(QList<QStringList>, expected);
    refresh();
    QCOMPARE(VBoxTool::instance().clone(QStringLiteral("OrvantaBase"), QStringLiteral("A")), 1);
    refresh();
    // Rows starting with "state" write VMState into the simulated machine file, which is JSON.
    // prepare is then cleared so that the loop below runs no commands for them.
    if (prepare.value(0) == QLatin1String("state")) {
        QFile file(m_fixture->machineFolder() + QStringLiteral("/Orvanta_1/Orvanta_1.vbox"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject machine = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        QJsonObject settings = machine.value(QStringLiteral("settings")).toObject();
        settings.insert(QStringLiteral("VMState"), prepare.value(1));
        machine.insert(QStringLiteral("settings"), settings);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(machine).toJson());
        file.close();
        prepare.clear();
    }
    // SkipEmptyParts makes the powered-off row, whose prepare list is empty, run nothing; without
    // it the empty string would be sent as a command.
    for (const QString &command : prepare.join(QLatin1Char(' ')).split(QLatin1Char(';'), Qt::SkipEmptyParts))
        QVERIFY(m_fixture->tool(command.split(QLatin1Char(' '))));
    m_fixture->clearCalls();
    QCOMPARE(VBoxTool::instance().deleteVm(QStringLiteral("Orvanta_1"), QStringLiteral("A"), true), 1);
    expected << words("unregistervm Orvanta_1 --delete");
    QCOMPARE(m_fixture->modifyingCalls(), expected);
}

void TestManagerVBoxTool::oldFirstMachineIsRenamed()
{
    // A machine named plain "Orvanta" is taken as the old first instance. The list renames it to
    // Orvanta_0, and it is then the single record and appears under that name only.
    QVERIFY(m_fixture->tool(words("createvm --name Orvanta --register")));
    m_fixture->clearCalls();
    VmRecordMap records;
    refresh(&records);
    QVERIFY(m_fixture->modifyingCalls().contains(words("modifyvm Orvanta --name Orvanta_0")));
    QCOMPARE(records.size(), size_t(1));
    QCOMPARE(records.begin()->second.vm, QStringLiteral("Orvanta_0"));
    QVERIFY(VBoxTool::instance().vmNames().contains(QStringLiteral("Orvanta_0")));
    QVERIFY(!VBoxTool::instance().vmNames().contains(QStringLiteral("Orvanta")));
    // The next list finds the renamed machine and renames nothing.
    m_fixture->clearCalls();
    // A second list finds Orvanta_0 and must not issue the rename again.
    refresh();
    QVERIFY(!m_fixture->modifyingCalls().contains(words("modifyvm Orvanta --name Orvanta_0")));
}

void TestManagerVBoxTool::failedDeleteKeepsEverything()
{
    refresh();
    QCOMPARE(VBoxTool::instance().clone(QStringLiteral("OrvantaBase"), QStringLiteral("Keep me")), 1);
    // The database file makes the snapshot cover a file that a completed delete would remove, so a
    // partial cleanup would show up as a difference.
    QFile db(m_fixture->dataFolder() + QStringLiteral("/Orvanta_1_DB.db"));
    QVERIFY(db.open(QIODevice::WriteOnly));
    db.write("rows");
    db.close();
    refresh();
    m_fixture->setFaults(
        {fault(QStringLiteral("unregistervm Orvanta_1 --delete"),
               QStringLiteral("{prog}: error: Cannot unregister the machine 'Orvanta_1' while it "
                              "is locked\n"))});
    // The unregister fails with the tool's "locked" error. The manager must report DeleteFailed,
    // keep that message in lastError, leave every file as it was, and still know the machine by
    // its title and record.
    const auto before = m_fixture->snapshot();
    QCOMPARE(VBoxTool::instance().deleteVm(QStringLiteral("Orvanta_1"), QStringLiteral("Keep me"), true),
             int(VBoxTool::DeleteFailed));
    QVERIFY(VBoxTool::instance().lastError().contains(QLatin1String("while it is locked")));
    QCOMPARE(m_fixture->snapshot(), before);
    QCOMPARE(VBoxTool::instance().findVmByTitle(QStringLiteral("Keep me")), QStringLiteral("Orvanta_1"));
    QCOMPARE(VBoxTool::instance().records().count(QStringLiteral("Orvanta_1")), size_t(1));
}

void TestManagerVBoxTool::foreignMachinesAreNeverInstances()
{
    // Only the exact form Orvanta_<number> counts as an instance. The prefixed and suffixed names
    // stay foreign, so one record is listed and the highest number is 2, not 3 or 30.
    for (const char *name : {"my-Orvanta_3", "Orvanta_30-old", "Orvanta_2"})
        QVERIFY(m_fixture->tool({"createvm", "--name", name, "--register"}));
    VmRecordMap records;
    refresh(&records);
    QCOMPARE(records.size(), size_t(1));
    QCOMPARE(records.begin()->second.vm, QStringLiteral("Orvanta_2"));
    QCOMPARE(VBoxTool::instance().highestNumber(), 2);
    QVERIFY(VBoxTool::instance().vmNames().contains(QStringLiteral("my-Orvanta_3")));

    const auto before = m_fixture->snapshot();
    m_fixture->clearCalls();
    // Deleting a foreign machine is refused before any tool call is made: no modifying calls are
    // recorded and the files are unchanged.
    QCOMPARE(VBoxTool::instance().deleteVm(QStringLiteral("my-Orvanta_3"), QString(), true),
             int(VBoxTool::DeleteFailed));
    QCOMPARE(m_fixture->snapshot(), before);
    QCOMPARE(m_fixture->modifyingCalls(), QList<QStringList>{});
    // The next instance takes the number after the highest instance, not after a foreign name.
    QCOMPARE(VBoxTool::instance().clone(QStringLiteral("Orvanta_2"), QStringLiteral("Next")), 1);
    QCOMPARE(VBoxTool::instance().vmName(), QStringLiteral("Orvanta_3"));
    QVERIFY(m_fixture->tool(words("showvminfo my-Orvanta_3")));
}

void TestManagerVBoxTool::failedQueryPowersNothingOff()
{
    refresh();
    QCOMPARE(VBoxTool::instance().clone(QStringLiteral("OrvantaBase"), QStringLiteral("Queried")), 1);
    // The list's look at a running base machine is the last machine state the tool learns before the
    // failing query of another machine.
    QVERIFY(m_fixture->tool(words("startvm OrvantaBase --type headless")));
    refresh();
    // The pattern fails every showvminfo of Orvanta_1, whatever its options. The export still
    // returns 1 and writes its file, yet changes no file of the machines.
    m_fixture->setFaults({fault(QStringLiteral("showvminfo Orvanta_1 *"),
                                QStringLiteral("{prog}: error: The object functionality is limited\n"))});
    m_fixture->clearCalls();
    const auto before = m_fixture->snapshot();
    QCOMPARE(VBoxTool::instance().exportVm(m_fixture->tree().root() + QStringLiteral("/b.ova"),
                                           QStringLiteral("Orvanta_1")),
             1);
    QVERIFY(exportsBeside(m_fixture->modifyingCalls(), QStringLiteral("Orvanta_1"),
                          m_fixture->tree().root() + QStringLiteral("/b.ova")));
    QCOMPARE(m_fixture->snapshot(), before);
    QString info;
    // The base machine is still running afterwards: a failed query of Orvanta_1 must not lead the
    // manager to power off the machine whose state it learned last.
    QVERIFY(m_fixture->tool(words("showvminfo OrvantaBase --machinereadable"), &info));
    QVERIFY(info.contains(QLatin1String("VMState=\"running\"")));
}

void TestManagerVBoxTool::cloneLeavesNoStaleOrPartialFiles()
{
    refresh();
    QCOMPARE(VBoxTool::instance().clone(QStringLiteral("OrvantaBase"), QStringLiteral("Source")), 1);
    refresh();
    const QString data = m_fixture->dataFolder();
    QSettings source(data + QStringLiteral("/Orvanta_1.ini"), QSettings::IniFormat);
    source.setValue(QStringLiteral("Orvanta/Resolution/width"), 1080);
    source.sync();
    // Files of an earlier Orvanta_2 that was removed by hand.
    for (const char *name : {"/Orvanta_2.ini", "/Orvanta_2_DB.db"}) {
        QFile stale(data + QLatin1String(name));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("[Orvanta]\nstale=1\n");
    }
    QFile sourceDb(data + QStringLiteral("/Orvanta_1_DB.db"));
    QVERIFY(sourceDb.open(QIODevice::WriteOnly));
    sourceDb.write("source rows");
    sourceDb.close();

    // A failing copy takes back what it wrote.
    m_fixture->setFaults(
        {fault(QStringLiteral("clonevm *"), QStringLiteral("{prog}: error: Clone VM failed\n"), 1)});
    QCOMPARE(VBoxTool::instance().clone(QStringLiteral("Orvanta_1"), QStringLiteral("Copy")),
             int(VBoxTool::CloneIncomplete));
    QVERIFY(!QFile::exists(data + QStringLiteral("/Orvanta_2.ini")));
    QVERIFY(!QFile::exists(data + QStringLiteral("/Orvanta_2_DB.db")));
    QFile list(m_fixture->xmlPath());
    QVERIFY(list.open(QIODevice::ReadOnly));
    QVERIFY(!list.readAll().contains("Orvanta_2"));
    list.close();

    // The retry yields settings carrying the source's width, 1080, without the stale key. The
    // database holds the source's rows, so both files were copied from Orvanta_1 and not left over
    // from before.
    QCOMPARE(VBoxTool::instance().clone(QStringLiteral("Orvanta_1"), QStringLiteral("Copy")), 1);
    QSettings copy(data + QStringLiteral("/Orvanta_2.ini"), QSettings::IniFormat);
    QCOMPARE(copy.value(QStringLiteral("Orvanta/Resolution/width")).toInt(), 1080);
    QVERIFY(!copy.contains(QStringLiteral("Orvanta/stale")));
    QFile copyDb(data + QStringLiteral("/Orvanta_2_DB.db"));
    QVERIFY(copyDb.open(QIODevice::ReadOnly));
    QCOMPARE(copyDb.readAll(), QByteArray("source rows"));
}

// GUI-less main: these tests drive only the tool and its files, unlike the other files' tests,
// which paint and build views.
QTEST_GUILESS_MAIN(TestManagerVBoxTool)
#include "tst_managervboxtool.moc"

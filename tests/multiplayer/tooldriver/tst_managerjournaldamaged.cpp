// What the manager does with what it finds of its own: journal entries that cannot be read, a journal
// that cannot be written, and the work folders of a cut-off backup. Data is checked by content.

#include "managersafetytestbase.h"
#include "orvplayertableview.h"

#include <QTemporaryDir>

class TestManagerJournalDamaged : public ManagerSafetyTestBase
{
    Q_OBJECT

private slots:
    void damagedEntry_data();
    void damagedEntry();
    void deleteNotWrittenDown();
    void backupLeftovers();

private:
    QString journalPath(const QString &vm) const
    {
        return InstanceActions::instance().journalFolder() + QLatin1Char('/') + vm + QStringLiteral(".json");
    }
};

void TestManagerJournalDamaged::damagedEntry_data()
{
    QTest::addColumn<QByteArray>("content");
    const QByteArray whole = R"({"action":"restore","step":"import","vm":"Orvanta_1","registered":true})";
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cut off") << whole.left(whole.size() / 2);
    QTest::newRow("garbage") << QByteArray("\x00\xff\x13 not a record \x7f", 19);
    QTest::newRow("another instance's")
        << QByteArray(R"({"action":"delete","step":"delete","vm":"Orvanta_9"})");
    QTest::newRow("no action") << QByteArray(R"({"vm":"Orvanta_1"})");
}

void TestManagerJournalDamaged::damagedEntry()
{
    QFETCH(QByteArray, content);
    VBoxTool &tool = VBoxTool::instance();
    InstanceActions &actions = InstanceActions::instance();
    VmRecordMap records;
    QCOMPARE(tool.refreshVms(&records), 1);
    QCOMPARE(tool.clone(QStringLiteral("OrvantaBase"), QStringLiteral("Keep")), 1);
    setDataDisk(QLatin1String(kVm), "backup data");
    const QString backup = m_fixture->tree().root() + QStringLiteral("/keep.ova");
    QCOMPARE(tool.exportVm(backup, QLatin1String(kVm)), 1);
    setDataDisk(QLatin1String(kVm), "current data");
    const QString folder = m_fixture->machineFolder() + QStringLiteral("/Orvanta_1");
    // Orvanta_2 has no machine: what is left of it is its settings file and database.
    const QString ini2 = m_fixture->dataFolder() + QStringLiteral("/Orvanta_2.ini");
    const QString db2 = m_fixture->dataFolder() + QStringLiteral("/Orvanta_2_DB.db");
    QVERIFY(writeAll(ini2, "[Orvanta]\nkept=1\n"));
    QVERIFY(writeAll(db2, "rows of Orvanta_2"));
    QVERIFY(writeAll(journalPath(QStringLiteral("Orvanta_1")), content));
    QVERIFY(writeAll(journalPath(QStringLiteral("Orvanta_2")), content));
    const QMap<QString, QByteArray> before = sums(folder);
    m_fixture->clearCalls();

    // A start: nothing is done on the entries' account.
    actions.recover();
    for (const QStringList &call : m_fixture->calls())
        QVERIFY2(call.value(0) != QLatin1String("unregistervm") &&
                     call.value(0) != QLatin1String("closemedium") &&
                     call.value(0) != QLatin1String("registervm"),
                 qPrintable(call.join(' ')));
    QCOMPARE(sums(folder), before);
    QCOMPARE(readAll(db2), QByteArray("rows of Orvanta_2"));
    QVERIFY(QFileInfo::exists(journalPath(QStringLiteral("Orvanta_1"))));
    // Both names stay taken: a New gets the next free number and leaves Orvanta_2's files alone.
    QStringList pending = actions.pendingInstances();
    pending.sort();
    QCOMPARE(pending, QStringList({QStringLiteral("Orvanta_1"), QStringLiteral("Orvanta_2")}));
    QString made;
    QCOMPARE(actions.clone(QStringLiteral("OrvantaBase"), QStringLiteral("New"), &made), 1);
    QCOMPARE(made, QStringLiteral("Orvanta_3"));
    QCOMPARE(readAll(ini2), QByteArray("[Orvanta]\nkept=1\n"));
    QCOMPARE(readAll(db2), QByteArray("rows of Orvanta_2"));

    // Both instances are rows shown broken, saying why; a broken row does not start.
    {
        OrvPlayerTableView view;
        OrvPlayerModel *model = view.playerModel();
        QTRY_VERIFY_WITH_TIMEOUT(view.isLoaded() && model->rowCount() == 3, 60000);
        for (const char *vm : {"Orvanta_1", "Orvanta_2"}) {
            const int row = model->rowOfVm(QLatin1String(vm));
            QVERIFY2(row >= 0, vm);
            const QString reason = model->index(row, 2).data(Qt::ToolTipRole).toString();
            QVERIFY2(reason.contains(journalPath(QLatin1String(vm))), qPrintable(reason));
            m_fixture->clearCalls();
            model->contextAt(row)->onActionClicked();
            QCOMPARE(model->contextAt(row)->currentKind(), K::Stop);
        }
        QVERIFY(model->index(model->rowOfVm(QStringLiteral("Orvanta_3")), 2)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .isEmpty());
    }

    // A restore is refused with the true reason, and changes nothing.
    QCOMPARE(actions.restore(backup, QLatin1String(kVm), QStringLiteral("Keep")),
             int(VBoxTool::DeleteFailed));
    QVERIFY2(tool.lastError().contains(journalPath(QLatin1String(kVm))), qPrintable(tool.lastError()));
    QVERIFY2(!tool.lastError().contains(QLatin1String("restart")), qPrintable(tool.lastError()));
    QCOMPARE(sums(folder), before);
    // The broken instances can be deleted; their entries go with them.
    QCOMPARE(tool.refreshVms(&records), 1);
    QCOMPARE(actions.deleteInstance(QLatin1String(kVm), QStringLiteral("Keep")), 1);
    QVERIFY(!QFileInfo::exists(folder));
    QCOMPARE(actions.deleteInstance(QStringLiteral("Orvanta_2"), QStringLiteral("Orvanta_2")), 1);
    QCOMPARE(actions.pendingInstances(), QStringList());
    QCOMPARE(tool.refreshVms(&records), 1);
    QVERIFY(!records.count(QLatin1String(kVm)));
    QVERIFY(records.count(QStringLiteral("Orvanta_3")));
}

void TestManagerJournalDamaged::deleteNotWrittenDown()
{
    VBoxTool &tool = VBoxTool::instance();
    VmRecordMap records;
    QCOMPARE(tool.refreshVms(&records), 1);
    QCOMPARE(tool.clone(QStringLiteral("OrvantaBase"), QStringLiteral("Keep")), 1);
    setDataDisk(QLatin1String(kVm), "current data");
    const QString db = m_fixture->dataFolder() + QStringLiteral("/Orvanta_1_DB.db");
    QVERIFY(writeAll(db, "instance rows"));
    const QString folder = m_fixture->machineFolder() + QStringLiteral("/Orvanta_1");
    const QMap<QString, QByteArray> before = sums(folder);
    // A file where the journal's folder would be: no entry can be written.
    const QString journal = InstanceActions::instance().journalFolder();
    QDir(journal).removeRecursively();
    QVERIFY(writeAll(journal, "not a folder"));
    m_fixture->clearCalls();

    QCOMPARE(InstanceActions::instance().deleteInstance(QLatin1String(kVm), QStringLiteral("Keep")),
             int(VBoxTool::DeleteFailed));

    // Nothing was deleted, and the user is told why.
    QVERIFY2(tool.lastError().contains(QLatin1String("written")), qPrintable(tool.lastError()));
    for (const QStringList &call : m_fixture->calls())
        QVERIFY2(call.value(0) != QLatin1String("unregistervm") &&
                     call.value(0) != QLatin1String("closemedium"),
                 qPrintable(call.join(' ')));
    QCOMPARE(sums(folder), before);
    QCOMPARE(readAll(db), QByteArray("instance rows"));
    QCOMPARE(tool.refreshVms(&records), 1);
    QVERIFY(records.count(QLatin1String(kVm)));
}

void TestManagerJournalDamaged::backupLeftovers()
{
    const QString root = m_fixture->tree().root();
    const QString folder = root + QStringLiteral("/backups");
    QVERIFY(QDir().mkpath(folder));
    // What a cut-off backup leaves: the work folder the backup makes beside its file, with the tool's files.
    QTemporaryDir work(folder + QStringLiteral("/.keep.ova-XXXXXX"));
    QVERIFY(work.isValid());
    work.setAutoRemove(false);
    QVERIFY(writeAll(work.filePath(QStringLiteral("keep.ova")), "half an archive"));
    QVERIFY(writeAll(work.filePath(QStringLiteral("sub/part")), "more"));
    // A link in it leads to a file of the user's, which stays.
    const QString userFile = root + QStringLiteral("/user/notes.txt");
    QVERIFY(writeAll(userFile, "the user's notes"));
    QVERIFY(QFile::link(userFile, work.filePath(QStringLiteral("notes-link"))));
    // A link of the work folders' name leads to a folder of the user's: it is not followed.
    const QString userFolder = root + QStringLiteral("/user/folder");
    QVERIFY(writeAll(userFolder + QStringLiteral("/kept"), "kept"));
    QVERIFY(QFile::link(userFolder, folder + QStringLiteral("/.old.ova-Ab12Cd")));
    // Names that are not the backup's own stay.
    const QStringList others{QStringLiteral("keep.ova-Zx98Yw"), QStringLiteral(".notes-Ab12Cd"),
                             QStringLiteral(".keep.ova-Ab12Cd-x"), QStringLiteral(".keep.ova-Ab1")};
    for (const QString &name : others)
        QVERIFY(writeAll(folder + QLatin1Char('/') + name + QStringLiteral("/file"), "someone's"));
    QVERIFY(writeAll(folder + QStringLiteral("/keep.ova"), "a whole backup"));

    QCOMPARE(InstanceActions::removeExportLeftovers(folder), 1);

    QVERIFY(!QFileInfo::exists(work.path()));
    QCOMPARE(readAll(userFile), QByteArray("the user's notes"));
    QCOMPARE(readAll(userFolder + QStringLiteral("/kept")), QByteArray("kept"));
    QVERIFY(QFileInfo(folder + QStringLiteral("/.old.ova-Ab12Cd")).isSymLink());
    for (const QString &name : others)
        QCOMPARE(readAll(folder + QLatin1Char('/') + name + QStringLiteral("/file")),
                 QByteArray("someone's"));
    QCOMPARE(readAll(folder + QStringLiteral("/keep.ova")), QByteArray("a whole backup"));
}

QTEST_MAIN(TestManagerJournalDamaged)
#include "tst_managerjournaldamaged.moc"

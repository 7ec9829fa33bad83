// The user's disks are never left behind a journal that failed: a restore, copy or delete whose journal's
// file system is full changes nothing and says why, and a rename (the list file alone) still goes through
// (the journal folder on a full tmpfs, in a user and mount namespace of its own), and a restore cut off with
// its entry then emptied never hides the instance's own disks: the manager puts them back where nothing
// stands in their place, and otherwise names where they are and how to get them back, which then brings them
// back. Proven by the checksums of the instance's folders.

#include "actionrun.h"
#include "installtree.h"
#include "instanceactions.h"
#include "instancelifecycle.h"
#include "managertestsupport.h"
#include "managervboxtool.h"
#include "mpfixture.h"

#include <QStandardPaths>
#include <QtTest>

using namespace OrvMulti;

namespace {

const char *const kVm = "Orvanta_1";

// Folders of the machine folder whose name starts with a dot: where a restore sets a machine aside.
QStringList hiddenFolders(const QString &machineFolder)
{
    QStringList names;
    for (const QString &name :
         QDir(machineFolder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        if (name.startsWith(QLatin1Char('.')))
            names << name;
    }
    return names;
}

} // namespace

class TestInstanceOwnerDisks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fullJournalDiskChangesNothing_data();
    void fullJournalDiskChangesNothing();
    void emptiedEntryNeverHidesTheDisks_data();
    void emptiedEntryNeverHidesTheDisks();

private:
    QString journalEntry(const QString &vm) const
    {
        return m_fixture->tree().localAppDataDir() + QStringLiteral("/OrvMultiPlayer/journal/") + vm +
               QStringLiteral(".json");
    }
    // The registration line of the instance in the tool's list; empty when it has none.
    QString registration()
    {
        QString listed;
        if (!m_fixture->tool({"list", "vms"}, &listed))
            return QStringLiteral("<the tool did not list>");
        return listed.split(QLatin1Char('\n')).filter(QStringLiteral("\"Orvanta_1\"")).join(QLatin1Char('|'));
    }

    std::unique_ptr<ManagerFixture> m_fixture;
    QString m_backup;
};

void TestInstanceOwnerDisks::init()
{
    m_fixture = std::make_unique<ManagerFixture>();
    QVERIFY(makeKeptInstance(m_fixture.get(), &m_backup));
}

void TestInstanceOwnerDisks::cleanup()
{
    m_fixture.reset();
}

void TestInstanceOwnerDisks::fullJournalDiskChangesNothing_data()
{
    QTest::addColumn<QString>("full");        // the folder on a full disk: "journal", or "manager" (the
                                              // manager's whole folder, its list file with the journal)
    QTest::addColumn<QStringList>("args");    // mp-action's arguments (the backup's path for "<backup>")
    QTest::addColumn<int>("result");          // the action's result
    QTest::addColumn<QString>("nothingDone"); // the words that say nothing was done; empty: it goes through
    QTest::newRow("restore") << "journal" << QStringList{"restore", "<backup>", kVm, "Keep"}
                             << int(VBoxTool::DeleteFailed) << "nothing was changed";
    QTest::newRow("copy") << "journal" << QStringList{"clone", kVm, "Copy"} << int(VBoxTool::CreateFailed)
                          << "nothing was created";
    QTest::newRow("new instance") << "journal" << QStringList{"clone", "OrvantaBase", "Fresh"}
                                  << int(VBoxTool::CreateFailed) << "nothing was created";
    QTest::newRow("delete") << "journal" << QStringList{"delete", kVm, "Keep"} << int(VBoxTool::DeleteFailed)
                            << "nothing was deleted";
    // The rename changes the list file alone, replaced as a whole: it needs no journal entry to be undone.
    QTest::newRow("rename") << "journal" << QStringList{"rename", "Renamed", "Keep"} << int(VBoxTool::Success)
                            << "";
    // The list file on the full disk as well: the new title cannot be stored, and the old one stays.
    QTest::newRow("rename, the manager's folder full")
        << "manager" << QStringList{"rename", "Renamed", "Keep"} << 0 << "nothing was changed";
    QTest::newRow("copy, the manager's folder full") << "manager" << QStringList{"clone", kVm, "Copy"}
                                                     << int(VBoxTool::CreateFailed) << "nothing was created";
}

void TestInstanceOwnerDisks::fullJournalDiskChangesNothing()
{
    QFETCH(QString, full);
    QFETCH(QStringList, args);
    QFETCH(int, result);
    QFETCH(QString, nothingDone);
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        QSKIP("unshare (util-linux) is not installed");
    QProcess probe;
    probe.start(unshare, {QStringLiteral("-rm"), QStringLiteral("true")});
    if (!probe.waitForFinished(TestWaits::ms(30000)) || probe.exitCode() != 0)
        QSKIP("this host gives no user and mount namespace to a test (unshare -rm true failed)");
    args.replaceInStrings(QStringLiteral("<backup>"), m_backup);

    const QString journal = InstanceActions::instance().journalFolder();
    QVERIFY(QDir().mkpath(journal));
    const QMap<QString, QByteArray> machinesBefore = folderSums(m_fixture->machineFolder());
    const QMap<QString, QByteArray> before = m_fixture->snapshot();
    const QString line = registration();
    QVERIFY(!line.isEmpty());
    m_fixture->clearCalls();

    // The folder is a 64 KiB tmpfs holding what the folder held, filled up, in the action's own namespace;
    // after the action the manager's list file there is compared with what it held.
    const QString script = QStringLiteral(
        "list=\"$2\"; before=$(mktemp) && cp \"$list\" \"$before\" && keep=$(mktemp -d) && "
        "cp -a \"$1/.\" \"$keep/\" && mount -t tmpfs -o size=64k tmpfs \"$1\" && cp -a \"$keep/.\" \"$1/\" "
        "|| exit 3; cat /dev/zero > \"$1/fill\" 2>/dev/null; shift 2; \"$@\"; "
        "cmp -s \"$list\" \"$before\" && echo 'list file kept' || echo 'list file changed'");
    const QString folder = full == QLatin1String("journal") ? journal : QFileInfo(journal).path();
    const QString listFile = QFileInfo(journal).path() + QStringLiteral("/multiplayer.xml");
    QVERIFY(QFileInfo::exists(listFile));
    ActionRun manager(args, QString(),
                      {unshare, QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                       QStringLiteral("sh"), folder, listFile});
    const QString output = manager.finish();
    // The stored titles are whole, unless the rename went through.
    if (full == QLatin1String("manager") || !nothingDone.isEmpty())
        QVERIFY2(output.contains(QStringLiteral("list file kept")), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("result %1\n").arg(result)), qPrintable(output));
    QCOMPARE(m_fixture->dataDisk(QLatin1String(kVm)), QByteArray("current data"));
    QCOMPARE(folderSums(m_fixture->machineFolder()), machinesBefore);
    VBoxTool &tool = VBoxTool::instance();
    if (nothingDone.isEmpty()) {
        QCOMPARE(tool.refreshVms(nullptr), 1);
        QCOMPARE(tool.findVmByTitle(args.at(1)), QLatin1String(kVm));
        return;
    }
    // The error the user is shown says why: the journal's disk is full, and nothing was done.
    const QString error =
        QRegularExpression(QStringLiteral("^error (.*)$"), QRegularExpression::MultilineOption)
            .match(output)
            .captured(1);
    QVERIFY2(error.contains(QStringLiteral("No space left on device")), qPrintable(output));
    QVERIFY2(error.contains(nothingDone), qPrintable(output));

    // Nothing changed: no changing tool call (the dry run of the backup only reads), the same machine,
    // every file as it was.
    QList<QStringList> changing;
    for (const QStringList &call : m_fixture->modifyingCalls()) {
        if (!call.contains(QStringLiteral("--dry-run")))
            changing << call;
    }
    QVERIFY2(changing.isEmpty(), qPrintable(changing.value(0).join(QLatin1Char(' '))));
    QCOMPARE(registration(), line);
    QCOMPARE(m_fixture->snapshot(), before);
    QCOMPARE(tool.refreshVms(nullptr), 1);
    QCOMPARE(tool.findVmByTitle(args.last()),
             args.first() == QLatin1String("clone") ? QString() : QString(kVm));
}

void TestInstanceOwnerDisks::emptiedEntryNeverHidesTheDisks_data()
{
    QTest::addColumn<QString>("step"); // the restore's journal step it is cut off at
    // Set aside, nothing imported yet: nothing stands in the disks' place, and the manager puts them back.
    QTest::newRow("cut off at the import") << "import";
    // Imported: a machine and folder of the backup stand under the name.
    QTest::newRow("cut off after the import") << "imported";
}

void TestInstanceOwnerDisks::emptiedEntryNeverHidesTheDisks()
{
    QFETCH(QString, step);
    InstanceActions &actions = InstanceActions::instance();
    VBoxTool &tool = VBoxTool::instance();
    const QString folder = m_fixture->machineFolder() + QStringLiteral("/Orvanta_1");
    const QMap<QString, QByteArray> ownBefore = folderSums(folder);
    const QString database = m_fixture->dataFolder() + QStringLiteral("/Orvanta_1_DB.db");
    {
        ActionRun manager({QStringLiteral("restore"), m_backup, QLatin1String(kVm), QStringLiteral("Keep")},
                          QStringLiteral("restore:") + step);
        QVERIFY(manager.waitForPause());
        manager.killHard();
    }
    const QStringList aside = hiddenFolders(m_fixture->machineFolder());
    QCOMPARE(aside.size(), 1);
    const QString asidePath = m_fixture->machineFolder() + QLatin1Char('/') + aside.first();
    QCOMPARE(folderSums(asidePath), ownBefore);
    // The entry is emptied (a crash of the file system, say): it can no longer say what the restore did.
    QVERIFY(writeAll(journalEntry(QLatin1String(kVm)), QByteArray()));

    // The manager starts.
    QCOMPARE(tool.refreshVms(nullptr), 1);
    actions.recover();
    if (step == QLatin1String("import")) {
        // Back by itself: the instance's own folder, registered, with its own bytes; no entry, no row of
        // a broken instance.
        QVERIFY2(actions.damagedEntries().isEmpty(), qPrintable(actions.damagedEntries().value(kVm)));
        QVERIFY(!QFileInfo::exists(journalEntry(QLatin1String(kVm))));
        QVERIFY(hiddenFolders(m_fixture->machineFolder()).isEmpty());
        QCOMPARE(folderSums(folder), ownBefore);
        QCOMPARE(m_fixture->dataDisk(QLatin1String(kVm)), QByteArray("current data"));
        QVERIFY(actions.notices().value(QLatin1String(kVm)).contains(asidePath));
        return;
    }

    // The row names where the instance's own disks are.
    const QString row = actions.damagedEntries().value(QLatin1String(kVm));
    QVERIFY2(row.contains(asidePath), qPrintable(row));
    // So does a restore, which is refused, and it never advises removing the record.
    QCOMPARE(actions.restore(m_backup, QLatin1String(kVm), QStringLiteral("Keep")),
             int(VBoxTool::DeleteFailed));
    const QString refused = tool.lastError();
    QVERIFY2(refused.contains(asidePath), qPrintable(refused));
    QVERIFY2(!refused.contains(QStringLiteral("remove that record")), qPrintable(refused));
    QVERIFY2(refused.contains(QStringLiteral("Delete the instance")), qPrintable(refused));
    QCOMPARE(folderSums(asidePath), ownBefore);

    // Its advice followed: the delete takes away what the cut-off restore made and brings the
    // instance's own disks back, with its database; never a blank instance.
    actions.deleteInstance(QLatin1String(kVm), QStringLiteral("Keep"));
    QVERIFY2(tool.lastError().contains(asidePath), qPrintable(tool.lastError()));
    QVERIFY(!QFileInfo::exists(journalEntry(QLatin1String(kVm))));
    QVERIFY(hiddenFolders(m_fixture->machineFolder()).isEmpty());
    QCOMPARE(folderSums(folder), ownBefore);
    QCOMPARE(m_fixture->dataDisk(QLatin1String(kVm)), QByteArray("current data"));
    QCOMPARE(registration().count(QStringLiteral("\"Orvanta_1\"")), 1);
    QCOMPARE(readAll(database), QByteArray("instance rows"));
    QVERIFY(actions.damagedEntries().isEmpty());
}

QTEST_MAIN(TestInstanceOwnerDisks)
#include "tst_instanceownerdisks.moc"

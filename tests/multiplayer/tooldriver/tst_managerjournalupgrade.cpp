// A restore cut off (kill -9) and the real manager started twice after it: an entry in the previous
// release's format (no identities recorded) is finished or undone like any other, and the set-aside
// folder put back is the one the entry's own restore made, never an older one whose name sorts later,
// which is named and left as it is. Proven by the checksums of the instance's files.

#include "actionrun.h"
#include "instanceactions.h"
#include "instancelifecycle.h"
#include "managertestsupport.h"
#include "managervboxtool.h"
#include "mpfixture.h"
#include "orvplayertableview.h"
#include "programrun.h"

#include <QDate>
#include <QJsonDocument>
#include <QUuid>
#include <QtTest>

using namespace OrvMulti;

namespace {

const char *const kVm = "Orvanta_1";
// An older set-aside folder of the instance whose name sorts after any of today's.
const char *const kStaleName = ".Orvanta_1-before-restore-29991231-235959";

// Copies every file of `from` into `to`, keeping relative paths.
bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!writeAll(to + path.mid(from.size()), readAll(path)))
            return false;
    }
    return true;
}

// The folders of the machine folder whose name starts with a dot.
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

class TestManagerJournalUpgrade : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cutOffRestoreAfterTwoStarts_data();
    void cutOffRestoreAfterTwoStarts();

private:
    QString journalEntry() const
    {
        return m_fixture->tree().localAppDataDir() + QStringLiteral("/OrvMultiPlayer/journal/") +
               QLatin1String(kVm) + QStringLiteral(".json");
    }
    // The manager's log so far, every day's.
    QString managerLog() const
    {
        QString text;
        const QDir logs(m_fixture->tree().localAppDataDir() + QStringLiteral("/OrvMultiPlayer/log"));
        for (const QString &name : logs.entryList({QStringLiteral("log-*.log")}, QDir::Files, QDir::Name))
            text += QString::fromUtf8(readAll(logs.filePath(name)));
        return text;
    }
    // Starts the real manager, waits until it has listed the instances, and ends it.
    bool startManager()
    {
        const int listed = managerLog().count(QStringLiteral("end player model data set"));
        ProgramRun manager(m_fixture->tree(), QStringLiteral("OrvMultiPlayer"));
        if (!manager.start())
            return false;
        const bool done = waitUntil(
            [&] { return managerLog().count(QStringLiteral("end player model data set")) > listed; }, 120000);
        manager.terminate();
        return done;
    }
    // The instance's registration lines in the tool's list.
    QStringList registrations()
    {
        QString listed;
        m_fixture->tool({"list", "vms"}, &listed);
        return listed.split(QLatin1Char('\n')).filter(QStringLiteral("\"Orvanta_1\""));
    }

    std::unique_ptr<ManagerFixture> m_fixture;
    QString m_backup;
};

void TestManagerJournalUpgrade::init()
{
    m_fixture = std::make_unique<ManagerFixture>();
    QVERIFY(m_fixture->tree().addProgram(QStringLiteral("OrvMultiPlayer")));
    QVERIFY(makeKeptInstance(m_fixture.get(), &m_backup));
}

void TestManagerJournalUpgrade::cleanup()
{
    m_fixture.reset();
}

void TestManagerJournalUpgrade::cutOffRestoreAfterTwoStarts_data()
{
    QTest::addColumn<QString>("pauseAt"); // the restore's step it is killed at
    QTest::addColumn<QString>("entry");   // what its entry is then: "old" (the previous release's format,
                                          // at the step "import"), "new" as written, "empty"
    QTest::addColumn<bool>("stale");      // an older set-aside folder whose name sorts later is there
    QTest::addColumn<bool>("remade");     // a machine of the name is made again by hand before the starts
    QTest::addColumn<QString>("outcome"); // "own": the instance's own disks are back; "backup": the
                                          // restore is finished; "named": its own disks stay where the
                                          // manager says they are

    QTest::newRow("old entry, nothing imported") << "import"
                                                 << "old" << false << false << "own";
    QTest::newRow("old entry, the tool finished the import") << "imported"
                                                             << "old" << false << false << "backup";
    QTest::newRow("old entry, a machine made by hand since") << "import"
                                                             << "old" << false << true << "named";
    QTest::newRow("old entry, a stale folder sorting later") << "import"
                                                             << "old" << true << false << "own";
    QTest::newRow("emptied entry, a stale folder sorting later") << "import"
                                                                 << "empty" << true << false << "own";
    QTest::newRow("entry as written, a stale folder sorting later") << "import"
                                                                    << "new" << true << false << "own";
}

void TestManagerJournalUpgrade::cutOffRestoreAfterTwoStarts()
{
    QFETCH(QString, pauseAt);
    QFETCH(QString, entry);
    QFETCH(bool, stale);
    QFETCH(bool, remade);
    QFETCH(QString, outcome);
    const QString vm = QLatin1String(kVm);
    const QString machines = m_fixture->machineFolder();
    const QString folder = machines + QLatin1Char('/') + vm;
    const QString stalePath = machines + QLatin1Char('/') + QLatin1String(kStaleName);
    const QString database = m_fixture->dataFolder() + QStringLiteral("/Orvanta_1_DB.db");

    if (stale) {
        // Left by an earlier restore: the instance's machine of then, with older data and its own identity.
        QVERIFY(m_fixture->setDataDisk(vm, "stale data"));
        QVERIFY(copyTree(folder, stalePath));
        const QString settings = stalePath + QStringLiteral("/Orvanta_1.vbox");
        QJsonObject machine = QJsonDocument::fromJson(readAll(settings)).object();
        QVERIFY(!machine.value(QStringLiteral("uuid")).toString().isEmpty());
        machine.insert(QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces));
        QVERIFY(writeAll(settings, QJsonDocument(machine).toJson()));
        QVERIFY(m_fixture->setDataDisk(vm, "current data"));
    }
    const QMap<QString, QByteArray> ownBefore = folderSums(folder);
    const QMap<QString, QByteArray> staleBefore = folderSums(stalePath);

    // The restore, killed at its step.
    {
        ActionRun manager({QStringLiteral("restore"), m_backup, vm, QStringLiteral("Keep")},
                          QStringLiteral("restore:") + pauseAt);
        QVERIFY(manager.waitForPause());
        manager.killHard();
    }
    QStringList aside = hiddenFolders(machines);
    aside.removeAll(QLatin1String(kStaleName));
    QCOMPARE(aside.size(), 1);
    const QString asidePath = machines + QLatin1Char('/') + aside.first();
    QCOMPARE(folderSums(asidePath), ownBefore);

    // The entry as the previous release wrote it: no identity of the folder, the disks or the import.
    const QJsonObject written = QJsonDocument::fromJson(readAll(journalEntry())).object();
    QCOMPARE(written.value(QStringLiteral("step")).toString(), pauseAt);
    if (entry == QLatin1String("old")) {
        QJsonObject old;
        for (const char *key : {"action", "vm", "title", "ova", "disks", "registered", "uuid", "settingsFile",
                                "aside", "time"}) {
            if (written.contains(QLatin1String(key)))
                old.insert(QLatin1String(key), written.value(QLatin1String(key)));
        }
        old.insert(QStringLiteral("step"), QStringLiteral("import"));
        QVERIFY(writeAll(journalEntry(), QJsonDocument(old).toJson(QJsonDocument::Compact)));
    } else if (entry == QLatin1String("empty")) {
        QVERIFY(writeAll(journalEntry(), QByteArray()));
    }
    if (remade) {
        // The emulator's first start makes a machine of the name when the tool has none.
        QVERIFY(registrations().isEmpty());
        QVERIFY(m_fixture->tool({"createvm", "--name", vm, "--register", "--ostype", "Linux"}));
    }
    const QMap<QString, QByteArray> remadeBefore = folderSums(folder);

    // The manager starts twice.
    QVERIFY(startManager());
    const QMap<QString, QByteArray> afterFirst = folderSums(machines);
    QVERIFY(startManager());
    QCOMPARE(folderSums(machines), afterFirst);
    const QString log = managerLog();

    // The entry is closed: the emulator may start, and the row lists the instance.
    QVERIFY2(!QFileInfo::exists(journalEntry()), qPrintable(log.right(3000)));
    QVERIFY(!InstanceLifecycle::blocksStart(vm));
    QCOMPARE(registrations().size(), 1);
    QCOMPARE(readAll(database), QByteArray("instance rows"));
    {
        OrvPlayerTableView view;
        QTRY_VERIFY_WITH_TIMEOUT(view.isLoaded(), 60000);
        const int row = view.playerModel()->rowOfVm(vm);
        QVERIFY(row >= 0);
        QCOMPARE(view.playerModel()->contextAt(row)->playerRecord().title, QStringLiteral("Keep"));
        QVERIFY(view.playerModel()->contextAt(row)->playerRecord().problem.isEmpty());
    }
    // An older folder is never taken for the instance's: it is named and left as it is.
    if (stale) {
        QCOMPARE(folderSums(stalePath), staleBefore);
        QVERIFY2(log.contains(stalePath), qPrintable(log.right(3000)));
    }
    QStringList hidden = hiddenFolders(machines);
    hidden.removeAll(QLatin1String(kStaleName));

    if (outcome == QLatin1String("own")) {
        QCOMPARE(m_fixture->dataDisk(vm), QByteArray("current data"));
        QCOMPARE(folderSums(folder), ownBefore);
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(' ')));
    } else if (outcome == QLatin1String("backup")) {
        QCOMPARE(m_fixture->dataDisk(vm), QByteArray("backup data"));
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(' ')));
    } else {
        // The machine made by hand is left whole; the instance's own disks are where the manager says.
        QCOMPARE(folderSums(folder), remadeBefore);
        QCOMPARE(hidden, QStringList{aside.first()});
        QCOMPARE(folderSums(asidePath), ownBefore);
        QVERIFY2(log.contains(asidePath), qPrintable(log.right(3000)));
        // The instance can be restored again.
        QCOMPARE(VBoxTool::instance().refreshVms(nullptr), 1);
        QCOMPARE(InstanceActions::instance().restore(m_backup, vm, QStringLiteral("Keep")), 1);
        QCOMPARE(m_fixture->dataDisk(vm), QByteArray("backup data"));
    }
    // Whatever the manager said names no folder that is not there.
    const QString inPlace = QStringLiteral("kept in ") + folder + QLatin1Char(';');
    QVERIFY2(!log.contains(inPlace) || QFileInfo::exists(folder), qPrintable(log.right(3000)));
}

QTEST_MAIN(TestManagerJournalUpgrade)
#include "tst_managerjournalupgrade.moc"

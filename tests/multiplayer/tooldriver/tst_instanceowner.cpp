// One program at a time on an instance: the real emulator against the manager's actions (run in
// mp-action, a process of its own, killed with kill -9 where the test says so) on the simulated VirtualBox
// tool. An emulator started while an action of the manager is open (running, or cut off and not yet
// finished) ends with the reason in words and changes nothing; the manager neither restores nor deletes an
// instance whose emulator runs; the lock goes with a killed holder; and a new instance never finds the key
// maps of a deleted one of the same name.

#include "actionrun.h"
#include "calllogs.h"
#include "installtree.h"
#include "instanceactions.h"
#include "instancelifecycle.h"
#include "instancelock.h"
#include "managertestsupport.h"
#include "managervboxtool.h"
#include "mpfixture.h"
#include "programrun.h"
#include "testwaits.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QtTest>

#include <signal.h>

using namespace OrvMulti;

namespace {

const char *const kVm = "Orvanta_1";

// What becomes of the lock files taken away under a running emulator.
enum class TakenAway
{
    Removed,  // removed
    Replaced, // removed, and an empty file of this user in each one's place (a clean-up that makes its
              // files afresh)
    Renamed,  // renamed within their folder: the file and its lock are the same, only the name changed
};

// Takes every lock file (*.lock) under `folder` away, hidden ones too; returns how many went.
int removeLockFiles(const QString &folder, TakenAway how = TakenAway::Removed)
{
    QStringList found;
    QDirIterator it(folder, {QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    int removed = 0;
    for (const QString &path : found) {
        if (!(how == TakenAway::Renamed ? QFile::rename(path, path + QStringLiteral(".old"))
                                        : QFile::remove(path)))
            continue;
        ++removed;
        if (how == TakenAway::Replaced && !writeAll(path, QByteArray()))
            return -1;
    }
    return removed;
}

// Checksums of the disks under `folder`: the instance's data, which no refused action may change.
QMap<QString, QByteArray> diskSums(const QString &folder)
{
    QMap<QString, QByteArray> sums = folderSums(folder);
    for (auto it = sums.begin(); it != sums.end();)
        it = it.key().endsWith(QLatin1String(".vmdk")) ? std::next(it) : sums.erase(it);
    return sums;
}

} // namespace

class TestInstanceOwner : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void emulatorStartDuringOpenActionIsRefused_data();
    void emulatorStartDuringOpenActionIsRefused();
    void managerRefusesWhileEmulatorRuns_data();
    void managerRefusesWhileEmulatorRuns();
    void newInstanceHasNoKeyMapsOfDeletedOne_data();
    void newInstanceHasNoKeyMapsOfDeletedOne();
    void renameDoesNotKeepTheEmulatorFromStarting();
    void startWaitingBehindADeleteMakesNothing();

private:
    // What the emulator's start-up needs beyond the program: the updater, the manager and the libraries.
    bool prepareWholeStart()
    {
        InstallTree &tree = m_fixture->tree();
        for (const char *program : {"OrvantaUpdater", "OrvMultiPlayer"}) {
            if (!tree.addProgram(QLatin1String(program)))
                return false;
        }
        for (const char *library : {"libOpenglRender.so", "libDLLHelper.so"}) {
            if (!InstallTree::copyFile(InstallTree::stagedPlayerDir() + QLatin1Char('/') +
                                           QLatin1String(library),
                                       tree.playerDir() + QLatin1Char('/') + QLatin1String(library)))
                return false;
        }
        return true;
    }
    QString keyMaps(const QString &vm) const
    {
        return m_fixture->dataFolder() + QStringLiteral("/keyMap/") + vm;
    }
    QString journalEntry(const QString &vm) const
    {
        return m_fixture->tree().localAppDataDir() + QStringLiteral("/OrvMultiPlayer/journal/") + vm +
               QStringLiteral(".json");
    }

    std::unique_ptr<ManagerFixture> m_fixture;
    QString m_backup;
};

void TestInstanceOwner::init()
{
    m_fixture = std::make_unique<ManagerFixture>();
    QVERIFY(m_fixture->tree().addProgram(QStringLiteral("Orvanta")));
    // The notice a refused start shows is recorded, not drawn.
    QVERIFY(m_fixture->tree().addRecorder(QStringLiteral("OrvCrashNotice"), m_fixture->tree().playerDir()));
    QVERIFY(makeKeptInstance(m_fixture.get(), &m_backup));
}

void TestInstanceOwner::cleanup()
{
    m_fixture.reset();
}

void TestInstanceOwner::emulatorStartDuringOpenActionIsRefused_data()
{
    QTest::addColumn<QString>("action"); // the manager's action, or "garbage"/"empty" for an entry written
                                         // by hand
    QTest::addColumn<QString>("step");   // the journal step the manager stops at
    QTest::addColumn<bool>("killed");    // the manager is killed there (else it stays, paused)
    QTest::addColumn<QString>("words");  // the action as the message names it
    QTest::newRow("restore cut off at the import") << "restore"
                                                   << "import" << true << "restoring";
    QTest::newRow("restore cut off at the set-aside") << "restore"
                                                      << "set-aside" << true << "restoring";
    QTest::newRow("restore running, at the import") << "restore"
                                                    << "import" << false << "restoring";
    QTest::newRow("delete cut off") << "delete"
                                    << "delete" << true << "deleting";
    QTest::newRow("delete running") << "delete"
                                    << "delete" << false << "deleting";
    QTest::newRow("unreadable entry") << "garbage"
                                      << "" << true << "an action";
    QTest::newRow("empty entry") << "empty"
                                 << "" << true << "an action";
}

void TestInstanceOwner::emulatorStartDuringOpenActionIsRefused()
{
    QFETCH(QString, action);
    QFETCH(QString, step);
    QFETCH(bool, killed);
    QFETCH(QString, words);

    std::unique_ptr<ActionRun> manager;
    if (action == QLatin1String("garbage") || action == QLatin1String("empty")) {
        QVERIFY(writeAll(journalEntry(QLatin1String(kVm)), action == QLatin1String("garbage")
                                                               ? QByteArray("{\"vm\":\"Orv\x01")
                                                               : QByteArray()));
    } else {
        QStringList args{action};
        if (action == QLatin1String("restore"))
            args << m_backup << QLatin1String(kVm) << QStringLiteral("Keep");
        else
            args << QLatin1String(kVm) << QStringLiteral("Keep");
        manager = std::make_unique<ActionRun>(args, action + QLatin1Char(':') + step);
        QVERIFY(manager->waitForPause());
        if (killed)
            manager->killHard();
    }
    QVERIFY(QFileInfo::exists(journalEntry(QLatin1String(kVm))));

    const QMap<QString, QByteArray> before = m_fixture->snapshot();
    const QMap<QString, QByteArray> machinesBefore = folderSums(m_fixture->machineFolder());
    m_fixture->clearCalls();

    // The start of the instance, as its desktop shortcut makes it.
    ProgramRun emulator(m_fixture->tree(), QStringLiteral("Orvanta"),
                        {QStringLiteral("-vm=") + QLatin1String(kVm), QStringLiteral("-title=Keep")});
    const int code = emulator.run(TestWaits::ms(30000));
    const QString output = emulator.output();
    if (emulator.isRunning())
        emulator.killHard();
    QVERIFY2(code == 1, qPrintable(output.right(2000)));
    const QString message = QStringLiteral("The instance manager has not finished %1 on this instance; open "
                                           "the instance manager to finish it.")
                                .arg(words);
    QVERIFY2(output.contains(message), qPrintable(output.right(2000)));
    // The user is told in a notice window of its own.
    QVERIFY(waitUntil(
        [this] { return m_fixture->tree().calls(QStringLiteral("OrvCrashNotice")).size() == 1; }, 10000));
    QCOMPARE(m_fixture->tree().calls(QStringLiteral("OrvCrashNotice")).first(),
             (QStringList{QStringLiteral("-vm=Orvanta_1"), QStringLiteral("-refused=") + message}));

    // Nothing was made, registered or moved: no tool call that changes anything, every file and folder
    // as it was.
    QList<QStringList> changing = m_fixture->modifyingCalls();
    QString changingText;
    for (const QStringList &call : changing)
        changingText += call.join(QLatin1Char(' ')) + QLatin1Char('\n');
    QVERIFY2(changing.isEmpty(), qPrintable(changingText));
    QCOMPARE(folderSums(m_fixture->machineFolder()), machinesBefore);
    QCOMPARE(m_fixture->snapshot(), before);

    if (manager && !killed) {
        // The manager goes with kill -9: its lock goes with it.
        QVERIFY(InstanceLock::isHeld(QLatin1String(kVm)));
        manager->killHard();
    }
    QVERIFY(!InstanceLock::isHeld(QLatin1String(kVm)));
}

void TestInstanceOwner::managerRefusesWhileEmulatorRuns_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("removed"); // the lock files removed while the emulator runs
    QTest::newRow("restore") << "restore"
                             << "none";
    QTest::newRow("delete") << "delete"
                            << "none";
    // A clean-up of the runtime and temporary folders (or the end of a session) takes the runtime
    // folder's lock files away under the running emulator.
    QTest::newRow("restore, runtime locks removed") << "restore"
                                                    << "runtime";
    QTest::newRow("delete, runtime locks removed") << "delete"
                                                   << "runtime";
    // Every lock file, the one beside the journal too: the emulator still holds the removed file.
    QTest::newRow("restore, every lock removed") << "restore"
                                                 << "all";
    QTest::newRow("delete, every lock removed") << "delete"
                                                << "all";
    // Every lock file removed and an empty one put in its place: the file the manager finds is no
    // removed one, yet the emulator holds the lock of the file that was there.
    QTest::newRow("restore, every lock replaced") << "restore"
                                                  << "replaced";
    QTest::newRow("delete, every lock replaced") << "delete"
                                                 << "replaced";
    // Every lock file renamed beside itself: the emulator holds the very file still, under another name.
    QTest::newRow("restore, every lock renamed") << "restore"
                                                 << "renamed";
    QTest::newRow("delete, every lock renamed") << "delete"
                                                << "renamed";
}

void TestInstanceOwner::managerRefusesWhileEmulatorRuns()
{
    QFETCH(QString, action);
    QFETCH(QString, removed);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("the emulator's start-up needs an X display");
    InstallTree &tree = m_fixture->tree();
    QVERIFY(prepareWholeStart());

    ProgramRun emulator(tree, QStringLiteral("Orvanta"),
                        {QStringLiteral("-vm=") + QLatin1String(kVm), QStringLiteral("-title=Keep")});
    QVERIFY(emulator.start());
    QVERIFY2(waitUntil(
                 [] {
                     return InstanceLock::isHeld(QLatin1String(kVm)) &&
                            InstanceLifecycle::OwnerLock::isHeld(QLatin1String(kVm));
                 },
                 30000),
             qPrintable(emulator.output()));
    if (removed != QLatin1String("none")) {
        const TakenAway how = removed == QLatin1String("replaced")  ? TakenAway::Replaced
                              : removed == QLatin1String("renamed") ? TakenAway::Renamed
                                                                    : TakenAway::Removed;
        int count = removeLockFiles(tree.xdgRuntimeDir(), how) + removeLockFiles(QDir::tempPath(), how);
        QVERIFY(count > 0);
        QVERIFY(!InstanceLock::isHeld(QLatin1String(kVm)));
        if (removed != QLatin1String("runtime")) {
            count = removeLockFiles(tree.localAppDataDir() + QStringLiteral("/OrvMultiPlayer/locks"), how);
            QVERIFY(count > 0);
            QVERIFY(!InstanceLifecycle::OwnerLock::isHeld(QLatin1String(kVm)));
        }
    }
    const QMap<QString, QByteArray> disksBefore = diskSums(m_fixture->machineFolder());
    QVERIFY(!disksBefore.isEmpty());
    // The instance's key maps, which the emulator does not write at rest: the same bytes afterwards.
    QVERIFY(writeAll(keyMaps(QLatin1String(kVm)) + QStringLiteral("/com.game.keep.json"), "map of one"));
    const QMap<QString, QByteArray> keyMapsBefore = folderSums(keyMaps(QLatin1String(kVm)));
    const QString settings = m_fixture->dataFolder() + QStringLiteral("/Orvanta_1.ini");
    QVERIFY(QFileInfo::exists(settings));
    // The emulator writes its own settings file and database while it runs: they must stay, the machine
    // must stay the same one, with its disk's bytes.
    const QString database = m_fixture->dataFolder() + QStringLiteral("/Orvanta_1_DB.db");
    QString listed;
    QVERIFY(m_fixture->tool({"list", "vms"}, &listed));
    const QString machineLine =
        listed.split(QLatin1Char('\n')).filter(QStringLiteral("\"Orvanta_1\"")).value(0);
    QVERIFY(!machineLine.isEmpty());

    QStringList args{action};
    if (action == QLatin1String("restore"))
        args << m_backup << QLatin1String(kVm) << QStringLiteral("Keep");
    else
        args << QLatin1String(kVm) << QStringLiteral("Keep");
    {
        ActionRun manager(args);
        const QString output = manager.finish();
        QVERIFY2(output.contains(QStringLiteral("result %1").arg(int(VBoxTool::DeleteFailed))),
                 qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("Orvanta_1 is held by its emulator")), qPrintable(output));
    }
    QVERIFY2(emulator.isRunning(), qPrintable(emulator.output().right(2000)));

    // The instance is the user's as it was: its disk, database, registration; nothing set aside, no
    // journal entry left.
    QCOMPARE(m_fixture->dataDisk(QLatin1String(kVm)), QByteArray("current data"));
    QCOMPARE(diskSums(m_fixture->machineFolder()), disksBefore);
    QCOMPARE(folderSums(keyMaps(QLatin1String(kVm))), keyMapsBefore);
    QVERIFY(QFileInfo::exists(database));
    QVERIFY(QFileInfo::exists(settings));
    QVERIFY(m_fixture->tool({"list", "vms"}, &listed));
    QCOMPARE(listed.split(QLatin1Char('\n')).filter(QStringLiteral("\"Orvanta_1\"")),
             QStringList{machineLine});
    for (const QString &folder :
         QDir(m_fixture->machineFolder()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        QVERIFY2(!folder.startsWith(QLatin1Char('.')), qPrintable(folder));
    QVERIFY(!QFileInfo::exists(journalEntry(QLatin1String(kVm))));

    // kill -9 of the emulator: the instance is free at once, and the action goes through.
    emulator.killHard();
    QVERIFY(!InstanceLock::isHeld(QLatin1String(kVm)));
    QVERIFY(!InstanceLifecycle::OwnerLock::isHeld(QLatin1String(kVm)));
    {
        ActionRun manager(args);
        const QString output = manager.finish();
        QVERIFY2(output.contains(QStringLiteral("result 1")), qPrintable(output));
    }
    if (action == QLatin1String("restore"))
        QCOMPARE(m_fixture->dataDisk(QLatin1String(kVm)), QByteArray("backup data"));
    else
        QVERIFY(!QFileInfo::exists(m_fixture->machineFolder() + QStringLiteral("/Orvanta_1")));
}

void TestInstanceOwner::newInstanceHasNoKeyMapsOfDeletedOne_data()
{
    QTest::addColumn<QString>("how"); // how the earlier Orvanta_2 went
    QTest::newRow("deleted") << "deleted";
    QTest::newRow("deleted by the recovery after kill -9") << "recovered";
    QTest::newRow("key maps left at a free name") << "left";
}

void TestInstanceOwner::newInstanceHasNoKeyMapsOfDeletedOne()
{
    QFETCH(QString, how);
    VBoxTool &tool = VBoxTool::instance();
    const QString second = QStringLiteral("Orvanta_2");
    if (how != QLatin1String("left"))
        QCOMPARE(tool.clone(QStringLiteral("OrvantaBase"), QStringLiteral("Second")), 1);
    QVERIFY(writeAll(keyMaps(second) + QStringLiteral("/com.game.old.json"), "map of the old one"));
    QVERIFY(writeAll(keyMaps(second) + QStringLiteral("/setting.ini"), "[old]\nopacity=3\n"));
    QVERIFY(writeAll(keyMaps(QLatin1String(kVm)) + QStringLiteral("/com.game.keep.json"), "map of one"));

    if (how == QLatin1String("deleted")) {
        ActionRun manager({QStringLiteral("delete"), second, QStringLiteral("Second")});
        const QString output = manager.finish();
        QVERIFY2(output.contains(QStringLiteral("result 1")), qPrintable(output));
    } else if (how == QLatin1String("recovered")) {
        // Killed once the tool had deleted the machine: the next start finishes the delete.
        ActionRun manager({QStringLiteral("delete"), second, QStringLiteral("Second")},
                          QStringLiteral("delete:delete"));
        QVERIFY(manager.waitForPause());
        QVERIFY(m_fixture->tool({"unregistervm", second, "--delete"}));
        manager.killHard();
        QCOMPARE(InstanceActions::instance().pendingInstances(), QStringList{second});
        QCOMPARE(InstanceActions::instance().recover(), 1);
        QVERIFY2(!QFileInfo::exists(keyMaps(second)), "the recovered delete left the key maps");
    }
    if (how != QLatin1String("left"))
        QVERIFY(!QFileInfo::exists(m_fixture->machineFolder() + QLatin1Char('/') + second));

    // The next new instance takes the free name and starts without the old one's key maps.
    QCOMPARE(tool.refreshVms(nullptr), 1);
    QString made;
    QCOMPARE(tool.clone(QStringLiteral("OrvantaBase"), QStringLiteral("New"), &made), 1);
    QCOMPARE(made, second);
    QVERIFY(!QFileInfo::exists(keyMaps(second) + QStringLiteral("/com.game.old.json")));
    QVERIFY(!QFileInfo::exists(keyMaps(second) + QStringLiteral("/setting.ini")));
    // The other instance's key maps stay.
    QCOMPARE(readAll(keyMaps(QLatin1String(kVm)) + QStringLiteral("/com.game.keep.json")),
             QByteArray("map of one"));
}

void TestInstanceOwner::renameDoesNotKeepTheEmulatorFromStarting()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("the emulator's start-up needs an X display");
    QVERIFY(prepareWholeStart());
    // The manager renames the instance and is cut off with the rename written down.
    ActionRun manager({QStringLiteral("rename"), QStringLiteral("Renamed"), QStringLiteral("Keep")},
                      QStringLiteral("rename:list"));
    QVERIFY(manager.waitForPause());
    QVERIFY(QFileInfo::exists(journalEntry(QLatin1String(kVm))));

    // The emulator starts meanwhile: it waits for the manager, never refuses on account of a rename, and
    // goes on once the manager is gone.
    ProgramRun emulator(m_fixture->tree(), QStringLiteral("Orvanta"),
                        {QStringLiteral("-vm=") + QLatin1String(kVm), QStringLiteral("-title=Keep")});
    QVERIFY(emulator.start());
    QVERIFY2(emulator.waitForOutput(QStringLiteral("starting once"), 30000) || !emulator.isRunning(),
             qPrintable(emulator.output().right(2000)));
    QVERIFY2(emulator.isRunning(), qPrintable(emulator.output().right(2000)));
    manager.killHard();
    QVERIFY2(waitUntil(
                 [] {
                     return InstanceLifecycle::OwnerLock::isHeld(QLatin1String(kVm)) &&
                            InstanceLock::isHeld(QLatin1String(kVm));
                 },
                 60000),
             qPrintable(emulator.output().right(2000)));
    QVERIFY2(emulator.isRunning(), qPrintable(emulator.output().right(2000)));
    QVERIFY2(!emulator.output().contains(QStringLiteral("has not finished")),
             qPrintable(emulator.output().right(2000)));
    // The instance is the one it was, with its own disk.
    QCOMPARE(m_fixture->dataDisk(QLatin1String(kVm)), QByteArray("current data"));
    emulator.killHard();
}

void TestInstanceOwner::startWaitingBehindADeleteMakesNothing()
{
    // The delete takes the instance and then asks the tool what is registered: that answer waits for the
    // test, and the delete holds the instance, before anything is written down, until it comes. (The
    // first listing is the manager's own at its start.)
    const QString go = m_fixture->tree().root() + QStringLiteral("/go");
    m_fixture->setFaults({QJsonObject{{"match", "list vms"}, {"times", 1}, {"pass", true}},
                          QJsonObject{{"match", "list vms"}, {"waitFor", go}, {"pass", true}}});
    ActionRun manager({QStringLiteral("delete"), QLatin1String(kVm), QStringLiteral("Keep")});
    QVERIFY(waitUntil([] { return InstanceLock::isHeld(QLatin1String(kVm)); }, 60000));

    // The emulator starts then, and waits for the instance.
    ProgramRun emulator(m_fixture->tree(), QStringLiteral("Orvanta"),
                        {QStringLiteral("-vm=") + QLatin1String(kVm), QStringLiteral("-title=Keep")});
    QVERIFY(emulator.start());
    QVERIFY2(emulator.waitForOutput(QStringLiteral("starting once"), 30000),
             qPrintable(emulator.output().right(2000)));
    QVERIFY(writeAll(go, "go"));
    const QString result = manager.finish();
    QVERIFY2(result.contains(QStringLiteral("result 1")), qPrintable(result));
    m_fixture->setFaults({});

    // The start that waited finds the instance gone and says so; nothing of that name is made.
    QVERIFY2(emulator.waitForFinished(60000), qPrintable(emulator.output().right(2000)));
    const QString output = emulator.output();
    QVERIFY2(emulator.exitCode() == 1, qPrintable(output.right(2000)));
    QVERIFY2(
        output.contains(QStringLiteral("The instance Orvanta_1 was deleted while this start waited for it; "
                                       "nothing was made.")),
        qPrintable(output.right(2000)));
    QString listed;
    QVERIFY(m_fixture->tool({"list", "vms"}, &listed));
    QVERIFY2(!listed.contains(QStringLiteral("\"Orvanta_1\"")), qPrintable(listed));
    QVERIFY(!QFileInfo::exists(m_fixture->machineFolder() + QStringLiteral("/Orvanta_1")));
    QVERIFY(!QFileInfo::exists(m_fixture->dataFolder() + QStringLiteral("/Orvanta_1.ini")));
    QVERIFY(!QFileInfo::exists(m_fixture->dataFolder() + QStringLiteral("/Orvanta_1_DB.db")));
}

QTEST_MAIN(TestInstanceOwner)
#include "tst_instanceowner.moc"

// The instance's owner lock against what happens around it, with the real emulator and the manager's
// actions (run in mp-action, a process of its own) on the simulated VirtualBox tool: a start that waited
// for the lock while the instance was deleted makes nothing, and a locks path that cannot be used is named
// as such by both programs, with nothing changed. Data is compared by content.

#include "actionrun.h"
#include "installtree.h"
#include "instancelifecycle.h"
#include "managertestsupport.h"
#include "managervboxtool.h"
#include "mpfixture.h"
#include "programrun.h"
#include "testwaits.h"

#include <QDir>
#include <QtTest>

using namespace OrvMulti;

namespace {
const char *const kVm = "Orvanta_1";
} // namespace

class TestInstanceLocks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startWaitingOnTheOwnerLockBehindADeleteMakesNothing();
    void unusableLockFolderIsNamed_data();
    void unusableLockFolderIsNamed();

private:
    QString keyMaps(const QString &vm) const
    {
        return m_fixture->dataFolder() + QStringLiteral("/keyMap/") + vm;
    }
    // The fixture's snapshot without the programs' own daily logs, which every run writes to.
    QMap<QString, QByteArray> dataSnapshot() const
    {
        QMap<QString, QByteArray> files = m_fixture->snapshot();
        for (auto it = files.begin(); it != files.end();)
            it = it.key().contains(QLatin1String("/OrvMultiPlayer/log/")) ? files.erase(it) : std::next(it);
        return files;
    }

    std::unique_ptr<ManagerFixture> m_fixture;
    QString m_backup;
};

void TestInstanceLocks::init()
{
    m_fixture = std::make_unique<ManagerFixture>();
    QVERIFY(m_fixture->tree().addProgram(QStringLiteral("Orvanta")));
    // The notice a refused start shows is recorded, not drawn.
    QVERIFY(m_fixture->tree().addRecorder(QStringLiteral("OrvCrashNotice"), m_fixture->tree().playerDir()));
    QVERIFY(makeKeptInstance(m_fixture.get(), &m_backup));
}

void TestInstanceLocks::cleanup()
{
    m_fixture.reset();
}

void TestInstanceLocks::startWaitingOnTheOwnerLockBehindADeleteMakesNothing()
{
    // The instance's owner lock beside the journal is held, as a manager started with another runtime
    // folder holds it while it deletes the instance: the emulator gets the machine's runtime lock, and
    // waits (up to three seconds) for the owner lock.
    InstanceLifecycle::OwnerLock held(QLatin1String(kVm), InstanceLifecycle::OwnerLock::Holder::Emulator);
    QVERIFY(held.tryLock());
    m_fixture->clearCalls();
    ProgramRun emulator(m_fixture->tree(), QStringLiteral("Orvanta"),
                        {QStringLiteral("-vm=") + QLatin1String(kVm), QStringLiteral("-title=Keep")});
    QVERIFY(emulator.start());
    QVERIFY2(emulator.waitForOutput(QStringLiteral("is held by another program; waiting"), 30000),
             qPrintable(emulator.output().right(2000)));
    // The instance goes meanwhile, as a delete takes it: its own files and its machine's folder.
    QVERIFY(InstanceLifecycle::removeUserFiles(
        InstanceLifecycle::filesOf(QLatin1String(kVm), m_fixture->machineFolder(), m_fixture->dataFolder())));
    QVERIFY(QDir(m_fixture->machineFolder() + QStringLiteral("/Orvanta_1")).removeRecursively());
    const QMap<QString, QByteArray> before = dataSnapshot();
    held.unlock();

    // The start that waited finds the instance gone and says so; nothing of that name is made.
    QVERIFY2(emulator.waitForFinished(60000), qPrintable(emulator.output().right(2000)));
    const QString output = emulator.output();
    QVERIFY2(emulator.exitCode() == 1, qPrintable(output.right(2000)));
    QVERIFY2(
        output.contains(QStringLiteral("The instance Orvanta_1 was deleted while this start waited for it; "
                                       "nothing was made.")),
        qPrintable(output.right(2000)));
    QCOMPARE(dataSnapshot(), before);
    QVERIFY(m_fixture->modifyingCalls().isEmpty());
    QVERIFY(!QFileInfo::exists(m_fixture->machineFolder() + QStringLiteral("/Orvanta_1")));
    QVERIFY(!QFileInfo::exists(m_fixture->dataFolder() + QStringLiteral("/Orvanta_1.ini")));
    QVERIFY(!QFileInfo::exists(m_fixture->dataFolder() + QStringLiteral("/Orvanta_1_DB.db")));
    QVERIFY(!QFileInfo::exists(keyMaps(QLatin1String(kVm))));
}

void TestInstanceLocks::unusableLockFolderIsNamed_data()
{
    QTest::addColumn<QString>("kind"); // what stands at the locks path
    QTest::newRow("a plain file") << "file";
    QTest::newRow("a link to nothing") << "dangling link";
}

void TestInstanceLocks::unusableLockFolderIsNamed()
{
    QFETCH(QString, kind);
    const QString locks = m_fixture->tree().localAppDataDir() + QStringLiteral("/OrvMultiPlayer/locks");
    QVERIFY(QDir(locks).removeRecursively());
    if (kind == QLatin1String("file"))
        QVERIFY(writeAll(locks, "not a folder"));
    else
        QVERIFY(QFile::link(m_fixture->tree().root() + QStringLiteral("/nowhere/locks"), locks));
    const QMap<QString, QByteArray> before = dataSnapshot();
    const QMap<QString, QByteArray> machinesBefore = folderSums(m_fixture->machineFolder());
    m_fixture->clearCalls();

    // The emulator says that the locks cannot be used, and where, not that another program holds the
    // instance; it ends at once, without waiting.
    ProgramRun emulator(m_fixture->tree(), QStringLiteral("Orvanta"),
                        {QStringLiteral("-vm=") + QLatin1String(kVm), QStringLiteral("-title=Keep")});
    const int code = emulator.run(TestWaits::ms(30000));
    QString output = emulator.output();
    QVERIFY2(code == 1, qPrintable(output.right(2000)));
    QVERIFY2(output.contains(QStringLiteral("The instance locks cannot be used: the lock folder ") + locks),
             qPrintable(output.right(2000)));
    QVERIFY2(!output.contains(QStringLiteral("Another program")), qPrintable(output.right(2000)));
    QVERIFY2(!output.contains(QStringLiteral("waiting")), qPrintable(output.right(2000)));
    QVERIFY(m_fixture->modifyingCalls().isEmpty());

    // The manager's delete and restore say the same and change nothing.
    for (const QStringList &args :
         {QStringList{QStringLiteral("delete"), QLatin1String(kVm), QStringLiteral("Keep")},
          QStringList{QStringLiteral("restore"), m_backup, QLatin1String(kVm), QStringLiteral("Keep")}}) {
        ActionRun manager(args);
        output = manager.finish();
        QVERIFY2(output.contains(QStringLiteral("result %1").arg(int(VBoxTool::DeleteFailed))),
                 qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("error The instance locks cannot be used: the lock folder ") +
                                 locks),
                 qPrintable(output));
        QVERIFY2(!output.contains(QStringLiteral("is running")), qPrintable(output));
    }
    QCOMPARE(folderSums(m_fixture->machineFolder()), machinesBefore);
    QCOMPARE(dataSnapshot(), before);
    QCOMPARE(m_fixture->dataDisk(QLatin1String(kVm)), QByteArray("current data"));
}

QTEST_MAIN(TestInstanceLocks)
#include "tst_instancelocks.moc"

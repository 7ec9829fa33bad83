// The owner lock and the journal store as one process sees them: the threads of one process share an
// instance's lock and never refuse each other, a lock file removed under its holder is made afresh, and a
// journal entry is replaced only by one that is whole on the disk.

#include "instancejournal.h"
#include "instancelifecycle.h"
#include "instancelock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>
#include <unistd.h>
#include <vector>

class TestInstanceLifecycle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void threadsOfOneProcessShareTheLock();
    void lockIsTakenAgainOnAFileRemovedUnderIt();
    void journalEntryIsReplacedOnlyWhole_data();
    void journalEntryIsReplacedOnlyWhole();

private:
    QTemporaryDir m_root;
};

void TestInstanceLifecycle::initTestCase()
{
    QVERIFY(m_root.isValid());
    QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("run"))));
    QVERIFY(QFile::setPermissions(m_root.filePath(QStringLiteral("run")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("LOCALAPPDATA", QFile::encodeName(m_root.filePath(QStringLiteral("local"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_root.filePath(QStringLiteral("run"))));
}

void TestInstanceLifecycle::threadsOfOneProcessShareTheLock()
{
    // Threads of the manager (a row's busy mark, the action it runs, the list's recovery) take the same
    // instance's lock at the same moments: each take is granted, none refuses another of the process.
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::atomic<int> refused{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            while (!go.load())
                std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round) {
                InstanceLifecycle::OwnerLock lock(QStringLiteral("Orvanta_4"));
                if (!lock.tryLock())
                    ++refused;
            }
        });
    }
    go = true;
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(refused.load(), 0);
    QVERIFY(!InstanceLifecycle::OwnerLock::isHeld(QStringLiteral("Orvanta_4")));
}

void TestInstanceLifecycle::lockIsTakenAgainOnAFileRemovedUnderIt()
{
    const QString folder = InstanceLifecycle::lockFolder();
    InstanceLock first(QStringLiteral("Orvanta_5"), folder);
    QVERIFY(first.tryLock());
    QVERIFY(InstanceLock::isHeld(QStringLiteral("Orvanta_5"), folder));
    // Someone removes the file: the next taker makes a new one, and that one is the lock from then on.
    QVERIFY(QFile::remove(first.filePath()));
    QVERIFY(!InstanceLock::isHeld(QStringLiteral("Orvanta_5"), folder));
    InstanceLock second(QStringLiteral("Orvanta_5"), folder);
    QVERIFY(second.tryLock());
    QVERIFY(QFileInfo::exists(second.filePath()));
    QVERIFY(InstanceLock::isHeld(QStringLiteral("Orvanta_5"), folder));
    InstanceLock third(QStringLiteral("Orvanta_5"), folder);
    QVERIFY(!third.tryLock());
    // Within one process nobody else holds the removed file: the holder itself is never its own sign.
    QVERIFY(second.holdersOfRemovedFile().isEmpty());
}

void TestInstanceLifecycle::journalEntryIsReplacedOnlyWhole_data()
{
    QTest::addColumn<QString>("obstacle"); // what keeps the new entry from the disk
    QTest::addColumn<QString>("reason");   // the words of the failure
    QTest::newRow("nothing") << ""
                             << "";
    QTest::newRow("folder read-only") << "read-only"
                                      << "Permission denied";
}

void TestInstanceLifecycle::journalEntryIsReplacedOnlyWhole()
{
    QFETCH(QString, obstacle);
    QFETCH(QString, reason);
    const QString vm = QStringLiteral("Orvanta_6");
    const QJsonObject first{{"vm", vm}, {"action", "restore"}, {"step", "unregister"}};
    QString error;
    QVERIFY2(InstanceJournal::write(first, &error), qPrintable(error));
    QCOMPARE(InstanceJournal::read(vm).fields, first);

    const QString folder = InstanceJournal::folder();
    if (obstacle == QLatin1String("read-only") && ::geteuid() == 0)
        QSKIP("the superuser writes into a read-only folder");
    if (obstacle == QLatin1String("read-only"))
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QJsonObject next{{"vm", vm}, {"action", "restore"}, {"step", "import"}};
    const bool written = InstanceJournal::write(next, &error);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (reason.isEmpty()) {
        QVERIFY2(written, qPrintable(error));
        QCOMPARE(InstanceJournal::read(vm).fields, next);
    } else {
        QVERIFY(!written);
        QVERIFY2(error.contains(reason), qPrintable(error));
        // The old entry is as it was; nothing half written is left beside it.
        QCOMPARE(InstanceJournal::read(vm).fields, first);
    }
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{vm + QStringLiteral(".json")});
    QVERIFY(InstanceJournal::remove(vm));
    QVERIFY(!InstanceJournal::exists(vm));
}

QTEST_MAIN(TestInstanceLifecycle)
#include "tst_instancelifecycle.moc"

// Quitting the emulator during and after its start-up, run as the real program in a temporary install
// tree against the simulated VirtualBox tool: no later start announced, the machine powered off, the
// position, clean-up and run time recorded.

#include "startuptestbase.h"
#include "testwaits.h"

class TestStartup : public StartupTestBase
{
    Q_OBJECT

public:
    // Tool time-outs of six seconds: a machine start waits for its guest, which takes more than a second
    // on a busy machine.
    TestStartup() { m_timeoutScale = 0.05; }

private slots:
    void quitDuringTheFirstToolCallPublishesNoLaterStart();
    void quitDuringMachineStartLeavesItPoweredOff();
    void quitSavesPositionCleansAndReportsRunTime();
};

void TestStartup::quitDuringTheFirstToolCallPublishesNoLaterStart()
{
    // The first tool call (the list read before the start is announced) is slow; the user quits during it.
    // Slow enough that the quit, a second start of the program, arrives within it on a busy machine, and
    // well inside the tool's time-out (30 s here), so that the call ends by itself and is not retried.
    m_tree->setEnv(QStringLiteral("ORV_TIMEOUT_SCALE"), QString::fromLatin1(TestWaits::timeoutScale(0.25)));
    writeFaults(R"([{"match": "list vms", "sleep": 10, "pass": true, "times": 1}])");
    auto emulator = startEmulator();
    QVERIFY(emulator);
    QVERIFY(waitUntil([&] { return toolCalls().contains(QStringList{"list", "vms"}); }, 20000));
    ProgramRun stop(*m_tree, QStringLiteral("Orvanta"),
                    {QStringLiteral("-vm=") + kVm, QStringLiteral("-stop")});
    QCOMPARE(stop.run(), 0);
    QVERIFY(emulator->waitForFinished(40000)); // the slow call may run to its end first
    QCOMPARE(emulator->exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(statusWords().contains("STOP"), TestWaits::ms(5000));
    // EXITING came before the worker got to announce its start: STARTING never follows it.
    QVERIFY2(!statusWords().contains("STARTING"), qPrintable(statusWords().join(' ')));
    QVERIFY(statusWords().contains("EXITING"));
}

void TestStartup::quitDuringMachineStartLeavesItPoweredOff()
{
    QVERIFY(m_tree->addGuestImage());
    // The start takes a while (long enough that the quit, a second start of the program, arrives within it
    // on a busy machine; well below the scaled time-out, thirty seconds here) and then succeeds.
    m_tree->setEnv(QStringLiteral("ORV_TIMEOUT_SCALE"), QString::fromLatin1(TestWaits::timeoutScale(0.25)));
    writeFaults(R"([{"match": "startvm * --type headless", "sleep": 5, "pass": true}])");
    auto emulator = startEmulator();
    QVERIFY(emulator);
    QVERIFY(
        emulator->waitForText(QStringLiteral("\"startvm\""), 60000) ||
        waitUntil([&] { return !toolCalls().isEmpty() && toolCalls().last().value(0) == "startvm"; }, 60000));

    ProgramRun stop(*m_tree, QStringLiteral("Orvanta"),
                    {QStringLiteral("-vm=") + kVm, QStringLiteral("-stop")});
    QCOMPARE(stop.run(), 0);
    QVERIFY(emulator->waitForFinished(30000));
    QCOMPARE(emulator->exitCode(), 0);
    if (!m_tree->logText().contains(QStringLiteral("Loading    : quit during the machine start")))
        qWarning().noquote() << m_tree->logText().right(3000);
    QVERIFY(m_tree->logText().contains(QStringLiteral("Loading    : quit during the machine start")));
    QVERIFY(!m_tree->logText().contains(QStringLiteral("Loading    : machine running")));
    QCOMPARE(vmState(), QStringLiteral("poweroff"));
    // The manager for STOP is started detached just before the end; it may record a moment later.
    QTRY_COMPARE_WITH_TIMEOUT(statusWords(), (QStringList{"STARTING", "EXITING", "STOP"}),
                              TestWaits::ms(5000));
}

void TestStartup::quitSavesPositionCleansAndReportsRunTime()
{
    WebStandIn web(m_tree->root() + QStringLiteral("/web"));
    QVERIFY(web.start());
    web.configure(*m_tree);
    QVERIFY(m_tree->addGuestImage());
    // The run's length as the test sees it: the program's own clock starts after the first and before
    // the second, and it reports at the quit, after the stop request went out and before it ends.
    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    auto emulator = startEmulator();
    QVERIFY(emulator);
    QVERIFY(emulator->waitForText(QStringLiteral("Loading    : machine running"), 60000));
    QElapsedTimer sinceRunning;
    sinceRunning.start();

    // What the game share holds when the user quits: plain files (one read-only) and a folder.
    const QString game = m_tree->installDir() + QStringLiteral("/share/") + kVm + QStringLiteral("/game");
    QVERIFY(QDir().mkpath(game + QStringLiteral("/keep")));
    for (const QString &name :
         {QStringLiteral("a.apk"), QStringLiteral("b.obb"), QStringLiteral("keep/c.txt")}) {
        QFile file(game + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    QVERIFY(QFile::setPermissions(game + QStringLiteral("/b.obb"), QFile::ReadOwner));

    ProgramRun stop(*m_tree, QStringLiteral("Orvanta"),
                    {QStringLiteral("-vm=") + kVm, QStringLiteral("-stop")});
    const qint64 shortestRunMs = sinceRunning.elapsed();
    QCOMPARE(stop.run(), 0);
    QVERIFY(emulator->waitForFinished(30000));
    const qint64 longestRunMs = sinceLaunch.elapsed();
    QCOMPARE(emulator->exitCode(), 0);

    // Plain files are gone, folders are left alone.
    QCOMPARE(QDir(game).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(QFile::exists(game + QStringLiteral("/keep/c.txt")));

    // The start-up window's position is saved (Android was never shown: "Pos" alone).
    QSettings settings(m_tree->appDataDir() + QStringLiteral("/Halvora/") + kVm + QStringLiteral(".ini"),
                       QSettings::IniFormat);
    const QByteArray pos = settings.value(QStringLiteral("StartUp/Pos")).toByteArray();
    QDataStream stream(pos);
    QPoint point;
    stream >> point;
    QCOMPARE(stream.status(), QDataStream::Ok);
    QVERIFY(!settings.contains(QStringLiteral("StartUp/VerticalHeight")));

    // The running time in whole minutes (0, unless a slow machine took a minute to start) goes out with
    // the quit's own upload.
    const QList<QJsonObject> reports = web.requests(QStringLiteral("report"));
    QVERIFY(!reports.isEmpty());
    QJsonObject runTime;
    for (const QJsonValue &event :
         reports.last().value("report").toObject().value("commonExEvents").toArray()) {
        if (event.toObject().value("eventKey").toInt() == 1004)
            runTime = event.toObject();
    }
    const QJsonArray maps = runTime.value("eventMaps").toArray();
    QCOMPARE(maps.size(), 1);
    QCOMPARE(maps.first().toObject().value("dataKey").toString(), QStringLiteral("time"));
    const QString minutes = maps.first().toObject().value("dataValue").toString();
    bool number = false;
    const qint64 reported = minutes.toLongLong(&number);
    QVERIFY2(number && reported >= shortestRunMs / 60000 && reported <= longestRunMs / 60000,
             qPrintable(QStringLiteral("\"%1\" minutes for a run of %2 to %3 ms")
                            .arg(minutes)
                            .arg(shortestRunMs)
                            .arg(longestRunMs)));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startupquit.moc"

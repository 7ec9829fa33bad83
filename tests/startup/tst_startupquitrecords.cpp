// The emulator's usage events when its instance database is damaged or held by another process, run as the
// real program in a temporary install tree against the simulated VirtualBox tool: the start-up's and the
// quit's events still reach the report server, each once.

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
    void databaseFaultsLoseNoEvent_data();
    void databaseFaultsLoseNoEvent();
};

void TestStartup::databaseFaultsLoseNoEvent_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("garbage file") << "garbage";
    QTest::newRow("DataReport of another layout") << "layout";
    QTest::newRow("locked longer than the busy time-out at start") << "locked";
    QTest::newRow("a folder in its place") << "folder";
}

void TestStartup::databaseFaultsLoseNoEvent()
{
    // The instance database is damaged or held by another process when the emulator starts: the
    // start-up's and the quit's events still reach the report server, each once.
    QFETCH(QString, fault);
    WebStandIn web(m_tree->root() + QStringLiteral("/web"));
    QVERIFY(web.start());
    web.configure(*m_tree);
    const QString file = m_tree->appDataDir() + QStringLiteral("/Halvora/") + kVm + QStringLiteral("_DB.db");
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    {
        QSqlDatabase peer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peer"));
        peer.setDatabaseName(file);
        QVERIFY(peer.open());
    }
    QSqlQuery peer(QSqlDatabase::database(QStringLiteral("peer")));
    if (fault == QLatin1String("garbage")) {
        QSqlDatabase::database(QStringLiteral("peer")).close();
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QByteArray(5000, '\x5a'));
    } else if (fault == QLatin1String("layout")) {
        QVERIFY(peer.exec(QStringLiteral("CREATE TABLE DataReport (id integer, note text)")));
    } else if (fault == QLatin1String("folder")) {
        QSqlDatabase::database(QStringLiteral("peer")).close();
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkpath(file + QStringLiteral("/keep")));
    } else {
        QVERIFY(peer.exec(QStringLiteral("CREATE TABLE Other (x integer)")));
        QVERIFY(peer.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    }

    QVERIFY(m_tree->addGuestImage());
    auto emulator = startEmulator();
    QVERIFY(emulator);
    if (fault == QLatin1String("locked")) {
        // Held past the first attempt to open it, then let go.
        QVERIFY(emulator->waitForText(QStringLiteral("SQLiteTool : connect error"), 30000));
        QVERIFY(peer.exec(QStringLiteral("ROLLBACK")));
    }
    peer = QSqlQuery();
    QSqlDatabase::database(QStringLiteral("peer")).close();
    QSqlDatabase::removeDatabase(QStringLiteral("peer"));
    QVERIFY(emulator->waitForText(QStringLiteral("Loading    : machine running"), 60000));
    ProgramRun stop(*m_tree, QStringLiteral("Orvanta"),
                    {QStringLiteral("-vm=") + kVm, QStringLiteral("-stop")});
    QCOMPARE(stop.run(), 0);
    QVERIFY(emulator->waitForFinished(30000));

    QList<int> keys;
    for (const QJsonObject &request : web.requests(QStringLiteral("report"))) {
        const QJsonObject report = request.value(QStringLiteral("report")).toObject();
        for (const char *field : {"commonEvents", "commonExEvents"}) {
            for (const QJsonValue &event : report.value(QLatin1String(field)).toArray())
                keys << event.toObject().value(QStringLiteral("eventKey")).toInt();
        }
    }
    QCOMPARE(keys.count(1000), 1); // the start-up's system information
    QCOMPARE(keys.count(1004), 1); // the quit's running time
    QCOMPARE(QFile::exists(file + QStringLiteral(".broken")), fault != QLatin1String("locked"));
    if (fault == QLatin1String("folder"))
        QVERIFY(QFileInfo::exists(file + QStringLiteral(".broken/keep")));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startupquitrecords.moc"

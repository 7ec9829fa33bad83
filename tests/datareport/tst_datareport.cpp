/*
 * Tests the local storage side of DataReportEngine: reported events are stored by pool threads as
 * rows of the SQLite table DataReport, and each test reads them back through a separate
 * connection, comparing the message bytes with a protobuf encoding built by hand. The slots depend
 * on their order: the first one runs while SQLiteTool is still closed and then opens it, and the
 * later ones use that open database. cleanup() waits for pending stores and empties the table
 * between tests. Log lines are caught by message handlers installed around the calls under test.
 */
#include "datareportdao.h"
#include "datareportengine.h"
#include "global.h"
#include "readonlyfiles.h"
#include "reportevents.h"
#include "sqlitetool.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

// Log lines of the code under test, from any thread.
static QStringList messages;
// One mutex guards both messages and warnings, since the handlers are called from pool threads as
// well as the test thread.
static QMutex messagesMutex;
static void collect(QtMsgType, const QMessageLogContext &, const QString &text)
{
    QMutexLocker locker(&messagesMutex);
    messages << text;
}
// Warning lines only, from any thread.
static QStringList warnings;
static void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    QMutexLocker locker(&messagesMutex);
    if (type == QtWarningMsg)
        warnings << text;
}
// Taking empties the list, so each test sees only the lines logged since the last take.
static QStringList takeMessages()
{
    QMutexLocker locker(&messagesMutex);
    QStringList taken = messages;
    messages.clear();
    return taken;
}

// Protobuf wire encoding written out by hand, so the stored bytes are checked against the schema's field
// numbers and types rather than against the generated code.
static QByteArray varint(quint64 value)
{
    // Seven bits per byte, low bits first, with the top bit marking that more follow: 300 gives
    // 0xAC 0x02 (0x2C with the continuation bit, then 300 >> 7 = 2). The do-while makes 0 encode
    // as a single 0x00 byte.
    QByteArray out;
    do {
        quint8 byte = value & 0x7F;
        value >>= 7;
        if (value)
            byte |= 0x80;
        out.append(char(byte));
    } while (value);
    return out;
}
static QByteArray lengthDelimited(int field, const QByteArray &bytes)
{
    // The tag is the field number shifted left by 3 with wire type 2: field 1 gives 0x0A, field 2
    // gives 0x12, field 3 gives 0x1A.
    return char(field << 3 | 2) + varint(quint64(bytes.size())) + bytes;
}
static QByteArray eventBytes(quint64 time, quint32 key)
{
    // Tags 0x08 and 0x10 are fields 1 and 2 with wire type 0 (varint). Event key 2011 encodes as
    // 0xDB 0x0F.
    return "\x08" + varint(time) + "\x10" + varint(key); // 1: timeStamp, 2: eventKey
}
static QByteArray eventExBytes(quint64 time, quint32 key, const QList<QPair<QByteArray, QByteArray>> &entries)
{
    // The event with data repeats the plain event's fields 1 and 2 and adds one nested entry per
    // pair.
    QByteArray out = eventBytes(time, key);
    for (const auto &entry : entries) // 3: eventMaps {1: dataKey, 2: dataValue}
        out += lengthDelimited(3, lengthDelimited(1, entry.first) + lengthDelimited(2, entry.second));
    return out;
}

// One table row as rows() reads it.
struct Row
{
    // 1 for a plain event, 2 for an event with data, as the tests below expect.
    int types;
    // Seconds since the epoch as text; the tests reuse it as the expected timeStamp.
    QString datatime;
    QByteArray message;
};

class TestDataReport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void closedDatabaseStoresNothing();
    void initStartsTheEngine();
    void eventWithoutData();
    void eventWithData_data();
    void eventWithData();
    void emptyMapStoresNothing();
    void eventsFromManyThreadsAtOnce();
    void sysMsgKeepsFirstValue();
    void daoReadsBackAndClears();
    void eventsThatCannotBeStoredAreWarned_data();
    void eventsThatCannotBeStoredAreWarned();

private:
    QList<Row> rows();
    int rowCount() { return rows().size(); }

    // Serves as APPDATA, so the database file is created inside this directory, which is removed
    // with the test object.
    QTemporaryDir m_appData;
    // Where the database file is expected; every row check reads this file.
    QString m_file;
};

void TestDataReport::initTestCase()
{
    // Must be set before anything opens the database; m_file assumes the file is named after
    // Global::vmName and lies in a folder under APPDATA.
    qputenv("APPDATA", m_appData.path().toUtf8());
    Global::vmName = QStringLiteral("Orvanta_7");
    m_file = m_appData.path() + QStringLiteral("/Halvora/Orvanta_7_DB.db");
    // Enough pool threads that stores really run side by side.
    QThreadPool::globalInstance()->setMaxThreadCount(8);
}

void TestDataReport::cleanup()
{
    // Waiting first keeps a late store from landing after the table is emptied. Resetting the
    // handler covers a test that failed before resetting it itself.
    QThreadPool::globalInstance()->waitForDone();
    qInstallMessageHandler(nullptr);
    if (QFile::exists(m_file)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cleaner"));
        db.setDatabaseName(m_file);
        db.open();
        // Rows are deleted rather than the file removed, so the engine's open connection keeps
        // working.
        QSqlQuery(db).exec(QStringLiteral("DELETE FROM DataReport"));
        db.close();
        // The handle is dropped before removeDatabase, which otherwise warns that the connection
        // is still in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("cleaner"));
    }
}

// The rows as another reader of the database file sees them.
QList<Row> TestDataReport::rows()
{
    // The inner block destroys db and query before the connection is removed below.
    QList<Row> result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peer"));
        db.setDatabaseName(m_file);
        if (db.open()) {
            QSqlQuery query(db);
            // Ordering by id gives insertion order.
            query.exec(QStringLiteral("SELECT types, datatime, message FROM DataReport ORDER BY id"));
            while (query.next()) {
                result.append(
                    {query.value(0).toInt(), query.value(1).toString(), query.value(2).toByteArray()});
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peer"));
    return result;
}

void TestDataReport::closedDatabaseStoresNothing()
{
    // This slot relies on running first, before any slot opens the database.
    QVERIFY(!SQLiteTool::instance().isOpen());
    qInstallMessageHandler(collect);
    DataReportEngine::report(ReportEvent::Screenshot);
    DataReportEngine::report(ReportEvent::StartUpInfo, QStringLiteral("index"), QStringLiteral("0"));
    DataReportEngine::reportSysMsg(ReportEvent::SystemInfo);
    // The stores run on the pool, so nothing can be checked before they finish.
    QThreadPool::globalInstance()->waitForDone();
    qInstallMessageHandler(nullptr);
    // The report functions say nothing (the engine's own creation line aside).
    QCOMPARE(takeMessages().filter(QStringLiteral("DataReport :")), QStringList());
    QVERIFY(!QFile::exists(m_file));
    DataReportDao dao;
    // With the database closed, the DAO neither adds nor finds rows.
    QVERIFY(!dao.add(1, 1, "x"));
    QVERIFY(dao.findAll().isEmpty());

    // Opening creates the file; every later slot depends on this connection.
    SQLiteTool::instance().connect();
    QVERIFY(SQLiteTool::instance().isOpen());
    QVERIFY(QFile::exists(m_file));
}

void TestDataReport::initStartsTheEngine()
{
    // The host's report code is not known yet: "systemVer" stays free for the start-up's own value.
    Global::subPlatform = 0;
    qInstallMessageHandler(collect);
    DataReportEngine::init();
    qInstallMessageHandler(nullptr);
    const QStringList lines = takeMessages();
    QVERIFY2(lines.contains(QStringLiteral("DataReportEngine : init ")), qPrintable(lines.join('\n')));
    QVERIFY(lines.contains(QStringLiteral("DataReportEngine : init ok")));
    QVERIFY(DataReportEngine::instance()->isStarted());
    // The network access waits for the first upload: the start-up does not build it (nor the
    // network configuration thread and plug-ins that come with it).
    QVERIFY(DataReportEngine::instance()->findChildren<QNetworkAccessManager *>().isEmpty());
    // Nothing has set "systemVer" yet; sysMsgKeepsFirstValue sets it later.
    QVERIFY(!DataReportEngine::sysMsgMap().contains(QStringLiteral("systemVer")));
}

void TestDataReport::eventWithoutData()
{
    // Snapshot of the connection names, compared at the end to show the storing thread left none
    // behind.
    const QStringList connections = QSqlDatabase::connectionNames();
    // before and after bracket the stored timestamp, whole seconds on both sides.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    DataReportEngine::report(ReportEvent::Screenshot);
    // QTRY_COMPARE polls, because the row is written asynchronously by a pool thread.
    QTRY_COMPARE(rowCount(), 1);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    const Row row = rows().first();
    QCOMPARE(row.types, 1);
    const qint64 time = row.datatime.toLongLong();
    QVERIFY(time >= before && time <= after);
    // Screenshot's key is 2011; the bytes must equal field 1 = time, field 2 = key and nothing
    // else.
    QCOMPARE(row.message.toHex(), eventBytes(quint64(time), 2011).toHex());
    // The pool's thread that stored it idles on without a connection to the database.
    QVERIFY(DataReportEngine::waitForPendingStores(10000));
    QCOMPARE(QSqlDatabase::connectionNames(), connections);
}

void TestDataReport::eventWithData_data()
{
    QTest::addColumn<int>("eventKey");
    QTest::addColumn<QVariantMap>("data");
    // Key=value pairs in stored order, split apart in eventWithData.
    QTest::addColumn<QByteArray>("entries"); // key=value pairs as stored, ";"-separated
    QTest::addColumn<QString>("logLine");    // the first debug line of the report (stream form, quoted)

    QTest::newRow("one pair") << 1000 << QVariantMap{{"index", "0"}} << QByteArray("index=0")
                              << QStringLiteral("DataReport : report map :  1000  mapValue :  \"0\"");
    QTest::newRow("empty value is kept")
        << 2007 << QVariantMap{{"source", ""}} << QByteArray("source=")
        << QStringLiteral("DataReport : report map :  2007  mapValue :  \"\"");
    // QMap iterates keys in sorted order, so clickState comes first both in the stored entries and
    // in the first log line.
    QTest::newRow("map in key order")
        << 1008 << QVariantMap{{"source", "3"}, {"initState", "0"}, {"endState", "1"}, {"clickState", "2"}}
        << QByteArray("clickState=2;endState=1;initState=0;source=3")
        << QStringLiteral("DataReport : report maps :  \"clickState\"  mapValue :  \"2\"");
    QTest::newRow("non-ASCII text") << 2500 << QVariantMap{{"source", "多开"}} << QByteArray("source=多开")
                                    << QStringLiteral(
                                           "DataReport : report map :  2500  mapValue :  \"多开\"");
}

void TestDataReport::eventWithData()
{
    QFETCH(int, eventKey);
    QFETCH(QVariantMap, data);
    QFETCH(QByteArray, entries);
    QFETCH(QString, logLine);

    qInstallMessageHandler(collect);
    // Single-entry maps use the key/value overload and the others the QMap overload, so both
    // overloads are exercised.
    if (data.size() == 1) {
        DataReportEngine::report(eventKey, data.firstKey(), data.first().toString());
    } else {
        QMap<QString, QString> maps;
        for (auto it = data.cbegin(); it != data.cend(); ++it)
            maps.insert(it.key(), it.value().toString());
        DataReportEngine::report(eventKey, maps);
    }
    qInstallMessageHandler(nullptr);
    // Only the report lines count; other lines of the engine may come before them.
    const QStringList reportLines = takeMessages().filter(QStringLiteral("DataReport : report"));
    QVERIFY(!reportLines.isEmpty());
    QCOMPARE(reportLines.first(), logLine);
    QTRY_COMPARE(rowCount(), 1);
    const Row row = rows().first();
    QCOMPARE(row.types, 2);
    QList<QPair<QByteArray, QByteArray>> expected;
    // Each entry splits at its first "=": "index=0" gives ("index", "0") and "source=" gives
    // ("source", ""), since mid past the end is empty.
    for (const QByteArray &entry : entries.split(';')) {
        const int eq = entry.indexOf('=');
        expected.append({entry.left(eq), entry.mid(eq + 1)});
    }
    // The stored datatime is used as the expected timestamp, because the exact second of the store
    // is not known in advance.
    QCOMPARE(row.message.toHex(),
             eventExBytes(row.datatime.toULongLong(), quint32(eventKey), expected).toHex());
}

void TestDataReport::emptyMapStoresNothing()
{
    // An empty map is dropped: after the pool finishes, no row exists.
    DataReportEngine::report(ReportEvent::ManagerListBuilt, QMap<QString, QString>());
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(rowCount(), 0);
}

void TestDataReport::eventsFromManyThreadsAtOnce()
{
    // Reports come from several threads at once and are stored by several pool threads at once; every
    // event must arrive as its own row.
    constexpr int kThreads = 8;
    // 8 threads times 40 events: 320 rows are expected.
    constexpr int kEach = 40;
    qInstallMessageHandler(collect);
    QList<QThread *> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders << QThread::create([t] {
            for (int i = 0; i < kEach; ++i) {
                // Odd i reports key 3000 + t with "n" = i; even i reports plain key 4000 + t * 100
                // + i, and since i < 100 no two threads share a key (t = 2, i = 38 gives 4238).
                if (i % 2)
                    DataReportEngine::report(3000 + t, QStringLiteral("n"), QString::number(i));
                else
                    DataReportEngine::report(4000 + t * 100 + i);
            }
        });
    }
    for (QThread *sender : senders)
        sender->start();
    for (QThread *sender : senders) {
        // A bounded wait, so a hung sender fails the test instead of blocking it.
        QVERIFY(sender->wait(60000));
        delete sender;
    }
    QThreadPool::globalInstance()->waitForDone();
    qInstallMessageHandler(nullptr);

    // Rows are decoded with the generated classes and reduced to an identity string, because their
    // order and timestamps vary between runs.
    QSet<QString> seen;
    for (const Row &row : rows()) {
        if (row.types == 1) {
            YeltProto::CommonEventObject event;
            QVERIFY(event.ParseFromArray(row.message.constData(), row.message.size()));
            seen.insert(QString::number(event.eventkey()));
        } else {
            YeltProto::CommonEventObjectEx event;
            QVERIFY(event.ParseFromArray(row.message.constData(), row.message.size()));
            QCOMPARE(event.eventmaps_size(), 1);
            seen.insert(QStringLiteral("%1:%2")
                            .arg(event.eventkey())
                            .arg(QString::fromStdString(event.eventmaps(0).datavalue())));
        }
    }
    QSet<QString> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i)
            expected.insert(i % 2 ? QStringLiteral("%1:%2").arg(3000 + t).arg(i)
                                  : QString::number(4000 + t * 100 + i));
    // The row count catches duplicates that the set comparison alone would hide.
    QCOMPARE(rowCount(), kThreads * kEach);
    QCOMPARE(seen, expected);
    const QStringList lines = takeMessages();
    QCOMPARE(lines.filter(QStringLiteral("DataReportDao : add ok")).size(), kThreads * kEach);
    // Qt logs this warning when a connection is used from a thread other than the one that created
    // it.
    QCOMPARE(lines.filter(QStringLiteral("requested database does not belong")).size(), 0);
}

void TestDataReport::sysMsgKeepsFirstValue()
{
    qInstallMessageHandler(collect);
    // A key keeps its first value: the later "1201" for error and "1" for vt are ignored.
    DataReportEngine::sysMsg(QStringLiteral("error"), QStringLiteral("1301"));
    DataReportEngine::sysMsg(QStringLiteral("error"), QStringLiteral("1201"));
    DataReportEngine::sysMsg(QStringLiteral("vt"), QStringLiteral("2"));
    DataReportEngine::sysMsg(QStringLiteral("systemVer"), QStringLiteral("Linux x64"));
    DataReportEngine::sysMsg(QStringLiteral("vt"), QStringLiteral("1"));
    qInstallMessageHandler(nullptr);
    const QStringList lines = takeMessages().filter(QStringLiteral("Global : sysMsg"));
    // Five calls set only three new keys, and only those are logged.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.first(), QStringLiteral("Global : sysMsg  \"error\"      \"1301\""));

    const QMap<QString, QString> expected{{"error", "1301"}, {"systemVer", "Linux x64"}, {"vt", "2"}};
    QCOMPARE(DataReportEngine::sysMsgMap(), expected);

    // ErrorSystemInfo is key 1002; its entries are the stored map in key order.
    DataReportEngine::reportSysMsg(ReportEvent::ErrorSystemInfo);
    QTRY_COMPARE(rowCount(), 1);
    const Row row = rows().first();
    QCOMPARE(row.types, 2);
    QCOMPARE(row.message.toHex(), eventExBytes(row.datatime.toULongLong(), 1002,
                                               {{"error", "1301"}, {"systemVer", "Linux x64"}, {"vt", "2"}})
                                      .toHex());
}

void TestDataReport::daoReadsBackAndClears()
{
    DataReportEngine::report(ReportEvent::Shake);
    DataReportEngine::report(ReportEvent::FullScreen, QStringLiteral("source"), QStringLiteral("1"));
    QTRY_COMPARE(rowCount(), 2);

    DataReportDao dao;
    QList<DataReportRecord> records = dao.findAll();
    QCOMPARE(records.size(), 2);
    // Sorting by kind makes the checks independent of the order findAll returns.
    std::sort(records.begin(), records.end(),
              [](const DataReportRecord &a, const DataReportRecord &b) { return a.types < b.types; });
    QCOMPARE(records[0].types, 1);
    QCOMPARE(records[0].event.eventkey(), 2014u);
    // The decoded timestamp and the datatime column hold the same second.
    QCOMPARE(QString::number(records[0].event.timestamp()), records[0].datatime);
    QCOMPARE(records[0].event.eventvalue_size(), 0);
    QCOMPARE(records[1].types, 2);
    QCOMPARE(records[1].eventEx.eventkey(), 2002u);
    QCOMPARE(records[1].eventEx.eventmaps(0).datakey(), std::string("source"));
    QCOMPARE(records[1].eventEx.eventmaps(0).datavalue(), std::string("1"));

    // A row whose message does not parse is still read back.
    QVERIFY(dao.add(5, 1, QByteArray("\xff\xff\xff", 3)));
    QCOMPARE(dao.findAll().size(), 3);

    // Clearing recreates the table, checked below by its exact CREATE statement.
    dao.clearTable();
    QCOMPARE(rowCount(), 0);
    QCOMPARE(dao.findAll().size(), 0);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("schema"));
        db.setDatabaseName(m_file);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'DataReport'")));
        QVERIFY(query.next());
        QCOMPARE(
            query.value(0).toString(),
            QStringLiteral("CREATE TABLE DataReport (id integer primary key autoincrement, types integer , "
                           "datatime varchar(50), message BLOB)"));
        // Finishing the query releases its statement before the connection is closed.
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("schema"));

    // Storing goes on after the table was recreated.
    DataReportEngine::report(ReportEvent::StopScript);
    QTRY_COMPARE(rowCount(), 1);
}

void TestDataReport::eventsThatCannotBeStoredAreWarned_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("database locked by another writer") << "locked";
    QTest::newRow("database file read-only") << "read-only";
}

void TestDataReport::eventsThatCannotBeStoredAreWarned()
{
    QFETCH(QString, obstacle);
    // The database exists and takes events.
    DataReportEngine::report(ReportEvent::Shake);
    QTRY_COMPARE(rowCount(), 1);
    // Called directly to wait for the store and empty the table before the obstacle is set up.
    cleanup();

    QSqlDatabase peer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
    // blocked makes unblock run once, whether called explicitly or by the scope guard.
    bool blocked = true;
    const auto unblock = [&] {
        if (!blocked)
            return;
        blocked = false;
        if (peer.isOpen()) {
            // The rollback ends the exclusive transaction, releasing the lock.
            QSqlQuery(peer).exec(QStringLiteral("ROLLBACK"));
            peer.close();
        }
        peer = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("writer"));
        if (obstacle != QLatin1String("locked"))
            QVERIFY(ReadOnlyFiles::setReadOnly(m_file, false));
    };
    // The guard releases the obstacle when a QVERIFY or QSKIP returns early, so later tests find a
    // writable database.
    auto unblockAtEnd = qScopeGuard(unblock);
    if (obstacle == QLatin1String("locked")) {
        // Another program holds the whole database for longer than the busy time-out.
        peer.setDatabaseName(m_file);
        QVERIFY(peer.open());
        // An exclusive transaction shuts out the engine's writes until it ends.
        QVERIFY(QSqlQuery(peer).exec(QStringLiteral("BEGIN EXCLUSIVE")));
    } else if (!ReadOnlyFiles::setReadOnly(m_file, true)) {
        QSKIP("the database file cannot be made read-only on this file system");
    }

    {
        QMutexLocker locker(&messagesMutex);
        // Warnings may remain from earlier tests, so the list is emptied under the mutex first.
        warnings.clear();
    }
    qInstallMessageHandler(collectWarnings);
    DataReportEngine::report(ReportEvent::Screenshot);
    DataReportEngine::report(ReportEvent::RunMinutes, QStringLiteral("time"), QStringLiteral("7"));
    QThreadPool::globalInstance()->waitForDone();
    qInstallMessageHandler(nullptr);
    QStringList lines;
    {
        QMutexLocker locker(&messagesMutex);
        lines = warnings;
    }
    // Each lost event is named at warning level, with the database's reason.
    for (const char *event : {"2011", "1004"}) {
        const QStringList named =
            lines.filter(QStringLiteral("DataReport : event %1 not stored: ").arg(event));
        QVERIFY2(named.size() == 1, qPrintable(lines.join('\n')));
        // The line must be longer than its prefix, so the database's reason is not empty.
        QVERIFY2(named.first().size() > QStringLiteral("DataReport : event 2011 not stored: ").size(),
                 qPrintable(named.first()));
    }
    // Released before counting, since rows() opens its own connection to the file.
    unblock();
    // Neither blocked event was stored.
    QCOMPARE(rowCount(), 0);

    // With the obstacle gone, events are stored again.
    DataReportEngine::report(ReportEvent::StopScript);
    QTRY_COMPARE(rowCount(), 1);
}

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestDataReport)
#include "tst_datareport.moc"

/*
 * Sets up and tears down each quit test's surroundings and reads back what the tests check: the
 * peers' journal as events, the machine's state from VBoxManage, the event keys of uploaded
 * reports, the row count of stored reports, and a stop request as a program run. init builds the
 * fixture, then the report server, and stops at the first failed check. cleanup releases the
 * server before the fixture and clears the journal variable that init set in this process.
 */
#include "quittestbase.h"

void QuitTestBase::init()
{
    // QSKIP in init skips the test function, so none of the steps below run without a display.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display for the start-up's environment checks and the Android window");
    m_fixture = std::make_unique<ScreenFixture>();
    QVERIFY(m_fixture->isValid());
    InstallTree &tree = m_fixture->tree();
    tree.declareHost(InstallTree::HostWithVirtualisation);
    // This process reads the instance segment and talks on the instance channel as peers do.
    tree.useTempDirHere();
    tree.setEnv(QStringLiteral("ORV_PEER_JOURNAL"), journalPath());
    // The report server and this process's segment reader write into the same journal.
    qputenv("ORV_PEER_JOURNAL", QFile::encodeName(journalPath()));
    m_fixture->setGuestControls({{QStringLiteral("boot_ms"), QStringLiteral("0")}});
    m_web = std::make_unique<WebStandIn>(tree.root() + QStringLiteral("/web"));
    QVERIFY(m_web->start());
    m_web->configure(tree);
}

void QuitTestBase::cleanup()
{
    // The server's directory lies under the tree's root, so the server goes first and the fixture
    // after it.
    m_web.reset();
    m_fixture.reset();
    qunsetenv("ORV_PEER_JOURNAL");
}

QList<PeerEvent> QuitTestBase::journal() const
{
    QList<PeerEvent> events;
    QFile file(journalPath());
    // A journal that does not exist yet gives an empty list.
    if (!file.open(QIODevice::ReadOnly))
        return events;
    // Each line reads "<micros> <peer> <what>", and what may hold further spaces. For example,
    // "1700 segment gone 12" gives 1700, "segment" and "gone 12". A line with fewer than two
    // spaces is skipped, which includes the empty piece after the final newline. A first field
    // that is not a number becomes 0.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line);
        const int first = text.indexOf(QLatin1Char(' '));
        const int second = text.indexOf(QLatin1Char(' '), first + 1);
        if (first < 0 || second < 0)
            continue;
        events.append(
            {text.left(first).toLongLong(), text.mid(first + 1, second - first - 1), text.mid(second + 1)});
    }
    return events;
}

QString QuitTestBase::vmState() const
{
    QProcess tool;
    tool.setProcessEnvironment(m_fixture->tree().environment());
    tool.start(m_fixture->tree().vboxDir() + QStringLiteral("/VBoxManage"),
               {QStringLiteral("showvminfo"), kVm, QStringLiteral("--machinereadable")});
    // Waits at most ten seconds; a tool that has not finished by then gives "(no answer)" instead
    // of a state.
    if (!tool.waitForFinished(10000))
        return QStringLiteral("(no answer)");
    static const QRegularExpression state(QStringLiteral("^VMState=\"([^\"]*)\""),
                                          QRegularExpression::MultilineOption);
    // For an output line VMState="running" this gives "running"; with no such line, captured(1) is
    // an empty string.
    return state.match(QString::fromUtf8(tool.readAllStandardOutput())).captured(1);
}

QList<int> QuitTestBase::uploadedEvents(const WebStandIn &web) const
{
    QList<int> keys;
    // Gathers every eventKey from report.commonExEvents of each recorded "report" request, keeping
    // request order; a missing key reads as 0.
    for (const QJsonObject &request : web.requests(QStringLiteral("report"))) {
        for (const QJsonValue &event : request.value("report").toObject().value("commonExEvents").toArray())
            keys << event.toObject().value("eventKey").toInt();
    }
    return keys;
}

int QuitTestBase::storedRows() const
{
    const QString file =
        m_fixture->tree().appDataDir() + QStringLiteral("/Halvora/") + kVm + QStringLiteral("_DB.db");
    // Stays -1 when the database cannot be opened or the count query fails.
    int rows = -1;
    {
        // The inner scope ends the life of every QSqlDatabase handle before removeDatabase drops
        // the connection, so the fixed name "rows" can be used again on the next call.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("rows"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT COUNT(*) FROM DataReport")) && query.next())
                rows = query.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("rows"));
    return rows;
}

std::unique_ptr<ProgramRun> QuitTestBase::stopRequest() const
{
    // Runs Orvanta in the tree with "-vm=<kVm> -stop"; the caller owns the run and decides when to
    // wait on it.
    return std::make_unique<ProgramRun>(m_fixture->tree(), QStringLiteral("Orvanta"),
                                        QStringList{QStringLiteral("-vm=") + kVm, QStringLiteral("-stop")});
}

// The manager's VM tool against the simulated VirtualBox tool: the machine list file it writes and keeps,
// the tool's answers it reads (a hung tool among them), and a batch of creations with failures.

#include "managervboxtooltestbase.h"

class TestManagerVBoxTool : public ManagerVBoxToolTestBase
{
    Q_OBJECT

private slots:
    void listFileBytes();
    void unreadableListFileIsKept();
    void brokenListFileIsKeptAside();
    void hungToolStartsTheServiceOnce();
    void toolAnswers_data();
    void toolAnswers();
    void creationBatch_data();
    void creationBatch();
};

// Orvanta_7 is not registered and my-Orvanta_3 only contains a registered name, so both drop out
// of the rewritten list. Orvanta_0 is missing from the file and gets title "Orvanta" and from -1.
// Orvanta_3 has no from and gets 0.
void TestManagerVBoxTool::listFileBytes()
{
    for (const char *name : {"Orvanta_0", "Orvanta_3", "Orvanta_10"})
        QVERIFY(m_fixture->tool({"createvm", "--name", name, "--register"}));
    // A fresh fixture may lack the list's folder, and the open below could not create the file
    // without it.
    QDir().mkpath(QFileInfo(m_fixture->xmlPath()).absolutePath());
    QFile file(m_fixture->xmlPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<?xml version='1.0' encoding='UTF-8'?>\n<Multi>\n"
               "<Player vm=\"Orvanta_10\" title=\"Ten\" from=\"3\"/>\n"
               "<Player vm=\"Orvanta_7\" title=\"Gone\" from=\"-1\"/>\n"
               "<Player vm=\"Orvanta_3\" title=\"Tom &amp; &quot;Jerry&quot; &lt;3\"/>\n"
               "<Player vm=\"my-Orvanta_3\" title=\"Impostor\" from=\"9\"/>\n"
               "</Multi>\n");
    file.close();
    VmRecordMap records;
    refresh(&records);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Entries come back in numeric order of the name's number (0, 3, 10), where plain text order
    // would put Orvanta_10 before Orvanta_3. Attributes are written as from, vm, title.
    QCOMPARE(
        file.readAll(),
        QByteArray("<?xml version = '1.0' encoding='UTF-8'?>\n"
                   "<Multi>\n"
                   "    <Player from=\"-1\" vm=\"Orvanta_0\" title=\"Orvanta\"/>\n"
                   "    <Player from=\"0\" vm=\"Orvanta_3\" title=\"Tom &amp; &quot;Jerry&quot; &lt;3\"/>\n"
                   "    <Player from=\"3\" vm=\"Orvanta_10\" title=\"Ten\"/>\n"
                   "</Multi>\n"));
    // The record holds the decoded title, while the file keeps &amp;, &quot; and &lt;.
    QCOMPARE(records.at(QStringLiteral("Orvanta_3")).title, QStringLiteral("Tom & \"Jerry\" <3"));

    // A rename is written at once and found by the new title only.
    VBoxTool::instance().renameTitle(QStringLiteral("Eleven"), QStringLiteral("Ten"));
    QCOMPARE(VBoxTool::instance().findVmByTitle(QStringLiteral("Eleven")), QStringLiteral("Orvanta_10"));
    QCOMPARE(VBoxTool::instance().findVmByTitle(QStringLiteral("Ten")), QString());
    // The earlier readAll left the position at the end; reopening reads the rewritten file from
    // its start.
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("vm=\"Orvanta_10\" title=\"Eleven\""));
}

// A folder stands where the list belongs. Refresh must still give records and must neither replace
// nor empty that folder.
void TestManagerVBoxTool::unreadableListFileIsKept()
{
    QVERIFY(m_fixture->tool(words("createvm --name Orvanta_4 --register")));
    // A folder in the file's place: it exists but cannot be opened as a file.
    QVERIFY(QDir().mkpath(m_fixture->xmlPath()));
    // The marker checked at the end shows the folder's content was left as it was.
    QFile marker(m_fixture->xmlPath() + QStringLiteral("/keep"));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();
    VmRecordMap records;
    refresh(&records);
    // With no readable list, the title falls back to the machine's name.
    QCOMPARE(records.at(QStringLiteral("Orvanta_4")).title, QStringLiteral("Orvanta_4"));
    QVERIFY(QFileInfo(m_fixture->xmlPath()).isDir());
    QVERIFY(QFile::exists(m_fixture->xmlPath() + QStringLiteral("/keep")));
}

void TestManagerVBoxTool::hungToolStartsTheServiceOnce()
{
    // The fault makes every "list vms" call hang, so both the first try and the retry time out.
    m_fixture->setFaults({QJsonObject{{"match", "list vms"}, {"hang", true}}});
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(VBoxTool::instance().exec(words("list vms"), nullptr, nullptr), int(VBoxTool::TimedOutTwice));
    // If the scaled timeout were 5000 ms, at least 9900 ms must pass. The 100 ms is a tolerance
    // for the timer.
    QVERIFY(timer.elapsed() >= 2 * TimeoutScale::ms(VBoxTool::kToolTimeoutMs) - 100);
    QCOMPARE(m_fixture->calls(), (QList<QStringList>{words("list vms"), words("list vms")}));
    QFile services(m_fixture->stateDir() + QStringLiteral("/service.log"));
    QVERIFY(services.open(QIODevice::ReadOnly));
    // Each start writes one line ending in a newline, so one start splits into that line and one
    // empty tail. Two parts with exactly one empty part means exactly one start.
    const QList<QByteArray> starts = services.readAll().split('\n');
    QCOMPARE(starts.count(QByteArray()), 1);
    QCOMPARE(starts.size(), 2);
    // The tool in use is OrvvmManage; the service started is VBoxSVC all the same.
    QVERIFY(VBoxTool::instance().toolPath().endsWith(QLatin1String("/OrvvmManage")));
    QVERIFY(starts.first().contains("\"prog\":\"VBoxSVC\""));
}

// Each script replaces the tool. The manager's result is decided by the error stream, not the exit
// status.
void TestManagerVBoxTool::toolAnswers_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err"); // "<reason>": the reason the tool did not start, also the last error

    const int error = VBoxTool::ErrorOutput;
    QTest::newRow("answer") << "echo 'Value: 1.0.0'" << int(VBoxTool::Success) << "Value: 1.0.0\n"
                            << "";
    // Exit status 3 with nothing on the error stream still counts as Success.
    QTest::newRow("exit code without a word")
        << "echo partial; exit 3" << int(VBoxTool::Success) << "partial\n"
        << "";
    // Any text on the standard error is an error answer for the manager, a warning too.
    QTest::newRow("warning") << "echo 'OrvvmManage: warning: careful' >&2" << error << ""
                             << "OrvvmManage: warning: careful\n";
    QTest::newRow("progress only") << "echo '0%...100%' >&2" << error << ""
                                   << "0%...100%\n";
    // TERM is signal 15. With no error text, the reason names the signal, and the output written
    // before the kill is still returned.
    QTest::newRow("killed by a signal") << "echo half; kill -TERM $$" << error << "half\n"
                                        << "the tool ended by signal 15";
    // Error text written before the kill is the answer, in place of the signal's reason.
    QTest::newRow("killed after its error")
        << "echo 'OrvvmManage: error: x' >&2; kill -KILL $$" << error << ""
        << "OrvvmManage: error: x\n";
    // The reason is not known beforehand, so the marker asks only for a non-empty text equal to
    // lastError. The output stays "untouched" because exec does not write it when the tool cannot
    // start.
    QTest::newRow("no tool") << "" << error << "untouched"
                             << "<reason>";
}

void TestManagerVBoxTool::toolAnswers()
{
    QFETCH(QString, script);
    QFETCH(int, result);
    QFETCH(QString, out);
    QFETCH(QString, err);

    VBoxTool &tool = VBoxTool::instance();
    const QString services = m_fixture->stateDir() + QStringLiteral("/service.log");
    // The size before the run lets the last check prove no service start was logged.
    const qint64 servicesBefore = QFileInfo(services).size();
    QVERIFY(replaceTool(tool.toolPath(), script));
    // Starting from "earlier" proves exec clears lastError on Success and replaces it on an error.
    tool.setLastError(QStringLiteral("earlier"));
    // The sentinel shows whether exec wrote each output at all.
    QString gotOut = QStringLiteral("untouched");
    QString gotErr = QStringLiteral("untouched");
    QCOMPARE(tool.exec(words("guestproperty get OrvantaBase orvanta_ova_version"), &gotOut, &gotErr), result);
    QCOMPARE(gotOut, out);
    if (err == QLatin1String("<reason>")) {
        QVERIFY(!gotErr.isEmpty() && gotErr != QLatin1String("untouched"));
        QCOMPARE(tool.lastError(), gotErr);
    } else {
        QCOMPARE(gotErr, err);
        QCOMPARE(tool.lastError(), result == VBoxTool::Success ? QString() : err);
    }
    // A tool that answers, or is not there, is no hung tool: the service is not started.
    QCOMPARE(QFileInfo(services).size(), servicesBefore);
}

// The broken bytes must be kept byte for byte in the ".bad" file, while the list is rebuilt from
// the registered machine.
void TestManagerVBoxTool::brokenListFileIsKeptAside()
{
    QVERIFY(m_fixture->tool(words("createvm --name Orvanta_2 --register")));
    QDir().mkpath(QFileInfo(m_fixture->xmlPath()).absolutePath());
    const QByteArray broken("<Multi><Player vm=\"Orvanta_2\" title=\"Half");
    QFile file(m_fixture->xmlPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(broken);
    file.close();
    VmRecordMap records;
    refresh(&records);
    QCOMPARE(records.at(QStringLiteral("Orvanta_2")).title, QStringLiteral("Orvanta_2"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("vm=\"Orvanta_2\" title=\"Orvanta_2\""));
    QFile aside(m_fixture->xmlPath() + QStringLiteral(".bad"));
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), broken);
}

// A "Disk full" failure is not retried: one success and one failure give two createvm calls.
// "already exists" is retried kAttemptsPerTitle times. In both rows the batch stops at the first
// failed title, with no "begin 2".
void TestManagerVBoxTool::creationBatch_data()
{
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("createAttempts");
    QTest::newRow("second fails") << QJsonArray{fault(QStringLiteral("createvm --name Orvanta_2 *"),
                                                      QStringLiteral("{prog}: error: Disk full\n"))}
                                  << QStringList{"begin 0", "done 0 Orvanta_1", "begin 1", "failed 1",
                                                 "finish"}
                                  << 2;
    QTest::newRow("name always taken")
        << QJsonArray{fault(QStringLiteral("createvm *"),
                            QStringLiteral("{prog}: error: Machine settings file 'x' already exists\n"))}
        << QStringList{"begin 0", "failed 0", "finish"} << CreatingActionThreadAction::kAttemptsPerTitle;
}

void TestManagerVBoxTool::creationBatch()
{
    QFETCH(QJsonArray, faults);
    QFETCH(QStringList, expected);
    QFETCH(int, createAttempts);
    // The list is loaded before the faults are set, and the call log is cleared so only the
    // batch's createvm calls are counted.
    refresh();
    m_fixture->setFaults(faults);
    m_fixture->clearCalls();

    CreatingActionThreadAction creator;
    creator.source = QStringLiteral("OrvantaBase");
    creator.titles = QStringList{"A", "B", "C"};
    QStringList seen;
    connect(&creator, &CreatingActionThreadAction::BeginToCreate, this,
            [&seen](int i) { seen << QStringLiteral("begin %1").arg(i); });
    connect(&creator, &CreatingActionThreadAction::FinishSucceed, this,
            [&seen](int i, const QString &vm) { seen << QStringLiteral("done %1 %2").arg(i).arg(vm); });
    connect(
        &creator, &CreatingActionThreadAction::FinishFailed, this,
        [&seen](int i) { seen << QStringLiteral("failed %1").arg(i); }, Qt::BlockingQueuedConnection);
    connect(&creator, &CreatingActionThreadAction::CreatingFinish, this, [&seen] { seen << "finish"; });
    QSignalSpy finished(&creator, &CreatingActionThreadAction::CreatingFinish);
    creator.start();
    // A second start while the thread runs would add createvm calls and break the count checked
    // below.
    creator.start(); // ignored while running
    // The wait spins the event loop, which delivers the queued signals into seen.
    QVERIFY(finished.wait(20000));
    QCOMPARE(seen, expected);
    QVERIFY(!creator.failureText().isEmpty());
    int creates = 0;
    for (const QStringList &call : m_fixture->calls())
        creates += call.first() == QLatin1String("createvm");
    QCOMPARE(creates, createAttempts);
    // A failed title leaves no record and no settings behind.
    QFile list(m_fixture->xmlPath());
    QVERIFY(list.open(QIODevice::ReadOnly));
    // Three entries in seen is the "name always taken" row, where title 0 ("A") failed; otherwise
    // title 1 ("B") failed.
    QVERIFY(
        !list.readAll().contains("title=\"" + creator.titles.at(seen.size() == 3 ? 0 : 1).toUtf8() + "\""));
}

// QTEST_GUILESS_MAIN runs the tests under a core application without widgets.
QTEST_GUILESS_MAIN(TestManagerVBoxTool)
#include "tst_managervboxtoolanswers.moc"

// OrvClear run as the real program in a temporary install tree, against the simulated VirtualBox tool:
// what it asks the tool, how long a hung tool may keep it, and how it reads its command line. Last, the
// whole crash path: a crashing emulator's cleaner powers its machine off.

#include "orvcleartestbase.h"

class TestOrvClear : public OrvClearTestBase
{
    Q_OBJECT

private slots:
    void powerOff_data();
    void powerOff();
    void hungToolIsBoundedByTheTimeOut();
    void commandLine_data();
    void commandLine();
    void crashedEmulatorsMachineIsPoweredOff();
};

void TestOrvClear::powerOff_data()
{
    QTest::addColumn<QStringList>("running"); // machines started before the cleaner runs
    QTest::addColumn<QStringList>("stopped"); // machines registered but not running
    QTest::addColumn<QStringList>("args");    // "%TOOL%" stands for the tool's path
    QTest::addColumn<Calls>("expected");      // the cleaner's tool calls
    QTest::addColumn<QStringList>("runningAfter");

    const QStringList list{"list", "runningvms"};
    QTest::newRow("running machine is powered off")
        << QStringList{"Orvanta_3"} << QStringList{} << QStringList{"-vm", "Orvanta_3", "-vp", "%TOOL%"}
        << Calls{list, {"controlvm", "Orvanta_3", "poweroff"}} << QStringList{};
    QTest::newRow("only this machine")
        << QStringList{"Orvanta_3", "Orvanta_4"} << QStringList{}
        << QStringList{"-vm", "Orvanta_4", "-vp", "%TOOL%"}
        << Calls{list, {"controlvm", "Orvanta_4", "poweroff"}} << QStringList{"Orvanta_3"};
    QTest::newRow("stopped machine: list only")
        << QStringList{} << QStringList{"Orvanta_3"} << QStringList{"-vm", "Orvanta_3", "-vp", "%TOOL%"}
        << Calls{list} << QStringList{};
    // A plain text search over the list: Orvanta_1 is "found" in Orvanta_10, and the tool refuses.
    QTest::newRow("longer name in the list")
        << QStringList{"Orvanta_10"} << QStringList{"Orvanta_1"}
        << QStringList{"-vm", "Orvanta_1", "-vp", "%TOOL%"}
        << Calls{list, {"controlvm", "Orvanta_1", "poweroff"}} << QStringList{"Orvanta_10"};
    QTest::newRow("machine without tool: nothing")
        << QStringList{"Orvanta_3"} << QStringList{} << QStringList{"-vm", "Orvanta_3"} << Calls{}
        << QStringList{"Orvanta_3"};
    QTest::newRow("tool without machine: nothing")
        << QStringList{"Orvanta_3"} << QStringList{} << QStringList{"-vp", "%TOOL%"} << Calls{}
        << QStringList{"Orvanta_3"};
}

void TestOrvClear::powerOff()
{
    QFETCH(QStringList, running);
    QFETCH(QStringList, stopped);
    QFETCH(QStringList, args);
    QFETCH(Calls, expected);
    QFETCH(QStringList, runningAfter);

    for (const QString &vm : running + stopped)
        tool({"createvm", "--name", vm, "--ostype", "Linux", "--register"});
    for (const QString &vm : running)
        tool({"startvm", vm, "--type", "headless"});
    QFile::remove(stateDir() + QStringLiteral("/calls.log"));

    args.replaceInStrings(QStringLiteral("%TOOL%"), toolPath());
    QString output;
    QCOMPARE(runCleaner(args, &output), 0);
    QCOMPARE(toolCalls(), expected);
    for (const QString &vm : running + stopped)
        QCOMPARE(vmState(vm), QString(runningAfter.contains(vm) ? "running" : "poweroff"));
}

void TestOrvClear::hungToolIsBoundedByTheTimeOut()
{
    tool({"createvm", "--name", "Orvanta_3", "--ostype", "Linux", "--register"});
    tool({"startvm", "Orvanta_3", "--type", "headless"});
    QFile::remove(stateDir() + QStringLiteral("/calls.log"));
    writeFaults(R"([{"match": "list runningvms", "hang": true}])");

    QString output;
    qint64 elapsed = 0;
    QCOMPARE(runCleaner({"-vm", "Orvanta_3", "-vp", toolPath(), "-to", "0"}, &output, &elapsed), 0);
    // The cleaner gave up on the list after its shrunk bound and powered nothing off.
    const int bound = qRound(12000 * cleanerTimeoutScale().toDouble());
    QVERIFY2(elapsed >= bound && elapsed < bound + TestWaits::ms(8000), qPrintable(QString::number(elapsed)));
    QVERIFY2(output.contains("timed out"), qPrintable(output));
    QCOMPARE(toolCalls(), (Calls{{"list", "runningvms"}}));
    QCOMPARE(vmState("Orvanta_3"), QStringLiteral("running"));

    // The hung tool did not outlive the cleaner.
    QFile log(stateDir() + QStringLiteral("/calls.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const qint64 hungPid =
        QJsonDocument::fromJson(log.readLine()).object().value("pid").toVariant().toLongLong();
    QVERIFY(hungPid > 0);
    QTRY_VERIFY(!processRuns(hungPid));
}

void TestOrvClear::commandLine_data()
{
    QTest::addColumn<QStringList>("args"); // "%TOOL%" stands for the tool's path
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected"); // in the output

    QTest::newRow("values as next arguments")
        << QStringList{"-vm", "Orvanta_1", "-vp", "/nowhere/VBoxManage", "-pid", "999999999", "-to", "3"} << 0
        << R"(vm "Orvanta_1" vp "/nowhere/VBoxManage" pid "999999999" to 3)";
    QTest::newRow("values after =") << QStringList{"-vm=Orvanta_1", "-vp=/nowhere/VBoxManage",
                                                   "-pid=999999999", "-to=2"}
                                    << 0 << R"(vm "Orvanta_1" vp "/nowhere/VBoxManage" pid "999999999" to 2)";
    QTest::newRow("two dashes") << QStringList{"--vm=Orvanta_2", "--to", "1"} << 0
                                << R"(vm "Orvanta_2" vp "" pid "" to 1)";
    QTest::newRow("defaults") << QStringList{} << 0 << R"(vm "" vp "" pid "" to 5)";
    QTest::newRow("wait not a number") << QStringList{"-to=abc"} << 0 << R"(pid "" to 0)";
    QTest::newRow("negative wait") << QStringList{"-to", "-3"} << 0 << R"(pid "" to -3)";
    QTest::newRow("blanks inside the name") << QStringList{"-vm", "My Phone 2"} << 0 << R"(vm "My Phone 2")";
    QTest::newRow("unknown option") << QStringList{"-vm", "Orvanta_1", "-bogus"} << 1
                                    << "Unknown option 'bogus'.";
    QTest::newRow("missing value") << QStringList{"-pid", "5", "-vm"} << 1 << "Missing value after '-vm'.";
    QTest::newRow("a path as machine name")
        << QStringList{"-vm", "../x", "-vp", "%TOOL%"} << 1 << "refused: the machine name";
    QTest::newRow("hidden name") << QStringList{"-vm=.hidden", "-vp", "%TOOL%"} << 1
                                 << "refused: the machine name";
    QTest::newRow("line break in the name")
        << QStringList{"-vm", "a\nb", "-vp", "%TOOL%"} << 1 << "refused: the machine name";
}

void TestOrvClear::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);
    args.replaceInStrings(QStringLiteral("%TOOL%"), toolPath());
    QString output;
    QCOMPARE(runCleaner(args, &output), exitCode);
    QVERIFY2(output.contains(expected), qPrintable(output));
    // Refused command lines run nothing.
    if (exitCode != 0)
        QCOMPARE(toolCalls(), Calls{});
}

void TestOrvClear::crashedEmulatorsMachineIsPoweredOff()
{
    // The start-up checks read the display's colour depth and OpenGL version (the suite runs under
    // xvfb-run).
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display for the emulator's start-up");
    const QString vm = QStringLiteral("Orvanta_3");
    QVERIFY(m_tree->addProgram(QStringLiteral("Orvanta")));
    QVERIFY(m_tree->addProgram(QStringLiteral("OrvantaUpdater")));
    QVERIFY(m_tree->addGuestImage());
    QVERIFY(m_tree->addRecorder(QStringLiteral("OrvMultiPlayer")));
    // A crash notice that the user confirms at once.
    QVERIFY(m_tree->addRecorder(QStringLiteral("OrvCrashNotice"), m_tree->playerDir()));
    // The cleaner's bound on each tool run (12 s) becomes 3 s: the power-off of a running machine
    // must end within it on a machine busy with other work (at 0.12 s it did not).
    m_tree->setEnv(QStringLiteral("ORV_TIMEOUT_SCALE"), QStringLiteral("0.25"));

    ProgramRun emulator(*m_tree, QStringLiteral("Orvanta"), {"-vm=" + vm});
    QVERIFY(emulator.start());
    QVERIFY2(emulator.waitForText(QStringLiteral("Loading    : machine running"), 60000),
             qPrintable(m_tree->logText().right(2000)));
    QCOMPARE(vmState(vm), QStringLiteral("running"));
    const qint64 pid = emulator.pid();

    QCOMPARE(::kill(static_cast<pid_t>(pid), SIGSEGV), 0);
    QVERIFY(emulator.waitForFinished());
    QCOMPARE(emulator.exitStatus(), QProcess::CrashExit);

    // The emulator's own tool, named in the cleaner's command line, powered the machine off.
    const QStringList powerOff{"controlvm", vm, "poweroff"};
    QTRY_VERIFY2_WITH_TIMEOUT(toolCalls().contains(powerOff), qPrintable(m_tree->logText()), 20000);
    const Calls calls = toolCalls();
    // Asked the running list first (other threads of the crashed process may have called the tool too).
    QVERIFY(calls.mid(0, calls.indexOf(powerOff)).contains(QStringList{"list", "runningvms"}));
    // The tool logs a call as it starts it: the machine is off once that call has done its work.
    QTRY_COMPARE_WITH_TIMEOUT(vmState(vm), QStringLiteral("poweroff"), TestWaits::ms(20000));
    QTRY_VERIFY(m_tree->logText().contains(QStringLiteral("vm \"%1\" vp \"%2\" pid \"%3\" to 5")
                                               .arg(vm, m_tree->vboxDir() + "/OrvvmManage")
                                               .arg(pid)));
}

QTEST_GUILESS_MAIN(TestOrvClear)
#include "tst_orvclear.moc"

// OrvClear run as the real program in a temporary install tree, with real processes standing in for a
// crashed emulator: which processes it ends, after how long a wait, and which it leaves alone.

#include "orvcleartestbase.h"

// Each slot starts OrvClear as its own process through the base class's helpers and judges it by
// three things: its exit code, the text it prints, and which processes are still running
// afterwards.
class TestOrvClear : public OrvClearTestBase
{
    Q_OBJECT

private slots:
    void processTreeIsEndedAfterTheWait();
    void processThatEndsByItselfIsLeftAlone();
    void reusedProcessIdIsLeftAlone_data();
    void reusedProcessIdIsLeftAlone();
    void onlyTheEmulatorsProgramIsEnded_data();
    void onlyTheEmulatorsProgramIsEnded();
    void cleanerStartedByTheEmulatorEndsItsTree();
};

// The fake emulator script writes the ids of a child and a grandchild into files beside the
// program. The cleaner gets the emulator's id and a single wait.
void TestOrvClear::processTreeIsEndedAfterTheWait()
{
    makeFakeEmulator(kFakeEmulator);
    ProgramRun emulator(*m_tree, fakeEmulatorPath(), {fakeScriptPath()});
    QVERIFY(emulator.start());
    const QString dir = QFileInfo(fakeEmulatorPath()).absolutePath();
    // The script writes both id files after it has started, so the test polls until each holds a
    // positive id before reading them.
    QTRY_VERIFY(readPid(dir + "/child") > 0 && readPid(dir + "/grandchild") > 0);
    const qint64 child = readPid(dir + "/child");
    const qint64 grandchild = readPid(dir + "/grandchild");

    QString output;
    qint64 elapsed = 0;
    // One wait (-to 1) must hold the cleaner for at least 1000 ms before it ends anything. The
    // count of 4 is what it reports for this script's tree.
    QCOMPARE(runCleaner({"-pid", QString::number(emulator.pid()), "-to", "1"}, &output, &elapsed), 0);
    QVERIFY2(elapsed >= 1000, qPrintable(QString::number(elapsed)));
    QVERIFY2(output.contains("ended process \"" + QString::number(emulator.pid()) + "\" and its children: 4"),
             qPrintable(output));
    QVERIFY(emulator.waitForFinished());
    QCOMPARE(emulator.exitStatus(), QProcess::CrashExit);
    // A process killed by a signal ends as a crash, and QProcess then gives the signal number as
    // its exit code. This ties the end to the cleaner's SIGKILL rather than to the script exiting.
    QCOMPARE(emulator.process().exitCode(), int(SIGKILL));
    // The child and grandchild leave the process table only after they are reaped, so their end is
    // polled rather than checked once.
    QTRY_VERIFY(!processRuns(child));
    QTRY_VERIFY(!processRuns(grandchild));
}

void TestOrvClear::processThatEndsByItselfIsLeftAlone()
{
    makeFakeEmulator(kFakeEmulator);
    const QString endFile = m_tree->root() + QStringLiteral("/end-now");
    // The second argument names a file that is not there yet. Writing it later lets the script
    // exit normally with code 0, which separates this end from a kill.
    ProgramRun emulator(*m_tree, fakeEmulatorPath(), {fakeScriptPath(), endFile});
    QVERIFY(emulator.start());

    ProgramRun cleaner(*m_tree, QStringLiteral("OrvClear"),
                       {"-pid", QString::number(emulator.pid()), "-to", "20"});
    QElapsedTimer timer;
    timer.start();
    QVERIFY(cleaner.start());
    // The cleaner prints its settings ("to 20") once it runs. Waiting for that text means the end
    // file is written only while the cleaner is already watching the emulator.
    QVERIFY(cleaner.waitForOutput("to 20"));
    QVERIFY(emulator.isRunning());
    QVERIFY(writeFile(endFile, ""));

    QVERIFY(emulator.waitForFinished());
    QCOMPARE(emulator.exitStatus(), QProcess::NormalExit);
    QCOMPARE(emulator.exitCode(), 0);
    QVERIFY(cleaner.waitForFinished(15000));
    QCOMPARE(cleaner.exitCode(), 0);
    // Done at the first check after the end, long before the 20 waits are used up.
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(cleaner.output().contains("is gone"), qPrintable(cleaner.output()));
    QVERIFY(!cleaner.output().contains("ended process"));
}

void TestOrvClear::reusedProcessIdIsLeftAlone_data()
{
    QTest::addColumn<QString>("waits");
    QTest::addColumn<QString>("logged");
    // In both rows the process under the given id keeps running. Only the log text differs: with
    // no wait the cleaner checks the program before killing it, and with waits it reports the
    // process as gone.
    QTest::newRow("no wait: checked before the kill") << "0"
                                                      << "runs another program; nothing ended";
    QTest::newRow("waits: gone at the first check") << "10"
                                                    << "is gone";
}

void TestOrvClear::reusedProcessIdIsLeftAlone()
{
    QFETCH(QString, waits);
    QFETCH(QString, logged);
    // The emulator's id now belongs to another program.
    QProcess other;
    // sleep stands for an unrelated program that now holds the emulator's id. The test ends it
    // itself once the cleaner has run.
    other.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(other.waitForStarted());

    QString output;
    qint64 elapsed = 0;
    QCOMPARE(runCleaner({"-pid", QString::number(other.processId()), "-to", waits}, &output, &elapsed), 0);
    QVERIFY2(output.contains(logged), qPrintable(output));
    // Staying under 5000 ms even with 10 waits shows the cleaner stops at its first check instead
    // of using up the waits.
    QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed)));
    QVERIFY(processRuns(other.processId()));
    QCOMPARE(other.state(), QProcess::Running);
    other.kill();
    other.waitForFinished();
}

void TestOrvClear::onlyTheEmulatorsProgramIsEnded_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("pid"); // "%PID%" stands for the process's id
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<bool>("ended");
    const QString pid = QStringLiteral("%PID%");
    // Each row gives how the process is made, the -pid value, the cleaner's exit code, the text
    // expected in its output, and whether the process ends with a crash.
    QTest::newRow("the emulator's program") << "emulator" << pid << 0 << "ended process" << true;
    QTest::newRow("bash that renamed itself Orvanta (/proc/self/comm)")
        << "bash comm" << pid << 0 << "its program: \"bash\"" << false;
    QTest::newRow("python3 that renamed itself Orvanta (prctl)")
        << "python prctl" << pid << 0 << "its program: \"python3" << false;
    QTest::newRow("sleep started under the name Orvanta (exec -a)")
        << "exec -a" << pid << 0 << "its program: \"sleep\"" << false;
    QTest::newRow("script file named Orvanta")
        << "script" << pid << 0 << "runs another program; nothing ended; its program: \"" << false;
    // The executable link is compared whole: " (deleted)" is the kernel's mark of a removed program file
    // only where the emulator's own folder lies before it.
    QTest::newRow("program file named \"Orvanta (deleted)\"")
        << "named deleted" << pid << 0 << "runs another program; nothing ended" << false;
    QTest::newRow("removed Orvanta outside the player folder")
        << "removed elsewhere" << pid << 0 << "runs another program; nothing ended" << false;
    QTest::newRow("removed emulator in the player folder")
        << "removed in player" << pid << 0 << "ended process" << true;
    // Ids that pid_t cannot hold would be cut down to the emulator's id (2^32 + id) or a group.
    QTest::newRow("emulator's id plus 2^32")
        << "emulator"
        << "4294967296+%PID%" << 1 << "refused: not a process id" << false;
    QTest::newRow("emulator's id plus 2^33")
        << "emulator"
        << "8589934592+%PID%" << 1 << "refused: not a process id" << false;
    QTest::newRow("just above pid_t") << "emulator"
                                      << "2147483648" << 1 << "refused: not a process id" << false;
    QTest::newRow("beyond 64 bits") << "emulator"
                                    << "18446744073709551617" << 1 << "refused: not a process id" << false;
    QTest::newRow("zero") << "emulator"
                          << "0" << 1 << "refused: not a process id" << false;
    QTest::newRow("negative") << "emulator"
                              << "-1" << 1 << "refused: not a process id" << false;
    QTest::newRow("sign in front") << "emulator"
                                   << "+%PID%" << 1 << "refused: not a process id" << false;
    QTest::newRow("not a number") << "emulator"
                                  << "abc" << 1 << "refused: not a process id" << false;
}

void TestOrvClear::onlyTheEmulatorsProgramIsEnded()
{
    QFETCH(QString, kind);
    QFETCH(QString, pid);
    QFETCH(int, exitCode);
    QFETCH(QString, logged);
    QFETCH(bool, ended);

    // Most kinds are only built here and started below. The renamed-file kinds start at once,
    // because their program file is removed right after the start.
    std::unique_ptr<ProgramRun> process;
    if (kind == "emulator") {
        makeFakeEmulator(kFakeEmulator);
        process = std::make_unique<ProgramRun>(*m_tree, fakeEmulatorPath(), QStringList{fakeScriptPath()});
    } else if (kind == "bash comm") {
        // Writing /proc/self/comm changes only the command name the kernel shows; the executable
        // link still points at bash.
        process = std::make_unique<ProgramRun>(
            *m_tree, QStringLiteral("/bin/bash"),
            QStringList{"-c", "printf Orvanta > /proc/self/comm; while :; do sleep 0.2; done"});
    } else if (kind == "python prctl") {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            QSKIP("no python3 on this host");
        process = std::make_unique<ProgramRun>(
            *m_tree, python,
            QStringList{"-c", "import ctypes, time\nctypes.CDLL(None).prctl(15, b'Orvanta', 0, 0, 0)\n"
                              "time.sleep(60)\n"});
    } else if (kind == "exec -a") {
        // exec -a changes only argv[0], so the command name stays "sleep".
        process = std::make_unique<ProgramRun>(*m_tree, QStringLiteral("/bin/bash"),
                                               QStringList{"-c", "exec -a Orvanta sleep 60"});
    } else if (kind == "named deleted" || kind == "removed elsewhere" || kind == "removed in player") {
        makeFakeEmulator(kFakeEmulator);
        // "named deleted" runs a file whose own name ends in " (deleted)". The other two run the
        // real program and then remove its file, and "removed in player" first moves that file
        // into the player folder.
        QString program = fakeEmulatorPath();
        if (kind == "named deleted")
            program += QStringLiteral(" (deleted)");
        else if (kind == "removed in player")
            program = m_tree->playerDir() + QStringLiteral("/Orvanta");
        if (program != fakeEmulatorPath())
            QVERIFY(QFile::rename(fakeEmulatorPath(), program));
        process = std::make_unique<ProgramRun>(*m_tree, program, QStringList{fakeScriptPath()});
        QVERIFY(process->start());
        // The file is removed while the process runs, so the process keeps its image and the
        // kernel marks its executable link as removed.
        if (kind != "named deleted")
            QVERIFY(QFile::remove(program));
    } else if (kind == "script") {
        QVERIFY(writeFile(fakeEmulatorPath(), "#!/bin/sh\nwhile :; do sleep 0.2; done\n", true));
        process = std::make_unique<ProgramRun>(*m_tree, fakeEmulatorPath());
    }
    // The renamed-file kinds already run at this point; every other kind is started here.
    QVERIFY(process->isRunning() || process->start());
    const qint64 id = process->pid();
    // Each stands where the cleaner looks: the renamed ones show "Orvanta" as their command name (an
    // interpreter that renames itself takes seconds to start on a busy machine).
    QTRY_COMPARE_WITH_TIMEOUT(commandName(id),
                              QByteArray(kind == "exec -a"         ? "sleep"
                                         : kind == "named deleted" ? "Orvanta (delete"
                                                                   : "Orvanta"),
                              TestWaits::ms(30000));

    // The id as given, worked out where the row adds to it.
    if (pid.contains(QStringLiteral("%PID%"))) {
        // With id 1234, "4294967296+%PID%" splits into two parts and becomes "4294968530".
        // "+%PID%" has an empty first part, so only the placeholder is replaced, giving "+1234",
        // which the cleaner must refuse for its sign.
        const QStringList parts = pid.split(QLatin1Char('+'));
        if (parts.size() == 2 && !parts.at(0).isEmpty())
            pid = QString::number(parts.at(0).toLongLong() + id);
        else
            pid.replace(QStringLiteral("%PID%"), QString::number(id));
    }
    // A running machine is set up in every row so the power-off can be checked, and the call log
    // is cleared so only the cleaner's calls count.
    tool({"createvm", "--name", "Orvanta_3", "--ostype", "Linux", "--register"});
    tool({"startvm", "Orvanta_3", "--type", "headless"});
    QFile::remove(stateDir() + QStringLiteral("/calls.log"));

    QString output;
    // -to 0 lets the cleaner act without waiting, so a wrong kill would show at once.
    QCOMPARE(runCleaner({"-vm", "Orvanta_3", "-vp", toolPath(), "-pid=" + pid, "-to", "0"}, &output),
             exitCode);
    QVERIFY2(output.contains(logged), qPrintable(output));
    if (ended) {
        QVERIFY(process->waitForFinished());
        QCOMPARE(process->exitStatus(), QProcess::CrashExit);
    } else {
        // The pause gives any kill from the cleaner time to take effect before the process is
        // checked as still running.
        QTest::qWait(200);
        QVERIFY(processRuns(id));
        QVERIFY(process->isRunning());
        // The cleaner left this process alive, so the test ends it itself.
        process->terminate();
    }
    // A refused command line runs nothing, the power-off included; otherwise the machine is off.
    QCOMPARE(toolCalls().isEmpty(), exitCode != 0);
    QCOMPARE(vmState("Orvanta_3"), QString(exitCode != 0 ? "running" : "poweroff"));
}

void TestOrvClear::cleanerStartedByTheEmulatorEndsItsTree()
{
    // This script starts the cleaner named in CLEANER and then crashes. The ids of the cleaner and
    // a child, and the cleaner's output, land in files beside the script.
    makeFakeEmulator(kEmulatorStartingTheCleaner);
    // The variable is set before the emulator starts, so the script's environment carries it.
    m_tree->setEnv(QStringLiteral("CLEANER"), m_tree->playerDir() + QStringLiteral("/OrvClear"));
    ProgramRun emulator(*m_tree, fakeEmulatorPath(), {fakeScriptPath()});
    QVERIFY(emulator.start());
    QVERIFY(emulator.waitForFinished());
    QCOMPARE(emulator.exitStatus(), QProcess::CrashExit);

    // The cleaner left itself out of the tree it ended: it was neither stopped nor killed.
    const QString dir = QFileInfo(fakeEmulatorPath()).absolutePath();
    // The cleaner can outlive the crashed emulator, so its id is read from the file and its end is
    // polled.
    const qint64 cleaner = readPid(dir + "/cleaner");
    QVERIFY(cleaner > 0);
    QTRY_VERIFY(!processRuns(cleaner));
    QTRY_VERIFY(!processRuns(readPid(dir + "/child")));
    QFile out(dir + "/cleaner.out");
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(out.readAll());
    // Two children in the report, not more, is how the output shows the cleaner counted itself out
    // of the tree.
    QVERIFY2(text.contains("and its children: 2"), qPrintable(text));
}

QTEST_GUILESS_MAIN(TestOrvClear)
#include "tst_orvclearprocesses.moc"

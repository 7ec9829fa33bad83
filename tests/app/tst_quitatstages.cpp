// The emulator's quit at every stage of a run and by every end signal, run as the real program in a
// temporary install tree against the simulated tool, guest, render library and a recording instance
// manager.

#include "quittestbase.h"

class TestQuit : public QuitTestBase
{
    Q_OBJECT

private slots:
    void quitAtEveryStage_data();
    void quitAtEveryStage();
};

void TestQuit::quitAtEveryStage_data()
{
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QString>("how"); // "-stop" or the signal's name

    QTest::newRow("start-up, -stop") << "start-up"
                                     << "-stop";
    QTest::newRow("start-up, SIGINT") << "start-up"
                                      << "SIGINT";
    QTest::newRow("machine start, SIGTERM") << "machine start"
                                            << "SIGTERM";
    QTest::newRow("machine start, -stop") << "machine start"
                                          << "-stop";
    QTest::newRow("boot, SIGINT") << "boot"
                                  << "SIGINT";
    QTest::newRow("boot, -stop") << "boot"
                                 << "-stop";
    QTest::newRow("dialog, -stop") << "dialog"
                                   << "-stop";
    QTest::newRow("dialog, SIGHUP") << "dialog"
                                    << "SIGHUP";
    QTest::newRow("running, SIGTERM") << "running"
                                      << "SIGTERM";
    QTest::newRow("running, SIGHUP") << "running"
                                     << "SIGHUP";
    // One reading that says the machine is unknown while it runs: the lists show it, so it is stopped.
    QTest::newRow("running, -stop, one reading says not found") << "running"
                                                                << "-stop, not found";
}

void TestQuit::quitAtEveryStage()
{
    QFETCH(QString, stage);
    QFETCH(QString, how);
    InstallTree &tree = m_fixture->tree();
    const auto writeFaults = [&](const QByteArray &json) {
        QDir().mkpath(tree.root() + QStringLiteral("/vbox-state"));
        QFile file(tree.root() + QStringLiteral("/vbox-state/faults.json"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
    };
    if (stage == QLatin1String("start-up"))
        writeFaults(R"([{"match": "list vms", "sleep": 1.5, "pass": true, "times": 1}])");
    else if (stage == QLatin1String("machine start"))
        writeFaults(R"([{"match": "startvm * --type headless", "sleep": 1.5, "pass": true}])");
    else if (stage == QLatin1String("boot"))
        m_fixture->setGuestControls({{QStringLiteral("boot_ms"), QStringLiteral("600000")}});
    else if (stage == QLatin1String("dialog")) {
        // The updater says that an update is there: the prompt holds the start-up until answered.
        tree.setEnv(QStringLiteral("ORV_UPDATER_EXIT_") + kCheckWord, QStringLiteral("2"));
        tree.setEnv(QStringLiteral("ORV_TIMEOUT_SCALE"), QStringLiteral("0.25"));
    }

    auto emulator = m_fixture->startEmulator();
    QVERIFY(emulator);
    const QString stateDir = tree.root() + QStringLiteral("/vbox-state");
    const auto lastToolCall = [&] {
        const QList<QStringList> calls = readToolCalls(stateDir);
        return calls.isEmpty() ? QStringList() : calls.last();
    };
    if (stage == QLatin1String("start-up")) {
        QVERIFY(waitUntil([&] { return lastToolCall().mid(0, 2) == QStringList{"list", "vms"}; }, 30000));
    } else if (stage == QLatin1String("machine start")) {
        QVERIFY(waitUntil([&] { return lastToolCall().value(0) == QLatin1String("startvm"); }, 60000));
    } else if (stage == QLatin1String("boot")) {
        QVERIFY(m_fixture->attachGuest(*emulator));
        QVERIFY(emulator->waitForText(QStringLiteral("AndroidWindow    : init"), 20000));
    } else if (stage == QLatin1String("dialog")) {
        QVERIFY(emulator->waitForText(QStringLiteral("checkUpdate UpdatePromptDialog"), 30000));
        QTest::qWait(200); // the prompt's event loop runs
    } else {
        QVERIFY(m_fixture->attachGuest(*emulator));
        QVERIFY(emulator->waitForText(QLatin1String(ScreenFixture::kShowAndroid), 60000));
    }

    QElapsedTimer quitTime;
    quitTime.start();
    int signo = 0;
    if (how == QLatin1String("-stop, not found")) {
        writeFaults(R"([{"match": "showvminfo *", "times": 1, "exit": 1,
                         "stderr": "{prog}: error: Could not find a registered machine named 'Orvanta_4'\n{prog}: error: Details: code VBOX_E_OBJECT_NOT_FOUND (0x80bb0001), component VirtualBoxWrap, interface IVirtualBox, callee nsISupports\n"}])");
        QFile::remove(stateDir + QStringLiteral("/faults.used.json"));
    }
    if (how.startsWith(QLatin1String("-stop"))) {
        QCOMPARE(stopRequest()->run(), 0);
    } else {
        signo = how == QLatin1String("SIGTERM") ? SIGTERM : how == QLatin1String("SIGINT") ? SIGINT : SIGHUP;
        QCOMPARE(::kill(static_cast<pid_t>(emulator->pid()), signo), 0);
    }
    // Bounded: no wait for a click, a worker or a reply that never comes.
    const bool ended = emulator->waitForFinished(30000);
    if (!ended || emulator->exitCode() != 0)
        qWarning().noquote() << tree.logText().right(4000);
    QVERIFY(ended);
    QVERIFY2(quitTime.elapsed() < TestWaits::ms(20000), qPrintable(QString::number(quitTime.elapsed())));
    QCOMPARE(emulator->exitStatus(), QProcess::NormalExit);
    QCOMPARE(emulator->exitCode(), 0);
    if (signo != 0)
        QVERIFY(tree.logText().contains(QStringLiteral("Control    : end signal %1").arg(signo)));
    QCOMPARE(logCount(QLatin1String(kQuitStart)), 1);

    // STOP is the last word the manager heard, no machine is left running, and the run time reached
    // the report server.
    QTRY_VERIFY_WITH_TIMEOUT(!m_fixture->statusWords().isEmpty() &&
                                 m_fixture->statusWords().last() == QLatin1String("STOP"),
                             5000);
    QCOMPARE(m_fixture->statusWords().count(QStringLiteral("EXITING")), 1);
    const QString state = vmState();
    QVERIFY2(state == QLatin1String("poweroff") || state.isEmpty(), qPrintable(state));
    QVERIFY(uploadedEvents(*m_web).contains(1004));
    QVERIFY(!SharedSegment::hasLiveOwner(kVm));
}

QTEST_GUILESS_MAIN(TestQuit)
#include "tst_quitatstages.moc"

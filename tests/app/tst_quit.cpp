// The emulator's quit, run as the real program in a temporary install tree against the simulated tool,
// guest, render library, report server and a recording instance manager: the order in which those peers
// see the quit's effects, a hung report server, and repeated stop requests.

#include "quittestbase.h"

class TestQuit : public QuitTestBase
{
    Q_OBJECT

private slots:
    void quitOrderAsPeersSeeIt();
    void hungReportServerKeepsTheRowsForTheNextStart();
    void tenStopsDuringAQuit();
};

void TestQuit::quitOrderAsPeersSeeIt()
{
    auto emulator = m_fixture->startEmulator();
    QVERIFY(emulator);
    QVERIFY(m_fixture->attachGuest(*emulator));
    QVERIFY(emulator->waitForText(QLatin1String(ScreenFixture::kShowAndroid), 60000));

    SegmentWatcher watcher(kVm);
    QCOMPARE(stopRequest()->run(), 0);
    QVERIFY(emulator->waitForFinished(30000));
    PeerJournal::append("test", "process ended");
    QCOMPARE(emulator->exitStatus(), QProcess::NormalExit);
    QCOMPARE(emulator->exitCode(), 0);
    // The watcher may read the segment's end a moment after the process's end was noticed.
    waitUntil(
        [&] {
            for (const PeerEvent &event : journal()) {
                if (event.peer == QLatin1String("segment") && event.what.startsWith(QLatin1String("gone")))
                    return true;
            }
            return false;
        },
        2000);
    watcher.stop();

    // The peers' view of the quit: from the segment's EXITING on.
    const QList<PeerEvent> all = journal();
    int from = -1;
    for (int i = 0; i < all.size(); ++i) {
        if (all.at(i).peer == QLatin1String("segment") && all.at(i).what.startsWith(QLatin1String("EXITING")))
            from = i;
    }
    if (from < 0) {
        for (const PeerEvent &event : all)
            qWarning().noquote() << event.micros << event.peer << event.what;
    }
    QVERIFY2(from >= 0, "the segment never showed EXITING");
    const QList<PeerEvent> quit = all.mid(from);
    QStringList lines;
    for (const PeerEvent &event : quit)
        lines << QStringLiteral("%1 %2 %3").arg(event.micros).arg(event.peer, event.what);
    const auto find = [&](const QString &peer, const QString &prefix) {
        for (const PeerEvent &event : quit) {
            // The render stand-ins put their tag ("gl ") before the call.
            if (event.peer == peer &&
                (event.what.startsWith(prefix) || event.what.endsWith(QLatin1Char(' ') + prefix)))
                return event;
        }
        return PeerEvent{};
    };
    // A segment change was read at `micros` and happened after the read before it (its lower bound).
    const auto changedAfter = [](const PeerEvent &event) { return event.what.section(' ', 1).toLongLong(); };

    const PeerEvent exiting = quit.first();
    const PeerEvent powerOff =
        find(QStringLiteral("vbox"), QStringLiteral("controlvm ") + kVm + " poweroff = 0");
    const PeerEvent renderStop =
        find(QStringLiteral("render"), QStringLiteral("AndroVM_stopOpenGLRenderer()"));
    const PeerEvent stop = find(QStringLiteral("segment"), QStringLiteral("STOP"));
    const PeerEvent upload = find(QStringLiteral("web"), QStringLiteral("report POST"));
    const PeerEvent gone = find(QStringLiteral("segment"), QStringLiteral("gone"));
    const PeerEvent ended = find(QStringLiteral("test"), QStringLiteral("process ended"));
    for (const PeerEvent &event : {powerOff, renderStop, stop, upload, gone, ended})
        QVERIFY2(event.micros > 0, qPrintable(lines.join('\n')));

    // EXITING, the machine powered off, the renderer stopped, STOP, the upload carrying the run time,
    // the segment gone, the process ended.
    QVERIFY2(changedAfter(exiting) < powerOff.micros, qPrintable(lines.join('\n')));
    QVERIFY2(powerOff.micros < renderStop.micros, qPrintable(lines.join('\n')));
    QVERIFY2(renderStop.micros < stop.micros, qPrintable(lines.join('\n')));
    QVERIFY2(changedAfter(stop) < upload.micros, qPrintable(lines.join('\n')));
    QVERIFY2(upload.micros < gone.micros, qPrintable(lines.join('\n')));
    QVERIFY2(changedAfter(gone) < ended.micros, qPrintable(lines.join('\n')));
    // After the power-off the tool is only asked to confirm it and to clear the emu_id.
    for (const PeerEvent &event : quit) {
        if (event.peer == QLatin1String("vbox") && event.micros > powerOff.micros)
            QVERIFY2(event.what.startsWith(QStringLiteral("showvminfo ") + kVm) ||
                         event.what.startsWith(QStringLiteral("guestproperty set ") + kVm + " emu_id"),
                     qPrintable(event.what));
    }

    // The manager heard the same words; the run-time row went out with the quit's upload and the server
    // took it, so no row is left behind.
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->statusWords(),
                              (QStringList{"STARTING", "RUNNING", "EXITING", "STOP"}), 5000);
    QVERIFY(uploadedEvents(*m_web).contains(1004));
    QCOMPARE(storedRows(), 0);
    QCOMPARE(vmState(), QStringLiteral("poweroff"));
    QCOMPARE(logCount(QLatin1String(kQuitStart)), 1);
}

void TestQuit::hungReportServerKeepsTheRowsForTheNextStart()
{
    m_web->setControl(QStringLiteral("report.answer=hang"));
    auto emulator = m_fixture->startEmulator();
    QVERIFY(emulator);
    QVERIFY(m_fixture->attachGuest(*emulator));
    QVERIFY(emulator->waitForText(QLatin1String(ScreenFixture::kShowAndroid), 60000));

    QElapsedTimer quitTime;
    quitTime.start();
    QCOMPARE(stopRequest()->run(), 0);
    QVERIFY(emulator->waitForFinished(30000));
    QCOMPARE(emulator->exitCode(), 0);
    // The upload waits at most the configured reply time (2 s here), not for ever.
    QVERIFY2(quitTime.elapsed() < TestWaits::ms(15000), qPrintable(QString::number(quitTime.elapsed())));
    // What was not sent stays for the next start, the quit's run time among it.
    QVERIFY(storedRows() > 0);
    QCOMPARE(uploadedEvents(*m_web).count(1004), 1); // received, never answered

    m_web->setControl(QStringLiteral("answer=normal"));
    auto next = m_fixture->startEmulator();
    QVERIFY(next);
    // The log is shared with the first run: its second hand-over is this run's.
    QVERIFY(waitUntil([&] { return logCount(QLatin1String(ScreenFixture::kShowAndroid)) == 2; }, 60000));
    QCOMPARE(stopRequest()->run(), 0);
    const bool nextEnded = next->waitForFinished(30000);
    if (!nextEnded)
        qWarning().noquote() << m_fixture->tree().logText().right(5000) << m_web->log().right(2000);
    QVERIFY(nextEnded);
    // The rows kept go out with the next run's upload, beside that run's own run time.
    QCOMPARE(uploadedEvents(*m_web).count(1004), 3);
    QCOMPARE(storedRows(), 0);
}

void TestQuit::tenStopsDuringAQuit()
{
    // Tool waits long enough for the slow power-off below.
    m_fixture->tree().setEnv(QStringLiteral("ORV_TIMEOUT_SCALE"), QStringLiteral("0.05"));
    auto emulator = m_fixture->startEmulator();
    QVERIFY(emulator);
    QVERIFY(m_fixture->attachGuest(*emulator));
    QVERIFY(emulator->waitForText(QLatin1String(ScreenFixture::kShowAndroid), 60000));
    // The power-off takes a while: the later stops arrive while the quit runs.
    {
        QFile file(m_fixture->tree().root() + QStringLiteral("/vbox-state/faults.json"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"([{"match": "controlvm * poweroff", "sleep": 2.0, "pass": true}])");
    }

    QCOMPARE(stopRequest()->run(), 0);
    QVERIFY(emulator->waitForText(QLatin1String(kQuitStart), 10000));
    std::vector<std::unique_ptr<ProgramRun>> stops;
    for (int i = 0; i < 10; ++i) {
        stops.push_back(stopRequest());
        QVERIFY(stops.back()->start());
    }
    for (auto &stop : stops) {
        QVERIFY(stop->waitForFinished(20000));
        QCOMPARE(stop->exitCode(), 0);
    }
    const bool ended = emulator->waitForFinished(30000);
    if (!ended)
        qWarning().noquote() << m_fixture->tree().logText().right(4000);
    QVERIFY(ended);
    QCOMPARE(emulator->exitCode(), 0);
    // One quit; no dialog was opened for the later requests.
    QCOMPARE(logCount(QLatin1String(kQuitStart)), 1);
    QVERIFY(!m_fixture->tree().logText().contains(QStringLiteral("CommonDialog")));
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->statusWords(),
                              (QStringList{"STARTING", "RUNNING", "EXITING", "STOP"}), 5000);
    QCOMPARE(vmState(), QStringLiteral("poweroff"));
}

QTEST_GUILESS_MAIN(TestQuit)
#include "tst_quit.moc"

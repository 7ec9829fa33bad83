// The leak check of the sanitizer run hides nothing of ours: leakprobe loses one block of its own in a
// paint, resize or timer handler (delivered through Qt's offscreen platform plug-in), in a web page's
// override, a frame's slot or an object a page's script calls (called from inside QtWebKit), and each
// loss is reported under the run's own suppressions (tests/sanitize/lsan.supp). The same work without a
// loss of ours leaves no report: what the libraries keep themselves is suppressed.
#include "testwaits.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestLeakCheck : public QObject
{
    Q_OBJECT

private slots:
    void ownLeakIsReported_data();
    void ownLeakIsReported();
    void librariesAloneLeaveNoReport();

private:
    // Runs leakprobe with the run's sanitizer options, its reports in `reports`; its exit code.
    int runProbe(const QString &where, const QString &reports, bool noGlib = false);
    // The text of every report file in `reports`.
    QString reportText(const QString &reports);
};

int TestLeakCheck::runProbe(const QString &where, const QString &reports, bool noGlib)
{
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The run's options (scripts/test), with the reports kept apart from the run's own and the
    // suppressions of this source tree in any case; a later option wins over an earlier one.
    const auto withOptions = [&env](const QString &name, const QString &options) {
        const QString given = env.value(name);
        env.insert(name, given.isEmpty() ? options : given + QLatin1Char(':') + options);
    };
    withOptions(QStringLiteral("ASAN_OPTIONS"),
                QStringLiteral("log_path=%1/report:detect_leaks=1:fast_unwind_on_malloc=0").arg(reports));
    withOptions(
        QStringLiteral("LSAN_OPTIONS"),
        QStringLiteral("suppressions=%1:print_suppressions=0").arg(QStringLiteral(ORV_LSAN_SUPPRESSIONS)));
    withOptions(QStringLiteral("UBSAN_OPTIONS"), QStringLiteral("log_path=%1/report").arg(reports));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Without GLib's main loop the platform plug-in's own event dispatcher delivers the timers too.
    if (noGlib)
        env.insert(QStringLiteral("QT_NO_GLIB"), QStringLiteral("1"));
    else
        env.remove(QStringLiteral("QT_NO_GLIB"));
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::ForwardedChannels);
    probe.start(QStringLiteral(ORV_LEAK_PROBE), {where});
    if (!probe.waitForFinished(TestWaits::ms(180000))) {
        probe.kill();
        probe.waitForFinished();
        return -1;
    }
    return probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
}

QString TestLeakCheck::reportText(const QString &reports)
{
    QString text;
    const QDir dir(reports);
    for (const QString &name : dir.entryList({QStringLiteral("report*")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromLocal8Bit(file.readAll());
    }
    return text;
}

void TestLeakCheck::ownLeakIsReported_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("noGlib");
    // Delivered by the offscreen platform plug-in.
    QTest::newRow("paint handler") << "paint" << false;
    QTest::newRow("resize handler") << "resize" << false;
    QTest::newRow("timer handler") << "timer" << false;
    QTest::newRow("paint handler, no GLib") << "paint" << true;
    QTest::newRow("resize handler, no GLib") << "resize" << true;
    QTest::newRow("timer handler, no GLib") << "timer" << true;
    // Called from inside QtWebKit while it loads the page.
    QTest::newRow("page override") << "page-override" << false;
    QTest::newRow("frame slot") << "frame-slot" << false;
    QTest::newRow("object called by a script") << "script-call" << false;
}

void TestLeakCheck::ownLeakIsReported()
{
    QFETCH(QString, where);
    QFETCH(bool, noGlib);
    QTemporaryDir reports;
    QVERIFY(reports.isValid());
    const int code = runProbe(where, reports.path(), noGlib);
    const QString text = reportText(reports.path());
    QVERIFY2(code != 2, "the probe never reached its place");
    QVERIFY2(text.contains(QLatin1String("ERROR: LeakSanitizer")), qPrintable(text));
    // The report names the lost block and the probe's function that lost it (the handler itself may
    // be gone from the stack where it ends in that call).
    const int block = text.indexOf(QLatin1String("leak of 4096 byte(s) in 1 object(s)"));
    QVERIFY2(block >= 0, qPrintable(text));
    const int end = text.indexOf(QLatin1String("\n\n"), block);
    const QString stack = text.mid(block, end < 0 ? -1 : end - block);
    QVERIFY2(stack.contains(QLatin1String(" in reached")) && stack.contains(QLatin1String("leakprobe.cpp")),
             qPrintable(stack));
}

void TestLeakCheck::librariesAloneLeaveNoReport()
{
    QTemporaryDir reports;
    QVERIFY(reports.isValid());
    const int code = runProbe(QStringLiteral("none"), reports.path());
    const QString text = reportText(reports.path());
    QVERIFY2(!text.contains(QLatin1String("ERROR:")), qPrintable(text));
    QCOMPARE(code, 0);
}

QTEST_GUILESS_MAIN(TestLeakCheck)
#include "tst_leakcheck.moc"

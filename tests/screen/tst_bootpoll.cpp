// The boot poll's rule: the guest counts as up after its boot completed and the launcher showed one pid
// in six successive polls; odd answers change nothing.

#include "bootpoll.h"

#include <QtTest>

class TestBootPoll : public QObject
{
    Q_OBJECT

private slots:
    void launcherPid_data();
    void launcherPid();
    void sequences_data();
    void sequences();
};

namespace {
QStringList repeated(int n, const QString &text)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list << text;
    return list;
}

QString ps(const QString &pid)
{
    return QStringLiteral("u0_a17    %1  97    523540 40112 ffffffff b7700e2a S com.corvel.pavixtop\n")
        .arg(pid);
}
} // namespace

// Each row expects the pid to be the second whitespace-separated field of a line that ends in the
// launcher's package; the CRLF row still gives "77", and the last row expects the wide space
// U+3000 to end the field, giving "12".
void TestBootPoll::launcherPid_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("pid");
    QTest::newRow("ps line") << ps(QStringLiteral("1234")) << QStringLiteral("1234");
    QTest::newRow("CRLF") << QStringLiteral("u0_a17 77 1 2 3 S com.corvel.pavixtop\r\n")
                          << QStringLiteral("77");
    // A bare newline, an empty reply and the package name without a pid field all give an empty
    // pid, as does a line for another package.
    QTest::newRow("not running") << QStringLiteral("\n") << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("package name alone") << QStringLiteral("com.corvel.pavixtop") << QString();
    QTest::newRow("other package") << QStringLiteral("u0_a1 55 1 com.example.game\n") << QString();
    QTest::newRow("wide space inside a field")
        << QStringLiteral("u0_a1 12\u300034 1 com.corvel.pavixtop\n") << QStringLiteral("12");
}

void TestBootPoll::launcherPid()
{
    QFETCH(QString, reply);
    QFETCH(QString, pid);
    QCOMPARE(BootPoll::launcherPid(reply), pid);
}

void TestBootPoll::sequences_data()
{
    QTest::addColumn<QStringList>("getprop");
    QTest::addColumn<QStringList>("pids");
    QTest::addColumn<int>("readyAt"); // index of the poll that says Ready, -1 for none

    // Eight answers of "1"; mid(0, 6) keeps six and mid(0, 5) keeps five.
    const QStringList booted = repeated(8, QStringLiteral("1\n"));
    // Six sightings of one pid at polls 0 to 5, so the sixth poll, index 5, is the first Ready.
    QTest::newRow("stable from the first poll")
        << QStringList(booted.mid(0, 6)) << repeated(6, QStringLiteral("1234")) << 5;
    QTest::newRow("five polls are not enough")
        << QStringList(booted.mid(0, 5)) << repeated(5, QStringLiteral("1234")) << -1;
    // Polls 0 to 2 see 1234 and polls 3 to 7 see 1300; the appended ninth makes six sightings of
    // 1300 at polls 3 to 8, so Ready comes at index 8.
    QStringList changed = repeated(8, QStringLiteral("1234"));
    for (int i = 3; i < 8; ++i)
        changed[i] = QStringLiteral("1300");
    // The pid changes at the fourth poll: the count starts again there.
    QTest::newRow("pid changes at the fourth poll")
        << repeated(9, QStringLiteral("1\n")) << (changed << QStringLiteral("1300")) << 8;
    // Answers of 0 between sightings change nothing.
    QTest::newRow("getprop 0 in between")
        << QStringList{QStringLiteral("1\n"), QStringLiteral("0\n"), QStringLiteral("1\n"),
                       QStringLiteral("1\n"), QStringLiteral("1\n"), QStringLiteral("1\n"),
                       QStringLiteral("1\n")}
        << repeated(7, QStringLiteral("1234")) << 6;
    // A launcher not yet running keeps the count.
    QTest::newRow("launcher missing in between")
        << repeated(7, QStringLiteral("1\n"))
        << QStringList{QStringLiteral("1234"), QStringLiteral("1234"), QString(),
                       QStringLiteral("1234"), QStringLiteral("1234"), QStringLiteral("1234"),
                       QStringLiteral("1234")}
        << 6;
    // A stable pid alone is not enough: boot-complete never answers 1, so no poll is Ready.
    QTest::newRow("never booted") << repeated(8, QStringLiteral("0\n")) << repeated(8, QStringLiteral("1234"))
                                  << -1;
    QTest::newRow("empty answers (channel down)")
        << repeated(8, QString()) << repeated(8, QStringLiteral("1")) << -1;
}

void TestBootPoll::sequences()
{
    QFETCH(QStringList, getprop);
    QFETCH(QStringList, pids);
    QFETCH(int, readyAt);
    BootPoll poll;
    int ready = -1;
    for (int i = 0; i < getprop.size(); ++i) {
        // An empty pid, and any index past the end of pids, is sent as a bare newline, the "not
        // running" reply.
        const QString reply = pids.value(i).isEmpty() ? QStringLiteral("\n") : ps(pids.value(i));
        // Only the first Ready is recorded; later polls may answer Ready as well without changing
        // the result.
        if (poll.step(getprop.at(i), reply) == BootPoll::Ready && ready < 0)
            ready = i;
    }
    QCOMPARE(ready, readyAt);
}

// No GUI application is created, so this test needs no display, unlike the emulator tests.
QTEST_GUILESS_MAIN(TestBootPoll)
#include "tst_bootpoll.moc"

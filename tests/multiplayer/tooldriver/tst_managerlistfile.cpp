// What the manager keeps when its list file is hostile: repeated, huge or countless titles. Each machine
// keeps a title of its own, and a file the manager would not read is kept aside.

#include "managersafetytestbase.h"

class TestManagerSafety : public ManagerSafetyTestBase
{
    Q_OBJECT

private slots:
    void listFiles_data();
    void listFiles();
};

void TestManagerSafety::listFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("titles"); // of Orvanta_1, Orvanta_2, Orvanta_3
    QTest::addColumn<bool>("setAside");

    const QByteArray head("<?xml version='1.0' encoding='UTF-8'?>\n<Multi>\n");
    const QByteArray tail("</Multi>\n");
    auto player = [](const char *vm, const QByteArray &title) {
        return QByteArray("<Player from=\"-1\" vm=\"") + vm + "\" title=\"" + title + "\"/>\n";
    };
    QTest::newRow("two rows titled Same")
        << head + player("Orvanta_1", "Same") + player("Orvanta_2", "Same") + tail
        << QStringList{"Same", "Same_2", "Orvanta_3"} << false;
    QTest::newRow("the suffix is taken too")
        << head + player("Orvanta_1", "Same") + player("Orvanta_2", "Same") + player("Orvanta_3", "Same_2") +
               tail
        << QStringList{"Same", "Same_3", "Same_2"} << false;
    QTest::newRow("a title equal to a default title")
        << head + player("Orvanta_1", "Orvanta_3") + tail
        << QStringList{"Orvanta_3", "Orvanta_2", "Orvanta_3_2"} << false;
    const QByteArray huge(10 * 1000 * 1000, 'x');
    // The file is larger than the byte bound: not read at all.
    QTest::newRow("a title of 10 MB") << head + player("Orvanta_1", huge) + tail
                                      << QStringList{"Orvanta_1", "Orvanta_2", "Orvanta_3"} << true;
    const QByteArray long300(300, 'y');
    QTest::newRow("a title of 300 characters")
        << head + player("Orvanta_1", long300) + player("Orvanta_2", long300) + tail
        << QStringList{QString(kMaxTitleLength, QLatin1Char('y')),
                       QString(kMaxTitleLength - 2, QLatin1Char('y')) + QStringLiteral("_2"), "Orvanta_3"}
        << false;
    QByteArray filler;
    for (int i = 0; i < kMaxListEntries - 1; ++i)
        filler += player("Orvanta_7", "Gone");
    QTest::newRow("the last entry kept") << head + filler + player("Orvanta_1", "Late") + tail
                                         << QStringList{"Late", "Orvanta_2", "Orvanta_3"} << false;
    QTest::newRow("an entry beyond the bound")
        << head + filler + player("Orvanta_7", "Gone") + player("Orvanta_1", "Late") + tail
        << QStringList{"Orvanta_1", "Orvanta_2", "Orvanta_3"} << false;
    QByteArray big = head + player("Orvanta_1", "Big");
    big += QByteArray(int(kMaxListFileBytes), ' ') + tail;
    QTest::newRow("a file over the byte bound")
        << big << QStringList{"Orvanta_1", "Orvanta_2", "Orvanta_3"} << true;
}

void TestManagerSafety::listFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, titles);
    QFETCH(bool, setAside);
    for (const char *name : {"Orvanta_1", "Orvanta_2", "Orvanta_3"})
        QVERIFY(m_fixture->tool({"createvm", "--name", name, "--register"}));
    QVERIFY(QDir().mkpath(QFileInfo(m_fixture->xmlPath()).absolutePath()));
    QVERIFY(writeAll(m_fixture->xmlPath(), content));

    VmRecordMap records;
    QCOMPARE(VBoxTool::instance().refreshVms(&records), 1);
    QStringList seen;
    for (const char *name : {"Orvanta_1", "Orvanta_2", "Orvanta_3"})
        seen << records.at(QLatin1String(name)).title;
    QCOMPARE(seen, titles);
    // Each title finds its own machine.
    for (int i = 0; i < titles.size(); ++i)
        QCOMPARE(VBoxTool::instance().findVmByTitle(titles.at(i)), QStringLiteral("Orvanta_%1").arg(i + 1));
    // The list is written back with the titles the rows show.
    bool wellFormed = false;
    const QList<ListFileEntry> written = parseMachineList(readAll(m_fixture->xmlPath()), &wellFormed);
    QVERIFY(wellFormed);
    QCOMPARE(written.size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(written.at(i).title, titles.at(i));
    // A file the manager would not read is kept aside for the user, byte for byte.
    const QString aside = m_fixture->xmlPath() + QStringLiteral(".bad");
    QCOMPARE(QFile::exists(aside), setAside);
    if (setAside)
        QCOMPARE(readAll(aside), content);
}

QTEST_MAIN(TestManagerSafety)
#include "tst_managerlistfile.moc"

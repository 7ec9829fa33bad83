// Rows of the manager that share a title or name machines of one number: each row starts, shows and finds
// its own machine.

#include "managersafetytestbase.h"

class TestManagerSafety : public ManagerSafetyTestBase
{
    Q_OBJECT

private slots:
    void rowsSharingATitleStartTheirOwnMachine();
    void namesOfOneNumber_data();
    void namesOfOneNumber();
};

void TestManagerSafety::rowsSharingATitleStartTheirOwnMachine()
{
    QVERIFY(m_fixture->tree().addRecorder(QStringLiteral("Orvanta")));
    PlayerTool::instance().initEmulatorPath();
    for (const char *name : {"Orvanta_1", "Orvanta_2"})
        QVERIFY(m_fixture->tool({"createvm", "--name", name, "--register"}));
    loadRows();
    // Two rows titled alike (the title lookup then names the later machine only).
    for (int row = 0; row < 2; ++row) {
        VBoxTool::instance().renameTitle(QStringLiteral("Same"), m_model->playerRecords().at(row)->title);
        QVERIFY(m_model->setData(m_model->index(row, 1), QStringLiteral("Same"), Qt::DisplayRole));
    }

    m_model->startOrCloseSlot(m_model->index(0, 3));
    QCOMPARE(m_model->contextAt(0)->currentKind(), K::Starting);
    QCOMPARE(m_model->contextAt(1)->currentKind(), K::Stop);
    QTRY_COMPARE(m_fixture->tree().calls(QStringLiteral("Orvanta")),
                 (QList<QStringList>{{"-vm=Orvanta_1", "-title=Same"}}));
    m_model->startOrCloseSlot(m_model->index(1, 3));
    QTRY_COMPARE(m_fixture->tree().calls(QStringLiteral("Orvanta")).value(1),
                 (QStringList{"-vm=Orvanta_2", "-title=Same"}));

    // Each busy row's animation announces its own row.
    QImage image(400, 64, QImage::Format_ARGB32);
    QPainter painter(&image);
    for (int row = 0; row < 2; ++row) {
        m_model->contextAt(row)->paintAction(&painter, image.rect(), -1, -1, -1, -1);
        auto *busy = dynamic_cast<PlayerWaittingState *>(m_model->contextAt(row)->currentState());
        QVERIFY(busy);
        QCOMPARE(busy->refreshAction()->row, row);
    }
    // The emulator's status for its machine reaches that row only.
    QVERIFY(m_model->applyStatusWord(QStringLiteral("Orvanta_1"), QStringLiteral("RUNNING")));
    QCOMPARE(m_model->contextAt(0)->currentKind(), K::Running);
    QCOMPARE(m_model->contextAt(1)->currentKind(), K::Starting);
}

void TestManagerSafety::namesOfOneNumber_data()
{
    QTest::addColumn<QStringList>("names"); // registered in this order, each titled "T-" + its name

    QTest::newRow("Orvanta_1 and Orvanta_01") << QStringList{"Orvanta_1", "Orvanta_01"};
    QTest::newRow("Orvanta_01 first") << QStringList{"Orvanta_01", "Orvanta_1"};
    QTest::newRow("three spellings of 2") << QStringList{"Orvanta_2", "Orvanta_002", "Orvanta_02"};
}

void TestManagerSafety::namesOfOneNumber()
{
    QFETCH(QStringList, names);
    QByteArray list("<?xml version='1.0' encoding='UTF-8'?>\n<Multi>\n");
    for (const QString &name : names) {
        QVERIFY(m_fixture->tool({"createvm", "--name", name, "--register"}));
        list += "<Player from=\"-1\" vm=\"" + name.toUtf8() + "\" title=\"T-" + name.toUtf8() + "\"/>\n";
    }
    list += "</Multi>\n";
    QVERIFY(QDir().mkpath(QFileInfo(m_fixture->xmlPath()).absolutePath()));
    QVERIFY(writeAll(m_fixture->xmlPath(), list));

    loadRows();
    // One row per machine, each with its own title, found by its own name.
    QCOMPARE(m_model->rowCount(), names.size());
    for (const QString &name : names) {
        const int row = m_model->rowOfVm(name);
        QVERIFY2(row >= 0, qPrintable(name));
        QCOMPARE(m_model->playerRecords().at(row)->title, QStringLiteral("T-") + name);
        QCOMPARE(VBoxTool::instance().findVmByTitle(QStringLiteral("T-") + name), name);
    }
    // The list file keeps every entry with its title.
    bool wellFormed = false;
    const QList<ListFileEntry> written = parseMachineList(readAll(m_fixture->xmlPath()), &wellFormed);
    QVERIFY(wellFormed);
    QStringList seen;
    for (const ListFileEntry &entry : written)
        seen << entry.vm + QLatin1Char('=') + entry.title;
    for (const QString &name : names)
        QVERIFY2(seen.contains(name + QStringLiteral("=T-") + name), qPrintable(seen.join(' ')));
    QCOMPARE(written.size(), names.size());
    // A status word reaches the row of that exact name only.
    QVERIFY(m_model->applyStatusWord(names.last(), QStringLiteral("RUNNING")));
    for (const QString &name : names)
        QCOMPARE(m_model->contextAt(m_model->rowOfVm(name))->currentKind(),
                 name == names.last() ? K::Running : K::Stop);
}

QTEST_MAIN(TestManagerSafety)
#include "tst_managertitles.moc"

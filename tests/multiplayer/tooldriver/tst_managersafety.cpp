// What the manager keeps when the machines it finds are not what it expects: an instance whose settings
// the tool cannot read, a user's machine of an odd name, and a link where a new instance's folder would
// be. Data is checked by the content of the disks and files, never by their names.

#include "managersafetytestbase.h"
#include "orvplayertableview.h"
#include "playerpainter.h"

#include <QScopeGuard>

class TestManagerSafety : public ManagerSafetyTestBase
{
    Q_OBJECT

private slots:
    void startKeepsWhatItCannotRead_data();
    void startKeepsWhatItCannotRead();
    void newSkipsAFolderThatIsALink();
};

void TestManagerSafety::startKeepsWhatItCannotRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("an instance whose settings file is garbage") << "garbage";
    QTest::newRow("an instance whose settings file cannot be read") << "unreadable";
    QTest::newRow("a user's machine named <inaccessible>") << "named";
}

void TestManagerSafety::startKeepsWhatItCannotRead()
{
    QFETCH(QString, kind);
    VmRecordMap records;
    QCOMPARE(VBoxTool::instance().refreshVms(&records), 1);
    QCOMPARE(VBoxTool::instance().clone(QStringLiteral("OrvantaBase"), QStringLiteral("Keep")), 1);
    setDataDisk(QLatin1String(kVm), "current data");
    const QString folder = m_fixture->machineFolder() + QStringLiteral("/Orvanta_1");
    const QString settings = folder + QStringLiteral("/Orvanta_1.vbox");
    QString userDisk;
    if (kind == QLatin1String("garbage")) {
        QVERIFY(writeAll(settings, "garbage, not a machine"));
    } else if (kind == QLatin1String("unreadable")) {
        QVERIFY(QFile::setPermissions(settings, QFileDevice::WriteOwner));
        if (QFile(settings).open(QIODevice::ReadOnly))
            QSKIP("this user reads files without read permission");
    } else {
        // A healthy machine of the user's, with a disk of its own, that happens to bear this name.
        const QString userFolder = m_fixture->tree().root() + QStringLiteral("/user");
        QVERIFY(QDir().mkpath(userFolder));
        userDisk = userFolder + QStringLiteral("/mine.vmdk");
        QVERIFY(writeAll(userDisk, "the user's own disk"));
        QVERIFY(m_fixture->tool(
            {"createvm", "--name", "<inaccessible>", "--basefolder", userFolder, "--register"}));
        QVERIFY(m_fixture->tool({"storagectl", "<inaccessible>", "--name", "IDE", "--add", "ide"}));
        QVERIFY(m_fixture->tool({"storageattach", "<inaccessible>", "--storagectl", "IDE", "--port", "0",
                                 "--device", "0", "--type", "hdd", "--medium", userDisk}));
    }
    const QMap<QString, QByteArray> instanceBefore = sums(folder);
    const QByteArray userDiskBefore = readAll(userDisk);
    m_fixture->clearCalls();

    // A start and a New: nothing is unregistered or deleted, and the New never takes the number of an
    // instance whose machine the tool cannot read.
    InstanceActions::instance().recover();
    QCOMPARE(VBoxTool::instance().refreshVms(&records), 1);
    QVERIFY(records.count(QLatin1String(kVm)));
    QCOMPARE(records.at(QLatin1String(kVm)).title, QStringLiteral("Keep"));
    if (kind != QLatin1String("named")) {
        // Its row looks broken and says why; it neither starts nor takes a backup or a restore.
        PlayerPainter painter;
        PlayerPainter::setInstance(&painter);
        const auto unset = qScopeGuard([] { PlayerPainter::setInstance(nullptr); });
        OrvPlayerTableView view(nullptr, [records] { return records; });
        QTRY_VERIFY(view.isLoaded());
        OrvPlayerModel *model = view.playerModel();
        const int row = model->rowOfVm(QLatin1String(kVm));
        QVERIFY(row >= 0);
        const QString reason = model->index(row, 2).data(Qt::ToolTipRole).toString();
        QVERIFY2(reason.contains(settings), qPrintable(reason));
        QImage image(400, 64, QImage::Format_ARGB32);
        image.fill(Qt::black);
        {
            QPainter painter(&image);
            model->contextAt(row)->paintStateLabel(&painter, QRect(0, 0, 399, 63));
        }
        // The state word is drawn in red, not in the grey of a stopped instance.
        bool red = false;
        for (int y = 0; y < image.height() && !red; ++y) {
            for (int x = 0; x < image.width() && !red; ++x) {
                const QColor c = image.pixelColor(x, y);
                red = c.red() > 150 && c.green() < 120 && c.blue() < 120;
            }
        }
        QVERIFY(red);
        m_fixture->clearCalls();
        model->contextAt(row)->onActionClicked();
        QCOMPARE(model->contextAt(row)->currentKind(), K::Stop);
        view.backupOrRestoreDataSlot(model->index(row, 3));
        QCOMPARE(model->contextAt(row)->currentKind(), K::Stop);
    }
    QCOMPARE(VBoxTool::instance().clone(QStringLiteral("OrvantaBase"), QStringLiteral("New")), 1);
    QCOMPARE(VBoxTool::instance().vmName(), QStringLiteral("Orvanta_2"));
    for (const QStringList &call : m_fixture->calls()) {
        QVERIFY2(call.value(0) != QLatin1String("unregistervm") &&
                     !(call.value(0) == QLatin1String("closemedium") && !call.value(2).contains("Orvanta_2")),
                 qPrintable(call.join(' ')));
    }
    if (kind == QLatin1String("unreadable"))
        QVERIFY(QFile::setPermissions(settings, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(sums(folder), instanceBefore);
    if (kind == QLatin1String("named")) {
        QCOMPARE(readAll(userDisk), userDiskBefore);
        QString list;
        QVERIFY(m_fixture->tool({"list", "vms"}, &list));
        QVERIFY2(list.contains(QStringLiteral("\"<inaccessible>\"")), qPrintable(list));
    }
    // The list file keeps the instance's title.
    bool wellFormed = false;
    const QList<ListFileEntry> written = parseMachineList(readAll(m_fixture->xmlPath()), &wellFormed);
    QVERIFY(wellFormed);
    QStringList titles;
    for (const ListFileEntry &entry : written)
        titles << entry.vm + QLatin1Char('=') + entry.title;
    QVERIFY2(titles.contains(QStringLiteral("Orvanta_1=Keep")), qPrintable(titles.join(' ')));
}

void TestManagerSafety::newSkipsAFolderThatIsALink()
{
    VmRecordMap records;
    QCOMPARE(VBoxTool::instance().refreshVms(&records), 1);
    QCOMPARE(VBoxTool::instance().clone(QStringLiteral("OrvantaBase"), QStringLiteral("Keep")), 1);
    setDataDisk(QLatin1String(kVm), "current data");
    const QString folder = m_fixture->machineFolder() + QStringLiteral("/Orvanta_1");
    const QString link = m_fixture->machineFolder() + QStringLiteral("/Orvanta_2");
    // A stale link where the next instance's folder would be, leading into the first instance.
    QVERIFY(QFile::link(folder, link));
    const QMap<QString, QByteArray> before = sums(folder);
    QCOMPARE(VBoxTool::instance().refreshVms(&records), 1);
    m_fixture->clearCalls();

    QCOMPARE(VBoxTool::instance().clone(QStringLiteral("OrvantaBase"), QStringLiteral("New")), 1);

    // The name is skipped: the new instance has a folder of its own, and nothing went through the link.
    QCOMPARE(VBoxTool::instance().vmName(), QStringLiteral("Orvanta_3"));
    QCOMPARE(sums(folder), before);
    QCOMPARE(dataDisk(QLatin1String(kVm)), QByteArray("current data"));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), folder);
    QVERIFY(QFileInfo(m_fixture->machineFolder() + QStringLiteral("/Orvanta_3")).isDir());
    for (const QStringList &call : m_fixture->calls())
        QVERIFY2(call.value(0) != QLatin1String("closemedium") &&
                     call.value(0) != QLatin1String("unregistervm"),
                 qPrintable(call.join(' ')));
    QCOMPARE(VBoxTool::instance().refreshVms(&records), 1);
    QVERIFY(records.count(QStringLiteral("Orvanta_1")) && records.count(QStringLiteral("Orvanta_3")));
}

QTEST_MAIN(TestManagerSafety)
#include "tst_managersafety.moc"

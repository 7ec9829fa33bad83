// The user's files that the manager's backups, deletes and renames must leave as they are: an earlier
// backup that a failed backup would replace, a desktop file that carries an instance's title, another
// instance's key maps. (The rename of a shortcut is tested with the list's title editor.) Everything is
// checked by content, and the result the user is told is checked against what is on disk afterwards.

#include "backuporrestoreselectdialog.h"
#include "desktopshortcut.h"
#include "managervboxtool.h"
#include "msgdialog.h"
#include "orvplayermodel.h"
#include "orvplayertableview.h"
#include "playerstate.h"
#include "playertool.h"
#include "vboxoutput.h"
#include "windowfixture.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <unistd.h>

using namespace OrvMulti;
using K = PlayerStateKind;

namespace {

const char *const kVm = "Orvanta_1";

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// A small file system of its own for as long as the object lives (a tmpfs, which needs the right to mount).
class SmallVolume
{
public:
    SmallVolume(const QString &folder, const QString &size) : m_folder(folder)
    {
        QDir().mkpath(folder);
        m_mounted = geteuid() == 0 &&
                    run(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=" + size, "tmpfs", folder});
    }
    ~SmallVolume()
    {
        if (m_mounted)
            run(QStringLiteral("umount"), {m_folder});
    }
    bool mounted() const { return m_mounted; }

private:
    QString m_folder;
    bool m_mounted = false;
};

// The names in a folder, hidden ones too.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

class TestUserFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void backupKeepsTheEarlierFile_data();
    void backupKeepsTheEarlierFile();
    void deleteLeavesWhatIsNotTheInstances_data();
    void deleteLeavesWhatIsNotTheInstances();

private:
    // Lists the machines and makes a model with one Stop row per instance.
    void loadRows();
    QString dataDiskPath(const QString &vm);
    void setDataDisk(const QString &vm, const QByteArray &content);
    // Backs up Orvanta_1 through the list as the user does; whether it succeeded and the message shown.
    bool backup(const QString &file, QString *told);

    std::unique_ptr<WindowFixture> m_fixture;
    std::unique_ptr<OrvPlayerModel> m_model;
};

void TestUserFiles::init()
{
    m_fixture = std::make_unique<WindowFixture>();
    QCOMPARE(VBoxTool::instance().init(), 1);
    PlayerTool::instance().initEmulatorPath();
    VmRecordMap records;
    QCOMPARE(VBoxTool::instance().refreshVms(&records), 1);
    QCOMPARE(VBoxTool::instance().clone(QStringLiteral("OrvantaBase"), QStringLiteral("T")), 1);
    QCOMPARE(VBoxTool::instance().clone(QStringLiteral("OrvantaBase"), QStringLiteral("Other")), 1);
    loadRows();
    QCOMPARE(m_model->rowCount(), 2);
}

void TestUserFiles::cleanup()
{
    cancelDialogWatchers();
    QThreadPool::globalInstance()->waitForDone();
    m_model.reset();
    m_fixture.reset();
}

void TestUserFiles::loadRows()
{
    VmRecordMap records;
    QCOMPARE(VBoxTool::instance().refreshVms(&records), 1);
    m_model = std::make_unique<OrvPlayerModel>();
    QList<PlayerRecord> rows;
    for (const auto &entry : records)
        rows << PlayerRecord(entry.second.vm, entry.second.title, false);
    m_model->addRecords(rows, K::Stop);
}

QString TestUserFiles::dataDiskPath(const QString &vm)
{
    return m_fixture->dataDiskPath(vm);
}

void TestUserFiles::setDataDisk(const QString &vm, const QByteArray &content)
{
    QVERIFY(m_fixture->setDataDisk(vm, content));
}

bool TestUserFiles::backup(const QString &file, QString *told)
{
    // The user's way: the list's backup icon, "backup" in the choice, the file in the save dialog, and the
    // one message at the end.
    OrvPlayerTableView view;
    OrvPlayerModel *model = view.playerModel();
    if (!QTest::qWaitFor([&] { return view.isLoaded() && model->rowCount() == 2; }, 30000))
        return false;
    view.saveFileChooser = [file](QWidget *, const QString &, const QString &, const QString &) {
        return file;
    };
    told->clear();
    onNextDialog<BackupOrRestoreSelectdialog>([](BackupOrRestoreSelectdialog *dialog) {
        dialog->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
    });
    onNextDialog<MsgDialog>([told](MsgDialog *dialog) {
        *told = dialog->findChild<QLabel *>(QStringLiteral("label_content"))->text();
        dialog->findChild<QPushButton *>(QStringLiteral("pushButton_ok"))->click();
    });
    const int row = model->rowOfVm(QLatin1String(kVm));
    view.backupOrRestoreDataSlot(model->index(row, 3));
    const bool answered = QTest::qWaitFor([&] { return !told->isEmpty(); }, 30000);
    cancelDialogWatchers();
    QThreadPool::globalInstance()->waitForDone();
    if (!answered || model->contextAt(row)->currentKind() != K::Stop || view.busyCount() != 0)
        return false;
    return told->startsWith(OrvPlayerModel::tr("backup successful"));
}

void TestUserFiles::backupKeepsTheEarlierFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("earlier"); // a backup of that name exists already
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("told"); // parts of what the user is told, in order

    const QString kept = QStringLiteral("is kept as it was");
    QTest::newRow("the tool fails") << "tool error" << true << false
                                    << QStringList{"backup fail", "VERR_ACCESS_DENIED", kept};
    QTest::newRow("the tool fails, no earlier file")
        << "tool error" << false << false << QStringList{"backup fail", "No backup file was made."};
    QTest::newRow("the volume is full")
        << "full volume" << true << false << QStringList{"backup fail", "VERR_DISK_FULL", kept};
    QTest::newRow("a cut-off archive and no error")
        << "cut off" << true << false << QStringList{"backup fail", "not written whole", "cut off", kept};
    QTest::newRow("success claimed, nothing written")
        << "no file" << true << false << QStringList{"backup fail", "no file", kept};
    QTest::newRow("a whole backup replaces the earlier one")
        << "" << true << true << QStringList{"backup successful"};
    QTest::newRow("a whole backup, no earlier file")
        << "" << false << true << QStringList{"backup successful"};
}

void TestUserFiles::backupKeepsTheEarlierFile()
{
    QFETCH(QString, how);
    QFETCH(bool, earlier);
    QFETCH(bool, ok);
    QFETCH(QStringList, told);

    QString folder = m_fixture->tree().root() + QStringLiteral("/backups");
    std::unique_ptr<SmallVolume> volume;
    if (how == QLatin1String("full volume")) {
        // A volume with room for the earlier backup and not for the new one (its data disk has grown).
        folder = m_fixture->tree().root() + QStringLiteral("/small");
        volume = std::make_unique<SmallVolume>(folder, QStringLiteral("32k"));
        if (!volume->mounted())
            QSKIP("mounting a small file system needs root here");
    }
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/T backup.ova");
    const QString vm = QLatin1String(kVm);
    setDataDisk(vm, "the earlier data");
    QByteArray before;
    if (earlier) {
        // The earlier backup is a real one: it must still restore after a failed backup.
        QCOMPARE(VBoxTool::instance().exportVm(file, vm), 1);
        before = readAll(file);
        QVERIFY(before.size() > 0);
    }
    setDataDisk(vm, how == QLatin1String("full volume") ? QByteArray(64 * 1024, 'n') : "the newer data");
    if (how == QLatin1String("tool error")) {
        m_fixture->setFaults({QJsonObject{
            {"match", QStringLiteral("export *")},
            {"stderr",
             QStringLiteral("0%...VBOX_E_FILE_ERROR\n{prog}: error: Appliance write failed\n{prog}: "
                            "error: Failed to open '/x' for writing (VERR_ACCESS_DENIED)\n")}}});
    } else if (how == QLatin1String("cut off")) {
        m_fixture->setFaults({QJsonObject{{"match", QStringLiteral("export *")}, {"cutOutput", 2048}}});
    } else if (how == QLatin1String("no file")) {
        m_fixture->setFaults(
            {QJsonObject{{"match", QStringLiteral("export *")},
                         {"stdout", QStringLiteral("Successfully exported 1 machine(s).\n")},
                         {"stderr", QStringLiteral("0%...10%...20%...30%...40%...50%...60%..."
                                                   "70%...80%...90%...100%\n")},
                         {"exit", 0}}});
    }

    QString said;
    QCOMPARE(backup(file, &said), ok);
    QFile::remove(m_fixture->stateDir() + QStringLiteral("/faults.json"));
    int at = 0;
    for (const QString &part : told) {
        at = said.indexOf(part, at);
        QVERIFY2(at >= 0, qPrintable(part + QStringLiteral(" | ") + said));
    }
    // Nothing is left beside the backup: no partial file, no work folder.
    QCOMPARE(entries(folder), (earlier || ok) ? QStringList{"T backup.ova"} : QStringList{});

    if (!ok) {
        if (earlier)
            QCOMPARE(readAll(file), before);
        if (volume)
            volume.reset();
        return;
    }
    // A new backup is whole and holds the newer data; it restores.
    QFile archive(file);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    QCOMPARE(VBoxOutput::applianceArchiveProblem(&archive), QString());
    QVERIFY(readAll(file).contains("the newer data"));
    QVERIFY(readAll(file) != before);
}

void TestUserFiles::deleteLeavesWhatIsNotTheInstances_data()
{
    QTest::addColumn<QString>("desktopFile"); // what lies at <desktop>/T.desktop before the delete
    QTest::addColumn<bool>("removed");

    QTest::newRow("the manager's own shortcut") << "own" << true;
    QTest::newRow("a user's file of that name") << "user" << false;
    QTest::newRow("a user's entry naming the machine") << "other program" << false;
    QTest::newRow("the manager's shortcut of another machine") << "other machine" << false;
    QTest::newRow("a link to the manager's shortcut") << "link" << false;
    QTest::newRow("no shortcut") << "" << false;
}

void TestUserFiles::deleteLeavesWhatIsNotTheInstances()
{
    QFETCH(QString, desktopFile);
    QFETCH(bool, removed);
    const QString desktop = m_fixture->tree().root() + QStringLiteral("/desktop");
    const QString shortcut = desktop + QStringLiteral("/T.desktop");
    const QString program = PlayerTool::instance().emulatorPath();
    if (desktopFile == QLatin1String("own")) {
        m_model->createLinkSlot(m_model->index(0, 3));
        QVERIFY(QFile::exists(shortcut));
    } else if (desktopFile == QLatin1String("user")) {
        QVERIFY(writeAll(shortcut, "my own notes about T\n"));
    } else if (desktopFile == QLatin1String("other program")) {
        QVERIFY(writeAll(shortcut, "[Desktop Entry]\nType=Application\nName=T\nExec=/usr/bin/mytool "
                                   "-vm=Orvanta_1 -title=T\n"));
    } else if (desktopFile == QLatin1String("other machine")) {
        QVERIFY(createDesktopShortcut(QStringLiteral("T"), program, QString(),
                                      {QStringLiteral("-vm=Orvanta_2"), QStringLiteral("-title=T")},
                                      QStringLiteral("T")));
    } else if (desktopFile == QLatin1String("link")) {
        QVERIFY(createDesktopShortcut(QStringLiteral("kept"), program, QString(),
                                      {QStringLiteral("-vm=Orvanta_1"), QStringLiteral("-title=T")},
                                      QStringLiteral("T")));
        QVERIFY(QFile::link(desktop + QStringLiteral("/kept.desktop"), shortcut));
    }
    const QByteArray shortcutBefore = readAll(shortcut);
    // Key maps of the instance and of the other one; a user's folder that a link in the key-map folder
    // names.
    const QString keyMaps = m_fixture->dataFolder() + QStringLiteral("/keyMap");
    QVERIFY(writeAll(keyMaps + QStringLiteral("/Orvanta_1/com.game.one.json"), "map of one"));
    QVERIFY(writeAll(keyMaps + QStringLiteral("/Orvanta_1/setting.ini"), "[a]\nb=1\n"));
    QVERIFY(writeAll(keyMaps + QStringLiteral("/Orvanta_2/com.game.two.json"), "map of two"));
    const QMap<QString, QByteArray> before = m_fixture->snapshot();

    QSignalSpy result(m_model.get(), &OrvPlayerModel::deleteResult);
    QVERIFY(m_model->startDelete(0));
    QVERIFY(result.wait(20000));
    QCOMPARE(result.first().at(2).toBool(), true);

    QCOMPARE(QFileInfo::exists(shortcut) || QFileInfo(shortcut).isSymLink(),
             !desktopFile.isEmpty() && !removed);
    if (!removed)
        QCOMPARE(readAll(shortcut), shortcutBefore);
    // The instance's key maps went with it; the other instance's are as they were.
    QVERIFY(!QFileInfo::exists(keyMaps + QStringLiteral("/Orvanta_1")));
    QCOMPARE(readAll(keyMaps + QStringLiteral("/Orvanta_2/com.game.two.json")), QByteArray("map of two"));
    // Everything else of the other instance and of the desktop is untouched.
    const QMap<QString, QByteArray> after = m_fixture->snapshot();
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (it.key().contains(QLatin1String("Orvanta_1")) ||
            it.key().endsWith(QLatin1String("multiplayer.xml")) ||
            it.key().endsWith(QLatin1String("shortcuts")) || it.key() == QLatin1String("registry") ||
            (removed && it.key().endsWith(QLatin1String("/T.desktop"))))
            continue;
        QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
    }
    // A new instance of the same name starts without the deleted one's key maps.
    QCOMPARE(VBoxTool::instance().clone(QStringLiteral("OrvantaBase"), QStringLiteral("New")), 1);
    QVERIFY(!QFileInfo::exists(keyMaps + QStringLiteral("/Orvanta_3/com.game.one.json")));
    QVERIFY(!QFileInfo::exists(keyMaps + QStringLiteral("/Orvanta_1")));
}

QTEST_MAIN(TestUserFiles)
#include "tst_userfiles.moc"

// The manager's deletes beside files the user made, against the simulated VirtualBox tool: a delete removes
// the manager's own shortcut of the machine and leaves what is not the instance's, checked by content; a
// delete that is refused leaves the shortcut too.

#include "instancelifecycle.h"
#include "userfilestestbase.h"

class TestUserFiles : public UserFilesTestBase
{
    Q_OBJECT

private slots:
    void deleteLeavesWhatIsNotTheInstances_data();
    void deleteLeavesWhatIsNotTheInstances();
};

void TestUserFiles::deleteLeavesWhatIsNotTheInstances_data()
{
    QTest::addColumn<QString>("desktopFile"); // what lies at <desktop>/T.desktop before the delete
    QTest::addColumn<bool>("removed");
    QTest::addColumn<bool>("refused"); // the delete cannot be written down first (no journal folder)

    QTest::newRow("the manager's own shortcut") << "own" << true << false;
    QTest::newRow("a user's file of that name") << "user" << false << false;
    QTest::newRow("a user's entry naming the machine") << "other program" << false << false;
    QTest::newRow("the manager's shortcut of another machine") << "other machine" << false << false;
    QTest::newRow("a link to the manager's shortcut") << "link" << false << false;
    QTest::newRow("no shortcut") << "" << false << false;
    QTest::newRow("the manager's own shortcut, the delete refused") << "own" << false << true;
}

void TestUserFiles::deleteLeavesWhatIsNotTheInstances()
{
    QFETCH(QString, desktopFile);
    QFETCH(bool, removed);
    QFETCH(bool, refused);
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
    // A file where the journal's folder belongs: the delete cannot be written down, and is refused.
    if (refused)
        QVERIFY(writeAll(InstanceLifecycle::journalFolder(), "not a folder"));

    QSignalSpy result(m_model.get(), &OrvPlayerModel::deleteResult);
    QVERIFY(m_model->startDelete(0));
    QVERIFY(result.wait(20000));
    QCOMPARE(result.first().at(2).toBool(), !refused);
    if (refused) {
        // Nothing of the instance went: its shortcut, its key maps, every file.
        QVERIFY(QFile::remove(InstanceLifecycle::journalFolder()));
        QCOMPARE(readAll(shortcut), shortcutBefore);
        QCOMPARE(m_fixture->snapshot(), before);
        return;
    }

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
#include "tst_userfilesdelete.moc"

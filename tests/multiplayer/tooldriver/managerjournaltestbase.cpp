/*
 * Base for the tests in which the manager's instance actions are killed part-way through and then
 * recovered. killedAction is data-driven: each row names an action, how it is stopped, where it is
 * stopped and the expected outcome. For each row it prepares instances and a backup, starts the
 * action process, kills it at the chosen point together with any tool calls still running, and
 * then runs recovery as the next start would. The remaining helpers give checksums of an
 * instance's data, the registered machine names and a machine rebuilt by hand, so the checks can
 * tell what recovery kept, finished or undid.
 */
#include "managerjournaltestbase.h"

// Qt Test calls this before each test function and each data row, so every row starts from a new
// tree and a freshly initialised tool.
void ManagerJournalTestBase::init()
{
    m_fixture = std::make_unique<ManagerFixture>();
    QCOMPARE(VBoxTool::instance().init(), 1);
}

void ManagerJournalTestBase::cleanup()
{
    m_fixture.reset();
}

// Keys are relative to the tree root. The settings and database paths are added whether or not the
// files exist, so a missing file still appears as a key.
QMap<QString, QByteArray> ManagerJournalTestBase::instanceSums(const QString &vm) const
{
    QMap<QString, QByteArray> sums;
    const QString root = m_fixture->tree().root();
    QStringList files;
    QDirIterator it(m_fixture->machineFolder() + QLatin1Char('/') + vm, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files << m_fixture->dataFolder() + QLatin1Char('/') + vm + QStringLiteral(".ini")
          << m_fixture->dataFolder() + QLatin1Char('/') + vm + QStringLiteral("_DB.db");
    // Skipping the settings file and the logs keeps checksums equal when the tool has only
    // rewritten them and not changed any data.
    for (const QString &path : files) {
        // The tool rewrites the settings file and its logs; the disks, settings and database are the data.
        if (path.endsWith(QLatin1String(".vbox")) || path.endsWith(QLatin1String(".vbox-prev")) ||
            path.contains(QLatin1String("/Logs/")))
            continue;
        sums.insert(path.mid(root.size()),
                    QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256).toHex());
    }
    return sums;
}

QString ManagerJournalTestBase::dataDiskPath(const QString &vm)
{
    return m_fixture->dataDiskPath(vm);
}

QByteArray ManagerJournalTestBase::dataDisk(const QString &vm)
{
    return m_fixture->dataDisk(vm);
}

// QVERIFY only returns from this helper on failure; the calling test records the failure and
// continues.
void ManagerJournalTestBase::setDataDisk(const QString &vm, const QByteArray &content)
{
    QVERIFY(m_fixture->setDataDisk(vm, content));
}

// Each line of the tool's listing has the form "vm" {u}, which adds vm to the names and u to
// `uuids`. Lines of any other form are skipped, and a failed listing gives an empty list.
QStringList ManagerJournalTestBase::registered(QStringList *uuids)
{
    QString out;
    m_fixture->tool({"list", "vms"}, &out);
    QStringList names;
    static const QRegularExpression line(QStringLiteral("^\"(.*)\" \\{(.*)\\}$"));
    for (const QString &text : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch())
            continue;
        names << match.captured(1);
        if (uuids)
            *uuids << match.captured(2);
    }
    return names;
}

bool ManagerJournalTestBase::remakeByHand(const QString &vm)
{
    // A machine of this name that is still registered is not rebuilt; false tells the caller that
    // no hand-made machine exists.
    if (registered().contains(vm))
        return false;
    const QString folder = m_fixture->machineFolder() + QLatin1Char('/') + vm;
    // Any folder left behind under the machine's name is moved to a hidden name beginning with
    // ".", so the new machine's folder does not collide with it.
    if (QFileInfo::exists(folder)) {
        const QString moved =
            m_fixture->machineFolder() + QStringLiteral("/.") + vm + QStringLiteral("-moved-20260101-000000");
        if (!QDir().rename(folder, moved))
            return false;
    }
    if (!m_fixture->tool({"createvm", "--name", vm, "--register", "--ostype", "Linux"}) ||
        !m_fixture->tool({"storagectl", vm, "--name", "IDE", "--add", "ide"}))
        return false;
    // The system, data and sdcard disks go to IDE 0-0, 0-1 and 1-0. These are the same slots the
    // restore checks read, and slot 0-1 is the one the data-disk helpers use.
    const QStringList disks{"android_system_disk.vmdk", "android_data_disk.vmdk", "android_sdcard_disk.vmdk"};
    const QStringList ports{"0", "0", "1"};
    const QStringList devices{"0", "1", "0"};
    for (int i = 0; i < disks.size(); ++i) {
        const QString disk = folder + QLatin1Char('/') + disks.at(i);
        // Each disk is copied from the guest image folder and given a new disk id before it is
        // attached. Any failed step returns false and leaves the machine partly built.
        if (!QFile::copy(m_fixture->tree().ovaDir() + QLatin1Char('/') + disks.at(i), disk) ||
            !m_fixture->tool({"internalcommands", "sethduuid", disk}) ||
            !m_fixture->tool({"storageattach", vm, "--storagectl", "IDE", "--port", ports.at(i), "--device",
                              devices.at(i), "--type", "hdd", "--medium", disk}))
            return false;
    }
    return true;
}

// Keyed by content, so a file can still be found after it has been moved anywhere under the
// machine folder; files with the same content stay as separate entries.
QMultiMap<QByteArray, QString> ManagerJournalTestBase::machineFolderSums() const
{
    QMultiMap<QByteArray, QString> sums;
    QDirIterator it(m_fixture->machineFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        sums.insert(QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256).toHex(), path);
    }
    return sums;
}

void ManagerJournalTestBase::checkRemade(const QString &action, const QString &vm,
                                         const QMap<QString, QByteArray> &userBefore,
                                         const QMap<QString, QByteArray> &remadeSums, const QString &backup)
{
    // The machine made by hand is neither taken for the action's nor removed.
    QStringList names = registered();
    QVERIFY2(!names.contains(QStringLiteral("<inaccessible>")), qPrintable(names.join(' ')));
    QCOMPARE(names.count(vm), 1);
    QCOMPARE(instanceSums(vm), remadeSums);

    if (action == QLatin1String("restore")) {
        // Every file the instance had before the restore is still there: its settings file and database
        // at their place, its disks in the machine folder, where the user is told they are.
        const QString root = m_fixture->tree().root();
        // Made relative to the root so it matches the keys in `userBefore`, which instanceSums
        // builds relative to the root.
        const QString machineFolder = m_fixture->machineFolder().mid(root.size());
        const QMultiMap<QByteArray, QString> sums = machineFolderSums();
        // The user sees it on the instance's row.
        QString notice;
        {
            // The view lives only inside this block, so it is gone before the second restore runs.
            OrvPlayerTableView view;
            QTRY_VERIFY_WITH_TIMEOUT(view.isLoaded(), 60000);
            const int row = view.playerModel()->rowOfVm(vm);
            QVERIFY(row >= 0);
            notice = view.playerModel()->index(row, 2).data(Qt::ToolTipRole).toString();
        }
        for (auto it = userBefore.cbegin(); it != userBefore.cend(); ++it) {
            // Files outside the machine folder, such as the settings and database files, must
            // still be at their old path with the same content.
            if (!it.key().startsWith(machineFolder + QLatin1Char('/'))) {
                QCOMPARE(
                    QCryptographicHash::hash(readAll(root + it.key()), QCryptographicHash::Sha256).toHex(),
                    it.value());
                continue;
            }
            // Disk files may have moved, so each one is looked up by checksum. The folder that now
            // holds it must appear in the row's tooltip.
            QVERIFY2(sums.contains(it.value()), qPrintable(it.key() + QStringLiteral(" is lost")));
            const QString now = QFileInfo(sums.value(it.value())).absolutePath();
            QVERIFY2(notice.contains(now), qPrintable(notice + QStringLiteral(" does not name ") + now));
        }
        // The instance can be restored again.
        QCOMPARE(InstanceActions::instance().restore(backup, vm, QStringLiteral("Keep")), 1);
        QCOMPARE(dataDisk(vm), QByteArray("backup data"));
    } else {
        // The instance made by hand can be deleted.
        QCOMPARE(InstanceActions::instance().deleteInstance(vm, QStringLiteral("Second")), 1);
        names = registered();
        QVERIFY(!names.contains(vm));
    }
    QCOMPARE(InstanceActions::instance().pendingInstances(), QStringList());
}

// Rows added by the subclasses must give their values in this column order.
void ManagerJournalTestBase::addColumns()
{
    QTest::addColumn<QString>("action");   // restore, clone, delete, rename
    QTest::addColumn<QString>("stopKind"); // hang: the tool hangs before the command acts; after: the
                                           // command acts, then the tool hangs; pause: the manager stops
                                           // right after writing that step down
    QTest::addColumn<QString>("stopAt");   // the command pattern or the journal step
    QTest::addColumn<QString>("outcome");  // what the next start leaves
    QTest::addColumn<bool>("remade");      // a machine of the instance's name is made again by hand
                                           // before the next start, when the tool has none
}

void ManagerJournalTestBase::killedAction()
{
    QFETCH(QString, action);
    QFETCH(QString, stopKind);
    QFETCH(QString, stopAt);
    QFETCH(QString, outcome);
    QFETCH(bool, remade);

    VBoxTool &tool = VBoxTool::instance();
    QCOMPARE(tool.refreshVms(nullptr), 1);
    // Cloning the base as "Keep" is expected to create Orvanta_1, and the clone made for delete
    // rows becomes Orvanta_2.
    QCOMPARE(tool.clone(QStringLiteral("OrvantaBase"), QStringLiteral("Keep")), 1);
    const QString first = QStringLiteral("Orvanta_1");
    const QString second = QStringLiteral("Orvanta_2");
    QVERIFY(writeAll(m_fixture->dataFolder() + QStringLiteral("/Orvanta_1_DB.db"), "instance rows"));
    // The backup holds "backup data" while the live disk holds "current data", so after restore
    // the disk content shows whether the new or the old machine survived.
    setDataDisk(first, "backup data");
    const QString backup = m_fixture->tree().root() + QStringLiteral("/keep.ova");
    QCOMPARE(tool.exportVm(backup, first), 1);
    setDataDisk(first, "current data");
    if (action == QLatin1String("delete")) {
        QCOMPARE(tool.clone(first, QStringLiteral("Second")), 1);
        setDataDisk(second, "second data");
        QVERIFY(writeAll(m_fixture->dataFolder() + QStringLiteral("/Orvanta_2_DB.db"), "second rows"));
    }
    const QMap<QString, QByteArray> firstBefore = instanceSums(first);
    // For rows other than delete, Orvanta_2 does not exist, so this holds only its settings and
    // database paths.
    const QMap<QString, QByteArray> secondBefore = instanceSums(second);
    const QByteArray backupBytes = readAll(backup);

    if (stopKind == QLatin1String("hang")) {
        m_fixture->setFaults({QJsonObject{{"match", stopAt}, {"hang", true}}});
    } else if (stopKind == QLatin1String("after")) {
        m_fixture->setFaults({QJsonObject{{"match", stopAt}, {"hangAfter", true}}});
    } else if (stopAt == QLatin1String("undo")) {
        m_fixture->setFaults(
            {QJsonObject{{"match", QStringLiteral("import * --vmname Orvanta_1")},
                         {"stderr", QStringLiteral("{prog}: error: Appliance import failed\n")}}});
    }
    // Clearing the log means the stop check below only sees calls from this run.
    m_fixture->clearCalls();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Replaces the short time-out scale the fixture put into this process's environment, so the
    // manager keeps waiting on a hanging tool until the test kills it.
    env.insert(QStringLiteral("ORV_TIMEOUT_SCALE"), QStringLiteral("1"));
    const QString peerJournal = m_fixture->tree().root() + QStringLiteral("/peers.log");
    env.insert(QStringLiteral("ORV_PEER_JOURNAL"), peerJournal);
    if (stopKind == QLatin1String("pause"))
        env.insert(QStringLiteral("ORV_MANAGER_PAUSE_AT"), action + QLatin1Char(':') + stopAt);
    QStringList args{action};
    if (action == QLatin1String("restore"))
        args << backup << first << QStringLiteral("Keep");
    else if (action == QLatin1String("clone"))
        args << first << QStringLiteral("Copy");
    else if (action == QLatin1String("delete"))
        args << second << QStringLiteral("Second");
    else
        args << QStringLiteral("Renamed") << QStringLiteral("Keep");
    QProcess manager;
    manager.setProcessEnvironment(env);
    manager.setStandardErrorFile(m_fixture->tree().root() + QStringLiteral("/mp-action.log"));
    manager.start(QStringLiteral(ORV_MP_ACTION), args);
    QVERIFY(manager.waitForStarted(30000));

    // Waits for the stop, then kills the manager and every tool call still running.
    // The fault rules' wildcards: "*" any text (slashes too), "?" one character.
    QString expression;
    // Converts the fault wildcards into an anchored expression: "a*b?" becomes "a.*b.", and any
    // other character is escaped. The whole command line must match.
    for (const QChar c : stopAt)
        expression += c == QLatin1Char('*')   ? QStringLiteral(".*")
                      : c == QLatin1Char('?') ? QStringLiteral(".")
                                              : QRegularExpression::escape(QString(c));
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(expression));
    const QString actionLog = m_fixture->tree().root() + QStringLiteral("/mp-action.log");
    QByteArray output;
    auto stopped = [&] {
        output += manager.readAllStandardOutput();
        if (stopKind == QLatin1String("pause"))
            return output.contains("paused at") || manager.state() == QProcess::NotRunning;
        for (const ToolCallRecord &call : readToolCallRecords(m_fixture->stateDir())) {
            const QString line = call.args.join(QLatin1Char(' '));
            // Only calls that are still running count; a finished call matching the pattern cannot
            // be the one that is hanging.
            if (call.end.isValid() || !pattern.match(line).hasMatch())
                continue;
            if (stopKind == QLatin1String("hang"))
                return true;
            // The command has acted once the tool wrote it to the peers' journal.
            for (const QByteArray &seen : readAll(peerJournal).split('\n')) {
                if (seen.contains(" vbox " + line.toUtf8() + " = "))
                    return true;
            }
        }
        // If the manager ends before any stop point, this still ends the wait, and the check that
        // follows reports that it was not running.
        return manager.state() == QProcess::NotRunning;
    };
    // Waits up to 120 s. On failure, the last 3000 bytes of the action's error log are shown.
    QTRY_VERIFY2_WITH_TIMEOUT(stopped(), readAll(actionLog).right(3000).constData(), 120000);
    QCOMPARE(manager.state(), QProcess::Running);
    manager.kill();
    QVERIFY(manager.waitForFinished(30000));
    // Tool calls that are still hanging are not ended by killing the manager, so each one is
    // killed by its pid. Without this it could still act during recovery.
    for (const ToolCallRecord &call : readToolCallRecords(m_fixture->stateDir())) {
        if (!call.end.isValid() && call.pid > 0)
            ::kill(static_cast<pid_t>(call.pid), SIGKILL);
    }
    // The fault rules are removed so the tool calls made during recovery run normally.
    QFile::remove(m_fixture->stateDir() + QStringLiteral("/faults.json"));
    // Every row except clone must have left a journal entry behind for recovery to act on.
    QVERIFY(!InstanceActions::instance().pendingInstances().isEmpty() || action == QLatin1String("clone"));

    // The instance the action was on, made again by hand where the tool has no machine of its name.
    const QString target = action == QLatin1String("clone")    ? second
                           : action == QLatin1String("delete") ? second
                                                               : first;
    bool remadeNow = false;
    QMap<QString, QByteArray> remadeSums;
    if (remade) {
        // If the tool still has a machine of that name, nothing is rebuilt and the ordinary checks
        // below apply instead.
        remadeNow = remakeByHand(target);
        if (remadeNow)
            remadeSums = instanceSums(target);
    }

    // The next start: the journal's actions are finished or undone, then the instances are listed.
    InstanceActions::instance().recover();
    QCOMPARE(InstanceActions::instance().pendingInstances(), QStringList());
    VmRecordMap records;
    QCOMPARE(tool.refreshVms(&records), 1);
    if (remadeNow) {
        checkRemade(action, target, firstBefore, remadeSums, backup);
        return;
    }

    // Nothing the tool cannot read is registered, and each instance is registered once.
    const QStringList names = registered();
    QVERIFY2(!names.contains(QStringLiteral("<inaccessible>")), qPrintable(names.join(' ')));
    QCOMPARE(names.count(first), 1);
    QVERIFY(records.count(first));
    // Nothing is left aside in the machine folder.
    for (const QString &folder :
         QDir(m_fixture->machineFolder()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        QVERIFY2(!folder.startsWith(QLatin1Char('.')), qPrintable(folder));
    QCOMPARE(readAll(backup), backupBytes);

    if (action == QLatin1String("restore")) {
        // Outcome "new" means the backup was restored, so the disk reads "backup data"; any other
        // outcome keeps "current data".
        QCOMPARE(dataDisk(first),
                 QByteArray(outcome == QLatin1String("new") ? "backup data" : "current data"));
        if (outcome == QLatin1String("old"))
            QCOMPARE(instanceSums(first), firstBefore);
        QCOMPARE(readAll(m_fixture->dataFolder() + QStringLiteral("/Orvanta_1_DB.db")),
                 QByteArray("instance rows"));
        QCOMPARE(records.at(first).title, QStringLiteral("Keep"));
        // Every disk of the machine is there with data.
        QString info;
        QVERIFY(m_fixture->tool({"showvminfo", first, "--machinereadable"}, &info));
        for (const char *slot : {"\"IDE-0-0\"=\"", "\"IDE-0-1\"=\"", "\"IDE-1-0\"=\""}) {
            const int at = info.indexOf(QLatin1String(slot));
            QVERIFY2(at >= 0, slot);
            // The disk path is the text up to the next quote after the slot key, and that file
            // must be larger than 49 bytes.
            const QString disk = info.mid(at + int(strlen(slot))).section(QLatin1Char('"'), 0, 0);
            QVERIFY2(QFileInfo(disk).size() > 49, qPrintable(disk));
        }
    } else {
        QCOMPARE(instanceSums(first), firstBefore);
    }
    // A failed clone must leave no registration or folder behind, so the next clone gets the
    // number 2 again and copies the current data.
    if (action == QLatin1String("clone")) {
        // The half-made copy is gone whole, and the next copy takes its number.
        QVERIFY(!names.contains(second));
        QVERIFY(!QFileInfo::exists(m_fixture->machineFolder() + QLatin1Char('/') + second));
        QCOMPARE(tool.clone(first, QStringLiteral("Copy")), 1);
        QCOMPARE(tool.vmName(), second);
        QCOMPARE(dataDisk(second), QByteArray("current data"));
    }
    if (action == QLatin1String("delete")) {
        // Outcome "old" means the delete was undone and the instance is intact; any other outcome
        // means it was completed and no file of the instance remains.
        if (outcome == QLatin1String("old")) {
            QCOMPARE(names.count(second), 1);
            QCOMPARE(instanceSums(second), secondBefore);
            QCOMPARE(dataDisk(second), QByteArray("second data"));
            QCOMPARE(records.at(second).title, QStringLiteral("Second"));
        } else {
            QVERIFY(!names.contains(second));
            QVERIFY(!records.count(second));
            QVERIFY(!QFileInfo::exists(m_fixture->machineFolder() + QLatin1Char('/') + second));
            QVERIFY(!QFileInfo::exists(m_fixture->dataFolder() + QStringLiteral("/Orvanta_2.ini")));
            QVERIFY(!QFileInfo::exists(m_fixture->dataFolder() + QStringLiteral("/Orvanta_2_DB.db")));
        }
    }
    if (action == QLatin1String("rename")) {
        QCOMPARE(records.at(first).title, QStringLiteral("Renamed"));
        bool wellFormed = false;
        // The manager's list file must parse without errors and hold exactly one entry, carrying
        // the new title.
        const QList<ListFileEntry> written = parseMachineList(readAll(m_fixture->xmlPath()), &wellFormed);
        QVERIFY(wellFormed);
        QCOMPARE(written.size(), 1);
        QCOMPARE(written.first().title, QStringLiteral("Renamed"));
    }
}

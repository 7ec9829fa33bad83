#pragma once

// The manager's instance actions run in mp-action, a process of their own, so that a test can pause one at a
// journal step and kill it there (kill -9); and checksums of a folder's files, which tell that nothing of an
// instance changed.

#include "managertestsupport.h"
#include "mpfixture.h"
#include "programrun.h"
#include "testwaits.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>

class ActionRun
{
public:
    // `pauseAt` ("<action>:<step>") stops the action once that step is written down. `wrapper`, when
    // given, runs before mp-action and execs it with the rest of the arguments.
    explicit ActionRun(const QStringList &args, const QString &pauseAt = QString(),
                       const QStringList &wrapper = QStringList())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!pauseAt.isEmpty())
            env.insert(QStringLiteral("ORV_MANAGER_PAUSE_AT"), pauseAt);
        process.setProcessEnvironment(env);
        if (wrapper.isEmpty())
            process.start(QStringLiteral(ORV_MP_ACTION), args);
        else
            process.start(wrapper.first(),
                          wrapper.mid(1) + QStringList{QStringLiteral(ORV_MP_ACTION)} + args);
    }
    ~ActionRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(TestWaits::ms(30000));
        }
    }
    ActionRun(const ActionRun &) = delete;
    ActionRun &operator=(const ActionRun &) = delete;

    // Waits for the end and gives standard output and error together.
    QString finish()
    {
        if (!process.waitForFinished(TestWaits::ms(60000)))
            return QStringLiteral("<mp-action did not end>");
        return QString::fromUtf8(output + process.readAllStandardOutput() + process.readAllStandardError());
    }
    bool waitForPause()
    {
        return waitUntil(
                   [&] {
                       output += process.readAllStandardOutput();
                       return output.contains("paused at") || process.state() == QProcess::NotRunning;
                   },
                   60000) &&
               output.contains("paused at");
    }
    void killHard()
    {
        process.kill(); // SIGKILL
        process.waitForFinished(TestWaits::ms(30000));
    }

    QProcess process;
    QByteArray output;
};

// Checksums of every file under `folder` (hidden ones too), and every folder's name, by path.
inline QMap<QString, QByteArray> folderSums(const QString &folder)
{
    QMap<QString, QByteArray> sums;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        sums.insert(path.mid(folder.size()),
                    it.fileInfo().isDir()
                        ? QByteArray("<folder>")
                        : QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256).toHex());
    }
    return sums;
}

// The instance Orvanta_1 ("Keep") of the actions' tests: made from the base machine, backed up to `backup`
// with its data disk reading "backup data", then given "current data" and a database of its own.
inline bool makeKeptInstance(ManagerFixture *fixture, QString *backup)
{
    OrvMulti::VBoxTool &tool = OrvMulti::VBoxTool::instance();
    *backup = fixture->tree().root() + QStringLiteral("/keep.ova");
    return tool.init() == 1 && tool.refreshVms(nullptr) == 1 &&
           tool.clone(QStringLiteral("OrvantaBase"), QStringLiteral("Keep")) == 1 &&
           fixture->setDataDisk(QStringLiteral("Orvanta_1"), "backup data") &&
           tool.exportVm(*backup, QStringLiteral("Orvanta_1")) == 1 &&
           fixture->setDataDisk(QStringLiteral("Orvanta_1"), "current data") &&
           writeAll(fixture->dataFolder() + QStringLiteral("/Orvanta_1_DB.db"), "instance rows");
}

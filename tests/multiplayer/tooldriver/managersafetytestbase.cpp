/*
 * Implements the shared steps: each test gets a fresh ManagerFixture and an initialised tool
 * object, and cleanup drains the global thread pool before dropping the model and then the
 * fixture. Disk reads and writes go through the fixture; restore drives the model's
 * backup-or-restore on row 0 and waits for its result signal. sums hashes a folder's files and
 * editedBackup unpacks, edits and repacks a tar archive.
 */
#include "managersafetytestbase.h"

void ManagerSafetyTestBase::init()
{
    m_fixture = std::make_unique<ManagerFixture>();
    QCOMPARE(VBoxTool::instance().init(), 1);
}

void ManagerSafetyTestBase::cleanup()
{
    // Waits for pooled jobs first so none still runs against the model or the fixture's tree while
    // they are destroyed.
    QThreadPool::globalInstance()->waitForDone();
    m_model.reset();
    m_fixture.reset();
}

void ManagerSafetyTestBase::loadRows()
{
    loadStopRows(&m_model);
}

QString ManagerSafetyTestBase::dataDiskPath(const QString &vm)
{
    return m_fixture->dataDiskPath(vm);
}

QByteArray ManagerSafetyTestBase::dataDisk(const QString &vm)
{
    return m_fixture->dataDisk(vm);
}

void ManagerSafetyTestBase::setDataDisk(const QString &vm, const QByteArray &content)
{
    QVERIFY(m_fixture->setDataDisk(vm, content));
}

bool ManagerSafetyTestBase::restore(const QString &file)
{
    // The spy is made before the start so a result emitted at once is still caught.
    QSignalSpy result(m_model.get(), &OrvPlayerModel::backupOrRestoreResult);
    if (!m_model->startBackupOrRestore(0, false, file))
        return false;
    // False also when no result arrives within 20 seconds.
    if (!result.wait(20000))
        return false;
    // The result's third argument is the success flag.
    return result.first().at(2).toBool();
}

QMap<QString, QByteArray> ManagerSafetyTestBase::sums(const QString &folder) const
{
    QMap<QString, QByteArray> result;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys keep the leading slash: folder "/a" and file "/a/b/c" give "/b/c".
        result.insert(path.mid(folder.size()),
                      QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256).toHex());
    }
    return result;
}

QString ManagerSafetyTestBase::editedBackup(const QString &backup,
                                            const std::function<void(QJsonObject *)> &edit)
{
    const QString unpacked = m_fixture->tree().root() + QStringLiteral("/edited");
    // Clears an earlier edit's files so none of them is packed into this archive.
    QDir(unpacked).removeRecursively();
    QDir().mkpath(unpacked);
    QProcess tar;
    tar.start(QStringLiteral("tar"), {"-xf", backup, "-C", unpacked});
    if (!tar.waitForFinished(60000) || tar.exitCode() != 0)
        return QString();
    // Listed before the edit, so the repack holds exactly the backup's members.
    QStringList files = QDir(unpacked).entryList(QDir::Files, QDir::Name);
    const QStringList descriptors = QDir(unpacked).entryList({QStringLiteral("*.ovf")}, QDir::Files);
    // With no descriptor or several, there is no single file to edit.
    if (descriptors.size() != 1)
        return QString();
    const QString ovf = unpacked + QLatin1Char('/') + descriptors.first();
    QJsonObject descriptor = QJsonDocument::fromJson(readAll(ovf)).object();
    edit(&descriptor);
    if (!writeAll(ovf, QJsonDocument(descriptor).toJson()))
        return QString();
    // The descriptor comes first, as in the tool's own archives.
    files.removeAll(descriptors.first());
    files.prepend(descriptors.first());
    const QString path = m_fixture->tree().root() + QStringLiteral("/edited.ova");
    tar.start(QStringLiteral("tar"), QStringList{"-cf", path, "-C", unpacked} + files);
    if (!tar.waitForFinished(60000) || tar.exitCode() != 0)
        return QString();
    return path;
}

// A folder opened once and used through its handle: refusals of links and other users' folders on the
// way, and reads and removals that never leave the folder that was opened.

#include "folderhandle.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using Platform::FolderHandle;

namespace {

// True only when the file opens and every byte is written; a short write counts as failure.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Gives an empty array when the file cannot be opened, so a check against "mine" also fails if the
// outside file has vanished.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestFolderHandle : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void openingRefusesLinksAndOtherUsers_data();
    void openingRefusesLinksAndOtherUsers();
    void readsOnlyPlainFilesOfTheirOwn_data();
    void readsOnlyPlainFilesOfTheirOwn();
    void folderReplacedByALinkKeepsItsHandle();
    void removalTakesOnlyWhatWasRead();

private:
    QString path(const QString &relative) const { return m_root->path() + QLatin1Char('/') + relative; }
    // Replaced in init, so each test function and each data row starts from a fresh temporary
    // tree.
    std::unique_ptr<QTemporaryDir> m_root;
};

// Builds share/vm/event, the folder under test, and elsewhere/event/mine.txt, which links in the
// tests lead to and which must survive them.
void TestFolderHandle::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    QVERIFY(QDir().mkpath(path("share/vm/event")));
    QVERIFY(QDir().mkpath(path("elsewhere/event")));
    QVERIFY(writeFile(path("elsewhere/event/mine.txt"), "mine"));
}

// setUp picks how the folder is altered. opens is the expected isOpen. refused tells a refusal
// from a plain failure; a missing folder fails unrefused. problem is a piece expected in the
// reason.
void TestFolderHandle::openingRefusesLinksAndOtherUsers_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("problem");
    QTest::newRow("a folder of this user") << "" << true << false << "";
    QTest::newRow("the folder is a link") << "link-folder" << false << true << "share/vm/event is a link";
    QTest::newRow("its parent is a link") << "link-parent" << false << true << "share/vm is a link";
    QTest::newRow("a file in its place") << "file" << false << true << "is not a folder";
    QTest::newRow("missing") << "missing" << false << false << "cannot open";
    QTest::newRow("another user's folder") << "foreign" << false << true << "belongs to another user";
    // Above the guarded parts the installation's own links are followed.
    QTest::newRow("a link above the guarded parts") << "link-above" << true << false << "";
}

void TestFolderHandle::openingRefusesLinksAndOtherUsers()
{
    QFETCH(QString, setUp);
    QFETCH(bool, opens);
    QFETCH(bool, refused);
    QFETCH(QString, problem);
    QString folder = path("share/vm/event");
    if (setUp == "link-folder") {
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QFile::link(path("elsewhere/event"), folder));
    } else if (setUp == "link-parent") {
        QVERIFY(QDir(path("share/vm")).removeRecursively());
        QVERIFY(QFile::link(path("elsewhere"), path("share/vm")));
    } else if (setUp == "file") {
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(writeFile(folder, "x"));
    } else if (setUp == "missing") {
        QVERIFY(QDir(folder).removeRecursively());
    } else if (setUp == "foreign") {
        if (::geteuid() != 0)
            QSKIP("giving a folder to another user needs root; run the suite as root to cover this");
        // Hands the folder to uid 65534 so its owner differs from the user running the test.
        QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
    } else if (setUp == "link-above") {
        // With 2 passed to open, a link at event or at vm is refused, while this link at install,
        // one part higher, is followed.
        QVERIFY(QFile::link(path("share"), path("install")));
        folder = path("install/vm/event");
    }
    QString why;
    // Starts opposite to the expected value, so the comparison proves that open wrote it.
    bool wasRefused = !refused;
    const FolderHandle handle = FolderHandle::open(folder, 2, &why, &wasRefused);
    QCOMPARE(handle.isOpen(), opens);
    QCOMPARE(wasRefused, refused);
    // On failure the reason must contain the expected piece. On success the folder was just made,
    // so it lists no names.
    if (!opens)
        QVERIFY2(why.contains(problem), qPrintable(why));
    else
        QVERIFY(handle.fileNames().isEmpty());
}

void TestFolderHandle::readsOnlyPlainFilesOfTheirOwn_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("read");
    // The expected Read is stored and compared as int. A symbolic link and a pipe give NotFile, a
    // hard link gives Linked, and gone creates no entry at all.
    QTest::newRow("a plain file") << "plain" << int(FolderHandle::Read::Ok);
    QTest::newRow("a link to a file outside") << "link" << int(FolderHandle::Read::NotFile);
    QTest::newRow("a hard link to a file outside") << "hardlink" << int(FolderHandle::Read::Linked);
    QTest::newRow("a pipe") << "fifo" << int(FolderHandle::Read::NotFile);
    QTest::newRow("larger than allowed") << "large" << int(FolderHandle::Read::TooLarge);
    QTest::newRow("gone") << "gone" << int(FolderHandle::Read::Gone);
}

void TestFolderHandle::readsOnlyPlainFilesOfTheirOwn()
{
    QFETCH(QString, kind);
    QFETCH(int, read);
    const QString outside = path("elsewhere/event/mine.txt");
    const QString entry = path("share/vm/event/entry");
    if (kind == "plain")
        QVERIFY(writeFile(entry, "reply"));
    else if (kind == "link")
        QVERIFY(QFile::link(outside, entry));
    else if (kind == "hardlink")
        QVERIFY(::link(QFile::encodeName(outside).constData(), QFile::encodeName(entry).constData()) == 0);
    else if (kind == "fifo")
        QVERIFY(::mkfifo(QFile::encodeName(entry).constData(), 0600) == 0);
    else if (kind == "large")
        QVERIFY(writeFile(entry, QByteArray(101, 'x')));
    QString why;
    const FolderHandle handle = FolderHandle::open(path("share/vm/event"), 2, &why);
    QVERIFY2(handle.isOpen(), qPrintable(why));
    QByteArray bytes;
    FolderHandle::FileId id;
    // The 100-byte limit here is one below the 101 bytes written for large.
    QCOMPARE(int(handle.readFile(QStringLiteral("entry"), 100, &bytes, &id, &why)), read);
    // Bytes stay empty for every read that is not Ok, and only a failed read leaves a reason.
    QCOMPARE(bytes, kind == "plain" ? QByteArray("reply") : QByteArray());
    QCOMPARE(why.isEmpty(), kind == "plain");
    // The entry goes, never what it leads to.
    QCOMPARE(handle.removeEntry(QStringLiteral("entry"), id), kind != "gone");
    // exists() follows links, so isSymLink is also checked to catch a dangling link left behind.
    QVERIFY(!QFileInfo(entry).exists() && !QFileInfo(entry).isSymLink());
    // The outside file keeps its content even in the hard-link case, where removing the entry
    // drops only one of its names.
    QCOMPARE(readFile(outside), QByteArray("mine"));
}

void TestFolderHandle::folderReplacedByALinkKeepsItsHandle()
{
    QVERIFY(writeFile(path("share/vm/event/reply"), "ours"));
    QString why;
    const FolderHandle handle = FolderHandle::open(path("share/vm/event"), 2, &why);
    QVERIFY2(handle.isOpen(), qPrintable(why));
    // stillAt(2) holds while the path still leads to the folder that was opened.
    QVERIFY(handle.stillAt(2));
    // The folder moves aside and a link to the user's files takes its place (at either guarded level).
    QVERIFY(QFile::rename(path("share/vm"), path("share/vm.real")));
    QVERIFY(QFile::link(path("elsewhere"), path("share/vm")));
    QVERIFY(!handle.stillAt(2));
    // The handle lists the folder it opened, now share/vm.real/event, not what the path shows.
    QCOMPARE(handle.fileNames(), QStringList{"reply"});
    QByteArray bytes;
    FolderHandle::FileId id;
    // mine.txt lies only behind the new link, so it counts as Gone through the handle, and
    // removing it fails.
    QCOMPARE(handle.readFile(QStringLiteral("mine.txt"), 100, &bytes, &id, &why), FolderHandle::Read::Gone);
    QVERIFY(!handle.removeEntry(QStringLiteral("mine.txt")));
    QCOMPARE(readFile(path("elsewhere/event/mine.txt")), QByteArray("mine"));
    QCOMPARE(handle.readFile(QStringLiteral("reply"), 100, &bytes, &id, &why), FolderHandle::Read::Ok);
    QCOMPARE(bytes, QByteArray("ours"));
    // Removal through the handle deletes the file from the moved folder, as the next check shows.
    QVERIFY(handle.removeEntry(QStringLiteral("reply"), id));
    QVERIFY(!QFileInfo::exists(path("share/vm.real/event/reply")));
    // Opened afresh, the path is refused.
    bool refused = false;
    // The link now at share/vm makes a fresh open a refusal, not a plain failure.
    QVERIFY(!FolderHandle::open(path("share/vm/event"), 2, &why, &refused).isOpen());
    QVERIFY(refused);
    // The handle still names its folder for a change notification.
    QCOMPARE(QFileInfo(handle.handlePath()).canonicalFilePath(), path("share/vm.real/event"));
}

void TestFolderHandle::removalTakesOnlyWhatWasRead()
{
    QVERIFY(writeFile(path("share/vm/event/reply"), "first"));
    QString why;
    const FolderHandle handle = FolderHandle::open(path("share/vm/event"), 2, &why);
    QByteArray bytes;
    FolderHandle::FileId id;
    // id records which file was read, so a later removal can tell whether the name still holds
    // that file.
    QCOMPARE(handle.readFile(QStringLiteral("reply"), 100, &bytes, &id, &why), FolderHandle::Read::Ok);
    // Another file takes the name between the read and the removal: it stays.
    QVERIFY(writeFile(path("share/vm/event/.next"), "second"));
    // rename swaps in a different file under the same name in one step, and the removal with the
    // old id then refuses it.
    QVERIFY(::rename(QFile::encodeName(path("share/vm/event/.next")).constData(),
                     QFile::encodeName(path("share/vm/event/reply")).constData()) == 0);
    QVERIFY(!handle.removeEntry(QStringLiteral("reply"), id));
    QCOMPARE(readFile(path("share/vm/event/reply")), QByteArray("second"));
    // Folders are never removed; names with a slash are no entries of the folder.
    QVERIFY(QDir().mkpath(path("share/vm/event/sub")));
    // Without an id, removal still refuses a folder, and it refuses a name with a slash even when
    // that name would lead back into this folder.
    QVERIFY(!handle.removeEntry(QStringLiteral("sub")));
    QVERIFY(!handle.removeEntry(QStringLiteral("../event/reply")));
    QVERIFY(QFileInfo::exists(path("share/vm/event/sub")));
}

QTEST_MAIN(TestFolderHandle)
#include "tst_folderhandle.moc"

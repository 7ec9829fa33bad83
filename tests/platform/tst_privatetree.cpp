#include "paths.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Makes the group's and others' access go from a tree whose content another party (the guest, through a
// share) controls: what the tree's links point to, and pipes in it, are never touched.

namespace {

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray bytes(const QString &path)
{
    return QFile::encodeName(path);
}

bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(bytes(path).constData(), mode) == 0;
}

// The permission bits of `path` itself (a link's own when it is one); -1 when it is missing.
int modeOf(const QString &path)
{
    struct stat info;
    return ::lstat(bytes(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// What a tree looks like: each path (relative to the temporary folder) with its permission bits.
using Modes = QMap<QString, int>;

Modes modesOf(const QString &base, const QStringList &paths)
{
    Modes modes;
    for (const QString &path : paths)
        modes.insert(path, modeOf(base + QLatin1Char('/') + path));
    return modes;
}

// "path=mode" lines, so a failed comparison shows which entry differs.
QString text(const Modes &modes)
{
    QStringList lines;
    for (auto it = modes.cbegin(); it != modes.cend(); ++it)
        lines << it.key() + '=' +
                     (it.value() < 0 ? QStringLiteral("missing") : QString::number(it.value(), 8));
    return lines.join(QLatin1Char(' '));
}

} // namespace

class TestPrivateTree : public QObject
{
    Q_OBJECT

private slots:
    void tightensOnlyWhatIsInside_data();
    void tightensOnlyWhatIsInside();
    void entrySwappedForALinkMeanwhile_data();
    void entrySwappedForALinkMeanwhile();
};

// Each row builds `share` (made private) beside `outside` (never touched) and names the modes expected
// afterwards; paths not named keep no particular mode.
void TestPrivateTree::tightensOnlyWhatIsInside_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("root");
    QTest::addColumn<Modes>("expected");

    QTest::newRow("files and folders with group and other bits")
        << "files"
        << "share"
        << Modes{{"share", 0700},
                 {"share/plain.txt", 0600},
                 {"share/.hidden", 0600},
                 {"share/tool.sh", 0700},
                 {"share/setgid", 02700},
                 {"share/sub", 0700},
                 {"share/sub/deeper", 0700},
                 {"share/sub/deeper/picture.png", 0600},
                 {"share/private.txt", 0600}};
    QTest::newRow("link to a file outside")
        << "file-link"
        << "share" << Modes{{"share", 0700}, {"outside/secret.txt", 0644}};
    QTest::newRow("link to a folder outside")
        << "folder-link"
        << "share" << Modes{{"share", 0700}, {"outside/dir", 0755}, {"outside/dir/inner.txt", 0664}};
    QTest::newRow("dangling link") << "dangling"
                                   << "share" << Modes{{"share", 0700}, {"share/inside.txt", 0600}};
    // A pipe is no file to make private, and opening one would wait for a writer.
    QTest::newRow("named pipe") << "fifo"
                                << "share"
                                << Modes{{"share", 0700}, {"share/pipe", 0666}, {"share/after.txt", 0600}};
    QTest::newRow("root that is a link")
        << "root-link"
        << "share" << Modes{{"outside/dir", 0755}, {"outside/dir/inner.txt", 0664}};
    QTest::newRow("another user's entries") << "foreign"
                                            << "share"
                                            << Modes{{"share", 0700},
                                                     {"share/theirs.txt", 0644},
                                                     {"share/their-dir", 0755},
                                                     {"share/mine.txt", 0600}};
    QTest::newRow("missing root") << "missing"
                                  << "share" << Modes{{"share", -1}};
}

void TestPrivateTree::tightensOnlyWhatIsInside()
{
    QFETCH(QString, layout);
    QFETCH(QString, root);
    QFETCH(Modes, expected);

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString base = temp.path();
    const QString share = base + "/share";
    const QString outside = base + "/outside";
    QVERIFY(QDir().mkpath(outside + "/dir"));
    QVERIFY(writeFile(outside + "/secret.txt", "not ours"));
    QVERIFY(setMode(outside + "/secret.txt", 0644));
    QVERIFY(writeFile(outside + "/dir/inner.txt", "not ours"));
    QVERIFY(setMode(outside + "/dir/inner.txt", 0664));
    QVERIFY(setMode(outside + "/dir", 0755));
    if (layout != "missing" && layout != "root-link") {
        QVERIFY(QDir().mkpath(share));
        QVERIFY(setMode(share, 0775));
    }

    if (layout == "files") {
        QVERIFY(QDir().mkpath(share + "/sub/deeper"));
        QVERIFY(setMode(share + "/sub", 0777));
        QVERIFY(setMode(share + "/sub/deeper", 0755));
        for (const auto &file :
             {std::make_pair("plain.txt", 0664), std::make_pair(".hidden", 0644),
              std::make_pair("tool.sh", 0775), std::make_pair("setgid", 02755),
              std::make_pair("sub/deeper/picture.png", 0666), std::make_pair("private.txt", 0600)}) {
            QVERIFY(writeFile(share + '/' + file.first, "x"));
            QVERIFY(setMode(share + '/' + file.first, mode_t(file.second)));
        }
    } else if (layout == "file-link") {
        QVERIFY(QFile::link(outside + "/secret.txt", share + "/secret.txt"));
    } else if (layout == "folder-link") {
        QVERIFY(QFile::link(outside + "/dir", share + "/dir"));
    } else if (layout == "dangling") {
        QVERIFY(QFile::link(base + "/nowhere", share + "/dangling"));
        QVERIFY(writeFile(share + "/inside.txt", "x"));
        QVERIFY(setMode(share + "/inside.txt", 0644));
    } else if (layout == "fifo") {
        QVERIFY(::mkfifo(bytes(share + "/pipe").constData(), 0600) == 0);
        QVERIFY(setMode(share + "/pipe", 0666));
        QVERIFY(writeFile(share + "/after.txt", "x"));
        QVERIFY(setMode(share + "/after.txt", 0644));
    } else if (layout == "root-link") {
        QVERIFY(QFile::link(outside + "/dir", share));
    } else if (layout == "foreign") {
        if (::geteuid() != 0)
            QSKIP("entries of another user can only be made by the superuser");
        QVERIFY(writeFile(share + "/theirs.txt", "x"));
        QVERIFY(setMode(share + "/theirs.txt", 0644));
        QVERIFY(QDir().mkpath(share + "/their-dir"));
        QVERIFY(setMode(share + "/their-dir", 0755));
        QVERIFY(::chown(bytes(share + "/theirs.txt").constData(), 65534, 65534) == 0);
        QVERIFY(::chown(bytes(share + "/their-dir").constData(), 65534, 65534) == 0);
        QVERIFY(writeFile(share + "/mine.txt", "x"));
        QVERIFY(setMode(share + "/mine.txt", 0644));
    }
    // The outside targets as they are before the call: they must stay exactly so.
    const QStringList outsidePaths{"outside", "outside/secret.txt", "outside/dir", "outside/dir/inner.txt"};
    const Modes outsideBefore = modesOf(base, outsidePaths);

    Platform::makePrivateTree(base + '/' + root);

    QCOMPARE(text(modesOf(base, outsidePaths)), text(outsideBefore));
    QCOMPARE(text(modesOf(base, expected.keys())), text(expected));
}

// Another party changes the tree while it is made private: an entry is swapped, again and again, between
// a real one and a link to one outside (an exchange of names, so the entry never goes missing). Whatever
// the walk meets, the outside one keeps its mode.
void TestPrivateTree::entrySwappedForALinkMeanwhile_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("file swapped for a link to a file") << false;
    QTest::newRow("folder swapped for a link to a folder") << true;
}

void TestPrivateTree::entrySwappedForALinkMeanwhile()
{
    QFETCH(bool, folder);

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString base = temp.path();
    const QString share = base + "/share";
    const QString stage = base + "/stage";
    const QString outside = base + "/outside";
    QVERIFY(QDir().mkpath(share));
    QVERIFY(QDir().mkpath(stage));
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(writeFile(share + "/other.txt", "x"));
    const QString entry = share + "/entry";
    QString target;
    if (folder) {
        target = outside + "/dir";
        QVERIFY(QDir().mkpath(target));
        QVERIFY(writeFile(target + "/inner.txt", "not ours"));
        QVERIFY(setMode(target + "/inner.txt", 0644));
        QVERIFY(setMode(target, 0755));
        QVERIFY(QDir().mkpath(entry));
        QVERIFY(writeFile(entry + "/inner.txt", "x"));
    } else {
        target = outside + "/secret.txt";
        QVERIFY(writeFile(target, "not ours"));
        QVERIFY(setMode(target, 0644));
        QVERIFY(writeFile(entry, "x"));
    }
    QVERIFY(QFile::link(target, stage + "/link"));
    const QStringList outsidePaths{"outside/secret.txt", "outside/dir", "outside/dir/inner.txt"};
    const Modes outsideBefore = modesOf(base, outsidePaths);

    // The real entry is held open, so the swapper can give it back its group and other bits through the
    // handle whatever name it has at the moment: every call has something to tighten.
    const int realFd = ::open(bytes(entry).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(realFd >= 0);
    const int innerFd = folder ? ::openat(realFd, "inner.txt", O_RDONLY | O_CLOEXEC) : -1;
    QVERIFY(!folder || innerFd >= 0);
    if (::renameat2(AT_FDCWD, bytes(entry).constData(), AT_FDCWD, bytes(stage + "/link").constData(),
                    RENAME_EXCHANGE) != 0) {
        ::close(realFd);
        if (innerFd >= 0)
            ::close(innerFd);
        QSKIP("this file system cannot exchange two names");
    }
    QCOMPARE(::renameat2(AT_FDCWD, bytes(entry).constData(), AT_FDCWD, bytes(stage + "/link").constData(),
                         RENAME_EXCHANGE),
             0);

    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        const QByteArray from = bytes(entry);
        const QByteArray to = bytes(stage + "/link");
        while (!stop.load()) {
            ::fchmod(realFd, folder ? 0755 : 0644);
            if (innerFd >= 0)
                ::fchmod(innerFd, 0644);
            if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0)
                swaps.fetch_add(1);
        }
    });
    // The swapper is under way before the walks start.
    QTRY_VERIFY(swaps.load() > 10);
    // Walks until one changes an outside mode, for kRounds rounds, or for kMaxMs where a machine runs them
    // slowly. A walk that changes an entry by its name (following the link put there meanwhile) is caught
    // in one round of about 5,000 on average on a machine whose every core is busy, sooner on a quieter
    // one: kRounds rounds (a few seconds) miss it about once in 400 runs.
    constexpr int kRounds = 30000;
    constexpr qint64 kMaxMs = 30000;
    QElapsedTimer clock;
    clock.start();
    int round = 0;
    for (; round < kRounds && clock.elapsed() < kMaxMs; ++round) {
        Platform::makePrivateTree(share);
        if (modesOf(base, outsidePaths) != outsideBefore)
            break;
    }
    stop.store(true);
    swapper.join();
    ::close(realFd);
    if (innerFd >= 0)
        ::close(innerFd);

    if (round < kRounds && modesOf(base, outsidePaths) != outsideBefore)
        qWarning("an outside mode changed in round %d after %lld ms (%ld swaps)", round + 1, clock.elapsed(),
                 swaps.load());
    else
        qInfo("%d rounds in %lld ms, %ld swaps", round, clock.elapsed(), swaps.load());
    QVERIFY(swaps.load() > 0);
    QCOMPARE(text(modesOf(base, outsidePaths)), text(outsideBefore));
}

QTEST_GUILESS_MAIN(TestPrivateTree)
#include "tst_privatetree.moc"

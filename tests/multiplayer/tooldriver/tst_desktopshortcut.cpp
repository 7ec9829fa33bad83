// Desktop shortcuts of the instances: the entry files (checked by desktop-file-validate), the list file
// of titles, and failures that must not be reported as success.

#include "desktopshortcut.h"
#include "installtree.h"
#include "paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using namespace OrvMulti;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file reads the same as an
// empty one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDesktopShortcut : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void entryIsValid_data();
    void entryIsValid();
    void listFileFollowsCreateAndRemove();
    void failedSaveIsNotListed();
    void fileOfThatName_data();
    void fileOfThatName();

private:
    // desktop-file-validate's verdict on `path`: empty when valid.
    QString validate(const QString &path);
    // A new install tree for each test function, dropped in cleanup, so no test sees another's
    // files.
    std::unique_ptr<InstallTree> m_tree;
    QString m_target;
};

void TestDesktopShortcut::init()
{
    m_tree = std::make_unique<InstallTree>();
    const QProcessEnvironment env = m_tree->environment();
    // Points this process's desktop, local app data and home at the tree, so the shortcut code
    // under test writes only inside it and the tests can read its files back by tree paths.
    for (const char *name : {"XDG_DESKTOP_DIR", "LOCALAPPDATA", "HOME"})
        qputenv(name, env.value(QLatin1String(name)).toLocal8Bit());
    // The emulator program in the tree's player folder; every expected Exec line begins with this
    // path.
    m_target = m_tree->playerDir() + QStringLiteral("/Orvanta");
}

void TestDesktopShortcut::cleanup()
{
    m_tree.reset();
}

QString TestDesktopShortcut::validate(const QString &path)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // A missing validator gives a failure message, not a skip, so the test fails where the tool is
    // absent.
    if (validator.isEmpty())
        return QStringLiteral("desktop-file-validate is not installed (scripts/setup installs it)");
    QProcess process;
    process.start(validator, {path});
    // Waits ten seconds at most; a validator that hangs becomes a failure text, not a stuck test.
    if (!process.waitForFinished(10000))
        return QStringLiteral("desktop-file-validate did not finish");
    const QString output =
        QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    // Both streams are read together, and the entry passes only on exit code zero with no "error"
    // anywhere in them, so warnings alone do not fail it.
    return process.exitCode() == 0 && !output.contains(QLatin1String("error")) ? QString() : output;
}

void TestDesktopShortcut::entryIsValid_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("execArguments");
    QTest::newRow("plain") << "T"
                           << "-vm=Orvanta_2 -title=T";
    QTest::newRow("blanks") << "My phone"
                            << "-vm=Orvanta_2 \"-title=My phone\"";
    // In the expected Exec text, a quote or dollar gets two backslashes before it, a backslash
    // becomes four and a percent becomes "%%", all inside one double-quoted argument.
    QTest::newRow("quotes, dollar, backslash, percent")
        << "A \"b\" $c \\ 5%"
        << "-vm=Orvanta_2 \"-title=A \\\\\"b\\\\\" \\\\$c \\\\\\\\ 5%%\"";
    // A leading blank alone is enough to make the title argument quoted.
    QTest::newRow("leading blank") << " x"
                                   << "-vm=Orvanta_2 \"-title= x\"";
}

void TestDesktopShortcut::entryIsValid()
{
    QFETCH(QString, title);
    QFETCH(QString, execArguments);
    QVERIFY(createDesktopShortcut(title, m_target, QString(),
                                  {QStringLiteral("-vm=Orvanta_2"), QStringLiteral("-title=") + title},
                                  title));
    const QString path = m_tree->root() + QStringLiteral("/desktop/") + title + QStringLiteral(".desktop");
    QVERIFY(desktopShortcutExists(title));
    // Name and Comment use the entry format's string escaping: each backslash is doubled, and a
    // leading blank is written as "\s", so " x" becomes "\sx".
    QString escapedTitle = title;
    escapedTitle.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    if (escapedTitle.startsWith(QLatin1Char(' ')))
        escapedTitle.replace(0, 1, QStringLiteral("\\s"));
    const QString expected = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n") +
                             QStringLiteral("Name=") + escapedTitle + QStringLiteral("\nComment=") +
                             escapedTitle + QStringLiteral("\nExec=") + m_target + QLatin1Char(' ') +
                             execArguments + QStringLiteral("\nPath=") + m_tree->playerDir() +
                             QStringLiteral("\nTerminal=false\n");
    // The whole file is compared as text, so any change to key order, an added key or a missing
    // final newline fails this test.
    QCOMPARE(QString::fromUtf8(readFile(path)), expected);
    const QString verdict = validate(path);
    QVERIFY2(verdict.isEmpty(), qPrintable(verdict));
    // The saved entry must also be marked executable.
    QVERIFY(QFileInfo(path).isExecutable());
    // Read back, the entry starts this program for this machine, whatever its title holds.
    QVERIFY(isOwnDesktopShortcut(title, QStringLiteral("Orvanta_2"), m_target));
    // The machine name and the program path must match whole: Orvanta_20 is not Orvanta_2, and the
    // target with "2" appended is another program.
    QVERIFY(!isOwnDesktopShortcut(title, QStringLiteral("Orvanta_20"), m_target));
    QVERIFY(!isOwnDesktopShortcut(title, QStringLiteral("Orvanta_2"), m_target + QStringLiteral("2")));
}

void TestDesktopShortcut::listFileFollowsCreateAndRemove()
{
    // The comma-separated list of titles that follows every create and remove.
    const QString list = m_tree->localAppDataDir() + QStringLiteral("/OrvMultiPlayer/shortcuts");
    const QStringList args{QStringLiteral("-vm=Orvanta_1"), QStringLiteral("-title=T")};
    QVERIFY(createDesktopShortcut(QStringLiteral("A"), m_target, QString(), args, QStringLiteral("A")));
    QVERIFY(createDesktopShortcut(QStringLiteral("T"), m_target, QString(), args, QStringLiteral("T")));
    // Creating the same title again adds a second "T" to the list, so the list reads "A,T,T".
    QVERIFY(createDesktopShortcut(QStringLiteral("T"), m_target, QString(), args, QStringLiteral("T")));
    QCOMPARE(readFile(list), QByteArray("A,T,T"));
    // One remove of "T" drops every list entry of that title, both duplicates here, and the entry
    // file with them.
    QVERIFY(removeDesktopShortcut(QStringLiteral("T")));
    QCOMPARE(readFile(list), QByteArray("A"));
    QVERIFY(!desktopShortcutExists(QStringLiteral("T")));
    // Removing a title that no longer has a shortcut returns false.
    QVERIFY(!removeDesktopShortcut(QStringLiteral("T")));
    QVERIFY(desktopShortcutExists(QStringLiteral("A")));
}

void TestDesktopShortcut::failedSaveIsNotListed()
{
    const QString list = m_tree->localAppDataDir() + QStringLiteral("/OrvMultiPlayer/shortcuts");
    const QStringList args{QStringLiteral("-vm=Orvanta_1"), QStringLiteral("-title=x")};
    // A title that would leave the desktop folder is no file name.
    QVERIFY(
        !createDesktopShortcut(QStringLiteral("../escape"), m_target, QString(), args, QStringLiteral("x")));
    QVERIFY(!QFile::exists(m_tree->root() + QStringLiteral("/escape.desktop")));
    // A desktop "folder" that is a file: nothing can be saved in it.
    QDir(m_tree->root() + QStringLiteral("/desktop")).removeRecursively();
    // An empty file stands where the desktop folder was, so no entry file can be written.
    QFile blocker(m_tree->root() + QStringLiteral("/desktop"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(!createDesktopShortcut(QStringLiteral("B"), m_target, QString(), args, QStringLiteral("B")));
    // The failed save leaves no list file, so a title appears in the list only once its entry is
    // saved.
    QVERIFY(!QFile::exists(list));
}

void TestDesktopShortcut::fileOfThatName_data()
{
    QTest::addColumn<QByteArray>("content"); // of <desktop>/T.desktop; "%1" stands for the emulator
    QTest::addColumn<bool>("own");           // the manager's shortcut of Orvanta_2

    // Counts as own when the main group's Exec runs the target with a separate -vm=Orvanta_2
    // argument.
    QTest::newRow("the manager's entry") << QByteArray("[Desktop Entry]\nType=Application\nName=T\nExec=%1 "
                                                       "-vm=Orvanta_2 -title=T\n")
                                         << true;
    // When reading, a comment line, a quoted program and arguments, blanks around "=" and a CRLF
    // line end are all accepted.
    QTest::newRow("quoted, blanks around the key")
        << QByteArray("# mine\n[Desktop Entry]\nExec = \"%1\" \"-vm=Orvanta_2\"\r\n") << true;
    QTest::newRow("a user's text") << QByteArray("my notes about T\n") << false;
    QTest::newRow("another program") << QByteArray("[Desktop Entry]\nExec=/usr/bin/game -vm=Orvanta_2\n")
                                     << false;
    QTest::newRow("another machine") << QByteArray("[Desktop Entry]\nExec=%1 -vm=Orvanta_22 -title=T\n")
                                     << false;
    // Only the [Desktop Entry] group counts; a matching Exec in an action group does not make the
    // file own.
    QTest::newRow("the machine only in an action")
        << QByteArray("[Desktop Entry]\nExec=%1 -title=T\n[Desktop Action a]\nExec=%1 -vm=Orvanta_2\n")
        << false;
    // The machine argument must be a word of its own after unquoting, not part of a longer quoted
    // one.
    QTest::newRow("the machine inside one argument")
        << QByteArray("[Desktop Entry]\nExec=%1 \"x -vm=Orvanta_2\"\n") << false;
    // An unclosed quote makes the Exec line unreadable, so the file is not own.
    QTest::newRow("broken quoting") << QByteArray("[Desktop Entry]\nExec=%1 \"-vm=Orvanta_2\n") << false;
}

void TestDesktopShortcut::fileOfThatName()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, own);
    const QString path = m_tree->root() + QStringLiteral("/desktop/T.desktop");
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    // "%1" in the row's content is replaced by the emulator path through QString::arg before the
    // file is written.
    const QByteArray bytes = QString::fromUtf8(content).arg(m_target).toUtf8();
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    QCOMPARE(isOwnDesktopShortcut(QStringLiteral("T"), QStringLiteral("Orvanta_2"), m_target), own);
    // Making the shortcut writes over the manager's own only; any other file of that name stays as it is.
    QCOMPARE(createDesktopShortcut(QStringLiteral("T"), m_target, QString(),
                                   {QStringLiteral("-vm=Orvanta_2"), QStringLiteral("-title=T")},
                                   QStringLiteral("T")),
             own);
    // When own, the file is rewritten as a new entry with the Comment line; otherwise the bytes
    // written above must stay as they were.
    if (own)
        QVERIFY(readFile(path).contains("Comment=T\n"));
    else
        QCOMPARE(readFile(path), bytes);
}

// Runs the tests with a core application only, as no window is needed.
QTEST_GUILESS_MAIN(TestDesktopShortcut)
#include "tst_desktopshortcut.moc"

// What a command line means to the emulator: its values and flags, the queue of packages named by later
// starts and their paths; and the options the program refuses before it starts anything. The machine
// names it refuses are tested by tst_commandlinenames and tst_commandlinenameforms.

#include "commandline.h"
#include "global.h"
#include "installtree.h"
#include "programrun.h"

#include <QtTest>

// Each _data slot feeds the slot after it. Only refusesBadCommandLines starts the program; the
// other slots call the parsing helpers in this process.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parsesValues_data();
    void parsesValues();
    void refusesBadCommandLines_data();
    void refusesBadCommandLines();
    void queuesEachPackageWholeAndOnce_data();
    void queuesEachPackageWholeAndOnce();
    void resolvesRelativePackagesAgainstTheStartFolder_data();
    void resolvesRelativePackagesAgainstTheStartFolder();
    void keepsTheTitleTheToolkitTookOut_data();
    void keepsTheTitleTheToolkitTookOut();
};

void TestCommandLine::parsesValues_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("vm");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("pkgname");
    QTest::addColumn<QString>("pkgpath");
    QTest::addColumn<QString>("stream");
    // tcp, debug, stop, vt_f, reboot
    QTest::addColumn<QList<bool>>("flags");

    // Rows that give no flag expect all five false.
    const QList<bool> none{false, false, false, false, false};
    // Without -vm the name is Orvanta_0.
    QTest::newRow("no arguments") << QStringList{} << "Orvanta_0"
                                  << ""
                                  << ""
                                  << ""
                                  << "" << none;
    QTest::newRow("value after =") << QStringList{"-vm=Orvanta_3"} << "Orvanta_3"
                                   << ""
                                   << ""
                                   << ""
                                   << "" << none;
    QTest::newRow("value as next argument") << QStringList{"-vm", "Orvanta_3"} << "Orvanta_3"
                                            << ""
                                            << ""
                                            << ""
                                            << "" << none;
    // Two leading dashes read the same as one.
    QTest::newRow("two dashes") << QStringList{"--vm=Orvanta_3"} << "Orvanta_3"
                                << ""
                                << ""
                                << ""
                                << "" << none;
    QTest::newRow("manager start") << QStringList{"-vm=Orvanta_1", "-title=My game box"} << "Orvanta_1"
                                   << "My game box"
                                   << ""
                                   << ""
                                   << "" << none;
    // A value may follow "=" or stand as the next argument, and its blanks are kept, as in "/tmp/a
    // b.apk".
    QTest::newRow("packages") << QStringList{"-pkgname=com.example.game", "-pkgpath", "/tmp/a b.apk"}
                              << "Orvanta_0"
                              << ""
                              << "com.example.game"
                              << "/tmp/a b.apk"
                              << "" << none;
    QTest::newRow("all flags") << QStringList{"-tcp", "-debug", "-stop", "-vt_f", "-reboot", "-stream=pipe"}
                               << "Orvanta_0"
                               << ""
                               << ""
                               << ""
                               << "pipe" << QList<bool>{true, true, true, true, true};
    // A repeated flag is not refused; it just stays true.
    QTest::newRow("reboot twice is one flag")
        << QStringList{"-vm=Orvanta_2", "-reboot", "-reboot"} << "Orvanta_2"
        << ""
        << ""
        << ""
        << "" << QList<bool>{false, false, false, false, true};
}

void TestCommandLine::parsesValues()
{
    QFETCH(QStringList, args);
    // The program name goes first, in argv[0]'s place. The rows expect unset fields empty even
    // after earlier rows filled the same static fields, so each parse must set every field anew.
    parseCommandLine(QStringList{"Orvanta"} + args);
    QTEST(CommandLine::vm, "vm");
    // The parsed name must also reach Global::vmName.
    QCOMPARE(Global::vmName, CommandLine::vm);
    QTEST(CommandLine::title, "title");
    QTEST(CommandLine::pkgname, "pkgname");
    QTEST(CommandLine::pkgpath, "pkgpath");
    QTEST(CommandLine::stream, "stream");
    const QList<bool> flags{CommandLine::tcp, CommandLine::debug, CommandLine::stop, CommandLine::vt_f,
                            CommandLine::reboot};
    QTEST(flags, "flags");
}

void TestCommandLine::refusesBadCommandLines_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    // The error names the option without its dashes: "-fullscreen" is reported as 'fullscreen' and
    // "--version" as 'version'.
    QTest::newRow("unknown option") << QStringList{"-vm=Orvanta_5", "-fullscreen"}
                                    << "Unknown option 'fullscreen'";
    QTest::newRow("value option without value") << QStringList{"-vm"} << "Missing value after '-vm'";
    QTest::newRow("help is unknown") << QStringList{"-help"} << "Unknown option 'help'";
    QTest::newRow("version is unknown") << QStringList{"--version"} << "Unknown option 'version'";
    // "-td" is one unknown option, not -t followed by -d.
    QTest::newRow("letter group is not split") << QStringList{"-td"} << "Unknown option 'td'";
}

void TestCommandLine::refusesBadCommandLines()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    // These rows run the real program, because a refusal shows only as exit code 1 and text in its
    // output.
    InstallTree tree;
    QVERIFY(tree.addProgram("Orvanta"));
    ProgramRun run(tree, "Orvanta", args);
    QCOMPARE(run.run(), 1);
    QVERIFY2(run.output().contains(error), qPrintable(run.output()));
    // Refused before the single-instance test: nothing started, no channel left behind.
    QVERIFY(!run.output().contains("start====="));
    // QDir::System is passed so that entries such as sockets and pipes are listed too.
    QVERIFY(QDir(tree.tempDir()).entryList({"Orvanta_*"}, QDir::System).isEmpty());
}

// The queue of packages named by later starts during the start-up, as the launch after it splits it.
void TestCommandLine::queuesEachPackageWholeAndOnce_data()
{
    // queue is the string before any path is added; added are the later starts' paths, in order;
    // installed is what the split queue must hold.
    QTest::addColumn<QString>("queue");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("installed");
    QTest::newRow("first start's own path, then another")
        << QStringLiteral("/a.apk") << QStringList{"/b.apk"} << QStringList{"/a.apk", "/b.apk"};
    // The same path given again is not queued twice.
    QTest::newRow("the same path twice, relative form")
        << QStringLiteral("a.apk") << QStringList{"a.apk"} << QStringList{"a.apk"};
    QTest::newRow("empty queue, two paths, one again")
        << QString() << QStringList{"/x/a.apk", "/x/b.apk", "/x/a.apk"}
        << QStringList{"/x/a.apk", "/x/b.apk"};
    // Entries match only whole: with ",/x/ab.apk," queued, "b.apk" is still added even though it
    // ends the other path.
    QTest::newRow("a path that ends another one")
        << QStringLiteral(",/x/ab.apk,") << QStringList{"b.apk"} << QStringList{"/x/ab.apk", "b.apk"};
    // A start without a path adds nothing.
    QTest::newRow("a start without a path")
        << QStringLiteral("/a.apk") << QStringList{QString()} << QStringList{"/a.apk"};
}

void TestCommandLine::queuesEachPackageWholeAndOnce()
{
    QFETCH(QString, queue);
    QFETCH(QStringList, added);
    QFETCH(QStringList, installed);
    // Each path goes through queuePackagePath in turn, the way one later start follows another.
    for (const QString &path : added)
        queue = CommandLine::queuePackagePath(queue, path);
    // Whatever the start, even an empty queue, the result must begin and end with a comma, so
    // every entry has a comma on both sides.
    QVERIFY2(queue.startsWith(QLatin1Char(',')) && queue.endsWith(QLatin1Char(',')), qPrintable(queue));
    QStringList paths = queue.split(QLatin1Char(','));
    // Splitting ",/a.apk,/b.apk," gives empty strings at both ends; they are dropped before
    // comparing.
    paths.removeAll(QString());
    QCOMPARE(paths, installed);
}

void TestCommandLine::resolvesRelativePackagesAgainstTheStartFolder_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("resolved");
    QTest::newRow("relative") << QStringLiteral("games/a.apk") << QStringLiteral("/home/u/dl/games/a.apk");
    // ".." is collapsed: from /home/u/dl, "../b.apk" becomes "/home/u/b.apk".
    QTest::newRow("dot dot") << QStringLiteral("../b.apk") << QStringLiteral("/home/u/b.apk");
    QTest::newRow("absolute kept") << QStringLiteral("/tmp/c d.apk") << QStringLiteral("/tmp/c d.apk");
    // A comma list is resolved entry by entry and comes back without its outer commas.
    QTest::newRow("list") << QStringLiteral(",a.apk,/b.apk,") << QStringLiteral("/home/u/dl/a.apk,/b.apk");
    // An empty value stays empty rather than becoming the start folder.
    QTest::newRow("empty") << QString() << QString();
}

void TestCommandLine::resolvesRelativePackagesAgainstTheStartFolder()
{
    QFETCH(QString, value);
    QFETCH(QString, resolved);
    // The start folder is an argument, so the expected paths can be fixed strings.
    QCOMPARE(CommandLine::absolutePackagePaths(value, QStringLiteral("/home/u/dl")), resolved);
}

// The X platform takes its own options out of the application's arguments, "-title <value>" among them;
// the program reads its own copy, less those options but with its title.
void TestCommandLine::keepsTheTitleTheToolkitTookOut_data()
{
    // given is the command line as started, left is what the toolkit left of it, and own is what
    // ownArguments must return.
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QStringList>("own");
    const QString p = QStringLiteral("/opt/Orvanta");
    QTest::newRow("nothing taken") << QStringList{p, "-vm=Orvanta_1", "-debug"}
                                   << QStringList{p, "-vm=Orvanta_1", "-debug"}
                                   << QStringList{p, "-vm=Orvanta_1", "-debug"};
    QTest::newRow("title in one argument")
        << QStringList{p, "-title=My box"} << QStringList{p, "-title=My box"}
        << QStringList{p, "-title=My box"};
    QTest::newRow("title in two arguments") << QStringList{p, "-vm=Orvanta_1", "-title", "My box", "-debug"}
                                            << QStringList{p, "-vm=Orvanta_1", "-debug"}
                                            << QStringList{p, "-vm=Orvanta_1", "-title", "My box", "-debug"};
    // -display :5 and -name n stay out; only "-title T" is put back, in its place before
    // -vm=Orvanta_2.
    QTest::newRow("the toolkit's own options stay out")
        << QStringList{p, "-display", ":5", "-title", "T", "-name", "n", "-vm=Orvanta_2"}
        << QStringList{p, "-vm=Orvanta_2"} << QStringList{p, "-title", "T", "-vm=Orvanta_2"};
    // Here the title's value is "-debug" and left holds one "-debug". The result must put "-title
    // -debug" back and keep the other -debug, so telling them apart takes more than the values.
    QTest::newRow("a title equal to the next argument")
        << QStringList{p, "-title", "-debug", "-debug"} << QStringList{p, "-debug"}
        << QStringList{p, "-title", "-debug", "-debug"};
    // A trailing -title with no value was not taken by the toolkit, and it is kept once, not
    // doubled.
    QTest::newRow("a last -title without value, left")
        << QStringList{p, "-title"} << QStringList{p, "-title"} << QStringList{p, "-title"};
}

void TestCommandLine::keepsTheTitleTheToolkitTookOut()
{
    QFETCH(QStringList, given);
    QFETCH(QStringList, left);
    QTEST(CommandLine::ownArguments(given, left), "own");
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"

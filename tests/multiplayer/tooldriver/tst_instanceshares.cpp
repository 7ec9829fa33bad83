// An instance's shares (<install>/share/<vm>) go with it: a delete, also one cut off by kill -9 and finished
// by the next start, clears them, keeping the user's pictures and files under a name no instance takes and
// saying where; a New that takes the number again starts with empty shares. Nothing is followed through a
// link. Proven by the checksums of the shares' files, on the simulated VirtualBox tool.

#include "actionrun.h"
#include "instanceactions.h"
#include "managertestsupport.h"
#include "managervboxtool.h"
#include "mpfixture.h"
#include "orvplayermodel.h"

#include <QSignalSpy>
#include <QtTest>

using namespace OrvMulti;

namespace {

const char *const kGone = "Orvanta_2";
} // namespace

class TestInstanceShares : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void deleteThenNew_data();
    void deleteThenNew();

private:
    QString shareRoot() const { return m_fixture->tree().installDir() + QStringLiteral("/share"); }
    QString share(const QString &vm) const { return shareRoot() + QLatin1Char('/') + vm; }
    // The folders the shares of `vm` were moved aside to.
    QStringList keptShares(const QString &vm) const
    {
        QStringList kept;
        for (const QString &name : QDir(shareRoot())
                                       .entryList({vm + QStringLiteral("-deleted-*")},
                                                  QDir::AllEntries | QDir::Hidden | QDir::System))
            kept << shareRoot() + QLatin1Char('/') + name;
        return kept;
    }

    std::unique_ptr<ManagerFixture> m_fixture;
};

void TestInstanceShares::init()
{
    m_fixture = std::make_unique<ManagerFixture>();
    VBoxTool &tool = VBoxTool::instance();
    QCOMPARE(tool.init(), 1);
    QCOMPARE(tool.refreshVms(nullptr), 1);
    QCOMPARE(tool.clone(QStringLiteral("OrvantaBase"), QStringLiteral("Keep")), 1);
    QCOMPARE(tool.clone(QStringLiteral("OrvantaBase"), QStringLiteral("Second")), 1);
    QCOMPARE(tool.vmName(), QLatin1String(kGone));
}

void TestInstanceShares::cleanup()
{
    m_fixture.reset();
}

void TestInstanceShares::deleteThenNew_data()
{
    QTest::addColumn<QString>("content"); // what the shares of Orvanta_2 hold
    QTest::addColumn<QString>("how");     // how Orvanta_2 goes: "delete" (the row's delete), "recovered" (a
                                          // delete killed once the tool had deleted the machine, finished by
                                          // the next start), "left" (its files stay at a free number)
    QTest::addColumn<bool>("kept");       // the shares are the user's and are moved aside

    QTest::newRow("a screenshot and a shared file") << "user"
                                                    << "delete" << true;
    QTest::newRow("a screenshot, the delete killed and finished at the next start") << "user"
                                                                                    << "recovered" << true;
    QTest::newRow("only the emulator's own files") << "program"
                                                   << "delete" << false;
    QTest::newRow("a link in the picture share to a file of the user's") << "inner link"
                                                                         << "delete" << true;
    QTest::newRow("the shares folder a link to a folder of the user's") << "link"
                                                                        << "delete" << false;
    QTest::newRow("a screenshot left at a free number") << "user"
                                                        << "left" << true;
}

void TestInstanceShares::deleteThenNew()
{
    QFETCH(QString, content);
    QFETCH(QString, how);
    QFETCH(bool, kept);
    VBoxTool &tool = VBoxTool::instance();
    const QString gone = QLatin1String(kGone);
    const QString root = m_fixture->tree().root();
    // The other instance's picture, which stays whatever happens to Orvanta_2.
    QVERIFY(
        writeAll(share(QStringLiteral("Orvanta_1")) + QStringLiteral("/image/keep.png"), "picture of one"));
    // A folder of the user's outside the installation, which no link leads the delete into.
    const QString userFolder = root + QStringLiteral("/home/Pictures");
    QVERIFY(writeAll(userFolder + QStringLiteral("/holiday.png"), "the user's own picture"));
    QVERIFY(QDir().mkpath(share(gone) + QStringLiteral("/event")));
    if (content == QLatin1String("user")) {
        QVERIFY(writeAll(share(gone) + QStringLiteral("/image/Screenshot_1.png"), "the old instance's shot"));
        QVERIFY(writeAll(share(gone) + QStringLiteral("/other/notes.txt"), "a file the user shared"));
    } else if (content == QLatin1String("program")) {
        QVERIFY(writeAll(share(gone) + QStringLiteral("/event/res_000001"), "a launcher reply"));
        QVERIFY(writeAll(share(gone) + QStringLiteral("/game/app.apk"), "a package copy"));
        QVERIFY(QDir().mkpath(share(gone) + QStringLiteral("/image")));
        QVERIFY(QDir().mkpath(share(gone) + QStringLiteral("/other")));
    } else if (content == QLatin1String("inner link")) {
        QVERIFY(QDir().mkpath(share(gone) + QStringLiteral("/image")));
        QVERIFY(QFile::link(userFolder + QStringLiteral("/holiday.png"),
                            share(gone) + QStringLiteral("/image/holiday.png")));
        QVERIFY(QFile::link(userFolder, share(gone) + QStringLiteral("/other")));
    } else {
        QVERIFY(QDir(share(gone)).removeRecursively());
        QVERIFY(QFile::link(userFolder, share(gone)));
    }
    const QMap<QString, QByteArray> sharesBefore = folderSums(share(gone));
    const QMap<QString, QByteArray> userBefore = folderSums(userFolder);
    const QMap<QString, QByteArray> otherBefore = folderSums(share(QStringLiteral("Orvanta_1")));

    QString told;
    if (how == QLatin1String("delete")) {
        // The row's delete, as the user confirms it.
        std::unique_ptr<OrvPlayerModel> model;
        loadStopRows(&model);
        QSignalSpy result(model.get(), &OrvPlayerModel::deleteResult);
        QVERIFY(model->startDelete(model->rowOfVm(gone)));
        QVERIFY(result.wait(60000));
        QVERIFY(result.first().at(2).toBool());
        told = model->lastResultText();
    } else if (how == QLatin1String("recovered")) {
        // Killed once the tool had deleted the machine: the next start finishes the delete.
        ActionRun manager({QStringLiteral("delete"), gone, QStringLiteral("Second")},
                          QStringLiteral("delete:delete"));
        QVERIFY(manager.waitForPause());
        QVERIFY(m_fixture->tool({"unregistervm", gone, "--delete"}));
        manager.killHard();
        QCOMPARE(InstanceActions::instance().pendingInstances(), QStringList{gone});
        QCOMPARE(InstanceActions::instance().recover(), 1);
    } else {
        QVERIFY(m_fixture->tool({"unregistervm", gone, "--delete"}));
    }
    if (how != QLatin1String("left")) {
        QVERIFY(!QFileInfo::exists(m_fixture->machineFolder() + QLatin1Char('/') + gone));
        QVERIFY(!QFileInfo::exists(share(gone)) && !QFileInfo(share(gone)).isSymLink());
    }

    // The next New takes the number again and starts with empty shares.
    QCOMPARE(tool.refreshVms(nullptr), 1);
    QString made;
    QCOMPARE(InstanceActions::instance().clone(QStringLiteral("OrvantaBase"), QStringLiteral("New"), &made),
             1);
    QCOMPARE(made, gone);
    QVERIFY2(folderSums(share(gone)).isEmpty(),
             qPrintable(QStringList(folderSums(share(gone)).keys()).join(' ')));

    // The user's files are kept whole, once, under a name no instance takes; the delete says where.
    const QStringList keptIn = keptShares(gone);
    if (kept) {
        QCOMPARE(keptIn.size(), 1);
        QCOMPARE(folderSums(keptIn.first()), sharesBefore);
        if (how == QLatin1String("delete"))
            QVERIFY2(told.contains(keptIn.first()), qPrintable(told));
    } else {
        QVERIFY2(keptIn.isEmpty(), qPrintable(keptIn.join(' ')));
        if (how == QLatin1String("delete"))
            QVERIFY2(told.isEmpty(), qPrintable(told));
    }
    // Nothing outside the shares of the instance was touched, through a link neither.
    QCOMPARE(folderSums(userFolder), userBefore);
    QCOMPARE(folderSums(share(QStringLiteral("Orvanta_1"))), otherBefore);
}

QTEST_MAIN(TestInstanceShares)
#include "tst_instanceshares.moc"

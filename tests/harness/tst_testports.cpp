// Test port blocks are shared by every run on the machine: a run in a container or chroot (its own /tmp,
// its own user) shares the network's ports with the host, so it must see the host's blocks as held, or
// two runs hand the same ports to their guests and emulators.
#include "installtree.h"
#include "programrun.h"
#include "testports.h"

#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

// A claim made by another process, in the view of the machine the row names.
class OtherClaim
{
public:
    OtherClaim(const QStringList &prefix, const QString &which)
    {
        const QStringList command =
            prefix + QStringList{InstallTree::simBinDir() + QStringLiteral("/orv-portclaim"), which};
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(command.first(), command.mid(1));
        if (m_process.waitForStarted(30000) && waitUntil([this] { return m_process.canReadLine(); }, 30000))
            m_index = m_process.readLine().trimmed().toInt(&m_answered);
    }
    ~OtherClaim()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
        m_process.waitForFinished(30000);
    }
    bool answered() const { return m_answered; }
    int index() const { return m_index; }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(30000);
    }

private:
    QProcess m_process;
    bool m_answered = false;
    int m_index = -1;
};

} // namespace

class TestTestPorts : public QObject
{
    Q_OBJECT
private slots:
    void blocksAreHeldAcrossViews_data();
    void blocksAreHeldAcrossViews();
};

void TestTestPorts::blocksAreHeldAcrossViews_data()
{
    QTest::addColumn<QStringList>("prefix");
    QTest::newRow("same file system and user") << QStringList();
    // A user and mount namespace of its own with an empty /tmp: what a run in a container or chroot sees.
    // The program is opened before /tmp is covered and run through that handle: a checkout under /tmp
    // would otherwise be hidden with it.
    QTest::newRow("own /tmp and user")
        << QStringList{QStringLiteral("unshare"),
                       QStringLiteral("-rm"),
                       QStringLiteral("sh"),
                       QStringLiteral("-c"),
                       QStringLiteral("exec 3<\"$1\" && mount -t tmpfs tmpfs /tmp && shift && "
                                      "exec /proc/self/fd/3 \"$@\""),
                       QStringLiteral("sh")};
}

void TestTestPorts::blocksAreHeldAcrossViews()
{
    QFETCH(QStringList, prefix);
    if (!prefix.isEmpty()) {
        QProcess probe;
        probe.start(prefix.first(), prefix.mid(1) + QStringList{QStringLiteral("/bin/true")});
        if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit ||
            probe.exitCode() != 0)
            QSKIP("this machine gives no user and mount namespace to an ordinary user (unshare -rm failed)");
    }

    auto own = std::make_unique<TestPortBlock>();
    QVERIFY(own->isValid());
    const int ownIndex = own->index();
    {
        OtherClaim same(prefix, QString::number(ownIndex));
        QVERIFY(same.answered());
        QCOMPARE(same.index(), 0);
    }

    // Another view's block is held for us too, until its holder is killed.
    int otherIndex = 0;
    {
        OtherClaim any(prefix, QStringLiteral("any"));
        QVERIFY(any.answered());
        otherIndex = any.index();
        QVERIFY(otherIndex > 0);
        QVERIFY(otherIndex != ownIndex);
        QVERIFY(!TestPortBlock(otherIndex).isValid());
        any.kill();
    }
    QVERIFY(waitUntil([otherIndex] { return TestPortBlock(otherIndex).isValid(); }, 30000));

    // Ours is free for the other view the moment we let it go. A test of a second suite run beside this
    // one may take the freed block first: then the round is tried again with another block, and a block
    // never freed fails every round.
    own.reset();
    int freed = ownIndex;
    for (int round = 1;; ++round) {
        OtherClaim after(prefix, QString::number(freed));
        QVERIFY(after.answered());
        if (after.index() == freed)
            break;
        QVERIFY2(
            round < 5,
            qPrintable(
                QStringLiteral("block %1 was not free after it was let go, %2 times").arg(freed).arg(round)));
        TestPortBlock next;
        QVERIFY(next.isValid());
        freed = next.index();
    }
}

QTEST_GUILESS_MAIN(TestTestPorts)
#include "tst_testports.moc"

// Machine preparation and start against the simulated VirtualBox tool of a temporary installation: the exact
// command lines that reach the tool (its call log) and the machine the tool keeps afterwards: the shares a
// machine kept from an earlier run, matched by name, and host folders deleted between runs.

#include "vboxmachinetestbase.h"

class TestVBoxMachine : public VBoxMachineTestBase
{
    Q_OBJECT

private slots:
    void sharesAreMatchedByName();
};

void TestVBoxMachine::sharesAreMatchedByName()
{
    start();
    tool({"controlvm", kVm, "poweroff"});
    const QString share = m_tree->installDir() + "/share/" + kVm;
    // The machine lists its shares in another order, and "game" points elsewhere.
    for (const char *name : {"event", "game", "picture", "other"})
        tool({"sharedfolder", "remove", kVm, "--name", name});
    const QString elsewhere = m_tree->root() + "/elsewhere";
    QVERIFY(QDir().mkpath(elsewhere));
    tool({"sharedfolder", "add", kVm, "--name", "other", "--hostpath", share + "/other", "--automount"});
    tool({"sharedfolder", "add", kVm, "--name", "game", "--hostpath", elsewhere, "--automount"});
    tool({"sharedfolder", "add", kVm, "--name", "picture", "--hostpath", share + "/image", "--automount"});
    tool({"sharedfolder", "add", kVm, "--name", "event", "--hostpath", share + "/event", "--automount"});
    // A host folder deleted between runs comes back without any tool command.
    QVERIFY(QDir(share + "/image").removeRecursively());

    newTool();
    QCOMPARE(m_tool->loadVmList(), 1);
    QCOMPARE(m_tool->initVmInfo(), 1);
    clearCalls();
    m_tool->setShareFolders();
    QCOMPARE(calls(), Calls({{"sharedfolder", "remove", kVm, "--name", "game"},
                             {"sharedfolder", "add", kVm, "--name", "game", "--hostpath", share + "/game",
                              "--automount"}}));
    QVERIFY(QFileInfo(share + "/image").isDir());
}

QTEST_GUILESS_MAIN(TestVBoxMachine)
#include "tst_vboxmachineshares.moc"

/*
 * Holds the check the machine-name test programs share: it builds an install tree with the
 * program, the tool, a guest image, a recording manager, two machines' disks and a folder beside
 * the installation, then takes a sorted snapshot of both. It runs the program with the row's name
 * alone, with -stop and with -reboot; each run must exit with 1 and print the refusal. Afterwards
 * both snapshots must match, no runtime folder may exist, and neither the manager nor the tool may
 * have seen a call.
 */
#include "machinenametestbase.h"

namespace {

// Every file and folder under `root` with its size and content digest, for before/after comparison.
QStringList snapshot(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // Paths are cut relative to root, so equal trees give equal lines. Only files are opened
        // and hashed, so a folder's line holds just its path and size.
        QString line = path.mid(root.size()) + QLatin1Char(' ') + QString::number(info.size());
        QFile file(path);
        if (info.isFile() && file.open(QIODevice::ReadOnly))
            line +=
                QLatin1Char(' ') + QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
        entries << line;
    }
    // QDirIterator gives no fixed order, so the list is sorted before two snapshots are compared.
    entries.sort();
    return entries;
}

} // namespace

void MachineNameTestBase::addColumns()
{
    QTest::addColumn<QString>("name");
}

void MachineNameTestBase::refusesMachineNamesThatAreNotPlainWords()
{
    QFETCH(QString, name);
    InstallTree tree;
    QVERIFY(tree.addProgram("Orvanta"));
    QVERIFY(tree.addVirtualBox());
    QVERIFY(tree.addGuestImage());
    QVERIFY(tree.addRecorder("OrvMultiPlayer"));
    // A machine with its disks, and a folder beside the installation that a name could climb into.
    const QString outside = tree.root() + "/outside";
    for (const QString &file : {tree.installDir() + "/vbox/Orvanta_1/android_data_disk.vmdk",
                                tree.installDir() + "/vbox/Orvanta_2/android_data_disk.vmdk",
                                tree.installDir() + "/x/keep.txt", outside + "/keep.txt"}) {
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("user data\n");
    }
    // A row's "@outside" becomes the real outside path, so "@outside/keep.txt" names the file
    // written above.
    name.replace("@outside", outside);
    const QStringList installBefore = snapshot(tree.installDir());
    const QStringList outsideBefore = snapshot(outside);

    // The refusal must hold whether the name is used to start, stop or reboot.
    for (const QStringList &extra : {QStringList{}, QStringList{"-stop"}, QStringList{"-reboot"}}) {
        ProgramRun run(tree, "Orvanta", QStringList{"-vm=" + name} + extra);
        QCOMPARE(run.run(), 1);
        QVERIFY2(run.output().contains("Orvanta: the machine name"), qPrintable(run.output()));
        QVERIFY(!run.output().contains("start====="));
    }
    QCOMPARE(snapshot(tree.installDir()), installBefore);
    QCOMPARE(snapshot(outside), outsideBefore);
    QVERIFY(!QFileInfo::exists(tree.runtimeDir()));
    QVERIFY(tree.calls("OrvMultiPlayer").isEmpty());
    // The tool was never asked anything: no machine was registered under the name.
    QCOMPARE(readToolCalls(tree.root() + "/vbox-state"), QList<QStringList>());
}

/*
 * Gives each test function a fresh window fixture with the tool set up and two clones of
 * OrvantaBase, named T and Other, shown as two rows of the model. cleanup stops the dialog
 * watchers and waits for the thread pool before it drops the model and then the fixture, so no
 * background task outlives them. backup drives a new table view the way a user does and answers
 * its dialogs as they open.
 */
#include "userfilestestbase.h"

void UserFilesTestBase::init()
{
    m_fixture = std::make_unique<WindowFixture>();
    QCOMPARE(VBoxTool::instance().init(), 1);
    PlayerTool::instance().initEmulatorPath();
    VmRecordMap records;
    QCOMPARE(VBoxTool::instance().refreshVms(&records), 1);
    QCOMPARE(VBoxTool::instance().clone(QStringLiteral("OrvantaBase"), QStringLiteral("T")), 1);
    QCOMPARE(VBoxTool::instance().clone(QStringLiteral("OrvantaBase"), QStringLiteral("Other")), 1);
    loadRows();
    QCOMPARE(m_model->rowCount(), 2);
}

void UserFilesTestBase::cleanup()
{
    cancelDialogWatchers();
    // Pool tasks may still be using the model or the fixture, so they must finish before either is
    // reset.
    QThreadPool::globalInstance()->waitForDone();
    m_model.reset();
    m_fixture.reset();
}

void UserFilesTestBase::loadRows()
{
    loadStopRows(&m_model);
}

QString UserFilesTestBase::dataDiskPath(const QString &vm)
{
    return m_fixture->dataDiskPath(vm);
}

void UserFilesTestBase::setDataDisk(const QString &vm, const QByteArray &content)
{
    QVERIFY(m_fixture->setDataDisk(vm, content));
}

bool UserFilesTestBase::backup(const QString &file, QString *told)
{
    // The user's way: the list's backup icon, "backup" in the choice, the file in the save dialog, and the
    // one message at the end.
    OrvPlayerTableView view;
    OrvPlayerModel *model = view.playerModel();
    // The new view loads its own rows; acting before both rows are there would pick no row.
    if (!QTest::qWaitFor([&] { return view.isLoaded() && model->rowCount() == 2; }, 30000))
        return false;
    view.saveFileChooser = [file](QWidget *, const QString &, const QString &, const QString &) {
        return file;
    };
    told->clear();
    // Watchers are set before the slot runs, because the slot opens the choice dialog and then the
    // message dialog.
    onNextDialog<BackupOrRestoreSelectdialog>([](BackupOrRestoreSelectdialog *dialog) {
        dialog->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
    });
    onNextDialog<MsgDialog>([told](MsgDialog *dialog) {
        *told = dialog->findChild<QLabel *>(QStringLiteral("label_content"))->text();
        dialog->findChild<QPushButton *>(QStringLiteral("pushButton_ok"))->click();
    });
    const int row = model->rowOfVm(QLatin1String(kVm));
    view.backupOrRestoreDataSlot(model->index(row, 3));
    const bool answered = QTest::qWaitFor([&] { return !told->isEmpty(); }, 30000);
    cancelDialogWatchers();
    QThreadPool::globalInstance()->waitForDone();
    // A run only counts when the row is back in Stop, no busy work is left and the message begins
    // with the translated success text.
    if (!answered || model->contextAt(row)->currentKind() != K::Stop || view.busyCount() != 0)
        return false;
    return told->startsWith(OrvPlayerModel::tr("backup successful"));
}

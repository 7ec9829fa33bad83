// The Android window's slots behind the menu that need no dialog of their own, in this process: the
// install dialog (packages of any letter case), the instance manager's start, copied text on the
// clipboard and the script state.

#include "androidmenuactions.h"
#include "androidtouchwidget.h"
#include "androidwindow.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Each slot below is one test function, run by QTEST_MAIN in declaration order; every test builds
// its own objects, so none depends on an earlier one's state.
class TestWindowSlots : public QObject
{
    Q_OBJECT

private slots:
    void installDialogShowsPackagesOfAnyCase();
    void multiPlayerStartsTheManager();
    void copiedTextAndScriptState();
    void keysPastTheInputFieldReachTheGame();
};

void TestWindowSlots::installDialogShowsPackagesOfAnyCase()
{
    QTemporaryDir dir;
    // Six empty files: three with the package extensions in mixed letter case, and three the
    // filter must not enable, among them "e.apk.txt", which holds ".apk" but does not end with it.
    for (const char *name : {"a.apk", "B.APK", "c.Ypk", "d.txt", "e.apk.txt", "f.png"}) {
        QFile file(dir.path() + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    std::unique_ptr<QFileDialog> dialog(AndroidMenuActions::makeInstallDialog());
    // With no Qt parent, the unique_ptr above is the dialog's only owner.
    QVERIFY(!dialog->parent());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("MenuBar_Choose_File"));
    QCOMPARE(dialog->directory().absolutePath(), QDir::current().absolutePath());
    QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("APK Files(*.apk *.ypk)")});
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
    // The directory is switched only after the defaults are checked, so that the list shows the
    // files made above.
    dialog->setDirectory(dir.path());
    dialog->show();
    // Rows that fail the name filter can stay in the model, only without Qt::ItemIsEnabled, so the
    // lambda keeps enabled rows alone.
    auto *model = dialog->findChild<QFileSystemModel *>();
    QVERIFY(model);
    const QModelIndex root = model->index(dir.path());
    const auto shown = [&] {
        QStringList names;
        for (int row = 0; row < model->rowCount(root); ++row) {
            const QModelIndex index = model->index(row, 0, root);
            if (model->flags(index) & Qt::ItemIsEnabled)
                names << index.data().toString();
        }
        // The sort is case-sensitive by code point, so "B.APK" comes before "a.apk" in the
        // expected list.
        names.sort();
        return names;
    };
    // QTRY because the model fills in the directory's rows some time after show().
    QTRY_COMPARE(shown(), (QStringList{"B.APK", "a.apk", "c.Ypk"}));
}

void TestWindowSlots::multiPlayerStartsTheManager()
{
    QTemporaryDir dir;
    // The slot is expected to launch a program of this name through PATH, so a script stands in
    // its place.
    const QString script = dir.path() + QStringLiteral("/OrvMultiPlayer");
    {
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The script writes each argument it got on a line of its own into "<its own path>.args".
        file.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
    }
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Prepending with ':' makes this directory the first one searched.
    qputenv("PATH", dir.path().toLocal8Bit() + ':' + qgetenv("PATH"));
    AndroidWindow window;
    window.at_menu_multi_player_click();
    // The program starts asynchronously; the test waits until the file has content before reading
    // it.
    QTRY_VERIFY(QFileInfo(script + QStringLiteral(".args")).size() > 0);
    QFile args(script + QStringLiteral(".args"));
    QVERIFY(args.open(QIODevice::ReadOnly));
    // Exactly one argument, "-from=0", and nothing else.
    QCOMPARE(args.readAll(), QByteArray("-from=0\n"));
}

void TestWindowSlots::copiedTextAndScriptState()
{
    AndroidWindow window;
    // The text carries a non-ASCII character, so the clipboard must keep it unchanged.
    window.at_pavix_copy_text(QStringLiteral("from android \u4e2d"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("from android \u4e2d"));
    // The spy is connected before the first change, so that it records both emissions.
    QSignalSpy state(&window, &AndroidWindow::script_state_changed);
    window.at_pavix_script_state_change(true);
    QVERIFY(window.isScriptRunning());
    window.at_pavix_script_state_change(false);
    QVERIFY(!window.isScriptRunning());
    // One emission per call, each carrying the value passed in.
    QCOMPARE(state.size(), 2);
    QCOMPARE(state.at(0).at(0).toBool(), true);
    QCOMPARE(state.at(1).at(0).toBool(), false);
}

void TestWindowSlots::keysPastTheInputFieldReachTheGame()
{
    // The touch layer's hidden input field takes the game's keys; should anything else of the window
    // get the focus, the keys reach the window itself, and they still go to the game.
    AndroidWindow window;
    window.show();
    // Focus and key delivery need a window that is already on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    AndroidTouchWidget *layer = window.touchWidget();
    auto *field = layer->findChild<QLineEdit *>(QStringLiteral("inputEdit"));
    QVERIFY(field);
    QSignalSpy full(layer, &AndroidTouchWidget::show_full);
    // With the field's focus cleared, the next key goes to the window itself.
    field->clearFocus();
    QVERIFY(!field->hasFocus());
    QTest::keyClick(&window, Qt::Key_F11);
    // The window hands the key to the game once and gives the focus back to the field.
    QCOMPARE(full.size(), 1);
    QVERIFY(field->hasFocus());
    // From the field, as ever: once.
    QTest::keyClick(field, Qt::Key_F11);
    QCOMPARE(full.size(), 2);
}

QTEST_MAIN(TestWindowSlots)
#include "tst_windowslots.moc"

// The instance list (view, model and delegate) over the manager's VM tool and the simulated
// VirtualBox tool: what each row shows for each state, and renaming through the title editor.
#include "desktopshortcut.h"
#include "dialogdriver.h"
#include "managervboxtool.h"
#include "msgdialog.h"
#include "orvlineedit.h"
#include "orvplayeritemdelegate.h"
#include "orvplayermodel.h"
#include "orvplayertableview.h"
#include "playerpainter.h"
#include "playerstate.h"
#include "playertool.h"
#include "windowfixture.h"

#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <unistd.h>

using namespace OrvMulti;
using namespace DialogDriver;

namespace {

// State-word colours the rows are checked against. The table in rowsStatesAndButtons_data pairs
// each state with one of the two, e.g. Stop and Backuping with grey, Running and Deleting with
// blue.
const QRgb kGrey = qRgb(140, 140, 140);
const QRgb kBlue = qRgb(0, 144, 255);

// Scans the inclusive rectangle for a pixel whose RGB equals colour exactly, with no tolerance.
// OR-ing 0xff000000 forces full alpha, so only the colour channels decide, matching the opaque
// value qRgb builds. Returns at the first hit, and returns false for an empty rectangle, whose
// loops never run.
bool imageHasColour(const QImage &image, const QRect &area, QRgb colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) | 0xff000000u) == colour)
                return true;
    return false;
}

} // namespace

// Drives a real table view over three registered machines and probes what its delegate paints, by
// grabbing the viewport and comparing pixels against the manager's pictures.
class TestPlayerList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void rowsStatesAndButtons_data();
    void rowsStatesAndButtons();
    void hoveredButtonShowsItsHoverPicture();
    void buttonAndRenameEditorWhereTheUserLooks();
    void checkBoxCellTogglesTheRow();
    void renameThroughTheEditor_data();
    void renameThroughTheEditor();
    void noEditorInABusyState();
    void viewGoneBeforeTheLoadEnds();
    void marginFollowsTheRowCount_data();
    void marginFollowsTheRowCount();
    void fileDialogsStartInAUsableFolder_data();
    void fileDialogsStartInAUsableFolder();

private:
    // Area the delegate paints inside the view's item rectangle for that cell; every pixel probe
    // below is placed relative to it.
    QRect cell(int row, int column) const;
    // Renders the viewport afresh on each call, so QTRY loops see newly painted frames.
    QImage shot() const;
    // Clicks the pencil of a row's title cell; the editor appears afterwards, so callers poll for
    // it.
    void openEditor(int row);

    // Made once in initTestCase and shared by all cases. The view is rebuilt for each case by init
    // and dropped by cleanup, so every case starts from freshly loaded rows.
    std::unique_ptr<WindowFixture> m_fixture;
    std::unique_ptr<OrvPlayerTableView> m_view;
};

void TestPlayerList::initTestCase()
{
    // Both names are set before any settings are read, since a QSettings built without explicit
    // names takes them from here.
    QCoreApplication::setOrganizationName(QStringLiteral("Halvora"));
    QCoreApplication::setApplicationName(QStringLiteral("OrvMultiPlayer"));
    QVERIFY(applyManagerStyle());
    m_fixture = std::make_unique<WindowFixture>();
    // Three machines give rows 0 to 2; init waits for exactly that count. Row 0 is the one whose
    // delete icon is drawn disabled.
    for (const char *vm : {"Orvanta_0", "Orvanta_1", "Orvanta_2"})
        QVERIFY(m_fixture->tool({"createvm", "--name", QLatin1String(vm), "--register"}));
    // Initialised only after the machines are registered, so the tool sees all three.
    QCOMPARE(VBoxTool::instance().init(), int(VBoxTool::Success));
    // The delegate and makePlayerState draw through this instance. It lives until cleanupTestCase
    // deletes it, which happens before the fixture goes.
    PlayerPainter::setInstance(new PlayerPainter);
}

void TestPlayerList::cleanupTestCase()
{
    delete PlayerPainter::instance();
    m_fixture.reset();
}

void TestPlayerList::init()
{
    // A new view per case, so a state set by one case never carries into the next.
    m_view = std::make_unique<OrvPlayerTableView>();
    // A fixed size and place keep the cell rectangles, and every probe point derived from them,
    // the same in each run.
    m_view->resize(740, 560);
    m_view->move(100, 100);
    m_view->show();
    // Waits for the window to be exposed, so grabs and pointer moves act on a mapped window.
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    // The rows arrive asynchronously; up to ten seconds are allowed for all three before isLoaded
    // is checked.
    QTRY_COMPARE_WITH_TIMEOUT(m_view->playerModel()->rowCount(), 3, 10000);
    QVERIFY(m_view->isLoaded());
}

void TestPlayerList::cleanup()
{
    // Drops dialog handlers that a case registered and never used, so none fires on a dialog of a
    // later case; the view goes after that.
    cancelDialogWatchers();
    m_view.reset();
}

QRect TestPlayerList::cell(int row, int column) const
{
    return OrvPlayerItemDelegate::cellRect(m_view->visualRect(m_view->playerModel()->index(row, column)));
}

QImage TestPlayerList::shot() const
{
    return m_view->viewport()->grab().toImage();
}

void TestPlayerList::rowsStatesAndButtons_data()
{
    QTest::addColumn<int>("row");
    // Kind is stored as an int and cast back to PlayerStateKind in the test.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QRgb>("wordColour");
    // Pictures of the backup/restore, delete and shortcut icons and of the button; no button means
    // the progress animation.
    QTest::addColumn<QStringList>("pictures");

    const int stop = int(PlayerStateKind::Stop);
    QTest::newRow("stop") << 1 << stop << kGrey
                          << QStringList{"backupOrRestoreBtn", "delBtn", "shortcutBtn", "btnstart"};
    // Row 0 in Stop shows its delete icon disabled, while every other icon matches row 1 in Stop.
    QTest::newRow("first instance stop")
        << 0 << stop << kGrey
        << QStringList{"backupOrRestoreBtn", "delBtnDisabled", "shortcutBtn", "btnstart"};
    QTest::newRow("running") << 1 << int(PlayerStateKind::Running) << kBlue
                             << QStringList{"backupOrRestoreBtnDisabled", "delBtnDisabled", "shortcutBtn",
                                            "closePlayerBtn"};
    QTest::newRow("being copied") << 1 << int(PlayerStateKind::BeingCopied) << kGrey
                                  << QStringList{"backupOrRestoreBtnDisabled", "delBtnDisabled",
                                                 "shortcutBtn", "btnstartDisabled"};
    // An empty picture list selects the progress-animation branch of the test, since these states
    // draw no icons to check.
    QTest::newRow("starting") << 1 << int(PlayerStateKind::Starting) << kBlue << QStringList();
    QTest::newRow("waiting to start") << 1 << int(PlayerStateKind::WaittingStart) << kGrey << QStringList();
    QTest::newRow("closing") << 1 << int(PlayerStateKind::ClosingDown) << kBlue << QStringList();
    QTest::newRow("waiting for creation")
        << 1 << int(PlayerStateKind::WaittingforCreating) << kBlue << QStringList();
    QTest::newRow("creating") << 1 << int(PlayerStateKind::Creating) << kBlue << QStringList();
    QTest::newRow("deleting") << 1 << int(PlayerStateKind::Deleting) << kBlue << QStringList();
    QTest::newRow("backing up") << 1 << int(PlayerStateKind::Backuping) << kGrey << QStringList();
    QTest::newRow("restoring") << 1 << int(PlayerStateKind::Restoring) << kGrey << QStringList();
}

void TestPlayerList::rowsStatesAndButtons()
{
    QFETCH(int, row);
    QFETCH(int, kind);
    QFETCH(QRgb, wordColour);
    QFETCH(QStringList, pictures);

    OrvPlayerModel *model = m_view->playerModel();
    // Ties the data rows to machines: row 0 must be Orvanta_0 and row 1 must carry the title
    // Orvanta_1, or the states would land on other rows.
    QCOMPARE(model->playerRecords().at(0)->vm, QStringLiteral("Orvanta_0"));
    QCOMPARE(model->playerRecords().at(1)->title, QStringLiteral("Orvanta_1"));
    PlayerContext *context = model->contextAt(row);
    // The state is set straight on the row's context, bypassing the transition table, so any state
    // can be shown. DataChangedSlot over columns 0 to 3 then lets the view repaint the whole row
    // before the grab.
    context->setState(makePlayerState(PlayerStateKind(kind), PlayerPainter::instance()));
    model->DataChangedSlot(row, 0, row, 3);

    const QImage image = shot();
    // Saved for inspection under the data tag with spaces turned into dashes, e.g. "first instance
    // stop" becomes list-first-instance-stop.
    keepArtifact(
        image, QStringLiteral("list-%1").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-')));
    // Column 2 holds the state word, whose colour depends on the state.
    QVERIFY(imageHasColour(image, cell(row, 2), wordColour));
    // The title is drawn in white in every state.
    QVERIFY(imageHasColour(image, cell(row, 1), qRgb(255, 255, 255)));
    const QRect action = cell(row, 3);
    if (!pictures.isEmpty()) {
        // Each icon is probed at the centre of the rectangle PlayerPainter gives it inside the
        // action cell, in the list's order: backup or restore, delete, shortcut, then the button.
        QVERIFY(showsPicture(image, PlayerPainter::backupRect(action).center(), pictures.at(0)));
        QVERIFY(showsPicture(image, PlayerPainter::deleteRect(action).center(), pictures.at(1)));
        QVERIFY(showsPicture(image, PlayerPainter::shortcutRect(action).center(), pictures.at(2)));
        const QRect button = PlayerPainter::buttonRect(action);
        // Left of the centred text.
        QVERIFY(showsPicture(image, QPoint(button.left() + 10, button.center().y()), pictures.at(3)));
    } else {
        const QPoint frame(action.right() - 210 + 3, action.top() + 25 + 3);
        // Which of the four frames is showing at grab time is not fixed, so a match with any one
        // of them at the probe point passes.
        QStringList frames;
        for (int i = 1; i <= 4; ++i)
            frames << QStringLiteral("progressBar%1").arg(i);
        bool found = false;
        for (const QString &name : frames)
            found = found || showsPicture(image, frame, name);
        QVERIFY2(found, "the progress animation is drawn");
        // No button is drawn while the row is busy.
        const QRect button = PlayerPainter::buttonRect(action);
        const QPoint left(button.left() + 10, button.center().y());
        QVERIFY(!showsPicture(image, left, QStringLiteral("btnstart")));
        QVERIFY(!showsPicture(image, left, QStringLiteral("closePlayerBtn")));
        // The animation moves on: within a second another frame is drawn.
        const QRgb first = image.pixel(frame);
        // The pixel from the first grab is compared against fresh grabs until it differs, which
        // proves that frames keep being painted.
        QTRY_VERIFY_WITH_TIMEOUT(shot().pixel(frame) != first, 1000);
    }
    // Other rows keep their own look.
    const int other = row == 0 ? 2 : 0;
    // The row not under test was loaded in Stop and must still show a grey word. That is row 2
    // when row 0 is set, and row 0 otherwise.
    QVERIFY(imageHasColour(image, cell(other, 2), kGrey));
}

void TestPlayerList::hoveredButtonShowsItsHoverPicture()
{
    // Row 2 is left in its loaded Stop state, so its button shows the start picture. The probe
    // sits 10 pixels into the button, clear of the centred text.
    const QRect button = PlayerPainter::buttonRect(cell(2, 3));
    const QPoint probe(button.left() + 10, button.center().y());
    // The pointer of the shared X server may rest anywhere, even on the button: start from another cell.
    QTest::mouseMove(m_view->viewport(), cell(2, 2).center());
    // Waits until the plain picture is back before hovering, so the hover picture seen next is
    // caused by this move.
    QTRY_VERIFY(showsPicture(shot(), probe, QStringLiteral("btnstart")));
    QTest::mouseMove(m_view->viewport(), button.center());
    QTRY_VERIFY(showsPicture(shot(), probe, QStringLiteral("btnstartHover")));
    // Leaves the pointer off the button so the next case does not start with a hovered row.
    QTest::mouseMove(m_view->viewport(), cell(2, 2).center());
}

// Measured from the view's own item rectangles: the start button is its 72 x 36 picture, unscaled,
// centred in the action cell below the items' 10-pixel top margin, and answers the pointer over all of
// it; the rename editor stands 20 pixels into the title's item, so its text is where the title was.
void TestPlayerList::buttonAndRenameEditorWhereTheUserLooks()
{
    const QRect item = m_view->visualRect(m_view->playerModel()->index(2, 3));
    const int top = item.top() + 10;
    // For an item spanning y 0 to 53, top is 10 and the button's top is 10 + (53 - 10 - 35) / 2 =
    // 14, so its 36 rows cover 14 to 49. The button starts 233 pixels right of the item's left
    // edge.
    const QRect button(QPoint(item.left() + 233, top + (item.bottom() - top - 35) / 2), QSize(72, 36));
    // The pointer is parked in the state cell first, so the first grab shows the unhovered
    // picture.
    QTest::mouseMove(m_view->viewport(), cell(2, 2).center());
    // Converted to ARGB32 so that pixel() carries the alpha the comparison skips on.
    const QImage picture = managerPicture(QStringLiteral("btnstart")).convertToFormat(QImage::Format_ARGB32);
    // Equal sizes back the claim that the button is drawn unscaled.
    QCOMPARE(picture.size(), button.size());
    // Compares ten columns of every row, five from the left edge and five from the right, e.g. 63,
    // 67, 69, 70 and 71 for a width of 72. Picture pixels that are not fully opaque are skipped. A
    // drawn pixel passes when each channel is within 8 of the picture's.
    const auto drawnWhole = [&](const QImage &image, const QImage &wanted) {
        // The button's opaque pixels left and right of its centred text, each where the picture has it.
        for (int y = 0; y < wanted.height(); ++y)
            for (int x : {0, 1, 2, 4, 8, wanted.width() - 9, wanted.width() - 5, wanted.width() - 3,
                          wanted.width() - 2, wanted.width() - 1}) {
                const QRgb p = wanted.pixel(x, y);
                if (qAlpha(p) < 255)
                    continue;
                const QRgb q = image.pixel(button.topLeft() + QPoint(x, y));
                if (qAbs(qRed(p) - qRed(q)) > 8 || qAbs(qGreen(p) - qGreen(q)) > 8 ||
                    qAbs(qBlue(p) - qBlue(q)) > 8)
                    return false;
            }
        return true;
    };
    const QImage image = shot();
    keepArtifact(image, QStringLiteral("list-start-button"));
    QVERIFY2(drawnWhole(image, picture), "the start button is not its picture at 72 x 36");
    // The pointer on the button's first and last rows makes it hovered.
    const QImage hover =
        managerPicture(QStringLiteral("btnstartHover")).convertToFormat(QImage::Format_ARGB32);
    // Away from every icon of the action cell: nothing is hovered.
    const QPoint away(item.left() + 20, button.center().y());
    // Each edge point is one pixel inside the button's top or bottom row. The pointer first goes
    // away and the plain picture must return, so each hover is proven by its own move.
    for (const QPoint &edge :
         {QPoint(button.left() + 6, button.top() + 1), QPoint(button.left() + 6, button.bottom() - 1)}) {
        QTest::mouseMove(m_view->viewport(), away);
        QTRY_VERIFY(drawnWhole(shot(), picture));
        QTest::mouseMove(m_view->viewport(), edge);
        QTRY_VERIFY2(drawnWhole(shot(), hover),
                     qPrintable(QStringLiteral("not hovered at %1,%2").arg(edge.x()).arg(edge.y())));
    }
    QTest::mouseMove(m_view->viewport(), cell(2, 2).center());

    openEditor(2);
    OrvLineEdit *editor = nullptr;
    // The editor is a child of the viewport; polling allows for it being made after the click
    // returns.
    QTRY_VERIFY((editor = m_view->viewport()->findChild<OrvLineEdit *>()) && editor->isVisible());
    const QRect titleItem = m_view->visualRect(m_view->playerModel()->index(2, 1));
    // Compared exactly: the editor's right edge stops 50 pixels short of the item's, and its
    // bottom stops 10 pixels short.
    QCOMPARE(editor->geometry(), QRect(QPoint(titleItem.left(), titleItem.top() + 20),
                                       QPoint(titleItem.right() - 50, titleItem.bottom() - 10)));
    // Escape cancels the edit; the editor may be deleted or only hidden, and either passes.
    QTest::keyClick(editor, Qt::Key_Escape);
    QTRY_VERIFY(!m_view->viewport()->findChild<OrvLineEdit *>() ||
                !m_view->viewport()->findChild<OrvLineEdit *>()->isVisible());
}

void TestPlayerList::checkBoxCellTogglesTheRow()
{
    OrvPlayerModel *model = m_view->playerModel();
    const QRect box = cell(1, 0);
    // One click on the check-box cell sets the selection on the model's record and on the copy
    // held by the row's context, and the two must agree; row 0 stays unselected.
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, box.center());
    QVERIFY(model->playerRecords().at(1)->selected);
    QVERIFY(model->contextAt(1)->playerRecord().selected);
    QVERIFY(!model->playerRecords().at(0)->selected);
    // A second click on the same cell clears the selection again.
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, box.center());
    QVERIFY(!model->playerRecords().at(1)->selected);
    // selectAll(true) marks every record and every context's copy, checked record by record.
    m_view->selectAll(true);
    for (PlayerRecord *record : model->playerRecords())
        QVERIFY(record->selected && record->context->playerRecord().selected);
}

void TestPlayerList::openEditor(int row)
{
    const QString title = m_view->playerModel()->playerRecords().at(row)->title;
    const QRect rect = cell(row, 1);
    const QFontMetrics metrics(PlayerPainter::cellFont());
    // Mirrors the painter's layout: the title is elided to the cell width less 49 pixels, and the
    // pencil's rectangle is placed from the width of that elided text, so the click hits the
    // pencil whatever the title's length.
    const QString elided = metrics.elidedText(title, Qt::ElideRight, rect.right() - rect.left() - 49);
    const QPoint pencil = PlayerPainter::editRect(rect, metrics.horizontalAdvance(elided)).center();
    // The pointer is moved onto the pencil first, then clicked at the same point.
    QTest::mouseMove(m_view->viewport(), pencil);
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, pencil);
}

void TestPlayerList::renameThroughTheEditor_data()
{
    QTest::addColumn<QString>("typed");
    // An empty message means no dialog is expected; otherwise it is the text the message box must
    // show.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("title");
    // What lies on the desktop under the old title: nothing, the manager's shortcut of the row's machine
    // (it moves to the new title), or a file of the user's (it stays as it is, and none is made).
    QTest::addColumn<QString>("shortcut");

    QTest::newRow("new title") << "Game"
                               << ""
                               << "Game"
                               << "";
    QTest::newRow("new title, the manager's shortcut moves") << "Game"
                                                             << ""
                                                             << "Game"
                                                             << "own";
    QTest::newRow("new title, a user's file of the old title stays") << "Game"
                                                                     << ""
                                                                     << "Game"
                                                                     << "user";
    QTest::newRow("new title, another machine's shortcut stays") << "Game"
                                                                 << ""
                                                                 << "Game"
                                                                 << "other machine";
    // A refused title leaves the row at Orvanta_2 and shows the message in a dialog.
    QTest::newRow("another instance's title") << "Orvanta"
                                              << "player name is already existing"
                                              << "Orvanta_2"
                                              << "";
    QTest::newRow("empty") << ""
                           << "player name can not be empty"
                           << "Orvanta_2"
                           << "";
    // The editor holds at most 10 characters, so the last two typed keys are dropped and the title
    // becomes the first ten.
    QTest::newRow("too long is cut to 10") << "abcdefghijkl"
                                           << ""
                                           << "abcdefghij"
                                           << "";
}

void TestPlayerList::renameThroughTheEditor()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QString, title);
    QFETCH(QString, shortcut);

    // Row 2 starts from its default title every time.
    VBoxTool::instance().renameTitle(QStringLiteral("Orvanta_2"),
                                     m_view->playerModel()->playerRecords().at(2)->title);
    // The model is set back too, since an earlier data row may have renamed row 2 through the
    // view.
    m_view->playerModel()->setData(m_view->playerModel()->index(2, 1), QStringLiteral("Orvanta_2"),
                                   Qt::DisplayRole);
    // Kept to prove that a refused rename leaves the machine file unchanged byte for byte.
    const QString fileBefore = m_fixture->readFile(m_fixture->xmlPath());
    QVERIFY(fileBefore.contains(QLatin1String("title=\"Orvanta_2\"")));

    const QString desktop = m_fixture->tree().root() + QStringLiteral("/desktop");
    // Each case starts from an empty desktop folder inside the fixture tree.
    QDir(desktop).removeRecursively();
    const QString oldLink = desktop + QStringLiteral("/Orvanta_2.desktop");
    const QString newLink = desktop + QLatin1Char('/') + title + QStringLiteral(".desktop");
    if (shortcut == QLatin1String("own") || shortcut == QLatin1String("other machine")) {
        // For "other machine" the shortcut has the old title's file name but starts Orvanta_1, so
        // it is not row 2's own.
        const QString vm =
            shortcut == QLatin1String("own") ? QStringLiteral("Orvanta_2") : QStringLiteral("Orvanta_1");
        QVERIFY(createDesktopShortcut(
            QStringLiteral("Orvanta_2"), PlayerTool::instance().emulatorPath(), QString(),
            {QStringLiteral("-vm=") + vm, QStringLiteral("-title=Orvanta_2")}, QStringLiteral("Orvanta_2")));
    } else if (shortcut == QLatin1String("user")) {
        // A user's link entry under the old title's file name, which the rename must leave
        // untouched.
        QVERIFY(QDir().mkpath(desktop));
        QFile user(oldLink);
        QVERIFY(user.open(QIODevice::WriteOnly));
        user.write("[Desktop Entry]\nType=Link\nName=My notes\nURL=file:///home/me/notes\n");
    }
    const QString linkBefore = m_fixture->readFile(oldLink);

    openEditor(2);
    OrvLineEdit *editor = nullptr;
    QTRY_VERIFY((editor = m_view->viewport()->findChild<OrvLineEdit *>()) && editor->isVisible());
    // The editor opens holding the current title and limited to 10 characters.
    QCOMPARE(editor->text(), QStringLiteral("Orvanta_2"));
    QCOMPARE(editor->maxLength(), 10);
    // Selecting all makes typed keys replace the title, and makes Delete empty it.
    editor->selectAll();
    if (typed.isEmpty())
        QTest::keyClick(editor, Qt::Key_Delete);
    else
        QTest::keyClicks(editor, typed);
    QString shown;
    // Registered before Return because the message box appears in answer to it. The handler keeps
    // the label text and presses OK.
    if (!message.isEmpty())
        onNextDialog<MsgDialog>([&shown](MsgDialog *dialog) {
            shown = dialog->findChild<QLabel *>(QStringLiteral("label_content"))->text();
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pushButton_ok")),
                              Qt::LeftButton);
        });
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor closing, by deletion or by hiding, marks the end of the commit.
    QTRY_VERIFY(!m_view->viewport()->findChild<OrvLineEdit *>() ||
                !m_view->viewport()->findChild<OrvLineEdit *>()->isVisible());
    // When no message is expected, nothing sets shown, so it stays empty.
    QCOMPARE(shown, message);
    QCOMPARE(m_view->playerModel()->playerRecords().at(2)->title, title);
    QCOMPARE(m_view->playerModel()->contextAt(2)->playerRecord().title, title);
    // Looking the final title up through the tool must lead back to row 2's machine, whether or
    // not the rename went through.
    QCOMPARE(VBoxTool::instance().findVmByTitle(title), QStringLiteral("Orvanta_2"));
    const QString file = m_fixture->readFile(m_fixture->xmlPath());
    // An unchanged title means the rename was refused, and the file must be identical to before.
    if (title == QLatin1String("Orvanta_2")) {
        QCOMPARE(file, fileBefore);
    } else {
        QVERIFY(file.contains(QStringLiteral("title=\"%1\"").arg(title)));
        QVERIFY(!file.contains(QLatin1String("title=\"Orvanta_2\"")));
        QVERIFY(VBoxTool::instance().findVmByTitle(QStringLiteral("Orvanta_2")).isEmpty());
    }
    if (shortcut == QLatin1String("own")) {
        // The manager's shortcut now starts the row's machine under the new title; the old one is gone.
        QTRY_VERIFY(
            isOwnDesktopShortcut(title, QStringLiteral("Orvanta_2"), PlayerTool::instance().emulatorPath()));
        QVERIFY(m_fixture->readFile(newLink).contains(QStringLiteral("-title=") + title));
        QVERIFY(!QFileInfo::exists(oldLink));
    } else if (!shortcut.isEmpty()) {
        // A user's file and another machine's shortcut both stay byte for byte, and no shortcut is
        // made under the new title.
        QCOMPARE(m_fixture->readFile(oldLink), linkBefore);
        QVERIFY(!QFileInfo::exists(newLink));
    }
}

// Starting is a busy state, so a click where the pencil would be opens no editor; the check
// follows the click at once, with no wait.
void TestPlayerList::noEditorInABusyState()
{
    OrvPlayerModel *model = m_view->playerModel();
    model->contextAt(1)->setState(makePlayerState(PlayerStateKind::Starting, PlayerPainter::instance()));
    openEditor(1);
    QVERIFY(!m_view->viewport()->findChild<OrvLineEdit *>());
}

void TestPlayerList::viewGoneBeforeTheLoadEnds()
{
    // The list load still runs on the pool when the view goes: its rows are dropped, nothing else happens.
    QSemaphore go;
    // go holds the loader back until the view is gone; done shows that the loader ran to its end.
    QSemaphore done;
    // The second argument replaces the view's loader. It blocks on go, so the load cannot finish
    // before the view is destroyed.
    auto view = std::make_unique<OrvPlayerTableView>(nullptr, [&go, &done] {
        go.acquire();
        VmRecordMap map;
        VmRecord record;
        record.vm = QStringLiteral("Orvanta_0");
        map[record.vm] = record;
        done.release();
        return map;
    });
    // Destroyed while the loader is still blocked on go.
    view.reset();
    go.release();
    // Allows up to five seconds for the loader to return its one record.
    QVERIFY(done.tryAcquire(1, 5000));
    // The rows' hand-over is queued to this thread; it must find no view.
    QCoreApplication::processEvents();
    // The pool is drained, then events are processed once more so that a hand-over posted late is
    // also delivered. The case passes if none of this touches the freed view.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
    QCoreApplication::processEvents();
}

void TestPlayerList::marginFollowsTheRowCount_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("margin");
    QTest::addColumn<QString>("afterDelete");

    // The view's whole style sheet is compared against this exact string.
    const QString wide = QStringLiteral("QTableView{margin-right: 20}");
    const QString narrow = QStringLiteral("QTableView{margin-right: 5}");
    QTest::newRow("4 rows") << 4 << wide << wide;
    QTest::newRow("6 rows") << 6 << wide << wide;
    // Seven rows take the narrow margin, but announcing the delete of one switches to the wide
    // margin while the model still holds seven rows.
    QTest::newRow("7 rows: widens before the seventh goes") << 7 << narrow << wide;
    QTest::newRow("8 rows") << 8 << narrow << narrow;
}

void TestPlayerList::marginFollowsTheRowCount()
{
    QFETCH(int, rows);
    QFETCH(QString, margin);
    QFETCH(QString, afterDelete);

    // Room for the scroll bar follows the number of rows; the list comes from a fixed loader here.
    OrvPlayerTableView view(nullptr, [rows] {
        VmRecordMap map;
        // Machine names start at Orvanta_10 and titles at T0; this loader never calls the tool.
        for (int i = 0; i < rows; ++i) {
            VmRecord record;
            record.vm = QStringLiteral("Orvanta_%1").arg(i + 10);
            record.title = QStringLiteral("T%1").arg(i);
            map[record.vm] = record;
        }
        return map;
    });
    QTRY_VERIFY(view.isLoaded());
    QCOMPARE(view.playerModel()->rowCount(), rows);
    // Up to six rows get margin 20, and seven or more get 5, as the data rows set out.
    QCOMPARE(view.styleSheet(), margin);
    // A deleted row is announced before it leaves the model.
    QSignalSpy removed(&view, &OrvPlayerTableView::removePlayerSignal);
    // The delete is announced by emitting the model's removeSignal directly. The view must re-emit
    // it once as removePlayerSignal and set its margin from the count after the delete, before
    // removeRecord shrinks the model.
    emit view.playerModel()->removeSignal(rows - 1);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(view.styleSheet(), afterDelete);
    view.playerModel()->removeRecord(rows - 1);
    QCOMPARE(view.playerModel()->rowCount(), rows - 1);
}

void TestPlayerList::fileDialogsStartInAUsableFolder_data()
{
    // Whether ~/Documents exists in the case.
    QTest::addColumn<bool>("documentsFolder");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    // "home", "documents" or "stored" stand for those folders.
    QTest::newRow("nothing stored, no documents folder") << false << QString() << "home";
    QTest::newRow("nothing stored") << true << QString() << "documents";
    // A Windows drive path is not taken as a folder here, and the dialogs fall back to documents.
    QTest::newRow("a Windows drive stored") << true << QStringLiteral("c:\\") << "documents";
    QTest::newRow("a vanished folder stored") << false << QStringLiteral("/nonexistent/backups") << "home";
    QTest::newRow("an existing folder stored") << true << QStringLiteral("stored") << "stored";
    // The backup dialog proposes a folder where the backup can be written; the restore dialog only reads.
    QTest::newRow("the root folder stored") << true << QStringLiteral("/") << "documents/";
    // From here expected may hold a '/': the backup folder comes before it and the restore folder
    // after it. This row backs up from documents and restores from /proc, and the row above,
    // "documents/", restores from '/'.
    QTest::newRow("a folder where no file can be made")
        << true << QStringLiteral("/proc") << "documents/proc";
    // Read-only stands for the stored folder made unwritable: backup falls back to home, while
    // restore still starts in the stored folder.
    QTest::newRow("a read-only folder stored") << false << QStringLiteral("read-only") << "home/stored";
}

void TestPlayerList::fileDialogsStartInAUsableFolder()
{
    QFETCH(bool, documentsFolder);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    // The view made by init is dropped; this case builds its own once the folders and settings are
    // staged.
    m_view.reset();
    const QString documents = QDir::homePath() + QStringLiteral("/Documents");
    // Any Documents folder from a previous case is removed before this case decides whether one
    // exists.
    QDir(documents).removeRecursively();
    if (documentsFolder)
        QVERIFY(QDir().mkpath(documents));
    const QString storedFolder = m_fixture->tree().root() + QStringLiteral("/backups");
    QVERIFY(QDir().mkpath(storedFolder));
    // 0x7700 grants owner and user read, write and execute, undoing a read-only state a previous
    // case may have left.
    QVERIFY(QFile::setPermissions(storedFolder, QFileDevice::Permissions(0x7700)));
    if (stored == QLatin1String("read-only")) {
        // Root can write into the folder whatever its permission bits, so the case cannot be
        // staged.
        if (::geteuid() == 0)
            QSKIP("root may write into any folder, so a read-only folder cannot be staged here");
        // Owner read and execute only: the folder can be listed and entered, but no file can be
        // made in it.
        QVERIFY(QFile::setPermissions(storedFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        stored = QStringLiteral("stored");
    }
    if (stored == QLatin1String("stored"))
        stored = storedFolder;
    // "backup/restore" when the two dialogs start in different folders.
    const QString restoreExpected =
        expected.contains(QLatin1Char('/')) ? expected.section(QLatin1Char('/'), 1) : expected;
    // E.g. "home/stored" gives restoreExpected "stored" and expected "home"; without a '/', both
    // are the same word.
    expected = expected.section(QLatin1Char('/'), 0, 0);
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Halvora"),
                           QStringLiteral("OrvMultiPlayerSettings"));
        // Never the real user's settings: the tree's configuration folder holds them.
        QVERIFY(settings.fileName().startsWith(m_fixture->tree().root()));
        // Cleared so values from a previous case do not leak; with nothing stored, both keys stay
        // absent.
        settings.clear();
        if (!stored.isEmpty()) {
            // Both keys get the same folder, so any difference between the two dialogs comes from
            // the checks made on that folder.
            settings.setValue(QStringLiteral("lastBackuupFolder"), stored);
            settings.setValue(QStringLiteral("lastRestoreFolder"), stored);
        }
    }
    // Maps the word to a path; any other word means the stored folder.
    const QString folder = expected == QLatin1String("home")        ? QDir::homePath()
                           : expected == QLatin1String("documents") ? documents
                                                                    : storedFolder;
    // Guards that the chosen folder, home included, lies inside the fixture tree.
    QVERIFY(folder.startsWith(m_fixture->tree().root()));
    // A restore word other than home, documents or stored is a path below '/': "proc" becomes
    // /proc, and the empty word becomes /.
    const QString restoreFolder = restoreExpected == QLatin1String("home")        ? QDir::homePath()
                                  : restoreExpected == QLatin1String("documents") ? documents
                                  : restoreExpected == QLatin1String("stored")
                                      ? storedFolder
                                      : QLatin1Char('/') + restoreExpected;
    // A loader returning no records keeps the view empty; only its folder choices matter here.
    OrvPlayerTableView view(nullptr, [] { return VmRecordMap(); });
    // The backup folder carries a trailing slash; the restore folder does not.
    QCOMPARE(view.lastBackupFolder(), folder + QLatin1Char('/'));
    QCOMPARE(view.lastRestoreFolder(), restoreFolder);
    // Permissions are restored and Documents removed, so later cases start without them.
    QVERIFY(QFile::setPermissions(storedFolder, QFileDevice::Permissions(0x7700)));
    QDir(documents).removeRecursively();
}

QTEST_MAIN(TestPlayerList)
#include "tst_playerlist.moc"

/*
 * Drives the manager's small dialogs (message, create, base, backup-or-restore and tool-error)
 * with real mouse and key events through QtTest. It checks which buttons show, the result code
 * each button yields, fixed widget geometry, pixels of grabbed screenshots, the count field's
 * input rules, dragging by the title band, the painted shadow and translated texts. Each slot
 * builds its own dialog on the stack. The only state slots share is the application's translator
 * list and the https URL handler, and the slots that install them remove them at their end.
 * Data-driven slots take their rows from the matching _data slot through QFETCH.
 */
#include "backuporrestoreselectdialog.h"
#include "basedialog.h"
#include "dialogdriver.h"
#include "mpvboxerrordialog.h"
#include "msgdialog.h"
#include "multiplayermanagerdialog.h"
#include "playercreatedialog.h"
#include "playerpainter.h"
#include "urlcatcher.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

using namespace DialogDriver;
using namespace OrvMulti;

// Each private slot is a QtTest test function; a slot named X_data supplies the table of rows that
// X then runs once per row.
class TestManagerDialogs : public QObject
{
    Q_OBJECT

private slots:
    void messageButtons_data();
    void messageButtons();
    void messageResults_data();
    void messageResults();
    void messageLooks();
    void countField_data();
    void countField();
    void emptyCountBecomesOneOnFocusOut();
    void createDialogResults();
    void createDialogLooks();
    void baseDialogDrag_data();
    void baseDialogDrag();
    void baseDialogShadow();
    void backupOrRestore_data();
    void backupOrRestore();
    void vboxErrorDialog();
    void chineseTranslation();
    void titlesShownWhole_data();
    void titlesShownWhole();
};

// Searches all descendants by object name and returns null when none matches, so callers that
// dereference the result rely on the form defining that button.
static QPushButton *button(QWidget &dialog, const char *name)
{
    return dialog.findChild<QPushButton *>(QLatin1String(name));
}

// Each row pairs a MsgDialog kind with the texts of its labelled buttons, left to right; the close
// button has no text and is checked on its own below.
void TestManagerDialogs::messageButtons_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("notice") << int(MsgDialog::Notice) << QStringList{"ok"};
    QTest::newRow("question") << int(MsgDialog::Question) << QStringList{"yes", "no"};
    QTest::newRow("retry") << int(MsgDialog::Retry) << QStringList{"retry", "no"};
}

void TestManagerDialogs::messageButtons()
{
    QFETCH(int, kind);
    QFETCH(QStringList, shown);

    MsgDialog dialog(kind, QStringLiteral("is confirm to delete"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QStringList texts;
    QList<QPushButton *> buttons = dialog.findChildren<QPushButton *>();
    // findChildren gives no screen order, so the buttons are sorted by x before their texts are
    // compared. For Question, yes at x 60 comes before no at x 230, as messageLooks fixes them.
    std::sort(buttons.begin(), buttons.end(), [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
    // Hidden buttons belonging to other kinds, and the text-less close button, are skipped, so
    // only the kind's own labelled buttons are compared.
    for (QPushButton *b : buttons)
        if (b->isVisible() && !b->text().isEmpty())
            texts << b->text();
    QCOMPARE(texts, shown);
    QVERIFY(button(dialog, "pushButton_close")->isVisible());
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("label_content"))->text(),
             QStringLiteral("is confirm to delete"));
}

// result is the int the dialog ends with: 1 for the accepting button, 0 for reject and for close.
// For Retry, the yes button is the one that accepts.
void TestManagerDialogs::messageResults_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");

    QTest::newRow("notice ok") << int(MsgDialog::Notice) << "pushButton_ok" << 1;
    QTest::newRow("notice close") << int(MsgDialog::Notice) << "pushButton_close" << 0;
    QTest::newRow("question yes") << int(MsgDialog::Question) << "pushButton_yes" << 1;
    QTest::newRow("question no") << int(MsgDialog::Question) << "pushButton_reject" << 0;
    QTest::newRow("question close") << int(MsgDialog::Question) << "pushButton_close" << 0;
    QTest::newRow("retry accepts") << int(MsgDialog::Retry) << "pushButton_yes" << 1;
    QTest::newRow("retry no") << int(MsgDialog::Retry) << "pushButton_reject" << 0;
}

void TestManagerDialogs::messageResults()
{
    QFETCH(int, kind);
    QFETCH(QString, button);
    QFETCH(int, result);

    MsgDialog dialog(kind, QStringLiteral("text"));
    // The lambda presses one button while execWith runs the dialog; the int execWith returns is
    // compared with the row's result.
    const int got = execWith(dialog, [&] {
        auto *b = dialog.findChild<QPushButton *>(button);
        // A missing or hidden button fails the row here instead of crashing inside mouseClick.
        QVERIFY(b && b->isVisible());
        QTest::mouseClick(b, Qt::LeftButton);
    });
    QCOMPARE(got, result);
}

void TestManagerDialogs::messageLooks()
{
    // A title from the user is shown as it stands, never as markup.
    MsgDialog dialog(MsgDialog::Question, QStringLiteral("<b>x</b>删除失败"));
    // The dialog draws its own frame and stays above other windows; its size and button rectangles
    // are fixed pixel values from the form.
    QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(dialog.size(), QSize(400, 220));
    QCOMPARE(button(dialog, "pushButton_yes")->geometry(), QRect(60, 145, 120, 45));
    QCOMPARE(button(dialog, "pushButton_reject")->geometry(), QRect(230, 145, 120, 45));
    QCOMPARE(button(dialog, "pushButton_ok")->geometry(), QRect(130, 145, 120, 45));
    // 373 + 17 = 390, which leaves the close button 10 px from the right edge of the 400 px wide
    // dialog.
    QCOMPARE(button(dialog, "pushButton_close")->geometry(), QRect(373, 10, 17, 17));
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("label_content"));
    // The format is checked rather than the painted text, because a rich-text label would render
    // the tags as bold instead of showing them.
    QCOMPARE(label->textFormat(), Qt::PlainText);

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QImage shot;
    // Grabs are retried for up to 10 s until the close picture shows at (380, 17), inside its
    // 373..390 by 10..27 rectangle, because early frames may not show the styled images yet. The
    // last grab stays in shot for the checks that follow.
    QTRY_VERIFY_WITH_TIMEOUT(
        (shot = grabShownWindow(&dialog), showsPicture(shot, QPoint(380, 17), QStringLiteral("btn_close"))),
        10000);
    // The shot is kept before the pixel checks, so it exists even when one of them fails and
    // returns early.
    QVERIFY(keepArtifact(shot, QStringLiteral("MsgDialog-question")));
    QVERIFY(showsPicture(shot, QPoint(24, 18), QStringLiteral("logo")));
    // (66, 150) lies inside the yes button's 60..180 by 145..190 rectangle, so it must carry that
    // button's fill.
    QCOMPARE(shot.pixel(66, 150), qRgb(0x01, 0x90, 0xff)); // "yes", filled
    QCOMPARE(shot.pixel(200, 40), qRgb(0x35, 0x3a, 0x40)); // panel
}

// Each row is typed into an emptied field, and text is what the field holds afterwards. Only 1 to
// 10 survive: a key that would leave that range is refused, so 11 and 19 stay at 1 and 100 stays
// at 10. A leading 0 or minus sign is dropped (05 gives 5, -3 gives 3), and letters are refused.
void TestManagerDialogs::countField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");

    QTest::newRow("1") << "1"
                       << "1";
    QTest::newRow("9") << "9"
                       << "9";
    QTest::newRow("10") << "10"
                        << "10";
    QTest::newRow("0 refused") << "0"
                               << "";
    QTest::newRow("11 stops at 1") << "11"
                                   << "1";
    QTest::newRow("19 stops at 1") << "19"
                                   << "1";
    QTest::newRow("letters refused") << "ab"
                                     << "";
    QTest::newRow("minus refused") << "-3"
                                   << "3";
    QTest::newRow("three digits") << "100"
                                  << "10";
    QTest::newRow("05") << "05"
                        << "5";
}

// The field starts at 1, and select-all plus Backspace empties it so every row types into an empty
// field. keyClicks then sends one key per character, so each key is judged on its own.
void TestManagerDialogs::countField()
{
    QFETCH(QString, typed);
    QFETCH(QString, text);

    playerCreateDialog dialog({QStringLiteral("the original palyer")});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit_creat_number"));
    QCOMPARE(field->text(), QStringLiteral("1"));
    QCOMPARE(field->maxLength(), 2);
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, typed);
    QCOMPARE(field->text(), text);
}

void TestManagerDialogs::emptyCountBecomesOneOnFocusOut()
{
    playerCreateDialog dialog({QStringLiteral("a"), QStringLiteral("b")});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Focus changes, including the focus-out that repairs the field, only happen inside the active
    // window, so activation is awaited first.
    dialog.activateWindow();
    QTRY_VERIFY(dialog.isActiveWindow());
    auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit_creat_number"));
    QTest::mouseClick(field, Qt::LeftButton);
    QTRY_VERIFY(field->hasFocus());
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QCOMPARE(field->text(), QString());
    // Enter on an empty field finishes nothing; the text stays empty until focus leaves.
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(field->text(), QString());
    // Moving focus to the combo box makes the field lose focus; QTRY waits because the repair to 1
    // may come through the event loop.
    dialog.findChild<QComboBox *>(QStringLiteral("comboBox_copyobject"))->setFocus();
    QTRY_COMPARE(field->text(), QStringLiteral("1"));
    QCOMPARE(dialog.count(), 1);
}

// Three scoped dialogs cover three paths: picking a source and a count of 3 then OK, OK with an
// emptied count, and return. The sources list fills the combo box in order.
void TestManagerDialogs::createDialogResults()
{
    const QStringList sources{QStringLiteral("the original palyer"), QStringLiteral("MyGame"),
                              QStringLiteral("Other")};
    {
        playerCreateDialog dialog(sources);
        auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("comboBox_copyobject"));
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(1), QStringLiteral("MyGame"));
        // The first source is current at the start, so one Down key moves to index 1, MyGame.
        QCOMPARE(combo->currentText(), QStringLiteral("the original palyer"));
        const int result = execWith(dialog, [&] {
            combo->setFocus();
            QTest::keyClick(combo, Qt::Key_Down);
            auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit_creat_number"));
            QTest::mouseClick(field, Qt::LeftButton);
            field->selectAll();
            QTest::keyClicks(field, QStringLiteral("3"));
            QTest::mouseClick(button(dialog, "pushButton_ok"), Qt::LeftButton);
        });
        // OK yields 1, and the chosen source and count can still be read after the dialog has
        // closed.
        QCOMPARE(result, 1);
        QCOMPARE(dialog.source(), QStringLiteral("MyGame"));
        QCOMPARE(dialog.count(), 3);
    }
    {
        // OK pressed with the field emptied: the field loses focus to the button first, so one
        // instance is asked for.
        playerCreateDialog dialog(sources);
        const int result = execWith(dialog, [&] {
            auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit_creat_number"));
            QTest::mouseClick(field, Qt::LeftButton);
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Delete);
            button(dialog, "pushButton_ok")->setFocus();
            QTest::mouseClick(button(dialog, "pushButton_ok"), Qt::LeftButton);
        });
        QCOMPARE(result, 1);
        QCOMPARE(dialog.count(), 1);
    }
    {
        playerCreateDialog dialog(sources);
        const int result =
            execWith(dialog, [&] { QTest::mouseClick(button(dialog, "pushButton_return"), Qt::LeftButton); });
        // Return rejects with 0; neither source nor count is checked on this path.
        QCOMPARE(result, 0);
    }
}

void TestManagerDialogs::createDialogLooks()
{
    playerCreateDialog dialog({QStringLiteral("the original palyer"), QStringLiteral("MyGame")});
    // 535 by 342 is the 515 by 322 panel plus a 10 px margin on each side: 10 + 515 + 10 and 10 +
    // 322 + 10.
    QCOMPARE(dialog.size(), QSize(535, 342));
    QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(dialog.findChild<QWidget *>(QStringLiteral("widget_bkg"))->geometry(), QRect(10, 10, 515, 322));
    QCOMPARE(dialog.findChild<QWidget *>(QStringLiteral("comboBox_copyobject"))->geometry(),
             QRect(175, 80, 250, 50));
    QCOMPARE(dialog.findChild<QWidget *>(QStringLiteral("lineEdit_creat_number"))->geometry(),
             QRect(175, 155, 80, 50));
    QCOMPARE(button(dialog, "pushButton_ok")->geometry(), QRect(20, 240, 475, 44));
    QCOMPARE(button(dialog, "pushButton_return")->geometry(), QRect(20, 20, 13, 22));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QImage shot;
    // The return button lies at (30, 30) in the window: widget_bkg starts at (10, 10).
    QTRY_VERIFY_WITH_TIMEOUT(
        (shot = grabShownWindow(&dialog), showsPicture(shot, QPoint(36, 40), QStringLiteral("return"))),
        10000);
    QVERIFY(keepArtifact(shot, QStringLiteral("playerCreateDialog")));
    QCOMPARE(shot.pixel(300, 50), qRgb(0x35, 0x3a, 0x40));
    // y 69 is the single row of the title's bottom line, while y 50 above it is still panel
    // colour.
    QCOMPARE(shot.pixel(300, 69), qRgb(0x3e, 0x42, 0x4b)); // the title's bottom line
}

// pressY is in window pixels. Presses down to y 70 start a drag and presses from 71 on do not, so
// 70 is the band's last line.
void TestManagerDialogs::baseDialogDrag_data()
{
    QTest::addColumn<int>("pressY");
    QTest::addColumn<bool>("moves");

    QTest::newRow("in the band") << 40 << true;
    QTest::newRow("band's last line") << 70 << true;
    QTest::newRow("below the band") << 71 << false;
    QTest::newRow("far below") << 200 << false;
}

void TestManagerDialogs::baseDialogDrag()
{
    QFETCH(int, pressY);
    QFETCH(bool, moves);

    BaseDialog dialog;
    dialog.resize(400, 300);
    dialog.move(300, 200);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QPoint before = dialog.pos();
    QWindow *window = dialog.windowHandle();
    // The press lands at (100, pressY), and the move then goes 30 px right and 25 px down.
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, QPoint(100, pressY));
    // The pointer goes to one place on the screen; where that lies in the window depends on whether
    // the window followed it.
    const QPoint target = dialog.mapToGlobal(QPoint(130, pressY + 25));
    QTest::mouseMove(window, QPoint(130, pressY + 25));
    // A drag moves the window by exactly the pointer's offset, (30, 25).
    if (moves)
        QTRY_COMPARE(dialog.pos(), before + QPoint(30, 25));
    else
        QCOMPARE(dialog.pos(), before);
    // The release goes to the same screen point as the move, mapped back through the window's
    // possibly changed position, so a moved window sees the pointer where it really is.
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, dialog.mapFromGlobal(target));
    // After the release, moving the mouse moves nothing.
    const QPoint after = dialog.pos();
    QTest::mouseMove(window, QPoint(10, 10));
    QCOMPARE(dialog.pos(), after);
}

void TestManagerDialogs::baseDialogShadow()
{
    QCOMPARE(BaseDialog::ShadowWidth, 10);
    QList<int> alphas;
    // The ten alphas fall from 150 to 0; the painted ring below must fade the same way, strongest
    // at x 9 next to the panel and zero at the outer edge x 0.
    for (int i = 0; i < BaseDialog::ShadowWidth; ++i)
        alphas << BaseDialog::shadowAlpha(i);
    QCOMPARE(alphas, (QList<int>{150, 100, 79, 63, 50, 38, 27, 17, 8, 0}));

    // The painted window: a white panel inset by 10 px, a ring that fades to nothing at the edge.
    BaseDialog dialog;
    dialog.resize(200, 120);
    // grab() renders the widget without showing it; converting to ARGB32 keeps the alpha channel
    // so the translucent ring can be read.
    const QImage image = dialog.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.pixel(100, 60), qRgb(255, 255, 255));
    // (11, 11) is just inside the 10 px inset, so the white panel starts right at the margin.
    QCOMPARE(image.pixel(11, 11), qRgb(255, 255, 255));
    QCOMPARE(qAlpha(image.pixel(0, 60)), 0);
    QCOMPARE(qAlpha(image.pixel(100, 0)), 0);
    QVERIFY(qAlpha(image.pixel(9, 60)) > qAlpha(image.pixel(4, 60)));
    QVERIFY(qAlpha(image.pixel(4, 60)) > 0);
}

void TestManagerDialogs::backupOrRestore_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("choice");

    QTest::newRow("backup") << "pushButton" << 1 << int(BackupOrRestoreSelectdialog::Backup);
    QTest::newRow("restore") << "pushButton_2" << 1 << int(BackupOrRestoreSelectdialog::Restore);
    QTest::newRow("close") << "pushButton__close" << 0 << -1;
}

void TestManagerDialogs::backupOrRestore()
{
    QFETCH(QString, button);
    QFETCH(int, result);
    QFETCH(int, choice);

    BackupOrRestoreSelectdialog dialog;
    QVERIFY(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(dialog.size(), QSize(400, 220));
    QImage shot;
    const int got = execWith(dialog, [&] {
        // The dialog is only on screen while execWith runs it, so the screenshot must be taken
        // inside the lambda, before the click closes it.
        QTRY_VERIFY_WITH_TIMEOUT((shot = grabShownWindow(&dialog),
                                  showsPicture(shot, QPoint(380, 17), QStringLiteral("btn_close"))),
                                 10000);
        QTest::mouseClick(dialog.findChild<QPushButton *>(button), Qt::LeftButton);
    });
    QCOMPARE(got, result);
    if (choice >= 0)
        QCOMPARE(dialog.choice(), choice);
    QVERIFY(keepArtifact(shot, QStringLiteral("BackupOrRestoreSelectdialog")));
    QVERIFY(showsPicture(shot, QPoint(27, 17), QStringLiteral("logo")));
    // The backup button is sampled in its fill and the restore button on its outline colour.
    QCOMPARE(shot.pixel(64, 154), qRgb(0x01, 0x90, 0xff));  // "backup", filled
    QCOMPARE(shot.pixel(230, 172), qRgb(0x7a, 0x7d, 0x8e)); // "restore", outlined
}

void TestManagerDialogs::vboxErrorDialog()
{
    UrlCatcher catcher;
    // https URLs go to the catcher's open slot, so the link button records its URL instead of
    // opening a browser; the handler is removed at the end of the slot.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    const QString error = QStringLiteral("VBoxManage: error: Could not find a registered machine named 'x'");
    VBoxErrorDialog dialog(error);
    QVERIFY(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(dialog.size(), QSize(400, 235));
    auto *content = dialog.findChild<QLabel *>(QStringLiteral("label_content"));
    QCOMPARE(content->text(), error);
    QCOMPARE(content->alignment(), Qt::AlignLeft | Qt::AlignTop);
    QImage shot;
    const int result = execWith(dialog, [&] {
        QTest::mouseClick(button(dialog, "pushButton_link"), Qt::LeftButton);
        QVERIFY(dialog.isVisible()); // the link leaves the dialog open
        QTRY_VERIFY_WITH_TIMEOUT(
            (shot = grabShownWindow(&dialog), shot.pixel(5, 5) == qRgb(0x35, 0x3a, 0x40)), 10000);
        QTest::mouseClick(button(dialog, "pushButton_confirm"), Qt::LeftButton);
    });
    QCOMPARE(result, 1);
    // Exactly one URL reached the handler, the dialog's SupportUrl.
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl(QString::fromLatin1(VBoxErrorDialog::SupportUrl))});
    QVERIFY(keepArtifact(shot, QStringLiteral("VBoxErrorDialog")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void TestManagerDialogs::chineseTranslation()
{
    // The program's translation reaches the forms and the texts of the classes (their contexts).
    QTranslator translator;
    // ORV_MANAGER_QM is a macro that expands to the path of the .qm file; both load and install
    // must succeed before any text is compared.
    QVERIFY(translator.load(QStringLiteral(ORV_MANAGER_QM)));
    QVERIFY(QCoreApplication::installTranslator(&translator));
    {
        // Each dialog is built after the translator is installed, because its texts are translated
        // when it is constructed.
        MsgDialog dialog(MsgDialog::Retry, QStringLiteral("x"));
        QCOMPARE(button(dialog, "pushButton_yes")->text(), QStringLiteral("重试"));
        QCOMPARE(button(dialog, "pushButton_reject")->text(), QStringLiteral("取消"));
    }
    {
        // An empty source list is enough here, since only the title is read.
        playerCreateDialog dialog({});
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("label_title"))->text(),
                 QStringLiteral("新建模拟器"));
    }
    {
        BackupOrRestoreSelectdialog dialog;
        QCOMPARE(button(dialog, "pushButton")->text(), QStringLiteral("备份"));
        QCOMPARE(button(dialog, "pushButton_2")->text(), QStringLiteral("还原"));
    }
    {
        VBoxErrorDialog dialog(QStringLiteral("e"));
        QCOMPARE(button(dialog, "pushButton_link")->text(), QStringLiteral("联系客服"));
    }
    // translate() takes the class context with its namespace, so these texts are found even though
    // no dialog that shows them is built here.
    QCOMPARE(
        QCoreApplication::translate("OrvMulti::MultiPlayerManagerDialog", "be deleting player, can not exit"),
        QStringLiteral("删除中无法退出"));
    QCOMPARE(QCoreApplication::translate("OrvMulti::OrvPlayerModel", "retore fail"),
             QStringLiteral("还原失败"));
    // QObject::tr looks the text up under the QObject context, so the translation must hold this
    // string under that context as well.
    QCOMPARE(QObject::tr("the original palyer"), QStringLiteral("初始镜像"));
    QCoreApplication::removeTranslator(&translator);
}

// Each dialog is tried in English and in Chinese with its form's own title, and each is expected
// whole. One extra row puts a long title on the manager and expects it to be cut.
void TestManagerDialogs::titlesShownWhole_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("translation");
    QTest::addColumn<QString>("title"); // empty: the form's own
    QTest::addColumn<bool>("whole");
    for (const char *dialog : {"manager", "create"}) {
        QTest::addRow("%s, English", dialog)
            << dialog << ":/translations/multiplayer_en.qm" << QString() << true;
        // ORV_MANAGER_QM is the same translation file that chineseTranslation loads.
        QTest::addRow("%s, Chinese", dialog) << dialog << ORV_MANAGER_QM << QString() << true;
    }
    QTest::newRow("manager, a title longer than the band")
        << "manager"
        << ":/translations/multiplayer_en.qm"
        << QStringLiteral(
               "Instances of the emulator on this computer, with a name far too long to be shown whole "
               "in the title band of the window")
        << false;
}

// The title of the manager and of its create dialog, in the font that stands in for the form's
// "微软雅黑" on this machine (DejaVu Sans for Latin, WenQuanYi for Chinese where the form's font is
// missing), is shown whole, centred over the window and clear of the buttons beside it; only a text
// wider than the band is cut short, with the whole text as its tip.
void TestManagerDialogs::titlesShownWhole()
{
    QFETCH(QString, dialog);
    QFETCH(QString, translation);
    QFETCH(QString, title);
    QFETCH(bool, whole);
    QTranslator translator;
    QVERIFY(translator.load(translation));
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // The guard removes the translator on every exit from the slot, including the early return of
    // a failed QVERIFY.
    const auto removeTranslator =
        qScopeGuard([&translator] { QCoreApplication::removeTranslator(&translator); });
    std::unique_ptr<QWidget> window;
    QString full;
    int centre = 0;
    if (dialog == QLatin1String("manager")) {
        // The manager is built with a fresh PlayerPainter instance and a callback that returns an
        // empty VmRecordMap, so it lists no rows.
        PlayerPainter::setInstance(new PlayerPainter);
        window = std::make_unique<MultiPlayerManagerDialog>(nullptr, [] { return VmRecordMap(); });
        full = QCoreApplication::translate("MultiPlayerManagerDialog", "halvora_mp_maager");
        // centre is the x the label's middle must reach, in its parent's coordinates: 370 for the
        // manager and 257 for the create dialog, each checked to within 1 px.
        centre = 370;
    } else {
        window = std::make_unique<playerCreateDialog>(QStringList{QStringLiteral("MyGame")});
        full = QCoreApplication::translate("playerCreateDialog", "create dialog");
        centre = 257;
    }
    // An untranslated text comes back as its source key, so this checks that the loaded file
    // really translated both titles.
    QVERIFY(full != QLatin1String("halvora_mp_maager") && full != QLatin1String("create dialog"));
    auto *label = window->findChild<QLabel *>(QStringLiteral("label_title"));
    QVERIFY(label);
    if (!title.isEmpty()) {
        label->setText(title);
        // fitTitle is run again after setText, because the long title must be shortened and given
        // its tooltip.
        BaseDialog::fitTitle(label);
        full = title;
    }
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QFontMetrics metrics = label->fontMetrics();
    const QString shown = label->text();
    // state goes with every failure message and shows the text, its width, the font family
    // actually used, and the label's width and x.
    const QString state = QStringLiteral("\"%1\" shown as \"%2\" (%3 px) in %4, label %5 px wide at %6")
                              .arg(full, shown)
                              .arg(metrics.horizontalAdvance(shown))
                              .arg(QFontInfo(label->font()).family())
                              .arg(label->width())
                              .arg(label->x());
    QVERIFY2((shown == full) == whole, qPrintable(state));
    // The shown text must fit the label's content width as measured in the label's own font.
    QVERIFY2(metrics.horizontalAdvance(shown) <= label->contentsRect().width(), qPrintable(state));
    QVERIFY2(qAbs(label->geometry().center().x() - centre) <= 1, qPrintable(state));
    // The tooltip carries the full title only when the shown text was cut; otherwise it stays
    // empty.
    QCOMPARE(label->toolTip(), whole ? QString() : full);
    // Clear of the buttons in its band.
    for (QPushButton *button : label->parentWidget()->findChildren<QPushButton *>()) {
        // The label is widened by 5 px on each side, so a title closer than 5 px to a button fails
        // as well.
        QVERIFY2(!label->geometry().adjusted(-5, 0, 5, 0).intersects(button->geometry()),
                 qPrintable(state + QStringLiteral(" over ") + button->objectName()));
    }
    // The window is destroyed here, before the scope guard removes the translator.
    window.reset();
}

QTEST_MAIN(TestManagerDialogs)
#include "tst_managerdialogs.moc"

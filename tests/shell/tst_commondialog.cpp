/*
 * Checks CommonDialog, a frameless tool dialog whose kind number picks which of four button rows
 * under the message is shown. The tests build it with a message and a kind. They then check its
 * fixed layout, the row and captions each kind shows, the exec() result each button gives, and
 * what the close button and Escape return. The two helpers run the dialog through exec() as
 * callers do, queueing the click or key press on a zero-delay timer so it lands inside the
 * dialog's own modal loop.
 */
#include "commondialog.h"
#include "dialogtype.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

// Runs the dialog modally, the way its callers do, and clicks the named child once the dialog's
// own event loop runs. Returns what exec() returned.
static int execAndClick(CommonDialog &dialog, const QString &objectName)
{
    // The zero-delay timer fires only once control is back in an event loop, which here is the one
    // exec() starts, so the click happens while the dialog is shown and modal.
    QTimer::singleShot(0, &dialog, [&dialog, objectName] {
        auto *button = dialog.findChild<QPushButton *>(objectName);
        // A missing name, or a button whose row this kind hides, ends the loop at once rather than
        // leaving exec() waiting for a click that never comes.
        if (!button || !button->isVisible()) {
            // Leave the loop with a value that no button gives, so the test fails visibly.
            dialog.done(-1);
            return;
        }
        QTest::mouseClick(button, Qt::LeftButton);
    });
    return dialog.exec();
}

static int execAndPressEscape(CommonDialog &dialog)
{
    // Escape goes to the dialog itself, where QDialog turns it into reject().
    QTimer::singleShot(0, &dialog, [&dialog] { QTest::keyClick(&dialog, Qt::Key_Escape); });
    return dialog.exec();
}

// Object names of the four button rows; every test checks each of them, expecting at most one
// visible.
static const QStringList kRows{"operator_normal", "operator_error", "operator_cleardata", "operator_memory"};

class TestCommonDialog : public QObject
{
    Q_OBJECT

private slots:
    void looks();
    void rowOfKind_data();
    void rowOfKind();
    void buttonResults_data();
    void buttonResults();
    void closeButtonAndEscape_data();
    void closeButtonAndEscape();
};

void TestCommonDialog::looks()
{
    // The constructor takes the kind as a plain int, hence the cast; the layout checks below look
    // at all four rows whichever one this kind shows.
    CommonDialog dialog(QStringLiteral("Crash_Message"), static_cast<int>(DialogType::Message), nullptr);
    QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    // Masking with Qt::WindowType_Mask drops hint flags such as FramelessWindowHint, leaving only
    // the window type to compare with Qt::Tool.
    QCOMPARE(dialog.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    QCOMPARE(dialog.objectName(), QStringLiteral("CommonDialog"));
    QCOMPARE(dialog.size(), QSize(414, 180));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("dlg_msg"));
    QVERIFY(label);
    // Clear of the edges: 24 pixels each side, four lines between the title row and the buttons.
    QCOMPARE(label->geometry(), QRect(24, 40, 366, 92));
    QVERIFY(label->alignment().testFlag(Qt::AlignHCenter));
    QVERIFY(label->alignment().testFlag(Qt::AlignVCenter));
    auto *close = dialog.findChild<QPushButton *>(QStringLiteral("dlg_close"));
    QVERIFY(close);
    // Measured against the fixed 414-pixel width: 391 + 13 = 404 ends the close button 10 pixels
    // from the right edge, matching its 10-pixel top margin.
    QCOMPARE(close->geometry(), QRect(391, 10, 13, 13));
    for (const QString &row : kRows) {
        auto *widget = dialog.findChild<QWidget *>(row);
        QVERIFY2(widget, qPrintable(row));
        // All rows share one strip, full width, from y 140 to 170, leaving 10 pixels below it in
        // the 180-pixel dialog.
        QCOMPARE(widget->geometry(), QRect(0, 140, 414, 30));
    }
    const auto right = dialog.findChild<QPushButton *>(QStringLiteral("btn_normal_confirm"));
    const auto left = dialog.findChild<QPushButton *>(QStringLiteral("btn_normal_cancel"));
    // Button geometry is relative to its row: the right button ends at 312 + 86 = 398, 16 pixels
    // short of the edge, and the left one ends at 298, leaving a 14-pixel gap.
    QCOMPARE(right->geometry(), QRect(312, 0, 86, 30));
    QCOMPARE(left->geometry(), QRect(212, 0, 86, 30));
}

void TestCommonDialog::rowOfKind_data()
{
    // Each row gives a kind, the message, the row expected visible (empty when none is) and the
    // captions of its visible buttons, left to right.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QStringList>("buttonTexts");

    QTest::newRow("4 memory warning") << 4 << "low memory"
                                      << "operator_memory" << QStringList{"continue", "cancel"};
    QTest::newRow("9 error code") << 9 << "error text"
                                  << "operator_error" << QStringList{"confirm"};
    QTest::newRow("10 error tutorial") << 10 << "error text"
                                       << "operator_error" << QStringList{"tutorial"};
    QTest::newRow("11 confirm") << 11 << "sure?"
                                << "operator_normal" << QStringList{"cancel", "confirm"};
    QTest::newRow("12 message") << 12 << "app_starting"
                                << "operator_error" << QStringList{"confirm"};
    // An empty message must still be set as the label's empty text, with the error row shown as
    // for any message of this kind.
    QTest::newRow("12 empty message") << 12 << ""
                                      << "operator_error" << QStringList{"confirm"};
    QTest::newRow("13 clear data") << 13 << "need_clear_data"
                                   << "operator_cleardata" << QStringList{"backup", "update"};
    // Kinds without a row still show the message and close button; an empty expected row requires
    // all four rows hidden and no captions.
    QTest::newRow("0 no row") << 0 << "x"
                              << "" << QStringList{};
    QTest::newRow("3 no row") << 3 << "x"
                              << "" << QStringList{};
    QTest::newRow("5 no row") << 5 << "x"
                              << "" << QStringList{};
    QTest::newRow("8 no row") << 8 << "x"
                              << "" << QStringList{};
    QTest::newRow("14 no row") << 14 << "x"
                               << "" << QStringList{};
    QTest::newRow("-1 no row") << -1 << "x"
                               << "" << QStringList{};
}

void TestCommonDialog::rowOfKind()
{
    QFETCH(int, kind);
    QFETCH(QString, msg);
    QFETCH(QString, row);
    QFETCH(QStringList, buttonTexts);

    CommonDialog dialog(msg, kind, nullptr);
    dialog.show();
    // isVisible() on a child is only true once its window is shown, so the checks wait for the
    // window to be exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("dlg_msg"))->text(), msg);
    QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("dlg_close"))->isVisible());
    for (const QString &name : kRows)
        QCOMPARE(dialog.findChild<QWidget *>(name)->isVisible(), name == row);

    // What the user reads on the visible buttons, left to right.
    QStringList shown;
    if (!row.isEmpty()) {
        // findChildren gives no layout order, so the buttons are sorted by x to read them as a
        // user does; hidden ones in the row are left out.
        auto buttons = dialog.findChild<QWidget *>(row)->findChildren<QPushButton *>();
        std::sort(buttons.begin(), buttons.end(),
                  [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
        for (QPushButton *button : buttons)
            if (button->isVisible())
                shown << button->text();
    }
    QCOMPARE(shown, buttonTexts);
}

void TestCommonDialog::buttonResults_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");

    // result is what exec() returns, 1 for accept and 0 for reject. It does not follow the
    // caption: in kind 4 "continue" rejects and "cancel" accepts.
    QTest::newRow("11 cancel rejects") << 11 << "btn_normal_cancel" << 0;
    QTest::newRow("11 confirm accepts") << 11 << "btn_normal_confirm" << 1;
    QTest::newRow("12 confirm accepts") << 12 << "btn_error_confirm" << 1;
    QTest::newRow("9 confirm accepts") << 9 << "btn_error_confirm" << 1;
    // Kind 10 uses the same operator_error button as kind 9, captioned "tutorial" instead of
    // "confirm".
    QTest::newRow("10 tutorial accepts") << 10 << "btn_error_confirm" << 1;
    QTest::newRow("13 backup accepts") << 13 << "btn_clear_backup" << 1;
    QTest::newRow("13 update rejects") << 13 << "btn_clear_update" << 0;
    QTest::newRow("4 continue rejects") << 4 << "btn_memory_continue" << 0;
    QTest::newRow("4 cancel accepts") << 4 << "btn_memory_cancel" << 1;
}

void TestCommonDialog::buttonResults()
{
    QFETCH(int, kind);
    QFETCH(QString, button);
    QFETCH(int, result);

    CommonDialog dialog(QStringLiteral("text"), kind, nullptr);
    QCOMPARE(execAndClick(dialog, button), result);
    // A button both sets the result and closes the dialog.
    QVERIFY(!dialog.isVisible());
}

void TestCommonDialog::closeButtonAndEscape_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("closeResult");

    // closeResult is what the top-right close button makes exec() return; only kinds 9 and 10
    // count it as accepting, and kinds with no row still have the button.
    QTest::newRow("4") << 4 << 0;
    QTest::newRow("9 close acknowledges") << 9 << 1;
    QTest::newRow("10 close acknowledges") << 10 << 1;
    QTest::newRow("11") << 11 << 0;
    QTest::newRow("12") << 12 << 0;
    QTest::newRow("13") << 13 << 0;
    QTest::newRow("0 without row") << 0 << 0;
    QTest::newRow("20 without row") << 20 << 0;
}

void TestCommonDialog::closeButtonAndEscape()
{
    QFETCH(int, kind);
    QFETCH(int, closeResult);

    {
        // A fresh dialog for each half, since the first exec() has already closed its dialog.
        CommonDialog dialog(QStringLiteral("text"), kind, nullptr);
        QCOMPARE(execAndClick(dialog, QStringLiteral("dlg_close")), closeResult);
    }
    {
        // Esc rejects whatever the kind, as for any dialog.
        CommonDialog dialog(QStringLiteral("text"), kind, nullptr);
        QCOMPARE(execAndPressEscape(dialog), 0);
    }
}

// QTEST_MAIN creates the QApplication the widgets need and runs every private slot, each _data
// slot feeding the test of the same name.
QTEST_MAIN(TestCommonDialog)
#include "tst_commondialog.moc"

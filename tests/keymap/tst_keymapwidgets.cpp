// The small widgets around the key-map editor: the opacity dialog and the menu's vertical slider, the
// on/off notice, and the tutorial with its tab style.

#include "keyboardcoursebookdialog.h"
#include "keyboardopendialog.h"
#include "opacityadjustdialog.h"
#include "testartefacts.h"
#include "verticalopacityslider.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

// Builds each small key-map widget directly and checks its starting geometry, window flags and
// texts, then drives it with invoked methods, hand-made mouse and key events, and modal exec()
// calls. The opacity rows share sliderOf and valueLabelOf, which find the inner slider and value
// label by object name, so the dialog and the vertical slider pass through the same checks. Modal
// tests queue their input with a zero-delay QTimer::singleShot before exec(): exec() blocks, and
// the queued lambda then runs inside its event loop. Each test makes its own widgets on the stack
// or in a unique_ptr, so no state carries between tests.
class TestKeyMapWidgets : public QObject
{
    Q_OBJECT

private slots:
    void opacityStartValues();
    void opacityReports_data();
    void opacityReports();
    void opacityDialogTipAndSave();
    void notice_data();
    void notice();
    void tutorialTabs();
    void tutorialCloses_data();
    void tutorialCloses();
    void tutorialCaptionDrag_data();
    void tutorialCaptionDrag();
};

// Looks the slider up by its object name, so one helper serves both widget types; findChild
// returns null when no child has that name, and callers use the result without a check.
static QSlider *sliderOf(QWidget *w)
{
    return w->findChild<QSlider *>(QStringLiteral("OpacitySlider"));
}
static QLabel *valueLabelOf(QWidget *w)
{
    return w->findChild<QLabel *>(QStringLiteral("label_value"));
}

// The two widgets start differently: the dialog at 49 of 0..99 with an empty value label, the
// vertical slider at 50 already showing "50%". That is why opacityReports compares against 49 or
// 50 depending on the widget.
void TestKeyMapWidgets::opacityStartValues()
{
    OpacityAdjustDialog dialog(QStringLiteral("Ctrl + 1"));
    QCOMPARE(dialog.size(), QSize(400, 220));
    QCOMPARE(sliderOf(&dialog)->value(), 49);
    QCOMPARE(sliderOf(&dialog)->orientation(), Qt::Horizontal);
    QCOMPARE(sliderOf(&dialog)->maximum(), 99);
    QCOMPARE(sliderOf(&dialog)->pageStep(), 50);
    QCOMPARE(sliderOf(&dialog)->geometry(), QRect(79, 58, 260, 16));
    QCOMPARE(valueLabelOf(&dialog)->text(), QString());
    QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    // Masking with Qt::WindowType_Mask keeps only the window type bits, so hint flags such as
    // FramelessWindowHint do not spoil the comparison with Qt::Tool.
    QCOMPARE(dialog.windowFlags() & Qt::WindowType_Mask, Qt::Tool);

    verticalOpacitySlider vertical;
    QCOMPARE(vertical.size(), QSize(55, 170));
    QCOMPARE(sliderOf(&vertical)->value(), 50);
    QCOMPARE(sliderOf(&vertical)->orientation(), Qt::Vertical);
    QCOMPARE(sliderOf(&vertical)->pageStep(), 10);
    QCOMPARE(valueLabelOf(&vertical)->text(), QStringLiteral("50%"));
}

// Which changes report a value: only a drag of the handle. Each row runs on both widgets.
void TestKeyMapWidgets::opacityReports_data()
{
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("emits");
    // Five kinds of change times two widgets gives ten rows; a value of -1 marks rows whose value
    // is read from the slider after the action instead of being given.
    for (bool vertical : {false, true}) {
        const char *w = vertical ? "vertical" : "dialog";
        QTest::addRow("%s: setValue 99", w) << vertical << "setValue" << 99 << false;
        QTest::addRow("%s: slot 0", w) << vertical << "slot" << 0 << true;
        QTest::addRow("%s: handle drag", w) << vertical << "drag" << -1 << true;
        QTest::addRow("%s: keyboard", w) << vertical << "keys" << -1 << false;
        QTest::addRow("%s: page step click", w) << vertical << "page" << -1 << true;
    }
}

void TestKeyMapWidgets::opacityReports()
{
    QFETCH(bool, vertical);
    QFETCH(QString, how);
    QFETCH(int, value);
    QFETCH(bool, emits);

    // The unique_ptr owns whichever widget the row picks, so it is deleted when the function
    // returns, including after a failed check.
    std::unique_ptr<QWidget> widget;
    if (vertical)
        widget.reset(new verticalOpacitySlider);
    else
        widget.reset(new OpacityAdjustDialog(QStringLiteral("Ctrl + 1")));
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
    QSlider *slider = sliderOf(widget.get());
    // The spy watches the widget's own sliderMoved(int), not the inner QSlider's, so it counts
    // only what the widget reports.
    QSignalSpy spy(widget.get(), SIGNAL(sliderMoved(int)));

    if (how == "setValue") {
        // A functor passed to invokeMethod for an object in this thread runs at once, so the value
        // is already set when the next line compares it.
        QMetaObject::invokeMethod(widget.get(), [&] {
            if (vertical)
                static_cast<verticalOpacitySlider *>(widget.get())->setValue(value);
            else
                static_cast<OpacityAdjustDialog *>(widget.get())->setValue(value);
        });
        QCOMPARE(slider->value(), value);
    } else if (how == "slot") {
        // This call looks the slot up by name at run time and its result is not checked, so a
        // renamed slot shows up only as a missing signal and a wrong label.
        QMetaObject::invokeMethod(widget.get(), "sliderMovedSlot", Q_ARG(int, value));
    } else if (how == "drag") {
        // The handle is at the slider's value; drag it to the far end.
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->value();
        option.sliderValue = slider->value();
        // QSlider treats a plain vertical slider as upside down, maximum at the top; without this
        // the computed handle rectangle would sit at the wrong end and the press would miss the
        // handle.
        option.upsideDown = slider->orientation() == Qt::Vertical;
        const QRect handle =
            slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
        const QPoint from = handle.center();
        const QPoint to = vertical ? QPoint(from.x(), 0) : QPoint(slider->width() - 1, from.y());
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, from);
        // The move carries LeftButton in its buttons state, so the slider sees the pointer move
        // while the button is held and moves the handle.
        QMouseEvent move(QEvent::MouseMove, to, slider->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(slider, &move);
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, to);
        // The reached value replaces -1 so the signal and label checks below compare against it.
        value = slider->value();
        QCOMPARE(value, 99);
    } else if (how == "keys") {
        slider->setFocus();
        // Up and PageUp change the value by a single step and a page step; the row expects no
        // report for this.
        QTest::keyClick(slider, Qt::Key_Up);
        QTest::keyClick(slider, Qt::Key_PageUp);
        QVERIFY(slider->value() != (vertical ? 50 : 49));
    } else if (how == "page") {
        // Both points lie on the maximum side of the starting handle: near the right end of the
        // dialog's 260-pixel groove at half its 16-pixel height, and 24 pixels from the top of the
        // vertical one.
        const QPoint groove = vertical ? QPoint(slider->width() / 2, 24) : QPoint(slider->width() - 2, 8);
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, groove);
        QVERIFY(slider->value() != (vertical ? 50 : 49));
        // A press on the groove reports what the handle now shows, like a drag.
        value = slider->value();
    }

    QCOMPARE(spy.count(), emits ? 1 : 0);
    if (emits)
        QCOMPARE(spy.at(0).at(0).toInt(), value);
    // The label shows the reported value with a percent sign, for example 99 as "99%"; the keys
    // row is left out of this check.
    if (how == "setValue" || how == "slot" || how == "drag" || how == "page")
        QCOMPARE(valueLabelOf(widget.get())->text(), QString::number(value) + "%");
}

void TestKeyMapWidgets::opacityDialogTipAndSave()
{
    // Without a translation the key itself is shown; the hot key fills its argument when it has one.
    OpacityAdjustDialog dialog(QStringLiteral("Ctrl + 1"));
    auto *tip = dialog.findChild<QLabel *>(QStringLiteral("label_tip"));
    // Between the slider row and the save area, across the dialog (the texts' fit is checked with the
    // English texts in tst_keymapopacity).
    QVERIFY(tip->geometry().top() >= 74 && tip->geometry().bottom() < 138);
    QVERIFY(dialog.rect().contains(tip->geometry()));
    QVERIFY(tip->text().contains(QStringLiteral("Ctrl + 1")));
    // Queuing the click on a zero-delay timer makes it run inside exec()'s loop, after the dialog
    // is shown; the button is found by its object name.
    QTimer::singleShot(0, &dialog, [&dialog] {
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("pushButton_save")), Qt::LeftButton);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));

    OpacityAdjustDialog escaped(QStringLiteral("Ctrl + 1"));
    // QDialog turns Escape into reject(), so exec() returns Rejected.
    QTimer::singleShot(0, &escaped, [&escaped] { QTest::keyClick(&escaped, Qt::Key_Escape); });
    QCOMPARE(escaped.exec(), int(QDialog::Rejected));
}

void TestKeyMapWidgets::notice_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("picture");
    QTest::newRow("on") << true << "Keyctrl_On"
                        << "keyctrl_on.png";
    QTest::newRow("off") << false << "Keyctrl_Off"
                         << "keyctrl_off.png";
}

void TestKeyMapWidgets::notice()
{
    QFETCH(bool, on);
    QFETCH(QString, text);
    QFETCH(QString, picture);
    KeyBoardOpenDialog dialog(on);
    QCOMPARE(dialog.size(), QSize(360, 160));
    QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(dialog.windowFlags() & Qt::WindowType_Mask, Qt::ToolTip);
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("label_tip"))->text(), text);
    QVERIFY(dialog.findChild<QWidget *>(QStringLiteral("widget_logo"))->styleSheet().contains(picture));
    QElapsedTimer clock;
    clock.start();
    // No input is queued, so exec() has to end by itself with Accepted; the clock then proves it
    // stayed open at least 1400 ms.
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY2(clock.elapsed() >= 1400, qPrintable(QString::number(clock.elapsed())));
}

void TestKeyMapWidgets::tutorialTabs()
{
    KeyBoardCoursebookDialog dialog;
    QCOMPARE(dialog.size(), QSize(950, 578));
    QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTabWidget *tabs = dialog.tabs();
    QCOMPARE(tabs->objectName(), QStringLiteral("tab_picture"));
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("tab_1"));
    QCOMPARE(tabs->tabPosition(), QTabWidget::West);
    QCOMPARE(tabs->count(), 6);
    const QStringList texts{"position", "key", "slide", "sensor", "fire", "setting"};
    const QStringList pictures{
        "directionControlHandle", "click", "slide", "gravitySensor", "aboutShootingGame",
        "coursebookSetting"};
    QTabBar *bar = tabs->tabBar();
    // Selected, hovered or not, every tab is 152 x 64; they stand one under the other.
    QTest::mouseMove(bar, bar->tabRect(2).center());
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(tabs->tabText(i), texts[i]);
        QCOMPARE(bar->tabRect(i).size(), QSize(152, 64));
        // Tabs stack without gaps, so tab 3, for example, starts at 3 x 64 = 192.
        QCOMPARE(bar->tabRect(i).top(), i * 64);
        QVERIFY(
            tabs->widget(i)->styleSheet().contains(":/images/KeyBoardCoursebook/" + pictures[i] + ".png"));
    }
    // The labels are drawn horizontally: the bar is a tab wide, not a tab high.
    QVERIFY(bar->width() >= 152);
    // Two calls must return the same pointer, parented to the application so it lives as long as
    // the application.
    QCOMPARE(KeyboardTabStyle::instance(), KeyboardTabStyle::instance());
    QCOMPARE(KeyboardTabStyle::instance()->parent(), qApp);

    // The tab label's text is drawn horizontally (more ink spread across than down) and the
    // separator line is drawn under the tab.
    const QImage shot = bar->grab().toImage();
    dialog.grab().save(TestArtefacts::path(QStringLiteral("keymap-tutorial.png")));
    const QRect first = bar->tabRect(1);
    // The bottom row of tab 1, 10 pixels in from its left edge, must have the separator's colour.
    QCOMPARE(shot.pixelColor(first.left() + 10, first.bottom()), QColor(61, 66, 72));
    int minX = INT_MAX, maxX = -1, minY = INT_MAX, maxY = -1;
    // The scan stays 2 pixels inside each edge of the tab so the separator and border pixels do
    // not count as text.
    for (int y = first.top() + 2; y < first.bottom() - 1; ++y) {
        for (int x = first.left() + 2; x < first.right() - 1; ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() > 100 && c.red() < 140 && c.blue() > 120) { // the grey #7a7d8d text
                minX = qMin(minX, x), maxX = qMax(maxX, x), minY = qMin(minY, y), maxY = qMax(maxY, y);
            }
        }
    }
    // Requiring maxX > minX also fails the check when no text pixel was found at all, since the
    // bounds then keep their start values.
    QVERIFY2(maxX > minX && maxX - minX > maxY - minY, "tab text not drawn horizontally");
}

void TestKeyMapWidgets::tutorialCloses_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("return button") << false;
    QTest::newRow("escape") << true;
}

void TestKeyMapWidgets::tutorialCloses()
{
    QFETCH(bool, escape);
    KeyBoardCoursebookDialog dialog;
    // The lambda captures escape and dialog by reference; both outlive it because exec() does not
    // return until the dialog closes.
    QTimer::singleShot(0, &dialog, [&] {
        if (escape)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("btn_close")), Qt::LeftButton);
    });
    // Neither the return button nor Escape accepts the dialog; both end in Rejected.
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
}

// The top 60 pixels drag the dialog, except over the return button's rectangle (30..43, 20..44).
void TestKeyMapWidgets::tutorialCaptionDrag_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("drags");
    QTest::newRow("caption left") << QPoint(10, 10) << true;
    QTest::newRow("over the title") << QPoint(400, 30) << true;
    QTest::newRow("inside the return button") << QPoint(35, 30) << false;
    // x 30 lies on the button's edge yet still drags, so this row pins where the excluded area
    // begins.
    QTest::newRow("return button's edge") << QPoint(30, 30) << true;
    QTest::newRow("below the caption") << QPoint(400, 70) << false;
    // y 59 is the last of rows 0..59 that drag, and y 70 in the row before falls below them.
    QTest::newRow("last caption row") << QPoint(400, 59) << true;
}

void TestKeyMapWidgets::tutorialCaptionDrag()
{
    QFETCH(QPoint, point);
    QFETCH(bool, drags);
    KeyBoardCoursebookDialog dialog;
    // isDragPoint is asked directly; no mouse event is sent and the dialog is never shown.
    QCOMPARE(dialog.isDragPoint(point), drags);
}

QTEST_MAIN(TestKeyMapWidgets)
#include "tst_keymapwidgets.moc"

// The shell's windows with the emulator's English texts loaded as the program loads them: every message
// the dispatcher or the crash notice puts into the common dialog, the quit, update and VirtualBox error
// dialogs, the title bar of the narrowest (portrait) window, the settings window's tabs, the system
// information, the feedback pop-up and form, the shared-folder dialog, the tray menu, the side bar's
// menus and the screenshot notices show finished texts that fit their controls (or, cut short, keep the
// whole text as their tip).

#include "commandline.h"
#include "commondialog.h"
#include "dialogtype.h"
#include "feedbackdialog.h"
#include "keyboarddialog.h"
#include "menubar.h"
#include "orvmenu.h"
#include "quitorvdialog.h"
#include "screenshotnotice.h"
#include "settingdialog.h"
#include "sharefolderdialog.h"
#include "systeminfodialog.h"
#include "testartefacts.h"
#include "titlebar.h"
#include "translations.h"
#include "traytool.h"
#include "updatedialog.h"
#include "vboxerrordialog.h"
#include "windowtexts.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestShellTexts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void neighbouringButtonsStandApart_data();
    void neighbouringButtonsStandApart();
    void messages_data();
    void messages();
    void dialogs_data();
    void dialogs();
    void windows_data();
    void windows();
    void titleOfThePortraitWindow_data();
    void titleOfThePortraitWindow();
    void menus_data();
    void menus();
    void roundButtonTextsClearOfTheirBorder_data();
    void roundButtonTextsClearOfTheirBorder();
    void renderChoiceNamesItsRenderer();

private:
    QTemporaryDir m_root;
    QHash<QPair<QString, QString>, QString> m_texts;
    QSet<QString> m_bare;
};

void TestShellTexts::initTestCase()
{
    qputenv("LOCALAPPDATA", m_root.path().toLocal8Bit()); // no update notes
    QVERIFY(!Translations::install(QStringLiteral(":/translations/orvanta_en.qm"),
                                   m_root.path() + QStringLiteral("/player/language/Orvanta_zh_CN.qm")));
    m_texts = WindowTexts::readSource(QStringLiteral(ORV_TRANSLATIONS_DIR "/orvanta_en.ts"));
    QVERIFY(!m_texts.isEmpty());
    m_bare = WindowTexts::bareKeys(m_texts);
}

void TestShellTexts::neighbouringButtonsStandApart_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("screenshot notice") << "screenshot notice"
                                       << "pushButton_open_image"
                                       << "pushButton_open_folder";
    QTest::newRow("vertical screenshot notice") << "vertical screenshot notice"
                                                << "pushButton_open_image"
                                                << "pushButton_open_folder";
    QTest::newRow("key-map editor: Clear and Save") << "key-map editor"
                                                    << "btn_clear"
                                                    << "btn_save";
}

// Two blue text buttons side by side are two buttons to the eye: on the window's picture, a row through
// both (above their texts) shows their blue twice, with at least 4 pixels of something else between.
void TestShellTexts::neighbouringButtonsStandApart()
{
    QFETCH(QString, window);
    QFETCH(QString, first);
    QFETCH(QString, second);
    std::unique_ptr<QWidget> shown;
    if (window == QLatin1String("screenshot notice"))
        shown = std::make_unique<ScreenshotHandleWidget>();
    else if (window == QLatin1String("vertical screenshot notice"))
        shown = std::make_unique<VerticalScreenshotHandleWidget>();
    else
        shown = std::make_unique<KeyBoardDialog>(0, QRect(100, 100, 720, 405));
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
    auto *a = shown->findChild<QPushButton *>(first);
    auto *b = shown->findChild<QPushButton *>(second);
    QVERIFY(a && b);
    QCOMPARE(a->text().isEmpty(), false);
    const QImage image = shown->grab().toImage();
    image.save(TestArtefacts::path(QStringLiteral("buttons-%1.png")
                                       .arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'))));
    const QRect ra(a->mapTo(shown.get(), QPoint(0, 0)), a->size());
    const QRect rb(b->mapTo(shown.get(), QPoint(0, 0)), b->size());
    const auto blue = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return qAbs(c.red() - 1) < 24 && qAbs(c.green() - 144) < 24 && qAbs(c.blue() - 255) < 24;
    };
    bool found = false;
    for (int y = qMax(ra.top(), rb.top()) + 3; y < qMin(ra.top(), rb.top()) + 8 && !found; ++y) {
        // Runs of the buttons' blue from the first button's middle to the second's.
        int runs = 0;
        int gap = 0;
        int widestGap = 0;
        bool inBlue = false;
        for (int x = ra.center().x(); x <= rb.center().x(); ++x) {
            if (blue(x, y)) {
                if (!inBlue) {
                    ++runs;
                    if (runs > 1)
                        widestGap = qMax(widestGap, gap);
                }
                inBlue = true;
                gap = 0;
            } else {
                inBlue = false;
                ++gap;
            }
        }
        found = runs >= 2 && widestGap >= 4;
    }
    QVERIFY2(found, qPrintable(QStringLiteral("%1 and %2 touch").arg(a->text(), b->text())));
}

void TestShellTexts::messages_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("type");
    // Every error-code message, as the dispatcher shows it.
    const QHash<QPair<QString, QString>, QString> texts =
        WindowTexts::readSource(QStringLiteral(ORV_TRANSLATIONS_DIR "/orvanta_en.ts"));
    QStringList errorKeys;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        if (it.key().first == QLatin1String("DialogControl"))
            errorKeys << it.key().second;
    errorKeys.sort();
    QVERIFY(errorKeys.size() >= 12);
    for (const QString &key : errorKeys)
        QTest::addRow("%s", qPrintable(key)) << "DialogControl" << key << int(DialogType::ErrorCodeTutorial);
    QTest::newRow("crash notice") << "CrashHandler"
                                  << "Crash_Message" << int(DialogType::Message);
    QTest::newRow("starting") << "LoadingWindow"
                              << "starting" << int(DialogType::Message);
    QTest::newRow("exiting") << "MainControl"
                             << "exiting" << int(DialogType::Message);
    QTest::newRow("files missing") << "LoadingControl"
                                   << "file miss" << int(DialogType::Message);
    QTest::newRow("update clears data") << "UpdateDialog"
                                        << "need_clear_data" << int(DialogType::ClearData);
}

void TestShellTexts::messages()
{
    QFETCH(QString, context);
    QFETCH(QString, key);
    QFETCH(int, type);
    const QString text = QCoreApplication::translate(context.toUtf8().constData(), key.toUtf8().constData());
    QCOMPARE(text, m_texts.value({context, key}));
    CommonDialog dialog(text, type, nullptr);
    int shown = 0;
    const QStringList problems = WindowTexts::problems(&dialog, m_bare, false, &shown);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
    QVERIFY(shown >= 2); // the message and a button
    // The message's letters keep clear of the dialog's left and right edges, as the user sees them.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage image = dialog.grab().toImage();
    image.save(TestArtefacts::path(QStringLiteral("commondialog-%1.png")
                                       .arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'))));
    int left = image.width();
    int right = -1;
    // The band between the title row (close button at y 10 to 23) and the button rows (from y 140).
    for (int y = 32; y < 136; ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 160 && c.green() > 160 && c.blue() > 160) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
        }
    QVERIFY2(right >= 0, "the message is not drawn");
    QVERIFY2(
        left >= 16 && right <= image.width() - 17,
        qPrintable(
            QStringLiteral("the message spans x %1 to %2 of %3").arg(left).arg(right).arg(image.width())));
}

void TestShellTexts::dialogs_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("quit") << "quit";
    QTest::newRow("update") << "update";
    QTest::newRow("update that clears data") << "update clear";
    QTest::newRow("VirtualBox error") << "vbox error";
}

void TestShellTexts::dialogs()
{
    QFETCH(QString, name);
    std::unique_ptr<QDialog> dialog;
    if (name == QLatin1String("quit"))
        dialog = std::make_unique<QuitOrvDialog>();
    else if (name.startsWith(QLatin1String("update")))
        dialog = std::make_unique<UpdateDialog>(name.endsWith(QLatin1String("clear")));
    else
        dialog = std::make_unique<VBoxErrorDialog>();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    int shown = 0;
    const QStringList problems = WindowTexts::problems(dialog.get(), m_bare, false, &shown);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
    QVERIFY(shown >= 3);
}

void TestShellTexts::windows_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"settings performance", "settings resolution", "settings hot keys",
                             "settings about", "system information", "feedback pop-up", "feedback form",
                             "share folder", "screenshot notice", "vertical screenshot notice"})
        QTest::newRow(name) << name;
}

void TestShellTexts::windows()
{
    QFETCH(QString, name);
    std::unique_ptr<QWidget> window;
    if (name.startsWith(QLatin1String("settings"))) {
        auto settings = std::make_unique<SettingDialog>();
        settings->loadSettings();
        const QStringList tabs{"settings performance", "settings resolution", "settings hot keys",
                               "settings about"};
        settings->findChild<QTabWidget *>(QStringLiteral("tab_setting"))->setCurrentIndex(tabs.indexOf(name));
        window = std::move(settings);
    } else if (name == QLatin1String("system information")) {
        window = std::make_unique<SystemInfoDialog>();
    } else if (name == QLatin1String("feedback pop-up")) {
        window = std::make_unique<FeedbackPopuMenu>();
    } else if (name == QLatin1String("feedback form")) {
        window = std::make_unique<FeedbackDialog>();
    } else if (name == QLatin1String("share folder")) {
        window = std::make_unique<ShareFolderDialog>();
    } else {
        std::unique_ptr<ScreenshotNotice> notice;
        if (name.startsWith(QLatin1String("vertical")))
            notice = std::make_unique<VerticalScreenshotHandleWidget>();
        else
            notice = std::make_unique<ScreenshotHandleWidget>();
        // A screenshot's file name as the guest makes them.
        notice->setText(QStringLiteral("Screenshot_20260108-142533_com.example.longgamename.png"));
        window = std::move(notice);
    }
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    int shown = 0;
    const QStringList problems = WindowTexts::problems(window.get(), m_bare, false, &shown);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
    QVERIFY(shown >= 1);
    if (auto *notice = qobject_cast<ScreenshotNotice *>(window.get())) {
        // Cut short or not, the notice still opens the whole name.
        QCOMPARE(notice->text(), QStringLiteral("Screenshot_20260108-142533_com.example.longgamename.png"));
        const QString label = notice->nameLabel()->text();
        QVERIFY(label == notice->text() || notice->nameLabel()->toolTip() == notice->text());
    }
}

// The settings' fast render mode loads the ANGLE render library here (there is no DirectX on this
// platform): its choice is named after it.
void TestShellTexts::renderChoiceNamesItsRenderer()
{
    SettingDialog settings;
    settings.loadSettings();
    auto *render = settings.findChild<QTabWidget *>(QStringLiteral("tab_render"));
    QVERIFY(render);
    const QString fast =
        render->tabText(render->indexOf(settings.findChild<QWidget *>(QStringLiteral("tab_dx"))));
    QVERIFY2(fast.contains(QLatin1String("ANGLE")) && !fast.contains(QLatin1String("DirectX")),
             qPrintable(fast));
    QVERIFY(!render->tabText(render->indexOf(settings.findChild<QWidget *>(QStringLiteral("tab_gl"))))
                 .contains(QLatin1String("DirectX")));
}

void TestShellTexts::titleOfThePortraitWindow_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("whole");
    // The portrait window of the smallest screens is 409 pixels wide.
    QTest::newRow("the product's name, portrait") << "Orvanta" << 409 << true;
    QTest::newRow("the product's name, narrower still") << "Orvanta" << 330 << true;
    QTest::newRow("a long title of an instance")
        << "Orvanta instance number twelve of the office" << 409 << false;
}

void TestShellTexts::titleOfThePortraitWindow()
{
    QFETCH(QString, title);
    QFETCH(int, width);
    QFETCH(bool, whole);
    const QString saved = CommandLine::title;
    CommandLine::title = title;
    QWidget host;
    host.resize(width, 36);
    TitleBar bar(&host);
    bar.setWindowKind(1);
    bar.setTitle();
    bar.resize(width, 36);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    CommandLine::title = saved;
    auto *label = bar.findChild<QLabel *>(QStringLiteral("label_title"));
    const QStringList problems = WindowTexts::problems(&host, m_bare, false);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
    if (whole) {
        QCOMPARE(label->text(), title);
    } else {
        QVERIFY(label->text() != title);
        QCOMPARE(label->toolTip(), title);
    }
    // The title ends before the first button.
    auto *more = bar.findChild<QWidget *>(QStringLiteral("btn_more"));
    QVERIFY(label->geometry().right() < more->x());
}

void TestShellTexts::menus_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("padding");
    QTest::newRow("tray menu") << "tray" << 20;
    QTest::newRow("side bar's keyboard menu") << "keyboard" << 84;
    QTest::newRow("side bar's screenshot menu") << "screenshot" << 84;
}

void TestShellTexts::menus()
{
    QFETCH(QString, name);
    QFETCH(int, padding);
    std::unique_ptr<TrayTool> tray;
    QWidget host;
    std::unique_ptr<MenuBar> bar;
    QMenu *menu = nullptr;
    if (name == QLatin1String("tray"))
        menu = (tray = std::make_unique<TrayTool>()).get();
    else
        bar = std::make_unique<MenuBar>(&host);
    if (bar)
        menu = name == QLatin1String("keyboard") ? static_cast<QMenu *>(bar->keyboardMenu())
                                                 : static_cast<QMenu *>(bar->screenshotMenu());
    // Each text an entry can take: the tray's keyboard entry switches between "on" and "off", its
    // status entry between "show" and "hide"; the keyboard menu's entry between "open" and "close".
    for (int variant = 0; variant < 2; ++variant) {
        if (tray) {
            tray->updateStatusAction(variant == 0);
            menu->findChild<QAction *>(QStringLiteral("action_keyboard"))
                ->setText(QCoreApplication::translate("TrayTool", variant == 0 ? "Tray_Keyboard_Show"
                                                                               : "Tray_Keyboard_Hide"));
        } else if (name == QLatin1String("keyboard")) {
            menu->actions().first()->setText(
                QCoreApplication::translate("MenuBar", variant == 0 ? "open keyMap" : "close keyMap"));
        }
        menu->popup(QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        int shown = 0;
        const QStringList problems = WindowTexts::menuProblems(menu, m_bare, padding, &shown);
        menu->hide();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
        QVERIFY(shown >= 1);
    }
}

void TestShellTexts::roundButtonTextsClearOfTheirBorder_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"btn_chenk_update", "btn_reset", "btn_save"})
        QTest::newRow(name) << name;
}

// The settings window's round buttons (an 18-pixel corner radius on a 36-pixel height: each end is a
// half circle) keep their white text whole and clear of the outline: on the button's picture, the text's
// pixels start and end at least 10 pixels inside its left and right edges.
void TestShellTexts::roundButtonTextsClearOfTheirBorder()
{
    QFETCH(QString, name);
    SettingDialog settings;
    settings.show();
    QVERIFY(QTest::qWaitForWindowExposed(&settings));
    auto *button = settings.findChild<QPushButton *>(name);
    QVERIFY(button);
    QVERIFY(button->isVisible());
    // Drawn as at rest: under the pointer its outline turns white.
    button->setAttribute(Qt::WA_UnderMouse, false);
    const QImage image = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    image.save(TestArtefacts::path(QStringLiteral("round-button-%1.png").arg(name)));
    // The text is white; the outline is grey, the backgrounds dark or blue.
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 200 && c.blue() > 200) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
        }
    const int advance = button->fontMetrics().horizontalAdvance(button->text());
    const QString state = QStringLiteral("\"%1\" (%2 px) drawn from x %3 to %4 in a button %5 px wide")
                              .arg(button->text())
                              .arg(advance)
                              .arg(left)
                              .arg(right)
                              .arg(image.width());
    QVERIFY2(right >= left, qPrintable(state));
    QVERIFY2(left >= 10 && image.width() - 1 - right >= 10, qPrintable(state));
    // Whole: the pixels span the text's width (less the bearings of its first and last letters).
    QVERIFY2(right - left + 1 >= advance - 6, qPrintable(state));
}

QTEST_MAIN(TestShellTexts)
#include "tst_shelltexts.moc"

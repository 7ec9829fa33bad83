// Every widget that shows another party's text (a guest's file name, a server's or a tool's message,
// a page's words, a title from outside) shows it as it is, on the offscreen platform: markup fed to it
// is drawn as its characters, and a picture it names on this machine is never read, neither by the
// widget nor by the tooltip that shows the whole text.

#include "basedialog.h"
#include "commandline.h"
#include "commondialog.h"
#include "dialogtype.h"
#include "foreigntext.h"
#include "global.h"
#include "installtree.h"
#include "mpmessage.h"
#include "mpvboxerrordialog.h"
#include "msgdialog.h"
#include "opacityadjustdialog.h"
#include "openwatch.h"
#include "screenshotnotice.h"
#include "titlebar.h"
#include "updatedialog.h"
#include "vboxerrordialog.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The text a label shows to the eye: its text itself when it is read as plain text, else what the
// markup lays out.
QString shownText(const QLabel *label)
{
    const QString text = label->text();
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// The tooltip on the screen, if one is shown.
QLabel *visibleToolTip()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("qtooltip_label") && window->isVisible())
            return qobject_cast<QLabel *>(window);
    return nullptr;
}

// Room enough to make every label cut its text short, so that the whole text goes to the tooltip.
const QString kPadding = QStringLiteral(" word").repeated(100);

// What one widget shows of a text: the label that shows it, or the text field, and the widget whose
// tooltip holds the whole text (none where the widget shows it whole).
struct Shown
{
    std::shared_ptr<QWidget> owner;
    QLabel *label = nullptr;
    QTextEdit *field = nullptr;
    QWidget *tipOf = nullptr;
    QString seenInBox; // a modal box's shown text, read while it ran
};

} // namespace

class TestForeignText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void widgetsShowForeignTextAsIs_data();
    void widgetsShowForeignTextAsIs();
    void cutKeepsWholeCharacters();

private:
    Shown showIn(const QString &widget, const QString &text);

    std::unique_ptr<InstallTree> m_tree;
    QTemporaryDir m_dir;
    QString m_picture;
};

void TestForeignText::initTestCase()
{
    m_tree = std::make_unique<InstallTree>();
    QVERIFY(m_tree->isValid());
    m_tree->declareHost(InstallTree::HostWithVirtualisation);
    m_tree->useTempDirHere();
    qputenv("APPDATA", QFile::encodeName(m_tree->appDataDir()));
    qputenv("LOCALAPPDATA", QFile::encodeName(m_tree->appDataDir()));
    QCoreApplication::setOrganizationName(QStringLiteral("Halvora"));
    Global::vmName = QStringLiteral("Orvanta_7");
    QVERIFY(m_dir.isValid());
    m_picture = m_dir.filePath(QStringLiteral("host-picture.png"));
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(m_picture));
}

Shown TestForeignText::showIn(const QString &widget, const QString &text)
{
    Shown shown;
    if (widget == QLatin1String("common dialog")) {
        // Messages of servers, tools and other programs go through the common message box.
        auto *dialog = new CommonDialog(text, static_cast<int>(DialogType::Message));
        shown.owner.reset(dialog);
        shown.label = dialog->findChild<QLabel *>(QStringLiteral("dlg_msg"));
    } else if (widget == QLatin1String("screenshot notice") ||
               widget == QLatin1String("narrow screenshot notice")) {
        // The picture's name comes from the guest's shared folder.
        ScreenshotNotice *notice = widget == QLatin1String("screenshot notice")
                                       ? static_cast<ScreenshotNotice *>(new ScreenshotHandleWidget)
                                       : new VerticalScreenshotHandleWidget;
        shown.owner.reset(notice);
        notice->setText(text + kPadding);
        shown.label = notice->nameLabel();
        shown.tipOf = notice->nameLabel();
    } else if (widget == QLatin1String("title bar")) {
        CommandLine::title = text + kPadding;
        auto host = std::make_shared<QWidget>();
        auto *bar = new TitleBar(host.get());
        host->resize(600, 36);
        bar->resize(600, 36);
        bar->setTitle();
        shown.owner = host;
        shown.label = bar->findChild<QLabel *>(QStringLiteral("label_title"));
        shown.tipOf = shown.label;
    } else if (widget == QLatin1String("opacity tip")) {
        auto *dialog = new OpacityAdjustDialog(text + kPadding);
        shown.owner.reset(dialog);
        shown.label = dialog->findChild<QLabel *>(QStringLiteral("label_tip"));
        shown.tipOf = shown.label;
    } else if (widget == QLatin1String("manager title")) {
        auto band = std::make_shared<QWidget>();
        band->resize(300, 40);
        auto *title = new QLabel(text + kPadding, band.get());
        title->setGeometry(0, 0, 300, 40);
        OrvMulti::BaseDialog::fitTitle(title);
        shown.owner = band;
        shown.label = title;
        shown.tipOf = title;
    } else if (widget == QLatin1String("manager message box")) {
        QTimer::singleShot(0, this, [&shown] {
            for (QWidget *window : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(window)) {
                    box->grab();
                    if (QLabel *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
                        shown.seenInBox = shownText(label);
                    box->accept();
                }
        });
        OrvMulti::showMessage(text);
    } else if (widget == QLatin1String("manager notice")) {
        auto *dialog = new OrvMulti::MsgDialog(OrvMulti::MsgDialog::Notice, text);
        shown.owner.reset(dialog);
        shown.label = dialog->findChild<QLabel *>(QStringLiteral("label_content"));
    } else if (widget == QLatin1String("manager tool error")) {
        auto *dialog = new OrvMulti::VBoxErrorDialog(text);
        shown.owner.reset(dialog);
        shown.label = dialog->findChild<QLabel *>(QStringLiteral("label_content"));
    } else if (widget == QLatin1String("tool error")) {
        Global::lastErrorCode = text;
        auto *dialog = new VBoxErrorDialog(nullptr);
        shown.owner.reset(dialog);
        shown.label = dialog->findChild<QLabel *>(QStringLiteral("label_msg"));
    } else if (widget == QLatin1String("update notes")) {
        // The update service's notes, as the updater leaves them.
        QDir().mkpath(QFileInfo(UpdateDialog::notesFilePath()).path());
        QFile notes(UpdateDialog::notesFilePath());
        if (notes.open(QIODevice::WriteOnly))
            notes.write(text.toLocal8Bit());
        notes.close();
        auto *dialog = new UpdateDialog(false);
        shown.owner.reset(dialog);
        shown.field = dialog->findChild<QTextEdit *>(QStringLiteral("update_content"));
    }
    return shown;
}

void TestForeignText::widgetsShowForeignTextAsIs_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("text");
    const QStringList widgets{QStringLiteral("common dialog"),
                              QStringLiteral("screenshot notice"),
                              QStringLiteral("narrow screenshot notice"),
                              QStringLiteral("title bar"),
                              QStringLiteral("opacity tip"),
                              QStringLiteral("manager title"),
                              QStringLiteral("manager message box"),
                              QStringLiteral("manager notice"),
                              QStringLiteral("manager tool error"),
                              QStringLiteral("tool error"),
                              QStringLiteral("update notes")};
    for (const QString &widget : widgets) {
        QTest::newRow(qPrintable(widget + QStringLiteral(": markup")))
            << widget << QStringLiteral("<b>x</b>");
        QTest::newRow(qPrintable(widget + QStringLiteral(": host picture")))
            << widget << QStringLiteral("<img src=\"%1\">").arg(m_picture);
    }
}

void TestForeignText::widgetsShowForeignTextAsIs()
{
    QFETCH(QString, widget);
    QFETCH(QString, text);
    OpenWatch watch(m_picture);
    QVERIFY(watch.isValid());
    Shown shown = showIn(widget, text);
    // What the user sees, each with what it must hold: the whole text, or where the widget cuts it
    // short (and its tooltip holds it whole), the markup's first characters.
    QList<QPair<QString, QString>> seen;
    if (shown.owner) {
        shown.owner->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.owner.get()));
        shown.owner->grab();
    }
    const QString start = text.left(3);
    if (shown.label)
        seen.append({shownText(shown.label), shown.tipOf ? start : text});
    if (shown.field)
        seen.append({shown.field->toPlainText(), text});
    if (!shown.seenInBox.isNull())
        seen.append({shown.seenInBox, text});
    if (shown.tipOf) {
        // The tooltip as the user gets it, hovering the cut-short text.
        QVERIFY2(!shown.tipOf->toolTip().isEmpty(), "the text was not cut short: no tooltip to check");
        QToolTip::showText(shown.tipOf->mapToGlobal(QPoint(2, 2)), shown.tipOf->toolTip(), shown.tipOf);
        QTRY_VERIFY_WITH_TIMEOUT(visibleToolTip() != nullptr, 5000);
        visibleToolTip()->grab();
        seen.append({shownText(visibleToolTip()), text});
        QToolTip::hideText();
    }
    QCoreApplication::processEvents();
    QVERIFY2(!watch.opened(), "the picture named in the text was read");
    QVERIFY(!seen.isEmpty());
    for (const auto &one : qAsConst(seen))
        QVERIFY2(one.first.contains(one.second), qPrintable(QStringLiteral("shown: ") + one.first.left(80)));
}

void TestForeignText::cutKeepsWholeCharacters()
{
    // A foreign text in a notice: a few hundred characters on one line, never half a character.
    const QString face = QString::fromUcs4(U"\U0001F600");
    const QString text = QString(298, QLatin1Char('a')) + face + QStringLiteral("\nmore");
    const QString cut = ForeignText::cut(text);
    QVERIFY(cut.size() <= ForeignText::kMaxShownChars);
    QCOMPARE(cut, QString(298, QLatin1Char('a')) + QChar(0x2026));
    QCOMPARE(ForeignText::cut(QStringLiteral("two\nlines\r\tand a bell\a")),
             QStringLiteral("two lines  and a bell "));
    QCOMPARE(ForeignText::cut(QString(300, QLatin1Char('b'))), QString(300, QLatin1Char('b')));
}

QTEST_MAIN(TestForeignText)
#include "tst_foreigntext.moc"

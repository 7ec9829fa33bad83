// What a hostile map script says reaches the virtual-location dialog as data only, with the real page
// program (OrvLocationPage beside the test) on the X server the tests run under: an alert is shown as
// plain text inside the dialog (the markup's characters visible, no picture read from a host path), cut
// short; a flood of alerts leaves the dialog's return button free to close it at once, real X input,
// and the dialog keeps a bounded record; confirm() and prompt() open no window anywhere and answer no
// and empty, in the page program and in the page alone in this process.

#include "geolocationdialog.h"
#include "global.h"
#include "installtree.h"
#include "locationpage.h"
#include "locationpagelines.h"
#include "openwatch.h"
#include "testwaits.h"
#include "xwindows.h"
#ifdef ORV_HAVE_XTEST
#include "xtestinput.h"
#endif

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebFrame>
#include <QtTest>

#include <memory>

namespace {

// The mapped top-level windows of the X server, each with the process id it names (0: none).
QList<QPair<unsigned long, unsigned long>> mappedTopWindows()
{
    QList<QPair<unsigned long, unsigned long>> windows;
    const XWindows::Connection x;
    if (x.display())
        for (const XWindows::TopWindow &w : XWindows::mappedTopWindows(x.display()))
            windows.append({w.id, static_cast<unsigned long>(w.pid)});
    return windows;
}

} // namespace

class TestLocationPageTexts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void alertShowsAsPlainText_data();
    void alertShowsAsPlainText();
    void alertFloodLeavesTheReturnButtonFree();
    void confirmAndPromptOpenNoWindow();
    void pageAloneAnswersWithoutAWindow();

private:
    std::unique_ptr<GeolocationDialog> openDialog(const QByteArray &mapScript);

    std::unique_ptr<InstallTree> m_tree;
    QTemporaryDir m_scripts;
    QString m_picture;
};

void TestLocationPageTexts::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display: the page program's window is embedded by the X server");
    m_tree = std::make_unique<InstallTree>();
    QVERIFY(m_tree->isValid());
    m_tree->declareHost(InstallTree::HostWithVirtualisation);
    m_tree->useTempDirHere();
    qputenv("APPDATA", QFile::encodeName(m_tree->appDataDir()));
    QCoreApplication::setOrganizationName(QStringLiteral("Halvora"));
    Global::vmName = QStringLiteral("Orvanta_7");
    QVERIFY(m_scripts.isValid());
    // A picture on this machine, as a page's markup could name one.
    m_picture = m_scripts.filePath(QStringLiteral("host-picture.png"));
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(m_picture));
}

std::unique_ptr<GeolocationDialog> TestLocationPageTexts::openDialog(const QByteArray &mapScript)
{
    static int made = 0;
    QFile file(m_scripts.filePath(QStringLiteral("map%1.js").arg(++made)));
    if (!file.open(QIODevice::WriteOnly) || file.write(mapScript) != mapScript.size())
        qWarning() << "cannot write" << file.fileName();
    file.close();
    GeolocationDialog::setMapScriptUrl(QUrl::fromLocalFile(file.fileName()));
    auto dialog = std::make_unique<GeolocationDialog>(nullptr);
    dialog->move(40, 40);
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog.get()))
        qWarning() << "the dialog was not shown";
    return dialog;
}

void TestLocationPageTexts::alertShowsAsPlainText_data()
{
    QTest::addColumn<QString>("alert");
    QTest::addColumn<QString>("shown");
    const QString picture = QStringLiteral("<img src=\"%1\">").arg(m_picture);
    QTest::newRow("a host picture") << picture << picture;
    QTest::newRow("markup") << QStringLiteral("<b>x</b>") << QStringLiteral("<b>x</b>");
    QTest::newRow("a picture after text") << QStringLiteral("look <img src=\"%1\"> here").arg(m_picture)
                                          << QStringLiteral("look <img src=\"%1\"> here").arg(m_picture);
    const QString longText = QStringLiteral("<i>") + QString(5000, QLatin1Char('w'));
    QTest::newRow("long") << longText << longText.left(LocationPageLines::kMaxTextChars);
}

void TestLocationPageTexts::alertShowsAsPlainText()
{
    QFETCH(QString, alert);
    QFETCH(QString, shown);
    OpenWatch watch(m_picture);
    QVERIFY(watch.isValid());
    QString quoted = alert;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
    auto dialog = openDialog(
        QStringLiteral("alert('%1'); Orvanta.SetCurrentPosition(9.5, 10.5);").arg(quoted).toUtf8());
    QTRY_COMPARE_WITH_TIMEOUT(dialog->longitude(), 9.5, TestWaits::ms(10000));
    QLabel *line = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((line = dialog->findChild<QLabel *>(QStringLiteral("label_page_alert"))) &&
                                 line->isVisible(),
                             TestWaits::ms(5000));
    // Drawn, as the user sees it.
    QVERIFY(!dialog->grab().isNull());
    QCoreApplication::processEvents();
    QVERIFY2(!watch.opened(), "the picture named by the page was read");
    QCOMPARE(line->textFormat(), Qt::PlainText);
    QCOMPARE(line->text(), shown);
}

void TestLocationPageTexts::alertFloodLeavesTheReturnButtonFree()
{
    // An alert every 50 ms, for ever: the dialog shows one at a time, drops the rest and keeps a bounded
    // record, and its return button, pressed with real X input, closes it within a second.
#ifndef ORV_HAVE_XTEST
    QSKIP("needs the XTest extension for real clicks");
#else
    XTestInput x;
    if (!x.isValid())
        QSKIP("the X server has no XTest extension");
    auto dialog = openDialog("var n = 0; setInterval(function () { alert('flood ' + (n++)); }, 50);"
                             "Orvanta.SetCurrentPosition(3.5, 4.5);");
    QTRY_COMPARE_WITH_TIMEOUT(dialog->longitude(), 3.5, TestWaits::ms(10000));
    // Several alerts shown one after another, many dropped between them.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->alerts().size() >= 3, TestWaits::ms(20000));
    QPointer<QPushButton> close = dialog->findChild<QPushButton *>(QStringLiteral("btn_close"));
    QVERIFY(close);
    QVERIFY(close->isVisible());
    x.moveTo(close->mapToGlobal(close->rect().center()));
    QElapsedTimer pressed;
    pressed.start();
    x.click(1);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), TestWaits::ms(1000));
    QVERIFY2(pressed.elapsed() < TestWaits::ms(1000), qPrintable(QString::number(pressed.elapsed())));
    QCOMPARE(dialog->pageProcessId(), 0);
    QVERIFY(dialog->droppedAlerts() > 0);
    QVERIFY(dialog->alerts().size() <= GeolocationDialog::kKeptAlerts);
#endif
}

void TestLocationPageTexts::confirmAndPromptOpenNoWindow()
{
    // The page program answers the service's questions itself: confirm() is false, prompt() is "",
    // and no window but this test's own dialog appears on the X server.
    const QList<QPair<unsigned long, unsigned long>> before = mappedTopWindows();
    auto dialog = openDialog("var c = confirm('Orvanta needs your password to continue');"
                             "var p = prompt('password', 'guess');"
                             "Orvanta.SetCurrentPosition(c === false ? 11 : 12,"
                             "  p === '' ? 13 : (p === null ? 14 : 15));");
    QTRY_VERIFY_WITH_TIMEOUT(dialog->pageContainer() != nullptr, TestWaits::ms(10000));
    const bool answered =
        QTest::qWaitFor([&] { return dialog->longitude() != 116.331398; }, TestWaits::ms(10000));
    QList<unsigned long> newWindows;
    for (const auto &window : mappedTopWindows())
        if (!before.contains(window) &&
            window.second != static_cast<unsigned long>(QCoreApplication::applicationPid()))
            newWindows << window.first;
    QVERIFY2(newWindows.isEmpty(),
             qPrintable(QStringLiteral("%1 window(s) of another program").arg(newWindows.size())));
    QVERIFY2(answered, "the page's script waited for an answer");
    QCOMPARE(dialog->longitude(), 11.0);
    QCOMPARE(dialog->latitude(), 13.0);
}

void TestLocationPageTexts::pageAloneAnswersWithoutAWindow()
{
    // The page as the page program runs it, in this process: its alert, confirm() and prompt() open no
    // widget (any that opened is closed again, so the test goes on), and the script gets no and "".
    LocationPageView page(
        QUrl::fromLocalFile(m_scripts.filePath(QStringLiteral("none.js"))), 1.0, 2.0, [](double, double) {},
        LocationPageView::Door());
    page.resize(400, 300);
    page.show();
    page.load();
    QTRY_VERIFY_WITH_TIMEOUT(page.pageLoaded(), TestWaits::ms(10000));
    const QWidgetList before = QApplication::topLevelWidgets();
    QStringList opened;
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (!before.contains(widget) && widget->isVisible()) {
                opened << QString::fromLatin1(widget->metaObject()->className());
                widget->close();
            }
    });
    closer.start(50);
    QWebFrame *frame = page.page()->mainFrame();
    const QVariant confirmed = frame->evaluateJavaScript(QStringLiteral("confirm('<b>sure?</b>')"));
    const QVariant prompted = frame->evaluateJavaScript(QStringLiteral("prompt('password', 'guess')"));
    frame->evaluateJavaScript(QStringLiteral("alert('<img src=\"%1\">')").arg(m_picture));
    QCoreApplication::processEvents();
    closer.stop();
    QCOMPARE(opened, QStringList());
    QCOMPARE(confirmed, QVariant(false));
    QCOMPARE(prompted.toString(), QString());
    QVERIFY(!prompted.isNull());
    QCOMPARE(page.locationPage()->alerts(), QStringList{QStringLiteral("<img src=\"%1\">").arg(m_picture)});
}

QTEST_MAIN(TestLocationPageTexts)
#include "tst_locationpagetexts.moc"

// A small widget and web page program with a leak of its own in one place of the caller's choice, for
// tst_leakcheck: the leak check of the sanitizer run must report every block lost by our code, whatever
// library calls it (the platform plug-in delivers paint, resize and timer events; QtWebKit calls a page's
// overrides, its frames' slots and objects handed to its scripts).
//
//   leakprobe <where>   where: paint, resize, timer, page-override, frame-slot, script-call, or none (the
//                       same work without a leak of ours)
//
// It exits 0 once the chosen place has run (the leak check runs at exit), 2 if it never did.
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstring>

namespace {

QString g_where;
bool g_reached = false;
bool g_painted = false;
bool g_loaded = false;

// Where a place's block goes: a store that the compiler keeps, then forgotten, so that nothing holds
// the block when the process ends.
char *volatile g_lastBlock = nullptr;

// Loses one 4 KiB block if `place` is the chosen one, and ends the program once it has run.
void reached(const char *place)
{
    // The work without a leak ends once the widget has been drawn and the page has loaded.
    if (g_where == QLatin1String("none")) {
        g_reached = g_painted && g_loaded;
        if (g_reached)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return;
    }
    if (g_where != QLatin1String(place))
        return;
    if (!g_reached) {
        g_reached = true;
        g_lastBlock = new char[4096];
        std::memset(g_lastBlock, 0x5a, 4096);
        g_lastBlock = nullptr;
    }
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

class ProbeWidget : public QWidget
{
public:
    ProbeWidget() { startTimer(10); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), Qt::darkCyan);
        g_painted = true;
        reached("paint");
    }
    // The first resize event comes with show() itself; the one of a visible widget comes when the
    // platform window's new geometry comes back through the platform plug-in.
    void resizeEvent(QResizeEvent *) override
    {
        if (isVisible())
            reached("resize");
    }
    void timerEvent(QTimerEvent *) override { reached("timer"); }
};

class ProbePage : public QWebPage
{
    Q_OBJECT

public:
    using QWebPage::QWebPage;

protected:
    void javaScriptAlert(QWebFrame *, const QString &) override { reached("page-override"); }
};

// The object the page's script calls.
class ProbeBridge : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE void call() { reached("script-call"); }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: leakprobe paint|resize|timer|page-override|frame-slot|script-call|none\n");
        return 1;
    }
    g_where = QString::fromLatin1(argv[1]);

    ProbeWidget widget;
    widget.resize(200, 120);
    widget.show();
    // Resized as a window manager would: the platform window first.
    QTimer::singleShot(0, &widget, [&widget] { widget.windowHandle()->resize(320, 160); });

    // The page belongs to the widget, as a view's page does (QtWebKit then sets up its main frame in the
    // page's constructor).
    ProbePage page(&widget);
    ProbeBridge bridge;
    QWebFrame *frame = page.mainFrame();
    // The frame's slot loses its block when the window object is cleared for the second page, which
    // comes from the event loop rather than from inside the first page's setHtml.
    int clearings = 0;
    QObject::connect(frame, &QWebFrame::javaScriptWindowObjectCleared, frame, [frame, &bridge, &clearings] {
        if (++clearings > 1)
            reached("frame-slot");
        frame->addToJavaScriptWindowObject(QStringLiteral("probe"), &bridge);
    });
    QObject::connect(&page, &QWebPage::loadFinished, frame, [frame] {
        if (!g_loaded && g_where == QLatin1String("frame-slot"))
            frame->load(QUrl(QStringLiteral("data:text/html,<p>second</p>")));
        g_loaded = true;
        reached("load");
    });
    frame->setHtml(QStringLiteral("<html><body><p>probe</p><script>"
                                  "setTimeout(function () { alert('probe'); window.probe.call(); }, 0);"
                                  "</script></body></html>"));

    // A place that is never reached ends the program all the same.
    QTimer::singleShot(120000, &app, &QCoreApplication::quit);
    app.exec();
    return g_reached ? 0 : 2;
}

#include "leakprobe.moc"

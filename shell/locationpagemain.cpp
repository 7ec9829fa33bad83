// OrvLocationPage: the map page of the virtual-location dialog in a process of its own. QtWebKit runs a
// page's scripts in the thread of its window and never stops one that does not return, so the page
// lives here and the emulator's window stays free whatever the map script does; the dialog embeds this
// program's window and ends the program when it closes. The dialog starts it in a box (no network, no
// files of the user): whatever reaches the page comes through the dialog's door.
//
// Arguments: -map=<map script address> -point=<longitude>,<latitude> [-door=0] [-boxed].
// Standard output, one line each: "window <X window id>" once the page's window exists, "loaded 1" (or
// "loaded 0") when the page has loaded, "position <longitude> <latitude>" for each point the page hands
// over, "alert <text>" for an alert of the page (the dialog shows it; this program shows no window of
// its own: a flood of alerts is dropped, confirm() answers no and prompt() answers empty), "escape" when
// the user presses Escape in the page (the dialog leaves then, as it does for Escape in itself), "fetch
// ..." for each request of the page. Standard input brings the door's "answer ..." lines; with -door=0 no
// request is sent and the page reaches nothing. The program ends when its standard input closes. What
// the page stores (databases, local storage) goes into the working folder, which the dialog makes private
// to this program; no icon database is kept. -boxed: the program runs as a box's first program, whose
// parent (the box) watches the dialog.
#include "locationpage.h"
#include "locationpagelines.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <QWebSettings>

#include <cerrno>
#include <cstdio>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

void say(const QByteArray &bytes)
{
    // One write per line: the reader takes whole lines.
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

QString argument(const QStringList &arguments, const QString &name)
{
    const QString prefix = QLatin1Char('-') + name + QLatin1Char('=');
    for (const QString &argument : arguments)
        if (argument.startsWith(prefix))
            return argument.mid(prefix.size());
    return QString();
}

// Escape in the page belongs to the dialog around it, which is in another program.
class EscapeToDialog : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            say(LocationPageLines::escapeLine());
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    // Never outlives the program that shows its window.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A display reached over the network (such as "localhost:10.0" of a forwarded X connection) cannot
    // share memory with this program: the X server's segments come as descriptors, which no TCP
    // connection carries, and the first picture would wait for its reply for ever.
    if (!QRegularExpression(QStringLiteral("^(unix)?:\\d+(\\.\\d+)?$"))
             .match(qEnvironmentVariable("DISPLAY"))
             .hasMatch())
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // Outside a box, a parent that is gone already (the program was handed to init) means nobody shows
    // the page.
    if (!arguments.contains(QStringLiteral("-boxed")) && ::getppid() == 1)
        return 1;
    const QUrl mapScript(argument(arguments, QStringLiteral("map")));
    const QStringList point = argument(arguments, QStringLiteral("point")).split(QLatin1Char(','));
    const bool door = argument(arguments, QStringLiteral("door")) != QLatin1String("0");
    if (!mapScript.isValid() || point.size() != 2) {
        std::fprintf(stderr, "usage: OrvLocationPage -map=<address> -point=<lng>,<lat> [-door=0] [-boxed]\n");
        return 2;
    }

    const QString storage = QDir::currentPath();
    QWebSettings::setIconDatabasePath(QString());
    QWebSettings::setOfflineStoragePath(storage);
    QWebSettings::setOfflineWebApplicationCachePath(storage);
    QWebSettings::globalSettings()->setLocalStoragePath(storage);

    LocationPageView::Door sendToDoor;
    if (door)
        sendToDoor = [](const LocationPageLines::Fetch &fetch) { say(LocationPageLines::fetchLine(fetch)); };
    LocationPageView view(
        mapScript, point.at(0).toDouble(), point.at(1).toDouble(),
        [](double lng, double lat) { say(LocationPageLines::positionLine(lng, lat)); }, sendToDoor);
    QObject::connect(&view, &LocationPageView::pageReady, &view,
                     [](bool ok) { say(LocationPageLines::loadedLine(ok)); });
    // Alerts are the dialog's to show, inside itself: this program opens no window but the page's.
    QObject::connect(view.locationPage(), &GeolocationPage::alerted, &view,
                     [](const QString &text) { say(LocationPageLines::alertLine(text)); });

    EscapeToDialog escape;
    view.installEventFilter(&escape);

    // The door's answers come in on standard input; the dialog closing (or the emulator ending) closes it.
    LocationPageLines::Reader answers(LocationPageLines::kMaxAnswerLineBytes);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input, &answers, &view] {
        char buffer[65536];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                return;
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        for (const QByteArray &line : answers.feed(QByteArray(buffer, int(got)))) {
            LocationPageLines::Answer answer;
            if (LocationPageLines::readAnswer(line, &answer))
                view.answer(answer);
        }
    });

    // Shown out of sight until the dialog takes the window in.
    view.setWindowFlags(Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    view.setGeometry(-20000, -20000, 904, 465);
    view.show();
    say(LocationPageLines::windowLine(static_cast<quint64>(view.winId())));
    // Loaded from the event loop, so the window's id is out before any script of the page runs.
    QTimer::singleShot(0, &view, [&view] { view.load(); });
    return app.exec();
}

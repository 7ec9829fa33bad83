/*
 * Helpers for the shell tests: they wait for a modal dialog, read and clear the stored usage
 * events, and run the simulated guest. GuestProcess::start launches the guest in a temporary
 * directory on a free port, points the process-wide input connection at it, and waits until the
 * guest's log shows the connection note followed by a CONFIG line. lines() reads that log;
 * linesSentSince() sends a numbered marker and waits for it, so that every line sent before it has
 * arrived. The event helpers first wait for the global thread pool, where events are stored, and
 * openEventStore limits that pool to one thread so the events keep their order.
 */
#include "shellsupport.h"
#include "installtree.h"

#include "datareportdao.h"
#include "datareportengine.h"
#include "global.h"
#include "sqlitetool.h"
#include "testports.h"
#include "vinputconnection.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <algorithm>

namespace {

// Longest wait for each step of the guest's start and for a line to reach it.
constexpr int kGuestStartMs = 30000;

} // namespace

namespace ShellSupport {

void whenModal(const std::function<void(QWidget *)> &action)
{
    // The timer has no parent and deletes itself through deleteLater once it fires; until a modal
    // widget shows, it polls every 10 ms.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        QWidget *modal = QApplication::activeModalWidget();
        // A modal widget that exists but is not yet shown is skipped until the next tick.
        if (!modal || !modal->isVisible())
            return;
        // The timer is stopped before the action, so that a nested event loop inside the action
        // cannot run it again.
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}

QStringList storedEvents(const QString &pacedKey)
{
    // Writes still queued on the pool would otherwise be missing from the read.
    QThreadPool::globalInstance()->waitForDone();
    QStringList events;
    for (const DataReportRecord &record : DataReportEngine::instance()->dao().findAll()) {
        if (record.types == DataReportDao::kTypeEvent) {
            events << QString::number(record.event.eventkey());
            continue;
        }
        QString text = QString::number(record.eventEx.eventkey());
        for (const auto &entry : record.eventEx.eventmaps()) {
            const QString key = QString::fromStdString(entry.datakey());
            text += QLatin1Char(' ') + key + QLatin1Char('=') +
                    (!pacedKey.isEmpty() && key == pacedKey ? QStringLiteral("*")
                                                            : QString::fromStdString(entry.datavalue()));
        }
        events << text;
    }
    return events;
}

bool openEventStore()
{
    SQLiteTool::instance().connect();
    // If the database did not open, the pool and the table are left as they were.
    if (!SQLiteTool::instance().isOpen())
        return false;
    // One pool thread: the events are stored in the order they were reported.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    clearEvents();
    return true;
}

void clearEvents()
{
    // Waiting first keeps a write queued earlier from landing after the table has been emptied.
    QThreadPool::globalInstance()->waitForDone();
    DataReportEngine::instance()->dao().clearTable();
}

} // namespace ShellSupport

GuestProcess::~GuestProcess()
{
    // The guest is killed outright, with no request to stop, and the wait is bounded at 5 s.
    m_process.kill();
    m_process.waitForFinished(5000);
}

bool GuestProcess::start()
{
    // The temporary directory could not be created.
    if (!m_dir.isValid())
        return false;
    // A port of this test's own block (testports.h): no other test on the machine takes it meanwhile.
    const quint16 port = TestPorts::freePort();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORV_SIM_SCREEN_DIR"), m_dir.path() + QStringLiteral("/screens"));
    env.insert(QStringLiteral("ORV_GUEST_BOOT_MS"), QStringLiteral("0"));
    m_process.setProcessEnvironment(env);
    // The pictures directory is created before the guest is handed its path.
    QDir().mkpath(m_dir.path() + QStringLiteral("/pictures"));
    m_process.start(InstallTree::simBinDir() + QStringLiteral("/orv-guest"),
                    {QStringLiteral("--vinput-port"), QString::number(port), QStringLiteral("--dir"),
                     m_dir.path() + QStringLiteral("/guest"), QStringLiteral("--picture-share"),
                     m_dir.path() + QStringLiteral("/pictures"), QStringLiteral("--die-with-parent")});
    if (!m_process.waitForStarted(5000))
        return false;
    // Generous bounds: on a busy machine the guest's start alone can take seconds.
    if (!QTest::qWaitFor([&] { return QFile::exists(m_dir.path() + QStringLiteral("/guest/guest.pid")); },
                         kGuestStartMs))
        return false;
    // The port is set before init(), so that the connection started next uses this guest's port.
    Global::vinputPort = QString::number(port);
    VInputConnection::instance().init();
    if (!QTest::qWaitFor([] { return VInputConnection::instance().isConnected(); }, kGuestStartMs))
        return false;
    // The connection is up on this side; its note and CONFIG line reach the guest's log a little later.
    // (QStringList::indexOf takes whole lines that match.)
    // Until they are there, a count of the lines would change under the test.
    const bool opened = QTest::qWaitFor(
        [this] {
            const QStringList received = lines();
            const int note = received.indexOf(QRegularExpression(QStringLiteral("# connected from .*")));
            // The search for CONFIG starts after the note; indexOf gives -1 when nothing is found,
            // which fails "> note".
            return note >= 0 &&
                   received.indexOf(QRegularExpression(QStringLiteral("CONFIG:.*")), note + 1) > note;
        },
        kGuestStartMs);
    if (!opened)
        qWarning("the guest's opening lines did not come; it received: %s",
                 qPrintable(lines().join(QLatin1String(" | "))));
    return opened;
}

QStringList GuestProcess::linesSentSince(int from, bool *ok)
{
    // The counter is shared across calls and instances, so each marker text is distinct and an
    // earlier marker cannot end this wait.
    static int markers = 0;
    const QString marker = QStringLiteral("end of lines %1").arg(++markers);
    // contains() compares whole strings, so the expected line is trimmed to match the log's text.
    const QString markerLine = QString::fromLatin1(VInputConnection::inputTextLine(marker)).trimmed();
    VInputConnection::instance().sendInputText(marker);
    QStringList received;
    const bool arrived = QTest::qWaitFor(
        [&] {
            // The whole log is read again on each poll, and only lines from `from` on are kept.
            received = lines().mid(from);
            return received.contains(markerLine);
        },
        kGuestStartMs);
    if (ok)
        *ok = arrived;
    if (!arrived)
        return {};
    // Lines after the marker are dropped, then the "#" notes.
    received = received.mid(0, received.indexOf(markerLine));
    received.erase(std::remove_if(received.begin(), received.end(),
                                  [](const QString &line) { return line.startsWith(QLatin1Char('#')); }),
                   received.end());
    return received;
}

QStringList GuestProcess::lines() const
{
    QFile file(m_dir.path() + QStringLiteral("/guest/input.log"));
    QStringList lines;
    if (file.open(QIODevice::ReadOnly)) {
        // The text after the first space is kept, so "t1 CONFIG:a" gives "CONFIG:a"; lines without
        // a space, or starting with one, are dropped, as is the empty piece after the last
        // newline.
        for (const QByteArray &line : file.readAll().split('\n'))
            if (line.indexOf(' ') > 0)
                lines << QString::fromUtf8(line.mid(line.indexOf(' ') + 1));
    }
    return lines;
}

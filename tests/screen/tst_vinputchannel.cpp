// The input channel of this process against the simulated guest (sim/guest) on a loopback port: what
// the guest receives (every connection starts with CONFIG, refused shell commands never arrive), the
// shell replies and the screenshot answers kept apart, replies that arrive in pieces (cut at every
// offset, or byte by byte) taken whole, and the reconnect after a drop (at once, the lines typed
// meanwhile kept), while another program keeps taking the guest's connection (every key press arrives
// once, also when the connection is taken as soon as it is made), or while the port is closed, during
// which this process's event loop keeps running; a guest that closes every connection at once gets the
// pause between attempts.

#include "androidtouchwidget.h"
#include "global.h"
#include "installtree.h"
#include "programrun.h"
#include "testports.h"
#include "testrow.h"
#include "testwaits.h"
#include "vinputconnection.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>

namespace {

const QString kBroadcastPrefix = QStringLiteral(
    "SHELL_CMD:str-am broadcast -a com.corvel.ShareFileChangeBroadCastReceiver  --ei SET_ALL_FILE_KEY 1 --es "
    "ALL_FILE_PATH_KEY ");

// A port of this test's own block (testports.h): no other test on the machine takes it meanwhile.
quint16 freePort()
{
    return TestPorts::freePort();
}

// This process's TCP socket bound to the loopback port `port`; -1 when there is none.
int socketWithLocalPort(quint16 port)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        const int fd = name.toInt();
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == port)
            return fd;
    }
    return -1;
}

} // namespace

class TestVInputChannel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void linesArriveAfterConfig();
    void shellCommandWithLineEndIsNeverWritten();
    void screenshotAnswerAndShellReplyStayApart();
    void shellCommandsNeverHoldInput();
    void unaskedScreenshotAnswersAreIgnored();
    void touchLayerEdgeCases_data();
    void touchLayerEdgeCases();
    void shellRepliesInPiecesAreTakenWhole_data();
    void shellRepliesInPiecesAreTakenWhole();
    void reconnectsAtOnceAfterADropWithoutBlocking();
    void keyPressesArriveOnceWhileAnotherProgramKnocks_data();
    void keyPressesArriveOnceWhileAnotherProgramKnocks();
    void pressKeptWhenAnotherProgramTakesTheNewConnectionAtOnce();
    void lineUnreadWhenTheGuestResetsGoesAgain();
    void aGuestClosingEveryConnectionAtOnceGetsThePause();
    void keepsTryingWhileThePortIsClosed();
    void linesKeepTheirOrderWhileTheGuestFallsBehind();

private:
    // The lines the guest received, "# ..." notes included, without time stamps.
    QStringList guestLines() const;
    // Sends a location line behind what the channel has sent (it marks the end of what can still come)
    // and returns the key presses the guest got since line `before`, up to that mark; empty with a
    // warning when the mark never came.
    QStringList pressesBeforeMark(int before, double lng, double lat);
    void request(const QString &name, const QByteArray &content = QByteArray()) const;
    void setControl(const QByteArray &lines) const;
    // Sends the shell command and waits for its answer (the event loop runs meanwhile); "<none>" when
    // no answer came within `ms`.
    static QString shellReply(const QString &command, int ms = 40000);
    int connections() const { return guestLines().filter(QRegularExpression("^# connected")).size(); }
    // For a failure (printed as a warning: QtTest cuts a failure's own message short): the guest's
    // input log as it stands (time stamps, connections, lines) and its own output.
    QString guestReport();

    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_guest;
    quint16 m_port = 0;
};

void TestVInputChannel::initTestCase()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_port = freePort();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORV_SIM_SCREEN_DIR"), m_dir->path() + QStringLiteral("/screens"));
    env.insert(QStringLiteral("ORV_GUEST_BOOT_MS"), QStringLiteral("0"));
    m_guest.setProcessEnvironment(env);
    m_guest.setProcessChannelMode(QProcess::MergedChannels);
    QDir().mkpath(m_dir->path() + QStringLiteral("/pictures"));
    m_guest.start(InstallTree::simBinDir() + QStringLiteral("/orv-guest"),
                  {QStringLiteral("--vinput-port"), QString::number(m_port), QStringLiteral("--dir"),
                   m_dir->path() + QStringLiteral("/guest"), QStringLiteral("--picture-share"),
                   m_dir->path() + QStringLiteral("/pictures"), QStringLiteral("--die-with-parent")});
    QVERIFY(m_guest.waitForStarted(5000));
    QTRY_VERIFY(QFile::exists(m_dir->path() + QStringLiteral("/guest/guest.pid")));
    Global::vinputPort = QString::number(m_port);
    VInputConnection::instance().init();
    QTRY_VERIFY_WITH_TIMEOUT(VInputConnection::instance().isConnected(), 5000);
}

void TestVInputChannel::cleanupTestCase()
{
    m_guest.terminate();
    if (!m_guest.waitForFinished(5000))
        m_guest.kill();
}

QStringList TestVInputChannel::guestLines() const
{
    QFile file(m_dir->path() + QStringLiteral("/guest/input.log"));
    QStringList lines;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n'))
            if (line.indexOf(' ') > 0)
                lines << QString::fromUtf8(line.mid(line.indexOf(' ') + 1));
    }
    return lines;
}

QStringList TestVInputChannel::pressesBeforeMark(int before, double lng, double lat)
{
    VInputConnection::instance().sendGps(lng, lat);
    const QString marker = QStringLiteral("GPS:str-%1|%2").arg(lng).arg(lat);
    if (!waitUntil([&] { return guestLines().mid(before).contains(marker); }, 10000)) {
        qWarning().noquote() << "the mark " + marker + " never came\n" + guestReport();
        return {};
    }
    const QStringList received = guestLines().mid(before);
    return received.mid(0, received.indexOf(marker)).filter(QRegularExpression(QStringLiteral("^KBDPR:")));
}

QString TestVInputChannel::guestReport()
{
    QFile log(m_dir->path() + QStringLiteral("/guest/input.log"));
    const QString lines = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    return QStringLiteral("--- the guest's input log ---\n") + lastPart(lines, 6000) +
           QStringLiteral("--- the guest's output ---\n") +
           lastPart(QString::fromUtf8(m_guest.readAll()), 3000);
}

void TestVInputChannel::request(const QString &name, const QByteArray &content) const
{
    // Written whole under another name first: the guest polls for the request and would otherwise read
    // it before its content is there ("refuse" then falls back to its default of 3 s).
    const QString path = m_dir->path() + QStringLiteral("/guest/") + name;
    QFile file(path + QStringLiteral(".part"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), qint64(content.size()));
    file.close();
    QVERIFY(QFile::rename(file.fileName(), path));
}

void TestVInputChannel::setControl(const QByteArray &lines) const
{
    const QString path = m_dir->path() + QStringLiteral("/guest/control");
    QFile::remove(path);
    if (lines.isEmpty())
        return;
    QFile control(path + QStringLiteral(".tmp"));
    QVERIFY(control.open(QIODevice::WriteOnly));
    control.write(lines);
    control.close();
    QVERIFY(QFile::rename(path + QStringLiteral(".tmp"), path));
}

QString TestVInputChannel::shellReply(const QString &command, int ms)
{
    auto reply = std::make_shared<QString>(QStringLiteral("<none>"));
    VInputConnection::instance().sendShellCmd(command, [reply](const QString &text) { *reply = text; });
    QElapsedTimer timer;
    timer.start();
    while (*reply == QLatin1String("<none>") && timer.elapsed() < ms)
        QTest::qWait(5);
    return *reply;
}

void TestVInputChannel::linesArriveAfterConfig()
{
    VInputConnection &vinput = VInputConnection::instance();
    vinput.SendMouseOrKeyEvent(VInputTouchDown, 10, 20);
    vinput.SendMouseOrKeyEvent(VInputNone, 1, 2);
    vinput.sendMulti(2, {});
    vinput.sendMulti(3, {QPoint(1, 1)});
    vinput.sendInputText(QStringLiteral("abc"));
    vinput.sendShake();
    vinput.SendMouseOrKeyEvent(VInputTouchUp, 10, 20);
    const QStringList expected{QStringLiteral("# connected from %1").arg(QCoreApplication::applicationPid()),
                               "CONFIG:720:1280",
                               "MSBPR:10:20",
                               "MULTI:0:2",
                               "INPUTTEXT:str-PEc+YWJjPFA+",
                               "SHAKE",
                               "MSBRL:10:20"};
    QTRY_COMPARE_WITH_TIMEOUT(guestLines(), expected, 5000);
    // The guest keeps the typed text beside the raw line.
    QFile text(m_dir->path() + QStringLiteral("/guest/text.log"));
    QVERIFY(text.open(QIODevice::ReadOnly));
    QVERIFY(text.readAll().endsWith(" abc\n"));
}

void TestVInputChannel::shellCommandWithLineEndIsNeverWritten()
{
    VInputConnection &vinput = VInputConnection::instance();
    Q_UNUSED(vinput)
    QCOMPARE(shellReply(QStringLiteral("getprop dev.bootcomplete\nreboot")), QString());
    QCOMPARE(shellReply(QStringLiteral("getprop dev.bootcomplete\rreboot")), QString());
    QCOMPARE(shellReply(QStringLiteral("getprop dev.bootcomplete")), QStringLiteral("1\n"));
    const QStringList shell = guestLines().filter(QRegularExpression("^SHELL_CMD"));
    QCOMPARE(shell, QStringList{"SHELL_CMD:str-getprop dev.bootcomplete"});
    QVERIFY(guestLines().filter(QStringLiteral("reboot")).isEmpty());
}

void TestVInputChannel::screenshotAnswerAndShellReplyStayApart()
{
    VInputConnection &vinput = VInputConnection::instance();
    QSignalSpy names(&vinput, &VInputConnection::ScreenCapNotify);
    // The two requests go out back to back: the answer to the screenshot and the shell reply must not
    // be taken for each other.
    for (int round = 0; round < 5; ++round) {
        vinput.requestScreenCap();
        QCOMPARE(shellReply(QStringLiteral("getprop dev.bootcomplete")), QStringLiteral("1\n"));
    }
    QTRY_COMPARE(names.size(), 5);
    for (const QList<QVariant> &name : names) {
        QVERIFY2(QRegularExpression(QStringLiteral("^Screenshot_\\d{8}-\\d{6}_\\d+\\.png$"))
                     .match(name.at(0).toString())
                     .hasMatch(),
                 qPrintable(name.at(0).toString()));
        // The guest wrote the picture into its picture share before it answered.
        QVERIFY(QFile::exists(m_dir->path() + QStringLiteral("/pictures/") + name.at(0).toString()));
    }
    // An answer the guest sends on its own (a test's request), with no screenshot asked for, is no
    // notice: the guest cannot make the window offer a file of its choosing.
    setControl("reply_delay_ms=400\n");
    QTimer::singleShot(100, this, [this] { request(QStringLiteral("screencap")); });
    QVERIFY(shellReply(QStringLiteral("ps | grep com.corvel.pavixtop")).contains("com.corvel.pavixtop"));
    QTRY_VERIFY(QFile::exists(m_dir->path() + QStringLiteral("/pictures/Screenshot_requested.png")));
    QTest::qWait(300);
    QCOMPARE(names.size(), 5);
    setControl(QByteArray());
}

void TestVInputChannel::shellCommandsNeverHoldInput()
{
    // A guest that holds its answers back: three new pictures and a boot poll are queued, and a key
    // typed meanwhile reaches the guest at once, behind the first command only.
    VInputConnection &vinput = VInputConnection::instance();
    setControl("reply_delay_ms=1500\n");
    const int before = guestLines().size();
    QElapsedTimer clock;
    clock.start();
    vinput.onCopySuccessful(QStringLiteral("a.png"));
    vinput.onCopySuccessful(QStringLiteral("b.png"));
    vinput.onCopySuccessful(QStringLiteral("c.png"));
    QString boot = QStringLiteral("<none>");
    vinput.sendShellCmd(QStringLiteral("getprop dev.bootcomplete"), [&boot](const QString &r) { boot = r; });
    vinput.SendMouseOrKeyEvent(VInputKeyPress, 25);
    const qint64 queuedIn = clock.elapsed();
    QTRY_VERIFY_WITH_TIMEOUT(guestLines().mid(before).contains(QStringLiteral("KBDPR:25:1")), 5000);
    const qint64 keyIn = clock.elapsed();
    QCOMPARE(boot, QStringLiteral("<none>"));
    qInfo("queued in %lld ms, key at the guest after %lld ms", queuedIn, keyIn);
    // The burst of announcements is merged into the one under way and one with the latest name.
    QTRY_COMPARE_WITH_TIMEOUT(boot, QStringLiteral("1\n"), 30000);
    const QStringList lines = guestLines().mid(before);
    const QString broadcast = kBroadcastPrefix;
    QCOMPARE(lines, (QStringList{broadcast + QStringLiteral("\"a.png\""), QStringLiteral("KBDPR:25:1"),
                                 broadcast + QStringLiteral("\"c.png\""),
                                 QStringLiteral("SHELL_CMD:str-getprop dev.bootcomplete")}));
    QCOMPARE(vinput.shellCommandsPending(), 0);
    setControl(QByteArray());
}

void TestVInputChannel::unaskedScreenshotAnswersAreIgnored()
{
    // Screenshot answers nobody asked for, each far beyond a file name's length, and a name of
    // 300 bytes to a real request: no notice, and the channel still answers.
    VInputConnection &vinput = VInputConnection::instance();
    QSignalSpy names(&vinput, &VInputConnection::ScreenCapNotify);
    QCOMPARE(VInputConnection::screenCapName("SCREENCAP:/sdcard/" + QByteArray(300, 'n') + ".png"),
             QString());
    QCOMPARE(VInputConnection::screenCapName("SCREENCAP:/sdcard/" + QByteArray(251, 'n') + ".png"),
             QString(251, QLatin1Char('n')) + QStringLiteral(".png"));
    for (int i = 0; i < 20; ++i) {
        request(QStringLiteral("screencap"));
        QTRY_VERIFY(!QFile::exists(m_dir->path() + QStringLiteral("/guest/screencap")));
    }
    // The answers are unframed: a reply read together with the last of them is still the reply.
    QCOMPARE(shellReply(QStringLiteral("getprop dev.bootcomplete")), QStringLiteral("1\n"));
    QCOMPARE(names.size(), 0);
}

void TestVInputChannel::touchLayerEdgeCases_data()
{
    // Events given to the layer in this process (the real X input is tst_touchinput's): a landscape
    // layer of 1280 x 720 turned by 90 at half scale, so (x, y) is the guest point (2 (720 - y), 2 x).
    QTest::addColumn<QString>("event"); // "wheel <x> <y> <delta> <modifiers>", "click <x> <y>", "key ..."
    QTest::addColumn<QStringList>("expected");
    QStringList capped{"MSBPR:794:154", "MULTI:2:0:794:154:886:246"};
    for (int i = 1; i <= 42; ++i)
        capped << QStringLiteral("MULTI:2:2:%1:%2:%3:%4").arg(794 + i).arg(154 + i).arg(886 - i).arg(246 - i);
    capped << "MULTI:1:2:844:204"
           << "MULTI:0:2"
           << "MULTI:0:2"
           << "MULTI:0:2"
           << "MSBRL:844:204";
    QTest::newRow("ctrl, delta -1200: 42 steps, 4 apart") << "wheel 100 300 -1200 ctrl" << capped;
    QTest::newRow("ctrl, delta below a notch: down and up")
        << "wheel 100 300 60 ctrl" << QStringList{"MSBPR:800:160",     "MULTI:2:0:800:160:880:240",
                                                  "MULTI:1:2:880:240", "MULTI:0:2",
                                                  "MULTI:0:2",         "MULTI:0:2",
                                                  "MSBRL:880:240"};
    QTest::newRow("shift: a plain wheel") << "wheel 100 300 120 shift" << QStringList{"WHEEL:840:200:1:120"};
    QTest::newRow("ctrl and shift: a plain wheel")
        << "wheel 100 300 -240 ctrlshift" << QStringList{"WHEEL:840:200:-1:240"};
    QTest::newRow("click turned and scaled")
        << "click 100 200"
        << QStringList{"MSBPR:1040:200", "MULTI:0:2", "MULTI:0:2", "MULTI:0:2", "MSBRL:1040:200"};
    QTest::newRow("auto-repeat sends nothing") << "key A press, A press repeat, A press repeat, A release"
                                               << QStringList{"KBDPR:30:1", "KBDRL:30:0"};
}

void TestVInputChannel::touchLayerEdgeCases()
{
    QFETCH(QString, event);
    QFETCH(QStringList, expected);
    AndroidTouchWidget layer;
    layer.resize(1280, 720);
    layer.setRotation(90);
    layer.setScale(0.5);
    const int before = guestLines().size();
    const QStringList f = event.split(QLatin1Char(' '));
    if (f.at(0) == QLatin1String("wheel")) {
        Qt::KeyboardModifiers modifiers;
        if (f.at(4).contains(QLatin1String("ctrl")))
            modifiers |= Qt::ControlModifier;
        if (f.at(4).contains(QLatin1String("shift")))
            modifiers |= Qt::ShiftModifier;
        const QPointF at(f.at(1).toInt(), f.at(2).toInt());
        QWheelEvent wheel(at, QPointF(layer.mapToGlobal(at.toPoint())), QPoint(), QPoint(0, f.at(3).toInt()),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&layer, &wheel);
    } else if (f.at(0) == QLatin1String("click")) {
        QTest::mouseClick(&layer, Qt::LeftButton, Qt::NoModifier, QPoint(f.at(1).toInt(), f.at(2).toInt()));
    } else {
        // Keys reach the layer through its hidden line edit; the scan code is the Linux code here.
        for (const QString &step : event.mid(4).split(QStringLiteral(", "))) {
            const bool press = step.contains(QLatin1String("press"));
            QKeyEvent key(press ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 30, 0, 0,
                          QStringLiteral("a"), step.contains(QLatin1String("repeat")));
            QCoreApplication::sendEvent(layer.inputEdit(), &key);
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(guestLines().mid(before), expected, 5000);
    QTest::qWait(100);
    QCOMPARE(guestLines().mid(before), expected);
}

void TestVInputChannel::shellRepliesInPiecesAreTakenWhole_data()
{
    // The boot poll's replies, as the guest writes them, cut at every offset (the second piece 30 ms
    // after the first), and sent one byte at a time.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QByteArray>("control");
    const QList<QPair<QString, QString>> replies{
        {QStringLiteral("getprop dev.bootcomplete"), QStringLiteral("1\n")},
        {QStringLiteral("ps | grep com.corvel.pavixtop"),
         QStringLiteral("u0_a17    1234  97    523540 40112 ffffffff b7700e2a S com.corvel.pavixtop\n")}};
    for (const auto &reply : replies) {
        const QString name = reply.first.section(QLatin1Char(' '), 0, 0);
        for (int at = 1; at < reply.second.toUtf8().size(); ++at)
            QTest::addRow("%s split at %d", qPrintable(name), at)
                << reply.first << reply.second
                << QByteArray("reply_split_at=" + QByteArray::number(at) + "\n");
        QTest::addRow("%s byte by byte", qPrintable(name))
            << reply.first << reply.second << QByteArray("reply_bytewise=1\nreply_piece_gap_ms=5\n");
    }
}

void TestVInputChannel::shellRepliesInPiecesAreTakenWhole()
{
    QFETCH(QString, command);
    QFETCH(QString, reply);
    QFETCH(QByteArray, control);
    setControl(control);
    QCOMPARE(shellReply(command), reply);
    // Nothing of the reply is left over to be taken for the next one.
    setControl(QByteArray());
    QCOMPARE(shellReply(QStringLiteral("getprop dev.bootcomplete")), QStringLiteral("1\n"));
}

void TestVInputChannel::reconnectsAtOnceAfterADropWithoutBlocking()
{
    VInputConnection &vinput = VInputConnection::instance();
    QSignalSpy configs(&vinput, &VInputConnection::configSent);
    QSignalSpy failures(&vinput, &VInputConnection::socketError);
    const int before = connections();
    // The event loop's ticks every 20 ms go on while the channel connects again.
    int ticks = 0;
    qint64 longestGap = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] {
        if (sinceTick.isValid())
            longestGap = qMax(longestGap, sinceTick.elapsed());
        sinceTick.start();
        ++ticks;
    });
    ticker.start(20);
    QElapsedTimer timer;
    timer.start();
    request(QStringLiteral("drop"));
    QTRY_VERIFY_WITH_TIMEOUT(!failures.isEmpty(), 3000);
    const qint64 droppedAt = timer.elapsed();
    // A key typed while the connection is made again reaches the guest behind the new CONFIG line.
    vinput.SendMouseOrKeyEvent(VInputKeyPress, 99);
    QTRY_VERIFY_WITH_TIMEOUT(configs.size() == 1, 5000);
    const qint64 back = timer.elapsed() - droppedAt;
    QTest::qWait(200);
    ticker.stop();
    // At once, not after the 2 s pause of a connection that fails again.
    QVERIFY2(back < 1800, qPrintable(QString::number(back)));
    QVERIFY2(longestGap < 500, qPrintable(QString::number(longestGap)));
    QVERIFY(ticks > 5);
    QTRY_COMPARE(connections(), before + 1);
    const QStringList lines = guestLines();
    const int at = lines.lastIndexOf(QRegularExpression("^# connected.*"));
    QCOMPARE(lines.mid(at + 1), (QStringList{"CONFIG:720:1280", "KBDPR:99:1"}));
}

void TestVInputChannel::keyPressesArriveOnceWhileAnotherProgramKnocks_data()
{
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("typingMs");
    QTest::addColumn<int>("knockMs");
    QTest::newRow("ten presses 170 ms apart, a knock every 300 ms") << 10 << 170 << 300;
    QTest::newRow("forty presses 15 ms apart, a knock every 150 ms") << 40 << 15 << 150;
}

void TestVInputChannel::keyPressesArriveOnceWhileAnotherProgramKnocks()
{
    // Another local program connects to the guest's input port again and again, and the guest takes
    // each newer connection in place of the older: every key press typed meanwhile arrives, once, in
    // order.
    QFETCH(int, presses);
    QFETCH(int, typingMs);
    QFETCH(int, knockMs);
    VInputConnection &vinput = VInputConnection::instance();
    QTRY_VERIFY_WITH_TIMEOUT(vinput.isConnected(), 5000);
    const int before = guestLines().size();
    std::vector<std::unique_ptr<QTcpSocket>> knocks;
    QTimer knocker;
    connect(&knocker, &QTimer::timeout, this, [&] {
        knocks.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket *knock = knocks.back().get();
        // Each knock says so, and the guest notes it once it has taken the connection in.
        connect(knock, &QTcpSocket::connected, knock, [knock] { knock->write("KNOCK\n"); });
        knock->connectToHost(QHostAddress::LocalHost, m_port);
    });
    knocker.start(knockMs);
    int typed = 0;
    QTimer typist;
    connect(&typist, &QTimer::timeout, this, [&] {
        if (typed < presses)
            vinput.SendMouseOrKeyEvent(VInputKeyPress, 2 + typed++);
    });
    typist.start(typingMs);
    QTRY_VERIFY_WITH_TIMEOUT(typed == presses, 20000);
    typist.stop();
    knocker.stop();
    // Every knock has been taken in by the guest, so none replaces the channel's connection from here on.
    QTRY_COMPARE_WITH_TIMEOUT(guestLines().mid(before).count(QStringLiteral("KNOCK")), int(knocks.size()),
                              10000);
    // Once the channel stands again, a line behind the presses marks the end of what can still come.
    QTRY_VERIFY_WITH_TIMEOUT(vinput.isConnected() && vinput.linesWaiting() == 0, 5000);
    const QStringList got = pressesBeforeMark(before, 1.5, 2.5);
    QStringList expected;
    for (int i = 0; i < presses; ++i)
        expected << QStringLiteral("KBDPR:%1:1").arg(2 + i);
    if (got != expected)
        qWarning().noquote() << guestReport();
    QVERIFY2(got == expected, qPrintable(QStringLiteral("%1 of %2 presses: ").arg(got.size()).arg(presses) +
                                         got.join(QLatin1Char(' '))));
    // The knocking did take the guest's connection from the channel, more than once.
    const QStringList received = guestLines().mid(before);
    QVERIFY2(received.filter(QStringLiteral("CONFIG:720:1280")).size() >= 2,
             qPrintable(received.join(QLatin1Char('|'))));
    knocks.clear();
    QTRY_VERIFY_WITH_TIMEOUT(vinput.isConnected(), 5000);
}

void TestVInputChannel::lineUnreadWhenTheGuestResetsGoesAgain()
{
    // The guest has not read the last press when it lets the connection go (it took another one after
    // its last read): its close resets the connection, and that press arrives on the next connection,
    // before the one typed after the reset; the presses it did read arrive once.
    VInputConnection &vinput = VInputConnection::instance();
    QTRY_VERIFY_WITH_TIMEOUT(vinput.isConnected(), 5000);
    // A connection that has stood a while, so its end is no quick close (a run of those pauses).
    QTest::qWait(VInputConnection::kQuickReconnectGapMs * 2);
    const int before = guestLines().size();
    vinput.SendMouseOrKeyEvent(VInputKeyPress, 71);
    QTRY_VERIFY_WITH_TIMEOUT(guestLines().mid(before).contains(QStringLiteral("KBDPR:71:1")), 5000);
    request(QStringLiteral("deaf"));
    QTRY_VERIFY_WITH_TIMEOUT(guestLines().mid(before).contains(QStringLiteral("# deaf")), 5000);
    vinput.SendMouseOrKeyEvent(VInputKeyPress, 72);
    QVERIFY(vinput.isConnected());
    const int connected = connections();
    request(QStringLiteral("drop"));
    QTRY_VERIFY_WITH_TIMEOUT(guestLines().mid(before).contains(QStringLiteral("# dropped")), 5000);
    vinput.SendMouseOrKeyEvent(VInputKeyPress, 73);
    QTRY_VERIFY_WITH_TIMEOUT(connections() > connected && vinput.isConnected() && vinput.linesWaiting() == 0,
                             10000);
    const QStringList got = pressesBeforeMark(before, 7.5, 8.5);
    if (got != QStringList({"KBDPR:71:1", "KBDPR:72:1", "KBDPR:73:1"}))
        qWarning().noquote() << guestReport();
    QCOMPARE(got, QStringList({"KBDPR:71:1", "KBDPR:72:1", "KBDPR:73:1"}));
}

void TestVInputChannel::pressKeptWhenAnotherProgramTakesTheNewConnectionAtOnce()
{
    // Three times in a row another program takes the guest's connection as soon as the channel has made
    // it again (on a busy machine the next knock may come that soon after the channel's reconnect), and
    // a key is pressed as soon as the channel has noticed: each press waits for the next connection and
    // arrives, once, in order.
    VInputConnection &vinput = VInputConnection::instance();
    QTRY_VERIFY_WITH_TIMEOUT(vinput.isConnected(), 5000);
    QSignalSpy configs(&vinput, &VInputConnection::configSent);
    QSignalSpy failures(&vinput, &VInputConnection::socketError);
    const int before = guestLines().size();
    std::vector<std::unique_ptr<QTcpSocket>> knocks;
    request(QStringLiteral("drop"));
    for (int round = 0; round < 3; ++round) {
        QTRY_VERIFY_WITH_TIMEOUT(configs.size() == round + 1, 10000);
        const int failed = failures.size();
        knocks.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket *knock = knocks.back().get();
        connect(knock, &QTcpSocket::connected, knock, [knock] { knock->write("KNOCK\n"); });
        knock->connectToHost(QHostAddress::LocalHost, m_port);
        QTRY_VERIFY_WITH_TIMEOUT(failures.size() > failed, 5000);
        vinput.SendMouseOrKeyEvent(VInputKeyPress, 60 + round);
    }
    QTRY_COMPARE_WITH_TIMEOUT(guestLines().mid(before).count(QStringLiteral("KNOCK")), 3, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(vinput.isConnected() && vinput.linesWaiting() == 0, 5000);
    const QStringList got = pressesBeforeMark(before, 3.5, 4.5);
    const QStringList expected{"KBDPR:60:1", "KBDPR:61:1", "KBDPR:62:1"};
    if (got != expected)
        qWarning().noquote() << guestReport();
    QVERIFY2(got == expected, qPrintable(got.join(QLatin1Char(' '))));
    knocks.clear();
}

void TestVInputChannel::aGuestClosingEveryConnectionAtOnceGetsThePause()
{
    // A guest that closes every connection as soon as it is made is not asked again and again: after a
    // few connections in a row the channel waits its pause before the next.
    VInputConnection &vinput = VInputConnection::instance();
    QTcpServer closer;
    QVERIFY(closer.listen(QHostAddress::LocalHost, freePort()));
    QList<qint64> acceptedAt;
    QElapsedTimer clock;
    clock.start();
    connect(&closer, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *socket = closer.nextPendingConnection()) {
            acceptedAt << clock.elapsed();
            socket->abort();
            socket->deleteLater();
        }
    });
    const QString guestPort = Global::vinputPort;
    Global::vinputPort = QString::number(closer.serverPort());
    request(QStringLiteral("drop"));
    // Within a few runs of quick closes (a run ends early when the machine is so busy that the channel
    // notices a close only after the quick time), one connection waited the pause (less the 5 % a coarse
    // timer may fire early) after the one before.
    const int enough = 3 * (VInputConnection::kMaxQuickCloses + 1);
    const auto longestGap = [&] {
        qint64 longest = 0;
        for (int i = 1; i < acceptedAt.size(); ++i)
            longest = qMax(longest, acceptedAt.at(i) - acceptedAt.at(i - 1));
        return longest;
    };
    const qint64 pause = VInputConnection::kReconnectMs * 95 / 100;
    QTRY_VERIFY_WITH_TIMEOUT(acceptedAt.size() >= enough || longestGap() >= pause, 20000);
    QStringList times;
    for (qint64 at : qAsConst(acceptedAt))
        times << QString::number(at);
    QVERIFY2(longestGap() >= pause,
             qPrintable(QStringLiteral("connections at ") + times.join(QLatin1Char(' '))));

    // Back to the guest: connected to it (not to the closer, whose connection ends a moment later).
    const int before = connections();
    Global::vinputPort = guestPort;
    closer.close();
    QTRY_VERIFY_WITH_TIMEOUT(connections() > before && vinput.isConnected(), 20000);
}

void TestVInputChannel::keepsTryingWhileThePortIsClosed()
{
    VInputConnection &vinput = VInputConnection::instance();
    QSignalSpy configs(&vinput, &VInputConnection::configSent);
    const int before = connections();
    // The port stays closed for 5 s from when the guest reads the request: the attempts at 2 s and 4 s
    // are refused, a later one lands (not before the 5 s, less the 5 % a coarse timer may fire early,
    // however late the machine runs).
    QElapsedTimer timer;
    timer.start();
    request(QStringLiteral("refuse"), "5000");
    request(QStringLiteral("drop"));
    QTRY_VERIFY_WITH_TIMEOUT(!vinput.isConnected(), 3000);
    // Lines asked for meanwhile are dropped, and a shell command answers empty at once.
    vinput.sendShake();
    QCOMPARE(shellReply(QStringLiteral("getprop dev.bootcomplete"), 5000), QString());
    QTRY_VERIFY_WITH_TIMEOUT(configs.size() == 1, 20000);
    QVERIFY2(timer.elapsed() >= 4750, qPrintable(QString::number(timer.elapsed())));
    QTRY_COMPARE(connections(), before + 1);
    // The first line on the new connection is the configuration (the guest logs it a moment after it
    // logs the connection).
    const auto firstLineOnTheLast = [this] {
        const QStringList lines = guestLines();
        return lines.value(lines.lastIndexOf(QRegularExpression("^# connected.*")) + 1);
    };
    QTRY_COMPARE_WITH_TIMEOUT(firstLineOnTheLast(), QStringLiteral("CONFIG:720:1280"), 10000);
    QCOMPARE(guestLines().filter(QStringLiteral("SHAKE")).size(), 1);
}

void TestVInputChannel::linesKeepTheirOrderWhileTheGuestFallsBehind()
{
    // A guest that stops reading for a while: the kernel's buffers fill, the lines after that wait in
    // this process, and once the guest reads again it gets every line once, whole and in order.
    VInputConnection &vinput = VInputConnection::instance();
    QTcpServer slowGuest;
    // Small kernel buffers on the guest's side, so that they fill within a few thousand lines.
    const int smallBuffer = 4096;
    QVERIFY(slowGuest.listen(QHostAddress::LocalHost, freePort()));
    QVERIFY(::setsockopt(int(slowGuest.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &smallBuffer,
                         sizeof smallBuffer) == 0);
    const QString guestPort = Global::vinputPort;
    Global::vinputPort = QString::number(slowGuest.serverPort());
    QSignalSpy configs(&vinput, &VInputConnection::configSent);
    request(QStringLiteral("drop"));
    QTRY_VERIFY_WITH_TIMEOUT(slowGuest.hasPendingConnections(), 20000);
    std::unique_ptr<QTcpSocket> peer(slowGuest.nextPendingConnection());
    QTRY_VERIFY_WITH_TIMEOUT(configs.size() == 1, 20000);
    // And on this process's side: the kernel takes part of a line, then none, well before the end.
    const int channel = socketWithLocalPort(peer->peerPort());
    QVERIFY(channel >= 0);
    QVERIFY(::setsockopt(channel, SOL_SOCKET, SO_SNDBUF, &smallBuffer, sizeof smallBuffer) == 0);

    // Nothing is read while the lines are written: far more than the kernel holds.
    const int kLines = 200000;
    for (int i = 0; i < kLines; ++i)
        vinput.SendMouseOrKeyEvent(VInputTouchDown, i % 1000, i / 1000);
    QByteArray received;
    int newlines = 0;
    QElapsedTimer sinceLastLine;
    sinceLastLine.start();
    // Read as the guest does once it reads again, with this process's event loop (which sends the
    // waiting lines) run between reads. The bound is on a pause in the stream, not on its whole time,
    // which on a machine busy with other work is many times what it is on an idle one.
    while (newlines < kLines + 1 && sinceLastLine.elapsed() < TestWaits::ms(30000)) {
        if (peer->waitForReadyRead(1)) {
            const QByteArray more = peer->readAll();
            const int found = int(more.count('\n'));
            if (found > 0)
                sinceLastLine.restart();
            newlines += found;
            received += more;
        }
        QCoreApplication::processEvents();
    }
    const QList<QByteArray> lines = received.split('\n');
    QCOMPARE(lines.size(), kLines + 2); // CONFIG, the lines, and the empty piece after the last '\n'
    QCOMPARE(lines.first(), QByteArray("CONFIG:720:1280"));
    for (int i = 0; i < kLines; ++i) {
        const QByteArray expected =
            "MSBPR:" + QByteArray::number(i % 1000) + ':' + QByteArray::number(i / 1000);
        if (lines.at(i + 1) != expected)
            QFAIL(qPrintable(
                QStringLiteral("line %1 is \"%2\", not \"%3\"")
                    .arg(i + 1)
                    .arg(QString::fromLatin1(lines.at(i + 1).left(80)), QString::fromLatin1(expected))));
    }
    QVERIFY(lines.last().isEmpty());

    // Back to the guest.
    Global::vinputPort = guestPort;
    const int before = connections();
    peer->abort();
    QTRY_COMPARE_WITH_TIMEOUT(connections(), before + 1, 20000);
}

QTEST_MAIN(TestVInputChannel)
#include "tst_vinputchannel.moc"

#include "vinputconnection.h"

#include "global.h"
#include "guestfiles.h"
#include "guestportguard.h"
#include "logtags.h"
#include "settingmodel.h"
#include "tcpstate.h"

#include <QDebug>
#include <QTcpSocket>
#include <QTimer>

VInputConnection &VInputConnection::instance()
{
    static VInputConnection *connection = new VInputConnection(); // lives until the process ends
    return *connection;
}

VInputConnection::VInputConnection(QObject *parent) : QObject(parent)
{
    m_shellTimer.setSingleShot(true);
    connect(&m_shellTimer, &QTimer::timeout, this, &VInputConnection::onShellTimeout);
    m_quietTimer.setSingleShot(true);
    connect(&m_quietTimer, &QTimer::timeout, this, &VInputConnection::onQuietTime);
}

void VInputConnection::init()
{
    qDebug() << ORV_LOG_VINPUT "init";
    if (m_initialised)
        return;
    m_initialised = true;
    connect(this, &VInputConnection::socketError, this, &VInputConnection::onSocketError,
            Qt::QueuedConnection);
    connectSocket();
}

void VInputConnection::connectSocket()
{
    m_connected = false;
    m_lastConfirmed.clear();
    TcpState::letGo(m_heldConnection);
    m_heldConnection = -1;
    m_screenCapsAwaited = 0;
    failShellCommands();
    m_answers.clear();
    m_quietTimer.stop();
    m_sinceAttempt.start();
    m_socket = new QTcpSocket(this);
    QTcpSocket *socket = m_socket;
    // A guest that floods the channel costs no more memory than one read.
    socket->setReadBufferSize(kReadBufferBytes);
    // Lines go out as soon as they are written: no coalescing delay on the guest's side of the wire.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        if (socket != m_socket)
            return;
        // Not a byte to a program that took the port before the machine: the guard moves the rule and
        // the reconnect goes to the new port.
        if (GuestPortGuard::instance().refuses(QStringLiteral("vinput"), socket->peerPort())) {
            emit socketError();
            return;
        }
        m_connected = true;
        m_stood = true;
        TcpState::letGo(m_heldConnection);
        m_heldConnection = TcpState::holdConnection(socket->socketDescriptor());
        qInfo() << ORV_LOG_VINPUT "vinput connect ok";
        const SettingResolutionData *resolution = SettingModel::instance()->resolution();
        if (writeLine(configLine(resolution->width(), resolution->height()))) {
            sendWaitingLines();
            emit configSent();
        }
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (socket != m_socket)
            return;
        qInfo() << ORV_LOG_VINPUT "vinput disconnected";
        takeBackUnreadLine();
        m_connected = false;
        failShellCommands();
        // A closed connection is a failure too: connect again.
        emit socketError();
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        if (socket != m_socket)
            return;
        takeBackUnreadLine();
        m_connected = false;
        failShellCommands();
        qCritical() << ORV_LOG_VINPUT "vinput connect error " << error;
        emit socketError();
    });
    connect(socket, &QTcpSocket::readyRead, this, &VInputConnection::onReadyRead);
    socket->connectToHost(QLatin1String(kHost), static_cast<quint16>(Global::vinputPort.toInt()));
}

void VInputConnection::onSocketError()
{
    if (appQuittingFlag || m_reconnectPending)
        return;
    qDebug() << " vinput  :  socket error ";
    if (m_socket) {
        QTcpSocket *old = m_socket;
        m_socket = nullptr;
        old->disconnect(this);
        old->abort();
        old->deleteLater();
    }
    TcpState::letGo(m_heldConnection);
    m_heldConnection = -1;
    // Another local program that connects to the guest's port takes the guest's one connection from
    // us for a moment: the failure connects again at once, so input typed meanwhile waits only that
    // long, also when the other program came just after the connection was made (on a busy machine
    // the new connection may stand only a few milliseconds before the next knock). A failed attempt, or
    // a run of connections that each ended at once (a guest that closes every connection), waits the
    // pause, on a timer, so that the window keeps drawing and taking input meanwhile.
    m_reconnectPending = true;
    const bool quick = !m_sinceAttempt.isValid() || m_sinceAttempt.elapsed() < kQuickReconnectGapMs;
    m_quickCloses = !m_stood ? 0 : quick ? m_quickCloses + 1 : 0;
    const bool atOnce = m_stood && m_quickCloses < kMaxQuickCloses;
    if (!atOnce)
        m_quickCloses = 0;
    m_stood = false;
    // Input typed during the pause would reach a screen that has moved on: it is not kept.
    m_pausing = !atOnce;
    if (m_pausing) {
        qInfo() << ORV_LOG_VINPUT "vinput connection failed at once: next attempt in" << kReconnectMs << "ms,"
                << m_waitingLines.size() << "lines asked for meanwhile dropped";
        m_waitingLines.clear();
    }
    QTimer::singleShot(atOnce ? 0 : kReconnectMs, this, [this] {
        m_reconnectPending = false;
        m_pausing = false;
        if (!appQuittingFlag)
            connectSocket();
    });
}

bool VInputConnection::writeLine(const QByteArray &line)
{
    if (!m_connected || !m_socket || line.isEmpty())
        return false;
    // Written after the last confirmed line, this one is the last on the wire now.
    m_lastConfirmed.clear();
    // Straight to the kernel while nothing of ours waits in the socket's buffer: a socket keeps the
    // 32 KiB block of its write buffer for as long as it lives once a line has gone through it, and the
    // kernel takes a short line whole. What the kernel does not take now (its buffer is full, or the
    // connection failed) goes through the socket, which sends it later or reports the failure; the
    // lines after it then follow it there, so the order holds.
    const qint64 sent =
        m_socket->bytesToWrite() == 0
            ? TcpState::sendWithoutWaiting(m_socket->socketDescriptor(), line.constData(), line.size())
            : 0;
    if (sent < line.size()) {
        m_socket->write(line.constData() + sent, line.size() - sent);
        m_socket->flush();
    }
    return true;
}

bool VInputConnection::guestStillReads() const
{
    // The kernel knows before this object does that the guest has closed its end (it took another
    // connection) or reset it: a line written now would never be read.
    if (!m_socket)
        return false;
    const TcpState::Peer peer = TcpState::peer(m_socket->socketDescriptor());
    return peer == TcpState::Peer::Open || peer == TcpState::Peer::Unknown;
}

bool VInputConnection::writeAndConfirm(const QByteArray &line)
{
    // Not written when the guest has already let the connection go; written, and then found reset
    // under it, it was not read either (the guest read every line before the last, or it would have
    // closed its end cleanly): either way the line goes out again on the next connection.
    if (!guestStillReads())
        return false;
    QTcpSocket *socket = m_socket;
    if (!writeLine(line))
        return false;
    const bool confirmed = socket == m_socket && socket->state() == QAbstractSocket::ConnectedState &&
                           TcpState::peer(socket->socketDescriptor()) != TcpState::Peer::Reset;
    // Reset under this line: the line itself is the unread one, and its caller keeps it.
    m_lastConfirmed = confirmed ? line : QByteArray();
    return confirmed;
}

void VInputConnection::takeBackUnreadLine()
{
    // A guest that takes another connection reads what it had of this one and closes it; a line that
    // came in after its last read and before the close makes the close a reset, and is lost unless
    // sent again. Only a reset says so (a clean close means every line was read), and of the lines
    // since the guest's last read only the last written is known: that one goes again.
    // (The socket closes its own descriptor on a reset before it reports it: the held one tells.)
    const qintptr descriptor = m_heldConnection >= 0 ? m_heldConnection
                               : m_socket            ? m_socket->socketDescriptor()
                                                     : -1;
    if (m_lastConfirmed.isEmpty() || TcpState::peer(descriptor) != TcpState::Peer::Reset)
        return;
    qInfo().noquote() << ORV_LOG_VINPUT "the guest reset the connection before reading"
                      << QString::fromLatin1(m_lastConfirmed.trimmed()) << "- it goes again";
    WaitingLine waiting;
    waiting.line = m_lastConfirmed;
    waiting.age.start();
    m_waitingLines.prepend(waiting);
    m_lastConfirmed.clear();
}

void VInputConnection::connectionLost()
{
    // Noticed here before the socket says so: lines from now on wait for the next connection, which
    // is made at once.
    if (!m_connected)
        return;
    qInfo() << ORV_LOG_VINPUT "vinput connection taken by the guest";
    takeBackUnreadLine();
    m_connected = false;
    failShellCommands();
    emit socketError();
}

bool VInputConnection::sendLine(const QByteArray &line)
{
    if (line.isEmpty())
        return false;
    if (m_connected && m_socket) {
        if (writeAndConfirm(line))
            return true;
        connectionLost();
    } else if (m_pausing || !m_initialised) {
        // Not connecting at all (before the first connection, or waiting out the pause): dropped.
        return false;
    }
    return keepLine(line);
}

bool VInputConnection::keepLine(const QByteArray &line)
{
    if (m_waitingLines.size() >= kMaxWaitingLines) {
        if (!m_waitingLinesOverflowed)
            qWarning() << ORV_LOG_VINPUT "lines asked for while reconnecting dropped: more than"
                       << kMaxWaitingLines;
        m_waitingLinesOverflowed = true;
        return false;
    }
    WaitingLine waiting;
    waiting.line = line;
    waiting.age.start();
    m_waitingLines.append(waiting);
    return true;
}

void VInputConnection::sendWaitingLines()
{
    const QList<WaitingLine> lines = m_waitingLines;
    m_waitingLines.clear();
    m_waitingLinesOverflowed = false;
    int stale = 0;
    bool lost = false;
    for (const WaitingLine &waiting : lines) {
        // Input from seconds ago would act on a screen that has moved on.
        if (waiting.age.elapsed() > kKeepLinesMs) {
            ++stale;
            continue;
        }
        // A connection lost again on the way keeps the rest for the next one.
        if (lost || !writeAndConfirm(waiting.line)) {
            lost = true;
            m_waitingLines.append(waiting);
        }
    }
    if (stale > 0)
        qInfo() << ORV_LOG_VINPUT "lines asked for while reconnecting dropped as too old:" << stale;
    if (lost)
        connectionLost();
}

void VInputConnection::SendMouseOrKeyEvent(int type, int a, int b, int c, int d)
{
    const QByteArray line = mouseOrKeyLine(type, a, b, c, d);
    if (m_connected)
        qDebug().noquote() << " ----------------------------------------------   SendMouseOrKeyEvent " +
                                  QString::fromLatin1(line);
    sendLine(line);
}

void VInputConnection::sendMulti(int state, const QList<QPoint> &points)
{
    sendLine(multiLine(state, points));
}

void VInputConnection::sendInputText(const QString &text)
{
    const QByteArray line = inputTextLine(text);
    if (m_connected)
        qDebug().noquote() << " str " + QString::fromLatin1(line);
    sendLine(line);
}

void VInputConnection::sendGps(double longitude, double latitude)
{
    sendLine(gpsLine(longitude, latitude));
}

void VInputConnection::sendShake()
{
    sendLine(shakeLine());
}

void VInputConnection::requestScreenCap()
{
    if (writeLine(screenCapLine()))
        ++m_screenCapsAwaited;
}

void VInputConnection::answer(const ShellRequest &request, const QString &reply)
{
    if (request.done && (!request.hasContext || request.context))
        request.done(reply);
}

void VInputConnection::sendShellCmd(const QString &command, ShellReply done, QObject *context)
{
    ShellRequest request;
    request.line = shellLine(command);
    request.done = std::move(done);
    request.context = context;
    request.hasContext = context != nullptr;
    if (request.line.isEmpty()) {
        QString shown = command;
        shown.replace(QLatin1Char('\n'), QLatin1String("\\n"))
            .replace(QLatin1Char('\r'), QLatin1String("\\r"));
        qWarning().noquote() << ORV_LOG_VINPUT "shell command with a line end refused: " + shown;
    }
    queueShell(std::move(request));
}

void VInputConnection::queueShell(ShellRequest request)
{
    // Answered empty at once (from the event loop, as a real answer would be): refused, not connected,
    // or too many waiting.
    if (request.line.isEmpty() || !m_connected || !m_socket ||
        m_shellQueue.size() >= kMaxQueuedShellCommands) {
        if (!request.line.isEmpty())
            qWarning() << ORV_LOG_VINPUT "shell command not sent: not connected or too many waiting";
        QTimer::singleShot(0, this, [request] { answer(request, QString()); });
        return;
    }
    if (request.announcement) {
        // The guest rescans the whole picture share on each announcement: one not yet sent stands for
        // the whole burst, with the latest name.
        for (ShellRequest &queued : m_shellQueue) {
            if (queued.announcement) {
                queued.line = request.line;
                return;
            }
        }
    }
    m_shellQueue.append(std::move(request));
    nextShellCommand();
}

void VInputConnection::nextShellCommand()
{
    if (m_shellWaiting || m_shellQueue.isEmpty() || !m_connected || !m_socket)
        return;
    // A screenshot answer still on its way is awaited first: the guest's answers are not framed, and
    // one that came in the same read as the reply could not be told from it.
    if (m_screenCapsAwaited > 0) {
        if (!m_shellTimer.isActive())
            m_shellTimer.start(kShellReplyMs);
        return;
    }
    m_shellCurrent = m_shellQueue.takeFirst();
    if (!writeLine(m_shellCurrent.line)) {
        const ShellRequest failed = m_shellCurrent;
        QTimer::singleShot(0, this, [failed] { answer(failed, QString()); });
        return;
    }
    m_shellWaiting = true;
    m_shellTimer.start(kShellReplyMs);
}

void VInputConnection::finishShellCommand(const QByteArray &data)
{
    m_shellWaiting = false;
    m_shellTimer.stop();
    QByteArray reply = data;
    const int zero = reply.indexOf('\0');
    if (zero >= 0)
        reply.truncate(zero);
    const ShellRequest done = m_shellCurrent;
    m_shellCurrent = ShellRequest();
    answer(done, QString::fromUtf8(reply));
    // The next command goes from the event loop: an answer handler may queue commands of its own.
    QTimer::singleShot(0, this, &VInputConnection::nextShellCommand);
}

void VInputConnection::onShellTimeout()
{
    if (m_shellWaiting) {
        // Whatever came of the reply within the time is the answer.
        const GuestAnswers::Taken taken = m_answers.take(QByteArray(), true, m_screenCapsAwaited, true);
        if (!taken.replyDone)
            qWarning().noquote() << ORV_LOG_VINPUT "no answer to the shell command in time";
        takeAnswers(taken);
        if (m_shellWaiting)
            finishShellCommand(QByteArray());
        return;
    }
    // An awaited screenshot answer that never came is given up for the waiting commands' sake.
    m_screenCapsAwaited = 0;
    nextShellCommand();
}

void VInputConnection::failShellCommands()
{
    m_shellTimer.stop();
    QList<ShellRequest> failed = m_shellQueue;
    m_shellQueue.clear();
    if (m_shellWaiting) {
        failed.prepend(m_shellCurrent);
        m_shellCurrent = ShellRequest();
        m_shellWaiting = false;
    }
    if (!failed.isEmpty()) {
        QTimer::singleShot(0, this, [failed] {
            for (const ShellRequest &request : failed)
                answer(request, QString());
        });
    }
}

void VInputConnection::onReadyRead()
{
    if (!m_socket)
        return;
    while (m_socket && m_socket->bytesAvailable() > 0) {
        const QByteArray data = m_socket->read(kReadBufferBytes);
        takeAnswers(m_answers.take(data, m_shellWaiting, m_screenCapsAwaited, false));
    }
}

void VInputConnection::onQuietTime()
{
    takeAnswers(m_answers.take(QByteArray(), m_shellWaiting, m_screenCapsAwaited, true));
}

void VInputConnection::takeAnswers(const GuestAnswers::Taken &taken)
{
    // A screenshot answer (awaited, or one the guest sent on its own) is never a command's reply.
    for (const QByteArray &answer : taken.screenCapAnswers)
        takeUnsolicited(answer);
    if (taken.replyDone && m_shellWaiting)
        finishShellCommand(taken.reply);
    // The reply (or an answer) may still be on its way: it is complete once nothing more came for the
    // quiet time, within the command's own time limit.
    if (taken.quietMs >= 0)
        m_quietTimer.start(taken.quietMs);
    else
        m_quietTimer.stop();
}

void VInputConnection::takeUnsolicited(const QByteArray &data)
{
    // Only the answer to a request of ours counts: the guest cannot show a notice of its own.
    if (!data.startsWith(kScreenCapAnswer) || m_screenCapsAwaited <= 0)
        return;
    --m_screenCapsAwaited;
    const QString name = screenCapName(data);
    if (!name.isEmpty())
        emit ScreenCapNotify(name);
    if (m_screenCapsAwaited == 0 && !m_shellWaiting) {
        m_shellTimer.stop();
        QTimer::singleShot(0, this, &VInputConnection::nextShellCommand);
    }
}

void VInputConnection::onCopySuccessful(QString name)
{
    const QString command = GuestFiles::broadcastCommand(name);
    if (command.isEmpty()) {
        QString shown = name;
        shown.replace(QLatin1Char('\n'), QLatin1String("\\n"))
            .replace(QLatin1Char('\r'), QLatin1String("\\r"));
        qWarning().noquote() << ORV_LOG_VINPUT "picture name not announced: " + shown;
        return;
    }
    ShellRequest request;
    request.line = shellLine(command);
    request.announcement = true;
    queueShell(std::move(request));
}

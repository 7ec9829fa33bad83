#include "orvapplication.h"

#include "commandline.h"
#include "global.h"
#include "instancelifecycle.h"
#include "instancelock.h"
#include "instancemessage.h"
#include "localchannel.h"
#include "log.h"
#include "machinename.h"
#include "paths.h"
#include "programs.h"
#include "sharedsegment.h"
#include "toolkitxconnection.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {
qint64 monotonicNow()
{
    struct timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Taken while the program is loaded, before main: the moment the user's start became this process.
const qint64 g_processStartMs = monotonicNow();
// The first moment this process was asked to stop (a stop request taken, or its quit begun); 0 before.
std::atomic<qint64> g_stopAskedMs{0};

constexpr int kChannelTimeoutMs = 1000;
constexpr int kMaxMessageBytes = 64 * 1024;
// How long a restarted process waits for its predecessor, which is on its way out, to give up the
// owner lock.
constexpr int kOwnerHandOverMs = 3000;

// Ends the process before anything is touched: the user sees why in a notice window of its own (a
// start from a desktop shortcut or the instance manager has no terminal), the starting program on the
// error output, and the log keeps it (its lines start later). The notice runs as a separate program so
// that this process ends at once. A refused machine name writes no log line: such a start touches
// nothing on disk, and the log's lines carry the name.
enum class LogRefusal
{
    Yes,
    No
};
[[noreturn]] void refuseToStart(const QString &why, LogRefusal log = LogRefusal::Yes)
{
    std::fprintf(stderr, "Orvanta: %s\n", why.toLocal8Bit().constData());
    std::fflush(stderr);
    if (log == LogRefusal::Yes)
        writeEarlyLogLine(QtCriticalMsg, QStringLiteral("Entry      : refused to start: ") + why);
    if (!Platform::startDetachedProgram(
            QStringLiteral("OrvCrashNotice"),
            {QStringLiteral("-vm=") + Global::vmName, QStringLiteral("-refused=") + why}))
        std::fprintf(stderr, "Orvanta: the notice program OrvCrashNotice could not be started\n");
    std::exit(1);
}

// Refuses a channel file that exists and is not this user's own file (nothing to read there, nothing to
// replace). A socket of this user is what an earlier version listened on: a leftover, replaced.
QString foreignChannelProblem(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QString();
    if (info.st_uid != ::geteuid())
        return QStringLiteral("the instance channel %1 belongs to another user (uid %2)")
            .arg(path)
            .arg(info.st_uid);
    if (!S_ISREG(info.st_mode) && !S_ISSOCK(info.st_mode))
        return QStringLiteral("the instance channel %1 is not a channel file").arg(path);
    return QString();
}
} // namespace

OrvApplication::OrvApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    shareToolkitXConnection();
    Platform::initSettingsPaths();
    parseCommandLine();
    settleSingleInstance();
}

OrvApplication::~OrvApplication() = default;

QString OrvApplication::channelPath(const QString &key, QString *problem)
{
    return Platform::localChannelPath(key, problem);
}

void OrvApplication::settleSingleInstance()
{
    m_key = Global::vmName;
    // The name becomes folder, file and socket names: refuse it before anything is touched.
    const QString nameProblem = machineNameProblem(m_key);
    if (!nameProblem.isEmpty())
        refuseToStart(QStringLiteral("%1: \"%2\"").arg(nameProblem, m_key), LogRefusal::No);
    QString problem;
    m_channelPath = channelPath(m_key, &problem);
    if (m_channelPath.isEmpty())
        refuseToStart(problem);
    problem = foreignChannelProblem(m_channelPath);
    if (!problem.isEmpty())
        refuseToStart(problem);

    SharedSegment &segment = Global::instanceSegment();
    segment.setKey(m_key);

    // Whoever goes on as the machine's process holds its owner lock. A restart waits a little for its
    // predecessor to let go; a start that cannot get the lock hands its request over instead.
    bool owner = segment.takeOwnership();
    if (!owner) {
        // A lock file that this user can never take would make every start look like a second one that
        // nobody answers.
        problem = InstanceLock::foreignLockProblem(m_key);
        if (!problem.isEmpty())
            refuseToStart(problem);
    }
    if (!owner && CommandLine::reboot && !CommandLine::stop)
        owner = segment.takeOwnership(kOwnerHandOverMs);
    if (!owner) {
        m_isRunning = true;
        return;
    }
    if (CommandLine::stop) {
        // Nobody runs for this machine: there is nothing to stop, and nothing is created.
        segment.releaseOwnership();
        m_isRunning = false;
        return;
    }

    becomeFirstInstance();
}

void OrvApplication::refuseWhileManagerActionOpen()
{
    if (InstanceLifecycle::blocksStart(m_key))
        refuseToStart(InstanceLifecycle::openActionMessage(m_key));
}

void OrvApplication::becomeFirstInstance()
{
    // The instance's owner lock beside the manager's journal, which every program of the installation
    // finds whatever its runtime folder: while the manager acts on the instance, or an emulator started
    // with another runtime folder runs it, this process does not go on.
    m_owner =
        std::make_unique<InstanceLifecycle::OwnerLock>(m_key, InstanceLifecycle::OwnerLock::Holder::Emulator);
    // Whether the instance is there before this start waits for anybody: a delete may take it meanwhile.
    if (!m_waited)
        m_existedBeforeWait = InstanceLifecycle::hasUserFiles(InstanceLifecycle::filesOf(m_key, QString()));
    if (!m_owner->tryLock()) {
        const auto refuseForLocks = [this] {
            refuseToStart(tr("The instance locks cannot be used: %1. No instance can start until that is "
                             "mended; nothing was started.")
                              .arg(m_owner->problem()));
        };
        if (!m_owner->problem().isEmpty())
            refuseForLocks();
        m_waited = true;
        std::fprintf(stderr,
                     "Orvanta: the instance %s is held by another program; waiting up to %d s for it\n",
                     m_key.toLocal8Bit().constData(), kOwnerHandOverMs / 1000);
        std::fflush(stderr);
        if (!m_owner->tryLock(kOwnerHandOverMs)) {
            if (!m_owner->problem().isEmpty())
                refuseForLocks();
            refuseToStart(tr("Another program holds the instance %1 (the instance manager, or its emulator "
                             "started from elsewhere); nothing was started.")
                              .arg(m_key));
        }
    }
    // The owner lock is ours, so the manager starts no action on this machine from now on; one it was
    // cut off in must be finished by the manager before anything here makes, repairs or moves the
    // machine.
    refuseWhileManagerActionOpen();
    // A start that waited (for the machine or for its owner lock) while the manager deleted the instance
    // must not make a blank one in its place.
    if (m_waited && m_existedBeforeWait &&
        !InstanceLifecycle::hasUserFiles(InstanceLifecycle::filesOf(m_key, QString())))
        refuseToStart(
            tr("The instance %1 was deleted while this start waited for it; nothing was made.").arg(m_key));
    SharedSegment &segment = Global::instanceSegment();
    // A segment file of another user is not a leftover of ours: it is neither used nor removed.
    const QString foreign = SharedSegment::foreignSegmentProblem(m_key);
    if (!foreign.isEmpty())
        refuseToStart(foreign);
    // Nobody alive owns this machine but us: a segment or channel found now was left behind by a
    // process that died without cleaning up, an empty segment file too (one that died while making it).
    const QString segmentPath = QFile::decodeName(SharedSegment::objectName(m_key));
    if (segment.attach() || (!segmentPath.isEmpty() && QFileInfo::exists(segmentPath))) {
        qDebug() << "Removing the instance leftovers of a process that has ended:" << m_key;
        segment.remove();
    }

    m_isRunning = false;
    // Without its segment the instance would run unseen: the manager would show it stopped and offer to
    // back it up or delete it.
    if (!segment.create(SharedSegment::DefaultSize))
        refuseToStart(QStringLiteral("the instance segment %1 of %2 cannot be made: %3")
                          .arg(segmentPath, m_key, segment.errorString()));
    m_server =
        new Platform::ChannelServer(QStringLiteral("instance"), kMaxMessageBytes, kChannelTimeoutMs, this);
    connect(m_server, &Platform::ChannelServer::messageReceived, this,
            [this](const QByteArray &message) { emit messageAvailable(QString::fromUtf8(message)); });
    // Every request is answered with what became of it: a start that reaches a process on its way out
    // waits for it to end and then starts itself instead of being lost.
    // A stop is recorded as it is taken, before it is acted on: every request answered after it is told
    // that this process is on its way out, and when it was asked to go.
    m_server->setAnswerer([](const QByteArray &message) {
        if (InstanceMessage::fromJson(message).isStop)
            noteStopAsked(monotonicMs());
        if (appQuittingFlag)
            noteStopAsked(monotonicMs());
        const qint64 stopAsked = g_stopAskedMs.load();
        if (stopAsked == 0)
            return QByteArray(kAnswerTaken);
        return QByteArray(kAnswerQuitting) + ' ' + QByteArray::number(stopAsked);
    });
    if (!m_server->listen(m_channelPath))
        qDebug() << "Instance channel not listening:" << m_server->errorString();
}

qint64 OrvApplication::monotonicMs()
{
    return monotonicNow();
}

qint64 OrvApplication::processStartMs()
{
    return g_processStartMs;
}

qint64 OrvApplication::stopMomentOf(const QString &answer)
{
    const QStringList words = answer.split(QLatin1Char(' '));
    if (words.size() != 2 || words.first() != QLatin1String(kAnswerQuitting))
        return -1;
    bool ok = false;
    const qint64 moment = words.last().toLongLong(&ok);
    return ok && moment > 0 ? moment : -1;
}

void OrvApplication::noteStopAsked(qint64 moment)
{
    qint64 none = 0;
    g_stopAskedMs.compare_exchange_strong(none, moment);
}

bool OrvApplication::isPredecessorQuitting(const QString &key, const QString &answer)
{
    if (answer == QLatin1String(kAnswerQuitting) || stopMomentOf(answer) > 0)
        return true;
    if (!answer.isEmpty())
        return false;
    // No answer in time: a process that is busy but runs on has its request still waiting for it; one
    // that has published its way out (or has already let go of its segment) will never read it.
    SharedSegment segment(key);
    if (!segment.attach())
        return true;
    const QString word = segment.readText();
    return word == QLatin1String(StatusWord::kExiting) || word == QLatin1String(StatusWord::kStop);
}

OrvApplication::HolderState OrvApplication::holderState(const QString &key)
{
    SharedSegment segment(key);
    if (!segment.attach())
        return HolderState::Unpublished;
    const QString word = segment.readText();
    if (word == QLatin1String(StatusWord::kExiting) || word == QLatin1String(StatusWord::kStop))
        return HolderState::Quitting;
    return HolderState::Silent;
}

bool OrvApplication::takeOverIfFree()
{
    if (!m_waited) {
        m_waited = true;
        m_existedBeforeWait = InstanceLifecycle::hasUserFiles(InstanceLifecycle::filesOf(m_key, QString()));
    }
    SharedSegment &segment = Global::instanceSegment();
    if (!segment.takeOwnership())
        return false;
    m_isRunning = false;
    becomeFirstInstance();
    return true;
}

bool OrvApplication::sendMessage(const QString &message, QString *problem, QString *answer)
{
    if (answer)
        answer->clear();
    const auto fail = [&](const QString &why) {
        qDebug() << why.toLatin1();
        if (problem)
            *problem = why;
        return false;
    };
    if (!m_isRunning)
        return fail(QStringLiteral("no running emulator to send to"));
    const QString foreign = foreignChannelProblem(m_channelPath);
    if (!foreign.isEmpty())
        return fail(foreign);

    QString error;
    QByteArray answerBytes;
    switch (Platform::sendChannelRequest(m_channelPath, message.toUtf8(), kChannelTimeoutMs, &answerBytes,
                                         &error)) {
    case Platform::ChannelSend::Sent:
        if (answer)
            *answer = QString::fromLatin1(answerBytes);
        return true;
    case Platform::ChannelSend::NoAnswer:
        return fail(
            QStringLiteral("the emulator of %1 does not answer on %2: %3").arg(m_key, m_channelPath, error));
    case Platform::ChannelSend::Refused:
        return fail(error);
    case Platform::ChannelSend::NotWritten:
        break;
    }
    return fail(
        QStringLiteral("the request could not be written to the emulator of %1: %2").arg(m_key, error));
}

void OrvApplication::releaseInstance()
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    // The quit sequence has normally detached the segment already.
    Global::instanceSegment().detach();
    Global::instanceSegment().releaseOwnership();
    m_owner.reset();
}

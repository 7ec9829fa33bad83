#pragma once

#include <QApplication>

#include <memory>

namespace InstanceLifecycle {
class OwnerLock;
}

namespace Platform {
class ChannelServer;
}

// The emulator's application object. It parses the command line and makes sure that one process
// serves each virtual machine: the first process for a VM name owns the instance segment and listens
// on the instance channel under that name; a later start hands its request to it and ends.
class OrvApplication : public QApplication
{
    Q_OBJECT

public:
    OrvApplication(int &argc, char **argv);
    ~OrvApplication() override;

    // True when this process must hand its request to another one instead of starting up.
    bool isRunning() const { return m_isRunning; }

    // Sends one message to the running process of this VM; true when it was written. On failure
    // `problem` (when given) says why, in one line for the user. `answer` (when given) gets what the
    // running process answered: kAnswerTaken, kAnswerQuitting, or empty when it did not answer in time.
    bool sendMessage(const QString &message, QString *problem = nullptr, QString *answer = nullptr);

    // The running process's answers to a message. A process on its way out answers kAnswerQuitting
    // followed by a blank and the moment its stop was asked for (monotonicMs()), so that a start made
    // before that stop does not start the machine again after it.
    static constexpr const char *kAnswerTaken = "taken";
    static constexpr const char *kAnswerQuitting = "quitting";

    // The system's monotonic clock in milliseconds: the same clock in every process of the machine.
    static qint64 monotonicMs();
    // When this process began (monotonicMs()), taken before anything else runs in it.
    static qint64 processStartMs();
    // The moment of the stop a kAnswerQuitting answer carries; -1 when it carries none.
    static qint64 stopMomentOf(const QString &answer);
    // Records that this process was asked to stop at `moment` (monotonicMs()), when no earlier stop was
    // recorded: requests answered from then on are answered kAnswerQuitting with the first such moment.
    static void noteStopAsked(qint64 moment);

    // True when the running process of this VM is on its way out: it answered kAnswerQuitting, or, when
    // it gave no answer, its status word says so or its segment is gone already.
    static bool isPredecessorQuitting(const QString &key, const QString &answer);

    // How the process that holds this VM stands, as seen from a later start that could not reach it.
    enum class HolderState
    {
        Quitting,    // its status word says it is on its way out
        Silent,      // it has its segment but does not listen (yet)
        Unpublished, // it holds the machine without a segment: a start under way (or another program)
    };
    static HolderState holderState(const QString &key);

    // A later start that waits for the machine: remembers, at the first call, whether the instance had
    // its files then; takes the machine over as its first process (segment, channel) when nobody holds it
    // any more. True when this process is now the machine's first process.
    bool takeOverIfFree();

    // The channel file of the emulator of machine `key` in the user's private runtime folder (it names
    // the socket the emulator listens on); empty (and `problem` set) when that folder is refused.
    static QString channelPath(const QString &key, QString *problem = nullptr);

    // Ends the process with the user told why, when the instance manager has an action on this machine
    // open (written down and not finished): the machine and its folder are the manager's until then. A
    // rename, which changes only the manager's own list, does not keep the emulator from starting.
    void refuseWhileManagerActionOpen();

    // Stops listening on the instance channel, detaches the segment and gives up the owner lock, so
    // that a successor started by this process can take all of them over.
    void releaseInstance();

signals:
    void messageAvailable(QString message);

private:
    void settleSingleInstance();
    // The owner lock is ours: clears what a dead process left, creates the segment and listens.
    void becomeFirstInstance();

    bool m_isRunning = false;
    // The instance's owner lock in the user's data folder, held for the whole run beside the segment's.
    std::unique_ptr<InstanceLifecycle::OwnerLock> m_owner;
    // Set when this start waited for the machine: whether the instance had its files before the wait.
    bool m_waited = false;
    bool m_existedBeforeWait = false;
    QString m_key;
    QString m_channelPath;
    Platform::ChannelServer *m_server = nullptr;
};

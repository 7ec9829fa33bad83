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

    // The running process's answers to a message.
    static constexpr const char *kAnswerTaken = "taken";
    static constexpr const char *kAnswerQuitting = "quitting";

    // True when the running process of this VM is on its way out: it answered kAnswerQuitting, or, when
    // it gave no answer, its status word says so or its segment is gone already.
    static bool isPredecessorQuitting(const QString &key, const QString &answer);

    // A start whose request reached a process that is quitting: waits up to `timeoutMs` for that
    // process to end, then takes the machine over as its first process (segment, channel). False when
    // the other process still holds the machine after the wait.
    bool takeOverFromQuittingProcess(int timeoutMs);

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

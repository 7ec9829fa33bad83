#pragma once

#include "gueststandin.h"
#include "installtree.h"
#include "programrun.h"

#include <QMap>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

// An install tree with the emulator, the simulated VirtualBox tool (which starts the simulated guest
// with the machine) and guest image, the render library stand-ins in the player folder and a recording
// instance manager, for the tests of the Android screen.
class ScreenFixture
{
public:
    static constexpr const char *kVm = "Orvanta_4";
    static constexpr const char *kMachineRunning = "Loading    : machine running";
    static constexpr const char *kShowAndroid = "Control    : now show android";

    ScreenFixture();
    ~ScreenFixture();

    bool isValid() const { return m_valid; }
    InstallTree &tree() { return *m_tree; }
    GuestStandIn &guest() { return m_guest; }

    // Starts the emulator for kVm with "-debug" and `extra`.
    std::unique_ptr<ProgramRun> startEmulator(const QStringList &extra = {});
    // The controls of the guest that the simulated tool starts with the machine ("boot_ms" -> "0");
    // set before the emulator starts.
    void setGuestControls(const QMap<QString, QString> &controls);
    // Waits until the machine runs and follows its guest; prints report() when it does not.
    bool attachGuest(ProgramRun &emulator);
    // How the emulator's input connection came to this fixture's guest.
    enum class InputChannel
    {
        Connected,      // the guest has the emulator's first lines
        TakenByAnother, // another program took the guest's input port or connected to it: start again
                        // in another block (a new fixture)
        Silent,         // the guest saw nothing of the emulator: the emulator's fault
    };
    // Waits up to `timeoutMs` for the emulator's first lines (at least `lines`) at the guest.
    InputChannel waitForInput(const ProgramRun &emulator, int timeoutMs = 20000, int lines = 3);
    // What the guest and the emulator's log say, for a failure message.
    QString inputReport() const;
    // For a failed wait for the guest or the window: the guest's input log and output, the emulator's
    // log lines and output since the test's row began (ProgramRun::sinceRowBegan).
    QString report(ProgramRun &emulator) const;
    // The render stand-ins' call trace, one entry per line.
    QStringList renderTrace() const;
    // The status words the emulator told the instance manager, in order.
    QStringList statusWords() const;
    // Writes one key of the instance settings file before the start.
    void writeSetting(const QString &key, const QVariant &value);

    // Ends `emulator`, keeps `fixture` (when there is one) among `leftBehind` (oldest first) and puts a
    // new fixture in its place whose guest boots at once; false when the new one is not valid.
    static bool renew(std::unique_ptr<ScreenFixture> &fixture, std::unique_ptr<ProgramRun> &emulator,
                      std::vector<std::unique_ptr<ScreenFixture>> &leftBehind);
    // Ends `emulator` and lets the fixtures go, newest first: each puts back the temporary folder that was
    // in use before it.
    static void letGo(std::unique_ptr<ScreenFixture> &fixture, std::unique_ptr<ProgramRun> &emulator,
                      std::vector<std::unique_ptr<ScreenFixture>> &leftBehind);

private:
    std::unique_ptr<InstallTree> m_tree;
    GuestStandIn m_guest;
    QByteArray m_savedTmpDir;
    bool m_valid = false;
};

// The emulator started on a fixture of its own until its guest hears it. Any other program on this
// machine may take the guest's input port: then the start is made again in another block, on a new
// fixture (at most three times); the fixtures given up keep their blocks until the test lets them go. A
// guest that sees nothing of its own emulator is a failure.
struct HeardStart
{
    // On each new fixture before the start (the guest's boot takes no time already).
    std::function<void(ScreenFixture &)> prepare;
    // The emulator's arguments besides "-debug".
    QStringList args;
    // Once the emulator shows the Android window: the test's own waits (its windows found); false fails.
    std::function<bool()> shown;

    // Starts into `fixture` and `emulator`, moving a fixture there before into `leftBehind` (oldest first).
    // Empty on success, else what failed.
    QString run(std::unique_ptr<ScreenFixture> &fixture, std::unique_ptr<ProgramRun> &emulator,
                std::vector<std::unique_ptr<ScreenFixture>> &leftBehind) const;
};

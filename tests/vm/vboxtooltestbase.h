#pragma once

// What the tests of VBoxTool against the simulated VirtualBox tool of the staged installation share: a
// temporary installation holding the tool and its service, this process playing an emulator (its tool
// object, segments and settings), and the tool's call log and state to check. Each test program derives
// its class from this one.

#include "calllogs.h"
#include "commandline.h"
#include "global.h"
#include "installtree.h"
#include "paths.h"
#include "sharedsegment.h"
#include "timeoutscale.h"
#include "vboxtestsupport.h"
#include "vboxtool.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace vboxtooltests {

const QString kVm = QStringLiteral("Orvanta_0");

// The tool's time-outs of two minutes (a run, the wait for other instances) shrunk to twelve seconds:
// far above what a run of the simulated tool takes on a busy machine, short enough that a hang costs
// little. The sanitizer build grows the factor with its slowness.
constexpr double kTimeoutScale = 0.1;
// The product's time-out of one tool run and of the wait for other instances, as this test shrinks them.
inline int scaledTwoMinutesMs()
{
    return TimeoutScale::ms(120000);
}

inline QStringList addRule(const QString &rule)
{
    return {"modifyvm", kVm, "--natpf1", rule};
}

inline QStringList deleteRule(const QString &name)
{
    return {"modifyvm", kVm, "--natpf1", "delete", name};
}

// Plays a live instance publishing a status word: owner lock, segment, word.
inline bool publish(SharedSegment &segment, const QString &word)
{
    return segment.takeOwnership() && segment.create() && segment.writeText(word);
}

} // namespace vboxtooltests

using namespace vboxtooltests;

class VBoxToolTestBase : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

protected:
    QString stateDir() const { return m_tree->root() + QStringLiteral("/vbox-state"); }
    // Runs the simulated tool directly, for setting up state; fails the test when it refuses.
    void tool(const QStringList &args, QString *out = nullptr);
    void createMachine(const QString &name);
    Calls calls() const;
    void clearCalls() const { QFile::remove(stateDir() + QStringLiteral("/calls.log")); }
    int serviceStarts() const;
    void setFaults(const QJsonArray &rules) const;
    // A /proc fixture with empty TCP tables: every first candidate port is free.
    void useEmptyProcFixture();
    QString showVmInfoValue(const QString &key);

    std::unique_ptr<InstallTree> m_tree;
    std::unique_ptr<VBoxTool> m_tool;
    QtMessageHandler m_previousHandler = nullptr;
};

#pragma once

// What the start-up tests share: a temporary install tree with the emulator, the updater stand-in, the
// simulated VirtualBox tool and a recording instance manager, started as the real program; the status
// words the manager heard, the tool's calls and the machine's state. Each test program derives its class
// from this one.

#include "calllogs.h"
#include "installtree.h"
#include "programrun.h"
#include "webstandin.h"
#include <QDataStream>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>
#include <csignal>
#include <memory>

namespace startuptests {

const char *const kVm = "Orvanta_3";
const char *const kCheckWord = "fromOrvantaToCheckWhenStarting";
const char *const kResetWord = "fromOrvantaToResetVBox";
// Logged once the start-up has collected the system information.
const char *const kSystemInfoDone = "Loading    : system information collected";

} // namespace startuptests

using namespace startuptests;

class StartupTestBase : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

protected:
    QStringList statusWords() const;
    QString vmState() const;
    QList<QStringList> toolCalls() const;
    QStringList progressSteps(const QString &log) const;
    void writeFaults(const QByteArray &json);
    std::unique_ptr<ProgramRun> startEmulator();
    std::unique_ptr<InstallTree> m_tree;
    QByteArray m_savedTmpDir = qgetenv("TMPDIR");
    // How far the emulator's time-outs of minutes shrink in a plain build (grown in the slower sanitizer
    // build, testwaits.h): the updater's 12 s check becomes 0.6 s and a tool run's 120 s becomes 6 s, which
    // a stand-in started on a busy machine still answers within. A row that waits for a time-out to pass
    // sets a factor of its own.
    double m_timeoutScale = 0.05;
};

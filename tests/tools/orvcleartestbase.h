#pragma once

// What the tests of OrvClear share: the real program in a temporary install tree against the simulated
// VirtualBox tool, real processes standing in for a crashed emulator, and the tool's calls and machine
// states to check. Each test program derives its class from this one.

#include "calllogs.h"
#include "installtree.h"
#include "programrun.h"
#include "testwaits.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <memory>
#include <signal.h>

namespace orvcleartests {

using Calls = QList<QStringList>;

// Stands in for a crashed emulator, run by a copy of the shell whose file is named Orvanta (the cleaner
// knows the emulator by its executable's file name). It starts a child and, below another shell, a
// grandchild, writes their ids, and waits; given a file name it ends by itself once that file exists.
inline const char *const kFakeEmulator = "dir=$(dirname \"$0\")\n"
                                         "if [ -n \"$1\" ]; then\n"
                                         "    while [ ! -e \"$1\" ]; do sleep 0.02; done\n"
                                         "    exit 0\n"
                                         "fi\n"
                                         "sleep 300 & echo $! > \"$dir/child\"\n"
                                         "sh -c 'sleep 300 & echo $! > \"$0/grandchild\"; wait' \"$dir\" &\n"
                                         "wait\n";

// The same emulator, but it starts the cleaner itself with its own id (as the crash handler does) and
// waits for it: the cleaner then ends a tree that holds the cleaner itself.
inline const char *const kEmulatorStartingTheCleaner =
    "dir=$(dirname \"$0\")\n"
    "sleep 300 & echo $! > \"$dir/child\"\n"
    "\"$CLEANER\" -pid $$ -to 0 > \"$dir/cleaner.out\" 2>&1 &\n"
    "echo $! > \"$dir/cleaner\"\n"
    "wait\n";

inline QByteArray cleanerTimeoutScale()
{
    return TestWaits::timeoutScale(0.25);
}

inline QByteArray commandName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

inline qint64 readPid(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

inline bool writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(bytes);
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser);
}

} // namespace orvcleartests

using namespace orvcleartests;

class OrvClearTestBase : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

protected:
    QString toolPath() const { return m_tree->vboxDir() + QStringLiteral("/VBoxManage"); }
    QString stateDir() const { return m_tree->root() + QStringLiteral("/vbox-state"); }
    Calls toolCalls() const { return readToolCalls(stateDir()); }
    void tool(const QStringList &args, QString *out = nullptr);
    QString vmState(const QString &vm);
    void writeFaults(const QByteArray &json);
    QString fakeEmulatorPath() const { return m_tree->root() + QStringLiteral("/fake/Orvanta"); }
    QString fakeScriptPath() const { return m_tree->root() + QStringLiteral("/fake/emulator.sh"); }
    // Writes `script` beside a copy of the shell named Orvanta; the emulator is then started as
    // fakeEmulatorPath() with fakeScriptPath() as its first argument.
    void makeFakeEmulator(const char *script);
    // Runs OrvClear to its end; its output (the log lines) goes to `output`.
    int runCleaner(const QStringList &args, QString *output = nullptr, qint64 *elapsedMs = nullptr);

    std::unique_ptr<InstallTree> m_tree;
};

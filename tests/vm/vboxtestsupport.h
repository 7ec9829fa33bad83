#pragma once

// What the bases of the tests against the simulated VirtualBox tool share: this process's log lines
// collected, the tool's faults written, and the /proc fixture its port checks read.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace vboxtests {

using Calls = QList<QStringList>;

inline QStringList g_log;
inline void collectLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_log << message;
}

// The rules with which the simulated tool in `stateDir` fails or delays its calls; the record of the
// rules it has used already goes.
inline void writeToolFaults(const QString &stateDir, const QJsonArray &rules)
{
    QFile file(stateDir + QStringLiteral("/faults.json"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(rules).toJson());
    QFile::remove(stateDir + QStringLiteral("/faults.used.json"));
}

// A /proc fixture under `root` with empty TCP tables, which this process's port checks read from now on:
// every first candidate port is free.
inline void useEmptyTcpTables(const QString &root)
{
    QVERIFY(QDir().mkpath(root + QStringLiteral("/net")));
    for (const char *table : {"/net/tcp", "/net/tcp6"}) {
        QFile file(root + QLatin1String(table));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n");
    }
    qputenv("ORV_PROC_ROOT", root.toLocal8Bit());
}

} // namespace vboxtests

using namespace vboxtests;

#pragma once

// What the tests of the stand-in VirtualBox tool share: the real program run against a temporary state
// folder, and helpers to read what a caller sees (exit codes, stdout, stderr lines) and what it leaves on
// disk. Each test program derives its class from this one.

#include "calllogs.h"
#include "testports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace vboxmanagetests {

struct Result
{
    int exitCode = -1;
    QString out;
    QString err;
    // stderr lines with the error prefix, prefix removed, Context lines left out (their line numbers vary).
    QStringList errors(const QString &program = QStringLiteral("VBoxManage")) const
    {
        QStringList lines;
        const QString prefix = program + QStringLiteral(": error: ");
        for (const QString &line : err.split(QLatin1Char('\n'))) {
            if (line.startsWith(prefix) && !line.startsWith(prefix + QStringLiteral("Context: ")))
                lines.append(line.mid(prefix.size()));
        }
        return lines;
    }
};

// Connects to 127.0.0.1:`port`, trying again while nothing listens yet (up to 5 s).
inline bool waitForConnection(QTcpSocket *socket, quint16 port)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000) {
        socket->connectToHost(QHostAddress::LocalHost, port);
        if (socket->waitForConnected(1000))
            return true;
        socket->abort();
        QTest::qWait(50);
    }
    return false;
}

} // namespace vboxmanagetests

using namespace vboxmanagetests;

class VBoxManageTestBase : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

protected:
    Result run(const QStringList &args, const QString &program = QStringLiteral("VBoxManage"));
    QMap<QString, QString> vmInfo(const QString &vm);
    QString state() const { return m_dir->path() + QStringLiteral("/state"); }
    QString work() const { return m_dir->path(); }
    QString makeFile(const QString &name, const QByteArray &content = QByteArray(4096, 'x'));
    void writeFaults(const QByteArray &json);
    void writeHost(const QByteArray &ini);

    QTemporaryDir *m_dir = nullptr;
};

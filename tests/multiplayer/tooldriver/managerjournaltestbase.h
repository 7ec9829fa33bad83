#pragma once

// Restore, clone, delete and rename killed (kill -9, the manager and the tool) at their steps, and the next
// start's recovery: the manager's fixture, the action run in mp-action, and the check of one row. Each test
// program derives its class from this one and has its rows.

#include "calllogs.h"
#include "instanceactions.h"
#include "listfilereader.h"
#include "managertestsupport.h"
#include "managervboxtool.h"
#include "mpfixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <signal.h>

using namespace OrvMulti;

class ManagerJournalTestBase : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void killedAction();

protected:
    // The rows' columns: the action killed, how it stops, where, and what the next start leaves.
    static void addColumns();
    // Checksums of every file of the instance: its machine folder, settings file and database.
    QMap<QString, QByteArray> instanceSums(const QString &vm) const;
    QString dataDiskPath(const QString &vm);
    QByteArray dataDisk(const QString &vm);
    void setDataDisk(const QString &vm, const QByteArray &content);
    QStringList registered(QStringList *uuids = nullptr);

    std::unique_ptr<ManagerFixture> m_fixture;
};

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
#include "orvplayertableview.h"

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
    // Makes a machine `vm` again by hand, as the emulator's first start does when the tool has none of
    // that name: an old folder of the name is moved to ".<vm>-moved-<time>", and a new machine with the
    // shipped image's disks is made and registered in its place. False when a machine of that name is
    // registered (nothing is made then).
    bool remakeByHand(const QString &vm);
    // Checksums of every file under the machine folder, hidden folders too, by checksum: where each is.
    QMultiMap<QByteArray, QString> machineFolderSums() const;
    // After a start whose instance had been made again by hand: the machine made by hand is kept whole,
    // the instance's own files are all still there (at their place or where the user is told), and
    // restore and delete work on the instance again.
    void checkRemade(const QString &action, const QString &vm, const QMap<QString, QByteArray> &userBefore,
                     const QMap<QString, QByteArray> &remadeSums, const QString &backup);

    std::unique_ptr<ManagerFixture> m_fixture;
};

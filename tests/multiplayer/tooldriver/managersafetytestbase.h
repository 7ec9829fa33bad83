#pragma once

// What the manager's safety tests share: an install tree with the simulated tool (the manager's tool
// object runs in this process), a model of the instance rows, and checks of disks and files by content.
// Each test program derives its class from this one.

#include "instanceactions.h"
#include "listfilereader.h"
#include "managertestsupport.h"
#include "managervboxtool.h"
#include "mpfixture.h"
#include "orvplayermodel.h"
#include "playerstate.h"
#include "playertool.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

namespace managersafetytests {

inline const char *const kVm = "Orvanta_1";

} // namespace managersafetytests

using namespace OrvMulti;
using namespace managersafetytests;
using K = PlayerStateKind;

class ManagerSafetyTestBase : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

protected:
    // Lists the machines and makes a model with one Stop row per instance.
    void loadRows();
    // The path of the disk on IDE port 0, device 1 (the data disk) of `vm`; empty when there is none.
    QString dataDiskPath(const QString &vm);
    // The data disk's content after the stand-in's identity line.
    QByteArray dataDisk(const QString &vm);
    void setDataDisk(const QString &vm, const QByteArray &content);
    bool restore(const QString &file);
    // Checksums of every file under `folder` (links followed), by path below it.
    QMap<QString, QByteArray> sums(const QString &folder) const;
    // Builds an archive from `backup` whose descriptor is changed by `edit`; empty on failure.
    QString editedBackup(const QString &backup, const std::function<void(QJsonObject *)> &edit);

    std::unique_ptr<ManagerFixture> m_fixture;
    std::unique_ptr<OrvPlayerModel> m_model;
};

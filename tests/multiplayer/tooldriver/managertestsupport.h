#pragma once

// What the bases of the manager's tool-driver tests share: files read and written whole, and the model of
// the instance rows as the list loads them at rest.

#include "managervboxtool.h"
#include "orvplayermodel.h"
#include "playerstate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <memory>

namespace managertests {

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Lists the machines and makes `model` a model with one Stop row per instance.
inline void loadStopRows(std::unique_ptr<OrvMulti::OrvPlayerModel> *model)
{
    OrvMulti::VmRecordMap records;
    QCOMPARE(OrvMulti::VBoxTool::instance().refreshVms(&records), 1);
    *model = std::make_unique<OrvMulti::OrvPlayerModel>();
    QList<OrvMulti::PlayerRecord> rows;
    for (const auto &entry : records)
        rows << OrvMulti::PlayerRecord(entry.second.vm, entry.second.title, false);
    (*model)->addRecords(rows, OrvMulti::PlayerStateKind::Stop);
}

} // namespace managertests

using namespace managertests;

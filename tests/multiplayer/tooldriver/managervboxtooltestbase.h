#pragma once

// What the tests of the manager's VM tool share: a fresh manager fixture with the simulated VirtualBox tool
// for each test function, the tool initialised, and helpers for the calls and faults to check. Each test
// program derives its class from this one.

#include "managervboxtool.h"
#include "mpfixture.h"
#include "timeoutscale.h"
#include "workers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace OrvMulti;

namespace managervboxtooltests {

// The calls are one export of `vm` into a file of the backup's name in a fresh hidden folder beside it (the
// checked archive is then moved into place).
inline bool exportsBeside(const QList<QStringList> &calls, const QString &vm, const QString &ova)
{
    if (calls.size() != 1 || calls.first().size() != 4 ||
        calls.first().mid(0, 3) != QStringList{"export", vm, "-o"})
        return false;
    const QFileInfo written(calls.first().at(3));
    const QFileInfo target(ova);
    const QFileInfo folder(written.absolutePath());
    return written.fileName() == target.fileName() && folder.absolutePath() == target.absolutePath() &&
           folder.fileName().startsWith(QLatin1Char('.') + target.fileName());
}

inline QStringList words(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '));
}

inline QJsonObject fault(const QString &match, const QString &stderrText, int times = 0)
{
    QJsonObject rule{{"match", match}, {"stderr", stderrText}, {"exit", 1}};
    if (times > 0)
        rule.insert(QStringLiteral("times"), times);
    return rule;
}

// Puts a shell script in the place of the tool (the simulated tool there may be a link: it is removed,
// never written through). An empty body leaves no tool at all.
inline bool replaceTool(const QString &path, const QString &body)
{
    QFile::remove(path);
    if (body.isEmpty())
        return !QFileInfo::exists(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("#!/bin/sh\n" + body.toUtf8() + "\n");
    file.close();
    return file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

} // namespace managervboxtooltests

using namespace managervboxtooltests;

class ManagerVBoxToolTestBase : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

protected:
    // Lists the machines (building the base machine on the first list).
    void refresh(VmRecordMap *records = nullptr);
    std::unique_ptr<ManagerFixture> m_fixture;
};

#pragma once

// What the machine tests share: a temporary installation with the simulated VirtualBox tool, this
// process playing the emulator's start-up worker (its tool object, settings and machine steps), and the
// tool's call log and machine state to check. Each test program derives its class from this one.

#include "calllogs.h"
#include "commandline.h"
#include "global.h"
#include "installtree.h"
#include "paths.h"
#include "settingmodel.h"
#include "vboxtestsupport.h"
#include "vboxtool.h"
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QtTest>
#include <memory>

namespace vboxmachinetests {

const QString kVm = QStringLiteral("Orvanta_1");
const QString kInstallUuid = QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");

inline QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
}

// What the tests write into a disk that holds the user's data, to find it again.
const QByteArray kDataMarker = "\nthe user's saved games\n";

inline bool holdsMarker(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(kDataMarker);
}

inline bool appendMarker(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(kDataMarker) == kDataMarker.size();
}

} // namespace vboxmachinetests

using namespace vboxmachinetests;

class VBoxMachineTestBase : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

protected:
    QString stateDir() const { return m_tree->root() + QStringLiteral("/vbox-state"); }
    QString vmFolder() const { return m_tree->installDir() + QStringLiteral("/vbox/") + kVm; }
    void tool(const QStringList &args, QString *out = nullptr);
    Calls calls() const;
    Calls modifyingCalls() const;
    void clearCalls() const { QFile::remove(stateDir() + QStringLiteral("/calls.log")); }
    void setFaults(const QJsonArray &rules) const;
    void writeSettings(const QMap<QString, QVariant> &values);
    void writeHost(const QString &cpus, const QString &memory);
    // A new process's tool object (nothing read yet).
    void newTool();
    // The start-up worker's machine steps: image check, machine check and configuration, start.
    void prepare();
    void start();
    QString vmValue(const QString &key) { return vmValueOf(kVm, key); }
    QString vmValueOf(const QString &vm, const QString &key);
    QStringList runningVms();
    QHash<QString, QString> guestProperties();

    std::unique_ptr<InstallTree> m_tree;
    std::unique_ptr<VBoxTool> m_tool;
    QtMessageHandler m_previousHandler = nullptr;
};

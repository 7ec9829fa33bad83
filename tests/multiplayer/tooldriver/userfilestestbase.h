#pragma once

// What the tests of the manager's files beside the user's share: a manager fixture with the simulated
// VirtualBox tool and the manager's window for each test function, and helpers to load its rows and write a
// machine's data disk. Each test program derives its class from this one.

#include "backuporrestoreselectdialog.h"
#include "desktopshortcut.h"
#include "managertestsupport.h"
#include "managervboxtool.h"
#include "msgdialog.h"
#include "orvplayermodel.h"
#include "orvplayertableview.h"
#include "playerstate.h"
#include "playertool.h"
#include "vboxoutput.h"
#include "windowfixture.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <unistd.h>

using namespace OrvMulti;
using K = PlayerStateKind;

namespace userfilestests {

inline const char *const kVm = "Orvanta_1";

inline bool run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// A small file system of its own for as long as the object lives (a tmpfs, which needs the right to mount).
class SmallVolume
{
public:
    SmallVolume(const QString &folder, const QString &size) : m_folder(folder)
    {
        QDir().mkpath(folder);
        m_mounted = geteuid() == 0 &&
                    run(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=" + size, "tmpfs", folder});
    }
    ~SmallVolume()
    {
        if (m_mounted)
            run(QStringLiteral("umount"), {m_folder});
    }
    bool mounted() const { return m_mounted; }

private:
    QString m_folder;
    bool m_mounted = false;
};

// The names in a folder, hidden ones too.
inline QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace userfilestests

using namespace userfilestests;

class UserFilesTestBase : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

protected:
    // Lists the machines and makes a model with one Stop row per instance.
    void loadRows();
    QString dataDiskPath(const QString &vm);
    void setDataDisk(const QString &vm, const QByteArray &content);
    // Backs up Orvanta_1 through the list as the user does; whether it succeeded and the message shown.
    bool backup(const QString &file, QString *told);

    std::unique_ptr<WindowFixture> m_fixture;
    std::unique_ptr<OrvPlayerModel> m_model;
};

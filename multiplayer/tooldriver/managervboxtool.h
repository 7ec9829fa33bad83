#pragma once

#include "vmrecord.h"

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace OrvMulti {

// The manager's driver of the VirtualBox command-line tool: lists the machines, keeps the manager's
// record of every instance and its list file, creates, clones, exports, imports, stops and deletes
// machines and keeps the base machine current. One process-wide object, used from the GUI thread, the
// creation worker and pool tasks.
//
// The last error is kept per calling thread: it always belongs to the operation that thread ran last.
class VBoxTool : public QObject
{
    Q_OBJECT

public:
    // Results; callers test for Success or their step's failure code.
    enum Result : int
    {
        ErrorOutput = 0,
        Success = 1,
        TimedOutTwice = 2,
        NoImageFolder = 0x1001,
        CreateFailed = 0x1003,
        CloneIncomplete = 0x1005,
        CopyImageFailed = 0x1006,
        BootOrderFailed = 0x1007,
        DiskAttachFailed = 0x1008,
        DeleteFailed = 0x1009,
        ImportFailed = 0x100A,
        ExportFailed = 0x100B,
        NoDiskSpace = 0x2000,
    };

    // Time-outs of the tool's runs in production (a test may scale them down).
    static constexpr int kToolTimeoutMs = 120000;
    static constexpr int kCloneTimeoutMs = 1800000;
    static constexpr int kApplianceTimeoutMs = 3600000;
    // Room left beside a clone's copy.
    static constexpr quint64 kCloneSpareBytes = 20000000;
    // How many taken instance names a clone skips before it gives up.
    static constexpr int kMaxSkippedNames = 100;

    static VBoxTool &instance();

    int init();
    int refreshVms(VmRecordMap *out);
    // Names in `reserved` are skipped. `beginning`, when given, is told the new machine's name once its
    // leftovers are cleared and before anything of that name is made; when it answers false nothing is
    // made and the clone fails (the beginning sets the error). `claim`, when given, is asked for the name
    // before its leftovers are cleared (the caller takes the name's owner lock there); when it answers false
    // the number is skipped.
    int clone(const QString &source, const QString &title, QString *newName = nullptr,
              const QStringList &reserved = QStringList(),
              const std::function<bool(const QString &)> &beginning = {},
              const std::function<bool(const QString &)> &claim = {});
    // With `forget`, the instance's own files go too (InstanceLifecycle::removeUserFiles); `sharesKeptIn`
    // then gets where the user's files in its shares were moved aside, empty when none were.
    int deleteVm(const QString &vm, const QString &title, bool forget, QString *sharesKeptIn = nullptr);
    int importVm(const QString &ovaFile, const QString &vm);
    int exportVm(const QString &ovaFile, const QString &vm);
    // Brings the machine to powered off, guided by its state.
    void powerOff(const QString &vm);
    // True when <machine folder>/<vm> is a folder of its own under the machine folder: neither it nor the
    // machine folder is a link, and no link on the way leads it elsewhere. The manager removes nothing
    // that is not.
    bool isPlainFolderOf(const QString &vm) const;
    // True when a disk in <machine folder>/<vm> is a link or is attached to a machine; asked when no
    // machine of the name `vm` is registered.
    bool folderDiskInUse(const QString &vm);
    void setLastError(const QString &text);
    // Gives the machine titled `oldTitle` the title `newTitle` in the list file. False when the list file
    // cannot be written (the last error says why): the machine keeps its old title then.
    bool renameTitle(const QString &newTitle, const QString &oldTitle);
    QString findVmByTitle(const QString &title) const;
    QString vmName() const;
    // The error text of the calling thread's last operation.
    QString lastError() const;

    int exec(const QStringList &args, QString *out, QString *err, int timeoutMs = kToolTimeoutMs);

    // Facts for callers and tests.
    QString toolPath() const;
    QString machineFolder() const;
    QString dataFolder() const;
    QString xmlPath() const;
    QStringList vmNames() const;
    int highestNumber() const;
    VmRecordMap records() const;

    // The tool's file name of a product version (the emulator follows the same rule).
    static QString toolFileName(const QString &productVersion);
    // The service program started after a hung run: always "VBoxSVC" from the VirtualBox folder, also
    // when the tool is OrvvmManage (unlike the emulator, which starts the service matching its tool).
    static QString serviceFileName();

    // Machine list file, read and written by refreshVms, clone, deleteVm and renameTitle.
    // Reads titles into the records; false when the file exists but could not be read (the caller
    // must not rewrite it then).
    bool initVmsFromXml();
    bool appendVmsToXml();

private:
    // The machine every new instance is built from when no instance is cloned.
    static constexpr const char *kBaseVm = "OrvantaBase";

    VBoxTool() = default;

    int listVmsFromVBox();
    using MachineInfo = QHash<QString, QString>;
    bool initVmInfo(const QString &vm, MachineInfo *info);
    void initVmsStatus();
    void powerofByName(const QString &vm, const QString &state, const MachineInfo &info);
    int addVMByName(const QString &vm);
    bool checkDisks(const QString &vm);
    bool removeVmFiles(const QString &vm);
    void checkOrvantaBase();
    void handleAlreadyExists(const QString &newName, int n);
    // Clears what a machine of that name left behind, when it provably is the manager's own leftover;
    // false when something of that name stays (nothing is removed then).
    bool clearLeftovers(const QString &vm);
    bool isRegistered(const QString &vm) const;
    QString defaultTitle(const QString &vm) const;

    static bool copyFolder(const QString &source, const QString &target, bool overwrite);
    static qint64 folderSize(const QString &path);
    // Free bytes on the volume of `path` (or of its nearest existing parent); 0 when unknown.
    static quint64 freeSpace(const QString &path, QString *volumeRoot);

    // Paths, set by init() in the GUI thread before any worker runs; read-only afterwards.
    QString m_installDir;
    QString m_ovaFolder;
    QString m_dataFolder;
    QString m_machineFolder;
    QString m_ovaVersion;
    QString m_vboxPath;
    QString m_productVersion;
    QString m_toolPath;
    QString m_xmlPath;

    // Guards m_records, m_vmNames, m_highestNumber and m_titleMap. Never held while the tool runs.
    mutable QMutex m_stateMutex;
    VmRecordMap m_records;
    QStringList m_vmNames;
    int m_highestNumber = 0;
    QMap<QString, QString> m_titleMap;

    // Serialises writes of the machine list file.
    QMutex m_fileMutex;
};

} // namespace OrvMulti

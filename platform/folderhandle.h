#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/types.h>

namespace Platform {

// A folder that another party writes into (a share of the guest), opened once and then used only through
// its handle: every entry is looked up relative to the folder itself, so a name that is later replaced by
// a link, or a folder that is renamed and replaced, never leads anywhere else.
//
// Opening walks the last `guardedDepth` parts of the path (the folder and its parents up to that depth)
// one by one without following a link; each must be a real folder of this user. The parts above are the
// installation's own and are taken as they are.
class FolderHandle
{
public:
    struct Entry
    {
        enum Kind
        {
            File,   // a regular file
            Folder, // a folder
            Other,  // a link, a pipe, a socket, a device
        };
        QString name;
        // The name as the file system has it: a name that is no text in the system's encoding does not
        // survive the way through QString, so the calls below also take this.
        QByteArray bytes;
        Kind kind = Other;
    };

    // Identity of a file as it was read: a removal takes it only while the name still means it.
    struct FileId
    {
        FileId() : device(0), inode(0), valid(false) {}
        dev_t device;
        ino_t inode;
        bool valid;
    };

    enum class Read
    {
        Ok,       // the bytes were read
        NotFile,  // a link, a pipe, a device, a folder: nothing read
        Linked,   // a regular file with more than one name (a hard link to a file elsewhere)
        TooLarge, // larger than allowed: nothing kept
        Gone,     // the name no longer exists
        Failed,   // cannot be opened or read
    };

    FolderHandle() = default;
    ~FolderHandle();
    FolderHandle(FolderHandle &&other) noexcept;
    FolderHandle &operator=(FolderHandle &&other) noexcept;
    FolderHandle(const FolderHandle &) = delete;
    FolderHandle &operator=(const FolderHandle &) = delete;

    // Opens `path`; on failure the handle is closed and `problem` says why (the part that is a link or
    // another user's, or the system's error). `refused` (when given) tells a guarded part that is a link,
    // no folder or another user's from one that is missing or cannot be opened. With `create`, missing
    // parts are made (for this user only): the guarded ones each inside its opened parent.
    static FolderHandle open(const QString &path, int guardedDepth, QString *problem, bool *refused = nullptr,
                             bool create = false);

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    QString path() const { return m_path; }

    // The entries of the folder (not "." and ".."), hidden ones only when asked for, in directory order.
    QList<Entry> entries(bool withHidden = false) const;
    // The regular files of the folder, as a change of names is seen through the handle.
    QStringList fileNames(bool withHidden = false) const;

    // Reads the entry `name`: only a regular file with a single name, at most `maxBytes`. `id` receives
    // what was read (for removeEntry), `problem` a reason for anything but Ok.
    Read readFile(const QString &name, qint64 maxBytes, QByteArray *bytes, FileId *id,
                  QString *problem) const;
    Read readFile(const QByteArray &name, qint64 maxBytes, QByteArray *bytes, FileId *id,
                  QString *problem) const;
    // Removes the entry `name` of this folder (a link itself, never what it points at). With a valid `id`
    // only while the name still means that file. Folders are never removed. False when nothing was
    // removed; `error` receives errno then (0 when the name meant another file or a folder).
    bool removeEntry(const QString &name, const FileId &id = {}, int *error = nullptr) const;
    bool removeEntry(const QByteArray &name, const FileId &id = {}, int *error = nullptr) const;
    // Size and modification time of the entry `name` (not following a link); false when it is gone.
    bool stat(const QString &name, qint64 *size, qint64 *modifiedNs) const;
    bool stat(const QByteArray &name, qint64 *size, qint64 *modifiedNs) const;

    // What the entry `name` is, not following a link (a dangling link is an entry too), and its size;
    // false when there is no such entry.
    bool lookUp(const QByteArray &name, Entry::Kind *kind, qint64 *size = nullptr) const;

    // Writing into a folder another party writes into as well: nothing that party has put there is
    // opened, followed, replaced or copied onto.
    //
    // Creates the entry `name` as a new regular file of this user only, open for writing. Whatever
    // holds the name already (a file, a link, a dangling one too, a pipe) is left alone and the call
    // fails at once with EEXIST. The descriptor (the caller closes it), or -1 with `error` set.
    int createFile(const QByteArray &name, int *error) const;
    // Gives the entry `from` the name `to` within this folder, only while `to` is free: a name taken
    // meanwhile (by anything, a dangling link included) fails with EEXIST and stays as it is, and
    // nothing is ever copied. False with `error` set.
    bool moveEntry(const QByteArray &from, const QByteArray &to, int *error) const;

    // A path that names this very folder whatever becomes of its own path (for a change notification).
    QString handlePath() const;

    // Whether `path` still leads, without following links in the guarded parts, to the folder held.
    bool stillAt(int guardedDepth) const;

private:
    void close();

    int m_fd = -1;
    QString m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

} // namespace Platform

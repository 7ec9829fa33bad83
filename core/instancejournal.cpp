/*
 * Keeps one JSON entry per manager instance in a journal folder under the local application-data
 * root, recording an earlier action (restore, clone, delete or rename) and its step. write() puts
 * the entry in a hidden, uniquely named file beside the old one, syncs it and reads it back,
 * renames it over the final name, syncs the folder, then reads the final file once more. read()
 * refuses links and non-regular files, reads a bounded number of bytes and leaves the checks to
 * parse(). Failures come back as translated text, either in the entry's problem or through the
 * error out-parameter.
 */
#include "instancejournal.h"

#include "paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace InstanceJournal {

namespace {

const char *const kManagerFolder = "OrvMultiPlayer";
// An entry is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxEntryBytes = 1 << 20;

QString words(const char *text)
{
    // Every text is looked up under this one fixed translation context, whichever function asks.
    return QCoreApplication::translate("OrvMulti::InstanceActions", text);
}

// Only files named after an instance are the journal's.
bool isEntryName(const QString &vm)
{
    // "Orvanta_12" matches, while "Orvanta_" and "Orvanta_1234567890" do not. Only names that pass
    // this check are turned into journal paths, so no slash or dot from a name reaches the folder.
    static const QRegularExpression pattern(QStringLiteral("^Orvanta_\\d{1,9}$"));
    return pattern.match(vm).hasMatch();
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A descriptor that closes itself.
struct Fd
{
    explicit Fd(int value = -1) : fd(value) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int fd;
};

bool writeWhole(int fd, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // A write interrupted by a signal is retried. A write that moves zero bytes counts as a
        // failure, so the loop cannot spin.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Reads up to `limit` bytes of `fd` from its start; false (errno set) on a read error.
bool readWhole(int fd, qint64 limit, QByteArray *bytes)
{
    bytes->clear();
    char buffer[4096];
    // The loop stops only once more than `limit` bytes are held, so the result may pass the limit
    // by up to one buffer. With a limit of 1 MiB, a 2 MiB file gives 1 MiB + 4096 bytes.
    for (off_t at = 0; bytes->size() <= limit;) {
        // pread reads at an offset and leaves the descriptor's position alone, so a file just
        // written can be read back from its start without seeking.
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes->append(buffer, int(n));
        at += n;
    }
    return true;
}

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

QString folder()
{
    return Platform::localAppDataRoot() + QLatin1Char('/') + QLatin1String(kManagerFolder) +
           QStringLiteral("/journal");
}

QString entryPath(const QString &vm)
{
    return folder() + QLatin1Char('/') + vm + QStringLiteral(".json");
}

Entry parse(const QByteArray &bytes, const QString &vm)
{
    Entry entry;
    entry.vm = vm;
    // Text made only of whitespace counts as empty.
    if (bytes.trimmed().isEmpty()) {
        entry.problem = words("its record of an earlier action is empty");
        return entry;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        entry.problem =
            words("its record of an earlier action cannot be read (%1)")
                .arg(error.error != QJsonParseError::NoError ? error.errorString() : words("not a record"));
        return entry;
    }
    const QJsonObject fields = document.object();
    const QString action = fields.value(QStringLiteral("action")).toString();
    // The recorded vm must equal the name taken from the file, so an entry stored under another
    // instance's name is reported instead of acted on.
    if (fields.value(QStringLiteral("vm")).toString() != vm) {
        entry.problem = words("its record of an earlier action names another instance");
    } else if ((action != QLatin1String("restore") && action != QLatin1String("clone") &&
                action != QLatin1String("delete") && action != QLatin1String("rename")) ||
               fields.value(QStringLiteral("step")).toString().isEmpty()) {
        entry.problem = words("its record of an earlier action names no action the manager knows");
    } else {
        entry.fields = fields;
    }
    return entry;
}

bool exists(const QString &vm)
{
    struct stat info;
    // lstat counts a link as present even when it points nowhere. An empty name never exists.
    return !vm.isEmpty() && ::lstat(QFile::encodeName(entryPath(vm)).constData(), &info) == 0;
}

Entry read(const QString &vm)
{
    Entry entry;
    entry.vm = vm;
    const QByteArray path = QFile::encodeName(entryPath(vm));
    struct stat info;
    // A link is reported by what it is. O_NOFOLLOW on the open below also refuses a link that
    // appears after this check.
    if (::lstat(path.constData(), &info) == 0 && S_ISLNK(info.st_mode)) {
        entry.problem = words("its record of an earlier action is a link");
        return entry;
    }
    // O_NONBLOCK keeps the open from waiting on a FIFO placed under the entry's name, and the
    // S_ISREG check then rejects it.
    const Fd file(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    int why = 0;
    QByteArray bytes;
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0)
        why = errno;
    else if (!S_ISREG(info.st_mode))
        why = EINVAL;
    else if (!readWhole(file.fd, kMaxEntryBytes, &bytes))
        why = errno;
    if (why != 0) {
        entry.problem = words("its record of an earlier action cannot be opened: %1").arg(systemError(why));
        return entry;
    }
    entry = parse(bytes, vm);
    // parse() saw every byte read, but the kept copy is trimmed to the limit, dropping the extra
    // buffer readWhole may add.
    entry.bytes = bytes.left(int(kMaxEntryBytes));
    return entry;
}

QString recordedText(const QByteArray &bytes, const QString &key)
{
    // A JSON string member: the key in double quotes, a colon, a string whose quotes and backslashes are
    // escaped. The string is read back by the JSON reader itself.
    const QRegularExpression member(
        QStringLiteral("\"%1\"\\s*:\\s*(\"(?:[^\"\\\\]|\\\\.)*\")").arg(QRegularExpression::escape(key)));
    // The member can be found even in bytes the JSON reader refused as a whole, such as an entry
    // cut off after its "vm" member.
    const QRegularExpressionMatch match = member.match(QString::fromUtf8(bytes));
    if (!match.hasMatch())
        return QString();
    const QJsonDocument value =
        QJsonDocument::fromJson(QByteArray("[") + match.captured(1).toUtf8() + QByteArray("]"));
    return value.isArray() ? value.array().at(0).toString() : QString();
}

QList<Entry> all()
{
    QList<Entry> found;
    const QDir dir(folder());
    for (const QString &name :
         dir.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::System, QDir::Name)) {
        // Drops the ".json" ending.
        const QString vm = name.chopped(5);
        if (isEntryName(vm))
            found << read(vm);
    }
    return found;
}

bool write(const QJsonObject &fields, QString *error)
{
    const QString vm = fields.value(QStringLiteral("vm")).toString();
    // The name is checked before any path is built from it.
    if (!isEntryName(vm))
        return fail(error, words("%1 is not an instance").arg(vm));
    const QByteArray bytes = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    const QString dirPath = folder();
    if (!QDir().mkpath(dirPath))
        return fail(error, words("the folder %1 cannot be made").arg(dirPath));
    const Fd dir(
        ::open(QFile::encodeName(dirPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (dir.fd < 0)
        return fail(error, systemError(errno));

    // The new entry goes beside the old one first, under a name no other writer uses.
    static std::atomic<unsigned> serial{0};
    const QByteArray finalName = QFile::encodeName(vm + QStringLiteral(".json"));
    // The leading dot and the "-pid-serial" ending keep this name out of the "*.json" listing. The
    // process id and the process-wide counter keep writers in other processes or threads apart,
    // and O_EXCL refuses a name that exists anyway.
    const QByteArray tempName =
        QFile::encodeName(QStringLiteral(".%1.json-%2-%3").arg(vm).arg(::getpid()).arg(serial.fetch_add(1)));
    int why = 0;
    {
        const Fd file(
            ::openat(dir.fd, tempName.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (file.fd < 0)
            return fail(error, systemError(errno));
        struct stat info;
        QByteArray back;
        // Clearing errno lets a short write that sets no error be reported as ENOSPC.
        errno = 0;
        if (!writeWhole(file.fd, bytes) || ::fsync(file.fd) != 0)
            why = errno != 0 ? errno : ENOSPC;
        else if (::fstat(file.fd, &info) != 0)
            why = errno;
        else if (info.st_size != bytes.size())
            why = EIO;
        else if (!readWhole(file.fd, kMaxEntryBytes, &back))
            why = errno;
        else if (back != bytes)
            why = EIO;
    }
    // A rename within one folder replaces the old entry in one step, so a reader sees either the
    // whole old entry or the whole new one.
    if (why == 0 && ::renameat(dir.fd, tempName.constData(), dir.fd, finalName.constData()) != 0)
        why = errno;
    if (why != 0) {
        ::unlinkat(dir.fd, tempName.constData(), 0);
        return fail(error, systemError(why));
    }
    // Syncing the folder makes the rename itself durable, not just the file's content.
    if (::fsync(dir.fd) != 0)
        return fail(error, systemError(errno));
    // What the path names now is the entry just written.
    const Fd check(::openat(dir.fd, finalName.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    QByteArray back;
    if (check.fd < 0 || !readWhole(check.fd, kMaxEntryBytes, &back))
        return fail(error, systemError(errno));
    if (back != bytes)
        return fail(error, words("the entry read back differs from the one written"));
    return true;
}

bool remove(const QString &vm)
{
    const QByteArray path = QFile::encodeName(entryPath(vm));
    // An entry that is already gone counts as removed. The folder sync that follows is best
    // effort, and its failure is ignored.
    if (::unlink(path.constData()) != 0 && errno != ENOENT)
        return false;
    const Fd dir(::open(QFile::encodeName(folder()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0)
        ::fsync(dir.fd);
    return true;
}

} // namespace InstanceJournal

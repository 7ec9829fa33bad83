// Stands in for a program that the system starts (the instance manager, the cleaner, the updater...).
// Copied under the name of the program it replaces, it appends one line per call to
// $ORV_RECORD_DIR/<its file name>.calls: a compact JSON object with its arguments ("args", an array, so
// that empty arguments and blanks inside arguments stay visible), its process id ("pid") and the moment
// its starter spawned it ("start", clock ticks since boot). Two calls started a moment apart on a busy
// machine may reach their lines in either order; the start time keeps the order in which they were made.
// $ORV_RECORD_EXIT_<file name> sets its exit code.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "peerjournal.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The process's start time in clock ticks since boot (/proc/self/stat, field 22), or -1. It is set when
// the process is made, so it keeps the starter's order however late the process itself gets to run.
long long startTicks()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The command name (field 2) is in parentheses and may hold blanks: count fields after its end.
    const int end = text.lastIndexOf(')');
    if (end < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(end + 2).split(' ');
    // Field 3 is the first after the name, so field 22 is the 20th.
    bool ok = false;
    const long long ticks = fields.value(19).toLongLong(&ok);
    return ok ? ticks : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    const QString name = QFileInfo(QFile::decodeName(argv[0])).fileName();
    QString dir = qEnvironmentVariable("ORV_RECORD_DIR");
    if (dir.isEmpty())
        dir = QDir::tempPath();

    QJsonArray args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    const QByteArray argsText = QJsonDocument(args).toJson(QJsonDocument::Compact);
    const QJsonObject call{{QStringLiteral("args"), args},
                           {QStringLiteral("pid"), static_cast<qint64>(::getpid())},
                           {QStringLiteral("start"), startTicks()}};
    const QByteArray line = QJsonDocument(call).toJson(QJsonDocument::Compact) + '\n';

    const QByteArray path = QFile::encodeName(dir + QLatin1Char('/') + name + QStringLiteral(".calls"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::flock(fd, LOCK_EX);
        const ssize_t written = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
        (void)written;
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }
    PeerJournal::append(name.toStdString(), argsText.toStdString());
    const QByteArray code = qgetenv(("ORV_RECORD_EXIT_" + name.toUtf8()).constData());
    return code.isEmpty() ? 0 : std::atoi(code.constData());
}

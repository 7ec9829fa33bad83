/*
 * Reads /proc to list processes, find a process's parent, find a named process below an ancestor
 * and sum the processor time of a process tree. readStat splits /proc/<pid>/stat into the command
 * name and the fields after it, and every other function takes its fields from that split. within
 * walks up the parents until it reaches the ancestor or stops at pid 1 or 0. Each call scans /proc
 * again, so a process that ends midway is skipped.
 */
#include "processtree.h"

#include <QDir>
#include <QFile>
#include <QList>

namespace {

struct ProcessStat
{
    QByteArray name;
    QList<QByteArray> fields; // after the name: state, parent, ..., user time (12th), system time (13th)
};

bool readStat(qint64 pid, ProcessStat *out)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = file.readAll();
    // The name stands in parentheses and may itself hold blanks and parentheses.
    const int open = stat.indexOf('(');
    const int close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    out->name = stat.mid(open + 1, close - open - 1);
    // mid(close + 2) skips the ")" and the blank, so fields[0] is the state, [1] the parent, and
    // [11] and [12] the user and system time.
    out->fields = stat.mid(close + 2).split(' ');
    return true;
}

qint64 ticksOf(const ProcessStat &stat)
{
    // value() gives an empty entry, and so 0, for a missing field.
    return stat.fields.value(11).toLongLong() + stat.fields.value(12).toLongLong();
}

// Whether `pid` is `ancestor` or runs below it.
bool within(qint64 pid, qint64 ancestor)
{
    qint64 up = pid;
    // The walk ends at 1 or at 0 (the parent of a gone process), so a broken chain stops it; with
    // ancestor 1, every process traced up to init counts.
    while (up > 1 && up != ancestor)
        up = ProcessTree::parentOf(up);
    return up == ancestor;
}

} // namespace

namespace ProcessTree {

QList<qint64> allProcesses()
{
    QList<qint64> pids;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number)
            pids << pid;
    }
    return pids;
}

qint64 parentOf(qint64 pid)
{
    ProcessStat stat;
    return readStat(pid, &stat) ? stat.fields.value(1).toLongLong() : 0;
}

qint64 descendantNamed(qint64 ancestor, const QString &name, qint64 *ticks)
{
    const QByteArray wanted = name.toUtf8();
    for (const qint64 pid : allProcesses()) {
        ProcessStat stat;
        // When several processes match, the first in /proc's listing wins.
        if (!readStat(pid, &stat) || stat.name != wanted || !within(pid, ancestor))
            continue;
        if (ticks)
            *ticks = ticksOf(stat);
        return pid;
    }
    return 0;
}

qint64 treeTicks(qint64 pid)
{
    qint64 ticks = 0;
    for (const qint64 each : allProcesses()) {
        ProcessStat stat;
        // A process that ends between the listing and the read adds nothing.
        if (within(each, pid) && readStat(each, &stat))
            ticks += ticksOf(stat);
    }
    return ticks;
}

} // namespace ProcessTree

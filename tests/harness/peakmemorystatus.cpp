#include "peakmemory.h"

#include <QCoreApplication>
#include <QFile>

namespace PeakMemory {

qint64 statusKb(qint64 pid, const QByteArray &field)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

void resetPeak(qint64 pid)
{
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

Span::Span()
{
    resetPeak(QCoreApplication::applicationPid());
    m_startKb = statusKb(QCoreApplication::applicationPid(), "VmRSS");
}

qint64 Span::grownKb() const
{
    const qint64 peak = statusKb(QCoreApplication::applicationPid(), "VmHWM");
    // The kernel brings its per-thread counts together lazily: a peak a few pages below the start is none.
    return peak < 0 || m_startKb < 0 ? -1 : qMax<qint64>(0, peak - m_startKb);
}

} // namespace PeakMemory

#pragma once

#include <QByteArray>
#include <QtGlobal>

// A process's resident memory as the kernel counts it, for tests that bound what a hostile peer can make
// a program hold (the program orv-peakmemory reports a child's peak the same way once it has ended).
namespace PeakMemory {

// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"), -1 when unknown.
qint64 statusKb(qint64 pid, const QByteArray &field);
// Resets the peak resident size (VmHWM) of `pid` to its size now (/proc/<pid>/clear_refs, "5").
void resetPeak(qint64 pid);

// The growth of this very process's peak resident size over a span: made at its start, read at its end.
class Span
{
public:
    Span();
    // KiB the peak rose above the size at the start (0 when it did not), -1 when unknown.
    qint64 grownKb() const;

private:
    qint64 m_startKb;
};

} // namespace PeakMemory

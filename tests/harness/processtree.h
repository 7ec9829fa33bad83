#pragma once

#include <QList>
#include <QString>

// The processes of this machine as /proc shows them, for finding and timing what a program started below
// itself (a helper inside its box runs as a grandchild or further down).
namespace ProcessTree {

// Every process of this machine (that this one may see), by id.
QList<qint64> allProcesses();
// The parent of a process; 0 when it is gone.
qint64 parentOf(qint64 pid);
// A process named `name` (as /proc/<pid>/stat gives it) below `ancestor`: its child or further down; 0
// when there is none. `ticks`, when given, gets the processor time it has used in clock ticks.
qint64 descendantNamed(qint64 ancestor, const QString &name, qint64 *ticks = nullptr);
// The processor time in clock ticks that `pid` and every process below it have used.
qint64 treeTicks(qint64 pid);

} // namespace ProcessTree

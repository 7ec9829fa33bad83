#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

// Names of the map service pinned to addresses by the installation, in the form of a hosts file: one
// entry a line, an address followed by the names that lead to it, blanks or tabs between them; "#"
// starts a comment. The page program looks a name up here before it asks the system's resolver, and
// reads the file anew for each lookup, so a changed file counts at once. Without widgets or network, so
// the fuzz target shares it.
namespace MapHosts {

// A file larger than this is not read (no pin comes from it).
constexpr int kMaxFileBytes = 1 << 20;

// The addresses `text` gives for `name` (compared without regard to case and a final "."), in the
// order of their lines; empty when the name has no entry.
QList<QHostAddress> addressesFor(const QByteArray &text, const QString &name);

} // namespace MapHosts

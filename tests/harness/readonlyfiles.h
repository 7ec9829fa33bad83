#pragma once

#include <QString>

// Files a test makes unwritable, to see how a program meets a file it cannot change.
namespace ReadOnlyFiles {

// Sets or clears the immutable flag (a file that not even the superuser may change or delete); false
// when the file system does not allow it or the process may not set it.
bool setImmutable(const QString &path, bool on);
// Sets or clears the append-only flag; on a folder it lets entries be made in it but none be removed or
// renamed, not even by the superuser. False when the file system does not allow it or the process may not
// set it.
bool setAppendOnly(const QString &path, bool on);
// Makes `path` unwritable for everyone: the immutable flag when running as the superuser (who ignores
// permissions), else read-only permissions. False when neither could be set.
bool setReadOnly(const QString &path, bool readOnly);

} // namespace ReadOnlyFiles

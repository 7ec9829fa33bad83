#pragma once

#include <QByteArray>
#include <QString>

namespace Platform {

// Replaces the file at `path` by `bytes` as a whole: they are written beside it, flushed and renamed into
// place (QSaveFile), so that a reader finds the old bytes or the new ones and never a part. Every byte is
// handed to the system before the rename: Qt 5's commit does not see a write that fails when the file is
// closed (a full disk, once a small file's bytes leave its buffer) and renames the cut-off file into place.
// False, with the reason in `error`, when anything fails; the old file is then as it was.
bool replaceFileWhole(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace Platform

#pragma once

#include <QString>

#include <functional>

namespace Platform {

// Deletes the regular files directly inside `folder`, read-only ones too. Never follows a symbolic
// link: links (to files or folders), sub-folders and other kinds of entries stay as they are, and a
// `folder` that is itself a link is left alone. Returns how many files were deleted.
int removePlainFiles(const QString &folder);

// Removes, with everything in them, the folders directly inside `folder` whose names `isOwn` accepts.
// Never follows a symbolic link: a link of such a name, and links inside such a folder, are removed
// themselves, never what they point to, and a `folder` that is itself a link is left alone. Returns how
// many such folders were removed whole.
int removeOwnFolders(const QString &folder, const std::function<bool(const QString &name)> &isOwn);

} // namespace Platform

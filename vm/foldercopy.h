#pragma once

#include <QDir>
#include <QString>

// The copy of a folder tree that both drivers of the VirtualBox tool make when they build a machine from
// the shipped image folder. Qt Core only.
namespace FolderCopy {

// Copies the entries of `source` that `filters` lets through (the folders among them with everything in
// them), in `order`, into `target`, making `target` (and its parents) when it is missing. With `overwrite`
// a file already in the target is replaced; without, the copy of that file fails. False at the first file
// or folder that could not be made (what was copied until then stays).
bool copyTree(const QString &source, const QString &target, bool overwrite, QDir::Filters filters,
              QDir::SortFlags order);

} // namespace FolderCopy

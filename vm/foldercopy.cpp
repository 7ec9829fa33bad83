/*
 * Recursively copies a folder tree with Qt: copyTree creates the target, copies the source's
 * filtered and ordered files into it, recurses into subfolders, and returns false at the first
 * failure.
 */
#include "foldercopy.h"

#include <QFile>
#include <QFileInfo>

namespace FolderCopy {

bool copyTree(const QString &source, const QString &target, bool overwrite, QDir::Filters filters,
              QDir::SortFlags order)
{
    if (!QDir(target).exists() && !QDir().mkpath(target))
        return false;
    const QFileInfoList entries = QDir(source).entryInfoList(filters | QDir::NoDotAndDotDot, order);
    for (const QFileInfo &entry : entries) {
        const QString destination = target + QLatin1Char('/') + entry.fileName();
        if (entry.isDir()) {
            if (!copyTree(entry.absoluteFilePath(), destination, overwrite, filters, order))
                return false;
            continue;
        }
        // QFile::copy never replaces an existing file, so the old one is removed first.
        if (overwrite && QFileInfo::exists(destination))
            QFile::remove(destination);
        if (!QFile::copy(entry.absoluteFilePath(), destination))
            return false;
    }
    return true;
}

} // namespace FolderCopy

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A minimal ustar archive, the container of an appliance (.ova) file.
class TarArchive
{
public:
    struct Entry
    {
        QString name;
        QByteArray data;
    };

    // Writes the archive whole or not at all (a temporary file renamed into place). 0 on success,
    // otherwise the error number of the step that failed (ENOSPC when the volume ran out of room).
    static int write(const QString &path, const QList<Entry> &entries);
    static bool read(const QString &path, QList<Entry> *entries);
};

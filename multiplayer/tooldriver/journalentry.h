#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace OrvMulti {

// One entry of the manager's journal of instance actions, as read from its file.
struct JournalEntry
{
    QJsonObject fields; // the entry as written; empty when it cannot be used
    QString problem;    // why it cannot be used, in words; empty when it can
};

// Reads the bytes of the entry file of the instance `vm`. An entry is usable when it is a JSON object
// that names `vm`, one of the actions restore, clone, delete or rename, and a step; anything else (empty,
// cut off, garbage, another instance's, no action) gives the reason instead.
JournalEntry parseJournalEntry(const QByteArray &bytes, const QString &vm);

} // namespace OrvMulti

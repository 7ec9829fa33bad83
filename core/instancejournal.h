#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// The instance manager's journal of actions in progress, read and written here only: the manager writes
// its steps and closes its entries, the emulator asks whether an action on its instance is open. One
// entry per instance, <local app data>/OrvMultiPlayer/journal/<vm>.json: a compact JSON object with at
// least "vm", "action" (restore, clone, delete or rename) and "step", replaced as a whole on every step.
namespace InstanceJournal {

// One entry as read from its file.
struct Entry
{
    QString vm;         // the instance the file is named after
    QJsonObject fields; // the entry as written; empty when it cannot be used
    QString problem;    // why it cannot be used, in words; empty when it can
    QByteArray bytes;   // the file's content as read (at most 1 MiB)
};

// <local app data>/OrvMultiPlayer/journal
QString folder();
QString entryPath(const QString &vm);

// Reads the bytes of the entry file of the instance `vm`. An entry is usable when it is a JSON object
// that names `vm`, one of the actions restore, clone, delete or rename, and a step; anything else (empty,
// cut off, garbage, another instance's, no action) gives the reason instead.
Entry parse(const QByteArray &bytes, const QString &vm);

// What an entry that cannot be used as a whole (cut off, say) still records under `key`: the text of the
// first member "key":"..." in its bytes; empty when there is none.
QString recordedText(const QByteArray &bytes, const QString &key);

// True when an entry file (usable or not) is there for `vm`.
bool exists(const QString &vm);
// The entry of `vm` as its file reads now: a link, a file that cannot be opened and a damaged entry give
// their reason. Call only when `exists`.
Entry read(const QString &vm);
// Every entry of the folder named after an instance (Orvanta_<n>.json), by name.
QList<Entry> all();

// Replaces the entry of the instance the fields name, durably: the new entry is written beside the old
// one, flushed to the disk, read back and compared, then renamed into place, and the folder is flushed
// too. False, with the reason in `error` (a full disk, say), when any of that fails; the old entry is
// then as it was.
bool write(const QJsonObject &fields, QString *error = nullptr);
// Removes the entry of `vm`; true when none is left.
bool remove(const QString &vm);

} // namespace InstanceJournal

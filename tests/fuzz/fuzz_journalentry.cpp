// libFuzzer target: an entry of the journal of instance actions as read from disk.
#include "instancejournal.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const InstanceJournal::Entry entry = InstanceJournal::parse(bytes, QStringLiteral("Orvanta_1"));
    // An entry is either usable or has a reason, never both and never neither.
    if (entry.fields.isEmpty() == entry.problem.isEmpty())
        __builtin_trap();
    // What a damaged entry still records of a restore's folder is read from any bytes.
    InstanceJournal::recordedText(bytes, QStringLiteral("aside"));
    InstanceJournal::recordedText(bytes, QStringLiteral("folderId"));
    return 0;
}

// libFuzzer target: an entry of the manager's journal of instance actions as read from disk.
#include "journalentry.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const OrvMulti::JournalEntry entry = OrvMulti::parseJournalEntry(bytes, QStringLiteral("Orvanta_1"));
    // An entry is either usable or has a reason, never both and never neither.
    if (entry.fields.isEmpty() == entry.problem.isEmpty())
        __builtin_trap();
    return 0;
}

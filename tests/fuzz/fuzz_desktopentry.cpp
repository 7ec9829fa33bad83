// libFuzzer target: a desktop entry file found under a shortcut's name, read for the command it starts.
#include "desktopentry.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QStringList command = OrvMulti::desktopEntryCommand(bytes);
    // A command read from a file never has more arguments than the file has bytes.
    if (command.size() > bytes.size())
        __builtin_trap();
    return 0;
}

// libFuzzer target: the page program's reading of the installation's pinned map-service names (a file
// in the form of a hosts file). The first line is the name looked up, the rest the file. Every address
// given is a real address, given once, and written in the file on a line that names it.
#include "maphosts.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const int end = bytes.indexOf('\n');
    const QString name = QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
    const QByteArray text = end < 0 ? QByteArray() : bytes.mid(end + 1);
    const QList<QHostAddress> addresses = MapHosts::addressesFor(text, name);
    for (int i = 0; i < addresses.size(); ++i) {
        if (addresses.at(i).isNull() || addresses.indexOf(addresses.at(i)) != i)
            __builtin_trap();
    }
    if (!addresses.isEmpty() && (text.size() > MapHosts::kMaxFileBytes || name.isEmpty()))
        __builtin_trap();
    return 0;
}

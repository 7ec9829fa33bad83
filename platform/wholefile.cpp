#include "wholefile.h"

#include <QSaveFile>

namespace Platform {

bool replaceFileWhole(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    const auto fail = [&] {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail();
    if (file.write(bytes) != bytes.size())
        return fail();
    // The buffer goes to the system here, where a failure is seen (commit would rename the file anyway).
    while (file.bytesToWrite() > 0) {
        if (!file.flush())
            return fail();
    }
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return fail();
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace Platform

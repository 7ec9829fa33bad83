/*
 * Computes a file's MD5 as upper-case hexadecimal, reading 1 MiB blocks and asking the stop
 * callback before each read.
 */
#include "filemd5.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>

QString fileMd5(const QString &path, const std::function<bool()> &stopped)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "file open error.";
        return QString();
    }
    // Streamed block by block: packages reach hundreds of megabytes.
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        if (stopped && stopped())
            return QString();
        const qint64 got = file.read(block.data(), block.size());
        if (got < 0) {
            qDebug() << "file read error.";
            return QString();
        }
        if (got == 0)
            break;
        // The cast cannot overflow, since a read never exceeds the 1 MiB block.
        hash.addData(block.constData(), static_cast<int>(got));
    }
    file.close();
    // A digest is always 32 digits, so the empty string returned on failure or stop cannot be
    // mistaken for one.
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

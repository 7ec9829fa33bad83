/*
 * Builds and parses plain ustar archives that are held whole in memory. write lays out, for each
 * entry, a 512-byte header, the data and zero padding up to the next 512-byte boundary, then two
 * zero blocks, all through a QSaveFile so that the archive's name only appears on a successful
 * commit. read walks the same layout back and stops at the first all-zero header.
 */
#include "tararchive.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>

namespace {

// Writes value as octal digits, zero-filled to width-1 characters, and puts a NUL in the field's
// last byte. For example, the size field (offset 124, width 12) for 1000 bytes gets "00000001750"
// followed by a NUL at 135.
void putOctal(QByteArray &header, int offset, int width, qint64 value)
{
    const QByteArray digits = QByteArray::number(value, 8).rightJustified(width - 1, '0');
    header.replace(offset, width - 1, digits);
    header[offset + width - 1] = '\0';
}

} // namespace

int TarArchive::write(const QString &path, const QList<Entry> &entries)
{
    // Unbuffered, so that a write the volume cannot take fails at that write and its error number is
    // the one the system gave.
    QSaveFile file(path);
    // errno is cleared first, so a nonzero value after a failed open comes from that open; when
    // the open sets none, EACCES is returned.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return errno ? errno : EACCES;
    int failure = 0;
    // Once one write has failed, later puts do nothing, so failure keeps the error number of the
    // first failing write.
    const auto put = [&](const QByteArray &bytes) {
        if (failure)
            return;
        errno = 0;
        if (file.write(bytes) != bytes.size())
            failure = errno ? errno : EIO;
    };
    for (const Entry &entry : entries) {
        QByteArray header(512, '\0');
        // Names are cut to 99 bytes so the 100-byte name field always keeps a terminating NUL.
        const QByteArray name = entry.name.toUtf8().left(99);
        header.replace(0, name.size(), name);
        putOctal(header, 100, 8, 0644);
        putOctal(header, 108, 8, 0);
        putOctal(header, 116, 8, 0);
        putOctal(header, 124, 12, entry.data.size());
        putOctal(header, 136, 12, 0);
        header[156] = '0';
        header.replace(257, 6, QByteArray("ustar\0", 6));
        header.replace(263, 2, "00");
        // ustar sums the header with its own checksum field read as eight blanks. The sum is then
        // stored as six octal digits and a NUL, and byte 155 gets a blank.
        header.replace(148, 8, QByteArray(8, ' '));
        int sum = 0;
        for (char c : header)
            sum += static_cast<unsigned char>(c);
        putOctal(header, 148, 7, sum);
        header[155] = ' ';
        put(header);
        put(entry.data);
        // Pads the data to a whole block: 1000 bytes of data get 24 zero bytes, and 1024 bytes get
        // none, because of the outer % 512.
        const int pad = (512 - entry.data.size() % 512) % 512;
        put(QByteArray(pad, '\0'));
    }
    // Two zero blocks mark the end of the archive.
    put(QByteArray(1024, '\0'));
    if (failure) {
        // The temporary file goes; nothing is left under the archive's name.
        file.cancelWriting();
        // After cancelWriting, commit discards the temporary file and returns false.
        file.commit();
        return failure;
    }
    errno = 0;
    if (!file.commit())
        return errno ? errno : EIO;
    return 0;
}

bool TarArchive::read(const QString &path, QList<Entry> *entries)
{
    // Entries parsed before a failing header stay appended to *entries even when false is
    // returned.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    while (true) {
        const QByteArray header = file.read(512);
        if (header.size() < 512)
            return false;
        // An all-zero block ends the archive and true is returned; nothing after it is read.
        if (header.count('\0') == 512)
            return true;
        // Only headers with the ustar magic are accepted; the version field is not checked.
        if (header.mid(257, 5) != "ustar")
            return false;
        Entry entry;
        // constData ends the name at its first NUL.
        entry.name = QString::fromUtf8(header.left(100).constData());
        bool ok = false;
        // The size field is cut at its NUL, stripped of blanks and parsed in base 8; a field that
        // does not parse fails the read.
        const qint64 size = QByteArray(header.mid(124, 12).constData()).trimmed().toLongLong(&ok, 8);
        if (!ok || size < 0)
            return false;
        entry.data = file.read(size);
        if (entry.data.size() != size)
            return false;
        // Skips the padding after the data; for example, 1000 bytes of data are followed by 24.
        file.read((512 - size % 512) % 512);
        entries->append(entry);
    }
}

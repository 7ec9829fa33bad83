#pragma once

#include <QByteArray>

// Bodies of answers sent with "Content-Encoding: gzip" (the stand-in's "encoding" control).
namespace GzipBody {

// `bytes` in the gzip format.
QByteArray compress(const QByteArray &bytes);
// `count` zero bytes in the gzip format, made piece by piece: a body that inflates to gigabytes is a
// few megabytes here and never held whole.
QByteArray zeros(qint64 count);

} // namespace GzipBody

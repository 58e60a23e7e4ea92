#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Alias/Wavefront RLA and RPF: a 740-byte big-endian header, a table of scan-line offsets
// (bottom line first), and per line the colour channels run-length coded one after the other.
// 8-bit channels and 16-bit channels (high byte plane first) are read; the matte and auxiliary
// channels are ignored.
namespace RlaReader {

// The header looks like an RLA header (revision word 0xFFFE and a sane window).
bool claims(const QByteArray &bytes);
bool read(const QByteArray &bytes, QImage &out, QString &error);

} // namespace RlaReader

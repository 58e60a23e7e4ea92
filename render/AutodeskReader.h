#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Autodesk Animator PIC and CEL: a 32-byte header (signature 0x9119, width, height, offsets,
// 8 bits per pixel, no compression, pixel byte count), a 768-byte palette of 6-bit components,
// then one byte per pixel, top row first.
namespace AutodeskReader {

bool read(const QByteArray &bytes, QImage &out, QString &error);

} // namespace AutodeskReader

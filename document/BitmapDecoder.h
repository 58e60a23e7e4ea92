#pragma once

#include <QByteArray>
#include <QImage>

// Decodes a Windows bitmap file image ("BM" file header, then a core or info header, colour
// table and pixels) into an opaque Format_RGB32 image. Uncompressed 1, 4, 8, 16, 24 and 32 bits
// per pixel and bit-field masks are decoded here; the fourth byte of a 32-bit pixel is not
// alpha. Run-length encoded bitmaps go through Qt's reader. Throws InvalidGraphicError for
// anything else, including pixel data that the file does not hold.
QImage decodeBitmapFile(const QByteArray &bytes);

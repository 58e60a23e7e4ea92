#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Readers of palette formats that ImageMagick gets wrong or cannot read from memory. Each
// returns false with 'error' set for a file it cannot read; pictures beyond the loader's bounds
// are refused with the loader's "too large" message.
namespace PaletteReaders {

// Photoshop, colour mode indexed (2), 8 bits, raw or PackBits: the merged image's first
// channel through the 768-byte palette of the colour mode section (256 reds, greens, blues).
bool isIndexedPsd(const QByteArray &bytes);
bool readIndexedPsd(const QByteArray &bytes, QImage &out, QString &error);

// ZSoft PCX of one plane of 1 bit: index 0 and 1 take the header palette's first two entries,
// as the format defines; a header without a palette (version 3, or both entries equal) is
// black and white.
bool isMonoPcx(const QByteArray &bytes);
bool readMonoPcx(const QByteArray &bytes, QImage &out, QString &error);

// Dr. Halo CUT: width, height, a reserved word, then per line a byte count and run-length
// codes. The colours come from the palette file of the same name with the extension .pal
// beside it ('palette', empty when there is none or it is not a Dr. Halo palette); without it
// the indices are drawn as grey levels.
bool readCut(const QByteArray &bytes, const QByteArray &palette, QImage &out, QString &error);

} // namespace PaletteReaders

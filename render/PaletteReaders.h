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

// ZSoft PCX of 1 to 4 planes of 1 bit: the index takes a bit from each plane and names an
// entry of the header palette, as the format defines (for one plane: index 0 and 1 take its
// first two entries). A header without a palette (version 3, or all entries equal) gives black
// and white for one plane and the standard 16 colours for more.
bool isPlanarPcx(const QByteArray &bytes);
bool readPlanarPcx(const QByteArray &bytes, QImage &out, QString &error);

// Dr. Halo CUT: width, height, a reserved word, then per line a byte count and run-length
// codes. The colours come from the palette file of the same name with the extension .pal
// beside it ('palette', empty when there is none or it is not a Dr. Halo palette); without it
// the indices are drawn as grey levels.
bool readCut(const QByteArray &bytes, const QByteArray &palette, QImage &out, QString &error);

} // namespace PaletteReaders

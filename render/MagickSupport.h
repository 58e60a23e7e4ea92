#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Reading through ImageMagick: initialised once, with a policy that runs no external delegate
// programs and with resource limits, so a damaged or hostile file ends as an error.
namespace MagickSupport {

// Reads the first frame of 'bytes' with the coder 'format' ("GIF", "TGA", ...) into an RGB32 or
// (with transparency) ARGB32 image. CMYK comes out as sRGB. Never throws.
bool read(const QByteArray &bytes, const char *format, QImage &out, QString &error);

} // namespace MagickSupport

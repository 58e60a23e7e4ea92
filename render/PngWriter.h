#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// A fast PNG encoder for rendered slides: rows Paeth-filtered and deflated in parallel (one
// zlib stream, its parts joined at byte-aligned flush points), with run-length matching only,
// which on Paeth residuals gives about the size of zlib's default level at a fraction of its
// time. Opaque images are written as 8-bit RGB, others as 8-bit RGBA.
namespace PngWriter {

// The PNG file of 'image'; 'threads' 0 takes the usable cores. Empty for a null image or when
// memory runs out.
QByteArray encode(const QImage &image, int threads = 0);

// Writes encode(image) to 'path' (replacing it only once the whole file is written). False
// with a message in 'error'.
bool write(const QImage &image, const QString &path, QString *error = nullptr, int threads = 0);

} // namespace PngWriter

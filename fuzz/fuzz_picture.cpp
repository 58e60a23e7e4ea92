// The picture loader: the first byte chooses a type name from the picture-type table and the
// rest is written under that extension and loaded (content decides before the extension); the
// project's own readers (Autodesk PIC/CEL, RLA, the thumbnail bitmap decoder) also read the
// bytes alone.

#include "fuzz/FuzzSupport.h"

#include "document/BitmapDecoder.h"
#include "render/AutodeskReader.h"
#include "render/LoadPictureUnit.h"
#include "render/PictureFileTypes.h"
#include "render/RlaReader.h"

#include <QFile>

#include <exception>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const QString folder = FuzzSupport::freshFolder(QStringLiteral("picture"));
    const int type = data[0] % PictureFileTypeCount;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    QImage image;
    QString error;
    AutodeskReader::read(bytes, image, error);
    if (RlaReader::claims(bytes))
        RlaReader::read(bytes, image, error);
    try {
        decodeBitmapFile(bytes); // throws on a bitmap it refuses
    } catch (const std::exception &) { }

    const QString file = folder + QStringLiteral("/input.")
        + QString::fromLatin1(PictureFileTypes[type]).remove(u'.');
    FuzzSupport::writeFile(file, data + 1, size - 1);
    TPicture picture;
    QString message;
    // Pictures are decoded to fit their box on a slide; the second byte picks a box size.
    const int side = size > 1 ? 16 << (data[1] % 6) : 0;
    LoadPicture(file, picture, message, data[0] & 0x80 ? QSize(side, side) : QSize());
    QFile::remove(file);
    return 0;
}

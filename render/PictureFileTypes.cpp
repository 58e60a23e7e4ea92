/*
 * Maps a file name or extension to its position in a fixed table and marks which positions can be
 * read as still pictures. The order of the table is a contract: the set and the named constants
 * refer to entries by number, so inserting or moving an entry makes those numbers point at other
 * types.
 */
#include "render/PictureFileTypes.h"

#include "base/Paths.h"

const char *const PictureFileTypes[PictureFileTypeCount] = {
    "bmp", "wmf", "ico", "jpg", "jif", "gif", "dib", "rle", "tga", "pcx", "wpg",
    "art", "cur", "cut", "emf", "gem", "hrz", "iff", "img", "lbm", "mac", "msp",
    "pbm", "pgm", "pic", "png", "pnm", "ppm", "ras", "tif", "avi", "mov", "ani",
    "fax", "bw",  "rgb", "sgi", "vst", "icb", "vda", "win", "pcc", "pcd", "pal",
    "rla", "rpf", "psd", "pdd", "psp", "exe", "dll", "scr", "cel",
};

namespace {

TPictureTypeSet makeLoadable()
{
    TPictureTypeSet set;
    // These are table positions, so 25 means png; jif (4) and pnm (26) are left out.
    for (int index : {0,  1,  2,  3,  5,  6,  7,  8,  9,  13, 22, 23, 24, 25, 27, 29, 33,
                      34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 52})
        set.set(static_cast<std::size_t>(index));
    return set;
}

} // namespace

const TPictureTypeSet LoadablePictureTypes = makeLoadable();

bool GetPictureFileType(const QString &NameOrExtension, std::uint8_t &Index)
{
    // The extension is the part from the last dot after the last path delimiter.
    QString ext;
    const qsizetype start = Paths::nameStart(NameOrExtension);
    const qsizetype dot = NameOrExtension.lastIndexOf(u'.');
    // A dot in a folder name lies before the start and does not count. "photo.JPEG" gives ".JPEG",
    // which ends up as jpg, index 3.
    if (dot >= start)
        ext = NameOrExtension.mid(dot);
    if (ext.isEmpty())
        ext = NameOrExtension;
    ext = Paths::asciiLower(ext);
    if (ext.startsWith(u'.'))
        ext.remove(0, 1);
    if (ext == u"jpeg")
        ext = QStringLiteral("jpg");
    else if (ext == u"tiff")
        ext = QStringLiteral("tif");

    for (int i = 0; i < PictureFileTypeCount; ++i) {
        if (ext == QLatin1StringView(PictureFileTypes[i])) {
            Index = static_cast<std::uint8_t>(i);
            return i != ptExe && i != ptDll && i != ptScr;
        }
    }
    return false;
}

bool IsAviFile(const QString &FileName)
{
    std::uint8_t index = 0;
    // The match is tested first, because index holds no result after a failed lookup.
    return GetPictureFileType(FileName, index) && index == ptAvi;
}

/*
 * Loads pictures of many formats through LoadPicture and checks the status, the message, the size
 * and the pixels. Tables of cases drive most of it: a suite fills a temporary folder once, with
 * renamed samples or with the output of command-line tools, and each case then loads one file from
 * it. Decoded pixels are held against a generated pattern, a sample known to show the same
 * picture, or the output of another decoder. The later tests build headers that claim huge sizes
 * and damage good files, and expect a status and a bounded picture instead of a crash.
 */
#include "RenderTestSupport.h"
#include "render/LoadPictureUnit.h"
#include "render/PictureFileTypes.h"

#include "document/SlideShow.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <ostream>

#include <memory>

using namespace RenderTest;

namespace {

// Clears the picture first, so that one TPicture can serve several loads without a graphic left
// over from the last. The default box is an invalid QSize, which asks for the full size.
TLoadStatus load(const QString &path, TPicture &picture, QString &message, QSize box = QSize())
{
    picture.clear();
    return LoadPicture(path, picture, message, box);
}

// ---- Names and statuses -------------------------------------------------------------------

struct StatusCase
{
    const char *file; // in tests/data/render, or made in the temporary folder when prefixed "*"
    TLoadStatus status;
    // Kept apart from the status because lsLoaded can come without a graphic. Width and height are
    // compared only when this is true.
    bool graphic;
    int width;
    int height;
};

// GoogleTest finds this function by the type of its argument and prints the file name for a
// failing case instead of the raw bytes of the struct. It has to stay in the namespace of the
// struct.
void PrintTo(const StatusCase &c, std::ostream *os)
{
    *os << c.file;
}

class LoadStatusTest : public ::testing::TestWithParam<StatusCase>
{
public:
    // Runs once before the first case of the suite, not once per case; the cases only read the
    // files. GoogleTest needs it public for a parameterised suite.
    static void SetUpTestSuite()
    {
        dir = std::make_unique<QTemporaryDir>();
        const QString d = dir->path() + u'/';
        // Puts a sample under a name whose extension contradicts its content.
        const auto copy = [&](const char *from, const char *to) {
            QFile::copy(dataFile(QString::fromLatin1(from)), d + QString::fromLatin1(to));
        };
        copy("misnamed__gif_as.bmp", "gif_as.bmp");
        copy("misnamed__png_as.pcx", "png_as.pcx");
        copy("misnamed__gif_as.bmp", "bmp_named.dib");
        copy("misnamed__gif_as.bmp", "other.rle");
        // 300 equal bytes carry no signature, so the extension alone is left to decide what
        // happens.
        TestSupport::writeFile(d + QStringLiteral("text.pcx"), QByteArray(300, 'x'));
        TestSupport::writeFile(d + QStringLiteral("text.dib"), QByteArray(300, 'x'));
        TestSupport::writeFile(d + QStringLiteral("text.rle"), QByteArray(300, 'x'));
        TestSupport::writeFile(d + QStringLiteral("notes.txt"), QByteArray("hello"));
        TestSupport::writeFile(d + QStringLiteral("text.bmp"), QByteArray(300, 'x'));
        // The first bytes of a TIFF signature, not all four of them.
        TestSupport::writeFile(d + QStringLiteral("mm.pcx"), "MM" + QByteArray(300, 'x'));
        TestSupport::writeFile(d + QStringLiteral("ii.pcx"), "II*" + QByteArray(300, 'x'));
        // 9 x 7 cannot be mistaken for the 321 x 203 of the samples, so the size tells which
        // picture was read.
        const QImage bmp = patternImage(9, 7);
        bmp.save(d + QStringLiteral("real.dib"), "BMP");
        bmp.save(d + QStringLiteral("real.rle"), "BMP");
        // The format argument overrides the extension: this is a bitmap under a JPEG name, and
        // photo_as.tga below is a JPEG under a Targa name.
        bmp.save(d + QStringLiteral("bitmap.JPG"), "BMP");
        bmp.save(d + QStringLiteral("Mixed.Case.BMP"), "BMP");
        bmp.save(d + QStringLiteral("photo.jpeg"), "JPEG");
        bmp.save(d + QStringLiteral("photo_as.tga"), "JPEG");
        bmp.save(d + QStringLiteral("cursor.cur"), "BMP");
    }
    // Removes the folder with the end of the suite instead of leaving it to the destruction of
    // statics at program exit.
    static void TearDownTestSuite() { dir.reset(); }
    static std::unique_ptr<QTemporaryDir> dir;
};
std::unique_ptr<QTemporaryDir> LoadStatusTest::dir;

TEST_P(LoadStatusTest, StatusAndGraphic)
{
    const StatusCase &c = GetParam();
    const QString name = QString::fromLatin1(c.file);
    // A leading asterisk is stripped and the rest looked up in the temporary folder: "*text.pcx"
    // becomes text.pcx there, while "ico_32x32.ico" comes from the checked-in data.
    const QString path = name.startsWith(u'*') ? dir->path() + u'/' + name.mid(1) : dataFile(name);
    TPicture picture;
    QString message;
    EXPECT_EQ(load(path, picture, message), c.status) << message.toStdString();
    EXPECT_EQ(picture.hasGraphic(), c.graphic);
    if (c.graphic) {
        EXPECT_EQ(picture.width(), c.width);
        EXPECT_EQ(picture.height(), c.height);
    }
    // In this table a message goes with lsFailed and with no other status; even notes.txt, which
    // is not loaded, leaves it empty.
    EXPECT_EQ(message.isEmpty(), c.status != lsFailed) << message.toStdString();
    // LoaderStatus() reports on the latest load, so no other load may come between.
    EXPECT_EQ(LoaderStatus(), c.status);
}

// A bitmap signature is not among the contents that decide first. The same 9 x 7 bitmap loads as
// Mixed.Case.BMP, fails as bitmap.JPG, and as real.dib gives lsLoaded without a graphic. A GIF,
// PNG or JPEG is recognised under a foreign extension. Unreadable content fails under .bmp but
// counts as loaded, without a graphic, under .pcx, .dib and .rle.
INSTANTIATE_TEST_SUITE_P(Files,
                         LoadStatusTest,
                         ::testing::Values(
                             // content decides first
                             StatusCase {"*gif_as.bmp", lsLoaded, true, 321, 203},
                             StatusCase {"*png_as.pcx", lsLoaded, true, 321, 203},
                             StatusCase {"*photo_as.tga", lsLoaded, true, 9, 7},
                             // no format claims the content: by extension
                             StatusCase {"pal__drhalo.pal", lsLoaded, false, 0, 0},
                             StatusCase {"*text.pcx", lsLoaded, false, 0, 0},
                             StatusCase {"*mm.pcx", lsLoaded, false, 0, 0},
                             StatusCase {"*ii.pcx", lsLoaded, false, 0, 0},
                             StatusCase {"*real.dib", lsLoaded, false, 0, 0},
                             StatusCase {"*real.rle", lsLoaded, false, 0, 0},
                             StatusCase {"*text.dib", lsLoaded, false, 0, 0},
                             StatusCase {"*text.rle", lsLoaded, false, 0, 0},
                             StatusCase {"*Mixed.Case.BMP", lsLoaded, true, 9, 7},
                             StatusCase {"*text.bmp", lsFailed, false, 0, 0},
                             StatusCase {"*bitmap.JPG", lsFailed, false, 0, 0},
                             StatusCase {"*photo.jpeg", lsLoaded, true, 9, 7},
                             // extension not a picture type, or known but not loadable
                             StatusCase {"*notes.txt", lsNotLoaded, false, 0, 0},
                             StatusCase {"*cursor.cur", lsFailed, false, 0, 0},
                             StatusCase {"emf_drawing.emf", lsFailed, false, 0, 0},
                             // formats read by the built-in classes (metafile, icon, bitmap)
                             StatusCase {"wmf_drawing.wmf", lsLoaded, true, 320, 200},
                             StatusCase {"ico_32x32.ico", lsLoaded, true, 32, 32},
                             // our own readers
                             StatusCase {"pic__autodesk.pic", lsLoaded, true, 321, 203},
                             StatusCase {"cel__autodesk.cel", lsLoaded, true, 321, 203},
                             StatusCase {"rla_321x203.rla", lsLoaded, true, 321, 203},
                             StatusCase {"cut__handmade.cut", lsLoaded, true, 321, 203}));

TEST(LoadPicture, MissingFileMessage)
{
    // A missing file fails whatever its extension: notes.txt gives lsFailed here, while an
    // existing file of that type gives lsNotLoaded in the table above.
    for (const char *name : {"/nonexistent/Beach.JPG", "/nonexistent/notes.txt"}) {
        TPicture picture;
        QString message;
        const QString file = QString::fromLatin1(name);
        EXPECT_EQ(LoadPicture(file, picture, message), lsFailed);
        EXPECT_EQ(message, QStringLiteral("File ") + file + QStringLiteral(" is not available."));
    }
}

TEST(LoadPicture, UnrecognisedFormatMessage)
{
    TPicture picture;
    QString message;
    const QString file = dataFile(QStringLiteral("emf_drawing.emf"));
    EXPECT_EQ(LoadPicture(file, picture, message), lsFailed);
    // The whole text is compared, with the path at its end exactly as it was passed in.
    EXPECT_EQ(message,
              QStringLiteral("Lumivue Free-Standing does not recognize the format of ") + file);
}

TEST(LoadPicture, FindsFilesWhateverTheCaseOfTheName)
{
    TPicture picture;
    QString message;
    // The sample is stored in lower case. On a case-sensitive file system it is found only if the
    // loader compares names without regard to case.
    EXPECT_EQ(LoadPicture(dataFile(QStringLiteral("PIC__AUTODESK.PIC")), picture, message),
              lsLoaded);
    EXPECT_TRUE(picture.hasGraphic());
}

TEST(LoadPicture, IconsAndMetafilesAreNotBitmaps)
{
    TPicture picture;
    QString message;
    // The two loads share one picture; load() clears it in between, so the second Kind cannot be a
    // remnant of the first.
    ASSERT_EQ(load(dataFile(QStringLiteral("ico_32x32.ico")), picture, message), lsLoaded);
    EXPECT_EQ(picture.Kind, TGraphicKind::Icon);
    ASSERT_EQ(load(dataFile(QStringLiteral("wmf_drawing.wmf")), picture, message), lsLoaded);
    EXPECT_EQ(picture.Kind, TGraphicKind::Metafile);
}

TEST(LoadPicture, AutodeskAndRlaMatchTheSamePicture)
{
    // The handmade samples were all made from one source picture.
    TPicture pic, rla, gif;
    QString message;
    ASSERT_EQ(load(dataFile(QStringLiteral("pic__autodesk.pic")), pic, message), lsLoaded);
    ASSERT_EQ(load(dataFile(QStringLiteral("rla_321x203.rla")), rla, message), lsLoaded);
    ASSERT_EQ(load(dataFile(QStringLiteral("misnamed__gif_as.bmp")), gif, message), lsLoaded);
    // A 256-colour palette of 6-bit components against 8-bit truth.
    EXPECT_LE(compare(pic.Image, gif.Image, 4).over, 321 * 203 / 100);
    // The RLA sample gets more room: up to 3258 of the 65163 pixels may be off by more than 64,
    // against 651 pixels and a tolerance of 4 for the PIC.
    EXPECT_LE(compare(rla.Image, gif.Image, 64).over, 321 * 203 / 20);
}

// ---- Palette formats against an independent decoder -----------------------------------------

struct ReferenceCase
{
    const char *file; // in tests/data/render
    // The reference: a file in tests/data/render, or a command line whose output %o (PNG) is
    // the reference; %i is the sample (copied into a temporary folder with its companions).
    const char *reference;
    int tolerance;
    double share; // of the pixels that may differ by more than 'tolerance'
};

// Names a failing case by its file, as for StatusCase.
void PrintTo(const ReferenceCase &c, std::ostream *os)
{
    *os << c.file;
}

// Adds nothing to the base class; the type gives these cases a suite of their own.
class ReferenceTest : public ::testing::TestWithParam<ReferenceCase>
{
};

TEST_P(ReferenceTest, MatchesTheReference)
{
    const ReferenceCase &c = GetParam();
    QTemporaryDir dir;
    const QString sample = dir.filePath(QString::fromLatin1(c.file));
    QFile::copy(dataFile(QString::fromLatin1(c.file)), sample);
    // The loader looks for a CUT's palette beside the picture, so the companion has to be in the
    // same folder under the same base name. It is copied for the other samples too, which do not
    // need it.
    QFile::copy(dataFile(QStringLiteral("cut__handmade.pal")),
                dir.filePath(QStringLiteral("cut__handmade.pal")));
    QString reference = QString::fromLatin1(c.reference);
    // A space marks a command line, so a reference given as a file name must not contain one.
    if (reference.contains(u' ')) {
        const QString out = dir.filePath(QStringLiteral("reference.png"));
        reference.replace(QStringLiteral("%i"), sample).replace(QStringLiteral("%o"), out);
        // The shell is needed for the pipes and redirections in the commands. Its output then
        // takes the place of the reference file.
        ASSERT_TRUE(tool(QStringLiteral("sh"), {QStringLiteral("-c"), reference}));
        reference = out;
    } else {
        reference = dataFile(reference);
    }
    const QImage expected(reference);
    // Stops here if the tool produced nothing readable, before a null image could be taken as the
    // expected picture.
    ASSERT_FALSE(expected.isNull());
    TPicture picture;
    QString message;
    ASSERT_EQ(load(sample, picture, message), lsLoaded) << message.toStdString();
    ASSERT_TRUE(picture.hasGraphic());
    const Difference d = compare(picture.Image, expected, c.tolerance);
    // The share turns into a number of pixels: 0.03 of 768 x 512 allows 11796 pixels over the
    // tolerance. A share of 0 allows none.
    EXPECT_LE(double(d.over), c.share * expected.width() * expected.height())
        << d.over << " pixels over, largest difference " << d.largest;
}

// Where tolerance and share are both 0 the decoders must agree exactly. The indexed PSD may be off
// by 2 at any pixel, but at none by more.
INSTANTIATE_TEST_SUITE_P(
    Samples,
    ReferenceTest,
    ::testing::Values(
        // Indexed Photoshop: made from the same picture as the GIF, 256 colours both.
        ReferenceCase {"psd_indexed.psd", "misnamed__gif_as.bmp", 2, 0},
        // Photo-CD's YCC turned into RGB; the decoders upsample the chroma differently, which
        // shows at the sample's hard edges.
        ReferenceCase {"pcd_768x512.pcd", "ffmpeg -v error -i %i -frames:v 1 -y %o", 48, 0.03},
        // A 1-bit PCX whose header palette says 0 is black.
        ReferenceCase {"pcx_1bit_plane.pcx", "pcxtoppm %i | pnmtopng > %o", 0, 0},
        // Four planes of 1 bit through the 16 colours of the header palette.
        ReferenceCase {"pcx_16colour_planes.pcx", "pcxtoppm %i | pnmtopng > %o", 0, 0},
        // A CUT with its colours in the palette file beside it.
        ReferenceCase {"cut__handmade.cut", "convert %i %o", 0, 0}));

TEST(LoadPicture, CutFindsItsPaletteWhateverTheCase)
{
    QTemporaryDir dir;
    const QString cut = dir.filePath(QStringLiteral("Slide.CUT"));
    QFile::copy(dataFile(QStringLiteral("cut__handmade.cut")), cut);
    TPicture grey, coloured;
    QString message;
    // No palette: the indices as grey levels.
    ASSERT_EQ(load(cut, grey, message), lsLoaded);
    // Index 0 at the corner shows as black while there is no palette. The last check finds a
    // colour at the same pixel, which proves that the palette was read.
    EXPECT_EQ(grey.Image.pixel(0, 0), qRgb(0, 0, 0));
    // The name differs from Slide.CUT in the case of its first letter, and its extension is in
    // mixed case. The second load has to look in the folder again, as the palette was not there
    // for the first.
    QFile::copy(dataFile(QStringLiteral("cut__handmade.pal")),
                dir.filePath(QStringLiteral("slide.Pal")));
    ASSERT_EQ(load(cut, coloured, message), lsLoaded);
    const Difference d
        = compare(coloured.Image, QImage(dataFile(QStringLiteral("misnamed__gif_as.bmp"))), 2);
    // Allows 651 of the 65163 pixels to be off by more than 2.
    EXPECT_LE(d.over, 321 * 203 / 100) << d.largest;
    EXPECT_EQ(coloured.Image.pixel(0, 0), qRgb(247, 21, 8));
}

// ---- Formats written by Debian tools --------------------------------------------------------

struct FormatCase
{
    const char *name; // file name in the temporary folder
    const char *program; // the tool; "copy" copies an earlier file
    const char *args; // %i: the source PPM (23 x 17), %o: the output, %s: an earlier file
    int width;
    int height;
    // Also the largest difference any pixel may show, inclusive; there is no share of exceptions
    // as in ReferenceCase. The value -1 suits samples whose command changes the colours, such as a
    // conversion to grey or a threshold.
    int tolerance; // -1: size only
};

void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.name;
}

class FormatTest : public ::testing::TestWithParam<FormatCase>
{
public:
    // One source picture serves the whole suite. Its width is odd: 23 pixels of 3 bytes make 69
    // bytes, which a 24-bit bitmap pads to 72, so a reader that mishandles the padding shears the
    // picture and fails the comparison.
    static void SetUpTestSuite()
    {
        dir = std::make_unique<QTemporaryDir>();
        writePpm(dir->path() + QStringLiteral("/source.ppm"), patternImage(23, 17));
    }
    static void TearDownTestSuite() { dir.reset(); }
    static std::unique_ptr<QTemporaryDir> dir;
};
std::unique_ptr<QTemporaryDir> FormatTest::dir;

TEST_P(FormatTest, DecodesToSizeAndPixels)
{
    const FormatCase &c = GetParam();
    const QString d = dir->path() + u'/';
    const QString out = d + QString::fromLatin1(c.name);
    const QString program = QString::fromLatin1(c.program);
    QString args = QString::fromLatin1(c.args);
    // The markers are filled in before the line is split or handed to the shell. The percent sign
    // of "-threshold 50%" is followed by a space and so is not taken for a marker.
    args.replace(QStringLiteral("%i"), d + QStringLiteral("source.ppm"));
    args.replace(QStringLiteral("%o"), out);
    args.replace(QStringLiteral("%d"), d);
    // netpbm writes several of the samples; without it those cases are skipped.
    const QString needed = program == u"sh" ? args.section(u' ', 0, 0) : program;
    // For a shell line the first word is looked up: "ppmtopgm %i | pgmtopbm ..." is skipped when
    // ppmtopgm is missing. The later programs of a pipe are not looked up.
    if (QStandardPaths::findExecutable(needed).isEmpty())
        GTEST_SKIP() << needed.toStdString() << " is not installed";
    if (program == u"sh") {
        ASSERT_TRUE(tool(QStringLiteral("sh"), {QStringLiteral("-c"), args}));
    } else {
        // Run without a shell, so the words are split at spaces here, and the parentheses in "%i (
        // %i -negate ) %o" reach convert as separate arguments without quoting.
        ASSERT_TRUE(tool(program, args.split(u' ', Qt::SkipEmptyParts)));
    }
    TPicture picture;
    QString message;
    ASSERT_EQ(load(out, picture, message), lsLoaded) << message.toStdString();
    ASSERT_TRUE(picture.hasGraphic());
    EXPECT_EQ(picture.width(), c.width);
    EXPECT_EQ(picture.height(), c.height);
    // The reference is the pattern the source file was written from, not the output of the tool.
    if (c.tolerance >= 0) {
        const Difference diff = compare(picture.Image, patternImage(23, 17), c.tolerance);
        EXPECT_EQ(diff.over, 0) << "largest difference " << diff.largest;
    }
}

// A prefix such as TGA: or BMP3: sets the format convert writes, whatever the extension, which is
// how a.win gets Targa content. In anim.gif and two.tif the second picture is the negative of the
// first, so a tolerance of 0 proves that the first one is taken. The JPEG cases compared with the
// source need 80 because of lossy compression. raw.fax does not use the source: it is a white page
// of 1728 x 30. The exclamation mark in a.pcd forces 768 x 512 without keeping the proportions.
INSTANTIATE_TEST_SUITE_P(
    Tools,
    FormatTest,
    ::testing::Values(
        FormatCase {"a.bmp", "convert", "%i BMP3:%o", 23, 17, 0},
        FormatCase {"b.bmp", "sh", "ppmtobmp -bpp=8 %i > %o", 23, 17, 0},
        FormatCase {"c.bmp", "sh", "ppmtobmp -os2 %i > %o", 23, 17, 0},
        FormatCase {"rle.bmp", "convert", "%i -compress RLE BMP3:%o", 23, 17, 0},
        FormatCase {"a.gif", "convert", "%i %o", 23, 17, 0},
        FormatCase {"i.gif", "convert", "%i -interlace GIF %o", 23, 17, 0},
        FormatCase {"anim.gif", "convert", "%i ( %i -negate ) %o", 23, 17, 0},
        FormatCase {"a.jpg", "convert", "%i -quality 100 %o", 23, 17, 80},
        FormatCase {"p.jpg", "convert", "%i -quality 100 -interlace JPEG %o", 23, 17, 80},
        FormatCase {"cmyk.jpg", "convert", "%i -colorspace CMYK %o", 23, 17, -1},
        FormatCase {"g.jpg", "convert", "%i -colorspace Gray %o", 23, 17, -1},
        // ImageMagick writes its Targa rows top first under a bottom-up origin: size only. The
        // netpbm files are written as the format says.
        FormatCase {"a.tga", "convert", "%i %o", 23, 17, -1},
        FormatCase {"r.tga", "convert", "%i -compress RLE %o", 23, 17, -1},
        FormatCase {"n.tga", "sh", "ppmtotga -rgb %i > %o", 23, 17, 0},
        FormatCase {"m.tga", "sh", "ppmtotga -cmap %i > %o", 23, 17, 0},
        FormatCase {"a.vst", "sh", "ppmtotga -rgb %i > %o", 23, 17, 0},
        FormatCase {"a.icb", "sh", "ppmtotga -rgb -norle %i > %o", 23, 17, 0},
        FormatCase {"a.vda", "sh", "ppmtotga -cmap %i > %o", 23, 17, 0},
        FormatCase {"a.win", "convert", "%i TGA:%o", 23, 17, -1},
        FormatCase {"a.pcx", "convert", "%i %o", 23, 17, 0},
        FormatCase {"b.pcx", "sh", "ppmtopcx -8bit %i > %o", 23, 17, 0},
        FormatCase {"a.pcc", "convert", "%i PCX:%o", 23, 17, 0},
        FormatCase {"p.pcx", "sh", "ppmtopcx %i > %o", 23, 17, 0}, // 3 planes of 1 bit
        FormatCase {"a.pbm", "convert", "%i -threshold 50% %o", 23, 17, -1},
        FormatCase {"p1.pbm", "sh", "ppmtopgm %i | pgmtopbm | pnmtoplainpnm > %o", 23, 17, -1},
        FormatCase {"a.pgm", "convert", "%i -colorspace Gray %o", 23, 17, -1},
        FormatCase {"a.ppm", "convert", "%i %o", 23, 17, 0},
        FormatCase {"p3.ppm", "sh", "pnmtoplainpnm %i > %o", 23, 17, 0},
        FormatCase {"a.png", "convert", "%i PNG24:%o", 23, 17, 0},
        FormatCase {"p.png", "convert", "%i PNG8:%o", 23, 17, 0},
        FormatCase {"n.tif", "convert", "%i -compress None %o", 23, 17, 0},
        FormatCase {"l.tif", "convert", "%i -compress LZW %o", 23, 17, 0},
        FormatCase {"z.tiff", "convert", "%i -compress Zip %o", 23, 17, 0},
        FormatCase {"c.tif", "convert", "%i -colorspace CMYK %o", 23, 17, 2},
        FormatCase {"g4.tif", "convert", "%i -threshold 50% -compress Group4 %o", 23, 17, -1},
        FormatCase {"two.tif", "convert", "%i ( %i -negate ) %o", 23, 17, 0},
        FormatCase {"raw.fax", "sh", "pbmmake -white 1728 30 | pbmtog3 > %o", 1728, 30, -1},
        FormatCase {"t.fax", "convert", "%i -threshold 50% -compress Fax TIFF:%o", 23, 17, -1},
        FormatCase {"a.sgi", "convert", "%i %o", 23, 17, 0},
        FormatCase {"r.sgi", "sh", "pnmtosgi -rle %i > %o", 23, 17, 0},
        FormatCase {"a.rgb", "convert", "%i SGI:%o", 23, 17, 0},
        FormatCase {"a.bw", "convert", "%i -colorspace Gray SGI:%o", 23, 17, -1},
        FormatCase {"a.psd", "convert", "%i %o", 23, 17, 0},
        FormatCase {"a.pdd", "convert", "%i PSD:%o", 23, 17, 0},
        FormatCase {"i.psd", "convert", "%i -type Palette %o", 23, 17, 0},
        FormatCase {"n.psd", "convert", "%i -type Palette -compress None %o", 23, 17, 0},
        FormatCase {"a.ico", "convert", "%i ICO:%o", 23, 17, 0},
        FormatCase {"a.pcd", "convert", "%i -resize 768x512! PCD:%o", 768, 512, -1}));

// ---- Videos -------------------------------------------------------------------------------

class AviTest : public ::testing::Test
{
public:
    // Makes the videos once for the suite. The steps depend on their order: odd.png is taken from
    // odd.avi and so has to follow it.
    static void SetUpTestSuite()
    {
        dir = std::make_unique<QTemporaryDir>();
        const QString d = dir->path() + u'/';
        const QString ffmpeg = QStringLiteral("ffmpeg");
        const QStringList quiet
            = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
        // An odd width and height, 321 x 241, show whether the loader keeps the exact size instead
        // of rounding it to an even one.
        tool(ffmpeg,
             quiet
                 + QStringList {"-f",
                                "lavfi",
                                "-i",
                                "testsrc=size=321x241:rate=10",
                                "-frames:v",
                                "5",
                                "-c:v",
                                "mjpeg",
                                "-q:v",
                                "2",
                                d + "odd.avi"});
        // The first frame as ffmpeg decodes it, the reference for the pixel comparison.
        tool(ffmpeg, quiet + QStringList {"-i", d + "odd.avi", "-frames:v", "1", d + "odd.png"});
        tool(ffmpeg,
             quiet
                 + QStringList {"-f",
                                "lavfi",
                                "-i",
                                "testsrc=size=64x48:rate=10",
                                "-frames:v",
                                "5",
                                "-c:v",
                                "msvideo1",
                                d + "msv.avi"});
        // An AVI with a sound stream and no video stream.
        tool(ffmpeg,
             quiet
                 + QStringList {"-f",
                                "lavfi",
                                "-i",
                                "sine=duration=0.3",
                                "-c:a",
                                "pcm_s16le",
                                d + "audio.avi"});
        // Not an AVI at all, despite the name.
        TestSupport::writeFile(d + QStringLiteral("text.avi"), QByteArray(1000, 't'));
    }
    static void TearDownTestSuite() { dir.reset(); }
    static std::unique_ptr<QTemporaryDir> dir;
    static QString path(const char *name) { return dir->path() + u'/' + QString::fromLatin1(name); }
};
std::unique_ptr<QTemporaryDir> AviTest::dir;

TEST_F(AviTest, FirstFrameAtTheVideosSize)
{
    TPicture picture;
    QString message;
    ASSERT_EQ(load(path("odd.avi"), picture, message), lsLoaded) << message.toStdString();
    ASSERT_TRUE(picture.hasGraphic());
    EXPECT_EQ(picture.Image.size(), QSize(321, 241));
    // Fewer than 773 of the 77361 pixels, 1 in 100, may be off by more than 24.
    const Difference d = compare(picture.Image, QImage(path("odd.png")), 24);
    EXPECT_LT(d.over, 321 * 241 / 100) << d.largest;

    // Reuses the picture, which load() clears. The other codec is checked by its size alone.
    ASSERT_EQ(load(path("msv.avi"), picture, message), lsLoaded);
    EXPECT_EQ(picture.Image.size(), QSize(64, 48));
}

TEST_F(AviTest, FailuresAreNotLoadedWithTheirMessages)
{
    struct Case
    {
        const char *file;
        const char *message;
    };
    // Unlike notes.txt in the status table, these files give lsNotLoaded together with a message.
    for (const Case &c : {Case {"audio.avi", "Audio file--unsupported"},
                          Case {"text.avi", "Unable to open file"}}) {
        TPicture picture;
        QString message;
        EXPECT_EQ(load(path(c.file), picture, message), lsNotLoaded) << c.file;
        EXPECT_EQ(message, QString::fromLatin1(c.message)) << c.file;
        EXPECT_FALSE(picture.hasGraphic());
        // The direct call must leave the same status, and the same text in LoaderMessage(), as the
        // way through LoadPicture. The message is read right after it, since it belongs to the
        // latest load.
        EXPECT_EQ(LoadAviFirstFrame(path(c.file), picture), lsNotLoaded);
        EXPECT_EQ(LoaderMessage(), QString::fromLatin1(c.message));
    }
}

// ---- JPEG scaling and bounds --------------------------------------------------------------

TEST(LoadPicture, AJpegOverTheLimitLoadsAtTheScaleOfItsBox)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("large.jpg"));
    TestSupport::writeFile(file, claimedJpeg(QSize(14000, 10000)));
    struct Case
    {
        QSize box;
        TLoadStatus status;
        QSize decoded;
    };
    // The scales are eighths of the full size. A box of 1400 x 1000 is covered by 1/8, which is
    // 1750 x 1250, and 7000 x 5000 by 1/2. Without a box the full 140 million pixels would be
    // needed, over the limit. So would they for 12000 x 9000: 7/8 gives a width of 12250 but a
    // height of only 8750.
    for (const Case &c : {Case {QSize(1400, 1000), lsLoaded, QSize(1750, 1250)},
                          Case {QSize(7000, 5000), lsLoaded, QSize(7000, 5000)},
                          Case {QSize(), lsFailed, QSize(0, 0)},
                          Case {QSize(12000, 9000), lsFailed, QSize(0, 0)}}) {
        TPicture picture;
        QString message;
        EXPECT_EQ(LoadPicture(file, picture, message, c.box), c.status)
            << c.box.width() << ": " << message.toStdString();
        // The size of a null QImage is 0 x 0, not the -1 x -1 of a default QSize, hence the
        // QSize(0, 0) in the failing cases.
        EXPECT_EQ(picture.Image.size(), c.decoded) << c.box.width();
        // SourceSize keeps the size stated in the file, whatever scale was decoded.
        if (c.status == lsLoaded)
            EXPECT_EQ(picture.SourceSize, QSize(14000, 10000));
        else
            EXPECT_TRUE(message.startsWith(u"Picture too large")) << message.toStdString();
    }
}

TEST(LoadPicture, JpegDecodesAtTheSmallestScaleThatCoversTheBox)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big.jpg"));
    ASSERT_TRUE(patternImage(800, 600).save(file, "JPEG", 90));
    struct Case
    {
        QSize box;
        QSize decoded;
    };
    // Both sides have to be covered. 400 x 300 is exactly 4/8; one more pixel of width needs 5/8,
    // or 500 x 375. For 100 x 20 the width decides and gives 1/8. A box larger than the picture
    // gets the full size and no enlargement.
    for (const Case &c : {Case {QSize(), QSize(800, 600)},
                          Case {QSize(400, 300), QSize(400, 300)},
                          Case {QSize(401, 300), QSize(500, 375)},
                          Case {QSize(100, 20), QSize(100, 75)},
                          Case {QSize(1600, 1200), QSize(800, 600)}}) {
        TPicture picture;
        QString message;
        ASSERT_EQ(LoadPicture(file, picture, message, c.box), lsLoaded);
        EXPECT_EQ(picture.Image.size(), c.decoded) << c.box.width() << "x" << c.box.height();
        EXPECT_EQ(picture.SourceSize, QSize(800, 600));
    }
}

// The checksum PNG uses, worked out bit by bit without a table. A PNG reader rejects a header
// chunk with a wrong checksum, and the claimed size would then not be what makes the load fail.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data) {
        // The cast matters where char is signed: a byte from 0x80 up would otherwise be extended
        // with ones and flip the upper 24 bits as well.
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// Takes the length from the list and so keeps zero bytes, at which a plain C string would end.
QByteArray bytes(std::initializer_list<char> list)
{
    return QByteArray(list.begin(), qsizetype(list.size()));
}
// Most significant byte first, on any machine: 50000 is 0xC350 and gives 00 00 C3 50. The
// little-endian le32 below gives 50 C3 00 00.
QByteArray be32(quint32 v)
{
    return bytes({char(v >> 24), char(v >> 16), char(v >> 8), char(v)});
}
QByteArray le32(quint32 v)
{
    return bytes({char(v), char(v >> 8), char(v >> 16), char(v >> 24)});
}
QByteArray le16(quint16 v)
{
    return bytes({char(v), char(v >> 8)});
}
QByteArray be16(quint16 v)
{
    return bytes({char(v >> 8), char(v)});
}

// Headers that claim 50000 x 50000 pixels with a little data after them.
QByteArray hugeHeader(const QString &format)
{
    // 50000 fits an unsigned 16-bit field but not a signed one. Its square, 2500000000, is past
    // the signed 32-bit range yet still fits quint32, so n * n does not wrap.
    const quint32 n = 50000;
    QByteArray b;
    if (format == u"bmp") {
        // 14 bytes of file header and 40 of bitmap header make the 54 at which the pixels start;
        // the 64 added to the file size are the filler appended at the end.
        b = "BM" + le32(54 + 64) + le32(0) + le32(54) + le32(40) + le32(n) + le32(n) + le16(1)
            + le16(24) + le32(0) + le32(0) + le32(2835) + le32(2835) + le32(0) + le32(0);
    } else if (format == u"png") {
        // The explicit lengths here and in the other branches are needed because the literals
        // contain zero bytes. The checksum covers the chunk type and its data, but not the length
        // field of 13 before them.
        const QByteArray ihdr = "IHDR" + be32(n) + be32(n) + QByteArray("\x08\x02\x00\x00\x00", 5);
        b = QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc32(ihdr));
    } else if (format == u"jpg") {
        // A start marker and a frame header directly after it. The header's length, 0x11 or 17,
        // counts itself, the two sizes and nine bytes for three components.
        b = QByteArray("\xFF\xD8\xFF\xC0\x00\x11\x08", 7) + be16(quint16(n)) + be16(quint16(n))
            + QByteArray("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
    } else if (format == u"gif") {
        // The size is claimed twice, for the screen and for the first image.
        b = "GIF89a" + le16(quint16(n)) + le16(quint16(n)) + QByteArray("\x00\x00\x00", 3) + ","
            + le16(0) + le16(0) + le16(quint16(n)) + le16(quint16(n)) + QByteArray(1, 0)
            + QByteArray("\x08\x02\x4c\x01\x00\x3b", 6);
    } else if (format == u"tga") {
        b = QByteArray("\x00\x00\x02", 3) + QByteArray(9, 0) + le16(quint16(n)) + le16(quint16(n))
            + QByteArray("\x18\x20", 2);
    } else if (format == u"pcx") {
        // The window corners are inclusive, so 49999 stands for 50000 columns. The paddings bring
        // the header to 128 bytes.
        b = QByteArray("\x0A\x05\x01\x08", 4) + le16(0) + le16(0) + le16(quint16(n - 1))
            + le16(quint16(n - 1)) + QByteArray(53, 0) + QByteArray(1, 3) + le16(quint16(n))
            + QByteArray(60, 0);
    } else if (format == u"ppm") {
        b = "P6\n50000 50000\n255\n";
    } else if (format == u"pic") {
        b = le16(0x9119) + le16(quint16(n)) + le16(quint16(n)) + le16(0) + le16(0)
            + QByteArray("\x08\x00", 2) + le32(n * n) + QByteArray(16, 0) + QByteArray(768, 0);
    } else if (format == u"rla") {
        // Window words are signed 16-bit: 30000 x 30000 is the most they claim.
        b = QByteArray(740, 0);
        // Corners are inclusive here as well. The window is 8 bytes long and replaces 8 bytes, so
        // the later offsets stay where they are; this holds for the other replacements too.
        const QByteArray window = be16(0) + be16(29999) + be16(0) + be16(29999);
        b.replace(0, 8, window);
        b.replace(8, 8, window);
        b.replace(20, 2, be16(3));
        b.replace(26, 2, be16(0xFFFE));
        b.replace(658, 2, be16(8));
    } else if (format == u"psd") {
        b = "8BPS" + be16(1) + QByteArray(6, 0) + be16(3) + be32(n) + be32(n) + be16(8) + be16(3);
    } else if (format == u"sgi") {
        // 12 bytes of fields and 500 zeros fill the 512-byte header.
        b = be16(0x01DA) + QByteArray("\x00\x01", 2) + be16(3) + be16(quint16(n)) + be16(quint16(n))
            + be16(3) + QByteArray(500, 0);
    } else if (format == u"tif") {
        // The directory starts at byte 8 with three entries of 12 bytes each: tag, type, count and
        // value. The closing zero says that no further directory follows.
        b = QByteArray("II*\0", 4) + le32(8) + le16(3) + le16(256) + le16(4) + le32(1) + le32(n)
            + le16(257) + le16(4) + le32(1) + le32(n) + le16(258) + le16(3) + le32(1) + le32(8)
            + le32(0);
    }
    // The filler lets a reader get past the header and find some data, far too little for the size
    // claimed.
    return b + QByteArray(64, '\x55');
}

class HugeHeaderTest : public ::testing::TestWithParam<const char *>
{
};

// Loads without a box, so the JPEG cannot escape the limit through a reduced scale. The failure
// has to come with a message and without a graphic.
TEST_P(HugeHeaderTest, IsAFailedLoadNotAnAllocation)
{
    QTemporaryDir dir;
    const QString format = QString::fromLatin1(GetParam());
    const QString file = dir.filePath(QStringLiteral("huge.") + format);
    TestSupport::writeFile(file, hugeHeader(format));
    TPicture picture;
    QString message;
    EXPECT_EQ(LoadPicture(file, picture, message), lsFailed);
    EXPECT_FALSE(message.isEmpty());
    EXPECT_FALSE(picture.hasGraphic());
}

// A name serves both as the extension and as the choice of branch in hugeHeader(). One that has no
// branch there would test the filler bytes alone.
INSTANTIATE_TEST_SUITE_P(
    Formats,
    HugeHeaderTest,
    ::testing::Values(
        "bmp", "png", "jpg", "gif", "tga", "pcx", "ppm", "pic", "rla", "psd", "sgi", "tif"));

TEST(LoadPicture, APictureLeftOutForItsSizeIsReportedOnStandardError)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QSize box;
        bool reported;
    };
    const TSlide slide;
    // A box does not help the PNG, which has no reduced scale to fall back on. The JPEG that fits
    // decodes at 1750 x 1250 for its box. The text file fails too, but for its content, and the
    // report is meant for size alone.
    for (const Case &c :
         {Case {"huge.png", hugeHeader(QStringLiteral("png")), QSize(800, 600), true},
          Case {"huge.jpg", claimedJpeg(QSize(50000, 50000)), QSize(), true},
          Case {"fits.jpg", claimedJpeg(QSize(14000, 10000)), QSize(800, 600), false},
          Case {"text.png", QByteArray(300, 'x'), QSize(800, 600), false}}) {
        const QString file = dir.filePath(QString::fromLatin1(c.name));
        TestSupport::writeFile(file, c.bytes);
        TPicture picture;
        ::testing::internal::CaptureStderr();
        // Standard error is captured around this one call, so whatever it holds comes from the
        // loader.
        LoadSlidePicture(slide, file, picture, c.box);
        const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());
        if (c.reported) {
            EXPECT_TRUE(err.contains(file)) << c.name << ": " << err.toStdString();
            EXPECT_TRUE(err.contains(u"too large")) << c.name << ": " << err.toStdString();
        } else {
            EXPECT_TRUE(err.isEmpty()) << c.name << ": " << err.toStdString();
        }
    }
}

// ---- Damaged files --------------------------------------------------------------------------

TEST(LoadPicture, DamagedFilesEndAsAStatus)
{
    QTemporaryDir dir;
    const QString d = dir.path() + u'/';
    // The checked-in samples and a set made here.
    QStringList sources;
    // An empty name stands for the data folder itself. Configuration files are left out, as they
    // are not samples.
    for (const QString &name : TestSupport::filesIn(dataFile(QString())))
        if (!name.endsWith(u".conf"))
            sources << dataFile(name);
    // LUMIVUE_SAMPLES_DIR adds every file of a folder of samples (for a longer run).
    const QString extra = qEnvironmentVariable("LUMIVUE_SAMPLES_DIR");
    if (!extra.isEmpty())
        for (const QString &name : TestSupport::filesIn(extra))
            sources << extra + u'/' + name;
    const QImage pattern = patternImage(40, 30);
    writePpm(d + QStringLiteral("src.ppm"), pattern);
    // A format that convert cannot write, or a missing convert, shortens the list instead of
    // failing the test.
    for (const char *ext : {"bmp", "gif", "jpg", "png", "tga", "pcx", "tif", "sgi", "psd", "pgm"}) {
        const QString out = d + QStringLiteral("made.") + QString::fromLatin1(ext);
        if (tool(QStringLiteral("convert"), {d + QStringLiteral("src.ppm"), out}))
            sources << out;
    }
    // The name is listed before the file is made; nothing reads it until the loop below.
    sources << d + QStringLiteral("prog.jpg");
    tool(QStringLiteral("convert"),
         {d + QStringLiteral("src.ppm"),
          QStringLiteral("-interlace"),
          QStringLiteral("JPEG"),
          d + QStringLiteral("prog.jpg")});

    // A fixed seed repeats the same damage for the same list of files, so a failure can be
    // reproduced. Adding a source shifts the damage of those after it.
    QRandomGenerator random(4);
    int variants = 0;
    for (const QString &source : sources) {
        const QByteArray original = TestSupport::readFile(source);
        // The shortest cut keeps 8 bytes, so a smaller file could not be cut by it.
        if (original.size() < 8)
            continue;
        const QString ext = QFileInfo(source).suffix();
        QList<QByteArray> damaged;
        // Five truncated copies, from a bare signature to the loss of the last byte. left()
        // returns the whole file when the length exceeds it.
        for (qsizetype length : {qsizetype(8),
                                 qsizetype(40),
                                 original.size() / 3,
                                 original.size() * 2 / 3,
                                 original.size() - 1})
            damaged << original.left(length);
        for (int flip = 0; flip < 8; ++flip) {
            QByteArray bytes = original;
            // Flips in the header region and anywhere in the file.
            for (int k = 0; k < 4; ++k) {
                // The first four copies have their flips within the first 64 bytes, the other four
                // anywhere. With the truncations this makes 13 variants of a source.
                const qsizetype limit
                    = flip < 4 ? std::min<qsizetype>(bytes.size(), 64) : bytes.size();
                const qsizetype at = qsizetype(random.bounded(quint32(limit)));
                bytes[at] = char(bytes[at] ^ char(1 << random.bounded(8)));
            }
            damaged << bytes;
        }
        for (const QByteArray &bytes : damaged) {
            // The extension is kept, since it takes part in choosing the reader. The file itself
            // is overwritten by each variant.
            const QString file = d + QStringLiteral("damaged.") + ext;
            TestSupport::writeFile(file, bytes);
            TPicture picture;
            QString message;
            const TLoadStatus status = LoadPicture(file, picture, message);
            // A flip may leave a file readable, so any status will do; what counts is that the
            // call returns.
            EXPECT_TRUE(status == lsLoaded || status == lsFailed || status == lsNotLoaded);
            if (picture.hasGraphic()) {
                // Widened before the multiplication: the product of two large sizes would overflow
                // an int and could slip under the limit.
                EXPECT_LE(qint64(picture.width()) * picture.height(), MaxPicturePixels);
            }
            ++variants;
        }
    }
    // At 13 variants each, at least 16 sources are needed, as 15 give 195. An empty sample folder
    // thus cannot pass as a success.
    EXPECT_GT(variants, 200);
}

} // namespace

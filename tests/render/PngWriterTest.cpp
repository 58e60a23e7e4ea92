/*
 * Encodes images of several formats and sizes to PNG, reads them back through Qt's own decoder and
 * compares pixels, then checks the compressed size and how writing to disk fails. The two helpers
 * supply opposite kinds of data: seeded noise that hardly compresses, and flat or smoothly
 * changing areas that compress well.
 */
#include "render/PngWriter.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Works for 32-bit formats only, since each pixel is stored as one quint32. RGB32 gets its top
// byte forced to 0xFF, while other formats keep random alpha. The fixed seed makes a failure
// repeatable.
QImage noise(QSize size, QImage::Format format, quint32 seed)
{
    QImage image(size, format);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = format == QImage::Format_RGB32 ? 0xFF000000u | random.generate()
                                                     : random.generate();
    }
    return image;
}

// Half flat colour, half gradient: long runs and small residuals.
QImage flatAndGradient(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    // At 640x480 rows 0 to 239 stay flat and rows 240 to 479 get the gradient, whose channels wrap
    // at 256.
    for (int y = size.height() / 2; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    return image;
}

} // namespace

// Every image reads back pixel for pixel, whatever the number of parts and threads.
TEST(PngWriter, RoundTripsAtAnySizeAndThreadCount)
{
    struct Case
    {
        const char *name;
        QImage image;
        bool alpha;
    };
    const Case cases[] = {
        {"one opaque pixel", noise(QSize(1, 1), QImage::Format_RGB32, 1), false},
        {"one translucent pixel",
         [] {
             QImage image(1, 1, QImage::Format_ARGB32);
             image.fill(qRgba(10, 20, 30, 128));
             return image;
         }(),
         true},
        {"one column, many parts", noise(QSize(1, 700), QImage::Format_RGB32, 2), false},
        {"odd size noise", noise(QSize(257, 301), QImage::Format_RGB32, 3), false},
        {"alpha noise", noise(QSize(130, 200), QImage::Format_ARGB32, 4), true},
        {"premultiplied",
         noise(QSize(64, 129), QImage::Format_ARGB32, 5)
             .convertToFormat(QImage::Format_ARGB32_Premultiplied),
         true},
        {"grey scale",
         noise(QSize(70, 90), QImage::Format_RGB32, 6).convertToFormat(QImage::Format_Grayscale8),
         false},
        {"flat and gradient", flatAndGradient(QSize(640, 480)), false},
    };
    for (const Case &c : cases) {
        // The comparison is made after conversion, not with the source: premultiplied pixels lose
        // precision on the way to ARGB32, and grey ones must be widened to RGB32.
        const QImage expected
            = c.image.convertToFormat(c.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        // 16 threads is more than the one-pixel images have rows, so the split must cope with
        // fewer rows than threads.
        for (const int threads : {1, 3, 16}) {
            const QByteArray png = PngWriter::encode(c.image, threads);
            QImage read;
            ASSERT_TRUE(read.loadFromData(png, "PNG")) << c.name << ", " << threads;
            // Opaque input must give a file without an alpha channel, even though its pixels
            // occupy 32 bits in memory.
            EXPECT_EQ(read.hasAlphaChannel(), c.alpha) << c.name;
            EXPECT_EQ(read.convertToFormat(expected.format()), expected)
                << c.name << ", " << threads << " threads";
        }
    }
    // A null image encodes to an empty array, not to a PNG without pixels.
    EXPECT_TRUE(PngWriter::encode(QImage()).isEmpty());
}

// Flat areas shrink to almost nothing; a failed write leaves no file.
TEST(PngWriter, CompressesAndWritesWholeFilesOnly)
{
    const QImage flat = [] {
        QImage image(1920, 1080, QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    }();
    // The image holds 1920 x 1080 x 4 = 8,294,400 bytes in memory, so the limit asks for a
    // reduction of more than 400 times.
    EXPECT_LT(PngWriter::encode(flat).size(), 20000);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("slide.png"));
    QString error;
    ASSERT_TRUE(PngWriter::write(flat, path, &error)) << error.toStdString();
    EXPECT_EQ(QImage(path).size(), flat.size());

    // The parent folders do not exist, so the write has to fail, fill in the error text and leave
    // nothing at the path.
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/slide.png"));
    EXPECT_FALSE(PngWriter::write(flat, missing, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(missing));
    // A null image is refused even though the path is writable, and that must happen before the
    // existing file is replaced.
    EXPECT_FALSE(PngWriter::write(QImage(), path, &error));
    EXPECT_EQ(QImage(path).size(), flat.size()); // the earlier file is untouched
}

/*
 * Supplies the rendering tests with inputs and checks: it pins the fonts, makes pictures and files
 * to feed in, runs command line tools and measures how far one image is from another. The pattern
 * picture is also the raw material of the patched JPEG, and the golden check rests on the pixel
 * comparison. Problems are reported as failures of the gtest test that is running.
 */
#include "RenderTestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Runs before main(), so before the application reads the font configuration.
const bool fontsPinned = [] {
    qputenv("FONTCONFIG_FILE", QByteArray(LUMIVUE_TEST_DATA "/render/fonts.conf"));
    return true;
}();

} // namespace

namespace RenderTest {

QString dataFile(const QString &name)
{
    return TestSupport::dataDir() + QStringLiteral("/render/") + name;
}

// The colour index depends on the coordinates alone, so two calls with one size give equal images.
// All divisions are integer ones: at x = 7, y = 5 the index is (2 + 6 + 0) % 8 = 0, which is
// black.
QImage patternImage(int width, int height)
{
    static const QRgb colours[8] = {qRgb(0, 0, 0),
                                    qRgb(255, 255, 255),
                                    qRgb(255, 0, 0),
                                    qRgb(0, 160, 0),
                                    qRgb(0, 0, 255),
                                    qRgb(255, 200, 0),
                                    qRgb(128, 0, 128),
                                    qRgb(0, 200, 200)};
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colours[(x / 3 + y / 2 * 3 + (x * y) % 5) % 8]);
    return image;
}

void writePpm(const QString &path, const QImage &image)
{
    QByteArray bytes
        = QStringLiteral("P6\n%1 %2\n255\n").arg(image.width()).arg(image.height()).toLatin1();
    // Rows run from top to bottom with three bytes per pixel and no padding, as P6 with a maximum
    // of 255 requires.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            bytes.append(char(qRed(p))).append(char(qGreen(p))).append(char(qBlue(p)));
        }
    TestSupport::writeFile(path, bytes);
}

QByteArray claimedJpeg(QSize size)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    patternImage(16, 16).save(&buffer, "JPEG", 90);
    // FF C0 opens the baseline frame header. Two length bytes and one precision byte follow, so
    // the height stands at offset 5 and the width at offset 7, each as two bytes with the high one
    // first. A height of 300 is stored as 1 and 44; only the low 16 bits of a size survive.
    const qsizetype sof = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    // Callers get an empty array if no such header was written, for instance because saving
    // failed.
    if (sof < 0)
        return QByteArray();
    bytes[sof + 5] = char(size.height() >> 8);
    bytes[sof + 6] = char(size.height());
    bytes[sof + 7] = char(size.width() >> 8);
    bytes[sof + 8] = char(size.width());
    return bytes;
}

bool tool(const QString &program, const QStringList &args)
{
    // Only the first word of 'program' is looked up, while the whole string is what gets run.
    // ADD_FAILURE does not leave the test, so a caller that needs the tool's result has to check
    // the return value.
    if (QStandardPaths::findExecutable(program.section(u' ', 0, 0)).isEmpty()) {
        ADD_FAILURE() << program.toStdString() << " is not installed";
        return false;
    }
    QByteArray output;
    const int code = TestSupport::run(program, args, QString(), &output);
    if (code != 0) {
        ADD_FAILURE() << program.toStdString() << " " << args.join(u' ').toStdString()
                      << " failed: " << output.toStdString();
        return false;
    }
    return true;
}

Difference compare(const QImage &a, const QImage &b, int tolerance)
{
    Difference d;
    if (a.size() != b.size()) {
        // 256 is more than two 8-bit channels can differ by, so a size mismatch can be told from
        // every real difference.
        d.largest = 256;
        d.over = qint64(std::max(a.width() * a.height(), b.width() * b.height()));
        return d;
    }
    // Both sides get the same 32-bit layout, which lets the rows be read as QRgb. Alpha takes no
    // part in the comparison.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int diff = std::max({std::abs(qRed(p[col]) - qRed(q[col])),
                                       std::abs(qGreen(p[col]) - qGreen(q[col])),
                                       std::abs(qBlue(p[col]) - qBlue(q[col]))});
            d.largest = std::max(d.largest, diff);
            // The limit itself is still accepted: with a tolerance of 48, a difference of 48 is
            // not counted and 49 is.
            if (diff > tolerance)
                ++d.over;
        }
    }
    return d;
}

void expectGolden(const QImage &image, const QString &name)
{
    const QString path = dataFile(QStringLiteral("golden/") + name);
    if (qEnvironmentVariable("LUMIVUE_UPDATE_GOLDEN") == QStringLiteral("1")) {
        QDir().mkpath(QFileInfo(path).path());
        // The ASSERT macros return from this function only; the calling test carries on after a
        // fatal failure here.
        ASSERT_TRUE(image.save(path, "PNG"));
        return;
    }
    const QImage golden(path);
    ASSERT_FALSE(golden.isNull()) << "no golden image " << path.toStdString();
    ASSERT_EQ(golden.size(), image.size());
    // Text rasterisation may differ slightly between FreeType builds: a few pixels may differ,
    // and those only by a little.
    const Difference d = compare(image, golden, 48);
    const qint64 pixels = qint64(image.width()) * image.height();
    // Up to 0.5 % of the pixels may be over the tolerance: 1536 for a 640 x 480 image. Below 200
    // pixels the integer division gives 0, so not one may be. EXPECT rather than ASSERT lets the
    // code go on and save the actual image for inspection.
    EXPECT_LE(d.over, pixels / 200) << name.toStdString() << ": " << d.over
                                    << " pixels differ, largest difference " << d.largest;
    if (d.over > pixels / 200)
        image.save(QDir::tempPath() + QStringLiteral("/") + QFileInfo(path).completeBaseName()
                   + QStringLiteral(".actual.png"));
}

} // namespace RenderTest

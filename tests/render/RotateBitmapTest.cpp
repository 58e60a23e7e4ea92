/*
 * Checks quarter turns of bitmaps, both through the function that takes a slide and a picture and
 * through the routines that turn an image in place. Small pictures with a known value per pixel
 * are turned and read back as number tables, so a wrong direction shows as a wrong table. Larger
 * odd sizes are checked by turning them back to the start. Icons and empty pictures cover the
 * cases where the picture is more or less than a plain bitmap.
 */
#include "document/SlideShow.h"
#include "render/RotateBitmapUnit.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// A 4 x 2 picture with a distinct colour per pixel: value = 10 * row + column.
QImage fourByTwo()
{
    QImage image(4, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            image.setPixel(x, y, qRgb(10 * y + x, 0, 0));
    return image;
}

// Reads back the red channel only, which is where the test picture keeps its values. The outer
// vector holds the rows, so a turned 4 x 2 picture gives four rows of two.
std::vector<std::vector<int>> values(const QImage &image)
{
    std::vector<std::vector<int>> rows;
    for (int y = 0; y < image.height(); ++y) {
        rows.emplace_back();
        for (int x = 0; x < image.width(); ++x)
            rows.back().push_back(qRed(image.pixel(x, y)));
    }
    return rows;
}

struct RotationCase
{
    TRotation rotation;
    std::vector<std::vector<int>> expected;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the case in its messages,
// where it would otherwise dump raw bytes.
void PrintTo(const RotationCase &c, std::ostream *os)
{
    *os << "r" << int(c.rotation) * 90;
}

class RotationTest : public ::testing::TestWithParam<RotationCase>
{
};

TEST_P(RotationTest, FourByTwo)
{
    const RotationCase &c = GetParam();
    TSlide slide;
    slide.Rotation = c.rotation;
    TPicture picture;
    picture.Kind = TGraphicKind::Bitmap;
    picture.Image = fourByTwo();
    const QImage turned = RotatedBitmap(slide, picture);
    // No turn gives a null image and not a copy. Leaving here also keeps r0 away from the choice
    // below, whose last branch takes whatever is neither r90 nor r180 as r270.
    if (c.rotation == r0) {
        EXPECT_TRUE(turned.isNull());
        return;
    }
    EXPECT_EQ(values(turned), c.expected);

    // The in-place routine agrees.
    QImage direct = fourByTwo();
    (c.rotation == r90        ? RotateBitmap90
         : c.rotation == r180 ? RotateBitmap180
                              : RotateBitmap270)(direct);
    EXPECT_EQ(values(direct), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table,
    RotationTest,
    ::testing::Values(RotationCase {r0, {}},
                      // r90: the top row, left to right, becomes the right column, top to bottom.
                      RotationCase {r90, {{10, 0}, {11, 1}, {12, 2}, {13, 3}}},
                      RotationCase {r180, {{13, 12, 11, 10}, {3, 2, 1, 0}}},
                      // r270: the top row is the left column, read from bottom to top.
                      RotationCase {r270, {{3, 13}, {2, 12}, {1, 11}, {0, 10}}}));

TEST(Rotation, OnePixelAndOddSizesRoundTrip)
{
    QImage one(1, 1, QImage::Format_RGB32);
    one.setPixel(0, 0, qRgb(1, 2, 3));
    RotateBitmap180(one);
    EXPECT_EQ(one.pixel(0, 0), qRgb(1, 2, 3));

    QImage odd(67, 131, QImage::Format_RGB32);
    // Both coordinates stay below 256, so red and green together make each pixel unique and a
    // single misplaced one is noticed.
    for (int y = 0; y < odd.height(); ++y)
        for (int x = 0; x < odd.width(); ++x)
            odd.setPixel(x, y, qRgb(x, y, (x * y) & 255));
    // This copy shares its pixels with 'odd' until it is written to. The in-place routines must
    // detach first, or 'odd' would change too and the comparisons would prove nothing.
    QImage turned = odd;
    RotateBitmap90(turned);
    EXPECT_EQ(turned.size(), QSize(131, 67));
    RotateBitmap270(turned);
    EXPECT_EQ(turned, odd);
    // With both sides odd, a half turn leaves the centre pixel in place; two half turns must
    // restore the rest.
    RotateBitmap180(turned);
    RotateBitmap180(turned);
    EXPECT_EQ(turned, odd);
}

TEST(Rotation, IconIsDrawnOnWhiteThenTurned)
{
    QImage icon(2, 1, QImage::Format_ARGB32);
    icon.setPixel(0, 0, qRgba(0, 0, 0, 0)); // transparent
    icon.setPixel(1, 0, qRgba(0, 0, 255, 255));
    TPicture picture;
    picture.Kind = TGraphicKind::Icon;
    picture.Image = icon;
    TSlide slide;
    slide.Rotation = r180;
    const QImage turned = RotatedBitmap(slide, picture);
    ASSERT_EQ(turned.size(), QSize(2, 1));
    // The half turn swaps the two pixels: blue moves to the left and the transparent one to the
    // right. That one has black colour values, so merely dropping the alpha would give black where
    // white is expected.
    EXPECT_EQ(turned.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(turned.pixel(1, 0), qRgb(255, 255, 255));
    EXPECT_FALSE(turned.hasAlphaChannel());
}

TEST(Rotation, NoGraphicGivesNoBitmap)
{
    TSlide slide;
    // With r0 the result would be null anyway; r90 makes sure that the empty picture is the
    // reason.
    slide.Rotation = r90;
    EXPECT_TRUE(RotatedBitmap(slide, TPicture()).isNull());
}

} // namespace

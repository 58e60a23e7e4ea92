/*
 * Checks the Hermite resampler from the inside out: first the kernel's values, then whole images,
 * then drawing into part of a larger target. Most expectations are properties that hold whatever
 * the scale, such as flat colour staying flat or a step staying monotonic, so no stored pictures
 * are needed. The tests of drawing into a box take the plain resample as their reference and
 * therefore depend on it being right.
 */
#include "render/Resample.h"
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(Hermite, Kernel)
{
    // The kernel is 2|t|^3 - 3|t|^2 + 1 up to a distance of 1 and zero beyond. At 0.5 that is 0.25
    // - 0.75 + 1 = 0.5, and at 0.25 it is 0.84375.
    EXPECT_DOUBLE_EQ(hermiteFilter(0.0), 1.0);
    EXPECT_DOUBLE_EQ(hermiteFilter(0.5), 0.5);
    EXPECT_DOUBLE_EQ(hermiteFilter(-0.5), 0.5);
    EXPECT_DOUBLE_EQ(hermiteFilter(1.0), 0.0);
    EXPECT_DOUBLE_EQ(hermiteFilter(1.5), 0.0);
    EXPECT_NEAR(hermiteFilter(0.25), 2 * 0.015625 - 3 * 0.0625 + 1, 1e-12);
}

TEST(Hermite, SameSizeIsACopy)
{
    const QImage source = RenderTest::patternImage(37, 23);
    const QImage copy = hermiteResample(source, source.size());
    EXPECT_EQ(copy, source);
    // Different pixel addresses show that the result has its own buffer and is not a QImage
    // sharing the source's data.
    EXPECT_NE(copy.constBits(), source.constBits());
}

struct SizeCase
{
    QSize from;
    QSize to;
};

class HermiteSizes : public ::testing::TestWithParam<SizeCase>
{
};

// A flat picture keeps its exact colour only if the weights of each output pixel add up to one,
// hence the tolerance of 0. The second half resamples a pattern with 1 and with 7 threads; the way
// the work is divided must not change a single pixel.
TEST_P(HermiteSizes, FlatStaysFlatAndThreadsAgree)
{
    const SizeCase &c = GetParam();
    QImage flat(c.from, QImage::Format_RGB32);
    flat.fill(qRgb(200, 17, 99));
    const QImage out = hermiteResample(flat, c.to);
    ASSERT_EQ(out.size(), c.to);
    EXPECT_EQ(RenderTest::compare(
                  out,
                  [&] {
                      QImage expected(c.to, QImage::Format_RGB32);
                      expected.fill(qRgb(200, 17, 99));
                      return expected;
                  }(),
                  0)
                  .over,
              0);

    const QImage pattern = RenderTest::patternImage(c.from.width(), c.from.height());
    EXPECT_EQ(hermiteResample(pattern, c.to, 1), hermiteResample(pattern, c.to, 7));
}

// The sizes cover plain shrinking, growing one way while shrinking the other, a single source
// pixel spread over an area, and a picture reduced to one pixel.
INSTANTIATE_TEST_SUITE_P(Sizes,
                         HermiteSizes,
                         ::testing::Values(SizeCase {{640, 480}, {64, 48}},
                                           SizeCase {{100, 100}, {333, 77}},
                                           SizeCase {{1, 1}, {50, 40}},
                                           SizeCase {{300, 2}, {1, 1}},
                                           SizeCase {{7, 500}, {700, 3}}));

TEST(Hermite, HalvingAveragesPairs)
{
    // At half size each output pixel centres between two inputs: equal weights.
    QImage stripes(8, 2, QImage::Format_RGB32);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 2; ++y)
            stripes.setPixel(x, y, x % 2 ? qRgb(200, 200, 200) : qRgb(0, 0, 0));
    const QImage half = hermiteResample(stripes, QSize(4, 1));
    // Only outputs 1 and 2 are checked. Outputs 0 and 3 lie at the border, where inputs are
    // missing on one side and the weights need not balance. The mean of 0 and 200 is 100, with 1
    // allowed for rounding.
    for (int x = 1; x < 3; ++x)
        EXPECT_NEAR(qRed(half.pixel(x, 0)), 100, 1);
}

TEST(Hermite, EdgesStayMonotonicWithoutOvershoot)
{
    QImage step(20, 1, QImage::Format_RGB32);
    for (int x = 0; x < 20; ++x)
        step.setPixel(x, 0, x < 10 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    const QImage up = hermiteResample(step, QSize(57, 3));
    int previous = 0;
    for (int x = 0; x < 57; ++x) {
        const int v = qRed(up.pixel(x, 1));
        // A kernel with negative lobes would make the values dip or ring beside the step, and some
        // column would then be darker than the one before it.
        EXPECT_GE(v, previous);
        previous = v;
    }
    EXPECT_EQ(qRed(up.pixel(0, 0)), 0);
    EXPECT_EQ(qRed(up.pixel(56, 0)), 255);
}

TEST(Hermite, NothingToDo)
{
    // A null source and an empty target size both give a null image.
    EXPECT_TRUE(hermiteResample(QImage(), QSize(5, 5)).isNull());
    EXPECT_TRUE(hermiteResample(RenderTest::patternImage(5, 5), QSize(0, 5)).isNull());
}

} // namespace

namespace {

class HermiteInto : public ::testing::TestWithParam<QRect>
{
};

TEST_P(HermiteInto, WritesTheVisiblePartOfTheBoxOnly)
{
    const QRect box = GetParam();
    const QImage source = RenderTest::patternImage(97, 61);
    const QImage whole = hermiteResample(source, box.size());
    QImage target(120, 80, QImage::Format_RGB32);
    // The fill colour marks untouched pixels, so a write outside the box shows up.
    target.fill(qRgb(1, 2, 3));
    ASSERT_TRUE(hermiteResampleInto(source, target, box));
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x) {
            // The box may start outside the target, so its own coordinates are needed to find the
            // reference pixel. With the box at (-30, -20), target pixel (0, 0) must equal pixel
            // (30, 20) of the whole resample. That pixel is read only for points inside the box.
            const QPoint inBox = QPoint(x, y) - box.topLeft();
            const QRgb expected = box.contains(x, y) ? whole.pixel(inBox) : qRgb(1, 2, 3);
            ASSERT_EQ(target.pixel(x, y), expected) << x << "," << y;
        }
}

// In turn: a box wholly inside, one cut at the top left, one cut at the bottom right, one of the
// source's own size shifted left, and one wholly outside. The last must still return true and
// change nothing.
INSTANTIATE_TEST_SUITE_P(Boxes,
                         HermiteInto,
                         ::testing::Values(QRect(10, 5, 50, 40),
                                           QRect(-30, -20, 100, 70),
                                           QRect(60, 50, 200, 100),
                                           QRect(-5, 10, 97, 61),
                                           QRect(200, 200, 10, 10)));

} // namespace

/*
 * Paints backgrounds into small in-memory images and compares single pixels with values worked out
 * by hand. The plain fill comes first, then the brush styles, as 8 x 8 patterns in black over the
 * fill, and last the textures, written as bitmap files to a temporary folder. Texture pixels carry
 * their own coordinates as colour, so one pixel read from the result tells which part of the
 * texture landed there. The error cases at the end separate textures that are skipped quietly from
 * those that raise an exception.
 */
#include "render/Background.h"
#include "RenderTestSupport.h"
#include "document/SlideShow.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <ostream>

namespace {

QImage painted(const TBackground &background, int width, int height)
{
    QImage target(width, height, QImage::Format_RGB32);
    // The start colour differs from the fills and textures used here, so a pixel the painting
    // missed does not pass for a painted one.
    target.fill(qRgb(1, 2, 3));
    QPainter painter(&target);
    paintBackground(background, painter, width, height);
    return target;
}

// qRgb sets alpha to 255, which is also what pixel() reports for a Format_RGB32 image, so the
// values compare directly.
const QRgb Black = qRgb(0, 0, 0);
const QRgb Red = qRgb(255, 0, 0);

TEST(Background, DefaultsPaintBlack)
{
    const QImage image = painted(TBackground(), 30, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(image.pixel(x, y), Black);
}

TEST(Background, ClearKeepsTheFillAndPaintsOnlyTheArea)
{
    TBackground b;
    // Red sits in the low byte here, the reverse of the order in a QRgb value.
    b.Color = 0x0000FF; // red
    QImage target(40, 30, QImage::Format_RGB32);
    target.fill(qRgb(1, 2, 3));
    QPainter painter(&target);
    // A brush set beforehand shows whether the painter's state survives the call.
    painter.setBrush(Qt::green);
    paintBackground(b, painter, 20, 10);
    EXPECT_EQ(painter.brush().color(), QColor(Qt::green));
    painter.end();
    EXPECT_EQ(target.pixel(0, 0), Red);
    EXPECT_EQ(target.pixel(19, 9), Red);
    // An area of 20 x 10 ends at column 19 and row 9, so these two points are the first ones
    // outside it, to the right and below.
    EXPECT_EQ(target.pixel(20, 9), qRgb(1, 2, 3));
    EXPECT_EQ(target.pixel(19, 10), qRgb(1, 2, 3));
}

// One 8 x 8 cell of the interior as rows of '#' (black) and '.' (fill), read at (8..15, 8..15).
std::vector<std::string> cell(const QImage &image)
{
    // Starting at 8 keeps clear of the outline at row and column 0 while staying on a multiple of
    // the pattern size. A dot means any colour but black, so the cell alone does not prove the
    // fill colour.
    std::vector<std::string> rows;
    for (int y = 8; y < 16; ++y) {
        std::string row;
        for (int x = 8; x < 16; ++x)
            row += image.pixel(x, y) == Black ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

struct HatchCase
{
    TBrushStyle style;
    std::vector<std::string> cell;
};

// GoogleTest finds this overload by argument lookup and uses it to print the parameter; without it
// the struct would be shown as raw bytes.
void PrintTo(const HatchCase &c, std::ostream *os)
{
    *os << "brush style " << int(c.style);
}

class HatchTest : public ::testing::TestWithParam<HatchCase>
{
};

TEST_P(HatchTest, CellInBlackOverTheFillInsideAnOutlineInColor)
{
    TBackground b;
    b.Color = 0x0000FF;
    b.Brush_Style = GetParam().style;
    // Neither 33 nor 27 is a multiple of 8, so the right and bottom outlines at 32 and 26 do not
    // coincide with the edge of a pattern cell.
    const QImage image = painted(b, 33, 27);
    EXPECT_EQ(cell(image), GetParam().cell);
    // The outline keeps the fill colour whatever the style.
    for (int x = 0; x < 33; ++x) {
        EXPECT_EQ(image.pixel(x, 0), Red);
        EXPECT_EQ(image.pixel(x, 26), Red);
    }
    for (int y = 0; y < 27; ++y) {
        EXPECT_EQ(image.pixel(0, y), Red);
        EXPECT_EQ(image.pixel(32, y), Red);
    }
}

// The first row of each cell is y = 8 and the first column x = 8, which fixes the phase of the
// pattern as well as its shape. The horizontal line lies where y mod 8 is 7 (y = 15), the vertical
// one where x mod 8 is 4 (x = 12). The forward diagonal has x mod 8 equal to y mod 8; on the
// backward one the two add up to 7. The crossed styles are the union of their two single ones, and
// the solid style hides the fill completely inside the outline.
INSTANTIATE_TEST_SUITE_P(Styles,
                         HatchTest,
                         ::testing::Values(HatchCase {bsClear,
                                                      {"........",
                                                       "........",
                                                       "........",
                                                       "........",
                                                       "........",
                                                       "........",
                                                       "........",
                                                       "........"}},
                                           HatchCase {bsSolid,
                                                      {"########",
                                                       "########",
                                                       "########",
                                                       "########",
                                                       "########",
                                                       "########",
                                                       "########",
                                                       "########"}},
                                           HatchCase {bsHorizontal,
                                                      {"........",
                                                       "........",
                                                       "........",
                                                       "........",
                                                       "........",
                                                       "........",
                                                       "........",
                                                       "########"}},
                                           HatchCase {bsVertical,
                                                      {"....#...",
                                                       "....#...",
                                                       "....#...",
                                                       "....#...",
                                                       "....#...",
                                                       "....#...",
                                                       "....#...",
                                                       "....#..."}},
                                           HatchCase {bsFDiagonal,
                                                      {"#.......",
                                                       ".#......",
                                                       "..#.....",
                                                       "...#....",
                                                       "....#...",
                                                       ".....#..",
                                                       "......#.",
                                                       ".......#"}},
                                           HatchCase {bsBDiagonal,
                                                      {".......#",
                                                       "......#.",
                                                       ".....#..",
                                                       "....#...",
                                                       "...#....",
                                                       "..#.....",
                                                       ".#......",
                                                       "#......."}},
                                           HatchCase {bsCross,
                                                      {"....#...",
                                                       "....#...",
                                                       "....#...",
                                                       "....#...",
                                                       "....#...",
                                                       "....#...",
                                                       "....#...",
                                                       "########"}},
                                           HatchCase {bsDiagCross,
                                                      {"#......#",
                                                       ".#....#.",
                                                       "..#..#..",
                                                       "...##...",
                                                       "...##...",
                                                       "..#..#..",
                                                       ".#....#.",
                                                       "#......#"}}));

class TextureTest : public ::testing::Test
{
protected:
    // A texture whose every pixel names the tile corner it was drawn from: red = x, green = y.
    QString texture(int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        // Coordinates wrap at 256, as a colour channel holds one byte: column 300 would read as
        // 44. The constant blue of 77 tells texture pixels from the black and red fills.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, qRgb(x & 255, y & 255, 77));
        // The size in the name keeps textures of different sizes apart within one test. BMP stores
        // the colours without loss, so exact comparison works.
        const QString file = dir.filePath(QStringLiteral("Tex%1x%2.bmp").arg(width).arg(height));
        image.save(file, "BMP");
        return file;
    }
    // Each test gets a new folder, removed together with the fixture.
    QTemporaryDir dir;
};

TEST_F(TextureTest, TiledFromTheTopLeftAndCutAtTheEdges)
{
    TBackground b;
    b.Use_Texture = true;
    b.Texture_Tiled = true;
    b.Texture = texture(100, 100);
    const QImage image = painted(b, 250, 120);
    // The points sit on both sides of each seam and on the last row and column. Column 249 is
    // column 49 of the third tile, and row 119 is row 19 of the second, so both are cut short
    // there.
    for (int y : {0, 99, 100, 119})
        for (int x : {0, 99, 100, 199, 200, 249})
            EXPECT_EQ(image.pixel(x, y), qRgb(x % 100, y % 100, 77)) << x << "," << y;
}

TEST_F(TextureTest, CentredWithNegativeOffsetsWhenLarger)
{
    TBackground b;
    b.Use_Texture = true;
    b.Texture_Tiled = false;
    b.Texture = texture(300, 200);
    const QImage image = painted(b, 200, 100);
    // The offset is (200 - 300) / 2 = -50 across and (100 - 200) / 2 = -50 down, so the top left
    // corner shows texture pixel (50, 50) and the bottom right one (199 + 50, 99 + 50).
    EXPECT_EQ(image.pixel(0, 0), qRgb(50, 50, 77));
    EXPECT_EQ(image.pixel(199, 99), qRgb(249, 149, 77));
}

TEST_F(TextureTest, CentredSmallerTextureOverTheFill)
{
    TBackground b;
    b.Color = 0x0000FF;
    b.Use_Texture = true;
    b.Texture_Tiled = false;
    b.Texture = texture(11, 11);
    const QImage image = painted(b, 30, 20);
    EXPECT_EQ(image.pixel(9, 4), qRgb(0, 0, 77)); // (30 - 11) div 2, (20 - 11) div 2
    // Column 8 is just left of the texture. Both differences are odd, 19 and 9, and the halves are
    // rounded down to 9 and 4.
    EXPECT_EQ(image.pixel(8, 4), Red);
}

TEST_F(TextureTest, FoundWhateverTheCaseOfItsName)
{
    TBackground b;
    b.Use_Texture = true;
    // The whole path is put in upper case and the folder part is then restored, so only the file
    // name differs in case: Tex10x10.bmp is asked for as TEX10X10.BMP.
    b.Texture = texture(10, 10).toUpper().replace(dir.path().toUpper(), dir.path());
    // Texture_Tiled keeps its default, and 13 mod 10 = 3 shows that the default is to tile;
    // centred at offset 5, the same point would read 8.
    EXPECT_EQ(painted(b, 20, 20).pixel(13, 13), qRgb(3, 3, 77));
}

TEST_F(TextureTest, NotDrawnOnAnOverlaySlideButForTheStyleSheet)
{
    TSlide slide;
    slide.Overlay = true;
    // The background refers to its slide by pointer, so the slide is declared first and outlives
    // it.
    TBackground b(&slide);
    b.Use_Texture = true;
    b.Texture = texture(10, 10);
    // The texture is skipped on an overlay slide and the default black fill shows instead.
    EXPECT_EQ(painted(b, 20, 20).pixel(5, 5), Black);
    // Without a slide there is no overlay flag to heed, so the texture is drawn.
    b.Slide = nullptr;
    EXPECT_EQ(painted(b, 20, 20).pixel(5, 5), qRgb(5, 5, 77));
    slide.Overlay = false;
    b.Slide = &slide;
    EXPECT_EQ(painted(b, 20, 20).pixel(5, 5), qRgb(5, 5, 77));
}

TEST_F(TextureTest, MissingZeroSizedAndUnreadableTextures)
{
    TBackground b;
    b.Use_Texture = true;
    b.Color = 0x0000FF;
    b.Texture = dir.filePath(QStringLiteral("missing.bmp"));
    // A missing file is not an error: the fill stays visible.
    EXPECT_EQ(painted(b, 20, 20).pixel(5, 5), Red);

    // A header of width 0: not drawn, no error.
    QImage one(1, 1, QImage::Format_RGB32);
    const QString zero = dir.filePath(QStringLiteral("zero.bmp"));
    one.save(zero, "BMP");
    QByteArray bytes = TestSupport::readFile(zero);
    // Byte 18 is the low byte of the width in a bitmap header. The image is one pixel wide, so
    // clearing this byte makes the width 0.
    bytes[18] = 0;
    TestSupport::writeFile(zero, bytes);
    b.Texture = zero;
    EXPECT_EQ(painted(b, 20, 20).pixel(5, 5), Red);

    // Not a Windows bitmap: the error reaches the caller and the canvas is untouched.
    const QString png = dir.filePath(QStringLiteral("png.bmp"));
    // PNG data under a .bmp name shows that the content decides, not the extension.
    one.save(png, "PNG");
    b.Texture = png;
    QImage target(20, 20, QImage::Format_RGB32);
    target.fill(qRgb(1, 2, 3));
    QPainter painter(&target);
    EXPECT_THROW(paintBackground(b, painter, 20, 20), TextureError);
    painter.end();
    // Not even the fill was painted, so the texture has to be loaded before the first drawing
    // step.
    EXPECT_EQ(target.pixel(5, 5), qRgb(1, 2, 3));
}

} // namespace

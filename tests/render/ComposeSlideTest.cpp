/*
 * Builds slides in memory, composes them onto an image with ComposeSlide and checks the result by
 * single pixels, by whole images or against stored golden images. The fixture supplies a show, a
 * slide with a green background and a fixed clock for the captions. A test sets the box, the
 * picture file and the captions, then calls compose(), which paints on a fresh white target, so
 * that white, green and red tell the untouched target, the background and the picture apart.
 * Picture files are written to a temporary folder that goes away with the fixture.
 */
#include "render/ComposeSlide.h"
#include "RenderTestSupport.h"
#include "document/SlideShow.h"
#include "render/Background.h"
#include "render/Caption.h"
#include "render/LoadPictureUnit.h"
#include "render/RotateBitmapUnit.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace RenderTest;

namespace {

QImage white(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

class ComposeTest : public ::testing::Test
{
protected:
    ComposeTest()
    {
        show.DesignWidth = 800;
        show.DesignHeight = 600;
        slide = std::make_unique<TSlide>(&show);
        // With Center off the stored left and top count; the tests of centring turn it on
        // themselves.
        slide->Center = false;
        slide->Background.Slide = slide.get();
        slide->Background.Color = 0x00FF00; // green
        slide->SlideNumber = 4;
        // A fixed moment, together with the fixed slide number, keeps caption text the same from
        // run to run, which the golden images need.
        const QDateTime now(QDate(2026, 7, 4), QTime(14, 5, 9));
        // Both lists start at Sunday.
        settings.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        settings.LongDayNames
            = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
        setCaptionClock(&now, &settings);
    }
    // The destructor body runs before the members are destroyed, so the clock is taken back while
    // settings still exists.
    ~ComposeTest() override { setCaptionClock(nullptr, nullptr); }

    // Saves under the fixture's folder and returns the full path. The format follows from the
    // extension in the name. A null image writes no file, and the path is returned all the same.
    QString picture(const QImage &image, const char *name)
    {
        const QString file = dir.filePath(QString::fromLatin1(name));
        image.save(file);
        return file;
    }
    // Takes design pixels. The slide stores them as 16-bit values, so arguments must lie between
    // -32768 and 32767.
    void setBox(int left, int top, int width, int height)
    {
        slide->PictureLeft = std::int16_t(left);
        slide->PictureTop = std::int16_t(top);
        slide->PictureWidth = std::int16_t(width);
        slide->PictureHeight = std::int16_t(height);
    }
    // Starts from a new white image at every call, so a test can compose several times without one
    // result showing through in the next. The default design size equals the one set on the show.
    QImage compose(QSize target, QSize design = QSize(800, 600))
    {
        QImage image = white(target);
        ComposeSlide(*slide, design, image);
        return image;
    }

    QTemporaryDir dir;
    TSlideShow show;
    // Declared after the show it points to, and so destroyed before it.
    std::unique_ptr<TSlide> slide;
    TFormatSettings settings;
};

const QRgb Green = qRgb(0, 255, 0);
const QRgb Red = qRgb(255, 0, 0);
const QRgb White = qRgb(255, 255, 255);

TEST_F(ComposeTest, BoxScaledFromTheDesignScreen)
{
    // The scales are 1280 / 800 = 1.6 and 1024 / 600 = 1.7067: left 100 becomes 160, top 50
    // becomes 85.33 and is cut to 85, width 400 becomes 640 and height 300 becomes 512.
    setBox(100, 50, 400, 300);
    EXPECT_EQ(slidePictureBox(*slide, QSize(800, 600), QSize(1280, 1024)),
              QRect(160, 85, 640, 512));
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Red);
    slide->FileName = picture(red, "red.png");
    const QImage image = compose(QSize(1280, 1024));
    // The first and last pixels of the box are red: the last column is 160 + 640 - 1 = 799, the
    // last row 85 + 512 - 1 = 596. The four checks after these lie one pixel outside an edge.
    EXPECT_EQ(image.pixel(160, 85), Red);
    EXPECT_EQ(image.pixel(799, 596), Red);
    EXPECT_EQ(image.pixel(159, 85), Green);
    EXPECT_EQ(image.pixel(160, 84), Green);
    EXPECT_EQ(image.pixel(800, 596), Green);
    EXPECT_EQ(image.pixel(799, 597), Green);
}

TEST_F(ComposeTest, BoxRules)
{
    struct Case
    {
        bool center;
        QRect stored; // design pixels
        QSize design, target;
        QRect expected;
    };
    // Centring ignores the stored left and top: (800 - 1000) / 2 gives -100, and (800 - 401) / 2 =
    // 199.5 is cut to 199. Without centring, -10 at a scale of 1.5 becomes -15. A design width of
    // 0 leaves the horizontal values unscaled instead of dividing by it.
    for (const Case &c : {
             Case {false, {100, 50, 400, 300}, {800, 600}, {800, 600}, {100, 50, 400, 300}},
             Case {true, {5, 5, 1000, 100}, {800, 600}, {800, 600}, {-100, 250, 1000, 100}},
             Case {true, {0, 0, 401, 301}, {800, 600}, {800, 600}, {199, 149, 401, 301}},
             Case {false, {-10, -10, 50, 50}, {100, 100}, {150, 150}, {-15, -15, 75, 75}},
             Case {false, {30, 40, 50, 60}, {0, 600}, {800, 600}, {30, 40, 50, 60}},
             // Scaled in 80-bit precision: a 113-bit one gives a top of 500 and a height of 1000.
             Case {false, {512, 480, 1024, 960}, {1024, 768}, {1066, 800}, {533, 499, 1066, 999}},
         }) {
        slide->Center = c.center;
        setBox(c.stored.x(), c.stored.y(), c.stored.width(), c.stored.height());
        EXPECT_EQ(slidePictureBox(*slide, c.design, c.target), c.expected);
    }
}

TEST_F(ComposeTest, CentredBoxWiderThanTheTargetIsCutOnBothSides)
{
    slide->Center = true;
    // The left edge lands at (800 - 1000) / 2 = -100 and the top at (600 - 100) / 2 = 250.
    setBox(0, 0, 1000, 100);
    const QImage source = patternImage(1000, 100);
    slide->FileName = picture(source, "wide.png");
    const QImage image = compose(QSize(800, 600));
    // Same size: the resampling is a copy, so the target shows columns 100 to 899.
    EXPECT_EQ(image.pixel(0, 250), source.pixel(100, 0));
    // Target row 349 is the last row of the box, 250 + 99, hence source row 99.
    EXPECT_EQ(image.pixel(799, 349), source.pixel(899, 99));
    EXPECT_EQ(image.pixel(0, 249), Green);
}

TEST_F(ComposeTest, SlideCaptionFontScalesByScaleX)
{
    // 800 x 600 on 1280 x 1024: ScaleX 1.6, so 10 pt (-13) becomes -20, not -22 (ScaleY).
    slide->Show_Caption = true;
    slide->Caption.Lines = QStringList {QStringLiteral("Scaled caption")};
    slide->Caption.Font.Name = QStringLiteral("Arial");
    slide->Caption.Top = 100;
    slide->Caption.Left = 100;
    const QImage composed = compose(QSize(1280, 1024));

    // The expected image is made by calling the background and caption painters directly, with the
    // font height given as -20. 13 x 1.6 = 20.8 is cut to 20, while ScaleY would give 22.
    QImage expected = white(QSize(1280, 1024));
    {
        QPainter painter(&expected);
        paintBackground(slide->Background, painter, 1280, 1024);
        // These values repeat what the fixture sets up; a change to the clock or the slide number
        // there has to be made here too.
        TCaptionContext context;
        context.Width = 1280;
        context.Height = 1024;
        context.DesignSize = QSize(800, 600);
        context.Slide = slide.get();
        context.SlideNumber = 4;
        context.Now = QDateTime(QDate(2026, 7, 4), QTime(14, 5, 9));
        context.Format = &settings;
        drawCaption(slide->Caption, painter, context, -20);
    }
    EXPECT_EQ(compare(composed, expected, 0).over, 0);
}

TEST_F(ComposeTest, OverlayKeepsWhatTheTargetHolds)
{
    slide->Overlay = true;
    // The texture is switched on without a file being named. White at (0, 0) shows that an overlay
    // paints neither the texture nor the green.
    slide->Background.Use_Texture = true;
    setBox(10, 10, 20, 20);
    QImage red(5, 5, QImage::Format_RGB32);
    red.fill(Red);
    slide->FileName = picture(red, "red.bmp");
    const QImage image = compose(QSize(800, 600));
    EXPECT_EQ(image.pixel(0, 0), White);
    EXPECT_EQ(image.pixel(15, 15), Red);
    // The box covers 10 to 29 in both directions, so (30, 30) is the first pixel past its corner.
    EXPECT_EQ(image.pixel(30, 30), White);
}

TEST_F(ComposeTest, NoPictureMeansBackgroundAndCaptionsOnly)
{
    show.StyleSheet.FixedCaptions[0].Lines = QStringList {QStringLiteral("Fixed")};
    // Colours of the document hold red in the low byte, the reverse of QRgb: 0x0000FF here is the
    // Red expected below.
    show.StyleSheet.FixedCaptions[0].BackColor = 0x0000FF;
    setBox(0, 0, 800, 600);
    // Three ways to have no picture: no name, a name without a file, and a path for which
    // picture() wrote nothing because the image is null.
    for (const QString &file :
         {QString(), dir.filePath(QStringLiteral("missing.png")), picture(QImage(), "empty.png")}) {
        slide->FileName = file;
        slide->Show_Caption = false; // the fixed captions are drawn all the same
        const QImage image = compose(QSize(800, 600));
        EXPECT_EQ(image.pixel(400, 300), Green);
        EXPECT_EQ(image.pixel(400, 4), Red) << "fixed caption box at the top, centred";
    }
}

TEST_F(ComposeTest, RotatedPictureAndUnturnedVideo)
{
    const QImage source = patternImage(40, 20);
    slide->FileName = picture(source, "turn.png");
    slide->Rotation = r90;
    // A 40 x 20 picture turned by a quarter is 20 x 40. The box has just that size, so the pixels
    // can be compared exactly, without resampling.
    setBox(0, 0, 20, 40);
    QImage turned = source;
    RotateBitmap90(turned);
    EXPECT_EQ(compose(QSize(800, 600)).copy(0, 0, 20, 40), turned);

    // The video keeps its orientation under r90.
    const QString avi = dir.filePath(QStringLiteral("clip.avi"));
    ASSERT_TRUE(tool(QStringLiteral("ffmpeg"),
                     {"-v",
                      "error",
                      "-y",
                      "-f",
                      "lavfi",
                      "-i",
                      "testsrc=size=64x48:rate=5",
                      "-frames:v",
                      "2",
                      "-c:v",
                      "mjpeg",
                      avi}));
    // The first frame, loaded directly, serves as the expected picture. Rotation is still r90 from
    // above, and the box matches the 64 x 48 frame.
    TPicture frame;
    ASSERT_EQ(LoadAviFirstFrame(avi, frame), lsLoaded);
    slide->FileName = avi;
    setBox(0, 0, 64, 48);
    EXPECT_EQ(compose(QSize(800, 600)).copy(0, 0, 64, 48),
              frame.Image.convertToFormat(QImage::Format_RGB32));
}

TEST_F(ComposeTest, TransparentAreasComeOutWhite)
{
    QImage icon(8, 8, QImage::Format_ARGB32);
    // Transparent parts hide the green background: they are flattened to white, not blended with
    // what lies below. (9, 9) is outside the 8 x 8 box and stays green.
    icon.fill(Qt::transparent);
    icon.setPixel(0, 0, qRgba(255, 0, 0, 255));
    slide->FileName = picture(icon, "icon.png");
    setBox(0, 0, 8, 8);
    const QImage image = compose(QSize(800, 600));
    EXPECT_EQ(image.pixel(0, 0), Red);
    EXPECT_EQ(image.pixel(5, 5), White);
    EXPECT_EQ(image.pixel(9, 9), Green);
}

TEST_F(ComposeTest, AJpegAboveThePixelLimitIsDrawnFromItsReducedScale)
{
    // 14000 x 10000 is over the limit at full size; in a 700 x 500 box it decodes at 1/8.
    setBox(50, 50, 700, 500);
    slide->FileName = dir.filePath(QStringLiteral("large.jpg"));
    TestSupport::writeFile(slide->FileName, claimedJpeg(QSize(14000, 10000)));
    const QImage image = compose(QSize(800, 600));
    // Outside the box, which starts at 50; the background is painted as usual.
    EXPECT_EQ(image.pixel(10, 10), Green);
    const QRgb inside = image.pixel(400, 300); // the decoder's grey beyond the real blocks
    EXPECT_NEAR(qRed(inside), 128, 8);
    EXPECT_NEAR(qGreen(inside), 128, 8);
}

TEST_F(ComposeTest, EmptyBoxDrawsNoPicture)
{
    QImage red(5, 5, QImage::Format_RGB32);
    red.fill(Red);
    slide->FileName = picture(red, "red.png");
    // A width of 0 with a height of 20. The pixel checked is in the column where the picture would
    // start.
    setBox(10, 10, 0, 20);
    const QImage image = compose(QSize(800, 600));
    EXPECT_EQ(image.pixel(10, 15), Green);
}

TEST_F(ComposeTest, UnreadableTextureReachesTheCallerAndLeavesTheTarget)
{
    slide->Background.Use_Texture = true;
    slide->Background.Texture = picture(patternImage(4, 4), "texture_png.bmp");
    QImage target = white(QSize(100, 80));
    // Saved by extension as BMP: make it a PNG named .bmp.
    patternImage(4, 4).save(slide->Background.Texture, "PNG");
    EXPECT_THROW(ComposeSlide(*slide, QSize(100, 80), target), TextureError);
    // The exception comes before anything is painted: the whole target is still white.
    EXPECT_EQ(target, white(QSize(100, 80)));
}

// ---- Whole compositions against golden images ----------------------------------------------

TEST_F(ComposeTest, GoldenHatchPictureAndCaptions)
{
    slide->Background.Color = 0x00C0FF; // orange
    slide->Background.Brush_Style = bsDiagCross;
    slide->FileName = picture(patternImage(60, 40), "pattern.png");
    slide->Center = true;
    setBox(0, 0, 500, 300);
    slide->Show_Caption = true;
    // The escapes keep the guillemets and the pilcrow independent of the encoding of the source.
    slide->Caption.Lines = QStringList {QStringLiteral("Slide \u00ABs\u00BB of a"),
                                        QStringLiteral("summer \u00B6\u00ABdddd\u00BB")};
    slide->Caption.Font.Name = QStringLiteral("Arial");
    slide->Caption.Font.Size = 20;
    slide->Caption.Font.Color = 0x800000;
    slide->Caption.BackColor = 0xE0FFFF;
    slide->Caption.BorderWidth = 2;
    slide->Caption.BorderColor = 0x000080;
    slide->Caption.Alignment = 1;
    slide->Caption.HorzPosition = 1;
    slide->Caption.VertPosition = 3;
    slide->Caption.Width = 300;
    show.StyleSheet.FixedCaptions[1].Lines
        = QStringList {QStringLiteral("\u00ABf\u00BB.\u00ABe\u00BB")};
    show.StyleSheet.FixedCaptions[1].Font.Name = QStringLiteral("Times New Roman");
    show.StyleSheet.FixedCaptions[1].Transparent = true;
    show.StyleSheet.FixedCaptions[1].Font.Color = clWhite;
    // 320 x 240 is 0.4 of the design screen both ways, so the box of 500 x 300 comes to 200 x 120.
    expectGolden(compose(QSize(320, 240)), QStringLiteral("hatch_picture_captions.png"));
}

TEST_F(ComposeTest, GoldenTextureRotatedPicture)
{
    QImage tile(16, 16, QImage::Format_RGB32);
    // A check of 8-pixel squares: the top left and bottom right quarters get the dark colour, the
    // other two the light one.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            tile.setPixel(x, y, (x < 8) == (y < 8) ? qRgb(40, 60, 140) : qRgb(200, 210, 230));
    slide->Background.Use_Texture = true;
    slide->Background.Texture = dir.filePath(QStringLiteral("tile.bmp"));
    tile.save(slide->Background.Texture, "BMP");
    slide->FileName = picture(patternImage(90, 50), "turned.png");
    // Turned, the 90 x 50 picture is 50 x 90, and the upright box of 250 x 400 stretches it
    // slightly.
    slide->Rotation = r270;
    setBox(200, 100, 250, 400);
    slide->Show_Caption = true;
    slide->Caption.Lines = QStringList {QStringLiteral("Turned a quarter to the left")};
    slide->Caption.Font.Name = QStringLiteral("Times New Roman");
    slide->Caption.Font.Size = 18;
    slide->Caption.Font.Style = fsBold | fsItalic;
    slide->Caption.Top = 20;
    slide->Caption.Left = 480;
    slide->Caption.Width = 250;
    slide->Caption.Alignment = 2;
    expectGolden(compose(QSize(256, 192)), QStringLiteral("texture_rotated.png"));
}

TEST_F(ComposeTest, GoldenOverlayWithFixedCaptions)
{
    slide->Overlay = true;
    slide->FileName = picture(patternImage(30, 30), "overlay.png");
    setBox(300, 200, 200, 200);
    show.StyleSheet.FixedCaptions[0].Lines = QStringList {QStringLiteral("Top")};
    show.StyleSheet.FixedCaptions[2].Lines = QStringList {QStringLiteral("Bottom line")};
    show.StyleSheet.FixedCaptions[2].VertPosition = 3;
    show.StyleSheet.FixedCaptions[2].HorzPosition = 3;
    show.StyleSheet.FixedCaptions[2].BorderWidth = 1;
    // Composed directly rather than through compose(), as the target needs a tint that differs
    // from white: the overlay has to leave it visible around the picture and the captions.
    QImage image(200, 150, QImage::Format_RGB32);
    image.fill(qRgb(250, 240, 200));
    ComposeSlide(*slide, QSize(800, 600), image);
    expectGolden(image, QStringLiteral("overlay_fixed_captions.png"));
}

} // namespace

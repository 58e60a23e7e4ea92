/*
 * Runs the built program's render command as a separate process and judges it by exit status,
 * printed output and a few pixels of the images it writes. The fixture builds a small show with
 * its pictures, both as loose files and as a zip archive, in a temporary folder made anew for each
 * test. The tests then render from the show file, the archive or a packed show, and vary the
 * output format, the arguments, the available libraries and the state of the pictures. Exit status
 * 0 stands for success, 2 for arguments refused as such, and 1 for a show or slide that cannot be
 * had.
 */
#include "RenderTestSupport.h"
#include "document/ShowWriter.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <algorithm>

#include <gtest/gtest.h>

using namespace RenderTest;

namespace {

// A 7.0 show of two slides with relocated files: a red picture in a box, then a tiled texture
// with a caption.
class RenderCommandTest : public ::testing::Test
{
protected:
    // Leaves Show.sho, Red.PNG, tile.bmp and show.zip side by side in the temporary folder. A
    // failed ASSERT in here keeps the test body from running.
    void SetUp() override
    {
        d = dir.path() + u'/';
        QImage red(20, 10, QImage::Format_RGB32);
        red.fill(Qt::red);
        red.save(d + QStringLiteral("Red.PNG"));
        QImage tile(8, 8, QImage::Format_RGB32);
        tile.fill(Qt::blue);
        tile.save(d + QStringLiteral("tile.bmp"), "BMP");

        ShowWriter::Show show;
        // The slides name files under C:\Authoring\, which is not where they are. With this flag
        // set they are to be found by name beside the show or inside the archive.
        show.RelocateFiles = true;
        // Picture boxes are given in these 400x300 units, which are also the output size when no
        // --size is passed.
        show.DesignWidth = 400;
        show.DesignHeight = 300;
        ShowWriter::ItemisedSlide first;
        first.PictureFolder = QStringLiteral("C:\\Authoring\\");
        first.PictureName = QStringLiteral("red.png"); // found whatever its case
        // With centring off, the box set below holds: x from 100 to 299 and y from 50 to 149. The
        // picture is 20x10, the same 2:1 shape as the box, so red fills it and (150, 100) lies
        // well inside, while (50, 20) shows the background.
        first.Center = false;
        first.PictureLeft = 100;
        first.PictureTop = 50;
        first.PictureWidth = 200;
        first.PictureHeight = 100;
        // Green is the middle byte, so the value means the same colour whether red or blue is the
        // low byte.
        first.Background.Color = 0x00FF00;
        show.Slides.push_back(first);
        ShowWriter::ItemisedSlide second;
        second.Background.Use_Texture = true;
        second.Background.Texture = QStringLiteral("C:\\Authoring\\tile.bmp");
        second.Show_Caption = true;
        second.Caption.Lines = {QStringLiteral("Slide \u00ABs\u00BB")};
        second.Caption.Width = 200;
        show.Slides.push_back(second);
        ASSERT_TRUE(ShowWriter::writeFile(d + QStringLiteral("Show.sho"), show));
        // Changing into the folder first stores the entries under bare names, without the
        // temporary path. The test machine needs a zip program for this.
        ASSERT_TRUE(
            tool(QStringLiteral("sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("cd %1 && zip -q show.zip Show.sho Red.PNG tile.bmp").arg(d)}));
    }

    // Puts "render" in front of the arguments and returns the result of the run, which the tests
    // compare with exit statuses. Pass output to receive what the program printed.
    int render(const QStringList &args, QByteArray *output = nullptr)
    {
        return TestSupport::run(TestSupport::programPath(),
                                QStringList {QStringLiteral("render")} + args,
                                QString(),
                                output);
    }

    // Checks the two files that --all writes, numbered from 001. It returns void because the
    // ASSERT macros require that; a failed one leaves only this helper, and the calling test goes
    // on.
    void expectSlides(const QString &folder, QSize size)
    {
        const QImage one(folder + QStringLiteral("/slide-001.png"));
        const QImage two(folder + QStringLiteral("/slide-002.png"));
        ASSERT_EQ(one.size(), size);
        ASSERT_EQ(two.size(), size);
        // Sample points are in design units and scaled to the output: at 800x600 both factors are
        // 2, so (150, 100) is read at (300, 200).
        const double sx = size.width() / 400.0, sy = size.height() / 300.0;
        EXPECT_EQ(one.pixel(int(150 * sx), int(100 * sy)), qRgb(255, 0, 0));
        EXPECT_EQ(one.pixel(int(50 * sx), int(20 * sy)), qRgb(0, 255, 0));
        // The far corner is blue only if the 8x8 tile is repeated right to the edge. 300 is not a
        // multiple of 8, so the last row of tiles is cut off there.
        EXPECT_EQ(two.pixel(size.width() - 1, size.height() - 1), qRgb(0, 0, 255));
    }

    // Deletes the folder and its contents when the fixture is destroyed, which happens after each
    // test.
    QTemporaryDir dir;
    // The path of dir with a slash at its end, so that file names can be appended directly.
    QString d;
};

TEST_F(RenderCommandTest, ShowFileArchiveAndFreeStandingShow)
{
    // The loose show is drawn at twice its design size, which shows that boxes scale with the
    // output. The folder named after --all is not created by the test.
    ASSERT_EQ(render({d + QStringLiteral("Show.sho"),
                      QStringLiteral("--all"),
                      d + QStringLiteral("bare"),
                      QStringLiteral("--size"),
                      QStringLiteral("800x600")}),
              0);
    expectSlides(d + QStringLiteral("bare"), QSize(800, 600));

    // The archive alone: the pictures come out of it.
    QDir().mkpath(d + QStringLiteral("only"));
    // Moving the archive into a folder of its own leaves no loose pictures beside it, so they
    // cannot be picked up from there.
    QFile::rename(d + QStringLiteral("show.zip"), d + QStringLiteral("only/show.zip"));
    ASSERT_EQ(render({d + QStringLiteral("only/show.zip"),
                      QStringLiteral("--all"),
                      d + QStringLiteral("zip")}),
              0);
    expectSlides(d + QStringLiteral("zip"), QSize(400, 300));

    // Packs the archive into a single show file named Holiday, which the next call renders. This
    // step has to succeed first, hence the ASSERT.
    ASSERT_EQ(TestSupport::run(TestSupport::programPath(),
                               {QStringLiteral("pack"),
                                QStringLiteral("--archive"),
                                d + QStringLiteral("only/show.zip"),
                                QStringLiteral("-o"),
                                d + QStringLiteral("only/Holiday")}),
              0);
    ASSERT_EQ(render({d + QStringLiteral("only/Holiday"),
                      QStringLiteral("--slide"),
                      QStringLiteral("1"),
                      QStringLiteral("--size"),
                      QStringLiteral("200x150"),
                      QStringLiteral("-o"),
                      d + QStringLiteral("one.png")}),
              0);
    const QImage one(d + QStringLiteral("one.png"));
    ASSERT_EQ(one.size(), QSize(200, 150));
    // At half the design size the point (150, 100) becomes (75, 50).
    EXPECT_EQ(one.pixel(75, 50), qRgb(255, 0, 0));
}

TEST_F(RenderCommandTest, WritesTheFormatTheOutputNameAsksFor)
{
    struct Case
    {
        const char *name;
        QByteArray signature; // the file's first bytes
        // 0 demands exact colours. JPEG and WebP get 8 per channel, since lossy coding may shift
        // them slightly.
        int tolerance; // against the slide's red and green
    };
    // The TIFF signature ends in a zero byte, so its length of 4 is passed explicitly; without it
    // QByteArray would stop at the zero and compare only three bytes. Upper-case JPG checks that
    // the case of the ending does not matter.
    for (const Case &c : {Case {"one.png", QByteArray("\x89PNG", 4), 0},
                          Case {"one.bmp", QByteArray("BM"), 0},
                          Case {"one.JPG", QByteArray("\xFF\xD8\xFF", 3), 8},
                          Case {"one.jpeg", QByteArray("\xFF\xD8\xFF", 3), 8},
                          Case {"one.ppm", QByteArray("P6"), 0},
                          Case {"one.tif", QByteArray("II*\0", 4), 0},
                          Case {"one.tiff", QByteArray("II*\0", 4), 0},
                          Case {"one.webp", QByteArray("RIFF"), 8}}) {
        const QString out = d + QString::fromLatin1(c.name);
        QByteArray output;
        ASSERT_EQ(render({d + QStringLiteral("Show.sho"),
                          QStringLiteral("--slide"),
                          QStringLiteral("1"),
                          QStringLiteral("-o"),
                          out},
                         &output),
                  0)
            << c.name << ": " << output.toStdString();
        // The first bytes prove that the content has the requested format and not merely the file
        // name.
        EXPECT_TRUE(TestSupport::readFile(out).startsWith(c.signature)) << c.name;
        const QImage image(out);
        ASSERT_EQ(image.size(), QSize(400, 300)) << c.name;
        const QRgb red = image.pixel(150, 100), green = image.pixel(50, 20);
        // Adds up the distance of the three channels from pure red, so a tolerance of 8 allows 24
        // in total and a tolerance of 0 allows none.
        EXPECT_LE(std::abs(qRed(red) - 255) + qGreen(red) + qBlue(red), 3 * c.tolerance) << c.name;
        EXPECT_LE(qRed(green) + std::abs(qGreen(green) - 255) + qBlue(green), 3 * c.tolerance)
            << c.name;
    }

    // A name that asks for no format we write is refused before the show is even opened.
    for (const char *name : {"one.gif", "one.xyz", "one"}) {
        // The show named here does not exist either. Status 2 and output that never mentions
        // none.sho show that the output name is judged first; opening the show first would report
        // the wrong problem.
        const QString out = d + QString::fromLatin1(name);
        QByteArray output;
        EXPECT_EQ(render({d + QStringLiteral("none.sho"),
                          QStringLiteral("--slide"),
                          QStringLiteral("1"),
                          QStringLiteral("-o"),
                          out},
                         &output),
                  2)
            << name;
        EXPECT_TRUE(output.contains("must end in .png, .bmp, .jpg, .ppm, .tif or .webp"))
            << output.toStdString();
        EXPECT_FALSE(output.contains("none.sho")) << output.toStdString();
        EXPECT_FALSE(QFile::exists(out)) << name;
    }
}

TEST_F(RenderCommandTest, UsageAndMissingFiles)
{
    struct Case
    {
        QStringList args;
        int status;
    };
    // The first four cases fail on the arguments alone and give 2: none at all, no slide choice,
    // slide 0 where counting starts at 1, and a size without a height. The last two are well
    // formed and give 1: slide 3 of a two-slide show, and a show file that is not there.
    for (const Case &c : {Case {{}, 2},
                          Case {{d + QStringLiteral("Show.sho")}, 2},
                          Case {{d + QStringLiteral("Show.sho"),
                                 QStringLiteral("--slide"),
                                 QStringLiteral("0"),
                                 QStringLiteral("-o"),
                                 d + QStringLiteral("x.png")},
                                2},
                          Case {{d + QStringLiteral("Show.sho"),
                                 QStringLiteral("--slide"),
                                 QStringLiteral("1"),
                                 QStringLiteral("--size"),
                                 QStringLiteral("12"),
                                 QStringLiteral("-o"),
                                 d + QStringLiteral("x.png")},
                                2},
                          Case {{d + QStringLiteral("Show.sho"),
                                 QStringLiteral("--slide"),
                                 QStringLiteral("3"),
                                 QStringLiteral("-o"),
                                 d + QStringLiteral("x.png")},
                                1},
                          Case {{d + QStringLiteral("none.sho"), QStringLiteral("--all"), d}, 1}}) {
        QByteArray output;
        EXPECT_EQ(render(c.args, &output), c.status) << c.args.join(u' ').toStdString();
        // A failure must also say something, whatever its status.
        EXPECT_FALSE(output.isEmpty());
    }
}

// ImageMagick missing at run time: its picture (a PPM, whatever its name) stays out, the
// command still renders and says in one line what is missing.
TEST_F(RenderCommandTest, AMissingLibraryIsNamedInOneLine)
{
    QImage red(20, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    // Replaces the fixture's loose picture, keeping the name that the show refers to. The format
    // is passed explicitly because Qt would otherwise choose PNG from the ending.
    ASSERT_TRUE(red.save(d + QStringLiteral("Red.PNG"), "PPM"));
    const QStringList args {d + QStringLiteral("Show.sho"),
                            QStringLiteral("--slide"),
                            QStringLiteral("1"),
                            QStringLiteral("-o"),
                            d + QStringLiteral("one.png")};
    // Inside the red box of slide 1. No --size is passed, so design units and pixels are the same.
    const QPoint inPicture(150, 100);

    // The variable is set in the test's own environment and inherited by the program it starts. It
    // is removed straight after the run, before any check, so that the second run and later tests
    // find the library again.
    qputenv("LUMIVUE_TEST_MISSING_LIBRARIES", "MagickCore");
    QByteArray output;
    const int status = render(args, &output);
    qunsetenv("LUMIVUE_TEST_MISSING_LIBRARIES");
    EXPECT_EQ(status, 0);
    const QList<QByteArray> lines = output.split('\n');
    // Exactly one line may name the library: none would hide the reason for the gap, and several
    // would repeat it.
    EXPECT_EQ(std::count_if(lines.begin(),
                            lines.end(),
                            [](const QByteArray &line) { return line.contains("libMagickCore"); }),
              1)
        << output.constData();
    EXPECT_TRUE(output.contains("lumivue: cannot load libMagickCore-6.Q16.so.6 (pictures in rarer "
                                "formats): not installed"))
        << output.constData();
    EXPECT_NE(QImage(d + QStringLiteral("one.png")).pixel(inPicture), qRgb(255, 0, 0));

    // With the library the same picture is there.
    ASSERT_EQ(render(args, &output), 0);
    EXPECT_FALSE(output.contains("cannot load")) << output.constData();
    EXPECT_EQ(QImage(d + QStringLiteral("one.png")).pixel(inPicture), qRgb(255, 0, 0));
}

// Files the archive lacks or that are damaged give the program's own messages at most: no
// line from a library about a case the program handles.
TEST_F(RenderCommandTest, NoStrayLibraryLinesForMissingOrDamagedPictures)
{
    const QByteArray png = TestSupport::readFile(d + QStringLiteral("Red.PNG"));
    const QString cut = dir.path() + QStringLiteral("/cut");
    QDir().mkpath(cut);
    // Half of the PNG keeps a valid start, so the damage shows only once decoding is under way.
    TestSupport::writeFile(cut + QStringLiteral("/Red.PNG"), png.left(png.size() / 2));
    QFile::copy(d + QStringLiteral("Show.sho"), cut + QStringLiteral("/Show.sho"));
    // tile.bmp is left out on purpose: slide 1 then has a damaged picture and slide 2 a missing
    // texture, so one run covers both cases.
    ASSERT_TRUE(tool(QStringLiteral("sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("cd %1 && zip -q show.zip Show.sho Red.PNG").arg(cut)}));
    QByteArray output;
    render(
        {cut + QStringLiteral("/show.zip"), QStringLiteral("--all"), cut + QStringLiteral("/out")},
        &output);
    // Qt's file warnings begin with the class name, as in "QFile::", and libpng's messages carry
    // its own name, so these two searches catch stray lines from either.
    EXPECT_FALSE(output.contains("QFile::")) << output.constData();
    EXPECT_FALSE(output.contains("libpng")) << output.constData();
    // The second slide is written after the damaged first one and without its texture, so neither
    // problem may stop the run.
    EXPECT_TRUE(QFile::exists(cut + QStringLiteral("/out/slide-002.png")));
}

} // namespace

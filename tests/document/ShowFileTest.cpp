// The show file: header and versions, show-level section, slide records of both forms,
// relocation and the failures.

#include "DocumentFixture.h"

#include "base/Cp1252.h"
#include "base/Paths.h"

#include <QDir>

using ShowWriter::Version;

namespace {

// Only the version is set, so the rest of the description keeps the writer's defaults; the tests
// then change just the fields they are about.
ShowWriter::Show showOf(Version version)
{
    ShowWriter::Show show;
    show.version = version;
    return show;
}

// True for the two versions whose slides are written from Slides; the five others are written from
// LegacySlides. Expectations on slide content must pick their side with this, because the two
// builders carry different texts.
bool itemised(Version v)
{
    return v == Version::Lumivue70 || v == Version::Lumivue60;
}

// A slide record with values different from every default.
ShowWriter::ItemisedSlide richSlide()
{
    ShowWriter::ItemisedSlide s;
    s.Background.Color = 0x102030;
    s.Background.Brush_Style = bsCross;
    s.Background.Texture = QStringLiteral("C:\\Tex\\Wood.BMP");
    s.Background.Use_Texture = true;
    s.Background.Texture_Tiled = false;
    s.Center = false;
    s.Transition.TransitionNumber = 12;
    s.Transition.Milliseconds = 1500;
    s.Transition.BlockHeight = 33;
    s.Transition.Direction = tedUp;
    s.Transition.BandWidth = 20;
    s.Transition.Dual = true;
    s.Transition.Smoothing = 3;
    s.Transition.ThreeD = false;
    s.Transition.SlideOut = true;
    s.Duration = sdBackSoundSync;
    s.Additional_Time = 8000;
    s.PictureFolder = QStringLiteral("C:\\Work\\Show\\");
    s.PictureName = QStringLiteral("Beach.JPG");
    s.PictureHeight = 100;
    s.PictureWidth = 200;
    s.PictureTop = -5;
    s.PictureLeft = 7;
    s.Show_Caption = true;
    // The guillemets lie outside ASCII: each is a single byte in Windows-1252 (0xAB and 0xBB), so
    // a reader that took the bytes for UTF-8 would not give this line back.
    s.Caption.Lines = {QStringLiteral("Line one"), QStringLiteral("«s» of «e»")};
    s.Caption.Font = {QStringLiteral("Arial"), 24, 0x0000FF, fsBold | fsUnderline};
    s.Caption.Top = 10;
    s.Caption.Left = 20;
    s.Caption.Width = 300;
    s.Caption.BorderWidth = 2;
    s.Caption.BorderColor = 0x00FF00;
    s.Caption.BackColor = 0x333333;
    s.Caption.Transparent = true;
    s.Caption.Alignment = 2;
    s.Caption.HorzPosition = 3;
    s.Caption.VertPosition = 2;
    s.Caption.FontOptions = 6;
    s.ForeSound.Play_Sound = true;
    s.ForeSound.FileName = QStringLiteral("C:\\Snd\\Song.MP3");
    s.ForeSound.FadeOption = foFadeUp;
    s.ForeSound.FadeTime = 900;
    s.ForeSound.Volume = 128;
    s.ForeSound.Loop = true;
    s.BackSound.FileName = QStringLiteral("C:\\Snd\\Back.wav");
    // The fractions are sums of powers of two, so a double holds these values exactly and nothing
    // is lost between description and file.
    s.Schedule.StartDateTime = 45000.25;
    s.Schedule.EndDateTime = 46000.5;
    s.Schedule.DlyStartTime = 0.125;
    s.Schedule.DlyEndTime = 0.875;
    // Binary 0101010: three separate bits, clearly apart from the 127 that a slide has when its
    // file stores no schedule.
    s.Schedule.DayMask = 0x2A;
    // Used only by the 6.0 record, which has this one sound in place of ForeSound and BackSound.
    // The spaces and the tab are there to be trimmed: folder and name must join to
    // C:\Old\Tune.wav.
    s.OldSound = {true, QStringLiteral("  C:\\Old\\ "), QStringLiteral(" Tune.wav\t"), true};
    s.Animate = true;
    // The byte lies between Animate and Overlay and is not loaded. With 1, 0, 1 in the three
    // places, a reader that forgot to skip it would take the 0 for Overlay and the check on
    // Overlay would fail.
    s.ExtraByte = 0;
    s.Overlay = true;
    s.Rotation = r270;
    s.Style_Sheet_Options = ssOption(ssBackground) | ssOption(ssDuration);
    return s;
}

// The fixed-block counterpart of richSlide, used for versions 5.2 and below. Several values are
// stored in older units or codes and change on loading: transition code 1 becomes row 151 with
// direction right, and a delay of 7 seconds becomes an Additional_Time of 10000 milliseconds.
ShowWriter::LegacySlide legacySlide()
{
    ShowWriter::LegacySlide s;
    s.PictureFolder = QStringLiteral("C:\\Old\\Pics\\");
    s.PictureName = QStringLiteral("Dog.BMP");
    s.BackgroundColor = 0x445566;
    s.PictureHeight = 480;
    s.PictureWidth = 640;
    s.PictureTop = 1;
    s.PictureLeft = 2;
    s.Center = false;
    s.Show_Caption = true;
    s.FontName = QStringLiteral("Courier New");
    s.FontSize = 14;
    s.FontColor = 0x0000FF;
    s.FontStyle = fsItalic;
    s.BackColor = 0xEEEEEE;
    s.Top = 5;
    s.Left = 6;
    s.Width = 250;
    s.TransitionCode = 1;
    s.Play_Sound = true;
    // Blanks around the folder and behind the name must go before the two are joined; left in,
    // they would end up in the middle of the path. The expected result is C:\Snd\Bark.WAV.
    s.SoundFolder = QStringLiteral(" C:\\Snd\\ ");
    s.SoundName = QStringLiteral("Bark.WAV ");
    s.Duration = sdForeSoundEnded;
    s.DelaySeconds = 7;
    s.CaptionLines = {QStringLiteral("Old caption")};
    return s;
}

} // namespace

// --- the 7.0 layout ---

TEST_F(DocumentFixture, A70FileWithADefaultStyleSheetHasItsFirstSlideAt475AndReadsToTheEnd)
{
    // The second slide is a default one placed behind a rich one. Its last field can only come out
    // as 0x7F if every byte of both records before it was consumed, so that one value checks the
    // length of the whole layout.
    ShowWriter::Show description = showOf(Version::Lumivue70);
    description.Slides = {richSlide(), ShowWriter::ItemisedSlide {}};
    description.Slides.back().Style_Sheet_Options = 0x7F; // the last plain field of the file
    ShowWriter::Layout layout;
    const QByteArray bytes = ShowWriter::write(description, layout);
    // The position checks below rest on this offset, so the test stops here if the writer's layout
    // has moved.
    ASSERT_EQ(layout.slidesStart, 475);

    // The style sheet record spans 57..474.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    ShowStream stream(buffer);
    // 43 bytes of header, 5 of show-level data, 8 for the two design sizes and 1 for the mouse
    // cursor flag make 57. From there the default style sheet takes 418 bytes, which ends at 475,
    // where the first slide begins. Reading the sheet by itself shows whether its own length is
    // right, apart from the rest of the loader.
    stream.seek(43 + 5 + 8 + 1);
    TStyleSheet sheet;
    sheet.LoadFromStream(stream, 0x7F);
    EXPECT_EQ(stream.position(), 475);

    ASSERT_TRUE(load(bytes));
    ASSERT_EQ(show->SlideCount(), 2);
    EXPECT_EQ(slide(1).Style_Sheet_Options, 0x7F);
    EXPECT_EQ(slide(1).FileName, QString());
    EXPECT_EQ(show->StyleSheet.RandomPool.size(), 166u);
    EXPECT_EQ(show->StyleSheet.FixedCaptions[2].Font.Name, QStringLiteral("Times New Roman"));
    EXPECT_TRUE(prompt.messages.isEmpty());
}

// Each expectation mirrors a value set in richSlide, so a new field needs a line in both places.
// Since those values differ from the defaults, a field that was skipped or read from the wrong
// offset shows up here. OldSound is not checked, as the 7.0 record does not load it.
TEST_F(DocumentFixture, A70SlideRecordLoadsEveryField)
{
    ShowWriter::Show description = showOf(Version::Lumivue70);
    description.Slides = {richSlide()};
    description.Slides[0].Thumbnail = thumbnailFile(qRgb(10, 200, 30));
    ASSERT_TRUE(load(description));
    ASSERT_EQ(show->SlideCount(), 1);
    const TSlide &s = slide(0);
    EXPECT_EQ(s.Show, show.get());
    // The list entry is the bare file name in lower case, while the slide's own FileName keeps the
    // folder and the case from the file.
    EXPECT_EQ(show->Slides->Strings(0), QStringLiteral("beach.jpg"));
    EXPECT_EQ(s.FileName, QStringLiteral("C:\\Work\\Show\\Beach.JPG"));
    EXPECT_EQ(s.Background.Color, 0x102030u);
    EXPECT_EQ(s.Background.Brush_Style, bsCross);
    EXPECT_EQ(s.Background.Texture, QStringLiteral("C:\\Tex\\Wood.BMP"));
    EXPECT_TRUE(s.Background.Use_Texture);
    EXPECT_FALSE(s.Background.Texture_Tiled);
    EXPECT_FALSE(s.Center);
    EXPECT_EQ(s.Transition.TransitionNumber, 12);
    EXPECT_EQ(s.Transition.Milliseconds, 1500);
    EXPECT_EQ(s.Transition.BlockHeight, 33);
    EXPECT_EQ(s.Transition.Direction, tedUp);
    EXPECT_EQ(s.Transition.BandWidth, 20);
    EXPECT_TRUE(s.Transition.Dual);
    EXPECT_EQ(s.Transition.Smoothing, 3);
    EXPECT_FALSE(s.Transition.ThreeD);
    EXPECT_TRUE(s.Transition.SlideOut);
    EXPECT_EQ(s.Duration, sdBackSoundSync);
    EXPECT_EQ(s.Additional_Time, 8000);
    EXPECT_EQ(s.PictureHeight, 100);
    EXPECT_EQ(s.PictureWidth, 200);
    EXPECT_EQ(s.PictureTop, -5);
    EXPECT_EQ(s.PictureLeft, 7);
    EXPECT_TRUE(s.Show_Caption);
    EXPECT_EQ(s.Caption.Lines,
              (QStringList {QStringLiteral("Line one"), QStringLiteral("«s» of «e»")}));
    EXPECT_EQ(s.Caption.Font.Name, QStringLiteral("Arial"));
    EXPECT_EQ(s.Caption.Font.Size, 24);
    EXPECT_EQ(s.Caption.Font.Color, 0x0000FFu);
    EXPECT_EQ(s.Caption.Font.Style, fsBold | fsUnderline);
    EXPECT_EQ(s.Caption.Top, 10);
    EXPECT_EQ(s.Caption.Left, 20);
    EXPECT_EQ(s.Caption.Width, 300);
    EXPECT_EQ(s.Caption.BorderWidth, 2);
    EXPECT_EQ(s.Caption.BorderColor, 0x00FF00u);
    EXPECT_EQ(s.Caption.BackColor, 0x333333u);
    EXPECT_TRUE(s.Caption.Transparent);
    EXPECT_EQ(s.Caption.Alignment, 2);
    EXPECT_EQ(s.Caption.HorzPosition, 3);
    EXPECT_EQ(s.Caption.VertPosition, 2);
    EXPECT_EQ(s.Caption.FontOptions, 6);
    EXPECT_TRUE(s.ForeSound.Play_Sound);
    EXPECT_EQ(s.ForeSound.FileName, QStringLiteral("C:\\Snd\\Song.MP3"));
    EXPECT_EQ(s.ForeSound.FadeOption, foFadeUp);
    EXPECT_EQ(s.ForeSound.FadeTime, 900);
    EXPECT_EQ(s.ForeSound.Volume, 128);
    EXPECT_TRUE(s.ForeSound.Loop);
    EXPECT_EQ(s.BackSound.FileName, QStringLiteral("C:\\Snd\\Back.wav"));
    EXPECT_EQ(s.BackSound.SoundKind, 1);
    EXPECT_DOUBLE_EQ(s.Schedule.StartDateTime, 45000.25);
    EXPECT_DOUBLE_EQ(s.Schedule.EndDateTime, 46000.5);
    EXPECT_DOUBLE_EQ(s.Schedule.DlyStartTime, 0.125);
    EXPECT_DOUBLE_EQ(s.Schedule.DlyEndTime, 0.875);
    EXPECT_EQ(s.Schedule.DayMask, 0x2A);
    EXPECT_TRUE(s.Animate);
    EXPECT_TRUE(s.Overlay);
    EXPECT_EQ(s.Rotation, r270);
    EXPECT_EQ(s.Style_Sheet_Options, ssOption(ssBackground) | ssOption(ssDuration));
    EXPECT_EQ(s.ThumbnailIndex, 0);
    // The index above is a position in the shared image list, so the list must hold exactly this
    // one picture before image(0) may be asked for.
    ASSERT_EQ(thumbnails.Count(), 1);
    EXPECT_EQ(thumbnails.image(0).pixel(5, 5), qRgb(10, 200, 30)); // opaque, not alpha 0
}

// --- what each version holds ---

struct VersionCase
{
    // One row of the version table. A false flag means that the file holds no such data, and the
    // test then expects the model's default instead of the value in the description.
    Version version;
    // fullStyleSheet separates 7.0 from 6.0: the 6.0 sheet is stored, but without the random pool,
    // the fixed captions and the later transition fields such as SlideOut.
    bool designSize, mouseCursor, styleSheet, fullStyleSheet;
};

// The same non-default description is written in all seven versions. What a version cannot store
// must come back as the default: 4.0, for example, gives the screen size instead of 640 by 480,
// while LoopShow survives in every version.
TEST_F(DocumentFixture, EachVersionReadsItsOwnShowLevelSection)
{
    const VersionCase cases[] = {
        {Version::Lumivue70, true, true, true, true},
        {Version::Lumivue60, true, false, true, false},
        {Version::Lumivue52, true, false, false, false},
        {Version::Lumivue50, true, false, false, false},
        {Version::Lumivue40, false, false, false, false},
        {Version::Brightfold30, false, false, false, false},
        {Version::Brightfold20, false, false, false, false},
    };
    const QSize screen = currentScreenSize();
    for (const VersionCase &c : cases) {
        SCOPED_TRACE(ShowWriter::versionText(c.version).toStdString());
        // A fresh show for each version. In a reused one, the Arial font or the 777 read from the
        // 7.0 file would still be there when a version without a style sheet is checked against
        // the defaults.
        show = std::make_unique<TSlideShow>(nullptr, &thumbnails);
        ShowWriter::Show d = showOf(c.version);
        d.LoopShow = true;
        d.DesignWidth = 640;
        d.DesignHeight = 480;
        d.ShowMouseCursor = true;
        d.StyleSheet.Caption.Font.Name = QStringLiteral("Arial");
        d.StyleSheet.Additional_Time = 777;
        d.StyleSheet.RandomPool = {7, 9};
        d.StyleSheet.FixedCaptions[1].Lines = {QStringLiteral("fixed")};
        d.StyleSheet.Transition.SlideOut = true;
        // Both slide lists are filled and the writer takes the one that fits the version. The
        // count of 2 shows that only one was written, and the caption text further down shows
        // which.
        d.Slides = {richSlide(), richSlide()};
        d.LegacySlides = {legacySlide(), legacySlide()};
        ASSERT_TRUE(load(d));
        EXPECT_TRUE(show->LoopShow);
        EXPECT_EQ(show->SlideCount(), 2);
        EXPECT_EQ(show->DesignWidth, c.designSize ? 640 : screen.width());
        EXPECT_EQ(show->DesignHeight, c.designSize ? 480 : screen.height());
        EXPECT_EQ(show->ShowMouseCursor, c.mouseCursor);
        const TStyleSheet &sheet = show->StyleSheet;
        EXPECT_EQ(sheet.Caption.Font.Name,
                  c.styleSheet ? QStringLiteral("Arial") : QStringLiteral("Times New Roman"));
        EXPECT_EQ(sheet.Additional_Time, c.styleSheet ? 777 : 5000);
        // The pool in the description has two entries, so 2 means it was read from the file, and
        // 166 means the default pool was left alone.
        EXPECT_EQ(sheet.RandomPool.size(), c.fullStyleSheet ? 2u : 166u);
        EXPECT_EQ(sheet.FixedCaptions[1].Lines.size(), c.fullStyleSheet ? 1 : 0);
        EXPECT_EQ(sheet.Transition.SlideOut, c.fullStyleSheet);
        // The second slide is the one checked, because its caption can only be right if the first
        // record was read to its exact end.
        EXPECT_EQ(slide(1).Caption.Lines.value(0),
                  itemised(c.version) ? QStringLiteral("Line one") : QStringLiteral("Old caption"));
    }
}

// The input is the same rich slide that 7.0 loads in full. Here the fields that the 6.0 record
// lacks must come back as defaults, even though the description sets them, and the sound must come
// from OldSound.
TEST_F(DocumentFixture, Version60SlidesUseTheShortRecordsAndTheOlderSoundFields)
{
    ShowWriter::Show d = showOf(Version::Lumivue60);
    d.Slides = {richSlide()};
    // 2 is plain elapsed time. The stored numbers 3 and 4 would add a fade to the foreground sound
    // in this version, which has its own test below.
    d.Slides[0].Duration = 2;
    d.Slides[0].Animate = false;
    // The reverse of the pattern in richSlide: 0, 1, 0. Together the two patterns catch a shifted
    // read whichever value Overlay has.
    d.Slides[0].ExtraByte = 1; // skipped: Overlay is the byte after it
    d.Slides[0].Overlay = false;
    ASSERT_TRUE(load(d));
    const TSlide &s = slide(0);
    EXPECT_FALSE(s.Animate);
    EXPECT_FALSE(s.Overlay);
    EXPECT_EQ(s.Rotation, r270);
    EXPECT_EQ(s.Transition.ThreeD, true); // short record: the last five keep their defaults
    EXPECT_FALSE(s.Transition.Dual);
    EXPECT_EQ(s.Transition.Smoothing, 0);
    EXPECT_FALSE(s.Transition.SlideOut);
    // The description holds 3 and 2 here; both come back as 1, because only the fact that they are
    // not zero is stored.
    EXPECT_EQ(s.Caption.HorzPosition, 1); // placements as Booleans
    EXPECT_EQ(s.Caption.VertPosition, 1);
    EXPECT_TRUE(s.ForeSound.Play_Sound);
    EXPECT_TRUE(s.ForeSound.Loop);
    EXPECT_EQ(s.ForeSound.FileName, QStringLiteral("C:\\Old\\Tune.wav")); // trimmed
    EXPECT_EQ(s.BackSound.FileName, QString());
    // The rich slide's mask of 0x2A has no place in this record, so the default with all seven low
    // bits set remains.
    EXPECT_EQ(s.Schedule.DayMask, 127);
}

// Before 7.0 the numbers 3 and 4 meant elapsed time plus a fade of the sound. Loading splits them:
// the duration becomes sdTimeElapsed, and the slide's foreground sound gets the fade option, a
// volume of 0 for fading down or 255 for fading up, and a fade time. The style sheet goes through
// the same conversion of its duration. A number outside the table, such as 9, passes through
// unchanged.
TEST_F(DocumentFixture, OlderDurationNumbersAreConverted)
{
    struct Case
    {
        std::uint8_t stored;
        TSlideDurationType slide, sheet;
        TFadeOption fade;
        int volume, fadeTime;
    } cases[] = {
        {0, sdEnterPressed, sdEnterPressed, foNone, 255, 0},
        {1, sdForeSoundEnded, sdForeSoundEnded, foNone, 255, 0},
        {2, sdTimeElapsed, sdTimeElapsed, foNone, 255, 0},
        {3, sdTimeElapsed, sdTimeElapsed, foFadeDown, 0, 8000},
        {4, sdTimeElapsed, sdTimeElapsed, foFadeUp, 255, 8000},
        {5, sdBackSoundSync, sdBackSoundSync, foNone, 255, 0},
        {9, TSlideDurationType(9), TSlideDurationType(9), foNone, 255, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.stored));
        show = std::make_unique<TSlideShow>(nullptr, &thumbnails);
        ShowWriter::Show d = showOf(Version::Lumivue60);
        d.StyleSheet.Duration = TSlideDurationType(c.stored);
        d.Slides = {ShowWriter::ItemisedSlide {}};
        d.Slides[0].Duration = c.stored;
        // This is where the fade time of 8000 in rows 3 and 4 comes from. The other rows carry the
        // same Additional_Time and must still end with a fade time of 0.
        d.Slides[0].Additional_Time = 8000;
        ASSERT_TRUE(load(d));
        EXPECT_EQ(show->StyleSheet.Duration, c.sheet);
        EXPECT_EQ(slide(0).Duration, c.slide);
        EXPECT_EQ(slide(0).ForeSound.FadeOption, c.fade);
        EXPECT_EQ(slide(0).ForeSound.Volume, c.volume);
        EXPECT_EQ(slide(0).ForeSound.FadeTime, c.fadeTime);
    }
    // 7.0 keeps the stored number.
    show = std::make_unique<TSlideShow>(nullptr, &thumbnails);
    // The same stored 3 that means a fade in 6.0 is sdBackSoundEnded here, so the conversion has
    // to depend on the version and must not run for 7.0.
    ShowWriter::Show d = showOf(Version::Lumivue70);
    d.StyleSheet.Duration = TSlideDurationType(3);
    d.Slides = {ShowWriter::ItemisedSlide {}};
    d.Slides[0].Duration = 3;
    ASSERT_TRUE(load(d));
    EXPECT_EQ(show->StyleSheet.Duration, sdBackSoundEnded);
    EXPECT_EQ(slide(0).Duration, sdBackSoundEnded);
}

// --- the fixed block ---

TEST_F(DocumentFixture, AFixedBlockSlideIsConvertedToTheCurrentModel)
{
    // All five versions that store slides as a fixed block; the same record must give the same
    // slide in each of them, whatever show-level data comes before it.
    for (Version v : {Version::Lumivue52,
                      Version::Lumivue50,
                      Version::Lumivue40,
                      Version::Brightfold30,
                      Version::Brightfold20}) {
        SCOPED_TRACE(ShowWriter::versionText(v).toStdString());
        show = std::make_unique<TSlideShow>(nullptr, &thumbnails);
        ShowWriter::Show d = showOf(v);
        d.LegacySlides = {legacySlide()};
        // A conspicuous value in a byte that the model has no use for. If it slipped into a
        // neighbouring field, one of the checks below would fail.
        d.LegacySlides[0].ExtraByte = 0xEE;
        ShowWriter::Layout layout;
        const QByteArray bytes = ShowWriter::write(d, layout);
        // In these two versions the slides follow the 43-byte header directly, with no show-level
        // section between them.
        if (v == Version::Brightfold20 || v == Version::Brightfold30) {
            EXPECT_EQ(layout.slidesStart, 43);
        }
        ASSERT_TRUE(load(bytes));
        ASSERT_EQ(show->SlideCount(), 1);
        const TSlide &s = slide(0);
        EXPECT_EQ(s.FileName, QStringLiteral("C:\\Old\\Pics\\Dog.BMP"));
        EXPECT_EQ(s.Background.Color, 0x445566u);
        EXPECT_EQ(s.Background.Brush_Style, bsClear);
        EXPECT_EQ(s.PictureHeight, 480);
        EXPECT_EQ(s.PictureWidth, 640);
        EXPECT_EQ(s.PictureTop, 1);
        EXPECT_EQ(s.PictureLeft, 2);
        EXPECT_FALSE(s.Center);
        EXPECT_TRUE(s.Show_Caption);
        EXPECT_EQ(s.Caption.Lines, QStringList {QStringLiteral("Old caption")});
        EXPECT_EQ(s.Caption.Font.Name, QStringLiteral("Courier New"));
        EXPECT_EQ(s.Caption.Font.Size, 14);
        EXPECT_EQ(s.Caption.Font.Color, 0x0000FFu);
        EXPECT_EQ(s.Caption.Font.Style, fsItalic);
        EXPECT_EQ(s.Caption.BackColor, 0xEEEEEEu);
        EXPECT_FALSE(s.Caption.Transparent);
        EXPECT_EQ(s.Caption.Top, 5);
        EXPECT_EQ(s.Caption.Left, 6);
        EXPECT_EQ(s.Caption.Width, 250);
        // The checks from here on cover converted or filled-in values as well as copied ones: the
        // sound path is trimmed and joined, the transition is looked up from its code, and the
        // thumbnail index is -1 because the record carries no picture.
        EXPECT_EQ(s.Caption.HorzPosition, 0);
        EXPECT_TRUE(s.ForeSound.Play_Sound);
        EXPECT_EQ(s.ForeSound.FileName, QStringLiteral("C:\\Snd\\Bark.WAV"));
        EXPECT_EQ(s.Duration, sdForeSoundEnded);
        EXPECT_EQ(s.Additional_Time, 10000); // 3000 + 7 s
        EXPECT_EQ(s.Transition.TransitionNumber, 151);
        EXPECT_EQ(s.Transition.Direction, tedRight);
        EXPECT_EQ(s.ThumbnailIndex, -1);
        EXPECT_EQ(s.Rotation, r0);
    }
}

// Each old one-byte code maps to a row number, and some also to a direction or a block size. Codes
// 1, 5, 7 and 8 share row 151 and differ only in direction. Codes 34 and 36 use the stored block
// size of 40; the other rows expect the 100 by 100 blocks. Codes 42 and 200 both give row 255.
TEST_F(DocumentFixture, OldTransitionCodesNameTheirRows)
{
    struct Case
    {
        int code, blockSize, row;
        std::uint8_t direction;
        int blockHeight, blockWidth;
    } cases[] = {
        {0, 0, 55, tedNone, 100, 100},   {1, 0, 151, tedRight, 100, 100},
        {5, 0, 151, tedLeft, 100, 100},  {7, 0, 151, tedDown, 100, 100},
        {8, 0, 151, tedUp, 100, 100},    {16, 0, 58, tedNone, 100, 100},
        {41, 0, 61, tedNone, 100, 100},  {17, 0, 62, tedNone, 100, 100},
        {18, 0, 45, tedNone, 100, 100},  {19, 0, 47, tedNone, 100, 100},
        {20, 0, 48, tedNone, 100, 100},  {21, 0, 46, tedNone, 100, 100},
        {22, 0, 50, tedNone, 100, 100},  {25, 0, 53, tedNone, 100, 100},
        {39, 0, 24, tedNone, 100, 100},  {31, 0, 90, tedNone, 100, 100},
        {33, 0, 17, tedNone, 100, 100},  {34, 40, 2, tedNone, 40, 1200},
        {35, 0, 0, tedNone, 100, 100},   {36, 40, 1, tedNone, 40, 40},
        {37, 0, 54, tedDown, 100, 100},  {38, 0, 57, tedNone, 100, 100},
        {42, 0, 255, tedNone, 100, 100}, {200, 0, 255, tedNone, 100, 100},
    };
    ShowWriter::Show d = showOf(Version::Lumivue40);
    // All codes go into one file, one slide for each, in table order. The loop that checks them
    // relies on slide i belonging to cases[i], so nothing may be added to the list in between.
    for (const Case &c : cases) {
        ShowWriter::LegacySlide s;
        s.TransitionCode = static_cast<std::uint8_t>(c.code);
        s.BlockSize = static_cast<std::int16_t>(c.blockSize);
        d.LegacySlides.push_back(s);
    }
    ASSERT_TRUE(load(d));
    ASSERT_EQ(show->SlideCount(), int(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const TTransition &t = slide(int(i)).Transition;
        // The old code is printed on failure, since the loop index alone would not tell which row
        // of the table is wrong.
        EXPECT_EQ(t.TransitionNumber, c.row) << c.code;
        EXPECT_EQ(t.Direction, c.direction) << c.code;
        EXPECT_EQ(t.BlockHeight, c.blockHeight) << c.code;
        EXPECT_EQ(t.BlockWidth, c.blockWidth) << c.code;
        EXPECT_EQ(t.Milliseconds, 3000) << c.code;
    }
}

// The picture is centred on a black square of 60 by 60 without scaling: the offset is (60 - size)
// / 2 on each axis. For 80 by 40 that is (-10, 10), so the sides are cut off and black bands
// remain above and below. The inside and outside pixels sit on either side of the picture's edge,
// so an offset wrong by one in that direction is noticed.
TEST_F(DocumentFixture, AFixedBlockThumbnailIsFramedOn60By60)
{
    struct Case
    {
        int width, height;
        QPoint inside, outside; // a pixel of the picture, a pixel of the frame (-1: none)
    } cases[] = {
        {80, 40, {0, 10}, {0, 9}}, // drawn at (-10, 10)
        {40, 20, {10, 20}, {9, 20}}, // drawn at (10, 20)
        {61, 61, {0, 0}, {-1, -1}}, // odd difference truncates toward zero: at (0, 0)
        {60, 60, {59, 59}, {-1, -1}},
    };
    ShowWriter::Show d = showOf(Version::Lumivue52);
    for (const Case &c : cases) {
        ShowWriter::LegacySlide s;
        s.Thumbnail = thumbnailFile(qRgb(200, 0, 0), c.width, c.height);
        d.LegacySlides.push_back(s);
    }
    ASSERT_TRUE(load(d));
    ASSERT_EQ(thumbnails.Count(), int(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.width);
        // Thumbnails are appended in slide order, so slide i owns image i. This holds because
        // every slide here has a picture and the list starts empty.
        EXPECT_EQ(slide(int(i)).ThumbnailIndex, int(i));
        const QImage &image = thumbnails.image(int(i));
        EXPECT_EQ(image.size(), QSize(60, 60));
        EXPECT_EQ(image.pixel(c.inside), qRgb(200, 0, 0));
        // An x of -1 marks a picture that fills the square, where there is no frame pixel to look
        // at.
        if (c.outside.x() >= 0) {
            EXPECT_EQ(image.pixel(c.outside), qRgb(0, 0, 0));
        }
    }
}

// The folder is cut after its last backslash before the name is added. "C:\Old\Pics" therefore
// counts as folder "C:\Old\" plus a file part that is dropped, while "C:\Old\Pics\" in legacySlide
// is kept whole.
TEST_F(DocumentFixture, AFixedBlockFolderWithoutSeparatorLosesItsLastComponent)
{
    ShowWriter::Show d = showOf(Version::Brightfold20);
    d.LegacySlides = {legacySlide()};
    d.LegacySlides[0].PictureFolder = QStringLiteral("C:\\Old\\Pics");
    ASSERT_TRUE(load(d));
    EXPECT_EQ(slide(0).FileName, QStringLiteral("C:\\Old\\Dog.BMP"));
}

// --- relocation ---

TEST_F(DocumentFixture, RelocationReBasesPicturesTexturesAndSoundsOntoTheShowFolder)
{
    // The three slides cover different cases: a full one, one with only a sound, and one whose
    // texture is named but not in use. The show is written to a real file, because the new base
    // folder is taken from the path it is loaded from.
    ShowWriter::Show d = showOf(Version::Lumivue70);
    d.RelocateFiles = true;
    d.StyleSheet.Background.Texture = QStringLiteral("C:\\Tex\\Sheet.BMP");
    d.StyleSheet.Background.Use_Texture = true;
    d.Slides = {richSlide(), ShowWriter::ItemisedSlide {}, richSlide()};
    d.Slides[0].PictureName = QStringLiteral("1000.jpg");
    d.Slides[1].ForeSound.FileName = QStringLiteral("C:\\Snd\\Only.MP3");
    d.Slides[2].Background.Use_Texture = false;
    // A path that ends in its separator has no file name to move, so the sound becomes empty and
    // does not turn into the show folder.
    d.Slides[2].BackSound.FileName = QStringLiteral("C:\\Snd\\"); // a folder: no sound
    const QString folder = dir.path() + QStringLiteral("/Run/");
    QDir().mkpath(folder);
    TestSupport::writeFile(folder + QStringLiteral("Show.sho"), ShowWriter::write(d));
    ASSERT_TRUE(show->LoadFromFile(folder + QStringLiteral("Show.sho")));

    // Two spellings of the folder are expected. Pictures and textures in use get it in lower case,
    // sounds get it as given. The file name itself keeps its case in both, as in Sheet.BMP and
    // Song.MP3.
    const QString lower = Paths::asciiLower(folder);
    EXPECT_EQ(ShowFolder, folder);
    EXPECT_TRUE(RelocateFiles);
    EXPECT_EQ(show->StyleSheet.Background.Texture, lower + QStringLiteral("Sheet.BMP"));
    EXPECT_EQ(slide(0).FileName, lower + QStringLiteral("1000.jpg"));
    EXPECT_EQ(slide(0).Background.Texture, lower + QStringLiteral("Wood.BMP"));
    EXPECT_EQ(slide(0).ForeSound.FileName, folder + QStringLiteral("Song.MP3"));
    EXPECT_EQ(slide(1).FileName, QString()); // an empty picture path stays empty
    EXPECT_EQ(slide(1).ForeSound.FileName, folder + QStringLiteral("Only.MP3"));
    EXPECT_EQ(slide(1).ThumbnailIndex, -1);
    // A texture not in use is re-based by its record only (case kept).
    EXPECT_EQ(slide(2).Background.Texture, folder + QStringLiteral("Wood.BMP"));
    EXPECT_EQ(slide(2).BackSound.FileName, QString());
}

// The pictures of a relocated show are those of its own folder, not of a folder beside it whose
// name is the lower-case copy the relocated paths carry.
TEST_F(DocumentFixture, RelocatedFilesResolveInTheRealShowFolderOnly)
{
    ShowWriter::Show d = showOf(Version::Lumivue70);
    d.RelocateFiles = true;
    d.Slides = {ShowWriter::ItemisedSlide {}};
    d.Slides[0].PictureFolder = QStringLiteral("C:\\Work\\");
    d.Slides[0].PictureName = QStringLiteral("Beach.jpg");
    const QString folder = dir.path() + QStringLiteral("/Holiday.9ssqAF/");
    const QString alike = dir.path() + QStringLiteral("/holiday.9ssqaf/");
    // The two names differ only in case, so they are separate folders only on a file system that
    // tells case apart, and the test depends on that.
    QDir().mkpath(folder);
    QDir().mkpath(alike);
    TestSupport::writeFile(folder + QStringLiteral("LMVUFSS.BLD"), ShowWriter::write(d));
    // Neither file matches the slide's "Beach.jpg" exactly, so the spelling of the name cannot
    // decide between them. Only the folder can, and the lookup must lead from the lower-case path
    // back to the folder the show was loaded from.
    TestSupport::writeFile(folder + QStringLiteral("beach.JPG"), "real");
    TestSupport::writeFile(alike + QStringLiteral("beach.jpg"), "swapped");
    ASSERT_TRUE(show->LoadFromFile(folder + QStringLiteral("LMVUFSS.BLD")));
    EXPECT_EQ(slide(0).FileName, Paths::asciiLower(folder) + QStringLiteral("Beach.jpg"));
    EXPECT_EQ(Paths::findCaseInsensitive(slide(0).FileName), folder + QStringLiteral("beach.JPG"));
}

// The show is read from memory with a Windows path given as its name. The folder must be split off
// at the backslash whatever system the test runs on, and no such file needs to exist.
TEST_F(DocumentFixture, RelocationFollowsTheWindowsFolderOfTheShowFile)
{
    ShowWriter::Show d = showOf(Version::Lumivue70);
    d.RelocateFiles = true;
    d.StyleSheet.Background.Use_Texture = true; // re-based even without a name
    d.Slides = {ShowWriter::ItemisedSlide {}, ShowWriter::ItemisedSlide {}};
    d.Slides[0].PictureFolder = QStringLiteral("C:\\Work\\Show\\");
    d.Slides[0].PictureName = QStringLiteral("1000.jpg");
    d.Slides[1].ForeSound.FileName = QStringLiteral("C:\\Work\\Song.MP3");
    QBuffer buffer;
    buffer.setData(ShowWriter::write(d));
    buffer.open(QIODevice::ReadOnly);
    ASSERT_TRUE(show->loadFromDevice(buffer, QStringLiteral("D:\\Run\\Show.sho")));
    EXPECT_EQ(ShowFolder, QStringLiteral("D:\\Run\\"));
    EXPECT_EQ(show->FilePathPart(), QStringLiteral("d:\\run\\"));
    EXPECT_EQ(slide(0).FileName, QStringLiteral("d:\\run\\1000.jpg"));
    EXPECT_EQ(slide(1).FileName, QString());
    EXPECT_EQ(slide(1).ForeSound.FileName, QStringLiteral("D:\\Run\\Song.MP3"));
    // The sheet's texture is in use but has no name, so what remains is the folder alone. The
    // empty picture path of the second slide is treated differently and stays empty.
    EXPECT_EQ(show->StyleSheet.Background.Texture, QStringLiteral("d:\\run\\"));
}

// In 6.0 records the sound is placed in the show folder even when it has no name, which leaves the
// bare folder as its path. The 7.0 rule differs: there, a sound path without a file name ends up
// empty.
TEST_F(DocumentFixture, RelocationOfOlderRecords)
{
    ShowWriter::Show d = showOf(Version::Lumivue60);
    d.RelocateFiles = true;
    d.Slides = {richSlide(), richSlide()};
    d.Slides[1].OldSound.Name = QString(); // the folder even without a name
    ASSERT_TRUE(load(d));
    EXPECT_EQ(slide(0).ForeSound.FileName, ShowFolder + QStringLiteral("Tune.wav"));
    EXPECT_EQ(slide(1).ForeSound.FileName, ShowFolder);

    // Fixed-block sounds are not re-based; pictures are.
    show = std::make_unique<TSlideShow>(nullptr, &thumbnails);
    ShowWriter::Show old = showOf(Version::Lumivue52);
    old.RelocateFiles = true;
    old.LegacySlides = {legacySlide()};
    ASSERT_TRUE(load(old));
    EXPECT_EQ(slide(0).FileName, Paths::asciiLower(ShowFolder) + QStringLiteral("Dog.BMP"));
    EXPECT_EQ(slide(0).ForeSound.FileName, QStringLiteral("C:\\Snd\\Bark.WAV"));
}

// --- strings ---

TEST_F(DocumentFixture, StringsMayUseTheLongTagAndAreWindows1252)
{
    // One character for every byte value, including zero, so the caption also shows that strings
    // are read by their length and do not stop at a null byte.
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    ShowWriter::Show d = showOf(Version::Lumivue70);
    d.LongStrings = true;
    d.Slides = {richSlide()};
    // The second line has 300 characters, more than a one-byte length can express, so it needs the
    // long form in any case.
    d.Slides[0].Caption.Lines = {cp1252ToUnicode(all), QString(300, u'x')};
    ASSERT_TRUE(load(d));
    const QString first = slide(0).Caption.Lines.value(0);
    ASSERT_EQ(first.size(), 256);
    // Byte 0x80 is the euro sign in Windows-1252. Byte 0x81 has no character there and is kept as
    // the code of the same number; that is what lets the conversion back return all 256 bytes
    // unchanged.
    EXPECT_EQ(first.at(0x80), QChar(0x20AC));
    EXPECT_EQ(first.at(0x81), QChar(0x81));
    EXPECT_EQ(first.at(0xAB), QChar(0xAB));
    EXPECT_EQ(first.at(0xFF), QChar(0xFF));
    EXPECT_EQ(unicodeToCp1252(first), all);
    EXPECT_EQ(slide(0).Caption.Lines.value(1).size(), 300);
    EXPECT_EQ(slide(0).FileName, QStringLiteral("C:\\Work\\Show\\Beach.JPG"));
}

// --- bare colour and other quirks ---

TEST_F(DocumentFixture, ABareColourStyleSheetBackgroundStillLoads)
{
    for (Version v : {Version::Lumivue70, Version::Lumivue60}) {
        show = std::make_unique<TSlideShow>(nullptr, &thumbnails);
        ShowWriter::Show d = showOf(v);
        // The background is written as its four colour bytes only, with the transition right
        // behind them. The loader first tries the full record and has to fall back when that does
        // not fit.
        d.BareColourBackground = true;
        d.StyleSheet.Background.Color = 0x00C0FFEE;
        d.StyleSheet.Transition.TransitionNumber = 7; // read as the brush by the failed attempt
        d.StyleSheet.Caption.Lines = {QStringLiteral("after")};
        d.Slides = {richSlide()};
        ASSERT_TRUE(load(d));
        const TStyleSheet &sheet = show->StyleSheet;
        EXPECT_EQ(sheet.Background.Color, 0x00C0FFEEu);
        // The brush keeps the 7 taken during the failed attempt. The transition number below is
        // also 7, because reading resumes directly after the colour and that byte is read a second
        // time.
        EXPECT_EQ(sheet.Background.Brush_Style, TBrushStyle(7));
        EXPECT_EQ(sheet.Background.Texture, QString());
        EXPECT_EQ(sheet.Transition.TransitionNumber, 7);
        EXPECT_EQ(sheet.Caption.Lines, QStringList {QStringLiteral("after")});
        EXPECT_EQ(show->SlideCount(), 1);
    }
}

// One size that is not above zero discards both: for -1 by 600 the valid height of 600 is replaced
// by the screen height as well.
TEST_F(DocumentFixture, DesignSizesNotAboveZeroBecomeTheScreenSize)
{
    const QSize screen = currentScreenSize();
    for (auto [w, h] : {std::pair {0, 0}, std::pair {-1, 600}, std::pair {800, 0}}) {
        show = std::make_unique<TSlideShow>(nullptr, &thumbnails);
        ShowWriter::Show d = showOf(Version::Lumivue50);
        d.DesignWidth = w;
        d.DesignHeight = h;
        ASSERT_TRUE(load(d));
        EXPECT_EQ(show->DesignWidth, screen.width());
        EXPECT_EQ(show->DesignHeight, screen.height());
    }
}

// The explicit length overrides what the writer would store. A negative length must not move the
// read position; the second slide loads only if the reader goes on right behind the length field.
TEST_F(DocumentFixture, ANegativeOrZeroThumbnailLengthMeansNoThumbnail)
{
    ShowWriter::Show d = showOf(Version::Lumivue70);
    d.Slides = {richSlide(), richSlide()};
    d.Slides[0].ThumbnailLength = -5;
    d.Slides[1].ThumbnailLength = 0;
    ASSERT_TRUE(load(d));
    ASSERT_EQ(show->SlideCount(), 2);
    EXPECT_EQ(slide(0).ThumbnailIndex, -1);
    EXPECT_EQ(slide(1).ThumbnailIndex, -1);
    EXPECT_EQ(thumbnails.Count(), 0);
}

// The file does hold a thumbnail, but the show has no list to put it in. The load must still
// succeed, without a message and with the index at -1.
TEST_F(DocumentFixture, AShowWithoutAnImageListGivesNoThumbnails)
{
    show = std::make_unique<TSlideShow>();
    ShowWriter::Show d = showOf(Version::Lumivue70);
    d.Slides = {richSlide()};
    d.Slides[0].Thumbnail = thumbnailFile(qRgb(1, 2, 3));
    ASSERT_TRUE(load(d));
    EXPECT_EQ(slide(0).ThumbnailIndex, -1);
    EXPECT_TRUE(prompt.messages.isEmpty());
}

// The counter is global, so it is compared with its value before the test. A successful load
// lowers it by one; a refused file, here one shorter than the header, leaves it as it was.
TEST_F(DocumentFixture, ShowCounterDropsAfterASuccessfulLoad)
{
    const int before = ShowCounter;
    ASSERT_TRUE(load(showOf(Version::Lumivue70)));
    EXPECT_EQ(ShowCounter, before - 1);
    EXPECT_FALSE(load(QByteArray("short")));
    EXPECT_EQ(ShowCounter, before - 1);
}

// --- failures ---

TEST_F(DocumentFixture, AMissingFileShowsTheMessageAndChangesNothing)
{
    // A recognisable value in the global folder, which shows that a missing file is noticed before
    // the folder is replaced. A file that exists but is refused does change it, as the next test
    // expects.
    ShowFolder = QStringLiteral("/before/");
    const QString missing = path(QStringLiteral("None.sho"));
    EXPECT_FALSE(show->LoadFromFile(missing));
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_EQ(prompt.messages[0].caption, QStringLiteral("Missing File"));
    EXPECT_EQ(prompt.messages[0].text,
              QStringLiteral("Slide Show file ") + missing + QStringLiteral(" cannot be found."));
    EXPECT_EQ(prompt.messages[0].icon, Prompt::Error);
    EXPECT_EQ(ShowFolder, QStringLiteral("/before/"));
    EXPECT_NE(show->FileName, missing);
}

// The header begins with a length byte followed by the version text, and the text must match
// exactly, including case. The cases are a changed letter, a length one too large, an unknown
// version, a file one byte short of the 43-byte header and an empty file. Each must give one
// message and one sound.
TEST_F(DocumentFixture, FilesThatAreNotShowFilesAreRefusedWithTheWarningSound)
{
    QByteArray lowerCase = ShowWriter::write(showOf(Version::Lumivue70));
    lowerCase[1] = 'l'; // "lumivue 7.0"
    QByteArray longer = ShowWriter::write(showOf(Version::Lumivue70));
    longer[0] = 12; // the length covers one more (noise) character
    ShowWriter::Show later = showOf(Version::Lumivue70);
    // The length byte is 11, the number of characters in the text. The escape ends before the L
    // because that is not a hexadecimal digit.
    later.header = QByteArray("\x0bLumivue 8.0");
    const QByteArray cases[] = {
        lowerCase,
        longer,
        ShowWriter::write(later),
        ShowWriter::write(showOf(Version::Brightfold20)).left(42), // shorter than the header
        QByteArray(),
    };
    int beeps = 0;
    WarningSound = [&] { ++beeps; };
    for (const QByteArray &bytes : cases) {
        prompt.messages.clear();
        show = std::make_unique<TSlideShow>(nullptr, &thumbnails);
        const QString name = path(QStringLiteral("Bad.sho"));
        EXPECT_FALSE(load(bytes, QStringLiteral("Bad.sho")));
        ASSERT_EQ(prompt.messages.size(), 1);
        EXPECT_EQ(prompt.messages[0].text,
                  QStringLiteral("File ") + name
                      + QStringLiteral(" is not a slide show file or is from a later version of "
                                       "Lumivue"));
        EXPECT_EQ(prompt.messages[0].caption, QStringLiteral("Lumivue Free-Standing"));
        EXPECT_EQ(prompt.messages[0].icon, Prompt::NoIcon);
        // The folder already points to the refused file's directory, since it is set before the
        // header is checked.
        EXPECT_EQ(ShowFolder, dir.path() + u'/');
        EXPECT_EQ(show->SlideCount(), 0);
    }
    // The global hook refers to the local counter, so it must not outlive this test.
    WarningSound = nullptr;
    EXPECT_EQ(beeps, int(std::size(cases)));
}

TEST_F(DocumentFixture, AReadErrorPropagatesAndKeepsTheSlidesReadSoFar)
{
    ShowWriter::Show d = showOf(Version::Lumivue70);
    d.Slides = {richSlide(), richSlide(), richSlide()};
    ShowWriter::Layout layout;
    QByteArray bytes = ShowWriter::write(d, layout);
    // The picture folder list of the third slide starts with a wrong tag.
    const qint64 third = layout.slideStarts[2];
    // The offset is added up from the record's parts. The texture path has 15 characters, so the
    // background takes 4 + 1 + 19 + 2 = 26 bytes, and the tag lies 26 + 37 = 63 bytes into the
    // slide. A change to the slide record or to the texture in richSlide moves it; the check below
    // catches that before a wrong byte is overwritten.
    const qint64 background = 4 + 1 + (4 + d.Slides[2].Background.Texture.size()) + 2;
    const qint64 folderTag = third + background + 1 + 31 + 1 + 4;
    ASSERT_EQ(bytes[folderTag], char(1));
    bytes[folderTag] = char(6);
    TestSupport::writeFile(path(QStringLiteral("Bad.sho")), bytes);
    const int before = ShowCounter;
    try {
        show->LoadFromFile(path(QStringLiteral("Bad.sho")));
        FAIL() << "no read error";
    } catch (const ReadError &e) {
        // The error text must name the position of the wrong tag in decimal, not the place where
        // reading would have stopped later.
        EXPECT_TRUE(e.text().contains(QString::number(folderTag))) << e.what();
    }
    // Slides one and two were complete and stay in the show; the broken third is not added. The
    // counter does not move, as the load did not succeed.
    EXPECT_EQ(show->SlideCount(), 2);
    EXPECT_EQ(ShowCounter, before);
}

TEST_F(DocumentFixture, HugeLengthsAreReadErrorsWithoutAllocating)
{
    ShowWriter::Show d = showOf(Version::Lumivue70);
    d.Slides = {richSlide(), richSlide()};
    // The length claims 2147483647 bytes in a very small file. It has to be compared with what is
    // left in the file before any memory is reserved for it.
    d.Slides[1].ThumbnailLength = 0x7FFFFFFF;
    EXPECT_THROW(load(d), ReadError);
    EXPECT_EQ(show->SlideCount(), 1);

    // A long string that claims 2 GB.
    show = std::make_unique<TSlideShow>(nullptr, &thumbnails);
    ShowWriter::Show s = showOf(Version::Lumivue70);
    s.LongStrings = true;
    ShowWriter::Layout layout;
    QByteArray bytes = ShowWriter::write(s, layout);
    // The style sheet caption's font name, after a background with an empty long string.
    const qint64 fontName = 57 + (4 + 1 + 7 + 2) + 31 + 6 + 1;
    ASSERT_EQ(bytes[fontName], char(12));
    // The length is stored with its low byte first, so these bytes read as 2147483647. Four 0xFF
    // bytes, used below, read as -1, which a test for too large a value alone would let through.
    bytes.replace(fontName + 1, 4, QByteArray("\xff\xff\xff\x7f", 4));
    EXPECT_THROW(load(bytes), ReadError);
    bytes.replace(fontName + 1, 4, QByteArray("\xff\xff\xff\xff", 4)); // negative
    EXPECT_THROW(load(bytes), ReadError);
}

// The length is correct and all bytes are present, so this is not a read error. The content fails
// to decode as a picture and raises its own type of exception, and the slide before it stays
// loaded.
TEST_F(DocumentFixture, ThumbnailBytesThatAreNoBitmapAreAnInvalidPicture)
{
    ShowWriter::Show d = showOf(Version::Lumivue70);
    d.Slides = {richSlide(), richSlide()};
    d.Slides[1].Thumbnail = QByteArray("PNG? no", 7);
    EXPECT_THROW(load(d), InvalidGraphicError);
    EXPECT_EQ(show->SlideCount(), 1);
}

// A plain field cut off by the end of the file is no error: the bytes that exist overwrite the low
// part of the value already there. DesignHeight must therefore hold the screen height before it is
// read. A screen height of 1080 has nothing above its low 16 bits, so the result would be 0x1234,
// or 4660.
TEST_F(DocumentFixture, AShortPlainFieldAtTheEndKeepsItsOldBytes)
{
    ShowWriter::Show d = showOf(Version::Lumivue50);
    d.DesignWidth = 0x01020304;
    QByteArray bytes = ShowWriter::write(d);
    // The file ends after two bytes of DesignHeight: 0x0304 over the screen height.
    bytes.truncate(43 + 5 + 4 + 2);
    bytes[bytes.size() - 2] = char(0x34);
    bytes[bytes.size() - 1] = char(0x12);
    ASSERT_TRUE(load(bytes));
    EXPECT_EQ(show->DesignWidth, 0x01020304);
    const int screenHeight = currentScreenSize().height();
    EXPECT_EQ(show->DesignHeight, (screenHeight & ~0xFFFF) | 0x1234);
    EXPECT_EQ(show->SlideCount(), 0);
}

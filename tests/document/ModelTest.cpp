// The document model: defaults, path views, copies, the style-sheet rule and schedules.

#include "DocumentFixture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>

namespace {

// A TDateTime counts days, with the time of day as the fraction: noon adds 0.5. The tests rely on
// this when they add or subtract parts of a day.
TDateTime at(int year, int month, int day, int hour = 0, int minute = 0)
{
    return dateTimeFromQDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute)));
}

} // namespace

TEST(ModelDefaults, ASlideHasTheDocumentedDefaults)
{
    TSlide slide;
    EXPECT_EQ(slide.Additional_Time, 5500);
    EXPECT_EQ(slide.Duration, sdTimeElapsed);
    EXPECT_TRUE(slide.Center);
    // Stands for a slide without a thumbnail; valid indexes start at 0.
    EXPECT_EQ(slide.ThumbnailIndex, -1);
    EXPECT_EQ(slide.Transition.TransitionNumber, 55);
    // The background points back to the slide that holds it, so each slide needs its own address
    // here, even after a copy.
    EXPECT_EQ(slide.Background.Slide, &slide);
    EXPECT_EQ(slide.Background.Brush_Style, bsClear);
    EXPECT_TRUE(slide.Background.Texture_Tiled);
    // The kind tells the two sounds of a slide apart, as both have the same class: 0 for the fore
    // sound, 1 for the background sound.
    EXPECT_EQ(slide.ForeSound.SoundKind, 0);
    EXPECT_EQ(slide.BackSound.SoundKind, 1);
    EXPECT_EQ(slide.ForeSound.Volume, 255);
    // Seven bits set, one for each day of the week.
    EXPECT_EQ(slide.Schedule.DayMask, 127);
    EXPECT_EQ(slide.Caption.Font.Name, QStringLiteral("Times New Roman"));
    EXPECT_EQ(slide.Caption.Font.Size, 10);
    EXPECT_EQ(slide.Caption.BackColor, clWhite);
    // Integer division: a screen 1366 wide gives 341.
    EXPECT_EQ(slide.Caption.Width, currentScreenSize().width() / 4);
    EXPECT_EQ(slide.Show, nullptr);
}

TEST(ModelDefaults, TheStyleSheetHasCentredFixedCaptionsAndTheFullPool)
{
    TStyleSheet sheet;
    EXPECT_EQ(sheet.Additional_Time, 5000);
    // The sheet's background belongs to no slide, so the link that a slide's background carries is
    // null here.
    EXPECT_EQ(sheet.Background.Slide, nullptr);
    for (const TCaption &caption : sheet.FixedCaptions) {
        EXPECT_EQ(caption.HorzPosition, 1);
        EXPECT_EQ(caption.VertPosition, 2);
        EXPECT_TRUE(caption.Lines.isEmpty());
    }
    // The full pool holds the effect numbers 0 to 165, each at its own index. ASSERT stops the
    // test before the loop if the size is wrong.
    ASSERT_EQ(sheet.RandomPool.size(), 166u);
    for (std::size_t i = 0; i < sheet.RandomPool.size(); ++i)
        EXPECT_EQ(sheet.RandomPool[i], i);
}

TEST(ModelDefaults, ShowsAreNumberedByTheCounterAndUseTheScreenSize)
{
    // The counter is global and goes up with each show constructed, also in other tests of the
    // same process. Names are therefore measured from its present value: a counter at 4 gives
    // SlideShow5.sho and SlideShow6.sho.
    const int before = ShowCounter;
    TSlideShow first;
    TSlideShow second;
    const QString folder = QCoreApplication::applicationDirPath() + u'/';
    EXPECT_EQ(first.FileName, folder + QStringLiteral("SlideShow%1.sho").arg(before + 1));
    EXPECT_EQ(second.FileName, folder + QStringLiteral("SlideShow%1.sho").arg(before + 2));
    EXPECT_EQ(first.DesignWidth, currentScreenSize().width());
    EXPECT_EQ(first.DesignHeight, currentScreenSize().height());
    // Without a list passed to the constructor the show makes one of its own, and the flag below
    // says so.
    EXPECT_TRUE(first.Slides != nullptr);
    EXPECT_FALSE(first.ExternalSlideList);
}

TEST(ModelDefaults, TheTransitionTableNamesTypesAndTheDefault)
{
    EXPECT_EQ(DefaultTransitionNumber, 55);
    struct Case
    {
        int number;
        TTransitionType type;
    } cases[] = {{0, ttBlend},
                 {7, ttBlock},
                 {54, ttDrip},
                 {55, ttFlickerFree},
                 {151, ttWipe},
                 {165, ttWaterfall},
                 {255, ttBlend},
                 {200, ttBlend}};
    // The numbers 200 and 255 lie past the last effect, 165, and give ttBlend, the type of effect
    // 0. The type alone therefore does not tell whether a number has an entry in the table.
    for (const Case &c : cases) {
        TTransition t;
        t.TransitionNumber = static_cast<std::uint8_t>(c.number);
        EXPECT_EQ(t.TransitionType(), c.type) << c.number;
    }
    EXPECT_EQ(transitionEffectTable(7).Style, 2);
    EXPECT_EQ(transitionEffectTable(7).SubStyle, 4);
}

// The part views are computed from FileName and lower-cased, while the stored name keeps its case.
// Backslash, slash and the drive colon all count as separators: C:Beach.JPG splits after the
// colon, and a name that ends in a separator has an empty name part.
TEST(PathViews, SplitAfterTheLastSeparatorAndLowerOnlyTheViews)
{
    struct Case
    {
        const char *fileName, *pathPart, *namePart;
    } cases[] = {
        {"C:\\Pics\\Beach.JPG", "c:\\pics\\", "beach.jpg"},
        {"C:Beach.JPG", "c:", "beach.jpg"},
        {"/Shows/Ünter/ABC.jpg", "/shows/Ünter/", "abc.jpg"}, // ASCII-only lower case
        {"NoFolder.JPG", "", "nofolder.jpg"},
        {"D:\\Pics\\", "d:\\pics\\", ""},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        TSlide slide;
        slide.FileName = QString::fromUtf8(c.fileName);
        EXPECT_EQ(slide.FilePathPart(), QString::fromUtf8(c.pathPart)) << c.fileName;
        EXPECT_EQ(slide.FileNamePart(), QString::fromUtf8(c.namePart)) << c.fileName;
        // Reading the views must not have changed the stored name.
        EXPECT_EQ(slide.FileName, QString::fromUtf8(c.fileName));
    }
}

// Each setter stores its argument as given and takes the other part from the stored name, not from
// the lower-cased view; otherwise A.jpg would come back as a.jpg.
TEST(PathViews, SettersReplaceOnePartAndKeepTheOthersCase)
{
    TSlideSound sound(0);
    sound.FileName = QStringLiteral("d:\\pics\\A.jpg");
    sound.setFilePathPart(QStringLiteral("c:\\shows"));
    // No separator is added between the parts, so a folder has to be passed with its trailing one.
    EXPECT_EQ(sound.FileName, QStringLiteral("c:\\showsA.jpg"));
    sound.FileName = QStringLiteral("D:\\Pics\\a.jpg");
    sound.setFileNamePart(QStringLiteral("B.MP3"));
    EXPECT_EQ(sound.FileName, QStringLiteral("D:\\Pics\\B.MP3"));
}

// Gives the slide and the show's style sheet different values for the settings under test, so that
// a check on the result tells which of the two supplied it.
struct CopyTest : DocumentFixture
{
    // Built after the base class, whose show it points to, and destroyed before it.
    TSlide source {show.get()};
    CopyTest()
    {
        source.FileName = QStringLiteral("C:\\a.jpg");
        source.PictureHeight = 1;
        source.PictureWidth = 2;
        source.PictureTop = 3;
        source.PictureLeft = 4;
        source.Center = false;
        source.Overlay = true;
        source.Show_Caption = true;
        source.Caption.Lines = {QStringLiteral("own text")};
        source.Caption.Top = 11;
        source.Caption.Left = 12;
        source.Caption.Width = 13;
        source.Caption.Font = {QStringLiteral("Arial"), 30, 0x123456, fsBold};
        source.Caption.FontOptions = 5;
        source.Caption.Alignment = 2;
        source.Caption.BorderWidth = 3;
        source.Caption.BackColor = 0x00FF00;
        source.Background.Color = 0x0000FF;
        source.Background.Texture = QStringLiteral("t.bmp");
        source.Transition.TransitionNumber = 7;
        source.ForeSound.FileName = QStringLiteral("f.mp3");
        source.Schedule.DayMask = 3;
        source.Duration = sdForeSoundEnded;
        source.Additional_Time = 1234;
        source.Rotation = r90;
        source.ThumbnailIndex = 4;
        source.SlideNumber = 9;

        TStyleSheet &sheet = show->StyleSheet;
        sheet.Transition.TransitionNumber = 151;
        sheet.Background.Color = 0xABCDEF;
        sheet.Background.Brush_Style = bsCross;
        sheet.Caption.Font = {QStringLiteral("Courier New"), 8, 0x111111, fsItalic};
        sheet.Caption.FontOptions = 1;
        sheet.Caption.Lines = {QStringLiteral("sheet text")};
        sheet.Caption.Alignment = 1;
        sheet.Caption.HorzPosition = 3;
        sheet.Caption.VertPosition = 3;
        sheet.Caption.BorderWidth = 9;
        sheet.Caption.BorderColor = 0x999999;
        sheet.Caption.BackColor = 0x777777;
        sheet.Caption.Transparent = true;
        sheet.Duration = sdEnterPressed;
        sheet.Additional_Time = 42;
    }
};

TEST_F(CopyTest, CopySlideSettingsCopiesEverySettingAndTheThumbnailOnlyWhenAsked)
{
    TSlide dest;
    // The destination starts outside any show and takes over the source's show link along with the
    // settings.
    CopySlideSettings(dest, source, false);
    EXPECT_EQ(dest.FileName, source.FileName);
    EXPECT_EQ(dest.PictureLeft, 4);
    EXPECT_FALSE(dest.Center);
    EXPECT_TRUE(dest.Overlay);
    EXPECT_EQ(dest.Caption.Lines, source.Caption.Lines);
    EXPECT_EQ(dest.Background.Color, 0x0000FFu);
    EXPECT_EQ(dest.Background.Slide, &dest); // the owner link is not copied
    EXPECT_EQ(dest.Transition.TransitionNumber, 7);
    EXPECT_EQ(dest.ForeSound.FileName, QStringLiteral("f.mp3"));
    EXPECT_EQ(dest.BackSound.SoundKind, 1);
    EXPECT_EQ(dest.Schedule.DayMask, 3);
    EXPECT_EQ(dest.Duration, sdForeSoundEnded);
    EXPECT_EQ(dest.Additional_Time, 1234);
    EXPECT_EQ(dest.Rotation, r90);
    // The false passed above leaves the index at its default although the source has 4.
    EXPECT_EQ(dest.ThumbnailIndex, -1);
    EXPECT_EQ(dest.Show, show.get());
    EXPECT_EQ(dest.SlideNumber, 9);

    CopySlideSettings(dest, source, true);
    // Both slides now belong to the same show, so the index is copied as a plain number. No
    // picture is stored for it in this test.
    EXPECT_EQ(dest.ThumbnailIndex, 4);
}

// Each case switches on one option and checks two sides: the group's fields come from the sheet,
// and some neighbouring fields stay the slide's own. A field moved to another group shows up in
// both kinds of check.
TEST_F(CopyTest, ApplyStyleSheetTakesOnlyTheChosenGroups)
{
    struct Case
    {
        const char *name;
        SStyleSheetOptions options;
        // Receives the slide that ApplyStyleSheet filled, not the source.
        std::function<void(const TSlide &)> check;
    };
    const Case cases[] = {
        {"none",
         0,
         [](const TSlide &s) {
             EXPECT_EQ(s.Transition.TransitionNumber, 7);
             EXPECT_EQ(s.Duration, sdForeSoundEnded);
         }},
        {"transition",
         ssOption(ssTransition),
         [](const TSlide &s) { EXPECT_EQ(s.Transition.TransitionNumber, 151); }},
        {"background",
         ssOption(ssBackground),
         [](const TSlide &s) {
             EXPECT_EQ(s.Background.Color, 0xABCDEFu);
             EXPECT_EQ(s.Background.Brush_Style, bsCross);
             // The sheet's own link is null, so copying its background whole would lose this; it
             // must point to the slide being filled.
             EXPECT_EQ(s.Background.Slide, &s);
         }},
        {"font",
         ssOption(ssCaptionFont),
         [](const TSlide &s) {
             EXPECT_EQ(s.Caption.Font.Name, QStringLiteral("Courier New"));
             EXPECT_EQ(s.Caption.Font.Size, 8);
             EXPECT_EQ(s.Caption.Font.Style, fsItalic);
             // The font options travel with the font, while the sheet's own caption text never
             // replaces the slide's.
             EXPECT_EQ(s.Caption.FontOptions, 1);
             EXPECT_EQ(s.Caption.Lines, QStringList {QStringLiteral("own text")});
             EXPECT_EQ(s.Caption.Top, 11);
             EXPECT_EQ(s.Caption.Width, 13);
             EXPECT_EQ(s.Caption.Alignment, 2);
         }},
        {"justification",
         ssOption(ssCaptionJustification),
         [](const TSlide &s) {
             EXPECT_EQ(s.Caption.Alignment, 1);
             EXPECT_EQ(s.Caption.HorzPosition, 3);
             EXPECT_EQ(s.Caption.VertPosition, 3);
             EXPECT_EQ(s.Caption.Font.Name, QStringLiteral("Arial"));
         }},
        {"border",
         ssOption(ssCaptionBorder),
         [](const TSlide &s) {
             EXPECT_EQ(s.Caption.BorderWidth, 9);
             EXPECT_EQ(s.Caption.BorderColor, 0x999999u);
             // The border group stops at width and colour; the fill colour belongs to the caption
             // background group.
             EXPECT_EQ(s.Caption.BackColor, 0x00FF00u);
         }},
        {"caption background",
         ssOption(ssCaptionBackground),
         [](const TSlide &s) {
             EXPECT_EQ(s.Caption.BackColor, 0x777777u);
             EXPECT_TRUE(s.Caption.Transparent);
             EXPECT_EQ(s.Caption.BorderWidth, 3);
         }},
        {"duration",
         ssOption(ssDuration),
         [](const TSlide &s) {
             EXPECT_EQ(s.Duration, sdEnterPressed);
             // The additional time belongs to the duration group, so the two never come from
             // different places.
             EXPECT_EQ(s.Additional_Time, 42);
             EXPECT_EQ(s.Transition.TransitionNumber, 7);
             EXPECT_EQ(s.Background.Color, 0x0000FFu);
             EXPECT_EQ(s.Caption.Font.Name, QStringLiteral("Arial"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The options are read from the source slide, which is reused from case to case. The slide
        // being filled is new each time, so nothing carries over from the case before.
        source.Style_Sheet_Options = c.options;
        TSlide effective;
        ApplyStyleSheet(effective, source, show->StyleSheet, false);
        c.check(effective);
        // What always stays the slide's own.
        EXPECT_EQ(effective.Caption.Lines, QStringList {QStringLiteral("own text")});
        EXPECT_TRUE(effective.Show_Caption);
        EXPECT_EQ(effective.Rotation, r90);
        EXPECT_EQ(effective.ForeSound.FileName, QStringLiteral("f.mp3"));
    }
}

TEST_F(CopyTest, AClipBoardSlideCarriesItsOwnThumbnail)
{
    QImage red(60, 60, QImage::Format_RGB32);
    red.fill(Qt::red);
    // The show's list is empty until now, so this picture gets index 0.
    source.ThumbnailIndex = static_cast<std::int16_t>(show->AddThumbnail(&red));

    TClipBoardSlide clip;
    // A clipboard slide belongs to no show, so an index into a show's list would mean nothing to
    // it. Asked for the thumbnail, it takes the picture itself and uses index 0.
    clip.Assign(source, true);
    EXPECT_EQ(clip.Show, nullptr);
    EXPECT_EQ(clip.ThumbnailIndex, 0);
    EXPECT_EQ(clip.Thumbnail.pixel(30, 30), qRgb(255, 0, 0));
    EXPECT_EQ(clip.FileName, source.FileName);

    // Copied back into a slide of the show, the picture goes into the show's list.
    TSlide back(show.get());
    CopySlideSettings(back, clip, true);
    EXPECT_EQ(back.Show, show.get()); // a clipboard source leaves the show link alone
    // The red picture is already at index 0. The copy from the clipboard is added as a second
    // entry, without a search for an equal one.
    EXPECT_EQ(back.ThumbnailIndex, 1);
    EXPECT_EQ(thumbnails.Count(), 2);

    // A slide outside any show has nowhere to keep it.
    TSlide loose;
    CopySlideSettings(loose, clip, true);
    EXPECT_EQ(loose.ThumbnailIndex, -1);
}

// One moment tested against one schedule. The mask has one bit per day with Sunday as bit 0, and a
// daily end of 24 stands for the end of the day.
struct ScheduleCase
{
    const char *name;
    SDayOfWeek dayMask;
    double dailyStart, dailyEnd; // hours
    TDateTime now;
    bool active;
};

// A daily start later than the end makes the window run across midnight: 22 to 2 holds at 23 and
// at 1 but not at 12. An equal start and end leave a single moment, 10:00 in the cases below.
TEST(Schedule, IsActiveNowChecksDaysPeriodAndDailyWindow)
{
    // 2024-05-15 is a Wednesday.
    const ScheduleCase cases[] = {
        {"all days, whole day", AllDays, 0, 24, at(2024, 5, 15, 12), true},
        {"no day", 0, 0, 24, at(2024, 5, 15, 12), false},
        {"Wednesday only", 1 << Wed, 0, 24, at(2024, 5, 15, 12), true},
        {"Thursday only", 1 << Thu, 0, 24, at(2024, 5, 15, 12), false},
        {"Sunday bit 0", 1 << Sun, 0, 24, at(2024, 5, 19, 12), true},
        {"Saturday", 1 << Sat, 0, 24, at(2024, 5, 18, 12), true},
        {"across midnight, late", AllDays, 22, 2, at(2024, 5, 15, 23), true},
        {"across midnight, early", AllDays, 22, 2, at(2024, 5, 15, 1), true},
        {"across midnight, noon", AllDays, 22, 2, at(2024, 5, 15, 12), false},
        {"day window, inside", AllDays, 9, 17, at(2024, 5, 15, 12), true},
        {"day window, after", AllDays, 9, 17, at(2024, 5, 15, 18), false},
        {"start equals end, at it", AllDays, 10, 10, at(2024, 5, 15, 10), true},
        {"start equals end, off it", AllDays, 10, 10, at(2024, 5, 15, 11), false},
    };
    for (const ScheduleCase &c : cases) {
        TSchedule schedule;
        // A new schedule starts on the day it is made, which may lie after the moment under test,
        // so the start is moved to a fixed early date.
        schedule.StartDateTime = at(2024, 1, 1);
        schedule.DayMask = c.dayMask;
        // Hours become a fraction of a day: 9 gives 0.375.
        schedule.DlyStartTime = c.dailyStart / 24.0;
        // An end of 24 would give 1.0, which is no time of day any more, so the last millisecond
        // of the day is used instead.
        schedule.DlyEndTime = c.dailyEnd >= 24 ? (86400000.0 - 1) / 86400000.0 : c.dailyEnd / 24.0;
        setNowSource([&] { return c.now; });
        EXPECT_EQ(schedule.IsActiveNow(), c.active) << c.name;
    }
    // The source outlives the test while its lambda refers to local data, so it has to be removed
    // before the test returns.
    setNowSource({});
}

TEST(Schedule, PeriodBoundsAreInclusiveAndTheDefaultStartsToday)
{
    const TDateTime now = at(2030, 6, 1, 8, 30);
    // Has to come before the schedule is constructed, because the default start date is taken from
    // the clock at that point.
    setNowSource([&] { return now; });
    TSchedule schedule;
    EXPECT_DOUBLE_EQ(schedule.StartDateTime, at(2030, 6, 1));
    EXPECT_DOUBLE_EQ(schedule.EndDate(), at(2999, 1, 1));
    EXPECT_TRUE(schedule.IsActiveNow());
    // A period of no length is still active at its one moment, which shows that both bounds count
    // as inside.
    schedule.StartDateTime = schedule.EndDateTime = now;
    EXPECT_TRUE(schedule.IsActiveNow());
    // A millionth of a day is about 0.09 seconds, enough to put the bound just past the present
    // moment.
    schedule.StartDateTime = now + 1e-6;
    EXPECT_FALSE(schedule.IsActiveNow());
    schedule.StartDateTime = now - 1;
    schedule.EndDateTime = now - 1e-6;
    EXPECT_FALSE(schedule.IsActiveNow());
    setNowSource({});
}

TEST(Schedule, DateAndTimeViewsSplitTheDateTime)
{
    TSchedule s;
    // Day 45000 at 18:00.
    s.StartDateTime = 45000.75;
    EXPECT_DOUBLE_EQ(s.StartDate(), 45000);
    EXPECT_DOUBLE_EQ(s.StartTime(), 0.75);
    // The .5 of the argument is dropped and the stored .75 is kept.
    s.setStartDate(46000.5); // the whole day only
    EXPECT_DOUBLE_EQ(s.StartDateTime, 46000.75);
    s.setStartTime(3.25); // the fraction only
    EXPECT_DOUBLE_EQ(s.StartDateTime, 46000.25);
    s.EndDateTime = 47000.5;
    // Time and date can be set in either order, since each setter keeps the other part: 47000.5
    // becomes 47000.125 and then 48000.125.
    s.setEndTime(0.125);
    s.setEndDate(48000);
    EXPECT_DOUBLE_EQ(s.EndDateTime, 48000.125);
}

TEST_F(DocumentFixture, TheShowFreesItsSlidesButNotAnExternalList)
{
    // Declared outside the inner scope so that it outlives the show and can be examined
    // afterwards.
    TSlideList list;
    {
        TSlideShow external(&list, &thumbnails);
        EXPECT_TRUE(external.ExternalSlideList);
        auto *a = new TSlide(&external);
        a->FileName = QStringLiteral("X:\\One.JPG");
        // Position 0 is the front, so the slide added next pushes this one to index 1. Once added,
        // a slide is freed by the show, hence no delete here.
        a->AddToShow(&external, 0);
        (new TSlide(&external))->AddToShow(&external, 0);
        ASSERT_EQ(list.Count(), 2);
        EXPECT_EQ(list.Strings(1), QStringLiteral("one.jpg"));
        EXPECT_EQ(list.Objects(1), a);
        QImage image(60, 60, QImage::Format_RGB32);
        external.AddThumbnail(&image);
    }
    // The end of the show has emptied both lists it was given, but the list objects themselves
    // live on and can still be asked for their count.
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(thumbnails.Count(), 0);
}

TEST(TransitionRecord, Is26BytesBefore70And31From70On)
{
    // The bytes count up from 1, so a field's value gives away where it was read: the byte at
    // offset n holds n + 1. Milliseconds, at offsets 1 to 4, reads 02 03 04 05 with the low byte
    // first and gives 0x05040302.
    QByteArray bytes;
    for (int i = 1; i <= 32; ++i)
        bytes.append(char(i));
    struct Case
    {
        // The two values differ only in bit 0, which decides whether the longer record is read.
        std::uint8_t flags;
        qint64 end;
    } cases[] = {{0x7E, 26}, {0x7F, 31}};
    for (const Case &c : cases) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        ShowStream stream(buffer);
        TTransition t;
        t.LoadFromStream(stream, c.flags);
        // The buffer holds 32 bytes, more than either record needs, so the position shows what was
        // read and not where the data ran out.
        EXPECT_EQ(stream.position(), c.end);
        EXPECT_EQ(t.TransitionNumber, 1);
        EXPECT_EQ(t.Milliseconds, 0x05040302);
        EXPECT_TRUE(t.Pass2DistributedTime);
        EXPECT_EQ(t.Pass2SolidColor, 0x0B0A0908u);
        EXPECT_EQ(t.PassSetting, 13);
        EXPECT_EQ(t.BlockHeight, 0x0F0E);
        EXPECT_EQ(t.BlockWidth, 0x1110);
        EXPECT_EQ(t.Direction, 20);
        EXPECT_EQ(t.BandWidth, 0x1A191817);
        // The longer record has five more bytes after BandWidth, 27 to 31, which is why Smoothing
        // reads 28.
        if (c.flags & 0x01) {
            EXPECT_TRUE(t.Dual);
            EXPECT_EQ(t.Smoothing, 28);
            EXPECT_TRUE(t.SlideOut);
        } else {
            // Nothing was read for these fields, so they show their defaults, and ThreeD is true
            // by default.
            EXPECT_FALSE(t.Dual);
            EXPECT_EQ(t.Smoothing, 0);
            EXPECT_TRUE(t.ThreeD);
            EXPECT_FALSE(t.SlideOut);
        }
    }
}

/*
 * Follows a caption through its stages: the lines are joined into one paragraph, tokens between
 * guillemets are replaced, a font is chosen and measured, the box is placed, and the text is
 * drawn. The early stages are tested alone with tables of cases; the last tests run them all
 * together through the fixture's draw(). Clock time and format settings are passed in, so results
 * do not depend on the day or the locale. Expected widths and heights in the drawing tests are
 * measured with the same font helpers, so they hold for whatever face is found.
 */
#include "render/Caption.h"
#include "RenderTestSupport.h"
#include "document/SlideShow.h"

#include <QFontInfo>
#include <QPainter>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Guillemets enclose a token, and a pilcrow stands for a line break once the lines have been
// joined.
const QChar Open(0x00AB), Close(0x00BB), Pilcrow(0x00B6);

// "<" and ">" stand for the guillemets, "|" for the pilcrow.
QString text(const char *s)
{
    // Each of the three characters is replaced wherever it occurs, so a test string passed through
    // here cannot contain a literal angle bracket or vertical bar.
    QString t = QString::fromUtf8(s);
    t.replace(u'<', Open).replace(u'>', Close).replace(u'|', Pilcrow);
    return t;
}

// Only the names are filled in. Separators, date and time patterns and the AM/PM texts keep the
// defaults of TFormatSettings, and expected values such as "7/4/2026 2:05:09 PM" rest on them.
TFormatSettings english()
{
    TFormatSettings s;
    s.ShortMonthNames
        = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    s.LongMonthNames = {"January",
                        "February",
                        "March",
                        "April",
                        "May",
                        "June",
                        "July",
                        "August",
                        "September",
                        "October",
                        "November",
                        "December"};
    // The week starts with Sunday at index 0; another order would shift each day name in the
    // results.
    s.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    s.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    return s;
}

// ---- GetText --------------------------------------------------------------------------------

struct JoinCase
{
    // The lines and the expected text both use the notation of text() above.
    std::vector<const char *> lines;
    const char *expected;
};

class GetTextTest : public ::testing::TestWithParam<JoinCase>
{
};

TEST_P(GetTextTest, JoinsIntoOneParagraph)
{
    QStringList lines;
    for (const char *line : GetParam().lines)
        lines << text(line);
    // The expected text goes through text() too, because tokens are still unexpanded at this stage
    // and keep their guillemets.
    EXPECT_EQ(getCaptionText(lines), text(GetParam().expected));
}

// Lines are joined by one blank, and a line that already ends in a blank does not get a second: "a
// " and "b" give "a b". Double blanks inside a line stay. A pilcrow becomes CR LF and takes the
// blanks around it away, including the joining one, so "one|" and "two" give no blank after the
// break. Leading breaks are kept, trailing blanks are dropped, and lines holding nothing but
// blanks end up as an empty string.
INSTANTIATE_TEST_SUITE_P(Lines,
                         GetTextTest,
                         ::testing::Values(JoinCase {{"Summer", "in  Rome", "|Day <s>"},
                                                     "Summer in  Rome\r\nDay <s>"},
                                           JoinCase {{"a ", "b"}, "a b"},
                                           JoinCase {{"x | y"}, "x\r\ny"},
                                           JoinCase {{"one|", "two"}, "one\r\ntwo"},
                                           JoinCase {{"||a"}, "\r\n\r\na"},
                                           JoinCase {{"end  ", ""}, "end"},
                                           JoinCase {{"  ", ""}, ""},
                                           JoinCase {{}, ""}));

// ---- Tokens ---------------------------------------------------------------------------------

struct TokenCase
{
    const char *text;
    const char *expected;
};

// Prints the case in the short notation, so a failure names the pattern that was tried.
void PrintTo(const TokenCase &c, std::ostream *os)
{
    *os << c.text;
}

class TokenTest : public ::testing::TestWithParam<TokenCase>
{
};

TEST_P(TokenTest, Expands)
{
    // Saturday 4 July 2026, 14:05:09.123
    const QDateTime now(QDate(2026, 7, 4), QTime(14, 5, 9, 123));
    // The path has Windows separators and mixed case. File name, extension and folder must come
    // out in lower case, and the folder keeps its final backslash, on whatever system the test
    // runs.
    const TTokenSource source {4, QStringLiteral("C:\\Show\\Beach.JPG")};
    EXPECT_EQ(expandTokens(text(GetParam().text), source, now, english()),
              text(GetParam().expected));
}

// The letters s, f, e and p, in either case, name slide values; other contents are read as a date
// pattern. There, m means the month, but minutes after an hour: <mm> is 07 while <hh:mm> ends in
// 05. An am/pm marker anywhere in the pattern switches the hours to the twelve-hour clock, so <hh>
// is 14 but <hh ampm> is 02 PM. The spelled-out markers keep the case of the pattern, ampm uses
// the format settings. Quoted text is copied, so <'s'> gives s and not the slide number. An
// opening guillemet without a closing one stays as it is.
INSTANTIATE_TEST_SUITE_P(Names,
                         TokenTest,
                         ::testing::Values(TokenCase {"Day <s>", "Day 4"},
                                           TokenCase {"<S>", "4"},
                                           TokenCase {"<F>", "beach"},
                                           TokenCase {"<E>", "jpg"},
                                           TokenCase {"<p>", "c:\\show\\"},
                                           TokenCase {"<f>.<e>", "beach.jpg"},
                                           TokenCase {"<yyyy>", "2026"},
                                           TokenCase {"<yy>", "26"},
                                           TokenCase {"<y>", "26"},
                                           TokenCase {"<mm>", "07"},
                                           TokenCase {"<m>", "7"},
                                           TokenCase {"<hh:mm>", "14:05"},
                                           TokenCase {"<hh:nn:ss>", "14:05:09"},
                                           TokenCase {"<ss>", "09"},
                                           TokenCase {"<zzz>", "123"},
                                           TokenCase {"<h:nn am/pm>", "2:05 pm"},
                                           TokenCase {"<h:nn AM/PM>", "2:05 PM"},
                                           TokenCase {"<h a/p>", "2 p"},
                                           TokenCase {"<hh ampm>", "02 PM"},
                                           TokenCase {"<hh>", "14"},
                                           TokenCase {"<dddd>", "Saturday"},
                                           TokenCase {"<ddd>", "Sat"},
                                           TokenCase {"<aaaa>", "Saturday"},
                                           TokenCase {"<dd>", "04"},
                                           TokenCase {"<mmmm>", "July"},
                                           TokenCase {"<mmm>", "Jul"},
                                           TokenCase {"<d/m/yy>", "4/7/26"},
                                           TokenCase {"<ddddd>", "7/4/2026"},
                                           TokenCase {"<dddddd>", "Saturday, July 4, 2026"},
                                           TokenCase {"<t>", "2:05 PM"},
                                           TokenCase {"<tt>", "2:05:09 PM"},
                                           TokenCase {"<>", "7/4/2026 2:05:09 PM"},
                                           TokenCase {"<c>", "7/4/2026 2:05:09 PM"},
                                           TokenCase {"<'s'> <\"at\" hh>", "s at 14"},
                                           TokenCase {"<abc", "<abc"},
                                           TokenCase {"x <s> <abc", "x 4 <abc"},
                                           TokenCase {"<s><s>", "44"},
                                           TokenCase {"a>b<s>", "a>b4"}));

TEST(Tokens, ValuesAreNotExpandedAgainAndDatesAreCut)
{
    const QDateTime now(QDate(2026, 7, 4), QTime(0, 0));
    // The folder is itself called <s>. It must survive in the result, so inserted values are not
    // scanned again; only the second token becomes 9. The pilcrow passes through, as breaks are
    // handled when the lines are joined.
    EXPECT_EQ(expandTokens(text("<p>|<s>"), {9, text("C:\\<s>\\a.jpg")}, now, english()),
              text("c:\\<s>\\|9"));
    // At exactly midnight the c pattern leaves out the time, so only the date remains.
    EXPECT_EQ(expandTokens(text("<c>"), {}, now, english()), QStringLiteral("7/4/2026"));
    // A quoted literal of 300 characters comes back as 256, the longest result a date pattern can
    // give.
    const QString longPattern = text("<'") + QString(300, u'x') + text("'>");
    EXPECT_EQ(expandTokens(longPattern, {}, now, english()), QString(256, u'x'));
}

TEST(Tokens, MidnightHourOnTheTwelveHourClock)
{
    const QDateTime now(QDate(2026, 1, 1), QTime(0, 30));
    // Half past midnight is hour 0, shown as 12 on the twelve-hour clock. Without the marker the
    // same h gives 0.
    EXPECT_EQ(formatDateTime(QStringLiteral("h:nn ampm"), now, english()),
              QStringLiteral("12:30 AM"));
    EXPECT_EQ(formatDateTime(QStringLiteral("h:nn"), now, english()), QStringLiteral("0:30"));
}

// ---- Fonts ----------------------------------------------------------------------------------

TEST(CaptionFonts, ShowFontsResolveToMetricCompatibleFaces)
{
    struct Case
    {
        const char *name;
        const char *family;
    };
    // The left names are those stored in a show, the right ones the faces expected on the system,
    // which therefore have to be installed where the test runs.
    for (const Case &c : {Case {"Times New Roman", "Liberation Serif"},
                          Case {"Arial", "Liberation Sans"},
                          Case {"Courier New", "Liberation Mono"},
                          Case {"MS Sans Serif", "DejaVu Sans"}}) {
        TFont font;
        font.Name = QString::fromLatin1(c.name);
        // QFontInfo reports the face actually matched, whereas QFont::family() would just return
        // the name asked for.
        EXPECT_EQ(QFontInfo(captionQFont(font, -20)).family(), QString::fromLatin1(c.family))
            << c.name;
    }
}

TEST(CaptionFonts, HeightsFromPoints)
{
    TFont font;
    // Points become pixels at 96 per inch, size * 96 / 72, rounded to the nearest and negated. For
    // example 8 points are 10.67 and give -11, while 10 points are 13.33 and give -13. By Windows
    // convention a negative height measures the character without its internal leading.
    for (auto [size, height] : {std::pair {10, -13}, {12, -16}, {8, -11}, {9, -12}, {20, -27}}) {
        font.Size = size;
        EXPECT_EQ(fontHeightOf(font), height) << size;
    }
    // At 20 pixels per em each value is units * 20 / 2048, rounded: 1854 gives 18.1 and so 18, 434
    // gives 4.2 and so 4, and 67 gives 0.65 and so 1.
    const TTextMetrics m = gdiTextMetrics(captionQFont(TFont {QStringLiteral("Arial")}, -20));
    // Liberation Sans: Windows ascent 1854, descent 434, line gap 67 of 2048 units.
    EXPECT_EQ(m.Ascent, 18);
    EXPECT_EQ(m.Descent, 4);
    EXPECT_EQ(m.ExternalLeading, 1);
}

// ---- Layout ---------------------------------------------------------------------------------

struct LayoutCase
{
    const char *what;
    // Top and left are in design coordinates and get scaled to the target; the border width is
    // used in pixels as it stands.
    std::int16_t top, left, borderWidth;
    // 0 takes the position from Left or Top, 1 centres, 2 goes to the left or top edge and 3 to
    // the right or bottom edge.
    std::uint8_t horz, vert;
    // The quotient of target and design gives the scale for each axis: 1024 / 800 is 1.28.
    QSize target, design;
    // Already measured, in target pixels, and therefore not scaled again.
    int boxWidth, textHeight;
    // Without a border the two rectangles are equal. With one, the frame is larger by the border
    // width plus 2 on each side.
    TRect textRect, frame;
};

void PrintTo(const LayoutCase &c, std::ostream *os)
{
    *os << c.what;
}

class LayoutTest : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(LayoutTest, Places)
{
    const LayoutCase &c = GetParam();
    TCaption caption;
    caption.Top = c.top;
    caption.Left = c.left;
    caption.BorderWidth = c.borderWidth;
    caption.HorzPosition = c.horz;
    caption.VertPosition = c.vert;
    // Width and height of the text are passed in rather than measured, so these cases need no
    // font.
    const TCaptionLayout l = layoutCaption(
        caption, c.target.width(), c.target.height(), c.design, c.boxWidth, c.textHeight);
    EXPECT_EQ(l.TextRect, c.textRect) << c.what;
    EXPECT_EQ(l.Frame, c.frame) << c.what;
}

// At an edge a margin of 2 remains: 768 - 40 - 2 = 726. A scaled position is cut to whole pixels,
// so Left 10 becomes 12, and a box reaching past the target is pushed back, here to 768 - 20 =
// 748. This happens before the padding is added: with border 3, Top 590 becomes 580, the text
// starts at 585 and the frame ends at 610. A box wider than the target is pushed back too, to 800
// - 1000 = -200. Edge positions place the text, not the frame, which may start at -2. A design
// size of zero counts as scale 1.
INSTANTIATE_TEST_SUITE_P(Rules,
                         LayoutTest,
                         ::testing::Values(LayoutCase {"bottom edge",
                                                       0,
                                                       0,
                                                       0,
                                                       0,
                                                       3,
                                                       {1024, 768},
                                                       {1024, 768},
                                                       100,
                                                       40,
                                                       {0, 726, 100, 766},
                                                       {0, 726, 100, 766}},
                                           LayoutCase {"kept inside",
                                                       590,
                                                       10,
                                                       0,
                                                       0,
                                                       0,
                                                       {1024, 768},
                                                       {800, 600},
                                                       100,
                                                       20,
                                                       {12, 748, 112, 768},
                                                       {12, 748, 112, 768}},
                                           LayoutCase {"frame",
                                                       100,
                                                       50,
                                                       3,
                                                       0,
                                                       0,
                                                       {800, 600},
                                                       {800, 600},
                                                       60,
                                                       20,
                                                       {55, 105, 115, 125},
                                                       {50, 100, 120, 130}},
                                           LayoutCase {"kept inside adds the padding",
                                                       590,
                                                       0,
                                                       3,
                                                       0,
                                                       0,
                                                       {800, 600},
                                                       {800, 600},
                                                       60,
                                                       20,
                                                       {5, 585, 65, 605},
                                                       {0, 580, 70, 610}},
                                           LayoutCase {"wider than the target at Left",
                                                       0,
                                                       0,
                                                       0,
                                                       0,
                                                       0,
                                                       {800, 600},
                                                       {800, 600},
                                                       1000,
                                                       20,
                                                       {-200, 0, 800, 20},
                                                       {-200, 0, 800, 20}},
                                           LayoutCase {"centred and cut on both sides",
                                                       0,
                                                       0,
                                                       0,
                                                       1,
                                                       2,
                                                       {800, 600},
                                                       {800, 600},
                                                       1001,
                                                       20,
                                                       {-100, 2, 901, 22},
                                                       {-100, 2, 901, 22}},
                                           LayoutCase {"edges ignore the padding",
                                                       0,
                                                       0,
                                                       2,
                                                       2,
                                                       2,
                                                       {800, 600},
                                                       {800, 600},
                                                       50,
                                                       20,
                                                       {2, 2, 52, 22},
                                                       {-2, -2, 56, 26}},
                                           LayoutCase {"right edge",
                                                       0,
                                                       0,
                                                       0,
                                                       3,
                                                       1,
                                                       {800, 600},
                                                       {800, 600},
                                                       50,
                                                       21,
                                                       {748, 289, 798, 310},
                                                       {748, 289, 798, 310}},
                                           LayoutCase {"zero design size",
                                                       30,
                                                       40,
                                                       0,
                                                       0,
                                                       0,
                                                       {800, 600},
                                                       {0, 600},
                                                       50,
                                                       20,
                                                       {40, 30, 90, 50},
                                                       {40, 30, 90, 50}}));

// ---- FitWidth and drawing -------------------------------------------------------------------

class CaptionDrawTest : public ::testing::Test
{
protected:
    CaptionDrawTest()
    {
        slide.FileName = QStringLiteral("C:\\Show\\Beach.JPG");
        caption.Font.Name = QStringLiteral("Arial");
        // 15 points are 20 pixels at 96 per inch; font() below relies on this size.
        caption.Font.Size = 15; // -20
        context.Width = 400;
        context.Height = 300;
        // Design and target size are equal, so positions and wrap widths in the tests are plain
        // pixels.
        context.DesignSize = QSize(400, 300);
        // The context keeps pointers to members of the fixture, which live as long as it does. A
        // test can therefore change the slide afterwards and the next draw() sees it.
        context.Slide = &slide;
        context.SlideNumber = 4;
        // A fixed time keeps expanded dates the same on each run.
        context.Now = QDateTime(QDate(2026, 7, 4), QTime(14, 5));
        context.Format = &format;
        target = QImage(400, 300, QImage::Format_RGB32);
        // White is used neither as a box nor as a border colour in these tests, so it marks pixels
        // left alone.
        target.fill(Qt::white);
    }

    // Paints onto the shared target, so a second call in one test would draw over the first. The
    // painter ends on return, before the test reads pixels. The result is the frame, which equals
    // the text box when there is no border.
    TRect draw()
    {
        QPainter painter(&target);
        return drawCaption(caption, painter, context);
    }

    // Has to match the font drawCaption derives from the caption, or the widths measured by the
    // tests would not agree with the drawing. A test that changes the size must not use this
    // helper.
    QFont font() const { return captionQFont(caption.Font, -20); }

    TSlide slide;
    TCaption caption;
    TCaptionContext context;
    TFormatSettings format = english();
    QImage target;
};

TEST_F(CaptionDrawTest, FitWidthRules)
{
    // The limits depend on the face in use, so the cases below are built from measured widths
    // instead of fixed numbers.
    const QString t = QStringLiteral("a few words of text");
    const int tw = textWidth(font(), t);
    const int space = textWidth(font(), QStringLiteral(" "));
    struct Case
    {
        int wrap;
        bool fixed;
        int expected;
    };
    // A fixed caption ignores the wrap width. Otherwise the box shrinks to the text if the text is
    // narrower, and text that is too wide by less than one blank still keeps its full width. With
    // a text of 150 and a blank of 6, a wrap width of 145 gives 150, but 143 gives 143.
    for (const Case &c : {Case {10, true, tw},
                          Case {tw + 1, false, tw},
                          Case {tw - space + 1, false, tw},
                          Case {tw - space - 1, false, tw - space - 1},
                          Case {50, false, 50}}) {
        // The wrap width belongs to the slide, not to the caption being drawn, and is a 16-bit
        // field, hence the cast.
        slide.Caption.Width = std::int16_t(c.wrap);
        EXPECT_EQ(FitWidth(font(), slide, 400, t, QSize(400, 300), c.fixed), c.expected) << c.wrap;
    }
    // The wrap width scales by the horizontal factor; a zero design width counts as 1.0.
    slide.Caption.Width = 50;
    // The target is twice as wide as the design, so 50 becomes 100.
    EXPECT_EQ(FitWidth(font(), slide, 800, t, QSize(400, 300), false), 100);
    EXPECT_EQ(FitWidth(font(), slide, 800, t, QSize(0, 300), false), 50);
}

TEST_F(CaptionDrawTest, EmptyTextDrawsNothing)
{
    // Blanks and an empty line join to an empty string, which stops the drawing early.
    caption.Lines = QStringList {QStringLiteral("  "), QString()};
    caption.BorderWidth = 3;
    EXPECT_EQ(draw(), TRect());
    // The reference is an untouched white image, so the border of width 3 must not appear either.
    EXPECT_EQ(RenderTest::compare(
                  target,
                  [] {
                      QImage w(400, 300, QImage::Format_RGB32);
                      w.fill(Qt::white);
                      return w;
                  }(),
                  0)
                  .over,
              0);
}

TEST_F(CaptionDrawTest, BoxFilledFramedAndReturned)
{
    // The two lines are joined by a blank and the token is expanded, so the text drawn is "Day 4",
    // which is what gets measured below.
    caption.Lines = QStringList {QStringLiteral("Day"), text("<s>")};
    caption.Top = 50;
    caption.Left = 40;
    // Colours have red in the low byte, so this value is blue and not red.
    caption.BackColor = 0xFF0000; // blue
    caption.BorderWidth = 3;
    caption.BorderColor = 0x00FF00;
    // Wider than the text, so the box shrinks to the text width and the frame can be worked out
    // from it.
    slide.Caption.Width = 300;
    const TRect frame = draw();
    const int width = textWidth(font(), QStringLiteral("Day 4"));
    const TTextMetrics m = gdiTextMetrics(font());
    // The 10 is the padding on both sides, 2 * (3 + 2). One line of text is as high as the font
    // plus its external leading.
    EXPECT_EQ(frame, (TRect {40, 50, 40 + width + 10, 50 + m.height() + m.ExternalLeading + 10}));
    // Inside the text box the fill, on the frame's outline the frame colour.
    // The 3-pixel pen is centred on the frame rectangle's outline.
    EXPECT_EQ(target.pixel(46, 56), qRgb(0, 0, 255));
    // Around column 40 a pen of 3 covers columns 39 to 41, and rows 49 to 51 likewise, so the next
    // three points run diagonally through the corner.
    EXPECT_EQ(target.pixel(39, 49), qRgb(0, 255, 0));
    EXPECT_EQ(target.pixel(40, 50), qRgb(0, 255, 0));
    EXPECT_EQ(target.pixel(41, 51), qRgb(0, 255, 0));
    // Between the pen and the text box a gap of three pixels, 42 to 44, is not filled and shows
    // the target; 38 is the first column outside the pen.
    EXPECT_EQ(target.pixel(42, 52), qRgb(255, 255, 255));
    EXPECT_EQ(target.pixel(38, 48), qRgb(255, 255, 255));
}

TEST_F(CaptionDrawTest, LongestWordWidensTheBoxAndLinesAddExternalLeading)
{
    caption.Lines = QStringList {QStringLiteral("a Mississippi b c")};
    caption.Transparent = true;
    // Narrower than the longest word, which is not broken but sets the width of the box instead.
    slide.Caption.Width = 20;
    const TRect box = draw();
    const int word = textWidth(font(), QStringLiteral("Mississippi"));
    EXPECT_EQ(box.Right - box.Left, word);
    const TTextMetrics m = gdiTextMetrics(font());
    // At the width of the long word the lines are "a", "Mississippi" and "b c"; neither neighbour
    // fits beside the word.
    EXPECT_EQ(wrapText(font(), QStringLiteral("a Mississippi b c"), word, false).size(), 3);
    // The external leading is added for each line, the last one included.
    EXPECT_EQ(box.Bottom - box.Top, 3 * (m.height() + m.ExternalLeading));
    // Transparent: the target shows between the letters.
    EXPECT_EQ(target.pixel(box.Left, box.Bottom - 1), qRgb(255, 255, 255));
}

TEST_F(CaptionDrawTest, FixedCaptionIsOneLineAsWideAsItsText)
{
    // The pilcrow turns into a break that a one-line caption neither obeys nor draws, so "long"
    // and "with" are measured below without a gap.
    caption.Lines = QStringList {text("A fixed caption that is long|with a break")};
    // Centred across and at the top edge, which leaves the margin of 2 checked at the end.
    caption.HorzPosition = 1;
    caption.VertPosition = 2;
    context.FixedCaption = true;
    const TRect box = draw();
    const TTextMetrics m = gdiTextMetrics(font());
    EXPECT_EQ(box.Bottom - box.Top, m.height() + m.ExternalLeading);
    EXPECT_EQ(box.Right - box.Left,
              textWidth(font(), QStringLiteral("A fixed caption that is longwith a break")));
    EXPECT_EQ(box.Top, 2);
}

TEST_F(CaptionDrawTest, SlideCaptionWrapsAtTheScaledWidth)
{
    caption.Lines = QStringList {QStringLiteral("one two three four five six seven")};
    // The scale is 1 in this fixture, so the wrap width stays 100.
    slide.Caption.Width = 100;
    const TRect box = draw();
    // The box keeps the full wrap width even where the wrapped lines are shorter.
    EXPECT_EQ(box.Right - box.Left, 100);
    const TTextMetrics m = gdiTextMetrics(font());
    // Higher than one line shows that the text was really wrapped; the exact number of lines
    // depends on the face.
    EXPECT_GT(box.Bottom - box.Top, m.height() + m.ExternalLeading);
}

} // namespace

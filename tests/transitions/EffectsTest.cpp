// Frames of the effects, rendered for a given progress: ends, distinctness, and what every
// setting changes.

#include "TransitionTestSupport.h"
#include "transitions/Transitions.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <map>
#include <set>

using namespace TransitionTest;

namespace {

// Compares colours through pixel(), so two images of different formats can still be equal. The
// size check comes first because it keeps the loops inside both images.
bool samePixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

// Pixels that are neither the old nor the new picture's.
int mixedPixels(const QImage &frame, const QImage &a, const QImage &b)
{
    int n = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb p = frame.pixel(x, y);
            // The comparison yields 0 or 1, so the sum counts the pixels that match neither
            // picture at the same place. Both pictures must be at least as large as the frame.
            n += p != a.pixel(x, y) && p != b.pixel(x, y);
        }
    return n;
}

// Hashes the raw bytes of the frames at the given moments into one key. A single effect renders
// all of them in the listed order, so anything it keeps between frames is part of the result. Two
// keys are comparable only when made from the same list of moments.
QByteArray fingerprint(const TTransition &settings, std::initializer_list<double> at)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    const std::unique_ptr<TTransitionEffect> effect = CreateEffect(settings);
    for (double t : at) {
        const QImage frame = render(*effect, t);
        hash.addData(
            QByteArrayView(reinterpret_cast<const char *>(frame.constBits()), frame.sizeInBytes()));
    }
    return hash.result();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Every row of the table

class EveryRow : public ::testing::TestWithParam<int>
{
};

// The ends are compared pixel for pixel, so a row that is off by one pixel at progress 0 or 1
// fails. The frame at 0.5 must differ from both pictures.
TEST_P(EveryRow, StartsAtTheOldPictureEndsAtTheNewOneAndMovesBetween)
{
    const int row = GetParam();
    const std::unique_ptr<TTransitionEffect> effect = CreateEffect(rowSettings(row));
    const QImage a = oldPicture(), b = newPicture();
    EXPECT_TRUE(samePixels(render(*effect, 0.0), a)) << "row " << row;
    EXPECT_TRUE(samePixels(render(*effect, 1.0), b)) << "row " << row;
    const QImage mid = render(*effect, 0.5);
    // The default row already shows the new picture halfway, so the checks below cannot hold for
    // it and the test stops here.
    if (row == DefaultTransitionNumber) {
        EXPECT_TRUE(samePixels(mid, b)); // no frame in between
        return;
    }
    EXPECT_FALSE(samePixels(mid, a)) << "row " << row;
    EXPECT_FALSE(samePixels(mid, b)) << "row " << row;
}

// Each call of fingerprint creates its own effect, so a pattern that came out differently for each
// new effect would give two different keys here.
TEST_P(EveryRow, IsDeterministic)
{
    const TTransition settings = rowSettings(GetParam());
    EXPECT_EQ(fingerprint(settings, {0.3, 0.6}), fingerprint(settings, {0.3, 0.6}));
}

// The upper end of Range is exclusive, so the rows run from 0 to TransitionEffectCount - 1.
INSTANTIATE_TEST_SUITE_P(Table, EveryRow, ::testing::Range(0, TransitionEffectCount));

// Two rows count as different when any of the three frames differs; they may look alike at one
// moment.
TEST(Rows, AllRowsLookDifferent)
{
    std::map<QByteArray, int> seen;
    for (int row = 0; row < TransitionEffectCount; ++row) {
        const QByteArray key = fingerprint(rowSettings(row), {0.25, 0.5, 0.75});
        // emplace leaves an existing entry alone, so on a clash the iterator points at the earlier
        // row with the same frames and the message can name it.
        const auto [it, inserted] = seen.emplace(key, row);
        EXPECT_TRUE(inserted) << "row " << row << " looks like row " << it->second;
    }
}

TEST(Rows, FramesOfOneRowMoveForward)
{
    // Over the run, the share of the new picture grows for the masked families.
    for (int row : {1, 12, 22, 43, 54, 56, 71, 133, 151, 153, 163}) {
        const std::unique_ptr<TTransitionEffect> effect = CreateEffect(rowSettings(row));
        const QImage b = newPicture();
        // Starting at -1 lets the first count pass even when it is 0. After that each count is
        // held against the one before, and an equal count is accepted.
        int previous = -1;
        for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            const QImage f = render(*effect, t);
            int shown = 0;
            for (int y = 0; y < f.height(); ++y)
                for (int x = 0; x < f.width(); ++x)
                    shown += f.pixel(x, y) == b.pixel(x, y);
            EXPECT_GE(shown, previous) << "row " << row << " at " << t;
            previous = shown;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Settings that change the frames

struct SettingCase
{
    // Shown in failure messages and turned into the test's name, so it must stay unique after
    // every character other than a letter or digit has become an underscore.
    const char *name;
    int row;
    // A plain function pointer, so the lambdas in the table below cannot capture anything.
    void (*change)(TTransition &);
    // The progress, from 0 to 1, at which the change must be visible.
    double at;
};

class SettingChangesFrames : public ::testing::TestWithParam<SettingCase>
{
};

// Renders the row with and without the change at the same progress and expects different pixels. A
// case only works if the change sets something other than what rowSettings gives; otherwise both
// renders are the same.
TEST_P(SettingChangesFrames, AtSomeMomentOfTheRun)
{
    const SettingCase &c = GetParam();
    TTransition plain = rowSettings(c.row);
    TTransition changed = plain;
    c.change(changed);
    EXPECT_FALSE(samePixels(render(plain, c.at), render(changed, c.at))) << c.name;
    // The ends stay the pictures themselves.
    EXPECT_TRUE(samePixels(render(changed, 0.0), oldPicture())) << c.name;
    EXPECT_TRUE(samePixels(render(changed, 1.0), newPicture())) << c.name;
}

void reverse(TTransition &s)
{
    s.Reversed = true;
}

// Each case pairs a setting with a row whose effect uses it. The moment matters as well: it has to
// be one where the setting shows, since both ends must stay the plain pictures.
INSTANTIATE_TEST_SUITE_P(
    Options,
    SettingChangesFrames,
    ::testing::Values(
        SettingCase {"block reversed", 5, reverse, 0.3},
        SettingCase {"block puzzle", 12, [](TTransition &s) { s.Puzzle = true; }, 0.4},
        SettingCase {"block dual", 2, [](TTransition &s) { s.Dual = true; }, 0.3},
        SettingCase {"block width", 2, [](TTransition &s) { s.BlockWidth = 20; }, 0.3},
        SettingCase {"block height", 2, [](TTransition &s) { s.BlockHeight = 20; }, 0.3},
        SettingCase {"circle reversed", 22, reverse, 0.3},
        SettingCase {"diagonal reversed", 43, reverse, 0.3},
        SettingCase {"drip reversed", 54, reverse, 0.3},
        SettingCase {"fuse reversed", 62, reverse, 0.3},
        SettingCase {"push reversed", 70, reverse, 0.3},
        SettingCase {"radial reversed", 71, reverse, 0.3},
        SettingCase {"slide reversed", 150, reverse, 0.3},
        SettingCase {"wipe reversed", 151, reverse, 0.3},
        SettingCase {"wipe band", 151, [](TTransition &s) { s.BandWidth = 30; }, 0.5},
        SettingCase {"slide out", 150, [](TTransition &s) { s.SlideOut = true; }, 0.3},
        SettingCase {"slide elastic new", 150, [](TTransition &s) { s.ElasticDst = true; }, 0.3},
        SettingCase {"slide elastic old", 150, [](TTransition &s) { s.ElasticSrc = true; }, 0.3},
        SettingCase {"slide out elastic old",
                     150,
                     [](TTransition &s) { s.SlideOut = s.ElasticSrc = true; },
                     0.3},
        SettingCase {"roll unroll", 164, [](TTransition &s) { s.Unroll = true; }, 0.4},
        SettingCase {"roll flat", 164, [](TTransition &s) { s.ThreeD = false; }, 0.4},
        SettingCase {"roll size", 164, [](TTransition &s) { s.BandWidth = 30; }, 0.4},
        SettingCase {"circle smoothing", 22, [](TTransition &s) { s.Smoothing = 10; }, 0.5},
        SettingCase {"radial smoothing", 90, [](TTransition &s) { s.Smoothing = 10; }, 0.5},
        SettingCase {"diagonal smoothing", 43, [](TTransition &s) { s.Smoothing = 10; }, 0.5},
        SettingCase {"interlaced smoothing", 155, [](TTransition &s) { s.Smoothing = 10; }, 0.5}),
    [](const auto &param) {
        // Test names may hold only letters, digits and underscores, so "wipe band" becomes
        // "wipe_band". The cast to unsigned char is needed because isalnum is undefined for
        // negative values.
        std::string n = param.param.name;
        for (char &ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

// Uses the number of mixed pixels at half time as the width of the edge. Level 0 must give exactly
// 0, which then becomes the bound for level 4, whose count in turn is the bound for level 16.
TEST(Smoothing, GivesASoftEdgeThatWidensWithTheLevel)
{
    const QImage a = oldPicture(), b = newPicture();
    for (int row : {22, 43, 71, 153}) {
        int previous = -1;
        for (int level : {0, 4, 16}) {
            TTransition s = rowSettings(row);
            s.Smoothing = static_cast<std::uint8_t>(level);
            const int mixed = mixedPixels(render(s, 0.5), a, b);
            if (level == 0)
                EXPECT_EQ(mixed, 0) << "row " << row; // a hard edge
            else
                EXPECT_GT(mixed, previous) << "row " << row << " level " << level;
            previous = mixed;
        }
    }
}

// Every direction of a directional family gives its own frames; tedNone is the family's default.
struct DirectionalCase
{
    // The table row that stands for its family.
    int row;
    TTEEffectDirection fallback;
};

class Directions : public ::testing::TestWithParam<DirectionalCase>
{
};

// Walks the enumeration from tedRight to tedOut by number, so the directions must stay contiguous
// and tedNone must lie outside that range. Each direction needs a key of its own; then tedNone is
// compared with the family's fallback.
TEST_P(Directions, EachDirectionMovesItsOwnWayAndNoneIsTheDefault)
{
    const DirectionalCase &c = GetParam();
    std::map<QByteArray, int> seen;
    for (int d = tedRight; d <= tedOut; ++d) {
        TTransition s = rowSettings(c.row);
        s.Direction = static_cast<std::uint8_t>(d);
        const auto [it, inserted] = seen.emplace(fingerprint(s, {0.3, 0.6}), d);
        EXPECT_TRUE(inserted) << "row " << c.row << ": direction " << d << " looks like "
                              << it->second;
    }
    // Both copies are made before either direction is set, so they differ in nothing else.
    TTransition none = rowSettings(c.row), fallback = none;
    none.Direction = tedNone;
    fallback.Direction = c.fallback;
    EXPECT_EQ(fingerprint(none, {0.3, 0.6}), fingerprint(fallback, {0.3, 0.6}));
    // A stored value beyond the enumeration is the default too.
    none.Direction = 200;
    EXPECT_EQ(fingerprint(none, {0.3, 0.6}), fingerprint(fallback, {0.3, 0.6}));
}

INSTANTIATE_TEST_SUITE_P(Families,
                         Directions,
                         ::testing::Values(DirectionalCase {54, tedDown},
                                           DirectionalCase {70, tedRight},
                                           DirectionalCase {150, tedRight},
                                           DirectionalCase {151, tedRight},
                                           DirectionalCase {164, tedUp},
                                           DirectionalCase {165, tedDown}));

// The Families cases above give tedRight as the default of these three rows. Reversing it must
// therefore produce exactly the frames of tedLeft, not merely different ones.
TEST(Directions, ReversedTurnsTheDirectionOfPushSlideAndWipe)
{
    for (int row : {70, 150, 151}) {
        TTransition reversed = rowSettings(row), left = reversed;
        reversed.Reversed = true;
        left.Direction = tedLeft;
        EXPECT_EQ(fingerprint(reversed, {0.3}), fingerprint(left, {0.3})) << "row " << row;
    }
}

// ---------------------------------------------------------------------------------------------
// Two passes

TEST(twoPasses, RunThroughTheSolidColourAndShareTheTime)
{
    // Pass2UseSolidColor is left at its default here, and the test relies on that being on; the
    // next test switches it off.
    TTransition s = rowSettings(22);
    s.PassSetting = teTwoPasses;
    s.Pass2SolidColor = 0x00336699; // blue 0x33, green 0x66, red 0x99
    std::unique_ptr<TTransitionEffect> effect = CreateEffect(s);
    ASSERT_TRUE(effect->Pass2Options);
    EXPECT_TRUE(effect->twoPasses());
    // Halfway is where the first pass ends and the second begins, so the whole frame must be the
    // solid colour. Three points from the first corner to (95, 53) stand for it.
    const QImage mid = render(*effect, 0.5);
    for (QPoint p : {QPoint(0, 0), QPoint(48, 27), QPoint(95, 53)})
        EXPECT_EQ(mid.pixel(p), qRgb(0x99, 0x66, 0x33));
    EXPECT_TRUE(samePixels(render(*effect, 1.0), newPicture()));
    // Two passes do not double the run: the total remains 3000 ms, the time a transition with
    // default settings takes.
    EXPECT_EQ(effect->totalMilliseconds(), 3000);

    s.Pass2DistributedTime = false; // the passes still share the time
    EXPECT_EQ(CreateEffect(s)->totalMilliseconds(), 3000);
}

TEST(twoPasses, WithoutSolidColourGoThroughAHalfBlend)
{
    TTransition s = rowSettings(22);
    s.PassSetting = teTwoPasses;
    s.Pass2UseSolidColor = false;
    const QImage mid = render(s, 0.5);
    const QImage a = oldPicture(), b = newPicture();
    const QRgb pa = a.pixel(10, 10), pb = b.pixel(10, 10);
    // The expected mean is cut to an integer, and the tolerance of 1 allows for the blend rounding
    // the other way. Channels of 255 and 0 give 127, so 126 to 128 pass.
    EXPECT_NEAR(qRed(mid.pixel(10, 10)), (qRed(pa) + qRed(pb)) / 2, 1);
    EXPECT_NEAR(qGreen(mid.pixel(10, 10)), (qGreen(pa) + qGreen(pb)) / 2, 1);
}

// The first pass covers progress 0 to 0.5 and the second the rest, so 0.25 must be untouched by
// the setting and 0.75 must not. Running backwards still has to finish on the new picture.
TEST(twoPasses, ReversedSecondPassRunsBackwards)
{
    TTransition s = rowSettings(22);
    s.PassSetting = teTwoPasses;
    TTransition r = s;
    r.Pass2Reversed = true;
    EXPECT_TRUE(samePixels(render(s, 0.25), render(r, 0.25))); // first pass unchanged
    EXPECT_FALSE(samePixels(render(s, 0.75), render(r, 0.75)));
    EXPECT_TRUE(samePixels(render(r, 1.0), newPicture()));
}

// The options are attached because the setting asks for more than one pass, yet twoPasses()
// decides against it for these frames. Code that wants the real number of passes must ask
// twoPasses() and not look at Pass2Options.
TEST(twoPasses, PaletteDependentIsOnePassOnTrueColourFrames)
{
    TTransition s = rowSettings(22);
    s.PassSetting = tePaletteDependent;
    const std::unique_ptr<TTransitionEffect> effect = CreateEffect(s);
    EXPECT_TRUE(effect->Pass2Options);
    EXPECT_FALSE(effect->twoPasses());
}

TEST(Frames, KeepAlphaPicturesPremultiplied)
{
    // The old picture is half transparent and not premultiplied, while the new one has no alpha at
    // all, so the effects must bring two formats together.
    QImage a(32, 16, QImage::Format_ARGB32);
    a.fill(qRgba(255, 0, 0, 128));
    QImage b(32, 16, QImage::Format_RGB32);
    b.fill(Qt::blue);
    for (int row : {0, 22, 70, 150, 164, 165}) {
        const std::unique_ptr<TTransitionEffect> effect = CreateEffect(rowSettings(row, a.size()));
        QImage out;
        effect->RenderFrame(a, b, 0.0, out);
        EXPECT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(out.pixelColor(3, 3).alpha(), 128) << "row " << row;
        effect->RenderFrame(a, b, 1.0, out);
        // qRgb sets alpha to 255, so this also checks that none of the old picture's transparency
        // is left at the end.
        EXPECT_EQ(out.pixel(3, 3), qRgb(0, 0, 255)) << "row " << row;
    }
}

// The waterfall keeps a copy of the new picture between frames: a different picture, or the
// same one changed, is read afresh.
TEST(Waterfall, ReadsANewPictureAfresh)
{
    // Streams along columns keep a copy of the new picture; the other directions read it as
    // it is.
    for (const std::uint8_t direction : {tedNone, tedDownRight, tedDownLeft, tedUpLeft}) {
        TTransition s;
        s.TransitionNumber = 165;
        s.Direction = direction;
        const QSize size(96, 54);
        const std::unique_ptr<TTransitionEffect> effect = CreateEffect(s);
        QImage other = oldPicture(size).mirrored(true, false);
        QImage out, expected;
        // This first frame makes the effect take in a picture that is not the one used below, so a
        // stale copy would show in round 0.
        effect->RenderFrame(oldPicture(size), newPicture(size), 0.6, out);
        for (int round = 0; round < 2; ++round) {
            effect->RenderFrame(oldPicture(size), other, 0.6, out);
            // A new effect has nothing kept from earlier frames, so its frame is the reference for
            // the reused one.
            CreateEffect(s)->RenderFrame(oldPicture(size), other, 0.6, expected);
            EXPECT_TRUE(samePixels(out, expected)) << int(direction) << " " << round;
            // The image object and its size stay the same and one pixel differs, so round 1 fails
            // if the effect recognises a picture by those alone.
            other.setPixel(40, 50, qRgb(1, 2, 3)); // changed in place
        }
    }
}

// Execute and CreateEffect: the working copy, scaling, the random row, the passes, readiness and
// errors.

#include "TransitionTestSupport.h"
#include "transitions/ImageControl.h"
#include "transitions/Transitions.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <vector>

using namespace TransitionTest;

namespace {

// The size of the controls and of the pictures run on them.
const QSize Small(48, 27);

} // namespace

// ---------------------------------------------------------------------------------------------
// Scaling of the sizes

struct ScaleCase
{
    // The sizes are scaled by image divided by design, with the height and the width each having
    // its own factor.
    QSize image, design;
    // Heights come before widths, here and in the expected values, so the order counts when a case
    // is added.
    int blockHeight, blockWidth, bandWidth;
    int wantHeight, wantWidth, wantBand;
};

class Scaling : public ::testing::TestWithParam<ScaleCase>
{
};

// Scales a copy and compares it with the expected sizes. The last check matters because callers
// keep their settings and pass them again: scaling in place would multiply the factors with every
// run.
TEST_P(Scaling, RoundsHalvesToEvenWithAMinimumOfEight)
{
    const ScaleCase &c = GetParam();
    TTransition s;
    s.BlockHeight = static_cast<std::uint16_t>(c.blockHeight);
    s.BlockWidth = static_cast<std::uint16_t>(c.blockWidth);
    s.BandWidth = c.bandWidth;
    const TTransition scaled = scaledTransition(s, c.image, c.design, {});
    EXPECT_EQ(scaled.BlockHeight, c.wantHeight);
    EXPECT_EQ(scaled.BlockWidth, c.wantWidth);
    EXPECT_EQ(scaled.BandWidth, c.wantBand);
    EXPECT_EQ(s.BlockHeight, c.blockHeight); // the settings themselves are untouched
}

// In the first case the height factor is 1024 / 768, so 100 becomes 133, and the width factor is
// 1280 / 1024, so 100 becomes 125. A band of 0 or -40 is raised to 8, as is a block height of 5 at
// factor 1.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    Scaling,
    ::testing::Values(
        ScaleCase {{1280, 1024}, {1024, 768}, 100, 100, 0, 133, 125, 8},
        ScaleCase {{800, 600}, {800, 600}, 5, 100, 20, 8, 100, 20},
        ScaleCase {{640, 480}, {0, 0}, 50, 60, 12, 50, 60, 12}, // 0 x 0: factors 1
        ScaleCase {
            {300, 300}, {200, 200}, 15, 13, 11, 22, 20, 16}, // 22.5 -> 22, 19.5 -> 20, 16.5 -> 16
        ScaleCase {
            {100, 100}, {200, 200}, 17, 19, 21, 8, 10, 10}, // 8.5 -> 8, 9.5 -> 10, 10.5 -> 10
        ScaleCase {{1024, 768}, {1024, 768}, 100, 100, -40, 100, 100, 8}));

// ---------------------------------------------------------------------------------------------
// The row

TEST(RandomRow, APoolOfOnlySevenAlwaysGivesRowSeven)
{
    TTransition s;
    s.TransitionNumber = RandomTransition;
    const std::vector<std::uint8_t> pool {7};
    // The row is drawn anew in each call, so one pass would prove little; with a single entry in
    // the pool all 50 draws must give 7.
    for (int i = 0; i < 50; ++i) {
        const TTransition c = scaledTransition(s, Small, QSize(), pool);
        ASSERT_EQ(c.TransitionNumber, 7);
        const std::unique_ptr<TTransitionEffect> e = CreateEffect(c);
        // The drawn number must also lead to the right effect: row 7 is a block transition with
        // style 2 and substyle 4.
        const auto *block = dynamic_cast<TBlockTransition *>(e.get());
        ASSERT_TRUE(block);
        EXPECT_EQ(block->Style, 2);
        EXPECT_EQ(block->SubStyle, 4);
    }
}

// Collects the drawn rows in a set, which must equal the pool: a missing entry fails and so does a
// row from outside it. If the three are equally likely, the odds of 300 draws missing a given one
// are (2/3)^300, less than 1 in 10^52.
TEST(RandomRow, DrawsEveryEntryOfThePool)
{
    TTransition s;
    s.TransitionNumber = RandomTransition;
    const std::vector<std::uint8_t> pool {3, 30, 90};
    std::set<int> seen;
    for (int i = 0; i < 300; ++i)
        seen.insert(scaledTransition(s, Small, QSize(), pool).TransitionNumber);
    EXPECT_EQ(seen, (std::set<int> {3, 30, 90}));
}

// Covers the ways to end up without a row: an empty pool, a pool entry beyond the table, and a
// fixed number beyond it. None of them is an error; each gives the default row.
TEST(RandomRow, NumbersThatNameNoRowFallBackToTheDefault)
{
    TTransition s;
    s.TransitionNumber = RandomTransition;
    EXPECT_EQ(scaledTransition(s, Small, QSize(), {}).TransitionNumber, DefaultTransitionNumber);
    const std::vector<std::uint8_t> bad {200};
    EXPECT_EQ(scaledTransition(s, Small, QSize(), bad).TransitionNumber, DefaultTransitionNumber);
    // The rows run from 0 to 165, so 166 is the first number past the end.
    for (int n : {166, 200, 254}) {
        s.TransitionNumber = static_cast<std::uint8_t>(n);
        EXPECT_EQ(scaledTransition(s, Small, QSize(), {}).TransitionNumber,
                  DefaultTransitionNumber);
        // Here the number goes to CreateEffect directly, without scaledTransition having replaced
        // it, so CreateEffect needs its own fallback.
        EXPECT_TRUE(dynamic_cast<TFlickerFreeTransition *>(CreateEffect(s).get()));
    }
}

// ---------------------------------------------------------------------------------------------
// CreateEffect

TEST(CreateEffect, MakesTheClassOfEveryRowWithItsStyle)
{
    for (int row = 0; row < TransitionEffectCount; ++row) {
        TTransition s;
        s.TransitionNumber = static_cast<std::uint8_t>(row);
        const std::unique_ptr<TTransitionEffect> e = CreateEffect(s);
        const TTransitionEffectRow &r = transitionEffectTable(row);
        // Stays false for a type that has no case below, so a type added to the table fails here
        // until the switch knows it.
        bool right = false;
        switch (r.Type) {
        case ttBlend:
            right = dynamic_cast<TBlendTransition *>(e.get());
            break;
        case ttBlock: {
            auto *b = dynamic_cast<TBlockTransition *>(e.get());
            // The null test comes first, so an effect of the wrong class makes the check false and
            // its fields are not read.
            right = b && b->Style == r.Style && b->SubStyle == r.SubStyle;
            break;
        }
        case ttCircle: {
            auto *c = dynamic_cast<TCircleTransition *>(e.get());
            right = c && c->Style == r.Style && c->SubStyle == r.SubStyle;
            break;
        }
        case ttDiagonal: {
            auto *c = dynamic_cast<TDiagonalTransition *>(e.get());
            right = c && c->Style == r.Style && c->SubStyle == r.SubStyle;
            break;
        }
        case ttDrip:
            right = dynamic_cast<TDripTransition *>(e.get());
            break;
        case ttFlickerFree:
            right = dynamic_cast<TFlickerFreeTransition *>(e.get());
            break;
        case ttFuse: {
            auto *c = dynamic_cast<TFuseTransition *>(e.get());
            right = c && c->Style == r.Style;
            break;
        }
        case ttPush:
            right = dynamic_cast<TPushTransition *>(e.get());
            break;
        case ttRadial: {
            auto *c = dynamic_cast<TRadialTransition *>(e.get());
            right = c && c->Style == r.Style && c->SubStyle == r.SubStyle;
            break;
        }
        case ttSlide:
            right = dynamic_cast<TSlideTransition *>(e.get());
            break;
        case ttWipe:
            right = dynamic_cast<TWipeTransition *>(e.get());
            break;
        case ttInterlaced: {
            auto *c = dynamic_cast<TInterlacedTransition *>(e.get());
            right = c && c->Style == r.Style && c->SubStyle == r.SubStyle;
            break;
        }
        case ttRoll:
            right = dynamic_cast<TRollTransition *>(e.get());
            break;
        case ttWaterfall:
            right = dynamic_cast<TWaterfallTransition *>(e.get());
            break;
        }
        EXPECT_TRUE(right) << "row " << row;
        // Flicker-free counts as supporting a second pass here, although
        // DripAndFlickerFreeRunInOnePass expects it to run only one. supportsPass2() alone
        // therefore does not tell whether two passes will run.
        EXPECT_EQ(e->supportsPass2(), r.Type != ttDrip) << "row " << row;
    }
}

// Fills one settings object with values that can be told apart and changes only the row number
// between the effects. Each class must pick out the settings it uses.
TEST(CreateEffect, SetsTheSettingsEachClassTakes)
{
    TTransition s;
    s.Milliseconds = 1234;
    s.BlockHeight = 11;
    s.BlockWidth = 13;
    s.Puzzle = s.Reversed = s.Dual = s.ElasticSrc = s.ElasticDst = s.SlideOut = s.Unroll = true;
    s.ThreeD = false;
    s.Direction = tedUpLeft;
    s.BandWidth = 17;
    s.Smoothing = 9;

    s.TransitionNumber = 3;
    auto block = CreateEffect(s);
    auto *b = dynamic_cast<TBlockTransition *>(block.get());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->BlockHeight, 11);
    EXPECT_EQ(b->BlockWidth, 13);
    EXPECT_TRUE(b->Puzzle && b->Reversed && b->Dual);
    EXPECT_EQ(block->Milliseconds, 1234);

    s.TransitionNumber = 150;
    auto slide = CreateEffect(s);
    auto *sl = dynamic_cast<TSlideTransition *>(slide.get());
    ASSERT_TRUE(sl);
    EXPECT_TRUE(sl->Reversed && sl->ElasticSrc && sl->ElasticDst && sl->SlideOut);
    EXPECT_EQ(sl->Direction, tedUpLeft);

    s.TransitionNumber = 151;
    auto wipe = CreateEffect(s);
    EXPECT_EQ(dynamic_cast<TWipeTransition *>(wipe.get())->BandWidth, 17);

    s.TransitionNumber = 164;
    auto roll = CreateEffect(s);
    auto *r = dynamic_cast<TRollTransition *>(roll.get());
    ASSERT_TRUE(r);
    // The roll has no band of its own: BandWidth arrives as its Size and ThreeD as Use3D.
    EXPECT_EQ(r->Size, 17);
    EXPECT_FALSE(r->Use3D);
    EXPECT_TRUE(r->Unroll);
    EXPECT_EQ(r->Direction, tedUpLeft);

    for (int row : {22, 43, 71, 153}) {
        s.TransitionNumber = static_cast<std::uint8_t>(row);
        auto e = CreateEffect(s);
        // Each of the four classes has its own SmoothingLevel, so each is tried in turn. If none
        // matches, the level stays -1 and the check fails.
        int level = -1;
        if (auto *c = dynamic_cast<TCircleTransition *>(e.get()))
            level = c->SmoothingLevel;
        if (auto *c = dynamic_cast<TDiagonalTransition *>(e.get()))
            level = c->SmoothingLevel;
        if (auto *c = dynamic_cast<TRadialTransition *>(e.get()))
            level = c->SmoothingLevel;
        if (auto *c = dynamic_cast<TInterlacedTransition *>(e.get()))
            level = c->SmoothingLevel;
        EXPECT_EQ(level, 9) << "row " << row;
    }
}

// With the default PassSetting there are no options, so Pass2Options must be tested before it is
// used. Both other settings attach them, and the values set here must come through unchanged.
TEST(CreateEffect, AttachesSecondPassOptionsOnlyForMoreThanOnePass)
{
    TTransition s;
    s.TransitionNumber = 0;
    EXPECT_FALSE(CreateEffect(s)->Pass2Options);
    s.PassSetting = teTwoPasses;
    s.Pass2DistributedTime = false;
    s.Pass2Reversed = true;
    s.Pass2SolidColor = 0x123456;
    s.Pass2UseSolidColor = false;
    auto e = CreateEffect(s);
    ASSERT_TRUE(e->Pass2Options);
    EXPECT_EQ(e->PassSetting, teTwoPasses);
    EXPECT_FALSE(e->Pass2Options->DistributedTime);
    EXPECT_TRUE(e->Pass2Options->Reversed);
    EXPECT_EQ(e->Pass2Options->SolidColor, 0x123456u);
    EXPECT_FALSE(e->Pass2Options->UseSolidColor);
    s.PassSetting = tePaletteDependent;
    EXPECT_TRUE(CreateEffect(s)->Pass2Options);
}

// ---------------------------------------------------------------------------------------------
// Execute

struct ExecuteFixture : ::testing::Test, ManualClockFixture
{
    // Declared before the constructor body runs, which draws the old picture into it; Execute
    // needs a picture to start from.
    OffscreenImageControl image {Small};
    TTransition settings;

    ExecuteFixture() { image.drawPicture(oldPicture(Small), QPoint()); }

    // Runs Execute with the current settings and returns how many milliseconds the manual clock
    // moved. The time is therefore exact and the tests can compare it with ==. An exception from
    // Execute passes through and no time is returned.
    std::int64_t execute(const TAbortQuery &abort = {})
    {
        const std::int64_t start = clock.now();
        driven([&] { Execute(settings, newPicture(Small), image, QSize(), {}, abort); });
        return clock.now() - start;
    }
};

TEST_F(ExecuteFixture, RunsTheEffectOnTheControlAndEndsOnTheNewPicture)
{
    settings.TransitionNumber = 22;
    settings.Milliseconds = 800;
    int asked = 0;
    EXPECT_EQ(execute([&](bool &) { ++asked; }), 800);
    EXPECT_EQ(image.picture(), newPicture(Small));
    EXPECT_EQ(image.shown(), newPicture(Small));
    EXPECT_EQ(image.framesPresented(), 800 / TTransitionEffect::FrameInterval);
    // The abort query is asked once more than frames are presented, so a query must not be used to
    // count frames.
    EXPECT_EQ(asked, image.framesPresented() + 1);
    EXPECT_EQ(image.transitionsStarted(), 1);
    EXPECT_EQ(image.transitionsEnded(), 1);
}

TEST_F(ExecuteFixture, DripAndFlickerFreeRunInOnePass)
{
    settings.PassSetting = teTwoPasses;
    settings.Pass2DistributedTime = false;
    settings.Milliseconds = 400;
    // Reads the settings when called, not when defined, so each use below sees the row number set
    // just before it.
    const auto twoPasses = [&] { return prepareEffect(settings, Small, QSize(), {})->twoPasses(); };
    settings.TransitionNumber = 54;
    EXPECT_FALSE(twoPasses());
    // Drip keeps its full time although it drops the second pass, whereas flicker-free takes no
    // time at all.
    EXPECT_EQ(execute(), 400);
    settings.TransitionNumber = 55;
    EXPECT_FALSE(twoPasses());
    EXPECT_EQ(execute(), 0);
    EXPECT_EQ(image.shown(), newPicture(Small));
    settings.TransitionNumber = 56; // others do run two passes, within the same time
    EXPECT_TRUE(twoPasses());
    EXPECT_EQ(execute(), 400);
}

// A control without a picture gives the effect nothing to start from. Execute then skips the
// animation, but still shows the new picture and still reports the end of the transition.
TEST_F(ExecuteFixture, APrepareThatIsNotReadyDrawsTheNewPictureWithoutAnimation)
{
    OffscreenImageControl blank(Small); // shows nothing yet
    settings.TransitionNumber = 0;
    driven([&] { Execute(settings, newPicture(Small), blank, QSize(), {}, {}); });
    EXPECT_EQ(blank.framesPresented(), 0);
    EXPECT_EQ(blank.shown(), newPicture(Small));
    EXPECT_EQ(blank.transitionsEnded(), 1);
}

// The exception is thrown from the abort query, in the middle of the run. It must reach the
// caller, yet the start and end of the transition stay paired and the control is left on the new
// picture.
TEST_F(ExecuteFixture, AnErrorInRunStillReleasesAndShowsTheNewPicture)
{
    settings.TransitionNumber = 70;
    EXPECT_THROW(execute([](bool &) { throw std::runtime_error("boom"); }), std::runtime_error);
    EXPECT_EQ(image.transitionsStarted(), 1);
    EXPECT_EQ(image.transitionsEnded(), 1);
    EXPECT_EQ(image.shown(), newPicture(Small));
}

// The first query already asks to stop, so the clock does not move and no frame is presented.
// Aborting ends the animation, not the change of picture.
TEST_F(ExecuteFixture, AbortEndsAtOnce)
{
    settings.TransitionNumber = 133;
    EXPECT_EQ(execute([](bool &abort) { abort = true; }), 0);
    EXPECT_EQ(image.framesPresented(), 0);
    EXPECT_EQ(image.shown(), newPicture(Small));
}

TEST_F(ExecuteFixture, AThreeSecondRandomTransitionFromThePool)
{
    settings.TransitionNumber = RandomTransition;
    const std::vector<std::uint8_t> pool {7};
    std::vector<QImage> frames;
    // copy() makes a deep copy, so the stored frames do not change when the control draws the next
    // one.
    image.onFrame = [&](const QImage &f) { frames.push_back(f.copy()); };
    const std::int64_t start = clock.now();
    driven([&] { Execute(settings, newPicture(Small), image, QSize(1024, 768), pool, {}); });
    // Milliseconds is not set in this test, so 3000 is the default duration.
    EXPECT_EQ(clock.now() - start, 3000);
    // One frame more than the intervals that fit into 3000 ms; the first one still shows the old
    // picture unchanged.
    ASSERT_EQ(frames.size(), 3000u / TTransitionEffect::FrameInterval + 1);
    EXPECT_EQ(frames.front(), oldPicture(Small));
    // The middle frame must differ from both pictures, which shows that the row from the pool was
    // really animated and not just replaced by the end picture.
    EXPECT_NE(frames[frames.size() / 2], oldPicture(Small));
    EXPECT_NE(frames[frames.size() / 2], newPicture(Small));
    EXPECT_EQ(image.shown(), newPicture(Small));
}

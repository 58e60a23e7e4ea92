// Runs of every family on the manual clock: timing, first and last frame, abort.

#include "TransitionTestSupport.h"
#include "transitions/ImageControl.h"
#include "transitions/Transitions.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace TransitionTest;

namespace {

// Plays transitions from the old to the new picture on an offscreen control and checks how long
// they take, which frames appear and what is left on screen. The parameterised tests share a
// fixture that logs frames with their times; the plain tests at the end build their own clock and
// control. The order is the same throughout: draw the old picture, Prepare, draw the new one, then
// Run inside driven(), because only driven() moves the manual clock.
const QSize Small(48, 27);

// One row of every type.
const int oneRowPerType[] = {0, 12, 25, 44, 54, 60, 70, 75, 150, 151, 153, 164, 165};

// The clock is a base class, so it is installed before the control is built and removed only after
// the control is gone.
struct RunFixture : ::testing::TestWithParam<int>, ManualClockFixture
{
    OffscreenImageControl image {Small};
    std::vector<QImage> frames;
    // Runs parallel to frames: times[i] is the manual clock's reading when frames[i] arrived.
    std::vector<std::int64_t> times;

    RunFixture()
    {
        image.drawPicture(oldPicture(Small), QPoint());
        image.onFrame = [this](const QImage &f) {
            // The deep copy keeps each logged frame independent of whatever happens to the image
            // passed in.
            frames.push_back(f.copy());
            times.push_back(clock.now());
        };
    }

    // Prepares the effect on the control, draws the new picture and runs.
    std::int64_t run(TTransitionEffect &effect)
    {
        // Prepare has to come while the control still holds the old picture, which the first frame
        // must show. A non-fatal check is used because gtest's ASSERT macros cannot return from a
        // function with a result.
        EXPECT_TRUE(effect.Prepare(image, QRect(QPoint(), Small)));
        image.drawPicture(newPicture(Small), QPoint());
        const std::int64_t start = clock.now();
        driven([&] { effect.Run(); });
        effect.Release();
        return clock.now() - start;
    }
};

} // namespace

TEST_P(RunFixture, TakesMillisecondsShowsTheOldPictureFirstAndEndsOnTheNewOne)
{
    const std::unique_ptr<TTransitionEffect> effect = CreateEffect(rowSettings(GetParam(), Small));
    // The expected duration and frame count below are worked out from 3000 ms, so another default
    // ends the test here.
    ASSERT_EQ(effect->Milliseconds, 3000);
    const std::int64_t took = run(*effect);
    EXPECT_GE(took, 3000);
    EXPECT_LE(took, 3000 + TTransitionEffect::FrameInterval);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), oldPicture(Small));
    // The count includes the frame at time zero. With an interval of 16, say, 3000 / 16 + 1 gives
    // 188 frames, the last at 2992 ms.
    EXPECT_EQ(image.shown(), newPicture(Small));
    // One frame per interval, on the grid from the start.
    EXPECT_EQ(int(frames.size()), 3000 / TTransitionEffect::FrameInterval + 1);
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_EQ(times[i] - times[i - 1], TTransitionEffect::FrameInterval);
    EXPECT_EQ(image.transitionsStarted(), 1);
    EXPECT_EQ(image.transitionsEnded(), 1);
}

TEST_P(RunFixture, AnAbortAtOnceShowsTheNewPictureWithoutFrames)
{
    const std::unique_ptr<TTransitionEffect> effect = CreateEffect(rowSettings(GetParam(), Small));
    int asked = 0;
    effect->OnAbortQuery = [&](bool &abort) {
        ++asked;
        abort = true;
    };
    // The question comes before the first frame, so no time passes and nothing is logged, yet the
    // control ends on the new picture.
    EXPECT_EQ(run(*effect), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(image.shown(), newPicture(Small));
}

TEST_P(RunFixture, AnAbortLaterStopsBeforeTheNextFrame)
{
    const std::unique_ptr<TTransitionEffect> effect = CreateEffect(rowSettings(GetParam(), Small));
    int asked = 0;
    effect->OnAbortQuery = [&](bool &abort) {
        // Left as it is until the fifth question, as the player's handler does.
        if (++asked == 5)
            abort = true;
    };
    // Questions one to four each let a frame through, at 0, 1, 2 and 3 intervals; the fifth comes
    // at 4 intervals and stops the run before a fifth frame.
    EXPECT_EQ(run(*effect), 4 * TTransitionEffect::FrameInterval);
    EXPECT_EQ(frames.size(), 4u);
    EXPECT_EQ(image.shown(), newPicture(Small));
}

TEST_P(RunFixture, AnErrorBetweenFramesEndsTheRunOnTheNewPictureAndPropagates)
{
    const std::unique_ptr<TTransitionEffect> effect = CreateEffect(rowSettings(GetParam(), Small));
    int asked = 0;
    effect->OnAbortQuery = [&](bool &) {
        if (++asked == 3)
            throw std::runtime_error("query failed");
    };
    EXPECT_TRUE(effect->Prepare(image, QRect(QPoint(), Small)));
    image.drawPicture(newPicture(Small), QPoint());
    // The steps of run() are spelled out so that EXPECT_THROW wraps only Run. The guard in
    // driven() stops the timer as the exception passes.
    EXPECT_THROW(driven([&] { effect->Run(); }), std::runtime_error);
    EXPECT_EQ(image.shown(), newPicture(Small));
}

// Row 55 is left out because it presents no frames and would fail the frame counts; it has its own
// test below.
INSTANTIATE_TEST_SUITE_P(Families, RunFixture, ::testing::ValuesIn(oneRowPerType));

TEST(Run, FlickerFreeShowsTheNewPictureAtOnce)
{
    ManualClockFixture fixture;
    OffscreenImageControl image(Small);
    image.drawPicture(oldPicture(Small), QPoint());
    const std::unique_ptr<TTransitionEffect> effect = CreateEffect(rowSettings(55, Small));
    ASSERT_TRUE(dynamic_cast<TFlickerFreeTransition *>(effect.get()));
    ASSERT_TRUE(effect->Prepare(image, QRect(QPoint(), Small)));
    image.drawPicture(newPicture(Small), QPoint());
    const std::int64_t start = fixture.clock.now();
    fixture.driven([&] { effect->Run(); });
    EXPECT_EQ(fixture.clock.now(), start);
    EXPECT_EQ(image.framesPresented(), 0);
    EXPECT_EQ(image.shown(), newPicture(Small));
}

TEST(Run, TwoPassesRunWithinTheMillisecondsTogether)
{
    // With or without DistributedTime, the intermediate picture shows half-way.
    for (const bool distributed : {true, false}) {
        SCOPED_TRACE(distributed);
        ManualClockFixture fixture;
        OffscreenImageControl image(Small);
        image.drawPicture(oldPicture(Small), QPoint());
        TTransition s = rowSettings(22, Small);
        s.Milliseconds = 500;
        s.PassSetting = teTwoPasses;
        s.Pass2DistributedTime = distributed;
        s.Pass2SolidColor = 0x00336699;
        const std::unique_ptr<TTransitionEffect> effect = CreateEffect(s);
        ASSERT_TRUE(effect->Prepare(image, QRect(QPoint(), Small)));
        image.drawPicture(newPicture(Small), QPoint());
        const std::int64_t start = fixture.clock.now();
        fixture.driven([&] { effect->Run(); });
        // Both passes share the 500 ms rather than taking 500 each.
        EXPECT_EQ(fixture.clock.now() - start, 500);
        QImage mid;
        effect->RenderFrame(oldPicture(Small), newPicture(Small), 0.5, mid);
        // The colour is stored with red in the lowest byte, so 0x00336699 reads as red 0x99, green
        // 0x66, blue 0x33.
        EXPECT_EQ(mid.pixel(0, 0), qRgb(0x99, 0x66, 0x33));
    }
}

TEST(Run, NotPreparedDoesNothing)
{
    ManualClockFixture fixture;
    OffscreenImageControl image(Small); // holds no picture yet
    const std::unique_ptr<TTransitionEffect> effect = CreateEffect(rowSettings(0, Small));
    EXPECT_FALSE(effect->Prepare(image, QRect(QPoint(), Small)));
    OffscreenImageControl other(Small);
    other.drawPicture(oldPicture(Small), QPoint());
    // This control does hold a picture, so the empty rectangle alone causes the refusal.
    EXPECT_FALSE(effect->Prepare(other, QRect()));
    fixture.driven([&] { effect->Run(); });
    EXPECT_EQ(other.framesPresented(), 0);
    effect->Release();
    // A refused Prepare still leaves each control with exactly one counted end once Release has
    // run.
    EXPECT_EQ(image.transitionsEnded(), 1);
    EXPECT_EQ(other.transitionsEnded(), 1);
}

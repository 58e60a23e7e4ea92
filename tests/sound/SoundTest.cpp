/*
 * Drives sound channels and the sound module against a manual clock and a recording output device,
 * so that volumes and times can be compared with exact numbers. A test starts playback or a fade,
 * moves the clock forward, and then reads the recorded samples, the channel's state or the logged
 * end reports. Fades and end watches run in workers that sleep on the same clock, so their steps
 * fall due as the test advances it. The module tests at the end work on the global channels and
 * the initialised flag, where a library has to be loaded before the output can be started.
 */
#include "SoundTestSupport.h"

#include "base/Prompt.h"

#include <QCoreApplication>
#include <QFile>

#include <stdexcept>

using namespace SoundTest;

namespace {

using Changes = std::vector<std::pair<std::int64_t, int>>;

// Adds a looping channel and a log of end reports to the common sound fixture. The log is shared
// by the sounds a test watches, so a test that watches several in turn has to clear it or expect
// it to stay empty.
struct ChannelFixture : SoundFixture
{
    // A channel on a looping file, so that only fades and stops end what it plays.
    std::unique_ptr<TSound> loopingChannel(int startVolume)
    {
        // The file lasts only 250 ms, so without the loop the longer fades would outlive the
        // sound. If Play fails, the test is marked as failed but the channel is still returned.
        auto sound = std::make_unique<TSound>(constantFile("loop.wav", 250), 0);
        sound->SetLoop(true);
        EXPECT_TRUE(sound->Play(static_cast<std::uint16_t>(startVolume), false, 0));
        return sound;
    }
    // Counts the end reports of 'sound' and when they came.
    void watchEnd(TSound &sound)
    {
        // The handler holds a pointer to the fixture and replaces an earlier OnEnd, so the sound
        // must not report once the fixture is gone.
        sound.OnEnd = [this](TSound *) { ends.push_back(clock.now()); };
    }
    // Absolute clock times in ms. The fixture's clock starts at 5000, so a report 600 ms into a
    // test is stored as 5600.
    std::vector<std::int64_t> ends;
};

// The volume steps a fade makes, as (ms after its start, volume).
Changes steps(std::initializer_list<std::pair<std::int64_t, int>> list)
{
    return Changes(list);
}

// Builds 'count' equal steps and one last step that lands on the target. For example (12, 8, 24,
// 200, 200) gives 12 at 0 ms, 20 at 200 ms and so on to 196 at 4600 ms, then 200 at 4800 ms, where
// a full step would have overshot to 204.
Changes arithmetic(int first, int delta, int count, int interval, int target)
{
    Changes out;
    for (int k = 0; k < count; ++k)
        out.emplace_back(k * interval, first + k * delta);
    out.emplace_back(count * interval, target);
    return out;
}

} // namespace

// The fade plan: integer steps, the interval, the rounded delta, the first step at once. The
// plan's step count is T div d (at most d); as the volume is read back and the last step is
// clamped to the target, a delta rounded down takes one step more: 3000 ms from 255 to 0 plans
// 11 steps of -23 (272 ms apart) and reaches 2 after them, so a 12th step sets 0 at 2992 ms.
TEST_F(ChannelFixture, FadesStepAsPlanned)
{
    struct Row
    {
        const char *what;
        int time;
        int start;
        int target;
        int stepCount; // the plan, seen while the fade runs (rows with more than one change)
        // The time divided by the number of steps, rounded down: 3000 div 11 = 272.
        int interval;
        // Starts with the volume heard in the fade's first frame, so a fade to the same volume
        // still has one entry.
        Changes expected;
    };
    // The sign of the step count gives the direction. When T div d is 0, as with 100 div 196,
    // there is no room for steps and the target is set directly. For 5000 ms over 196 the plan is
    // 5000 div 196 = 25 steps, 200 ms apart, and 196 / 25 = 7.84 rounds to 8.
    const Row rows[] = {
        {"5000 ms 4 to 200", 5000, 4, 200, 25, 200, arithmetic(12, 8, 24, 200, 200)},
        {"3000 ms 255 to 0", 3000, 255, 0, -11, 272, arithmetic(232, -23, 11, 272, 0)},
        {"4 to 5 at once", 5000, 4, 5, 1, 5000, steps({{0, 5}})},
        {"100 ms over 196 at once", 100, 4, 200, 0, 0, steps({{0, 200}})},
        {"3 over 5000 ms", 5000, 100, 103, 3, 1666, steps({{0, 101}, {1666, 102}, {3332, 103}})},
        {"40 s over 1", 40000, 100, 101, 1, 40000, steps({{0, 101}})},
        {"40 s over 2", 40000, 100, 98, -2, 20000, steps({{0, 99}, {20000, 98}})},
        {"no time", 0, 10, 90, 0, 0, steps({{0, 90}})},
        {"negative time", -5, 90, 10, 0, 0, steps({{0, 10}})},
        {"to the same volume", 2000, 77, 77, 0, 0, steps({{0, 77}})},
        {"2.5 per step rounds to 2", 10, 10, 15, 2, 5, steps({{0, 12}, {5, 14}, {10, 15}})},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto sound = loopingChannel(row.start);
        clock.advance(10);
        // The number of frames rendered so far is also the index of the next one, so the
        // comparison begins with the first frame the fade can affect.
        const std::int64_t from = device->frames();
        const std::int64_t started = elapsed();
        // FadeUp also serves the falling rows: the direction follows from the current volume and
        // the target, not from the method's name.
        sound->FadeUp(row.time, static_cast<std::uint16_t>(row.target));
        clock.advance(0); // the first step is taken at once; then the fade sleeps or has ended
        if (row.expected.size() > 1) {
            ASSERT_NE(sound->FadeThread, nullptr);
            EXPECT_EQ(sound->FadeThread->StepCount, row.stepCount);
            EXPECT_EQ(sound->FadeThread->Interval, row.interval);
        }
        // The extra half second would reveal a volume change made after the target was reached. A
        // negative time counts as 0 here.
        clock.advance(std::max(row.time, 0) + 500);
        EXPECT_EQ(sound->FadeThread, nullptr);
        Changes seen = volumeChanges(*device, from);
        // Recorded times count from the start of the output; subtracting the start makes them
        // relative to the fade.
        for (auto &[t, v] : seen)
            t -= started;
        EXPECT_EQ(seen, row.expected);
        EXPECT_EQ(sound->GetVolume(), row.target);
        sound->Stop();
    }
}

TEST_F(ChannelFixture, RoundingOfTheStepDeltaIsHalfToEven)
{
    // d = 6 over 4 steps: 1.5 rounds to 2; d = 10 over 4 steps: 2.5 rounds to 2 (not 3).
    struct Row
    {
        int time;
        int start;
        int target;
        Changes expected;
    };
    // In the first row rounding up saves a step: 24 div 6 plans 4 steps, but 2 per step covers 6
    // in three. In the others rounding down costs one: 40 div 10 plans 4 steps, which cover 8, and
    // a fifth at 40 ms makes up the rest.
    const Row rows[] = {
        {24, 100, 106, steps({{0, 102}, {6, 104}, {12, 106}})},
        {40, 100, 110, steps({{0, 102}, {10, 104}, {20, 106}, {30, 108}, {40, 110}})},
        {40, 110, 100, steps({{0, 108}, {10, 106}, {20, 104}, {30, 102}, {40, 100}})},
    };
    for (const Row &row : rows) {
        auto sound = loopingChannel(row.start);
        clock.advance(10);
        const std::int64_t from = device->frames();
        const std::int64_t started = elapsed();
        sound->FadeDown(row.time, static_cast<std::uint16_t>(row.target));
        clock.advance(100);
        Changes seen = volumeChanges(*device, from);
        for (auto &[t, v] : seen)
            t -= started;
        EXPECT_EQ(seen, row.expected) << row.start << " to " << row.target;
        sound->Stop();
    }
}

TEST_F(ChannelFixture, FadeToSilenceSwitchesLoopingOffAndReportsTheEndThere)
{
    auto sound = loopingChannel(255);
    watchEnd(*sound);
    clock.advance(100);
    const std::int64_t started = clock.now();
    sound->FadeDown(3000, 0);
    // One millisecond before the twelfth step, which sets 0 at 11 * 272 = 2992 ms. Up to then the
    // channel must still loop and report nothing.
    clock.advance(2991);
    EXPECT_TRUE(ends.empty());
    EXPECT_TRUE(sound->Looping);
    clock.advance(1);
    EXPECT_EQ(ends, std::vector<std::int64_t> {started + 2992});
    EXPECT_FALSE(sound->Looping);
    // The end watch reports the played-out sound too; the owner stops the channel then.
    sound->Stop();
    clock.advance(1000);
    EXPECT_EQ(ends.size(), 1u);
}

// With no distance to cover there are no steps, yet the caller waiting for the fade-out still has
// to get its report, without any time passing.
TEST_F(ChannelFixture, FadeToTheVolumeZeroItAlreadyHasReportsTheEnd)
{
    auto sound = loopingChannel(0);
    watchEnd(*sound);
    sound->FadeDown(1000, 0);
    clock.advance(0);
    EXPECT_EQ(ends, std::vector<std::int64_t> {clock.now()});
}

TEST_F(ChannelFixture, ASecondFadeCancelsTheFirstWithoutAReport)
{
    auto sound = loopingChannel(255);
    watchEnd(*sound);
    sound->FadeDown(1000, 0);
    // The first fade has 3 steps of 85, 333 ms apart: 170 at once, 85 at 333 ms, and 0 due at 666
    // ms. Cancelled at 500 ms, it must neither reach 0 nor report the end while the second fade
    // runs.
    clock.advance(500);
    EXPECT_LT(sound->GetVolume(), 255);
    sound->FadeUp(1000, 200);
    clock.advance(2000);
    EXPECT_TRUE(ends.empty());
    EXPECT_EQ(sound->GetVolume(), 200);
    EXPECT_TRUE(sound->Looping);
}

TEST_F(ChannelFixture, SetVolumeIsIgnoredWhileAFadeRuns)
{
    auto sound = loopingChannel(10);
    sound->FadeUp(2000, 210);
    clock.advance(1000);
    sound->SetVolume(30);
    // The fade moves by 1 every 10 ms and is near 111 by now, so a reading of 30 could only come
    // from the ignored call.
    EXPECT_NE(sound->GetVolume(), 30);
    clock.advance(1500);
    EXPECT_EQ(sound->GetVolume(), 210);
    sound->SetVolume(30);
    EXPECT_EQ(sound->GetVolume(), 30);
}

TEST_F(ChannelFixture, StopFadeLeavesTheVolumeWhereItWasAndReportsNothing)
{
    auto sound = loopingChannel(0);
    watchEnd(*sound);
    sound->FadeUp(65025, 255); // 255 steps of 1, 255 ms apart
    // Steps fell due at 0, 255 and 510 ms, which makes the volume 3.
    clock.advance(600);
    sound->StopFade(); // the worker sleeps until 765
    // The clock has not moved since the call, so StopFade has to end the sleeping worker itself
    // instead of waiting for its next step.
    EXPECT_EQ(sound->FadeThread, nullptr);
    EXPECT_EQ(sound->GetVolume(), 3);
    clock.advance(1000);
    EXPECT_EQ(sound->GetVolume(), 3);
    EXPECT_TRUE(ends.empty());
}

TEST_F(ChannelFixture, PlayPausedIsSilentAtTheStartPositionUntilResumed)
{
    TSound sound(constantFile("a.wav", 3000), 1);
    ASSERT_TRUE(sound.Play(255, true, 1000));
    clock.advance(500);
    // No audible frame has been recorded since the output began, although the channel is already
    // positioned at 1000 ms.
    EXPECT_EQ(device->findFrame(0, true), -1);
    EXPECT_EQ(sound.Position(), 1000);
    const std::int64_t resumed = device->frames();
    sound.Resume();
    clock.advance(200);
    // The first audible frame is exactly the one rendered next after Resume, so neither a gap nor
    // an early sample is allowed.
    EXPECT_EQ(device->findFrame(0, true), resumed);
    EXPECT_EQ(sound.Position(), 1200);
}

TEST_F(ChannelFixture, PlayWhilePlayingRestartsAtTheNewPositionAndVolume)
{
    TSound sound(constantFile("a.wav", 3000), 0);
    watchEnd(sound);
    ASSERT_TRUE(sound.Play(255, false, 0));
    clock.advance(700);
    const std::int64_t restarted = device->frames();
    ASSERT_TRUE(sound.Play(51, false, 2000));
    EXPECT_EQ(sound.Position(), 2000);
    clock.advance(100);
    // Reading starts one frame before the restart to catch the old volume as well; both entries
    // round to 700 ms, which shows the switch happens between two neighbouring frames.
    EXPECT_EQ(volumeChanges(*device, restarted - 1), (Changes {{700, 255}, {700, 51}}));
    EXPECT_EQ(sound.Position(), 2100);
    clock.advance(1000);
    // From 2000 ms the 3000 ms file ends after another 1000 ms. A single report shows that the
    // watch of the first playback did not survive the restart.
    EXPECT_EQ(ends.size(), 1u);
}

TEST_F(ChannelFixture, SetLoopBeforePlayOpensLoopingAndStopSwitchesItOff)
{
    TSound sound(constantFile("a.wav", 200), 0);
    watchEnd(sound);
    sound.SetLoop(true);
    ASSERT_TRUE(sound.Play(255, false, 0));
    clock.advance(1050);
    EXPECT_TRUE(ends.empty());
    // 1050 ms is five rounds of 200 ms plus 50: the position counts within the current round.
    EXPECT_EQ(sound.Position(), 50);
    // Searches for a silent frame from the beginning, so a gap at a loop seam would be found.
    EXPECT_EQ(device->findFrame(0, false), -1);
    sound.Stop();
    EXPECT_FALSE(sound.Looping);
    EXPECT_FALSE(sound.Playing);
    EXPECT_EQ(sound.Position(), -1);
}

TEST_F(ChannelFixture, LoopSwitchedOffWhilePlayingEndsAfterTheRepetition)
{
    TSound sound(constantFile("a.wav", 200), 0);
    watchEnd(sound);
    sound.SetLoop(true);
    ASSERT_TRUE(sound.Play(255, false, 0));
    // This falls in the third round, from 400 to 600 ms. Switching the loop off lets that round
    // finish, and the end watch may notice it up to 20 ms later.
    clock.advance(450);
    sound.SetLoop(false);
    clock.advance(500);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_GE(ends[0] - 5000, 600);
    EXPECT_LE(ends[0] - 5000, 620);
}

TEST_F(ChannelFixture, TheEndIsReportedOnceWithin20MsOfTheStreamsEnd)
{
    for (int length : {500, 517, 1234}) {
        TSound sound(constantFile(QStringLiteral("a%1.wav").arg(length), length), 0);
        watchEnd(sound);
        // The log outlives each round's sound, so it is emptied to count this sound's reports
        // alone.
        ends.clear();
        const std::int64_t started = clock.now();
        ASSERT_TRUE(sound.Play(255, false, 0));
        // Both divisions round down: 517 ms gives 22799 whole frames, which read back as 516 ms.
        EXPECT_EQ(sound.Length, (length * 44100 / 1000) * 1000 / 44100); // whole frames
        clock.advance(length + 1000);
        ASSERT_EQ(ends.size(), 1u) << length;
        EXPECT_GE(ends[0] - started, length);
        EXPECT_LE(ends[0] - started, length + 20);
        EXPECT_TRUE(sound.Playing); // until the owner stops it
        EXPECT_EQ(sound.EndThread, nullptr);
    }
}

TEST_F(ChannelFixture, StoppingWhileTheEndWatchSleepsReportsNothing)
{
    TSound sound(constantFile("a.wav", 500), 0);
    watchEnd(sound);
    ASSERT_TRUE(sound.Play(255, false, 0));
    clock.advance(30); // the watch sleeps until 40
    sound.StopPlayback();
    EXPECT_EQ(sound.EndThread, nullptr);
    EXPECT_FALSE(sound.Playing);
    // StopPlayback returned without the clock reaching 40 ms, so it did not wait for the watch's
    // sleep to run out.
    EXPECT_EQ(clock.now(), 5030);
    clock.advance(1000);
    EXPECT_TRUE(ends.empty());
    // Stopped, not closed: it plays again from any position.
    ASSERT_TRUE(sound.Play(255, false, 400));
    clock.advance(200);
    EXPECT_EQ(ends.size(), 1u);
}

// The report travels in two stages: the watch finishes, then its completion posts an event that
// calls OnEnd. The test holds the event back between the two and frees the channel there. The
// round without freeing proves that a report really was queued.
TEST_F(ChannelFixture, AFreedChannelNeverRunsItsQueuedEndReport)
{
    for (bool freeFirst : {false, true}) {
        auto sound = std::make_unique<TSound>(constantFile("a.wav", 100), 0);
        int called = 0;
        sound->OnEnd = [&called](TSound *) { ++called; };
        ASSERT_TRUE(sound->Play(255, false, 0));
        // Keeps posted events in the queue while the clock advances, so that the report can be
        // caught before delivery.
        clock.setDeliverPostedEvents(false);
        clock.advance(200);
        TSoundThread::checkSynchronize(); // the end watch's completion posts the report
        EXPECT_EQ(sound->EndThread, nullptr);
        if (freeFirst)
            sound.reset();
        clock.setDeliverPostedEvents(true);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(called, freeFirst ? 0 : 1);
    }
}

TEST_F(ChannelFixture, OnEndMayFreeTheChannel)
{
    // A plain pointer, because the handler takes over ownership and deletes the channel. After
    // calling OnEnd the reporting code must not touch the channel again.
    auto *sound = new TSound(constantFile("a.wav", 100), 0);
    bool freed = false;
    sound->OnEnd = [&](TSound *sender) {
        delete sender;
        freed = true;
    };
    ASSERT_TRUE(sound->Play(255, false, 0));
    clock.advance(500);
    EXPECT_TRUE(freed);
}

// The handler runs from event delivery, where no caller could catch its exception; it has to end
// as an error message with the exception's text.
TEST_F(ChannelFixture, AnErrorInOnEndIsShownAndGoesNoFurther)
{
    RecordingPrompt prompt;
    TSound sound(constantFile("a.wav", 100), 0);
    sound.OnEnd = [](TSound *) { throw std::runtime_error("handler failed"); };
    ASSERT_TRUE(sound.Play(255, false, 0));
    clock.advance(500);
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_EQ(prompt.messages[0].text, QStringLiteral("handler failed"));
    EXPECT_EQ(prompt.messages[0].icon, Prompt::Error);
}

TEST_F(ChannelFixture, AMissingOrBrokenFileFailsToPlayWithoutRaising)
{
    TSound missing(dir.filePath("none.mp3"), 0);
    EXPECT_FALSE(missing.Open());
    EXPECT_FALSE(missing.Play(255, false, 0));
    EXPECT_EQ(missing.Position(), -1);
    // No stream was opened, so no end watch starts. This differs from a Play that fails for lack
    // of a free channel, where the watch does run.
    EXPECT_EQ(missing.EndThread, nullptr);
    const QString broken = dir.filePath("broken.mp3");
    {
        // The block closes the file, which writes out its content before the channel opens it.
        // Repeated 0x33 bytes contain no MPEG frame sync, so no audio frame can be found.
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3000, char(0x33)));
    }
    TSound bad(broken, 0);
    EXPECT_FALSE(bad.Play(255, false, 0));
}

// The file is created as Song.WAV and asked for as song.wav, so on a case-sensitive file system
// the lookup itself has to ignore case.
TEST_F(ChannelFixture, FileNamesAreFoundWithoutRegardToCase)
{
    constantFile("Song.WAV", 100);
    TSound sound(dir.filePath("song.wav"), 0);
    EXPECT_TRUE(sound.Open());
    EXPECT_EQ(sound.Length, 100);
}

TEST_F(ChannelFixture, WithNoFreeChannelPlayFailsAndTheEndWatchRunsUntilStopped)
{
    const QString path = constantFile("a.wav", 1000);
    TSound a(path, 0), b(path, 1), c(path, 0);
    watchEnd(c);
    EXPECT_TRUE(a.Play(255, false, 0));
    EXPECT_TRUE(b.Play(255, false, 0));
    EXPECT_FALSE(c.Play(255, false, 0));
    EXPECT_EQ(c.Channel, -1);
    // The stream did open, so its watch runs although nothing plays. It must not take the silent
    // stream for an ended one, and Stop has to end it.
    EXPECT_NE(c.EndThread, nullptr);
    clock.advance(100);
    EXPECT_TRUE(ends.empty());
    c.Stop();
    EXPECT_EQ(c.EndThread, nullptr);
}

// Stop ends the fade and the end watch whatever state the stream is in, so that no worker
// outlives its channel (a fade on a channel whose Play failed used to keep running).
TEST_F(ChannelFixture, StopEndsTheWorkersWhateverTheStreamsState)
{
    const QString file = constantFile("a.wav", 1000);
    const QString missing = dir.filePath("none.wav");
    TSound first(file, 0), second(file, 1); // take both channels for the last row
    struct Row
    {
        const char *what;
        QString file;
        std::function<void(TSound &)> before; // before the fade
        std::function<void(TSound &)> after; // after the fade has started
    };
    const auto nothing = [](TSound &) {};
    const Row rows[] = {
        {"no stream ever opened", missing, nothing, nothing},
        {"Play failed after the fade started",
         missing,
         nothing,
         [](TSound &s) { EXPECT_FALSE(s.Play(255, false, 0)); }},
        {"stream open, not playing", file, [](TSound &s) { EXPECT_TRUE(s.Open()); }, nothing},
        {"playing", file, [](TSound &s) { EXPECT_TRUE(s.Play(10, false, 0)); }, nothing},
        {"Play failed: no free channel",
         file,
         [&](TSound &s) {
             EXPECT_TRUE(first.Play(255, false, 0));
             EXPECT_TRUE(second.Play(255, false, 0));
             EXPECT_FALSE(s.Play(10, false, 0));
         },
         nothing},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto sound = std::make_unique<TSound>(row.file, 0);
        watchEnd(*sound);
        row.before(*sound);
        sound->FadeUp(1000, 255);
        row.after(*sound);
        // The failed Play in the second row must leave the fade running; otherwise Stop would have
        // nothing to end there.
        ASSERT_NE(sound->FadeThread, nullptr);
        // From 0 to 255 in 1000 ms there are 3 steps, 333 ms apart, so at 100 ms the worker is
        // asleep with more steps to come. Stop is tested on a sleeping worker.
        clock.advance(100);
        sound->Stop();
        EXPECT_EQ(sound->FadeThread, nullptr);
        EXPECT_EQ(sound->EndThread, nullptr);
        // The field is read directly because it can be compared whether or not the channel has a
        // stream.
        const std::uint16_t volume = sound->LastVolume;
        clock.advance(2000);
        EXPECT_EQ(sound->LastVolume, volume); // nothing fades any more
        sound.reset();
        clock.advance(2000); // a worker left behind would touch the freed channel
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(ends.empty());
    }
}

// Opening a stream ends a fade that was started before the channel had one: the workers never
// see the stream change under them.
TEST_F(ChannelFixture, OpeningEndsAFadeStartedWithoutAStream)
{
    TSound sound(constantFile("a.wav", 1000), 0);
    watchEnd(sound);
    sound.FadeUp(1000, 255);
    ASSERT_NE(sound.FadeThread, nullptr);
    EXPECT_TRUE(sound.Play(40, false, 0));
    EXPECT_EQ(sound.FadeThread, nullptr);
    EXPECT_EQ(sound.GetVolume(), 40);
    clock.advance(500);
    EXPECT_EQ(sound.GetVolume(), 40);
    EXPECT_TRUE(ends.empty());
}

TEST_F(ChannelFixture, VolumeAndPositionQueriesWithoutAStreamAreNeutral)
{
    TSound sound(constantFile("a.wav", 100), 0);
    EXPECT_EQ(sound.Position(), -1);
    EXPECT_EQ(sound.GetVolume(), 0);
    // Without a stream the value is only remembered, and GetVolume returns it from there.
    sound.ApplyVolume(120);
    EXPECT_EQ(sound.GetVolume(), 120);
    sound.Pause();
    sound.Resume();
    EXPECT_TRUE(sound.Open());
    EXPECT_EQ(sound.Position(), 0);
    EXPECT_EQ(sound.GetVolume(), 120); // no channel yet: the last volume applied
}

// The module: loading, starting and closing.
TEST_F(SoundFixture, CloseSoundFreesBothChannelsAndIsHarmlessTwice)
{
    // Ownership passes to the module: CloseSound deletes both channels and clears the pointers, so
    // the test must not free them.
    ForeChannel = new TSound(constantFile("a.wav", 1000), 0);
    BackChannel = new TSound(constantFile("b.wav", 1000), 1);
    EXPECT_TRUE(ForeChannel->Play(255, false, 0));
    EXPECT_TRUE(BackChannel->Play(255, false, 0));
    clock.advance(100);
    CloseSound();
    EXPECT_EQ(ForeChannel, nullptr);
    EXPECT_EQ(BackChannel, nullptr);
    EXPECT_FALSE(SoundInitialised);
    EXPECT_FALSE(device->isOpen());
    CloseSound();
    EXPECT_FALSE(SoundInitialised);
    // The library is still loaded after CloseSound, so the output can be started again without
    // loading it anew.
    InitSound();
    EXPECT_TRUE(SoundInitialised);
}

TEST_F(SoundFixture, TheLibraryIsBuiltInWhateverThePath)
{
    EXPECT_TRUE(soundLibraryLoaded());
    EXPECT_EQ(device->format().rate, 44100);
    for (const char *path : {"", "fmod.dll", "/no/such/folder/fmod.dll"})
        EXPECT_TRUE(LoadSoundLibrary(QString::fromLatin1(path), false)) << path;
    UnloadSoundLibrary();
    EXPECT_FALSE(soundLibraryLoaded());
    UnloadSoundLibrary();
    TSound sound(constantFile("a.wav", 100), 0);
    // Opening needs the library, so it fails even though the file exists.
    EXPECT_FALSE(sound.Open());
}

// A library loaded after one that was released unclosed starts its own output.
TEST_F(SoundFixture, ALibraryLoadedAfterAnUnclosedOneStartsItsOutput)
{
    UnloadSoundLibrary();
    CloseSound(); // no library: nothing to close
    ASSERT_TRUE(LoadSoundLibrary(QString(), true));
    // Loading must not carry over the flag from the unclosed library: if it stayed set, the output
    // would count as started although InitSound has yet to start it.
    EXPECT_FALSE(SoundInitialised);
    InitSound();
    EXPECT_TRUE(SoundInitialised);
}

TEST_F(SoundFixture, WithoutAnOutputLoadingFailsWithTheMessageUnlessQuiet)
{
    // Releases the output the fixture opened, so that the next load has to look for one and finds
    // none.
    CloseSound();
    device->setAvailable(false);
    RecordingPrompt prompt;
    // The second argument asks for quiet: the load fails without a message, while the same call
    // with false shows one.
    EXPECT_FALSE(LoadSoundLibrary(QStringLiteral("fmod.dll"), true));
    EXPECT_TRUE(prompt.messages.isEmpty());
    EXPECT_FALSE(soundLibraryLoaded());
    EXPECT_FALSE(LoadSoundLibrary(QStringLiteral("fmod.dll"), false));
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_EQ(prompt.messages[0].text, QStringLiteral("Unable to load FMOD.DLL"));
    EXPECT_EQ(prompt.messages[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(prompt.messages[0].icon, Prompt::Error);
    InitSound();
    EXPECT_FALSE(SoundInitialised);
}

TEST_F(SoundFixture, WhenTheOutputFailsToStartChannelsReportNotPlaying)
{
    CloseSound();
    ASSERT_TRUE(LoadSoundLibrary(QString(), true));
    // The order matters: the device is there while the library loads and gone when the output
    // starts, so only InitSound fails.
    device->setAvailable(false);
    InitSound();
    EXPECT_FALSE(SoundInitialised);
    TSound sound(constantFile("a.wav", 100), 0);
    // Opening a stream reads the file and needs no running output; only Play does.
    EXPECT_TRUE(sound.Open());
    EXPECT_FALSE(sound.Play(255, false, 0));
    EXPECT_FALSE(sound.Playing);
    sound.Stop();
}

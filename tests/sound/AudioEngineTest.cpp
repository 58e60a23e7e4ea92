/*
 * Tests the audio engine without real time or a sound card. A test opens a generated file as a
 * stream, plays it on a channel and advances the manual clock; the device then holds the samples
 * that were played, indexed by output frame. Positions are checked in milliseconds and sound in
 * exact frames, so a test usually notes the current frame before it moves the clock. A failed open
 * gives stream 0 and a failed play gives channel -1.
 */
#include "SoundTestSupport.h"

#include <QFile>

#include <limits>

using namespace SoundTest;

namespace {

// The engine alone, on the manual clock and the test output.
struct EngineFixture : ::testing::Test
{
    // The members are initialised in this order: the clock has to exist before its address is
    // installed, and it is installed before the device and the engine are made. It starts at 1000,
    // so frameAt(1000) in the tests below is the first frame of a sound started without any
    // advance.
    ManualClock clock {1000};
    Clock *previous = Clock::install(&clock);
    std::shared_ptr<ManualAudioDevice> device = std::make_shared<ManualAudioDevice>();
    QTemporaryDir dir;
    std::unique_ptr<AudioEngine> engine;

    EngineFixture()
    {
        device->setRecording(true); // the tests read what was played
        // The factory must be in place before init() starts the output. It hands out the fixture's
        // own device, which lets the tests look at what the engine plays.
        AudioEngine::setDeviceFactory([d = device] { return d; });
        engine = std::make_unique<AudioEngine>();
        // The 2 limits how many streams can play at once; a test below relies on the third being
        // refused.
        EXPECT_TRUE(engine->init(kRate, 2, 0));
    }
    ~EngineFixture() override
    {
        // The engine goes first, while its device factory and the manual clock are still
        // installed. Restoring the clock last matters because the manual one is destroyed with the
        // fixture.
        engine.reset();
        AudioEngine::setDeviceFactory(nullptr);
        Clock::install(previous);
    }
    // Without a value function the file holds the constant kLevel. Files live in the temporary
    // directory and vanish with the fixture.
    QString file(const QString &name, int ms, const std::function<int(std::int64_t)> &value = {})
    {
        const QString path = dir.filePath(name);
        writeWav(path, ms, kRate, 2, value);
        return path;
    }
    std::int64_t frameNow() const { return device->frameAt(clock.now()); }
};

// Sample values that tell which frame of the file they came from.
int frameCode(std::int64_t frame)
{
    return static_cast<int>(frame % 20000) + 1;
}

} // namespace

TEST_F(EngineFixture, StreamPlaysFromTheFrameItStartsToTheFrameItEnds)
{
    const int stream = engine->streamOpen(file("a.wav", 500), AudioEngine::ModeNormal);
    ASSERT_NE(stream, 0);
    EXPECT_EQ(engine->streamGetLengthMs(stream), 500);
    // Some silence passes first, so the start is not simply frame 0 and a sound that begins too
    // early would be found.
    clock.advance(100);
    const std::int64_t start = frameNow();
    const int channel = engine->streamPlayEx(-1, stream, false);
    ASSERT_GE(channel, 0);
    clock.advance(1000);
    // findFrame() looks from the given frame on for the first one that sounds (true) or is silent
    // (false), and gives -1 if there is none. Half a second of sound must fill exactly kRate / 2
    // frames.
    EXPECT_EQ(device->findFrame(0, true), start);
    EXPECT_EQ(device->findFrame(start, false), start + kRate / 2);
    EXPECT_EQ(device->sample(start, 0), kLevel);
    EXPECT_EQ(device->sample(start, 1), kLevel);
    EXPECT_EQ(engine->streamGetTime(stream), 500);
}

TEST_F(EngineFixture, PositionReachesTheLengthOnlyWhenPlayedOut)
{
    const int stream = engine->streamOpen(file("a.wav", 300), AudioEngine::ModeNormal);
    engine->streamPlayEx(-1, stream, false);
    clock.advance(150);
    EXPECT_EQ(engine->streamGetTime(stream), 150);
    // One millisecond before the end the position must still be 299. It reaches 300 on the last
    // one and stays there, neither running on nor falling back to 0.
    clock.advance(149);
    EXPECT_EQ(engine->streamGetTime(stream), 299);
    clock.advance(1);
    EXPECT_EQ(engine->streamGetTime(stream), 300);
    clock.advance(500);
    EXPECT_EQ(engine->streamGetTime(stream), 300);
}

TEST_F(EngineFixture, VolumeScalesEverySampleLinearly)
{
    struct Row
    {
        int volume;
        int expected;
    };
    // The expected numbers match a level of 16000 times volume / 255, rounded to the nearest
    // integer: 16000 * 64 / 255 is 4015.7 and gives 4016, and volume 1 gives 62.7 and so 63.
    const Row rows[] = {{255, kLevel}, {128, 8031}, {64, 4016}, {1, 63}, {0, 0}};
    const QString path = file("a.wav", 2000);
    for (const Row &row : rows) {
        const int stream = engine->streamOpen(path, AudioEngine::ModeNormal);
        // Starting paused lets the volume be set before the first sample is heard.
        const int channel = engine->streamPlayEx(-1, stream, true);
        engine->setVolume(channel, row.volume);
        EXPECT_EQ(engine->getVolume(channel), row.volume);
        engine->setPaused(channel, false);
        const std::int64_t at = frameNow();
        clock.advance(10);
        EXPECT_EQ(device->sample(at + 5), row.expected) << "volume " << row.volume;
        // Closing the stream frees its channel. With two channels and five rows, the later rows
        // could not play otherwise.
        engine->streamClose(stream);
    }
}

TEST_F(EngineFixture, SeekLandsOnTheExactFrame)
{
    const int stream
        = engine->streamOpen(file("coded.wav", 2000, frameCode), AudioEngine::ModeNormal);
    for (int ms : {0, 1, 250, 999, 1500}) {
        const int channel = engine->streamPlayEx(-1, stream, true);
        engine->streamSetTime(stream, ms);
        EXPECT_EQ(engine->streamGetTime(stream), ms);
        // The frame is noted before the sound is released, so it is the one in which the first
        // sample after the seek must appear.
        const std::int64_t at = frameNow();
        engine->setPaused(channel, false);
        clock.advance(2);
        // The target frame is rounded down: at 44100 frames per second, 999 ms is frame 44055 and
        // its code is 4056. The check ten frames later shows that playing goes on from there
        // without a jump.
        EXPECT_EQ(device->sample(at), frameCode(std::int64_t(ms) * kRate / 1000)) << ms << " ms";
        EXPECT_EQ(device->sample(at + 10), frameCode(std::int64_t(ms) * kRate / 1000 + 10));
        EXPECT_EQ(engine->streamGetTime(stream), ms + 2);
        engine->streamStop(stream);
    }
}

TEST_F(EngineFixture, PauseHoldsThePositionAndPlaysSilence)
{
    const int stream
        = engine->streamOpen(file("coded.wav", 2000, frameCode), AudioEngine::ModeNormal);
    const int channel = engine->streamPlayEx(-1, stream, false);
    clock.advance(100);
    engine->setPaused(channel, true);
    EXPECT_TRUE(engine->getPaused(channel));
    const std::int64_t pausedAt = frameNow();
    clock.advance(300);
    EXPECT_EQ(engine->streamGetTime(stream), 100);
    EXPECT_EQ(device->findFrame(pausedAt, true), -1);
    engine->setPaused(channel, false);
    const std::int64_t resumedAt = frameNow();
    clock.advance(50);
    // The first sample after the pause must be the one that was due when it began. The frames
    // played until then are pausedAt minus the starting frame, so nothing is skipped or repeated,
    // and the 300 ms of silence do not count towards the position.
    EXPECT_EQ(device->sample(resumedAt), frameCode(pausedAt - device->frameAt(1000)));
    EXPECT_EQ(engine->streamGetTime(stream), 150);
}

TEST_F(EngineFixture, LoopingRepeatsAndSwitchingItOffEndsAtTheEndOfTheRepetition)
{
    const int stream
        = engine->streamOpen(file("coded.wav", 100, frameCode), AudioEngine::ModeNormalLooping);
    const int channel = engine->streamPlayEx(-1, stream, false);
    clock.advance(250);
    // 250 ms into a 100 ms loop is 50 ms into the third repetition; the position counts within the
    // repetition, not in total.
    EXPECT_EQ(engine->streamGetTime(stream), 50);
    // The repetition restarts at the file's first frame, gaplessly.
    EXPECT_EQ(device->sample(device->frameAt(1000) + 4410), frameCode(0));
    // The file has 4410 frames, so 4409 is the last one of the first pass and directly precedes
    // the restart.
    EXPECT_EQ(device->sample(device->frameAt(1000) + 4409), frameCode(4409));
    // The repetition under way is still played out: it ends 300 ms after the start, at clock time
    // 1300. There the position stands at the full length of 100 and does not wrap to 0.
    engine->setLoopMode(channel, AudioEngine::LoopOff);
    clock.advance(49);
    EXPECT_EQ(engine->streamGetTime(stream), 99);
    clock.advance(1);
    EXPECT_EQ(engine->streamGetTime(stream), 100);
    EXPECT_EQ(device->findFrame(device->frameAt(1300), true), -1);
}

TEST_F(EngineFixture, LoopingSwitchedOnAfterTheDecoderReachedTheEndStillRepeats)
{
    const int stream = engine->streamOpen(file("a.wav", 100), AudioEngine::ModeNormal);
    const int channel = engine->streamPlayEx(-1, stream, false);
    clock.advance(50); // the decoder has long read the whole file
    engine->setLoopMode(channel, AudioEngine::LoopNormal);
    clock.advance(100);
    // After 150 ms in all, the sound is 50 ms into its second pass. The search for a silent frame
    // from the start finds none, so the repetition followed without a gap.
    EXPECT_EQ(engine->streamGetTime(stream), 50);
    EXPECT_EQ(device->findFrame(device->frameAt(1000), false), -1);
}

TEST_F(EngineFixture, ChannelsAreLimitedAndStaleChannelNumbersAreIgnored)
{
    const QString path = file("a.wav", 1000);
    const int a = engine->streamOpen(path, AudioEngine::ModeNormal);
    const int b = engine->streamOpen(path, AudioEngine::ModeNormal);
    const int c = engine->streamOpen(path, AudioEngine::ModeNormal);
    const int first = engine->streamPlayEx(-1, a, false);
    EXPECT_GE(first, 0);
    EXPECT_GE(engine->streamPlayEx(-1, b, false), 0);
    // Two channels are in use, so the third stream is refused until one is stopped.
    EXPECT_EQ(engine->streamPlayEx(-1, c, false), -1);
    engine->streamStop(a);
    EXPECT_EQ(engine->getVolume(first), -1);
    const int reused = engine->streamPlayEx(-1, c, false);
    EXPECT_GE(reused, 0);
    // A freed channel comes back under a new number. An owner still holding the old number
    // therefore cannot change the sound that took its place: setting the volume to 10 fails and
    // the new sound stays at 255.
    EXPECT_NE(reused, first);
    EXPECT_FALSE(engine->setVolume(first, 10));
    EXPECT_EQ(engine->getVolume(reused), 255);
}

TEST_F(EngineFixture, TwoStreamsAreMixed)
{
    const int a = engine->streamOpen(file("a.wav", 1000, [](std::int64_t) { return 1000; }),
                                     AudioEngine::ModeNormal);
    const int b = engine->streamOpen(file("b.wav", 1000, [](std::int64_t) { return 2000; }),
                                     AudioEngine::ModeNormal);
    engine->streamPlayEx(-1, a, false);
    clock.advance(10);
    engine->streamPlayEx(-1, b, false);
    clock.advance(10);
    // The second stream starts 10 ms after the first. At 1005 only the first is heard, and at 1015
    // the samples add up to 1000 + 2000 = 3000.
    EXPECT_EQ(device->sample(device->frameAt(1005)), 1000);
    EXPECT_EQ(device->sample(device->frameAt(1015)), 3000);
}

TEST_F(EngineFixture, UnreadableFilesFailToOpen)
{
    struct Row
    {
        const char *name;
        QByteArray bytes;
    };
    QByteArray header;
    {
        const QString path = file("full.wav", 100);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // A plain WAV header takes 44 bytes, so 30 bytes break off inside the format description.
        header = f.read(30);
    }
    const Row rows[] = {
        {"empty.mp3", QByteArray()},
        {"garbage.wav", QByteArray(5000, '\x5a')},
        {"cut-header.wav", header},
        {"text.ogg", QByteArray("this is no sound at all\n")},
    };
    for (const Row &row : rows) {
        const QString path = dir.filePath(row.name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(row.bytes);
        f.close();
        EXPECT_EQ(engine->streamOpen(path, AudioEngine::ModeNormal), 0) << row.name;
    }
    EXPECT_EQ(engine->streamOpen(dir.filePath("missing.wav"), AudioEngine::ModeNormal), 0);
    // A directory is refused in the same way as a file that does not exist.
    EXPECT_EQ(engine->streamOpen(dir.path(), AudioEngine::ModeNormal), 0);
}

TEST_F(EngineFixture, ADamagedMiddleStillEndsCleanly)
{
    const QString path = file("a.mp3.wav", 1000);
    QFile f(path);
    // ReadWrite does not truncate, so the 4000 bytes are overwritten in place and the header stays
    // intact. Despite its name the file is a WAV.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(20000);
    f.write(QByteArray(4000, '\xff'));
    f.close();
    const int stream = engine->streamOpen(path, AudioEngine::ModeNormal);
    ASSERT_NE(stream, 0);
    engine->streamPlayEx(-1, stream, false);
    clock.advance(1500);
    // The clock runs half a second past the length, and the position must still end exactly at it;
    // damage in the sound data must not leave the stream stuck short of its end.
    EXPECT_EQ(engine->streamGetTime(stream), engine->streamGetLengthMs(stream));
}

TEST_F(EngineFixture, OperationsOnUnknownHandlesAreHarmless)
{
    EXPECT_EQ(engine->streamGetTime(42), -1);
    EXPECT_EQ(engine->streamGetLengthMs(42), -1);
    EXPECT_EQ(engine->streamPlayEx(-1, 42, false), -1);
    EXPECT_FALSE(engine->streamStop(42));
    EXPECT_FALSE(engine->streamClose(42));
    // -1 is what a failed streamPlayEx() returns, so passing that result on unchecked does nothing
    // and reports failure.
    EXPECT_FALSE(engine->setPaused(-1, true));
    EXPECT_EQ(engine->getVolume(-1), -1);
    EXPECT_FALSE(engine->setLoopMode(7, AudioEngine::LoopNormal));
}

TEST_F(EngineFixture, NothingStartsBeforeTheOutputIsStarted)
{
    engine->close();
    const int stream = engine->streamOpen(file("a.wav", 100), AudioEngine::ModeNormal);
    EXPECT_NE(stream, 0);
    EXPECT_EQ(engine->streamPlayEx(-1, stream, false), -1);
    // The stream exists but has not started, hence 0; an unknown stream would give -1.
    EXPECT_EQ(engine->streamGetTime(stream), 0);
}

TEST_F(EngineFixture, TheTestOutputKeepsOnlyTheAudioATestAsksFor)
{
    // A looping sound plays for ten minutes with recording off: nothing is kept, every frame
    // is still consumed on time. Turned on, the recording starts at the frame now playing.
    const int stream
        = engine->streamOpen(file("loop.wav", 500, frameCode), AudioEngine::ModeNormalLooping);
    const int channel = engine->streamPlayEx(-1, stream, false);
    ASSERT_GE(channel, 0);
    engine->setLoopMode(channel, AudioEngine::LoopNormal);
    device->setRecording(false);
    clock.advance(600000);
    EXPECT_TRUE(device->recording().empty());
    EXPECT_EQ(device->frames(), frameNow());
    // Frames that were not recorded read as silence.
    EXPECT_EQ(device->sample(frameNow() - 1), 0);
    const std::int64_t from = frameNow();
    device->setRecording(true);
    clock.advance(100);
    // Two values are kept per frame, one for each side of the stereo output.
    EXPECT_EQ(device->recording().size(), static_cast<size_t>(2 * (frameNow() - from)));
    // The recording holds the frames played since it started, at their own indices.
    const std::int64_t played = from - device->frameAt(1000);
    // The 500 ms file repeats every kRate / 2 frames. Ten minutes are exactly 1200 repetitions, so
    // the recording begins with the code of the file's first frame.
    EXPECT_EQ(device->sample(from), frameCode(played % (kRate / 2)));
    EXPECT_EQ(device->findFrame(0, true), from);
}

TEST_F(EngineFixture, TheTestOutputCountsFramesAtAnyClockTime)
{
    // Frames by clock time are exact, and stand at the end of the range for times no show
    // reaches instead of wrapping.
    const std::int64_t opened = device->openedAt();
    constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max();
    const struct
    {
        std::int64_t t;
        std::int64_t frames;
    } cases[] = {
        {opened - 5, 0},
        {opened + 1, kRate / 1000},
        {opened + 1999, 1999 * kRate / 1000},
        {opened + 1'000'000'000'000'000, 1'000'000'000'000 * std::int64_t {kRate}},
        {Max, Max},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(device->frameAt(c.t), c.frames);
    }
}

#include "SoundTestSupport.h"

#include "tests/TestSupport.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char **environ;

using namespace SoundTest;

namespace {

// Runs 'program' with 'args' and returns its exit status (-1 when it cannot run), its standard
// output and error in 'output'. Started with posix_spawnp rather than QProcess: QProcess starts
// children with a vfork-style clone(CLONE_VM | CLONE_VFORK) that the thread sanitizer does not
// see, and the child's calls before exec change the sanitizer's state of the parent's thread, so
// that it misses every later lock of the test thread and reports races on properly locked data.
int runTool(const QString &program,
            const QStringList &args,
            const QString &logFile,
            QByteArray *output)
{
    std::vector<std::string> strings {program.toStdString()};
    for (const QString &a : args)
        strings.push_back(a.toStdString());
    std::vector<char *> argv;
    for (std::string &s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string log = logFile.toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    QFile file(logFile);
    if (output && file.open(QIODevice::ReadOnly))
        *output = file.readAll();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

// A 2000 ms test signal: silence, a 1 kHz burst from 1000 to 1500 ms, silence; encoded by
// ffmpeg into every format a show may carry.
struct Format
{
    const char *name;
    const char *file;
    QStringList args;
    double offset; // ms by which the codec itself moves the signal
    bool sox = false; // made by sox from a 22050 Hz mono PCM copy, else by ffmpeg
};

const Format kFormats[] = {
    {"MP3 CBR", "cbr.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, 0},
    {"MP3 VBR", "vbr.mp3", {"-c:a", "libmp3lame", "-q:a", "4"}, 0},
    {"MP3 22 kHz mono",
     "mono.mp3",
     {"-ac", "1", "-ar", "22050", "-c:a", "libmp3lame", "-b:a", "64k"},
     0},
    {"WAV PCM", "pcm.wav", {"-c:a", "pcm_s16le"}, 0},
    {"WAV IMA ADPCM", "ima.wav", {"-e", "ima-adpcm"}, 0, true},
    {"WAV MS ADPCM", "ms.wav", {"-e", "ms-adpcm"}, 0, true},
    {"WAV mu-law", "ulaw.wav", {"-ac", "1", "-ar", "8000", "-c:a", "pcm_mulaw"}, 0},
    {"AU", "sound.au", {"-ac", "1", "-ar", "8000", "-c:a", "pcm_mulaw"}, 0},
    {"OGG Vorbis", "sound.ogg", {"-c:a", "libvorbis", "-q:a", "4"}, 0},
    {"FLAC", "sound.flac", {"-ac", "1", "-ar", "22050", "-c:a", "flac"}, 0},
    // ffmpeg's WMA decoder takes the encoder's first 2048-sample block as priming.
    {"WMA", "sound.wma", {"-c:a", "wmav2", "-b:a", "128k"}, -2048 * 1000.0 / 44100},
};

class FormatTest : public ::testing::TestWithParam<Format>
{
public:
    static void SetUpTestSuite() { folder = new QTemporaryDir; }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }

    // The test signal in format 'f', encoded when a case first needs it: a case run on its own
    // pays for its own file only.
    static QString encoded(const Format &f)
    {
        const QString path = folder->filePath(f.file);
        if (QFile::exists(path))
            return path;
        const QString signal = QStringLiteral(
            "aevalsrc=if(between(t\\,1\\,1.5)\\,0.5*sin(2*PI*1000*t)\\,0):s=44100:d=2");
        const QString log = folder->filePath("tool.log");
        QByteArray output;
        QStringList args;
        if (f.sox) {
            const QString mono = folder->filePath("mono22050.wav");
            if (!QFile::exists(mono)
                && runTool("ffmpeg",
                           {"-v",
                            "error",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            signal,
                            "-ac",
                            "1",
                            "-ar",
                            "22050",
                            mono},
                           log,
                           &output)
                    != 0) {
                ADD_FAILURE() << output.constData();
                return path;
            }
            args << mono << f.args << path;
        } else {
            args << QStringList {"-v", "error", "-y", "-f", "lavfi", "-i", signal} << f.args
                 << path;
        }
        if (runTool(f.sox ? "sox" : "ffmpeg", args, log, &output) != 0)
            ADD_FAILURE() << f.file << output.constData();
        return path;
    }

protected:
    FormatTest()
    {
        device->setRecording(true); // the tests read what was played
        AudioEngine::setDeviceFactory([d = device] { return d; });
        engine = std::make_unique<AudioEngine>();
        EXPECT_TRUE(engine->init(kRate, 2, 0));
        stream = engine->streamOpen(encoded(GetParam()), AudioEngine::ModeNormal);
    }
    ~FormatTest() override
    {
        engine.reset();
        AudioEngine::setDeviceFactory(nullptr);
        Clock::install(previous);
    }

    // Plays from 'from' ms and returns the ms (after the start) of the burst's first loud
    // sample, or -1.
    double burstOnsetAfterPlayingFrom(int from)
    {
        const int channel = engine->streamPlayEx(-1, stream, true);
        engine->streamSetTime(stream, from);
        const std::int64_t start = device->frameAt(clock.now());
        engine->setPaused(channel, false);
        clock.advance(2100 - from);
        const std::vector<std::int16_t> played = device->recording();
        for (std::int64_t f = start; f < static_cast<std::int64_t>(played.size() / 2); ++f)
            if (std::abs(played[static_cast<size_t>(f * 2)]) > 3000)
                return static_cast<double>(f - start) * 1000.0 / kRate;
        return -1;
    }

    static QTemporaryDir *folder;
    ManualClock clock {0};
    Clock *previous = Clock::install(&clock);
    std::shared_ptr<ManualAudioDevice> device = std::make_shared<ManualAudioDevice>();
    std::unique_ptr<AudioEngine> engine;
    int stream = 0;
};

QTemporaryDir *FormatTest::folder = nullptr;

} // namespace

TEST_P(FormatTest, LengthIsExact)
{
    ASSERT_NE(stream, 0);
    EXPECT_NEAR(engine->streamGetLengthMs(stream), 2000, 5);
}

TEST_P(FormatTest, PlaysTheBurstWhereItIs)
{
    ASSERT_NE(stream, 0);
    EXPECT_NEAR(burstOnsetAfterPlayingFrom(0), 1000.0 + GetParam().offset, 5.0);
}

TEST_P(FormatTest, SeeksExactly)
{
    ASSERT_NE(stream, 0);
    for (int from : {900, 300, 940}) {
        EXPECT_NEAR(burstOnsetAfterPlayingFrom(from), 1000.0 + GetParam().offset - from, 5.0)
            << "from " << from;
        engine->streamStop(stream);
    }
}

TEST_P(FormatTest, EndsWhereTheSoundEnds)
{
    ASSERT_NE(stream, 0);
    const int length = engine->streamGetLengthMs(stream);
    const int channel = engine->streamPlayEx(-1, stream, true);
    engine->streamSetTime(stream, 1700);
    engine->setPaused(channel, false);
    const std::int64_t start = clock.now();
    std::int64_t endedAfter = -1;
    for (int ms = 0; ms < 1000 && endedAfter < 0; ++ms) {
        clock.advance(1);
        if (engine->streamGetTime(stream) >= length)
            endedAfter = clock.now() - start;
    }
    // Played out exactly at the length.
    EXPECT_NEAR(static_cast<double>(endedAfter), length - 1700, 5.0);
}

INSTANTIATE_TEST_SUITE_P(Files,
                         FormatTest,
                         ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format> &param) {
                             std::string name;
                             for (const char *c = param.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

// A VBR MP3 without a length header states a duration a second too long; the scan is right.
TEST(VbrWithoutHeader, LengthComesFromThePackets)
{
    ManualClock clock {0};
    Clock *previous = Clock::install(&clock);
    auto device = std::make_shared<ManualAudioDevice>();
    AudioEngine::setDeviceFactory([device] { return device; });
    {
        AudioEngine engine;
        ASSERT_TRUE(engine.init(kRate, 2, 0));
        const int stream = engine.streamOpen(TestSupport::dataDir() + "/sound/beeps_vbr_noxing.mp3",
                                             AudioEngine::ModeNormal);
        ASSERT_NE(stream, 0);
        // 31 s of signal, plus the encoder's delay and padding that no header tells about.
        EXPECT_NEAR(engine.streamGetLengthMs(stream), 31000, 60);
    }
    AudioEngine::setDeviceFactory(nullptr);
    Clock::install(previous);
}

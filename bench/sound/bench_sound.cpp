// bench_sound [google-benchmark flags]
//
// BM_TwoMp3StreamsMixed: decodes and mixes two MP3 streams into one output, as the player's two
// channels do; the "cpu_per_audio_second" counter is the CPU share of one core per second of
// audio (goal: below 1 %). BM_SeekAndLength (one run per format): length and seek error in ms
// against a 2000 ms signal with a burst at 1000 ms. The test files are made with ffmpeg and sox
// in a temporary folder; the audio goes to the test output on a manual clock, so nothing waits
// for real time.
#include "base/ManualClock.h"
#include "sound/AudioEngine.h"
#include "sound/ManualAudioDevice.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <memory>

namespace {

// Points at the temporary folder owned by main, so it is valid only while the registered
// benchmarks run; main clears it before that folder is deleted.
QTemporaryDir *folder = nullptr;

// Silence except for a 1 kHz tone at half amplitude from 1 to 1.5 s. The backslashes keep ffmpeg's
// filter parser from taking the commas inside the expression as separators between filters.
const char *kSignal = "aevalsrc=if(between(t\\,1\\,1.5)\\,0.5*sin(2*PI*1000*t)\\,0):s=44100:d=2";

// Exactly 2 seconds selects the burst signal; another length gives a continuous 440 Hz tone, so
// the decoder in the long runs has sound to work on throughout.
bool make(const QString &out, const QStringList &codec, double seconds = 2)
{
    QStringList args {"-v", "error", "-y", "-f", "lavfi", "-i"};
    if (seconds == 2)
        args << QString::fromLatin1(kSignal);
    else
        args << QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds);
    // The codec options come after "-ac 2" because ffmpeg lets the later option win: ulaw.au
    // passes "-ac 1" and becomes mono.
    args << "-ac"
         << "2" << codec << out;
    return QProcess::execute("ffmpeg", args) == 0;
}

// The process clock adds up the time of all threads, so decoding is counted whichever thread does
// it.
double cpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Rig
{
    ManualClock clock {0};
    // Members are initialised in declaration order, so the clock exists before it is installed,
    // and it is installed before the engine is built.
    Clock *previous = Clock::install(&clock);
    std::shared_ptr<ManualAudioDevice> device = std::make_shared<ManualAudioDevice>();
    std::unique_ptr<AudioEngine> engine;
    Rig()
    {
        device->setRecording(true); // the benchmark reads what was played
        // The factory hands out the same device the rig holds, so the benchmarks can drive and
        // read the engine's output.
        AudioEngine::setDeviceFactory([d = device] { return d; });
        engine = std::make_unique<AudioEngine>();
        engine->init(44100, 2, 0);
    }
    ~Rig()
    {
        // The engine goes first, while its clock and device still exist. The old clock must be
        // back before the member clock is destroyed, or the installed pointer would dangle.
        engine.reset();
        AudioEngine::setDeviceFactory(nullptr);
        Clock::install(previous);
    }
};

void BM_TwoMp3StreamsMixed(benchmark::State &state)
{
    const QString a = folder->filePath("long_a.mp3");
    const QString b = folder->filePath("long_b.mp3");
    constexpr int kSeconds = 60;
    double cpu = 0;
    double audio = 0;
    for (auto _ : state) {
        Rig rig;
        const int sa = rig.engine->streamOpen(a, AudioEngine::ModeNormal);
        const int sb = rig.engine->streamOpen(b, AudioEngine::ModeNormal);
        rig.engine->streamPlayEx(-1, sa, false);
        rig.engine->streamPlayEx(-1, sb, false);
        // Measured from here, so opening and starting the streams is left out.
        const double start = cpuSeconds();
        // The output asks for 1024 frames at a time, as the SDL output does.
        for (int ms = 0; ms < kSeconds * 1000; ms += 23) {
            // 1024 frames at 44100 Hz last 23.2 ms, hence steps of 23 ms; 2609 steps cover the 60
            // seconds. Clearing the recording after each step keeps it from growing over the run.
            rig.clock.advance(23);
            rig.device->catchUp();
            rig.device->clearRecording();
        }
        cpu += cpuSeconds() - start;
        audio += kSeconds;
    }
    // For example, 0.3 s of CPU time for 60 s of audio gives 0.005, which is half a percent of a
    // core.
    state.counters["cpu_per_audio_second"] = cpu / audio;
}

void BM_SeekAndLength(benchmark::State &state, const char *file)
{
    const QString path = folder->filePath(file);
    double lengthError = 0;
    double seekError = 0;
    for (auto _ : state) {
        Rig rig;
        const int s = rig.engine->streamOpen(path, AudioEngine::ModeNormal);
        lengthError = std::abs(rig.engine->streamGetLengthMs(s) - 2000);
        double worst = 0;
        // All start points lie before the burst at 1000 ms, from 900 ms ahead of it down to 10 ms.
        for (int from : {100, 500, 900, 990}) {
            rig.device->clearRecording();
            // Started with true and released by setPaused only after the seek, so that nothing
            // from the old position is played first.
            const int channel = rig.engine->streamPlayEx(-1, s, true);
            rig.engine->streamSetTime(s, from);
            const std::int64_t start = rig.device->frames();
            rig.engine->setPaused(channel, false);
            // Plays up to 1100 ms of the signal, 100 ms past the start of the burst: from 100 that
            // is 1000 ms.
            rig.clock.advance(1100 - from);
            // Stays at -1 when no burst is heard, which from 100 counts as an error of 901 ms.
            double onset = -1;
            // The threshold of 3000 is about 9 % of 16-bit full scale, so faint coding noise ahead
            // of the burst is not taken for its onset.
            for (std::int64_t f = start; f < rig.device->frames(); ++f)
                if (std::abs(rig.device->sample(f)) > 3000) {
                    // Seeking to 100 should put the burst 39690 frames after the start, which is
                    // 900 ms and so no error.
                    onset = static_cast<double>(f - start) * 1000.0 / 44100;
                    break;
                }
            worst = std::max(worst, std::abs(onset - (1000 - from)));
            rig.engine->streamStop(s);
        }
        seekError = worst;
    }
    // Plain assignment is enough because main registers this benchmark with a single iteration.
    state.counters["length_error_ms"] = lengthError;
    state.counters["worst_seek_error_ms"] = seekError;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    folder = &dir;
    make(dir.filePath("long_a.mp3"), {"-c:a", "libmp3lame", "-b:a", "192k"}, 60);
    make(dir.filePath("long_b.mp3"), {"-c:a", "libmp3lame", "-q:a", "2"}, 60);
    make(dir.filePath("cbr.mp3"), {"-c:a", "libmp3lame", "-b:a", "128k"});
    make(dir.filePath("vbr.mp3"), {"-c:a", "libmp3lame", "-q:a", "4"});
    make(dir.filePath("pcm.wav"), {"-c:a", "pcm_s16le"});
    make(dir.filePath("ulaw.au"), {"-ar", "8000", "-ac", "1", "-c:a", "pcm_mulaw"});
    make(dir.filePath("sound.ogg"), {"-c:a", "libvorbis"});
    make(dir.filePath("sound.flac"), {"-c:a", "flac"});
    make(dir.filePath("sound.wma"), {"-c:a", "wmav2"});
    // sox converts pcm.wav, so that file has to be made before these two.
    QProcess::execute("sox", {dir.filePath("pcm.wav"), "-e", "ima-adpcm", dir.filePath("ima.wav")});
    QProcess::execute("sox", {dir.filePath("pcm.wav"), "-e", "ms-adpcm", dir.filePath("ms.wav")});

    benchmark::RegisterBenchmark("BM_TwoMp3StreamsMixed", BM_TwoMp3StreamsMixed)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    for (const char *file : {"cbr.mp3",
                             "vbr.mp3",
                             "pcm.wav",
                             "ima.wav",
                             "ms.wav",
                             "ulaw.au",
                             "sound.ogg",
                             "sound.flac",
                             "sound.wma"})
        benchmark::RegisterBenchmark((std::string("BM_SeekAndLength/") + file).c_str(),
                                     [file](benchmark::State &s) { BM_SeekAndLength(s, file); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    folder = nullptr;
    return 0;
}

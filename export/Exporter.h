#pragma once

#include "export/Timeline.h"
#include "export/VideoEncoder.h"
#include "player/Simulation.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

class TSlideShow;
class TZipMaster;

// Plays a show once on the manual clock, by the engine that plays it on screen, and writes what
// it shows and plays into a video file: the canvas sampled at the frame rate, the mixer's output
// as the sound track. Composing, colour conversion and encoding run beside each other on their
// own threads, a few frames apart; each distinct frame is converted to the stream's pixels once.
namespace Exporter {

struct Options
{
    QString output; // .mp4, .mkv or .webm
    QSize size {1920, 1080};
    int fps = 30; // frames in fpsBase seconds: 30000 and 1001 for 29.97
    int fpsBase = 1;
    // How long a slide that waits for the viewer waits before it goes on as Enter would.
    std::int64_t waitMs = 5000;
    QList<Simulation::ScriptedKey> script;
    int quality = VideoEncoder::DefaultQuality;
    int audioBitRate = 0; // bit/s; 0: as the quality says
    int level = 0; // the highest H.264 level times ten; 0: any
    bool lossless = false; // FFV1 and FLAC in .mkv: the frames and the mix as they are
    int threads = 0; // encoder threads; 0: as the codec chooses for the cores here
    VideoEncoder::Speed speed = VideoEncoder::Medium; // the video codec's time per frame
    // The part of the show played: slides firstSlide .. lastSlide (indexes; -1: to the end).
    // The slides after lastSlide are taken out of the show.
    int firstSlide = 0;
    int lastSlide = -1;
    // The file's title when the style sheet's fixed captions have no text (empty: the output's
    // name).
    QString title;
    // The file's creation time in seconds since 1970; -1: SOURCE_DATE_EPOCH when set (so that
    // the same show gives the same file), else now.
    std::int64_t creationTime = -1;
    // Where the captions go as a side file (.vtt: WebVTT, .srt: SubRip) instead of a text
    // track in the video; empty: the text track, when a slide has a caption.
    QString subtitles;
    // Where progress goes: a bar redrawn in place on a terminal, else one summary line at the
    // end; null for none.
    std::FILE *progress = nullptr;
    // Where one JSON line of progress goes every second of real time, for front ends; null for
    // none.
    std::FILE *progressJson = nullptr;
    // What the encoder is given, in order: the sound since the last frame (interleaved stereo
    // frames), then the frame (null for the sound after the last one). May be empty.
    std::function<void(const std::int16_t *sound, std::int64_t frames, const QImage &frame)>
        encoded;
    // Every event of the show, as the simulation reports it (may be empty).
    std::function<void(const QJsonObject &)> events;
};

// One slide as the file shows it, in the order shown. Times are show time (ms since the start,
// as the file's time).
struct TimelineSlide
{
    int index = 0; // 0-based, in the show
    std::int64_t startMs = 0; // the change to it begins: its transition's first frame
    std::int64_t firstFrame = 0; // the first frame at or after startMs
    std::int64_t firstFrameMs = 0; // its time in the file
    std::int64_t shownMs = 0; // its transition has ended
    // The slide waits for the viewer from waitAtMs on; the file holds it for Options::waitMs,
    // then goes on as Enter would.
    bool waits = false;
    std::int64_t waitAtMs = -1;
    QString file; // the picture's name without its folder
    QString caption; // the slide's own caption as drawn (tokens expanded); empty for none
    QImage still; // the last frame before the next change, at most StillSide on its longer side
};

constexpr int StillSide = 320;

struct Result
{
    std::int64_t durationMs = 0; // show time when the show window closed
    std::int64_t frames = 0;
    double seconds = 0; // real time the export took
    std::vector<TimelineSlide> timeline;
    // Every slide shown on the file's frames, from the frame on which it stands whole: the
    // chapters, the text track and the side file are made from it.
    Timeline shown;
};

// The largest frame rate and size taken.
constexpr int MaxFps = 120;
constexpr int MaxFpsBase = 1001;
constexpr int MaxSide = 8192;

// The creation time a file gets for options.creationTime -1: SOURCE_DATE_EPOCH, else now.
std::int64_t creationTime();

// Checks what can be checked before any work (format, encoders, size, rate); throws ExportError.
// The slides are checked by run().
void checkOptions(const Options &options);

// Exports 'show'; the caller provides the offscreen application as for the simulation, with a
// screen of options.size. Writes beside the output under a temporary name and renames it at
// the end; on an error, SIGINT or SIGTERM nothing is left. Throws ExportError.
Result run(TSlideShow &show, TZipMaster *archive, const Options &options);

// The stop signal (SIGINT, SIGTERM, SIGHUP) that interrupted the last run, or 0.
int stopSignal();

} // namespace Exporter

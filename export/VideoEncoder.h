#pragma once

#include "base/Error.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class EncodedPicture;

// A failure of the export, with the message the command prints.
class ExportError : public Error
{
public:
    using Error::Error;
};

// Writes frames and 48000 Hz stereo sound into a video file through libavcodec/libavformat.
// Not thread-safe: one thread feeds it.
class VideoEncoder
{
public:
    enum Format {
        Mp4, // H.264 (libx264, yuv420p) and AAC, the index in front
        Mkv, // the same streams in Matroska
        Webm, // VP9 and Opus
    };
    // How much time the video codec spends on each frame: x264's veryfast, medium and slow
    // presets; VP9's realtime deadline, and its good deadline at cpu-used 4 and 1.
    enum Speed {
        Fast,
        Medium,
        Slow,
    };
    static constexpr int SampleRate = 48000;
    static constexpr int Channels = 2;

    // The format that the extension of 'path' names (case-insensitive), or none.
    static std::optional<Format> formatFor(const QString &path);
    // Whether the FFmpeg libraries here have the encoders of 'format' (lossless or not).
    static bool encodersAvailable(Format format, bool lossless, QString *missing = nullptr);

    // The constant-quality value of the video codec for a quality 0 (smallest) .. 100 (best).
    static int constantQuality(Format format, int quality);
    static constexpr int DefaultQuality = 55; // x264 CRF 23, VP9 CRF 28
    // The sound's bit rate for a quality: AAC 64 .. 192 (the default) .. 320 kbit/s, Opus 48 ..
    // 128 .. 256 kbit/s.
    static int audioBitRate(Format format, int quality);

    struct Settings
    {
        QString path; // the file written (any name: the format is not taken from it)
        Format format = Mp4;
        QSize size {1920, 1080}; // even numbers
        int fps = 30; // frames in fpsBase seconds: 30000 and 1001 for 29.97
        int fpsBase = 1;
        int quality = DefaultQuality;
        int audioBitRate = 0; // bit/s; 0: as the quality says
        int level = 0; // the highest H.264 level times ten (40 for 4.0); 0: as x264 chooses
        // Without loss: FFV1 (the frames as they are, RGB) and FLAC, in Matroska only.
        bool lossless = false;
        int threads = 0; // encoder threads; 0: the codec chooses
        Speed speed = Medium; // not for the lossless stream
        // The file's title, creation time (seconds since 1970; -1: none) and the program
        // named as its writer.
        QString title;
        std::int64_t creationTime = -1;
        QString writer;
        // A text track for addCue(): mov_text in .mp4, WebVTT in .mkv and .webm.
        bool textTrack = false;
        // A cover picture comes with setCover() (.mp4 and .mkv; .webm has none): the file's
        // header waits for it.
        bool cover = false;
    };

    // A stretch of the file, [start, end) in frames, with its text: a cue or a chapter.
    struct Span
    {
        std::int64_t start = 0;
        std::int64_t end = 0;
        QString text;
    };

    // Opens the file and both encoders; throws ExportError.
    explicit VideoEncoder(const Settings &settings);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder &) = delete;
    VideoEncoder &operator=(const VideoEncoder &) = delete;

    // The next video frame (any size and format; converted to the file's).
    void addFrame(const QImage &frame);
    // The next video frame, converted beforehand by a FrameConverter of the same size and
    // kind (lossless or not).
    void addPicture(const EncodedPicture &picture);
    // The next 'frames' stereo frames of sound, interleaved 16-bit.
    void addAudio(const std::int16_t *samples, std::int64_t frames);
    // The cover picture: an attached picture in .mp4, an attachment in .mkv. Then the header
    // is written; packets made before it wait in memory (up to 64 MB, beyond which the header
    // goes without a cover).
    void setCover(const QImage &picture);
    // The next cue of the text track (in the order of their starts).
    void addCue(const Span &cue);
    // The chapters, written with the index.
    void setChapters(const std::vector<Span> &chapters);
    // Flushes both encoders and writes the index; the file is complete after it. Throws.
    void finish();

    std::int64_t videoFrames() const;
    std::int64_t audioFrames() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

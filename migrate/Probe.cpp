/*
 * Measures a video file with FFmpeg by going through it to its end, and turns the result into
 * JSON. Codecs, picture size and chapters come from the opened container and its streams; the
 * frame count and the ends of picture and sound come from a pass over the packets, which decodes
 * nothing. A file that cannot be opened or understood yields a probe whose error text is set, and
 * its JSON then holds that error alone.
 */
#include "migrate/Probe.h"

#include <QJsonArray>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <algorithm>

namespace {

// Rounds to the nearest millisecond: 1001 ticks of 1/30000 s are 33.37 ms and give 33.
std::int64_t toMs(std::int64_t value, AVRational base)
{
    return av_rescale_q(value, base, AVRational {1, 1000});
}

// FFmpeg returns a name even for an id it does not know, so a stream that exists gets a non-empty
// name. toJson() relies on this to tell which streams there are.
QString codecName(const AVCodecParameters *p)
{
    return QString::fromLatin1(avcodec_get_name(p->codec_id));
}

} // namespace

MediaProbe MediaProbe::read(const QString &path)
{
    MediaProbe probe;
    AVFormatContext *format = nullptr;
    // A failed open frees the context itself, so this return has nothing to close.
    if (avformat_open_input(&format, path.toLocal8Bit().constData(), nullptr, nullptr) < 0) {
        probe.error = QStringLiteral("cannot open %1 as a video file").arg(path);
        return probe;
    }
    // Closes the input on every return from here on. It holds the address of the pointer because
    // avformat_close_input() also resets the pointer to null.
    struct Closer
    {
        AVFormatContext **f;
        ~Closer() { avformat_close_input(f); }
    } closer {&format};
    if (avformat_find_stream_info(format, nullptr) < 0) {
        probe.error = QStringLiteral("cannot read the streams of %1").arg(path);
        return probe;
    }
    probe.container = QString::fromLatin1(format->iformat->name);
    // The result is negative when there is no such stream. No packet has a negative stream index,
    // so the comparisons in the packet loop then never match.
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    int subtitle = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *s = format->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE && subtitle < 0)
            subtitle = int(i);
    }
    if (video >= 0) {
        const AVStream *s = format->streams[video];
        probe.videoCodec = codecName(s->codecpar);
        probe.width = s->codecpar->width;
        probe.height = s->codecpar->height;
        // A rate without a positive denominator leaves frameRate at 0 instead of dividing by zero.
        if (s->avg_frame_rate.den > 0)
            probe.frameRate = av_q2d(s->avg_frame_rate);
    }
    if (audio >= 0) {
        const AVStream *s = format->streams[audio];
        probe.audioCodec = codecName(s->codecpar);
        probe.sampleRate = s->codecpar->sample_rate;
        probe.channels = s->codecpar->ch_layout.nb_channels;
    }
    if (subtitle >= 0)
        probe.subtitleCodec = codecName(format->streams[subtitle]->codecpar);
    for (unsigned i = 0; i < format->nb_chapters; ++i) {
        const AVChapter *c = format->chapters[i];
        // Both lists grow by one for each chapter, with an empty title where none is stored,
        // because toJson() reads them with the same index.
        probe.chapterStartsMs.append(toMs(c->start, c->time_base));
        const AVDictionaryEntry *title = av_dict_get(c->metadata, "title", nullptr, 0);
        probe.chapterTitles.append(title ? QString::fromUtf8(title->value) : QString());
    }

    // The packets themselves: how many frames, where the picture and the sound end.
    AVPacket *packet = av_packet_alloc();
    std::int64_t videoEnd = 0, audioEnd = 0, audioStart = AV_NOPTS_VALUE;
    while (av_read_frame(format, packet) >= 0) {
        const AVStream *s = format->streams[packet->stream_index];
        // The decoding time stands in for a missing presentation time. A video packet with neither
        // still counts as a frame but does not move the end.
        const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (packet->stream_index == video) {
            ++probe.frames;
            // Packets come in decoding order, so the last one read need not be the last one shown;
            // hence the maximum. In a 1/25 s time base, pts 3 with duration 1 ends at 160 ms.
            if (pts != AV_NOPTS_VALUE)
                videoEnd = std::max(videoEnd, toMs(pts + packet->duration, s->time_base));
        } else if (packet->stream_index == audio && pts != AV_NOPTS_VALUE) {
            if (audioStart == AV_NOPTS_VALUE)
                audioStart = pts;
            // Kept in stream ticks, so that the sample count below is not first rounded to
            // milliseconds.
            audioEnd = std::max(audioEnd, pts + packet->duration);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    probe.videoMs = videoEnd;
    if (audio >= 0 && audioStart != AV_NOPTS_VALUE) {
        const AVStream *s = format->streams[audio];
        // Encoders prime with samples before the start; the sound begins at time 0.
        const std::int64_t end = std::max<std::int64_t>(0, audioEnd);
        // The length counts from time 0, not from the first packet: in a 1/48000 s time base,
        // sound from -1024 to 48000 gives 48000 samples, not 49024.
        probe.audioSamples = av_rescale_q(end, s->time_base, AVRational {1, probe.sampleRate});
        probe.audioMs = toMs(end, s->time_base);
    }
    return probe;
}

// Fields of a stream that is absent are left out rather than written as zeros, while the chapter
// array is written even when empty.
QJsonObject MediaProbe::toJson() const
{
    QJsonObject o;
    if (!error.isEmpty()) {
        o.insert(QStringLiteral("error"), error);
        return o;
    }
    o.insert(QStringLiteral("container"), container);
    if (!videoCodec.isEmpty()) {
        o.insert(QStringLiteral("video_codec"), videoCodec);
        o.insert(QStringLiteral("width"), width);
        o.insert(QStringLiteral("height"), height);
        o.insert(QStringLiteral("frame_rate"), frameRate);
        // The casts pick one QJsonValue constructor; where std::int64_t is long, which is not
        // qint64, the call would be ambiguous.
        o.insert(QStringLiteral("frames"), qint64(frames));
        o.insert(QStringLiteral("video_ms"), qint64(videoMs));
    }
    if (!audioCodec.isEmpty()) {
        o.insert(QStringLiteral("audio_codec"), audioCodec);
        o.insert(QStringLiteral("sample_rate"), sampleRate);
        o.insert(QStringLiteral("channels"), channels);
        o.insert(QStringLiteral("audio_samples"), qint64(audioSamples));
        o.insert(QStringLiteral("audio_ms"), qint64(audioMs));
    }
    if (!subtitleCodec.isEmpty())
        o.insert(QStringLiteral("subtitle_codec"), subtitleCodec);
    QJsonArray chapters;
    for (qsizetype i = 0; i < chapterStartsMs.size(); ++i)
        chapters.append(QJsonObject {{QStringLiteral("start_ms"), qint64(chapterStartsMs.at(i))},
                                     {QStringLiteral("title"), chapterTitles.at(i)}});
    o.insert(QStringLiteral("chapters"), chapters);
    return o;
}

#include "export/VideoEncoder.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

void check(int code, const char *what)
{
    if (code < 0)
        throw ExportError(QStringLiteral("%1: %2").arg(QLatin1String(what), avError(code)));
}

struct Names
{
    const char *muxer;
    const char *video;
    const char *audio;
    int maxQuality; // the codec's constant-quality scale: 0 (best) .. maxQuality
    // The best value used: x264's CRF 0 is lossless, which only High 4:4:4 Predictive
    // carries, and phones and television sets refuse that profile.
    int minQuality;
};

Names namesOf(VideoEncoder::Format format, bool lossless = false)
{
    if (lossless)
        return {"matroska", "ffv1", "flac", 0, 0};
    switch (format) {
    case VideoEncoder::Mkv:
        return {"matroska", "libx264", "aac", 51, 1};
    case VideoEncoder::Webm:
        return {"webm", "libvpx-vp9", "libopus", 63, 0};
    case VideoEncoder::Mp4:
        break;
    }
    return {"mp4", "libx264", "aac", 51, 1};
}

} // namespace

struct VideoEncoder::Private
{
    Settings settings;
    AVFormatContext *format = nullptr;
    AVCodecContext *video = nullptr;
    AVCodecContext *audio = nullptr;
    AVStream *videoStream = nullptr;
    AVStream *audioStream = nullptr;
    AVFrame *picture = nullptr;
    AVFrame *sound = nullptr;
    AVPacket *packet = nullptr;
    SwsContext *sws = nullptr;
    bool opened = false; // the file's header is written
    std::int64_t videoPts = 0;
    qint64 lastImage = 0; // cacheKey of the image in 'picture'
    std::int64_t audioPts = 0;
    std::int64_t audioShift = 0; // added to the sound's time stamps
    std::int64_t audioIn = 0;
    std::vector<std::int16_t> pendingAudio; // interleaved, less than one codec frame
    std::size_t pendingStart = 0;

    ~Private()
    {
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&picture);
        av_frame_free(&sound);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Sends 'frame' (null: flush) to 'codec' and writes the packets it gives back.
    void encode(AVCodecContext *codec, AVStream *stream, AVFrame *frame)
    {
        check(avcodec_send_frame(codec, frame), "encoding");
        for (;;) {
            const int rc = avcodec_receive_packet(codec, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return;
            check(rc, "encoding");
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            check(av_interleaved_write_frame(format, packet), "writing");
        }
    }

    // Encodes 'frames' frames of pendingAudio from pendingStart as one codec frame.
    void encodeAudio(int frames)
    {
        check(av_frame_make_writable(sound), "audio frame");
        sound->nb_samples = frames;
        const std::int16_t *in = pendingAudio.data() + pendingStart;
        const int channels = audio->ch_layout.nb_channels;
        switch (audio->sample_fmt) {
        case AV_SAMPLE_FMT_FLTP:
            for (int c = 0; c < channels; ++c) {
                auto *out = reinterpret_cast<float *>(sound->data[c]);
                for (int i = 0; i < frames; ++i)
                    out[i] = float(in[i * channels + c]) / 32768.0f;
            }
            break;
        case AV_SAMPLE_FMT_FLT: {
            auto *out = reinterpret_cast<float *>(sound->data[0]);
            for (int i = 0; i < frames * channels; ++i)
                out[i] = float(in[i]) / 32768.0f;
            break;
        }
        default: // AV_SAMPLE_FMT_S16, checked at open
            std::copy(in, in + frames * channels, reinterpret_cast<std::int16_t *>(sound->data[0]));
            break;
        }
        pendingStart += static_cast<std::size_t>(frames * channels);
        sound->pts = audioPts + audioShift;
        audioPts += frames;
        encode(audio, audioStream, sound);
    }
};

std::optional<VideoEncoder::Format> VideoEncoder::formatFor(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"mp4")
        return Mp4;
    if (suffix == u"mkv")
        return Mkv;
    if (suffix == u"webm")
        return Webm;
    return std::nullopt;
}

bool VideoEncoder::encodersAvailable(Format format, bool lossless, QString *missing)
{
    const Names names = namesOf(format, lossless);
    for (const char *name : {names.video, names.audio}) {
        if (!avcodec_find_encoder_by_name(name)) {
            if (missing)
                *missing = QLatin1String(name);
            return false;
        }
    }
    return true;
}

int VideoEncoder::constantQuality(Format format, int quality)
{
    const Names names = namesOf(format);
    const int scale = names.maxQuality;
    return std::max(
        names.minQuality,
        static_cast<int>(std::lround(scale * (100 - std::clamp(quality, 0, 100)) / 100.0)));
}

int VideoEncoder::audioBitRate(Format format, int quality)
{
    const bool opus = format == Webm;
    const double low = opus ? 48000 : 64000;
    const double middle = opus ? 128000 : 192000;
    const double high = opus ? 256000 : 320000;
    const double q = std::clamp(quality, 0, 100);
    const double rate = q <= DefaultQuality
        ? low + (middle - low) * q / DefaultQuality
        : middle + (high - middle) * (q - DefaultQuality) / (100 - DefaultQuality);
    // Whole kbit/s.
    return static_cast<int>(std::lround(rate / 1000)) * 1000;
}

VideoEncoder::VideoEncoder(const Settings &settings)
    : d(std::make_unique<Private>())
{
    d->settings = settings;
    av_log_set_level(AV_LOG_ERROR);
    const Names names = namesOf(settings.format, settings.lossless);
    const QByteArray path = QFile::encodeName(settings.path);
    check(avformat_alloc_output_context2(&d->format, nullptr, names.muxer, path.constData()),
          "output format");

    const AVCodec *videoCodec = avcodec_find_encoder_by_name(names.video);
    const AVCodec *audioCodec = avcodec_find_encoder_by_name(names.audio);
    if (!videoCodec || !audioCodec)
        throw ExportError(QStringLiteral("the FFmpeg libraries have no %1 encoder")
                              .arg(QLatin1String(videoCodec ? names.audio : names.video)));
    const bool globalHeader = d->format->oformat->flags & AVFMT_GLOBALHEADER;

    // Video: yuv420p at constant quality, tagged as HD video is; or the frames' own RGB.
    AVCodecContext *v = d->video = avcodec_alloc_context3(videoCodec);
    v->width = settings.size.width();
    v->height = settings.size.height();
    v->time_base = AVRational {settings.fpsBase, settings.fps};
    v->framerate = AVRational {settings.fps, settings.fpsBase};
    v->thread_count = settings.threads;
    if (globalHeader)
        v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (settings.lossless) {
        v->pix_fmt = AV_PIX_FMT_BGR0; // QImage::Format_RGB32 in memory
        v->color_range = AVCOL_RANGE_JPEG;
        v->colorspace = AVCOL_SPC_RGB;
        v->color_primaries = AVCOL_PRI_BT709;
        v->color_trc = AVCOL_TRC_IEC61966_2_1;
        v->gop_size = 1;
        av_opt_set_int(v->priv_data, "level", 3, 0);
        av_opt_set_int(v->priv_data, "slicecrc", 1, 0);
    } else {
        v->pix_fmt = AV_PIX_FMT_YUV420P;
        v->color_range = AVCOL_RANGE_MPEG;
        v->colorspace = AVCOL_SPC_BT709;
        v->color_primaries = AVCOL_PRI_BT709;
        v->color_trc = AVCOL_TRC_BT709;
    }
    const int crf = constantQuality(settings.format, settings.quality);
    if (settings.lossless) {
        // FFV1 has no quality to set.
    } else if (settings.format == Webm) {
        v->bit_rate = 0;
        av_opt_set_int(v->priv_data, "crf", crf, 0);
        av_opt_set(v->priv_data, "deadline", "good", 0);
        av_opt_set_int(v->priv_data, "cpu-used", 4, 0);
        av_opt_set_int(v->priv_data, "row-mt", 1, 0);
    } else {
        av_opt_set(v->priv_data, "preset", "medium", 0);
        av_opt_set(v->priv_data, "profile", "high", 0);
        av_opt_set_double(v->priv_data, "crf", crf, 0);
        if (settings.level > 0) {
            // The level's bit rate and buffer for High (H.264 Table A-1, times 1.25).
            struct Limit
            {
                int level;
                int kbits;
            };
            static constexpr Limit limits[]
                = {{30, 12500}, {31, 17500}, {32, 25000}, {40, 25000}, {41, 62500}, {42, 62500}};
            av_opt_set(v->priv_data,
                       "level",
                       QByteArray::number(settings.level / 10.0, 'f', 1).constData(),
                       0);
            for (const Limit &limit : limits) {
                if (limit.level == settings.level) {
                    v->rc_max_rate = std::int64_t(limit.kbits) * 1000;
                    v->rc_buffer_size = limit.kbits * 1000;
                }
            }
        }
    }
    check(avcodec_open2(v, videoCodec, nullptr), names.video);

    // Sound: 48000 Hz stereo.
    AVCodecContext *a = d->audio = avcodec_alloc_context3(audioCodec);
    a->sample_rate = SampleRate;
    av_channel_layout_default(&a->ch_layout, Channels);
    a->sample_fmt = AV_SAMPLE_FMT_NONE;
    for (const AVSampleFormat *f = audioCodec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT || *f == AV_SAMPLE_FMT_S16) {
            a->sample_fmt = *f;
            break;
        }
    }
    if (a->sample_fmt == AV_SAMPLE_FMT_NONE)
        throw ExportError(
            QStringLiteral("the %1 encoder takes no sample format we make").arg(names.audio));
    if (!settings.lossless)
        a->bit_rate = settings.audioBitRate > 0 ? settings.audioBitRate
                                                : audioBitRate(settings.format, settings.quality);
    a->time_base = AVRational {1, SampleRate};
    if (globalHeader)
        a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(a, audioCodec, nullptr), names.audio);

    // The WebM muxer moves the sound back by the codec delay it declares, and the encoder's
    // packets already start that much before the first sample: the sound is fed that much
    // later so that its first sample is heard at zero, with the first frame.
    if (settings.format == Webm && !settings.lossless)
        d->audioShift = a->initial_padding;

    d->videoStream = avformat_new_stream(d->format, nullptr);
    d->audioStream = avformat_new_stream(d->format, nullptr);
    if (!d->videoStream || !d->audioStream)
        throw ExportError(QStringLiteral("out of memory"));
    check(avcodec_parameters_from_context(d->videoStream->codecpar, v), "video stream");
    check(avcodec_parameters_from_context(d->audioStream->codecpar, a), "audio stream");
    d->videoStream->time_base = v->time_base;
    d->videoStream->avg_frame_rate = v->framerate;
    d->audioStream->time_base = a->time_base;

    d->picture = av_frame_alloc();
    d->sound = av_frame_alloc();
    d->packet = av_packet_alloc();
    if (!d->picture || !d->sound || !d->packet)
        throw ExportError(QStringLiteral("out of memory"));
    d->picture->format = v->pix_fmt;
    d->picture->width = v->width;
    d->picture->height = v->height;
    check(av_frame_get_buffer(d->picture, 0), "video frame");
    d->sound->format = a->sample_fmt;
    d->sound->sample_rate = SampleRate;
    check(av_channel_layout_copy(&d->sound->ch_layout, &a->ch_layout), "audio frame");
    d->sound->nb_samples = a->frame_size > 0 ? a->frame_size : 1024;
    check(av_frame_get_buffer(d->sound, 0), "audio frame");

    const int rc = avio_open(&d->format->pb, path.constData(), AVIO_FLAG_WRITE);
    if (rc < 0)
        throw ExportError(QStringLiteral("cannot write %1: %2").arg(settings.path, avError(rc)));
    AVDictionary *options = nullptr;
    if (settings.format == Mp4)
        av_dict_set(&options, "movflags", "+faststart", 0);
    // The codec's priming samples keep time stamps before zero, so that the first sample of
    // the show and the first frame both start at zero (the muxer would otherwise move every
    // stream later by the priming, the pictures after the sound).
    if (settings.format == Mkv || settings.lossless)
        av_dict_set(&options, "avoid_negative_ts", "disabled", 0);
    const int header = avformat_write_header(d->format, &options);
    av_dict_free(&options);
    check(header, "writing");
    d->opened = true;
}

VideoEncoder::~VideoEncoder() = default;

void VideoEncoder::addFrame(const QImage &frame)
{
    // A slide shows one picture for many frames: it is converted once.
    if (d->lastImage != 0 && frame.cacheKey() == d->lastImage) {
        d->picture->pts = d->videoPts++;
        d->encode(d->video, d->videoStream, d->picture);
        return;
    }
    d->lastImage = frame.cacheKey();
    if (d->settings.lossless) {
        // The frame's own pixels, as they are.
        QImage rgb = frame.convertToFormat(QImage::Format_RGB32);
        if (rgb.size() != d->settings.size)
            rgb = rgb.scaled(d->settings.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        check(av_frame_make_writable(d->picture), "video frame");
        for (int y = 0; y < rgb.height(); ++y)
            std::memcpy(d->picture->data[0] + std::ptrdiff_t(y) * d->picture->linesize[0],
                        rgb.constScanLine(y),
                        std::size_t(rgb.width()) * 4);
        d->picture->pts = d->videoPts++;
        d->encode(d->video, d->videoStream, d->picture);
        return;
    }
    QImage rgb = frame;
    if (rgb.format() != QImage::Format_RGB32 && rgb.format() != QImage::Format_ARGB32
        && rgb.format() != QImage::Format_ARGB32_Premultiplied)
        rgb = rgb.convertToFormat(QImage::Format_RGB32);
    AVCodecContext *v = d->video;
    d->sws = sws_getCachedContext(d->sws,
                                  rgb.width(),
                                  rgb.height(),
                                  AV_PIX_FMT_BGRA,
                                  v->width,
                                  v->height,
                                  AV_PIX_FMT_YUV420P,
                                  SWS_BICUBIC,
                                  nullptr,
                                  nullptr,
                                  nullptr);
    if (!d->sws)
        throw ExportError(QStringLiteral("cannot convert the frames"));
    // Full-range RGB in, BT.709 limited range out, as the stream is tagged.
    sws_setColorspaceDetails(d->sws,
                             sws_getCoefficients(SWS_CS_DEFAULT),
                             1,
                             sws_getCoefficients(SWS_CS_ITU709),
                             0,
                             0,
                             1 << 16,
                             1 << 16);
    check(av_frame_make_writable(d->picture), "video frame");
    const std::uint8_t *source[] = {rgb.constBits()};
    const int stride[] = {static_cast<int>(rgb.bytesPerLine())};
    sws_scale(d->sws, source, stride, 0, rgb.height(), d->picture->data, d->picture->linesize);
    d->picture->pts = d->videoPts++;
    d->encode(v, d->videoStream, d->picture);
}

void VideoEncoder::addAudio(const std::int16_t *samples, std::int64_t frames)
{
    if (frames <= 0)
        return;
    auto &pending = d->pendingAudio;
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(d->pendingStart));
    d->pendingStart = 0;
    pending.insert(pending.end(), samples, samples + frames * Channels);
    d->audioIn += frames;
    const int frameSize = d->sound->nb_samples;
    while (static_cast<std::int64_t>(pending.size() - d->pendingStart) >= frameSize * Channels)
        d->encodeAudio(frameSize);
}

void VideoEncoder::finish()
{
    d->encode(d->video, d->videoStream, nullptr);
    const auto left
        = static_cast<int>((d->pendingAudio.size() - d->pendingStart) / std::size_t(Channels));
    if (left > 0)
        d->encodeAudio(left);
    d->encode(d->audio, d->audioStream, nullptr);
    check(av_write_trailer(d->format), "writing");
    check(avio_closep(&d->format->pb), "writing");
}

std::int64_t VideoEncoder::videoFrames() const
{
    return d->videoPts;
}

std::int64_t VideoEncoder::audioFrames() const
{
    return d->audioIn;
}

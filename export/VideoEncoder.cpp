/*
 * Encodes pictures and sound with FFmpeg's codecs and muxes them, with optional captions, cover
 * and chapters, into one file. The constructor opens both codecs, the streams and the file;
 * addPicture() and addAudio() then feed encode(), which passes finished packets to write(). Until
 * writeHeader() has run, packets are held in memory, because a cover stream must exist before the
 * header; setCover(), addCue(), setChapters(), finish() or a full hold triggers it. So the cover
 * comes before cues and chapters, and finish() comes last. Time runs in frame numbers for pictures
 * and sample frames for sound.
 */
#include "export/VideoEncoder.h"

#include "export/FrameConverter.h"
#include "export/Timeline.h"

#include <QBuffer>
#include <QDateTime>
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

// The 3GPP timed text sample description (TS 26.245, TextSampleEntry after its SampleEntry
// header): centred at the bottom, white 18-point sans-serif, no background box.
QByteArray textSampleEntry()
{
    QByteArray entry;
    // The box fields are big-endian: u16(18) would append 0x00, 0x12. u32 is built from two u16,
    // high half first.
    auto u8 = [&](int v) { entry.append(char(v)); };
    auto u16 = [&](int v) {
        u8(v >> 8);
        u8(v & 0xff);
    };
    auto u32 = [&](std::uint32_t v) {
        u16(int(v >> 16));
        u16(int(v & 0xffff));
    };
    u32(0); // display flags
    u8(1); // horizontal justification: centre
    u8(0xff); // vertical justification: bottom
    u32(0); // background colour, transparent
    u16(0); // text box: top, left, bottom, right (0: the track's box)
    u16(0);
    u16(0);
    u16(0);
    u16(0); // default style: start and end character
    u16(0);
    u16(1); // font id
    u8(0); // face style: plain
    u8(18); // font size
    u32(0xffffffff); // text colour
    const QByteArray font = "Sans-Serif";
    // The box length covers itself: 8 for length and type, 2 for the entry count, 3 for the font
    // id and name length, and 10 for the name, 23 in all.
    u32(std::uint32_t(8 + 2 + 3 + font.size())); // font table box
    entry.append("ftab");
    u16(1);
    u16(1);
    u8(int(font.size()));
    entry.append(font);
    return entry;
}

// Copies 'data' into codec parameters' extradata (with the padding FFmpeg wants).
void setExtradata(AVCodecParameters *par, const QByteArray &data)
{
    // The zeroed padding lies past extradata_size, for readers that run ahead of the data. The
    // buffer belongs to 'par' from here on and is freed with it, so it must come from FFmpeg's
    // allocator.
    par->extradata = static_cast<std::uint8_t *>(
        av_mallocz(std::size_t(data.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata)
        throw ExportError(QStringLiteral("out of memory"));
    std::memcpy(par->extradata, data.constData(), std::size_t(data.size()));
    par->extradata_size = int(data.size());
}

} // namespace

// Holds the FFmpeg objects and frees them in its destructor, also when the VideoEncoder
// constructor throws halfway, since 'd' is complete by then. The AVStream pointers are borrowed:
// the streams belong to 'format'.
struct VideoEncoder::Private
{
    Settings settings;
    AVFormatContext *format = nullptr;
    AVCodecContext *video = nullptr;
    AVCodecContext *audio = nullptr;
    AVStream *videoStream = nullptr;
    AVStream *audioStream = nullptr;
    AVStream *textStream = nullptr;
    AVStream *coverStream = nullptr;
    AVDictionary *headerOptions = nullptr; // until the header is written
    QByteArray coverData; // the cover's file, for the header
    bool coverPng = false;
    AVFrame *picture = nullptr;
    AVFrame *sound = nullptr;
    AVPacket *packet = nullptr;
    std::unique_ptr<FrameConverter> converter; // for addFrame
    bool opened = false; // the file's header is written
    std::int64_t videoPts = 0;
    // Sample frames handed to the codec so far, without audioShift; audioIn counts those received,
    // so it may be ahead by what is still pending.
    std::int64_t audioPts = 0;
    std::int64_t audioShift = 0; // added to the sound's time stamps
    std::int64_t audioIn = 0;
    std::vector<std::int16_t> pendingAudio; // interleaved, less than one codec frame
    // Index of the first sample not yet encoded, counted in samples and not in stereo frames.
    std::size_t pendingStart = 0;

    // Drops whatever was not written and closes the file if finish() did not. No trailer is
    // written here, so without finish() the file stays incomplete.
    ~Private()
    {
        for (AVPacket *&p : held)
            av_packet_free(&p);
        av_dict_free(&headerOptions);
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
        // One frame in may give no packet or several, since a codec can hold frames back to
        // reorder or look ahead. EAGAIN means it wants more input and EOF that a flush is
        // complete; after a flush the codec takes no further frames.
        check(avcodec_send_frame(codec, frame), "encoding");
        for (;;) {
            const int rc = avcodec_receive_packet(codec, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return;
            check(rc, "encoding");
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            write(packet);
        }
    }

    // Packets made while the header waits for the cover, and their size.
    std::vector<AVPacket *> held;
    std::vector<AVRational> heldBase; // the time base of each
    std::size_t heldBytes = 0;
    // More than this and the header goes without the cover.
    static constexpr std::size_t MaxHeldBytes = 64 << 20;

    void write(AVPacket *p)
    {
        if (!opened && heldBytes + std::size_t(p->size) <= MaxHeldBytes) {
            // The clone keeps the packet's data alive while 'packet' is reused for the next
            // avcodec_receive_packet().
            AVPacket *copy = av_packet_clone(p);
            if (!copy)
                throw ExportError(QStringLiteral("out of memory"));
            held.push_back(copy);
            // The muxer may choose the streams' time bases when it starts.
            heldBase.push_back(format->streams[p->stream_index]->time_base);
            heldBytes += std::size_t(p->size);
            return;
        }
        writeHeader();
        check(av_interleaved_write_frame(format, p), "writing");
    }

    // The time base of frame numbers.
    AVRational frameBase() const { return AVRational {settings.fpsBase, settings.fps}; }

    // Metadata, the cover and the chapters' place, then the header.
    void writeHeader()
    {
        if (opened)
            return;
        const QByteArray title = settings.title.toUtf8();
        if (!title.isEmpty())
            av_dict_set(&format->metadata, "title", title.constData(), 0);
        if (settings.creationTime >= 0) {
            const QByteArray when = QDateTime::fromSecsSinceEpoch(settings.creationTime, Qt::UTC)
                                        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.000000Z"))
                                        .toLatin1();
            av_dict_set(&format->metadata, "creation_time", when.constData(), 0);
        }
        // The same input gives the same bytes: no random identifiers in Matroska.
        format->flags |= AVFMT_FLAG_BITEXACT;
        // A stream cannot be added once the header is written, so this is the last moment for the
        // cover. MP4 stores it as a one-picture video stream whose data follows as a packet;
        // Matroska stores it as an attachment whose data travels in extradata.
        if (!coverData.isEmpty()) {
            coverStream = avformat_new_stream(format, nullptr);
            if (!coverStream)
                throw ExportError(QStringLiteral("out of memory"));
            AVCodecParameters *par = coverStream->codecpar;
            par->codec_id = coverPng ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG;
            if (settings.format == Mp4) {
                par->codec_type = AVMEDIA_TYPE_VIDEO;
                par->width = settings.size.width();
                par->height = settings.size.height();
                coverStream->disposition = AV_DISPOSITION_ATTACHED_PIC;
                coverStream->time_base = AVRational {1, 1000};
            } else {
                par->codec_type = AVMEDIA_TYPE_ATTACHMENT;
                setExtradata(par, coverData);
                av_dict_set(
                    &coverStream->metadata, "filename", coverPng ? "cover.png" : "cover.jpg", 0);
                av_dict_set(
                    &coverStream->metadata, "mimetype", coverPng ? "image/png" : "image/jpeg", 0);
            }
        }
        // Sparse streams (the text, the cover) do not hold the others back more than a second.
        if (textStream || coverStream)
            format->max_interleave_delta = AV_TIME_BASE;
        check(avformat_init_output(format, &headerOptions), "writing");
        // The muxer names itself as the writer when it starts; then ours.
        const QByteArray writer = settings.writer.toUtf8();
        if (!writer.isEmpty()) {
            av_dict_set(&format->metadata, "encoder", writer.constData(), 0);
            av_dict_set(&format->metadata, "encoding_tool", writer.constData(), 0);
        }
        const int header = avformat_write_header(format, &headerOptions);
        av_dict_free(&headerOptions);
        check(header, "writing");
        // Set before the cover and the held packets go out, so a failure there cannot lead to a
        // second header.
        opened = true;
        if (coverStream && settings.format == Mp4) {
            AVPacket *cover = av_packet_alloc();
            if (!cover)
                throw ExportError(QStringLiteral("out of memory"));
            if (av_new_packet(cover, int(coverData.size())) < 0) {
                av_packet_free(&cover);
                throw ExportError(QStringLiteral("out of memory"));
            }
            std::memcpy(cover->data, coverData.constData(), std::size_t(coverData.size()));
            cover->stream_index = coverStream->index;
            cover->flags |= AV_PKT_FLAG_KEY;
            cover->pts = cover->dts = 0;
            // av_interleaved_write_frame() takes over the data even when it fails; the packet
            // struct itself stays ours, so it is freed before the check can throw.
            const int rc = av_interleaved_write_frame(format, cover);
            av_packet_free(&cover);
            check(rc, "writing");
        }
        coverData.clear();
        // What was made meanwhile.
        std::vector<AVPacket *> packets;
        std::vector<AVRational> bases;
        // Taken out of the members first, so each packet has one owner: the loop frees it whether
        // or not it was written.
        packets.swap(held);
        bases.swap(heldBase);
        heldBytes = 0;
        int rc = 0;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            AVPacket *&each = packets[i];
            // avformat_write_header() may have replaced the time base the packet was held with; a
            // stamp of 30 in 1/30 becomes 1000 in 1/1000.
            av_packet_rescale_ts(each, bases[i], format->streams[each->stream_index]->time_base);
            // After the first failure the rest are still freed but not written, and the error is
            // thrown once the loop is done.
            if (rc >= 0)
                rc = av_interleaved_write_frame(format, each);
            av_packet_free(&each);
        }
        check(rc, "writing");
    }

    void clearChapters()
    {
        // Each chapter and its title are separate allocations and go before the array that points
        // to them. The count returns to 0 so that addChapter() starts afresh and the context's own
        // cleanup finds nothing to free twice.
        for (unsigned i = 0; i < format->nb_chapters; ++i) {
            av_dict_free(&format->chapters[i]->metadata);
            av_freep(&format->chapters[i]);
        }
        av_freep(&format->chapters);
        format->nb_chapters = 0;
    }

    void addChapter(std::int64_t start, std::int64_t end, const QString &text)
    {
        // Kept in a local until tested: on failure the old array is still valid and still owned by
        // 'format'.
        auto *chapters = static_cast<AVChapter **>(
            av_realloc_array(format->chapters, format->nb_chapters + 1, sizeof(AVChapter *)));
        if (!chapters)
            throw ExportError(QStringLiteral("out of memory"));
        format->chapters = chapters;
        auto *chapter = static_cast<AVChapter *>(av_mallocz(sizeof(AVChapter)));
        if (!chapter)
            throw ExportError(QStringLiteral("out of memory"));
        chapter->id = format->nb_chapters + 1;
        chapter->time_base = frameBase();
        chapter->start = start;
        chapter->end = end;
        const QByteArray title = text.toUtf8();
        av_dict_set(&chapter->metadata, "title", title.constData(), 0);
        format->chapters[format->nb_chapters++] = chapter;
    }

    // Encodes 'frames' frames of pendingAudio from pendingStart as one codec frame.
    void encodeAudio(int frames)
    {
        // The codec may still refer to the buffer of the frame sent before; a shared buffer is
        // replaced here instead of being overwritten.
        check(av_frame_make_writable(sound), "audio frame");
        // Smaller than the buffer only for the tail that finish() sends. addAudio() reads this
        // field as the codec's frame size, so a short frame has to be the last.
        sound->nb_samples = frames;
        const std::int16_t *in = pendingAudio.data() + pendingStart;
        const int channels = audio->ch_layout.nb_channels;
        switch (audio->sample_fmt) {
        case AV_SAMPLE_FMT_FLTP:
            // Planar output has a plane per channel. With two channels the input runs L0 R0 L1 R1,
            // so sample 3 of channel 1 is in[7].
            for (int c = 0; c < channels; ++c) {
                auto *out = reinterpret_cast<float *>(sound->data[c]);
                // Dividing by 32768 maps -32768 to -1.0 and 16384 to 0.5, and 32767 stays just
                // under 1.0.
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

// Turns quality 0..100, where higher is better, into the codec's scale, where lower is better. For
// MP4, quality 60 gives 51 * 40 / 100 = 20.4, so 20; quality 100 gives 0, which minQuality raises
// to 1. Values outside 0..100 are clamped.
int VideoEncoder::constantQuality(Format format, int quality)
{
    const Names names = namesOf(format);
    const int scale = names.maxQuality;
    return std::max(
        names.minQuality,
        static_cast<int>(std::lround(scale * (100 - std::clamp(quality, 0, 100)) / 100.0)));
}

// Two straight lines that meet at DefaultQuality: for AAC from 64000 at quality 0 to 192000 there,
// then up to 320000 at 100. Halfway to DefaultQuality that makes 128000, or 88000 for Opus.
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

// The order matters: codec settings come before avcodec_open2(), stream parameters are copied
// after it, and the header is last. A throw part-way leaves the cleanup to 'd'.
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
    // Such containers keep the codec headers once in the file's own header instead of in the
    // stream, and the encoder has to be told before it is opened.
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
        // With a bit rate of 0 libvpx treats crf as constant quality; with a rate set, that rate
        // would act as a ceiling on it.
        v->bit_rate = 0;
        av_opt_set_int(v->priv_data, "crf", crf, 0);
        const bool fast = settings.speed == Fast;
        av_opt_set(v->priv_data, "deadline", fast ? "realtime" : "good", 0);
        av_opt_set_int(v->priv_data, "cpu-used", fast ? 8 : settings.speed == Slow ? 1 : 4, 0);
        av_opt_set_int(v->priv_data, "row-mt", 1, 0);
    } else {
        const char *preset = settings.speed == Fast ? "veryfast"
            : settings.speed == Slow                ? "slow"
                                                    : "medium";
        av_opt_set(v->priv_data, "preset", preset, 0);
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
            // Level 41 caps the rate at 62500000 bit/s with a buffer of as many bits. A level
            // outside the table sets the level alone, without a cap here.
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
    // Takes the first format in the encoder's own list that encodeAudio() can fill; a format added
    // here needs a case there too, because its default branch writes 16-bit samples.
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
    // Copied after avcodec_open2(), which fills in the codec headers and the final parameters the
    // muxer needs.
    check(avcodec_parameters_from_context(d->videoStream->codecpar, v), "video stream");
    check(avcodec_parameters_from_context(d->audioStream->codecpar, a), "audio stream");
    d->videoStream->time_base = v->time_base;
    d->videoStream->avg_frame_rate = v->framerate;
    d->audioStream->time_base = a->time_base;
    // The picture and the sound are what plays; the text track only on request (the captions
    // are in the picture already).
    d->videoStream->disposition = AV_DISPOSITION_DEFAULT;
    d->audioStream->disposition = AV_DISPOSITION_DEFAULT;
    if (settings.textTrack) {
        d->textStream = avformat_new_stream(d->format, nullptr);
        if (!d->textStream)
            throw ExportError(QStringLiteral("out of memory"));
        AVCodecParameters *par = d->textStream->codecpar;
        par->codec_type = AVMEDIA_TYPE_SUBTITLE;
        if (settings.format == Mp4) {
            par->codec_id = AV_CODEC_ID_MOV_TEXT;
            setExtradata(par, textSampleEntry());
        } else {
            par->codec_id = AV_CODEC_ID_WEBVTT;
        }
        d->textStream->time_base = AVRational {1, 1000};
        av_dict_set(&d->textStream->metadata, "title", "Captions", 0);
    }

    d->picture = av_frame_alloc();
    d->sound = av_frame_alloc();
    d->packet = av_packet_alloc();
    if (!d->picture || !d->sound || !d->packet)
        throw ExportError(QStringLiteral("out of memory"));
    d->sound->format = a->sample_fmt;
    d->sound->sample_rate = SampleRate;
    check(av_channel_layout_copy(&d->sound->ch_layout, &a->ch_layout), "audio frame");
    // A frame_size of 0 means the codec takes frames of varying length, and 1024 is used then. The
    // buffer allocated next has this size, and addAudio() cuts the sound to it.
    d->sound->nb_samples = a->frame_size > 0 ? a->frame_size : 1024;
    check(av_frame_get_buffer(d->sound, 0), "audio frame");

    // Opening creates or empties the file, so it waits until the codecs and streams are accepted.
    const int rc = avio_open(&d->format->pb, path.constData(), AVIO_FLAG_WRITE);
    if (rc < 0)
        throw ExportError(QStringLiteral("cannot write %1: %2").arg(settings.path, avError(rc)));
    AVDictionary *&options = d->headerOptions;
    // faststart has the muxer move the index to the front when the trailer is written, so playback
    // can begin before the whole file is read. passthrough makes Matroska's default flags follow
    // the dispositions set above, which leaves the text track off.
    if (settings.format == Mp4)
        av_dict_set(&options, "movflags", "+faststart", 0);
    else
        av_dict_set(&options, "default_mode", "passthrough", 0);
    // The codec's priming samples keep time stamps before zero, so that the first sample of
    // the show and the first frame both start at zero (the muxer would otherwise move every
    // stream later by the priming, the pictures after the sound).
    if (settings.format == Mkv || settings.lossless)
        av_dict_set(&options, "avoid_negative_ts", "disabled", 0);
    // The header waits for the cover, where there is one.
    if (!settings.cover || settings.format == Webm)
        d->writeHeader();
}

void VideoEncoder::setCover(const QImage &picture)
{
    // Once the header is out the cover comes too late and is ignored. A null picture leaves the
    // header waiting, for a later call to write.
    if (d->opened || picture.isNull())
        return;
    QImage image = picture.convertToFormat(QImage::Format_RGB32);
    if (image.size() != d->settings.size)
        image = image.scaled(d->settings.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The lossless file keeps its cover without loss too.
    d->coverPng = d->settings.lossless;
    QBuffer buffer(&d->coverData);
    buffer.open(QIODevice::WriteOnly);
    // A cover that cannot be encoded is dropped, and empty coverData makes writeHeader() go on
    // without one. Quality 90 applies to JPEG; -1 is Qt's default.
    if (!image.save(&buffer, d->coverPng ? "PNG" : "JPG", d->coverPng ? -1 : 90))
        d->coverData.clear();
    d->writeHeader();
}

void VideoEncoder::addCue(const Span &cue)
{
    if (!d->textStream || cue.end <= cue.start)
        return;
    const bool webvtt = d->settings.format != Mp4;
    QByteArray data = Timeline::cueText(cue.text, webvtt);
    if (data.isEmpty())
        return;
    if (!webvtt) {
        // A 16-bit length, then the text (cut at a whole character when longer).
        while (data.size() > 0xffff)
            data = QString::fromUtf8(data.left(0xffff)).chopped(1).toUtf8();
        const auto length = static_cast<std::uint16_t>(data.size());
        // Prepended low byte first, so the high byte ends up in front: 300 bytes give 0x01, 0x2c.
        // The length counts bytes, not characters.
        data.prepend(char(length & 0xff));
        data.prepend(char(length >> 8));
    }
    // The text stream's time base is final after the header, and the time stamps below are
    // computed in it.
    if (!d->opened)
        d->writeHeader();
    const AVRational ms {1, 1000};
    // Rounded up so that a cue does not begin before its frame: at 30 fps frames 1 and 3 give 34
    // and 100 ms.
    const std::int64_t start = av_rescale_q_rnd(cue.start, d->frameBase(), ms, AV_ROUND_UP);
    const std::int64_t end = av_rescale_q_rnd(cue.end, d->frameBase(), ms, AV_ROUND_UP);
    AVPacket *p = av_packet_alloc();
    if (!p)
        throw ExportError(QStringLiteral("out of memory"));
    if (av_new_packet(p, int(data.size())) < 0) {
        av_packet_free(&p);
        throw ExportError(QStringLiteral("out of memory"));
    }
    std::memcpy(p->data, data.constData(), std::size_t(data.size()));
    p->stream_index = d->textStream->index;
    p->pts = p->dts = av_rescale_q(start, ms, d->textStream->time_base);
    // Taken as the difference of two converted times, not converted itself, so a cue ends exactly
    // where one that begins on its end frame starts.
    p->duration = av_rescale_q(end, ms, d->textStream->time_base) - p->pts;
    p->flags |= AV_PKT_FLAG_KEY;
    try {
        d->write(p);
    } catch (...) {
        av_packet_free(&p);
        throw;
    }
    av_packet_free(&p);
}

// Replaces the chapters of an earlier call rather than adding to them. Spans are in frame numbers;
// call this before finish(), whose trailer completes the file.
void VideoEncoder::setChapters(const std::vector<Span> &chapters)
{
    if (!d->opened)
        d->writeHeader();
    d->clearChapters();
    for (const Span &chapter : chapters)
        d->addChapter(chapter.start, chapter.end, chapter.text);
}

VideoEncoder::~VideoEncoder() = default;

void VideoEncoder::addFrame(const QImage &frame)
{
    if (!d->converter)
        d->converter = std::make_unique<FrameConverter>(d->settings.size, d->settings.lossless);
    addPicture(*d->converter->convert(frame));
}

// The reference shares the pixels but carries its own time stamp, so one still picture can be sent
// again and again under consecutive frame numbers.
void VideoEncoder::addPicture(const EncodedPicture &picture)
{
    // A picture is never written after its conversion: the codec may keep a reference to it.
    check(av_frame_ref(d->picture, picture.frame()), "video frame");
    d->picture->pts = d->videoPts++;
    try {
        d->encode(d->video, d->videoStream, d->picture);
    } catch (...) {
        av_frame_unref(d->picture);
        throw;
    }
    // av_frame_ref() wants an empty target, so the reference is dropped before the next picture,
    // and on the error path above as well.
    av_frame_unref(d->picture);
}

// Sound arrives in pieces of whatever length and leaves in codec frames. With a frame size of
// 1024, 1600 frames give one codec frame and leave 576; another 1600 make 2176, which gives two
// and leaves 128.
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
    // Covers the case that no cover ever came; it also sends the held packets ahead of the flushed
    // ones.
    if (!d->opened)
        d->writeHeader();
    d->encode(d->video, d->videoStream, nullptr);
    // Less than one codec frame remains; it goes out as a short frame, which a codec accepts just
    // before its flush.
    const auto left
        = static_cast<int>((d->pendingAudio.size() - d->pendingStart) / std::size_t(Channels));
    if (left > 0)
        d->encodeAudio(left);
    d->encode(d->audio, d->audioStream, nullptr);
    check(av_write_trailer(d->format), "writing");
    // Buffered data may reach the disk only now, so closing can fail too and its result counts. pb
    // becomes null, and the destructor does not close it again.
    check(avio_closep(&d->format->pb), "writing");
}

std::int64_t VideoEncoder::videoFrames() const
{
    // The next picture's number is also the count, as numbering starts at 0; a picture is counted
    // before it is encoded.
    return d->videoPts;
}

std::int64_t VideoEncoder::audioFrames() const
{
    // Counts sound as received, including what still waits in pendingAudio.
    return d->audioIn;
}

/*
 * Decodes the audio stream of a file through FFmpeg into interleaved stereo floats at the rate
 * given to open. Each decode call pulls packets through the codec until a frame yields output,
 * cuts the frame to the wanted range of samples, and appends the converted result to the caller's
 * vector. Positions, seek targets and lengths count samples per channel at the source rate, not
 * the output rate. A seek reopens the file or jumps ahead of the target, then leaves the surplus
 * to be dropped by the following decode calls. The length scan works on a separate input and does
 * not need an open decoder.
 */
#include "sound/AudioDecoder.h"

#include "lazyload/LazyLibraries.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// The FFmpeg functions take the address of a pointer in order to null it, so these deleters pass
// that of their own parameter.
struct FormatCloser
{
    void operator()(AVFormatContext *f) const { avformat_close_input(&f); }
};
struct PacketFreer
{
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};

// The caller owns the result. A failed avformat_open_input frees its context itself, but after a
// failed stream search the open input has to be closed here.
AVFormatContext *openFormat(const QString &path)
{
    if (!LazyLibraries::require({"avutil", "avcodec", "avformat", "swresample"}))
        return nullptr;
    // Damaged files are expected; the player logs nothing.
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext *format = nullptr;
    const QByteArray local = path.toLocal8Bit();
    if (avformat_open_input(&format, local.constData(), nullptr, nullptr) < 0)
        return nullptr;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return nullptr;
    }
    return format;
}

// Relies on FFmpeg's numbering, in which the PCM codecs form one block that ends before the first
// ADPCM codec.
bool isPcm(AVCodecID id)
{
    return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT;
}

// Codecs whose frame timestamps after a demuxer seek are exact; the others (MP3, ADPCM, WMA)
// are positioned by decoding from the start and counting samples.
bool seeksByTimestamp(const AVFormatContext *format, int stream)
{
    const AVCodecID id = format->streams[stream]->codecpar->codec_id;
    return isPcm(id) || id == AV_CODEC_ID_FLAC || id == AV_CODEC_ID_VORBIS;
}

bool formatIs(const AVFormatContext *format, const char *name)
{
    return format->iformat && format->iformat->name
        && std::strcmp(format->iformat->name, name) == 0;
}

} // namespace

AudioDecoder::AudioDecoder() = default;

AudioDecoder::~AudioDecoder()
{
    closeInput();
}

// Path and rate are stored because seek may have to open the same file again.
bool AudioDecoder::open(const QString &path, int outRate)
{
    closeInput();
    m_path = path;
    m_outRate = outRate;
    return openInput();
}

// Builds everything from m_path and m_outRate and resets the position to the start. Any failure
// goes through closeInput, so no half-open state remains.
bool AudioDecoder::openInput()
{
    m_format = openFormat(m_path);
    if (!m_format)
        return false;
    const AVCodec *codec = nullptr;
    m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (m_stream < 0 || !codec) {
        closeInput();
        return false;
    }
    m_codec = avcodec_alloc_context3(codec);
    if (!m_codec
        || avcodec_parameters_to_context(m_codec, m_format->streams[m_stream]->codecpar) < 0
        || avcodec_open2(m_codec, codec, nullptr) < 0 || m_codec->sample_rate <= 0
        || m_codec->ch_layout.nb_channels <= 0) {
        closeInput();
        return false;
    }
    m_sourceRate = m_codec->sample_rate;
    m_sourceChannels = m_codec->ch_layout.nb_channels;
    // Decided afresh at each opening, which also clears the value seek sets when a file cannot be
    // seeked.
    m_countSamples = !seeksByTimestamp(m_format, m_stream);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_frame || !m_packet || !resetResampler()) {
        closeInput();
        return false;
    }
    m_draining = false;
    m_finished = false;
    m_counted = 0;
    m_discardTo = 0;
    return true;
}

// Works at any stage of opening: the free functions accept null pointers and reset them. The null
// m_format and m_codec then tell seek and decode that nothing is open.
void AudioDecoder::closeInput()
{
    swr_free(&m_swr);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_codec);
    if (m_format)
        avformat_close_input(&m_format);
    m_stream = -1;
}

bool AudioDecoder::resetResampler()
{
    // Also run after a seek, where a new resampler gets rid of samples held from the old position.
    swr_free(&m_swr);
    AVChannelLayout in {};
    if (m_codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in, m_sourceChannels);
    else if (av_channel_layout_copy(&in, &m_codec->ch_layout) < 0)
        return false;
    // Mono stays mono here and is copied to both sides afterwards, at full level.
    AVChannelLayout out {};
    av_channel_layout_default(&out, m_sourceChannels == 1 ? 1 : 2);
    const int rc = swr_alloc_set_opts2(&m_swr,
                                       &out,
                                       AV_SAMPLE_FMT_FLT,
                                       m_outRate,
                                       &in,
                                       m_codec->sample_fmt,
                                       m_sourceRate,
                                       0,
                                       nullptr);
    // Both layouts are released whether or not the allocation worked, since a copied layout can
    // own memory.
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    return rc >= 0 && swr_init(m_swr) >= 0;
}

// Returns samples per channel at the file's own rate, or -1 without a usable audio stream. It
// tries the cheapest source first: the container's stated length, then the sum of packet
// durations, then a full decode.
std::int64_t AudioDecoder::scanLength(const QString &path, int *sourceRate)
{
    std::unique_ptr<AVFormatContext, FormatCloser> format(openFormat(path));
    if (!format)
        return -1;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0)
        return -1;
    AVStream *st = format->streams[stream];
    const int rate = st->codecpar->sample_rate;
    if (rate <= 0)
        return -1;
    if (sourceRate)
        *sourceRate = rate;
    const AVCodecID id = st->codecpar->codec_id;
    // The stated length is exact where the container counts samples: the last granule of an
    // Ogg stream, the sample count of a compressed WAV (whose last block is padded).
    if ((formatIs(format.get(), "ogg") || (formatIs(format.get(), "wav") && !isPcm(id)))
        && st->duration > 0 && st->duration != AV_NOPTS_VALUE)
        return av_rescale_q(st->duration, st->time_base, AVRational {1, rate});
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::int64_t duration = 0; // stream time base
    std::int64_t skipped = 0; // samples the decoder trims (encoder delay and padding)
    // WMA packets carry the container's rounded times, not the samples the decoder gives.
    bool known = id != AV_CODEC_ID_WMAV1 && id != AV_CODEC_ID_WMAV2;
    while (known && av_read_frame(format.get(), packet.get()) >= 0) {
        // A single packet without a duration makes the sum useless, so known ends the loop and the
        // partial totals are not used.
        if (packet->stream_index == stream) {
            if (packet->duration > 0)
                duration += packet->duration;
            else
                known = false;
            size_t size = 0;
            const uint8_t *skip
                = av_packet_get_side_data(packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &size);
            // The side data begins with two little-endian 32-bit counts: samples to skip at the
            // start and samples to discard at the end.
            if (skip && size >= 8)
                skipped += AV_RL32(skip) + AV_RL32(skip + 4);
        }
        av_packet_unref(packet.get());
    }
    if (known) {
        // With a time base of 1/1000, a duration of 2500 at 44100 Hz gives 110250 samples; 1105
        // trimmed ones leave 109145.
        const std::int64_t samples = av_rescale_q(duration, st->time_base, AVRational {1, rate});
        return std::max<std::int64_t>(samples - skipped, 0);
    }
    // Packets without durations: count what the decoder gives.
    AudioDecoder decoder;
    // The output rate equals the source rate here, so what comes out can be counted as source
    // samples. Two floats make one sample, as mono is doubled too.
    if (!decoder.open(path, rate))
        return -1;
    std::int64_t samples = 0;
    std::vector<float> out;
    while (decoder.decode(out)) {
        samples += static_cast<std::int64_t>(out.size() / 2);
        out.clear();
    }
    return samples;
}

// The stream's start time is subtracted, so that the first sample is 0: with a time base of
// 1/1000, timestamp 1500 and start 500 give 44100 at 44100 Hz. Without a timestamp the running
// count stands in.
std::int64_t AudioDecoder::frameStart(const AVFrame *frame)
{
    if (m_countSamples)
        return m_counted;
    const std::int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE
        ? frame->best_effort_timestamp
        : frame->pts;
    if (ts == AV_NOPTS_VALUE)
        return m_counted;
    AVStream *st = m_format->streams[m_stream];
    const std::int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    return av_rescale_q(ts - start, st->time_base, AVRational {1, m_sourceRate});
}

bool AudioDecoder::appendFrame(AVFrame *frame, std::vector<float> &out)
{
    const std::int64_t start = frameStart(frame);
    const int count = frame->nb_samples;
    // The count moves on by the whole frame, even when part or all of it is dropped below.
    m_counted = start + count;
    // Drop what lies before the sample a seek asked for.
    const std::int64_t drop = std::clamp<std::int64_t>(m_discardTo - start, 0, count);
    // Nothing past the length (the padding of a last block).
    const std::int64_t end
        = m_limit >= 0 ? std::clamp<std::int64_t>(m_limit - start, 0, count) : count;
    // Keeps samples drop to end of the frame. With start 4000, 1152 samples, a seek target of 4500
    // and a limit of 5000, drop is 500 and end 1000. A frame with nothing to keep is no error;
    // decode goes on to the next.
    if (drop >= end)
        return true;
    const int keep = static_cast<int>(end - drop);
    const int bytes = av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format));
    const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format));
    const int planes = planar ? m_sourceChannels : 1;
    m_inputs.resize(static_cast<size_t>(planes)); // kept between frames: no allocation per frame
    // Planar formats have one pointer per channel, interleaved ones a single pointer where a step
    // covers all channels. Dropping 500 stereo samples of 2 bytes skips 1000 bytes in each plane,
    // or 2000 interleaved.
    for (int p = 0; p < planes; ++p)
        m_inputs[static_cast<size_t>(p)]
            = frame->extended_data[p] + drop * bytes * (planar ? 1 : m_sourceChannels);
    const int outChannels = m_sourceChannels == 1 ? 1 : 2;
    const int capacity = swr_get_out_samples(m_swr, keep);
    if (capacity < 0)
        return false;
    // Converted straight into 'out'; mono is spread to both sides afterwards.
    const size_t at = out.size();
    // Room for pairs is made even for mono, whose samples first fill the front half. The capacity
    // is an upper bound, so the vector is cut to the real count at the end.
    out.resize(at + static_cast<size_t>(capacity) * 2);
    uint8_t *outPtr = reinterpret_cast<uint8_t *>(out.data() + at);
    const int made = swr_convert(m_swr, &outPtr, capacity, m_inputs.data(), keep);
    if (made < 0) {
        out.resize(at);
        return false;
    }
    const auto frames = static_cast<size_t>(made);
    // Runs from the back so that no sample is overwritten before it is copied: a b c writes c to
    // places 4 and 5, then b to 2 and 3, then a to 0 and 1.
    if (outChannels == 1)
        for (size_t i = frames; i-- > 0;)
            out[at + 2 * i] = out[at + 2 * i + 1] = out[at + i];
    out.resize(at + frames * 2);
    return true;
}

// Appends to out and returns true when something was added, usually one frame's worth. The last
// output may come with true while m_finished is already set; the next call then returns false.
bool AudioDecoder::decode(std::vector<float> &out)
{
    if (!m_codec || m_finished)
        return false;
    const size_t before = out.size();
    for (;;) {
        const int rc = avcodec_receive_frame(m_codec, m_frame);
        if (rc == 0) {
            const bool ok = appendFrame(m_frame, out);
            av_frame_unref(m_frame);
            if (!ok) {
                m_finished = true;
                return out.size() > before;
            }
            if (out.size() > before)
                return true;
            // The frame lay wholly outside the wanted range; returning now would look like the end
            // of the stream.
            continue;
        }
        if (rc == AVERROR_EOF) {
            // Whatever the resampler still holds ends the stream.
            const int outChannels = m_sourceChannels == 1 ? 1 : 2;
            const int64_t delay = swr_get_delay(m_swr, m_outRate);
            if (delay > 0) {
                std::vector<float> tail(static_cast<size_t>(delay + 16)
                                        * static_cast<size_t>(outChannels));
                uint8_t *outPtr = reinterpret_cast<uint8_t *>(tail.data());
                // Null input makes the resampler give out what it holds; the 16 extra samples are
                // a margin over the reported delay.
                const int made
                    = swr_convert(m_swr, &outPtr, static_cast<int>(delay + 16), nullptr, 0);
                for (int i = 0; i < std::max(made, 0) * outChannels; ++i) {
                    const float v = tail[static_cast<size_t>(i)];
                    out.push_back(v);
                    if (outChannels == 1)
                        out.push_back(v);
                }
            }
            m_finished = true;
            return out.size() > before;
        }
        if (rc != AVERROR(EAGAIN)) {
            m_finished = true;
            return out.size() > before;
        }
        if (m_draining) {
            // Nothing more will come out of a drained decoder.
            m_finished = true;
            return out.size() > before;
        }
        // Feed the next packet of our stream.
        int read = 0;
        for (;;) {
            // Packets of other streams, such as cover art, are released and passed over.
            read = av_read_frame(m_format, m_packet);
            if (read < 0 || m_packet->stream_index == m_stream)
                break;
            av_packet_unref(m_packet);
        }
        if (read < 0) {
            m_draining = true;
            // A null packet starts draining: the codec hands out its delayed frames and then
            // reports the end, which is handled above. A read error is treated like the end of the
            // file.
            avcodec_send_packet(m_codec, nullptr);
            continue;
        }
        const int sent = avcodec_send_packet(m_codec, m_packet);
        av_packet_unref(m_packet);
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA)
            continue; // a damaged packet is skipped
    }
}

// Only sets the position; the exact sample is reached when appendFrame drops what precedes
// m_discardTo. Negative targets count as 0.
bool AudioDecoder::seek(std::int64_t sample)
{
    if (!m_format && !openInput())
        return false;
    sample = std::max<std::int64_t>(sample, 0);
    if (m_countSamples) {
        // Timestamps after an MP3 seek are estimates: decode from the start and count.
        closeInput();
        if (!openInput())
            return false;
        // Has to follow openInput, which sets m_discardTo to 0.
        m_discardTo = sample;
        return true;
    }
    AVStream *st = m_format->streams[m_stream];
    const std::int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    // Land before the target (some demuxers land late), then discard up to it.
    const std::int64_t preroll = std::max<std::int64_t>(sample - m_sourceRate / 2, 0);
    // The jump aims half a second early: at 44100 Hz, sample 100000 gives 100000 - 22050 = 77950,
    // and sample 10000 gives 0.
    const std::int64_t ts
        = start + av_rescale_q(preroll, AVRational {1, m_sourceRate}, st->time_base);
    if (av_seek_frame(m_format, m_stream, ts, AVSEEK_FLAG_BACKWARD) < 0) {
        // No seeking in this file: from the start.
        closeInput();
        if (!openInput())
            return false;
        // From the start of the file, counting is exact without timestamps. This too has to follow
        // openInput, which would overwrite it.
        m_countSamples = true;
        m_discardTo = sample;
        return true;
    }
    // Frames buffered before the jump would otherwise come out first. The flush also lets a codec
    // that was already drained accept packets again.
    avcodec_flush_buffers(m_codec);
    m_draining = false;
    m_finished = false;
    // An estimate, used only if the first frame after the jump carries no timestamp.
    m_counted = preroll;
    m_discardTo = sample;
    return resetResampler();
}

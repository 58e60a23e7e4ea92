#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct SwrContext;
struct AVFrame;
struct AVPacket;

// Decodes one sound file with FFmpeg into interleaved float stereo at a given rate.
// Seeks are exact: after the demuxer's seek it decodes and discards up to the wanted sample
// (MP3, whose timestamps after a seek are estimates, is decoded from its start instead).
// Not thread-safe: one thread uses a decoder at a time.
class AudioDecoder
{
public:
    AudioDecoder();
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder &) = delete;
    AudioDecoder &operator=(const AudioDecoder &) = delete;

    // Opens 'path' for output at 'outRate' Hz; false when it holds no decodable audio.
    bool open(const QString &path, int outRate);
    bool isOpen() const { return m_codec != nullptr; }

    // Exact length in samples of the source rate, from a scan of every packet (the stated
    // duration is off for VBR MP3); -1 when the file cannot be read.
    static std::int64_t scanLength(const QString &path, int *sourceRate = nullptr);

    int sourceRate() const { return m_sourceRate; }
    // Drops every sample from 'samples' on (source rate); -1 for none.
    void setLimit(std::int64_t samples) { m_limit = samples; }

    // Appends the next decoded frames (interleaved stereo floats) to 'out'; false at the end of
    // the stream or on an error that ends it.
    bool decode(std::vector<float> &out);

    // Positions the decoder so that the next decode() starts at 'sample' (source rate).
    bool seek(std::int64_t sample);

private:
    bool openInput();
    void closeInput();
    bool resetResampler();
    bool appendFrame(AVFrame *frame, std::vector<float> &out);
    std::int64_t frameStart(const AVFrame *frame);

    QString m_path;
    int m_outRate = 44100;
    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    SwrContext *m_swr = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    int m_stream = -1;
    int m_sourceRate = 0;
    int m_sourceChannels = 0;
    bool m_countSamples = false; // positions come from counting samples from the start
    bool m_draining = false; // end of input reached; the decoder is being flushed
    bool m_finished = false;
    std::int64_t m_counted = 0; // samples decoded since the start (counting mode)
    std::int64_t m_discardTo = 0; // samples before this one are dropped (after a seek)
    std::int64_t m_limit = -1; // samples from this one on are dropped
    std::vector<const std::uint8_t *> m_inputs; // the planes of the frame being converted
};

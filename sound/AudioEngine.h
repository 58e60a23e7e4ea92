#pragma once

#include "sound/AudioDevice.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// The built-in sound library: sound files opened as streams (decoded by FFmpeg, each on its own
// worker thread), played on a fixed number of channels, mixed into one output device.
//
// Every operation may be called from any thread at any time (the GUI thread and the sound
// workers use the same channel at once). Streams and channels are numbers: 0 is no stream and
// -1 no channel; a channel number stays tied to one start of one stream, so a stale number never
// reaches a later sound. Invalid numbers are ignored (queries answer -1).
class AudioEngine
{
public:
    // Stream open modes (the values of the closed library they stand in for).
    static constexpr unsigned ModeLoopOff = 0x01;
    static constexpr unsigned ModeLoopNormal = 0x02;
    static constexpr unsigned ModeNormal = 0x130; // 16-bit signed mono
    static constexpr unsigned ModeNormalLooping = 0x132;
    // Loop modes for setLoopMode().
    static constexpr unsigned LoopOff = 1;
    static constexpr unsigned LoopNormal = 2;

    AudioEngine();
    ~AudioEngine();
    AudioEngine(const AudioEngine &) = delete;
    AudioEngine &operator=(const AudioEngine &) = delete;

    // The device every engine opens in init(); nullptr (the default) means SDL output.
    static void setDeviceFactory(AudioDeviceFactory factory);

    // Whether an output can be opened.
    bool probe();

    // Output.
    void setBufferSize(int ms);
    void setOutput(int output);
    bool init(int mixRate, int maxChannels, unsigned flags);
    void close();
    int mixRate() const;
    std::shared_ptr<AudioDevice> device() const;

    // Streams.
    void streamSetBufferSize(int ms);
    int streamOpen(const QString &path, unsigned mode);
    int streamGetLengthMs(int stream);
    // Starts 'stream' on 'channel' (-1: any free one); returns the channel or -1.
    int streamPlayEx(int channel, int stream, bool paused);
    bool streamSetTime(int stream, int ms);
    // Play position in ms; reaches the length when a non-looping stream has played to its end.
    int streamGetTime(int stream);
    bool streamStop(int stream);
    bool streamClose(int stream);

    // Channels.
    bool setPaused(int channel, bool paused);
    bool getPaused(int channel);
    int getVolume(int channel);
    bool setVolume(int channel, int volume);
    bool setLoopMode(int channel, unsigned mode);

    // Mixes 'frames' stereo frames of what plays now (the output devices call this).
    void render(std::int16_t *out, int frames);

    struct Stream;

private:
    struct Slot
    {
        int stream = 0;
        bool paused = false;
        int volume = 255;
        int generation = 0;
    };

    Stream *findStream(int id);
    Slot *findChannel(int channel);
    void unbind(Stream &stream);
    void catchUp();

    mutable std::mutex m_mutex;
    std::shared_ptr<AudioDevice> m_device;
    bool m_initialised = false;
    int m_bufferMs = 200;
    int m_output = 0;
    int m_mixRate = 44100;
    int m_streamBufferMs = 1500;
    std::vector<Slot> m_slots;
    std::vector<std::unique_ptr<Stream>> m_streams;
    int m_nextStream = 1;
    std::vector<float> m_mix;
};

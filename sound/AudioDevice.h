#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// An audio output: plays interleaved signed 16-bit frames that it asks the engine to render.
// Devices with a callback thread (SDL) call 'render' from that thread; devices that play by the
// Clock render what is due whenever the engine calls catchUp().
class AudioDevice
{
public:
    struct Format
    {
        int rate = 44100;
        int channels = 2;
        int bufferFrames = 1024;
    };
    // Fills 'frames' frames at 'out'; safe to call from any thread.
    using Render = std::function<void(std::int16_t *out, int frames)>;

    virtual ~AudioDevice();

    // Whether an output could be opened at all (checked by LoadSoundLibrary).
    virtual bool probe() = 0;
    // Starts playing; false when no output can be opened.
    virtual bool open(const Format &format, Render render) = 0;
    // Stops playing; no render call runs after it returns.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Renders everything due by now. Called by the engine, without its lock, before every
    // operation, so that each one happens at its exact sample.
    virtual void catchUp() { }
    // True when rendering must wait for the decoders instead of playing silence on an underrun
    // (a device on the manual clock is never late).
    virtual bool waitsForData() const { return false; }
};

// Creates the device an engine opens in init(); tests install one that makes a test device.
using AudioDeviceFactory = std::function<std::shared_ptr<AudioDevice>()>;

// Output through SDL2 audio. When the default driver cannot open a device it falls back to
// SDL's "dummy" driver, which consumes samples in real time without a sound card.
class SdlAudioDevice : public AudioDevice
{
public:
    SdlAudioDevice();
    ~SdlAudioDevice() override;

    bool probe() override;
    bool open(const Format &format, Render render) override;
    void close() override;
    bool isOpen() const override { return m_device != 0; }

    // The SDL driver in use after open() ("dummy" after a fallback).
    const char *driverName() const;

private:
    static void callback(void *self, std::uint8_t *stream, int len);
    bool initSubsystem();

    std::uint32_t m_device = 0;
    bool m_subsystem = false;
    int m_channels = 2;
    Render m_render;
};

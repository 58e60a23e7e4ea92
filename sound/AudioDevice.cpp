#include "sound/AudioDevice.h"

#include "lazyload/LazyLibraries.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Standard error sent to /dev/null for the scope: the sound libraries under SDL (ALSA,
// PipeWire) print their own lines when there is no sound card, which say nothing to a viewer.
class QuietStderr
{
public:
    QuietStderr()
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (m_saved >= 0 && null >= 0)
            ::dup2(null, STDERR_FILENO);
        if (null >= 0)
            ::close(null);
    }
    ~QuietStderr()
    {
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
    }
    QuietStderr(const QuietStderr &) = delete;
    QuietStderr &operator=(const QuietStderr &) = delete;

private:
    int m_saved = -1;
};

// Says once, in our words, that the sound is not heard: SDL fell back to its dummy driver
// though none was asked for.
void reportSilence()
{
    static std::atomic<bool> said {false};
    const char *asked = std::getenv("SDL_AUDIODRIVER");
    if ((asked && std::strcmp(asked, "dummy") == 0) || said.exchange(true))
        return;
    std::fputs("lumivue: no sound device: playing silently\n", stderr);
}

} // namespace

AudioDevice::~AudioDevice() = default;

SdlAudioDevice::SdlAudioDevice() = default;

SdlAudioDevice::~SdlAudioDevice()
{
    close();
    if (m_subsystem)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudioDevice::initSubsystem()
{
    if (m_subsystem)
        return true;
    if (!LazyLibraries::require({"SDL2"}))
        return false;
    const QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        m_subsystem = true;
        return true;
    }
    // No usable driver: the dummy driver always initialises.
    if (SDL_AudioInit("dummy") == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        m_subsystem = true;
        return true;
    }
    return false;
}

bool SdlAudioDevice::probe()
{
    return initSubsystem();
}

bool SdlAudioDevice::open(const Format &format, Render render)
{
    close();
    if (!initSubsystem())
        return false;
    m_render = std::move(render);
    m_channels = format.channels;
    SDL_AudioSpec want {};
    want.freq = format.rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = static_cast<Uint16>(format.bufferFrames);
    want.callback = &SdlAudioDevice::callback;
    want.userdata = this;
    SDL_AudioSpec have {};
    {
        const QuietStderr quiet;
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (m_device == 0) {
            // The default device is missing or busy: play into the dummy driver instead.
            SDL_AudioQuit();
            if (SDL_AudioInit("dummy") == 0)
                m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        }
    }
    if (m_device != 0 && std::strcmp(driverName(), "dummy") == 0)
        reportSilence();
    if (m_device == 0) {
        m_render = nullptr;
        return false;
    }
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}

void SdlAudioDevice::close()
{
    if (m_device != 0) {
        SDL_CloseAudioDevice(m_device); // waits for a running callback
        m_device = 0;
    }
    m_render = nullptr;
}

const char *SdlAudioDevice::driverName() const
{
    const char *name = SDL_GetCurrentAudioDriver();
    return name ? name : "";
}

void SdlAudioDevice::callback(void *self, std::uint8_t *stream, int len)
{
    auto *device = static_cast<SdlAudioDevice *>(self);
    const int frames = len / (2 * device->m_channels);
    if (device->m_render)
        device->m_render(reinterpret_cast<std::int16_t *>(stream), frames);
    else
        std::memset(stream, 0, static_cast<size_t>(len));
}

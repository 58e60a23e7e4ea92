#include "sound/AudioEngine.h"

#include "base/Paths.h"
#include "sound/AudioDecoder.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

std::mutex factoryMutex;
AudioDeviceFactory deviceFactory;

// A deadline on the system clock: timed waits then use pthread_cond_timedwait, which the
// thread sanitizer understands (waits on the steady clock are invisible to it here).
std::chrono::system_clock::time_point waitLimit()
{
    return std::chrono::system_clock::now() + std::chrono::seconds(10);
}

constexpr int kChannelBits = 8; // channel number = generation << 8 | slot
constexpr int kMaxSlots = 1 << kChannelBits;

} // namespace

// One open sound file. The decoder thread fills the buffer up to the stream buffer size; the
// mixer takes from it. Buffer fields are guarded by 'mutex'; the play position and 'finished'
// by the engine's mutex.
struct AudioEngine::Stream
{
    int id = 0;
    int lengthMs = 0;
    std::int64_t lengthSamples = 0;
    int sourceRate = 0;
    int mixRate = 44100;
    int slot = -1; // channel slot playing it

    // Play position: 'baseMs' plus the frames played since it was set; 'finished' once a
    // non-looping stream has played to its end.
    int baseMs = 0;
    std::int64_t playedFrames = 0;
    bool finished = false;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<float> buffer; // interleaved stereo, frame 'bufferBase' first
    std::int64_t bufferBase = 0;
    std::int64_t written = 0; // frames decoded (absolute count)
    std::int64_t read = 0; // frames taken by the mixer
    std::int64_t capacity = 0; // frames the decoder keeps ahead
    // Once the buffer is full the decoder sleeps until it has drained below this mark, so that
    // it wakes a few times a second and decodes in batches, not once per output block.
    std::int64_t refillBelow = 0;
    std::deque<std::int64_t> loops; // frames at which a repetition starts
    std::int64_t endAt = -1; // frame at which the stream ends, -1 while decoding
    bool looping = false;
    bool seekPending = false;
    std::int64_t seekSample = 0;
    std::uint64_t generation = 0; // changes with every seek; older decodes are dropped
    bool quit = false;
    std::thread worker;
    AudioDecoder decoder;

    ~Stream()
    {
        {
            std::lock_guard lock(mutex);
            quit = true;
        }
        changed.notify_all();
        if (worker.joinable())
            worker.join();
    }

    // Forgets what is buffered and has the decoder continue from 'ms'. Mutex held.
    void seekLocked(int ms)
    {
        seekPending = true;
        seekSample = static_cast<std::int64_t>(ms) * sourceRate / 1000;
        ++generation;
        buffer.clear();
        bufferBase = written = read;
        loops.clear();
        endAt = -1;
        changed.notify_all();
    }

    void run()
    {
        std::vector<float> chunk;
        std::int64_t sinceStart = 0; // frames decoded since the last start or seek
        bool full = false; // the buffer was filled: wait for it to drain to the refill mark
        for (;;) {
            std::uint64_t generationAtStart = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [this, full] {
                    return quit || seekPending
                        || (endAt < 0 && written - read < (full ? refillBelow : capacity));
                });
                full = false;
                if (quit)
                    return;
                if (seekPending) {
                    const std::int64_t target = seekSample;
                    generationAtStart = generation;
                    seekPending = false;
                    lock.unlock();
                    const bool ok = decoder.seek(target);
                    lock.lock();
                    sinceStart = 0;
                    if (!ok && generation == generationAtStart) {
                        endAt = written;
                        changed.notify_all();
                    }
                    continue;
                }
                generationAtStart = generation;
            }
            chunk.clear();
            const bool more = decoder.decode(chunk);
            std::unique_lock lock(mutex);
            if (quit)
                return;
            if (generation != generationAtStart)
                continue;
            const auto frames = static_cast<std::int64_t>(chunk.size() / 2);
            buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + frames * 2);
            written += frames;
            sinceStart += frames;
            full = written - read >= capacity;
            if (!more) {
                if (looping && sinceStart > 0) {
                    loops.push_back(written);
                    lock.unlock();
                    decoder.seek(0);
                    lock.lock();
                    sinceStart = 0;
                } else {
                    endAt = written;
                }
            }
            changed.notify_all();
        }
    }

    // At a repetition's start or the stream's end: wraps the position round (true) or marks
    // the stream finished. Both mutexes held.
    bool crossBoundaryLocked()
    {
        if (!loops.empty() && loops.front() <= read) {
            loops.pop_front();
            if (looping) {
                baseMs = 0;
                playedFrames = 0;
                return true;
            }
            // Looping was switched off during the last repetition: it ends here.
            finished = true;
            return false;
        }
        if (endAt >= 0 && read >= endAt) {
            if (looping) {
                // Looping was switched on after the decoder had reached the end.
                seekLocked(0);
                baseMs = 0;
                playedFrames = 0;
                return true;
            }
            finished = true;
        }
        return false;
    }

    // Adds up to 'frames' frames times 'gain' into 'mix' and moves the position on; returns the
    // frames taken. Engine mutex held. When 'wait' is set, it waits for the decoder rather than
    // leaving a gap.
    int mixInto(float *mix, int frames, float gain, bool wait)
    {
        int done = 0;
        std::unique_lock lock(mutex);
        while (done < frames && !finished) {
            if (crossBoundaryLocked())
                continue;
            if (finished)
                break;
            std::int64_t available = written - read;
            if (available <= 0) {
                if (!wait)
                    break;
                // A device on the manual clock never underruns: it waits for the decoder.
                changed.notify_all();
                const bool ready = changed.wait_until(lock, waitLimit(), [this] {
                    return quit
                        || (!seekPending
                            && (written > read || endAt >= 0
                                || (!loops.empty() && loops.front() <= read)));
                });
                if (!ready || quit)
                    break;
                continue;
            }
            if (!loops.empty())
                available = std::min(available, loops.front() - read);
            if (endAt >= 0)
                available = std::min(available, endAt - read);
            const int n = static_cast<int>(std::min<std::int64_t>(available, frames - done));
            const float *from = buffer.data() + (read - bufferBase) * 2;
            float *to = mix + done * 2;
            for (int i = 0; i < n * 2; ++i)
                to[i] += from[i] * gain;
            read += n;
            playedFrames += n;
            done += n;
        }
        // A stream that has just played its last frame has ended now, not at the next call. When
        // the mixer has taken every frame decoded so far, the decoder may not yet have told
        // whether the stream ends or repeats there: a waiting device waits for that.
        if (!finished && wait && read == written && endAt < 0
            && (loops.empty() || loops.front() > read)) {
            changed.notify_all();
            changed.wait_until(lock, waitLimit(), [this] {
                return quit
                    || (!seekPending
                        && (written > read || endAt >= 0
                            || (!loops.empty() && loops.front() <= read)));
            });
        }
        if (!finished)
            crossBoundaryLocked();
        // Drop what was played once it is as long as what is kept, so that moving the rest down
        // costs at most one frame per frame played.
        if (read - bufferBase > std::max<std::int64_t>(16384, capacity)) {
            buffer.erase(buffer.begin(), buffer.begin() + (read - bufferBase) * 2);
            bufferBase = read;
        }
        // Wake the decoder only when it has something to do.
        const bool refill = endAt < 0 && written - read < refillBelow;
        lock.unlock();
        if (refill)
            changed.notify_all();
        return done;
    }

    int positionMs() const
    {
        // Rounded: the output consumes whole frames, so a position may trail by part of one.
        std::int64_t ms = baseMs + (playedFrames * 1000 + mixRate / 2) / mixRate;
        if (finished)
            ms = std::max<std::int64_t>(ms, lengthMs);
        else if (lengthMs > 0)
            ms = std::min<std::int64_t>(ms, lengthMs - 1);
        return static_cast<int>(ms);
    }
};

AudioEngine::AudioEngine() = default;

AudioEngine::~AudioEngine()
{
    close();
    std::lock_guard lock(m_mutex);
    m_streams.clear();
}

void AudioEngine::setDeviceFactory(AudioDeviceFactory factory)
{
    std::lock_guard lock(factoryMutex);
    deviceFactory = std::move(factory);
}

static std::shared_ptr<AudioDevice> makeDevice()
{
    std::lock_guard lock(factoryMutex);
    if (deviceFactory)
        return deviceFactory();
    return std::make_shared<SdlAudioDevice>();
}

bool AudioEngine::probe()
{
    std::shared_ptr<AudioDevice> device;
    {
        std::lock_guard lock(m_mutex);
        if (!m_device)
            m_device = makeDevice();
        device = m_device;
    }
    return device && device->probe();
}

void AudioEngine::setBufferSize(int ms)
{
    std::lock_guard lock(m_mutex);
    m_bufferMs = std::clamp(ms, 10, 2000);
}

void AudioEngine::setOutput(int output)
{
    // One kind of output here: the default device (or the test device). Kept for the record.
    std::lock_guard lock(m_mutex);
    m_output = output;
}

bool AudioEngine::init(int mixRate, int maxChannels, unsigned flags)
{
    (void)flags; // no MIDI synthesiser to choose
    close();
    std::shared_ptr<AudioDevice> device;
    AudioDevice::Format format;
    {
        std::lock_guard lock(m_mutex);
        if (!m_device)
            m_device = makeDevice();
        device = m_device;
        if (m_streams.empty() && mixRate >= 8000 && mixRate <= 192000)
            m_mixRate = mixRate;
        m_slots.assign(static_cast<size_t>(std::clamp(maxChannels, 1, kMaxSlots)), Slot {});
        format.rate = m_mixRate;
        format.channels = 2;
        // A short device buffer keeps the reported positions close to what is heard; the mixing
        // buffer size bounds it.
        format.bufferFrames = std::clamp(m_mixRate * m_bufferMs / 1000, 256, 1024);
    }
    if (!device)
        return false;
    const bool opened
        = device->open(format, [this](std::int16_t *out, int frames) { render(out, frames); });
    std::lock_guard lock(m_mutex);
    m_initialised = opened;
    if (!opened)
        m_slots.clear();
    return opened;
}

void AudioEngine::close()
{
    std::shared_ptr<AudioDevice> device;
    {
        std::lock_guard lock(m_mutex);
        device = m_device;
    }
    // The device renders through this engine while it closes, so no lock here.
    if (device)
        device->close();
    std::lock_guard lock(m_mutex);
    for (auto &stream : m_streams)
        if (stream->slot >= 0)
            unbind(*stream);
    m_slots.clear();
    m_initialised = false;
}

int AudioEngine::mixRate() const
{
    std::lock_guard lock(m_mutex);
    return m_mixRate;
}

std::shared_ptr<AudioDevice> AudioEngine::device() const
{
    std::lock_guard lock(m_mutex);
    return m_device;
}

void AudioEngine::catchUp()
{
    std::shared_ptr<AudioDevice> device;
    {
        std::lock_guard lock(m_mutex);
        if (!m_initialised)
            return;
        device = m_device;
    }
    if (device)
        device->catchUp();
}

AudioEngine::Stream *AudioEngine::findStream(int id)
{
    for (auto &stream : m_streams)
        if (stream->id == id)
            return stream.get();
    return nullptr;
}

AudioEngine::Slot *AudioEngine::findChannel(int channel)
{
    if (channel < 0)
        return nullptr;
    const int index = channel & (kMaxSlots - 1);
    const int generation = channel >> kChannelBits;
    if (index >= static_cast<int>(m_slots.size()))
        return nullptr;
    Slot &slot = m_slots[static_cast<size_t>(index)];
    if (slot.stream == 0 || slot.generation != generation)
        return nullptr;
    return &slot;
}

void AudioEngine::unbind(Stream &stream)
{
    if (stream.slot >= 0 && stream.slot < static_cast<int>(m_slots.size()))
        m_slots[static_cast<size_t>(stream.slot)].stream = 0;
    stream.slot = -1;
}

void AudioEngine::streamSetBufferSize(int ms)
{
    std::lock_guard lock(m_mutex);
    m_streamBufferMs = std::clamp(ms, 50, 10000);
}

int AudioEngine::streamOpen(const QString &path, unsigned mode)
{
    if (!Paths::isRegularFile(path)) // a device or FIFO would be read for ever
        return 0;
    int sourceRate = 0;
    const std::int64_t samples = AudioDecoder::scanLength(path, &sourceRate);
    if (samples < 0 || sourceRate <= 0)
        return 0;
    auto stream = std::make_unique<Stream>();
    int rate = 0;
    int bufferMs = 0;
    {
        std::lock_guard lock(m_mutex);
        rate = m_mixRate;
        bufferMs = m_streamBufferMs;
    }
    if (!stream->decoder.open(path, rate))
        return 0;
    stream->decoder.setLimit(samples);
    stream->mixRate = rate;
    stream->sourceRate = sourceRate;
    stream->lengthSamples = samples;
    stream->lengthMs = static_cast<int>(
        std::min<std::int64_t>(samples * 1000 / sourceRate, std::numeric_limits<int>::max()));
    stream->looping = (mode & ModeLoopNormal) != 0;
    stream->capacity = static_cast<std::int64_t>(rate) * bufferMs / 1000;
    stream->refillBelow = std::max<std::int64_t>(stream->capacity * 3 / 4, 1);
    Stream *raw = stream.get();
    raw->worker = std::thread([raw] { raw->run(); });
    std::lock_guard lock(m_mutex);
    raw->id = m_nextStream++;
    if (m_nextStream <= 0)
        m_nextStream = 1;
    m_streams.push_back(std::move(stream));
    return raw->id;
}

int AudioEngine::streamGetLengthMs(int stream)
{
    std::lock_guard lock(m_mutex);
    Stream *s = findStream(stream);
    return s ? s->lengthMs : -1;
}

int AudioEngine::streamPlayEx(int channel, int stream, bool paused)
{
    catchUp();
    std::lock_guard lock(m_mutex);
    Stream *s = findStream(stream);
    if (!s || !m_initialised || m_slots.empty())
        return -1;
    if (s->slot >= 0)
        unbind(*s);
    int index = -1;
    if (channel < 0) {
        for (size_t i = 0; i < m_slots.size(); ++i)
            if (m_slots[i].stream == 0) {
                index = static_cast<int>(i);
                break;
            }
    } else if ((channel & (kMaxSlots - 1)) < static_cast<int>(m_slots.size())) {
        // A given channel is taken over from whatever plays on it.
        index = channel & (kMaxSlots - 1);
        if (Stream *previous = findStream(m_slots[static_cast<size_t>(index)].stream))
            unbind(*previous);
    }
    if (index < 0)
        return -1;
    Slot &slot = m_slots[static_cast<size_t>(index)];
    slot.stream = s->id;
    slot.paused = paused;
    slot.volume = 255;
    slot.generation = (slot.generation + 1) & ((1 << (30 - kChannelBits)) - 1);
    s->slot = index;
    if (s->finished) {
        // A stream that had played out starts again from its beginning.
        std::lock_guard streamLock(s->mutex);
        s->seekLocked(0);
        s->baseMs = 0;
        s->playedFrames = 0;
        s->finished = false;
    }
    return (slot.generation << kChannelBits) | index;
}

bool AudioEngine::streamSetTime(int stream, int ms)
{
    catchUp();
    std::lock_guard lock(m_mutex);
    Stream *s = findStream(stream);
    if (!s)
        return false;
    ms = std::clamp(ms, 0, s->lengthMs);
    std::lock_guard streamLock(s->mutex);
    s->seekLocked(ms);
    s->baseMs = ms;
    s->playedFrames = 0;
    s->finished = false;
    return true;
}

int AudioEngine::streamGetTime(int stream)
{
    catchUp();
    std::lock_guard lock(m_mutex);
    Stream *s = findStream(stream);
    return s ? s->positionMs() : -1;
}

bool AudioEngine::streamStop(int stream)
{
    catchUp();
    std::lock_guard lock(m_mutex);
    Stream *s = findStream(stream);
    if (!s)
        return false;
    unbind(*s);
    // Stopped streams start from the beginning when played again without a position.
    std::lock_guard streamLock(s->mutex);
    s->seekLocked(0);
    s->baseMs = 0;
    s->playedFrames = 0;
    s->finished = false;
    return true;
}

bool AudioEngine::streamClose(int stream)
{
    catchUp();
    std::unique_ptr<Stream> closing;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_streams.begin(), m_streams.end(), [stream](const auto &s) {
            return s->id == stream;
        });
        if (it == m_streams.end())
            return false;
        unbind(**it);
        closing = std::move(*it);
        m_streams.erase(it);
    }
    closing.reset(); // joins its decoder, outside the lock
    return true;
}

bool AudioEngine::setPaused(int channel, bool paused)
{
    catchUp();
    std::lock_guard lock(m_mutex);
    Slot *slot = findChannel(channel);
    if (!slot)
        return false;
    slot->paused = paused;
    return true;
}

bool AudioEngine::getPaused(int channel)
{
    catchUp();
    std::lock_guard lock(m_mutex);
    Slot *slot = findChannel(channel);
    return slot && slot->paused;
}

int AudioEngine::getVolume(int channel)
{
    catchUp();
    std::lock_guard lock(m_mutex);
    Slot *slot = findChannel(channel);
    return slot ? slot->volume : -1;
}

bool AudioEngine::setVolume(int channel, int volume)
{
    catchUp();
    std::lock_guard lock(m_mutex);
    Slot *slot = findChannel(channel);
    if (!slot)
        return false;
    slot->volume = std::clamp(volume, 0, 255);
    return true;
}

bool AudioEngine::setLoopMode(int channel, unsigned mode)
{
    catchUp();
    std::lock_guard lock(m_mutex);
    Slot *slot = findChannel(channel);
    if (!slot)
        return false;
    Stream *s = findStream(slot->stream);
    if (!s)
        return false;
    std::lock_guard streamLock(s->mutex);
    s->looping = (mode & ModeLoopNormal) != 0;
    s->changed.notify_all();
    return true;
}

void AudioEngine::render(std::int16_t *out, int frames)
{
    std::lock_guard lock(m_mutex);
    const bool wait = m_device && m_device->waitsForData();
    m_mix.assign(static_cast<size_t>(frames) * 2, 0.0f);
    for (const Slot &slot : m_slots) {
        if (slot.stream == 0 || slot.paused)
            continue;
        if (Stream *s = findStream(slot.stream))
            s->mixInto(m_mix.data(), frames, static_cast<float>(slot.volume) / 255.0f, wait);
    }
    // To 16 bits: scaled, clamped and rounded to nearest (halves to even), four at a time
    // where the processor can.
    const size_t count = m_mix.size();
    const float *mix = m_mix.data();
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(32768.0f);
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    for (; i + 8 <= count; i += 8) {
        const __m128 a
            = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(mix + i), scale), low), high);
        const __m128 b
            = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(mix + i + 4), scale), low), high);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
    }
#endif
    for (; i < count; ++i) {
        const float v = std::clamp(mix[i] * 32768.0f, -32768.0f, 32767.0f);
        out[i] = static_cast<std::int16_t>(std::lrint(v));
    }
}

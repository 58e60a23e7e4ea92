/*
 * Does the pixel work behind a transition frame: it blends or selects between two rows of 32-bit
 * pixels, makes smooth noise and spreads rows over threads. parallelRows() sizes the thread count
 * to the job, then calls the function directly or passes it to a RowPool, where the caller works
 * beside the workers and returns once the rows are done. The row functions take groups of pixels
 * with SSE2 where available and leave the remainder to a scalar loop giving the same values.
 */
#include "transitions/PixelOps.h"

#include "transitions/TransitionEffect.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Pixels {

namespace {

// Worker threads that share the rows of a frame: the rows are handed out in small chunks, so a
// worker that wakes late only takes fewer of them and the caller never waits for idle threads.
class RowPool
{
public:
    ~RowPool() { resize(0); }

    // The caller is one of the threads, so the pool holds threads - 1 workers and is rebuilt when
    // that number changes. fn is kept only as a pointer and must live until run() returns.
    void run(int rows, int threads, const std::function<void(int, int)> &fn)
    {
        std::unique_lock lock(m_mutex);
        if (int(m_workers.size()) != threads - 1) {
            // resize() locks the same non-recursive mutex, so keeping it here would deadlock.
            lock.unlock();
            resize(threads - 1);
            lock.lock();
        }
        m_job = &fn;
        m_rows = rows;
        // About four chunks per thread, but at least 8 rows: 1080 rows on 4 threads give 1080 / 16
        // = 67.
        m_chunk = std::max(8, rows / (threads * 4));
        m_next = 0;
        m_open = true;
        ++m_generation;
        lock.unlock();
        m_wake.notify_all();
        work();
        lock.lock();
        // The counter has passed the last row, so late wakers are shut out. Workers already inside
        // may still be on their last chunk, hence the wait before m_job is cleared.
        m_open = false;
        m_done.wait(lock, [this] { return m_active == 0; });
        m_job = nullptr;
    }

private:
    void work()
    {
        for (;;) {
            // The atomic add gives each thread its own range without the lock.
            const int first = m_next.fetch_add(m_chunk);
            if (first >= m_rows)
                return;
            (*m_job)(first, std::min(m_rows, first + m_chunk));
        }
    }

    void loop()
    {
        std::uint64_t seen = 0;
        std::unique_lock lock(m_mutex);
        for (;;) {
            // The generation stops a worker from joining the same job twice, and m_open from
            // entering one that has ended.
            m_wake.wait(lock, [&] { return m_quit || (m_generation != seen && m_open); });
            if (m_quit)
                return;
            seen = m_generation;
            // Counted under the same lock as the m_open test, so run() cannot miss a worker that
            // got in.
            ++m_active;
            lock.unlock();
            work();
            lock.lock();
            if (--m_active == 0)
                m_done.notify_all();
        }
    }

    // Call only between jobs and without the mutex, which the workers need in order to see m_quit
    // and leave.
    void resize(int count)
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        for (std::thread &t : m_workers)
            t.join();
        m_workers.clear();
        m_quit = false;
        for (int i = 0; i < count; ++i)
            m_workers.emplace_back([this] { loop(); });
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::vector<std::thread> m_workers;
    const std::function<void(int, int)> *m_job = nullptr;
    int m_rows = 0, m_chunk = 1, m_active = 0;
    std::atomic<int> m_next {0};
    std::uint64_t m_generation = 0;
    bool m_open = false, m_quit = false;
};

} // namespace

void parallelRows(int rows, const std::function<void(int, int)> &fn, int pixelsPerRow)
{
    // Small jobs are not worth a thread.
    const long long pixels = static_cast<long long>(rows) * std::max(1, pixelsPerRow);
    int threads = std::min(TTransitionEffect::threadCount(), rows);
    // One more thread per 65536 pixels: 320 x 200 stays on the caller, 640 x 480 allows 1 + 4 = 5.
    threads = static_cast<int>(std::min<long long>(threads, 1 + pixels / 65536));
    if (threads <= 1) {
        if (rows > 0)
            fn(0, rows);
        return;
    }
    // One pool per calling thread (frames are rendered on the GUI thread).
    thread_local RowPool pool;
    pool.run(rows, threads, fn);
}

#if defined(__SSE2__)
namespace {

// Four pixels: (a * (256 - c) + b * c) >> 8 per 16-bit channel; c holds each pixel's coverage
// in its four channels (lo: pixels 0 and 1, hi: pixels 2 and 3).
inline __m128i blend4(__m128i a, __m128i b, __m128i cLo, __m128i cHi)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(256);
    const __m128i aLo = _mm_unpacklo_epi8(a, zero), aHi = _mm_unpackhi_epi8(a, zero);
    const __m128i bLo = _mm_unpacklo_epi8(b, zero), bHi = _mm_unpackhi_epi8(b, zero);
    // The sum is at most 255 * 256 = 65280, which fits 16 unsigned bits, so the low product halves
    // suffice and the shift must be logical. For a = 100, b = 200, c = 64: (19200 + 12800) >> 8 =
    // 125.
    const __m128i lo = _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(aLo, _mm_sub_epi16(full, cLo)), _mm_mullo_epi16(bLo, cLo)),
        8);
    const __m128i hi = _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(aHi, _mm_sub_epi16(full, cHi)), _mm_mullo_epi16(bHi, cHi)),
        8);
    return _mm_packus_epi16(lo, hi);
}

inline __m128i load(const std::uint32_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

} // namespace
#endif

void blendRow(const std::uint32_t *a,
              const std::uint32_t *b,
              const std::uint16_t *coverage,
              std::uint32_t *out,
              int n)
{
    int x = 0;
#if defined(__SSE2__)
    for (; x + 4 <= n; x += 4) {
        const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(coverage + x));
        const __m128i c2 = _mm_unpacklo_epi16(c, c); // c0 c0 c1 c1 c2 c2 c3 c3
        _mm_storeu_si128(
            reinterpret_cast<__m128i *>(out + x),
            blend4(
                load(a + x), load(b + x), _mm_unpacklo_epi32(c2, c2), _mm_unpackhi_epi32(c2, c2)));
    }
#endif
    for (; x < n; ++x)
        out[x] = lerp(a[x], b[x], coverage[x]);
}

void blendRow(
    const std::uint32_t *a, const std::uint32_t *b, std::uint32_t c, std::uint32_t *out, int n)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i cv = _mm_set1_epi16(static_cast<short>(c));
    for (; x + 4 <= n; x += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x),
                         blend4(load(a + x), load(b + x), cv, cv));
#endif
    for (; x < n; ++x)
        out[x] = lerp(a[x], b[x], c);
}

void selectRow(const std::uint32_t *a,
               const std::uint32_t *b,
               const std::uint16_t *threshold,
               int level,
               std::uint32_t *out,
               int n)
{
    int x = 0;
#if defined(__SSE2__)
    // Unsigned 16-bit comparison through the signed one, with the sign bit flipped.
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    // Threshold 30000 and level 40000 become -2768 and 7232, which compare correctly; unflipped,
    // 40000 would read as negative.
    const __m128i lv = _mm_xor_si128(_mm_set1_epi16(static_cast<short>(level)), flip);
    for (; x + 8 <= n; x += 8) {
        const __m128i t = _mm_xor_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(threshold + x)), flip);
        const __m128i m = _mm_cmplt_epi16(t, lv);
        // Doubling each 16-bit mask makes it cover a whole 32-bit pixel.
        const __m128i mLo = _mm_unpacklo_epi16(m, m), mHi = _mm_unpackhi_epi16(m, m);
        const __m128i lo
            = _mm_or_si128(_mm_andnot_si128(mLo, load(a + x)), _mm_and_si128(mLo, load(b + x)));
        const __m128i hi = _mm_or_si128(_mm_andnot_si128(mHi, load(a + x + 4)),
                                        _mm_and_si128(mHi, load(b + x + 4)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x + 4), hi);
    }
#endif
    // The test is strict, so level 0 gives only a, and a threshold of 65535 keeps a at every
    // level.
    for (; x < n; ++x)
        out[x] = int(threshold[x]) < level ? b[x] : a[x];
}

float valueNoise(float x, float y, std::uint32_t seed)
{
    const float fx = std::floor(x), fy = std::floor(y);
    // Goes through a signed integer because converting a negative float straight to unsigned is
    // undefined. Cell -1 wraps to 0xFFFFFFFF, and ix + 1 then wraps to 0.
    const auto ix = static_cast<std::uint32_t>(static_cast<std::int32_t>(fx));
    const auto iy = static_cast<std::uint32_t>(static_cast<std::int32_t>(fy));
    float tx = x - fx, ty = y - fy;
    // Flattens the slope at the cell borders, so neighbouring cells join without a crease: 0.25
    // becomes 0.0625 * 2.5 = 0.15625.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const float a = hash01(ix, iy, seed), b = hash01(ix + 1, iy, seed);
    const float c = hash01(ix, iy + 1, seed), d = hash01(ix + 1, iy + 1, seed);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

} // namespace Pixels

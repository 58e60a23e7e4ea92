/*
 * Resizes pictures by first working out, for each output column and row, which source samples
 * count and how much, and then applying those weights across and down. The horizontal pass fills
 * an intermediate buffer that holds only the visible columns and the source rows the visible
 * output needs; the vertical pass reads it and writes into the target. The first pass must be
 * complete before the second starts, which the joining of the threads ensures. Both passes give
 * each thread its own range of rows, so they need no locks.
 */
#include "render/Resample.h"

#include "base/Cores.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

// With 14 bits the largest weighted sum, 255 * 16384 = 4177920, stays far inside 32 bits.
constexpr int WeightBits = 14;
constexpr int WeightOne = 1 << WeightBits;

// The taps of one output pixel: 'count' weights starting at source index 'first'.
struct Taps
{
    int first = 0;
    int count = 0;
    int offset = 0; // into the weight table
};

struct Contributions
{
    // One entry per output pixel, all pointing into the shared weight list below.
    std::vector<Taps> taps;
    std::vector<std::int32_t> weights;
};

// Weights that map 'source' samples onto 'target' samples. Pixel i's centre is at i + 0.5;
// a reduction widens the filter by the reduction factor.
Contributions contributions(int source, int target)
{
    Contributions c;
    c.taps.resize(std::size_t(target));
    const double scale = double(target) / double(source);
    const double filterScale = std::min(scale, 1.0);
    // The filter's reach in source samples: 1 when enlarging, 2 when halving.
    const double support = 1.0 / filterScale;
    std::vector<double> raw;
    for (int i = 0; i < target; ++i) {
        // The output centre in source coordinates. For 4 samples onto 2, pixel 0 has centre 1.0
        // and reach 2, which selects samples 0 to 2 with raw weights 0.84375, 0.84375 and 0.15625;
        // they become 7498, 7498 and 1388, together 16384.
        const double centre = (i + 0.5) / scale;
        int first = std::max(0, int(std::floor(centre - support + 0.5)));
        const int last = std::min(source, int(std::floor(centre + support + 0.5)));
        raw.clear();
        // Samples beyond the border are left out, so dividing by the total of those present keeps
        // the edges from darkening.
        double total = 0.0;
        for (int j = first; j < last; ++j) {
            const double w = hermiteFilter((j + 0.5 - centre) * filterScale);
            raw.push_back(w);
            total += w;
        }
        Taps &t = c.taps[std::size_t(i)];
        t.offset = int(c.weights.size());
        if (total <= 0.0) { // no overlap: take the nearest sample
            t.first = std::clamp(int(centre), 0, source - 1);
            t.count = 1;
            c.weights.push_back(WeightOne);
            continue;
        }
        // Drop zero weights at both ends, quantise, and give the rounding rest to the largest.
        std::size_t lo = 0, hi = raw.size();
        while (lo < hi && raw[lo] <= 0.0)
            ++lo;
        while (hi > lo && raw[hi - 1] <= 0.0)
            --hi;
        // Skipped leading weights move the start along, so the first stored weight still belongs
        // to sample 'first'.
        first += int(lo);
        int sum = 0;
        std::size_t largest = c.weights.size();
        for (std::size_t k = lo; k < hi; ++k) {
            const auto q = std::int32_t(std::lround(raw[k] / total * WeightOne));
            // An index equal to the table's size means that no largest weight has been chosen yet;
            // it holds only for the first weight.
            if (largest == c.weights.size() || q > c.weights[largest])
                largest = c.weights.size();
            c.weights.push_back(q);
            sum += q;
        }
        // The weights of a pixel must add up to exactly WeightOne, or flat areas would change
        // shade. The largest weight absorbs the difference with the least relative change.
        c.weights[largest] += WeightOne - sum;
        t.first = first;
        t.count = int(hi - lo);
    }
    return c;
}

inline std::uint32_t pack(std::int32_t r, std::int32_t g, std::int32_t b)
{
    // Adding half before the shift rounds to nearest instead of down.
    constexpr std::int32_t half = WeightOne / 2;
    const auto clamp = [](std::int32_t v) {
        return std::uint32_t(std::clamp((v + half) >> WeightBits, 0, 255));
    };
    return 0xFF000000u | clamp(r) << 16 | clamp(g) << 8 | clamp(b);
}

// Runs body(begin, end) over [0, count) on up to 'threads' threads.
template<typename Body> void parallelFor(int count, int threads, Body body)
{
    // At least 16 items per thread; below 32 items everything runs on the calling thread.
    const int n = std::max(1, std::min(threads, count / 16));
    if (n == 1) {
        body(0, count);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(std::size_t(n - 1));
    // Rounded up so that the chunks cover the whole count: 100 items on 6 threads give chunks of
    // 17, the last one 85 to 100. Rounding up can use up the range early, hence the check for an
    // empty chunk.
    const int chunk = (count + n - 1) / n;
    for (int t = 1; t < n; ++t) {
        const int begin = t * chunk;
        const int end = std::min(count, begin + chunk);
        if (begin < end)
            workers.emplace_back([=] { body(begin, end); });
    }
    body(0, std::min(count, chunk));
    // Joining before the return also keeps alive the caller's variables that the body refers to.
    for (auto &w : workers)
        w.join();
}

} // namespace

double hermiteFilter(double x)
{
    // The kernel is symmetric. It falls from 1 at 0 through 0.5 at 0.5 to 0 at 1.
    x = std::fabs(x);
    return x < 1.0 ? (2.0 * x - 3.0) * x * x + 1.0 : 0.0;
}

bool hermiteResampleInto(const QImage &source, QImage &target, QRect box, int threads)
{
    if (source.isNull() || box.isEmpty() || target.isNull())
        return false;
    // Pixels are written as 32-bit values with alpha 255, which mean the same in all three
    // formats.
    if (target.format() != QImage::Format_RGB32 && target.format() != QImage::Format_ARGB32
        && target.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    const QImage src
        = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
        ? source
        : source.convertToFormat(QImage::Format_RGB32);
    const int sw = src.width();
    const int sh = src.height();
    const int dw = box.width();
    const int dh = box.height();
    // Only the part of the box inside the target is computed, in box coordinates.
    const QRect visible = box.intersected(target.rect()).translated(-box.topLeft());
    // A box wholly outside the target counts as success with nothing to draw.
    if (visible.isEmpty())
        return true;
    // QRect's right and bottom are the last pixel inside, so + 1 turns them into exclusive ends.
    const int x0 = visible.left(), x1 = visible.right() + 1;
    const int y0 = visible.top(), y1 = visible.bottom() + 1;
    // Takes a row in box coordinates and returns a pointer to be indexed by box column. With the
    // box's left at -10, x0 is 10 and out[10] is target column 0.
    const auto targetLine = [&](int y) {
        return reinterpret_cast<std::uint32_t *>(target.scanLine(box.top() + y)) + box.left();
    };

    if (sw == dw && sh == dh) { // the identity: a copy
        for (int y = y0; y < y1; ++y) {
            const auto *in = reinterpret_cast<const std::uint32_t *>(src.constScanLine(y));
            std::uint32_t *out = targetLine(y);
            for (int x = x0; x < x1; ++x)
                out[x] = 0xFF000000u | in[x];
        }
        return true;
    }
    if (threads <= 0)
        threads = usableCores();

    // Computed for the full box, not just the visible part, so that clipping does not change the
    // scale or shift any pixel.
    const Contributions horizontal = contributions(sw, dw);
    const Contributions vertical = contributions(sh, dh);
    // The source rows the visible target rows reach.
    const int firstRow = vertical.taps[std::size_t(y0)].first;
    const Taps &lastTaps = vertical.taps[std::size_t(y1 - 1)];
    const int lastRow = lastTaps.first + lastTaps.count;
    const int mw = x1 - x0;
    // Taps move down steadily with the output row, so the first and last visible rows bound all
    // the source rows needed.
    const int mh = lastRow - firstRow;

    // Horizontal pass into a buffer of the visible width. Every element is written.
    const std::unique_ptr<std::uint32_t[]> middleBuffer(
        new (std::nothrow) std::uint32_t[std::size_t(mw) * std::size_t(mh)]);
    if (!middleBuffer)
        return false;
    std::uint32_t *const middle = middleBuffer.get();
    parallelFor(mh, threads, [&](int begin, int end) {
        for (int r = begin; r < end; ++r) {
            const auto *in
                = reinterpret_cast<const std::uint32_t *>(src.constScanLine(firstRow + r));
            std::uint32_t *out = middle + std::size_t(r) * std::size_t(mw);
            for (int x = x0; x < x1; ++x) {
                const Taps &t = horizontal.taps[std::size_t(x)];
                const std::int32_t *w = horizontal.weights.data() + t.offset;
                const std::uint32_t *p = in + t.first;
                std::int32_t red = 0, green = 0, blue = 0;
                for (int k = 0; k < t.count; ++k) {
                    const std::uint32_t v = p[k];
                    red += std::int32_t(v >> 16 & 0xFF) * w[k];
                    green += std::int32_t(v >> 8 & 0xFF) * w[k];
                    blue += std::int32_t(v & 0xFF) * w[k];
                }
                // Stored from column 0 of the buffer, rounded back to 8 bits per channel.
                out[x - x0] = pack(red, green, blue);
            }
        }
    });

    // Vertical pass: whole rows at a time, so reads stay sequential.
    parallelFor(y1 - y0, threads, [&](int begin, int end) {
        // Three running sums per pixel, private to each thread and cleared for every output row.
        std::vector<std::int32_t> sums(std::size_t(mw) * 3);
        for (int y = y0 + begin; y < y0 + end; ++y) {
            std::fill(sums.begin(), sums.end(), 0);
            const Taps &t = vertical.taps[std::size_t(y)];
            for (int k = 0; k < t.count; ++k) {
                const std::int32_t w = vertical.weights[std::size_t(t.offset + k)];
                // Row 0 of the buffer is source row firstRow, so that offset is taken off.
                const std::uint32_t *row
                    = middle + std::size_t(t.first + k - firstRow) * std::size_t(mw);
                std::int32_t *sum = sums.data();
                for (int x = 0; x < mw; ++x) {
                    const std::uint32_t v = row[x];
                    sum[3 * x] += std::int32_t(v >> 16 & 0xFF) * w;
                    sum[3 * x + 1] += std::int32_t(v >> 8 & 0xFF) * w;
                    sum[3 * x + 2] += std::int32_t(v & 0xFF) * w;
                }
            }
            std::uint32_t *out = targetLine(y) + x0;
            for (int x = 0; x < mw; ++x)
                out[x] = pack(sums[std::size_t(3 * x)],
                              sums[std::size_t(3 * x + 1)],
                              sums[std::size_t(3 * x + 2)]);
        }
    });
    return true;
}

QImage hermiteResample(const QImage &source, QSize size, int threads)
{
    if (source.isNull() || size.isEmpty())
        return QImage();
    QImage result(size, QImage::Format_RGB32);
    if (result.isNull() || !hermiteResampleInto(source, result, QRect(QPoint(0, 0), size), threads))
        return QImage();
    return result;
}

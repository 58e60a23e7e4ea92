/*
 * Turns per-pixel moments into frames in two stages. setup() has the subclass write raw values,
 * stretches them to 16-bit thresholds and records the extremes of short runs in each row; render()
 * turns progress into a level on the same scale and compares it with those tables. It must follow
 * a setup() for the same picture size, since it indexes the tables by the width of 'from'. Rows
 * are worked on in parallel, each band writing only its own rows.
 */
#include "transitions/MaskTransition.h"

#include "transitions/PixelOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// 'fn' is called from several bands at once and in no fixed row order, so it must not change
// shared state without protection.
void TMaskTransition::fill(int w,
                           int h,
                           std::vector<float> &values,
                           const std::function<float(int x, int y)> &fn)
{
    Pixels::parallelRows(
        h,
        [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                float *line = values.data() + static_cast<std::size_t>(y) * w;
                for (int x = 0; x < w; ++x)
                    line[x] = fn(x, y);
            }
        },
        w);
}

// Levels outside 0..50 are clamped, so the result runs from 0 to 0.25; level 20 gives 0.1.
double TMaskTransition::smoothingFraction(int level)
{
    return std::clamp(level, 0, 50) * 0.005;
}

// Zero becomes an edge of one threshold step in setup(), which render() draws as a hard switch.
double TMaskTransition::edgeFraction(double) const
{
    return 0;
}

void TMaskTransition::setup(QSize size)
{
    const int w = size.width(), h = size.height();
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::vector<float> values(n, 0.0f);
    buildMask(w, h, values);
    float lo = values.empty() ? 0.0f : values[0], hi = lo;
    for (float v : values) {
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    const double range = hi - lo;
    // A flat mask has no range to divide by; scale 0 then gives all pixels the same threshold.
    const double scale = range > 0 ? 65535.0 / range : 0.0;
    const bool reversed = maskReversed();
    m_thresholds.resize(n);
    Pixels::parallelRows(
        h,
        [&](int y0, int y1) {
            const std::size_t first = static_cast<std::size_t>(y0) * w;
            const std::size_t end = static_cast<std::size_t>(y1) * w;
            for (std::size_t i = first; i < end; ++i) {
                const float v = std::isfinite(values[i]) ? values[i] : hi;
                // With lo = 2 and hi = 10, a value of 4 gives 16384, or 49151 when reversed.
                int q = static_cast<int>((double(v) - lo) * scale + 0.5);
                q = std::clamp(q, 0, 65535);
                m_thresholds[i] = static_cast<std::uint16_t>(reversed ? 65535 - q : q);
            }
        },
        w);
    // Rounded up so a partial run at the row's end counts: a width of 100 gives 4 runs, the last 4
    // pixels wide.
    m_chunksPerRow = (w + Chunk - 1) / Chunk;
    m_chunkLow.assign(static_cast<std::size_t>(m_chunksPerRow) * h, 0);
    m_chunkHigh.assign(m_chunkLow.size(), 0);
    Pixels::parallelRows(
        h,
        [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const std::uint16_t *t = m_thresholds.data() + static_cast<std::size_t>(y) * w;
                for (int c = 0; c < m_chunksPerRow; ++c) {
                    const int x0 = c * Chunk, x1 = std::min(w, x0 + Chunk);
                    const auto [low, high] = std::minmax_element(t + x0, t + x1);
                    const std::size_t i = static_cast<std::size_t>(y) * m_chunksPerRow + c;
                    m_chunkLow[i] = *low;
                    m_chunkHigh[i] = *high;
                }
            }
        },
        w);
    const double edge = std::clamp(edgeFraction(range), 0.0, 1.0);
    // At least 1, because render() divides by it.
    m_edge = std::max(1, static_cast<int>(edge * 65535.0));
}

void TMaskTransition::render(const QImage &from, const QImage &to, double p, QImage &out)
{
    const int w = from.width();
    const int edge = m_edge;
    // The level runs past 65535 by the edge width, so at p = 1 even the last threshold has its
    // full edge behind it; at p = 0 no pixel has started.
    const int level = static_cast<int>(std::lround(p * (65535.0 + edge)));
    // The coverage of every threshold at this moment: ceil(clamp(level - t, 0, edge) * 256 /
    // edge), exactly 0 and 256 at the ends.
    const std::uint32_t k = (256u << 16) / static_cast<std::uint32_t>(edge);
    m_coverage.resize(65536);
    for (int t = 0; t < 65536; ++t) {
        const int d = std::clamp(level - t, 0, edge);
        m_coverage[std::size_t(t)] = static_cast<std::uint16_t>(
            std::min<std::uint32_t>(256u, (std::uint32_t(d) * k + 0xFFFFu) >> 16));
    }
    const std::uint16_t *lut = m_coverage.data();
    const std::uint16_t *map = m_thresholds.data();
    Pixels::parallelRows(
        from.height(),
        [&](int y0, int y1) {
            std::uint16_t coverage[Chunk];
            for (int y = y0; y < y1; ++y) {
                const std::uint16_t *t = map + static_cast<std::size_t>(y) * w;
                const std::uint32_t *a = Pixels::row(from, y);
                const std::uint32_t *b = Pixels::row(to, y);
                std::uint32_t *o = Pixels::row(out, y);
                const std::size_t chunks = static_cast<std::size_t>(y) * m_chunksPerRow;
                for (int c = 0; c < m_chunksPerRow; ++c) {
                    const int x0 = c * Chunk, n = std::min(w - x0, Chunk);
                    const auto bytes = static_cast<std::size_t>(n) * 4;
                    // If the run's latest pixel has full coverage, so have the others; the next
                    // test uses the earliest pixel likewise.
                    if (level - int(m_chunkHigh[chunks + c]) >= edge) {
                        std::memcpy(o + x0, b + x0, bytes); // wholly new
                    } else if (level <= int(m_chunkLow[chunks + c])) {
                        std::memcpy(o + x0, a + x0, bytes); // still old
                    } else if (edge == 1) {
                        // With an edge of 1 coverage is only 0 or 256, so comparing thresholds
                        // with the level replaces blending.
                        Pixels::selectRow(a + x0, b + x0, t + x0, level, o + x0, n);
                    } else {
                        for (int x = 0; x < n; ++x)
                            coverage[x] = lut[t[x0 + x]];
                        Pixels::blendRow(a + x0, b + x0, coverage, o + x0, n);
                    }
                }
            }
        },
        w);
}

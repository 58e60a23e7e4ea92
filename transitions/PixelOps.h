#pragma once

// Helpers of the effect renderers: pixel blending, row-parallel loops, deterministic noise.

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

namespace Pixels {

// a + (b - a) * c / 256 on all four 8-bit channels; c in 0..256.
inline std::uint32_t lerp(std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    const std::uint32_t ic = 256 - c;
    const std::uint32_t rb = ((a & 0xFF00FFu) * ic + (b & 0xFF00FFu) * c) >> 8;
    const std::uint32_t ag = ((a >> 8) & 0xFF00FFu) * ic + ((b >> 8) & 0xFF00FFu) * c;
    return (rb & 0xFF00FFu) | (ag & 0xFF00FF00u);
}

// out[i] = lerp(a[i], b[i], coverage[i]) for n pixels (coverage 0..256).
void blendRow(const std::uint32_t *a,
              const std::uint32_t *b,
              const std::uint16_t *coverage,
              std::uint32_t *out,
              int n);
// out[i] = lerp(a[i], b[i], c) for n pixels.
void blendRow(
    const std::uint32_t *a, const std::uint32_t *b, std::uint32_t c, std::uint32_t *out, int n);

// out[i] = threshold[i] < level ? b[i] : a[i] for n pixels (level 0..65535): a hard edge.
void selectRow(const std::uint32_t *a,
               const std::uint32_t *b,
               const std::uint16_t *threshold,
               int level,
               std::uint32_t *out,
               int n);

// Multiplies the colour channels by c / 256 (c in 0..256), keeping alpha.
inline std::uint32_t shade(std::uint32_t a, std::uint32_t c)
{
    const std::uint32_t rb = (((a & 0xFF00FFu) * c) >> 8) & 0xFF00FFu;
    const std::uint32_t g = (((a & 0x00FF00u) * c) >> 8) & 0x00FF00u;
    return (a & 0xFF000000u) | rb | g;
}

inline const std::uint32_t *row(const QImage &image, int y)
{
    return reinterpret_cast<const std::uint32_t *>(image.constScanLine(y));
}
inline std::uint32_t *row(QImage &image, int y)
{
    return reinterpret_cast<std::uint32_t *>(image.scanLine(y));
}

// Runs fn(firstRow, endRow) over 0..rows split between the effect threads.
void parallelRows(int rows, const std::function<void(int, int)> &fn, int pixelsPerRow = 1);

// A hash of integers to 0..1, for deterministic "random" patterns.
inline std::uint32_t hash(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}
inline float hash01(std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0)
{
    return static_cast<float>(hash(a * 0x9E3779B1u ^ hash(b + 0x632BE5ABu * c + 0x85EBCA77u) ^ c)
                              >> 8)
        / 16777216.0f;
}

// Smooth value noise in 0..1 at (x, y), cells of size 1.
float valueNoise(float x, float y, std::uint32_t seed);

// Smooth start and end of a motion.
inline double easeInOut(double p)
{
    p = std::clamp(p, 0.0, 1.0);
    return p * p * (3.0 - 2.0 * p);
}

// Rounds to int without undefined behaviour for large values.
inline int roundToInt(double v)
{
    if (!(v > -2.0e9))
        return -2000000000;
    if (v > 2.0e9)
        return 2000000000;
    return static_cast<int>(std::lround(v));
}

// Rounds a pixel offset (|v| below a million) to the nearest integer without a library call.
inline int roundOffset(float v)
{
    constexpr float bias = 1048576.0f;
    return static_cast<int>(v + (bias + 0.5f)) - static_cast<int>(bias);
}

} // namespace Pixels

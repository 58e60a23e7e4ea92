// The families that move pictures rather than mask them: blend, flicker-free, push, slide, roll
// and waterfall.

#include "transitions/PixelOps.h"
#include "transitions/Transitions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

using Pixels::row;

namespace {

// Where a pixel lies in a directional motion: 's' pixels from where the motion starts along the
// unit vector (ux, uy), 't' across it, 'length' the whole way. tedIn and tedOut split the picture
// in two halves that move towards or away from the middle line ('splitRows': the middle row).
struct Motion
{
    float s, t, ux, uy, length;
};

Motion motionAt(TTEEffectDirection dir, int w, int h, float x, float y, bool splitRows)
{
    const float fw = float(w), fh = float(h);
    constexpr float r = std::numbers::sqrt2_v<float> / 2;
    const float diag = (fw + fh) * r;
    switch (dir) {
    case tedRight:
        return {x, y, 1, 0, fw};
    case tedLeft:
        return {fw - x, y, -1, 0, fw};
    case tedDown:
        return {y, x, 0, 1, fh};
    case tedUp:
        return {fh - y, x, 0, -1, fh};
    case tedDownRight:
        return {(x + y) * r, (x - y + fh) * r, r, r, diag};
    case tedUpLeft:
        return {(fw - x + fh - y) * r, (x - y + fh) * r, -r, -r, diag};
    case tedDownLeft:
        return {(fw - x + y) * r, (x + y) * r, -r, r, diag};
    case tedUpRight:
        return {(x + fh - y) * r, (x + y) * r, r, -r, diag};
    case tedIn:
    case tedOut:
    default: {
        const float c = splitRows ? fh / 2 : fw / 2;
        const float v = splitRows ? y : x;
        const float across = splitRows ? x : y;
        const float side = v < c ? -1.0f : 1.0f;
        const float fromMiddle = std::fabs(v - c);
        const float s = dir == tedOut ? fromMiddle : c - fromMiddle;
        const float sign = dir == tedOut ? side : -side;
        return splitRows ? Motion {s, across, 0, sign, c} : Motion {s, across, sign, 0, c};
    }
    }
}

// The diagonal motions in closed form. At pixel (x, y) the place along the motion is
// alongAt(n0 + a * x) and the line across it (x - y + h - 1, or x + y for the directions that
// run along anti-diagonals) is c0 + x, with n0, a and c0 from the row: the sums are whole
// numbers, so this is motionAt at the pixel's centre, computed for each pixel on its own.
struct DiagonalRow
{
    int n0, a, c0;
};

DiagonalRow diagonalRow(TTEEffectDirection dir, int w, int h, int y)
{
    switch (dir) {
    case tedDownRight:
        return {y + 1, 1, h - 1 - y};
    case tedUpLeft:
        return {w + h - 1 - y, -1, h - 1 - y};
    case tedDownLeft:
        return {w + y, -1, y};
    default: // tedUpRight
        return {h - y, 1, y};
    }
}

constexpr float diagonalUnit = std::numbers::sqrt2_v<float> / 2;

inline float alongAt(int n)
{
    return float(n) * diagonalUnit;
}

// The first n where 'holds', false and then true as n grows, is true, searched from an estimate.
template<class Predicate> int firstWhere(Predicate holds, float estimate)
{
    int n = estimate > -1.0e6f ? int(std::min(estimate, 1.0e6f)) : -1000000;
    while (holds(n - 1))
        --n;
    while (!holds(n))
        ++n;
    return n;
}

// Row pointers of a picture, for reads that move between rows.
std::vector<const std::uint32_t *> rowsOf(const QImage &image)
{
    std::vector<const std::uint32_t *> rows(static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y)
        rows[std::size_t(y)] = row(image, y);
    return rows;
}

// Four columns x..x+3 of a column-major picture of 'height' rows, each read from its row
// y + dy * shift[i] on for four rows, written to the rows o[0..3] at x.
constexpr int prefetchRows = 32;

inline void transpose4(const std::uint32_t *columns,
                       std::size_t height,
                       int x,
                       int y,
                       int dy,
                       const int *shift,
                       std::uint32_t *const o[4])
{
    const std::uint32_t *c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = columns + std::size_t(x + i) * height + std::size_t(y + dy * shift[i]);
#if defined(__SSE2__)
    // The columns are read on in the next groups of rows: ask for them early, as so many
    // streams at once are more than the hardware detects.
    for (int i = 0; i < 4; ++i)
        _mm_prefetch(reinterpret_cast<const char *>(c[i] + prefetchRows), _MM_HINT_T0);
    const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c[0]));
    const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c[1]));
    const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c[2]));
    const __m128i c3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c[3]));
    const __m128i t0 = _mm_unpacklo_epi32(c0, c1); // r0c0 r0c1 r1c0 r1c1
    const __m128i t1 = _mm_unpacklo_epi32(c2, c3); // r0c2 r0c3 r1c2 r1c3
    const __m128i t2 = _mm_unpackhi_epi32(c0, c1); // r2c0 r2c1 r3c0 r3c1
    const __m128i t3 = _mm_unpackhi_epi32(c2, c3); // r2c2 r2c3 r3c2 r3c3
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o[0] + x), _mm_unpacklo_epi64(t0, t1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o[1] + x), _mm_unpackhi_epi64(t0, t1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o[2] + x), _mm_unpacklo_epi64(t2, t3));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o[3] + x), _mm_unpackhi_epi64(t2, t3));
#else
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 4; ++i)
            o[k][x + i] = c[i][k];
#endif
}

} // namespace

// ---------------------------------------------------------------------------------------------

void TBlendTransition::render(const QImage &from, const QImage &to, double p, QImage &out)
{
    const auto c = static_cast<std::uint32_t>(std::lround(std::clamp(p, 0.0, 1.0) * 256));
    const int w = from.width();
    Pixels::parallelRows(
        from.height(),
        [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y)
                Pixels::blendRow(row(from, y), row(to, y), c, row(out, y), w);
        },
        w);
}

void TFlickerFreeTransition::render(const QImage &from, const QImage &to, double p, QImage &out)
{
    const QImage &source = p > 0 ? to : from;
    const auto bytes = static_cast<std::size_t>(source.width()) * 4;
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(out.scanLine(y), source.constScanLine(y), bytes);
}

// ---------------------------------------------------------------------------------------------
// Push: the old picture and the new one lie side by side on a plane of tiles (the new picture
// in every tile but one) that moves by one picture.

namespace {

// Pushes within the region (rx, ry, rw, rh): the old picture's part lies at (ox, oy) in it.
void pushRegion(const QImage &from,
                const QImage &to,
                QImage &out,
                int rx,
                int ry,
                int rw,
                int rh,
                int ox,
                int oy,
                int y0,
                int y1)
{
    if (rw <= 0 || rh <= 0)
        return;
    auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    for (int y = std::max(y0, ry); y < std::min(y1, ry + rh); ++y) {
        const int py = y - ry - oy;
        const int ty = floorDiv(py, rh);
        const int sy = ry + py - ty * rh;
        std::uint32_t *o = row(out, y) + rx;
        int x = 0;
        while (x < rw) {
            const int px = x - ox;
            const int tx = floorDiv(px, rw);
            const int sx = px - tx * rw;
            const int n = std::min(rw - x, rw - sx);
            const QImage &source = tx == 0 && ty == 0 ? from : to;
            std::memcpy(o + x, row(source, sy) + rx + sx, static_cast<std::size_t>(n) * 4);
            x += n;
        }
    }
}

} // namespace

void TPushTransition::render(const QImage &from, const QImage &to, double p, QImage &out)
{
    const TTEEffectDirection dir = resolveDirection(Direction, tedRight, Reversed);
    const int w = from.width(), h = from.height();
    const double e = Pixels::easeInOut(p);
    int dx = 0, dy = 0;
    switch (dir) {
    case tedLeft:
        dx = -1;
        break;
    case tedDown:
        dy = 1;
        break;
    case tedUp:
        dy = -1;
        break;
    case tedDownRight:
        dx = 1, dy = 1;
        break;
    case tedDownLeft:
        dx = -1, dy = 1;
        break;
    case tedUpRight:
        dx = 1, dy = -1;
        break;
    case tedUpLeft:
        dx = -1, dy = -1;
        break;
    default:
        dx = 1;
        break;
    }
    Pixels::parallelRows(
        h,
        [&](int y0, int y1) {
            if (dir == tedIn || dir == tedOut) {
                // Two halves that move away from the middle (out) or towards it (in).
                const int half = w / 2;
                const int sign = dir == tedOut ? 1 : -1;
                const int l = Pixels::roundToInt(e * half), r = Pixels::roundToInt(e * (w - half));
                pushRegion(from, to, out, 0, 0, half, h, -sign * l, 0, y0, y1);
                pushRegion(from, to, out, half, 0, w - half, h, sign * r, 0, y0, y1);
                return;
            }
            pushRegion(from,
                       to,
                       out,
                       0,
                       0,
                       w,
                       h,
                       Pixels::roundToInt(dx * e * w),
                       Pixels::roundToInt(dy * e * h),
                       y0,
                       y1);
        },
        w);
}

// ---------------------------------------------------------------------------------------------
// Slide

namespace {

// Per column (or row) of one axis: whether it lies in the moving picture's part, and where the
// moving and the still picture are read from.
struct AxisMap
{
    std::vector<std::uint8_t> moving;
    std::vector<int> movingSource, stillSource;

    explicit AxisMap(int n)
        : moving(static_cast<std::size_t>(n), 1)
        , movingSource(static_cast<std::size_t>(n))
        , stillSource(static_cast<std::size_t>(n))
    {
        for (int i = 0; i < n; ++i)
            movingSource[std::size_t(i)] = stillSource[std::size_t(i)] = i;
    }

    // A slide over [first, first + len) towards higher positions ('forward') or lower ones, at
    // eased progress 'e'. In the forward frame the new picture fills [0, split) and the old one
    // the rest; 'out' when the old picture is the one that moves. Elastic pictures are scaled
    // into their part; 'stillMayStretch' is false where the still picture's part is not a band.
    void slide(int first,
               int len,
               bool forward,
               double e,
               bool out,
               bool elasticNew,
               bool elasticOld,
               bool stillMayStretch)
    {
        if (len <= 0)
            return;
        const int split = std::clamp(Pixels::roundToInt(e * len), 0, len);
        auto scaled = [&](int offset, int part) {
            return part > 0 ? int((std::int64_t(offset) * 2 + 1) * len / (2 * part)) : 0;
        };
        auto back = [&](int local) {
            local = std::clamp(local, 0, len - 1);
            return first + (forward ? local : len - 1 - local);
        };
        for (int k = 0; k < len; ++k) {
            const int pos = forward ? k : len - 1 - k;
            const auto i = std::size_t(first + k);
            const bool newSide = pos < split;
            const bool isMoving = out ? !newSide : newSide;
            const bool stretch
                = (newSide ? elasticNew : elasticOld) && (isMoving || stillMayStretch);
            int local;
            if (newSide)
                local = stretch ? scaled(pos, split) : out ? pos : pos + len - split;
            else
                local = stretch ? scaled(pos - split, len - split) : out ? pos - split : pos;
            moving[i] = isMoving ? 1 : 0;
            movingSource[i] = isMoving ? back(local) : back(pos);
            stillSource[i] = isMoving ? back(pos) : back(local);
        }
    }
};

} // namespace

void TSlideTransition::render(const QImage &from, const QImage &to, double p, QImage &out)
{
    const TTEEffectDirection dir = resolveDirection(Direction, tedRight, Reversed);
    const int w = from.width(), h = from.height();
    const double e = Pixels::easeInOut(p);
    AxisMap xs(w), ys(h);
    const bool diagonal = dir >= tedDownRight && dir <= tedUpLeft;
    // The moving picture is the new one sliding in, or the old one sliding out; each picture is
    // elastic by its own option (ElasticDst the new one, ElasticSrc the old one).
    const bool elasticNew = ElasticDst, elasticOld = ElasticSrc;
    const bool squeeze = !diagonal;
    switch (dir) {
    case tedLeft:
        xs.slide(0, w, false, e, SlideOut, elasticNew, elasticOld, squeeze);
        break;
    case tedDown:
        ys.slide(0, h, true, e, SlideOut, elasticNew, elasticOld, squeeze);
        break;
    case tedUp:
        ys.slide(0, h, false, e, SlideOut, elasticNew, elasticOld, squeeze);
        break;
    case tedIn:
    case tedOut:
        xs.slide(0, w / 2, dir == tedIn, e, SlideOut, elasticNew, elasticOld, true);
        xs.slide(w / 2, w - w / 2, dir == tedOut, e, SlideOut, elasticNew, elasticOld, true);
        break;
    case tedDownRight:
    case tedDownLeft:
    case tedUpRight:
    case tedUpLeft:
        xs.slide(0,
                 w,
                 dir == tedDownRight || dir == tedUpRight,
                 e,
                 SlideOut,
                 elasticNew,
                 elasticOld,
                 false);
        ys.slide(0,
                 h,
                 dir == tedDownRight || dir == tedDownLeft,
                 e,
                 SlideOut,
                 elasticNew,
                 elasticOld,
                 false);
        break;
    default:
        xs.slide(0, w, true, e, SlideOut, elasticNew, elasticOld, squeeze);
        break;
    }
    const QImage &movingPicture = SlideOut ? from : to;
    const QImage &stillPicture = SlideOut ? to : from;
    // In a diagonal slide the moving picture is the corner where both axes say so. A row is a
    // list of runs copied from one picture; rows inside and outside the moving part differ.
    struct Run
    {
        bool moving;
        int x, source, length;
    };
    auto runsFor = [&](bool rowMoving) {
        std::vector<Run> runs;
        for (int x = 0; x < w; ++x) {
            const auto i = std::size_t(x);
            const bool m = rowMoving && xs.moving[i];
            const int source = m ? xs.movingSource[i] : xs.stillSource[i];
            if (!runs.empty() && runs.back().moving == m
                && runs.back().source + runs.back().length == source)
                ++runs.back().length;
            else
                runs.push_back({m, x, source, 1});
        }
        return runs;
    };
    const std::vector<Run> inside = runsFor(true), outside = runsFor(false);
    Pixels::parallelRows(
        h,
        [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                std::uint32_t *o = row(out, y);
                const std::uint32_t *m = row(movingPicture, ys.movingSource[std::size_t(y)]);
                const std::uint32_t *st = row(stillPicture, ys.stillSource[std::size_t(y)]);
                for (const Run &r : ys.moving[std::size_t(y)] ? inside : outside) {
                    const std::uint32_t *src = (r.moving ? m : st) + r.source;
                    if (r.length == 1)
                        o[r.x] = *src;
                    else
                        std::memcpy(o + r.x, src, std::size_t(r.length) * 4);
                }
            }
        },
        w);
}

// ---------------------------------------------------------------------------------------------
// Roll

void TRollTransition::render(const QImage &from, const QImage &to, double p, QImage &out)
{
    const TTEEffectDirection dir = resolveDirection(Direction, tedUp);
    const int w = from.width(), h = from.height();
    const float diameter = float(std::max(2, Size));
    const float radius = diameter / 2;
    const auto e = static_cast<float>(Pixels::easeInOut(p));
    // The sample offset and the light across the roll, per pixel of its width.
    const int band = int(std::ceil(diameter));
    std::vector<float> offset(std::size_t(band) + 1);
    std::vector<std::uint32_t> light(std::size_t(band) + 1);
    for (int u = 0; u <= band; ++u) {
        const float c = std::clamp(1.0f - 2.0f * float(u) / diameter, -1.0f, 1.0f);
        const float theta = std::acos(c); // 0 at the back edge, pi at the front edge
        // Rolling up, the roll shows the old picture that is already wound; unrolling, the new
        // picture that is still on it.
        offset[std::size_t(u)] = Unroll ? radius * theta - float(u)
                                        : -radius * (std::numbers::pi_v<float> - theta) - float(u);
        float shade = 1.0f;
        if (Use3D)
            shade
                = 0.35f + 0.65f * std::sin(theta) + 0.25f * std::pow(std::sin(theta * 0.7f), 8.0f);
        else if (u == 0 || u == band)
            shade = 0.25f; // a flat roll is outlined
        light[std::size_t(u)] = std::uint32_t(std::clamp(shade, 0.0f, 1.0f) * 256);
    }
    // What a place along the motion shows: 0 the new picture, 1 the old one, 2 the roll (read
    // 'shift' pixels further along the motion, in light 'shade').
    auto classify = [&](const Motion &m, float &shift, std::uint32_t &shade) {
        const float front = e * (m.length + diameter) - diameter;
        if (m.s < front)
            return 0;
        if (m.s >= front + diameter)
            return 1;
        const auto u = std::size_t(std::min(band, int(m.s - front)));
        shift = offset[u];
        shade = light[u];
        return 2;
    };
    const QImage &rolled = Unroll ? to : from;
    const auto rowBytes = static_cast<std::size_t>(w) * 4;

    if (dir == tedUp || dir == tedDown) { // whole rows
        Pixels::parallelRows(
            h,
            [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y) {
                    const Motion m = motionAt(dir, w, h, 0.5f, float(y) + 0.5f, false);
                    float shift = 0;
                    std::uint32_t shade = 256;
                    const int kind = classify(m, shift, shade);
                    std::uint32_t *o = row(out, y);
                    if (kind != 2) {
                        std::memcpy(o, row(kind == 0 ? to : from, y), rowBytes);
                        continue;
                    }
                    const int sy
                        = std::clamp(int(std::floor(float(y) + 0.5f + shift * m.uy)), 0, h - 1);
                    const std::uint32_t *r = row(rolled, sy);
                    for (int x = 0; x < w; ++x)
                        o[x] = Pixels::shade(r[x], shade);
                }
            },
            w);
        return;
    }
    if (dir == tedLeft || dir == tedRight || dir == tedIn || dir == tedOut) { // whole columns
        std::vector<int> kind(static_cast<std::size_t>(w)), source(static_cast<std::size_t>(w));
        std::vector<std::uint32_t> shadeOf(static_cast<std::size_t>(w), 256);
        for (int x = 0; x < w; ++x) {
            const Motion m = motionAt(dir, w, h, float(x) + 0.5f, 0.5f, false);
            float shift = 0;
            const auto i = std::size_t(x);
            kind[i] = classify(m, shift, shadeOf[i]);
            source[i] = std::clamp(int(std::floor(float(x) + 0.5f + shift * m.ux)), 0, w - 1);
        }
        Pixels::parallelRows(
            h,
            [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y) {
                    const std::uint32_t *a = row(from, y), *b = row(to, y), *r = row(rolled, y);
                    std::uint32_t *o = row(out, y);
                    int x = 0;
                    while (x < w) {
                        const int k = kind[std::size_t(x)];
                        if (k == 2) {
                            o[x]
                                = Pixels::shade(r[source[std::size_t(x)]], shadeOf[std::size_t(x)]);
                            ++x;
                            continue;
                        }
                        int end = x + 1;
                        while (end < w && kind[std::size_t(end)] == k)
                            ++end;
                        std::memcpy(o + x, (k == 0 ? b : a) + x, std::size_t(end - x) * 4);
                        x = end;
                    }
                }
            },
            w);
        return;
    }
    // Diagonal rolls. Along a row the place along the motion is alongAt(n0 + a * x), computed
    // for each pixel on its own; the new picture, the roll and the old picture come as three
    // runs, found from the two places where the kind changes. The runs of the pictures are
    // copied whole; only the roll's band is read pixel by pixel.
    const std::vector<const std::uint32_t *> rolledRows = rowsOf(rolled);
    const Motion first = motionAt(dir, w, h, 0.5f, 0.5f, false);
    const float front = e * (first.length + diameter) - diameter;
    const float back = front + diameter;
    const int rollFrom
        = firstWhere([&](int n) { return alongAt(n) >= front; }, front / diagonalUnit);
    const int oldFrom = firstWhere([&](int n) { return alongAt(n) >= back; }, back / diagonalUnit);
    Pixels::parallelRows(
        h,
        [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                std::uint32_t *o = row(out, y);
                const std::uint32_t *a = row(from, y);
                const std::uint32_t *b = row(to, y);
                const DiagonalRow d = diagonalRow(dir, w, h, y);
                // The x range where n0 + a * x lies in [n1, n2).
                const auto range = [&](int n1, int n2) {
                    const int lo = d.a > 0 ? n1 - d.n0 : d.n0 - n2 + 1;
                    const int hi = d.a > 0 ? n2 - d.n0 : d.n0 - n1 + 1;
                    const int x0 = std::clamp(lo, 0, w), x1 = std::clamp(hi, 0, w);
                    return std::pair {x0, std::max(x0, x1)};
                };
                const auto [new0, new1] = range(std::numeric_limits<int>::min() / 4, rollFrom);
                const auto [roll0, roll1] = range(rollFrom, oldFrom);
                const auto [old0, old1] = range(oldFrom, std::numeric_limits<int>::max() / 4);
                std::memcpy(o + new0, b + new0, std::size_t(new1 - new0) * 4);
                std::memcpy(o + old0, a + old0, std::size_t(old1 - old0) * 4);
                for (int x = roll0; x < roll1; ++x) {
                    const float s = alongAt(d.n0 + d.a * x);
                    const auto u = std::size_t(std::min(band, int(s - front)));
                    const float shift = offset[u];
                    const int sx = std::clamp(x + Pixels::roundOffset(shift * first.ux), 0, w - 1);
                    const int sy = std::clamp(y + Pixels::roundOffset(shift * first.uy), 0, h - 1);
                    o[x] = Pixels::shade(rolledRows[std::size_t(sy)][sx], light[u]);
                }
            }
        },
        w);
}

// ---------------------------------------------------------------------------------------------
// Waterfall

const std::uint32_t *TWaterfallTransition::columnsOf(const QImage &to)
{
    const int w = to.width(), h = to.height();
    if (m_columnsKey == to.cacheKey() && m_columnsSize == to.size())
        return m_columns.data();
    m_columns.assign(std::size_t(w) * std::size_t(h), 0);
    // In blocks of 16 x 16 pixels, so that both sides stay in the cache.
    constexpr int block = 16;
    Pixels::parallelRows(
        (w + block - 1) / block,
        [&](int b0, int b1) {
            for (int x0 = b0 * block; x0 < std::min(w, b1 * block); x0 += block)
                for (int y0 = 0; y0 < h; y0 += block)
                    for (int y = y0; y < std::min(h, y0 + block); ++y) {
                        const std::uint32_t *in = row(to, y);
                        for (int x = x0; x < std::min(w, x0 + block); ++x)
                            m_columns[std::size_t(x) * std::size_t(h) + std::size_t(y)] = in[x];
                    }
        },
        h * block);
    m_columnsKey = to.cacheKey();
    m_columnsSize = to.size();
    return m_columns.data();
}

void TWaterfallTransition::render(const QImage &from, const QImage &to, double p, QImage &out)
{
    const TTEEffectDirection dir = resolveDirection(Direction, tedDown);
    const int w = from.width(), h = from.height();
    const int across = w + h + 2;
    // Each stream starts after its own delay and falls faster and faster.
    constexpr float maxDelay = 0.45f;
    std::vector<float> fall(static_cast<std::size_t>(across));
    const float streams = std::max(8.0f, float(std::max(w, h)) / 8);
    for (int t = 0; t < across; ++t) {
        const float delay = maxDelay
            * (0.7f * Pixels::valueNoise(float(t) / streams, 0.5f, 21)
               + 0.3f * Pixels::valueNoise(float(t) / (streams / 5), 0.5f, 22));
        const float q = std::clamp(float(p) * (1 + maxDelay) - delay, 0.0f, 1.0f);
        fall[std::size_t(t)] = q * q * (2 - q);
    }
    const float foam = std::max(3.0f, float(h) / 30);
    const auto fade = static_cast<float>(1.0 - p);
    const auto foamLight = static_cast<float>(190 * std::min(1.0f, fade * 4));
    // Water near the front is foam, which fades as the run ends.
    auto foamed = [&](std::uint32_t c, float depth) {
        return depth < 1 && fade > 0
            ? Pixels::lerp(c, 0xFFFFFFFFu, std::uint32_t((1 - depth) * foamLight))
            : c;
    };
    std::vector<const std::uint32_t *> toRows(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        toRows[std::size_t(y)] = row(to, y);

    if (dir == tedDown || dir == tedUp || dir == tedIn || dir == tedOut) { // streams are columns
        const float length = motionAt(dir, w, h, 0.5f, 0.5f, true).length;
        // Per column: how far the stream has come, and how many pixels further along its
        // content is read (the stream carries the new picture's far end first).
        std::vector<float> front(static_cast<std::size_t>(w));
        std::vector<int> shift(static_cast<std::size_t>(w));
        for (int x = 0; x < w; ++x) {
            front[std::size_t(x)] = fall[std::size_t(x)] * length;
            shift[std::size_t(x)] = Pixels::roundToInt(length - front[std::size_t(x)]);
        }
        // Per row: the place along the stream, and which way its content moves (the halves of
        // tedIn and tedOut move opposite ways).
        std::vector<float> along(static_cast<std::size_t>(h));
        std::vector<int> direction(static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y) {
            const Motion m = motionAt(dir, w, h, 0.5f, float(y) + 0.5f, true);
            along[std::size_t(y)] = m.s;
            direction[std::size_t(y)] = m.uy > 0 ? 1 : -1;
        }
        // Rows that no stream has reached yet are copied whole from the old picture, row by
        // row. In the others every stream reads its own column of the new picture, one row per
        // output row; from the picture as stored, each read would be a cache miss. The new
        // picture is therefore kept column by column (made on the first frame), where each
        // stream reads on sequentially.
        const std::uint32_t *columns = columnsOf(to);
        const float lastFront = *std::max_element(front.begin(), front.end());
        std::vector<int> wetRows;
        wetRows.reserve(std::size_t(h));
        for (int y = 0; y < h; ++y)
            if (along[std::size_t(y)] < lastFront)
                wetRows.push_back(y);
        const auto rowBytes = std::size_t(w) * 4;
        Pixels::parallelRows(
            h,
            [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y)
                    if (along[std::size_t(y)] >= lastFront)
                        std::memcpy(row(out, y), row(from, y), rowBytes);
            },
            w / 4);
        const int wet = int(wetRows.size());
        const auto height = std::size_t(h);
        // One pixel of a wet row: the old picture where its stream has not come, else the
        // stream's content, foamed near the front.
        const auto pixel = [&](int y, int x, float s, int dy, const std::uint32_t *a) {
            const float f = front[std::size_t(x)];
            if (s >= f)
                return a[x];
            const int sy = std::clamp(y + dy * shift[std::size_t(x)], 0, h - 1);
            const std::uint32_t c = columns[std::size_t(x) * height + std::size_t(sy)];
            const float depth = f - s;
            return depth < foam ? foamed(c, depth / foam) : c;
        };
        const auto wetRow = [&](int y, int x0, int x1) {
            const float s = along[std::size_t(y)];
            const int dy = direction[std::size_t(y)];
            const std::uint32_t *a = row(from, y);
            std::uint32_t *o = row(out, y);
            int x = x0;
            while (x < x1) {
                if (s >= front[std::size_t(x)]) {
                    int end = x + 1;
                    while (end < x1 && s >= front[std::size_t(end)])
                        ++end;
                    std::memcpy(o + x, a + x, std::size_t(end - x) * 4);
                    x = end;
                    continue;
                }
                o[x] = pixel(y, x, s, dy, a);
                ++x;
            }
        };
        // The wet rows in bands of 'tileRows' (the threads take whole bands) and strips of
        // 'tileColumns', so that the band's part of the frame, of the old picture and of every
        // stream stays in the cache. Four consecutive rows that move the same way are drawn
        // together: where four neighbouring streams are past their foam in all four, the 4 x 4
        // pixels are read as four runs down the columns and written as four runs along the
        // rows (a transposition); the rest pixel by pixel.
        constexpr int tileRows = 32, tileColumns = 4096;
        const int blocks = (wet + tileRows - 1) / tileRows;
        Pixels::parallelRows(
            blocks,
            [&](int b0, int b1) {
                for (int b = b0; b < b1; ++b) {
                    const int i0 = b * tileRows, i1 = std::min(wet, i0 + tileRows);
                    for (int x0 = 0; x0 < w; x0 += tileColumns) {
                        const int x1 = std::min(w, x0 + tileColumns);
                        int i = i0;
                        while (i < i1) {
                            const int y = wetRows[std::size_t(i)];
                            const int dy = direction[std::size_t(y)];
                            if (i + 4 > i1 || wetRows[std::size_t(i + 3)] != y + 3
                                || direction[std::size_t(y + 3)] != dy
                                || direction[std::size_t(y + 1)] != dy
                                || direction[std::size_t(y + 2)] != dy) {
                                wetRow(y, x0, x1);
                                ++i;
                                continue;
                            }
                            float sMax = along[std::size_t(y)];
                            for (int k = 1; k < 4; ++k)
                                sMax = std::max(sMax, along[std::size_t(y + k)]);
                            // Stream content in all four rows, unfoamed and unclamped.
                            const auto plain = [&](int x) {
                                const int sy = y + dy * shift[std::size_t(x)];
                                return front[std::size_t(x)] - sMax >= foam && sy >= 0
                                    && sy + 3 < h;
                            };
                            std::uint32_t *o[4];
                            const std::uint32_t *a[4];
                            float s[4];
                            for (int k = 0; k < 4; ++k) {
                                o[k] = row(out, y + k);
                                a[k] = row(from, y + k);
                                s[k] = along[std::size_t(y + k)];
                            }
                            int x = x0;
                            while (x < x1) {
                                if (x + 4 <= x1 && plain(x) && plain(x + 1) && plain(x + 2)
                                    && plain(x + 3)) {
                                    transpose4(columns, height, x, y, dy, shift.data() + x, o);
                                    x += 4;
                                    continue;
                                }
                                for (int k = 0; k < 4; ++k)
                                    o[k][x] = pixel(y + k, x, s[k], dy, a[k]);
                                ++x;
                            }
                            i += 4;
                        }
                    }
                }
            },
            tileRows * w);
        return;
    }
    if (dir == tedLeft || dir == tedRight) { // streams are rows
        const int step = dir == tedRight ? 1 : -1;
        Pixels::parallelRows(
            h,
            [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y) {
                    const float f = fall[std::size_t(y)] * float(w);
                    const int shift = step * Pixels::roundToInt(float(w) - f);
                    const std::uint32_t *a = row(from, y), *b = toRows[std::size_t(y)];
                    std::uint32_t *o = row(out, y);
                    // Pixel j along the motion (x = j, or w - 1 - j going left) is at s = j +
                    // 0.5: plain water up to where the foam starts, foam up to the front, then
                    // the old picture. Both places are found with the per-pixel tests.
                    const auto sAt = [](int j) { return float(j) + 0.5f; };
                    const int dry = std::clamp(
                        firstWhere([&](int j) { return sAt(j) >= f; }, f - 0.5f), 0, w);
                    const int foamy = std::clamp(
                        firstWhere([&](int j) { return f - sAt(j) < foam; }, f - foam - 0.5f),
                        0,
                        dry);
                    const auto xOf = [&](int j) { return dir == tedRight ? j : w - 1 - j; };
                    // The x range of the j range [j0, j1).
                    const auto span = [&](int j0, int j1) {
                        return dir == tedRight ? std::pair {j0, j1} : std::pair {w - j1, w - j0};
                    };
                    const auto [water0, water1] = span(0, foamy);
                    // Plain water: the new picture moved by 'shift', its edge pixel beyond.
                    const int inside0 = std::clamp(-shift, water0, water1);
                    const int inside1 = std::clamp(w - shift, inside0, water1);
                    std::fill(o + water0, o + inside0, b[0]);
                    std::memcpy(
                        o + inside0, b + inside0 + shift, std::size_t(inside1 - inside0) * 4);
                    std::fill(o + inside1, o + water1, b[w - 1]);
                    for (int j = foamy; j < dry; ++j) {
                        const int x = xOf(j);
                        const std::uint32_t c = b[std::clamp(x + shift, 0, w - 1)];
                        const float depth = f - sAt(j);
                        o[x] = depth < foam ? foamed(c, depth / foam) : c;
                    }
                    const auto [old0, old1] = span(dry, w);
                    std::memcpy(o + old0, a + old0, std::size_t(old1 - old0) * 4);
                }
            },
            w);
        return;
    }
    // Diagonal streams. At pixel (x, y) the place along the motion is alongAt(n0 + a * x)
    // (diagonalRow) and the place across it alongAt(m), m = m0 + x the line through the pixel
    // (x - y + h for the directions along diagonals, x + y + 1 along anti-diagonals): both are
    // motionAt at the pixel's centre, computed for each pixel on its own. Everything that
    // depends on the stream is therefore a table over the lines, made once per frame: where
    // along the line the water ends, where its foam starts, and where its content is read.
    const Motion first = motionAt(dir, w, h, 0.5f, 0.5f, true);
    const bool alongDiagonals = dir == tedDownRight || dir == tedUpLeft;
    struct Line
    {
        int wetEnd, plainEnd; // the first n that is dry, and the first that is foam
        int dx, dy;
        float front;
    };
    std::vector<Line> lines(static_cast<std::size_t>(w + h + 1));
    for (int m = 0; m <= w + h; ++m) {
        const auto i = std::size_t(std::clamp(int(alongAt(m)), 0, across - 1));
        const float f = fall[i] * first.length;
        const float shift = first.length - f;
        Line &l = lines[std::size_t(m)];
        l.front = f;
        l.wetEnd = firstWhere([&](int n) { return alongAt(n) >= f; }, f / diagonalUnit);
        l.plainEnd = std::min(
            l.wetEnd,
            firstWhere([&](int n) { return f - alongAt(n) < foam; }, (f - foam) / diagonalUnit));
        l.dx = Pixels::roundOffset(shift * first.ux);
        l.dy = Pixels::roundOffset(shift * first.uy);
    }
    const auto *toBits = reinterpret_cast<const std::uint32_t *>(to.constBits());
    const auto stride = std::ptrdiff_t(to.bytesPerLine() / 4);
    Pixels::parallelRows(
        h,
        [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                std::uint32_t *o = row(out, y);
                const std::uint32_t *a = row(from, y);
                const DiagonalRow d = diagonalRow(dir, w, h, y);
                const Line *l = lines.data() + (alongDiagonals ? h - y : y + 1);
                // The stream's content: the new picture moved along the motion, its edge
                // pixels beyond it.
                const auto content = [&](int x, const Line &line) {
                    const int sx = x + line.dx, sy = y + line.dy;
                    if (unsigned(sx) < unsigned(w) && unsigned(sy) < unsigned(h))
                        return toBits[std::ptrdiff_t(sy) * stride + sx];
                    return toBits[std::ptrdiff_t(std::clamp(sy, 0, h - 1)) * stride
                                  + std::clamp(sx, 0, w - 1)];
                };
                // Runs of the old picture are copied whole; the water is read pixel by pixel.
                int x = 0;
                while (x < w) {
                    const int n = d.n0 + d.a * x;
                    const Line &line = l[x];
                    if (n >= line.wetEnd) {
                        const int start = x;
                        do
                            ++x;
                        while (x < w && d.n0 + d.a * x >= l[x].wetEnd);
                        std::memcpy(o + start, a + start, std::size_t(x - start) * 4);
                        continue;
                    }
                    if (n < line.plainEnd) {
                        o[x] = content(x, line);
                    } else {
                        const float depth = line.front - alongAt(n);
                        o[x] = foamed(content(x, line), depth / foam);
                    }
                    ++x;
                }
            }
        },
        w);
}

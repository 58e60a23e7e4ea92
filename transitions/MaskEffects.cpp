// The threshold maps of the masked families: block, circle, diagonal, drip, fuse, radial, wipe,
// interlaced.

#include "transitions/PixelOps.h"
#include "transitions/Transitions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

using Pixels::hash01;

namespace {

constexpr float Pi = std::numbers::pi_v<float>;
constexpr float TwoPi = 2 * Pi;

// Rounding down instead of towards zero keeps negative input in range too: -0.25 gives 0.75.
float frac(float v)
{
    return v - std::floor(v);
}

// Angle in 0..2*pi, clockwise on screen from 'start'.
float clockAngle(float dx, float dy, float start)
{
    // With y growing downwards, atan2 increases clockwise. fmod keeps the sign, so a negative rest
    // gets one turn added: up-left with start -pi/2 is -pi/4 and becomes 7*pi/4.
    float a = std::atan2(dy, dx) - start;
    a = std::fmod(a, TwoPi);
    return a < 0 ? a + TwoPi : a;
}

// |a| wrapped into -pi..pi.
float angleDistance(float a)
{
    // The result lies in 0..pi, the same on both sides of the zero ray: 3*pi/2 and -pi/2 both give
    // pi/2.
    a = std::fmod(std::fabs(a), TwoPi);
    return a > Pi ? TwoPi - a : a;
}

// The nine anchor points of a picture: 0 top-left, 1 top, 2 top-right, 3 left, 4 centre, 5 right,
// 6 bottom-left, 7 bottom, 8 bottom-right.
void anchor(int index, int w, int h, float &x, float &y)
{
    // The remainder picks the column and the quotient the row: index 5 gives (w, h/2).
    x = static_cast<float>(w) * 0.5f * static_cast<float>(index % 3);
    y = static_cast<float>(h) * 0.5f * static_cast<float>(index / 3);
}

// Keys normalised to 0..1.
void normalise(std::vector<float> &keys)
{
    if (keys.empty())
        return;
    const auto [lo, hi] = std::minmax_element(keys.begin(), keys.end());
    // Both values are copied before the loop, which overwrites the very elements that lo and hi
    // point at. When all keys are equal the range is 0 and they all become 0 instead of being
    // divided by zero.
    const float a = *lo, range = *hi - *lo;
    for (float &k : keys)
        k = range > 0 ? (k - a) / range : 0.0f;
}

// Order of the cells of a cols x rows grid along a spiral from the top-left corner inwards.
std::vector<float> spiralOrder(int cols, int rows)
{
    std::vector<float> order(static_cast<std::size_t>(cols) * rows, 0.0f);
    int left = 0, top = 0, right = cols - 1, bottom = rows - 1, n = 0;
    // Stores the running number at the cell visited, in row-major order like the block keys.
    auto set = [&](int i, int j) { order[static_cast<std::size_t>(j) * cols + i] = float(n++); };
    while (left <= right && top <= bottom) {
        for (int i = left; i <= right; ++i)
            set(i, top);
        for (int j = top + 1; j <= bottom; ++j)
            set(right, j);
        // This test and the next stop a last single row or column from being walked back and
        // renumbered. A 3 x 3 grid gets 0 1 2 along the top, 3 4 down the right, 5 6 back along
        // the bottom, 7 on the left and 8 in the centre.
        if (top < bottom)
            for (int i = right - 1; i >= left; --i)
                set(i, bottom);
        if (left < right)
            for (int j = bottom - 1; j > top; --j)
                set(left, j);
        ++left, ++top, --right, --bottom;
    }
    return order;
}

} // namespace

// The range test relies on tedRight and tedOut enclosing the usable enumerators; a value outside
// takes the fallback. Reversal comes afterwards and so turns the fallback round as well: fallback
// tedRight with 'reversed' set gives tedLeft.
TTEEffectDirection resolveDirection(std::uint8_t value, TTEEffectDirection fallback, bool reversed)
{
    TTEEffectDirection d
        = value >= tedRight && value <= tedOut ? TTEEffectDirection(value) : fallback;
    if (!reversed)
        return d;
    switch (d) {
    case tedRight:
        return tedLeft;
    case tedLeft:
        return tedRight;
    case tedDown:
        return tedUp;
    case tedUp:
        return tedDown;
    case tedDownRight:
        return tedUpLeft;
    case tedUpLeft:
        return tedDownRight;
    case tedDownLeft:
        return tedUpRight;
    case tedUpRight:
        return tedDownLeft;
    case tedIn:
        return tedOut;
    case tedOut:
        return tedIn;
    // Reachable only through the fallback; it has no opposite and is returned as it is.
    case tedNone:
        break;
    }
    return d;
}

// ---------------------------------------------------------------------------------------------
// Block

void TBlockTransition::buildMask(int w, int h, std::vector<float> &values)
{
    // Works in two steps: first one key per block, normalised to 0..1, then a lookup of the
    // block's key for each pixel. Sizes below 1 are raised to 1 to keep the divisions valid. The
    // counts round up so that blocks cut off at the right or bottom edge have a key too: width 100
    // with blocks of 30 gives 4 columns.
    const int bw = std::max(1, BlockWidth), bh = std::max(1, BlockHeight);
    const int cols = (w + bw - 1) / bw, rows = (h + bh - 1) / bh;
    const std::size_t n = static_cast<std::size_t>(cols) * rows;
    std::vector<float> order(n);
    const float ci = float(cols - 1) / 2, cj = float(rows - 1) / 2;
    const int sub = SubStyle;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < cols; ++i) {
            const float fi = float(i), fj = float(j);
            float key = 0;
            switch (Style) {
            case 1:
                key = fj * float(cols) + fi;
                break; // row by row
            case 2:
                switch (sub) {
                case 0: // rain: every column falls from its own moment
                    // The offset depends on the column alone, so within a column the blocks still
                    // go from top to bottom.
                    key = fj + hash01(std::uint32_t(i), 5, 23) * float(rows) * 1.5f;
                    break;
                case 1:
                    key = fi * float(rows) + fj;
                    break; // columns
                case 2:
                case 3:
                    // The keys stay 0 here; spiralOrder replaces the whole vector after the loops,
                    // because a spiral position comes from the walk over the grid.
                    break; // spirals
                case 4:
                    key = fi + fj;
                    break; // diagonal
                case 5:
                    // Counts block steps from the middle, so equal keys form square rings: in a 5
                    // x 5 grid the centre has 0 and the border blocks 2.
                    key = std::max(std::fabs(fi - ci), std::fabs(fj - cj));
                    break; // rings out
                case 6: // corners in
                    // Steps to the nearest corner, which itself has key 0.
                    key = std::min(std::min(fi, float(cols - 1) - fi)
                                       + std::min(fj, float(rows - 1) - fj),
                                   1e9f);
                    break;
                case 7:
                    // Adding n puts all odd cells behind all even ones. In a 4 x 3 grid cell (2,
                    // 2) has 10, while the odd cell (1, 0) has 12 + 1 = 13.
                    key = float((i + j) % 2) * float(n) + fj * float(cols) + fi;
                    break; // checker
                default:
                    // Even columns run downwards and odd ones upwards.
                    key = float(i % 2 ? rows - 1 - j : j);
                    break; // alternate columns
                }
                break;
            case 3:
                key = fi + fj;
                break; // a diagonal wave of growing blocks
            default:
                // The style is part of the seed, so styles sharing this branch get orders of their
                // own.
                key = hash01(std::uint32_t(i), std::uint32_t(j), 17u + Style); // random
            }
            order[static_cast<std::size_t>(j) * cols + i] = key;
        }
    }
    if (Style == 2 && (sub == 2 || sub == 3)) {
        order = spiralOrder(cols, rows);
        // Negated keys run from -(n - 1) to 0; normalise then shifts them back to 0..1, with the
        // innermost block at 0.
        if (sub == 3)
            for (float &o : order)
                o = -o; // outward from the centre
    }
    normalise(order);
    // Folds the order at its middle: 0 and 1 become 0, 0.25 and 0.75 become 0.5, and 0.5 becomes
    // 1. The keys must already be normalised for this.
    if (Dual) // two blocks at a time, from both ends of the order
        for (float &o : order)
            o = 1.0f - std::fabs(2.0f * o - 1.0f);
    // Applied after the fold, so together with Dual the order starts in its middle and runs
    // towards both ends.
    if (Reversed)
        for (float &o : order)
            o = 1.0f - o;

    // Styles 3 and 4 grow each block from a shape; the others show it whole.
    const float k = Style == 3 ? 0.6f : Style == 4 ? 0.5f : 0.0f;
    const float tab = 0.2f * float(std::min(bw, bh));
    // Tabs with a radius below one pixel are dropped: a shorter block side of 4 gives 0.8 and
    // plain rectangles.
    const bool puzzle = Puzzle && tab >= 1.0f;
    const auto fbw = float(bw), fbh = float(bh);
    fill(w, h, values, [&](int x, int y) {
        int i = x / bw, j = y / bh;
        // Position inside the block, measured at the pixel's centre.
        float fx = float(x - i * bw) + 0.5f, fy = float(y - j * bh) + 0.5f;
        if (puzzle) {
            // Jigsaw tabs: a disc beyond each edge belongs to the block on one side of it.
            auto inDisc = [&](float cx, float cy) {
                return (fx - cx) * (fx - cx) + (fy - cy) * (fy - cy) <= tab * tab;
            };
            const auto ui = std::uint32_t(i), uj = std::uint32_t(j);
            int oi = i, oj = j;
            // Both blocks at an edge hash the same pair, the left or upper block's indices, and so
            // agree on which side the tab lies. Below 0.5 the disc sits inside the left block and
            // belongs to the right one; otherwise it sits inside the right block and belongs to
            // the left one. Changing the indices or seed in only one of the paired tests would
            // break the match.
            if (i + 1 < cols && hash01(ui, uj, 1) < 0.5f && inDisc(fbw - 0.7f * tab, fbh / 2))
                oi = i + 1;
            else if (i > 0 && hash01(ui - 1, uj, 1) >= 0.5f && inDisc(0.7f * tab, fbh / 2))
                oi = i - 1;
            else if (j + 1 < rows && hash01(ui, uj, 2) < 0.5f && inDisc(fbw / 2, fbh - 0.7f * tab))
                oj = j + 1;
            else if (j > 0 && hash01(ui, uj - 1, 2) >= 0.5f && inDisc(fbw / 2, 0.7f * tab))
                oj = j - 1;
            // Moves the position into the owner's coordinates, where it may lie outside the block:
            // with 40-pixel blocks, fx 38 handed to the right neighbour becomes -2.
            fx += float((i - oi) * bw);
            fy += float((j - oj) * bh);
            i = oi;
            j = oj;
        }
        const float o = order[static_cast<std::size_t>(j) * cols + i];
        // Without a growing shape all pixels of a block share its key and change together.
        if (k == 0.0f)
            return o;
        // The clamp gives tab pixels outside the owner's rectangle the value of its nearest edge,
        // so the shape stays in 0..1.
        const float u = std::clamp(fx / fbw, 0.0f, 1.0f), v = std::clamp(fy / fbh, 0.0f, 1.0f);
        // Both are 0 on the block's middle lines and 1 at its edges.
        const float dx = std::fabs(2 * u - 1), dy = std::fabs(2 * v - 1);
        float s = 0;
        if (Style == 3) {
            switch (SubStyle) {
            case 0:
                s = std::max(dx, dy);
                break; // square from the centre
            case 1:
                s = (dx + dy) / 2;
                break; // diamond
            case 2:
                // The divisor is slightly more than the square root of 2, so even a block corner
                // stays below 1.
                s = std::sqrt(dx * dx + dy * dy) / 1.4143f;
                break; // round
            case 3:
                s = std::max(u, v);
                break; // from the top-left corner
            default:
                s = u;
                break; // a bar from the left
            }
        } else {
            switch (SubStyle) {
            case 0:
                s = dy;
                break; // opens from the middle line
            case 1:
                s = dx;
                break; // opens from the middle column
            case 2:
                s = v;
                break; // falls from the top
            case 3:
                s = (u + v) / 2;
                break; // diagonal
            default:
                s = std::min(dx, dy);
                break; // a cross that widens
            }
        }
        // The weights add up to 1, so the result stays in 0..1 and blocks overlap in time. In
        // style 3 the first block covers 0..0.6 and the last one 0.4..1; a key of 0.5 with shape 1
        // gives 0.2 + 0.6 = 0.8.
        return o * (1 - k) + s * k;
    });
}

// ---------------------------------------------------------------------------------------------
// Circle

void TCircleTransition::buildMask(int w, int h, std::vector<float> &values)
{
    const float fw = float(w), fh = float(h);
    const float cx = fw / 2, cy = fh / 2;
    const float radius = std::sqrt(cx * cx + cy * cy);
    if (Style <= 1) {
        fill(w, h, values, [&](int x, int y) {
            const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
            switch (SubStyle) {
            case 1:
                // The sign turns the order round: the corners get the lowest values and the centre
                // the highest.
                return -d; // closes towards the centre
            case 2:
                // Zero on the circle halfway between the centre and the corners, growing inwards
                // and outwards.
                return std::fabs(d - radius * 0.5f); // a ring that widens both ways
            default:
                return d; // opens from the centre
            }
        });
        return;
    }
    if (Style == 2) {
        // From one of eight border points, or (sub-style 4) from all four corners at once.
        float ax = 0, ay = 0;
        // Sub-styles are anchor indices, except that place 4, the centre, holds -1 to select the
        // four corners. Larger sub-styles use the last entry.
        static constexpr int anchors[9] = {0, 1, 2, 3, -1, 5, 6, 7, 8};
        const int a = anchors[std::min<int>(SubStyle, 8)];
        if (a >= 0)
            anchor(a, w, h, ax, ay);
        fill(w, h, values, [&](int x, int y) {
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            if (a < 0) {
                // Distances to the nearest vertical and horizontal border, which together give the
                // distance to the nearest corner.
                const float dx = std::min(px, fw - px), dy = std::min(py, fh - py);
                return std::sqrt(dx * dx + dy * dy);
            }
            return std::hypot(px - ax, py - ay);
        });
        return;
    }
    // Style 3: many circles.
    static constexpr int grids[][2]
        = {{2, 2}, {3, 3}, {4, 3}, {6, 4}, {8, 5}, {5, 4}, {0, 0}, {4, 3}};
    // Values 8 and 6 return before the grid lookup. That keeps index 8 from reading past the eight
    // entries and the {0, 0} entry from becoming a divisor.
    const int sub = std::min<int>(SubStyle, 8);
    if (sub == 8) { // ripples: rings that open one after the other
        const float ring = radius / 6;
        fill(w, h, values, [&](int x, int y) {
            const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
            // The first term restarts in each ring and the second delays the outer ones. At half
            // the radius, d / ring is 3, so a new ring starts at 0.225, while the one just inside
            // ends near 0.775.
            return frac(d / ring) * 0.55f + d / radius * 0.45f;
        });
        return;
    }
    if (sub == 6) { // twelve circles at random places
        // Chosen once before the fill, so all pixels measure against the same centres.
        std::array<std::pair<float, float>, 12> centres;
        for (std::uint32_t i = 0; i < centres.size(); ++i)
            centres[i] = {hash01(i, 1, 99) * fw, hash01(i, 2, 99) * fh};
        fill(w, h, values, [&](int x, int y) {
            float best = 1e30f;
            for (const auto &[ccx, ccy] : centres)
                best = std::min(best, std::hypot(float(x) + 0.5f - ccx, float(y) + 0.5f - ccy));
            return best;
        });
        return;
    }
    const int cols = grids[sub][0], rows = grids[sub][1];
    const float cw = fw / float(cols), ch = fh / float(rows);
    const bool hex = sub == 5, wave = sub == 7;
    // Distance from a cell's centre to its corner, which scales the wave's distances to about
    // 0..1.
    const float cellRadius = std::hypot(cw, ch) / 2;
    fill(w, h, values, [&](int x, int y) {
        const float px = float(x) + 0.5f, py = float(y) + 0.5f;
        // Guards against rounding that would put a pixel at the bottom edge into a row past the
        // last.
        const int j = std::min(rows - 1, int(py / ch));
        float best = 1e30f;
        int bestI = 0;
        // Hexagonal rows are shifted by half a cell; look at the neighbouring rows too.
        for (int jj = std::max(0, j - 1); jj <= std::min(rows - 1, j + 1); ++jj) {
            const float shift = hex && (jj % 2) ? cw / 2 : 0.0f;
            const float ccy = (float(jj) + 0.5f) * ch;
            const int i = int((px - shift) / cw);
            // Columns are deliberately not limited to the grid, since a shifted row needs a centre
            // beyond its left edge. With cells 20 wide and a shift of 10, px 5 gives i = 0 and
            // tests centres 0, 20 and 40; the nearest is column -1.
            for (int ii = i - 1; ii <= i + 1; ++ii) {
                const float ccx = (float(ii) + 0.5f) * cw + shift;
                const float d = std::hypot(px - ccx, py - ccy);
                if (d < best) {
                    best = d;
                    bestI = ii;
                }
            }
        }
        // Column 2 of the four adds 0.225 to the scaled distance. The clamp is there because the
        // search also looks one column past the grid.
        if (wave) // the circles open one column after the other
            return best / cellRadius * 0.55f
                + float(std::clamp(bestI, 0, cols - 1)) / float(cols) * 0.45f;
        return best;
    });
}

// ---------------------------------------------------------------------------------------------
// Diagonal

void TDiagonalTransition::buildMask(int w, int h, std::vector<float> &values)
{
    const float fw = float(w), fh = float(h);
    const int style = Style, sub = SubStyle;
    fill(w, h, values, [&](int x, int y) {
        // Fractions of the picture, so u + v = 1 runs from corner to corner whatever the aspect
        // ratio.
        const float u = (float(x) + 0.5f) / fw, v = (float(y) + 0.5f) / fh;
        if (style == 0)
            return u + v; // from the top-left corner
        if (style == 1) {
            switch (sub) {
            case 0:
                return (1 - u) + v; // from the top right
            case 1:
                return u + (1 - v); // from the bottom left
            case 2:
                return 2 - u - v; // from the bottom right
            case 3:
                // Zero on both picture diagonals, growing into the four triangles between them.
                return std::min(std::fabs(u - v), std::fabs(u + v - 1)); // out of an X
            default:
                return std::fabs(u - 0.5f) + std::fabs(v - 0.5f); // a diamond
            }
        }
        switch (sub) {
        case 0:
            // u + v spans 0..2, so the factor 4 makes eight blinds.
            return frac((u + v) * 4.0f); // diagonal blinds
        case 1:
            // Four teeth across the width, each shifting the front by at most 0.125 of the height.
            return v + 0.25f * std::fabs(frac(u * 4) - 0.5f); // a zig-zag falls
        case 2:
            // Zero at the top-left and bottom-right corners, 0.5 on the diagonal between them.
            return 0.5f - std::fabs((u + v) / 2 - 0.5f); // two corners meet
        case 3: { // diamonds grow
            // Going back to pixels keeps the diamonds' sides equal at any aspect ratio. b is
            // negative in the lower left, which frac handles by rounding down.
            const float a = (u * fw + v * fh) / (fh / 3), b = (u * fw - v * fh) / (fh / 3);
            return std::max(std::fabs(frac(a) - 0.5f), std::fabs(frac(b) - 0.5f));
        }
        default:
            return std::fabs((u + v) / 2 - 0.5f); // from the middle
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Drip

void TDripTransition::buildMask(int w, int h, std::vector<float> &values)
{
    const TTEEffectDirection dir = resolveDirection(Direction, tedDown);
    const float fw = float(w), fh = float(h);
    // Right and left line the drips up over the height; the others place them side by side across
    // the width. The last test relies on the order of the enumerators.
    const bool vertical
        = dir == tedDown || dir == tedUp || dir == tedIn || dir == tedOut || dir >= tedDownRight;
    const float across = vertical ? fw : fh;
    // Aims at 48 drips across, each at least 4 pixels wide: a width of 1920 gives 40.
    const float cell = std::max(4.0f, across / 48);
    fill(w, h, values, [&](int x, int y) {
        const float u = (float(x) + 0.5f) / fw, v = (float(y) + 0.5f) / fh;
        // s is the way along the direction, 0 at the start and 1 at the end; t is the position
        // across it in pixels and decides which drip the pixel belongs to.
        float s = 0, t = vertical ? float(x) + 0.5f : float(y) + 0.5f;
        switch (dir) {
        case tedUp:
            s = 1 - v;
            break;
        case tedRight:
            s = u;
            break;
        case tedLeft:
            s = 1 - u;
            break;
        case tedDownRight:
            s = (u + v) / 2;
            break;
        case tedDownLeft:
            s = (1 - u + v) / 2;
            break;
        case tedUpRight:
            s = (u + 1 - v) / 2;
            break;
        case tedUpLeft:
            s = (2 - u - v) / 2;
            break;
        case tedOut:
            s = std::fabs(v - 0.5f) * 2;
            break;
        case tedIn:
            s = 1 - std::fabs(v - 0.5f) * 2;
            break;
        default:
            s = v;
            break;
        }
        // Each drip has its own length and a rounded tip; the front between drips wavers.
        const float c = std::floor(t / cell);
        const auto ic = std::uint32_t(std::int32_t(c));
        const float r = hash01(ic, 3, 7);
        // Squaring makes long drips rare: r 0.5 leads by only 0.1125, r 1 by 0.45.
        const float lead = 0.45f * r * r;
        // Runs from -1 to 1 across the drip. The square root below then traces a half circle, with
        // the full lead in the middle and none at the sides; its max keeps rounding from producing
        // the root of a negative number.
        const float off = (t - (c + 0.5f) * cell) / (cell * 0.5f);
        const float tip = lead * std::sqrt(std::max(0.0f, 1 - off * off));
        // Lower values come first, so subtracting the tip lets the drip run ahead of the front.
        return s * 0.8f - tip - 0.06f * Pixels::valueNoise(t / (cell * 3), 0, 5);
    });
}

// ---------------------------------------------------------------------------------------------
// Fuse

void TFuseTransition::buildMask(int w, int h, std::vector<float> &values)
{
    const float fw = float(w), fh = float(h);
    // Wraps larger styles round: 14 behaves like 0, the plain per-pixel noise of the default
    // branch.
    const int style = Style % 14;
    const float cx = fw / 2, cy = fh / 2, radius = std::hypot(cx, cy);
    // Feature sizes follow the picture so that patterns look alike at any resolution; a width of
    // 960 gives a grain of 12 and a dither cell of 4. The minimums keep the divisors below from
    // being 0.
    const int grain = std::max(2, w / 80), line = std::max(1, h / 270),
              dither = std::max(1, w / 240);
    const int dash = std::max(4, w / 24), dashRow = std::max(1, h / 180);
    const int brickW = std::max(4, w / 16), brickH = std::max(2, h / 18),
              coarse = std::max(4, w / 12);
    static constexpr int bayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},
                                        {48, 16, 56, 24, 50, 18, 58, 26},
                                        {12, 44, 4, 36, 14, 46, 6, 38},
                                        {60, 28, 52, 20, 62, 30, 54, 22},
                                        {3, 35, 11, 43, 1, 33, 9, 41},
                                        {51, 19, 59, 27, 49, 17, 57, 25},
                                        {15, 47, 7, 39, 13, 45, 5, 37},
                                        {63, 31, 55, 23, 61, 29, 53, 21}};
    const float cloud = fw / 6, cloudFine = fw / 14;
    fill(w, h, values, [&](int x, int y) {
        const auto ux = std::uint32_t(x), uy = std::uint32_t(y);
        // The style seeds this noise, which is used alone by the default branch and blended into
        // several others to roughen their edges.
        const float r = hash01(ux, uy, std::uint32_t(style));
        switch (style) {
        case 1:
            return hash01(ux / grain, uy / grain, 1);
        case 2:
            return hash01(uy / line, 0, 2);
        case 3:
            return hash01(ux / line, 0, 3);
        case 4:
            // The 8 x 8 table repeats over cells of 'dither' pixels. Half a level of noise spreads
            // out pixels of equal rank without mixing neighbouring levels.
            return float(bayer[(y / dither) % 8][(x / dither) % 8]) + r * 0.5f;
        case 5:
            return 0.6f * Pixels::valueNoise(float(x) / cloud, float(y) / cloud, 5)
                + 0.3f * Pixels::valueNoise(float(x) / cloudFine, float(y) / cloudFine, 6)
                + 0.1f * r;
        case 6:
            // A ramp from the left with a ragged front: at mid-width the fixed part is 0.275 and
            // the noise adds up to 0.45.
            return 0.45f * r + 0.55f * float(x) / fw;
        case 7:
            return 0.45f * r + 0.55f * std::hypot(float(x) - cx, float(y) - cy) / radius;
        case 8: {
            const std::uint32_t rowIndex = uy / dashRow;
            // Each row of dashes is shifted by its own amount, so the ends do not line up from row
            // to row.
            const std::uint32_t shift = std::uint32_t(hash01(rowIndex, 0, 8) * float(dash));
            return hash01((ux + shift) / dash, rowIndex, 8);
        }
        case 9: {
            // The same pattern with x and y exchanged, giving upright dashes.
            const std::uint32_t colIndex = ux / dashRow;
            const std::uint32_t shift = std::uint32_t(hash01(colIndex, 0, 9) * float(dash));
            return hash01((uy + shift) / dash, colIndex, 9);
        }
        case 10: {
            // Strokes are thin along x + y and long along x - y. Adding 4 * h keeps the second
            // dividend positive; otherwise division towards zero would merge the cells on both
            // sides of x = y into one of double length.
            const int a = (x + y) / std::max(1, grain / 2), b = (x - y + 4 * h) / (grain * 6);
            return hash01(std::uint32_t(a), std::uint32_t(b), 10);
        }
        case 11: {
            const float m = Pixels::valueNoise(float(x) / cloud, float(y) / cloud, 11)
                + 0.5f * Pixels::valueNoise(float(x) / cloudFine, float(y) / cloudFine, 12);
            // Taking the fraction cuts the smooth noise into repeated contour bands instead of one
            // rising front.
            return frac(m * 3.0f) * 0.8f + r * 0.2f;
        }
        case 12: {
            const int by = y / brickH;
            // Odd rows are shifted by half a brick: with bricks of 40, x 25 is in brick 0 of row 0
            // but in brick 1 of row 1.
            const int bx = (x + (by % 2) * brickW / 2) / brickW;
            return hash01(std::uint32_t(bx), std::uint32_t(by), 12);
        }
        case 13:
            // The larger weight is shared by a whole coarse square, so squares tend to go one by
            // one while their pixels crumble.
            return 0.55f * hash01(ux / coarse, uy / coarse, 13) + 0.45f * r;
        default:
            return r;
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Radial

void TRadialTransition::buildMask(int w, int h, std::vector<float> &values)
{
    const float fw = float(w), fh = float(h);
    const float cx = fw / 2, cy = fh / 2, radius = std::hypot(cx, cy);
    // Styles outside 1..7 take the nearest end, so 0 acts as 1.
    const int style = std::clamp<int>(Style, 1, 7);
    const int sub = SubStyle;
    // Sub-styles 0..8 of styles 1 and 2: a pivot at the centre, then the eight border points
    // clockwise from the top-left corner; with the ray the sweep starts from and its middle.
    static constexpr int pivots[9] = {4, 0, 1, 2, 5, 8, 7, 6, 3};
    static constexpr float starts[9] = {-Pi / 2, 0, 0, Pi / 2, Pi / 2, Pi, Pi, -Pi / 2, -Pi / 2};
    static constexpr float middles[9]
        = {-Pi / 2, Pi / 4, Pi / 2, 3 * Pi / 4, Pi, -3 * Pi / 4, -Pi / 2, -Pi / 4, 0};
    float px = cx, py = cy;
    if (style <= 2)
        anchor(pivots[std::min(sub, 8)], w, h, px, py);
    static constexpr int layouts[8][2]
        = {{2, 1}, {1, 2}, {2, 2}, {3, 2}, {3, 3}, {4, 3}, {4, 4}, {6, 4}};

    fill(w, h, values, [&](int x, int y) {
        const float fx = float(x) + 0.5f, fy = float(y) + 0.5f;
        switch (style) {
        case 1:
            return clockAngle(fx - px, fy - py, starts[std::min(sub, 8)]);
        case 2:
            // Zero on the middle ray and growing to both sides, so a fan opens where style 1
            // sweeps one way.
            return angleDistance(std::atan2(fy - py, fx - px) - middles[std::min(sub, 8)]);
        case 3: // a pinwheel of 2..10 blades
            // The turn is scaled by the number of blades and restarts at each: sub-style 0 gives
            // two sweeps of half a turn.
            return frac(clockAngle(fx - cx, fy - cy, -Pi / 2) / TwoPi * float(sub + 2));
        case 4: { // spiral arms
            // The remainder sets the arms and the quotient the twist in turns from centre to
            // corner: sub-style 4 has 2 arms and a twist of 2.
            const float arms = float(1 + sub % 3), twist = float(1 + sub / 3);
            const float a = clockAngle(fx - cx, fy - cy, -Pi / 2) / TwoPi;
            return frac(a * arms + twist * std::hypot(fx - cx, fy - cy) / radius);
        }
        case 5: { // polygons (even sub-styles) and stars (odd) with 3..11 corners
            const float n = float(3 + sub / 2);
            const float sector = TwoPi / n;
            const float a = std::fmod(clockAngle(fx - cx, fy - cy, -Pi / 2), sector);
            float shape;
            // 'shape' is the outline's distance from the centre in this direction, 1 at the
            // corners. Midway between them a polygon falls to cos(pi/n), 0.5 for a triangle, and a
            // star to 0.45. Dividing by it gives equal values along the whole outline.
            if (sub % 2 == 0)
                shape = std::cos(Pi / n) / std::cos(a - sector / 2);
            else
                shape = 0.45f + 0.55f * std::fabs(a / sector - 0.5f) * 2;
            return std::hypot(fx - cx, fy - cy) / shape;
        }
        case 6: { // a flower of 2..10 swirling petals
            const float d = std::hypot(fx - cx, fy - cy);
            // The angle is turned further the farther out the pixel lies, up to 1.2 radians in the
            // picture's corners, which bends the petals.
            const float a = std::atan2(fy - cy, fx - cx) + 1.2f * d / radius;
            // The divisor stays within 0.4..1, so it cannot reach zero; petals reach out where the
            // cosine is 1.
            return d / (0.7f + 0.3f * std::cos(float(sub + 2) * a));
        }
        default: { // clock sweeps in a grid of cells
            // Two sub-styles share each layout: 4 and 5 both use 2 x 2 cells, the odd one with
            // neighbours turning against each other. From 16 on the layout is 4 x 3.
            const int layout = sub >= 16 ? 5 : sub / 2;
            const int cols = layouts[layout][0], rows = layouts[layout][1];
            const float cw = fw / float(cols), ch = fh / float(rows);
            const int i = std::min(cols - 1, int(fx / cw)), j = std::min(rows - 1, int(fy / ch));
            const float ccx = (float(i) + 0.5f) * cw, ccy = (float(j) + 0.5f) * ch;
            float a = clockAngle(fx - ccx, fy - ccy, -Pi / 2) / TwoPi;
            // Cells start in reading order and overlap: cell 5 of 12 is delayed by about 0.17,
            // while its own sweep takes 0.6.
            if (sub >= 16) // one cell after the other
                return a * 0.6f + float(j * cols + i) / float(cols * rows) * 0.4f;
            if (sub % 2 && (i + j) % 2) // neighbours turn the other way
                a = 1 - a;
            return a;
        }
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Wipe

void TWipeTransition::buildMask(int w, int h, std::vector<float> &values)
{
    // Reversal is settled here by taking the opposite direction, so the formulas below need no
    // second case.
    const TTEEffectDirection dir = resolveDirection(Direction, tedRight, Reversed);
    const float fw = float(w), fh = float(h), cx = fw / 2, cy = fh / 2;
    const float diagonal = std::hypot(fw, fh) / 2;
    fill(w, h, values, [&](int x, int y) {
        const float px = float(x) + 0.5f, py = float(y) + 0.5f;
        const float u = px / fw, v = py / fh;
        switch (dir) {
        case tedLeft:
            return fw - px;
        case tedDown:
            return py;
        case tedUp:
            return fh - py;
        case tedDownRight:
            // The values of a wipe are lengths in pixels, as edgeFraction expects. u + v spans
            // 0..2 and half the diagonal scales that to the full diagonal.
            return (u + v) * diagonal;
        case tedDownLeft:
            return (1 - u + v) * diagonal;
        case tedUpRight:
            return (u + 1 - v) * diagonal;
        case tedUpLeft:
            return (2 - u - v) * diagonal;
        case tedOut:
            // Dividing by the half sizes gives rectangles of the picture's own proportions; the
            // smaller half size then brings the value back to pixels.
            return std::max(std::fabs(px - cx) / cx, std::fabs(py - cy) / cy) * std::min(cx, cy);
        case tedIn:
            return (1 - std::max(std::fabs(px - cx) / cx, std::fabs(py - cy) / cy))
                * std::min(cx, cy);
        default:
            return px;
        }
    });
}

double TWipeTransition::edgeFraction(double valueRange) const
{
    // Turns the band from pixels into a share of the mask's value range: 20 pixels over a range of
    // 1000 give 0.02. A negative width counts as 0, and an empty range yields 0 instead of a
    // division by zero.
    return valueRange > 0 ? std::max(0, BandWidth) / valueRange : 0.0;
}

// ---------------------------------------------------------------------------------------------
// Interlaced

void TInterlacedTransition::buildMask(int w, int h, std::vector<float> &values)
{
    const float fw = float(w), fh = float(h);
    if (Style == 0) { // a comb: alternate lines come from opposite sides
        // Teeth are a thirty-sixth of the height and at least 3 pixels: 20 at a height of 720.
        const int lh = std::max(3, h / 36);
        fill(w, h, values, [&](int x, int y) {
            const float u = (float(x) + 0.5f) / fw;
            return (y / lh) % 2 ? 1 - u : u;
        });
        return;
    }
    // Interlaced passes: every fourth stripe, then the ones between, then the odd ones.
    auto passKey = [](int i) { return float(i % 2 ? 2 : (i % 4 ? 1 : 0)); };
    if (Style == 1) {
        static constexpr int counts[5] = {4, 6, 8, 12, 16};
        // Sub-styles 1..5 make horizontal stripes and 6..10 vertical ones, with the same five
        // counts: 7 gives six vertical stripes.
        const int sub = std::clamp<int>(SubStyle, 1, 10);
        const bool vertical = sub > 5;
        const int n = counts[(sub - 1) % 5];
        fill(w, h, values, [&](int x, int y) {
            const float pos = vertical ? (float(x) + 0.5f) / fw : (float(y) + 0.5f) / fh;
            const int i = std::min(n - 1, int(pos * float(n)));
            const float within = pos * float(n) - float(i);
            // The passes start at 0, 0.3 and 0.6 and each stripe takes 0.4 to fill, so a pass
            // begins shortly before the previous one is done.
            return passKey(i) / 2 * 0.6f + within * 0.4f;
        });
        return;
    }
    // A checkerboard in two passes, each cell filling diagonally.
    const int cols = 8, rows = 6;
    fill(w, h, values, [&](int x, int y) {
        const float u = (float(x) + 0.5f) / fw * cols, v = (float(y) + 0.5f) / fh * rows;
        const int i = int(u), j = int(v);
        // The fractions add at most 0.5, so the even cells fill completely before the odd ones
        // begin at 0.5.
        return float((i + j) % 2) * 0.5f + (frac(u) + frac(v)) / 4;
    });
}

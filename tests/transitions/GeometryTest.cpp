// Where each effect shows the new picture: for every direction of the directional families, and
// for the sub-styles that name a corner, an edge or a sense of turning, one point that must
// already show the new picture and one that must still show the old one.

#include "TransitionTestSupport.h"
#include "transitions/Transitions.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace TransitionTest;

namespace {

// Flat pictures: a point shows one or the other whichever way the pictures move.
const QRgb Old = qRgb(200, 40, 40);
const QRgb New = qRgb(30, 60, 200);
const QSize Size(120, 80);

struct Point
{
    double x, y; // fractions of the width and the height
};

struct GeometryCase
{
    int row;
    std::uint8_t direction;
    double progress;
    Point showsNew;
    Point showsOld;
    const char *options = ""; // "r" Reversed, "o" SlideOut, "u" Unroll
};

const char *directionName(std::uint8_t d)
{
    static const char *const names[] = {"none",
                                        "right",
                                        "left",
                                        "down",
                                        "up",
                                        "down-right",
                                        "down-left",
                                        "up-right",
                                        "up-left",
                                        "in",
                                        "out"};
    return d <= tedOut ? names[d] : "?";
}

void PrintTo(const GeometryCase &c, std::ostream *os)
{
    *os << "row " << c.row << " " << directionName(c.direction);
    if (*c.options)
        *os << " (" << c.options << ")";
    *os << " at " << c.progress;
}

class Geometry : public ::testing::TestWithParam<GeometryCase>
{
};

TEST_P(Geometry, NewPictureWhereItHasArrivedOldWhereItHasNot)
{
    const GeometryCase &c = GetParam();
    TTransition s;
    s.TransitionNumber = static_cast<std::uint8_t>(c.row);
    s.Direction = c.direction;
    s.BandWidth = 8; // a thin roll, a hard wipe edge
    s.BlockWidth = s.BlockHeight = 20;
    const std::string options = c.options;
    s.Reversed = options.find('r') != std::string::npos;
    s.SlideOut = options.find('o') != std::string::npos;
    s.Unroll = options.find('u') != std::string::npos;
    QImage a(Size, QImage::Format_RGB32), b(Size, QImage::Format_RGB32), frame;
    a.fill(Old);
    b.fill(New);
    const std::unique_ptr<TTransitionEffect> effect = CreateEffect(s);
    effect->RenderFrame(a, b, c.progress, frame);
    const auto at = [&](Point p) {
        return frame.pixel(std::min(Size.width() - 1, int(p.x * Size.width())),
                           std::min(Size.height() - 1, int(p.y * Size.height())));
    };
    EXPECT_EQ(at(c.showsNew), New)
        << "new picture expected at (" << c.showsNew.x << ", " << c.showsNew.y << ")";
    EXPECT_EQ(at(c.showsOld), Old)
        << "old picture expected at (" << c.showsOld.x << ", " << c.showsOld.y << ")";
}

// The directions name the way the new picture moves in: tedRight comes in from the left.
// tedIn and tedOut move halves towards or away from the middle.
constexpr Point L {0.05, 0.5}, R {0.95, 0.5}, T {0.5, 0.05}, B {0.5, 0.95}, C {0.5, 0.5};
constexpr Point TL {0.05, 0.05}, TR {0.95, 0.05}, BL {0.05, 0.95}, BR {0.95, 0.95};
// Just inside the middle of the left half, and the edges of the picture at mid-height.
constexpr Point InnerLeft {0.4, 0.5}, InnerRight {0.6, 0.5};

// Push, slide, wipe, roll and waterfall: halfway.
#define SIDES(row, progress)                                                                       \
    GeometryCase {row, tedNone, progress, L, R}, GeometryCase {row, tedRight, progress, L, R},     \
        GeometryCase {row, tedLeft, progress, R, L}, GeometryCase {row, tedDown, progress, T, B},  \
        GeometryCase {row, tedUp, progress, B, T},                                                 \
        GeometryCase {row, tedDownRight, progress, TL, BR},                                        \
        GeometryCase {row, tedDownLeft, progress, TR, BL},                                         \
        GeometryCase {row, tedUpRight, progress, BL, TR}, GeometryCase                             \
    {                                                                                              \
        row, tedUpLeft, progress, BR, TL                                                           \
    }

INSTANTIATE_TEST_SUITE_P(
    Directions,
    Geometry,
    ::testing::Values(
        // Push: the new picture pushes the old one out; in/out push the two halves.
        SIDES(70, 0.5),
        GeometryCase {70, tedIn, 0.5, L, InnerLeft},
        GeometryCase {70, tedIn, 0.5, R, InnerRight},
        GeometryCase {70, tedOut, 0.5, InnerLeft, L},
        GeometryCase {70, tedOut, 0.5, InnerRight, R},
        GeometryCase {70, tedRight, 0.5, R, L, "r"},
        GeometryCase {70, tedUp, 0.5, T, B, "r"},
        // Slide: the new picture slides in over the old one; a diagonal brings in a corner.
        SIDES(150, 0.5),
        GeometryCase {150, tedDownRight, 0.5, TL, TR},
        GeometryCase {150, tedUpLeft, 0.5, BR, BL},
        GeometryCase {150, tedIn, 0.5, L, InnerLeft},
        GeometryCase {150, tedIn, 0.5, R, InnerRight},
        GeometryCase {150, tedOut, 0.5, InnerLeft, L},
        GeometryCase {150, tedOut, 0.5, InnerRight, R},
        GeometryCase {150, tedDown, 0.5, B, T, "r"},
        // SlideOut: the old picture slides away the same way, uncovering the new one.
        GeometryCase {150, tedRight, 0.5, L, R, "o"},
        GeometryCase {150, tedUp, 0.5, B, T, "o"},
        GeometryCase {150, tedUpLeft, 0.5, BR, TL, "o"},
        // Wipe: in closes a rectangle on the centre, out opens one from it.
        SIDES(151, 0.5),
        GeometryCase {151, tedIn, 0.5, L, C},
        GeometryCase {151, tedIn, 0.5, T, C},
        GeometryCase {151, tedOut, 0.5, C, L},
        GeometryCase {151, tedOut, 0.5, C, BR},
        GeometryCase {151, tedLeft, 0.5, L, R, "r"},
        GeometryCase {151, tedIn, 0.5, C, L, "r"},
        // Roll: the old picture rolls up from where the motion starts (default up: from the
        // bottom); in and out roll the two halves. Unroll has the same front.
        GeometryCase {164, tedNone, 0.5, B, T},
        GeometryCase {164, tedUp, 0.5, B, T},
        GeometryCase {164, tedDown, 0.5, T, B},
        GeometryCase {164, tedRight, 0.5, L, R},
        GeometryCase {164, tedLeft, 0.5, R, L},
        GeometryCase {164, tedDownRight, 0.5, TL, BR},
        GeometryCase {164, tedDownLeft, 0.5, TR, BL},
        GeometryCase {164, tedUpRight, 0.5, BL, TR},
        GeometryCase {164, tedUpLeft, 0.5, BR, TL},
        GeometryCase {164, tedIn, 0.5, L, C},
        GeometryCase {164, tedOut, 0.5, C, R},
        GeometryCase {164, tedUp, 0.5, B, T, "u"},
        GeometryCase {164, tedRight, 0.5, L, R, "u"},
        // Waterfall: streams pour in from where the motion starts (default down: from the top);
        // in and out split the picture into a top and a bottom half.
        GeometryCase {165, tedNone, 0.5, T, B},
        GeometryCase {165, tedDown, 0.5, T, B},
        GeometryCase {165, tedUp, 0.5, B, T},
        GeometryCase {165, tedRight, 0.5, L, R},
        GeometryCase {165, tedLeft, 0.5, R, L},
        GeometryCase {165, tedDownRight, 0.5, TL, BR},
        GeometryCase {165, tedDownLeft, 0.5, TR, BL},
        GeometryCase {165, tedUpRight, 0.5, BL, TR},
        GeometryCase {165, tedUpLeft, 0.5, BR, TL},
        GeometryCase {165, tedIn, 0.5, Point {0.5, 0.02}, C},
        GeometryCase {165, tedIn, 0.5, Point {0.5, 0.98}, C},
        GeometryCase {165, tedOut, 0.5, C, Point {0.5, 0.02}},
        // Drip: paint runs down from the top by default; in and out run from the top and
        // bottom edges to the middle or from the middle out; Reversed recedes from the far side.
        GeometryCase {54, tedNone, 0.5, Point {0.5, 0.02}, Point {0.5, 0.98}},
        GeometryCase {54, tedDown, 0.5, Point {0.5, 0.02}, Point {0.5, 0.98}},
        GeometryCase {54, tedUp, 0.5, Point {0.5, 0.98}, Point {0.5, 0.02}},
        GeometryCase {54, tedRight, 0.5, Point {0.02, 0.5}, Point {0.98, 0.5}},
        GeometryCase {54, tedLeft, 0.5, Point {0.98, 0.5}, Point {0.02, 0.5}},
        GeometryCase {54, tedDownRight, 0.5, Point {0.02, 0.02}, Point {0.98, 0.98}},
        GeometryCase {54, tedDownLeft, 0.5, Point {0.98, 0.02}, Point {0.02, 0.98}},
        GeometryCase {54, tedUpRight, 0.5, Point {0.02, 0.98}, Point {0.98, 0.02}},
        GeometryCase {54, tedUpLeft, 0.5, Point {0.98, 0.98}, Point {0.02, 0.02}},
        GeometryCase {54, tedIn, 0.5, Point {0.5, 0.02}, C},
        GeometryCase {54, tedIn, 0.5, Point {0.5, 0.98}, C},
        GeometryCase {54, tedOut, 0.5, C, Point {0.5, 0.02}},
        GeometryCase {54, tedDown, 0.5, Point {0.5, 0.98}, Point {0.5, 0.02}, "r"}));

INSTANTIATE_TEST_SUITE_P(
    Shapes,
    Geometry,
    ::testing::Values(
        // Block: row by row like type; column by column.
        GeometryCase {2, tedNone, 0.3, TL, BR},
        GeometryCase {2, tedNone, 0.3, TR, BL},
        GeometryCase {4, tedNone, 0.3, BL, TR},
        // Circle style 1: opens from the centre, closes towards it; Reversed closes instead.
        GeometryCase {22, tedNone, 0.3, C, TL},
        GeometryCase {23, tedNone, 0.3, TL, C},
        GeometryCase {22, tedNone, 0.3, BR, C, "r"},
        // Circle style 2: opens from a corner, an edge or all four corners.
        GeometryCase {25, tedNone, 0.3, TL, BR},
        GeometryCase {26, tedNone, 0.3, T, B},
        GeometryCase {27, tedNone, 0.3, TR, BL},
        GeometryCase {28, tedNone, 0.3, L, R},
        GeometryCase {29, tedNone, 0.3, BL, C},
        GeometryCase {30, tedNone, 0.3, R, L},
        GeometryCase {31, tedNone, 0.3, BL, TR},
        GeometryCase {32, tedNone, 0.3, B, T},
        GeometryCase {33, tedNone, 0.3, BR, TL},
        // Diagonal: from the top-left, top-right, bottom-left and bottom-right corner, out of
        // an X, a diamond from the centre.
        GeometryCase {43, tedNone, 0.3, TL, BR},
        GeometryCase {44, tedNone, 0.3, TR, BL},
        GeometryCase {45, tedNone, 0.3, BL, TR},
        GeometryCase {46, tedNone, 0.3, BR, TL},
        GeometryCase {47, tedNone, 0.3, C, Point {0.5, 0.02}},
        GeometryCase {48, tedNone, 0.3, C, TL},
        GeometryCase {43, tedNone, 0.3, BR, TL, "r"},
        // Radial style 1: a clock hand from 12 o'clock, clockwise: just past it is new, just
        // before it still old; Reversed turns the other way.
        GeometryCase {71, tedNone, 0.1, Point {0.6, 0.05}, Point {0.4, 0.05}},
        GeometryCase {71, tedNone, 0.3, R, L},
        GeometryCase {71, tedNone, 0.1, Point {0.4, 0.05}, Point {0.6, 0.05}, "r"},
        // Interlaced style 0: a comb, alternate lines from opposite sides.
        GeometryCase {152, tedNone, 0.3, Point {0.05, 0.01}, Point {0.95, 0.01}},
        GeometryCase {152, tedNone, 0.3, Point {0.95, 0.05}, Point {0.05, 0.05}}));

// Push and slide move whole pictures: halfway, each pixel is the old or the new picture's
// pixel half a picture back along the motion (push: the new picture fills the plane of tiles
// around the old one; slide: the old picture stays where it is).
TEST(Geometry, PushedAndSlidPicturesCarryTheirContent)
{
    const QImage a = oldPicture(Size), b = newPicture(Size);
    const int w = Size.width(), h = Size.height();
    struct Motion
    {
        std::uint8_t direction;
        int dx, dy;
    };
    for (int row : {70, 150}) {
        for (const Motion &m : {Motion {tedRight, 1, 0},
                                Motion {tedLeft, -1, 0},
                                Motion {tedDown, 0, 1},
                                Motion {tedUp, 0, -1},
                                Motion {tedDownRight, 1, 1},
                                Motion {tedDownLeft, -1, 1},
                                Motion {tedUpRight, 1, -1},
                                Motion {tedUpLeft, -1, -1}}) {
            TTransition s;
            s.TransitionNumber = static_cast<std::uint8_t>(row);
            s.Direction = m.direction;
            const std::unique_ptr<TTransitionEffect> effect = CreateEffect(s);
            QImage frame;
            effect->RenderFrame(a, b, 0.5, frame);
            const int ox = m.dx * w / 2, oy = m.dy * h / 2;
            int wrong = 0;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const int qx = x - ox, qy = y - oy;
                    const bool oldPart = qx >= 0 && qx < w && qy >= 0 && qy < h;
                    QRgb expected;
                    if (row == 70)
                        expected = oldPart ? a.pixel(qx, qy) : b.pixel((qx + w) % w, (qy + h) % h);
                    else {
                        const int nx = qx + m.dx * w, ny = qy + m.dy * h;
                        const bool newPart = nx >= 0 && nx < w && ny >= 0 && ny < h;
                        expected = newPart ? b.pixel(nx, ny) : a.pixel(x, y);
                    }
                    wrong += frame.pixel(x, y) != expected;
                }
            }
            EXPECT_EQ(wrong, 0) << "row " << row << " " << directionName(m.direction);
        }
    }
}

} // namespace

/*
 * Checks that Extended gives the results of x87 arithmetic, whose significand has 64 bits,
 * whatever long double is on the machine. Two tables of fixed results, one for scaling and one for
 * the edge cases of Trunc, run everywhere. The last test compares Extended with the native long
 * double over many values, but only where that has the x87 format.
 */
#include "base/Extended.h"
#include "base/Trunc.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

// Positions scaled the way the show window, the picture box and the captions scale them, with
// the results of the x87 unit. A 113-bit long double (aarch64) gives other ones: where it is
// that, the test shows it.
TEST(Extended, ScalesPositionsAsTheX87UnitDoes)
{
    // The last column of both tables is checked only where this holds; elsewhere it goes unused.
    const bool quad = LDBL_MANT_DIG == 113;
    // 480 * (800 / 768) is 500 on paper. With 64 bits the quotient 1.041666... is rounded down,
    // the product falls just short of 500 and truncation gives 499. With 113 bits the quotient is
    // rounded up and the result is 500. 100 gives 104.166..., far enough from a whole number for
    // both to agree.
    const struct
    {
        int position, target, design;
        std::int64_t expected, quad; // the second with a 113-bit significand
    } scaled[] = {
        // position * (target / design)
        {480, 800, 768, 499, 500},
        {960, 800, 768, 999, 1000},
        {27, 14, 3, 125, 126},
        {-480, 800, 768, -499, -500},
        {100, 800, 768, 104, 104},
        {0, 800, 768, 0, 0},
        {640, 1920, 640, 1920, 1920},
    };
    for (const auto &c : scaled) {
        // The division has to come first, as its rounding is what is tested: 480 * 800 / 768,
        // taken from left to right, is exactly 500.
        EXPECT_EQ(Trunc(c.position * (Extended(c.target) / c.design)), c.expected)
            << c.position << " * " << c.target << " / " << c.design;
        if (quad) {
            EXPECT_EQ(Trunc(c.position * (static_cast<long double>(c.target) / c.design)), c.quad);
        }
    }
    // Here the rounded ratio is the divisor. 1330 / 1.33 ends below 1000 with 64 bits, while 2095
    // / 4.19 ends below 500 with 113, so neither format is always the lower one.
    const struct
    {
        int height, screenHeight, screenWidth;
        std::int64_t expected, quad;
    } aspect[] = {
        // height / (screenHeight / screenWidth)
        {1330, 133, 100, 999, 1000},
        {2095, 419, 100, 500, 499},
        {838, 419, 100, 200, 199},
        {1080, 1080, 1920, 1920, 1920},
        {768, 768, 1366, 1366, 1366},
    };
    for (const auto &c : aspect) {
        EXPECT_EQ(Trunc(c.height / (Extended(c.screenHeight) / c.screenWidth)), c.expected)
            << c.height << " / (" << c.screenHeight << " / " << c.screenWidth << ")";
        if (quad) {
            EXPECT_EQ(Trunc(c.height / (static_cast<long double>(c.screenHeight) / c.screenWidth)),
                      c.quad);
        }
    }
}

TEST(Extended, TruncatesWithTheRulesOfTrunc)
{
    // The result for anything that doesn't fit: too large, infinite or not a number. The smallest
    // 64-bit integer is itself a valid value, so the result alone can't tell the two apart.
    constexpr auto indefinite = std::numeric_limits<std::int64_t>::min();
    const double infinity = std::numeric_limits<double>::infinity();
    // Fractions are cut towards zero, so -2.999 gives -2. The largest 64-bit integer needs 63
    // bits, fits the significand exactly and comes back unchanged.
    const struct
    {
        Extended value;
        std::int64_t expected;
    } cases[] = {
        {Extended(0), 0},
        {Extended(-0.0), 0},
        {Extended(2.999), 2},
        {Extended(-2.999), -2},
        {Extended(0.5), 0},
        {Extended(INT64_C(9223372036854775807)), INT64_C(9223372036854775807)},
        {Extended(std::numeric_limits<std::int64_t>::min()), indefinite},
        {Extended(1e30), indefinite},
        {Extended(-1e30), indefinite},
        {Extended(infinity), indefinite},
        {Extended(std::nan("")), indefinite},
        {Extended(1) / 0, indefinite},
        {Extended(0) / 0, indefinite},
        {Extended(infinity) * 0, indefinite},
        {Extended(5) / infinity, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Trunc(c.value), c.expected)
            << static_cast<double>(static_cast<long double>(c.value));
}

// Where long double is the x87 format (x86-64), every product and quotient is the same, bit for
// bit, as the processor's.
TEST(Extended, MatchesTheX87Format)
{
    if (LDBL_MANT_DIG != 64)
        GTEST_SKIP() << "long double has " << LDBL_MANT_DIG
                     << " significand bits here; the tables above hold the x87 results";
    const int sizes[] = {1, 3, 7, 100, 480, 600, 640, 768, 800, 1024, 1080, 1366, 1920, 2160};
    for (int target : sizes) {
        for (int design : sizes) {
            const Extended factor = Extended(target) / design;
            const long double native = static_cast<long double>(target) / design;
            ASSERT_EQ(static_cast<long double>(factor), native) << target << " / " << design;
            // Positions on both sides of zero, 6001 for each pair of sizes. The factor is never
            // zero, since the smallest size is 1, so the division below is always defined except
            // for its rounding.
            for (int position = -2000; position <= 4000; ++position) {
                ASSERT_EQ(static_cast<long double>(position * factor), position * native)
                    << position << " * " << target << " / " << design;
                ASSERT_EQ(static_cast<long double>(position / factor), position / native)
                    << position << " / (" << target << " / " << design << ")";
            }
        }
    }
    // Doubles of every size and sign, and the ties of the rounding.
    std::mt19937_64 random(2718);
    std::uniform_int_distribution<int> exponents(-60, 60);
    for (int i = 0; i < 200000; ++i) {
        // Shifting by 11 leaves 53 random bits, as many as a double holds exactly. The exponents
        // keep every product and quotient far inside the range of the format, so only rounding is
        // tested.
        const double a = std::ldexp(static_cast<double>(random() >> 11), exponents(random))
            * (random() & 1 ? -1 : 1);
        const double b = std::ldexp(static_cast<double>(random() >> 11), exponents(random));
        // Division by zero is left out here: 0 / 0 is not a number and never compares equal, even
        // to itself.
        if (b == 0)
            continue;
        ASSERT_EQ(static_cast<long double>(Extended(a) * Extended(b)),
                  static_cast<long double>(a) * static_cast<long double>(b))
            << a << " * " << b;
        ASSERT_EQ(static_cast<long double>(Extended(a) / Extended(b)),
                  static_cast<long double>(a) / static_cast<long double>(b))
            << a << " / " << b;
    }
    const std::int64_t odd = (INT64_C(1) << 62) + 1;
    // (2^62 + 1) * 5 needs 65 bits and ends in a 1, so it lies exactly between two 64-bit
    // significands. Rounding to even takes it down, and takes (2^62 + 3) * 5 up.
    for (std::int64_t n : {odd, odd + 2, odd + 4, INT64_C(3) << 61, INT64_MAX})
        for (int m : {3, 5, 7})
            ASSERT_EQ(static_cast<long double>(Extended(n) * m), static_cast<long double>(n) * m)
                << n << " * " << m;
}

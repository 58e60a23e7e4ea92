/*
 * Checks Trunc over a table of long double inputs: fractions are dropped toward zero, and values
 * that a signed 64-bit integer cannot hold, NaN and the infinities included, give the smallest
 * 64-bit value.
 */
#include "base/Trunc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(Trunc, TruncatesTowardZeroWithDefinedResultsOutOfRange)
{
    // Also the true result for exactly -2^63, so that row looks the same as an out-of-range one.
    constexpr auto indefinite = std::numeric_limits<std::int64_t>::min();
    const struct
    {
        long double value;
        std::int64_t expected;
    } cases[] = {
        {0.0L, 0},
        {-0.0L, 0},
        {2.999L, 2},
        {-2.999L, -2},
        {1023.5L, 1023},
        {9223372036854775807.0L, 9223372036854775807LL}, // exact in 64-bit mantissa
        {9223372036854775806.0L, 9223372036854775806LL},
        {-9223372036854775808.0L, indefinite}, // exactly INT64_MIN
        {1e30L, indefinite},
        {-1e30L, indefinite},
        {std::numeric_limits<long double>::infinity(), indefinite},
        {-std::numeric_limits<long double>::infinity(), indefinite},
        {std::numeric_limits<long double>::quiet_NaN(), indefinite},
        {std::numeric_limits<long double>::denorm_min(), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Trunc(c.value), c.expected) << static_cast<double>(c.value);
}

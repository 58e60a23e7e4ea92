/*
 * Converts to a 64-bit integer in checked steps; NaN goes first, because both range comparisons
 * are false for it and it would reach the cast.
 */
#include "base/Trunc.h"

#include <cmath>
#include <limits>

std::int64_t Trunc(long double value) noexcept
{
    constexpr auto indefinite = std::numeric_limits<std::int64_t>::min();
    if (std::isnan(value))
        return indefinite;
    const long double t = std::trunc(value);
    // 2^63 is exactly representable; the valid range is [-2^63, 2^63).
    constexpr long double limit = 9223372036854775808.0L;
    if (t >= limit || t < -limit)
        return indefinite;
    return static_cast<std::int64_t>(t);
}

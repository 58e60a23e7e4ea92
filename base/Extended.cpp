/*
 * Does extended-precision arithmetic with integers: a finite value is a sign, an exponent and a
 * 64-bit significand whose top bit is set. The operators settle NaN, infinity and zero first, then
 * form a 128-bit product or quotient, take its 64 leading bits and hand what lies below them to
 * rounded() as a round bit and a sticky flag. Trunc() and the long double conversion only read a
 * value.
 */
#include "base/Extended.h"

#include <cmath>
#include <limits>

namespace {

// Products and quotients of two 64-bit significands (GCC and Clang, 64-bit targets).
__extension__ typedef unsigned __int128 Wide;

} // namespace

Extended::Extended(double value)
{
    if (std::isnan(value)) {
        kind = Kind::NaN;
        return;
    }
    negative = std::signbit(value);
    if (std::isinf(value)) {
        kind = Kind::Infinite;
        return;
    }
    // Zero keeps the sign set above; the default members supply the rest.
    if (value == 0.0)
        return;
    // Every double is exact in 64 bits: frexp gives value = m * 2^e with 0.5 <= |m| < 1.
    int e = 0;
    const double m = std::frexp(std::fabs(value), &e);
    kind = Kind::Finite;
    // A double has at most 53 significant bits, so m * 2^64 is an integer in [2^63, 2^64) and the
    // cast loses nothing. For 1.0, frexp gives m = 0.5 and e = 1, hence significand 2^63 and
    // exponent 0.
    significand = static_cast<std::uint64_t>(std::ldexp(m, 64));
    exponent = e - 1;
}

Extended::operator long double() const
{
    switch (kind) {
    case Kind::Zero:
        return negative ? -0.0L : 0.0L;
    case Kind::Infinite:
        return negative ? -std::numeric_limits<long double>::infinity()
                        : std::numeric_limits<long double>::infinity();
    case Kind::NaN:
        return std::numeric_limits<long double>::quiet_NaN();
    case Kind::Finite:
        break;
    }
    const long double magnitude = std::ldexp(static_cast<long double>(significand), exponent - 63);
    return negative ? -magnitude : magnitude;
}

// The value (-1)^negative * (significand + roundBit/2 + sticky) * 2^(exponent - 63), the
// significand's top bit set, rounded to 64 bits, ties to even.
Extended Extended::rounded(
    bool negative, int exponent, std::uint64_t significand, bool roundBit, bool sticky)
{
    Extended r;
    r.kind = Kind::Finite;
    r.negative = negative;
    r.exponent = exponent;
    r.significand = significand;
    if (roundBit && (sticky || (significand & 1u))) {
        // Adding one to a significand of all ones wraps to 0. The rounded value is then the next
        // power of two, written as 2^63 with the exponent one higher.
        if (++r.significand == 0) {
            r.significand = std::uint64_t(1) << 63;
            ++r.exponent;
        }
    }
    return r;
}

Extended operator*(Extended a, Extended b)
{
    using Kind = Extended::Kind;
    Extended r;
    // Set before the special cases so that zero and infinite results carry the sign too.
    r.negative = a.negative != b.negative;
    if (a.kind == Kind::NaN || b.kind == Kind::NaN
        || (a.kind == Kind::Infinite && b.kind == Kind::Zero)
        || (a.kind == Kind::Zero && b.kind == Kind::Infinite)) {
        r.kind = Kind::NaN;
        return r;
    }
    if (a.kind == Kind::Infinite || b.kind == Kind::Infinite) {
        r.kind = Kind::Infinite;
        return r;
    }
    if (a.kind == Kind::Zero || b.kind == Kind::Zero)
        return r;
    // The product of two significands in [2^63, 2^64) lies in [2^126, 2^128).
    const Wide p = Wide(a.significand) * b.significand;
    const int exponent = a.exponent + b.exponent;
    // Bit 127 tells which 64 bits lead. For 1.5 * 1.5 both significands are 3 * 2^62 and p = 9 *
    // 2^124 has it set, so the exponent becomes 1 and the significand 9 * 2^60, which is 2.25.
    if (p >> 127)
        return Extended::rounded(r.negative,
                                 exponent + 1,
                                 std::uint64_t(p >> 64),
                                 (p >> 63) & 1u,
                                 (p & ((Wide(1) << 63) - 1)) != 0);
    return Extended::rounded(r.negative,
                             exponent,
                             std::uint64_t(p >> 63),
                             (p >> 62) & 1u,
                             (p & ((Wide(1) << 62) - 1)) != 0);
}

Extended operator/(Extended a, Extended b)
{
    using Kind = Extended::Kind;
    Extended r;
    r.negative = a.negative != b.negative;
    if (a.kind == Kind::NaN || b.kind == Kind::NaN || (a.kind == Kind::Zero && b.kind == Kind::Zero)
        || (a.kind == Kind::Infinite && b.kind == Kind::Infinite)) {
        r.kind = Kind::NaN;
        return r;
    }
    // A nonzero value over zero is an infinity. This also keeps a zero divisor away from the
    // integer division below.
    if (a.kind == Kind::Infinite || b.kind == Kind::Zero) {
        r.kind = Kind::Infinite;
        return r;
    }
    if (a.kind == Kind::Zero || b.kind == Kind::Infinite)
        return r;
    // q = a * 2^64 / b lies in (2^63, 2^65): 65 bits, or 64 with the rest deciding the rounding.
    const Wide n = Wide(a.significand) << 64;
    const Wide q = n / b.significand;
    const Wide rest = n % b.significand;
    if (q >> 64)
        return Extended::rounded(
            r.negative, a.exponent - b.exponent, std::uint64_t(q >> 1), (q & 1u) != 0, rest != 0);
    // The bit below the last: twice the rest against the divisor.
    const Wide twice = rest << 1;
    // For 1 / 3, q is 0xAAAAAAAAAAAAAAAA with exponent -2, and twice the rest exceeds the divisor,
    // so the last digit rounds up to B. Equality would be an exact tie.
    return Extended::rounded(r.negative,
                             a.exponent - b.exponent - 1,
                             std::uint64_t(q),
                             twice >= b.significand,
                             twice > b.significand);
}

std::int64_t Trunc(Extended value) noexcept
{
    using Kind = Extended::Kind;
    constexpr auto indefinite = std::numeric_limits<std::int64_t>::min();
    switch (value.kind) {
    case Kind::Zero:
        return 0;
    case Kind::Infinite:
    case Kind::NaN:
        return indefinite;
    case Kind::Finite:
        break;
    }
    if (value.exponent < 0)
        return 0;
    // 2^63 and more do not fit; -2^63 is INT64_MIN, the same value.
    if (value.exponent >= 63)
        return indefinite;
    // The shift drops the fraction bits. 800 / 768 rounds down, and times 480 it gives the value
    // one unit below 500; its exponent is 8, so shifting by 55 leaves 499.
    const auto magnitude = static_cast<std::int64_t>(value.significand >> (63 - value.exponent));
    return value.negative ? -magnitude : magnitude;
}

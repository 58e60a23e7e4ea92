#pragma once

#include <concepts>
#include <cstdint>

// A number in the 80-bit extended format of the x87 unit: a 64-bit significand, rounded to
// nearest (ties to even) after every operation. The show format's positions are scaled in that
// precision (a picture at 480 of a 768-high design lands at 499 of 800, not 500), and the
// compilers' long double is that format on x86-64 only (aarch64 has a 113-bit significand), so
// the scaling is done here, the same on every processor.
//
// Only what the scaling needs: construction from integers and doubles (exact), multiplication,
// division, and Trunc. The exponent has a wider range than the format's, which no position
// comes near; there are no subnormal numbers.
class Extended
{
public:
    constexpr Extended() = default;
    template<std::integral I>
    constexpr Extended(I value) // NOLINT: converts implicitly, as the built-in types do
        : Extended(static_cast<std::int64_t>(value), 0)
    { }
    Extended(double value); // NOLINT

    // The value as the compiler's long double, exact where it has 64 bits or more (x86-64,
    // aarch64).
    explicit operator long double() const;

    friend Extended operator*(Extended a, Extended b);
    friend Extended operator/(Extended a, Extended b);
    Extended &operator*=(Extended other) { return *this = *this * other; }
    Extended &operator/=(Extended other) { return *this = *this / other; }

    // Truncation toward zero, with the rules of Trunc(long double): INT64_MIN for values
    // that do not fit a signed 64-bit integer, infinities and NaN.
    friend std::int64_t Trunc(Extended value) noexcept;

private:
    enum class Kind : std::uint8_t { Zero, Finite, Infinite, NaN };
    constexpr Extended(std::int64_t value, int);
    static Extended
    rounded(bool negative, int exponent, std::uint64_t significand, bool roundBit, bool sticky);

    Kind kind = Kind::Zero;
    bool negative = false;
    int exponent = 0; // of the significand's top bit: value = significand * 2^(exponent - 63)
    std::uint64_t significand = 0; // top bit set when finite
};

constexpr Extended::Extended(std::int64_t value, int)
{
    if (value == 0)
        return;
    kind = Kind::Finite;
    negative = value < 0;
    significand
        = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    exponent = 63;
    while (!(significand >> 63)) {
        significand <<= 1;
        --exponent;
    }
}

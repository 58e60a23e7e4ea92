#pragma once

#include <cstdint>

// Truncation toward zero of an extended-precision value, without undefined behaviour.
// Values that do not fit a signed 64-bit integer, infinities and NaN give INT64_MIN, the
// "integer indefinite" value the x87 unit stores for them when its invalid-operation fault is
// masked. Callers rely on that one value for every out-of-range input.
std::int64_t Trunc(long double value) noexcept;

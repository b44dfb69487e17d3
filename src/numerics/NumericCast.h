// Conversions of doubles to integers with a defined result for every input:
// NaN, infinities and values beyond the target's range included (a plain
// cast is undefined for those).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace qv {

// v truncated toward zero into an int; false for NaN or a value outside
// the int range.
inline bool TruncToInt(double v, int* pOut)
{
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return false;
    *pOut = static_cast<int>(v);
    return true;
}

// v truncated toward zero into an int, saturating at the int range; NaN gives 0.
inline int TruncToIntSaturated(double v)
{
    if (std::isnan(v))
        return 0;
    if (v <= -2147483648.0)
        return std::numeric_limits<int>::min();
    if (v >= 2147483647.0)
        return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

// v truncated toward zero into a 64-bit integer: NaN gives 0, values beyond
// the range saturate (+infinity gives the largest, -infinity the smallest).
inline std::int64_t Int64FromDouble(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::max();
    if (v < -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

} // namespace qv

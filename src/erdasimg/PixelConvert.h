// Conversions between doubles and the stored pixel types, and checked size
// arithmetic for raster buffers. Every conversion has a defined result for
// any input (NaN, infinities and values beyond the target's range included).
#pragma once

#include "numerics/NumericCast.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace qv {

// a * b in 64 bits; false on overflow.
inline bool MulU64(std::uint64_t a, std::uint64_t b, std::uint64_t* pOut)
{
    return !__builtin_mul_overflow(a, b, pOut);
}

// Bytes of rows x cols pixels of nBytesPerPixel; false for negative
// factors or overflow.
inline bool ImageBytes(std::int64_t nRows, std::int64_t nCols, std::int64_t nBytesPerPixel, std::uint64_t* pOut)
{
    if (nRows < 0 || nCols < 0 || nBytesPerPixel < 0)
        return false;
    std::uint64_t n = 0;
    return MulU64(static_cast<std::uint64_t>(nRows), static_cast<std::uint64_t>(nCols), &n)
           && MulU64(n, static_cast<std::uint64_t>(nBytesPerPixel), pOut);
}

// False when nBytes is more than the machine's physical memory: such a
// buffer cannot be had, and with overcommitted memory asking for it would
// not fail cleanly.
bool MemoryCanHold(std::uint64_t nBytes);

// v rounded to the nearest float as IEEE arithmetic does: beyond the float
// range it becomes the largest float or an infinity.
inline float DoubleToFloat(double v)
{
    constexpr double kMax = static_cast<double>(std::numeric_limits<float>::max());
    if (std::isnan(v) || (v >= -kMax && v <= kMax))
        return static_cast<float>(v);
    // Halfway between the largest float and 2^128: from there on the value rounds to infinity.
    constexpr double kHalfway = 340282356779733661637539395458142568448.0;
    const float fMag = std::fabs(v) < kHalfway ? std::numeric_limits<float>::max() : std::numeric_limits<float>::infinity();
    return v < 0 ? -fMag : fMag;
}

// The pixel at p converted to double by its pack code (unknown codes: one byte).
inline double LoadPixel(const unsigned char* p, int nPack)
{
    switch (nPack) {
    case 2: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case 3: {
        std::int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case 4: {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case 5: {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case 6: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case 7: {
        double v;
        std::memcpy(&v, p, 8);
        return v;
    }
    default:
        return *p;
    }
}

// Stores v at p in the pixel type of the pack code: floats rounded to the
// type; integer types take v truncated toward zero through a 64-bit integer
// (Int64FromDouble) and keep its low 8, 16 or 32 bits.
inline void StorePixel(unsigned char* p, int nPack, double v)
{
    switch (nPack) {
    case 6: {
        const float f = DoubleToFloat(v);
        std::memcpy(p, &f, 4);
        return;
    }
    case 7:
        std::memcpy(p, &v, 8);
        return;
    default:
        break;
    }
    const auto n = static_cast<std::uint64_t>(Int64FromDouble(v));
    switch (nPack) {
    case 2:
    case 3: {
        const auto w = static_cast<std::uint16_t>(n);
        std::memcpy(p, &w, 2);
        return;
    }
    case 4:
    case 5: {
        const auto w = static_cast<std::uint32_t>(n);
        std::memcpy(p, &w, 4);
        return;
    }
    default:
        *p = static_cast<unsigned char>(n);
        return;
    }
}

} // namespace qv

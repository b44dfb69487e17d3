/*
 * Gaussian smoothing of float images by a separable filter. MakeGaussMask builds the half mask,
 * and NormalizeMask scales it to unit total weight. ConvolveEven filters every row and writes the
 * result transposed. SmoothImage runs that pass twice: the second pass filters the source's
 * columns and transposes back, so the result has the source's shape. Byte images are first copied
 * into floats.
 */
#include "segmentation/SegmentFilter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace qv {

std::vector<float> MakeGaussMask(float sigma)
{
    if (!std::isfinite(sigma))
        return {};
    const float s = std::max(sigma, 0.01f);
    // The taps span four sigmas. For example sigma 0.8 gives ceil(3.2) + 1 = 5 taps, and sigma 0
    // becomes 0.01, which gives 2 taps.
    const double dLength = std::ceil(4.0 * s) + 1.0;
    // Guards the int cast; a sigma this large yields an empty mask.
    if (dLength >= static_cast<double>(INT_MAX))
        return {};
    const int nLength = static_cast<int>(dLength);
    std::vector<float> mask;
    try {
        mask.resize(static_cast<std::size_t>(nLength));
    } catch (const std::bad_alloc&) {
        return {};
    }
    for (int i = 0; i < nLength; ++i) {
        const float t = static_cast<float>(i) / s;
        mask[static_cast<std::size_t>(i)] = static_cast<float>(std::exp(-0.5 * (t * t)));
    }
    return mask;
}

void NormalizeMask(std::vector<float>& mask)
{
    if (mask.empty())
        return;
    float sum = 0.0f;
    for (std::size_t i = 1; i < mask.size(); ++i)
        sum += std::fabs(mask[i]);
    // Taps 1 and on appear on both sides of the centre, tap 0 once. Example: {1, 0.5} gives sum 2,
    // then {0.5, 0.25}, and 0.25 + 0.5 + 0.25 = 1.
    sum = 2.0f * sum + std::fabs(mask[0]);
    for (float& m : mask)
        m /= sum;
}

bool ConvolveEven(const SegImage<float>* src, SegImage<float>* dst, const std::vector<float>& mask)
{
    if (!src || !dst || !src->IsValid() || !dst->IsValid() || mask.empty() || dst->GetWidth() != src->GetHeight() ||
        dst->GetHeight() != src->GetWidth())
        return false;
    const int w = src->GetWidth();
    const int h = src->GetHeight();
    const int nLen = static_cast<int>(mask.size());
    const float* m = mask.data();
    // Rows are filtered a block at a time into a buffer, so the transposed
    // writes fill runs of a destination row instead of one value per row.
    constexpr int kBlock = 16;
    std::vector<float> buf;
    try {
        buf.resize(static_cast<std::size_t>(kBlock) * static_cast<std::size_t>(w));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Columns whose whole window lies inside the row: nLen - 1 <= x < w - nLen + 1.
    const int xIn0 = std::min(nLen - 1, w);
    const int xIn1 = std::max(xIn0, w - nLen + 1);
    for (int y0 = 0; y0 < h; y0 += kBlock) {
        // The last block may be short: h = 20 gives blocks of 16 and 4.
        const int nb = std::min(kBlock, h - y0);
        for (int b = 0; b < nb; ++b) {
            const float* row = src->m_ppRows[y0 + b];
            float* acc = buf.data() + static_cast<std::size_t>(b) * static_cast<std::size_t>(w);
            auto clamped = [&](int x) {
                float sum = m[0] * row[x];
                for (int i = 1; i < nLen; ++i)
                    sum += (row[std::min(x + i, w - 1)] + row[std::max(x - i, 0)]) * m[i];
                acc[x] = sum;
            };
            for (int x = 0; x < xIn0; ++x)
                clamped(x);
            // The same sums in the same order, one tap at a time over the run.
            for (int x = xIn0; x < xIn1; ++x)
                acc[x] = m[0] * row[x];
            for (int i = 1; i < nLen; ++i) {
                const float mi = m[i];
                for (int x = xIn0; x < xIn1; ++x)
                    acc[x] += (row[x + i] + row[x - i]) * mi;
            }
            for (int x = xIn1; x < w; ++x)
                clamped(x);
        }
        for (int x = 0; x < w; ++x) {
            // Destination row x is source column x; the block fills nb consecutive values starting
            // at y0.
            float* out = dst->m_ppRows[x] + y0;
            for (int b = 0; b < nb; ++b)
                out[b] = buf[static_cast<std::size_t>(b) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
        }
    }
    return true;
}

std::unique_ptr<SegImage<float>> SmoothImage(const SegImage<float>* src, float sigma)
{
    if (!src || !src->IsValid())
        return nullptr;
    std::vector<float> mask = MakeGaussMask(sigma);
    if (mask.empty())
        return nullptr;
    NormalizeMask(mask);
    const int w = src->GetWidth();
    const int h = src->GetHeight();
    // The first pass's output is transposed, so it is h wide and w high; false skips zeroing,
    // since every value is written.
    std::unique_ptr<SegImage<float>> tmp(new (std::nothrow) SegImage<float>(h, w, false));
    if (!tmp || !tmp->IsValid() || !ConvolveEven(src, tmp.get(), mask))
        return nullptr;
    std::unique_ptr<SegImage<float>> dst(new (std::nothrow) SegImage<float>(w, h, false));
    if (!dst || !dst->IsValid() || !ConvolveEven(tmp.get(), dst.get(), mask))
        return nullptr;
    return dst;
}

std::unique_ptr<SegImage<float>> ImageUcharToFloat(const SegImage<std::uint8_t>* src)
{
    if (!src || !src->IsValid())
        return nullptr;
    std::unique_ptr<SegImage<float>> dst(new (std::nothrow) SegImage<float>(src->GetWidth(), src->GetHeight(), false));
    if (!dst || !dst->IsValid())
        return nullptr;
    const std::size_t n = static_cast<std::size_t>(src->GetWidth()) * static_cast<std::size_t>(src->GetHeight());
    // The assignment in the copy widens each byte to a float of the same value.
    std::copy(src->m_pData, src->m_pData + n, dst->m_pData);
    return dst;
}

std::unique_ptr<SegImage<float>> SmoothByteImage(const SegImage<std::uint8_t>* src, float sigma)
{
    const std::unique_ptr<SegImage<float>> f = ImageUcharToFloat(src);
    return f ? SmoothImage(f.get(), sigma) : nullptr;
}

} // namespace qv

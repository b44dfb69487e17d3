// The 2,000 x 2,000 stereo pairs of the dense matching benchmarks, each with
// its per-pixel truth: the test bed's normal pair (smooth terrain) and a
// built-up scene warped from its right image (raised blocks with
// occlusions), on the rendered texture or on grey noise. Every pair is made
// once per process.
#pragma once

#include "TestBed.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qvbench {

constexpr int kDenseSize = 2000;

// A pair with its per-pixel truth: the right image as the command reads it
// (its row r - 1 holds the conjugates of left row r) and as SGBM reads it
// (rows aligned).
struct PairData {
    std::vector<std::uint8_t> left, right, rightAligned;
    std::vector<float> truth;   // left column minus conjugate column; NaN where not evaluated
    int nOffset = 0;            // the command's column offset: minus the typical disparity

    // The share of evaluated pixels (rows 10 to the tenth last, columns c0 up
    // to c1 excluded) whose disparity (NaN: none) is missing or off by more
    // than one pixel, the share without one, the share of the others off by
    // more than half a pixel, and their mean error.
    template <class F> void Score(const F& disparity, int c0, int c1, benchmark::State& state) const
    {
        std::int64_t n = 0, bad = 0, none = 0, half = 0;
        double sum = 0.0;
        for (int r = 10; r < kDenseSize - 10; ++r)
            for (int c = c0; c < c1; ++c) {
                const float t = truth[static_cast<std::size_t>(r) * kDenseSize + c];
                if (std::isnan(t))
                    continue;
                ++n;
                const double d = disparity(r, c);
                none += std::isnan(d);
                bad += !(std::fabs(d - t) <= 1.0);
                if (!std::isnan(d)) {
                    half += !(std::fabs(d - t) <= 0.5);
                    sum += std::fabs(d - t);
                }
            }
        state.counters["bad_pct"] = 100.0 * static_cast<double>(bad) / static_cast<double>(n);
        state.counters["none_pct"] = 100.0 * static_cast<double>(none) / static_cast<double>(n);
        state.counters["bad05_pct"] = 100.0 * static_cast<double>(half) / static_cast<double>(n - none);
        state.counters["mae"] = sum / static_cast<double>(n - none);
        state.counters["evaluated"] = static_cast<double>(n);
    }
};

// Row r of the result is row r + shift of the image (edge rows repeated).
inline std::vector<std::uint8_t> ShiftRows(const std::vector<std::uint8_t>& img, int nShift)
{
    std::vector<std::uint8_t> out(img.size());
    for (int r = 0; r < kDenseSize; ++r) {
        const int src = std::clamp(r + nShift, 0, kDenseSize - 1);
        std::memcpy(out.data() + static_cast<std::size_t>(r) * kDenseSize, img.data() + static_cast<std::size_t>(src) * kDenseSize,
                    kDenseSize);
    }
    return out;
}

// The test bed's normal pair: smooth terrain, rendered texture.
inline const PairData& NormalPair()
{
    static const PairData p = [] {
        PairData d;
        const qvtest::CTestBed bed;
        qvtest::CNormalPairOptions o;
        o.m_nCols = kDenseSize;
        o.m_nRows = kDenseSize;
        o.m_dPixel = 230.0 / kDenseSize;
        qvtest::CTestNormalPair pair = bed.MakeNormalPair(o);
        pair.ComputeTruth(bed.Scene());
        d.left = qvtest::RenderPhoto(bed.Scene(), pair.m_left);
        d.rightAligned = qvtest::RenderPhoto(bed.Scene(), pair.m_right);
        d.right = ShiftRows(d.rightAligned, 1);
        d.truth.assign(d.left.size(), NAN);
        std::vector<float> seen;
        for (std::size_t k = 0; k < d.truth.size(); ++k)
            if (pair.m_vMask[k] == qvtest::NORMAL_SEEN) {
                d.truth[k] = static_cast<float>(static_cast<double>(k % kDenseSize) - pair.m_vConjCol[k]);
                seen.push_back(d.truth[k]);
            }
        std::nth_element(seen.begin(), seen.begin() + seen.size() / 2, seen.end());
        d.nOffset = -static_cast<int>(std::lround(seen[seen.size() / 2]));
        return d;
    }();
    return p;
}

// A built-up scene of known integer disparity: a right image, the left one
// warped from it (left (r, c) = right (r - 1, c - D)) over a ground sloping
// across the image (disparity 24 to 48) with 150 blocks raised by 6 to 20.
// The right image is the normal pair's (a smooth rendered texture) or grey
// noise. Evaluated where the left pixel is seen in the right image: a pixel
// whose right pixel a nearer one also shows is occluded.
inline PairData MakeBlockPair(bool bNoise)
{
    PairData d;
    {
        d.nOffset = -40;
        if (bNoise) {
            std::uint32_t s = 777;
            d.right.resize(static_cast<std::size_t>(kDenseSize) * kDenseSize);
            for (auto& v : d.right) {
                s = s * 1664525u + 1013904223u;
                v = static_cast<std::uint8_t>(s >> 24);
            }
        } else {
            d.right = NormalPair().rightAligned;
        }
        std::vector<int> D(static_cast<std::size_t>(kDenseSize) * kDenseSize);
        for (int r = 0; r < kDenseSize; ++r)
            for (int c = 0; c < kDenseSize; ++c)
                D[static_cast<std::size_t>(r) * kDenseSize + c] =
                    28 + 16 * c / kDenseSize + static_cast<int>(std::lround(4.0 * std::sin(r / 300.0)));
        std::uint32_t seed = 12345;
        auto next = [&seed](int n) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
        };
        for (int b = 0; b < 150; ++b) {
            const int w = 20 + next(180), h = 20 + next(180), x = next(kDenseSize - w), y = next(kDenseSize - h);
            const int dz = 6 + next(15);
            for (int r = y; r < y + h; ++r)
                for (int c = x; c < x + w; ++c)
                    D[static_cast<std::size_t>(r) * kDenseSize + c] += dz;
        }
        d.left.assign(d.right.size(), 0);
        d.truth.assign(d.right.size(), NAN);
        std::vector<int> nearest(kDenseSize);
        for (int r = 1; r < kDenseSize; ++r) {
            // The largest disparity that shows each right pixel of row r - 1.
            std::fill(nearest.begin(), nearest.end(), -1);
            for (int c = 0; c < kDenseSize; ++c) {
                const int dd = D[static_cast<std::size_t>(r) * kDenseSize + c], rc = c - dd;
                if (rc >= 0)
                    nearest[rc] = std::max(nearest[rc], dd);
            }
            for (int c = 0; c < kDenseSize; ++c) {
                const std::size_t k = static_cast<std::size_t>(r) * kDenseSize + c;
                const int rc = c - D[k];
                if (rc < 0)
                    continue;
                d.left[k] = d.right[static_cast<std::size_t>(r - 1) * kDenseSize + rc];
                if (nearest[rc] == D[k])
                    d.truth[k] = static_cast<float>(D[k]);
            }
        }
        d.rightAligned = ShiftRows(d.right, -1);
    }
    return d;
}

inline const PairData& BlockPair()
{
    static const PairData p = MakeBlockPair(false);
    return p;
}

inline const PairData& NoiseBlockPair()
{
    static const PairData p = MakeBlockPair(true);
    return p;
}

} // namespace qvbench

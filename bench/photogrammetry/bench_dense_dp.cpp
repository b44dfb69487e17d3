// Dense matching by dynamic programming on 2,000 x 2,000 pairs, beside
// OpenCV's StereoSGBM on the same pairs, both on one thread: the test bed's
// normal pair (smooth terrain) and a built-up scene warped from its right
// image (raised blocks with occlusions). Ours runs the command's work: band
// 32 around the column offset (65 disparities), left row r against right
// row r - 1, so its right image is moved up by a row; SGBM searches 64
// disparities from the offset less 32 on the aligned rows (block 5, P1 and
// P2 8 and 32 times the block area, no uniqueness, speckle or left-right
// checks, so it gives every pixel a value). Each reports its bad-pixel rate
// against the per-pixel truth: the share of evaluated pixels whose
// disparity is missing or off by more than one pixel. Evaluated: the rows
// ours matches, pixels seen in the right image, columns from the offset +
// 32 (where SGBM starts) to 32 before the right edge.

#include "photogrammetry/StereoPair.h"

#include "TestBed.h"

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kSize = 2000;
constexpr int kRange = 32;

// A pair with its per-pixel truth: the right image as the command reads it
// (its row r - 1 holds the conjugates of left row r) and as SGBM reads it
// (rows aligned).
struct PairData {
    std::vector<std::uint8_t> left, right, rightAligned;
    std::vector<float> truth;   // left column minus conjugate column; NaN where not evaluated
    int nOffset = 0;            // the command's column offset: minus the typical disparity

    // The share of evaluated pixels whose disparity (NaN: none) is missing or
    // off by more than one pixel, the share without one, the share of the
    // others off by more than half a pixel, and their mean error.
    template <class F> void Score(const F& disparity, benchmark::State& state) const
    {
        const int c0 = -nOffset + kRange, c1 = kSize - kRange;
        std::int64_t n = 0, bad = 0, none = 0, half = 0;
        double sum = 0.0;
        for (int r = 10; r < kSize - 10; ++r)
            for (int c = c0; c < c1; ++c) {
                const float t = truth[static_cast<std::size_t>(r) * kSize + c];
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
std::vector<std::uint8_t> ShiftRows(const std::vector<std::uint8_t>& img, int nShift)
{
    std::vector<std::uint8_t> out(img.size());
    for (int r = 0; r < kSize; ++r) {
        const int src = std::clamp(r + nShift, 0, kSize - 1);
        std::memcpy(out.data() + static_cast<std::size_t>(r) * kSize, img.data() + static_cast<std::size_t>(src) * kSize,
                    kSize);
    }
    return out;
}

// The test bed's normal pair: smooth terrain, rendered texture.
const PairData& NormalPair()
{
    static const PairData p = [] {
        PairData d;
        const qvtest::CTestBed bed;
        qvtest::CNormalPairOptions o;
        o.m_nCols = kSize;
        o.m_nRows = kSize;
        o.m_dPixel = 230.0 / kSize;
        qvtest::CTestNormalPair pair = bed.MakeNormalPair(o);
        pair.ComputeTruth(bed.Scene());
        d.left = qvtest::RenderPhoto(bed.Scene(), pair.m_left);
        d.rightAligned = qvtest::RenderPhoto(bed.Scene(), pair.m_right);
        d.right = ShiftRows(d.rightAligned, 1);
        d.truth.assign(d.left.size(), NAN);
        std::vector<float> seen;
        for (std::size_t k = 0; k < d.truth.size(); ++k)
            if (pair.m_vMask[k] == qvtest::NORMAL_SEEN) {
                d.truth[k] = static_cast<float>(static_cast<double>(k % kSize) - pair.m_vConjCol[k]);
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
PairData MakeBlockPair(bool bNoise)
{
    PairData d;
    {
        d.nOffset = -40;
        if (bNoise) {
            std::uint32_t s = 777;
            d.right.resize(static_cast<std::size_t>(kSize) * kSize);
            for (auto& v : d.right) {
                s = s * 1664525u + 1013904223u;
                v = static_cast<std::uint8_t>(s >> 24);
            }
        } else {
            d.right = NormalPair().rightAligned;
        }
        std::vector<int> D(static_cast<std::size_t>(kSize) * kSize);
        for (int r = 0; r < kSize; ++r)
            for (int c = 0; c < kSize; ++c)
                D[static_cast<std::size_t>(r) * kSize + c] =
                    28 + 16 * c / kSize + static_cast<int>(std::lround(4.0 * std::sin(r / 300.0)));
        std::uint32_t seed = 12345;
        auto next = [&seed](int n) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
        };
        for (int b = 0; b < 150; ++b) {
            const int w = 20 + next(180), h = 20 + next(180), x = next(kSize - w), y = next(kSize - h);
            const int dz = 6 + next(15);
            for (int r = y; r < y + h; ++r)
                for (int c = x; c < x + w; ++c)
                    D[static_cast<std::size_t>(r) * kSize + c] += dz;
        }
        d.left.assign(d.right.size(), 0);
        d.truth.assign(d.right.size(), NAN);
        std::vector<int> nearest(kSize);
        for (int r = 1; r < kSize; ++r) {
            // The largest disparity that shows each right pixel of row r - 1.
            std::fill(nearest.begin(), nearest.end(), -1);
            for (int c = 0; c < kSize; ++c) {
                const int dd = D[static_cast<std::size_t>(r) * kSize + c], rc = c - dd;
                if (rc >= 0)
                    nearest[rc] = std::max(nearest[rc], dd);
            }
            for (int c = 0; c < kSize; ++c) {
                const std::size_t k = static_cast<std::size_t>(r) * kSize + c;
                const int rc = c - D[k];
                if (rc < 0)
                    continue;
                d.left[k] = d.right[static_cast<std::size_t>(r - 1) * kSize + rc];
                if (nearest[rc] == D[k])
                    d.truth[k] = static_cast<float>(D[k]);
            }
        }
        d.rightAligned = ShiftRows(d.right, -1);
    }
    return d;
}

const PairData& BlockPair()
{
    static const PairData p = MakeBlockPair(false);
    return p;
}

const PairData& NoiseBlockPair()
{
    static const PairData p = MakeBlockPair(true);
    return p;
}

CErdasImage MakeImage(const std::vector<std::uint8_t>& data)
{
    CErdasImage img;
    qvtest::MakeLanBytes(&img, data, kSize, kSize);
    return img;
}

void RunDynamicProgramming(benchmark::State& state, const PairData& f)
{
    const CErdasImage L = MakeImage(f.left), R = MakeImage(f.right);
    CErdasImage disp;
    CStereoPair pair;
    for (auto _ : state) {
        if (pair.MatchDPImage(L, R, f.nOffset, kRange, -1, &disp, nullptr) != 1)
            state.SkipWithError("matching failed");
        benchmark::DoNotOptimize(disp.GetBands());
    }
    f.Score(
        [&](int r, int c) {
            double v = 0.0;
            disp.GetPixel(0, r, c, &v);
            return v == 0.0 ? NAN : v;
        },
        state);
    state.counters["disparities"] = 2 * kRange + 1;
}

void RunStereoSGBM(benchmark::State& state, const PairData& f)
{
    cv::setNumThreads(1);
    const cv::Mat L(kSize, kSize, CV_8U, const_cast<std::uint8_t*>(f.left.data()));
    const cv::Mat R(kSize, kSize, CV_8U, const_cast<std::uint8_t*>(f.rightAligned.data()));
    const int nBlock = 5;
    const int nMin = -f.nOffset - kRange;
    auto sgbm = cv::StereoSGBM::create(nMin, 2 * kRange, nBlock, 8 * nBlock * nBlock, 32 * nBlock * nBlock, -1, 0, 0,
                                       0, 0, cv::StereoSGBM::MODE_SGBM);
    cv::Mat disp;
    for (auto _ : state) {
        sgbm->compute(L, R, disp);
        benchmark::DoNotOptimize(disp.data);
    }
    f.Score(
        [&](int r, int c) {
            const int v = disp.at<std::int16_t>(r, c);
            return v < nMin * 16 ? NAN : v / 16.0;
        },
        state);
    state.counters["disparities"] = 2 * kRange;
}

void BM_DynamicProgramming(benchmark::State& state) { RunDynamicProgramming(state, NormalPair()); }
BENCHMARK(BM_DynamicProgramming)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_PeerOpenCvStereoSGBM(benchmark::State& state) { RunStereoSGBM(state, NormalPair()); }
BENCHMARK(BM_PeerOpenCvStereoSGBM)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_DynamicProgrammingBlocks(benchmark::State& state) { RunDynamicProgramming(state, BlockPair()); }
BENCHMARK(BM_DynamicProgrammingBlocks)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_PeerOpenCvStereoSGBMBlocks(benchmark::State& state) { RunStereoSGBM(state, BlockPair()); }
BENCHMARK(BM_PeerOpenCvStereoSGBMBlocks)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_DynamicProgrammingNoiseBlocks(benchmark::State& state) { RunDynamicProgramming(state, NoiseBlockPair()); }
BENCHMARK(BM_DynamicProgrammingNoiseBlocks)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_PeerOpenCvStereoSGBMNoiseBlocks(benchmark::State& state) { RunStereoSGBM(state, NoiseBlockPair()); }
BENCHMARK(BM_PeerOpenCvStereoSGBMNoiseBlocks)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace

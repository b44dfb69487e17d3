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

#include "DenseBenchPairs.h"
#include "TestBed.h"

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using qvbench::kDenseSize;
using qvbench::PairData;
constexpr int kSize = kDenseSize;
constexpr int kRange = 32;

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
        -f.nOffset + kRange, kSize - kRange, state);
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
        -f.nOffset + kRange, kSize - kRange, state);
    state.counters["disparities"] = 2 * kRange;
}

void BM_DynamicProgramming(benchmark::State& state) { RunDynamicProgramming(state, qvbench::NormalPair()); }
BENCHMARK(BM_DynamicProgramming)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_PeerOpenCvStereoSGBM(benchmark::State& state) { RunStereoSGBM(state, qvbench::NormalPair()); }
BENCHMARK(BM_PeerOpenCvStereoSGBM)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_DynamicProgrammingBlocks(benchmark::State& state) { RunDynamicProgramming(state, qvbench::BlockPair()); }
BENCHMARK(BM_DynamicProgrammingBlocks)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_PeerOpenCvStereoSGBMBlocks(benchmark::State& state) { RunStereoSGBM(state, qvbench::BlockPair()); }
BENCHMARK(BM_PeerOpenCvStereoSGBMBlocks)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_DynamicProgrammingNoiseBlocks(benchmark::State& state) { RunDynamicProgramming(state, qvbench::NoiseBlockPair()); }
BENCHMARK(BM_DynamicProgrammingNoiseBlocks)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_PeerOpenCvStereoSGBMNoiseBlocks(benchmark::State& state) { RunStereoSGBM(state, qvbench::NoiseBlockPair()); }
BENCHMARK(BM_PeerOpenCvStereoSGBMNoiseBlocks)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace

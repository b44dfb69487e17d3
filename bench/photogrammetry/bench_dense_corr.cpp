// Dense correlation matching on 2,000 x 2,000 pairs with 9 x 9 windows and
// a search range of 55 around the column offset (111 disparities), beside
// OpenCV's StereoBM and StereoSGBM on the same pairs (112 disparities from
// the offset's less 55, 9 x 9 blocks; no uniqueness, texture, speckle or
// left-right checks, so they give every pixel a value), all on one thread.
// The row matchers that maximise run on the same pairs with the same band:
// the maximum score (9 x 9 windows, threshold 0.5) and the longest common
// subsequence (grey values within 15).
//
// Pairs (DenseBenchPairs.h): the test bed's normal pair (smooth terrain), a
// built-up scene warped from its right image (raised blocks, occlusions),
// the same scene on grey noise. Dense correlation reads right row r - 1,
// the row matchers and the peers the aligned rows. Each reports its
// bad-pixel rate against the truth: the share of evaluated pixels whose
// disparity is missing (below the threshold, -128) or off by more than one
// pixel, and the mean error of those given. Evaluated: rows 10 to the tenth
// last, pixels seen in the right image, columns from the offset + 63 (where
// every matcher has its whole range) to 8 before the right edge.

#include "photogrammetry/StereoPair.h"

#include "DenseBenchPairs.h"
#include "TestBed.h"

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using qvbench::kDenseSize;
using qvbench::PairData;
constexpr int kRange = 55;
constexpr int kWindow = 9;

int FirstColumn(const PairData& f) { return -f.nOffset + kRange + 8; }

// A stereo pair borrowing two photos that hold the rasters.
struct CBenchPair {
    CAerialPhoto left, right;
    CStereoPair pair;
    CBenchPair(const std::vector<std::uint8_t>& l, const std::vector<std::uint8_t>& r)
    {
        qvtest::MakeLanBytes(&left.m_image, l, kDenseSize, kDenseSize);
        qvtest::MakeLanBytes(&right.m_image, r, kDenseSize, kDenseSize);
        pair.SetPhotos(&left, &right);
        pair.m_nWinWidth = pair.m_nWinHeight = kWindow;
        pair.m_nSearchRange = kRange;
        pair.m_dSpacingX = pair.m_dSpacingY = 1.0;
    }
};

double PixelOr(const CErdasImage& img, int r, int c, double none)
{
    double v = 0.0;
    img.GetPixel(0, r, c, &v);
    return v == none ? NAN : v;
}

void RunDenseCorrelation(benchmark::State& state, const PairData& f)
{
    CBenchPair bp(f.left, f.right);
    bp.pair.m_dMatchThresh = 0.75;
    CErdasImage disp, measure;
    for (auto _ : state) {
        if (bp.pair.MatchDenseImage(f.nOffset, &disp, &measure) != 1)
            state.SkipWithError("matching failed");
        benchmark::DoNotOptimize(disp.GetBands());
    }
    f.Score([&](int r, int c) { return PixelOr(disp, r, c, -128.0); }, FirstColumn(f), kDenseSize - 8, state);
}

void RunMaxRows(benchmark::State& state, const PairData& f, CStereoPair::ERowMaxFill fill)
{
    CBenchPair bp(f.left, f.rightAligned);
    const bool bLCS = fill == CStereoPair::ERowMaxFill::LCS;
    bp.pair.m_strMethod = bLCS ? "DIFF" : "CC";
    bp.pair.m_dMatchThresh = bLCS ? 15.0 : 0.5;
    CErdasImage disp;
    for (auto _ : state) {
        if (bp.pair.MatchMaxRows(fill, f.nOffset, kRange, &disp, nullptr) != 1)
            state.SkipWithError("matching failed");
        benchmark::DoNotOptimize(disp.GetBands());
    }
    f.Score([&](int r, int c) { return PixelOr(disp, r, c, 0.0); }, FirstColumn(f), kDenseSize - 8, state);
}

void RunPeer(benchmark::State& state, const PairData& f, bool bSemiGlobal)
{
    cv::setNumThreads(1);
    const cv::Mat L(kDenseSize, kDenseSize, CV_8U, const_cast<std::uint8_t*>(f.left.data()));
    const cv::Mat R(kDenseSize, kDenseSize, CV_8U, const_cast<std::uint8_t*>(f.rightAligned.data()));
    const int nMin = -f.nOffset - kRange;
    const int nCount = (2 * kRange + 1 + 15) / 16 * 16;
    cv::Ptr<cv::StereoMatcher> m;
    if (bSemiGlobal) {
        m = cv::StereoSGBM::create(nMin, nCount, kWindow, 8 * kWindow * kWindow, 32 * kWindow * kWindow, -1, 0, 0, 0,
                                   0, cv::StereoSGBM::MODE_SGBM);
    } else {
        auto bm = cv::StereoBM::create(nCount, kWindow);
        bm->setMinDisparity(nMin);
        bm->setUniquenessRatio(0);
        bm->setTextureThreshold(0);
        bm->setSpeckleWindowSize(0);
        m = bm;
    }
    cv::Mat disp;
    for (auto _ : state) {
        m->compute(L, R, disp);
        benchmark::DoNotOptimize(disp.data);
    }
    f.Score(
        [&](int r, int c) {
            const int v = disp.at<std::int16_t>(r, c);
            return v < nMin * 16 ? NAN : v / 16.0;
        },
        FirstColumn(f), kDenseSize - 8, state);
}

void BM_DenseCorrelation(benchmark::State& state) { RunDenseCorrelation(state, qvbench::NormalPair()); }
BENCHMARK(BM_DenseCorrelation)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
// The same on each narrower instruction set.
void BM_DenseCorrelationIsa(benchmark::State& state)
{
    qv::CRowCorrelator::LimitInstructionSet(static_cast<int>(state.range(0)));
    RunDenseCorrelation(state, qvbench::NormalPair());
    qv::CRowCorrelator::LimitInstructionSet(2);
}
BENCHMARK(BM_DenseCorrelationIsa)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
void BM_PeerOpenCvStereoBM(benchmark::State& state) { RunPeer(state, qvbench::NormalPair(), false); }
BENCHMARK(BM_PeerOpenCvStereoBM)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
void BM_PeerOpenCvStereoSGBM(benchmark::State& state) { RunPeer(state, qvbench::NormalPair(), true); }
BENCHMARK(BM_PeerOpenCvStereoSGBM)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
void BM_MaximumScore(benchmark::State& state)
{
    RunMaxRows(state, qvbench::NormalPair(), CStereoPair::ERowMaxFill::DPMax);
}
BENCHMARK(BM_MaximumScore)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
void BM_LongestCommonSubsequence(benchmark::State& state)
{
    RunMaxRows(state, qvbench::NormalPair(), CStereoPair::ERowMaxFill::LCS);
}
BENCHMARK(BM_LongestCommonSubsequence)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_DenseCorrelationBlocks(benchmark::State& state) { RunDenseCorrelation(state, qvbench::BlockPair()); }
BENCHMARK(BM_DenseCorrelationBlocks)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
void BM_PeerOpenCvStereoBMBlocks(benchmark::State& state) { RunPeer(state, qvbench::BlockPair(), false); }
BENCHMARK(BM_PeerOpenCvStereoBMBlocks)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
void BM_PeerOpenCvStereoSGBMBlocks(benchmark::State& state) { RunPeer(state, qvbench::BlockPair(), true); }
BENCHMARK(BM_PeerOpenCvStereoSGBMBlocks)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_DenseCorrelationNoiseBlocks(benchmark::State& state) { RunDenseCorrelation(state, qvbench::NoiseBlockPair()); }
BENCHMARK(BM_DenseCorrelationNoiseBlocks)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
void BM_PeerOpenCvStereoBMNoiseBlocks(benchmark::State& state) { RunPeer(state, qvbench::NoiseBlockPair(), false); }
BENCHMARK(BM_PeerOpenCvStereoBMNoiseBlocks)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
void BM_PeerOpenCvStereoSGBMNoiseBlocks(benchmark::State& state)
{
    RunPeer(state, qvbench::NoiseBlockPair(), true);
}
BENCHMARK(BM_PeerOpenCvStereoSGBMNoiseBlocks)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
void BM_MaximumScoreNoiseBlocks(benchmark::State& state)
{
    RunMaxRows(state, qvbench::NoiseBlockPair(), CStereoPair::ERowMaxFill::DPMax);
}
BENCHMARK(BM_MaximumScoreNoiseBlocks)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace

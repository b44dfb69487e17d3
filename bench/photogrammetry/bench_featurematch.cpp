// Relaxation matching and Area (Feature CC) on the test bed's normal pair at
// 4,000 x 4,000 pixels of 0.1 mm (ground pixel about 0.44 m, disparity about
// 1,000 pixels), each beside OpenCV's matchTemplate (TM_CCOEFF_NORMED, one
// thread) over the same rectangles:
// - relaxation at ground spacing 5 (a grid step of about 11.5 pixels, about
//   120,700 cells), 19 x 19 windows, each cell's row of 111 positions; the
//   peer counts the same candidates above 0.75 (it keeps no lists and builds
//   no histogram);
// - Area (Feature CC): the left zero crossings (a Laplacian of Gaussian, sigma
//   2, by OpenCV) of every 10th row, each searched over 111 x 3 positions.
// Time includes reading the two 16 MB rasters for the program (the peer
// works on rasters in memory); peak_MB is the rise of the process's resident
// peak during one run (run one benchmark at a time for it).

#include "photogrammetry/StereoPair.h"

#include "BenchPeer.h"
#include "BenchNormalPair.h"
#include "BenchScratch.h"
#include "TestBed.h"
#include "platform/CLocale.h"
#include "platform/ScriptedInteraction.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

constexpr int kSide = 4000;
constexpr int kWin = 19;
constexpr int kRange = 55;
constexpr double kSpacing = 5.0;
constexpr double kThresh = 0.75;

// The normal pair rendered at 4,000 x 4,000 pixels of 0.1 mm, written as LAN
// and orientation files, with the left zero crossings beside the left image.
struct CFeatureBed : qvbench::CBenchNormalPair {
    cv::Mat ml, mr, zx;
    CFeatureBed() : CBenchNormalPair("qv_bench_feature", kSide, 0.1)
    {
        ml = cv::Mat(nRows, nCols, CV_8U, pxLeft.data());
        mr = cv::Mat(nRows, nCols, CV_8U, pxRight.data());
        // Zero crossings: a sign change of the Laplacian of Gaussian to the
        // right or below, by at least 0.5.
        cv::Mat g, lap;
        ml.convertTo(g, CV_32F);
        cv::GaussianBlur(g, g, cv::Size(0, 0), 2.0);
        cv::Laplacian(g, lap, CV_32F);
        zx = cv::Mat::zeros(ml.size(), CV_8U);
        for (int y = 0; y + 1 < kSide; ++y)
            for (int x = 0; x + 1 < kSide; ++x) {
                const float v = lap.at<float>(y, x), r = lap.at<float>(y, x + 1), b = lap.at<float>(y + 1, x);
                if (((v > 0) != (r > 0) && std::fabs(v - r) >= 0.5f) || ((v > 0) != (b > 0) && std::fabs(v - b) >= 0.5f))
                    zx.at<std::uint8_t>(y, x) = 255;
            }
        std::vector<std::uint8_t> z(zx.data, zx.data + zx.total());
        qvtest::WriteLanBytes((dir / "left_0X.lan").string(), z, kSide, kSide);
    }
};

CFeatureBed& FeatureBed()
{
    static CFeatureBed bed;
    return bed;
}

void ExpectInputs(qv::CScriptedUiGuard& g, const CFeatureBed& bed)
{
    g->ExpectDialog("Inputs for matching", {{"Left Image:", bed.left},
                                            {"Right Image:", bed.right},
                                            {"Target Window Width:", std::to_string(kWin)},
                                            {"Target Window Height:", std::to_string(kWin)},
                                            {"Ground Spacing:", qv::FormatC("%g", kSpacing)},
                                            {"Match Threshold:", qv::FormatC("%g", kThresh)}});
}

// The best score of matchTemplate over a rectangle of centres (the windows
// inside the right raster), and the number of centres above the threshold.
double PeerSearch(const cv::Mat& tmpl, const cv::Mat& right, int lo, int top, int hi, int bottom, cv::Mat& res,
                  std::size_t* pAbove)
{
    const int hw = kWin / 2;
    const cv::Mat area = right(cv::Rect(lo - hw, top - hw, hi - lo + kWin, bottom - top + kWin));
    cv::matchTemplate(area, tmpl, res, cv::TM_CCOEFF_NORMED);
    double best = 0.0;
    cv::minMaxLoc(res, nullptr, &best);
    if (pAbove != nullptr)
        for (int r = 0; r < res.rows; ++r)
            for (int c = 0; c < res.cols; ++c)
                *pAbove += res.at<float>(r, c) > kThresh;
    return best;
}

// One run of a command on the pair (its inputs scripted), with the number
// of ground points and the rise of the peak memory.
void RunCommand(benchmark::State& state, int (CStereoPair::*command)(), const char* work)
{
    CFeatureBed& bed = FeatureBed();
    qvbench::CScratchFolder folder(work);
    std::size_t nPoints = 0;
    double dPeak = 0.0;
    for (auto _ : state) {
        CStereoPair pair;
        qv::CScriptedUiGuard g;
        ExpectInputs(g, bed);
        g->ExpectValue("Please input a value.", std::to_string(bed.nOffset));
        qvbench::PeakMemory peak;
        if ((pair.*command)() != 1)
            state.SkipWithError("matching failed");
        dPeak = peak.RiseMb();
        nPoints = pair.m_pGroundPts ? std::size_t(pair.m_pGroundPts->GetCount()) : 0;
    }
    state.counters["points"] = static_cast<double>(nPoints);
    state.counters["peak_MB"] = dPeak;
}

void BM_Relaxation(benchmark::State& state)
{
    RunCommand(state, &CStereoPair::MatchRelaxation, "qv_bench_relax_work");
}
BENCHMARK(BM_Relaxation)->Unit(benchmark::kMillisecond)->Iterations(1);

// The cells of relaxation matching (the matcher's own formulas), each row
// of positions searched by matchTemplate; the candidates above 0.75 counted.
void BM_RelaxationPeer(benchmark::State& state)
{
    CFeatureBed& bed = FeatureBed();
    cv::setNumThreads(1);
    const int hw = kWin / 2, R = kRange;
    const double step = kSpacing / bed.dGsd;
    const int nCols = static_cast<int>((kSide - kWin) / step + 1.0);
    const int nRows = static_cast<int>((kSide - kWin) / step + 1.0);
    const int xmax = kSide - kWin + hw;
    cv::Mat res;
    std::size_t nCandidates = 0, nCells = 0;
    double dPeak = 0.0;
    for (auto _ : state) {
        qvbench::PeakMemory peak;
        nCandidates = nCells = 0;
        for (int i = 0; i < nCols; ++i) {
            const int lx = static_cast<int>(hw + i * step);
            const int x0 = lx + bed.nOffset;
            int lo = x0 - R, hi = x0 + R;
            if (lo > kSide || hi < 0)
                continue;
            lo = std::max(lo, hw);
            hi = std::min(hi, xmax);
            if (lo > hi)
                continue;
            for (int j = 0; j < nRows; ++j) {
                const int ly = static_cast<int>(hw + j * step);
                const cv::Mat tmpl = bed.ml(cv::Rect(lx - hw, ly - hw, kWin, kWin));
                PeerSearch(tmpl, bed.mr, lo, ly, hi, ly, res, &nCandidates);
                ++nCells;
            }
        }
        dPeak = peak.RiseMb();
    }
    state.counters["cells"] = static_cast<double>(nCells);
    state.counters["candidates"] = static_cast<double>(nCandidates);
    state.counters["peak_MB"] = dPeak;
}
BENCHMARK(BM_RelaxationPeer)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FeatureCC(benchmark::State& state)
{
    RunCommand(state, &CStereoPair::MatchFeatureCC, "qv_bench_featurecc_work");
}
BENCHMARK(BM_FeatureCC)->Unit(benchmark::kMillisecond)->Iterations(1);

// The features and rectangles of Area (Feature CC) (its own formulas),
// each searched by matchTemplate; the searches above 0.75 counted.
void BM_FeatureCCPeer(benchmark::State& state)
{
    CFeatureBed& bed = FeatureBed();
    cv::setNumThreads(1);
    const int hw = kWin / 2, R = kRange, D = 1;
    const int xmax = kSide - kWin + hw;
    cv::Mat res;
    std::size_t nAccepted = 0, nSearches = 0;
    double dPeak = 0.0;
    for (auto _ : state) {
        qvbench::PeakMemory peak;
        nAccepted = nSearches = 0;
        const int rEnd = std::min(static_cast<int>(kSide * 0.99), kSide - D);
        for (int r = std::max(kSide / 100, D); r < rEnd; r += 10) {
            if (r - hw < 0 || r + hw >= kSide)
                continue;
            for (int k = hw; k + hw < kSide; ++k) {
                if (bed.zx.at<std::uint8_t>(r, k) == 0)
                    continue;
                const int c = k + bed.nOffset;
                if (c - R > kSide || c + R < 0)
                    continue;
                const int lo = std::max(c - R, hw), hi = std::min(c + R, xmax);
                if (lo > hi)
                    continue;
                const cv::Mat tmpl = bed.ml(cv::Rect(k - hw, r - hw, kWin, kWin));
                nAccepted += PeerSearch(tmpl, bed.mr, lo, r - D, hi, r + D, res, nullptr) > kThresh;
                ++nSearches;
            }
        }
        dPeak = peak.RiseMb();
    }
    state.counters["searches"] = static_cast<double>(nSearches);
    state.counters["accepted"] = static_cast<double>(nAccepted);
    state.counters["peak_MB"] = dPeak;
}
BENCHMARK(BM_FeatureCCPeer)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

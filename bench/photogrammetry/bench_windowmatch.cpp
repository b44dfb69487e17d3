// Window correlation searches at working sizes, beside OpenCV's
// matchTemplate (TM_CCOEFF_NORMED, one thread) on the same rectangles:
// - 100,000 rectangle searches of 111 x 3 positions with 19 x 19 windows
//   over a 2,000 x 2,000 textured pair;
// - grid area matching of the test bed's normal pair at 10,000 x 10,000
//   pixels on a 4 m grid (about 79,000 cells; the time includes reading the
//   two 100 MB rasters), and matchTemplate over the rectangles that matching
//   searches (rasters already in memory).

#include "photogrammetry/StereoPair.h"

#include "BenchNormalPair.h"
#include "BenchScratch.h"
#include "TestBed.h"
#include "platform/CLocale.h"
#include "platform/ScriptedInteraction.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <unistd.h>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kSide = 2000;
constexpr int kSearches = 100000;
constexpr int kWin = 19;
constexpr int kRange = 55;

// A smooth random texture (3 x 3 box over uniform noise) and its copy
// shifted by 40 columns.
struct CSearchBed {
    std::vector<std::uint8_t> left, right;
    std::unique_ptr<CAerialPhoto> pl, pr;
    std::vector<std::pair<int, int>> points;
    CSearchBed()
    {
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> u(0, 255);
        std::vector<int> raw(std::size_t(kSide + 2) * (kSide + 2));
        for (int& v : raw)
            v = u(rng);
        left.resize(std::size_t(kSide) * kSide);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                int s = 0;
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j)
                        s += raw[std::size_t(y + i) * (kSide + 2) + std::size_t(x + j)];
                left[std::size_t(y) * kSide + std::size_t(x)] = static_cast<std::uint8_t>(s / 9);
            }
        right.resize(left.size());
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                right[std::size_t(y) * kSide + std::size_t(x)] = left[std::size_t(y) * kSide + std::size_t(std::min(x + 40, kSide - 1))];
        pl = Photo(left);
        pr = Photo(right);
        std::uniform_int_distribution<int> ux(110, kSide - 110), uy(20, kSide - 20);
        for (int i = 0; i < kSearches; ++i)
            points.emplace_back(ux(rng), uy(rng));
    }
    static std::unique_ptr<CAerialPhoto> Photo(const std::vector<std::uint8_t>& px)
    {
        auto p = std::make_unique<CAerialPhoto>();
        LanHeader h;
        h.SetLanMagic();
        h.NBANDS = 1;
        h.ICOLS = h.IROWS = kSide;
        p->m_image.CreateFromHeader(&h, true);
        std::memcpy(p->m_image.GetBands()[0], px.data(), px.size());
        return p;
    }
};

const CSearchBed& SearchBed()
{
    static const CSearchBed bed;
    return bed;
}

void BM_SearchRectCC(benchmark::State& state)
{
    const CSearchBed& bed = SearchBed();
    CStereoPair pair;
    pair.SetPhotos(bed.pl.get(), bed.pr.get());
    double sum = 0.0;
    for (auto _ : state) {
        for (const auto& [x, y] : bed.points) {
            CPoint2D start(x - 40, y);
            const int rect[4] = {x - 40 - kRange, y - 1, x - 40 + kRange, y + 1};
            sum += pair.SearchRectCC(x, y, &start, kWin, kWin, rect, false);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["searches/s"] = benchmark::Counter(double(kSearches), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SearchRectCC)->Unit(benchmark::kMillisecond);

void BM_MatchTemplatePeer(benchmark::State& state)
{
    const CSearchBed& bed = SearchBed();
    cv::setNumThreads(1);
    const cv::Mat ml(kSide, kSide, CV_8U, const_cast<std::uint8_t*>(bed.left.data()));
    const cv::Mat mr(kSide, kSide, CV_8U, const_cast<std::uint8_t*>(bed.right.data()));
    cv::Mat res;
    double sum = 0.0;
    for (auto _ : state) {
        for (const auto& [x, y] : bed.points) {
            const cv::Mat tmpl = ml(cv::Rect(x - kWin / 2, y - kWin / 2, kWin, kWin));
            const cv::Mat area = mr(cv::Rect(x - 40 - kRange - kWin / 2, y - 1 - kWin / 2, 2 * kRange + kWin, 2 + kWin));
            cv::matchTemplate(area, tmpl, res, cv::TM_CCOEFF_NORMED);
            double best = 0.0;
            cv::minMaxLoc(res, nullptr, &best);
            sum += best;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["searches/s"] = benchmark::Counter(double(kSearches), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MatchTemplatePeer)->Unit(benchmark::kMillisecond);

// ---- grid area matching of a 10,000 x 10,000 normal pair ---------------------------------------

constexpr int kAreaSide = 10000;
constexpr double kAreaPixel = 0.023;   // mm in the frame: about 11 cm on the ground
constexpr double kAreaSpacing = 4.0;   // m: a grid step of about 35 pixels

// The test bed's normal pair rendered at 10,000 x 10,000 pixels, written as
// LAN and orientation files into a scratch folder, and its rasters kept for
// the peer.
struct CAreaBed : qvbench::CBenchNormalPair {
    cv::Mat ml, mr;
    CAreaBed() : CBenchNormalPair("qv_bench_area", kAreaSide, kAreaPixel)
    {
        ml = cv::Mat(nRows, nCols, CV_8U, pxLeft.data());
        mr = cv::Mat(nRows, nCols, CV_8U, pxRight.data());
    }
};

CAreaBed& AreaBed()
{
    static CAreaBed bed;
    return bed;
}

void BM_MatchAreaCC(benchmark::State& state)
{
    CAreaBed& bed = AreaBed();
    qvbench::CScratchFolder work("qv_bench_area_work");
    std::size_t nPairs = 0;
    for (auto _ : state) {
        CStereoPair pair;
        qv::CScriptedUiGuard g;
        g->ExpectDialog("Inputs for matching", {{"Left Image:", bed.left},
                                                {"Right Image:", bed.right},
                                                {"Target Window Width:", "19"},
                                                {"Target Window Height:", "19"},
                                                {"Ground Spacing:", qv::FormatC("%g", kAreaSpacing)}});
        g->ExpectValue("Please input a value.", std::to_string(bed.nOffset));
        std::vector<CMatchPair> pairs;
        if (pair.MatchAreaCC(&pairs, nullptr, false) != 1)
            state.SkipWithError("matching failed");
        nPairs = pairs.size();
    }
    state.counters["pairs"] = static_cast<double>(nPairs);
}
BENCHMARK(BM_MatchAreaCC)->Unit(benchmark::kMillisecond)->Iterations(1);

// The rectangles of the grid (the matcher's own formulas), each searched by
// matchTemplate with its best taken.
void BM_MatchAreaPeer(benchmark::State& state)
{
    CAreaBed& bed = AreaBed();
    cv::setNumThreads(1);
    const int W = 19, hw = W / 2, R = 55, D = 1;
    const double step = kAreaSpacing / bed.dGsd;
    const int nCols = static_cast<int>((kAreaSide - W) / step + 1.0);
    const int nRows = static_cast<int>((kAreaSide - W - 2 * D) / step + 1.0);
    const int xmax = kAreaSide - W + hw;
    cv::Mat res;
    std::size_t nAccepted = 0;
    for (auto _ : state) {
        nAccepted = 0;
        for (int r = 0; r < nRows; ++r) {
            const int ly = static_cast<int>(r * step + hw + D);
            for (int c = 0; c < nCols; ++c) {
                const int lx = static_cast<int>(hw + c * step);
                const int x0 = lx + bed.nOffset;
                int lo = x0 - R, hi = x0 + R;
                if (lo > kAreaSide || hi < 0)
                    continue;
                lo = std::max(lo, hw);
                hi = std::min(hi, xmax);
                if (lo > hi)
                    continue;
                const cv::Mat tmpl = bed.ml(cv::Rect(lx - hw, ly - hw, W, W));
                const cv::Mat area = bed.mr(cv::Rect(lo - hw, ly - D - hw, hi - lo + W, 2 * D + W));
                cv::matchTemplate(area, tmpl, res, cv::TM_CCOEFF_NORMED);
                double best = 0.0;
                cv::minMaxLoc(res, nullptr, &best);
                nAccepted += best > 0.75;
            }
        }
    }
    state.counters["pairs"] = static_cast<double>(nAccepted);
}
BENCHMARK(BM_MatchAreaPeer)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

// The template search and least-squares matching beside OpenCV.
//   Search: a 61 x 61 template over the 200 x 200 positions of a 260 x 260
//   textured raster (SearchMaxCorrelation) beside matchTemplate with
//   TM_CCOEFF_NORMED on the same raster, whose result is those 200 x 200
//   scores, followed by minMaxLoc.
//   Refinement: 10,000 least-squares matches of 21 x 21 templates, each cut
//   from the raster at a known sub-pixel shift, scale and rotation and
//   started a pixel or so away (LeastSquaresMatch and LeastSquaresMatchLog),
//   beside findTransformECC (affine, at most 20 iterations) on the same
//   tasks, its input cut to 45 x 45 pixels around each start.
// OpenCV runs single-threaded, as ours does.

#include "photogrammetry/CrossTemplate.h"
#include "photogrammetry/LeastSquaresMatch.h"
#include "photogrammetry/WindowScores.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kSide = 260;      // search raster
constexpr int kTemplate = 61;   // search template
constexpr int kRefinements = 10000;
constexpr int kPatch = 21;      // refinement template
constexpr int kLsmSide = 512;   // refinement raster

double Texture(double x, double y)
{
    constexpr double k2Pi = 6.283185307179586;
    return 128.0 + 40.0 * std::sin(k2Pi * x / 17.0 + 0.3) * std::cos(k2Pi * y / 23.0)
           + 30.0 * std::sin(k2Pi * (x + y) / 29.0 + 1.0) + 20.0 * std::cos(k2Pi * (x - 0.5 * y) / 13.0);
}

CErdasImage MakeRaster(int nCols, int nRows, const std::vector<std::uint8_t>& px)
{
    LanHeader h;
    h.SetLanMagic();
    h.NBANDS = 1;
    h.ICOLS = nCols;
    h.IROWS = nRows;
    CErdasImage img;
    img.CreateFromHeader(&h, false);
    std::copy(px.begin(), px.end(), img.m_ppBands[0]);
    return img;
}

struct SearchFixture {
    std::vector<std::uint8_t> search, templ;
    CErdasImage searchImg, templImg;
    SearchFixture()
    {
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> noise(-20.0, 20.0);
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c)
                search.push_back(std::uint8_t(std::clamp(Texture(c, r) + noise(rng), 0.0, 255.0)));
        for (int r = 0; r < kTemplate; ++r)
            for (int c = 0; c < kTemplate; ++c)
                templ.push_back(search[std::size_t(r + 97) * kSide + std::size_t(c + 113)]);
        searchImg = MakeRaster(kSide, kSide, search);
        templImg = MakeRaster(kTemplate, kTemplate, templ);
        templImg.ComputeSums();
    }
};

SearchFixture& Search()
{
    static SearchFixture f;
    return f;
}

void BM_SearchMaxCorrelation(benchmark::State& state)
{
    SearchFixture& f = Search();
    const int h = kTemplate / 2;
    for (auto _ : state) {
        CPoint2D best;
        benchmark::DoNotOptimize(
            SearchMaxCorrelation(&f.searchImg, &f.templImg, h, h, h + 199, h + 199, &best));
    }
    state.SetItemsProcessed(state.iterations() * 200 * 200);
}
BENCHMARK(BM_SearchMaxCorrelation)->Unit(benchmark::kMillisecond);

// The window scorer under the search on each instruction set the processor
// runs (0 SSE2, 1 AVX2, 2 AVX-512 BW, 3 AVX-512 VNNI), for the processors
// without the fastest one.
void BM_SearchInstructionSet(benchmark::State& state)
{
    SearchFixture& f = Search();
    qv::CWindowScorer::LimitInstructionSet(3);
    if (state.range(0) > qv::CWindowScorer::InstructionSet()) {
        state.SkipWithError("instruction set not supported here");
        return;
    }
    qv::CWindowScorer::LimitInstructionSet(int(state.range(0)));
    const int h = kTemplate / 2;
    for (auto _ : state) {
        CPoint2D best;
        benchmark::DoNotOptimize(
            SearchMaxCorrelation(&f.searchImg, &f.templImg, h, h, h + 199, h + 199, &best));
    }
    qv::CWindowScorer::LimitInstructionSet(3);
    state.SetItemsProcessed(state.iterations() * 200 * 200);
}
BENCHMARK(BM_SearchInstructionSet)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_OpenCvMatchTemplate(benchmark::State& state)
{
    SearchFixture& f = Search();
    cv::setNumThreads(1);
    const cv::Mat img(kSide, kSide, CV_8U, f.search.data()), tm(kTemplate, kTemplate, CV_8U, f.templ.data());
    cv::Mat result;
    for (auto _ : state) {
        cv::matchTemplate(img, tm, result, cv::TM_CCOEFF_NORMED);
        double maxVal = 0.0;
        cv::Point maxLoc;
        cv::minMaxLoc(result, nullptr, &maxVal, nullptr, &maxLoc);
        benchmark::DoNotOptimize(maxVal);
    }
    state.SetItemsProcessed(state.iterations() * 200 * 200);
}
BENCHMARK(BM_OpenCvMatchTemplate)->Unit(benchmark::kMillisecond);

// ---- refinements -------------------------------------------------------------------

struct Task {
    std::vector<std::uint8_t> patch;
    double x0, y0;   // where the match starts
};

struct LsmFixture {
    std::vector<std::uint8_t> raster;
    CErdasImage rasterImg;
    std::vector<Task> tasks;
    std::vector<CErdasImage> patches;
    LsmFixture()
    {
        for (int r = 0; r < kLsmSide; ++r)
            for (int c = 0; c < kLsmSide; ++c)
                raster.push_back(std::uint8_t(std::lround(Texture(c, r))));
        rasterImg = MakeRaster(kLsmSide, kLsmSide, raster);
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> pos(40.0, kLsmSide - 40.0), shift(-1.2, 1.2), turn(-0.05, 0.05),
            scale(0.96, 1.04);
        const double centre = (kPatch - 1) / 2.0;
        for (int k = 0; k < kRefinements; ++k) {
            Task t;
            const double x = pos(rng), y = pos(rng), a = turn(rng), s = scale(rng);
            const double c = s * std::cos(a), sn = s * std::sin(a);
            for (int r = 0; r < kPatch; ++r)
                for (int col = 0; col < kPatch; ++col) {
                    const double dx = col - centre, dy = r - centre;
                    t.patch.push_back(std::uint8_t(std::lround(Texture(x + c * dx - sn * dy, y + sn * dx + c * dy))));
                }
            t.x0 = x + shift(rng);
            t.y0 = y + shift(rng);
            patches.push_back(MakeRaster(kPatch, kPatch, t.patch));
            patches.back().ComputeSums();
            tasks.push_back(std::move(t));
        }
    }
};

LsmFixture& Lsm()
{
    static LsmFixture f;
    return f;
}

template <bool kComposed> void BM_LeastSquaresMatch(benchmark::State& state)
{
    LsmFixture& f = Lsm();
    for (auto _ : state) {
        double sum = 0.0;
        for (int k = 0; k < kRefinements; ++k) {
            CPoint2D pos(f.tasks[std::size_t(k)].x0, f.tasks[std::size_t(k)].y0);
            double p[8] = {0, 1, 0, 1, 0, 0, 0, 1};
            sum += kComposed ? LeastSquaresMatchLog(&f.rasterImg, &f.patches[std::size_t(k)], &pos, p, nullptr)
                             : LeastSquaresMatch(&f.rasterImg, &f.patches[std::size_t(k)], &pos, p);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRefinements);
}
BENCHMARK(BM_LeastSquaresMatch<false>)->Name("BM_LeastSquaresMatch")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeastSquaresMatch<true>)->Name("BM_LeastSquaresMatchLog")->Unit(benchmark::kMillisecond);

void BM_OpenCvFindTransformECC(benchmark::State& state)
{
    LsmFixture& f = Lsm();
    cv::setNumThreads(1);
    const cv::Mat input(kLsmSide, kLsmSide, CV_8U, f.raster.data());
    const float centre = (kPatch - 1) / 2.0f;
    for (auto _ : state) {
        double sum = 0.0;
        for (int k = 0; k < kRefinements; ++k) {
            Task& t = f.tasks[std::size_t(k)];
            const cv::Mat tm(kPatch, kPatch, CV_8U, t.patch.data());
            // The input cut to 45 x 45 pixels around the start, as the matcher
            // reads no more (ECC prepares gradients of its whole input).
            const int cx = int(std::lround(t.x0)) - 22, cy = int(std::lround(t.y0)) - 22;
            const cv::Mat roi = input(cv::Rect(cx, cy, 45, 45));
            cv::Mat warp = (cv::Mat_<float>(2, 3) << 1, 0, float(t.x0 - cx) - centre, 0, 1, float(t.y0 - cy) - centre);
            try {
                sum += cv::findTransformECC(tm, roi, warp, cv::MOTION_AFFINE,
                                            cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 20, 0.01),
                                            cv::noArray(), 1);
            } catch (const cv::Exception&) {
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRefinements);
}
BENCHMARK(BM_OpenCvFindTransformECC)->Unit(benchmark::kMillisecond);

} // namespace

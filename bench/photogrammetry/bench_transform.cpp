// Transformation estimation at working sizes:
// - the exhaustive invariant fit with 30, 50 and 80 points per set, once on
//   sets where every point of the first has its image in the second (the
//   search ends at the first true candidate, passing 90 % agreement) and
//   once where only 80 % have one (no candidate passes, every one is tried);
// - RANSAC on 10,000 match pairs of a known affine (half of them outliers,
//   0.5 px noise, 5 px tolerance) beside OpenCV's estimateAffine2D with the
//   same threshold and confidence.
// The estimators write their fixed-name files into a scratch working folder.

#include "photogrammetry/TransformEstimation.h"
#include "tin/TINPoints.h"

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

namespace {

// Runs every benchmark in a scratch working folder.
struct WorkFolder {
    WorkFolder()
    {
        const auto dir = std::filesystem::temp_directory_path() / "qv_bench_transform";
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }
};
const WorkFolder g_workFolder;

struct InvariantSets {
    std::unique_ptr<CTinPoints> A = std::make_unique<CTinPoints>();
    std::unique_ptr<CTinPoints> B = std::make_unique<CTinPoints>();
};

void Add(CTinPoints* set, double x, double y)
{
    const TinPoint p{set->GetCount(), x, y, 0.0, 1.0};
    set->AddPoint(&p);
}

// n points over a 1000 x 1000 feature image; B holds the images of the
// first `withImage` of them under a rotation of 0.4 rad with scale 0.9 (in
// shuffled order) and n / 5 points of its own.
InvariantSets MakeInvariantSets(int n, int withImage, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1000.0);
    const double a = 0.9 * std::cos(0.4), b = 0.9 * std::sin(0.4);
    InvariantSets s;
    std::vector<std::pair<double, double>> images;
    for (int i = 0; i < n; ++i) {
        const double x = u(rng), y = u(rng);
        Add(s.A.get(), x, y);
        if (i < withImage)
            images.emplace_back(a * x - b * y + 300.0, b * x + a * y - 50.0);
    }
    for (int i = 0; i < n / 5; ++i)
        images.emplace_back(u(rng), u(rng));
    std::shuffle(images.begin(), images.end(), rng);
    for (const auto& [x, y] : images)
        Add(s.B.get(), x, y);
    for (CTinPoints* set : {s.A.get(), s.B.get()}) {
        set->UpdateExtent();
        set->BuildGridIndex(5);
    }
    return s;
}

void BM_InvariantFit(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const bool bStops = state.range(1) != 0;
    const InvariantSets s = MakeInvariantSets(n, bStops ? n : n * 4 / 5, 17u);
    int found = 0;
    for (auto _ : state) {
        std::vector<CMatchPair> out;
        double sim[4];
        found = InvariantFit(s.A.get(), s.B.get(), 0.3, 10.0, &out, sim);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["pairs"] = found;
    state.counters["candidates"] = double(n) * (n - 1) * double(s.B->GetCount()) * (s.B->GetCount() - 1);
}
BENCHMARK(BM_InvariantFit)
    ->ArgNames({"points", "stops"})
    ->Args({30, 1})
    ->Args({50, 1})
    ->Args({80, 1})
    ->Args({30, 0})
    ->Args({50, 0})
    ->Args({80, 0})
    ->Unit(benchmark::kMillisecond);

constexpr int kPairs = 10000;
const double kTruth[6] = {1.03 * std::cos(0.1), -0.98 * std::sin(0.1) + 0.02, 40.0,
                          1.03 * std::sin(0.1), 0.98 * std::cos(0.1), -25.0};

const std::vector<CMatchPair>& RansacPairs()
{
    static const std::vector<CMatchPair> pairs = [] {
        std::mt19937 rng(10000);
        std::uniform_real_distribution<double> ux(0.0, 4000.0), uy(0.0, 3000.0);
        std::normal_distribution<double> noise(0.0, 0.5);
        std::bernoulli_distribution inlier(0.5);
        std::vector<CMatchPair> v;
        for (int i = 0; i < kPairs; ++i) {
            const double x = ux(rng), y = uy(rng);
            CPoint2D r(ux(rng), uy(rng));
            if (inlier(rng))
                r = CPoint2D(kTruth[0] * x + kTruth[1] * y + kTruth[2] + noise(rng),
                             kTruth[3] * x + kTruth[4] * y + kTruth[5] + noise(rng));
            v.emplace_back(i, CPoint2D(x, y), r, 1.0);
        }
        return v;
    }();
    return pairs;
}

// RANSAC as the command runs it (arg 1: the inliers written to
// "RANSAC_Pt.txt", some 5,000 lines) and the estimation alone (arg 0), which
// is what OpenCV's function does.
void BM_Ransac(benchmark::State& state)
{
    const std::vector<CMatchPair>& pairs = RansacPairs();
    const char* file = state.range(0) ? kRansacPointsFile : nullptr;
    std::size_t found = 0;
    for (auto _ : state) {
        CDoubleMatrix model(2, 3);
        model.m_nModelType = 1;
        model.m_nSampleSize = 4;
        std::vector<int> inliers;
        RansacEstimate(&pairs, &model, 0.2, 0.01, 5.0, &inliers, file);
        found = inliers.size();
        benchmark::DoNotOptimize(model.m_ppData[0]);
    }
    state.counters["inliers"] = double(found);
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_Ransac)->ArgName("file")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OpenCvEstimateAffine2D(benchmark::State& state)
{
    const std::vector<CMatchPair>& pairs = RansacPairs();
    std::vector<cv::Point2f> from, to;
    for (const CMatchPair& p : pairs) {
        from.emplace_back(float(p.m_ptLeft.x), float(p.m_ptLeft.y));
        to.emplace_back(float(p.m_ptRight.x), float(p.m_ptRight.y));
    }
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    int found = 0;
    for (auto _ : state) {
        cv::Mat inliers;
        const cv::Mat M = cv::estimateAffine2D(from, to, inliers, cv::RANSAC, 5.0, 2000, 0.99, 10);
        found = cv::countNonZero(inliers);
        benchmark::DoNotOptimize(M.data);
    }
    cv::setNumThreads(threads);
    state.counters["inliers"] = found;
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_OpenCvEstimateAffine2D)->Unit(benchmark::kMillisecond);

} // namespace

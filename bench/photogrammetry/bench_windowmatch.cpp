// Window correlation searches at working sizes, beside OpenCV's
// matchTemplate (TM_CCOEFF_NORMED, one thread) on the same rectangles:
// - 100,000 rectangle searches of 111 x 3 positions with 19 x 19 windows
//   over a 2,000 x 2,000 textured pair;
// - grid area matching of the test bed's normal pair at 10,000 x 10,000
//   pixels, and matchTemplate over the rectangles that matching searches.

#include "photogrammetry/StereoPair.h"

#include "BenchScratch.h"
#include "TestBed.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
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

} // namespace

// Dense matching by dynamic programming on a 2,000 x 2,000 normal pair of
// the test bed, beside OpenCV's StereoSGBM on the same pair, both on one
// thread. Ours runs the command's work (band 32 around the column offset:
// 65 disparities, the right row one above the left one, so the right image
// is moved up by a row for it); SGBM searches 64 disparities from the
// offset less 32. Each reports its bad-pixel rate against the per-pixel
// truth: the share of evaluated pixels whose disparity is missing or off
// by more than one pixel. Evaluated: the rows ours matches, pixels whose
// conjugate is seen, columns from the offset + 32 (where SGBM starts) to
// 32 before the right edge.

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

struct Fixture {
    std::vector<std::uint8_t> left, right;
    std::vector<float> truth;   // left column minus conjugate column; NaN where not seen
    int nOffset = 0;            // the command's column offset: minus the typical disparity

    Fixture()
    {
        const qvtest::CTestBed bed;
        qvtest::CNormalPairOptions o;
        o.m_nCols = kSize;
        o.m_nRows = kSize;
        o.m_dPixel = 230.0 / kSize;
        qvtest::CTestNormalPair pair = bed.MakeNormalPair(o);
        pair.ComputeTruth(bed.Scene());
        left = qvtest::RenderPhoto(bed.Scene(), pair.m_left);
        right = qvtest::RenderPhoto(bed.Scene(), pair.m_right);
        truth.assign(left.size(), NAN);
        std::vector<float> seen;
        for (std::size_t k = 0; k < truth.size(); ++k)
            if (pair.m_vMask[k] == qvtest::NORMAL_SEEN) {
                truth[k] = static_cast<float>(static_cast<double>(k % kSize) - pair.m_vConjCol[k]);
                seen.push_back(truth[k]);
            }
        std::nth_element(seen.begin(), seen.begin() + seen.size() / 2, seen.end());
        nOffset = -static_cast<int>(std::lround(seen[seen.size() / 2]));
    }

    // The share of evaluated pixels whose disparity (NaN: none) is off by
    // more than one pixel, and the share without one.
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
        state.counters["bad05_pct"] = 100.0 * static_cast<double>(half) / static_cast<double>(n - none);
        state.counters["mae"] = sum / static_cast<double>(n - none);
        state.counters["bad_pct"] = 100.0 * static_cast<double>(bad) / static_cast<double>(n);
        state.counters["none_pct"] = 100.0 * static_cast<double>(none) / static_cast<double>(n);
        state.counters["evaluated"] = static_cast<double>(n);
    }
};

Fixture& Shared()
{
    static Fixture f;
    return f;
}

void MakeImage(CErdasImage* img, const std::vector<std::uint8_t>& data, int nRowShift)
{
    LanHeader h;
    h.SetLanMagic();
    h.IPACK = LAN_U8;
    h.NBANDS = 1;
    h.ICOLS = kSize;
    h.IROWS = kSize;
    img->CreateFromHeader(&h, true);
    // Row r of the image is row r + shift of the data (the last rows repeat).
    for (int r = 0; r < kSize; ++r) {
        const int src = std::clamp(r + nRowShift, 0, kSize - 1);
        std::memcpy(img->GetBands()[0] + static_cast<std::size_t>(r) * kSize,
                    data.data() + static_cast<std::size_t>(src) * kSize, kSize);
    }
}

void BM_DynamicProgramming(benchmark::State& state)
{
    const Fixture& f = Shared();
    CErdasImage L, R, disp;
    MakeImage(&L, f.left, 0);
    MakeImage(&R, f.right, 1);   // right row r - 1 holds the conjugate of left row r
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
BENCHMARK(BM_DynamicProgramming)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_PeerOpenCvStereoSGBM(benchmark::State& state)
{
    const Fixture& f = Shared();
    cv::setNumThreads(1);
    const cv::Mat L(kSize, kSize, CV_8U, const_cast<std::uint8_t*>(f.left.data()));
    const cv::Mat R(kSize, kSize, CV_8U, const_cast<std::uint8_t*>(f.right.data()));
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
BENCHMARK(BM_PeerOpenCvStereoSGBM)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace

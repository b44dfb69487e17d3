// Descriptor-distance matching (the matcher of "Struct Point Extract +
// Match") of 20,000 features per image beside OpenCV's brute-force matcher
// (NORM_L2, knnMatch with k = 2 under a mask of the same box, one thread):
// Harris corners of the test bed's normal pair at 4,000 x 4,000 pixels of
// 0.1 mm, 20,000 of them per image taken evenly through the list, each
// described by a 19 x 19 ring descriptor (360 values). Box: the column
// disparity up to the pair's base in pixels plus 60, one row; ratio 0.9.
// The peer's mask (400 M bytes) is built once, outside the timing; its
// descriptors are single precision.

#include "photogrammetry/StereoPair.h"

#include "BenchNormalPair.h"
#include "BenchScratch.h"
#include "imaging/ImgProcess.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kSide = 4000;
constexpr int kFeatures = 20000;
constexpr int kWin = 19;
constexpr double kRatio = 0.9;

struct CFeatureSets {
    qvbench::CBenchNormalPair pair{"qv_bench_struct", kSide, 0.1};
    std::vector<FeaturePoint> left, right;
    int nRange = 0;
    cv::Mat q, d, mask;

    CFeatureSets()
    {
        qvbench::CScratchFolder work("qv_bench_struct_work");
        nRange = std::abs(pair.nOffset) + 60;
        Describe(pair.left, &left);
        Describe(pair.right, &right);
        q = ToMat(left);
        d = ToMat(right);
        mask = cv::Mat::zeros(static_cast<int>(left.size()), static_cast<int>(right.size()), CV_8U);
        for (std::size_t i = 0; i < left.size(); ++i)
            for (std::size_t j = 0; j < right.size(); ++j)
                if (std::fabs(right[j].m_dX - left[i].m_dX) <= nRange && std::fabs(right[j].m_dY - left[i].m_dY) <= 1.0)
                    mask.at<std::uint8_t>(static_cast<int>(i), static_cast<int>(j)) = 1;
    }

    // Corners of the raster (the threshold lowered until there are enough),
    // kFeatures of them taken evenly, with their descriptors.
    static void Describe(const std::string& path, std::vector<FeaturePoint>* pOut)
    {
        CErdasImage img;
        if (img.Open(path) < 0)
            std::abort();
        CImgProcess ip;
        HarrisParams hp;
        std::vector<CPoint2D> corners;
        for (hp.threshold = 20000.0; hp.threshold > 10.0; hp.threshold /= 2.0) {
            corners.clear();
            ip.HarrisCorners(&img, &corners, &hp);
            std::vector<FeaturePoint> all;
            CImgProcess::ComputeRingDescriptors(&img, &corners, kWin, &all, true);
            if (all.size() < std::size_t(kFeatures))
                continue;
            const double step = double(all.size()) / kFeatures;
            for (int k = 0; k < kFeatures; ++k) {
                pOut->push_back(all[static_cast<std::size_t>(k * step)]);
                pOut->back().m_nId = k;
            }
            return;
        }
        std::abort();
    }

    static cv::Mat ToMat(const std::vector<FeaturePoint>& f)
    {
        const int n = static_cast<int>(f.front().m_descriptor.size());
        cv::Mat m(static_cast<int>(f.size()), n, CV_32F);
        for (std::size_t i = 0; i < f.size(); ++i)
            for (int k = 0; k < n; ++k)
                m.at<float>(static_cast<int>(i), k) = static_cast<float>(f[i].m_descriptor[std::size_t(k)]);
        return m;
    }
};

CFeatureSets& Sets()
{
    static CFeatureSets s;
    return s;
}

void BM_DistanceMatcher(benchmark::State& state)
{
    CFeatureSets& s = Sets();
    std::size_t nPairs = 0;
    for (auto _ : state) {
        CStereoPair sp;
        sp.m_nSearchRange = s.nRange;
        sp.m_nMaxYDisparity = 1;
        if (sp.MatchDescriptorsByDistance(&s.left, &s.right, kRatio) != 1)
            state.SkipWithError("matching failed");
        nPairs = sp.m_vecPairs.size();
    }
    state.counters["pairs"] = static_cast<double>(nPairs);
}
BENCHMARK(BM_DistanceMatcher)->Unit(benchmark::kMillisecond);

void BM_DistanceMatcherPeer(benchmark::State& state)
{
    CFeatureSets& s = Sets();
    cv::setNumThreads(1);
    std::size_t nPairs = 0;
    for (auto _ : state) {
        cv::BFMatcher bf(cv::NORM_L2);
        std::vector<std::vector<cv::DMatch>> knn;
        bf.knnMatch(s.q, s.d, knn, 2, s.mask);
        nPairs = 0;
        for (const auto& m : knn)
            nPairs += m.size() == 2 && m[0].distance < kRatio * m[1].distance;
    }
    state.counters["pairs"] = static_cast<double>(nPairs);
}
BENCHMARK(BM_DistanceMatcherPeer)->Unit(benchmark::kMillisecond);

} // namespace

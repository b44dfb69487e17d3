// ISODATA classification of a 10,000 x 10,000 byte raster (histogram, passes,
// label image) beside OpenCV doing the same pixel work: calcHist of the
// raster, then LUT through a 256-entry table into a new image. Both sides
// make their output image afresh on every run; OpenCV runs on one thread.

#include "classification/Classification.h"

#include "BenchScratch.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <memory>

namespace {

constexpr int kSize = 10000;

// Fields of four grey levels with texture and noise, made once.
CErdasImage& Raster()
{
    static std::unique_ptr<CErdasImage> s_pImg = [] {
        cv::setNumThreads(1);
        auto p = std::make_unique<CErdasImage>();
        LanHeader h = *p->GetHeader();
        h.ICOLS = kSize;
        h.IROWS = kSize;
        p->CreateFromHeader(&h, false);
        unsigned char* b = p->GetBands()[0];
        const double levels[4] = {40.0, 95.0, 150.0, 210.0};
        for (int r = 0; r < kSize; ++r)
            for (int c = 0; c < kSize; ++c) {
                const std::uint32_t hsh = (std::uint32_t(r) * 73856093u) ^ (std::uint32_t(c) * 19349663u);
                const int field = ((r / 313) * 7 + (c / 271) * 3) % 4;
                double v = levels[field] + 8.0 * std::sin(c * 0.05) * std::cos(r * 0.031) + double(hsh % 25) - 12.0;
                b[std::size_t(r) * kSize + std::size_t(c)] = static_cast<unsigned char>(v);
            }
        return p;
    }();
    return *s_pImg;
}


// The argument limits the instruction sets of the label image: 2 all the
// processor has, 1 at most AVX2, 0 plain code.
void BM_Isodata(benchmark::State& state)
{
    CClassification::LimitInstructionSet(static_cast<int>(state.range(0)));
    CErdasImage& img = Raster();
    // The runs leave "isoDataLog.txt" in the working folder.
    qvbench::CScratchFolder wd("qv_bench_isodata");
    int classes = 0;
    for (auto _ : state) {
        CClassification cls(&img);
        if (cls.Run() != 1)
            state.SkipWithError("run failed");
        classes = cls.m_nClasses;
        benchmark::DoNotOptimize(cls.GetOutput()->GetBands()[0][12345]);
    }
    CClassification::LimitInstructionSet(2);
    state.counters["classes"] = classes;
    state.SetBytesProcessed(state.iterations() * std::int64_t(kSize) * kSize);
}

void BM_OpenCvCalcHistLut(benchmark::State& state)
{
    const cv::Mat src(kSize, kSize, CV_8U, Raster().GetBands()[0]);
    cv::Mat table(1, 256, CV_8U);
    for (int g = 0; g < 256; ++g)
        table.at<unsigned char>(g) = static_cast<unsigned char>(1 + g / 64);
    const int channels[] = {0};
    const int histSize[] = {256};
    const float range[] = {0.0f, 256.0f};
    const float* ranges[] = {range};
    for (auto _ : state) {
        cv::Mat hist;
        cv::calcHist(&src, 1, channels, cv::Mat(), hist, 1, histSize, ranges);
        cv::Mat dst;
        cv::LUT(src, table, dst);
        benchmark::DoNotOptimize(dst.data[12345]);
        benchmark::DoNotOptimize(hist.data);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kSize) * kSize);
}

BENCHMARK(BM_Isodata)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCvCalcHistLut)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

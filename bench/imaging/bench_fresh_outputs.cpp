// Commands that make a fresh output raster, on a 4000 x 4000 byte raster:
// Gaussian smoothing (sigma 2), both central-difference gradients with their
// magnitude, and the difference of two rasters, each beside OpenCV on one
// thread. The outputs are made afresh in every run, on both sides, so the
// first touch of their memory is part of the work.
//
// OpenCV runs twice: with its own allocator, and with the allocator its
// Python binding uses, where output arrays come from numpy (malloc, then
// madvise(MADV_HUGEPAGE) over blocks from 4 MiB up, as numpy does). The
// second is what a numpy user of OpenCV sees. Our side runs twice too: with
// the program's large buffers on huge pages, and with every buffer from the
// heap (calloc), as band buffers were made before.
//
// Run pinned to one core, e.g.
//   taskset -c 3 bench_fresh_outputs --benchmark_repetitions=5
//     --benchmark_report_aggregates_only=true
#include "commands/ImageCommandOps.h"
#include "imaging/ImgProcess.h"
#include "platform/LargeBuffer.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <sys/mman.h>

namespace {

constexpr int kSize = 4000;
constexpr double kSigma = 2.0;

// numpy's allocation road: plain malloc, and for blocks of 4 MiB and more
// the advice to use huge pages from the first whole page on.
class CNumpyAllocator : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag,
                           cv::UMatUsageFlags) const override
    {
        std::size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (step) {
                if (data0 && step[i] != cv::Mat::AUTO_STEP)
                    total = step[i];
                else
                    step[i] = total;
            }
            total *= std::size_t(sizes[i]);
        }
        auto* data = static_cast<uchar*>(data0 ? data0 : std::malloc(total));
        if (!data0 && total >= (std::size_t(1) << 22)) {
            const std::size_t off = 4096 - std::uintptr_t(data) % 4096;
            ::madvise(data + off, total - off, MADV_HUGEPAGE);
        }
        auto* u = new cv::UMatData(this);
        u->data = u->origdata = data;
        u->size = total;
        if (data0)
            u->flags |= cv::UMatData::USER_ALLOCATED;
        return u;
    }
    bool allocate(cv::UMatData*, cv::AccessFlag, cv::UMatUsageFlags) const override { return false; }
    void deallocate(cv::UMatData* u) const override
    {
        if (!u)
            return;
        if (!(u->flags & cv::UMatData::USER_ALLOCATED))
            std::free(u->origdata);
        delete u;
    }
};

cv::MatAllocator* NumpyAllocator()
{
    static CNumpyAllocator s_alloc;
    return &s_alloc;
}

// A fresh output matrix: OpenCV's own allocator (false) or numpy's (true).
cv::Mat FreshMat(bool bNumpy)
{
    cv::Mat m;
    if (bNumpy)
        m.allocator = NumpyAllocator();
    return m;
}

// A textured byte raster (smooth waves, edges, a little hash noise), made once per seed.
std::unique_ptr<CErdasImage> MakeRaster(std::uint32_t seed)
{
    cv::setNumThreads(1);
    auto p = std::make_unique<CErdasImage>();
    LanHeader h = *p->GetHeader();
    h.SetLanMagic();
    h.NBANDS = 1;
    h.ICOLS = kSize;
    h.IROWS = kSize;
    h.XCELL = 1.0f;
    h.YCELL = 1.0f;
    p->CreateFromHeader(&h, false);
    unsigned char* b = p->GetBands()[0];
    for (int r = 0; r < kSize; ++r)
        for (int c = 0; c < kSize; ++c) {
            const std::uint32_t hsh = (std::uint32_t(r) * 73856093u) ^ (std::uint32_t(c) * 19349663u) ^ seed;
            double v = 110.0 + 50.0 * std::sin(c * 0.05) * std::cos(r * 0.031) + double(hsh % 31) - 15.0;
            if (((r / 97) + (c / 89)) % 2 == 0)
                v += 60.0;
            b[std::size_t(r) * kSize + std::size_t(c)] = static_cast<unsigned char>(v);
        }
    return p;
}

CErdasImage& RasterA()
{
    static std::unique_ptr<CErdasImage> s_p = MakeRaster(0);
    return *s_p;
}

CErdasImage& RasterB()
{
    static std::unique_ptr<CErdasImage> s_p = MakeRaster(0x9E3779B9u);
    return *s_p;
}

// The road of our output buffers for one benchmark: huge pages (the
// program's road) or the heap (the road before large buffers were mapped).
class CBufferRoad {
public:
    explicit CBufferRoad(bool bHeap)
        : m_ePrevious(qv::SetLargeBufferMode(bHeap ? qv::ELargeBufferMode::HeapOnly : qv::ELargeBufferMode::Auto))
    {
    }
    ~CBufferRoad() { qv::SetLargeBufferMode(m_ePrevious); }

private:
    qv::ELargeBufferMode m_ePrevious;
};

cv::Mat AsMat(CErdasImage& img)
{
    return cv::Mat(kSize, kSize, CV_8U, img.GetBands()[0]);
}

// ---- Gaussian smoothing -----------------------------------------------------------

void BM_Gaussian_Quorvane(benchmark::State& state, bool bHeap)
{
    CErdasImage& src = RasterA();
    const CBufferRoad road(bHeap);
    for (auto _ : state) {
        CImgProcess proc;
        CErdasImage* pOut = nullptr;
        if (proc.GaussianSmooth(&src, kSigma, &pOut) != 1)
            state.SkipWithError("smoothing failed");
        benchmark::DoNotOptimize(pOut->GetBands()[0]);
        delete pOut;
    }
}

void BM_Gaussian_OpenCV(benchmark::State& state, bool bNumpy)
{
    const cv::Mat src = AsMat(RasterA());
    FilterKernel k;
    CImgProcess::GaussianKernel(kSigma, &k);
    const cv::Mat kk = cv::Mat(k.n, 1, CV_64F, k.w).clone();
    for (auto _ : state) {
        cv::Mat dst = FreshMat(bNumpy);
        cv::sepFilter2D(src, dst, CV_32F, kk, kk, cv::Point(-1, -1), 0.0, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data);
    }
}

// ---- gradients ----------------------------------------------------------------------

// Both gradients and their magnitude (what Gradient Image computes, without
// its two gradient files).
void BM_Gradient_Quorvane(benchmark::State& state, bool bHeap)
{
    CErdasImage& src = RasterA();
    FilterKernel k;
    CImgProcess::CentralDiffKernel(&k);
    const CBufferRoad road(bHeap);
    for (auto _ : state) {
        CImgProcess proc;
        CErdasImage* pGx = nullptr;
        CErdasImage* pGy = nullptr;
        CErdasImage* pMag = nullptr;
        if (CImgProcess::Convolve1D(&src, &k, 1, LAN_F32, &pGx) != 1 || CImgProcess::Convolve1D(&src, &k, 2, LAN_F32, &pGy) != 1
            || proc.GradientMagnitude(pGx, pGy, &pMag) != 1)
            state.SkipWithError("gradient failed");
        benchmark::DoNotOptimize(pMag->GetBands()[0]);
        delete pGx;
        delete pGy;
        delete pMag;
    }
}

void BM_Gradient_OpenCV(benchmark::State& state, bool bNumpy)
{
    const cv::Mat src = AsMat(RasterA());
    for (auto _ : state) {
        cv::Mat gx = FreshMat(bNumpy), gy = FreshMat(bNumpy), mag = FreshMat(bNumpy);
        cv::Sobel(src, gx, CV_32F, 1, 0, 1, 0.5, 0.0, cv::BORDER_REPLICATE);
        cv::Sobel(src, gy, CV_32F, 0, 1, 1, 0.5, 0.0, cv::BORDER_REPLICATE);
        cv::magnitude(gx, gy, mag);
        benchmark::DoNotOptimize(mag.data);
    }
}

// ---- difference ---------------------------------------------------------------------

// Difference Image's pixel work: bytes subtracted modulo 256. OpenCV's
// subtract saturates instead, at the same cost.
void BM_Difference_Quorvane(benchmark::State& state, bool bHeap)
{
    const CErdasImage& a = RasterA();
    const CErdasImage& b = RasterB();
    const CBufferRoad road(bHeap);
    for (auto _ : state) {
        CErdasImage out;
        if (qv::DifferenceImages(a, b, &out) != 1)
            state.SkipWithError("difference failed");
        benchmark::DoNotOptimize(out.GetBands()[0]);
    }
}

void BM_Difference_OpenCV(benchmark::State& state, bool bNumpy)
{
    const cv::Mat a = AsMat(RasterA());
    const cv::Mat b = AsMat(RasterB());
    for (auto _ : state) {
        cv::Mat d = FreshMat(bNumpy);
        cv::subtract(a, b, d);
        benchmark::DoNotOptimize(d.data);
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_Gaussian_Quorvane, huge_pages, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Gaussian_Quorvane, heap, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Gaussian_OpenCV, numpy_alloc, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Gaussian_OpenCV, own_alloc, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Gradient_Quorvane, huge_pages, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Gradient_Quorvane, heap, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Gradient_OpenCV, numpy_alloc, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Gradient_OpenCV, own_alloc, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Difference_Quorvane, huge_pages, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Difference_Quorvane, heap, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Difference_OpenCV, numpy_alloc, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Difference_OpenCV, own_alloc, false)->Unit(benchmark::kMillisecond)->UseRealTime();

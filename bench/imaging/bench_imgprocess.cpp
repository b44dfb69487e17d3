// Gaussian smoothing (sigma 2), central-difference gradients, Laplacian of
// Gaussian and Harris corners on a 10,000 x 10,000 byte raster, each beside
// the same computation by OpenCV, which runs on one thread. Every run makes
// its output images afresh, on both sides.

#include "imaging/ImgProcess.h"

#include "BenchScratch.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSize = 10000;
constexpr double kSigma = 2.0;

// A textured byte raster (smooth waves, edges and a little hash noise), made once.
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
        for (int r = 0; r < kSize; ++r)
            for (int c = 0; c < kSize; ++c) {
                const std::uint32_t hsh = (std::uint32_t(r) * 73856093u) ^ (std::uint32_t(c) * 19349663u);
                double v = 110.0 + 50.0 * std::sin(c * 0.05) * std::cos(r * 0.031) + double(hsh % 31) - 15.0;
                if (((r / 97) + (c / 89)) % 2 == 0)
                    v += 60.0;
                b[std::size_t(r) * kSize + std::size_t(c)] = static_cast<unsigned char>(v);
            }
        return p;
    }();
    return *s_pImg;
}

cv::Mat RasterMat()
{
    return cv::Mat(kSize, kSize, CV_8U, Raster().GetBands()[0]);
}

cv::Mat KernelMat(const FilterKernel& k)
{
    return cv::Mat(k.n, 1, CV_64F, k.w).clone();
}

// Runs the benchmark in a scratch working folder (the operations leave
// fixed-name files there).
class CScratchFolder : public qvbench::CScratchFolder {
public:
    CScratchFolder() : qvbench::CScratchFolder("qv_bench_imgprocess") {}
};

// ---- Gaussian smoothing ----------------------------------------------------------

void BM_Gaussian_Quorvane(benchmark::State& state)
{
    CErdasImage& src = Raster();
    for (auto _ : state) {
        CImgProcess proc;
        CErdasImage* pOut = nullptr;
        if (proc.GaussianSmooth(&src, kSigma, &pOut) != 1)
            state.SkipWithError("smoothing failed");
        benchmark::DoNotOptimize(pOut);
        delete pOut;
    }
}

void BM_Gaussian_OpenCV(benchmark::State& state)
{
    const cv::Mat src = RasterMat();
    FilterKernel k;
    CImgProcess::GaussianKernel(kSigma, &k);
    const cv::Mat kk = KernelMat(k);
    for (auto _ : state) {
        cv::Mat dst;
        cv::sepFilter2D(src, dst, CV_32F, kk, kk, cv::Point(-1, -1), 0.0, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data);
    }
}

// ---- gradients ----------------------------------------------------------------------

// Both gradients and their magnitude (what the gradient command computes,
// without its two gradient files).
void BM_Gradient_Quorvane(benchmark::State& state)
{
    CErdasImage& src = Raster();
    FilterKernel k;
    CImgProcess::CentralDiffKernel(&k);
    for (auto _ : state) {
        CImgProcess proc;
        CErdasImage* pGx = nullptr;
        CErdasImage* pGy = nullptr;
        CErdasImage* pMag = nullptr;
        if (CImgProcess::Convolve1D(&src, &k, 1, LAN_F32, &pGx) != 1 || CImgProcess::Convolve1D(&src, &k, 2, LAN_F32, &pGy) != 1
            || proc.GradientMagnitude(pGx, pGy, &pMag) != 1)
            state.SkipWithError("gradient failed");
        benchmark::DoNotOptimize(pMag);
        delete pGx;
        delete pGy;
        delete pMag;
    }
}

void BM_Gradient_OpenCV(benchmark::State& state)
{
    const cv::Mat src = RasterMat();
    for (auto _ : state) {
        cv::Mat gx, gy, mag;
        cv::Sobel(src, gx, CV_32F, 1, 0, 1, 0.5, 0.0, cv::BORDER_REPLICATE);
        cv::Sobel(src, gy, CV_32F, 0, 1, 1, 0.5, 0.0, cv::BORDER_REPLICATE);
        cv::magnitude(gx, gy, mag);
        benchmark::DoNotOptimize(mag.data);
    }
}

// The whole command computation, writing "GradientX.lan" and "GradientY.lan".
void BM_GradientWithFiles_Quorvane(benchmark::State& state)
{
    CScratchFolder cwd;
    CErdasImage& src = Raster();
    for (auto _ : state) {
        CImgProcess proc;
        CErdasImage* pMag = nullptr;
        if (proc.ComputeGradient(&src, LAN_F32, &pMag) != 1)
            state.SkipWithError("gradient failed");
        delete pMag;
    }
}

// ---- Laplacian of Gaussian --------------------------------------------------------------

// The Laplacian's target: a float image of the source's geometry.
void MakeFloatLike(const CErdasImage& src, CErdasImage* pDst)
{
    LanHeader h = *src.GetHeader();
    h.IPACK = LAN_F32;
    pDst->CreateFromHeader(&h, false);
}

void BM_LoG_Quorvane(benchmark::State& state)
{
    CErdasImage& src = Raster();
    for (auto _ : state) {
        CImgProcess proc;
        CErdasImage dst;
        MakeFloatLike(src, &dst);
        if (proc.LaplacianOfGaussian(&src, kSigma, &dst) != 1)
            state.SkipWithError("LoG failed");
        benchmark::DoNotOptimize(dst.GetBands());
    }
}

// The road through the temporary raster (beside the source, in the
// system's temporary folder).
void BM_LoGViaTempFile_Quorvane(benchmark::State& state)
{
    CScratchFolder cwd;
    CErdasImage& src = Raster();
    const std::string strOld = src.GetFileName();
    src.SetFileName((cwd.Dir() / "scene.lan").string());
    for (auto _ : state) {
        CImgProcess proc;
        CErdasImage dst;
        MakeFloatLike(src, &dst);
        if (proc.LaplacianOfGaussianViaTempFile(&src, kSigma, &dst) != 1)
            state.SkipWithError("LoG failed");
        benchmark::DoNotOptimize(dst.GetBands());
    }
    src.SetFileName(strOld);
}

void BM_LoG_OpenCV(benchmark::State& state)
{
    const cv::Mat src = RasterMat();
    FilterKernel g, d;
    CImgProcess::GaussianKernel(kSigma, &g);
    CImgProcess::LoGKernel(kSigma, &d);
    const cv::Mat kg = KernelMat(g), kd = KernelMat(d);
    for (auto _ : state) {
        cv::Mat across, along, sum;
        cv::sepFilter2D(src, across, CV_32F, kg, kd, cv::Point(-1, -1), 0.0, cv::BORDER_REPLICATE);
        cv::sepFilter2D(src, along, CV_32F, kd, kg, cv::Point(-1, -1), 0.0, cv::BORDER_REPLICATE);
        cv::add(across, along, sum);
        benchmark::DoNotOptimize(sum.data);
    }
}

// ---- Harris corners ---------------------------------------------------------------------

// The response in memory and the corners above 1200 (no response file).
void BM_Harris_Quorvane(benchmark::State& state)
{
    CErdasImage& src = Raster();
    HarrisParams p;
    std::size_t nCorners = 0;
    for (auto _ : state) {
        CImgProcess proc;
        CErdasImage* pR = nullptr;
        std::vector<CPoint2D> corners;
        if (proc.HarrisResponse(&src, &pR, &p) != 1 || CImgProcess::ExtractCornerPoints(pR, &p, &corners) != 1)
            state.SkipWithError("Harris failed");
        nCorners = corners.size();
        delete pR;
    }
    state.counters["corners"] = static_cast<double>(nCorners);
}

// The same computation by OpenCV: the same derivatives, products, smoothing
// and response, corners as 3 x 3 maxima above the threshold.
void BM_Harris_OpenCV(benchmark::State& state)
{
    const cv::Mat src = RasterMat();
    FilterKernel g;
    CImgProcess::GaussianKernel(kSigma, &g);
    const cv::Mat kg = KernelMat(g);
    const double k = 0.04;
    std::size_t nCorners = 0;
    for (auto _ : state) {
        cv::Mat gx, gy;
        cv::Sobel(src, gx, CV_32F, 1, 0, 1, 0.5, 0.0, cv::BORDER_REPLICATE);
        cv::Sobel(src, gy, CV_32F, 0, 1, 1, 0.5, 0.0, cv::BORDER_REPLICATE);
        cv::Mat xx, yy, xy;
        cv::multiply(gx, gy, xy);
        cv::multiply(gx, gx, xx);
        gx.release();
        cv::multiply(gy, gy, yy);
        gy.release();
        cv::Mat sxx, syy, sxy;
        cv::sepFilter2D(xx, sxx, CV_32F, kg, kg, cv::Point(-1, -1), 0.0, cv::BORDER_REPLICATE);
        xx.release();
        cv::sepFilter2D(yy, syy, CV_32F, kg, kg, cv::Point(-1, -1), 0.0, cv::BORDER_REPLICATE);
        yy.release();
        cv::sepFilter2D(xy, sxy, CV_32F, kg, kg, cv::Point(-1, -1), 0.0, cv::BORDER_REPLICATE);
        xy.release();
        cv::Mat tr = sxx + syy;
        cv::Mat R = sxx.mul(syy) - sxy.mul(sxy) - k * tr.mul(tr);
        cv::Mat dil;
        cv::dilate(R, dil, cv::Mat());
        cv::Mat mask = (R >= dil) & (R > 1200.0);
        std::vector<cv::Point> pts;
        cv::findNonZero(mask, pts);
        nCorners = pts.size();
    }
    state.counters["corners"] = static_cast<double>(nCorners);
}

// The whole detection: the response written to "cornerResponse.lan" and the corners.
void BM_HarrisCornersWithFile_Quorvane(benchmark::State& state)
{
    CScratchFolder cwd;
    CErdasImage& src = Raster();
    HarrisParams p;
    for (auto _ : state) {
        CImgProcess proc;
        std::vector<CPoint2D> corners;
        if (proc.HarrisCorners(&src, &corners, &p) != 1)
            state.SkipWithError("Harris failed");
        benchmark::DoNotOptimize(corners.data());
    }
}

} // namespace

BENCHMARK(BM_Gaussian_Quorvane)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gaussian_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gradient_Quorvane)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gradient_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GradientWithFiles_Quorvane)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoG_Quorvane)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoGViaTempFile_Quorvane)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoG_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Harris_Quorvane)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Harris_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HarrisCornersWithFile_Quorvane)->Unit(benchmark::kMillisecond)->UseRealTime();

// The aerial photo's projections on a million ground points of the test
// bed's terrain, beside OpenCV's projectPoints on the same points (its
// camera matrix holds the test bed camera's pixel size and principal point;
// the small rotation and shear of the pixel axes it cannot hold); and the
// test bed rendering one photo and the normal pair's truth at large sizes.

#include "photogrammetry/AerialPhoto.h"

#include "TestBed.h"

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

constexpr int kPoints = 1000000;

struct Fixture {
    qvtest::CTestBed bed;
    CAerialPhoto photo;
    std::vector<cv::Point3d> ground;
    std::vector<CPoint2D> pixels;

    Fixture()
    {
        const std::string orn = (std::filesystem::temp_directory_path() / "qv_bench_photo.orn").string();
        bed.WriteOrientation(0, orn, "s1p1.lan");
        photo.LoadOrientation(orn);
        std::remove(orn.c_str());
        // Ground points under the whole frame on a grid of rays.
        const qvtest::CTestPhoto& p = bed.Photo(0);
        const int n = 1000;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < kPoints / n; ++j) {
                const double col = 1149.0 * j / (kPoints / n - 1), row = 1149.0 * i / (n - 1);
                qvtest::CVec3 P;
                p.PixelToTerrain(bed.Scene(), col, row, &P);
                ground.emplace_back(P.x, P.y, P.z);
                pixels.emplace_back(col, row);
            }
    }
};

Fixture& Shared()
{
    static Fixture f;
    return f;
}

void BM_GroundToPixel(benchmark::State& state)
{
    Fixture& f = Shared();
    std::vector<double> out(2 * f.ground.size());
    for (auto _ : state) {
        for (std::size_t k = 0; k < f.ground.size(); ++k)
            f.photo.GroundToPixel(f.ground[k].x, f.ground[k].y, f.ground[k].z, &out[2 * k], &out[2 * k + 1]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(f.ground.size()));
}
BENCHMARK(BM_GroundToPixel)->Unit(benchmark::kMillisecond);

void BM_OpenCvProjectPoints(benchmark::State& state)
{
    Fixture& f = Shared();
    // The same rotation and centre: x_cam = R (P - C), and OpenCV's camera
    // looks along +z, so its axes are ours with y and z turned round.
    cv::Matx33d R;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            R(i, j) = (i == 0 ? 1.0 : -1.0) * f.photo.m_mRotation[i][j];
    cv::Vec3d rvec;
    cv::Rodrigues(R, rvec);
    const cv::Vec3d C(f.photo.m_dXs, f.photo.m_dYs, f.photo.m_dZs);
    const cv::Vec3d tvec = -(R * C);
    const double s = f.photo.GetPixelSize();
    const cv::Matx33d K(f.photo.m_dFocal / s, 0.0, -f.photo.m_mInterior[0][2] / s, 0.0, f.photo.m_dFocal / s,
                        f.photo.m_mInterior[1][2] / s, 0.0, 0.0, 1.0);
    std::vector<cv::Point2d> out;
    for (auto _ : state) {
        cv::projectPoints(f.ground, rvec, tvec, K, cv::noArray(), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(f.ground.size()));
}
BENCHMARK(BM_OpenCvProjectPoints)->Unit(benchmark::kMillisecond);

void BM_PixelToGroundAtZ(benchmark::State& state)
{
    Fixture& f = Shared();
    std::vector<double> out(2 * f.pixels.size());
    const double Z = 240.0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < f.pixels.size(); ++k)
            f.photo.PixelToGroundAtZ(&f.pixels[k], &Z, &out[2 * k], &out[2 * k + 1]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(f.pixels.size()));
}
BENCHMARK(BM_PixelToGroundAtZ)->Unit(benchmark::kMillisecond);

// One photo of the test bed's block rendered at n x n frame pixels.
void BM_TestBedRenderPhoto(benchmark::State& state)
{
    qvtest::CTestBedOptions o;
    o.m_nFramePixels = static_cast<int>(state.range(0));
    const qvtest::CTestBed bed(o);
    for (auto _ : state) {
        const std::vector<std::uint8_t> img = bed.RenderPhoto(1);
        benchmark::DoNotOptimize(img.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_TestBedRenderPhoto)->Arg(1150)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The normal pair's conjugate truth at n x n pixels.
void BM_TestBedNormalPairTruth(benchmark::State& state)
{
    const qvtest::CTestBed bed;
    qvtest::CNormalPairOptions o;
    o.m_nCols = o.m_nRows = static_cast<int>(state.range(0));
    o.m_dPixel = 230.0 / static_cast<double>(state.range(0));
    for (auto _ : state) {
        qvtest::CTestNormalPair pair = bed.MakeNormalPair(o);
        pair.ComputeTruth(bed.Scene());
        benchmark::DoNotOptimize(pair.m_vConjCol.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_TestBedNormalPairTruth)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

// TIN Segmentation's work (plane cuts from the lowest vertex in steps of
// 0.1, flat regions dropped, steep low points found) on the generated
// LiDAR-like TINs, as they are and with one point at z = -9999 (a no-data
// height left in the data): the cuts from -9999 up to the ground split the
// whole TIN into itself some 100 thousand times, which must cost next to
// nothing beside the cuts through the ground.
//
// Data goes to $QV_BENCH_DIR as for bench_tin; the TINs with the outlier are
// made from the same points, the middle one moved down.
#include "BenchTinData.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace benchtin;

// The TIN of n LiDAR points, or of the same points with the middle one at
// z = -9999.
std::unique_ptr<CTin> OpenSite(int n, bool outlier)
{
    std::string path = TinFile(2 * n);
    if (outlier) {
        const std::string pts = DataDir() + "/lidar_" + std::to_string(n) + "_outlier.pts";
        path = DataDir() + "/model_outlier_" + std::to_string(n) + ".tin";
        if (!std::filesystem::exists(path)) {
            std::filesystem::copy_file(PointsFile(n), pts, std::filesystem::copy_options::overwrite_existing);
            std::FILE* fp = std::fopen(pts.c_str(), "r+b");
            const double z = -9999.0;
            // 52-byte header, then x, y, z, w per point.
            if (!fp || std::fseek(fp, 52L + 32L * long(n / 2) + 16L, SEEK_SET) != 0 || std::fwrite(&z, 8, 1, fp) != 1)
                return nullptr;
            std::fclose(fp);
            if (CreateTin(pts, path) < 0)
                return nullptr;
        }
    }
    auto tin = std::make_unique<CTin>();
    if (tin->ReadTinFile(path) != 0 || tin->IndexTinFile(path) != 0)
        return nullptr;
    return tin;
}

void BM_TinSegmentation(benchmark::State& state)
{
    const int n = int(state.range(0));
    const bool outlier = state.range(1) != 0;
    const double minArea = double(state.range(2));
    auto tin = OpenSite(n, outlier);
    if (!tin) {
        state.SkipWithError("making the TIN failed");
        return;
    }
    std::size_t regions = 0;
    int lastLabel = 0;
    std::vector<int> low;
    for (auto _ : state) {
        const double* ext = tin->GetExtent();
        if (tin->SegmentByPlaneCut(ext[4], ext[5], 0.1, minArea) != 1 || tin->RemoveFlatRegions(0.0) != 1
            || tin->FindSteepLowPoints(0.0, &low) != 1)
            state.SkipWithError("the segmentation failed");
        state.PauseTiming();
        regions = tin->m_regions.size();
        lastLabel = regions ? tin->m_regions.back().m_nLabel : -1;
        tin->m_regions.clear();
        tin->ResetLabels(-1);
        state.ResumeTiming();
    }
    state.counters["lowest"] = tin->GetExtent()[4];
    state.counters["regions"] = double(regions);
    state.counters["last_label"] = double(lastLabel);
    state.counters["vertices_per_s"] =
        benchmark::Counter(double(tin->GetPointCount()), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

// {points, outlier, minimum area}: the command's default area of 50000 m^2
// on the larger TINs; on the small one (some 11000 m^2 in all) 2000 m^2, so
// that it is cut too.
BENCHMARK(BM_TinSegmentation)
    ->ArgNames({"points", "outlier", "area"})
    ->Args({22000, 0, 2000})
    ->Args({22000, 1, 2000})
    ->Args({360000, 0, 50000})
    ->Args({360000, 1, 50000})
    ->Args({1000000, 0, 50000})
    ->Args({1000000, 1, 50000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

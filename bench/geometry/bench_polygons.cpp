// Vectorising label rasters of jittered Voronoi cells (one region per 25 x 25
// pixels: about 1,600 regions at 1,000 x 1,000, 100,000 at 8,000 x 8,000)
// into nodes, arcs and polygon records, and building the scan index of the
// polygons, beside GDAL on the same raster: gdal.Polygonize into a memory
// layer, and gdal.RasterizeLayer of those polygons by their value.
//
// GDAL is timed by gdal_polygonize.py (best of the repeats), run once per
// benchmark through Debian's /usr/bin/python3; its time is reported as the
// iteration time. The fitted complexity over the sizes shows the growth.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "LabelRasters.h"
#include "geometry/GeomPolygon.h"

namespace {

constexpr int kCell = 25;

const qvtest::LabelMap& Labels(int n)
{
    static std::map<int, qvtest::LabelMap> cache;
    auto it = cache.find(n);
    if (it == cache.end()) {
        cache.clear();   // keep one size in memory at a time
        it = cache.emplace(n, qvtest::VoronoiLabels(n, n, kCell, 20240611)).first;
    }
    return it->second;
}

CErdasImage* Raster(const qvtest::LabelMap& m)
{
    auto* img = new CErdasImage();
    LanHeader h;
    h.SetLanMagic();
    h.IPACK = LAN_I32;
    h.NBANDS = 1;
    h.ICOLS = m.cols;
    h.IROWS = m.rows;
    img->CreateFromHeader(&h, false);
    std::memcpy(img->GetBands()[0], m.labels.data(), m.labels.size() * sizeof(std::int32_t));
    return img;
}

void BM_Vectorise(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    CGeomPolygon set(Raster(Labels(n)));
    for (auto _ : state)
        benchmark::DoNotOptimize(set.BuildTopology());
    state.counters["regions"] = set.m_nPolygons;
    state.counters["arcs"] = static_cast<double>(set.m_arcs.size());
    state.SetComplexityN(std::int64_t(n) * n);
}

// The Vectorization command's work: topology, measures and the ".vec" file.
void BM_VectoriseMeasureWrite(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    CGeomPolygon set(Raster(Labels(n)));
    const std::string path = "/dev/shm/qv_bench_polygons.vec";
    for (auto _ : state) {
        set.BuildTopology();
        set.ComputeShapeMeasures();
        set.ComputeExtent();
        benchmark::DoNotOptimize(set.WriteVec(path));
    }
    std::filesystem::remove(path);
    state.SetComplexityN(std::int64_t(n) * n);
}

void BM_ScanIndex(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    CGeomPolygon set(Raster(Labels(n)));
    set.BuildTopology();
    set.ComputeShapeMeasures();
    set.ComputeExtent();
    for (auto _ : state) {
        state.PauseTiming();
        set.m_pPolyScan.reset();
        set.m_pRowScan.reset();
        state.ResumeTiming();
        benchmark::DoNotOptimize(set.BuildScanIndex(false));
    }
    state.SetComplexityN(std::int64_t(n) * n);
}

void RunGdal(benchmark::State& state, const char* mode)
{
    const int n = static_cast<int>(state.range(0));
    const qvtest::LabelMap& m = Labels(n);
    const std::string path = "/dev/shm/qv_bench_labels.bin";
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp || std::fwrite(m.labels.data(), sizeof(std::int32_t), m.labels.size(), fp) != m.labels.size()) {
        if (fp)
            std::fclose(fp);
        state.SkipWithError("cannot write the labels");
        return;
    }
    std::fclose(fp);
    const std::string cmd = "/usr/bin/python3 '" QV_GDAL_POLYGONIZE_SCRIPT "' '" + path + "' " + std::to_string(n) + " " +
                            std::to_string(n) + " " + mode + " " + (n > 4000 ? "1" : "3");
    for (auto _ : state) {
        std::FILE* p = ::popen(cmd.c_str(), "r");
        double seconds = -1, count = -1;
        if (!p || std::fscanf(p, "%lf %lf", &seconds, &count) != 2 || ::pclose(p) != 0 || seconds < 0) {
            state.SkipWithError("gdal run failed");
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["polygons"] = count;
    }
    std::filesystem::remove(path);
    state.SetComplexityN(std::int64_t(n) * n);
}

void BM_GdalPolygonize(benchmark::State& state) { RunGdal(state, "polygonize"); }
void BM_GdalRasterize(benchmark::State& state) { RunGdal(state, "rasterize"); }

} // namespace

// Argument: raster side in pixels.
void Sizes(benchmark::internal::Benchmark* b)
{
    for (int n : {1000, 2000, 4000, 8000})
        b->Arg(n);
    b->Complexity(benchmark::oNLogN)->Unit(benchmark::kMillisecond);
}

// GDAL runs once per size, timed by the script.
void GdalSizes(benchmark::internal::Benchmark* b)
{
    Sizes(b);
    b->Iterations(1)->UseManualTime();
}

BENCHMARK(BM_Vectorise)->Apply(Sizes);
BENCHMARK(BM_GdalPolygonize)->Apply(GdalSizes);
BENCHMARK(BM_VectoriseMeasureWrite)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanIndex)->Apply(Sizes);
BENCHMARK(BM_GdalRasterize)->Apply(GdalSizes);

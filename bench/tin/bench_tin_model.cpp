// Operations on a stored TIN at the sizes of LiDAR work: the DEM at 1 m
// cells beside gdal_grid's linear interpolation of the same points (run as a
// program in the same process run, its input written beforehand), and how
// surface reduction, smoothing and surface smoothing grow with the TIN;
// surface reduction also beside the regrowth of every seed it replaces.
//
// gdal_grid triangulates with qhull, which takes about 1.6 GB per million
// points: its 10-million-point run (some 16 GB) is registered only when
// QV_BENCH_GDAL_10M=1. Data goes to $QV_BENCH_DIR as for bench_tin.
#include "BenchTinData.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace benchtin;

// The DEM box of a TIN: its whole extent, at 1 m cells.
void DemBox(const CTin& tin, double box[4])
{
    const double* e = tin.GetExtent();
    box[0] = e[0];
    box[1] = e[2];
    box[2] = e[1];
    box[3] = e[3];
}

void BM_CreateDem(benchmark::State& state)
{
    const int n = int(state.range(0));
    auto tin = OpenTin(n);
    if (!tin) {
        state.SkipWithError("opening the TIN failed");
        return;
    }
    double box[4];
    DemBox(*tin, box);
    const std::string out = DataDir() + "/dem_" + std::to_string(n) + ".tif";
    for (auto _ : state)
        if (tin->CreateDem(out, 1.0, box, kNoHeight) != 0)
            state.SkipWithError("writing the DEM failed");
    const double cells = std::ceil(box[2] - box[0]) * std::ceil(box[3] - box[1]);
    state.counters["cells"] = cells;
    state.counters["cells_per_s"] = benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate);
}

// The points of a points file as gdal_grid reads them: a CSV with a VRT.
std::string GdalInput(int n)
{
    const std::string stem = DataDir() + "/lidar_" + std::to_string(n);
    const std::string vrt = stem + ".vrt";
    if (std::filesystem::exists(vrt))
        return vrt;
    CTinPoints set;
    if (set.Load(PointsFile(n)) != 1)
        return "";
    std::FILE* fp = std::fopen((stem + ".csv").c_str(), "w");
    if (!fp)
        return "";
    std::fprintf(fp, "x,y,z\n");
    for (int i = 0; i < set.GetCount(); ++i) {
        const TinPoint* p = set.GetPoint(i);
        std::fprintf(fp, "%.6f,%.6f,%.6f\n", +p->x, +p->y, +p->z);
    }
    std::fclose(fp);
    std::FILE* v = std::fopen(vrt.c_str(), "w");
    if (!v)
        return "";
    std::fprintf(v,
                 "<OGRVRTDataSource><OGRVRTLayer name=\"pts\"><SrcDataSource>%s.csv</SrcDataSource>"
                 "<SrcLayer>lidar_%d</SrcLayer><GeometryType>wkbPoint</GeometryType>"
                 "<GeometryField encoding=\"PointFromColumns\" x=\"x\" y=\"y\" z=\"z\"/></OGRVRTLayer></OGRVRTDataSource>\n",
                 stem.c_str(), n);
    std::fclose(v);
    return vrt;
}

void BM_GdalGridLinear(benchmark::State& state)
{
    const int n = int(state.range(0));
    auto tin = OpenTin(n);
    const std::string vrt = GdalInput(n);
    if (!tin || vrt.empty()) {
        state.SkipWithError("preparing the input failed");
        return;
    }
    double box[4];
    DemBox(*tin, box);
    tin.reset();
    const std::string out = DataDir() + "/gdal_" + std::to_string(n) + ".tif";
    char cmd[2048];
    std::snprintf(cmd, sizeof cmd,
                  "gdal_grid -q -a linear:radius=0:nodata=-4096 -txe %.6f %.6f -tye %.6f %.6f -outsize %d %d "
                  "-ot Float32 -of GTiff -l pts '%s' '%s'",
                  box[0], box[2], box[1], box[3], int(std::ceil(box[2] - box[0])), int(std::ceil(box[3] - box[1])),
                  vrt.c_str(), out.c_str());
    for (auto _ : state)
        if (std::system(cmd) != 0)
            state.SkipWithError("gdal_grid failed");
}

void BM_SurfaceReduction(benchmark::State& state)
{
    auto tin = OpenTin(int(state.range(0)));
    if (!tin) {
        state.SkipWithError("opening the TIN failed");
        return;
    }
    std::size_t kept = 0;
    for (auto _ : state) {
        if (tin->SurfaceReduction(400.0) != 1)
            state.SkipWithError("surface reduction failed");
        state.PauseTiming();
        kept = tin->m_regions.size();
        tin->m_regions.clear();
        state.ResumeTiming();
    }
    state.counters["objects"] = double(kept);
    state.counters["vertices_per_s"] =
        benchmark::Counter(double(tin->GetPointCount()), benchmark::Counter::kIsIterationInvariantRate);
}

// Surface reduction as the steps read when taken one by one: every seed
// that is still unlabelled grows its region again, however large.
void BM_SurfaceReductionRegrowth(benchmark::State& state)
{
    auto tin = OpenTin(int(state.range(0)));
    if (!tin) {
        state.SkipWithError("opening the TIN failed");
        return;
    }
    for (auto _ : state) {
        double threshold = 0.0;
        if (tin->CalcPointSlopes() != 1 || tin->SlopeThreshold(0.1, 0.05, &threshold) != 1)
            state.SkipWithError("no threshold");
        std::vector<SlopeRecord> records;
        for (int v = 0; v < tin->GetPointCount(); ++v)
            if (tin->m_pSlopes[std::size_t(v)] > threshold)
                records.push_back({tin->GetVertex(v)->z, tin->m_pSlopes[std::size_t(v)], v});
        std::stable_sort(records.begin(), records.end(), CompareSlopeRecordZ);
        tin->ResetLabels(-1);
        tin->CalcTrianglesArea();
        int label = 0;
        for (const SlopeRecord& r : records) {
            if (tin->m_pLabels[std::size_t(r.vertex)] != -1)
                continue;
            CTinRegion region;
            tin->GrowRegion(r.vertex, r.z, label, &region);
            if (tin->RegionArea(&region) >= 400.0) {
                for (int m : region.m_members)
                    tin->m_pLabels[std::size_t(m)] = -1;
            } else {
                tin->m_regions.push_back(std::move(region));
                ++label;
            }
        }
        tin->MarkRegionPointsRemoved();
        state.PauseTiming();
        tin->m_regions.clear();
        state.ResumeTiming();
    }
}

void BM_SmoothTin(benchmark::State& state)
{
    auto tin = OpenTin(int(state.range(0)));
    if (!tin) {
        state.SkipWithError("opening the TIN failed");
        return;
    }
    for (auto _ : state)
        if (tin->SmoothTin() != 1)
            state.SkipWithError("smoothing failed");
    state.counters["vertices_per_s"] =
        benchmark::Counter(double(tin->GetPointCount()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SurfaceSmooth(benchmark::State& state)
{
    auto tin = OpenTin(int(state.range(0)));
    if (!tin) {
        state.SkipWithError("opening the TIN failed");
        return;
    }
    std::size_t marked = 0;
    for (auto _ : state) {
        if (tin->SurfaceSmooth(0.01, 1.0, 2.0) != 1)
            state.SkipWithError("surface smoothing failed");
        state.PauseTiming();
        marked = tin->m_regions.size();
        tin->m_regions.clear();
        state.ResumeTiming();
    }
    state.counters["regions"] = double(marked);
    state.counters["vertices_per_s"] =
        benchmark::Counter(double(tin->GetPointCount()), benchmark::Counter::kIsIterationInvariantRate);
}

void RegisterGdal()
{
    auto* b = benchmark::RegisterBenchmark("BM_GdalGridLinear", BM_GdalGridLinear);
    b->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    const char* big = std::getenv("QV_BENCH_GDAL_10M");
    if (big && std::string(big) == "1")
        b->Arg(10000000);
}

const int kGdalRegistered = (RegisterGdal(), 0);

} // namespace

BENCHMARK(BM_CreateDem)->Arg(1000000)->Arg(2000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SurfaceReduction)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SurfaceReductionRegrowth)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SmoothTin)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SurfaceSmooth)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The create-TIN road (points file in, TIN file out) and TIN > Create TIN run
// as its menu item runs it (the headless driver answering its open and save
// dialogs) beside the bare CGAL triangulation of the same points, and opening a TIN the way the document
// does (read, then index) beside reading the same file whole with fread (into
// a plain buffer and into one on huge pages), on
// generated LiDAR-like point sets.
//
// Data goes to $QV_BENCH_DIR (default: the system's temporary folder) and is
// kept between runs. The 10-million-point road needs about 2.5 GB of disk;
// run it alone to read its peak memory from the peak_rss_MiB counter:
//   bench_tin --benchmark_filter='CreateTin/10000000'
// The opening benchmarks report their own peak (peak_MiB) wherever the
// system lets a process reset its peak.
#include "BenchTinData.h"

#include "commands/CommandDriver.h"
#include "platform/LargeBuffer.h"

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace benchtin;

void BM_CreateTin(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::string pts = PointsFile(n);
    const std::string tin = DataDir() + "/road_" + std::to_string(n) + ".tin";
    long nt = 0;
    for (auto _ : state) {
        // The road writes a new file, as the command does.
        state.PauseTiming();
        std::filesystem::remove(tin);
        state.ResumeTiming();
        nt = CreateTin(pts, tin);
        if (nt < 0)
            state.SkipWithError("create TIN failed");
    }
    state.counters["triangles"] = double(nt);
    state.counters["points_per_s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_rss_MiB"] = PeakRssMiB();
    std::filesystem::remove(tin);
}

void BM_CreateTinCommand(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::string pts = PointsFile(n);
    const std::string tin = DataDir() + "/command_" + std::to_string(n) + ".tin";
    qv::HeadlessRun run;
    run.nId = 32781;
    for (const std::string& path : {pts, tin}) {
        qv::Expectation e;
        std::string error;
        if (!qv::ParseCommandAnswer("file=" + path, e, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        run.answers.push_back(e);
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(tin);
        state.ResumeTiming();
        if (!qv::RunCommandHeadless(run).Ok() || !std::filesystem::exists(tin))
            state.SkipWithError("the command did not write the TIN");
    }
    state.counters["points_per_s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_rss_MiB"] = PeakRssMiB();
    std::filesystem::remove(tin);
}

void BM_BareCgal(benchmark::State& state)
{
    using K = CGAL::Exact_predicates_inexact_constructions_kernel;
    const int n = int(state.range(0));
    CTinPoints set;
    if (set.Load(PointsFile(n)) != 1) {
        state.SkipWithError("read failed");
        return;
    }
    std::vector<K::Point_2> points;
    points.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        points.emplace_back(+set.GetPoint(i)->x, +set.GetPoint(i)->y);
    std::size_t faces = 0;
    for (auto _ : state) {
        auto dt = std::make_unique<CGAL::Delaunay_triangulation_2<K>>();
        dt->insert(points.begin(), points.end());
        faces = dt->number_of_faces();
        state.PauseTiming(); // the destructor is not part of it
        dt.reset();
        state.ResumeTiming();
    }
    state.counters["triangles"] = double(faces);
    state.counters["points_per_s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ReadTin(benchmark::State& state)
{
    const std::string path = TinFile(int(state.range(0)));
    long nt = 0;
    double peak = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetPeakRss();
        state.ResumeTiming();
        auto* tin = new CTin;
        if (tin->ReadTinFile(path) != 0 || tin->IndexTinFile(path) != 0)
            state.SkipWithError("reading the TIN failed");
        nt = tin->GetTriangleCount();
        state.PauseTiming();
        peak = std::max(peak, PeakRssSinceResetMiB());
        delete tin;
        state.ResumeTiming();
    }
    state.counters["triangles"] = double(nt);
    state.counters["triangles_per_s"] = benchmark::Counter(double(nt), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MiB"] = peak;
    state.counters["file_MiB"] = double(std::filesystem::file_size(path)) / 1048576.0;
}

// The same file read whole into a fresh buffer with one fread: the least any
// reader can take.
void BM_FreadTin(benchmark::State& state)
{
    const std::string path = TinFile(int(state.range(0)));
    const std::size_t size = std::size_t(std::filesystem::file_size(path));
    double peak = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetPeakRss();
        state.ResumeTiming();
        std::FILE* fp = std::fopen(path.c_str(), "rb");
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
        if (!fp || std::fread(buffer.get(), 1, size, fp) != size)
            state.SkipWithError("fread failed");
        if (fp)
            std::fclose(fp);
        benchmark::DoNotOptimize(buffer[size / 2]);
        state.PauseTiming();
        peak = std::max(peak, PeakRssSinceResetMiB());
        buffer.reset();
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = peak;
}

// The same into a buffer on huge pages, as the TIN's own arrays are made.
void BM_FreadTinHugePages(benchmark::State& state)
{
    const std::string path = TinFile(int(state.range(0)));
    const std::size_t size = std::size_t(std::filesystem::file_size(path));
    double peak = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetPeakRss();
        state.ResumeTiming();
        std::FILE* fp = std::fopen(path.c_str(), "rb");
        qv::LargeArray<unsigned char> buffer = qv::MakeLargeArray<unsigned char>(size);
        if (!fp || !buffer || std::fread(buffer.get(), 1, size, fp) != size)
            state.SkipWithError("fread failed");
        if (fp)
            std::fclose(fp);
        benchmark::DoNotOptimize(buffer[size / 2]);
        state.PauseTiming();
        peak = std::max(peak, PeakRssSinceResetMiB());
        buffer.reset();
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = peak;
}

} // namespace

BENCHMARK(BM_CreateTin)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_CreateTinCommand)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_BareCgal)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
// Opening and fread alternate per size, so that both see the same machine.
BENCHMARK(BM_ReadTin)->Arg(2000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FreadTin)->Arg(2000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FreadTinHugePages)->Arg(2000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReadTin)->Arg(20000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FreadTin)->Arg(20000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FreadTinHugePages)->Arg(20000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

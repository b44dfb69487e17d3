// TIN > Create TIN on a LiDAR-like points file, run as the menu item runs it
// (the headless driver answers its open and save dialogs), beside the bare
// CGAL Delaunay triangulation of the same points held in memory. The
// difference is what the command adds: reading the points file, the index
// lists, writing the TIN file.
//
// Data goes to $QV_BENCH_DIR (default: the system's temporary folder) and is
// kept between runs; the 10-million-point file takes about 320 MB and its TIN
// about 2.2 GB:
//   bench_tin_commands --benchmark_filter='/10000000'
#include "BenchTinData.h"

#include "commands/CommandDriver.h"

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace benchtin;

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
        // A new file each time, as a first run writes it.
        state.PauseTiming();
        std::filesystem::remove(tin);
        state.ResumeTiming();
        const qv::HeadlessResult r = qv::RunCommandHeadless(run);
        if (!r.Ok() || !std::filesystem::exists(tin))
            state.SkipWithError("the command did not write the TIN");
    }
    state.counters["TIN_MiB"] = double(std::filesystem::file_size(tin)) / 1048576.0;
    state.counters["points_per_s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_rss_MiB"] = PeakRssMiB();
    std::filesystem::remove(tin);
}

void BM_BareTriangulation(benchmark::State& state)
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

} // namespace

// The command and the bare triangulation alternate per size, so that both
// see the same machine.
BENCHMARK(BM_CreateTinCommand)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_BareTriangulation)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_CreateTinCommand)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_BareTriangulation)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

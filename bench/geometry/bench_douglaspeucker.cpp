// Douglas-Peucker simplification of long random walks beside shapely's
// simplify (preserve_topology=False) on the same points and tolerance, and a
// polyline whose splits nest 100,000 deep, simplified on a thread with a
// 1 MB stack.
//
// Shapely is timed by shapely_simplify.py (best of 3 simplify calls, the
// LineString built beforehand), run once per benchmark through Debian's
// /usr/bin/python3; its time is reported as the iteration time.
#include <pthread.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "PolylineFixtures.h"
#include "geometry/Curve.h"

namespace {

const std::vector<CPoint2D>& Walk(int n)
{
    static std::vector<CPoint2D> pts;
    if (static_cast<int>(pts.size()) != n)
        pts = qvtest::RandomWalk(n, 20240523, 1.0);
    return pts;
}

float Tolerance(const benchmark::State& state) { return static_cast<float>(state.range(1)) / 4.0f; }

void BM_DouglasPeucker(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<CPoint2D>& pts = Walk(n);
    std::vector<CPoint2D> out;
    for (auto _ : state) {
        out.clear();
        benchmark::DoNotOptimize(CCurve::PolySimplify(Tolerance(state), pts.data(), 0, n - 1, &out));
    }
    state.counters["kept"] = static_cast<double>(out.size());
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ShapelySimplify(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<CPoint2D>& pts = Walk(n);
    const std::string path = (std::filesystem::temp_directory_path() / "qv_bench_dp_walk.bin").string();
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp || std::fwrite(pts.data(), sizeof(CPoint2D), pts.size(), fp) != pts.size()) {
        state.SkipWithError("cannot write the walk");
        return;
    }
    std::fclose(fp);
    const std::string cmd = "/usr/bin/python3 '" QV_SHAPELY_SCRIPT "' '" + path + "' " +
                            std::to_string(Tolerance(state)) + " 3";
    for (auto _ : state) {
        std::FILE* p = ::popen(cmd.c_str(), "r");
        double seconds = -1, kept = -1;
        if (!p || std::fscanf(p, "%lf %lf", &seconds, &kept) != 2 || ::pclose(p) != 0 || seconds < 0) {
            state.SkipWithError("shapely run failed");
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["kept"] = kept;
    }
    std::filesystem::remove(path);
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

// Splits nesting as deep as the polyline is long.
void BM_DouglasPeuckerDeepOn1MBStack(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<CPoint2D> zig = qvtest::ShrinkingZigzag(n);
    struct Job {
        const std::vector<CPoint2D>* pts;
        std::vector<CPoint2D> out;
        static void* Run(void* p)
        {
            Job* j = static_cast<Job*>(p);
            const int m = static_cast<int>(j->pts->size());
            CCurve::PolySimplify(0.25f, j->pts->data(), 0, m - 1, &j->out);
            return nullptr;
        }
    } job{&zig, {}};
    for (auto _ : state) {
        job.out.clear();
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 1 << 20);
        pthread_t t;
        if (pthread_create(&t, &attr, &Job::Run, &job) != 0) {
            state.SkipWithError("no thread");
            break;
        }
        pthread_join(t, nullptr);
        pthread_attr_destroy(&attr);
    }
    state.counters["kept"] = static_cast<double>(job.out.size());
}

} // namespace

// Arguments: point count, tolerance x 4.
BENCHMARK(BM_DouglasPeucker)->Args({10000000, 4})->Args({10000000, 40})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapelySimplify)
    ->Args({10000000, 4})
    ->Args({10000000, 40})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DouglasPeuckerDeepOn1MBStack)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

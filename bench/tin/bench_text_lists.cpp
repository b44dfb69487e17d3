// Reading text lists of realistic size: 2,000,000 x, y, z, w rows (about
// 90 MB) imported into a points file, and a match-pair file of 1,000,000
// pairs (about 60 MB) read into pairs, each beside a plain fscanf loop with
// the same format filling the same records in memory (the C library's own
// reading, without the points file or the pair vector's format choice). The
// files go to $QV_BENCH_DIR (default /tmp) and are removed at the end.

#include "photogrammetry/StereoPair.h"
#include "tin/TINPoints.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kPoints = 2000000;
constexpr int kPairs = 1000000;

std::string BenchPath(const char* name)
{
    const char* dir = std::getenv("QV_BENCH_DIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + name;
}

struct Fixture {
    std::string xyz = BenchPath("qv_bench_points.txt");
    std::string pts = BenchPath("qv_bench_points.pts");
    std::string pairs = BenchPath("qv_bench_pairs.txt");

    Fixture()
    {
        // Laser points in a UTM-like frame with centimetres, intensities as w.
        std::FILE* fp = std::fopen(xyz.c_str(), "w");
        if (!fp)
            std::abort();
        for (int i = 0; i < kPoints; ++i)
            std::fprintf(fp, "%.2f, %.2f, %.2f, %d\n", 512000.0 + (i % 2000) * 0.5, 4231000.0 + (i / 2000) * 0.5,
                         250.0 + 12.0 * std::sin(i * 0.001), i % 256);
        std::fclose(fp);
        std::vector<CMatchPair> v;
        v.reserve(kPairs);
        for (int i = 0; i < kPairs; ++i)
            v.emplace_back(i, CPoint2D(100.0 + (i % 1000) * 1.37, 50.0 + (i / 1000) * 0.91),
                           CPoint2D(60.0 + (i % 1000) * 1.37, 50.2 + (i / 1000) * 0.91), 0.5 + (i % 500) * 0.001);
        if (CStereoPair::WriteMatchPairs(pairs, v) != 1)
            std::abort();
    }
    ~Fixture()
    {
        std::remove(xyz.c_str());
        std::remove(pts.c_str());
        std::remove(pairs.c_str());
    }
};

Fixture& Data()
{
    static Fixture s_fixture;
    return s_fixture;
}

void BM_ImportXYZText(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state)
        if (CTinPoints::ImportXYZText(f.xyz, f.pts, 0.5) != 0)
            state.SkipWithError("import failed");
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_FscanfXYZText(benchmark::State& state)
{
    Fixture& f = Data();
    std::vector<TinPoint> recs;
    for (auto _ : state) {
        recs.clear();
        std::FILE* fp = std::fopen(f.xyz.c_str(), "r");
        double x, y, z, w;
        while (std::fscanf(fp, "%lf,%lf,%lf,%lf", &x, &y, &z, &w) >= 3)
            recs.push_back(TinPoint{0, x, y, z, w});
        std::fclose(fp);
        if (recs.size() != std::size_t(kPoints))
            state.SkipWithError("short read");
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_ReadMatchPairs(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state) {
        std::vector<CMatchPair> v;
        if (CStereoPair::ReadMatchPairs(f.pairs, &v) != 1 || v.size() != std::size_t(kPairs))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

void BM_FscanfMatchPairs(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state) {
        std::vector<CMatchPair> v;
        std::FILE* fp = std::fopen(f.pairs.c_str(), "r");
        int id;
        double a, b, c, d, s;
        while (std::fscanf(fp, "%d,%lf,%lf,%lf,%lf,%lf", &id, &a, &b, &c, &d, &s) >= 5)
            v.emplace_back(id, CPoint2D(b, a), CPoint2D(d, c), s);
        std::fclose(fp);
        if (v.size() != std::size_t(kPairs))
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

} // namespace

BENCHMARK(BM_ImportXYZText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FscanfXYZText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMatchPairs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FscanfMatchPairs)->Unit(benchmark::kMillisecond);

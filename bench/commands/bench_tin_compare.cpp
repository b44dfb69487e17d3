// TIN/Pts Compare(Batch) of 10^6 check points on a TIN of 10^6 random
// vertices (about 2 x 10^6 triangles), in its mask of one rectangle over
// everything:
//   BM_BatchCompare      the whole command through the headless driver:
//                        reading and indexing the TIN, the points, the
//                        selection, the per-TIN log of 10^6 lines, the summary;
//   BM_CompareStep       the comparison alone on the loaded TIN (location and
//                        heights of every point and the statistics, no log);
//   BM_ScipyFindSimplex  scipy's Delaunay.find_simplex with barycentric
//                        heights on the same vertices and points (the
//                        triangulation built beforehand), timed by
//                        scipy_tin_heights.py and reported as the iteration
//                        time; the heights of the command's log are checked
//                        against scipy's (counter "max_diff", to agree to 1e-9).
// Files live under /dev/shm.
#include <benchmark/benchmark.h>

#include "commands/CommandDriver.h"
#include "commands/TinComparison.h"
#include "platform/CLocale.h"
#include "platform/ScriptedInteraction.h"
#include "tin/TIN.h"
#include "tin/TINPoints.h"
#include "tin/Triangulate.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kVertices = 1000000;
constexpr int kPoints = 1000000;
constexpr double kSide = 1000.0;

struct Data {
    std::filesystem::path dir;
    std::string tin, pts, mask, list, vertexXyz, pointXyz;
    std::vector<double> px, py;
    bool ok = false;

    Data()
        : dir(std::filesystem::path("/dev/shm") / ("qv_bench_tincmp_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(dir);
        tin = (dir / "site.tin").string();
        pts = (dir / "check.pts").string();
        mask = (dir / "all.msk").string();
        list = (dir / "runs.txt").string();
        vertexXyz = (dir / "vertices.xyz").string();
        pointXyz = (dir / "points.xyz").string();
        ok = Make();
    }
    ~Data()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    static double Ground(double x, double y) { return 200.0 + 15.0 * std::sin(x / 90.0) + 9.0 * std::cos(y / 70.0); }

    bool Make()
    {
        std::mt19937_64 rng(11);
        std::uniform_real_distribution<double> u(0.0, kSide);
        std::normal_distribution<double> noise(0.0, 0.3);
        CTinPoints v(kVertices);
        std::vector<double> xyz;
        xyz.reserve(3 * std::size_t(kVertices));
        for (int i = 0; i < kVertices; ++i) {
            const double x = u(rng), y = u(rng), z = Ground(x, y) + noise(rng);
            v.SetPoint(i, x, y, z, 0.0, i);
            xyz.insert(xyz.end(), {x, y, z});
        }
        v.UpdateExtent();
        if (!WriteRaw(vertexXyz, xyz))
            return false;
        triangulateio out{};
        if (!v.Triangulate(nullptr, nullptr, &out))
            return false;
        std::FILE* fp = std::fopen(tin.c_str(), "wb");
        const bool written = fp && v.WriteTriangles(fp, &out) == 0;
        if (fp)
            std::fclose(fp);
        v.FreeTriangulation(&out);
        if (!written)
            return false;

        // Check points over a slightly larger square: some fall outside.
        std::uniform_real_distribution<double> w(-5.0, kSide + 5.0);
        CTinPoints p(kPoints);
        xyz.clear();
        for (int i = 0; i < kPoints; ++i) {
            const double x = w(rng), y = w(rng), z = Ground(x, y) + noise(rng);
            p.SetPoint(i, x, y, z, 1.0, i);
            px.push_back(x);
            py.push_back(y);
            xyz.insert(xyz.end(), {x, y, z});
        }
        p.UpdateExtent();
        if (p.Save(pts) < 0 || !WriteRaw(pointXyz, xyz))
            return false;
        std::ofstream(mask) << "1\n0 2\n-100 -100\n1100 1100\n";
        std::ofstream(list) << pts << " bench\n" << tin << " " << mask << "\n";
        return true;
    }

    static bool WriteRaw(const std::string& path, const std::vector<double>& v)
    {
        std::FILE* fp = std::fopen(path.c_str(), "wb");
        const bool ok = fp && std::fwrite(v.data(), sizeof(double), v.size(), fp) == v.size();
        if (fp)
            std::fclose(fp);
        return ok;
    }
};

Data& TheData()
{
    static Data d;
    return d;
}

qv::HeadlessRun BatchRun(const Data& d)
{
    qv::HeadlessRun run;
    run.nId = 32789;
    qv::Expectation e;
    std::string error;
    qv::ParseCommandAnswer("file=" + d.list, e, error);
    run.answers.push_back(e);
    return run;
}

void BM_BatchCompare(benchmark::State& state)
{
    Data& d = TheData();
    if (!d.ok) {
        state.SkipWithError("cannot make the data");
        return;
    }
    const qv::HeadlessRun run = BatchRun(d);
    for (auto _ : state) {
        const qv::HeadlessResult r = qv::RunCommandHeadless(run);
        if (!r.Ok()) {
            state.SkipWithError("the command failed");
            break;
        }
    }
    state.counters["points/s"] = benchmark::Counter(double(kPoints), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CompareStep(benchmark::State& state)
{
    Data& d = TheData();
    qv::CScriptedUiGuard ui; // the TIN reader's extent box answers itself
    CTin tin;
    CTinPoints points;
    if (!d.ok || tin.ReadTinFile(d.tin) < 0 || tin.IndexTinFile(d.tin) < 0 || points.Load(d.pts) < 0) {
        state.SkipWithError("cannot read the data");
        return;
    }
    std::vector<int> all(static_cast<std::size_t>(points.GetCount()));
    for (int i = 0; i < points.GetCount(); ++i)
        all[std::size_t(i)] = i;
    qv::TinCompareStats stats;
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::CompareTinWithListedPoints(tin, points, all, nullptr, &stats));
    state.counters["on_tin"] = stats.nCount;
    state.counters["points/s"] = benchmark::Counter(double(kPoints), benchmark::Counter::kIsIterationInvariantRate);
}

// The command's heights by point (from its log, matched by x and y).
std::vector<double> LoggedHeights(const Data& d)
{
    std::unordered_map<std::string, int> index;
    index.reserve(std::size_t(kPoints) * 2);
    // The log holds 15 significant digits: the keys are the coordinates as
    // read back from that form.
    auto logged = [](double v) {
        double r = 0.0;
        qv::ParseDoubleC(qv::FormatC("%.15g", v).c_str(), r);
        return r;
    };
    for (int i = 0; i < kPoints; ++i) {
        const double x = logged(d.px[std::size_t(i)]), y = logged(d.py[std::size_t(i)]);
        char key[16];
        std::memcpy(key, &x, 8);
        std::memcpy(key + 8, &y, 8);
        index.emplace(std::string(key, 16), i);
    }
    std::vector<double> h(std::size_t(kPoints), std::nan(""));
    std::ifstream in(d.dir / "site_bench.log");
    std::string line;
    while (std::getline(in, line)) {
        double v[5];
        const char* p = line.c_str();
        int k = 0;
        for (; k < 5; ++k) {
            const char* end = nullptr;
            if (!qv::ParseDoubleC(p, v[k], &end))
                break;
            p = end;
            while (*p == ',' || *p == ' ')
                ++p;
        }
        if (k < 5)
            continue; // the statistics line
        char key[16];
        std::memcpy(key, &v[0], 8);
        std::memcpy(key + 8, &v[1], 8);
        const auto it = index.find(std::string(key, 16));
        if (it != index.end())
            h[std::size_t(it->second)] = v[3];
    }
    return h;
}

void BM_ScipyFindSimplex(benchmark::State& state)
{
    Data& d = TheData();
    if (!d.ok) {
        state.SkipWithError("cannot make the data");
        return;
    }
    const std::string heights = (d.dir / "scipy_heights.bin").string();
    const std::string cmd = "/usr/bin/python3 '" QV_SCIPY_HEIGHTS_SCRIPT "' '" + d.vertexXyz + "' '" + d.pointXyz +
                            "' '" + heights + "' 1";
    double build = 0.0;
    for (auto _ : state) {
        std::FILE* p = ::popen(cmd.c_str(), "r");
        double seconds = -1.0;
        if (!p || std::fscanf(p, "%lf %lf", &seconds, &build) != 2 || ::pclose(p) != 0 || seconds < 0) {
            state.SkipWithError("the scipy run failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["delaunay_s"] = build;

    // Agreement with the command's log (the batch runs first when needed).
    if (!std::filesystem::exists(d.dir / "site_bench.log")) {
        const qv::HeadlessResult r = qv::RunCommandHeadless(BatchRun(d));
        if (!r.Ok()) {
            state.SkipWithError("the command failed");
            return;
        }
    }
    std::vector<double> theirs(static_cast<std::size_t>(kPoints));
    std::FILE* fp = std::fopen(heights.c_str(), "rb");
    if (!fp || std::fread(theirs.data(), sizeof(double), theirs.size(), fp) != theirs.size()) {
        if (fp)
            std::fclose(fp);
        state.SkipWithError("cannot read scipy's heights");
        return;
    }
    std::fclose(fp);
    const std::vector<double> ours = LoggedHeights(d);
    double maxDiff = 0.0;
    long long mismatched = 0, both = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const bool a = !std::isnan(ours[i]), b = !std::isnan(theirs[i]);
        if (a != b) {
            ++mismatched; // on the TIN for one, off it for the other
        } else if (a) {
            ++both;
            maxDiff = std::max(maxDiff, std::fabs(ours[i] - theirs[i]));
        }
    }
    state.counters["max_diff"] = maxDiff;
    state.counters["on_both"] = double(both);
    state.counters["on_one_only"] = double(mismatched);
}

} // namespace

BENCHMARK(BM_BatchCompare)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_CompareStep)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ScipyFindSimplex)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

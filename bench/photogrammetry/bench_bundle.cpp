// Bundle adjustment of a 4 x 10 block of the test bed (40 photos, 60 %
// forward and 30 % side overlap) with 5 control and 600 pass points
// (targets and terrain points), 0.3 px of noise, starts 1 m and 0.1 degree
// off: 2,040 unknowns.
// - Ours/Round: one round of the adjustment in memory (normal equations
//   summed measurement by measurement, pass points eliminated, corrections
//   applied).
// - Ours/Adjust: the whole adjustment as the command runs it, three rounds
//   with their result files (the design matrix streamed as text each round),
//   timed per round.
// - Ceres/Iteration: Ceres's Levenberg-Marquardt with the sparse Schur
//   solver on the same residuals (omega-phi-kappa photos, control points
//   held), three iterations, timed per iteration.
// Counters: peak_mb, the rise of the resident size during the work.

#include "photogrammetry/BundleAdjustment.h"
#include "photogrammetry/PhotoProject.h"

#include "BenchPeer.h"
#include "CeresBundle.h"
#include "TestBed.h"

#include <benchmark/benchmark.h>
#include <ceres/ceres.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

struct Fixture {
    qvtest::CTestBed bed;
    qvtest::CTestProject truth;
    std::filesystem::path dir;
    std::string project;

    static qvtest::CTestBedOptions BedOptions()
    {
        qvtest::CTestBedOptions o;
        o.m_nStrips = 4;
        o.m_nPhotosPerStrip = 10;
        o.m_nCutoutPhoto = -1;
        return o;
    }
    static qvtest::CProjectOptions ProjectOptions()
    {
        qvtest::CProjectOptions o;
        o.m_dNoisePx = 0.3;
        o.m_dCentreOffset = 1.0;
        o.m_dAngleOffsetDeg = 0.1;
        o.m_dTerrainSpacing = 150.0;
        o.m_nMaxPassPoints = 600;
        return o;
    }

    Fixture() : bed(BedOptions()), truth(bed.MakeProject(ProjectOptions()))
    {
        dir = std::filesystem::temp_directory_path() / ("qv_bench_bundle_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        project = truth.Write(dir.string(), "block").m_strProject;
    }
    ~Fixture()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::unique_ptr<CPhotoProject> Read() const
    {
        auto p = std::make_unique<CPhotoProject>();
        p->m_strName = (dir / "block").string();
        if (p->ReadProject(project) != 1)
            p.reset();
        return p;
    }
};

const Fixture& Bed()
{
    static const Fixture f;
    return f;
}

void Describe(benchmark::State& state, const CPhotoProject& p)
{
    state.counters["unknowns"] = p.CountUnknowns();
    state.counters["measurements"] = CPhotoProject::CountObservations(&p);
}

void BM_Ours_Round(benchmark::State& state)
{
    const Fixture& f = Bed();
    auto p = f.Read();
    if (!p) {
        state.SkipWithError("the project cannot be read");
        return;
    }
    Describe(state, *p);
    std::vector<double> x(static_cast<std::size_t>(p->CountUnknowns()));
    auto round = [&] {
        CBundleNormals normals;
        if (p->SumNormalEquations(&normals, nullptr) != 1 || normals.Solve(x.data()) != 1)
            return false;
        return p->ApplyCorrections(x.data()) == 1;
    };
    // The first round, untimed, measures the memory.
    const qvbench::PeakMemory mem;
    if (!round()) {
        state.SkipWithError("the round failed");
        return;
    }
    state.counters["peak_mb"] = mem.RiseMb();
    for (auto _ : state)
        if (!round()) {
            state.SkipWithError("the round failed");
            return;
        }
}
BENCHMARK(BM_Ours_Round)->Unit(benchmark::kMillisecond);

void BM_Ours_Adjust(benchmark::State& state)
{
    const Fixture& f = Bed();
    double peak = 0.0;
    for (auto _ : state) {
        auto p = f.Read();
        if (!p) {
            state.SkipWithError("the project cannot be read");
            return;
        }
        const qvbench::PeakMemory mem;
        const auto t0 = std::chrono::steady_clock::now();
        const int r = p->BundleAdjust();
        const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
        if (r != 0) {
            state.SkipWithError("the adjustment failed");
            return;
        }
        peak = std::max(peak, mem.RiseMb());
        state.SetIterationTime(dt.count() / 3.0);   // per round
    }
    state.counters["peak_mb"] = peak;
}
BENCHMARK(BM_Ours_Adjust)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_Ceres_Iteration(benchmark::State& state)
{
    const Fixture& f = Bed();
    const qvtest::CTestProject& t = f.truth;
    double peak = 0.0;
    int nIterations = 0;
    for (auto _ : state) {
        qvtest::CCeresBlock block(t, 2.0);
        const ceres::Solver::Options options = qvtest::CCeresBlock::Options(3, 0.0);
        ceres::Solver::Summary summary;
        const qvbench::PeakMemory mem;
        const auto t0 = std::chrono::steady_clock::now();
        ceres::Solve(options, block.problem.get(), &summary);
        const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
        peak = std::max(peak, mem.RiseMb());
        const int n = static_cast<int>(summary.iterations.size()) - 1;   // the first entry is the start
        nIterations = n;
        state.SetIterationTime(dt.count() / std::max(n, 1));
    }
    state.counters["peak_mb"] = peak;
    state.counters["iterations"] = nIterations;
}
BENCHMARK(BM_Ceres_Iteration)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

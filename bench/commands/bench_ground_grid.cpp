// Vertical Line Locus (32804) on the test bed's pair s1p1-s1p2 rendered at
// 10,000 x 10,000 pixels, 1 m spacing, beside VLL Test (32811), the stereo
// pair's own ground-grid matching, on the same grid; and the merge of four
// model files of 4 million points each (2,000 x 2,000 nodes, scores drawn at
// random) beside the numpy merge. Inputs are made once under /tmp.
#include "BenchPeer.h"
#include "NumpyMerge.h"
#include "TestBed.h"

#include "commands/CommandDriver.h"
#include "commands/ModelMerge.h"
#include "platform/CLocale.h"
#include "platform/ScriptedInteraction.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// As in the other command benches, inputs are kept between runs and written only when missing.
const std::string kDir = "/tmp/qvbench_ground_grid";
constexpr int kFramePixels = 10000;
// 2,000 x 2,000 = 4,000,000 records of four doubles per file, 128,000,000 bytes plus the 52-byte
// header.
constexpr int kModelSide = 2000;   // nodes per side of a model file

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct CPairFiles {
    std::string left, right, dem;
};

const CPairFiles& PairFiles()
{
    // The test bed is built once, on the first call, with 10,000-pixel frames; each of the three
    // files is written only when it is missing.
    static const CPairFiles files = [] {
        fs::create_directories(kDir);
        qvtest::CTestBedOptions o;
        o.m_nFramePixels = kFramePixels;
        o.m_nCutoutPhoto = -1;
        const qvtest::CTestBed bed(o);
        CPairFiles f;
        f.left = kDir + "/s1p1.lan";
        f.right = kDir + "/s1p2.lan";
        f.dem = kDir + "/dem.lan";
        if (!fs::exists(f.left))
            bed.WritePhoto(0, kDir);
        if (!fs::exists(f.right))
            bed.WritePhoto(1, kDir);
        if (!fs::exists(f.dem))
            bed.WriteDem(kDir);
        return f;
    }();
    return files;
}

std::string Inputs()
{
    const CPairFiles& f = PairFiles();
    // One dialog answer fills every field, fields separated by ';'; both commands get the same
    // string, so both write grid.pts.
    return "dialog=Left Image=" + f.left + ";Right Image=" + f.right + ";DEM(As Approx)=" + f.dem
           + ";Matched Points=" + kDir + "/grid.pts;Ground Spacing=1;Accuracy of DEM=2";
}

bool RunCommand(int nId, const std::vector<std::string>& answers)
{
    qv::HeadlessRun run;
    run.nId = nId;
    for (const std::string& t : answers) {
        qv::Expectation e;
        std::string error;
        qv::ParseCommandAnswer(t, e, error);
        run.answers.push_back(e);
    }
    // Only success is reported to the caller; the parse error strings are dropped.
    return qv::RunCommandHeadless(run).Ok();
}

void BM_VerticalLineLocus(benchmark::State& state)
{
    const std::string inputs = Inputs();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // Vertical Line Locus is given one more answer after the dialog, which VLL Test is not.
        const bool ok = RunCommand(32804, {inputs, "value=0.6"});
        state.SetIterationTime(Seconds(t0, Clock::now()));
        if (!ok)
            state.SkipWithError("Vertical Line Locus failed");
    }
}

void BM_VllTest(benchmark::State& state)
{
    const std::string inputs = Inputs();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bool ok = RunCommand(32811, {inputs});
        state.SetIterationTime(Seconds(t0, Clock::now()));
        if (!ok)
            state.SkipWithError("VLL Test failed");
    }
}

// Four model files over one 2,000 x 2,000 grid of spacing 0.5, each
// shifted by a few nodes, with random scores.
const std::vector<std::string>& ModelFiles()
{
    static const std::vector<std::string> files = [] {
        fs::create_directories(kDir);
        std::vector<std::string> out;
        // A fixed seed, so the scores are the same on every run that writes the files.
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> score(0.0, 1.0);
        for (int m = 0; m < 4; ++m) {
            const std::string path = kDir + "/model" + std::to_string(m) + ".pts";
            out.push_back(path);
            if (fs::exists(path))
                continue;
            // Model m is shifted by 3m in x and 2m in y, 6m and 4m nodes at spacing 0.5; for m = 3
            // the origin is 500009, 4000006.
            const double x0 = 500000.0 + 3.0 * m, y0 = 4000000.0 + 2.0 * m, s = 0.5;
            std::vector<double> recs;
            recs.reserve(std::size_t(kModelSide) * kModelSide * 4);
            // Records go column by column, with rows varying fastest, and the height depends on
            // the row alone.
            for (int c = 0; c < kModelSide; ++c)
                for (int r = 0; r < kModelSide; ++r)
                    recs.insert(recs.end(), {x0 + c * s, y0 + r * s, 100.0 + 0.01 * r, score(rng)});
            std::FILE* fp = std::fopen(path.c_str(), "wb");
            const std::int32_t n = kModelSide * kModelSide;
            const double head[6] = {x0, y0 + (kModelSide - 1) * s, x0 + (kModelSide - 1) * s, y0, s, s};
            std::fwrite(&n, 4, 1, fp);
            std::fwrite(head, 8, 6, fp);
            std::fwrite(recs.data(), 8, recs.size(), fp);
            std::fclose(fp);
        }
        return out;
    }();
    return files;
}

const DRect kModelExtent(500000.0, 4000000.0, 500000.0 + 9.0 + (kModelSide - 1) * 0.5,
                         4000000.0 + 6.0 + (kModelSide - 1) * 0.5);

void BM_MergeModelFiles(benchmark::State& state)
{
    const auto& files = ModelFiles();
    qv::CScriptedUiGuard ui;
    for (auto _ : state) {
        // The old output is removed before t0, so each timed run writes a new file and the removal
        // is not timed.
        fs::remove(kDir + "/merged.pts");
        const auto t0 = Clock::now();
        const int r = qv::MergeModelFiles(kDir + "/merged.pts", 0.5, 0.5, kModelExtent, files);
        state.SetIterationTime(Seconds(t0, Clock::now()));
        if (r != 1)
            state.SkipWithError("the merge failed");
    }
}

void BM_NumpyMerge(benchmark::State& state)
{
    const auto& files = ModelFiles();
    // %.17g prints each extent value with enough digits to read back as the same double.
    std::string args = kDir + "/numpy.pts 0.5 " + qv::FormatC("%.17g %.17g %.17g %.17g", kModelExtent.m_dX0,
                                                                kModelExtent.m_dY0, kModelExtent.m_dX1,
                                                                kModelExtent.m_dY1) + " -";
    for (const std::string& f : files)
        args += " " + f;
    for (auto _ : state) {
        const auto res = qvbench::RunPythonPeer(qvtest::kNumpyMergeScript, args);
        if (res.count("error") || !res.count("seconds")) {
            state.SkipWithError("the numpy merge failed");
            break;
        }
        state.SetIterationTime(res.at("seconds"));
    }
}

} // namespace

// Both commands run once, as each takes a whole 10,000 x 10,000 pair.
BENCHMARK(BM_VerticalLineLocus)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_VllTest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MergeModelFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_NumpyMerge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

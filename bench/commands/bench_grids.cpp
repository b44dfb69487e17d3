// DEM to ASCII Grid and ASCII Grid to TOPAZ on a 5,000 x 5,000 float DEM,
// each beside `gdal_translate -of AAIGrid` of the same DEM; Merge Grid Points
// of 300 files of 100,000 points each beside a numpy merge (highest w per
// node, the earlier file on ties). Inputs are made once under /tmp.
#include "BenchPeer.h"

#include "commands/CommandDriver.h"
#include "commands/GridPoints.h"
#include "erdasimg/ErdasImage.h"
#include "platform/ScriptedInteraction.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Inputs are kept here between runs: DemTif and GridFiles write a file only when it is missing, so
// after changing kSide, kFiles or the generators the folder has to be emptied or the old data is
// timed.
const std::string kDir = "/tmp/qvbench_grids";
constexpr int kSide = 5000;
constexpr int kFiles = 300;
// 400 x 250 = 100,000 nodes; each node is a 32-byte record of four doubles, so a file is 52 +
// 3,200,000 bytes.
constexpr int kFileCols = 400, kFileRows = 250; // 100,000 nodes a file

// Every benchmark here uses manual time, and this gives the wall-clock span in seconds for
// SetIterationTime.
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

const std::string& DemTif()
{
    // The static lambda runs on the first call only; the path is returned whether the DEM was
    // written now or on an earlier run.
    static const std::string path = [] {
        fs::create_directories(kDir);
        const std::string p = kDir + "/dem.tif";
        if (!fs::exists(p)) {
            CErdasImage img;
            LanHeader h = *img.GetHeader();
            h.IPACK = LAN_F32;
            h.ICOLS = kSide;
            h.IROWS = kSide;
            h.XMAP = 500000.0f;
            h.YMAP = 4000000.0f;
            h.XCELL = 1.0f;
            h.YCELL = -1.0f;
            img.CreateFromHeader(&h, true);
            // The band is read as floats because IPACK is LAN_F32; the heights run from 100.0 at
            // row 0 to about 165 at row 4999, plus a sine of at most 0.7 across the columns.
            float* px = reinterpret_cast<float*>(img.GetBands()[0]);
            for (std::size_t r = 0; r < std::size_t(kSide); ++r)
                for (std::size_t c = 0; c < std::size_t(kSide); ++c)
                    px[r * kSide + c] = float(100.0 + 0.013 * double(r) + 0.7 * std::sin(double(c) * 0.01));
            img.WriteImage(p);
        }
        return p;
    }();
    return path;
}

// Each answer string is parsed into an Expectation and kept in the order given; the whole
// HeadlessResult is returned so the caller decides what counts as failure.
qv::HeadlessResult RunCommand(int nId, const std::vector<std::string>& answers)
{
    qv::HeadlessRun run;
    run.nId = nId;
    for (const std::string& t : answers) {
        qv::Expectation e;
        std::string error;
        qv::ParseCommandAnswer(t, e, error);
        run.answers.push_back(e);
    }
    return qv::RunCommandHeadless(run);
}

void BM_DemToAsciiGrid(benchmark::State& state)
{
    const std::string dem = DemTif(), out = kDir + "/ours.asc";
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const auto r = RunCommand(32793, {"file=" + dem, "file=" + out, "dialog=ok"});
        // The timed span covers the whole headless run, writing the output file included, and is
        // taken before the result is checked.
        state.SetIterationTime(Seconds(t0, Clock::now()));
        if (!r.Ok())
            state.SkipWithError("the command did not run through");
    }
}

void BM_AsciiGridToTopaz(benchmark::State& state)
{
    const std::string dem = DemTif(), asc = kDir + "/topaz/grid.asc";
    fs::create_directories(kDir + "/topaz");
    // The ASCII grid is made by the same command, outside the timed loop, and only when it is
    // missing.
    if (!fs::exists(asc))
        RunCommand(32793, {"file=" + dem, "file=" + asc, "dialog=ok"});
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const auto r = RunCommand(32817, {"file=" + asc});
        state.SetIterationTime(Seconds(t0, Clock::now()));
        if (!r.Ok())
            state.SkipWithError("the command did not run through");
    }
}

void BM_GdalTranslateAAIGrid(benchmark::State& state)
{
    const std::string dem = DemTif(), out = kDir + "/gdal.asc";
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // The paths are single-quoted for the shell, and the shell's start-up falls inside the
        // timed span.
        const int rc = std::system(("gdal_translate -q -of AAIGrid '" + dem + "' '" + out + "' >/dev/null 2>&1").c_str());
        state.SetIterationTime(Seconds(t0, Clock::now()));
        if (rc != 0)
            state.SkipWithError("gdal_translate failed");
    }
}

const std::vector<std::string>& GridFiles()
{
    static const std::vector<std::string> files = [] {
        std::vector<std::string> out;
        fs::create_directories(kDir + "/merge");
        std::uint64_t s = 7;
        // A 64-bit linear congruential step seeded with 7; its top 53 bits divided by 2^53 give a
        // double in [0, 1).
        auto next = [&s] {
            s = s * 6364136223846793005ULL + 1442695040888963407ULL;
            return double(s >> 11) / double(1ULL << 53);
        };
        // One buffer is reused for every file: a 4-byte node count, six header doubles, then the
        // records.
        std::vector<unsigned char> bytes(52 + 32 * std::size_t(kFileCols) * kFileRows);
        for (int k = 0; k < kFiles; ++k) {
            const std::string p = kDir + "/merge/g" + std::to_string(k) + ".pts";
            out.push_back(p);
            // The origins are whole numbers in [0, 2999], so every file's nodes fall on one shared
            // integer grid of spacing 1 and the files overlap.
            const double x0 = std::floor(3000 * next()), y0 = std::floor(3000 * next());
            if (fs::exists(p))
                continue;
            const std::int32_t n = kFileCols * kFileRows;
            // Header order is left x, top y, right x, bottom y, x spacing, y spacing; for x0 = 10,
            // y0 = 20 it is 10, 269, 409, 20, 1, 1.
            const double head[6] = {x0, y0 + kFileRows - 1, x0 + kFileCols - 1, y0, 1.0, 1.0};
            std::memcpy(bytes.data(), &n, 4);
            std::memcpy(bytes.data() + 4, head, 48);
            unsigned char* rec = bytes.data() + 52;
            for (int r = 0; r < kFileRows; ++r)
                for (int c = 0; c < kFileCols; ++c, rec += 32) {
                    // The weight takes one of eight values 0, 1/8, …, 7/8, so equal weights in a
                    // shared node are common and the earlier-file rule is exercised.
                    const double v[4] = {x0 + c, y0 + r, 100.0 * next(), double(int(8 * next())) / 8};
                    std::memcpy(rec, v, 32);
                }
            std::FILE* f = std::fopen(p.c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return out;
    }();
    return files;
}

void BM_MergeGridPoints(benchmark::State& state)
{
    const auto& files = GridFiles();
    qv::CScriptedUiGuard ui;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // Every iteration rewrites the same output file; 1 is the success value.
        const int r = qv::MergeGridPointsFiles(kDir + "/merged.pts", files);
        state.SetIterationTime(Seconds(t0, Clock::now()));
        if (r != 1)
            state.SkipWithError("the merge failed");
    }
}

// The peer reads the headers, takes the union extent, turns each record into a row-major cell
// index by rounding, and lexsorts by cell, then by descending w, then by input order; the first
// record of each cell is kept. Example: two records in one cell, both with w 0.5, from files 3 and
// 1: the one from file 1 comes first and wins.
const char kNumpyMerge[] = R"(
import sys, numpy as np
files = open(sys.argv[1]).read().split()
t0 = time.perf_counter()
heads, recs = [], []
for f in files:
    b = np.fromfile(f, dtype=np.uint8)
    n = int(b[:4].view('<i4')[0])
    heads.append(b[4:52].view('<f8'))
    recs.append(b[52:52 + 32 * n].view('<f8').reshape(n, 4))
h = np.array(heads)
x0 = h[:, 0].min(); y0 = np.minimum(h[:, 1], h[:, 3]).min()
x1 = h[:, 2].max(); y1 = np.maximum(h[:, 1], h[:, 3]).max()
dx, dy = h[0, 4], h[0, 5]
cols = int(np.floor((x1 - x0) / dx + 1e-6)) + 1
a = np.concatenate(recs)
order = np.arange(len(a))
cell = np.rint((a[:, 1] - y0) / dy).astype(np.int64) * cols + np.rint((a[:, 0] - x0) / dx).astype(np.int64)
idx = np.lexsort((order, -a[:, 3], cell))
first = np.ones(len(idx), bool)
first[1:] = cell[idx][1:] != cell[idx][:-1]
keep = idx[first]
out = a[keep]
out.tofile(sys.argv[2])
report(time.perf_counter() - t0)
)";

void BM_NumpyMerge(benchmark::State& state)
{
    const auto& files = GridFiles();
    std::string list;
    for (const std::string& f : files)
        list += f + "\n";
    // The file list is passed as a path so the 300 names need not go on the command line.
    std::ofstream(kDir + "/list.txt") << list;
    for (auto _ : state) {
        // The peer's own timing starts after reading the list, so Python start-up and the numpy
        // import are outside the reported seconds.
        const auto res = qvbench::RunPythonPeer(kNumpyMerge, kDir + "/list.txt " + kDir + "/numpy.bin");
        if (res.count("error") || !res.count("seconds")) {
            state.SkipWithError("the numpy merge failed");
            break;
        }
        state.SetIterationTime(res.at("seconds"));
    }
}

} // namespace

// Each benchmark runs a fixed two iterations of manually timed work.
BENCHMARK(BM_DemToAsciiGrid)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AsciiGridToTopaz)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GdalTranslateAAIGrid)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_MergeGridPoints)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_NumpyMerge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

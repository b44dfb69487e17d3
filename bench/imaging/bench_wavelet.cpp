// Wavelet decomposition and reconstruction of 10,000 rows of 10,000 samples
// by three levels (as the profile smoothing uses them), "db1" to "db3", beside
// PyWavelets doing the same rows as one two-dimensional array along its rows.
#include "imaging/Wavelet.h"

#include "BenchPeer.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 10000;
constexpr int kCols = 10000;
constexpr int kLevels = 3;
const char* const kNames[] = {"db1", "db2", "db3"};

const std::vector<std::uint8_t>& Bytes()
{
    static const std::vector<std::uint8_t> v = [] {
        std::vector<std::uint8_t> b(static_cast<std::size_t>(kRows) * kCols);
        std::mt19937 gen(31);
        for (auto& x : b)
            x = static_cast<std::uint8_t>(gen() >> 24);
        return b;
    }();
    return v;
}

const std::vector<double>& Signal()
{
    static const std::vector<double> v(Bytes().begin(), Bytes().end());
    return v;
}

void BM_WaveDec(benchmark::State& state)
{
    qv::CWavelet w;
    w.SetWavelet(kNames[state.range(0)]);
    const auto& x = Signal();
    double* C = nullptr;
    int* Lc = nullptr;
    for (auto _ : state) {
        for (int r = 0; r < kRows; ++r)
            w.WaveDec(x.data() + static_cast<std::size_t>(r) * kCols, kCols, &C, &Lc, kLevels);
        benchmark::DoNotOptimize(C);
    }
    delete[] C;
    delete[] Lc;
    state.SetLabel(kNames[state.range(0)]);
    state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
BENCHMARK(BM_WaveDec)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WaveRec(benchmark::State& state)
{
    qv::CWavelet w;
    w.SetWavelet(kNames[state.range(0)]);
    const auto& x = Signal();
    // Every row's coefficients, made beforehand.
    double* C = nullptr;
    int* Lc = nullptr;
    w.WaveDec(x.data(), kCols, &C, &Lc, kLevels);
    std::size_t nC = 0;
    for (int k = 0; k <= kLevels; ++k)
        nC += static_cast<std::size_t>(Lc[k]);
    std::vector<double> all(nC * kRows);
    for (int r = 0; r < kRows; ++r) {
        w.WaveDec(x.data() + static_cast<std::size_t>(r) * kCols, kCols, &C, &Lc, kLevels);
        std::copy(C, C + nC, all.begin() + static_cast<std::ptrdiff_t>(nC * static_cast<std::size_t>(r)));
    }
    double* out = nullptr;
    int nOut = 0;
    for (auto _ : state) {
        for (int r = 0; r < kRows; ++r)
            w.WaveRec(all.data() + nC * static_cast<std::size_t>(r), Lc, &out, &nOut, kLevels);
        benchmark::DoNotOptimize(out);
    }
    delete[] C;
    delete[] Lc;
    delete[] out;
    state.SetLabel(kNames[state.range(0)]);
    state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
BENCHMARK(BM_WaveRec)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer's times, measured once for all wavelets: the best of three runs of
// each transform.
const std::map<std::string, double>& PeerTimes()
{
    static const std::map<std::string, double> times = [] {
        const std::string file = "/dev/shm/qvbench_wavelet_" + std::to_string(::getpid()) + ".u8";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(Bytes().data()), static_cast<std::streamsize>(Bytes().size()));
        const std::string script = R"PY(
import sys
import numpy as np, pywt
rows, cols, levels = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
x = np.fromfile(sys.argv[1], np.uint8).reshape(rows, cols).astype(np.float64)
peak_start()
total = 0.0
for name in ('db1', 'db2', 'db3'):
    w = pywt.Wavelet(name)
    dec, rec = [], []
    for _ in range(3):
        t = time.perf_counter()
        c = pywt.wavedec(x, w, mode='constant', level=levels, axis=-1)
        dec.append(time.perf_counter() - t)
        t = time.perf_counter()
        y = pywt.waverec(c, w, mode='constant', axis=-1)
        rec.append(time.perf_counter() - t)
        del c, y
    print('dec_' + name, min(dec)); print('rec_' + name, min(rec))
    total += min(dec) + min(rec)
report(total)
)PY";
        auto r = qvbench::RunPythonPeer(script, file + " " + std::to_string(kRows) + " " + std::to_string(kCols) +
                                                    " " + std::to_string(kLevels));
        std::remove(file.c_str());
        return r;
    }();
    return times;
}

void PeerBench(benchmark::State& state, const char* what)
{
    const auto& t = PeerTimes();
    const std::string key = std::string(what) + "_" + kNames[state.range(0)];
    if (t.count("error") || !t.count(key)) {
        state.SkipWithError("the Python peer failed");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(t.at(key));
    state.counters["peak_MB"] = t.at("peak_mb");
    state.SetLabel(kNames[state.range(0)]);
    state.SetItemsProcessed(state.iterations() * kRows * kCols);
}

void BM_PeerPywtWaveDec(benchmark::State& state) { PeerBench(state, "dec"); }
void BM_PeerPywtWaveRec(benchmark::State& state) { PeerBench(state, "rec"); }
BENCHMARK(BM_PeerPywtWaveDec)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_PeerPywtWaveRec)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

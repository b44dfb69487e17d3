// Difference Image and Sample Image on 10,000 x 10,000 f32 rasters and the
// contrast scan of Features > Points on 10,000 x 10,000 bytes, each beside
// numpy doing the same (a - b in f32; a[:(R//N)*N:N, :(C//N)*N:N] copied;
// the 3 x 3 ratio test with the threshold 0.3f and the list of the
// prominent pixels' columns and rows as doubles). Both sides make and free
// their outputs inside the timed work. The peers' times are their
// own best of three, reported as the iteration time.
#include "commands/ImageCommandOps.h"

#include "BenchPeer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 10000;

CErdasImage MakeImage(int nPack, std::uint32_t seed)
{
    LanHeader h;
    h.SetLanMagic();
    h.IPACK = static_cast<std::uint16_t>(nPack);
    h.NBANDS = 1;
    h.ICOLS = kSize;
    h.IROWS = kSize;
    h.XCELL = 1.0f;
    h.YCELL = 1.0f;
    CErdasImage img;
    img.CreateFromHeader(&h, false);
    const std::size_t n = std::size_t(kSize) * kSize;
    std::uint32_t s = seed;
    if (nPack == LAN_F32) {
        float* p = reinterpret_cast<float*>(img.GetBands()[0]);
        for (std::size_t i = 0; i < n; ++i) {
            s = s * 1664525u + 1013904223u;
            p[i] = float(s >> 8) * (1.0f / 65536.0f);
        }
    } else {
        unsigned char* p = img.GetBands()[0];
        for (std::size_t i = 0; i < n; ++i) {
            s = s * 1664525u + 1013904223u;
            p[i] = static_cast<unsigned char>(60 + 10 * ((s >> 24) % 6));
        }
    }
    return img;
}

void BM_Difference_F32(benchmark::State& state)
{
    const CErdasImage a = MakeImage(LAN_F32, 1), b = MakeImage(LAN_F32, 2);
    for (auto _ : state) {
        CErdasImage out;
        benchmark::DoNotOptimize(qv::DifferenceImages(a, b, &out));
    }
}

void BM_Sample3_F32(benchmark::State& state)
{
    const CErdasImage a = MakeImage(LAN_F32, 1);
    for (auto _ : state) {
        CErdasImage out;
        benchmark::DoNotOptimize(qv::SampleImage(a, 3, &out));
    }
}

void BM_ContrastPoints_U8(benchmark::State& state)
{
    const CErdasImage a = MakeImage(LAN_U8, 3);
    std::size_t nFound = 0;
    for (auto _ : state) {
        std::vector<double> xy;
        qv::FindContrastPoints(a, static_cast<double>(0.3f), &xy);
        nFound = xy.size() / 2;
    }
    state.counters["points"] = double(nFound);
}

// The numpy peers: the data made in numpy, then the best of three timed runs.
const char* const kNumpyPeer = R"PY(
import sys, time
import numpy as np
N = 10000
op = sys.argv[1]
rng = np.random.default_rng(1)
best = 1e30
extra = {}
if op == 'difference':
    a = rng.random((N, N), dtype=np.float32)
    b = rng.random((N, N), dtype=np.float32)
    peak_start()
    for _ in range(3):
        t = time.perf_counter(); d = a - b; del d; best = min(best, time.perf_counter() - t)
elif op == 'sample':
    a = rng.random((N, N), dtype=np.float32)
    peak_start()
    for _ in range(3):
        t = time.perf_counter(); s = a[:(N // 3) * 3:3, :(N // 3) * 3:3].copy(); del s; best = min(best, time.perf_counter() - t)
else:
    a = (60 + 10 * rng.integers(0, 6, size=(N, N))).astype(np.uint8)
    th = np.float32(0.3)
    peak_start()
    for _ in range(3):
        t = time.perf_counter()
        parts = []
        for r0 in range(1, N - 1, 500):
            r1 = min(r0 + 500, N - 1)
            c = a[r0:r1, 1:-1].astype(np.float32)
            hit = np.zeros(c.shape, bool)
            for dy in (-1, 0, 1):
                for dx in (-1, 0, 1):
                    n = a[r0 + dy:r1 + dy, 1 + dx:N - 1 + dx].astype(np.float32)
                    with np.errstate(divide='ignore', invalid='ignore'):
                        hit |= (n > c) & ((n - c) / n > th)
                        hit |= (n < c) & ((c - n) / c > th)
            rows, cols = np.nonzero(hit)
            parts.append(np.column_stack([cols + 1, rows + r0]).astype(np.float64).ravel())
        xy = np.concatenate(parts)
        best = min(best, time.perf_counter() - t)
    extra['points'] = xy.size // 2
    del xy, parts
report(best, **extra)
)PY";

void BM_Numpy(benchmark::State& state, const char* szOp)
{
    for (auto _ : state) {
        const auto r = qvbench::RunPythonPeer(kNumpyPeer, szOp);
        if (r.count("error")) {
            state.SkipWithError("the numpy peer failed");
            return;
        }
        state.SetIterationTime(r.at("seconds"));
        if (r.count("points"))
            state.counters["points"] = r.at("points");
    }
}

} // namespace

BENCHMARK(BM_Difference_F32)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Numpy, difference_f32, "difference")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sample3_F32)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Numpy, sample3_f32, "sample")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContrastPoints_U8)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Numpy, contrast_points_u8, "points")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

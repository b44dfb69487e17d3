// Random-dot stereograms of photo-sized depth maps: flat (the hidden-surface
// test ends after a few steps) and a rough surface (many occlusions).
#include "dib/Dib.h"
#include "imaging/Sirds.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

namespace {

qv::PackedDib DepthMap(int w, int h, bool bRough)
{
    qv::DibInfoHeader hdr;
    hdr.biWidth = w;
    hdr.biHeight = h;
    hdr.biBitCount = 8;
    const std::size_t stride = qv::DibRowStride(w, 8);
    qv::PackedDib dib(40 + 1024 + stride * static_cast<std::size_t>(h), 0);
    qv::DibPutInfoHeader(dib.data(), hdr);
    if (bRough) {
        std::mt19937 gen(7);
        std::uniform_int_distribution<int> dist(0, 255);
        for (std::size_t i = 40 + 1024; i < dib.size(); ++i)
            dib[i] = static_cast<std::uint8_t>(dist(gen));
    }
    return dib;
}

void BM_MakeSirds(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const qv::PackedDib depth = DepthMap(n, n, state.range(1) != 0);
    qv::PackedDib out = depth;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qv::MakeSirds(depth, out));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n * n);
}

BENCHMARK(BM_MakeSirds)->Args({2048, 0})->Args({2048, 1})->Unit(benchmark::kMillisecond);

} // namespace

// Bitmap files and pixel access on a picture of realistic size: reading and
// writing a 10,000 x 10,000 24-bit bitmap file, and one pass of pixel reads
// and writes over it as the random-dot stereogram maker does.
#include "dib/Dib.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

// Side of the square test picture in pixels, so each pass below covers 10^8 pixels.
constexpr int kSide = 10000;

qv::PackedDib MakePicture(int bits)
{
    const int colors = bits == 8 ? 256 : 0;
    // Buffer layout: a 40-byte info header, then a 1,024-byte colour table (256 entries of 4
    // bytes) for 8 bits only, then kSide rows of DibRowStride bytes; at 24 bits colors is 0 and no
    // table is reserved.
    qv::PackedDib dib(40 + 4 * colors + qv::DibRowStride(kSide, static_cast<unsigned>(bits)) * kSide);
    qv::DibInfoHeader h;
    h.biWidth = kSide;
    h.biHeight = kSide;
    h.biBitCount = static_cast<std::uint16_t>(bits);
    qv::DibPutInfoHeader(dib.data(), h);
    // Everything after the header, colour table included, gets the low byte of k*31, so the data
    // varies from byte to byte.
    for (std::size_t k = 40; k < dib.size(); ++k)
        dib[k] = static_cast<std::uint8_t>(k * 31);
    return dib;
}

std::string TempPath()
{
    // The process id in the name keeps benchmark processes run at the same time from sharing one
    // file.
    return (std::filesystem::temp_directory_path() / ("qv_bench_dib_" + std::to_string(::getpid()) + ".bmp")).string();
}

void BM_DibWrite24(benchmark::State& state)
{
    qv::PackedDib dib = MakePicture(24);
    const std::string path = TempPath();
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::DibWrite(path, dib.data()));
    // Each iteration counts the whole packed picture, header and table included.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(dib.size()));
    std::remove(path.c_str());
}
BENCHMARK(BM_DibWrite24)->Unit(benchmark::kMillisecond);

void BM_DibRead24(benchmark::State& state)
{
    qv::PackedDib dib = MakePicture(24);
    const std::string path = TempPath();
    // The file is written once, untimed; each timed iteration opens, reads and closes it, so the
    // open and close costs are measured too.
    qv::DibWrite(path, dib.data());
    for (auto _ : state) {
        std::FILE* fp = std::fopen(path.c_str(), "rb");
        qv::PackedDib back = qv::DibRead(fp);
        std::fclose(fp);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(dib.size()));
    std::remove(path.c_str());
}
BENCHMARK(BM_DibRead24)->Unit(benchmark::kMillisecond);

// Every pixel read and written once through the accessors.
void BM_DibPixelPass(benchmark::State& state)
{
    const int bits = static_cast<int>(state.range(0));
    // The bit count, 8 or 24, comes from the registration's Arg values.
    qv::PackedDib dib = MakePicture(bits);
    for (auto _ : state) {
        std::uint8_t p[3];
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                qv::DibGetPixel(dib.data(), x, y, p);
                // Flipping the low bit of the first component makes every write change the pixel;
                // ClobberMemory below keeps these stores from being dropped.
                p[0] ^= 1;
                qv::DibSetPixel(dib.data(), x, y, p);
            }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_DibPixelPass)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);

} // namespace

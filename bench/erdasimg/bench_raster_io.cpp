// Reading and writing a 10,000 x 10,000 x 3-band byte raster as LAN and as
// GeoTIFF, beside GDAL's own LAN driver reading the same LAN file.
// The files go to $QV_BENCH_DIR (default /tmp) and are removed at the end.

#include "erdasimg/ErdasImage.h"
#include "erdasimg/GdalSupport.h"

#include <benchmark/benchmark.h>
#include <gdal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kCols = 10000;
constexpr int kRows = 10000;
constexpr int kBands = 3;
// Bytes per raster, 10,000 x 10,000 x 3 = 300,000,000; every benchmark reports this much per
// iteration.
constexpr std::int64_t kBytes = std::int64_t{kCols} * kRows * kBands;

std::string BenchPath(const char* name)
{
    const char* dir = std::getenv("QV_BENCH_DIR");
    // An empty QV_BENCH_DIR counts as unset and falls back to /tmp; the "/" is appended, so the
    // directory is given without a trailing slash.
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + name;
}

// The raster and its two files, made once.
struct Fixture {
    CErdasImage image;
    std::string lan = BenchPath("qv_bench_raster.lan");
    std::string tif = BenchPath("qv_bench_raster.tif");

    Fixture()
    {
        qv::EnsureGdalRegistered();
        // Starts from the image's own header, so fields not set here keep the values the image
        // already holds.
        LanHeader h = *image.GetHeader();
        h.ICOLS = kCols;
        h.IROWS = kRows;
        h.NBANDS = kBands;
        h.IPACK = LAN_U8;
        // Any setup failure ends the process, since no benchmark can run without this data.
        if (image.CreateFromHeader(&h, false) != 1)
            std::abort();
        // A pattern that is not trivially compressible.
        std::uint32_t x = 12345;
        for (int b = 0; b < kBands; ++b) {
            unsigned char* p = image.GetBands()[b];
            for (std::int64_t i = 0; i < std::int64_t{kCols} * kRows; ++i) {
                // A linear congruential step that wraps modulo 2^32; x >> 29 adds noise of 0 to 7
                // on top of a ramp of 0 to 249 across each row.
                x = x * 1664525u + 1013904223u;
                // At column 9,999 the ramp is 249, so noise of 7 gives 256, which the cast wraps
                // to 0.
                p[i] = static_cast<unsigned char>((i % kCols) / 40 + (x >> 29));
            }
        }
        // The two writes are checked for different results, 0 for the .lan path and 1 for the .tif
        // path, the same values the write benchmarks expect.
        if (image.WriteImage(lan) != 0 || image.WriteImage(tif) != 1)
            std::abort();
    }
    ~Fixture()
    {
        std::remove(lan.c_str());
        std::remove(tif.c_str());
    }
};

// The function-local static builds the fixture and its files on the first call, made before any
// timed loop, and destroys it at exit, which removes the files.
Fixture& Data()
{
    static Fixture s_fixture;
    return s_fixture;
}

void BM_LanWrite(benchmark::State& state)
{
    Fixture& f = Data();
    // Writing to its own file leaves the fixture's LAN file, which the read benchmarks open,
    // unchanged.
    const std::string path = BenchPath("qv_bench_write.lan");
    for (auto _ : state)
        if (f.image.WriteImage(path) != 0)
            state.SkipWithError("write failed");
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_LanRead(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state) {
        // A fresh image each iteration, so every Open allocates and reads from scratch.
        CErdasImage img;
        if (img.Open(f.lan) != 1)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(img.GetBands());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

// GDAL's own LAN driver reading the same file into one band-sequential
// buffer, the layout the image holds.
void BM_GdalLanDriverRead(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state) {
        // The buffer is allocated inside the loop, so GDAL pays for a full raster allocation each
        // iteration, as each Open of a fresh image does.
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[static_cast<std::size_t>(kBytes)]);
        GDALDatasetH h = GDALOpenEx(f.lan.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        // The driver name check keeps another driver that claims the file from being timed as the
        // LAN driver; break ends the run after the error.
        if (h == nullptr || std::strcmp(GDALGetDriverShortName(GDALGetDatasetDriver(h)), "LAN") != 0) {
            state.SkipWithError("GDAL's LAN driver did not open the file");
            break;
        }
        // A null band map with kBands reads bands 1 to 3 in order, and zero spacings pack the
        // buffer, each band's kCols x kRows bytes followed by the next band.
        if (GDALDatasetRasterIO(h, GF_Read, 0, 0, kCols, kRows, buffer.get(), kCols, kRows, GDT_Byte, kBands, nullptr,
                                0, 0, 0)
            != CE_None)
            state.SkipWithError("GDAL read failed");
        GDALClose(h);
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_GeoTiffWrite(benchmark::State& state)
{
    Fixture& f = Data();
    const std::string path = BenchPath("qv_bench_write.tif");
    for (auto _ : state)
        if (f.image.WriteImage(path) != 1)
            state.SkipWithError("write failed");
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_GeoTiffRead(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state) {
        CErdasImage img;
        if (img.Open(f.tif) != 1)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(img.GetBands());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

} // namespace

// Writes get at least two seconds of measuring, and all runs use wall-clock time, since file I/O
// time is not spent on the CPU.
BENCHMARK(BM_LanWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LanRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GdalLanDriverRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GeoTiffWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GeoTiffRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// Feeds arbitrary bytes to the batch comparison's readers. The first byte
// picks one:
//  - even: the list, read into words: every word is non-empty, holds no
//    white space, and all of them together are no longer than the input;
//  - odd: a mask file (written to /dev/shm), whose regions select among 36
//    points on a 6 x 6 grid over a TIN of two triangles (a tilted plane
//    over 0..10): every selected point on the TIN gets one log line, the
//    count is at most the selection, and the statistics are finite.
#include "commands/TinComparison.h"
#include "platform/Interaction.h"
#include "tin/SelectRegion.h"
#include "tin/TIN.h"
#include "tin/TINPoints.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Require(bool ok)
{
    if (!ok)
        std::abort();
}

std::string Shm(const char* suffix) { return "/dev/shm/qv_fuzz_tinbatch_" + std::to_string(::getpid()) + suffix; }

void WriteFile(const std::string& path, const void* data, std::size_t size)
{
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    Require(fp != nullptr);
    if (size > 0)
        Require(std::fwrite(data, 1, size, fp) == size);
    std::fclose(fp);
}

double Plane(double x, double y) { return 2.0 + 0.5 * x - 0.25 * y; }

CTin& Tin()
{
    static CTin* s_tin = [] {
        const TinPoint c[6] = {{0, 0, 0, Plane(0, 0), 0},   {1, 10, 0, Plane(10, 0), 0}, {2, 10, 10, Plane(10, 10), 0},
                               {0, 0, 0, Plane(0, 0), 0},   {2, 10, 10, Plane(10, 10), 0}, {3, 0, 10, Plane(0, 10), 0}};
        const std::string path = Shm(".tin");
        std::FILE* fp = std::fopen(path.c_str(), "wb");
        Require(fp != nullptr);
        const std::int32_t n = 2;
        Require(std::fwrite(&n, 4, 1, fp) == 1 && std::fwrite(c, sizeof(TinPoint), 6, fp) == 6);
        std::fclose(fp);
        auto* tin = new CTin;
        Require(tin->ReadTinFile(path) >= 0 && tin->IndexTinFile(path) >= 0);
        std::remove(path.c_str());
        return tin;
    }();
    return *s_tin;
}

const CTinPoints& Points()
{
    static CTinPoints* s_pts = [] {
        auto* p = new CTinPoints(36);
        for (int k = 0; k < 36; ++k) {
            const double x = -1.0 + 2.4 * (k % 6), y = -1.0 + 2.4 * (k / 6);
            p->SetPoint(k, x, y, Plane(x, y) - 0.1 * (k % 5), 0.0, k);
        }
        p->UpdateExtent();
        p->BuildGridIndex(1);
        return p;
    }();
    return *s_pts;
}

void FuzzList(const std::uint8_t* data, std::size_t size)
{
    std::FILE* fp = size > 0 ? ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb") : nullptr;
    if (fp == nullptr)
        return;
    const std::vector<std::string> words = qv::ReadListWords(fp);
    std::fclose(fp);
    std::size_t total = 0;
    for (const std::string& w : words) {
        Require(!w.empty());
        for (char c : w)
            Require(!std::isspace(static_cast<unsigned char>(c)));
        total += w.size();
    }
    Require(total <= size);
}

void FuzzMask(const std::uint8_t* data, std::size_t size)
{
    const std::string mask = Shm(".msk");
    WriteFile(mask, data, size);
    std::vector<CSelectRegion> regions;
    const int r = CTinPoints::LoadRegions(mask, &regions);
    std::remove(mask.c_str());
    if (r < 1)
        return;
    std::vector<int> selected;
    for (const CSelectRegion& region : regions)
        Points().SelectInRegion(&region, &selected);
    for (int id : selected)
        Require(id >= 0 && id < 36);

    char* buf = nullptr;
    std::size_t len = 0;
    std::FILE* log = ::open_memstream(&buf, &len);
    Require(log != nullptr);
    qv::TinCompareStats stats;
    Require(qv::CompareTinWithListedPoints(Tin(), Points(), selected, log, &stats));
    std::fclose(log);
    std::size_t lines = 0;
    for (std::size_t i = 0; i < len; ++i)
        lines += buf[i] == '\n';
    std::free(buf);
    Require(lines == std::size_t(stats.nCount));
    Require(stats.nCount <= int(selected.size()));
    for (double v : {stats.dMin, stats.dMax, stats.dMean, stats.dStdDev, stats.dRms})
        Require(std::isfinite(v));
    if (stats.nCount > 0)
        Require(stats.dMin <= stats.dMean + 1e-12 && stats.dMean <= stats.dMax + 1e-12);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0)
        FuzzList(data + 1, size - 1);
    else
        FuzzMask(data + 1, size - 1);
    return 0;
}

// Shared by the grid fuzz targets: a scratch folder on /dev/shm and the
// checks every accepted grid must pass.
#pragma once

#include "erdasimg/ErdasImage.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzzgrid {

inline void Require(bool ok)
{
    if (!ok)
        std::abort();
}

// A file name in this process's folder on /dev/shm.
inline std::string ScratchFile(const char* name)
{
    static const std::string dir = [] {
        const std::string d = "/dev/shm/qv-fuzz-grids-" + std::to_string(::getpid());
        ::mkdir(d.c_str(), 0700);
        return d;
    }();
    return dir + "/" + name;
}

inline void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    Require(fp != nullptr);
    Require(size == 0 || std::fwrite(data, 1, size, fp) == size);
    std::fclose(fp);
}

// An accepted grid is one band of the pack type with a sound placement;
// every pixel is read (the sanitizers check the buffer), and a small one is
// written as text.
inline void CheckGrid(const CErdasImage& img, int nPack)
{
    const LanHeader* h = img.GetHeader();
    Require(h->IPACK == nPack && h->NBANDS == 1 && h->ICOLS >= 1 && h->IROWS >= 1);
    Require(img.GetBytesPerPixel() == (nPack == LAN_F64 ? 8 : 4));
    Require(h->XCELL > 0.0f && std::isfinite(h->XCELL) && h->YCELL < 0.0f && std::isfinite(h->YCELL));
    Require(!std::isnan(h->XMAP) && !std::isnan(h->YMAP));
    double sum = 0.0;
    for (int r = 0; r < h->IROWS; ++r)
        for (int c = 0; c < h->ICOLS; ++c) {
            double v = 0.0;
            Require(img.GetPixel(0, r, c, &v));
            sum += v;
        }
    (void)sum;
    if (std::int64_t{h->ICOLS} * h->IROWS <= 4096) {
        std::FILE* fp = std::fopen("/dev/null", "w");
        Require(fp != nullptr);
        Require(img.WriteTextTo(fp) == 1);
        std::fclose(fp);
    }
}

} // namespace fuzzgrid

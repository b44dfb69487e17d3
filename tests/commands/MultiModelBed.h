// A block of the test bed for multi-model matching: 2 strips of 3 photos
// with 80 % forward and 70 % side overlap, so that the four models (and the
// north-south pair s1p2-s2p2) share ground even 200 pixels inside their
// rasters. Written once per process: the photos (LAN and orientation
// files), the block as a photo project, and small DEM
// patches (terrain heights at 1 m cells) on ground every model sees.
#pragma once

#include "QvTestSupport.h"
#include "TestBed.h"

#include <cmath>
#include <string>
#include <vector>

namespace qvtest {

class CMultiModelBed {
public:
    CTestBed bed{Options()};
    Scratch dir{"qv_mm_bed"};
    CProjectFiles project;
    // The centre of ground all four models see.
    double xc = 0.0, yc = 0.0;

    CMultiModelBed()
    {
        const std::string folder = dir.Path().string();
        for (int i = 0; i < bed.PhotoCount(); ++i)
            lan.push_back(bed.WritePhoto(i, folder));
        project = bed.MakeProject().Write(folder, "block");
        xc = std::round((bed.Photo(1).m_C.x + bed.Photo(4).m_C.x) / 2.0);
        yc = std::round((bed.Photo(1).m_C.y + bed.Photo(4).m_C.y) / 2.0);
    }

    static CTestBedOptions Options()
    {
        CTestBedOptions o;
        o.m_dForwardOverlap = 0.8;
        o.m_dSideOverlap = 0.7;
        return o;
    }

    // A DEM of the terrain's heights at the centres of 1 m cells over the
    // square of the given half side around (xc, yc); its map extent is
    // (xc - half, yc - half) .. (xc + half, yc + half).
    std::string Patch(int half) const
    {
        const std::string p = dir.File("patch" + std::to_string(half) + ".lan");
        const int n = 2 * half;
        std::vector<float> z(std::size_t(n) * std::size_t(n));
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                z[std::size_t(r) * std::size_t(n) + std::size_t(c)] =
                    static_cast<float>(bed.Scene().Height(xc - half + c + 0.5, yc + half - r - 0.5));
        WriteLanFloats(p, z, n, n, xc - half, yc + half, 1.0, -1.0);
        return p;
    }

    std::vector<std::string> lan;
};

inline const CMultiModelBed& MultiModelBed()
{
    static const CMultiModelBed s_bed;
    return s_bed;
}

} // namespace qvtest

// The test bed's normal pair, rendered and written once per test process,
// with the truth the matching suites score against.
#pragma once

#include "QvTestSupport.h"
#include "TestBed.h"
#include "photogrammetry/AerialPhoto.h"

#include <memory>
#include <string>

namespace qvtest {

struct CNormalBed {
    CTestBed bed;
    CTestNormalPair pair;
    Scratch dir{"qv_normalbed"};
    CNormalPairFiles files;
    CNormalBed() : pair(bed.MakeNormalPair()) { files = pair.Write(bed.Scene(), dir.Path().string()); }

    // The true right position of a left raster position; false when it is
    // hidden, outside the right raster or not found.
    bool Truth(double col, double row, double* pCol, double* pRow) const
    {
        int mask = NORMAL_OUTSIDE;
        return pair.Conjugate(bed.Scene(), col, row, pCol, pRow, &mask) && mask == NORMAL_SEEN;
    }
};

inline const CNormalBed& NormalBed()
{
    static const CNormalBed s_bed;
    return s_bed;
}

// The normal pair's photos read from its files, with their rasters.
struct CNormalPhotos {
    std::unique_ptr<CAerialPhoto> left = std::make_unique<CAerialPhoto>(), right = std::make_unique<CAerialPhoto>();
    CNormalPhotos()
    {
        const CNormalBed& nb = NormalBed();
        EXPECT_EQ(left->LoadOrientation(nb.files.m_strLeftOrn), 1);
        EXPECT_EQ(right->LoadOrientation(nb.files.m_strRightOrn), 1);
        EXPECT_EQ(left->OpenImage(nb.files.m_strLeft), 1);
        EXPECT_EQ(right->OpenImage(nb.files.m_strRight), 1);
    }
};

} // namespace qvtest

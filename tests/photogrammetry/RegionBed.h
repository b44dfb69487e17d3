// Region files for the region matching suites: label images vectorised
// into ".vec" files by the region topology, the test bed's synthetic region
// pair written as LAN files beside nadir orientation files, and the
// scripted "Inputs for matching" dialog.
#pragma once

#include "geometry/GeomPolygon.h"
#include "photogrammetry/StereoPair.h"
#include "platform/ScriptedInteraction.h"

#include "QvTestSupport.h"
#include "TestBed.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qvtest {

// A region set vectorised from labels (row-major), with its shape measures
// and extent; region keys are the labels.
inline std::unique_ptr<CGeomPolygon> VectoriseLabels(const std::vector<std::int32_t>& labels, int cols, int rows)
{
    auto* img = new CErdasImage();
    LanHeader h;
    h.SetLanMagic();
    h.IPACK = LAN_I32;
    h.NBANDS = 1;
    h.ICOLS = cols;
    h.IROWS = rows;
    img->CreateFromHeader(&h, false);
    std::memcpy(img->GetBands()[0], labels.data(), labels.size() * sizeof(std::int32_t));
    auto set = std::make_unique<CGeomPolygon>(img);
    EXPECT_EQ(set->BuildTopology(), 1);
    set->ComputeShapeMeasures();
    set->ComputeExtent();
    return set;
}

inline std::unique_ptr<CGeomPolygon> VectoriseLabels(const std::vector<std::uint8_t>& labels, int cols, int rows)
{
    return VectoriseLabels(std::vector<std::int32_t>(labels.begin(), labels.end()), cols, rows);
}

// The region id of every label (-1 for a label no region has).
inline std::vector<int> RegionOfLabel(const CGeomPolygon& set, int nLabels)
{
    std::vector<int> out(std::size_t(nLabels), -1);
    for (int p = 0; p < set.m_nPolygons; ++p) {
        const std::uint32_t key = set.m_pPolygons[std::size_t(p)].m_dwKey;
        if (key < std::uint32_t(nLabels))
            out[key] = p;
    }
    return out;
}

// The synthetic region pair as files: <stem>_l.lan / _r.lan with nadir
// orientation files, and the two label images vectorised beside them.
struct CRegionPairFiles {
    std::string left, right, leftVec, rightVec;
};

inline CRegionPairFiles WriteRegionPair(const CRegionPair& p, const Scratch& dir, const std::string& stem = "rp",
                                        const std::string& vecSuffix = ".vec")
{
    CRegionPairFiles f;
    f.left = dir.File(stem + "_l.lan");
    f.right = dir.File(stem + "_r.lan");
    f.leftVec = dir.File(stem + "_l" + vecSuffix);
    f.rightVec = dir.File(stem + "_r" + vecSuffix);
    EXPECT_TRUE(WriteLanBytes(f.left, p.m_vLeft, p.m_nCols, p.m_nRows));
    EXPECT_TRUE(WriteLanBytes(f.right, p.m_vRight, p.m_nCols, p.m_nRows));
    EXPECT_TRUE(WriteNadirOrientation(dir.File(stem + "_l.orn"), 1000.0, 2000.0, 0.5));
    EXPECT_TRUE(WriteNadirOrientation(dir.File(stem + "_r.orn"), 1010.0, 2000.0, 0.5));
    EXPECT_EQ(VectoriseLabels(p.m_vLabels, p.m_nCols, p.m_nRows)->WriteVec(f.leftVec), 1);
    EXPECT_EQ(VectoriseLabels(p.m_vRightLabels, p.m_nCols, p.m_nRows)->WriteVec(f.rightVec), 1);
    return f;
}

// "Inputs for matching" answered with the two images (the orientation files
// follow them) and the output points file.
inline void ExpectMatchInputs(qv::CScriptedUiGuard& g, const std::string& left, const std::string& right,
                              const std::string& points, const std::string& thresh = "")
{
    std::vector<std::pair<std::string, std::string>> fields = {
        {"Left Image:", left}, {"Right Image:", right}, {"Matched Points:", points}};
    if (!thresh.empty())
        fields.push_back({"Match Threshold:", thresh});
    g->ExpectDialog("Inputs for matching", fields);
}

// A stereo pair over two byte rasters with the left region set of labels.
struct CRegionSearchPair : CPairOf {
    CRegionSearchPair(const CRegionPair& p)
        : CPairOf(CBytes{p.m_nCols, p.m_nRows, p.m_vLeft}, CBytes{p.m_nCols, p.m_nRows, p.m_vRight})
    {
        std::unique_ptr<CGeomPolygon> set = VectoriseLabels(p.m_vLabels, p.m_nCols, p.m_nRows);
        set->BuildScanIndex(true);
        pair.m_pLeftRegions.reset(set.release());
        regionOf = RegionOfLabel(*pair.m_pLeftRegions, p.Regions());
    }
    std::vector<int> regionOf;   // region id per label
    RegionPolygon& Region(int label) { return pair.m_pLeftRegions->m_pPolygons[std::size_t(regionOf[std::size_t(label)])]; }
    // The region's scan polygon.
    void PolygonOf(int label, ScanPolygon* out)
    {
        ASSERT_EQ(CErdasImage::BuildScanPolygon(
                      pair.m_pLeftRegions->m_pPolyScan[std::size_t(regionOf[std::size_t(label)])], out),
                  1);
    }
};

} // namespace qvtest

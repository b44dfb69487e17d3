// Region files of the stereo pair.

#include "photogrammetry/StereoPair.h"

#include "geometry/GeomPolygon.h"
#include "platform/PathName.h"

#include <memory>

// ---- region files --------------------------------------------------------------------------

int CStereoPair::ReadRegionFiles(const std::string& strExt)
{
    if (m_strLeftImage.empty() || m_strRightImage.empty())
        return -1;
    const std::string strLeftStem = qv::CutAtLastDotInName(m_strLeftImage);
    // Each read starts from an empty set, so arcs and scan tables always
    // belong to the polygons just read.
    auto read = [](const std::string& strPath, CRegionSetPtr* pSet) {
        CRegionSetPtr set(new CGeomPolygon());
        if (set->ReadVec(strPath) < 0)
            return false;
        *pSet = std::move(set);
        return true;
    };
    if (!read(strLeftStem + strExt, &m_pLeftRegions))
        return -2;
    if (!read(qv::CutAtLastDotInName(m_strRightImage) + strExt, &m_pRightRegions))
        return -2;
    CGeomPolygon& left = *m_pLeftRegions;
    ReadRegionMatches(strLeftStem + "_MatchRegion.txt", left.m_nPolygons, left.m_pPolygons.get());
    return 1;
}

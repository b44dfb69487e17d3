// Multi-scale region matching: regions seeded by control pairs, the large
// regions matched first by region-to-area correlation with least-squares
// refinement, then level after level the regions next to matched ones,
// searched close to the disparity their neighbours predict.

#include "photogrammetry/StereoPair.h"

#include "geometry/GeomPolygon.h"
#include "platform/Dialogs.h"
#include "platform/Interaction.h"
#include "platform/PathName.h"

#include <memory>

namespace {

// Points per cell of the control points' grid index.
constexpr int kControlPerCell = 5;
// Level 0 and the later levels: smallest region area searched.
constexpr double kLevel0MinArea = 12.0;
constexpr double kLevelMinArea = 1.0;
// Threshold and search range of the later levels.
constexpr double kLevelThresh = 0.75;
constexpr int kLevelRange = 10;

// The file title: the text after the last '/' or '\' and before the last
// '.' after it.
std::string FileTitleAnySlash(const std::string& strPath)
{
    const std::size_t slash = strPath.find_last_of("/\\");
    std::string name = slash == std::string::npos ? strPath : strPath.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

} // namespace

int CStereoPair::MatchMultiScale()
{
    return RunMatchCommand(CMatchRunEntry(0.2, 55).OwnPhotos().KeepLoaded().WaitAfterOwnPrompts(), [&]() {
        m_bCheckDiffStdev = false;
        double dOffset = -10.0;
        if (!qv::AskValue("Please input a value.", dOffset))
            return 0;
        const int nOffset = qv::TruncateToInt(dOffset);
        if (ReadRegionFiles(".vec") < 0) {
            qv::AfxMessageBox("Read Regions Error!", qv::MB_ICONEXCLAMATION);
            return -5;
        }
        qv::CWaitCursor wait;
        // The control pairs of the feature and grid matchers.
        const std::string strStem = qv::CutAtLastDotInName(m_strLeftImage);
        std::unique_ptr<CTinPoints> left = std::make_unique<CTinPoints>();
        std::unique_ptr<CTinPoints> right = std::make_unique<CTinPoints>();
        CTinPoints::LoadPointPairs(strStem + "_FtPointPair.txt", &left, &right);
        CTinPoints::LoadPointPairs(strStem + "_GridPointPair.txt", &left, &right);
        if (left->GetCount() > 0) {
            left->UpdateExtent();
            left->BuildGridIndex(kControlPerCell);
            EstimateRegionDisparityAverage(m_pLeftRegions.get(), left.get(), right.get(), true, false);
        }
        PointSetsToMatches(left.get(), right.get(), &m_vecPairs);
        if (!m_pGroundPts)
            m_pGroundPts = std::make_unique<CTinPoints>();
        IntersectPointSets(left.get(), right.get(), &m_pGroundPts);
        if (MatchScaleLevels(nOffset) < 0)
            return -6;
        if (m_pGroundPts->GetCount() > 0) {
            if (m_strMatchedPoints.empty())
                m_strMatchedPoints = OutputName("_MultiScale.pts");
            SavePointsAt(m_pGroundPts.get(), m_strMatchedPoints);
        }
        if (!m_vecPairs.empty()) {
            const std::string strPairs = FileTitleAnySlash(m_strLeftImage) + "_MultiScale.txt";
            if (CheckOutputName(strPairs) && WriteMatchPairs(strPairs, m_vecPairs, 0, 1) != 1)
                qv::AfxMessageBox("Write file " + strPairs + " error!", qv::MB_ICONEXCLAMATION);
        }
        UnloadPair();
        return 1;
    });
}

int CStereoPair::MatchScaleLevels(int nOffset)
{
    if (!m_pLeftRegions || !m_pLeftPhoto || !m_pRightPhoto)
        return -1;
    CGeomPolygon& regions = *m_pLeftRegions;
    std::vector<KeyIndex> order;
    SortPolygonsByArea(regions.m_nPolygons, regions.m_pPolygons.get(), &order);
    const std::string strStem = qv::CutAtLastDotInName(m_strLeftImage);
    // Level 0: the large regions, refined where regular.
    if (MatchRegionsToArea(nOffset, kLevel0MinArea, true, true, false, &order) < 0)
        return -1;
    WriteRegionMatches(strStem + "_MatchRegion_L0.txt", regions.m_nPolygons, regions.m_pPolygons.get());
    m_bMultiScale = true;
    MarkMatchedOutlineArcs();
    // The later levels: around the neighbours' predictions, until a level
    // matches nothing. Every level that matches moves regions to state 4
    // or 5 for good, so the levels end.
    m_dMatchThresh = kLevelThresh;
    m_nSearchRange = kLevelRange;
    for (int k = 1;; ++k) {
        const int n = MatchRegionsToArea(nOffset, kLevelMinArea, false, true, true, &order);
        MarkMatchedOutlineArcs();
        if (n <= 0)
            break;
        WriteRegionMatches(strStem + "_MatchRegion_L" + std::to_string(k) + ".txt", regions.m_nPolygons,
                           regions.m_pPolygons.get());
    }
    return 1;
}

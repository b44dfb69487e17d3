// Ground-grid matching (a regular grid of ground positions searched along
// their vertical lines, written straight into a points file) and the space
// intersection command of a match-pair file.

#include "photogrammetry/StereoPair.h"

#include "numerics/NumericCast.h"
#include "numerics/Statistics.h"
#include "platform/CLocale.h"
#include "platform/FileDialog.h"
#include "platform/Interaction.h"
#include "platform/PathName.h"
#include "platform/TextScan.h"
#include "tin/TinFileIo.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

// Pixels kept free at every raster edge beyond half a window.
constexpr double kEdgeMargin = CStereoPair::kGroundGridEdgeMargin;

// The frame pixels whose windows the search may use, bounds included.
struct CUsableRect {
    double left, top, right, bottom;
    CUsableRect(const CAerialPhoto& p, int hw, int hh)
    {
        const LanHeader& h = *p.m_image.GetHeader();
        left = hw + kEdgeMargin + h.XSTART;
        top = hh + kEdgeMargin + h.YSTART;
        right = h.ICOLS - hw - kEdgeMargin + h.XSTART;
        bottom = h.IROWS - hh - kEdgeMargin + h.YSTART;
    }
    bool Holds(const CAerialPhoto& p, double X, double Y, double Z) const
    {
        double col, row;
        return p.GroundToPixel(X, Y, Z, &col, &row) > 0 && left <= col && col <= right && top <= row && row <= bottom;
    }
};

// Length in pixels of the image of the vertical segment (X, Y, Zbot..Ztop);
// false when an end cannot be projected.
bool SegmentLength(const CAerialPhoto& p, double X, double Y, double Ztop, double Zbot, double* pLen)
{
    double c1, r1, c2, r2;
    if (p.GroundToPixel(X, Y, Ztop, &c1, &r1) < 0 || p.GroundToPixel(X, Y, Zbot, &c2, &r2) < 0)
        return false;
    *pLen = std::hypot(c1 - c2, r1 - r2);
    return true;
}

// A whole count of grid steps over a length; 0 for a step that is not
// positive or a count beyond reach.
std::int64_t StepCount(double len, double step)
{
    if (!(step > 0.0))
        return 0;
    const double n = std::trunc(len / step);
    return n > 0.0 && n < 9.0e15 ? static_cast<std::int64_t>(n) : 0;
}

} // namespace

int CStereoPair::MatchGroundGrid()
{
    if (!m_pLeftPhoto || !m_pRightPhoto)
        return -1;
    // The nodes take their heights from where the DEM lies.
    if (m_pDEM && !m_pDEM->CheckMapGeometry(m_strDem))
        return -1;
    const std::string& strPath = m_strMatchedPoints;
    if (!strPath.empty() && !CheckOutputName(strPath))
        return -1;
    // A grid whose nodes the memory cannot hold as points is refused before
    // anything is written or walked.
    const double dx = m_dSpacingX, dy = m_dSpacingY;
    if (dx > 0.0 && dy > 0.0
        && !tinio::GridNodesFit(std::trunc((m_dAreaXMax - m_dAreaXMin) / dx), std::trunc((m_dAreaYMax - m_dAreaYMin) / dy),
                                tinio::kPointRecordSize)) {
        qv::AfxMessageBox(tinio::kMsgNoMemoryForPoints, qv::MB_ICONEXCLAMATION);
        return -1;
    }
    const int hw = m_nWinWidth / 2, hh = m_nWinHeight / 2;
    tinio::CPointsFileWriter file;
    if (strPath.empty() || !file.Open(strPath)) {
        qv::AfxMessageBox("Open file " + strPath + " error!", qv::MB_ICONEXCLAMATION);
        return -1;
    }
    CAerialPhoto& left = *m_pLeftPhoto;
    CAerialPhoto& right = *m_pRightPhoto;
    const CUsableRect rcLeft(left, hw, hh), rcRight(right, hw, hh);

    const double x0 = m_dAreaXMin, y0 = m_dAreaYMin;
    const std::int64_t nX = StepCount(m_dAreaXMax - m_dAreaXMin, dx);
    const std::int64_t nY = StepCount(m_dAreaYMax - m_dAreaYMin, dy);
    // The extent of the written records, from the area swapped.
    double exMin = m_dAreaXMax, exMax = m_dAreaXMin, eyMin = m_dAreaYMax, eyMax = m_dAreaYMin;

    bool bWritten = true;
    int nLastPercent = -1;
    double Z = m_dMeanHeight;
    for (std::int64_t i = 0; i < nX && bWritten; ++i) {
        const int nPercent = static_cast<int>(100 * i / nX);
        if (nPercent != nLastPercent) {
            ShowProgress(qv::FormatC("Done %d%% ...", nPercent));
            nLastPercent = nPercent;
        }
        const double X = x0 + static_cast<double>(i) * dx;
        for (std::int64_t j = 0; j < nY; ++j) {
            const double Y = y0 + static_cast<double>(j) * dy;
            // 1. The DEM's height, else the last one met.
            double v;
            if (m_pDEM && m_pDEM->GetPixelAtMap(0, X, Y, &v) && v != kNoDataValue)
                Z = v;
            // 2. Both projections well inside their rasters.
            if (!rcLeft.Holds(left, X, Y, Z) || !rcRight.Holds(right, X, Y, Z))
                continue;
            // 3. About one pixel a step along the longer image of the search range.
            const double Ztop = Z + m_dDemAccuracy, Zbot = Z - m_dDemAccuracy;
            double lenL, lenR;
            if (!SegmentLength(left, X, Y, Ztop, Zbot, &lenL) || !SegmentLength(right, X, Y, Ztop, Zbot, &lenR))
                continue;
            const int nL = qv::TruncToIntSaturated(lenL + 0.5), nR = qv::TruncToIntSaturated(lenR + 0.5);
            // A range shorter than half a pixel (a DEM accuracy of 0) is one step.
            const int n = std::max({nL, nR, 1});
            const double dZ = (Ztop - Zbot) / n;
            // 4. The search; P.z stays Z when nothing scored.
            CPoint3D P(X, Y, Z);
            const double score =
                CAerialPhoto::MatchVerticalLineLocus(&left, &right, &P, Ztop, Zbot, dZ, m_nWinWidth, m_nWinHeight);
            // 5, 6.
            if (!file.Add(P.x, P.y, P.z, score)) {
                bWritten = false;
                break;
            }
            if (P.x < exMin)
                exMin = P.x;
            if (P.x > exMax)
                exMax = P.x;
            if (P.y < eyMin)
                eyMin = P.y;
            if (P.y > eyMax)
                eyMax = P.y;
        }
    }
    // No node matched: no points file (an earlier one stays).
    if (bWritten && file.Count() == 0) {
        NoMatchFound();
        return -1;
    }
    if (!bWritten || !file.Finish(exMin, eyMax, exMax, eyMin, dx, dy)) {
        qv::AfxMessageBox("Write file " + strPath + " error!", qv::MB_ICONEXCLAMATION);
        return -1;
    }
    m_dAreaXMin = exMin;
    m_dAreaXMax = exMax;
    m_dAreaYMin = eyMin;
    m_dAreaYMax = eyMax;
    return 1;
}

int CStereoPair::TestVLLSequence()
{
    return RunMatchCommand(CMatchRunEntry().CheckGroundGrid().Uses(kGroundGridWindow),
                           [this] { return MatchGroundGrid() == 1 ? 1 : -5; });
}

int CStereoPair::SpaceIntersectPairFile()
{
    CMatchRunEntry entry;
    entry.OwnPhotos().KeepLoaded();
    return RunMatchCommand(entry, [this] {
        std::string strPairs;
        if (!qv::AskOpenFile(strPairs, "Match Point Pair Files (*.txt)|*.txt|All Files (*.*)|*.*|",
                             "Please choose an match point pair file"))
            return -1;
        std::unique_ptr<CTinPoints> pLeft, pRight;
        qv::CListStop stop;
        if (CTinPoints::LoadPointPairs(strPairs, &pLeft, &pRight, &stop) < 0) {
            qv::AfxMessageBox("Open file " + strPairs + " error!", qv::MB_ICONEXCLAMATION);
            return -1;
        }
        // A line that is no pair ends the list: the pairs before it are
        // intersected.
        if (stop.nLine > 0)
            qv::AfxMessageBox(qv::IdListStoppedText(strPairs, stop, std::size_t(pLeft->GetCount()), "pair"),
                              qv::MB_ICONEXCLAMATION);
        if (!m_pGroundPts)
            m_pGroundPts = std::make_unique<CTinPoints>();
        if (IntersectPointSets(pLeft.get(), pRight.get(), &m_pGroundPts) == -3)
            throw CPointsOutOfMemory();
        if (m_pGroundPts->GetCount() > 0) {
            m_pGroundPts->UpdateExtent();
            const std::string strOut = qv::CutAtLastDotInName(strPairs) + ".pts";
            if (qv::IsSameFile(strOut, strPairs)) {
                qv::AfxMessageBox("Output file " + strOut + " would replace an input file!", qv::MB_ICONEXCLAMATION);
                return -5;
            }
            if (!CheckOutputName(strOut))
                return -5;
            if (m_pGroundPts->Save(strOut) < 0) {
                qv::AfxMessageBox("Write file " + strOut + " error!", qv::MB_ICONEXCLAMATION);
                return -5;
            }
        }
        return 1;
    });
}

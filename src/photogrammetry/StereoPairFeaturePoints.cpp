// Feature point matching of point files: two lists of feature points
// matched by window correlation (best candidate, or best-to-second ratio),
// a left list searched directly in the right raster, and the search box
// around a predicted position that the dense, two-way and multi-scale
// matchers share.

#include "photogrammetry/StereoPair.h"

#include "numerics/Geometry.h"
#include "numerics/NumericCast.h"
#include "photogrammetry/LeastSquaresMatch.h"
#include "photogrammetry/StereoPairDumps.h"
#include "platform/CLocale.h"
#include "platform/Dialogs.h"
#include "platform/Interaction.h"
#include "platform/PathName.h"
#include "platform/TextScan.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Suffix added to each image name, after it is cut at its last dot, to give the path of the point
// list that both commands load.
constexpr const char* kPointListSuffix = "_Pt.txt";

// The raster size of a photo.
CImageSize RasterSize(const CAerialPhoto& photo)
{
    return photo.m_image.GetSize();
}

} // namespace

// ---- helpers -----------------------------------------------------------------------------

int CStereoPair::PredictSearchWindow(const CPoint2D* pPredicted, int w, int h, int nRangeX, int nRangeY,
                                     const LanHeader* pHeader, int rect[4])
{
    // Returns -1 when any pointer is null and 1 otherwise, even when the clipped box ends up
    // empty; MatchPointsInImage ignores the result.
    if (pHeader == nullptr || pPredicted == nullptr || rect == nullptr)
        return -1;
    // The box is {x0, y0, x1, y1}: the prediction plus or minus each range, truncated. For
    // example, (100.7, 50.2) with ranges 10 and 2 gives {90, 48, 110, 52}.
    rect[0] = qv::TruncToIntSaturated(pPredicted->x - nRangeX);
    rect[1] = qv::TruncToIntSaturated(pPredicted->y - nRangeY);
    rect[2] = qv::TruncToIntSaturated(pPredicted->x + nRangeX);
    rect[3] = qv::TruncToIntSaturated(pPredicted->y + nRangeY);
    // The bounds are the last valid column and row indices. They go to ShrinkRectByWindow together
    // with the window size.
    const int bounds[4] = {0, 0, pHeader->ICOLS - 1, pHeader->IROWS - 1};
    ShrinkRectByWindow(w, h, rect, bounds);
    return 1;
}

// Appends to pOut without clearing it. A point counts only when its id is non-negative and it lies
// inside the inclusive box.
void CStereoPair::PointsInBox(const CTinPoints& set, int x0, int y0, int x1, int y1, std::vector<int>* pOut)
{
    auto inside = [&](int i) {
        const TinPoint* p = set.GetPoint(i);
        return p != nullptr && p->id >= 0 && x0 <= p->x && p->x <= x1 && y0 <= p->y && p->y <= y1;
    };
    // With a grid index, only the indices the grid returns are looked at. Each one is still tested
    // by inside before it is kept.
    if (const CGridIndex* index = set.GetGridIndex()) {
        std::vector<int> cells;
        index->QueryRect(x0, y0, x1, y1, &cells);
        for (int i : cells)
            if (inside(i))
                pOut->push_back(i);
        return;
    }
    // Without a grid index, every point in the set is tested.
    for (int i = 0; i < set.GetCount(); ++i)
        if (inside(i))
            pOut->push_back(i);
}

bool CStereoPair::LoadPointList(const std::string& strPath, CAerialPhoto* pPhoto)
{
    // Any list from an earlier run is dropped first, so a failed load leaves nothing from before.
    pPhoto->m_pProjected.reset();
    qv::CListStop stop;
    if (CTinPoints::LoadIdPoints(strPath, &pPhoto->m_pProjected, &stop) <= 0 || !pPhoto->m_pProjected)
        return false;
    // A line that is no point ends the list: the points before it are
    // matched.
    if (stop.nLine > 0)
        qv::AfxMessageBox(qv::IdListStoppedText(strPath, stop, std::size_t(pPhoto->m_pProjected->GetCount()), "point"),
                          qv::MB_ICONEXCLAMATION);
    // The extent and grid index are built here, so PointsInBox takes its grid path for lists
    // loaded this way.
    pPhoto->m_pProjected->UpdateExtent();
    pPhoto->m_pProjected->BuildGridIndex(5);
    return true;
}

CPoint2D CStereoPair::PredictRight(double x, double y) const
{
    static const double kIdentity[6] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0};
    CPoint2D q;
    // Without an affine, the prediction is the left position itself. The commands set a six-value
    // affine whose index 2 holds the column offset.
    AffineApply(x, y, &q, m_pAffine ? m_pAffine.get() : kIdentity);
    return q;
}

void CStereoPair::WritePairsBeside(const std::vector<CMatchPair>& pairs, const std::string& strSuffix) const
{
    // Nothing is written for an empty list or for a name that fails CheckOutputName. The writer's
    // result is mapped to 1 on success and -1 otherwise.
    if (pairs.empty())
        return;
    const std::string strPath = OutputName(strSuffix);
    if (!CheckOutputName(strPath))
        return;
    WriteOutputFile(strPath, [&](const std::string& s) { return WriteMatchPairs(s, pairs, 0, 1) == 1 ? 1 : -1; });
}

// ---- one left point against its candidates ------------------------------------------------------

int CStereoPair::MatchPointByCC(const TinPoint* pLeft, CTinPoints* pRight, const std::vector<int>& candidates, int w,
                                int h, TinPoint* pOut, char /*cMethod*/)
{
    if (pLeft == nullptr || pRight == nullptr || pOut == nullptr)
        return -1;
    // The first candidate that resolves always seeds the best score, so even all-negative scores
    // still give a match. On a tie, the earlier candidate is kept. The caller applies the
    // threshold.
    int nBest = -1;
    double best = 0.0;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const TinPoint* c = pRight->GetPoint(candidates[k]);
        if (c == nullptr)
            continue;
        // The fourth argument is true only for the first scored candidate.
        const double cc = WindowCCChecked(pLeft->x, pLeft->y, CPoint2D(c->x, c->y), nBest < 0, w, h, false);
        if (nBest < 0 || cc > best) {
            nBest = candidates[k];
            best = cc;
        }
    }
    if (nBest < 0)
        return -1;
    const TinPoint* c = pRight->GetPoint(nBest);
    pOut->x = c->x;
    pOut->y = c->y;
    pOut->w = best;
    return nBest;
}

int CStereoPair::MatchPointInvariant(const TinPoint* pLeft, CTinPoints* pRight, const std::vector<int>& candidates,
                                     int w, int h, TinPoint* pOut, char /*cMethod*/)
{
    if (pLeft == nullptr || pRight == nullptr || pOut == nullptr)
        return -1;
    // Tracing prints each candidate's score, but only when tracing is on and the left point sits
    // exactly at the fixed position.
    const bool bTrace = qv::TraceEnabled() && pLeft->x == 9.0 && pLeft->y == 294.0;
    int nBest = -1;
    // The second-best score starts at -DBL_MAX, so a lone candidate yields a ratio at or below
    // zero. That ratio never passes the factor of at least 1 that AskInvariantFactor requires.
    double best = 0.0, second = -DBL_MAX;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const TinPoint* c = pRight->GetPoint(candidates[k]);
        if (c == nullptr)
            continue;
        const double cc = WindowCCChecked(pLeft->x, pLeft->y, CPoint2D(c->x, c->y), nBest < 0, w, h, false);
        if (bTrace)
            qv::TraceText(qv::FormatC("%.15g %.15g %.15g\n", c->x, c->y, cc));
        // This keeps the top two scores. For scores 0.6, 0.9, 0.7: best becomes 0.6, then best 0.9
        // with second 0.6, then second 0.7. The ratio is 0.9 / 0.7 ≈ 1.29.
        if (nBest < 0) {
            nBest = candidates[k];
            best = cc;
        } else if (cc > best) {
            second = best;
            best = cc;
            nBest = candidates[k];
        } else if (cc > second) {
            second = cc;
        }
    }
    if (nBest < 0)
        return -1;
    const TinPoint* c = pRight->GetPoint(nBest);
    pOut->x = c->x;
    pOut->y = c->y;
    // The ratio is reported only when the best score itself beats the match threshold; otherwise
    // the weight is 0.
    pOut->w = best > m_dMatchThresh ? best / second : 0.0;
    return nBest;
}

int CStereoPair::MatchPointByCCAlt(const TinPoint* pLeft, CTinPoints* pCandidates, int w, int h, TinPoint* pOut,
                                   char /*cMethod*/)
{
    // pOut is read as well as written. Its incoming x and y are the position that the nearest
    // candidate is measured from.
    if (pLeft == nullptr || pCandidates == nullptr || pOut == nullptr)
        return -1;
    int nBest = -1;
    double dBest = 0.0;
    for (int i = 0; i < pCandidates->GetCount(); ++i) {
        const TinPoint* c = pCandidates->GetPoint(i);
        const double d = DistanceSq2D(c->x, c->y, pOut->x, pOut->y);
        if (nBest < 0 || d < dBest) {
            nBest = i;
            dBest = d;
        }
    }
    if (nBest < 0)
        return -1;
    const TinPoint* c = pCandidates->GetPoint(nBest);
    // Only the nearest candidate is correlated. The best-scoring candidate is not searched for.
    pOut->w = WindowCCChecked(pLeft->x, pLeft->y, CPoint2D(c->x, c->y), true, w, h, false);
    pOut->x = c->x;
    pOut->y = c->y;
    return nBest;
}

// ---- two point sets ---------------------------------------------------------------------------------

int CStereoPair::MatchPointSets(CTinPoints* pLeft, CTinPoints* pRight, char cMethod, bool bInvariant)
{
    // Returns -1 when a photo or list is missing and -2 when either list is empty. Otherwise it
    // returns 1, even if no pair was added.
    if (!m_pLeftPhoto || !m_pRightPhoto || pLeft == nullptr || pRight == nullptr)
        return -1;
    if (pLeft->GetCount() == 0 || pRight->GetCount() == 0)
        return -2;
    const int w = m_nWinWidth, h = m_nWinHeight, hw = w / 2, hh = h / 2;
    const double R = m_nSearchRange, D = m_pRightPhoto->m_nSearchHalfHeight;
    const CImageSize szL = RasterSize(*m_pLeftPhoto), szR = RasterSize(*m_pRightPhoto);
    std::vector<int> candidates;
    for (int i = 0; i < pLeft->GetCount(); ++i) {
        const TinPoint p = *pLeft->GetPoint(i);
        // The whole window must fit in the left raster, with both ends included. With w = 11 (hw =
        // 5) and width 100, x may run from 5 to 95.
        if (!(hw <= p.x && p.x <= szL.cx - hw && hh <= p.y && p.y <= szL.cy - hh))
            continue;
        const CPoint2D q = PredictRight(p.x, p.y);
        // The search box is the prediction plus or minus R columns and D rows, clipped so the
        // window stays inside the right raster. With q.x = 97.3, R = 10, width 100 and hw = 5, the
        // box gives x0 = 87 and x1 = min(107, 94) = 94.
        const int x0 = std::max(qv::TruncToIntSaturated(q.x - R), hw);
        const int x1 = std::min(qv::TruncToIntSaturated(q.x + R), szR.cx - hw - 1);
        const int y0 = std::max(qv::TruncToIntSaturated(q.y - D), hh);
        const int y1 = std::min(qv::TruncToIntSaturated(q.y + D), szR.cy - hh - 1);
        // A prediction far outside the right raster leaves an empty box, and the point is skipped.
        if (x0 > x1 || y0 > y1)
            continue;
        candidates.clear();
        PointsInBox(*pRight, x0, y0, x1, y1, &candidates);
        if (candidates.empty())
            continue;
        TinPoint out{};
        int k = -1;
        bool bAccept = false;
        if (bInvariant) {
            k = MatchPointInvariant(&p, pRight, candidates, w, h, &out, cMethod);
            // In invariant mode, the best-to-second ratio is tested against the invariant factor.
            // In the other mode, the raw correlation is tested against the match threshold.
            bAccept = k >= 0 && out.w > m_dInvariantFactor;
        } else {
            k = MatchPointByCC(&p, pRight, candidates, w, h, &out, cMethod);
            bAccept = k >= 0 && out.w > m_dMatchThresh;
        }
        if (bAccept)
            m_vecPairs.push_back(CMatchPair(p.id, CPoint2D(p.x, p.y), CPoint2D(out.x, out.y), out.w));
    }
    return 1;
}

// ---- a point set searched in the right raster ------------------------------------------------------

int CStereoPair::MatchPointsInImage(CTinPoints* pLeft, char cMethod)
{
    if (!m_pLeftPhoto || !m_pRightPhoto || pLeft == nullptr)
        return -1;
    if (pLeft->GetCount() == 0)
        return -2;
    const int w = m_nWinWidth, h = m_nWinHeight, hw = w / 2, hh = h / 2;
    const int R = m_nSearchRange, D = m_pRightPhoto->m_nSearchHalfHeight;
    const CImageSize szL = RasterSize(*m_pLeftPhoto);
    for (int i = 0; i < pLeft->GetCount(); ++i) {
        const TinPoint p = *pLeft->GetPoint(i);
        // The edge test uses truncated coordinates and an exclusive upper end, unlike
        // MatchPointSets. With hw = 5 and width 100, tx may run from 5 to 94.
        const double tx = std::trunc(p.x), ty = std::trunc(p.y);
        if (!(hw <= tx && tx < szL.cx - hw && hh <= ty && ty < szL.cy - hh))
            continue;
        CPoint2D q = PredictRight(p.x, p.y);
        double score = -1.0;
        // 'C' and 'B' run a correlation search that moves q. 'L' and 'B' then refine from q, and
        // the least-squares score replaces the correlation score. Any other letter leaves the
        // score at -1.
        if (cMethod == 'C' || cMethod == 'B') {
            int rect[4];
            PredictSearchWindow(&q, w, h, R, D, m_pRightPhoto->m_image.GetHeader(), rect);
            score = SearchRectCC(p.x, p.y, &q, w, h, rect, false);
        }
        if (cMethod == 'L' || cMethod == 'B')
            score = RefinePointByLeastSquares(p.x, p.y, w, h, &q);
        if (score > m_dMatchThresh)
            m_vecPairs.push_back(CMatchPair(p.id, CPoint2D(p.x, p.y), q, score));
    }
    return 1;
}

// ---- the commands ------------------------------------------------------------------------------------

bool CStereoPair::AskInvariantFactor()
{
    const qv::CValueRule rule = qv::ValueRule([](double v) { return v >= 1.0; }, kMsgInvariantFactor);
    // The preset is stored before the prompt so that 1.3 is the value offered.
    m_dInvariantFactor = 1.3;
    m_dInvariantFactor = qv::AskValueOrPreset("Please input invariant factor", m_dInvariantFactor, rule);
    // True only when the value entered obeys the rule that it is at least 1.
    return rule.Takes(m_dInvariantFactor);
}

int CStereoPair::MatchFeaturePointFiles(bool bInvariant)
{
    const CMatchRunEntry entry = CMatchRunEntry(std::nullopt, 55).KeepLoaded().Uses(kUsesWindow | kCorrelationThreshold);
    return RunMatchCommand(entry, [&]() {
        const std::string strLeftList = qv::CutAtLastDotInName(m_strLeftImage) + kPointListSuffix;
        const std::string strRightList = qv::CutAtLastDotInName(m_strRightImage) + kPointListSuffix;
        // Both lists must load. The first one that fails shows a message and ends the command with
        // -5.
        for (const auto& [path, photo] : {std::pair{strLeftList, m_pLeftPhoto.get()}, std::pair{strRightList, m_pRightPhoto.get()}}) {
            if (!LoadPointList(path, photo)) {
                qv::AfxMessageBox("Open " + path + " error!", qv::MB_ICONEXCLAMATION);
                return -5;
            }
        }
        const std::optional<int> offset = AskColumnOffsetOrPreset("Please input initial column offset", -10.0);
        // A cancelled prompt ends the command with 0.
        if (!offset)
            return 0;
        const int nOffset = *offset;
        // The row search half-height defaults to 1 here, because matching against right points
        // allows little row disparity. MatchOneImagePoints defaults it to 100.
        m_pRightPhoto->m_nSearchHalfHeight = qv::TruncateToInt(qv::AskValueOrPreset("Please input max row disparity", 1.0, qv::WholeValueFromRule(0)));
        if (bInvariant && !AskInvariantFactor())
            return 0;
        // The affine shifts columns by the entered offset and leaves rows unchanged.
        m_pAffine.reset(new double[6]{1.0, 0.0, static_cast<double>(nOffset), 0.0, 1.0, 0.0});
        if (!m_pGroundPts)
            m_pGroundPts = std::make_unique<CTinPoints>();
        const std::size_t nBefore = m_vecPairs.size();
        MatchPointSets(m_pLeftPhoto->m_pProjected.get(), m_pRightPhoto->m_pProjected.get(), 'C', bInvariant);
        // Success is judged by growth since nBefore, because m_vecPairs can hold earlier pairs.
        // The file written next holds the whole list.
        if (m_vecPairs.size() == nBefore)
            return NoMatchFound();
        WritePairsBeside(m_vecPairs, "_FtPointPair.txt");
        WritePointsResult("GroundPts.log", m_pGroundPts.get());
        return 1;
    });
}

int CStereoPair::MatchOneImagePoints()
{
    const CMatchRunEntry entry = CMatchRunEntry(std::nullopt, 55).KeepLoaded().Uses(kUsesWindow | kCorrelationThreshold);
    return RunMatchCommand(entry, [&]() {
        const std::string strLeftList = qv::CutAtLastDotInName(m_strLeftImage) + kPointListSuffix;
        // Only the left list is needed; its points are searched directly in the right raster.
        if (!LoadPointList(strLeftList, m_pLeftPhoto.get())) {
            qv::AfxMessageBox("Open " + strLeftList + " error!", qv::MB_ICONEXCLAMATION);
            return -5;
        }
        const std::optional<int> offset = AskColumnOffsetOrPreset("Please input initial column offset", -10.0);
        if (!offset)
            return 0;
        const int nOffset = *offset;
        m_pRightPhoto->m_nSearchHalfHeight = qv::TruncateToInt(qv::AskValueOrPreset("Please input max row disparity", 100.0, qv::WholeValueFromRule(0)));
        m_pAffine.reset(new double[6]{1.0, 0.0, static_cast<double>(nOffset), 0.0, 1.0, 0.0});
        if (!m_pGroundPts)
            m_pGroundPts = std::make_unique<CTinPoints>();
        const std::size_t nBefore = m_vecPairs.size();
        MatchPointsInImage(m_pLeftPhoto->m_pProjected.get(), 'C');
        if (m_vecPairs.size() == nBefore)
            return NoMatchFound();
        WritePairsBeside(m_vecPairs, "_FtPointPair.txt");
        WritePointsResult("GroundPts.log", m_pGroundPts.get());
        return 1;
    });
}

double CStereoPair::MatchLeftWindowLsm(int x0, int x1, int y0, int y1, CPoint2D* pPos, double p[8], bool bComposed)
{
    if (!m_pLeftPhoto || !m_pRightPhoto)
        return -1.0;
    // The template borrows the left image's window buffer; it gives it back
    // before it goes.
    struct CBorrowedWindow {
        CErdasImage img;
        // The destructor runs on every return after tpl is built, including the early -1 when the
        // crop fails.
        ~CBorrowedWindow() { img.SetBands(nullptr); }
    } tpl;
    if (m_pLeftPhoto->m_image.CropTo(x0, x1, y0, y1, true, &tpl.img) != 1)
        return -1.0;
    // pPos and p are updated in place by whichever solver bComposed selects.
    return bComposed ? LeastSquaresMatchLog(&m_pRightPhoto->m_image, &tpl.img, pPos, p, nullptr)
                     : LeastSquaresMatch(&m_pRightPhoto->m_image, &tpl.img, pPos, p);
}

double CStereoPair::RefinePointByLeastSquares(double lx, double ly, int w, int h, CPoint2D* pPos)
{
    if (!m_pLeftPhoto || !m_pRightPhoto || pPos == nullptr)
        return -1.0;
    const int hw = w / 2, hh = h / 2;
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    // Each window corner is truncated with a check, and any value out of int range fails with -1.
    // For lx = 120.6 and w = 11, the corners are x0 = 115 and x1 = 125.
    if (!qv::TruncToInt(lx - hw, &x0) || !qv::TruncToInt(lx + hw, &x1) || !qv::TruncToInt(ly - hh, &y0)
        || !qv::TruncToInt(ly + hh, &y1))
        return -1.0;
    double p[8] = {0.0, 1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    // The solver works on a copy, so the caller's position moves only when the score beats the
    // threshold. The score is returned either way, so callers test it again.
    CPoint2D pos = *pPos;
    const double score = MatchLeftWindowLsm(x0, x1, y0, y1, &pos, p, true);
    if (score > m_dMatchThresh)
        *pPos = pos;
    return score;
}

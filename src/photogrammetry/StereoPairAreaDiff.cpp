// Area matching by grey-value difference (the smallest sum of absolute
// differences along the row band, accepted by the correlation there) and by
// feature difference (the share of the left window's zero-crossing pixels
// that find an equal pixel in the right window).

#include "photogrammetry/StereoPair.h"

#include "numerics/Geometry.h"
#include "photogrammetry/StereoPairDumps.h"
#include "platform/Dialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Band 0 of a byte raster from (x0, y0) on, row stride the raster's width.
const std::uint8_t* RasterAt(const CErdasImage& img, std::int64_t x0, std::int64_t y0)
{
    // The offset is taken in 64 bits, so a large raster cannot overflow int. For example, x0 = 3
    // and y0 = 2 on a raster 100 pixels wide give element 203. One byte per pixel is assumed.
    return img.GetBands()[0] + y0 * std::int64_t(img.GetSize().cx) + x0;
}

// Sum of |a - b| of a w x h window (a: rows of w bytes one after another;
// b: rows nStride apart).
std::uint64_t WindowAbsDiff(const std::uint8_t* a, const std::uint8_t* b, std::int64_t nStride, int w, int h)
{
    // Each row is summed in 32 bits and the rows in 64 bits. A row term is at most 255 per pixel.
    // For example, a = {10, 20} against b = {12, 15} adds 2 + 5 = 7.
    std::uint64_t s = 0;
    // The left window is packed, so it steps by w; the right pointer lies inside the raster, so it
    // steps by the raster's width.
    for (int i = 0; i < h; ++i, a += w, b += nStride) {
        std::uint32_t t = 0;
        for (int j = 0; j < w; ++j)
            t += static_cast<std::uint32_t>(std::abs(int(a[j]) - int(b[j])));
        s += t;
    }
    return s;
}

// Positions where a == b and a is not the excluded value (every position
// when there is none).
std::int64_t WindowEqual(const std::uint8_t* a, const std::uint8_t* b, std::int64_t nStride, int w, int h,
                         const double* pExclude)
{
    // Rows are counted one at a time through CountEqual, with the same stride rule as
    // WindowAbsDiff.
    std::int64_t k = 0;
    for (int i = 0; i < h; ++i, a += w, b += nStride)
        k += static_cast<std::int64_t>(CountEqual(a, b, w, pExclude));
    return k;
}

} // namespace

// ---- window measures --------------------------------------------------------------------------

bool CStereoPair::WindowPair(double lx, double ly, double rx, double ry, bool bExtractLeft, int w, int h,
                             const std::uint8_t** ppLeft, const std::uint8_t** ppRight)
{
    if (!m_pLeftPhoto || !m_pRightPhoto)
        return false;
    // With bExtractLeft the left window around (lx, ly) is copied into m_ppSub[0]; without it, the
    // window extracted before is reused if it is ready for w x h. Loops rely on this to extract
    // only once.
    if (bExtractLeft ? !ExtractLeftWindow(lx, ly, w, h) : !LeftWindowReady(w, h, false))
        return false;
    const CErdasImage& r = m_pRightPhoto->m_image;
    // The right window is checked before the pointer is formed; its top-left corner is (rx - w/2,
    // ry - h/2), truncated.
    if (!WindowInRaster(r, rx, ry, w, h))
        return false;
    *ppLeft = m_pLeftPhoto->m_image.m_ppSub[0];
    *ppRight = RasterAt(r, static_cast<std::int64_t>(std::trunc(rx - w / 2)), static_cast<std::int64_t>(std::trunc(ry - h / 2)));
    return true;
}

// Returns -1 when either window cannot be had. Otherwise it returns the sum of absolute
// differences, using the right raster's width as the stride.
double CStereoPair::WindowSAD(double lx, double ly, double rx, double ry, bool bExtractLeft, int w, int h)
{
    const std::uint8_t *pLeft = nullptr, *pRight = nullptr;
    if (!WindowPair(lx, ly, rx, ry, bExtractLeft, w, h, &pLeft, &pRight))
        return -1.0;
    return static_cast<double>(WindowAbsDiff(pLeft, pRight, m_pRightPhoto->m_image.GetSize().cx, w, h));
}

// Same contract as WindowSAD, but it counts equal positions instead of differences.
double CStereoPair::WindowEqualCount(double lx, double ly, double rx, double ry, bool bExtractLeft, int w, int h,
                                     const double* pExclude)
{
    const std::uint8_t *pLeft = nullptr, *pRight = nullptr;
    if (!WindowPair(lx, ly, rx, ry, bExtractLeft, w, h, &pLeft, &pRight))
        return -1.0;
    return static_cast<double>(WindowEqual(pLeft, pRight, m_pRightPhoto->m_image.GetSize().cx, w, h, pExclude));
}

// ---- searches ---------------------------------------------------------------------------------

double CStereoPair::SearchRectMinSAD(double lx, double ly, CPoint2D* pRight, int w, int h, const int rect[4],
                                     double* pCC, bool bWantCC)
{
    // Resetting here means every early return leaves the correlation at 0.
    if (pCC != nullptr)
        *pCC = 0.0;
    if (pRight == nullptr || rect == nullptr || !m_pLeftPhoto || !m_pRightPhoto)
        return -1.0;
    const CPoint2D start = *pRight;
    // Scoring the start position also extracts the left window that the loop below reuses. A
    // result of -1 means the start could not be scored.
    double best = WindowSAD(lx, ly, start.x, start.y, true, w, h);
    CPoint2D pos = start;
    bool bScored = best >= 0.0;
    // Without a left window, or a right raster of bytes, nothing can be scored.
    const CErdasImage& r = m_pRightPhoto->m_image;
    // The raster must hold at least one window, the one at its top-left corner. If the start
    // failed, an earlier left window of this size may still allow a search.
    if ((bScored || LeftWindowReady(w, h, false)) && WindowInRaster(r, w / 2, h / 2, w, h)) {
        const CImageSize sz = r.GetSize();
        // Only the positions whose windows lie inside the right raster.
        const std::int64_t x0 = std::max<std::int64_t>(rect[0], w / 2);
        const std::int64_t x1 = std::min<std::int64_t>(rect[2], std::int64_t(sz.cx) - w + w / 2);
        const std::int64_t y0 = std::max<std::int64_t>(rect[1], h / 2);
        const std::int64_t y1 = std::min<std::int64_t>(rect[3], std::int64_t(sz.cy) - h + h / 2);
        const std::uint8_t* pLeft = m_pLeftPhoto->m_image.m_ppSub[0];
        for (std::int64_t y = y0; y <= y1; ++y) {
            // This points at the top row of the windows centred on row y.
            const std::uint8_t* pRow = RasterAt(r, 0, y - h / 2);
            for (std::int64_t x = x0; x <= x1; ++x) {
                // The start was scored already. A start with a fractional part never equals an
                // integer centre, so it is scored again in the loop.
                if (double(x) == start.x && double(y) == start.y)
                    continue;
                const double s =
                    static_cast<double>(WindowAbsDiff(pLeft, pRow + (x - w / 2), sz.cx, w, h));
                // Only a strictly smaller sum replaces the best. Ties therefore keep the start,
                // and after it the first position in row-major order.
                if (!bScored || s < best) {
                    best = s;
                    pos = CPoint2D(static_cast<double>(x), static_cast<double>(y));
                    bScored = true;
                }
            }
        }
    }
    *pRight = pos;
    // *pRight has already been set, to the start when nothing scored.
    if (!bScored)
        return -1.0;
    // The correlation is computed only for the winning position, and only on request.
    if (bWantCC && pCC != nullptr)
        *pCC = WindowCCChecked(lx, ly, pos, false, w, h, false);
    return best;
}

double CStereoPair::SearchFeatureWindow(double lx, double ly, CPoint2D* pRight, const RowProfile* pRightProfile, int w,
                                        int h, unsigned nRange, const double* pExclude)
{
    // The left window is extracted once here. Every WindowEqualCount call below passes false so
    // that it reuses this window.
    if (pRight == nullptr || pRightProfile == nullptr || !m_pLeftPhoto || !ExtractLeftWindow(lx, ly, w, h))
        return 0.0;
    const CPoint2D start = *pRight;
    const int n = w * h;
    // This denominator is the number of left-window pixels that differ from the excluded value.
    const double nFeatures = CountNotValue(m_pLeftPhoto->m_image.m_ppSub[0], n, pExclude);
    double best = 0.0;
    CPoint2D pos = start;
    const int nPixels = pRightProfile->m_nPixels;
    const double s0 = std::trunc(start.x);
    // The truncated start column must be a node of the right profile.
    if (s0 >= 0.0 && s0 < nPixels) {
        const FeatureNode* P = pRightProfile->Nodes();
        // Both walks stay within the range around the start, the column the
        // offset predicts (not around the left column, which an offset larger
        // than the range would leave behind).
        const double dEnd = s0 + nRange, dBegin = s0 - nRange;
        // Each candidate is a right window centred on column j of the same row ly. A failed window
        // returns -1, which never beats the initial 0. Strict > keeps the first of equal scores.
        auto score = [&](int j) {
            const double v = WindowEqualCount(lx, ly, j, ly, false, w, h, pExclude);
            if (v > best) {
                best = v;
                pos = CPoint2D(j, ly);
            }
        };
        const int s = static_cast<int>(s0);
        // The forward walk starts at s if s is itself a feature, otherwise at the next feature. It
        // stops at the chain's end (-1) or at s0 + nRange. For example, s0 = 40 and nRange = 10
        // score features in columns 40..49.
        for (int j = P[s].category != 0.0f ? s : P[s].nextFT; j != -1 && j < dEnd; j = P[j].nextFT)
            score(j);
        // The backward walk may score s a second time, which changes nothing because the
        // comparison is strict.
        for (int j = P[s].category != 0.0f ? s : P[s].prevFT; j != -1 && j > dBegin; j = P[j].prevFT)
            score(j);
    }
    *pRight = pos;
    // The score is the share of left features matched. For example, 12 of 16 gives 0.75. It is 0
    // when the left window has no features.
    return nFeatures > 0.0 ? best / nFeatures : 0.0;
}

// ---- the commands -------------------------------------------------------------------------------

int CStereoPair::MatchAreaDifference()
{
    const CMatchRunEntry entry =
        CMatchRunEntry(0.5, 55).Uses(kUsesWindow | kCorrelationThreshold).AreaGrid(kGroundPointNodeBytes);
    // The lambda's result is the correlation at the smallest-sum position. It stays 0 when the
    // search scored nothing, because SearchRectMinSAD resets it.
    return RunGroundPointGrid(entry, [&](const CPoint2D& left, CPoint2D* pPos, const int rect[4]) {
        double cc = 0.0;
        SearchRectMinSAD(left.x, left.y, pPos, m_nWinWidth, m_nWinHeight, rect, &cc, true);
        return cc;
    });
}

int CStereoPair::MatchFeatureDifference()
{
    return RunMatchCommand(CMatchRunEntry(std::nullopt, 55).Uses(kUsesWindow | kDisparityRange).HoldOutputs(), [&]() {
        // An empty result ends the command with 0.
        const std::optional<int> offset = AskColumnOffsetOrPreset("Please input a value.", -10.0);
        if (!offset)
            return 0;
        const int nOffset = *offset;
        // Pixels equal to 0 count neither as features nor as equal positions.
        const double dExclude = 0.0;
        const int W = m_nWinWidth, H = m_nWinHeight, hw = W / 2;
        const std::int64_t R = m_nSearchRange;
        const CErdasImage& li = m_pLeftPhoto->m_image;
        const CErdasImage& ri = m_pRightPhoto->m_image;
        const CImageSize szL = li.GetSize(), szR = ri.GetSize();
        if (!m_pGroundPts)
            m_pGroundPts = std::make_unique<CTinPoints>();
        // Feature rasters hold one byte per pixel; others give no features.
        const bool bBytes = li.GetBands() != nullptr && ri.GetBands() != nullptr && li.GetBytesPerPixel() == 1
                            && ri.GetBytesPerPixel() == 1;
        // This is the largest window centre that fits in the right raster. It is kept at least hw,
        // so the clamp bounds stay ordered when the raster is narrower than a window.
        const std::int64_t xmax = std::max<std::int64_t>(std::int64_t(szR.cx) - W + hw, hw);
        RowProfile left, right;
        left.Resize(szL.cx);
        right.Resize(szR.cx);
        // This count is remembered so that a run adding nothing can cut the point set back to it.
        const int nBefore = m_pGroundPts->GetCount();
        std::int32_t nCount = 0;
        // Rows run from 1% to 99% of the left height. For example, 500 rows give rows 5..493.
        const int r0 = static_cast<int>(std::trunc(szL.cy / 100.0)), rEnd = static_cast<int>(std::trunc(szL.cy * 0.99));
        // Without byte rasters the loop never runs, and the command reports no match.
        for (int r = r0; bBytes && r < rEnd && r < szR.cy; ++r) {
            // Both profiles are rebuilt for row r before any left feature is searched.
            for (auto [img, prof] : {std::pair{&li, &left}, std::pair{&ri, &right}}) {
                prof->m_nRow = r;
                const std::uint8_t* row = RasterAt(*img, 0, r);
                std::copy(row, row + prof->m_nPixels, prof->m_vSamples.begin());
                BuildFeatureProfile(row, prof->m_nPixels, prof->Nodes(), &prof->m_nFeatures);
            }
            if (r == r0) {
                DumpFeatures("FeatureProf_L.log", left);
                DumpFeatures("FeatureProf_R.log", right);
            }
            int j = FirstFeature(left);
            // This walks the left feature chain, taking at most m_nFeatures steps.
            for (int t = 0; t < left.m_nFeatures && j >= 0; ++t, j = left.m_vNodes[std::size_t(j)].nextFT) {
                const std::int64_t x0 = std::int64_t(j) + nOffset;
                // This skips features whose whole search range lies off the right row. For
                // example, j = 5, offset -10 and R = 3 give x0 + R = -2, which is skipped.
                if (x0 - R > szR.cx || x0 + R < 0)
                    continue;
                const CPoint2D at(j, r);
                // The search starts from the predicted column, clamped to a valid window centre.
                CPoint2D pos(static_cast<double>(std::clamp<std::int64_t>(x0, hw, xmax)), r);
                const double score = SearchFeatureWindow(at.x, at.y, &pos, &right, W, H,
                                                         static_cast<unsigned>(std::max<std::int64_t>(R, 0)), &dExclude);
                // Only features with more than three quarters of the left features matched become
                // ground points.
                if (score > 0.75)
                    AddGroundPoint(at, pos, score, &nCount);
            }
        }
        // When nothing was added, the point set is restored to its earlier count.
        if (nCount == 0) {
            m_pGroundPts->Truncate(nBefore);
            return NoMatchFound();
        }
        FinishGroundPoints();
        return 1;
    });
}

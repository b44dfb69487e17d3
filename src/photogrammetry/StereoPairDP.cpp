// Dense matching by dynamic programming: each left image row against one
// right image row through a banded cost matrix, the cheapest path walked
// back into matched pixel pairs, and those pairs turned into a disparity
// raster and ground points.

#include "photogrammetry/StereoPair.h"
#include "photogrammetry/StereoPairDumps.h"

#include "erdasimg/PixelConvert.h"
#include "geometry/GeomPolygon.h"
#include "platform/Dialogs.h"
#include "platform/Interaction.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <string>

bool DPRasterHoldsPixels(const CErdasImage& img)
{
    return img.GetBands() != nullptr && img.GetSize().cx > 0 && img.GetSize().cy > 0 && img.GetBandCount() > 0;
}

void ReadDPRowBytes(const CErdasImage& img, int nRow, std::vector<unsigned char>& buf)
{
    const int w = img.GetSize().cx;
    buf.assign(static_cast<std::size_t>(w) + 1, 0);
    if (img.GetBytesPerPixel() == 1) {
        img.GetRow(nRow, 0, buf.data() + 1);
        return;
    }
    const int nPack = img.GetPackType();
    const int nBpp = img.GetBytesPerPixel();
    unsigned char* pRow = nullptr;
    if (img.GetRowPtr(nRow, 0, &pRow) != 1 || pRow == nullptr)
        return;
    for (int c = 0; c < w; ++c) {
        const double v = qv::LoadPixel(pRow + static_cast<std::size_t>(c) * static_cast<std::size_t>(nBpp), nPack);
        buf[static_cast<std::size_t>(c) + 1] =
            std::isnan(v) ? 0 : static_cast<unsigned char>(std::clamp(std::trunc(v), 0.0, 255.0));
    }
}

void DumpDPCostImage(const CDPMatrix& m, const char* pName, const unsigned char* pLeft, const unsigned char* pRight)
{
    if (!qv::TraceEnabled())
        return;
    if (m.nLeft <= kDPMaxCostImageStretch && m.nRight <= kDPMaxCostImageStretch)
        CStereoPair::WriteDPCostImage(&m, pName, pLeft, pRight);
    else
        qv::TraceText("Dynamic programming: the cost image of a " + std::to_string(std::max(m.nLeft, m.nRight))
                      + "-pixel stretch is not written.\n");
}

namespace {

// The fixed names the command writes in the working folder.
constexpr const char* kCostImageName = "DPCost_Img_Init.lan";
constexpr const char* kGroundLogName = "DP_GroundPts.log";
constexpr const char* kDisparityName = "DisparityMap.lan";
// Rows left unmatched at the top and bottom of the image.
constexpr int kDPBorderRows = 10;

// The band bounds and cell count of row i (see DPMatrix.h), first kept on
// the matrix's columns when the two lengths differ.
void RowBand(int i, int nLeft, int nRight, int band, int* pFirst, int* pLast, int* pCells)
{
    int first, last, cells;
    if (i <= band) {
        first = 1;
        last = std::min(i + band, nRight);
        cells = i + band + 2;
    } else if (nLeft - i <= band) {
        first = nRight - nLeft + i - band;
        last = nRight;
        cells = nLeft - i + band + 2;
    } else {
        first = i - band;
        last = i + band;
        cells = 2 * band + 3;
    }
    first = std::max(first, 1);
    last = std::min(last, nRight);
    // The row holds its band and the column before it, whatever the lengths.
    cells = std::max(cells, last - first + 2);
    *pFirst = first;
    *pLast = last;
    *pCells = cells;
}

// The fill shared by the two cost rules: a side step costs kDPOcclusionCost,
// or (bGreySides) the grey-value difference like the match. Each band cell
// starts from the initial value and takes the diagonal, the left and the
// upper candidate in this order, each only when strictly cheaper; a cell
// none of them improves keeps the initial value and no direction. Cells
// outside the bands are read, never written, so the matrix needs no reset
// between two fills.
//
// The costs of the minimum-cost fill are whole numbers (grey differences
// and occlusion costs added to the border's 0), so the fill runs on 32-bit
// integers, where the chain along a row (each cell waits for its left
// neighbour) is short; the initial value becomes a sentinel above every
// reachable cost. Borders that are not whole numbers, or a matrix too large
// for that, take the same fill in doubles.

template <class T> inline void ChooseStep(T diag, T left, T up, T init, T* pBest, std::uint8_t* pDir, char* pLabel)
{
    ChooseDPStep(diag, left, up, init, std::less<T>(), pBest, pDir, pLabel);
}

template <bool bGreySides> void FillRowsDouble(const unsigned char* pLeft, const unsigned char* pRight, CDPMatrix* m)
{
    const double init = m->dInit;
    ForEachBandCell(m, [&](int i, int j, DPCell& c, double diag, double left, double up) {
        const double d = std::fabs(static_cast<double>(pLeft[i]) - static_cast<double>(pRight[j]));
        const double side = bGreySides ? d : kDPOcclusionCost;
        ChooseStep(d + diag, side + left, side + up, init, &c.cost, &c.direction, &c.label);
        return c.cost;
    });
}

constexpr std::int32_t kIntInit = std::int32_t(1) << 30;   // the initial value on the integer road
constexpr double kIntBorderLimit = double(std::int32_t(1) << 28);

// A border cost on the integer road: the sentinel for the initial value,
// the number itself when whole and small; false otherwise.
inline bool BorderToInt(double v, double init, std::int32_t* pOut)
{
    if (v >= init) {
        *pOut = kIntInit;
        return true;
    }
    if (!(std::fabs(v) <= kIntBorderLimit) || v != std::trunc(v))
        return false;
    *pOut = static_cast<std::int32_t>(v);
    return true;
}

// The integer fill; false (nothing written) when the matrix does not suit it.
template <bool bGreySides> bool FillRowsInt(const unsigned char* pLeft, const unsigned char* pRight, CDPMatrix* m)
{
    const double init = m->dInit;
    // Every reachable cost is below the largest border plus 255 a step, and
    // the initial value must lie above them all, as the sentinel does.
    const double dSteps = 255.0 * (double(m->nLeft) + double(m->nRight) + 2.0);
    if (!(dSteps < kIntBorderLimit) || !(init > kIntBorderLimit + dSteps))
        return false;
    std::size_t nMaxCells = 0;
    for (const int c : m->cells)
        nMaxCells = std::max(nMaxCells, static_cast<std::size_t>(c));
    // The costs of the row above and of this row, by cell index, with one
    // sentinel cell on either side of the row above.
    std::vector<std::int32_t> above(nMaxCells + 2, kIntInit), here(nMaxCells + 2, kIntInit);
    std::int32_t* pAbove = above.data() + 1;
    for (int k = 0; k < m->cells[0]; ++k)
        if (!BorderToInt(m->rows[0][k].cost, init, &pAbove[k]))
            return false;
    // The borders of every row (the cells before and beyond the band) are
    // checked before a cell is written.
    for (int i = 1; i <= m->nLeft; ++i) {
        const auto si = static_cast<std::size_t>(i);
        std::int32_t v;
        const int nBand = std::max(m->bounds[si].second - m->bounds[si].first + 1, 0);
        if (!BorderToInt(m->rows[si][0].cost, init, &v))
            return false;
        for (int k = nBand + 1; k < m->cells[si]; ++k)
            if (!BorderToInt(m->rows[si][k].cost, init, &v))
                return false;
    }
    for (int i = 1; i <= m->nLeft; ++i) {
        const auto si = static_cast<std::size_t>(i);
        const int f = m->bounds[si].first, l = m->bounds[si].second;
        const int nCells = m->cells[si];
        DPCell* cur = m->rows[si];
        const int fp = m->bounds[si - 1].first;
        const int np = m->cells[si - 1];
        std::int32_t* pHere = here.data() + 1;
        BorderToInt(cur[0].cost, init, &pHere[0]);
        for (int k = std::max(l - f + 2, 1); k < nCells; ++k)
            BorderToInt(cur[k].cost, init, &pHere[k]);
        pAbove[-1] = kIntInit;
        pAbove[np] = kIntInit;
        const std::int32_t li = pLeft[i];
        std::int32_t leftCost = pHere[0];
        // Column j - 1 of the row above is its cell j - fp, column j its cell
        // j - fp + 1; outside the row, a sentinel. Between jLo and jHi both
        // lie inside it (always, when the two lengths are equal).
        const int jLo = std::max(f, fp), jHi = std::min(l, fp + np - 2);
        auto cell = [&](int j, int kd, int ku) {
            const std::int32_t d = std::abs(li - static_cast<std::int32_t>(pRight[j]));
            const std::int32_t side = bGreySides ? d : static_cast<std::int32_t>(kDPOcclusionCost);
            const int k = j - f + 1;
            std::int32_t best;
            DPCell& c = cur[k];
            ChooseStep(d + pAbove[kd], side + leftCost, side + pAbove[ku], kIntInit, &best, &c.direction, &c.label);
            c.cost = best < kIntInit ? static_cast<double>(best) : init;
            pHere[k] = best;
            leftCost = best;
        };
        auto edgeCell = [&](int j) { cell(j, std::clamp(j - fp, -1, np), std::clamp(j - fp + 1, -1, np)); };
        int j = f;
        for (; j <= l && j < jLo; ++j)
            edgeCell(j);
        for (; j <= jHi; ++j)
            cell(j, j - fp, j - fp + 1);
        for (; j <= l; ++j)
            edgeCell(j);
        above.swap(here);
        pAbove = above.data() + 1;
    }
    return true;
}

template <bool bGreySides> void FillRows(const unsigned char* pLeft, const unsigned char* pRight, CDPMatrix* m)
{
    if (!FillRowsInt<bGreySides>(pLeft, pRight, m))
        FillRowsDouble<bGreySides>(pLeft, pRight, m);
}

} // namespace

// ---- the matrix -------------------------------------------------------------------------

int CStereoPair::AllocDPMatrix(int nLeft, int nRight, int band, CDPMatrix* m, double init)
{
    if (m == nullptr || nLeft < 0 || nRight < 0 || band < 0)
        return -1;
    *m = CDPMatrix{};
    const int b = std::min({band, nLeft - 1, nRight - 1});
    if (b < 0)
        return -1;
    const auto nRows = static_cast<std::size_t>(nLeft) + 1;
    std::vector<std::pair<int, int>> bounds(nRows);
    std::vector<int> cells(nRows);
    std::uint64_t nCells = 0;
    for (int i = 0; i <= nLeft; ++i) {
        int f, l, c;
        RowBand(i, nLeft, nRight, b, &f, &l, &c);
        bounds[static_cast<std::size_t>(i)] = {f, l};
        cells[static_cast<std::size_t>(i)] = c;
        nCells += static_cast<std::uint64_t>(c);
    }
    std::uint64_t nBytes = 0;
    if (!qv::MulU64(nCells, sizeof(DPCell), &nBytes) || !qv::MemoryCanHold(nBytes))
        return -1;
    try {
        m->block.resize(static_cast<std::size_t>(nCells));
        m->rows.resize(nRows);
    } catch (const std::bad_alloc&) {
        *m = CDPMatrix{};
        return -1;
    }
    std::size_t at = 0;
    for (std::size_t i = 0; i < nRows; ++i) {
        m->rows[i] = m->block.data() + at;
        at += static_cast<std::size_t>(cells[i]);
    }
    m->bounds = std::move(bounds);
    m->cells = std::move(cells);
    m->nLeft = nLeft;
    m->nRight = nRight;
    m->band = b;
    ResetDPCosts(m, init);
    return 1;
}

int CStereoPair::ResetDPCosts(CDPMatrix* m, double init)
{
    if (m == nullptr || !m->IsAllocated())
        return -1;
    m->dInit = init;
    for (DPCell& c : m->block)
        c = DPCell{0, init, 0};
    // Row 0 and the cells standing for column 0 are free starts.
    for (int k = 0; k < m->cells[0]; ++k)
        m->rows[0][k].cost = 0.0;
    const int nLast = std::min(m->band + 1, m->nLeft);
    for (int i = 0; i <= nLast; ++i)
        if (DPCell* c = m->Cell(i, 0))
            c->cost = 0.0;
    return 1;
}

int CStereoPair::FreeDPMatrix(int /*nLeft*/, CDPMatrix* m)
{
    if (m == nullptr || !m->IsAllocated())
        return -1;
    *m = CDPMatrix{};
    return 1;
}

// ---- fill and backtrack ------------------------------------------------------------------

int CStereoPair::FillDPCost(int /*row*/, int /*leftStart*/, int /*rightStart*/, int nLeft, const unsigned char* pLeft,
                            int nRight, const unsigned char* pRight, CDPMatrix* m)
{
    if (m == nullptr || !m->IsAllocated() || nLeft != m->nLeft || nRight != m->nRight || !pLeft || !pRight)
        return -1;
    FillRows<false>(pLeft, pRight, m);
    return 1;
}

int CStereoPair::FillDPCostAlt(int nLeft, const unsigned char* pLeft, int nRight, const unsigned char* pRight,
                               CDPMatrix* m)
{
    if (m == nullptr || !m->IsAllocated() || nLeft != m->nLeft || nRight != m->nRight || !pLeft || !pRight)
        return -1;
    FillRows<true>(pLeft, pRight, m);
    return 1;
}

int CStereoPair::BacktrackDP(CDPMatrix* m, std::vector<int>* path)
{
    if (m == nullptr || !m->IsAllocated() || path == nullptr || m->nLeft < 1 || m->nRight < 1)
        return -1;
    const int nL = m->nLeft, nR = m->nRight, band = m->band;
    // The end cell: the last column of the last band + 1 rows, then the last
    // row's first band + 1 columns; a later cell as cheap wins.
    double best = DBL_MAX;
    int endRow = nL, endCol = -1;
    for (int i = std::max(nL - band, 1); i <= nL; ++i) {
        const double c = m->Cost(i, nR);
        if (c <= best) {
            best = c;
            endRow = i;
        }
    }
    const int f = m->bounds[static_cast<std::size_t>(nL)].first;
    for (int j = f; j <= std::min(f + band, nR); ++j) {
        const double c = m->Cost(nL, j);
        if (c <= best) {
            best = c;
            endCol = j;
        }
    }
    int i = endCol >= 0 ? nL : endRow;
    int j = endCol >= 0 ? endCol : nR;
    while (i > 0 && j > 0) {
        const DPCell* c = m->Cell(i, j);
        if (c == nullptr)
            return -1;
        if (c->label != 'L' && c->label != 'R') {
            path->push_back(i - 1);
            path->push_back(j - 1);
        }
        if (!StepBackDP(*c, &i, &j))
            return -1;
    }
    return 1;
}

// ---- writers -------------------------------------------------------------------------------

int CStereoPair::StoreRowDisparities(int row, CErdasImage* pRaster, std::vector<int> path, int leftStart,
                                     int rightStart, bool bFill) const
{
    if (path.size() < 2)
        return 0;
    if (pRaster == nullptr || !DPRasterHoldsPixels(*pRaster) || row < 0 || row >= pRaster->GetSize().cy)
        return 1;
    const std::int64_t w = pRaster->GetSize().cx;
    auto put = [&](std::int64_t col, std::int64_t value) {
        if (col >= 0 && col < w)
            pRaster->SetPixel(0, row, static_cast<int>(col), static_cast<double>(value));
    };
    std::int64_t prevCol = -1, prevValue = 0;
    for (std::size_t k = 0; k + 1 < path.size(); k += 2) {
        const std::int64_t l = std::int64_t(path[k]) + leftStart;
        const std::int64_t r = std::int64_t(path[k + 1]) + rightStart;
        const std::int64_t value = (l - r) * m_nDispScale;
        put(l, value);
        // The path runs from right to left: the columns up to the match met
        // before take its disparity.
        if (bFill && prevCol >= 0)
            for (std::int64_t c = std::max<std::int64_t>(l + 1, 0); c < std::min(prevCol, w); ++c)
                put(c, prevValue);
        prevCol = l;
        prevValue = value;
    }
    return 1;
}

int CStereoPair::StoreRowDisparitiesPlain(int row, CErdasImage* pRaster, const std::vector<int>& path)
{
    if (path.size() < 2)
        return 0;
    if (pRaster == nullptr || !DPRasterHoldsPixels(*pRaster) || row < 0 || row >= pRaster->GetSize().cy)
        return 1;
    for (std::size_t k = 0; k + 1 < path.size(); k += 2)
        if (path[k] >= 0 && path[k] < pRaster->GetSize().cx)
            pRaster->SetPixel(0, row, path[k], static_cast<double>(std::int64_t(path[k]) - path[k + 1]));
    return 1;
}

int CStereoPair::WriteDPCostImage(const CDPMatrix* m, const std::string& strName, const unsigned char* pLeft,
                                  const unsigned char* pRight)
{
    if (m == nullptr || !m->IsAllocated())
        return -1;
    LanHeader h;
    h.SetLanMagic();
    h.IPACK = LAN_F64;
    h.NBANDS = 1;
    h.ICOLS = m->nRight + 1;
    h.IROWS = m->nLeft + 1;
    h.XSTART = 0;
    h.YSTART = 0;
    h.MAPTYP = 0;
    h.XMAP = 0.0f;
    h.YMAP = static_cast<float>(m->nLeft + 1);
    h.XCELL = 1.0f;
    h.YCELL = -1.0f;
    CErdasImage img;
    if (img.CreateFromHeader(&h, true) != 1)
        return -1;
    for (int i = 0; i <= m->nLeft; ++i) {
        const auto& [f, l] = m->bounds[static_cast<std::size_t>(i)];
        for (int j = f; j <= l; ++j)
            img.SetPixel(0, i, j, m->Cost(i, j));
    }
    if (pLeft && pRight) {
        for (int i = 1; i <= m->nLeft; ++i)
            img.SetPixel(0, i, 0, pLeft[i]);
        for (int j = 1; j <= m->nRight; ++j)
            img.SetPixel(0, 0, j, pRight[j]);
    }
    return img.WriteImage(strName) >= 0 ? 1 : -1;
}

// ---- the command ----------------------------------------------------------------------------

bool CStereoPair::ComputeDPStretch(int nLeftWidth, int nRightWidth, int nOffset, CDPStretch* pStretch, int nMargin)
{
    if (nMargin < 0)
        return false;
    // In 64 bits: an offset near the int range must not overflow.
    const std::int64_t m = nMargin;
    std::int64_t n = std::int64_t(nLeftWidth) - 2 * m, leftStart = m, rightStart = m;
    const std::int64_t o = nOffset;
    if (o < 0) {
        n += o;
        leftStart = m - o;
    }
    if (o > 0)
        rightStart = m + o;
    if (rightStart + n > nRightWidth)
        n -= rightStart + n - nRightWidth + 1;
    if (n < 1)
        return false;
    if (pStretch) {
        pStretch->n = static_cast<int>(n);
        pStretch->nLeftStart = static_cast<int>(leftStart);
        pStretch->nRightStart = static_cast<int>(rightStart);
    }
    return true;
}

int MakeRasterLike(const CErdasImage& left, int nPack, CErdasImage* pOut)
{
    return pOut->CreateFromImage(left, nPack, 1, true) == 1 ? 1 : -2;
}

int PrepareDPRows(const CErdasImage& left, const CErdasImage& right, int nOffset, int nMargin, int nBand, double init,
                  CErdasImage* pDisp, CDPStretch* pStretch, CDPMatrix* pMatrix)
{
    if (nBand < 0 || !DPRasterHoldsPixels(left) || !DPRasterHoldsPixels(right)
        || !CStereoPair::ComputeDPStretch(left.GetSize().cx, right.GetSize().cx, nOffset, pStretch, nMargin))
        return -1;
    // The disparity raster: the left geometry, one band of signed 16-bit zeros.
    if (pDisp && MakeRasterLike(left, LAN_I16, pDisp) != 1)
        return -2;
    if (CStereoPair::AllocDPMatrix(pStretch->n, pStretch->n, nBand, pMatrix, init) != 1)
        return -2;
    return 1;
}

void CStereoPair::SampleRowGround(int row, int rightRow, const std::vector<int>& path, const CDPStretch& s,
                                  int nGroundStep, std::int64_t* pCount, std::vector<TinPoint>* pGround) const
{
    m_nRowPathPairs += static_cast<std::int64_t>(path.size() / 2);
    if (pGround == nullptr)
        return;
    std::vector<TinPoint> rowPoints;
    RowMatchesToGroundList(row, rightRow, &path, &rowPoints, s.nLeftStart, s.nRightStart);
    const std::int64_t nStep = std::max(nGroundStep, 1);
    for (const TinPoint& p : rowPoints)
        if ((*pCount)++ % nStep == 0)
            pGround->push_back(p);
}

int CStereoPair::MatchDPImage(const CErdasImage& left, const CErdasImage& right, int nOffset, int nBand,
                              int nRightRowShift, CErdasImage* pDisp, std::vector<TinPoint>* pGround,
                              int nGroundStep)
{
    CDPStretch s;
    CDPMatrix m;
    const int nPrepared = PrepareDPRows(left, right, nOffset, 0, nBand, DBL_MAX / 2, pDisp, &s, &m);
    if (nPrepared != 1)
        return nPrepared;
    if (qv::TraceEnabled() && CheckOutputName(kCostImageName))
        DumpDPCostImage(m, kCostImageName, nullptr, nullptr);
    std::vector<unsigned char> leftRow, rightRow;
    std::vector<int> path;
    std::int64_t nPoints = 0;   // ground points made so far
    const int h = left.GetSize().cy;
    const int hRight = right.GetSize().cy;
    for (int r = kDPBorderRows; r < h - kDPBorderRows; ++r) {
        const std::int64_t rr = std::int64_t(r) + nRightRowShift;
        if (rr < 0 || rr >= hRight)
            continue;
        ReadDPRowBytes(left, r, leftRow);
        ReadDPRowBytes(right, static_cast<int>(rr), rightRow);
        FillDPCost(r, s.nLeftStart, s.nRightStart, s.n, leftRow.data() + s.nLeftStart, s.n,
                   rightRow.data() + s.nRightStart, &m);
        BacktrackDP(&m, &path);
        if (pDisp)
            StoreRowDisparities(r, pDisp, path, s.nLeftStart, s.nRightStart, false);
        // No reset: the fill starts every band cell from the initial value and
        // leaves the cells outside the bands as allocated.
        SampleRowGround(r, static_cast<int>(rr), path, s, nGroundStep, &nPoints, pGround);
        path.clear();
    }
    FreeDPMatrix(s.n, &m);
    return 1;
}

int CStereoPair::FinishRowMatcher(int nOffset, int nMargin, const CRowMatcherRun& match)
{
    const CErdasImage& left = m_pLeftPhoto->m_image;
    const CErdasImage& right = m_pRightPhoto->m_image;
    if (!ComputeDPStretch(left.GetSize().cx, right.GetSize().cx, nOffset, nullptr, nMargin)) {
        qv::AfxMessageBox("The column offset " + std::to_string(nOffset) + " leaves no columns to match!",
                          qv::MB_ICONEXCLAMATION);
        return 0;
    }
    // The fixed names must not replace an input of the pair.
    if (!CheckOutputName(kDisparityName) || !CheckOutputName(kGroundLogName))
        return 0;
    CErdasImage disp;
    // Every 30th ground point goes to the log: only those are kept.
    std::vector<TinPoint> ground;
    int r = -2;
    m_nRowPathPairs = 0;
    try {
        r = match(&disp, &ground);
    } catch (const std::bad_alloc&) {
        r = -2;
    }
    if (r != 1) {
        if (r == -2)
            qv::AfxMessageBox(kOutOfMemoryText, qv::MB_ICONEXCLAMATION);
        return 0;
    }
    if (m_nRowPathPairs == 0)
        return NoMatchFound();
    DumpTinPointVector(kGroundLogName, ground, 1);
    disp.WriteImage(kDisparityName);
    return 1;
}

int CStereoPair::MatchDynamicProgramming()
{
    return RunMatchCommand(CMatchRunEntry(std::nullopt, 15).WaitAfterOwnPrompts(), [this] {
        const std::optional<int> offset = AskColumnOffsetOrPreset("Please input a value.", -10.0, RowOffsetRule(0));
        if (!offset)
            return 0;
        const int nOffset = *offset;
        const qv::CWaitCursor wait;
        if (m_nSearchRange < 0) {
            qv::AfxMessageBox("The maximum disparity must not be negative!", qv::MB_ICONEXCLAMATION);
            return 0;
        }
        return FinishRowMatcher(nOffset, 0, [&](CErdasImage* pDisp, std::vector<TinPoint>* pGround) {
            return MatchDPImage(m_pLeftPhoto->m_image, m_pRightPhoto->m_image, nOffset, m_nSearchRange, -1, pDisp,
                                pGround, 30);
        });
    });
}

// ---- ground points ---------------------------------------------------------------------------

namespace {

// Calls put(record) for every pair of the path whose rays meet; -3 when put
// refuses a record.
template <class F>
int ForEachGroundPoint(const CStereoPair& pair, int row, int rightRow, const std::vector<int>& path, int leftStart,
                       int rightStart, const F& put)
{
    if (!pair.m_pLeftPhoto || !pair.m_pRightPhoto)
        return -1;
    // Raster positions to frame pixels: each raster's origin in its frame.
    const CPixelPoint ol = pair.m_pLeftPhoto->m_ptOrigin, orr = pair.m_pRightPhoto->m_ptOrigin;
    for (std::size_t k = 0; k + 1 < path.size(); k += 2) {
        const CPoint2D left(double(path[k]) + leftStart + ol.x, double(row) + ol.y);
        const CPoint2D right(double(path[k + 1]) + rightStart + orr.x, double(rightRow) + orr.y);
        CPoint3D P;
        if (pair.IntersectRays(left, right, &P) != INTERSECT_OK)
            continue;
        if (!put(TinPoint{static_cast<std::int32_t>(k / 2), P.x, P.y, P.z, 0.0}))
            return -3;
    }
    return 1;
}

} // namespace

int CStereoPair::RowMatchesToGroundList(int row, int rightRow, const std::vector<int>* path, std::vector<TinPoint>* pOut,
                                        int leftStart, int rightStart) const
{
    if (path == nullptr || pOut == nullptr)
        return -1;
    return ForEachGroundPoint(*this, row, rightRow, *path, leftStart, rightStart, [pOut](const TinPoint& p) {
        pOut->push_back(p);
        return true;
    });
}

int CStereoPair::RowMatchesToPointSet(int row, int rightRow, const std::vector<int>* path, CTinPoints* pOut,
                                      int leftStart, int rightStart) const
{
    if (path == nullptr || pOut == nullptr)
        return -1;
    return ForEachGroundPoint(*this, row, rightRow, *path, leftStart, rightStart,
                              [pOut](const TinPoint& p) { return pOut->AddPoint(&p) != -3; });
}

// ---- variants no command runs ----------------------------------------------------------------

int CStereoPair::RowMatchesToGroundListAlt(int row, int rightRow, const std::vector<int>* path,
                                           std::vector<TinPoint>* pOut) const
{
    return RowMatchesToGroundList(row, rightRow, path, pOut, 0, 0);
}

int CStereoPair::DPStub() { return 1; }

bool CStereoPair::RegionLineStretch(const ScanSpan& line, int nOffset, int nLeftWidth, int nRightWidth,
                                    CDPStretch* pStretch)
{
    if (line.m_nCount < 2 || !line.m_pXs)
        return false;
    const double x0 = line.m_pXs[0], x1 = line.m_pXs[std::size_t(line.m_nCount) - 1];
    if (!std::isfinite(x0) || !std::isfinite(x1))
        return false;
    // The columns trunc(first) up to trunc(last), inside the left row, and
    // their right columns inside the right row.
    std::int64_t a = static_cast<std::int64_t>(std::clamp(std::trunc(x0), 0.0, double(nLeftWidth)));
    std::int64_t b = static_cast<std::int64_t>(std::clamp(std::trunc(x1), 0.0, double(nLeftWidth)));
    a = std::max<std::int64_t>(a, -std::int64_t(nOffset));
    b = std::min<std::int64_t>(b, std::int64_t(nRightWidth) - nOffset);
    if (b - a < 1)
        return false;
    if (pStretch) {
        pStretch->n = static_cast<int>(b - a);
        pStretch->nLeftStart = static_cast<int>(a);
        pStretch->nRightStart = static_cast<int>(a + nOffset);
    }
    return true;
}

double CStereoPair::MatchDynamicProgrammingAlt(int nRegion, int nOffset, const CPoint2D& ptLeft,
                                               const CPoint2D& ptRight, int nBand)
{
    if (!m_pLeftRegions || nRegion < 0 || nRegion >= m_pLeftRegions->m_nPolygons || !m_pLeftPhoto || !m_pRightPhoto
        || nBand < 0)
        return -1.0;
    const CErdasImage& left = m_pLeftPhoto->m_image;
    const CErdasImage& right = m_pRightPhoto->m_image;
    if (!DPRasterHoldsPixels(left) || !DPRasterHoldsPixels(right))
        return -1.0;
    m_pLeftRegions->BuildScanIndex(true);
    ScanPolygon poly;
    if (!LeftRegionPolygon(&m_pLeftRegions->m_pPolygons[std::size_t(nRegion)], &poly))
        return -1.0;
    // The fixed names must not replace an input of the pair.
    if (!CheckOutputName(kDisparityName) || !CheckOutputName(kGroundLogName))
        return 0.0;
    const std::int64_t nRowShift =
        static_cast<std::int64_t>(std::trunc(ptRight.y)) - static_cast<std::int64_t>(std::trunc(ptLeft.y));
    const int wL = left.GetSize().cx, hL = left.GetSize().cy;
    const int wR = right.GetSize().cx, hR = right.GetSize().cy;
    CErdasImage disp;
    std::vector<TinPoint> rowPoints, logPoints;
    std::int64_t nPoints = 0;
    if (!m_pGroundPts)
        m_pGroundPts = std::make_unique<CTinPoints>();
    const int nGroundBefore = m_pGroundPts->GetCount();
    try {
        if (MakeRasterLike(left, LAN_I16, &disp) != 1)
            throw std::bad_alloc();
        std::vector<unsigned char> leftRow, rightRow;
        std::vector<int> path;
        CDPMatrix m;
        for (int k = 0; k < poly.m_nLines; ++k) {
            const ScanSpan& line = poly.m_pSpans[std::size_t(k)];
            CDPStretch s;
            if (line.m_dY < 0.0 || line.m_dY >= double(hL) || !RegionLineStretch(line, nOffset, wL, wR, &s))
                continue;
            const int r = static_cast<int>(line.m_dY);
            const std::int64_t rr = r + nRowShift;
            if (rr < 0 || rr >= hR)
                continue;
            // Each line's matrix holds its own stretch, so the band never
            // reaches past it.
            if (AllocDPMatrix(s.n, s.n, nBand, &m, DBL_MAX / 2) != 1)
                throw std::bad_alloc();
            ReadDPRowBytes(left, r, leftRow);
            ReadDPRowBytes(right, static_cast<int>(rr), rightRow);
            const unsigned char* pL = leftRow.data() + s.nLeftStart;
            const unsigned char* pR = rightRow.data() + s.nRightStart;
            FillDPCost(r, s.nLeftStart, s.nRightStart, s.n, pL, s.n, pR, &m);
            BacktrackDP(&m, &path);
            DumpDPCostImage(m, "DPCost_Img.lan", pL, pR);
            StoreRowDisparities(r, &disp, path, s.nLeftStart, s.nRightStart, false);
            rowPoints.clear();
            RowMatchesToGroundList(r, static_cast<int>(rr), &path, &rowPoints, s.nLeftStart, s.nRightStart);
            for (const TinPoint& p : rowPoints) {
                if (m_pGroundPts->AddPoint(&p) == -3)
                    throw std::bad_alloc();
                if (nPoints++ % 30 == 0)
                    logPoints.push_back(p);
            }
            path.clear();
        }
    } catch (const std::bad_alloc&) {
        // The points of earlier runs stay as they were.
        m_pGroundPts->Truncate(std::min(nGroundBefore, m_pGroundPts->GetCount()));
        qv::AfxMessageBox(kOutOfMemoryText, qv::MB_ICONEXCLAMATION);
        return 0.0;
    }
    DumpTinPointVector(kGroundLogName, logPoints, 1);
    disp.WriteImage(kDisparityName);
    UnloadPair();
    return 1.0;
}

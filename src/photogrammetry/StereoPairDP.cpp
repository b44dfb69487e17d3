// Dense matching by dynamic programming: each left image row against one
// right image row through a banded cost matrix, the cheapest path walked
// back into matched pixel pairs, and those pairs turned into a disparity
// raster and ground points.

#include "photogrammetry/StereoPair.h"
#include "photogrammetry/StereoPairDumps.h"

#include "erdasimg/PixelConvert.h"
#include "platform/Dialogs.h"
#include "platform/Interaction.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace {

// The fixed names the command writes in the working folder.
constexpr const char* kCostImageName = "DPCost_Img_Init.lan";
constexpr const char* kGroundLogName = "DP_GroundPts.log";
constexpr const char* kDisparityName = "DisparityMap.lan";
// The cost image is a dump of (n + 1)^2 doubles: kept to stretches up to this.
constexpr int kMaxCostImageStretch = 2000;
// Rows left unmatched at the top and bottom of the image.
constexpr int kDPBorderRows = 10;

bool HoldsPixels(const CErdasImage& img)
{
    return img.GetBands() != nullptr && img.GetSize().cx > 0 && img.GetSize().cy > 0 && img.GetBandCount() > 0;
}

// Band 0 of an image row as grey bytes behind one pad byte, so that
// buffer + start addresses the stretch from 1. Other pixel types are cut to
// 0..255.
void ReadRowBytes(const CErdasImage& img, int nRow, std::vector<unsigned char>& buf)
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

// A cell's step by the rule above: diag, left, up against init. Written
// without branches: which step wins depends on the pixels and is not
// predictable.
constexpr char kStepLabel[4] = {0, 'L', 'R', 'M'};

template <class T> inline void ChooseStep(T diag, T left, T up, T init, T* pBest, std::uint8_t* pDir, char* pLabel)
{
    const T b1 = diag < init ? diag : init;
    const T b2 = left < b1 ? left : b1;
    const T b3 = up < b2 ? up : b2;
    // Masks of the three replacements, each taking the place of those before.
    const unsigned mDiag = 0u - static_cast<unsigned>(diag < init);
    const unsigned mLeft = 0u - static_cast<unsigned>(left < b1);
    const unsigned mUp = 0u - static_cast<unsigned>(up < b2);
    unsigned dir = 3u & mDiag;
    dir = (dir & ~mLeft) | (1u & mLeft);
    dir = (dir & ~mUp) | (2u & mUp);
    *pBest = b3;
    *pDir = static_cast<std::uint8_t>(dir);
    *pLabel = kStepLabel[dir];
}

template <bool bGreySides> void FillRowsDouble(const unsigned char* pLeft, const unsigned char* pRight, CDPMatrix* m)
{
    const double init = m->dInit;
    for (int i = 1; i <= m->nLeft; ++i) {
        const auto si = static_cast<std::size_t>(i);
        const int f = m->bounds[si].first, l = m->bounds[si].second;
        DPCell* cur = m->rows[si];
        const DPCell* prv = m->rows[si - 1];
        const int fp = m->bounds[si - 1].first;
        const int np = m->cells[si - 1];
        const double li = pLeft[i];
        double leftCost = cur[0].cost;   // column f - 1
        // Column j of the row above is its cell j - fp + 1, so the diagonal
        // neighbour of column j is its cell j - fp.
        for (int j = f; j <= l; ++j) {
            const int kd = j - fp;
            const double diag = static_cast<unsigned>(kd) < static_cast<unsigned>(np) ? prv[kd].cost : init;
            const double up = static_cast<unsigned>(kd + 1) < static_cast<unsigned>(np) ? prv[kd + 1].cost : init;
            const double d = std::fabs(li - static_cast<double>(pRight[j]));
            const double side = bGreySides ? d : kDPOcclusionCost;
            DPCell& c = cur[j - f + 1];
            ChooseStep(d + diag, side + leftCost, side + up, init, &c.cost, &c.direction, &c.label);
            leftCost = c.cost;
        }
    }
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
        switch (c->direction) {
        case 1:
            --j;
            break;
        case 2:
            --i;
            break;
        case 3:
            --i;
            --j;
            break;
        default:
            return -1;
        }
    }
    return 1;
}

// ---- writers -------------------------------------------------------------------------------

int CStereoPair::StoreRowDisparities(int row, CErdasImage* pRaster, std::vector<int> path, int leftStart,
                                     int rightStart, bool bFill) const
{
    if (path.size() < 2)
        return 0;
    if (pRaster == nullptr || !HoldsPixels(*pRaster) || row < 0 || row >= pRaster->GetSize().cy)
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
    if (pRaster == nullptr || !HoldsPixels(*pRaster) || row < 0 || row >= pRaster->GetSize().cy)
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

bool CStereoPair::ComputeDPStretch(int nLeftWidth, int nRightWidth, int nOffset, CDPStretch* pStretch)
{
    // In 64 bits: an offset near the int range must not overflow.
    std::int64_t n = nLeftWidth, leftStart = 0, rightStart = 0;
    const std::int64_t o = nOffset;
    if (o < 0) {
        n += o;
        leftStart = -o;
    }
    if (o > 0)
        rightStart = o;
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

int CStereoPair::MatchDPImage(const CErdasImage& left, const CErdasImage& right, int nOffset, int nBand,
                              int nRightRowShift, CErdasImage* pDisp, std::vector<TinPoint>* pGround,
                              int nGroundStep)
{
    CDPStretch s;
    if (nBand < 0 || !HoldsPixels(left) || !HoldsPixels(right)
        || !ComputeDPStretch(left.GetSize().cx, right.GetSize().cx, nOffset, &s))
        return -1;
    // The disparity raster: the left geometry, one band of signed 16-bit zeros.
    if (pDisp) {
        LanHeader h = *left.GetHeader();
        h.IPACK = LAN_I16;
        h.NBANDS = 1;
        if (pDisp->CreateFromHeader(&h, true) != 1)
            return -2;
    }
    CDPMatrix m;
    if (AllocDPMatrix(s.n, s.n, nBand, &m, DBL_MAX / 2) != 1)
        return -2;
    if (qv::TraceEnabled() && CheckOutputName(kCostImageName)) {
        if (s.n <= kMaxCostImageStretch)
            WriteDPCostImage(&m, kCostImageName, nullptr, nullptr);
        else
            qv::TraceText("Dynamic programming: the cost image of a " + std::to_string(s.n)
                          + "-pixel stretch is not written.\n");
    }
    std::vector<unsigned char> leftRow, rightRow;
    std::vector<int> path;
    std::vector<TinPoint> rowPoints;
    const std::int64_t nStep = std::max(nGroundStep, 1);
    std::int64_t nPoints = 0;   // ground points made so far
    const int h = left.GetSize().cy;
    const int hRight = right.GetSize().cy;
    for (int r = kDPBorderRows; r < h - kDPBorderRows; ++r) {
        const std::int64_t rr = std::int64_t(r) + nRightRowShift;
        if (rr < 0 || rr >= hRight)
            continue;
        ReadRowBytes(left, r, leftRow);
        ReadRowBytes(right, static_cast<int>(rr), rightRow);
        FillDPCost(r, s.nLeftStart, s.nRightStart, s.n, leftRow.data() + s.nLeftStart, s.n,
                   rightRow.data() + s.nRightStart, &m);
        BacktrackDP(&m, &path);
        if (pDisp)
            StoreRowDisparities(r, pDisp, path, s.nLeftStart, s.nRightStart, false);
        // No reset: the fill starts every band cell from the initial value and
        // leaves the cells outside the bands as allocated.
        if (pGround) {
            rowPoints.clear();
            RowMatchesToGroundList(r, static_cast<int>(rr), &path, &rowPoints, s.nLeftStart, s.nRightStart);
            for (const TinPoint& p : rowPoints)
                if (nPoints++ % nStep == 0)
                    pGround->push_back(p);
        }
        path.clear();
    }
    FreeDPMatrix(s.n, &m);
    return 1;
}

int CStereoPair::MatchDynamicProgramming()
{
    return RunMatchCommand(CMatchRunEntry(std::nullopt, 15).WaitAfterOwnPrompts(), [this] {
        const int nOffset = qv::TruncateToInt(qv::AskValueOrPreset("Please input a value.", -10.0));
        const qv::CWaitCursor wait;
        const CErdasImage& left = m_pLeftPhoto->m_image;
        const CErdasImage& right = m_pRightPhoto->m_image;
        if (m_nSearchRange < 0) {
            qv::AfxMessageBox("The maximum disparity must not be negative!", qv::MB_ICONEXCLAMATION);
            return 0;
        }
        if (!ComputeDPStretch(left.GetSize().cx, right.GetSize().cx, nOffset, nullptr)) {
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
        try {
            r = MatchDPImage(left, right, nOffset, m_nSearchRange, -1, &disp, &ground, 30);
        } catch (const std::bad_alloc&) {
            r = -2;
        }
        if (r != 1) {
            if (r == -2)
                qv::AfxMessageBox(kOutOfMemoryText, qv::MB_ICONEXCLAMATION);
            return 0;
        }
        WriteTinPointVector(kGroundLogName, ground, 1);
        disp.WriteImage(kDisparityName);
        return 1;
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

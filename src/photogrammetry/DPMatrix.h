// The banded cost matrix of the row-by-row dynamic-programming matchers: one
// image row of left pixels (matrix rows 1..nLeft) against one row of right
// pixels (matrix columns 1..nRight), row 0 and column 0 being the border.
// Only a band around the diagonal is held; the matrix is allocated once per
// command and reset between image rows (CStereoPair::AllocDPMatrix,
// ResetDPCosts, FreeDPMatrix).
//
// Row i's band runs from column first(i) to last(i):
//   i <= band                       first 1,                           last min(i + band, nRight),  i + band + 2 cells
//   nLeft - i <= band (i > band)    first nRight - nLeft + i - band,   last nRight,                 nLeft - i + band + 2 cells
//   otherwise                       first i - band,                    last i + band,               2 band + 3 cells
// Cell k of row i stands for column first(i) - 1 + k, so cell 0 is the
// column just before the band, and a middle row holds one cell beyond its
// last column (read as the "above" neighbour of the next row's last column).
// A column the row does not hold reads as the initial value.
#pragma once

#include "platform/LargeBuffer.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// One matrix cell.
struct DPCell {
    std::uint8_t direction = 0;   // 3 diagonal (i-1, j-1), 1 from the left (i, j-1), 2 from above (i-1, j); 0 unset
    double cost = 0.0;            // accumulated cost (or score) of the best path ending here
    char label = 0;               // 'M' diagonal (match), 'L' from the left, 'R' from above
};

struct CDPMatrix {
    int nLeft = 0;
    int nRight = 0;
    int band = 0;                                // min(requested half-width, nLeft - 1, nRight - 1)
    std::vector<DPCell*> rows;                   // nLeft + 1 row starts in the cell block
    std::vector<std::pair<int, int>> bounds;     // first and last column of each row's band
    std::vector<int> cells;                      // cells each row holds
    std::vector<DPCell, qv::CLargeAllocator<DPCell>> block;   // the cells of all rows
    double dInit = 0.0;                          // the initial value of the allocation / last reset

    bool IsAllocated() const { return !rows.empty(); }
    // The cell of row i standing for column j; null when the row does not hold it.
    DPCell* Cell(int i, int j)
    {
        if (i < 0 || i >= static_cast<int>(rows.size()))
            return nullptr;
        const int k = j - bounds[static_cast<std::size_t>(i)].first + 1;
        if (k < 0 || k >= cells[static_cast<std::size_t>(i)])
            return nullptr;
        return rows[static_cast<std::size_t>(i)] + k;
    }
    const DPCell* Cell(int i, int j) const { return const_cast<CDPMatrix*>(this)->Cell(i, j); }
    // The cost of (i, j), the initial value where the matrix holds no cell.
    double Cost(int i, int j) const
    {
        const DPCell* c = Cell(i, j);
        return c ? c->cost : dInit;
    }
};

class CErdasImage;

// A cell's step: the diagonal, the left and the upper candidate against the
// cell's initial value, in this order, each taking the cell only when better
// (strictly). Written without branches: which step wins depends on the
// pixels and is not predictable.
inline constexpr char kDPStepLabel[4] = {0, 'L', 'R', 'M'};

template <class T, class Better>
inline void ChooseDPStep(T diag, T left, T up, T init, Better better, T* pBest, std::uint8_t* pDir, char* pLabel)
{
    const bool bDiag = better(diag, init);
    const T b1 = bDiag ? diag : init;
    const bool bLeft = better(left, b1);
    const T b2 = bLeft ? left : b1;
    const bool bUp = better(up, b2);
    const T b3 = bUp ? up : b2;
    // Masks of the three replacements, each taking the place of those before.
    const unsigned mDiag = 0u - static_cast<unsigned>(bDiag);
    const unsigned mLeft = 0u - static_cast<unsigned>(bLeft);
    const unsigned mUp = 0u - static_cast<unsigned>(bUp);
    unsigned dir = 3u & mDiag;
    dir = (dir & ~mLeft) | (1u & mLeft);
    dir = (dir & ~mUp) | (2u & mUp);
    *pBest = b3;
    *pDir = static_cast<std::uint8_t>(dir);
    *pLabel = kDPStepLabel[dir];
}

// Visits every band cell of rows 1..nLeft in fill order with its diagonal,
// left and upper neighbours' costs (the initial value where the matrix
// holds no cell); set(i, j, cell, diag, left, up) writes the cell and returns its
// new cost, which is the next cell's left neighbour.
template <class F> inline void ForEachBandCell(CDPMatrix* m, const F& set)
{
    const double init = m->dInit;
    for (int i = 1; i <= m->nLeft; ++i) {
        const auto si = static_cast<std::size_t>(i);
        const int f = m->bounds[si].first, l = m->bounds[si].second;
        DPCell* cur = m->rows[si];
        const DPCell* prv = m->rows[si - 1];
        const int fp = m->bounds[si - 1].first;
        const int np = m->cells[si - 1];
        double leftCost = cur[0].cost;   // column f - 1
        // Column j of the row above is its cell j - fp + 1.
        for (int j = f; j <= l; ++j) {
            const int kd = j - fp;
            const double diag = static_cast<unsigned>(kd) < static_cast<unsigned>(np) ? prv[kd].cost : init;
            const double up = static_cast<unsigned>(kd + 1) < static_cast<unsigned>(np) ? prv[kd + 1].cost : init;
            leftCost = set(i, j, cur[j - f + 1], diag, leftCost, up);
        }
    }
}

// One step of a walk back from cell (*pI, *pJ) by the cell's direction (1:
// from the left, 2: from above, 3: diagonal); false for any other.
inline bool StepBackDP(const DPCell& c, int* pI, int* pJ)
{
    switch (c.direction) {
    case 1:
        --*pJ;
        return true;
    case 2:
        --*pI;
        return true;
    case 3:
        --*pI;
        --*pJ;
        return true;
    default:
        return false;
    }
}

// The occlusion cost of the minimum-cost fill.
inline constexpr double kDPOcclusionCost = 50.0;

// The stretch of columns matched on every row: left pixel i (1..n) is left
// column nLeftStart + i - 1, right pixel j (1..n) right column nRightStart + j - 1.
struct CDPStretch {
    int n = 0;
    int nLeftStart = 0;
    int nRightStart = 0;
};

// Stretches up to this many pixels have their cost images dumped (a cost
// image holds (n + 1)^2 doubles).
inline constexpr int kDPMaxCostImageStretch = 2000;

// Shared by the row matchers (StereoPairDP.cpp).
// True when the raster holds pixels.
bool DPRasterHoldsPixels(const CErdasImage& img);
// Band 0 of an image row as grey bytes behind one pad byte, so that buffer
// + start addresses the stretch from 1; other pixel types are cut to 0..255.
void ReadDPRowBytes(const CErdasImage& img, int nRow, std::vector<unsigned char>& buf);
// A one-band raster on the left raster's grid (CErdasImage::CreateFromImage:
// its header and exact map geometry) in the pixel type, all 0; 1, -2 when it
// cannot be had.
int MakeRasterLike(const CErdasImage& left, int nPack, CErdasImage* pOut);
// The set-up of a row matcher: the stretch of nOffset (nMargin columns free
// at both ends of the left row), the disparity raster (when pDisp is not
// null) and the matrix of band nBand and initial value init. 1; -1 for a
// negative band, no stretch or a raster without pixels; -2 when the raster
// or the matrix cannot be had.
int PrepareDPRows(const CErdasImage& left, const CErdasImage& right, int nOffset, int nMargin, int nBand, double init,
                  CErdasImage* pDisp, CDPStretch* pStretch, CDPMatrix* pMatrix);
// The cost image of m under the name, while the debug trace is on and for
// stretches up to kDPMaxCostImageStretch (a trace line for longer ones);
// profiles as CStereoPair::WriteDPCostImage.
void DumpDPCostImage(const CDPMatrix& m, const char* pName, const unsigned char* pLeft, const unsigned char* pRight);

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
    std::vector<DPCell> block;                   // the cells of all rows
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

// The occlusion cost of the minimum-cost fill.
inline constexpr double kDPOcclusionCost = 50.0;

// The stretch of columns matched on every row: left pixel i (1..n) is left
// column nLeftStart + i - 1, right pixel j (1..n) right column nRightStart + j - 1.
struct CDPStretch {
    int n = 0;
    int nLeftStart = 0;
    int nRightStart = 0;
};

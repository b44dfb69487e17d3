// A grid index that is filled once, in one go, and afterwards only read: the
// TIN's triangle and vertex grids. Sizing and cell arithmetic are those of
// CGridIndex; the cell lists lie back to back in one array with one offset
// per cell, so that grids of tens of millions of cells cost four bytes per
// cell and per entry instead of a list object per cell.
#pragma once

#include "platform/LargeBuffer.h"
#include "tin/GridIndex.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

// The entries of one cell, read in place.
class CCellSpan {
public:
    CCellSpan() noexcept = default;
    CCellSpan(const std::int32_t* p, int n) noexcept : m_p(p), m_n(n) {}
    int size() const noexcept { return m_n; }
    bool empty() const noexcept { return m_n == 0; }
    const std::int32_t* begin() const noexcept { return m_p; }
    const std::int32_t* end() const noexcept { return m_p + m_n; }
    std::int32_t operator[](int i) const noexcept { return m_p[i]; }
    bool contains(std::int32_t value) const noexcept { return std::find(begin(), end(), value) != end(); }

private:
    const std::int32_t* m_p = nullptr;
    int m_n = 0;
};

class CPackedGridIndex : public CGridIndex {
public:
    class CFiller;

    CPackedGridIndex() = default;
    ~CPackedGridIndex() override;
    CPackedGridIndex(const CPackedGridIndex&) = delete;
    CPackedGridIndex& operator=(const CPackedGridIndex&) = delete;

    // Fills every cell at once with items that take one cell each: item i
    // (0 .. n-1) goes to cell number cells[i] (row x columns + column, within
    // the grid), each cell listing its items in ascending order. False (no
    // cells) when the memory cannot be had.
    bool FillCells(std::int32_t n, const std::uint32_t* cells);

    // True once filled (every cell readable, empty ones included).
    bool HasCells() const { return m_bPacked; }
    // The list of cell (row, column); the caller has checked both.
    CCellSpan Cell(int row, int column) const
    {
        const std::size_t c = CellNumber(row, column);
        return CCellSpan(m_pEntries.get() + m_start[c], int(m_start[c + 1] - m_start[c]));
    }
    // Frees the lists; the sizing stays. 1.
    int FreeCells();
    // trunc(total entries / (rows x columns) + 0.5).
    int MeanPointsPerCell() const;
    // Entries over all cells.
    std::size_t EntryCount() const { return m_nEntries; }
    // Sizes the grid again (as CGridIndex), discarding the lists.
    int InitFromCount(const double* extent, int n, int perCell);
    void CopyGeometry(const CGridIndex& other);

    // A packed grid is filled only through FillCells or a CFiller and read
    // only through Cell: the list-cell operations of CGridIndex do not apply.
    int InitFromCellSize(const double* extent, double cell) = delete;
    int AllocCells() = delete;
    int AddPoint(double x, double y, int index) = delete;
    int RemovePoint(double x, double y, int index) = delete;
    int QueryRect(int x0, int y0, int x1, int y1, std::vector<int>* out) const = delete;
    int QueryPolygonBox(const std::vector<double>& ring, std::vector<int>* out) const = delete;

private:
    std::size_t CellNumber(int row, int column) const { return std::size_t(row) * std::size_t(m_nCols) + std::size_t(column); }

    // Cell c lists m_pEntries[m_start[c] .. m_start[c + 1]).
    std::vector<std::uint32_t, qv::CLargeAllocator<std::uint32_t>> m_start;
    qv::LargeArray<std::int32_t> m_pEntries;
    std::size_t m_nEntries = 0;
    bool m_bPacked = false;
};

// Fills a packed grid: items are added in ascending order with the block of
// cells each is to be entered in, and Finish builds the cells, each listing
// its items in the order they were added (as appending to growable cells
// would). The additions are kept sorted into bands of rows, and the cells
// are built band by band, so that the part of the grid written at a time
// takes a few megabytes however large the grid and however scattered the
// items.
class CPackedGridIndex::CFiller {
public:
    // expectedEntries (the cells all items will take together, roughly) sets
    // the height of the bands. The grid's lists are discarded.
    CFiller(CPackedGridIndex& grid, std::uint64_t expectedEntries);
    ~CFiller();
    CFiller(const CFiller&) = delete;
    CFiller& operator=(const CFiller&) = delete;

    // Enters item in rows r0..r1 and columns c0..c1 (within the grid, r0 <=
    // r1, c0 <= c1). False when memory runs out or the entries would exceed
    // 2^32.
    bool Add(std::int32_t item, int r0, int r1, int c0, int c1);
    // Builds the cells; false (no cells) when memory runs out.
    bool Finish();

private:
    // One block of cells within a band: its first cell counted from the
    // band's first cell, and how many rows and columns more it spans.
    struct CEntry {
        std::int32_t item;
        std::uint32_t cell;
        std::uint16_t rows;
        std::uint16_t cols;
    };
    static constexpr std::size_t kChunk = std::size_t(1) << 14; // entries a block of storage
    struct CBand {
        std::vector<std::unique_ptr<CEntry[]>> chunks;
        std::size_t used = 0; // entries in the last chunk
    };
    bool Push(int band, const CEntry& e)
    {
        CBand& b = m_bands[std::size_t(band)];
        if (b.chunks.empty() || b.used == kChunk)
            return NewChunk(b, e);
        b.chunks.back()[b.used++] = e;
        return true;
    }
    bool NewChunk(CBand& b, const CEntry& e);

    CPackedGridIndex& m_grid;
    int m_nBandShift = 0;
    int m_nBandRows = 1; // 1 << m_nBandShift
    std::vector<CBand> m_bands;
    std::uint64_t m_nTotal = 0;
    bool m_bFailed = false;
};

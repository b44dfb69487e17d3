// Uniform square-cell bucket grid of point or triangle indices over an x/y
// extent. Cells are created on the first insertion, so an index can be sized
// long before it is filled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A growable list of int32 indices. Up to seven entries live inside the
// object itself, longer lists on the heap, so that millions of mostly small
// cells and vertex lists cost neither a heap block nor a pointer chase each.
class alignas(8) CIndexList {
public:
    CIndexList() noexcept = default;
    ~CIndexList() { Release(); }
    CIndexList(const CIndexList& other);
    CIndexList& operator=(const CIndexList& other);
    CIndexList(CIndexList&& other) noexcept;
    CIndexList& operator=(CIndexList&& other) noexcept;

    int size() const noexcept { return static_cast<int>(m_nSize & kSizeMask); }
    bool empty() const noexcept { return size() == 0; }
    const std::int32_t* data() const noexcept { return OnHeap() ? HeapPtr() : m_a; }
    std::int32_t* data() noexcept { return OnHeap() ? HeapPtr() : m_a; }
    const std::int32_t* begin() const noexcept { return data(); }
    const std::int32_t* end() const noexcept { return data() + size(); }
    std::int32_t operator[](int i) const noexcept { return data()[i]; }
    std::int32_t& operator[](int i) noexcept { return data()[i]; }

    // Appends a value; false (list unchanged) when memory runs out.
    bool push_back(std::int32_t value) noexcept;
    // Erases the first entry equal to value; false when there is none.
    bool erase_first(std::int32_t value) noexcept;
    bool contains(std::int32_t value) const noexcept;
    void clear() noexcept { Release(); }

private:
    static constexpr int kInline = 7;
    static constexpr std::uint32_t kHeapFlag = 0x80000000u;
    static constexpr std::uint32_t kSizeMask = 0x7FFFFFFFu;

    bool OnHeap() const noexcept { return (m_nSize & kHeapFlag) != 0; }
    std::int32_t* HeapPtr() const noexcept;
    void SetHeapPtr(std::int32_t* p) noexcept;
    int Capacity() const noexcept { return OnHeap() ? m_a[0] : kInline; }
    void Release() noexcept;
    bool Reserve(int capacity) noexcept;

    // Bit 31 set: the entries are on the heap, m_a[0] holds the capacity and
    // m_a[1..2] the block's address; otherwise m_a holds the entries.
    std::uint32_t m_nSize = 0;
    std::int32_t m_a[kInline] = {};
};

static_assert(sizeof(CIndexList) == 32);

class CGridIndex {
public:
    CGridIndex();
    virtual ~CGridIndex();
    CGridIndex(const CGridIndex&) = default;
    CGridIndex& operator=(const CGridIndex&) = default;

    // The most cells an index may have; sizing beyond it is refused.
    static constexpr std::int64_t kMaxCells = std::int64_t(1) << 27;

    // Sizes the grid so that n items give about perCell per cell; extent is
    // {xmin, xmax, ymin, ymax}. Rows and columns each stay within
    // n / perCell + 1 whatever the extent's shape, so the cells stay within
    // 3 n / perCell + 1. Discards all cells. 0, or -1 when no sound
    // grid follows (non-finite extent, n or perCell not positive, too many
    // cells): the grid then has no rows and refuses every position.
    int InitFromCount(const double* extent, int n, int perCell);
    // Sizes the grid with square cells of the given side. 1, or -1 when the
    // side is not positive and finite or the grid would be too large.
    int InitFromCellSize(const double* extent, double cell);
    // Frees old cells and makes rows x columns empty ones; -1 unless the grid
    // has at least one row and column (or memory runs out), else 0.
    int AllocCells();
    // Frees every cell; 1.
    int FreeCells();

    // Enters index at (x, y): 1; -2 outside the grid (with the message);
    // -1 when the cells cannot be made.
    int AddPoint(double x, double y, int index);
    // Erases the first entry equal to index from the cell of (x, y): 1, 0
    // when the cell does not hold it, -2 outside, -1 without cells.
    int RemovePoint(double x, double y, int index);
    // The cell of a position, without range check. Positions too far off
    // (or NaN) give -1 or a value past the grid, never an undefined one.
    void GetCell(double x, double y, int* column, int* row) const;
    // Appends the entries of every cell that the rectangle touches; 1, or 0
    // when it misses the grid or the index has no cells.
    int QueryRect(int x0, int y0, int x1, int y1, std::vector<int>* out) const;
    // The bounding box of a closed ring (x, y pairs, last = first), truncated
    // to whole units, through QueryRect; 0 for fewer than 3 distinct vertices.
    int QueryPolygonBox(const std::vector<double>& ring, std::vector<int>* out) const;
    int MeanPointsPerCell() const;

    bool HasCells() const { return !m_ppCells.empty(); }
    // The list of cell (row, column); the caller has checked both.
    const CIndexList& Cell(int row, int column) const { return m_ppCells[std::size_t(row) * std::size_t(m_nCols) + std::size_t(column)]; }
    CIndexList& Cell(int row, int column) { return m_ppCells[std::size_t(row) * std::size_t(m_nCols) + std::size_t(column)]; }
    // True and the cell when (x, y) lies in the grid (NaN never does).
    bool FindCell(double x, double y, int* column, int* row) const;
    // Copies the sizing (extent, rows, columns, cell size) of another index,
    // without its cells.
    void CopyGeometry(const CGridIndex& other);

    std::int32_t m_nRows;
    std::int32_t m_nCols;
    double m_dXMin;
    double m_dYMax;
    double m_dXMax;
    double m_dYMin;
    double m_dCellSize;
    // Row-major rows x columns cells; empty until the first insertion.
    std::vector<CIndexList> m_ppCells;

private:
    void SetExtent(const double* extent);
    int SetSize(std::int64_t rows, std::int64_t cols, double cell);
    void ReportOutside(double x, double y, int column, int row) const;
};

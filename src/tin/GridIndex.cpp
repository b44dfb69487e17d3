#include "tin/GridIndex.h"

#include "platform/CLocale.h"
#include "platform/Interaction.h"
#include "numerics/NumericCast.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

// ---------------------------------------------------------------- CIndexList

std::int32_t* CIndexList::HeapPtr() const noexcept
{
    std::int32_t* p;
    std::memcpy(&p, &m_a[1], sizeof p);
    return p;
}

void CIndexList::SetHeapPtr(std::int32_t* p) noexcept
{
    std::memcpy(&m_a[1], &p, sizeof p);
}

void CIndexList::Release() noexcept
{
    if (OnHeap())
        std::free(HeapPtr());
    m_nSize = 0;
    std::memset(m_a, 0, sizeof m_a);
}

bool CIndexList::Reserve(int capacity) noexcept
{
    if (capacity <= Capacity())
        return true;
    const int n = size();
    std::int32_t* p = nullptr;
    if (OnHeap()) {
        p = static_cast<std::int32_t*>(std::realloc(HeapPtr(), std::size_t(capacity) * sizeof(std::int32_t)));
        if (!p)
            return false;
    } else {
        p = static_cast<std::int32_t*>(std::malloc(std::size_t(capacity) * sizeof(std::int32_t)));
        if (!p)
            return false;
        std::memcpy(p, m_a, std::size_t(n) * sizeof(std::int32_t));
    }
    m_nSize = std::uint32_t(n) | kHeapFlag;
    m_a[0] = capacity;
    SetHeapPtr(p);
    return true;
}

bool CIndexList::push_back(std::int32_t value) noexcept
{
    const int n = size();
    if (n >= Capacity()) {
        if (n >= int(kSizeMask / 2))
            return false;
        if (!Reserve(std::max(16, Capacity() * 2)))
            return false;
    }
    data()[n] = value;
    m_nSize = (m_nSize & kHeapFlag) | std::uint32_t(n + 1);
    return true;
}

bool CIndexList::erase_first(std::int32_t value) noexcept
{
    std::int32_t* p = data();
    const int n = size();
    for (int i = 0; i < n; ++i) {
        if (p[i] == value) {
            std::memmove(p + i, p + i + 1, std::size_t(n - i - 1) * sizeof(std::int32_t));
            m_nSize = (m_nSize & kHeapFlag) | std::uint32_t(n - 1);
            return true;
        }
    }
    return false;
}

bool CIndexList::contains(std::int32_t value) const noexcept
{
    return std::find(begin(), end(), value) != end();
}

CIndexList::CIndexList(const CIndexList& other)
{
    *this = other;
}

CIndexList& CIndexList::operator=(const CIndexList& other)
{
    if (this == &other)
        return *this;
    Release();
    const int n = other.size();
    if (n > kInline) {
        if (!Reserve(n))
            throw std::bad_alloc();
    }
    std::memcpy(data(), other.data(), std::size_t(n) * sizeof(std::int32_t));
    m_nSize = (m_nSize & kHeapFlag) | std::uint32_t(n);
    return *this;
}

CIndexList::CIndexList(CIndexList&& other) noexcept
    : m_nSize(other.m_nSize)
{
    std::memcpy(m_a, other.m_a, sizeof m_a);
    other.m_nSize = 0;
    std::memset(other.m_a, 0, sizeof other.m_a);
}

CIndexList& CIndexList::operator=(CIndexList&& other) noexcept
{
    if (this != &other) {
        Release();
        m_nSize = other.m_nSize;
        std::memcpy(m_a, other.m_a, sizeof m_a);
        other.m_nSize = 0;
        std::memset(other.m_a, 0, sizeof other.m_a);
    }
    return *this;
}

// ---------------------------------------------------------------- CGridIndex

namespace {

// trunc(v) as an int, with -1 for v <= -1 or NaN and INT_MAX for huge values,
// so that a far-off position never makes an undefined conversion.
int TruncCell(double v)
{
    if (!(v > -1.0))
        return -1;
    if (v >= double(INT_MAX))
        return INT_MAX;
    return static_cast<int>(v);
}

} // namespace

CGridIndex::CGridIndex()
    : m_nRows(0), m_nCols(0), m_dXMin(0.0), m_dYMax(0.0), m_dXMax(0.0), m_dYMin(0.0), m_dCellSize(1.0)
{
}

CGridIndex::~CGridIndex() = default;

void CGridIndex::SetExtent(const double* extent)
{
    m_dXMin = extent[0];
    m_dXMax = extent[1];
    m_dYMin = extent[2];
    m_dYMax = extent[3];
}

int CGridIndex::SetSize(std::int64_t rows, std::int64_t cols, double cell)
{
    m_ppCells.clear();
    m_ppCells.shrink_to_fit();
    if (rows < 1 || cols < 1 || rows > INT_MAX || cols > INT_MAX || rows * cols > kMaxCells
        || !(cell > 0.0) || !std::isfinite(cell)) {
        m_nRows = 0;
        m_nCols = 0;
        return -1;
    }
    m_nRows = static_cast<std::int32_t>(rows);
    m_nCols = static_cast<std::int32_t>(cols);
    m_dCellSize = cell;
    return 0;
}

namespace {

// trunc(v + 1) as a count; 0 when v is not finite or too large.
std::int64_t CountOf(double v)
{
    if (!std::isfinite(v) || v < 0.0 || v >= 4.0e18)
        return 0;
    return static_cast<std::int64_t>(v + 1.0);
}

} // namespace

int CGridIndex::InitFromCount(const double* extent, int n, int perCell)
{
    SetExtent(extent);
    const double w = std::fabs(m_dXMax - m_dXMin);
    const double h = std::fabs(m_dYMax - m_dYMin);
    if (!std::isfinite(w) || !std::isfinite(h))
        return SetSize(0, 0, 1.0);
    if (w == 0.0 && h == 0.0)
        return SetSize(1, 1, 1.0);
    if (n <= 0 || perCell <= 0)
        return SetSize(0, 0, 1.0);
    // A cell below the smallest normal double loses the precision its count
    // is worked out with (an extent of a few 1e-320): it is made that size,
    // which puts such an extent in one cell or a few.
    double cell;
    if (h == 0.0) {
        cell = std::max(perCell * w / n, DBL_MIN);
        return SetSize(1, CountOf(w / cell), cell);
    }
    if (w == 0.0) {
        cell = std::max(perCell * h / n, DBL_MIN);
        return SetSize(CountOf(h / cell), 1, cell);
    }
    // Square cells of about perCell items each. A sliver extent (far longer
    // than wide) would get more cells along its length than there are items:
    // the cell is then made at least perCell / n of the longer side, as for
    // a strip on one line, so that rows and columns each stay within
    // n / perCell + 1 and all cells within 3 n / perCell + 1.
    // The area per cell, taken apart when the product would underflow (or
    // overflow) the double range, as for an extent of a few 1e-310.
    const double area = w * h * perCell / n;
    const double side = std::isnormal(area) ? std::sqrt(area) : std::sqrt(w) * std::sqrt(h) * std::sqrt(double(perCell) / n);
    cell = std::max({side, std::max(w, h) * perCell / n, DBL_MIN});
    return SetSize(CountOf(h / cell), CountOf(w / cell), cell);
}

int CGridIndex::InitFromCellSize(const double* extent, double cell)
{
    SetExtent(extent);
    if (!(cell > 0.0) || !std::isfinite(cell)) {
        SetSize(0, 0, 1.0);
        return -1;
    }
    const std::int64_t cols = CountOf(std::fabs(m_dXMax - m_dXMin) / cell);
    const std::int64_t rows = CountOf(std::fabs(m_dYMax - m_dYMin) / cell);
    return SetSize(rows, cols, cell) == 0 ? 1 : -1;
}

int CGridIndex::AllocCells()
{
    FreeCells();
    if (m_nRows < 1 || m_nCols < 1)
        return -1;
    try {
        m_ppCells.resize(std::size_t(m_nRows) * std::size_t(m_nCols));
    } catch (const std::bad_alloc&) {
        m_ppCells.clear();
        return -1;
    }
    return 0;
}

int CGridIndex::FreeCells()
{
    std::vector<CIndexList>().swap(m_ppCells);
    return 1;
}

void CGridIndex::CopyGeometry(const CGridIndex& other)
{
    FreeCells();
    m_nRows = other.m_nRows;
    m_nCols = other.m_nCols;
    m_dXMin = other.m_dXMin;
    m_dYMax = other.m_dYMax;
    m_dXMax = other.m_dXMax;
    m_dYMin = other.m_dYMin;
    m_dCellSize = other.m_dCellSize;
}

void CGridIndex::GetCell(double x, double y, int* column, int* row) const
{
    *row = TruncCell((y - m_dYMin) / m_dCellSize);
    *column = TruncCell((x - m_dXMin) / m_dCellSize);
}

bool CGridIndex::FindCell(double x, double y, int* column, int* row) const
{
    GetCell(x, y, column, row);
    return *row >= 0 && *row < m_nRows && *column >= 0 && *column < m_nCols;
}

void CGridIndex::ReportOutside(double x, double y, int column, int row) const
{
    (void)x;
    (void)y;
    if (qv::TraceEnabled())
        qv::TraceText(qv::FormatC("%f %f %d %d\n", m_dXMin, m_dYMin, row, column));
    qv::AfxMessageBox("There is error in points extension!!", qv::MB_ICONEXCLAMATION);
}

int CGridIndex::AddPoint(double x, double y, int index)
{
    int column, row;
    if (!FindCell(x, y, &column, &row)) {
        ReportOutside(x, y, column, row);
        return -2;
    }
    if (m_ppCells.empty() && AllocCells() != 0)
        return -1;
    return Cell(row, column).push_back(index) ? 1 : -1;
}

int CGridIndex::RemovePoint(double x, double y, int index)
{
    int column, row;
    if (!FindCell(x, y, &column, &row)) {
        ReportOutside(x, y, column, row);
        return -2;
    }
    if (m_ppCells.empty())
        return -1;
    return Cell(row, column).erase_first(index) ? 1 : 0;
}

int CGridIndex::QueryRect(int x0, int y0, int x1, int y1, std::vector<int>* out) const
{
    if (m_ppCells.empty() || !out)
        return 0;
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    int c0, r0, c1, r1;
    GetCell(double(x0), double(y0), &c0, &r0);
    GetCell(double(x1), double(y1), &c1, &r1);
    if (r1 < 0 || c1 < 0 || r0 >= m_nRows || c0 >= m_nCols)
        return 0;
    r0 = std::max(r0, 0);
    c0 = std::max(c0, 0);
    r1 = std::min(r1, m_nRows - 1);
    c1 = std::min(c1, m_nCols - 1);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            const CIndexList& cell = Cell(r, c);
            out->insert(out->end(), cell.begin(), cell.end());
        }
    return 1;
}

int CGridIndex::QueryPolygonBox(const std::vector<double>& ring, std::vector<int>* out) const
{
    const std::size_t distinct = ring.size() / 2 >= 1 ? ring.size() / 2 - 1 : 0;
    if (distinct < 3)
        return 0;
    double xmin = ring[0], xmax = ring[0], ymin = ring[1], ymax = ring[1];
    for (std::size_t i = 1; i < distinct; ++i) {
        xmin = std::min(xmin, ring[2 * i]);
        xmax = std::max(xmax, ring[2 * i]);
        ymin = std::min(ymin, ring[2 * i + 1]);
        ymax = std::max(ymax, ring[2 * i + 1]);
    }
    return QueryRect(qv::TruncToIntSaturated(xmin), qv::TruncToIntSaturated(ymin), qv::TruncToIntSaturated(xmax), qv::TruncToIntSaturated(ymax), out);
}

int CGridIndex::MeanPointsPerCell() const
{
    const double cells = double(m_nRows) * double(m_nCols);
    if (cells <= 0.0)
        return 0;
    double total = 0.0;
    for (const CIndexList& c : m_ppCells)
        total += c.size();
    return static_cast<int>(total / cells + 0.5);
}

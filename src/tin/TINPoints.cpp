/*
 * Keeps a growable array of packed point records together with their extent, a grid spacing, an
 * optional regular value grid and a bucket index. Points files are read in two stages: ReadBinary
 * checks the header, then ReadRecords fills the array in bounded chunks. WriteBinary writes them
 * back in the same bounded chunks. The value grid is a separate cell array, filled by
 * ReadGridValues or FillGridFromPoints and written by WriteGridBinary as a points file. AddPoint
 * and DeletePoint keep the index in step with the records, and the triangulation methods pass the
 * records' x, y to the triangulator and write whole records as triangle corners.
 */
#include "tin/TINPoints.h"

#include "numerics/Matrix.h"
#include "tin/TinFileIo.h"
#include "tin/Triangulate.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// One points-file record is four 8-byte doubles x, y, z, w at offsets 0, 8, 16 and 24; the id of a
// TinPoint is not stored in the file.
constexpr std::size_t kRecordSize = 32;
// The whole packed record, id included (36 bytes), is one corner in the TIN file that
// WriteTriangles produces.
constexpr std::size_t kCornerSize = sizeof(TinPoint);
// Records moved per read or write call.
constexpr std::size_t kChunkRecords = 1 << 16;
// The most value-grid cells a set may hold.
constexpr std::int64_t kMaxGridCells = CTinPoints::kMaxValueGridCells;

// Returns null instead of throwing when memory runs out, so each caller tests the pointer and
// returns its own no-memory code.
std::unique_ptr<unsigned char[]> NewBuffer(std::size_t n)
{
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[n]);
}


void PutRecord(unsigned char* p, double x, double y, double z, double w)
{
    tinio::PutDouble(p, x);
    tinio::PutDouble(p + 8, y);
    tinio::PutDouble(p + 16, z);
    tinio::PutDouble(p + 24, w);
}

// The node number of a grid position v (in spacings from the origin): the
// nearest whole number when v lies within the node tolerance of it and the
// node is one of 0 .. limit - 1; else -1 (NaN included).
int NodeOf(double v, int limit)
{
    // The negated comparisons make NaN fail and return -1. Example: with limit 3, v = 2.0000004
    // gives node 2, while v = 2.4999 passes the range test but lies 0.4999 from node 2 and gives
    // -1.
    if (!(v > -0.5) || !(v < double(limit) - 0.5))
        return -1;
    const double node = std::floor(v + 0.5);
    if (!(std::fabs(v - node) <= CTinPoints::kGridNodeTolerance))
        return -1;
    return static_cast<int>(node);
}

} // namespace

int ComputePointExtent(const TinPoint* points, int n, double* ext)
{
    if (n < 1 || !points)
        return 0;
    // Seeding from record 0 rather than from infinities gives a one-record set that record's own
    // coordinates as its extent.
    double xmin = points[0].x, xmax = xmin, ymin = points[0].y, ymax = ymin, zmin = points[0].z, zmax = zmin;
    for (int i = 1; i < n; ++i) {
        const TinPoint& p = points[i];
        if (p.x < xmin) xmin = p.x;
        if (p.x > xmax) xmax = p.x;
        if (p.y < ymin) ymin = p.y;
        if (p.y > ymax) ymax = p.y;
        if (p.z < zmin) zmin = p.z;
        if (p.z > zmax) zmax = p.z;
    }
    ext[0] = xmin;
    ext[1] = xmax;
    ext[2] = ymin;
    ext[3] = ymax;
    ext[4] = zmin;
    ext[5] = zmax;
    return 1;
}

// The signs are reversed, so a qsort or sort that puts negative results first puts the larger w
// first.
int ComparePointW(const void* a, const void* b)
{
    const double wa = static_cast<const TinPoint*>(a)->w;
    const double wb = static_cast<const TinPoint*>(b)->w;
    if (wa < wb)
        return 1;
    if (wa > wb)
        return -1;
    return 0;
}

// ---------------------------------------------------------------- life cycle

CTinPoints::CTinPoints()
    : m_dXMin(0.0), m_dYMax(0.0), m_dXMax(0.0), m_dYMin(0.0), m_dZMin(0.0), m_dZMax(0.0),
      m_nPoints(0), m_nCapacity(0), m_dDX(1.0), m_dDY(1.0), m_nRows(0), m_nCols(0), m_dX0(0.0), m_dY0(0.0)
{
}

CTinPoints::CTinPoints(int n)
    : CTinPoints()
{
    // When the allocation fails, the set stays empty with count 0.
    if (n > 0 && Reallocate(n))
        m_nPoints = n;
}

CTinPoints::CTinPoints(double dx, double dy, const double* box)
    : CTinPoints()
{
    // The spacings are stored even when the grid is refused below, so GetCellSize still reports
    // them.
    m_dDX = dx;
    m_dDY = dy;
    if (!box || !(box[0] <= box[2]) || !(box[1] <= box[3]))
        return;
    if (!(dx > 0.0) || !(dy > 0.0) || !std::isfinite(dx) || !std::isfinite(dy))
        return;
    // A box edge within the node tolerance of a node counts as that node.
    const double rows = std::floor((box[3] - box[1]) / dy + kGridNodeTolerance) + 1.0;
    // Example: box {0, 0, 10, 5} with dx = dy = 2.5 gives rows = floor(2 + 1e-6) + 1 = 3 and cols
    // = floor(4 + 1e-6) + 1 = 5, so 15 cells.
    const double cols = std::floor((box[2] - box[0]) / dx + kGridNodeTolerance) + 1.0;
    // The test is done in double before the integer cast, so an infinite count never reaches the
    // conversion.
    if (!(rows < double(INT_MAX)) || !(cols < double(INT_MAX)))
        return;
    const std::int64_t nr = static_cast<std::int64_t>(rows);
    const std::int64_t nc = static_cast<std::int64_t>(cols);
    // Each factor is below INT_MAX, so the 64-bit product cannot overflow before it is compared
    // with the 2^28 cap.
    if (nr * nc > kMaxGridCells)
        return;
    m_pCells = qv::MakeLargeArray<TinGridCell>(std::size_t(nr * nc));
    if (!m_pCells)
        return;
    for (std::int64_t i = 0; i < nr * nc; ++i)
        m_pCells[std::size_t(i)] = TinGridCell{static_cast<std::int32_t>(i), kNoHeight, -1.0};
    // Rows, columns and origin are set only after the allocation succeeded, so a refused grid
    // leaves 0 rows, 0 columns and no cells.
    m_nRows = static_cast<std::int32_t>(nr);
    m_nCols = static_cast<std::int32_t>(nc);
    m_dX0 = box[0];
    m_dY0 = box[1];
}

CTinPoints::~CTinPoints() = default;

bool CTinPoints::Reallocate(std::int64_t capacity)
{
    if (capacity < 0 || capacity > INT_MAX)
        return false;
    // At least one element is allocated even for capacity 0, while m_nCapacity records the
    // capacity as asked. The first min(count, capacity) records are copied, so shrinking drops the
    // tail, and the old array is released by the move.
    qv::LargeArray<TinPoint> p = qv::MakeLargeArray<TinPoint>(std::size_t(std::max<std::int64_t>(capacity, 1)));
    if (!p)
        return false;
    const std::int32_t keep = std::min<std::int32_t>(m_nPoints, static_cast<std::int32_t>(capacity));
    if (keep > 0)
        std::memcpy(p.get(), m_pPoints.get(), std::size_t(keep) * sizeof(TinPoint));
    m_pPoints = std::move(p);
    m_nCapacity = static_cast<std::int32_t>(capacity);
    m_nPoints = keep;
    return true;
}

void CTinPoints::DropRecords()
{
    m_pPoints.reset();
    m_nPoints = 0;
    m_nCapacity = 0;
}

// ---------------------------------------------------------------- access

int CTinPoints::SetPoint(int id, double x, double y, double z, double w, int i)
{
    // Only existing records (0 .. count - 1) can be written; neither the extent nor the index is
    // updated.
    TinPoint* p = GetPoint(i);
    if (!p)
        return -1;
    *p = TinPoint{id, x, y, z, w};
    return 0;
}

int CTinPoints::SetPointXY(int id, double x, double y, int i)
{
    TinPoint* p = GetPoint(i);
    if (!p)
        return -1;
    p->id = id;
    p->x = x;
    p->y = y;
    return 0;
}

int CTinPoints::Truncate(int n)
{
    if (n < 0 || n > m_nPoints)
        return 0;
    // Only the count shrinks; the capacity and the records past n stay allocated.
    m_nPoints = n;
    return 1;
}

void CTinPoints::GetExtent(double* ext) const
{
    ext[0] = m_dXMin;
    ext[1] = m_dXMax;
    ext[2] = m_dYMin;
    ext[3] = m_dYMax;
    ext[4] = m_dZMin;
    ext[5] = m_dZMax;
}

void CTinPoints::SetExtent(int n, const double* ext)
{
    // n is the number of values ext holds: 2 sets x, 4 adds y and 6 adds z; below 2 nothing
    // changes.
    if (n >= 2) {
        m_dXMin = ext[0];
        m_dXMax = ext[1];
    }
    if (n >= 4) {
        m_dYMin = ext[2];
        m_dYMax = ext[3];
    }
    if (n >= 6) {
        m_dZMin = ext[4];
        m_dZMax = ext[5];
    }
}

void CTinPoints::GetCellSize(double* dx, double* dy) const
{
    *dx = m_dDX;
    *dy = m_dDY;
}

void CTinPoints::SetCellSize(double dx, double dy)
{
    m_dDX = dx;
    m_dDY = dy;
}

int CTinPoints::UpdateExtent()
{
    double ext[6] = {0, 0, 0, 0, 0, 0};
    // For an empty set ComputePointExtent leaves ext as zeros, so the extent becomes all zeros;
    // the result is 1 either way.
    ComputePointExtent(m_pPoints.get(), m_nPoints, ext);
    m_dXMin = ext[0];
    m_dXMax = ext[1];
    m_dYMin = ext[2];
    m_dYMax = ext[3];
    m_dZMin = ext[4];
    m_dZMax = ext[5];
    return 1;
}

// ---------------------------------------------------------------- growth and index

int CTinPoints::Grow()
{
    // Grows by half the capacity (at least ten records), so that appending
    // point by point stays linear in the number of points.
    const std::int64_t add = std::max<std::int64_t>(10, m_nCapacity / 2);
    // Example: capacity 0 grows to 10, 10 to 20 and 100 to 150. At INT_MAX the capacity cannot
    // rise, so the call returns -1.
    const std::int64_t capacity = std::min<std::int64_t>(std::int64_t(m_nCapacity) + add, INT_MAX);
    if (capacity <= m_nCapacity || !Reallocate(capacity))
        return -1;
    return 1;
}

int CTinPoints::AddPoint(const TinPoint* p)
{
    if (!p)
        return -1;
    // The copy is taken first: p may name a record of this set, which
    // growing frees.
    const TinPoint rec = *p;
    // The 64-bit sum keeps a count of INT_MAX from overflowing in the comparison.
    if (m_nPoints + std::int64_t(1) > m_nCapacity && Grow() != 1)
        return -3;
    m_pPoints[std::size_t(m_nPoints)] = rec;
    ++m_nPoints;
    // The index receives the record's id, whereas BuildGridIndex enters array positions; the two
    // agree when ids equal positions, as after ReadRecords.
    if (m_gridIndex.HasCells() && m_gridIndex.AddPoint(rec.x, rec.y, rec.id) != 1)
        return -1;
    return 1;
}

int CTinPoints::DeletePoint(int i)
{
    TinPoint* p = GetPoint(i);
    // Deletion needs a built index: the entry keyed by x, y and id is removed first. The record
    // then only gets id -1 and stays in the array until Compact removes it.
    if (!p || !m_gridIndex.HasCells())
        return -1;
    if (m_gridIndex.RemovePoint(p->x, p->y, p->id) < 0)
        return -1;
    p->id = -1;
    return 1;
}

int CTinPoints::BuildGridIndex(int perCell)
{
    const double ext[4] = {m_dXMin, m_dXMax, m_dYMin, m_dYMax};
    // The index is laid over the stored x/y extent, not one computed here, so UpdateExtent or a
    // load should set it before this call. Success returns 0, and the first refusal returns -1
    // with the index partly filled.
    m_gridIndex.InitFromCount(ext, m_nPoints, perCell);
    for (int i = 0; i < m_nPoints; ++i)
        if (m_gridIndex.AddPoint(m_pPoints[std::size_t(i)].x, m_pPoints[std::size_t(i)].y, i) != 1)
            return -1;
    return 0;
}

int CTinPoints::BuildGridIndexByCellSize(double cell)
{
    const double ext[4] = {m_dXMin, m_dXMax, m_dYMin, m_dYMax};
    // The same as BuildGridIndex, but the index cells have the given size instead of being sized
    // from a records-per-cell count.
    m_gridIndex.InitFromCellSize(ext, cell);
    for (int i = 0; i < m_nPoints; ++i)
        if (m_gridIndex.AddPoint(m_pPoints[std::size_t(i)].x, m_pPoints[std::size_t(i)].y, i) != 1)
            return -1;
    return 0;
}

// ---------------------------------------------------------------- points file

int CTinPoints::Load(const std::string& path)
{
    std::FILE* fp = qv::OpenRegularFile(path, "rb");
    if (!fp)
        return -1;
    // The file is closed whatever ReadBinary returns.
    const int r = ReadBinary(fp);
    std::fclose(fp);
    return r;
}

int CTinPoints::ReadBinary(std::FILE* fp)
{
    unsigned char h[tinio::kPointsHeaderSize];
    if (!fp || !tinio::ReadExact(fp, h, tinio::kPointsHeaderSize))
        return -2;
    // Header layout: int32 count at 0, then six doubles at 4, 12, 20, 28, 36 and 44, for 52 bytes.
    const std::int32_t count = tinio::GetInt32(h);
    if (count < 0)
        return -2;
    // A negative RemainingBytes means the size is unknown (a stream), so this check is skipped.
    // Example: a count of 1000 needs at least 32000 bytes after the header.
    const std::int64_t rest = tinio::RemainingBytes(fp);
    if (rest >= 0 && std::int64_t(count) * std::int64_t(kRecordSize) > rest)
        return -2;

    m_dXMin = tinio::GetDouble(h + 4);
    m_dYMax = tinio::GetDouble(h + 12);
    m_dXMax = tinio::GetDouble(h + 20);
    m_dYMin = tinio::GetDouble(h + 28);
    m_dDX = tinio::GetDouble(h + 36);
    m_dDY = tinio::GetDouble(h + 44);
    // Header values are taken from here on. A count of 0 returns -1 with the count already 0 and
    // the extent and spacing overwritten.
    m_nPoints = 0;
    if (count == 0)
        return -1;
    // The y bounds are put in order whatever order the file gives them.
    if (m_dYMax < m_dYMin)
        std::swap(m_dYMax, m_dYMin);
    const int r = ReadRecords(fp, count);
    if (r != 1) {
        DropRecords();
        return r;
    }
    // The header carries no z range, so it is computed from the records; at least one record
    // exists here.
    m_dZMin = m_dZMax = m_pPoints[0].z;
    for (int i = 1; i < m_nPoints; ++i) {
        const double z = m_pPoints[std::size_t(i)].z;
        if (z < m_dZMin)
            m_dZMin = z;
        if (z > m_dZMax)
            m_dZMax = z;
    }
    return 1;
}

int CTinPoints::ReadRecords(std::FILE* fp, std::int32_t count)
{
    // With the file's size known the whole array is had at once; from a
    // stream of unknown size it grows as records really arrive.
    const bool sized = tinio::RemainingBytes(fp) >= 0;
    // Dropping first means Reallocate copies nothing from the previous contents.
    DropRecords();
    if (!Reallocate(sized ? count : std::min<std::int32_t>(count, std::int32_t(kChunkRecords))))
        return -3;
    auto buffer = NewBuffer(kChunkRecords * kRecordSize);
    if (!buffer)
        return -4;
    std::int32_t done = 0;
    while (done < count) {
        const std::int32_t n = std::min<std::int32_t>(count - done, std::int32_t(kChunkRecords));
        if (!tinio::ReadExact(fp, buffer.get(), std::size_t(n) * kRecordSize))
            return -2;
        if (done + n > m_nCapacity) {
            const std::int64_t want = std::min<std::int64_t>(std::max<std::int64_t>(2 * std::int64_t(m_nCapacity), done + n), count);
            if (!Reallocate(want))
                return -3;
        }
        const unsigned char* p = buffer.get();
        TinPoint* dst = m_pPoints.get() + done;
        for (std::int32_t i = 0; i < n; ++i, p += kRecordSize)
            dst[i] = TinPoint{done + i, tinio::GetDouble(p), tinio::GetDouble(p + 8), tinio::GetDouble(p + 16), tinio::GetDouble(p + 24)};
        done += n;
        m_nPoints = done;
    }
    return 1;
}

int CTinPoints::Save(const std::string& path)
{
    tinio::CReplaceBinaryFile file;
    std::FILE* fp = file.Open(path);
    if (!fp)
        return -1;
    const int r = WriteBinary(fp);
    if (r < 0)
        return r;
    // Commit is reached only after a complete write; a failed commit gives -2, otherwise the
    // record count.
    return file.Commit() ? r : -2;
}

int CTinPoints::WriteBinary(std::FILE* fp)
{
    auto buffer = NewBuffer(kChunkRecords * kRecordSize);
    if (!buffer)
        return -1;
    unsigned char h[tinio::kPointsHeaderSize];
    // The header carries the stored extent and spacing as they are, not one recomputed from the
    // records; ids are not written.
    tinio::PutPointsHeader(h, m_nPoints, m_dXMin, m_dYMax, m_dXMax, m_dYMin, m_dDX, m_dDY);
    if (!tinio::WriteExact(fp, h, tinio::kPointsHeaderSize))
        return -2;
    for (std::int32_t done = 0; done < m_nPoints;) {
        const std::int32_t n = std::min<std::int32_t>(m_nPoints - done, std::int32_t(kChunkRecords));
        unsigned char* p = buffer.get();
        for (std::int32_t i = 0; i < n; ++i, p += kRecordSize) {
            const TinPoint& q = m_pPoints[std::size_t(done + i)];
            PutRecord(p, q.x, q.y, q.z, q.w);
        }
        if (!tinio::WriteExact(fp, buffer.get(), std::size_t(n) * kRecordSize))
            return -2;
        done += n;
    }
    return m_nPoints;
}

// ---------------------------------------------------------------- value grid

int CTinPoints::SaveGrid(const std::string& path)
{
    tinio::CReplaceBinaryFile file;
    std::FILE* fp = file.Open(path);
    if (!fp)
        return -1;
    const int r = WriteGridBinary(fp);
    if (r != 1)
        return r;
    return file.Commit() ? 1 : -2;
}

int CTinPoints::WriteGridBinary(std::FILE* fp)
{
    if (!m_pCells)
        return -1;
    // The header is written last because its count and extent are known only after the scan, so
    // the records start right after the header's space.
    if (fseeko(fp, off_t(tinio::kPointsHeaderSize), SEEK_SET) != 0)
        return -2;
    auto buffer = NewBuffer(kChunkRecords * kRecordSize);
    if (!buffer)
        return -2;
    std::int64_t count = 0;
    int rmin = INT_MAX, rmax = -1, cmin = INT_MAX, cmax = -1;
    std::size_t used = 0;
    double x = m_dX0 - m_dDX;
    // The scan runs column by column and then up each column, so the records leave the file in
    // that order. x and y are built by adding one spacing per step, starting one spacing before
    // the origin.
    for (int c = 0; c < m_nCols; ++c) {
        x += m_dDX;
        double y = m_dY0 - m_dDY;
        for (int r = 0; r < m_nRows; ++r) {
            y += m_dDY;
            const TinGridCell& cell = m_pCells[std::size_t(r) * std::size_t(m_nCols) + std::size_t(c)];
            // Empty cells are recognised by their exact marker height.
            if (cell.z == kNoHeight)
                continue;
            PutRecord(buffer.get() + used * kRecordSize, x, y, cell.z, cell.w);
            if (++used == kChunkRecords) {
                if (!tinio::WriteExact(fp, buffer.get(), used * kRecordSize))
                    return -2;
                used = 0;
            }
            ++count;
            rmin = std::min(rmin, r);
            rmax = std::max(rmax, r);
            cmin = std::min(cmin, c);
            cmax = std::max(cmax, c);
        }
    }
    if (count == 0)
        return -1;
    // The header's count is an int32, so more than INT_MAX occupied cells fail here after the
    // records were written.
    if (!tinio::WriteExact(fp, buffer.get(), used * kRecordSize) || count > INT_MAX)
        return -2;
    const double oldX0 = m_dX0, oldY0 = m_dY0;
    // The origin moves to the lowest occupied column and row and keeps that value after the call.
    // Example: origin (100, 200), spacing 10, cmin 2 and rmin 3 give (120, 230). The header's ymax
    // and xmax are measured from the old origin.
    m_dX0 = m_dX0 + cmin * m_dDX;
    m_dY0 = m_dY0 + rmin * m_dDY;
    unsigned char h[tinio::kPointsHeaderSize];
    tinio::PutPointsHeader(h, static_cast<std::int32_t>(count), m_dX0, oldY0 + rmax * m_dDY, oldX0 + cmax * m_dDX, m_dY0, m_dDX, m_dDY);
    if (fseeko(fp, 0, SEEK_SET) != 0 || !tinio::WriteExact(fp, h, tinio::kPointsHeaderSize))
        return -2;
    return 1;
}

int CTinPoints::LoadGridValues(const std::string& path)
{
    if (!m_pCells)
        return -1;
    std::FILE* fp = qv::OpenRegularFile(path, "rb");
    if (!fp)
        return -2;
    const int r = ReadGridValues(fp);
    std::fclose(fp);
    return r;
}

int CTinPoints::ReadGridValues(std::FILE* fp)
{
    if (!m_pCells)
        return -1;
    // Reading into a temporary set leaves this set's records untouched; its -1 for a count of 0
    // means nothing to merge.
    CTinPoints src;
    const int r = src.ReadBinary(fp);
    if (r == -1)
        return 1; // an empty file: nothing to merge
    if (r != 1)
        return -2;
    for (int i = 0; i < src.m_nPoints; ++i) {
        const TinPoint& p = src.m_pPoints[std::size_t(i)];
        // A record without a height leaves its node as it is: it never
        // hides a height of another file.
        if (p.z == kNoHeight)
            continue;
        int row = -1, col = -1;
        if (!GridNodeOf(p.x, p.y, &row, &col))
            continue;
        TinGridCell& cell = m_pCells[std::size_t(row) * std::size_t(m_nCols) + std::size_t(col)];
        // The comparison is strict, so a later record of equal weight does not replace the value.
        if (p.w > cell.w) {
            cell.z = p.z;
            cell.w = p.w;
        }
    }
    return 1;
}

bool CTinPoints::GridNodeOf(double x, double y, int* row, int* col) const
{
    if (!m_pCells)
        return false;
    // The row comes from y and the column from x, both measured in spacings from the origin.
    const int r = NodeOf((y - m_dY0) / m_dDY, m_nRows);
    const int c = NodeOf((x - m_dX0) / m_dDX, m_nCols);
    if (r < 0 || c < 0)
        return false;
    *row = r;
    *col = c;
    return true;
}

int CTinPoints::FillGridFromPoints(const CTinPoints* src, const double* box)
{
    if (!m_pCells || !src || !box)
        return -1;
    for (int i = 0; i < src->m_nPoints; ++i) {
        const TinPoint& p = src->m_pPoints[std::size_t(i)];
        if (p.z == kNoHeight || !(p.x >= box[0] && p.x <= box[2] && p.y >= box[1] && p.y <= box[3]))
            continue;
        int row = -1, col = -1;
        if (!GridNodeOf(p.x, p.y, &row, &col))
            continue;
        TinGridCell& cell = m_pCells[std::size_t(row) * std::size_t(m_nCols) + std::size_t(col)];
        // Unlike ReadGridValues, no weights are compared: of several src records on one node, the
        // last one wins.
        cell.z = p.z;
        cell.w = p.w;
    }
    return 1;
}

int CTinPoints::SortByW()
{
    if (m_nPoints < 2)
        return 0;
    // stable_sort keeps records of equal weight in their current order; fewer than two records
    // return 0 with nothing moved.
    std::stable_sort(m_pPoints.get(), m_pPoints.get() + m_nPoints,
                     [](const TinPoint& a, const TinPoint& b) { return ComparePointW(&a, &b) < 0; });
    return 1;
}

int CTinPoints::FitPlane(int first, int n, double* coef) const
{
    if (!coef || first < 0 || n < 1 || std::int64_t(first) + n > m_nPoints)
        return -1;
    // One matrix row per record, holding x, y and z; the solver's three results go to coef in
    // order, and the matrix is freed on both paths.
    double** m = AllocMatrix(n, 3);
    if (!m)
        return -1;
    for (int i = 0; i < n; ++i) {
        const TinPoint& p = m_pPoints[std::size_t(first + i)];
        m[i][0] = p.x;
        m[i][1] = p.y;
        m[i][2] = p.z;
    }
    double x[3];
    const int r = LeastSquaresWithConstant(m, n, 3, x);
    FreeMatrix(m);
    if (r < 0)
        return -1;
    coef[0] = x[0];
    coef[1] = x[1];
    coef[2] = x[2];
    return 1;
}

// ---------------------------------------------------------------- triangulation

bool CTinPoints::Triangulate(double* pointattributelist, int* pointmarkerlist, triangulateio* out)
{
    if (!out)
        return false;
    // out is zeroed first, so any failure leaves its pointlist null, which WriteTriangles refuses
    // and FreeTriangulation skips.
    std::memset(out, 0, sizeof *out);
    out->numberofpoints = m_nPoints;
    out->numberofcorners = 3;

    // The x, y list handed to the triangulator becomes the output's point
    // list as it stands, instead of being copied once more.
    double* xy = static_cast<double*>(std::malloc(2 * std::size_t(std::max(m_nPoints, 1)) * sizeof(double)));
    if (!xy)
        return false;
    for (int i = 0; i < m_nPoints; ++i) {
        xy[2 * std::size_t(i)] = m_pPoints[std::size_t(i)].x;
        xy[2 * std::size_t(i) + 1] = m_pPoints[std::size_t(i)].y;
    }
    triangulateio in;
    std::memset(&in, 0, sizeof in);
    in.pointlist = xy;
    in.pointattributelist = pointattributelist;
    in.pointmarkerlist = pointmarkerlist;
    in.numberofpoints = m_nPoints;
    in.numberofcorners = 3;
    char switches[8] = "znON";
    if (triangulate(switches, &in, out, nullptr) != TRI_OK) {
        // On failure the list is freed here; on success out->pointlist takes it over and
        // FreeTriangulation releases it.
        std::free(xy);
        return false;
    }
    out->pointlist = xy;
    return true;
}

int CTinPoints::WriteTriangles(std::FILE* fp, const triangulateio* out)
{
    // All corner indices are checked against this set's count before anything is written, so a
    // triangulation that names records this set does not have writes nothing.
    if (!fp || !out || !out->pointlist || out->numberoftriangles < 0)
        return -1;
    const std::int32_t nt = out->numberoftriangles;
    if (nt > 0 && !out->trianglelist)
        return -1;
    const int* tl = out->trianglelist;
    for (std::size_t i = 0; i < 3 * std::size_t(nt); ++i)
        if (tl[i] < 0 || tl[i] >= m_nPoints)
            return -1;

    unsigned char h[4];
    tinio::PutInt32(h, nt);
    if (!tinio::WriteExact(fp, h, 4))
        return -1;
    // Bounded chunks of whole triangles, so that a TIN of tens of millions
    // of triangles never needs its whole file in memory.
    const TinPoint* pts = m_pPoints.get();
    // WriteRecords asks for n triangles from triangle first; each corner is the whole 36-byte
    // record. Example: triangle 5 uses the indices in tl[15..17].
    const bool ok = tinio::WriteRecords(fp, std::size_t(nt), 3 * kCornerSize, [pts, tl](std::size_t first, std::size_t n, unsigned char* p) {
        for (std::size_t k = 3 * first; k < 3 * (first + n); ++k, p += kCornerSize)
            std::memcpy(p, &pts[tl[k]], kCornerSize);
    });
    return ok ? 0 : -1;
}

void CTinPoints::FreeTriangulation(triangulateio* out)
{
    // A null pointlist means nothing to free, and the pointers are nulled afterwards, so a second
    // call does nothing and WriteTriangles refuses the structure.
    if (!out || !out->pointlist)
        return;
    trifree(out->trianglelist);
    trifree(out->neighborlist);
    trifree(out->pointmarkerlist);
    trifree(out->pointlist);
    out->trianglelist = nullptr;
    out->neighborlist = nullptr;
    out->pointmarkerlist = nullptr;
    out->pointlist = nullptr;
    out->numberoftriangles = 0;
}

// The growable point set: laser or ground points from a points file (".pts"),
// imported text points, match points. Records live in one array of packed
// 36-byte TinPoint records; the set keeps an x/y/z extent, a grid spacing, an
// optional regular value grid and a bucket index of its records.
#pragma once

#include "numerics/MatchPair.h"
#include "platform/LargeBuffer.h"
#include "tin/GridIndex.h"
#include "tin/SelectRegion.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct triangulateio;
class ScanPolygon;
namespace qv {
struct CListStop;
}

#pragma pack(push, 1)
// One point record, 36 bytes, little-endian. id is the record's index after
// a file is read, -1 for a deleted record; w is a weight or match score. The
// last 32 bytes are one points-file record, the whole record one TIN corner.
// The doubles are unaligned: copy them (+p.x), never bind a reference or a
// pointer to them (std::min(p.x, q.x) would).
struct TinPoint {
    std::int32_t id;
    double x;
    double y;
    double z;
    double w;
};
#pragma pack(pop)

static_assert(sizeof(TinPoint) == 36);

// One cell of the value grid: its number (row x columns + column), a value
// (-4096.0 = empty) and the value's weight (-1.0 initially).
struct TinGridCell {
    std::int32_t index;
    double z;
    double w;
};

// The height that marks a missing value.
inline constexpr double kNoHeight = -4096.0;

// {xmin, xmax, ymin, ymax, zmin, zmax} of n records; 0 when n < 1 (ext
// untouched), else 1.
int ComputePointExtent(const TinPoint* points, int n, double* ext);
// Orders records by w, largest first (qsort-style result).
int ComparePointW(const void* a, const void* b);

class CTinPoints;
// Appends one pair per live record i of a (deleted records skipped): id =
// the vector's size before the call plus the number appended before it,
// left (a.x, a.y), right (b.x, b.y) of record i of b, score a.w. 1; -1 (nothing
// appended) for a missing set or sets of different counts.
int PointSetsToMatches(const CTinPoints* a, const CTinPoints* b, std::vector<CMatchPair>* out);

class CTinPoints {
public:
    CTinPoints();
    // n records allocated and counted; the caller sets their contents.
    explicit CTinPoints(int n);
    // An empty set with a value grid over box {xmin, ymin, xmax, ymax} with
    // spacing dx, dy: origin (xmin, ymin), floor((ymax - ymin) / dy) + 1 rows
    // and floor((xmax - xmin) / dx) + 1 columns, an edge within
    // kGridNodeTolerance of a node counting as that node; no grid when the
    // box is inverted, a spacing is not positive and finite, or the grid is
    // larger than 2^28 cells or cannot be had.
    CTinPoints(double dx, double dy, const double* box);
    // Value grids place a record on a node when its position, in spacings
    // from the origin, lies within this of whole numbers on both axes.
    static constexpr double kGridNodeTolerance = 1e-6;
    // The largest number of value-grid cells (see the constructor above).
    static constexpr std::int64_t kMaxValueGridCells = std::int64_t(1) << 28;
    virtual ~CTinPoints();
    CTinPoints(const CTinPoints&) = delete;
    CTinPoints& operator=(const CTinPoints&) = delete;

    int GetCount() const { return m_nPoints; }
    TinPoint* GetPoint(int i) { return i >= 0 && i < m_nPoints ? &m_pPoints[std::size_t(i)] : nullptr; }
    const TinPoint* GetPoint(int i) const { return i >= 0 && i < m_nPoints ? &m_pPoints[std::size_t(i)] : nullptr; }
    TinPoint* GetPointAt(int i) { return GetPoint(i); }
    const TinPoint* GetPointAt(int i) const { return GetPoint(i); }
    // The whole record array (count records), null for an empty set.
    const TinPoint* GetPoints() const { return m_pPoints.get(); }
    int SetPoint(int id, double x, double y, double z, double w, int i);
    int SetPointXY(int id, double x, double y, int i);
    // count := n when 0 <= n <= count (1), else 0.
    int Truncate(int n);
    void GetExtent(double* ext) const;
    void SetExtent(int n, const double* ext);
    void GetCellSize(double* dx, double* dy) const;
    void SetCellSize(double dx, double dy);
    int UpdateExtent();

    // Appends a copy; enters it into the index when the index has cells.
    // 1, -1 when the index refuses it (the record stays), -3 no memory.
    int AddPoint(const TinPoint* p);
    // Capacity += half of it (at least ten records), the records copied
    // into a new array; 1, -1 when memory runs out.
    int Grow();
    int DeletePoint(int i);
    int BuildGridIndex(int perCell);
    int BuildGridIndexByCellSize(double cell);

    // Points file ".pts": 52-byte header (count; xmin, ymax, xmax, ymin, dx,
    // dy), then 32-byte records x, y, z, w.
    int Load(const std::string& path);
    // 1; -1 count 0; -2 a malformed or short file (negative count, fewer
    // bytes than the count needs); -3 no memory for the records; -4 no
    // memory for the read buffer. A file refused before its records leaves
    // the set as it was; a failed read of the records leaves it empty.
    int ReadBinary(std::FILE* fp);
    // Writes the file through a temporary name; -1 when it cannot be made,
    // else WriteBinary's result (the old file stays on failure).
    int Save(const std::string& path);
    // The number of records written; -1 no buffer; -2 a short write.
    int WriteBinary(std::FILE* fp);
    // The value-grid node (row, column) of position (x, y): true when
    // (x - x0) / dx and (y - y0) / dy both lie within kGridNodeTolerance of
    // whole numbers that name a node of the grid; false (row and column
    // untouched) off the nodes, outside the grid, or without a grid.
    bool GridNodeOf(double x, double y, int* row, int* col) const;
    int SaveGrid(const std::string& path);
    // The occupied value-grid cells as a points file; 1, -1 when no cell is
    // occupied, -2 on a failed write or seek.
    int WriteGridBinary(std::FILE* fp);
    // The records of a points file into the value grid: a record on a node
    // (GridNodeOf) replaces the node's z and w when its w is greater than the
    // node's; records off the nodes or outside the grid, and records without
    // a height (z kNoHeight), are passed over, so of equal weights the record
    // read first stays and a void never hides a height. 1; -1 without value
    // grid, -2 when the file cannot be opened or read.
    int LoadGridValues(const std::string& path);
    int ReadGridValues(std::FILE* fp);
    // Every record of src inside box {xmin, ymin, xmax, ymax} (bounds
    // inclusive) that lies on a node (GridNodeOf) and has a height (z not
    // kNoHeight) sets the node's z and w, whatever its w. 1; -1 without
    // grid, set or box.
    int FillGridFromPoints(const CTinPoints* src, const double* box);

    int SortByW();
    // Least-squares plane z = a x + b y + c through records first .. first +
    // n - 1; coef = {a, b, c}. 1; -1 for a range outside the set or when the
    // plane cannot be solved (coef then untouched).
    int FitPlane(int first, int n, double* coef) const;

    // Delaunay triangulation of the records' x, y ("znO"): out receives
    // zero-based index triples (counter-clockwise), the neighbour list and a
    // copy of the points. True on success; false (out left empty, so that
    // WriteTriangles refuses it) when no triangulation can be made.
    bool Triangulate(double* pointattributelist, int* pointmarkerlist, triangulateio* out);
    // The TIN file of a triangulation: int32 count, then the three 36-byte
    // records of every triangle. 0; -1 without triangulation, for corner
    // indices that do not name records of this set, or on a short write.
    int WriteTriangles(std::FILE* fp, const triangulateio* out);
    void FreeTriangulation(triangulateio* out);

    // ---- regions, masks and queries (candidates come from the grid index,
    // which must have been built after the last change of the records) ----

    // Mask file: opens it as text and appends its regions; 1, -1 when it
    // cannot be opened.
    static int LoadRegions(const std::string& path, std::vector<CSelectRegion>* regions);
    // Appends every region of a mask file in file order; a region's vertex
    // count is the number of vertices actually read. 1.
    static int ReadRegions(std::FILE* fp, std::vector<CSelectRegion>* regions);
    // Appends the id of every live record inside the region (rectangle:
    // bounds truncated to whole numbers, inclusive; polygon: convex ring).
    // 1; -1 for a polygon of fewer than 4 stored vertices.
    int SelectInRegion(const CSelectRegion* region, std::vector<int>* out) const;
    // Marks the records inside the region deleted (id -1) without touching
    // the index (rectangle: truncated x, y with right and bottom edges
    // outside). 1; -1 as SelectInRegion.
    int DeleteInRegion(const CSelectRegion* region);
    // Appends the id of every live record on the region's spans; 1, 0 when
    // its bounding box holds no indexed record.
    int SelectInScanPolygon(const ScanPolygon* poly, std::vector<int>* out) const;
    // DeletePoint for every non-negative entry; 1.
    int DeleteByIndexList(const std::vector<int>* list);
    // Removes the deleted records (id < 0), keeping the order of the others;
    // the x/y extent becomes theirs, the z extent stays; the index is not
    // rebuilt. 0.
    int Compact();
    // One random record (qv::Rand) per non-empty index cell as a points file
    // with cell size `size`; 0, -1 when the file cannot be written.
    int WriteThinned(const std::string& path, double size) const;
    // The live record nearest to (x, y) in the index cell of (x, y): its
    // index entry, or -1 (no index, outside the grid, no live record).
    int FindNearestInCell(double x, double y) const;
    // The same, counting only records closer than radius.
    int FindNearestInCellWithin(int x, int y, double radius) const;
    // The next live record from record i in direction dir (0 -x, 1 +x, 2 -y,
    // 3 +y): its index entry; -1 no index, -2 the record or its cell is not
    // in the grid, -3 bad direction, -4 the grid's border was reached.
    int FindNeighbourInDirection(int i, int dir) const;
    // The index when it has cells, else null.
    const CGridIndex* GetGridIndex() const { return m_gridIndex.HasCells() ? &m_gridIndex : nullptr; }

    // ---- text imports and point lists ----
    // Numbers are read in the C locale, a line a row whatever the separator.
    // A list's value separator is chosen from its first row (its first 255
    // characters, '\r' removed): a comma, or blanks and tabs when the row
    // has more than one token and does not read as its two leading values
    // joined by a comma. A row holds its numbers on its own line: one that
    // ends after too few is skipped, the numbers after those wanted are not
    // read, and a line that is not a row of numbers with that separator
    // (a comment, "nan", a ";") ends the reading.

    // What a text import read: the points written, whether line 1 was taken
    // as a header, the separator, the line where a reading that ended before
    // the end of the list stopped, the rows skipped for too few numbers and
    // the rows with more than those read (each with its count and first
    // line). Line texts are the line's first 255 characters, '\r' and a
    // byte-order mark removed.
    struct CTextImport {
        std::int64_t nPoints = 0;
        bool bHeader = false;
        std::string strHeader;
        // The separator chosen from the first row: none when that row did
        // not begin with a number (the reading stopped there) or the list
        // holds no row; tabs when the row's numbers are separated by tabs
        // alone, else blanks (a list of either reads both).
        enum class ESeparator { None, Comma, Blanks, Tabs };
        ESeparator separator = ESeparator::None;
        // The numbers a row gives: 3 (x, y, z) or 4 (x, y, z, w); 5 (id, x,
        // y, z, w) for id lists.
        int nRowValues = 0;
        std::int64_t nStopLine = 0; // 0: the whole list was read
        std::string strStopText;
        std::int64_t nSkipped = 0;
        std::int64_t nFirstSkippedLine = 0;
        std::string strFirstSkippedText;
        std::int64_t nLong = 0;
        std::int64_t nFirstLongLine = 0;
        std::string strFirstLongText;
    };

    // x, y, z[, w] text to a points file (w from a fourth column, else 1.0;
    // a three-number row of a four-column list keeps the previous w; rows
    // of fewer than three numbers are skipped, numbers after w are not
    // read). A UTF-8 byte-order mark at the start is passed over. A first
    // line that holds a token and does not begin with a number is a header:
    // it is passed over and the separator and the number of values are
    // chosen from the first row after it. The header holds the count, the
    // written rows' extent and cell as both spacings; the output replaces an
    // existing file only when written whole, and is written only when a
    // point was read. 0; -1 for an empty name, an input that cannot be
    // opened, an output that cannot be written; -2 when no point was read
    // (nothing written). pReport, when given, tells what was read (also for
    // -2).
    static int ImportXYZText(const std::string& in, const std::string& out, double cell,
                             CTextImport* pReport = nullptr);
    // id, x, y, z[, w] text (rows "1, 10.5, 20.5, 3.2, 0.5", or the same
    // separated by blanks or tabs) to a points file; the id is a whole
    // number and is not kept, rows of fewer than an id and three numbers are
    // skipped, a row without w keeps the previous w (1.0 at first). Header,
    // separator and results as ImportXYZText; a header's first token is not
    // a whole number.
    static int ImportIdXYZWText(const std::string& in, const std::string& out, double cell,
                                CTextImport* pReport = nullptr);
    // Tokens of a line split at blank, ',', tab and newline.
    static int CountTokens(const std::string& line);
    // Every record as "id, x, y, z, w" (15 significant digits) to path
    // ("tinPoint.txt" when empty), replacing it. 0; -1 when it cannot be
    // written (noted in the debug trace).
    int DumpText(const std::string& path) const;
    // An id-point list (id and x, y; x, y, w; or x, y, z, w) appended to
    // *ppSet, created when null; values past the fifth are dropped. A row a
    // line, whatever the separator: a line of fewer than an id and two
    // numbers is skipped, and a line that is not a row of numbers (text, a
    // decimal id, "nan") ends the reading, which *pStop, when given, tells
    // (its line counted from the stream's position; nLine 0 when the list
    // was read to its end). 1; -1 when the file cannot be opened (or a null
    // argument, or a stream that cannot go back to its start); -2 when
    // memory runs out (the records read so far stay).
    static int LoadIdPoints(const std::string& path, std::unique_ptr<CTinPoints>* ppSet,
                            qv::CListStop* pStop = nullptr);
    static int ReadIdPoints(std::FILE* fp, std::unique_ptr<CTinPoints>* ppSet, qv::CListStop* pStop = nullptr);
    // A match-pair list (index, left row, left column, right row, right
    // column[, score]) into two sets: a gets (left column, left row), b
    // (right column, right row), both id = a running number from a's count
    // and w = the score or -1.0, z 0. Sets are created when null. Lines
    // and *pStop as LoadIdPoints (a line of fewer than an index and four
    // numbers is skipped). 1; -1 and -2 as LoadIdPoints.
    static int LoadPointPairs(const std::string& path, std::unique_ptr<CTinPoints>* pA, std::unique_ptr<CTinPoints>* pB,
                              qv::CListStop* pStop = nullptr);
    static int ReadPointPairs(std::FILE* fp, std::unique_ptr<CTinPoints>* pA, std::unique_ptr<CTinPoints>* pB,
                              qv::CListStop* pStop = nullptr);
    // A fixed-width pair report: 11 header lines, then nine fields of 8,
    // 10, 10, 8, 10, 14, 8, 10 and 10 characters per line, each a number
    // filling its field; the first line without nine good fields ends the
    // reading. a gets {trunc f0, x f4, y f3, w f8}, b {trunc f1, x f7, y f6,
    // w f8}, z 0. 1; -1 and -2 as LoadIdPoints.
    static int LoadPointPairsReport(const std::string& path, std::unique_ptr<CTinPoints>* pA,
                                    std::unique_ptr<CTinPoints>* pB);
    static int ReadPointPairsReport(std::FILE* fp, std::unique_ptr<CTinPoints>* pA, std::unique_ptr<CTinPoints>* pB);

    // p is (x, y); ring holds n vertices as x, y pairs, closed. >= 0 inside,
    // -1 outside; refSign is IsCrossNegative of the ring's first three vertices.
    static int InsideConvexPolygon(const double* p, const double* ring, int n, char refSign);
    // 1 when p (x, y) lies on one of the polygon's spans (ends inclusive), else -1.
    static int InsideScanPolygon(const double* p, const ScanPolygon* poly);
    // (bx - ax)(cy - ay) - (cx - ax)(by - ay) of three (x, y) points.
    static double Cross(const double* a, const double* b, const double* c);
    static bool IsCrossPositive(const double* a, const double* b, const double* c) { return Cross(a, b, c) > 0.0; }
    static bool IsCrossNegative(const double* a, const double* b, const double* c) { return Cross(a, b, c) < 0.0; }
    static bool IsCrossZero(const double* a, const double* b, const double* c) { return Cross(a, b, c) == 0.0; }

    double m_dXMin;
    double m_dYMax;
    double m_dXMax;
    double m_dYMin;
    double m_dZMin;
    double m_dZMax;
    std::int32_t m_nPoints;
    std::int32_t m_nCapacity;
    double m_dDX;
    double m_dDY;
    qv::LargeArray<TinPoint> m_pPoints;
    qv::LargeArray<TinGridCell> m_pCells;
    std::int32_t m_nRows;
    std::int32_t m_nCols;
    double m_dX0;
    double m_dY0;
    CGridIndex m_gridIndex;

private:
    // Replaces the record array with one of the given capacity (the first
    // count records kept); false when memory runs out.
    bool Reallocate(std::int64_t capacity);
    void DropRecords();
    int ReadRecords(std::FILE* fp, std::int32_t count);
};

// Vector topology of a region-labelled raster: nodes at the pixel corners
// where boundaries meet, arcs along the pixel edges from node to node with a
// region on either side, and one polygon record per region with its shape
// measures, rectangle fit, scan conversion and text files (".vec", ".poly",
// ".nod").
//
// Coordinates are pixel corners: x is a column edge from 0 to the column
// count, y a row edge from 0 to the row count, row 0 at the top. Every ring
// keeps its region on its right-hand side as seen on the image, so an outer
// ring runs clockwise on the image, which is a positive signed area in
// (x, y). Areas and perimeters are in ground units (cell size); centroids,
// extents and axes stay in pixels.
//
// A pixel's identity is the tuple of all its band values, each truncated to
// an integer; pixels outside the image are "outside", which equals no pixel.
// The node finder and the boundary walk both use that identity. The packed
// 32-bit key (band 0, then key x 256 + band b for every further band) is
// kept as a label of each region (RegionPolygon::m_dwKey) and in the files.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "erdasimg/ErdasImage.h"
#include "erdasimg/ScanPolygon.h"
#include "geometry/KeyIndex.h"
#include "geometry/LineSegRecord.h"
#include "numerics/Points.h"

namespace qv {
class CGeomTextWriter;
}

// The packed key of a pixel outside the image.
inline constexpr std::uint32_t kOutsideKey = 0xFFFFFFFFu;

// A corner where three or four of the four pixel edges leaving it separate
// unlike pixels, or the start corner given to a ring that meets no such
// corner.
struct TopoNode {
    double x = 0.0;   // column edge
    double y = 0.0;   // row edge
    // One per side, 0 up, 1 right, 2 down, 3 left (the pixel edge leaving
    // the corner in that direction): -2 a boundary no arc covers yet, -1 no
    // boundary (both pixels alike), else the id of the arc that starts or
    // ends there.
    int arc[4] = {-2, -2, -2, -2};
    // Packed keys of the pixels 0 upper-left, 1 upper-right, 2 lower-right,
    // 3 lower-left; kOutsideKey outside the image. Side s separates pixels
    // s and (s + 1) mod 4.
    std::uint32_t key[4] = {kOutsideKey, kOutsideKey, kOutsideKey, kOutsideKey};
    // Region ids of the same four pixels, -1 outside the image.
    int region[4] = {-1, -1, -1, -1};

    TopoNode() = default;
    TopoNode(double dx, double dy) : x(dx), y(dy) {}
};

// One boundary path between two nodes (or a closed ring from its start node
// back to it).
class TopoArc {
public:
    int m_nId = 0;                 // 1-based; -1 for an arc made from a point list
    std::vector<double> m_pts;     // corners as x, y pairs; one pixel edge apart when traced
    double m_box[4] = {0.0, 0.0, 0.0, 0.0};   // carried for users of the record
    int m_nLeft = -1;              // region on the left in the direction of travel, -1 outside
    int m_nRight = -1;             // region on the right
    CPoint2D m_ptCorner1;          // carried for users of the record (unset)
    std::int8_t m_bFlag = 0;       // match flag of the stereo matcher
    CPoint2D m_ptCorner2;          // carried for users of the record (unset)

    TopoArc() = default;
    // An arc of the given x, y pairs: id -1, box zero, no sides.
    explicit TopoArc(std::vector<double> pts) : m_nId(-1), m_pts(std::move(pts)) {}

    int PointCount() const { return static_cast<int>(m_pts.size() / 2); }

    // An arc of n points (x0, y0, x1, y1, ...): id -1, no sides, box zero,
    // corner points unset, flag 0; no points for a null array or n < 1.
    static TopoArc FromPoints(int n, const CPoint2D* points)
    {
        TopoArc arc;
        arc.m_nId = -1;
        if (points != nullptr && n > 0) {
            arc.m_pts.reserve(2 * static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                arc.m_pts.push_back(points[i].x);
                arc.m_pts.push_back(points[i].y);
            }
        }
        return arc;
    }
};

// A region seen by the node finder: its id and its first pixel in row-major
// order, with its packed key.
struct RegionInfo {
    int id = -1;
    double x = -1.0;   // column of the first pixel
    double y = -1.0;   // row of the first pixel
    std::uint32_t key = kOutsideKey;
};

// A line a x + b y = c bounding an oriented rectangle; (a, b) is not
// normalised.
struct RectSide {
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
};

// One region polygon, or one entry of a shape-analysis polygon list (which
// carries its own vertex array).
class RegionPolygon {
public:
    int m_nId = -1;                      // region id = index in the set
    std::uint32_t m_dwKey = kOutsideKey; // packed pixel key
    int m_nClass = 0;                    // shape class, 0 unclassified
    int m_nVertices = 0;                 // sum over the arcs of (points - 1); list entries: length of m_pVertices
    double m_dArea = -1.0;               // ground units
    double m_dPerimeter = -1.0;          // ground units
    CPoint2D m_ptCentroid{-1.0, -1.0};   // pixels
    std::uint8_t m_nMatchState = 0;      // stereo match state
    CPoint2D m_ptMatched;                // matched position (unset)
    double m_dMatchParams[8] = {0.0, 1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    double m_dMatchScore = 0.0;
    DRect m_rcExtent;                    // bounding box of the outline, pixels
    double m_dAxis[3] = {DBL_MAX, DBL_MAX, DBL_MAX};   // principal axis a x + b y = c
    // Signed 1-based arc ids: +k runs arc k from its first to its last point,
    // -k backwards. The region lies on the right of every arc so run. The
    // list holds ring after ring, the first being the outer ring with the
    // most vertices.
    std::list<int> m_arcIds;
    std::vector<LineSegRecord> m_segments;   // straight outline segments over m_pVertices
    CPoint2D* m_pVertices = nullptr;         // a list entry's own vertices; not owned

    RegionPolygon() = default;
    // Copies every field; the vertex array is shared, not copied.
    RegionPolygon(const RegionPolygon&) = default;
    // Copies id, key, class, vertex count, area, perimeter, centroid, vertex
    // pointer, extent, match state and match parameters; the target keeps
    // its matched position, match score, axis, arc list and segment list.
    RegionPolygon& operator=(const RegionPolygon& o);
    // Moves (as containers do when they shift their elements) take every field.
    RegionPolygon(RegionPolygon&&) noexcept = default;
    RegionPolygon& operator=(RegionPolygon&&) noexcept = default;
    ~RegionPolygon() = default;
};

class CGeomPolygon {
public:
    // An empty set (no image), filled by ReadVec.
    CGeomPolygon();
    // A set on the image, which it owns from now on.
    explicit CGeomPolygon(CErdasImage* image);
    virtual ~CGeomPolygon();
    CGeomPolygon(const CGeomPolygon&) = delete;
    CGeomPolygon& operator=(const CGeomPolygon&) = delete;

    // ---- fields ---------------------------------------------------------------

    double m_dFitTolerance = 0.5;   // convergence limit of the rectangle fit
    int m_nFitMaxIter = 10;         // pass limit of the rectangle fit (FitRectangle sets it to 1)

    struct PixelValuesHash {
        std::size_t operator()(const std::vector<std::int64_t>& v) const noexcept;
    };
    // Every region seen, by its pixel values (all bands, truncated).
    std::unordered_map<std::vector<std::int64_t>, RegionInfo, PixelValuesHash> m_mapRegions;
    // Node index of a corner by its key row x (columns + 1) + column.
    std::unordered_map<std::int64_t, int> m_mapNodes;

    std::unique_ptr<CErdasImage> m_pImage;   // the region image
    LanHeader* m_pHeader = nullptr;          // its header

    std::vector<TopoNode> m_nodes;   // in the order found
    std::vector<TopoArc> m_arcs;     // the arc with id k at index k - 1

    int m_nPolygons = 0;
    std::unique_ptr<RegionPolygon[]> m_pPolygons;   // index = region id

    double m_dCellSize = 1.0;   // ground size of a pixel
    DRect m_rcExtent;           // union of the polygons' extents

    // Scan tables: one list per polygon (one scan line per row of its first
    // ring, top row first), and one list per row of the set's extent (the
    // non-empty scan lines of every polygon on that row, ordered by
    // ScanLineLess).
    std::unique_ptr<std::vector<ScanLine>[]> m_pPolyScan;
    std::unique_ptr<std::vector<ScanLine>[]> m_pRowScan;
    int m_nRowScanCount = 0;

    int m_nLastRegionId = -1;
    int m_nLastArcId = 0;
    std::string m_strPolyName;

    // ---- topology -------------------------------------------------------------

    // FindNodes, TraceArcs and BuildPolygons on the set's image, from an
    // empty topology (a second call starts over). 1; -1 without an image or
    // when a boundary walk runs away (TraceArcs).
    int BuildTopology();
    // Nodes and regions, row by row. 1; -1 without an image.
    int FindNodes();
    // Arcs from every open side of every node; then every ring that passes
    // through no node (an island, the border of a one-colour image) gets a
    // start node at its top-left corner and one closed arc. 1; -1 when a
    // walk exceeds the number of pixel edges of the image (no result).
    int TraceArcs();
    // The pixel's packed key; kOutsideKey when it cannot be read.
    std::uint32_t GetRegionKey(int row, int col) const;
    // Packed keys of every pixel of a row (kOutsideKey outside); 1.
    int GetRowKeys(int row, std::uint32_t* out) const;
    // Truncated values of the first min(3, bands) bands; -1 each outside; 1.
    int GetPixelBands(int row, int col, int* out) const;
    // True when both pixels have the same identity (both outside included).
    bool IsSameRegion(int row1, int col1, int row2, int col2) const;
    // Enters the pixel's identity as a region when it is new (next id, first
    // pixel here): true; false when it is known or outside the image.
    bool RegisterRegion(int row, int col);
    // One step of the boundary walk from corner (col, row) in direction
    // *dir (0 up, 1 right, 2 down, 3 left): moves the corner and returns the
    // index of the node reached, or -1 with the direction for the next
    // step (also for a direction outside 0..3, nothing moved).
    int StepBoundary(int* row, int* col, int* dir) const;
    // Node index at a corner, -1 when it is no node.
    int FindNodeAt(int row, int col) const;
    // Appends x, y of every node; 1.
    int GetNodeCoords(std::vector<double>* out) const;
    // Appends per arc 0.0 followed by its x, y pairs; 1.
    int GetArcPolylines(std::vector<std::vector<double>>* out) const;
    // Appends a pointer to every arc's point list; 1.
    int GetArcPointVectors(std::vector<std::vector<double>*>* out);
    std::string GetImageFileName() const;
    int SetName(const std::string& name);

    // ---- the older node finder ----------------------------------------------------
    // Finds the same nodes, regions and ring start corners as FindNodes, in
    // the same order, by comparing pixels two at a time (IsSameRegion): the
    // top image edge, rows 1 .. rows - 1, the bottom image edge. TraceArcs
    // can follow it. 1; -1 without an image.
    int FindNodesByRows();
    // The corners of row edge 0 < row < rows, left to right: a border node
    // at column 0, registers the region of every run start of pixel row
    // `row`, an inner node where more than two sides differ, a border node
    // at the column count. 1; -1 for another row.
    int FindRowNodes(int row);
    // A node at corner (col, row), 0 < row < rows, of the left (col 0) or
    // right (col = columns) image edge when the pixel of that column below
    // the corner differs from the one above it; its outward side -1. 1 when
    // a node was made, 0 when not, -1 for a corner not on those edges.
    int FindBorderColumnNode(int row, int col);
    // Nodes along the top (row 0) or bottom (row = rows) image edge where
    // the edge's pixel differs from the last pixel at which the row changed,
    // outward side -1; the top edge registers the regions of row 0's runs.
    // 1; -1 for another row.
    int FindBorderRowNodes(int row);
    // The four side tests at corner (col, row) by IsSameRegion; sides whose
    // two pixels are alike become -1 in *node (when given), the others are
    // left as they are. True when more than two sides differ.
    bool IsNodeCorner(int row, int col, TopoNode* node) const;
    // True when the first min(3, bands) truncated band values of the pixel
    // equal bands[0 ..]; a pixel outside the image reads -1 in every band.
    // False for no values.
    bool IsSamePixel(const int* bands, int row, int col) const;
    std::string GetName() const { return m_strPolyName; }

    // ---- polygons ---------------------------------------------------------------

    // One record per region with its arcs, every ring chained; the first
    // ring is the outer ring (positive area) with the most vertices. 1.
    int BuildPolygons();
    // Chains the first ring of the record's list (from its first arc) to
    // the front; its arc count, -1 for an empty list.
    int OrderRings(RegionPolygon* polygon) const;
    // The same chaining; 1, -1 for an empty list.
    int ChainFirstRing(RegionPolygon* polygon) const;
    // Sum of (points - 1) over the listed arcs; -1 for an empty list.
    int CountRingVertices(const std::list<int>* arcIds) const;
    // All vertices of the record, ring after ring, in arc-list order (+k:
    // points 0 .. n - 2 of arc k; -k: points n - 1 down to 1). Frees *verts
    // (new[]) when set; *nTotal = the record's vertex count; 0 for none
    // (*verts null). Else a new array of *nTotal points (the caller frees
    // it; -1 when it cannot be had or poly is no record) and the result is
    // the vertex count of the first ring: the arcs from the list's start
    // while each begins where the one before ended.
    int GetPolygonVertices(int poly, int* nTotal, CPoint2D** verts) const;
    // A second entry to GetPolygonVertices, with the same results.
    int GetPolygonVerticesAlt(int poly, int* nTotal, CPoint2D** verts) const;
    // The same array as GetPolygonVertices without looking for the first
    // ring: 1; 0 for a record without vertices (*verts null); -1 when the
    // array cannot be had or poly is no record.
    int GetAllPolygonVertices(int poly, int* nTotal, CPoint2D** verts) const;
    // Per polygon whose first ring has a vertex: class, the ring's x, y and
    // its first vertex again unless it closes already; 1.
    int GetPolygonRings(std::vector<std::vector<double>>* out) const;
    // Appends a pointer to the point list of every arc of one polygon; 1
    // (-1 for no such polygon).
    int GetPolygonArcPointVectors(std::vector<std::vector<double>*>* out, int poly);

    // ---- shape measures and rectangles --------------------------------------------

    // Area, perimeter, centroid, extent and axis of every polygon from its
    // first ring; 1.
    int ComputeShapeMeasures();
    // The same for a list, each entry from its own vertices; entries
    // without get area 0, perimeter 0, centroid (-1, -1) only; 1.
    int ComputeShapeMeasuresFor(std::vector<RegionPolygon>* list) const;
    // Only the axes, fitted to all vertices of all rings; 1.
    int ComputePrincipalAxes();
    // The set's extent: the union of the extents of the polygons with
    // vertices; 0 (no change) without polygons, else 1.
    int ComputeExtent();
    // Extents of all the polygon's vertices across and along its axis, and
    // the sides (a, b, max1), (a, b, min1), (-b, a, max2), (-b, a, min2). 1
    // (outputs untouched without vertices or record).
    int GetOrientedRect(int poly, double* across, double* along, RectSide sides[4]) const;
    // The same for given points: sides (a, b, max1), (a, b, min1),
    // (-b, a, min2), (-b, a, max2); (cx, cy) does not change the result.
    // -1 for no points, else 1.
    static int ProjectExtent(int n, const CPoint2D* points, const double axis[3], double cx, double cy,
                             double* across, double* along, RectSide sides[4]);
    // The oriented rectangle fitted to the points (one pass: each point to
    // its nearest side, each side moved by its mean residual; a side no
    // point is nearest stays), corners 0..3 and corner 0 again. Sets the
    // pass limit to 1. -1 for no points, else 1.
    int FitRectangle(int n, const CPoint2D* points, const double axis[3], double cx, double cy, RectSide sides[4],
                     CPoint2D corners[5]);
    // FitRectangle on the polygon's first ring with its axis and centroid.
    // 1 (outputs untouched without vertices); -1 for no such record.
    int FitPolygonRectangle(int poly, RectSide sides[4], CPoint2D corners[5]);
    // Replaces the polygon's outline by the rectangle: four two-point
    // segments (each with the line of the side its two corners lie on) and
    // a new eight-point array (corners 0, 1, 1, 2, 2, 3, 3, 0; the previous
    // pointer is dropped, not freed; the caller frees the new one). -1 when
    // the polygon has no vertices or the array cannot be had, else 1.
    int SetRectangleOutline(const RectSide sides[4], const CPoint2D corners[], RegionPolygon* polygon) const;
    // Arc's point count x cell size (0 for no such arc).
    double GetArcLength(int arc) const;
    // Signed area of all vertices as one ring x cell size^2, stored; 0 without.
    int ComputePolygonArea(int poly);
    // Vertex count x cell size, stored; 0 without.
    int ComputePolygonPerimeter(int poly);

    // ---- scan conversion ------------------------------------------------------------

    // Scan lines of the polygon's first ring on the unit pixel grid, appended
    // to out. -1 without vertices, else 1. The flag is not used.
    int ScanConvertPolygon(int poly, std::vector<ScanLine>* out, bool flag) const;
    // Scan lines of a closed ring: one per row from floor of its top to
    // ceil of its bottom on the grid with origin (x0, y0), row step dy and
    // column step dx, appended to out with the given index. Every edge
    // that is not horizontal gives the rows from its upper end row to its
    // lower end row (the latter excluded) a crossing at the column where it
    // meets the top of the row. -1 for no points, steps that are not
    // positive or a row count that cannot be had, else 1.
    static int ScanConvertRing(int n, const CPoint2D* points, int index, std::vector<ScanLine>* out, double x0,
                               double y0, double dy, double dx);
    // Both scan tables, unless both exist. Scan lines outside the set's
    // extent rows are left out. 1; -1 when the row table cannot be had.
    int BuildScanIndex(bool flag);

    // ---- files -------------------------------------------------------------------

    // The set as ".vec". An empty name writes the image's path up to the
    // first '.' of its file name plus ".vec" ("polygons.vec" without an
    // image). 1; -1 when the file cannot be written or the name would be
    // the image itself (with a message).
    int WriteVec(const std::string& name);
    // A polygon list as ".vec": every entry's segments are its arcs.
    int WriteVecPolygons(const std::string& name, std::vector<RegionPolygon>& list);
    // Reads a ".vec" file. On success the set's arcs, polygons and extent
    // are the file's, the scan tables and nodes are gone; 1. -1 when the
    // file cannot be read or is not a sound ".vec" file (the set is then
    // unchanged).
    int ReadVec(const std::string& name);
    // The same from text in memory.
    int ReadVecText(const char* text, std::size_t size);
    // ".poly" and ".nod" beside the image. 1; -1 as WriteVec.
    int WritePoly();
    int WriteNodes();

private:
    // Scratch state of the topology steps.
    std::vector<std::uint32_t> m_regionKeys;        // packed key by region id
    std::vector<std::uint64_t> m_nodeBits;          // corners that are nodes
    struct IslandCandidate {
        std::int64_t corner;   // corner key
        int outer;             // region id above and left of it
        int inner;             // region id below and right of it
    };
    std::vector<IslandCandidate> m_islandCandidates;
    mutable std::vector<std::int64_t> m_scratch;    // pixel values of the walk and lookups

    int Columns() const;
    int Rows() const;
    int Bands() const;
    std::int64_t CornerKey(std::int64_t row, std::int64_t col) const;
    // Pixel values of all bands into out; false outside the image.
    bool ReadPixelValues(int row, int col, std::int64_t* out) const;
    std::uint32_t PackKey(const std::int64_t* values) const;
    int RegisterValues(const std::int64_t* values, int row, int col);
    // Region id of a pixel already registered; -1 outside or unknown.
    int RegionIdAt(int row, int col) const;
    // Appends a node at corner (col, row) with the sides given and the keys
    // and regions of its four pixels.
    void AppendCornerNode(int row, int col, const int arcs[4]);
    void ResetTopology();
    int TraceSide(int node, int side, std::vector<std::uint64_t>& visited, std::int64_t maxSteps);
    // Vertices of all rings into out; returns the first ring's count.
    int CollectVertices(const RegionPolygon& polygon, std::vector<CPoint2D>& out) const;
    std::string DefaultName(const char* suffix, const char* noImageName) const;
    // A writer on the given name, or on the name derived from the image
    // with the suffix; null when that would be the image itself (with a
    // message) or the file cannot be created.
    std::unique_ptr<qv::CGeomTextWriter> OpenOutput(const std::string& name, const char* suffix) const;
};

// Appends (area, index) per record and sorts ascending by area (n >= 2).
// -1 for n < 1 or no array, else 1.
int SortPolygonsByArea(int n, const RegionPolygon* polys, std::vector<KeyIndex>* out);

// The intersection of two lines by Gauss-Jordan elimination: the solver's
// result (1) with the point in out; otherwise (parallel lines) out is the
// unset point and the result -1.
int IntersectLines(const RectSide* l1, const RectSide* l2, CPoint2D* out);

// Lines without crossings first; then by first crossing, smaller first.
bool ScanLineLess(const ScanLine& a, const ScanLine& b);

// Diagnostic text dumps (integers in decimal, doubles with 15 significant
// digits keeping their decimal point). The file is replaced; 1, or -1 when
// it cannot be written.
int WriteScanLines(const std::string& path, const std::vector<ScanLine>& lines);
int WriteRowScanTable(const std::string& path, const std::vector<ScanLine>* table, int count);
int WriteScanPolygonText(const std::string& path, const ScanPolygon& polygon);
// The same for a polygon by pointer; nothing (0) for none.
inline int WriteScanPolygonText(const std::string& path, const ScanPolygon* polygon)
{
    return polygon ? WriteScanPolygonText(path, *polygon) : 0;
}
// "i, x, y" per point, i from 0.
int WritePointsText(const std::string& path, const std::vector<CPoint2D>& points);
// "Arc<number>.txt": "i, x, y" per point of the arc; nothing for no arc (0).
int WriteArcText(int number, const TopoArc* arc);
// "x y" per point.
int WritePointArrayText(const std::string& path, int n, const CPoint2D* points);

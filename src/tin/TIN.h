// A triangulated irregular network read from a TIN file (".tin"): its
// triangles, its vertices merged from the file's corner records, a unit
// normal per triangle, a bucket grid of triangles and one of vertices, and
// per-vertex neighbour lists built on demand; it locates points and
// interpolates heights, writes DEMs, filters, smooths and segments itself.
//
// TIN file, little-endian: int32 N, then for every triangle its three
// 36-byte corner records (TinPoint: id, x, y, z, w), counter-clockwise when
// the file comes from the triangulator; 4 + 108 N bytes.
#pragma once

#include "platform/LargeBuffer.h"
#include "platform/Painter.h"
#include "tin/GridIndex.h"
#include "tin/PackedGridIndex.h"
#include "tin/TINPoints.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class CRbfSurface;

struct CTinTriangle {
    std::int32_t m_nIndex;     // own number; negative marks a deleted triangle
    std::int32_t m_nVertex[3]; // vertex indices in the file's corner order
    double m_dNormal[3];       // unit normal
};

struct CTinVertex {
    std::int32_t id; // >= 0 a kept vertex, < 0 a removed one
    double x;
    double y;
    double z;
    double w;
    CIndexList m_triangles; // triangles using the vertex, in storing order
};

// The triangle and vertex arrays of a TIN (large ones on huge pages).
using CTinTriangleArray = std::vector<CTinTriangle, qv::CLargeAllocator<CTinTriangle>>;
using CTinVertexArray = std::vector<CTinVertex, qv::CLargeAllocator<CTinVertex>>;

// A connected set of vertices at or above a cut height.
struct CTinRegion {
    std::int32_t m_nLabel = -1;
    double m_dHeight = 0.0;     // the cut height at which it was grown
    double m_dArea = 0.0;       // area of the triangles whose corners all carry its label
    std::vector<std::int32_t> m_members;  // in the order in which they were reached
    std::vector<std::int32_t> m_boundary; // members with a neighbour below the height
};

// A steep vertex of surface reduction.
struct SlopeRecord {
    double z;
    double slope;
    std::int32_t vertex;
};

// a.z < b.z.
bool CompareSlopeRecordZ(const SlopeRecord& a, const SlopeRecord& b);

class CTin {
public:
    CTin();
    virtual ~CTin();
    CTin(const CTin&) = delete;
    CTin& operator=(const CTin&) = delete;

    // ---- reading
    // Reads N and the 3N raw corner records. 0; -1 "ReadTIN: Memory
    // allocation error!"; -2 "ReadTIN: Read TIN error!" for a negative count,
    // a file shorter than 4 + 108 N bytes or a corner whose x or y is not a
    // number.
    int ReadTIN(std::FILE* fp);
    // Builds triangles, vertices, grids and normals from the file positioned
    // at offset 4 (after a successful ReadTIN). 0, or -1.
    int StoreTriangle(std::FILE* fp);
    int ReadTinFile(const std::string& path);
    int IndexTinFile(const std::string& path);

    // ---- writing
    int WriteTin(std::FILE* fp);
    int WriteTinStream(std::FILE* fp);
    int WriteTinFile(const std::string& path);
    int WritePoints(std::FILE* fp);
    int WriteKeptPoints(std::FILE* fp);
    int WriteRemovedPoints(std::FILE* fp);
    // mode 0 all vertices, 1 kept (id >= 0), 2 removed (id < 0).
    int WritePointsFile(const std::string& path, int mode);
    // Every triangle as a clockwise polygon (corners 0, 1, 2, 0 in x and y,
    // reversed when they run counter-clockwise) of a polygon shapefile named
    // by path, with a table (the path up to the last '.' of its file name plus
    // ".dbf") of one integer field "DD" holding the shape number. Needs the
    // raw records of ReadTIN (a TIN that was stored has none). An existing
    // shapefile is replaced only by a whole new set. 0; -1 "Unable to
    // create:<path>."; -2 "DBFCreate(<table>) failed."; -3 the field cannot
    // be added; -4 "Write file <path> error!" when a write fails; -5 no raw
    // records.
    int ExportShapefile(const std::string& path);

    // ---- access and derived data
    int GetTriangleCount() const { return m_nTriangles; }
    int GetPointCount() const { return m_nPoints; }
    // {minX, maxX, minY, maxY, minZ, maxZ}.
    const double* GetExtent() const { return &m_dMinX; }
    // The address of x, y, z (three doubles) of a corner's vertex; null when
    // the triangle or corner does not exist.
    double* GetTriangleVertex(int triangle, int k);
    CTinTriangle* GetTriangle(int i);
    const CTinTriangle* GetTriangle(int i) const;
    const CTinVertex* GetVertex(int i) const;
    CTinVertex* GetVertex(int i);
    int CalcTriangleBox(int triangle, double* box) const;
    int CalcPointZRange();
    void CopyTinExtentToPoints();
    int SetPointSpacing(double d);
    // Arrays are allocated with new[] for the caller (delete[]). 1; -1 for
    // a bin that is not positive; -2 when the arrays cannot be had (more
    // than 2^26 bins included).
    int ZHistogram(double bin, int* nBins, double** values, int** counts);
    int BuildVertexNeighbours();
    static int AddUniqueIndex(CIndexList& list, int index);
    // Draws every triangle as the closed path 0, 1, 2, 0 with the pen.
    int DrawTin(qv::IPainter* dc, double scale, const qv::PaintPen& pen = qv::PaintPen{}) const;

    // ---- point location, interpolation and DEM output
    // The triangle under pt {x, y}: 0..2 the position equals that corner, 3
    // inside or on an edge (tri holds the triangle for 0..3); -1 outside the
    // TIN extent; -2 no triangle of the position's grid cell holds it.
    int FindTriangle(const double pt[2], int* tri) const;
    // 0..2 pt equals that corner, 3 inside or on an edge, -1 outside.
    int TestPointInTriangle(const double pt[2], int tri) const;
    // The height of the triangle's plane at pt {x, y, z}; pt's z when the
    // plane is vertical.
    double InterpolateZ(const double pt[3], int tri) const;
    // The same for the plane through a vertex with the given normal.
    double InterpolateZByVertex(const double pt[3], int vertex, const double normal[3]) const;
    // (b - a) x (c - a).
    static double Cross(const double a[2], const double b[2], const double c[2]);
    static bool IsCrossPositive(const double a[2], const double b[2], const double c[2]);
    static bool IsCrossNegative(const double a[2], const double b[2], const double c[2]);
    static bool IsCrossZero(const double a[2], const double b[2], const double c[2]);
    // Samples the TIN at the cell centres of ext {xmin, ymin, xmax, ymax}
    // into a one-band 32-bit float raster (row 0 at ymax) and writes it: a
    // LAN file when the path's extension is "lan", else a GeoTIFF. A
    // GeoTIFF's geotransform holds xmin, ymax and the cell exactly; a LAN
    // header holds them as floats, and its cells are sampled where those
    // floats put them. Cells outside the TIN take noData. 0; -1 (with a message) for a cell size
    // that is not positive and finite, a box without cells, or a raster too
    // large to be had; the raster writer's negative code when the write
    // fails (it shows its own message).
    int CreateDem(const std::string& path, double cell, const double ext[4], double noData);
    // The grid CreateDem lays over ext {xmin, ymin, xmax, ymax} at cell: as
    // many columns and rows as cells are needed to cover it (a part cell
    // counts whole), and whether it can be had: a cell size that is not
    // positive and finite, a box with no width or height (or a bound that is
    // not finite), more than 2,147,483,647 columns or rows, or more 32-bit
    // cells than the memory holds.
    enum class EDemGridFit { Fits, BadCell, NoCell, TooManyCells, TooLarge };
    struct CDemGrid {
        double dCols = 0.0;
        double dRows = 0.0;
        EDemGridFit eFit = EDemGridFit::Fits;
    };
    static CDemGrid DemGridOf(double cell, const double ext[4]);
    // Whether a cell of the DEM CreateDem writes to path over ext at cell
    // has its centre on a triangle, where CreateDem samples it (false for a
    // grid that cannot be had, or a TIN without its triangle index).
    bool DemMeetsTin(const std::string& path, double cell, const double ext[4]) const;
    // Whether a triangle has a point in the closed box ext {xmin, ymin,
    // xmax, ymax} (a box touching the TIN's border or a vertex meets it);
    // false for a TIN without its triangle index.
    bool MeetsBox(const double ext[4]) const;

    // ---- filters and smoothing
    // Spike pass then pit pass over steep triangles; the number of vertices
    // changed.
    int SlopeFilter(double maxSlopeDeg, double minStep);
    // The mean height of the other corners of the vertex's triangles when
    // their mean normal z is <= cosLimit, else -4096.0.
    double SpikeReplacementZ(int vertex, double cosLimit) const;
    // Corner 0..2 of the largest / smallest height (the lower index on ties).
    int HighestCorner(int tri) const;
    int LowestCorner(int tri) const;
    // One smoothing step of all heights from their old values; the normals
    // follow. 1, -1 without memory (the TIN unchanged).
    int SmoothTin();
    // Per vertex the largest |dz| / dxy over its neighbours (0 without one
    // at a horizontal distance); builds the neighbour lists when missing. 1,
    // -1 without memory.
    int CalcPointSlopes();
    // HistogramDoubles over the slopes; its result (-1 without slopes).
    int SlopeHistogram(double bin, int* nBins, double** centres, int** counts);
    // The slope threshold of surface reduction: walking the slope histogram
    // of the given bin width down from the top until fraction of the
    // vertices are counted, the lower edge of the bin reached. A histogram
    // of more bins than vertices is not made: the same edge is found by
    // selection. 1; -1 for fewer than 20 vertices, no slopes or no usable
    // range.
    int SlopeThreshold(double bin, double fraction, double* threshold);

    // ---- regions, segmentation and surface reduction
    // Regions grow over the neighbour lists (built when missing) through
    // the vertices at or above their cut; labels are -1 outside any region.
    // Labelling and splitting fail (-1) when the labels would pass INT_MAX.
    int ResetLabels(int label);
    int LabelRegionVertices(const CTinRegion& region, int label);
    int GrowRegion(int seed, double cut, int label, CTinRegion* region);
    int LabelRegionsAbove(double cut, int* label);
    int SplitRegionAbove(int region, double cut, int* label);
    static double TriangleArea(const double a[2], const double b[2], const double c[2]);
    int CalcTrianglesArea();
    double RegionArea(CTinRegion* region);
    int CalcRegionAreas();
    // Marks small raised objects: 1, -1 when no slope threshold is found.
    int SurfaceReduction(double minArea);
    // The earlier variant: seeds in vertex order, every vertex with slope >=
    // threshold, no sorting. 1, -1 when no threshold is found.
    int SurfaceReductionOld(double minArea);
    // Marks vertices far from a thin-plate surface fitted per tile of about
    // 2000 vertices (a tile whose fit fails is skipped). 1; -1 without
    // memory, or (with a message) when the extent has no area to tile.
    int SurfaceSmooth(double lambda, double c, double threshold);
    // Vertex lists of square tiles of about perTile vertices (larger along a
    // sliver extent, so that the tiles never outnumber the vertices by far);
    // the number of tiles, 0 without memory or vertices.
    int BuildTiles(int perTile, std::vector<std::vector<std::int32_t>>* tiles, int* rows, int* cols);
    int FitTileRbf(CRbfSurface* surface, const std::vector<std::int32_t>& tile, double lambda, double c);
    int TileResiduals(CRbfSurface* surface, const std::vector<std::int32_t>& tile, std::vector<double>* fitted,
                      std::vector<double>* resid);
    int MarkResidualOutliers(const std::vector<std::int32_t>& tile, const std::vector<double>& resid, double threshold,
                             CTinRegion* region);
    // Slices at rising heights from z0 + step and splits large regions. 1;
    // -1 (with a message) for a step that is not positive and finite, or for
    // more regions than an int32 label can number.
    int SegmentByPlaneCut(double z0, double zMax, double step, double minArea);
    int RemoveFlatRegions(double minSlope);
    bool IsRegionFlat(const CTinRegion& region, double minSlope) const;
    int FindSteepLowPoints(double minSlope, std::vector<int>* out);
    bool IsLocalMinimum(int vertex) const;
    int FindRegionBoundary(CTinRegion* region);
    int MarkRegionPointsRemoved();
    int MarkPointsRemoved(const std::vector<int>* vertices);
    int DrawSelection(qv::IPainter* dc, double scale, const qv::PaintPen& pen = qv::PaintPen{});

    // ---- steps of storing
    int CalcTinExtent();
    // While storing: notes the triangle-grid cells that triangle t's
    // bounding box touches (t being the last triangle stored), in which it
    // is entered when the grid is filled; 1, -1 when memory runs out.
    int StoreOneTriangle(int t);
    // While storing: the vertex of the record (same id, x and y), made when
    // new, with t appended to its triangle list; -1 when memory runs out or
    // no storing is under way.
    int FindOrAddVertex(int t, const TinPoint& record);
    // The first vertex in the vertex-grid cell of the record with the same
    // id, x and y; -1 when there is none (or the TIN is not stored).
    int FindVertexInCell(const TinPoint& record) const;
    int AppendVertex(const TinPoint& record);
    static void ComputeNormal(const CTinVertex& a, const CTinVertex& b, const CTinVertex& c, double* n);
    static void NormalizeNormal(double* n);
    int CalcTriangleNormals();
    int NormalizeTriangleNormals();
    int CalcVertexTriangleNormals(int v);
    int NormalizeVertexTriangleNormals(int v);

    std::int32_t m_nTriangles;
    double m_dMinX;
    double m_dMaxX;
    double m_dMinY;
    double m_dMaxY;
    double m_dMinZ;
    double m_dMaxZ;
    CTinTriangleArray m_pTriangles;
    std::int32_t m_nPoints;
    double m_dPtXMin;
    double m_dPtYMax;
    double m_dPtXMax;
    double m_dPtYMin;
    double m_dPtZMin;
    double m_dPtZMax;
    double m_dDX;
    double m_dDY;
    std::int32_t m_nCapacity;
    CTinVertexArray m_pVertices;
    CPackedGridIndex m_triGrid;
    CPackedGridIndex m_vertexGrid;
    qv::LargeArray<TinPoint> m_pRecords; // 3N raw corners, between reading and storing
    std::vector<CIndexList> m_pNeighbours;
    std::vector<double> m_pTriangleAreas;
    std::vector<double> m_pSlopes;
    std::vector<std::int32_t> m_pLabels;
    std::vector<std::int32_t> m_selected;
    std::vector<CTinRegion> m_regions;

private:
    class CVertexLookup;
    // The extent and id range of the raw records.
    struct CRecordBox {
        double x0 = 0.0, x1 = 0.0, y0 = 0.0, y1 = 0.0, z0 = 0.0, z1 = 0.0;
        std::int32_t id0 = 0, id1 = -1;
        bool valid = false;
    };
    // Widens the box by n records; false when an x or y is not finite.
    static bool AddRecordsToBox(CRecordBox& box, const TinPoint* r, std::size_t n);
    int GridRow(double y) const;
    void PrefetchFar(const unsigned char* triangle) const;
    void PrefetchNear(const unsigned char* triangle) const;
    int GridCol(double x) const;
    void TriangleCells(int t, int* r0, int* r1, int* c0, int* c1) const;
    bool IndexTriangles();
    bool IndexVertices();
    int StoreFailed(int code);
    // Neighbour lists and labels (all -1 when new) ready for the region
    // operations; false without memory or vertices.
    bool HasRegionData();
    // Grows a region from the seed at the cut; drops it as ground when its
    // area reaches minArea, else keeps it under *label and counts on.
    int ReduceFromSeed(std::int32_t seed, double cut, double minArea, int* label);
    // For every record, the area of the set its vertex would grow at its own
    // height.
    bool SeedRegionAreas(const std::vector<SlopeRecord>& records, std::vector<double>* seedArea);
    int WriteSelectedPoints(std::FILE* fp, bool kept);

    std::unique_ptr<CVertexLookup> m_pLookup; // only while storing
    std::unique_ptr<CPackedGridIndex::CFiller> m_pTriFiller; // only while storing
    std::int32_t m_nMinId = 0;                // id range of the raw records
    std::int32_t m_nMaxId = -1;
    CRecordBox m_recordBox;                   // gathered while reading
    std::vector<std::uint32_t> m_triangleStamps; // visit marks of RegionArea
    std::uint32_t m_nStamp = 0;
};

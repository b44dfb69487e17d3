// A triangulated irregular network read from a TIN file (".tin"): its
// triangles, its vertices merged from the file's corner records, a unit
// normal per triangle, a bucket grid of triangles and one of vertices, and
// per-vertex neighbour lists built on demand.
//
// TIN file, little-endian: int32 N, then for every triangle its three
// 36-byte corner records (TinPoint: id, x, y, z, w), counter-clockwise when
// the file comes from the triangulator; 4 + 108 N bytes.
#pragma once

#include "platform/Painter.h"
#include "tin/GridIndex.h"
#include "tin/TINPoints.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

    // ---- steps of storing
    int CalcTinExtent();
    int StoreOneTriangle(int t);
    int FindOrAddVertex(int t, const TinPoint& record);
    // The first vertex in the vertex-grid cell of the record with the same
    // id, x and y; -1 when there is none.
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
    std::vector<CTinTriangle> m_pTriangles;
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
    std::vector<CTinVertex> m_pVertices;
    CGridIndex m_triGrid;
    CGridIndex m_vertexGrid;
    std::unique_ptr<TinPoint[]> m_pRecords; // 3N raw corners, between reading and storing
    std::vector<CIndexList> m_pNeighbours;
    std::vector<double> m_pTriangleAreas;
    std::vector<double> m_pSlopes;
    std::vector<std::int32_t> m_pLabels;
    std::vector<std::int32_t> m_selected;

private:
    class CVertexLookup;
    int GridRow(double y) const;
    void PrefetchFar(const unsigned char* triangle) const;
    void PrefetchNear(const unsigned char* triangle) const;
    int GridCol(double x) const;
    int StoreFailed(int code);
    int WriteSelectedPoints(std::FILE* fp, bool kept);

    std::unique_ptr<CVertexLookup> m_pLookup; // only while storing
    std::int32_t m_nMinId = 0;                // id range of the raw records
    std::int32_t m_nMaxId = -1;
};

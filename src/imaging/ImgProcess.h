// CImgProcess, the image-operation object: one-dimensional kernels and
// separable filtering, Gaussian smoothing and gradients; the Laplacian of
// Gaussian and its zero crossings; Harris corners; ring and block
// descriptors and the feature-point file. Callers make one as a local
// object for one operation.
//
// Images are CErdasImage rasters. The filters read any pixel type and write
// 32-bit (LAN_F32) or 64-bit (LAN_F64) floats. Edges are replicated: a
// kernel reaching past the first or last sample of a line sees that sample.
//
// Output images: an operation taking CErdasImage** makes the image with new
// when the pointer is null; it has the source's size, band count and exact
// map geometry (CErdasImage::CreateFromImage: the source's header with
// another pixel type) and starts zeroed.
// The caller owns it. When an operation fails after making the image itself,
// it deletes it again and leaves the pointer null.
#pragma once

#include "erdasimg/ErdasImage.h"
#include "geometry/GeomPolygon.h"
#include "geometry/LineSegRecord.h"
#include "imaging/FeaturePoint.h"
#include "numerics/Points.h"

#include <cstdio>
#include <string>
#include <vector>

// Result codes beyond the success value 1.
enum ImgProcessResult : int {
    IMGP_OK = 1,
    IMGP_ERR_ARGUMENT = -1,   // a bad argument: sigma, direction, pixel type, geometry, window
    IMGP_ERR_MEMORY = -2,     // an image or a buffer cannot be had
    IMGP_ERR_TEMPFILE = -3,   // a temporary raster cannot be written or read back
};

// A one-dimensional kernel: n taps, tap j applied to the sample at offset
// j - n/2 from the output position, used as written (no reversal).
struct FilterKernel {
    int n = 0;
    double* w = nullptr;   // n taps, new[]

    FilterKernel() = default;
    ~FilterKernel() { Release(); }
    FilterKernel(const FilterKernel&) = delete;
    FilterKernel& operator=(const FilterKernel&) = delete;

    // Frees the taps; n becomes 0.
    void Release()
    {
        delete[] w;
        w = nullptr;
        n = 0;
    }
};

// Parameters of the Harris detector.
struct HarrisParams {
    double k = 0.04;           // weight of the squared trace in the response
    double sigma = 2.0;        // sigma of the Gaussian that smooths the gradient products
    double threshold = 1200.0; // a corner's response must exceed it
    double extra = 10.0;       // carried for the stereo matcher's callers; the detector does not read it
};

namespace qv {
struct CValueRule;
}
// What the corner strength threshold's prompt takes ("Input corner strength
// thresh", in every command that searches Harris corners): the threshold is
// used as a whole number, so a value whose whole part lies beyond
// -2147483647 to 2147483647 is refused there (never clamped to a number
// nobody typed).
qv::CValueRule CornerThresholdRule();

class CImgProcess {
public:
    CImgProcess();
    virtual ~CImgProcess();

    CImgProcess(const CImgProcess&) = delete;
    CImgProcess& operator=(const CImgProcess&) = delete;

    // Pixel type of the gradient magnitude and of every Harris image:
    // LAN_F32 (the default) or LAN_F64. 1.
    int SetOutPack(int nPack);

    // ---- kernels (a kernel's earlier taps are released first) -------------------

    // Gaussian of sigma: n = 2 ceil(3 sigma) + 1 taps summing to 1.
    // 1; -1 for a sigma that is not above 0 or too large for a kernel; -2
    // when the taps cannot be had.
    static int GaussianKernel(double sigma, FilterKernel* pKernel);
    // Second derivative of that Gaussian, taps summing to 0; codes as above.
    static int LoGKernel(double sigma, FilterKernel* pKernel);
    // {-0.5, 0, 0.5}: out[i] = (in[i+1] - in[i-1]) / 2. 1 (-2 without memory).
    static int CentralDiffKernel(FilterKernel* pKernel);
    // Type 0 the Gaussian, 1 the second derivative; any other type builds
    // nothing (and returns 1). Codes as the builders.
    static int MakeKernel(int nType, double sigma, FilterKernel* pKernel);

    // ---- separable passes ---------------------------------------------------------------

    // Every row of every band of src convolved into the same row and band of
    // dst. dst must have src's columns, rows and band count and a float
    // type. 1; -1 (dst untouched) otherwise; -2 without buffer memory.
    static int ConvolveRows(const CErdasImage* pSrc, const FilterKernel* pKernel, CErdasImage* pDst);
    // The same along every column.
    static int ConvolveColumns(const CErdasImage* pSrc, const FilterKernel* pKernel, CErdasImage* pDst);
    // Every column of a float image convolved in place; -1 for another type.
    static int ConvolveColumnsInPlace(CErdasImage* pImg, const FilterKernel* pKernel);
    // *ppDst made from src's header with pixel type nOutPack (LAN_F32 or
    // LAN_F64), then convolved along rows (dir 1) or columns (dir 2). -1
    // for another direction or output type, the code of a failed image
    // creation, else the pass's result.
    static int Convolve1D(const CErdasImage* pSrc, const FilterKernel* pKernel, int nDir, int nOutPack, CErdasImage** ppDst);
    // Rows, then columns, with the same kernel, into *ppDst as Convolve1D makes it.
    static int ConvolveSeparable(const CErdasImage* pSrc, const FilterKernel* pKernel, int nOutPack, CErdasImage** ppDst);
    // Convolve1D into a local image written to strPath (CErdasImage::WriteImage);
    // the write's result, or the first failure's code.
    static int ConvolveToFile(const CErdasImage* pSrc, const FilterKernel* pKernel, int nDir, int nOutPack,
                              const std::string& strPath);

    // ---- smoothing and gradients ----------------------------------------------------------

    // Gaussian smoothing of every band into *ppDst: LAN_F64 for a LAN_F64
    // source, LAN_F32 for any other. 1; -1 for a bad sigma or when *ppDst is
    // the source; the creation code of *ppDst; -2 without buffer memory.
    int GaussianSmooth(const CErdasImage* pSrc, double sigma, CErdasImage** ppDst);
    // Central-difference gradients along rows and columns, written to
    // "GradientX.lan" and "GradientY.lan" in the working folder, and their
    // magnitude into *ppMagnitude (pixel type m_nOutPack; nOutPack must equal
    // it). GradientMagnitude's result, or the first failure's code.
    int ComputeGradient(const CErdasImage* pSrc, int nOutPack, CErdasImage** ppMagnitude);
    // sqrt(gx^2 + gy^2) per pixel of every band into *ppMag (pixel type
    // m_nOutPack, made from gx's header). -1, with nothing made, when gx and
    // gy differ in geometry or their pixel type is not m_nOutPack.
    int GradientMagnitude(const CErdasImage* pGx, const CErdasImage* pGy, CErdasImage** ppMag);

    // ---- Laplacian of Gaussian and zero crossings -------------------------------------------

    // dst (made by the caller: src's size and band count, a float type)
    // receives the Laplacian of Gaussian of every band: the Gaussian along
    // rows with the second derivative along columns, plus the second
    // derivative along rows with the Gaussian along columns. The first sum
    // goes through a temporary LAN raster beside the source (a unique name
    // built from the source's name and "_temp"), removed before returning.
    // 1; -1 for a bad sigma or dst; -2 without memory; -3 when the temporary
    // raster cannot be written or read back (dst then holds no result).
    int LaplacianOfGaussianViaTempFile(const CErdasImage* pSrc, double sigma, CErdasImage* pDst);
    // The same sum built in memory, both passes at once: no temporary raster
    // and no second image. Codes as above without -3.
    int LaplacianOfGaussian(const CErdasImage* pSrc, double sigma, CErdasImage* pDst);
    // Band 0 of the Laplacian image (LAN_F32 or LAN_F64) scanned for zero
    // crossings; band 0 of dst (LAN_U8, the same columns and rows) set to
    // 255 at a crossing and 0 elsewhere. 1; -1 (dst untouched) for other
    // types or sizes.
    static int ZeroCrossings(const CErdasImage* pLog, CErdasImage* pDst, double threshold);
    // The detector on one band of cols x rows samples. 1.
    static int ZeroCrossingsF32(int nCols, int nRows, const float* pBand, unsigned char* pOut, double threshold);
    static int ZeroCrossingsF64(int nCols, int nRows, const double* pBand, unsigned char* pOut, double threshold);
    // One line "%d, %d, %d\n" (running number from 0, column, row) per pixel
    // above 0, bands one after another, rows top first. 1; -1 when the file
    // cannot be written (no message; an existing file is left as it was).
    static int WriteNonZeroPixels(const std::string& strPath, const CErdasImage* pImage);

    // ---- Harris corners -------------------------------------------------------------------------

    // True when an image of cols x rows takes the road through temporary
    // files: its 32-bit float plane (cols x rows x 4 bytes, in 64 bits)
    // reaches 500 MiB.
    static bool UsesFileRoad(int nCols, int nRows);
    // The Harris response of band 0, written to "cornerResponse.lan" in the
    // working folder; every pixel above the threshold that is a strict 3 x 3
    // local maximum appended as (column, row). 1, or the response road's
    // failure code (nothing appended then).
    int HarrisCorners(const CErdasImage* pImg, std::vector<CPoint2D>* pCorners, const HarrisParams* pParams);
    // The same, appending FeaturePoint records (ExtractCornerFeatures).
    int HarrisFeatures(const CErdasImage* pImg, std::vector<FeaturePoint>* pFeatures, const HarrisParams* pParams);
    // The response image in memory: *ppR made from the source's header with
    // pixel type m_nOutPack, band 0 the response, other bands 0. 1, or the
    // first failure's code (*ppR then null when this call made it).
    int HarrisResponse(const CErdasImage* pImg, CErdasImage** ppR, const HarrisParams* pParams);
    // The same result through temporary LAN rasters beside the source, at
    // most two full-size intermediate images in memory at once; every
    // temporary raster is removed before returning. -3 when one cannot be
    // written or read back.
    int HarrisResponseTiled(const CErdasImage* pImg, CErdasImage** ppR, const HarrisParams* pParams);
    // Band 0 of R = Sxx Syy - Sxy^2 - k (Sxx + Syy)^2 from band 0 of the
    // three (evaluated in double precision, stored in R's type). 1; -1 for a
    // null R or inputs of another size or type than R.
    static int CornerResponse(const CErdasImage* pSxx, const CErdasImage* pSyy, const CErdasImage* pSxy, CErdasImage* pR,
                              const HarrisParams* pParams);
    // The same reading band 0 of three LAN files row by row; -1 when a file
    // cannot be read or its columns, rows, pixel type or map geometry differ
    // from R's.
    static int CornerResponseFromFiles(const std::string& strSxx, const std::string& strSyy, const std::string& strSxy,
                                       CErdasImage* pR, const HarrisParams* pParams);
    // Every pixel of every band of a float image squared in place. 1; -1 for
    // another type.
    static int SquareImage(CErdasImage* pImg);
    // Band 0 of *ppOut = a x b, *ppOut made from a's header with pixel type
    // m_nOutPack. -1 when a and b differ in geometry or are not of that type.
    int MultiplyImages(const CErdasImage* pA, const CErdasImage* pB, CErdasImage** ppOut);
    // Band 0 of *ppOut = the product of band 0 of two LAN files of its
    // geometry (band counts may differ). -1 without an output image or when
    // the first file's header is unreadable or differs, -2 the same for the
    // second; -3 and -4 when the first or second file's pixels cannot be read.
    static int MultiplyImageFiles(const std::string& strA, const std::string& strB, CErdasImage** ppOut);
    // Appends every corner of band 0 of R (above the threshold, strictly, and
    // strictly above each neighbour inside the image), rows top first. 1; -1
    // for an R that is not a float image.
    static int ExtractCornerPoints(const CErdasImage* pR, const HarrisParams* pParams, std::vector<CPoint2D>* pCorners);
    // The same as FeaturePoint records: running id from 0, x column, y row,
    // scale and response 0, the response as the only descriptor value.
    static int ExtractCornerFeatures(const CErdasImage* pR, const HarrisParams* pParams,
                                     std::vector<FeaturePoint>* pFeatures);

    // ---- descriptors (band 0 of a byte image) ----------------------------------------------------

    // Appends the ring descriptor of the w x w window centred on
    // ((int)x, (int)y) to fp (w x w - 1 differences of neighbouring pixels,
    // ring by ring outwards) and sets its position to (x, y), scale 1.0,
    // response 0. With bNormalise the appended values are divided by the
    // window's mean, unless that mean is 0. 1; -1 (fp untouched) for an even
    // or non-positive w, a window leaving the raster or a raster that is not
    // of bytes.
    static int RingDescriptor(const CErdasImage* pImg, double x, double y, int w, FeaturePoint* pFp, bool bNormalise);
    // One new feature with a ring descriptor per point with
    // w <= (int)x < cols - w and w <= (int)y < rows - w, in input order, ids
    // 0, 1, 2 ...; other points are skipped. 0 when the image has fewer than
    // w columns or rows; -1 for an even or non-positive w or a raster that is
    // not of bytes; 1.
    static int ComputeRingDescriptors(const CErdasImage* pImg, const std::vector<CPoint2D>* pPoints, int w,
                                      std::vector<FeaturePoint>* pOut, bool bNormalise);
    // The rounded mean (int)(mean + 0.5) of the block of rows row0 .. row0 +
    // rows - 1 and columns col0 .. col0 + cols - 1 of a window given by its rows.
    static int BlockMean(const unsigned char* const* ppWindow, int nRow0, int nCol0, int nRows, int nCols);
    // Appends the 41 block-descriptor values of the 17 x 17 window centred
    // on the point (centre, its eight neighbours, then 32 rounded block means
    // on four rings); w plays no part. As RingDescriptor otherwise.
    static int BlockDescriptor(const CErdasImage* pImg, double x, double y, int w, FeaturePoint* pFp, bool bNormalise);
    // As ComputeRingDescriptors with block descriptors, w being the border
    // margin only; -1 for a margin below 8 (the window would leave the raster).
    static int ComputeBlockDescriptors(const CErdasImage* pImg, const std::vector<CPoint2D>* pPoints, int w,
                                       std::vector<FeaturePoint>* pOut, bool bNormalise);

    // ---- the feature-point file -------------------------------------------------------------------

    // Writes the list: "%d %d\n" (count, descriptor length), then every
    // feature (FeaturePoint::WriteText). 1; 0 for an empty list (the file is
    // made empty); -1 after "Open file <path> error!" when the file cannot
    // be made, or after "Write file <path> error!" when it cannot be written
    // whole or the descriptors are empty or differ in length. An existing
    // file is replaced only by a whole new one.
    static int WriteFeatures(const std::string& strPath, const std::vector<FeaturePoint>* pList);
    // The header and every feature; 0 for an empty list (nothing written),
    // -1 for descriptors that are empty or differ in length (nothing
    // written) or a failed write, else 1.
    static int WriteFeatureStream(std::FILE* pFile, const std::vector<FeaturePoint>* pList);
    // Appends the file's features with ids 0, 1, 2 ... in file order. 1; -1
    // after "Open file <path> error!" when the file cannot be opened; -1
    // without a message when the header's count or length is below 1, the
    // file cannot hold what its header announces, or a number is missing or
    // malformed: nothing is appended then.
    static int ReadFeatures(const std::string& strPath, std::vector<FeaturePoint>* pList);
    // The same from an open stream.
    static int ReadFeatureStream(std::FILE* pFile, std::vector<FeaturePoint>* pList);
    // Index of the entry with the smallest DescriptorDistance from the query
    // (the first of equal ones); -1 for a null query, an empty list or a
    // list whose descriptors are all longer than the query's.
    static int FindNearestFeature(const FeaturePoint* pQuery, const std::vector<FeaturePoint>* pList);

    // ---- shape analysis of region outlines ----------------------------------------------------

    // Picks the man-made looking regions of a measured polygon set (areas,
    // extents and axes computed, the set's extent too). Every region but the
    // background (spanning the set's extent across and touching its top or
    // bottom) is measured along and across its principal axis (ground
    // units; 0 without vertices); one whose area, length and width lie in
    // the shape filter g_classDef1 has its first ring segmented and
    // classified (SegmentOutline with tolerance 1.0 and the set's extent),
    // the class and the segments stored in its record. A region of class 1
    // or 2 is appended to m_shapes as a copy owning its straightened vertex
    // array (m_nVertices = its first ring's count); its index goes to the
    // debug trace. Then every stored shape is measured from its own
    // vertices and the list is written to vecName as a vector file
    // (CGeomPolygon::WriteVecPolygons). m_shapes is not emptied first. 1;
    // -1 for no set; -2 when the vector file cannot be written (the shapes
    // and classes are kept all the same).
    int AnalyzeShapes(CGeomPolygon* pRegions, const std::string& strVecName);

    // Splits the closed outline of n vertices (pixel corners, the last
    // followed by the first) into straight segments within tol
    // (CCurve::ExtractLineSegments, replacing *pSegs), moves every segment's
    // vertices onto its line, and classifies the straightened outline
    // (ClassifyOutline with the extent). The shape class; 0 for an outline
    // that cannot be split (fewer than 3 vertices).
    int SegmentOutline(int n, CPoint2D* pVerts, double tol, std::vector<LineSegRecord>* pSegs, const double* pExtent);
    // The same splitting and straightening into a list of its own, without
    // classification. 1.
    int SegmentOutlineOnly(int n, CPoint2D* pVerts, double tol);
    // The shape class of a closed outline split into segments (fewer than 2
    // segments: 0). Segments lying on the border of the extent (xmin, ymin,
    // xmax, ymax; null for none), with both ends on one of its sides, take
    // part in no pair. Two segments whose directions differ by less than
    // m_dParallelTol form a parallel pair when the shorter is longer than 30
    // (outline units) and more than half of it faces the other; consecutive
    // segments (the last with the first included) within m_dPerpTol of a
    // right angle form a right angle. Class 1 when the facing lengths of the
    // parallel pairs sum to more than a quarter of the outline's length,
    // class 2 when there are at least four right angles besides; else 0.
    // A segment's length runs from its first vertex to the vertex after its last.
    int ClassifyOutline(int n, const CPoint2D* pVerts, const std::vector<LineSegRecord>* pSegs,
                        const double* pExtent) const;

    // Appends per stored shape {class, x0, y0, x1, y1, ...} of its vertices
    // (the ring not closed). 1.
    int GetShapeRings(std::vector<std::vector<double>>* pOut) const;
    // The stored shapes as text (WriteShapeStream). 1; -1 after "Write file
    // <path> error!" when the file cannot be written. An existing file is
    // replaced only by a whole new one.
    int WriteShapes(const std::string& strPath) const;
    // Per shape "%d %d\n" (id, key), then "%f, %f\n" per vertex. 1; -1 when
    // a write fails.
    int WriteShapeStream(std::FILE* pFile) const;

    // Fields in their documented order.
    double m_dParallelTol;   // radians: outline segments closer than this count as parallel
    double m_dPerpTol;       // radians: tolerance to a right angle between outline segments
    // Outlines accepted by AnalyzeShapes; each entry's m_pVertices (new[])
    // is owned by this object.
    std::vector<RegionPolygon> m_shapes;
    int m_nOutPack;          // LAN_F32 or LAN_F64, see SetOutPack
};

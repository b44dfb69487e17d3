// The multi-band raster image of the system with its 128-byte LAN header,
// pixel access, and its file input and output (LAN files read and written by
// the image itself, every other raster read through GDAL and written as
// GeoTIFF).
#pragma once

#include "erdasimg/PixelConvert.h"
#include "erdasimg/ScanPolygon.h"
#include "numerics/Points.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// GDAL handles, declared here so that callers need not include GDAL.
typedef void* GDALDatasetH;
typedef void* GDALDriverH;

// Pixel type codes of the LAN header (IPACK). Codes 2 to 7 equal GDAL's data
// type numbers. Any other code is handled as one unsigned byte per pixel.
enum LanPackType : int {
    LAN_U8 = 0,      // unsigned 8-bit
    LAN_U4 = 1,      // the LAN 4-bit code, kept as one unsigned byte per pixel
    LAN_U16 = 2,     // unsigned 16-bit
    LAN_I16 = 3,     // signed 16-bit
    LAN_U32 = 4,     // unsigned 32-bit
    LAN_I32 = 5,     // signed 32-bit
    LAN_F32 = 6,     // 32-bit float
    LAN_F64 = 7,     // 64-bit float
};

// Bytes per pixel of a pack code (1 for codes outside 0..7).
int BytesPerPixelForPack(int nPack);

// The ERDAS 7.4 LAN header: 128 bytes, little-endian, identical in memory
// and on disk. It is read and written as one block; reserved bytes are
// carried unchanged.
struct LanHeader {
    char HDWORD[6] = {};          // 0: magic "HEAD74"
    std::uint16_t IPACK = 0;      // 6: pixel type (LanPackType)
    std::uint16_t NBANDS = 0;     // 8: band count
    std::uint8_t reserved1[6] = {};
    std::int32_t ICOLS = 0;       // 16: columns
    std::int32_t IROWS = 0;       // 20: rows
    std::int32_t XSTART = 0;      // 24: first column in a larger pixel frame
    std::int32_t YSTART = 0;      // 28: first row in that frame
    std::uint8_t reserved2[56] = {};
    std::uint16_t MAPTYP = 0;     // 88: map type
    std::uint16_t NCLASS = 0;     // 90: number of classes
    std::uint8_t reserved3[14] = {};
    std::uint16_t IAUTYP = 0;     // 106: area unit type
    float ACRE = 0.0f;            // 108: area per pixel
    float XMAP = 0.0f;            // 112: map x of the upper-left corner of the first pixel
    float YMAP = 0.0f;            // 116: map y of the first row
    float XCELL = 0.0f;           // 120: pixel width in map units
    float YCELL = 0.0f;           // 124: pixel height, negative for north-up rasters

    // True when the magic reads "HEAD74".
    bool HasLanMagic() const;
    void SetLanMagic();
};

static_assert(std::endian::native == std::endian::little, "the LAN header is stored little-endian as it lies in memory");
static_assert(sizeof(LanHeader) == 128);
static_assert(offsetof(LanHeader, HDWORD) == 0);
static_assert(offsetof(LanHeader, IPACK) == 6);
static_assert(offsetof(LanHeader, NBANDS) == 8);
static_assert(offsetof(LanHeader, reserved1) == 10);
static_assert(offsetof(LanHeader, ICOLS) == 16);
static_assert(offsetof(LanHeader, IROWS) == 20);
static_assert(offsetof(LanHeader, XSTART) == 24);
static_assert(offsetof(LanHeader, YSTART) == 28);
static_assert(offsetof(LanHeader, reserved2) == 32);
static_assert(offsetof(LanHeader, MAPTYP) == 88);
static_assert(offsetof(LanHeader, NCLASS) == 90);
static_assert(offsetof(LanHeader, reserved3) == 92);
static_assert(offsetof(LanHeader, IAUTYP) == 106);
static_assert(offsetof(LanHeader, ACRE) == 108);
static_assert(offsetof(LanHeader, XMAP) == 112);
static_assert(offsetof(LanHeader, YMAP) == 116);
static_assert(offsetof(LanHeader, XCELL) == 120);
static_assert(offsetof(LanHeader, YCELL) == 124);

// Width and height of an image or window in pixels.
struct CImageSize {
    int cx = 0;
    int cy = 0;
};

// A pixel position (column x, row y).
struct CPixelPoint {
    int x = 0;
    int y = 0;
};

// An inclusive pixel window.
struct CImageRect {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
};

// Where a raster lies, in double precision: its geotransform. The map x and
// y of the outer corner of its first pixel, the cell sizes (y negative for
// north-up rasters, whose first pixel is the upper-left one) and the
// rotation terms of a turned or sheared grid: cell (r, c) begins at
// (dXMap + c dXCell + r dXRot, dYMap + c dYRot + r dYCell). The LAN header
// holds origin and cell sizes as 32-bit floats, which at map coordinates of
// millions are metres or more off, and no rotation terms. The coordinate
// system the map coordinates are in goes with them, so that a raster made
// from another one's cells is in its source's coordinate system wherever it
// takes its source's geometry.
struct CMapGeometry {
    double dXMap = 0.0;    // gt[0]
    double dYMap = 0.0;    // gt[3]
    double dXCell = 1.0;   // gt[1]: x step from one column to the next
    double dYCell = -1.0;  // gt[5]: y step from one row to the next
    double dXRot = 0.0;    // gt[2]: x step from one row to the next
    double dYRot = 0.0;    // gt[4]: y step from one column to the next
    // False for a raster that GDAL does not place: one without a
    // geotransform (GDAL's pixel space), one georeferenced by ground
    // control points only, one written with a zero cell size. Its terms are
    // then 0 and mean nothing; it places no cell and is no grid.
    bool bGeoTransform = true;
    // The coordinate system of the map coordinates as GDAL describes it
    // (WKT); empty when none is known (a LAN header holds none).
    std::string strSrs;

    CMapGeometry() = default;
    CMapGeometry(double x, double y, double xCell, double yCell, double xRot = 0.0, double yRot = 0.0)
        : dXMap(x), dYMap(y), dXCell(xCell), dYCell(yCell), dXRot(xRot), dYRot(yRot)
    {
    }
    // A flag in place of the rotation terms would be taken for one of them.
    CMapGeometry(double, double, double, double, bool) = delete;

    // The geometry of GDAL's geotransform gt and back.
    static CMapGeometry FromGeoTransform(const double gt[6]);
    void ToGeoTransform(double gt[6]) const;
    // The geometry of a raster without a geotransform (bGeoTransform false).
    static CMapGeometry None();

    // True when a rotation term is not 0 (NaN among them): a turned or
    // sheared grid, whose origin and cell sizes alone do not tell where a
    // cell lies.
    bool IsTurned() const;
    // True when there is a geotransform, its six terms are finite and a
    // cell covers an area (the column and row steps are not parallel): a
    // geotransform that places every cell, turned or not. A GeoTIFF written
    // from a raster carries its geometry (and its coordinate system) exactly
    // when this holds.
    bool IsGrid() const;
    // True when the geometry is a grid along the map axes (IsGrid, not
    // turned): the origin and both cell sizes finite, neither cell size
    // zero. Rows may run north (dYCell > 0) and columns west (dXCell < 0).
    bool IsAxisAligned() const;
    // True when the geometry places every cell on the map the way every
    // command that takes map positions reads it: axis aligned (above), rows
    // running south (dYCell < 0) and columns east (dXCell > 0).
    bool IsPlaceable() const;

    // The geometry of a grid laid on this one whose cell (r, c) begins where
    // cell (y0 + r N, x0 + c N) of this one begins: the origin moved to the
    // outer corner of cell (y0, x0) through the whole geotransform, the four
    // cell terms times N, in the same coordinate system. What is not a grid
    // (IsGrid) stays none: no geotransform, a zero or undefined cell size or
    // origin is kept as it is.
    CMapGeometry SubGrid(std::int64_t x0, std::int64_t y0, int nStep) const;
};

// The geometry a raster written to strPath carries for g: g itself for a
// GeoTIFF, g rounded to the LAN header's floats for a LAN path (the format
// holds no more: a turned grid's cell sizes are 0 there, and no rotation;
// no geotransform is origin and cell sizes 0; no coordinate system).
CMapGeometry MapGeometryForPath(const CMapGeometry& g, const std::string& strPath);

// The message of a command refusing the raster strPath whose geometry g
// cannot place its cells on the map (CMapGeometry::IsPlaceable): "<path> has
// no north-up map geometry (<cause>)!", the cause the one that holds: "no
// geotransform", "turned: its geotransform has rotation terms", "a zero or
// undefined cell size", "an undefined map origin", "its rows run north",
// "its columns run west" or "its rows run north and its columns west".
std::string MsgNoMapGeometry(const std::string& strPath, const CMapGeometry& g);

namespace qv {
// The cell (row, column) that holds map position (X, Y) under g: each index
// the position's distance from the origin in cells, truncated toward zero
// (so a position less than a cell west of or north of the grid counts in
// its first column or row). False when g places no cell (IsPlaceable) or an
// index passes the int range; the raster's size is not checked.
bool MapToCell(const CMapGeometry& g, double dX, double dY, int* pRow, int* pCol);
} // namespace qv

// The image-file filter of every image open dialog.
extern const char* const g_strImageFileFilter;

// The out-of-memory text shown when a buffer cannot be had.
extern const char* const kOutOfMemoryText;

// Result codes of CErdasImage::Open / ReadGdal / WriteImage / WriteGdal.
enum ErdasIoResult : int {
    ERDAS_WRITE_LAN_OK = 0,      // WriteImage: LAN file written
    ERDAS_OK = 1,                // Open: read; WriteImage: GeoTIFF written
    ERDAS_ERR_OPEN = -1,         // Open: empty path, file cannot be opened, LAN bands cannot be allocated;
                                 // WriteImage: file cannot be created or written, no GTiff driver
    ERDAS_ERR_FORMAT = -2,       // Open: malformed or truncated LAN file, GDAL dataset without bands or
                                 // of a type without pack code; WriteImage: GDAL cannot create the file
    ERDAS_ERR_ALLOC = -3,        // Open: GDAL band block cannot be allocated; WriteImage: a GDAL band write failed
    ERDAS_ERR_GDAL_READ = -4,    // Open: GDAL's raster read failed
};

// GDAL data type for a pack code and back (see LanPackType).
int PackFromGdalType(int eGdalType);
int GdalTypeFromPack(int nPack);

// The road a raster path takes by its extension: the text after the last
// '.' of the file-name part, compared with "lan" without regard to case.
bool IsLanPath(const std::string& strPath);

class CErdasImage {
public:
    CErdasImage();
    virtual ~CErdasImage();

    CErdasImage(const CErdasImage&) = delete;
    CErdasImage& operator=(const CErdasImage&) = delete;
    CErdasImage(CErdasImage&& other) noexcept;
    CErdasImage& operator=(CErdasImage&& other) noexcept;

    // ---- buffers and header ------------------------------------------------

    // What new band buffers hold: zeros, or whatever their memory held before
    // (only for an output its maker writes whole before anything reads it).
    enum class EBandFill { Zeroed, Unset };

    // A new pointer array of nBands entries with buffers of
    // nRows x nCols x nBytesPerPixel bytes each (zero-filled unless
    // eFill is Unset), one block (contiguous) or one allocation per band.
    // Null, after the out-of-memory message, when the size overflows or
    // cannot be had. Release with FreeBands.
    static unsigned char** AllocBands(int nBands, int nRows, int nCols, int nBytesPerPixel, bool bContiguous,
                                      EBandFill eFill = EBandFill::Zeroed);
    // Frees a set made by AllocBands (nBands as allocated) and nulls the pointer.
    static int FreeBands(unsigned char*** pppBands, int nBands, bool bContiguous);

    // Frees the image's own band buffers and its window buffer; 1.
    int FreeAll();
    // Copies the header and allocates bands, zeroed unless eFill is Unset.
    // -1 when ICOLS or IROWS is below 1 (header copied, no buffers), -2 when
    // the bands cannot be allocated, else 1. Band buffers the image already
    // owns are released first (a borrowed set is only dropped); the window
    // buffer is kept. The image keeps no geometry beyond the header's floats:
    // this makes a raster on a grid of its own (a DEM from points, a
    // template, an orthophoto); a raster made from another raster's cells
    // is made by CreateFromImage, CreateSampledFromImage or CropTo.
    int CreateFromHeader(const LanHeader* pHeader, bool bContiguous, EBandFill eFill = EBandFill::Zeroed);
    // Makes this image a raster on src's grid, the one way every raster made
    // from another raster's cells is made (a filtered, scaled, classified or
    // segmented image, a feature response, a difference, a disparity raster
    // over the left image), so that none loses where it lies: src's header
    // with the pixel type nPack (src's when negative) and nBands bands
    // (src's when 0 or less), bands as CreateFromHeader makes them, and
    // src's exact map geometry (GetMapGeometry, rotation terms and
    // coordinate system included, or none where src has no geotransform)
    // kept beside the header; src's no-data values are not taken over (the
    // cells of such a raster are values of its own). src may be this image,
    // and need not hold pixels. Returns as CreateFromHeader.
    int CreateFromImage(const CErdasImage& src, int nPack, int nBands, bool bContiguous,
                        EBandFill eFill = EBandFill::Zeroed);
    // The same for every Nth cell of src (cell (r, c) covers src's cells
    // from (r N, c N) on): ICOLS / N x IROWS / N cells in src's pixel type
    // and bands, the map origin src's, the four cell terms times N, and the
    // no-data value each of src's bands declares (the cells are src's
    // own, copied unchanged). -1 for N below 1 or no row or column left. (A
    // window of src is made by CropTo, which lends it src's window buffer.)
    int CreateSampledFromImage(const CErdasImage& src, int nStep, bool bContiguous,
                               EBandFill eFill = EBandFill::Zeroed);
    // dst gets this header and a copy of every band; 1 (-1 or -2 as CreateFromHeader).
    int CopyTo(CErdasImage* pDst) const;

    LanHeader* GetHeader() { return &m_Header; }
    const LanHeader* GetHeader() const { return &m_Header; }
    int CopyHeaderTo(void* pBuffer128) const;

    // The band buffers in use (owned, or borrowed through SetBands).
    unsigned char** GetBands() const { return m_ppBands; }
    // Plants a band set the image does not own (the crop protocol: the caller
    // detaches it with SetBands(nullptr) when done). The image's own buffers,
    // if any, are kept and still released by the image; planting them back
    // (the pointer GetBands returned) makes them current again. Returns 0.
    int SetBands(unsigned char** ppBands);
    // True when the current bands are the image's own buffers.
    bool OwnsBands() const { return m_ppBands != nullptr && m_ppBands == m_ppOwnedBands; }
    unsigned char** GetSubBands() const { return m_ppSub; }

    CImageSize GetSize() const { return {m_Header.ICOLS, m_Header.IROWS}; }
    int SetSize(int nCols, int nRows);
    int GetBandCount() const { return m_Header.NBANDS; }
    CPixelPoint GetOrigin() const { return {m_Header.XSTART, m_Header.YSTART}; }
    int GetPackType() const { return m_Header.IPACK; }
    int GetBytesPerPixel() const { return m_nBytesPerPixel; }
    int SetBytesPerPixel(int n);
    int SetBytesPerPixelForPack(int nPack);
    // Bytes of one band: ICOLS x IROWS x bytes per pixel (0 for a negative size).
    std::int64_t GetDataSize() const;
    void SetFileName(const std::string& strPath) { m_strFileName = strPath; }
    std::string GetFileName() const { return m_strFileName; }

    // ---- map geometry and no-data ------------------------------------------------

    // Sets XMAP, YMAP, XCELL and YCELL to g rounded to floats and keeps g
    // beside the header as the exact geometry, its coordinate system with
    // it. A turned grid (CMapGeometry::IsTurned) leaves XCELL and YCELL 0,
    // as a GDAL read of one does, so that a LAN file written from it places
    // no cell either; so does no geotransform (CMapGeometry::None), whose
    // XMAP and YMAP are 0 as well.
    void SetMapGeometry(const CMapGeometry& g);
    // The exact geometry a GDAL read, a grid import or SetMapGeometry gave
    // the image (with its coordinate system, and none for a raster GDAL
    // does not place), as long as the header still holds its rounding; else
    // the header's own values without a coordinate system (a LAN file, or a
    // header changed since).
    CMapGeometry GetMapGeometry() const;
    // True when GetMapGeometry places the image's cells on the map
    // (CMapGeometry::IsPlaceable); otherwise false after MsgNoMapGeometry
    // (strPath, that geometry) (MB_ICONEXCLAMATION). A command that takes
    // map positions from a raster calls it once the raster is read, before
    // it asks or writes anything more.
    bool CheckMapGeometry(const std::string& strPath) const;
    // True when band nBand declares a no-data value (a GDAL read of a band
    // that has one, an ASCII or float grid's NODATA_value) and v, a pixel of that band as GetPixel reads it, is
    // that value in the band's pixel type (NaN matches NaN).
    bool IsNoDataValue(int nBand, double v) const;
    // Declares dValue as band nBand's no-data value (a GeoTIFF written from
    // the image declares it; a LAN file has no place for one), until the
    // header or the pixels come from elsewhere (CreateFromHeader, a read).
    // False, declaring nothing, for a band the header does not have.
    bool SetNoDataValue(int nBand, double dValue);

    // ---- pixel access (0-based; row 0 is the top row) ------------------------

    // False (out untouched) outside the image or when the image holds no
    // pixels; the band is not checked.
    bool GetPixel(int nBand, int nRow, int nCol, double* pValue) const;
    // Stores the value in the pixel type: floats as float/double; integer
    // types take the value truncated toward zero (through a 64-bit integer:
    // NaN gives 0, values beyond its range saturate) and keep its low 8, 16 or
    // 32 bits. No bounds check. Returns true (false, storing nothing, when
    // the image holds no pixels).
    bool SetPixel(int nBand, int nRow, int nCol, double dValue);
    bool GetPixelAllBands(int nRow, int nCol, double* pValues) const;
    bool SetPixelAllBands(int nRow, int nCol, const double* pValues);
    // GetPixel at the position rounded by (int)(v + 0.5); false for a bad band.
    bool GetPixelRounded(int nBand, double dRow, double dCol, double* pValue) const;
    // GetPixel at the pixel holding map position (X, Y) under
    // GetMapGeometry (qv::MapToCell); false, too, when that geometry places
    // no cell.
    bool GetPixelAtMap(int nBand, double dX, double dY, double* pValue) const;
    // For each point (x column, y row) appends the value at the rounded
    // position, 0.0 outside; 1.
    int SamplePoints(int nBand, const std::vector<CPoint2D>& points, std::vector<double>& values) const;
    int Fill(double dValue);

    // ---- rows and columns ------------------------------------------------------

    // Copies a row into *ppBuffer, allocating it (new[], the caller delete[]s)
    // when null; -1 when that fails; 1. The row and column operations return
    // -1 (GetRowPtr: a null pointer) when the image holds no pixels; indexes
    // are not checked.
    int GetRowCopy(int nRow, int nBand, unsigned char** ppBuffer) const;
    int GetRow(int nRow, int nBand, unsigned char* pBuffer) const;
    int GetRowPtr(int nRow, int nBand, unsigned char** ppRow) const;
    int GetColumn(int nCol, int nBand, unsigned char* pBuffer) const;
    int SetColumn(int nCol, int nBand, const unsigned char* pBuffer);

    // ---- sums, comparison and extents -------------------------------------------

    int ComputeSums();
    int ComputeSumsExcluding(int nValue);
    bool IsSameGeometry(const CErdasImage& other) const;
    int AddImage(const CErdasImage& other);
    // Cuts the rectangle to where the image lies under GetMapGeometry; 1,
    // or -1 when nothing is left or that geometry places no cell.
    int ClipRectToMapExtent(DRect* pRect) const;
    int ClipRectToImage(int rect[4]) const;

    // ---- windows (bounds inclusive; the window buffer m_ppSub) ---------------------

    // Copies rows y0..y1, columns x0..x1 of every band into the window
    // buffer, band-separate, top row first. m_szSub and m_rcSub record the
    // request in any case. Null for an empty window, a window that leaves
    // the image, an image without pixels, or when the buffer cannot be had
    // ("Allocate Memory for Image Fails"). The buffer is kept and reused
    // while pixel count, band count and pixel size stay the same.
    unsigned char** ExtractWindow(int x0, int x1, int y0, int y1);
    // The same with y counted from the bottom row (y = 0 is row IROWS - 1);
    // window row k is image row IROWS - 1 - y0 - k. Mode 0 (or one band):
    // band-separate; mode 1: one contiguous block, pixel-interleaved; any
    // other mode with several bands copies nothing.
    unsigned char** ExtractWindowBottomUp(int x0, int x1, int y0, int y1, int nMode);
    // Extracts the window and lends it to dst as its bands (shared: dst calls
    // SetBands(nullptr) before it is destroyed); dst gets this header with the
    // window's size and origin XSTART + x0, YSTART + y0, and the window's map
    // geometry: its first cell's outer corner through this image's whole
    // geotransform (for a bottom-up window, whose rows run the other way,
    // the far corner of its first row), and the no-data value each band
    // declares (the window's cells are this image's, unchanged). 1, -1 when
    // the window cannot be extracted.
    int CropTo(int x0, int x1, int y0, int y1, bool bTopDown, CErdasImage* pDst);
    // Per band the mean and sample deviation of the w x h window at
    // ((int)(x - w/2), (int)(y - h/2)); 1, -1 (nothing appended) when the
    // window cannot be extracted.
    int WindowMeanStd(double x, double y, int w, int h, std::vector<double>* pMeans, std::vector<double>* pStds);
    // Per band the entropy of the window's 256-bin byte histogram; 1, -1.
    int WindowEntropy(double x, double y, int w, int h, std::vector<double>* pEntropies);

    // ---- sub-pixel sampling (pixel centres on integer positions) -------------------

    // Bilinear interpolation of the four pixels around (row, col); a sample
    // outside the image counts 215.0. True.
    inline bool GetPixelBilinear(int nBand, double dRow, double dCol, double* pValue) const;
    // Cubic convolution (a = -1) over 4 x 4 samples centred half a pixel
    // before (row, col); outside samples 215.0; clamped to 0..255. True.
    inline bool GetPixelBicubic(int nBand, double dRow, double dCol, double* pValue) const;

    // Gradients: *pGx along columns, *pGy along rows; each returns 0.
    // Central differences of the rounded pixels; an outside neighbour takes
    // the centre's value (0.0 when the centre is outside too).
    int GradientRounded(int nBand, double dRow, double dCol, double* pGx, double* pGy) const;
    // Central differences / 2 of bilinear values.
    inline int GradientBilinear(int nBand, double dRow, double dCol, double* pGx, double* pGy) const;
    // (f(r, c) - f(r, c - 1)) / 2 and (f(r, c) - f(r - 1, c)) / 2, bilinear.
    inline int GradientBilinearBackward(int nBand, double dRow, double dCol, double* pGx, double* pGy) const;
    // (f(r, c + 1) - f(r, c)) / 2 and (f(r + 1, c) - f(r, c)) / 2, bilinear.
    inline int GradientBilinearForward(int nBand, double dRow, double dCol, double* pGx, double* pGy) const;
    // Central differences / 2 of bicubic values.
    int GradientBicubic(int nBand, double dRow, double dCol, double* pGx, double* pGy) const;

    // ---- 3 x 3 tests -------------------------------------------------------------------

    // True when the 3 x 3 block starting at (row, col) (not centred) holds
    // only the value at (row, col); outside block pixels count -1.0.
    bool IsFlat3x3(int nBand, int nRow, int nCol) const;
    // True when every inside neighbour is strictly below the centre.
    bool IsLocalMax3x3(int nBand, int nRow, int nCol) const;
    // Band 0 as bytes, centre (row y, column x): 1 for the first neighbour n
    // (rows y-1..y+1, columns x-1..x+1) with n > c and (n - c) / n >
    // threshold, 2 for the first with n < c and (c - n) / c > threshold,
    // else 0. 0 as well when the 3 x 3 block leaves the image.
    int TestContrast3x3(int x, int y, double dThreshold) const;
    // Searches rings 1..radius around (x, y) for a pixel that passes
    // TestContrast3x3; moves (x, y) there and returns its code, or 0.
    // Positions whose block leaves the image are skipped.
    int FindContrastPoint(int* pX, int* pY, int nRadius, double dThreshold) const;

    // Correlation of this template (band 0 bytes, ICOLS x IROWS, sums from
    // ComputeSums) with the window of the search image's band 0 whose
    // top-left pixel is (x - w/2, y - h/2): 1.0 when both are flat, 0.0
    // when one is, and 0.0 when the window leaves the search image.
    double CorrelationAt(const CErdasImage* pSearch, int x, int y) const;

    // ---- bitmaps and colour buffers --------------------------------------------------

    // A packed device-independent bitmap of the first min(NBANDS, 3) bands
    // (40-byte header, a 256-entry grey palette unless 24-bit, rows
    // bottom-up, width padded to a multiple of 4 pixels with white). Empty
    // when the image holds no pixels or the bitmap cannot be had.
    std::vector<std::uint8_t> CreateDib() const;
    // The 8-bit grey form of band 0 whatever the band count.
    std::vector<std::uint8_t> CreateGrayDib() const;
    // out[n (r ICOLS + c) + b] = byte (r, c) of band b, n = min(NBANDS, 3); 1.
    int GetRgbBuffer(std::uint8_t* pOut) const;
    // Pixel (r, c) of band b = the pixel at ((r ICOLS + c) NBANDS + b) x
    // bytes per pixel of the buffer, for every band; 1.
    int SetFromRgbBuffer(const std::uint8_t* pIn);
    // "lan": WriteLanRgb; else SetFromRgbBuffer then WriteImage.
    int WriteRgb(const std::string& strPath, const std::uint8_t* pBuffer);
    // A three-band LAN file from a buffer of 3 samples per pixel: a copy of
    // the header with NBANDS 3 (the image's own header is left alone), then
    // per row the three band rows. 1; -1 when the file cannot be written
    // (an existing file is then left as it was).
    int WriteLanRgb(const std::string& strPath, const std::uint8_t* pBuffer) const;
    // Reads a LAN header and the rows of the first min(NBANDS, 3) bands into
    // a colour buffer (the caller's, large enough for the header's size).
    // 1; -1 for a bad header or a short file.
    int ReadLanRgb(std::FILE* pFile, std::uint8_t* pOut);

    // ---- scan conversion ------------------------------------------------------------

    // Scan-converts the polygon (n vertices as x, y pairs, closed) onto the
    // grid whose row r lies at y0 + r yCell and whose column of an x is
    // (int)((x - x0) / xCell); 1.
    static int RasterizePolygon(int n, const double* xy, double x0, double y0, double yCell, double xCell,
                                ScanPolygon* pOut);
    // Fills out from the lines (bounds, id, pixel count); 0 for no lines, else 1.
    static int BuildScanPolygon(const std::vector<ScanLine>& lines, ScanPolygon* pOut);
    // Sets and returns m_nPixels; -1 at a span with an odd count.
    static int CountScanPixels(ScanPolygon* pPoly);
    // The polygon's pixels of every band as one window row of m_nPixels
    // pixels (span by span, pair by pair); null when there are none, at an
    // odd span, for a span outside the image, or without memory.
    unsigned char** ExtractScanPolygon(const ScanPolygon* pPoly);
    // Zeroes, in the window buffer holding m_rcSub, every pixel of each span
    // row outside the row's pairs; 0 at an odd span or without a window, else 1.
    int MaskScanPolygon(const ScanPolygon* pPoly);

    // ---- files ---------------------------------------------------------------------

    // Reads a raster: a path with the extension "lan" as LAN, any other
    // through GDAL (and as LAN when GDAL cannot open it, or when GDAL finds
    // its own LAN format). 1 on success, a negative ErdasIoResult on failure
    // (with a message).
    int Open(const std::string& strPath);
    // Writes the image: LAN for the extension "lan" (0), else GeoTIFF (1);
    // negative with the message "Write file <path> error!" on failure. An
    // existing file is replaced only when the new one was written whole.
    int WriteImage(const std::string& strPath) const;

    // Reads header and pixels from a stream at the header. nFileSize is the
    // stream's total size (-1: measured from the stream). 1; -2 for a
    // malformed or truncated file (no band, size below 1, less data than the
    // header says; the image is unchanged; the magic is not checked); -1 when the bands
    // cannot be allocated ("Allocate Memory for Image Fails"; new header, no
    // bands). Shows no message of its own for -2: Open does.
    int ReadLan(std::FILE* pFile, std::int64_t nFileSize = -1);
    // Reads a GDAL dataset whole, keeping its geotransform exactly
    // (GetMapGeometry, rotation terms and coordinate system included; a
    // turned one leaves the header's cell sizes 0) and each band's no-data
    // value (IsNoDataValue) beside the header. A dataset GDAL does not place
    // (no geotransform, control points only) has no geometry
    // (CMapGeometry::None: XMAP, YMAP, XCELL, YCELL, XSTART and YSTART 0):
    // nothing of the place of a raster read before stays; the other header
    // fields keep what they held. 1; -1 for a null dataset; -2 for a dataset
    // without bands or of a type that has no pack code (unknown, complex,
    // 64-bit integers); -3 when the bands cannot be allocated; -4 when GDAL's
    // read fails (new header, no bands). -2 and -4 show "Open file <name>
    // error!".
    int ReadGdal(GDALDatasetH hDataset);
    // Reads the 128 header bytes only; 1, -1 on a short read (header unchanged).
    int ReadHeader(std::FILE* pFile);
    // Reads a LAN file's header; 1; -1 with "Open file <path> error!".
    int ReadHeaderFile(const std::string& strPath);
    // Reads the header that Open would give the raster, without its
    // pixels: a LAN header whose sizes fit the file, or the size, band
    // count, pixel type and geotransform that GDAL reports, by Open's road.
    // The image's pixels are released. 1; a negative ErdasIoResult with
    // "Open file <path> error!" (none for an empty path), the image then
    // unchanged. With bShowError false no message is shown (a caller that
    // only looks, leaving the failure to the read that follows).
    int OpenHeader(const std::string& strPath, bool bShowError = true);
    // Writes header and pixels; 0, or -1 when a write fails.
    int WriteLan(std::FILE* pFile) const;
    // Creates a dataset with the driver, gives it the geotransform of
    // GetMapGeometry (exact where the image keeps it, rotation terms
    // included) and its coordinate system, when there is one, when that
    // geometry is a grid (CMapGeometry::IsGrid: a geotransform, all six
    // terms finite, cells with an area), declares each band's no-data
    // value where the image has one (IsNoDataValue), and writes every band;
    // 1, -1 for a null driver, -2 when the dataset cannot be created, -3 when
    // the geotransform, a no-data value or a band write fails. Writes straight
    // to the path: WriteImage adds the safe replacement of an existing file.
    int WriteGdal(const std::string& strPath, GDALDriverH hDriver, char** papszOptions) const;
    // Adds the pixels of a LAN file of the same geometry (float and double
    // images only); 1, or -1.
    int AddImageFile(const std::string& strPath);

    // ---- grid imports and text export ------------------------------------------------

    // A raw grid of 32-bit floats (rows from the top) with its side file: the
    // path up to the last '.' of its file name plus ".hdr", keyword lines
    // ncols, nrows, xllcorner/xllcenter, yllcorner/yllcenter, cellsize (or dx
    // and dy), optionally NODATA_value, byteorder ("M" or "MSBFIRST":
    // big-endian, "I" or "LSBFIRST": little-endian, in any case; little-endian
    // without the line), nbits (32) and pixeltype (float), each counting
    // wherever it stands in the side file (other lines are skipped). One
    // float band placed by the grid's lower-left corner (kept exactly beside
    // the header, see GetMapGeometry); the band declares the NODATA_value as
    // its no-data value (IsNoDataValue; a GeoTIFF written from the image
    // keeps it). 1; -1 side file not opened; -2 data file not opened; -3 band
    // not allocated; -4 bad header (among them a byte order of another name,
    // or nbits or pixeltype naming data other than 32-bit floats), a data
    // file shorter than the grid, or a side or data file that is no regular
    // file (a pipe or a device: refused before it is opened). The image is
    // unchanged on failure.
    int ReadFloatGrid(const std::string& strPath);
    // An ASCII grid (the same keyword lines, then rows x cols numbers) as one
    // double band; cells missing at the end take the no-data value (-9999.0
    // without a NODATA_value line). The band declares the grid's
    // NODATA_value as its no-data value (IsNoDataValue; a GeoTIFF written
    // from the image keeps it), or -9999.0 when the grid has none and cells
    // were missing. 1; -1 not opened; -3 band not allocated; -4 no regular
    // file (a pipe or a device: refused before it is opened), bad header, a
    // token that is no number, or more cells than the file could hold at two
    // bytes of text each (rows x cols > file size / 2).
    int ReadAsciiGrid(const std::string& strPath);
    // Every band as text rows ("%u ", "%d " or "%f " per value by pack code,
    // each row ended by "\n", each band by an empty line). An existing file is
    // replaced only by a whole new one. 1; -1 with "Write file <path> error!"
    // when it cannot be created, -1 without a message for a pack code that
    // has no text form (1, above 7) or an image without pixels, -2 with the
    // message when a write fails.
    int WriteText(const std::string& strPath) const;
    // The rows of WriteText on an open stream; 1, -1 refused (nothing
    // written), -2 a write failed.
    int WriteTextTo(std::FILE* pFile) const;

private:
    void ReleaseBands();
    // Drops the exact geometry and the bands' no-data values (the header or
    // the pixels came from elsewhere).
    void ForgetGeoDetail();
    // The exact geometry while the header still holds its rounding; else null.
    const CMapGeometry* ExactGeometry() const;
    // Takes src's header with nCols x nRows cells for a raster on src's grid
    // whose cell (r, c) begins where src's cell (y0 + r N, x0 + c N) does:
    // XSTART and YSTART moved by x0 and y0, src's exact geometry laid on
    // that part (CMapGeometry::SubGrid), no no-data values. src may be this
    // image.
    void TakeGridOf(const CErdasImage& src, std::int64_t x0, std::int64_t y0, int nStep, int nCols, int nRows);
    // Takes over the header and the own band buffers of src (released first).
    void TakeBandsFrom(CErdasImage& src);
    bool AllocOwnBands(bool bContiguous, EBandFill eFill = EBandFill::Zeroed);
    std::size_t PixelOffset(int nRow, int nCol) const
    {
        return (static_cast<std::size_t>(nRow) * static_cast<std::size_t>(m_Header.ICOLS) + static_cast<std::size_t>(nCol))
               * static_cast<std::size_t>(m_nBytesPerPixel);
    }
    std::size_t RowBytes() const { return static_cast<std::size_t>(m_Header.ICOLS) * static_cast<std::size_t>(m_nBytesPerPixel); }
    int OpenLanFile(const std::string& strPath);
    int WriteLanFile(const std::string& strPath) const;
    int WriteGeoTiffFile(const std::string& strPath) const;
    // Makes the window buffer ready for w x h pixels of every band (reused
    // when pixel count, band count, pixel size and layout allow); null after
    // the messages when it cannot be had.
    unsigned char** PrepareSubBuffer(std::int64_t nPixels, bool bContiguous);
    // True when the image holds pixels for its header (band-0 reads are safe).
    bool HasPixels() const { return m_ppBands != nullptr && m_Header.ICOLS > 0 && m_Header.IROWS > 0 && m_Header.NBANDS > 0; }
    // The sample at the rounded position, or dOutside when that lies outside.
    inline double SampleOr(int nBand, double dRow, double dCol, double dOutside) const;
    // The sample at ((int)vr, (int)vc) (truncated toward zero), or dOutside
    // when that lies outside: SampleOr with the rounding's + 0.5 already added.
    inline double SampleTruncOr(int nBand, double vr, double vc, double dOutside) const;
    // True when the pixels are single bytes.
    bool IsBytePack() const { return (m_Header.IPACK < LAN_U16 || m_Header.IPACK > LAN_F64) && m_nBytesPerPixel == 1; }
    // True when the current bands hold NBANDS x GetDataSize() bytes as far
    // as the image can tell (always for a borrowed set with bands).
    bool BandsCoverHeader() const;

public:
    // Fields in their documented order.
    bool m_bSubContiguous = false;   // the window buffer is one block
    double m_dSum = -1.0;            // sum of the band-0 bytes (ComputeSums)
    double m_dSumSq = -1.0;          // sum of their squares
    int m_nValid = 0;                // bytes counted by ComputeSumsExcluding
    unsigned char** m_ppBands = nullptr;   // band buffers in use
    LanHeader m_Header;
    int m_nBytesPerPixel = 1;
    std::string m_strFileName;
    bool m_bContiguous = false;      // the image's own band buffers are one block
    unsigned char** m_ppSub = nullptr;     // the window buffer, one pointer per band
    CImageSize m_szSub;              // window buffer size in pixels
    CImageRect m_rcSub;              // the window last extracted, inclusive

private:
    // Bookkeeping of what the image owns and how it was allocated.
    unsigned char** m_ppOwnedBands = nullptr;
    int m_nOwnedBandCount = 0;
    std::uint64_t m_nOwnedBandBytes = 0;  // bytes of each owned band
    int m_nSubBandCount = 0;         // band count the window buffer was allocated with
    std::int64_t m_nSubPixels = 0;   // pixels per band the window buffer holds
    int m_nSubBytesPerPixel = 0;     // pixel size the window buffer was allocated with
    // The exact geometry, valid while the header holds its rounding.
    bool m_bExactGeometry = false;
    CMapGeometry m_exactGeometry;
    // Per band: whether it declares a no-data value, and the value.
    std::vector<std::pair<bool, double>> m_vNoData;
};

// ---- inline samplers: the matchers call these once per pixel and candidate ----

namespace qv {
// floor(v), exact: for the usual positions (0 <= v < 2^31) by truncation,
// which needs no library call on machines without a rounding instruction.
inline double FloorFast(double v)
{
    if (v >= 0.0 && v < 2147483648.0)
        return static_cast<double>(static_cast<int>(v));
    return std::floor(v);
}

// The 256 byte values as doubles: a load instead of a conversion per sample.
inline constexpr std::array<double, 256> kByteToDouble = [] {
    std::array<double, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[std::size_t(i)] = i;
    return t;
}();
} // namespace qv

inline double CErdasImage::SampleOr(int nBand, double dRow, double dCol, double dOutside) const
{
    // The rounding of GetPixelRounded: (int)(v + 0.5), truncated toward zero.
    return SampleTruncOr(nBand, dRow + 0.5, dCol + 0.5, dOutside);
}

inline double CErdasImage::SampleTruncOr(int nBand, double vr, double vc, double dOutside) const
{
    if (!(vr > -1.0 && vr < static_cast<double>(m_Header.IROWS) && vc > -1.0 && vc < static_cast<double>(m_Header.ICOLS))
        || nBand < 0 || nBand >= m_Header.NBANDS || m_ppBands == nullptr)
        return dOutside;
    return qv::LoadPixel(m_ppBands[nBand] + PixelOffset(static_cast<int>(vr), static_cast<int>(vc)), m_Header.IPACK);
}

inline bool CErdasImage::GetPixelBilinear(int nBand, double dRow, double dCol, double* pValue) const
{
    constexpr double kOutside = 215.0;
    const double fr = dRow - qv::FloorFast(dRow);
    const double fc = dCol - qv::FloorFast(dCol);
    // The samples at row - 0.5 and row + 0.5 are rounded as GetPixelRounded
    // does, (int)(v + 0.5); v + 0.5 is formed exactly here, the second
    // from the first's whole part, so that a position just below a whole
    // number reads the pair fr weighs (in floating point (row - 0.5) + 0.5
    // can round up to that whole number).
    const double vrA = dRow, vrB = dRow >= 0.0 ? qv::FloorFast(dRow) + 1.0 : dRow + 1.0;
    const double vcA = dCol, vcB = dCol >= 0.0 ? qv::FloorFast(dCol) + 1.0 : dCol + 1.0;
    double s00, s10, s01, s11;
    // All four samples inside a byte image: read them straight from the band.
    if (IsBytePack() && m_ppBands != nullptr && nBand >= 0 && nBand < m_Header.NBANDS && vrA > -1.0
        && vrB < static_cast<double>(m_Header.IROWS) && vcA > -1.0 && vcB < static_cast<double>(m_Header.ICOLS)) {
        const std::size_t nCols = static_cast<std::size_t>(m_Header.ICOLS);
        const unsigned char* pA = m_ppBands[nBand] + static_cast<std::size_t>(static_cast<int>(vrA)) * nCols;
        const unsigned char* pB = m_ppBands[nBand] + static_cast<std::size_t>(static_cast<int>(vrB)) * nCols;
        const auto c0 = static_cast<std::size_t>(static_cast<int>(vcA));
        const auto c1 = static_cast<std::size_t>(static_cast<int>(vcB));
        const double* d = qv::kByteToDouble.data();
        s00 = d[pA[c0]];
        s01 = d[pA[c1]];
        s10 = d[pB[c0]];
        s11 = d[pB[c1]];
    } else {
        s00 = SampleTruncOr(nBand, vrA, vcA, kOutside);
        s10 = SampleTruncOr(nBand, vrB, vcA, kOutside);
        s11 = SampleTruncOr(nBand, vrB, vcB, kOutside);
        s01 = SampleTruncOr(nBand, vrA, vcB, kOutside);
    }
    *pValue = (1.0 - fc) * (1.0 - fr) * s00 + (1.0 - fc) * fr * s10 + fc * (1.0 - fr) * s01 + fc * fr * s11;
    return true;
}

inline bool CErdasImage::GetPixelBicubic(int nBand, double dRow, double dCol, double* pValue) const
{
    constexpr double kOutside = 215.0;
    const double fc = dCol - qv::FloorFast(dCol);
    const double t = fc >= 0.5 ? fc - 0.5 : fc + 0.5;
    const double t2 = t * t, t3 = t2 * t;
    const double w[4] = {-t + 2.0 * t2 - t3, 1.0 - 2.0 * t2 + t3, t + t2 - t3, -t2 + t3};
    const double fr = dRow - qv::FloorFast(dRow);
    const double u = fr >= 0.5 ? fr - 0.5 : fr + 0.5;
    const double u2 = u * u, u3 = u2 * u;
    const double q[4] = {-u + 2.0 * u2 - u3, 1.0 - 2.0 * u2 + u3, u + u2 - u3, -u2 + u3};
    const double c0 = qv::FloorFast(dCol + 0.5) - 2.0;
    const double r0 = qv::FloorFast(dRow + 0.5) - 2.0;
    double v = 0.0;
    if (IsBytePack() && m_ppBands != nullptr && nBand >= 0 && nBand < m_Header.NBANDS && r0 >= 0.0 && c0 >= 0.0
        && r0 + 3.0 < static_cast<double>(m_Header.IROWS) && c0 + 3.0 < static_cast<double>(m_Header.ICOLS)) {
        // The whole 4 x 4 block is inside a byte image.
        const std::size_t nCols = static_cast<std::size_t>(m_Header.ICOLS);
        const unsigned char* p = m_ppBands[nBand] + static_cast<std::size_t>(r0) * nCols + static_cast<std::size_t>(c0);
        const double* d = qv::kByteToDouble.data();
        for (int i = 0; i < 4; ++i, p += nCols)
            v += q[i] * (w[0] * d[p[0]] + w[1] * d[p[1]] + w[2] * d[p[2]] + w[3] * d[p[3]]);
    } else {
        for (int i = 0; i < 4; ++i) {
            double tmp = 0.0;
            for (int j = 0; j < 4; ++j)
                tmp += w[j] * SampleOr(nBand, r0 + i, c0 + j, kOutside);
            v += q[i] * tmp;
        }
    }
    // NaN (a position that is not a number) ends as 0.
    *pValue = v > 255.0 ? 255.0 : (v > 0.0 ? v : 0.0);
    return true;
}

inline int CErdasImage::GradientBilinear(int nBand, double dRow, double dCol, double* pGx, double* pGy) const
{
    double l, r, t, b;
    GetPixelBilinear(nBand, dRow, dCol - 1.0, &l);
    GetPixelBilinear(nBand, dRow, dCol + 1.0, &r);
    GetPixelBilinear(nBand, dRow - 1.0, dCol, &t);
    GetPixelBilinear(nBand, dRow + 1.0, dCol, &b);
    *pGx = (r - l) / 2.0;
    *pGy = (b - t) / 2.0;
    return 0;
}

inline int CErdasImage::GradientBilinearBackward(int nBand, double dRow, double dCol, double* pGx, double* pGy) const
{
    double c, l, t;
    GetPixelBilinear(nBand, dRow, dCol, &c);
    GetPixelBilinear(nBand, dRow, dCol - 1.0, &l);
    GetPixelBilinear(nBand, dRow - 1.0, dCol, &t);
    *pGx = (c - l) / 2.0;
    *pGy = (c - t) / 2.0;
    return 0;
}

inline int CErdasImage::GradientBilinearForward(int nBand, double dRow, double dCol, double* pGx, double* pGy) const
{
    double c, r, b;
    GetPixelBilinear(nBand, dRow, dCol, &c);
    GetPixelBilinear(nBand, dRow, dCol + 1.0, &r);
    GetPixelBilinear(nBand, dRow + 1.0, dCol, &b);
    *pGx = (r - c) / 2.0;
    *pGy = (b - c) / 2.0;
    return 0;
}

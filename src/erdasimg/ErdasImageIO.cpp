// CErdasImage file input and output: LAN files read and written by the image
// itself, every other raster read through GDAL and written as GeoTIFF.

#include "erdasimg/ErdasImage.h"

#include "erdasimg/GdalSupport.h"
#include "erdasimg/PixelConvert.h"
#include "platform/AtomicReplace.h"
#include "platform/Interaction.h"
#include "platform/PathName.h"
#include "platform/RegularFile.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>

#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr const char* kAllocFailsText = "Allocate Memory for Image Fails";

void ShowOpenError(const std::string& strPath)
{
    qv::AfxMessageBox("Open file " + strPath + " error!", qv::MB_ICONEXCLAMATION);
}

void ShowWriteError(const std::string& strPath)
{
    qv::AfxMessageBox("Write file " + strPath + " error!", qv::MB_ICONEXCLAMATION);
}

void Trace(const std::string& strText)
{
    if (qv::TraceEnabled())
        qv::TraceText(strText);
}

// Size of an open stream in bytes, or -1.
std::int64_t StreamSize(std::FILE* pFile)
{
    struct stat st {};
    if (::fstat(::fileno(pFile), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

// Reads exactly n bytes; false on a short read.
bool ReadExact(std::FILE* pFile, void* p, std::size_t n)
{
    return n == 0 || std::fread(p, 1, n, pFile) == n;
}

bool WriteExact(std::FILE* pFile, const void* p, std::size_t n)
{
    return n == 0 || std::fwrite(p, 1, n, pFile) == n;
}

// Bytes of pixel data a LAN header announces; false when its sizes are
// impossible (below 1) or overflow.
bool LanDataBytes(const LanHeader& h, int nBytesPerPixel, std::uint64_t* pBytes)
{
    if (h.ICOLS < 1 || h.IROWS < 1 || h.NBANDS < 1)
        return false;
    std::uint64_t nBand = 0;
    return qv::ImageBytes(h.IROWS, h.ICOLS, nBytesPerPixel, &nBand) && qv::MulU64(nBand, h.NBANDS, pBytes);
}

} // namespace

int PackFromGdalType(int eGdalType)
{
    if (eGdalType == GDT_Byte)
        return LAN_U8;
    if (eGdalType >= GDT_UInt16 && eGdalType <= GDT_Float64)
        return eGdalType;
    if (eGdalType > GDT_Float64)
        return -2;
    return -1;
}

int GdalTypeFromPack(int nPack)
{
    if (nPack >= LAN_U16 && nPack <= LAN_F64)
        return nPack;
    // Codes 0 and 1, and every code the image keeps as one byte per pixel.
    return GDT_Byte;
}

// ---- reading ------------------------------------------------------------------------

namespace {

// True when the file starts with one of the two LAN magics, the files GDAL's
// own LAN driver claims. Those are read by the image itself in any case, so
// GDAL is not asked: its driver sizes its bands and line buffers from the
// header before anything compares them with the file (a 152-byte file can
// make it take gigabytes).
bool StartsWithLanMagic(const std::string& strPath)
{
    std::FILE* pFile = qv::OpenRegularFile(strPath, "rb");
    if (pFile == nullptr)
        return false;
    char magic[6] = {};
    const bool bRead = std::fread(magic, 1, sizeof magic, pFile) == sizeof magic;
    std::fclose(pFile);
    return bRead && (std::memcmp(magic, "HEAD74", 6) == 0 || std::memcmp(magic, "HEADER", 6) == 0);
}

// The dataset of a raster that takes GDAL's road: a path without the
// extension "lan" and the LAN magic that GDAL opens with a driver other than
// its LAN one. Null for every other path (the image reads it as LAN, and
// so refuses it). GDAL is never handed what is not a regular file: opening a
// named pipe would wait for its writer.
GDALDatasetH OpenGdalRoad(const std::string& strPath)
{
    if (strPath.empty() || !qv::IsRegularFile(strPath) || IsLanPath(strPath) || StartsWithLanMagic(strPath))
        return nullptr;
    qv::EnsureGdalRegistered();
    qv::CGdalErrorScope scope;
    GDALDatasetH hDataset = GDALOpenEx(strPath.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (hDataset == nullptr)
        return nullptr;
    GDALDriverH hDriver = GDALGetDatasetDriver(hDataset);
    if (hDriver != nullptr && EQUAL(GDALGetDriverShortName(hDriver), "LAN")) {
        // GDAL's own LAN driver knows only some of the pixel types and
        // reads 16-bit data as signed: the image reads LAN files itself.
        GDALClose(hDataset);
        return nullptr;
    }
    return hDataset;
}

} // namespace

int CErdasImage::Open(const std::string& strPath)
{
    if (GDALDatasetH hDataset = OpenGdalRoad(strPath)) {
        const int r = ReadGdal(hDataset);
        GDALClose(hDataset);
        return r;
    }
    if (strPath.empty())
        return ERDAS_ERR_OPEN;
    return OpenLanFile(strPath);
}

int CErdasImage::OpenLanFile(const std::string& strPath)
{
    std::FILE* pFile = qv::OpenRegularFile(strPath, "rb");
    if (pFile == nullptr) {
        ShowOpenError(strPath);
        return ERDAS_ERR_OPEN;
    }
    const int r = ReadLan(pFile, StreamSize(pFile));
    std::fclose(pFile);
    m_strFileName = strPath;
    if (r == ERDAS_ERR_FORMAT)
        ShowOpenError(strPath);
    return r;
}

int CErdasImage::ReadLan(std::FILE* pFile, std::int64_t nFileSize)
{
    if (pFile == nullptr)
        return ERDAS_ERR_OPEN;
    const std::int64_t nStart = ::ftello(pFile);
    if (nFileSize < 0)
        nFileSize = StreamSize(pFile);
    // The magic is not looked at: files written by other programs carry other
    // words there. What makes a LAN file is a header whose sizes fit the file.
    LanHeader header;
    if (nStart < 0 || nFileSize < 0 || !ReadExact(pFile, &header, sizeof header))
        return ERDAS_ERR_FORMAT;
    const int nBpp = BytesPerPixelForPack(header.IPACK);
    std::uint64_t nData = 0;
    if (!LanDataBytes(header, nBpp, &nData))
        return ERDAS_ERR_FORMAT;
    // Nothing is allocated for data the file does not hold.
    const std::int64_t nAvailable = nFileSize - nStart - static_cast<std::int64_t>(sizeof header);
    if (nAvailable < 0 || nData > static_cast<std::uint64_t>(nAvailable))
        return ERDAS_ERR_FORMAT;

    ReleaseBands();
    m_Header = header;
    ForgetGeoDetail();
    m_nBytesPerPixel = nBpp;
    if (!AllocOwnBands(false)) {
        qv::AfxMessageBox(kAllocFailsText, qv::MB_ICONEXCLAMATION);
        return ERDAS_ERR_OPEN;
    }
    const std::size_t nRowBytes = RowBytes();
    const int nBands = m_Header.NBANDS;
    bool bOk = true;
    if (nBands == 1) {
        bOk = ReadExact(pFile, m_ppBands[0], nRowBytes * static_cast<std::size_t>(m_Header.IROWS));
    } else {
        // Band-interleaved by line: one read per band row.
        for (int r = 0; r < m_Header.IROWS && bOk; ++r)
            for (int b = 0; b < nBands && bOk; ++b)
                bOk = ReadExact(pFile, m_ppBands[b] + nRowBytes * static_cast<std::size_t>(r), nRowBytes);
    }
    if (!bOk) {
        // The file changed or failed under us: no half-read image.
        ReleaseBands();
        return ERDAS_ERR_FORMAT;
    }
    return ERDAS_OK;
}

namespace {

// The header fields a GDAL dataset gives written over *pHeader: size, bands,
// pixel type, and the map origin, cells and frame origin of its
// geotransform (cell sizes 0 for a geotransform with rotation terms; origin,
// cells and frame origin 0 without one, so that nothing of the place of a
// raster read before stays). The whole geotransform with the dataset's
// coordinate system in *pGeometry (CMapGeometry::None without one), and
// each band's no-data value; false for a dataset without bands or of a type
// that has no pack code.
bool GdalHeader(GDALDatasetH hDataset, LanHeader* pHeader, GDALDataType* pType, CMapGeometry* pGeometry,
                std::vector<std::pair<bool, double>>* pNoData)
{
    const int nCols = GDALGetRasterXSize(hDataset);
    const int nRows = GDALGetRasterYSize(hDataset);
    const int nBands = GDALGetRasterCount(hDataset);
    GDALRasterBandH hBand = nBands >= 1 ? GDALGetRasterBand(hDataset, 1) : nullptr;
    const GDALDataType eType = hBand != nullptr ? GDALGetRasterDataType(hBand) : GDT_Unknown;
    const int nPack = PackFromGdalType(eType);
    if (nBands < 1 || nBands > 65535 || nCols < 1 || nRows < 1 || nPack < 0)
        return false;
    LanHeader& header = *pHeader;
    header.ICOLS = nCols;
    header.IROWS = nRows;
    header.NBANDS = static_cast<std::uint16_t>(nBands);
    header.IPACK = static_cast<std::uint16_t>(nPack);
    double gt[6] = {};
    if (GDALGetGeoTransform(hDataset, gt) == CE_None) {
        // Rotation terms (NaN among them) turn the grid: the image still
        // shows, but no map position can be taken from it. The header's cell
        // sizes are then no cell's width or height and are kept as 0, so that
        // a LAN file written from it places no cell either; the whole
        // geotransform stays beside the header, and a GeoTIFF made from the
        // raster carries it, in the raster's coordinate system.
        *pGeometry = CMapGeometry::FromGeoTransform(gt);
        const char* pszSrs = GDALGetProjectionRef(hDataset);
        pGeometry->strSrs = pszSrs != nullptr ? pszSrs : "";
        const bool bTurned = pGeometry->IsTurned();
        header.XMAP = qv::DoubleToFloat(gt[0]);
        header.YMAP = qv::DoubleToFloat(gt[3]);
        header.XCELL = bTurned ? 0.0f : qv::DoubleToFloat(gt[1]);
        header.YCELL = bTurned ? 0.0f : qv::DoubleToFloat(gt[5]);
        header.XSTART = qv::TruncToIntSaturated(header.XMAP);
        header.YSTART = qv::TruncToIntSaturated(header.YMAP);
    } else {
        // GDAL places no cell of it: no geotransform (pixel space), ground
        // control points only, or a zero cell size GDAL kept as a single
        // control point. It is placed by nothing: origin and cell sizes 0,
        // as a LAN file written from it holds them, and a GeoTIFF made from
        // it carries no geotransform. Its pixel frame starts at (0, 0).
        *pGeometry = CMapGeometry::None();
        header.XMAP = 0.0f;
        header.YMAP = 0.0f;
        header.XCELL = 0.0f;
        header.YCELL = 0.0f;
        header.XSTART = 0;
        header.YSTART = 0;
    }
    pNoData->assign(static_cast<std::size_t>(nBands), {false, 0.0});
    for (int b = 0; b < nBands; ++b) {
        int bHas = 0;
        GDALRasterBandH hB = GDALGetRasterBand(hDataset, b + 1);
        const double dNoData = hB != nullptr ? GDALGetRasterNoDataValue(hB, &bHas) : 0.0;
        if (hB != nullptr && bHas != 0)
            (*pNoData)[static_cast<std::size_t>(b)] = {true, dNoData};
    }
    *pType = eType;
    return true;
}

} // namespace

int CErdasImage::ReadGdal(GDALDatasetH hDataset)
{
    if (hDataset == nullptr)
        return ERDAS_ERR_OPEN;
    qv::CGdalErrorScope scope;
    const std::string strName = GDALGetDescription(hDataset);
    if (qv::TraceEnabled()) {
        GDALDriverH hDriver = GDALGetDatasetDriver(hDataset);
        if (hDriver != nullptr) {
            const char* pszLong = GDALGetMetadataItem(hDriver, GDAL_DMD_LONGNAME, nullptr);
            Trace(std::string("Driver: ") + GDALGetDescription(hDriver) + "/" + (pszLong != nullptr ? pszLong : "") + "\n");
        }
        const char* pszProj = GDALGetProjectionRef(hDataset);
        if (pszProj != nullptr)
            Trace(std::string("Projection is `") + pszProj + "'\n");
    }

    LanHeader header = m_Header;
    GDALDataType eType = GDT_Unknown;
    CMapGeometry geometry;
    std::vector<std::pair<bool, double>> noData;
    if (!GdalHeader(hDataset, &header, &eType, &geometry, &noData)) {
        ShowOpenError(strName);
        return ERDAS_ERR_FORMAT;
    }
    const int nPack = header.IPACK;
    const int nCols = header.ICOLS;
    const int nRows = header.IROWS;
    const int nBands = header.NBANDS;

    ReleaseBands();
    m_Header = header;
    ForgetGeoDetail();
    SetBytesPerPixelForPack(nPack);
    if (!AllocOwnBands(true))
        return ERDAS_ERR_ALLOC;

    const auto nBpp = static_cast<GSpacing>(m_nBytesPerPixel);
    const GSpacing nLine = nBpp * nCols;
    const GSpacing nBandSpace = nLine * nRows;
    const CPLErr eErr = GDALDatasetRasterIOEx(hDataset, GF_Read, 0, 0, nCols, nRows, m_ppBands[0], nCols, nRows, eType,
                                              nBands, nullptr, nBpp, nLine, nBandSpace, nullptr);
    if (eErr != CE_None || scope.HasFailure()) {
        ReleaseBands();
        Trace("Read of " + strName + " failed: " + scope.LastText() + "\n");
        ShowOpenError(strName);
        return ERDAS_ERR_GDAL_READ;
    }
    SetMapGeometry(geometry);
    m_vNoData = std::move(noData);
    return ERDAS_OK;
}

int CErdasImage::ReadHeader(std::FILE* pFile)
{
    LanHeader header;
    if (pFile == nullptr || !ReadExact(pFile, &header, sizeof header))
        return -1;
    m_Header = header;
    ForgetGeoDetail();
    return 1;
}

int CErdasImage::ReadHeaderFile(const std::string& strPath)
{
    std::FILE* pFile = qv::OpenRegularFile(strPath, "rb");
    if (pFile == nullptr) {
        ShowOpenError(strPath);
        return -1;
    }
    const int r = ReadHeader(pFile);
    std::fclose(pFile);
    if (r != 1) {
        ShowOpenError(strPath);
        return -1;
    }
    return 1;
}

int CErdasImage::OpenHeader(const std::string& strPath, bool bShowError)
{
    if (strPath.empty())
        return ERDAS_ERR_OPEN;
    if (GDALDatasetH hDataset = OpenGdalRoad(strPath)) {
        qv::CGdalErrorScope scope;
        LanHeader header = m_Header;
        GDALDataType eType = GDT_Unknown;
        CMapGeometry geometry;
        std::vector<std::pair<bool, double>> noData;
        const bool bOk = GdalHeader(hDataset, &header, &eType, &geometry, &noData);
        const std::string strName = GDALGetDescription(hDataset);
        GDALClose(hDataset);
        if (!bOk) {
            if (bShowError)
                ShowOpenError(strName);
            return ERDAS_ERR_FORMAT;
        }
        ReleaseBands();
        m_Header = header;
        ForgetGeoDetail();
        SetMapGeometry(geometry);
        m_vNoData = std::move(noData);
        SetBytesPerPixelForPack(header.IPACK);
        return ERDAS_OK;
    }
    // A LAN file: its header, when the file holds the pixels it announces.
    std::FILE* pFile = qv::OpenRegularFile(strPath, "rb");
    if (pFile == nullptr) {
        if (bShowError)
            ShowOpenError(strPath);
        return ERDAS_ERR_OPEN;
    }
    const std::int64_t nFileSize = StreamSize(pFile);
    LanHeader header;
    const bool bRead = ReadExact(pFile, &header, sizeof header);
    std::fclose(pFile);
    const int nBpp = BytesPerPixelForPack(header.IPACK);
    std::uint64_t nData = 0;
    if (!bRead || nFileSize < 0 || !LanDataBytes(header, nBpp, &nData)
        || nData > static_cast<std::uint64_t>(nFileSize - static_cast<std::int64_t>(sizeof header))) {
        if (bShowError)
            ShowOpenError(strPath);
        return ERDAS_ERR_FORMAT;
    }
    ReleaseBands();
    m_Header = header;
    ForgetGeoDetail();
    m_nBytesPerPixel = nBpp;
    m_strFileName = strPath;
    return ERDAS_OK;
}

int CErdasImage::AddImageFile(const std::string& strPath)
{
    CErdasImage other;
    if (other.ReadHeaderFile(strPath) != 1)
        return -1;
    if (!IsSameGeometry(other))
        return -1;
    std::FILE* pFile = qv::OpenRegularFile(strPath, "rb");
    if (pFile == nullptr)
        return -1;
    std::uint64_t nData = 0;
    const std::int64_t nSize = StreamSize(pFile);
    if (!BandsCoverHeader() || !LanDataBytes(m_Header, m_nBytesPerPixel, &nData) || nSize < 128
        || nData > static_cast<std::uint64_t>(nSize - 128)) {
        std::fclose(pFile);
        ShowOpenError(strPath);
        return -1;
    }
    const int nPack = m_Header.IPACK;
    const bool bFloat = nPack == LAN_F32 && m_nBytesPerPixel == 4;
    const bool bDouble = nPack == LAN_F64 && m_nBytesPerPixel == 8;
    if (!bFloat && !bDouble) {
        // Other pixel types are not added.
        std::fclose(pFile);
        return 1;
    }
    const std::size_t nRowBytes = RowBytes();
    const auto nCols = static_cast<std::size_t>(m_Header.ICOLS);
    std::vector<unsigned char> row(nRowBytes);
    bool bOk = std::fseek(pFile, 128, SEEK_SET) == 0;
    for (int r = 0; r < m_Header.IROWS && bOk; ++r) {
        for (int b = 0; b < m_Header.NBANDS && bOk; ++b) {
            bOk = ReadExact(pFile, row.data(), nRowBytes);
            if (!bOk)
                break;
            unsigned char* pDst = m_ppBands[b] + nRowBytes * static_cast<std::size_t>(r);
            for (std::size_t c = 0; c < nCols; ++c) {
                if (bFloat) {
                    float a;
                    float v;
                    std::memcpy(&a, pDst + 4 * c, 4);
                    std::memcpy(&v, row.data() + 4 * c, 4);
                    a += v;
                    std::memcpy(pDst + 4 * c, &a, 4);
                } else {
                    double a;
                    double v;
                    std::memcpy(&a, pDst + 8 * c, 8);
                    std::memcpy(&v, row.data() + 8 * c, 8);
                    a += v;
                    std::memcpy(pDst + 8 * c, &a, 8);
                }
            }
        }
    }
    std::fclose(pFile);
    if (!bOk) {
        ShowOpenError(strPath);
        return -1;
    }
    return 1;
}

// ---- writing ------------------------------------------------------------------------

int CErdasImage::WriteImage(const std::string& strPath) const
{
    if (IsLanPath(strPath))
        return WriteLanFile(strPath);
    return WriteGeoTiffFile(strPath);
}

int CErdasImage::WriteLanFile(const std::string& strPath) const
{
    // Band rows are short writes: a large stream buffer turns them into few
    // large ones. It outlives the stream, which the replacer closes first.
    std::vector<char> streamBuffer(std::size_t{4} << 20);
    qv::CAtomicReplace file(strPath);
    // GDAL reads LAN files too: an earlier file's side file does not outlive it.
    file.SetSideFileSuffix(qv::kGdalSideFileSuffix);
    std::FILE* pFile = file.Create() ? file.Stream() : nullptr;
    if (pFile != nullptr)
        std::setvbuf(pFile, streamBuffer.data(), _IOFBF, streamBuffer.size());
    if (pFile == nullptr || WriteLan(pFile) != 0 || !file.Commit()) {
        file.Abort();
        ShowWriteError(strPath);
        return -1;
    }
    return ERDAS_WRITE_LAN_OK;
}

int CErdasImage::WriteLan(std::FILE* pFile) const
{
    // An image whose bands do not hold what the header says cannot be written whole.
    if (pFile == nullptr || !BandsCoverHeader())
        return -1;
    if (!WriteExact(pFile, &m_Header, sizeof m_Header))
        return -1;
    const std::size_t nRowBytes = RowBytes();
    const int nBands = m_Header.NBANDS;
    if (nBands == 1)
        return WriteExact(pFile, m_ppBands[0], nRowBytes * static_cast<std::size_t>(m_Header.IROWS)) ? 0 : -1;
    for (int r = 0; r < m_Header.IROWS; ++r)
        for (int b = 0; b < nBands; ++b)
            if (!WriteExact(pFile, m_ppBands[b] + nRowBytes * static_cast<std::size_t>(r), nRowBytes))
                return -1;
    return 0;
}

int CErdasImage::WriteGeoTiffFile(const std::string& strPath) const
{
    qv::EnsureGdalRegistered();
    qv::CGdalErrorScope scope;
    GDALDriverH hDriver = GDALGetDriverByName("GTiff");
    if (hDriver == nullptr) {
        ShowWriteError(strPath);
        return -1;
    }
    if (qv::TraceEnabled()) {
        char** papszMeta = GDALGetMetadata(hDriver, nullptr);
        if (CPLFetchBool(papszMeta, GDAL_DCAP_CREATE, false))
            Trace("Driver GTiff supports Create() method.\n");
        if (CPLFetchBool(papszMeta, GDAL_DCAP_CREATECOPY, false))
            Trace("Driver GTiff supports CreateCopy() method.\n");
    }
    qv::CAtomicReplace file(strPath);
    if (!file.Create()) {
        ShowWriteError(strPath);
        return -2;
    }
    file.ReleaseHandle();
    // What GDAL keeps beside the temporary file (a coordinate system the
    // GeoTIFF keys cannot hold) goes with it to the output's name, and an
    // earlier output's side file goes with that output.
    file.SetSideFileSuffix(qv::kGdalSideFileSuffix);
    const int r = WriteGdal(file.TempPath(), hDriver, nullptr);
    if (r != ERDAS_OK || !file.Commit()) {
        file.Abort();
        ShowWriteError(strPath);
        return r != ERDAS_OK ? r : -2;
    }
    return ERDAS_OK;
}

int CErdasImage::WriteGdal(const std::string& strPath, GDALDriverH hDriver, char** papszOptions) const
{
    if (hDriver == nullptr)
        return -1;
    qv::CGdalErrorScope scope;
    if (qv::TraceEnabled()) {
        const char* pszLong = GDALGetMetadataItem(hDriver, GDAL_DMD_LONGNAME, nullptr);
        Trace(std::string("Driver: ") + GDALGetDescription(hDriver) + "/" + (pszLong != nullptr ? pszLong : "") + "\n");
    }
    const auto eType = static_cast<GDALDataType>(GdalTypeFromPack(m_Header.IPACK));
    // The buffers must hold pixels of the type written, as many as the header says.
    if (!BandsCoverHeader() || m_Header.ICOLS < 1 || m_Header.IROWS < 1 || GDALGetDataTypeSizeBytes(eType) != m_nBytesPerPixel)
        return -2;
    GDALDatasetH hDataset = GDALCreate(hDriver, strPath.c_str(), m_Header.ICOLS, m_Header.IROWS, m_Header.NBANDS, eType,
                                       papszOptions);
    if (hDataset == nullptr)
        return -2;
    // Where the raster lies and its cell size go with it, exactly as the
    // image knows them (not only to the header's float precision), so that
    // a read takes them back; rows running north, columns running west and
    // the rotation terms of a turned grid go as they are, as GDAL places
    // them. A geometry that places no cell at all (no geotransform, a cell
    // size zero or not finite, an undefined origin, steps that are parallel)
    // writes none rather than a wrong one. The coordinate system of the map
    // coordinates goes with the geotransform.
    const CMapGeometry g = GetMapGeometry();
    if (g.IsGrid()) {
        double gt[6];
        g.ToGeoTransform(gt);
        if (GDALSetGeoTransform(hDataset, gt) != CE_None
            || (!g.strSrs.empty() && GDALSetProjection(hDataset, g.strSrs.c_str()) != CE_None)) {
            GDALClose(hDataset);
            return -3;
        }
    }
    const auto nBpp = static_cast<GSpacing>(m_nBytesPerPixel);
    const GSpacing nLine = nBpp * m_Header.ICOLS;
    for (int b = 0; b < m_Header.NBANDS; ++b) {
        GDALRasterBandH hBand = GDALGetRasterBand(hDataset, b + 1);
        // A band's declared no-data value goes with it, so that a GIS reading
        // the file takes those cells for no value rather than a height.
        const auto nb = static_cast<std::size_t>(b);
        if (hBand != nullptr && nb < m_vNoData.size() && m_vNoData[nb].first
            && GDALSetRasterNoDataValue(hBand, m_vNoData[nb].second) != CE_None) {
            GDALClose(hDataset);
            return -3;
        }
        const CPLErr eErr = hBand == nullptr ? CE_Failure
                                             : GDALRasterIOEx(hBand, GF_Write, 0, 0, m_Header.ICOLS, m_Header.IROWS,
                                                              m_ppBands[b], m_Header.ICOLS, m_Header.IROWS, eType, nBpp,
                                                              nLine, nullptr);
        if (eErr != CE_None) {
            GDALClose(hDataset);
            return -3;
        }
    }
    // Closing flushes the file; a failure raised by then means it is not whole.
    GDALClose(hDataset);
    return scope.HasFailure() ? -3 : ERDAS_OK;
}

// Feeds arbitrary bytes, as a file named ".tif", to the raster reader's GDAL
// road (and to the LAN road for what GDAL declines). A raster read through
// GDAL has GDAL's size, band count, pixel type and pixels, read here by GDAL
// itself. Rasters GDAL announces beyond 1 M samples are left out: their
// pixels would be GDAL's inventions, not the file's, and only slow the run.
// Only GDAL's common raster drivers stay registered, so that a run spends its
// time reading rather than asking two hundred drivers about every input (and
// none that reads other files, as a virtual raster does).
#include "erdasimg/ErdasImage.h"
#include "erdasimg/GdalSupport.h"
#include "FuzzSupport.h"

#include <cpl_conv.h>
#include <gdal.h>

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // No side files beside the input, no network, quiet.
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    CPLSetConfigOption("GDAL_DISABLE_READDIR_ON_OPEN", "EMPTY_DIR");
    CPLSetConfigOption("CPL_VSIL_CURL_ALLOWED_EXTENSIONS", "none");
    CPLSetConfigOption("GDAL_HTTP_TIMEOUT", "1");
    CPLSetConfigOption("CPL_LOG", "/dev/null");
    CPLSetErrorHandler(CPLQuietErrorHandler);
    qv::EnsureGdalRegistered();
    static const char* const keep[] = {"GTiff", "PNG", "JPEG", "GIF", "BMP", "LAN", "AAIGrid", "HFA", "PNM",
                                       "USGSDEM", "GSAG", "GSBG", "GS7BG", "SRTMHGT", "EHdr", "ENVI"};
    for (int i = GDALGetDriverCount() - 1; i >= 0; --i) {
        GDALDriverH drv = GDALGetDriver(i);
        bool kept = false;
        for (const char* name : keep)
            kept = kept || std::strcmp(GDALGetDriverShortName(drv), name) == 0;
        if (!kept) {
            GDALDeregisterDriver(drv);
            GDALDestroyDriver(drv);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = qvfuzz::ScratchPath(".tif");
    Require(qvfuzz::WriteFile(path, data, size));

    // What GDAL makes of the file, and whether it is small enough to read.
    // Files with a LAN magic never go to GDAL (the image reads them itself).
    const bool lanMagic = size >= 6 && (std::memcmp(data, "HEAD74", 6) == 0 || std::memcmp(data, "HEADER", 6) == 0);
    GDALDatasetH h = lanMagic ? nullptr : GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    int cols = 0, rows = 0, bands = 0;
    GDALDataType type = GDT_Unknown;
    bool lan = false;
    if (h) {
        cols = GDALGetRasterXSize(h);
        rows = GDALGetRasterYSize(h);
        bands = GDALGetRasterCount(h);
        if (bands > 0)
            type = GDALGetRasterDataType(GDALGetRasterBand(h, 1));
        GDALDriverH drv = GDALGetDatasetDriver(h);
        lan = drv && std::strcmp(GDALGetDriverShortName(drv), "LAN") == 0;
        const double samples = double(cols) * double(rows) * double(bands > 0 ? bands : 1);
        if (samples > 1024.0 * 1024.0) {
            GDALClose(h);
            return 0;
        }
    }

    CErdasImage img;
    const int r = img.Open(path);
    // The header-only read by the same road: what the reader takes, it
    // takes too, with the same header and pixel size and no pixels.
    CErdasImage headerOnly;
    const int rh = headerOnly.OpenHeader(path);
    Require((rh == 1 || rh < 0) && headerOnly.GetBands() == nullptr);
    if (r == 1)
        Require(rh == 1 && std::memcmp(headerOnly.GetHeader(), img.GetHeader(), sizeof(LanHeader)) == 0
                && headerOnly.GetBytesPerPixel() == img.GetBytesPerPixel());
    if (!h || lan) {
        // The LAN road: the image reads the file itself.
        if (h)
            GDALClose(h);
        Require(r == 1 || r < 0);
        if (r == 1)
            Require(size >= sizeof(LanHeader) && std::memcmp(img.GetHeader(), data, sizeof(LanHeader)) == 0);
        return 0;
    }
    Require(r == 1 || r < 0);
    if (r == 1) {
        const LanHeader& hd = *img.GetHeader();
        Require(hd.ICOLS == cols && hd.IROWS == rows && hd.NBANDS == bands);
        Require(PackFromGdalType(type) == hd.IPACK);
        Require(img.GetFileName().empty());
        // GDAL's own read of every band in the first band's type.
        const std::size_t bpp = static_cast<std::size_t>(img.GetBytesPerPixel());
        const std::size_t bandBytes = std::size_t(cols) * std::size_t(rows) * bpp;
        std::vector<std::uint8_t> buf(bandBytes);
        for (int b = 0; b < bands; ++b) {
            if (GDALRasterIO(GDALGetRasterBand(h, b + 1), GF_Read, 0, 0, cols, rows, buf.data(), cols, rows, type, 0, 0) !=
                CE_None)
                break; // GDAL could not read it twice alike: nothing to compare
            Require(std::memcmp(buf.data(), img.GetBands()[b], bandBytes) == 0);
        }
    }
    GDALClose(h);
    return 0;
}

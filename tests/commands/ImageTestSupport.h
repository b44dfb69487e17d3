// Small rasters for the image command tests.
#pragma once

#include "erdasimg/ErdasImage.h"

#include <functional>
#include <string>

namespace qvtest {

// A one-band raster of the pixel type (cell size 1, origin 0) whose pixel
// (r, c) is f(r, c).
inline CErdasImage MakeRaster(int nPack, int nCols, int nRows, const std::function<double(int, int)>& f)
{
    LanHeader h;
    h.SetLanMagic();
    h.IPACK = static_cast<std::uint16_t>(nPack);
    h.NBANDS = 1;
    h.ICOLS = nCols;
    h.IROWS = nRows;
    h.XCELL = 1.0f;
    h.YCELL = 1.0f;
    CErdasImage img;
    if (img.CreateFromHeader(&h, false) == 1)
        for (int r = 0; r < nRows; ++r)
            for (int c = 0; c < nCols; ++c)
                img.SetPixel(0, r, c, f(r, c));
    return img;
}

// The same raster written to the path (LAN for ".lan", else GeoTIFF); the path.
inline std::string WriteRaster(const std::string& path, int nPack, int nCols, int nRows,
                               const std::function<double(int, int)>& f)
{
    MakeRaster(nPack, nCols, nRows, f).WriteImage(path);
    return path;
}

} // namespace qvtest

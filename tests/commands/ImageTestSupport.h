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

// Pixel (r, c) of a scene of 48 x 40 pixels with corners well inside it:
// two bright rectangles (rows 10 to 21, columns 12 to 29; rows 26 to 33,
// columns 20 to 39) on a dark, slightly textured ground, at byte values
// times scale.
inline double CornerSceneValue(int r, int c, double scale = 1.0)
{
    if ((r >= 10 && r < 22 && c >= 12 && c < 30) || (r >= 26 && r < 34 && c >= 20 && c < 40))
        return scale * (210.0 + (r + c) % 5);
    return scale * (20.0 + (r * 7 + c * 13) % 11);
}
inline constexpr int kCornerSceneCols = 48;
inline constexpr int kCornerSceneRows = 40;

// The scene as a byte raster written to the path; the path.
inline std::string WriteCornerScene(const std::string& path)
{
    return WriteRaster(path, LAN_U8, kCornerSceneCols, kCornerSceneRows,
                       [](int r, int c) { return CornerSceneValue(r, c); });
}

} // namespace qvtest

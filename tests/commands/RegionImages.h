// Small region images for the segmentation, shape and vector commands: LAN
// rasters written byte by byte, rectangles (turned or not) rasterised by
// their pixel centres, and vector files of such images.
#pragma once

#include "CommandTestSupport.h"

#include "erdasimg/ErdasImage.h"
#include "geometry/GeomPolygon.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace qvtest {

// A LAN raster: the 128-byte header, then the bands of every row (rows top
// first, band-interleaved by line) as given in bil.
inline bool WriteLanRaster(const std::string& path, int cols, int rows, int bands, int pack,
                           const std::vector<std::uint8_t>& bil, const std::array<float, 4>& map = {0, 0, 0, 0})
{
    LanHeader h = *CErdasImage().GetHeader();
    h.SetLanMagic();
    h.IPACK = static_cast<std::uint16_t>(pack);
    h.NBANDS = static_cast<std::uint16_t>(bands);
    h.ICOLS = cols;
    h.IROWS = rows;
    h.XMAP = map[0];
    h.YMAP = map[1];
    h.XCELL = map[2];
    h.YCELL = map[3];
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&h), sizeof h);
    out.write(reinterpret_cast<const char*>(bil.data()), static_cast<std::streamsize>(bil.size()));
    return bool(out);
}

// A rectangle of one value: centre, side lengths along and across its
// direction, turned by the angle (degrees, from the x axis toward +y).
struct DrawnRect {
    std::uint8_t value = 1;
    double cx = 0.0;
    double cy = 0.0;
    double length = 1.0;
    double width = 1.0;
    double degrees = 0.0;

    // The four corners (x, y), in order round the rectangle.
    std::array<std::array<double, 2>, 4> Corners() const
    {
        const double a = degrees * M_PI / 180.0;
        const double ux = std::cos(a), uy = std::sin(a);
        const double vx = -uy, vy = ux;
        std::array<std::array<double, 2>, 4> c{};
        const double s[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int k = 0; k < 4; ++k)
            c[std::size_t(k)] = {cx + s[k][0] * length / 2 * ux + s[k][1] * width / 2 * vx,
                                 cy + s[k][0] * length / 2 * uy + s[k][1] * width / 2 * vy};
        return c;
    }
    bool Contains(double x, double y) const
    {
        const double a = degrees * M_PI / 180.0;
        const double dx = x - cx, dy = y - cy;
        const double along = dx * std::cos(a) + dy * std::sin(a);
        const double across = -dx * std::sin(a) + dy * std::cos(a);
        return std::fabs(along) < length / 2 && std::fabs(across) < width / 2;
    }
};

// One byte band of cols x rows over a background of 0: every pixel whose
// centre lies inside a rectangle takes its value (later ones on top).
inline std::vector<std::uint8_t> DrawRects(int cols, int rows, const std::vector<DrawnRect>& rects)
{
    std::vector<std::uint8_t> px(std::size_t(cols) * std::size_t(rows), 0);
    for (const DrawnRect& r : rects)
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                if (r.Contains(x + 0.5, y + 0.5))
                    px[std::size_t(y) * std::size_t(cols) + std::size_t(x)] = r.value;
    return px;
}

// A one-band region image of the rectangles at path.
inline std::string WriteRegionImage(const std::string& path, int cols, int rows, const std::vector<DrawnRect>& rects)
{
    EXPECT_TRUE(WriteLanRaster(path, cols, rows, 1, LAN_U8, DrawRects(cols, rows, rects)));
    return path;
}

// The polygon set of a region image as Vectorization builds it (cell size
// 0.07), read from the file.
inline std::unique_ptr<CGeomPolygon> BuildPolygonSet(const std::string& lanPath)
{
    auto image = std::make_unique<CErdasImage>();
    if (image->Open(lanPath) < 0)
        return nullptr;
    image->SetFileName(lanPath);
    auto set = std::make_unique<CGeomPolygon>(image.release());
    set->m_dCellSize = 0.07;
    set->BuildTopology();
    set->ComputeShapeMeasures();
    set->ComputeExtent();
    return set;
}

// The vector file of a region image, written by the engine.
inline std::string WriteVectorFile(const std::string& lanPath, const std::string& vecPath)
{
    const auto set = BuildPolygonSet(lanPath);
    EXPECT_TRUE(set && set->WriteVec(vecPath) == 1) << vecPath;
    return vecPath;
}

// Two blocks over a background on a 48 x 32 image.
inline std::vector<DrawnRect> TwoBlocks()
{
    return {{10, 14.0, 12.0, 16.0, 12.0, 0.0}, {20, 34.0, 20.0, 12.0, 14.0, 0.0}};
}

} // namespace qvtest

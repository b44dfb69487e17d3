// Region-labelled rasters for the polygon tests and benchmarks: images made
// from a value function or from rows of characters, and synthetic label
// maps (jittered Voronoi cells, blobs, nested islands, pinches).
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "erdasimg/ErdasImage.h"

namespace qvtest {

// A new raster (the caller owns it) whose band b at (row, col) holds
// value(row, col, b), in the pack type given.
inline CErdasImage* MakeRaster(int rows, int cols, int bands, int pack,
                               const std::function<double(int, int, int)>& value, const std::string& fileName = "")
{
    auto* img = new CErdasImage();
    LanHeader h;
    h.SetLanMagic();
    h.IPACK = static_cast<std::uint16_t>(pack);
    h.NBANDS = static_cast<std::uint16_t>(bands);
    h.ICOLS = cols;
    h.IROWS = rows;
    img->CreateFromHeader(&h, false);
    for (int b = 0; b < bands; ++b)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                img->SetPixel(b, r, c, value(r, c, b));
    img->SetFileName(fileName);
    return img;
}

// One band of bytes: pixel (r, c) is the character rows[r][c].
inline CErdasImage* RasterFromText(const std::vector<std::string>& rows, const std::string& fileName = "")
{
    return MakeRaster(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), 1, LAN_U8,
                      [&](int r, int c, int) { return static_cast<unsigned char>(rows[std::size_t(r)][std::size_t(c)]); },
                      fileName);
}

// A label map of rows x cols (row-major).
struct LabelMap {
    int rows = 0;
    int cols = 0;
    std::vector<std::int32_t> labels;
    std::int32_t At(int r, int c) const { return labels[std::size_t(r) * std::size_t(cols) + std::size_t(c)]; }
};

// Nearest of one jittered seed per cell x cell square: about
// (rows / cell) x (cols / cell) regions, each labelled by its seed number.
inline LabelMap VoronoiLabels(int rows, int cols, int cell, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const int gr = (rows + cell - 1) / cell, gc = (cols + cell - 1) / cell;
    std::vector<double> sx(std::size_t(gr) * std::size_t(gc)), sy(sx.size());
    for (int i = 0; i < gr; ++i)
        for (int j = 0; j < gc; ++j) {
            sx[std::size_t(i) * std::size_t(gc) + std::size_t(j)] = (j + u(rng)) * cell;
            sy[std::size_t(i) * std::size_t(gc) + std::size_t(j)] = (i + u(rng)) * cell;
        }
    LabelMap m{rows, cols, std::vector<std::int32_t>(std::size_t(rows) * std::size_t(cols))};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int ci = r / cell, cj = c / cell;
            double best = 1e300;
            std::int32_t lab = 0;
            for (int di = -1; di <= 1; ++di)
                for (int dj = -1; dj <= 1; ++dj) {
                    const int i = ci + di, j = cj + dj;
                    if (i < 0 || j < 0 || i >= gr || j >= gc)
                        continue;
                    const std::size_t k = std::size_t(i) * std::size_t(gc) + std::size_t(j);
                    const double dx = sx[k] - (c + 0.5), dy = sy[k] - (r + 0.5);
                    const double d = dx * dx + dy * dy;
                    if (d < best) {
                        best = d;
                        lab = static_cast<std::int32_t>(k);
                    }
                }
            m.labels[std::size_t(r) * std::size_t(cols) + std::size_t(c)] = lab;
        }
    return m;
}

// Random discs of a few values painted over a background of 0: discs of
// one value that overlap or touch merge; discs over other discs make
// islands and holes.
inline LabelMap BlobLabels(int rows, int cols, int nBlobs, int nValues, unsigned seed)
{
    std::mt19937 rng(seed);
    LabelMap m{rows, cols, std::vector<std::int32_t>(std::size_t(rows) * std::size_t(cols), 0)};
    std::uniform_real_distribution<double> ur(0.0, rows), uc(0.0, cols), rad(1.0, std::max(2.0, std::min(rows, cols) / 4.0));
    std::uniform_int_distribution<int> val(1, nValues);
    for (int k = 0; k < nBlobs; ++k) {
        const double cr = ur(rng), cc = uc(rng), rr = rad(rng);
        const int v = val(rng);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const double dr = r + 0.5 - cr, dc = c + 0.5 - cc;
                if (dr * dr + dc * dc <= rr * rr)
                    m.labels[std::size_t(r) * std::size_t(cols) + std::size_t(c)] = v;
            }
    }
    return m;
}

// A raster of one band of 32-bit integers holding the labels.
inline CErdasImage* RasterFromLabels(const LabelMap& m, const std::string& fileName = "")
{
    return MakeRaster(m.rows, m.cols, 1, LAN_I32, [&](int r, int c, int) { return m.At(r, c); }, fileName);
}

} // namespace qvtest

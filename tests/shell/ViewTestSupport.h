// Fixtures of the view tests: TIN files of jittered grids and a painter that
// rasterises lines into a picture, so that two drawings can be compared
// pixel by pixel without a window system.
#pragma once

#include "erdasimg/ErdasImage.h"
#include "platform/Painter.h"
#include "tin/TINPoints.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace qvtest {

// A TIN of cols x rows grid cells of the given spacing, two triangles a cell
// (counter-clockwise), its inner vertices moved at random by up to a third
// of the spacing; the lower-left corner at (x0, y0).
inline std::vector<TinPoint> JitteredGridTin(int cols, int rows, double spacing, double x0, double y0,
                                             unsigned seed = 7)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-spacing / 3.0, spacing / 3.0);
    std::vector<double> xs(std::size_t(cols + 1) * std::size_t(rows + 1)), ys(xs.size());
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= cols; ++i) {
            const bool inner = i > 0 && j > 0 && i < cols && j < rows;
            const std::size_t k = std::size_t(j) * std::size_t(cols + 1) + std::size_t(i);
            xs[k] = x0 + i * spacing + (inner ? jitter(rng) : 0.0);
            ys[k] = y0 + j * spacing + (inner ? jitter(rng) : 0.0);
        }
    std::vector<TinPoint> corners;
    corners.reserve(std::size_t(cols) * std::size_t(rows) * 6);
    auto P = [&](int i, int j) {
        const int k = j * (cols + 1) + i;
        return TinPoint{k, xs[std::size_t(k)], ys[std::size_t(k)], double(i + j), 1.0};
    };
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            for (const TinPoint& p : {P(i, j), P(i + 1, j), P(i + 1, j + 1)})
                corners.push_back(p);
            for (const TinPoint& p : {P(i, j), P(i + 1, j + 1), P(i, j + 1)})
                corners.push_back(p);
        }
    return corners;
}

// A one-byte-per-pixel image of cols x rows x bands whose pixel (b, r, c)
// is value(b, r, c); false when it cannot be made.
template <class F>
bool MakeByteImage(CErdasImage& img, int cols, int rows, int bands, F value)
{
    LanHeader h = *img.GetHeader();
    h.ICOLS = cols;
    h.IROWS = rows;
    h.NBANDS = static_cast<std::uint16_t>(bands);
    h.IPACK = LAN_U8;
    if (img.CreateFromHeader(&h, false) != 1)
        return false;
    for (int b = 0; b < bands; ++b)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                img.SetPixel(b, r, c, value(b, r, c));
    return true;
}

inline void WriteTinFile(const std::string& path, const std::vector<TinPoint>& corners)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    const std::int32_t n = static_cast<std::int32_t>(corners.size() / 3);
    std::fwrite(&n, 4, 1, f);
    std::fwrite(corners.data(), sizeof(TinPoint), corners.size(), f);
    std::fclose(f);
}

// Rasterises lines (every pixel of the Bresenham line, both ends included)
// and single pixels into a picture of w x h pixels whose origin is at
// drawing position (ox, oy); keeps the colour last painted per pixel.
class CRasterPainter : public qv::IPainter {
public:
    CRasterPainter(int w, int h, int ox = 0, int oy = 0)
        : m_w(w), m_h(h), m_ox(ox), m_oy(oy), m_pixels(std::size_t(w) * std::size_t(h), kNone)
    {
    }
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    void Line(int x0, int y0, int x1, int y1, const qv::PaintPen& pen) override
    {
        ++m_nLines;
        const std::uint32_t c = Pack(pen.color);
        long long x = x0, y = y0;
        const long long dx = std::llabs((long long)x1 - x0), dy = -std::llabs((long long)y1 - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        long long err = dx + dy;
        // Lines far outside the picture are walked only where they can touch it.
        for (long long guard = 0; guard < 4000000; ++guard) {
            Put(x, y, c);
            if (x == x1 && y == y1)
                break;
            const long long e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y += sy;
            }
        }
    }
    void Pixel(int x, int y, qv::PaintColor color) override { Put(x, y, Pack(color)); }
    void Marker(int, int, int, const qv::PaintPen&) override {}
    void Text(int, int, std::string_view, qv::PaintColor, bool) override {}
    bool DrawImage(const qv::PaintRect&, const qv::PaintBitmap&, const qv::PaintRect&) override { return false; }

    const std::vector<std::uint32_t>& Pixels() const { return m_pixels; }
    std::uint32_t At(int x, int y) const { return m_pixels[std::size_t(y) * std::size_t(m_w) + std::size_t(x)]; }
    int Count(qv::PaintColor c) const
    {
        int n = 0;
        for (std::uint32_t p : m_pixels)
            n += p == Pack(c);
        return n;
    }
    long long Lines() const { return m_nLines; }
    static std::uint32_t Pack(qv::PaintColor c) { return (std::uint32_t(c.red) << 16) | (std::uint32_t(c.green) << 8) | c.blue; }

private:
    void Put(long long x, long long y, std::uint32_t c)
    {
        x -= m_ox;
        y -= m_oy;
        if (x >= 0 && y >= 0 && x < m_w && y < m_h)
            m_pixels[std::size_t(y) * std::size_t(m_w) + std::size_t(x)] = c;
    }
    int m_w, m_h, m_ox, m_oy;
    std::vector<std::uint32_t> m_pixels;
    long long m_nLines = 0;
};

} // namespace qvtest

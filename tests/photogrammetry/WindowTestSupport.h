// Rasters, photos and a test-side correlation for the window matching suites.
#pragma once

#include "photogrammetry/AerialPhoto.h"
#include "photogrammetry/StereoPair.h"

#include "BedPhotos.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace qvtest {

// A byte raster, row-major.
struct CBytes {
    int cols = 0, rows = 0;
    std::vector<std::uint8_t> px;
    std::uint8_t& at(int x, int y) { return px[std::size_t(y) * std::size_t(cols) + std::size_t(x)]; }
    std::uint8_t at(int x, int y) const { return px[std::size_t(y) * std::size_t(cols) + std::size_t(x)]; }
};

// Smooth random texture: uniform noise averaged over 3 x 3 blocks, so that
// neighbouring positions correlate and maxima are not single pixels.
inline CBytes Texture(int cols, int rows, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> u(0, 255);
    std::vector<int> raw(std::size_t(cols + 2) * std::size_t(rows + 2));
    for (int& v : raw)
        v = u(rng);
    CBytes b{cols, rows, std::vector<std::uint8_t>(std::size_t(cols) * std::size_t(rows))};
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            int s = 0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    s += raw[std::size_t(y + i) * std::size_t(cols + 2) + std::size_t(x + j)];
            b.at(x, y) = static_cast<std::uint8_t>(s / 9);
        }
    return b;
}

// Rows y0..y1-1, columns x0..x1-1 of a raster overwritten by a texture of
// 12 columns repeated (so a search finds equal windows a period apart).
inline void PaintStripes(CBytes& b, int x0, int x1, int y0, int y1, unsigned seed)
{
    const CBytes strip = Texture(12, y1 - y0, seed);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            b.at(x, y) = strip.at(x % 12, y - y0);
}

// The raster shifted n columns to the left (right x = left x - n), the last
// column repeated.
inline CBytes ShiftedLeft(const CBytes& l, int n)
{
    CBytes r = l;
    for (int y = 0; y < l.rows; ++y)
        for (int x = 0; x < l.cols; ++x)
            r.at(x, y) = l.at(std::min(x + n, l.cols - 1), y);
    return r;
}

// A photo (no orientation) whose raster holds the bytes.
inline std::unique_ptr<CAerialPhoto> PhotoOf(const CBytes& b)
{
    auto p = std::make_unique<CAerialPhoto>();
    LanHeader h;
    h.SetLanMagic();
    h.IPACK = 0;
    h.NBANDS = 1;
    h.ICOLS = b.cols;
    h.IROWS = b.rows;
    p->m_image.CreateFromHeader(&h, false);
    std::memcpy(p->m_image.GetBands()[0], b.px.data(), b.px.size());
    return p;
}

// Pearson's coefficient by two passes in long double; 1.0 when both lists
// are constant, 0.0 when one is.
inline double Pearson(const std::vector<double>& a, const std::vector<double>& b)
{
    const std::size_t n = a.size();
    long double ma = 0, mb = 0;
    for (std::size_t i = 0; i < n; ++i)
        ma += a[i], mb += b[i];
    ma /= n;
    mb /= n;
    long double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    if (saa == 0 && sbb == 0)
        return 1.0;
    if (saa == 0 || sbb == 0)
        return 0.0;
    return static_cast<double>(sab / std::sqrt(saa * sbb));
}

// The w x h window of a raster around a centre (columns trunc(x - w/2) ..),
// empty when it leaves the raster.
inline std::vector<double> WindowAround(const CBytes& b, double x, double y, int w, int h)
{
    const double fx = std::trunc(x - w / 2), fy = std::trunc(y - h / 2);
    if (fx < 0 || fy < 0 || fx + w > b.cols || fy + h > b.rows)
        return {};
    std::vector<double> v;
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j)
            v.push_back(b.at(int(fx) + j, int(fy) + i));
    return v;
}

// Python (numpy) of the window rules for the brute-force peers: the
// rasters l.raw (29 x 41) and r.raw (21 x 33) of the folder sys.argv[1] as
// L and R; win(img, x, y, w, h) the w x h window around a centre (columns
// from trunc(x - w/2), None when it leaves the image); cc(a, b) the
// correlation as CorrCoefBytes gives it (-1.0 for a missing window).
inline std::string NumpyWindowPeer()
{
    return R"(
import sys, numpy as np
d = sys.argv[1]
L = np.fromfile(d + '/l.raw', np.uint8).reshape(29, 41).astype(np.float64)
R = np.fromfile(d + '/r.raw', np.uint8).reshape(21, 33).astype(np.float64)
def win(img, x, y, w, h):
    x0, y0 = int(x - w // 2), int(y - h // 2)   # toward zero, as trunc
    if x0 < 0 or y0 < 0 or x0 + w > img.shape[1] or y0 + h > img.shape[0]:
        return None
    return img[y0:y0 + h, x0:x0 + w].ravel()
def cc(a, b):
    if a is None or b is None:
        return -1.0
    k = float(a.size)
    sa, sb = a.sum(), b.sum()
    va = (a * a).sum() - sa * sa / k
    vb = (b * b).sum() - sb * sb / k
    va = va if va > 0 else 0.0
    vb = vb if vb > 0 else 0.0
    if va == 0 and vb == 0: return 1.0
    if va == 0 or vb == 0: return 0.0
    return float(((a * b).sum() - sa * sb / k) / np.sqrt(va * vb))
)";
}

// A nadir photo's orientation file (focal length 153, one photo unit per
// pixel, centre (x, y, 900)) with its ground pixel size.
inline bool WriteNadirOrientation(const std::string& path, double x, double y, double gsd)
{
    CAerialPhoto a;
    MakeNadir(a, x, y, 900.0, 153.0, 1.0, 0.0, 0.0);
    a.m_dGroundPixelX = a.m_dGroundPixelY = gsd;
    return a.WriteOrientationFile(path, "test") == 1;
}

// Two byte rasters written as LAN files "left.lan" and "right.lan" beside
// nadir orientation files: centres (1000, 2000) and (1000 + base, 2000),
// ground pixel gsd.
struct CPairFiles {
    std::string left, right;
    CPairFiles(const Scratch& dir, const CBytes& l, const CBytes& r, double gsd = 0.5, double base = 10.0)
        : left(dir.File("left.lan")), right(dir.File("right.lan"))
    {
        EXPECT_TRUE(WriteLanBytes(left, l.px, l.cols, l.rows));
        EXPECT_TRUE(WriteLanBytes(right, r.px, r.cols, r.rows));
        EXPECT_TRUE(WriteNadirOrientation(dir.File("left.orn"), 1000.0, 2000.0, gsd));
        EXPECT_TRUE(WriteNadirOrientation(dir.File("right.orn"), 1000.0 + base, 2000.0, gsd));
    }
};

// A stereo pair borrowing two photos made from byte rasters.
struct CPairOf {
    std::unique_ptr<CAerialPhoto> left, right;
    CStereoPair pair;
    CPairOf(const CBytes& l, const CBytes& r) : left(PhotoOf(l)), right(PhotoOf(r))
    {
        pair.SetPhotos(left.get(), right.get());
    }
};

// Changes into a folder for the life of the guard.
class CCwdGuard {
public:
    explicit CCwdGuard(const std::filesystem::path& p) : m_old(std::filesystem::current_path())
    {
        std::filesystem::current_path(p);
    }
    ~CCwdGuard() { std::filesystem::current_path(m_old); }

private:
    std::filesystem::path m_old;
};

} // namespace qvtest

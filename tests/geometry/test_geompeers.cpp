// Region polygons beside GDAL and shapely (Debian's python3-gdal and
// shapely, run by /usr/bin/python3): the ".vec" rings against
// gdal.Polygonize dissolved by value, every unlike-pixel edge on exactly one
// arc, the first rings' measures against shapely and numpy, and the scan
// lines against gdal_rasterize.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LabelRasters.h"
#include "QvTestSupport.h"
#include "geometry/GeomPolygon.h"

namespace {

// One case: a raster and the label of each pixel as GDAL sees it (the
// packed key of its bands).
struct Case {
    std::string name;
    CErdasImage* img;
};

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    cases.push_back({"blobs", qvtest::RasterFromLabels(qvtest::BlobLabels(60, 70, 25, 5, 11))});
    cases.push_back({"voronoi", qvtest::RasterFromLabels(qvtest::VoronoiLabels(50, 64, 8, 5))});
    // Islands in islands, side by side and nested three deep.
    cases.push_back({"islands", qvtest::MakeRaster(30, 40, 1, LAN_U8, [](int r, int c, int) {
                         const int d = std::max(std::abs(r - 15), std::abs(c - 12));
                         if (d <= 2)
                             return 3.0;
                         if (d <= 6)
                             return 2.0;
                         if (d <= 10)
                             return 1.0;
                         if (r > 4 && r < 9 && c > 28 && c < 35)
                             return 4.0;
                         return 0.0;
                     })});
    // Pinches: diagonal contacts of one value, and random noise of few values.
    cases.push_back({"pinches", qvtest::MakeRaster(16, 18, 1, LAN_U8, [](int r, int c, int) {
                         return double(((r / 2) + (c / 2)) % 2 + ((r / 4 + c / 6) % 2) * 2);
                     })});
    {
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> v(0, 2);
        auto noise = std::make_shared<std::vector<int>>(20 * 22);
        for (int& x : *noise)
            x = v(rng);
        cases.push_back({"noise", qvtest::MakeRaster(20, 22, 1, LAN_U8, [noise](int r, int c, int) { return (*noise)[std::size_t(r * 22 + c)]; })});
    }
    // Annuli: rings with holes holding other rings.
    cases.push_back({"holes", qvtest::MakeRaster(41, 41, 1, LAN_I16, [](int r, int c, int) {
                         const double d = std::hypot(r - 20.0, c - 20.0);
                         return double(int(d / 4.0) % 3 + (c > 30 ? 5 : 0));
                     })});
    // Three bands whose colours repeat in separate parts.
    cases.push_back({"rgb", qvtest::MakeRaster(36, 44, 3, LAN_U8, [](int r, int c, int b) {
                         const int k = ((r / 7) * 3 + (c / 9) + ((r + c) % 11 == 0)) % 5;
                         const int rgb[5][3] = {{255, 255, 255}, {0, 0, 0}, {200, 10, 10}, {10, 200, 10}, {200, 10, 11}};
                         return double(rgb[k][b]);
                     })});
    cases.push_back({"one colour", qvtest::RasterFromText({"AAAAA", "AAAAA", "AAAAA"})});
    return cases;
}

// Writes the case's files into folder: labels.bin (int32 keys, row-major),
// size.txt, set.vec, measures.txt and scan.txt.
void WriteCase(const Case& c, const std::string& folder)
{
    auto set = std::make_unique<CGeomPolygon>(c.img);
    ASSERT_EQ(set->BuildTopology(), 1) << c.name;
    set->ComputeShapeMeasures();
    set->ComputeExtent();
    ASSERT_EQ(set->BuildScanIndex(false), 1) << c.name;
    ASSERT_EQ(set->WriteVec(folder + "/set.vec"), 1) << c.name;
    const int W = c.img->GetSize().cx, H = c.img->GetSize().cy;
    std::vector<std::int32_t> keys(std::size_t(W) * std::size_t(H));
    for (int r = 0; r < H; ++r)
        for (int col = 0; col < W; ++col)
            keys[std::size_t(r) * std::size_t(W) + std::size_t(col)] = static_cast<std::int32_t>(set->GetRegionKey(r, col));
    qvtest::WriteAllBytes(folder + "/labels.bin", keys.data(), keys.size() * sizeof(std::int32_t));
    qvtest::WriteAllText(folder + "/size.txt", std::to_string(H) + " " + std::to_string(W) + "\n");
    std::ofstream m(folder + "/measures.txt");
    m.precision(17);
    std::ofstream s(folder + "/scan.txt");
    for (int p = 0; p < set->m_nPolygons; ++p) {
        const RegionPolygon& rec = set->m_pPolygons[std::size_t(p)];
        int total = 0;
        CPoint2D* v = nullptr;
        const int first = set->GetPolygonVertices(p, &total, &v);
        delete[] v;
        m << p << ' ' << first << ' ' << rec.m_dArea << ' ' << rec.m_ptCentroid.x << ' ' << rec.m_ptCentroid.y << ' '
          << rec.m_dAxis[0] << ' ' << rec.m_dAxis[1] << ' ' << rec.m_dAxis[2] << '\n';
        for (const ScanLine& l : set->m_pPolyScan[std::size_t(p)]) {
            if (l.m_xs.empty())
                continue;
            s << p << ' ' << l.m_dY;
            for (double x : l.m_xs)
                s << ' ' << x;
            s << '\n';
        }
    }
}

const char* const kCheckScript = R"PY(
import sys, os
import numpy as np
from osgeo import gdal, ogr
from shapely import wkb
from shapely.geometry import Polygon
from shapely.ops import unary_union
from shapely.validation import make_valid
gdal.UseExceptions()
gdal.PushErrorHandler("CPLQuietErrorHandler")

def read_vec(path):
    it = iter(open(path).read().replace(',', ' ').split())
    arcs = []
    for _ in range(int(next(it))):
        _id, left, right, n = (int(next(it)) for _ in range(4))
        arcs.append([(float(next(it)), float(next(it))) for _ in range(n)])
    npoly = int(next(it))
    [next(it) for _ in range(4)]
    polys = []
    for _ in range(npoly):
        pid, key, cls, cnt = (int(next(it)) for _ in range(4))
        ids = [int(next(it)) for _ in range(cnt)]
        [next(it) for _ in range(8)]
        polys.append((key & 0xffffffff, ids))
    return arcs, polys

def rings(arcs, ids):
    out, cur, end = [], [], None
    for a in ids:
        pts = arcs[abs(a) - 1] if a > 0 else arcs[abs(a) - 1][::-1]
        if cur and pts[0] != end:
            out.append(cur)
            cur = []
        cur.extend(pts[:-1])
        end = pts[-1]
    if cur:
        out.append(cur)
    return out

def polygonize(labels):
    h, w = labels.shape
    ds = gdal.GetDriverByName('MEM').Create('', w, h, 1, gdal.GDT_Int32)
    ds.GetRasterBand(1).WriteArray(labels.astype(np.int32))
    ods = ogr.GetDriverByName('Memory').CreateDataSource('m')
    lyr = ods.CreateLayer('p')
    lyr.CreateField(ogr.FieldDefn('v', ogr.OFTInteger))
    gdal.Polygonize(ds.GetRasterBand(1), None, lyr, 0, [])
    by = {}
    for f in lyr:
        by.setdefault(f.GetField('v') & 0xffffffff, []).append(wkb.loads(bytes(f.GetGeometryRef().ExportToWkb())))
    return {k: unary_union(v) for k, v in by.items()}

def rasterize(poly, h, w):
    ds = gdal.GetDriverByName('MEM').Create('', w, h, 1, gdal.GDT_Byte)
    ods = ogr.GetDriverByName('Memory').CreateDataSource('m')
    lyr = ods.CreateLayer('p')
    f = ogr.Feature(lyr.GetLayerDefn())
    f.SetGeometry(ogr.CreateGeometryFromWkb(poly.wkb))
    lyr.CreateFeature(f)
    gdal.RasterizeLayer(ds, [1], lyr, burn_values=[1])
    return ds.GetRasterBand(1).ReadAsArray().astype(bool)

bad = []
def check(ok, what):
    if not ok:
        bad.append(what)

for folder in sys.argv[1:]:
    name = os.path.basename(folder)
    h, w = map(int, open(folder + '/size.txt').read().split())
    labels = np.fromfile(folder + '/labels.bin', dtype='<i4').reshape(h, w).astype(np.int64) & 0xffffffff
    arcs, polys = read_vec(folder + '/set.vec')
    gdal_regions = polygonize(labels.astype(np.uint32).view(np.int32))
    check(sorted(gdal_regions) == sorted(k for k, _ in polys), name + ': region keys')

    # Every edge between unlike pixels on exactly one arc.
    hc = np.zeros((h + 1, w), int)
    vc = np.zeros((h, w + 1), int)
    for pts in arcs:
        for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
            if y0 == y1:
                hc[int(y0), int(min(x0, x1))] += 1
            else:
                vc[int(min(y0, y1)), int(x0)] += 1
    pad = np.full((h + 2, w + 2), -1, np.int64)
    pad[1:-1, 1:-1] = labels
    check((hc == (pad[1:, 1:-1] != pad[:-1, 1:-1])).all(), name + ': horizontal edges')
    check((vc == (pad[1:-1, 1:] != pad[1:-1, :-1])).all(), name + ': vertical edges')

    measures = [l.split() for l in open(folder + '/measures.txt')]
    scan = {}
    for l in open(folder + '/scan.txt'):
        v = l.split()
        scan.setdefault(int(v[0]), []).append((int(float(v[1])), [int(float(x)) for x in v[2:]]))

    for p, (key, ids) in enumerate(polys):
        rs = rings(arcs, ids)
        geom = None
        for r in rs:
            g = make_valid(Polygon(r))
            geom = g if geom is None else geom.symmetric_difference(g)
        diff = geom.symmetric_difference(gdal_regions[key]).area
        check(diff < 1e-9, '%s: region %d differs from gdal by %g' % (name, p, diff))

        _, first, area, cx, cy, a, b, c = measures[p]
        first, area, cx, cy, a, b = int(first), float(area), float(cx), float(cy), float(a), float(b)
        check(first == len(rs[0]), '%s: region %d first ring count %d != %d' % (name, p, first, len(rs[0])))
        ring = Polygon(rs[0])
        check(area > 0, '%s: region %d first ring not outer' % (name, p))
        check(abs(area - ring.area) < 1e-9, '%s: region %d area %g != %g' % (name, p, area, ring.area))
        check(abs(cx - ring.centroid.x) < 1e-9 and abs(cy - ring.centroid.y) < 1e-9,
              '%s: region %d centroid' % (name, p))
        mask = labels == key
        if len(rs) == 1:
            ys, xs = np.nonzero(mask)
            check(area == mask.sum(), '%s: region %d area %g != %d pixels' % (name, p, area, mask.sum()))
            check(abs(cx - (xs.mean() + 0.5)) < 1e-9 and abs(cy - (ys.mean() + 0.5)) < 1e-9,
                  '%s: region %d centroid not the mean pixel centre' % (name, p))
        V = np.array(rs[0], float)
        wv, vecs = np.linalg.eigh(np.cov(V.T))
        if wv[1] - wv[0] >= 0.01 * wv[1]:
            d = np.array([-b, a]) / np.hypot(a, b)
            sine = abs(d[0] * vecs[1, 1] - d[1] * vecs[0, 1])
            check(sine < 1e-9, '%s: region %d axis off by %g rad' % (name, p, sine))

        ours = np.zeros((h, w), bool)
        for row, xs in scan.get(p, []):
            check(len(xs) % 2 == 0, '%s: region %d row %d odd' % (name, p, row))
            for x0, x1 in zip(xs[0::2], xs[1::2]):
                ours[row, x0:x1] = True
        check((ours == rasterize(ring if ring.is_valid else make_valid(ring), h, w)).all(),
              '%s: region %d scan lines differ from gdal_rasterize' % (name, p))
        if len(rs) == 1:
            check((ours == mask).all(), '%s: region %d scan lines differ from its pixels' % (name, p))

print('\n'.join(bad[:20]) if bad else 'OK')
)PY";

} // namespace

TEST(PolygonsBesidePeers, RingsEdgesMeasuresAndScanLinesAgreeWithGdalAndShapely)
{
    qvtest::Scratch dir;
    std::vector<std::string> folders;
    for (const Case& c : Cases()) {
        const std::string folder = dir.File(c.name.substr(0, c.name.find(' ')));
        std::filesystem::create_directories(folder);
        WriteCase(c, folder);
        folders.push_back(folder);
    }
    const qvtest::ProcessResult r = qvtest::RunPython(dir, kCheckScript, folders);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "OK\n");
}

TEST(PolygonsBesidePeers, DiamondSpansWithinOneColumnOfGdalRasterize)
{
    const CPoint2D diamond[4] = {{3, 0}, {6, 3}, {3, 6}, {0, 3}};
    std::vector<ScanLine> lines;
    ASSERT_EQ(CGeomPolygon::ScanConvertRing(4, diamond, 0, &lines, 0.0, 0.0, 1.0, 1.0), 1);
    std::string spans;
    for (const ScanLine& l : lines) {
        ASSERT_EQ(l.m_xs.size() % 2, 0u) << "row " << l.m_dY;
        if (!l.m_xs.empty())
            spans += std::to_string(int(l.m_dY)) + " " + std::to_string(int(l.m_xs.front())) + " " +
                     std::to_string(int(l.m_xs.back())) + "\n";
    }
    qvtest::Scratch dir;
    qvtest::WriteAllText(dir.File("spans.txt"), spans);
    const char* script = R"PY(
import sys
import numpy as np
from osgeo import gdal, ogr
gdal.UseExceptions()
gdal.PushErrorHandler("CPLQuietErrorHandler")
ds = gdal.GetDriverByName('MEM').Create('', 7, 7, 1, gdal.GDT_Byte)
ods = ogr.GetDriverByName('Memory').CreateDataSource('m')
lyr = ods.CreateLayer('p')
f = ogr.Feature(lyr.GetLayerDefn())
f.SetGeometry(ogr.CreateGeometryFromWkt('POLYGON((3 0,6 3,3 6,0 3,3 0))'))
lyr.CreateFeature(f)
gdal.RasterizeLayer(ds, [1], lyr, burn_values=[1])
a = ds.GetRasterBand(1).ReadAsArray()
bad = []
rows = 0
for line in open(sys.argv[1]):
    r, x0, x1 = map(int, line.split())
    rows += 1
    xs = np.nonzero(a[r])[0]
    g0, g1 = (xs[0], xs[-1] + 1) if len(xs) else ((x0 + x1) // 2, (x0 + x1) // 2)
    if abs(x0 - g0) > 1 or abs(x1 - g1) > 1:
        bad.append('row %d: ours %d..%d, gdal %d..%d' % (r, x0, x1, g0, g1))
if rows != 6:
    bad.append('%d rows with crossings' % rows)
print('\n'.join(bad) if bad else 'OK')
)PY";
    const qvtest::ProcessResult r = qvtest::RunPython(dir, script, {dir.File("spans.txt")});
    EXPECT_EQ(r.output, "OK\n");
}

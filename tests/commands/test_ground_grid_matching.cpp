// Ground-Based Matching and Vertical Line Locus on the test bed's rendered
// photos: both commands through qvrun on an east-west and a north-south
// pair, their points files read byte by byte and scored against the test
// bed's terrain; the grid's edge cases (spacing, heights, DEM cover, window
// size), the messages of every input and a failed write.
#include "CommandTestSupport.h"

#include "commands/GroundGridMatching.h"
#include "photogrammetry/StereoPair.h"
#include "erdasimg/ErdasImage.h"
#include "platform/CLocale.h"
#include "platform/ProcessMemory.h"

#include "BedPhotos.h"
#include "TestBed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace qvtest;
namespace fs = std::filesystem;

namespace {

struct CPtsFile {
    std::int32_t count = -1;
    double head[6] = {};   // xmin, ymax, xmax, ymin, dx, dy
    std::vector<std::array<double, 4>> recs;
    std::size_t bytes = 0;
};

CPtsFile ReadPts(const std::string& path)
{
    CPtsFile f;
    const std::vector<std::uint8_t> b = ReadAllBytes(path);
    f.bytes = b.size();
    if (b.size() < 52)
        return f;
    std::memcpy(&f.count, b.data(), 4);
    std::memcpy(f.head, b.data() + 4, 48);
    for (std::size_t o = 52; o + 32 <= b.size(); o += 32) {
        std::array<double, 4> r;
        std::memcpy(r.data(), b.data() + o, 32);
        f.recs.push_back(r);
    }
    return f;
}

// The header holds the record count, the records' bounding box and the spacing.
void ExpectConsistentHeader(const CPtsFile& f, double s)
{
    ASSERT_EQ(f.count, static_cast<std::int32_t>(f.recs.size()));
    EXPECT_EQ(f.bytes, 52 + 32 * f.recs.size());
    EXPECT_EQ(f.head[4], s);
    EXPECT_EQ(f.head[5], s);
    if (f.recs.empty())
        return;
    double xmin = HUGE_VAL, xmax = -HUGE_VAL, ymin = HUGE_VAL, ymax = -HUGE_VAL;
    for (const auto& r : f.recs) {
        xmin = std::min(xmin, r[0]);
        xmax = std::max(xmax, r[0]);
        ymin = std::min(ymin, r[1]);
        ymax = std::max(ymax, r[1]);
    }
    EXPECT_EQ(f.head[0], xmin);
    EXPECT_EQ(f.head[1], ymax);
    EXPECT_EQ(f.head[2], xmax);
    EXPECT_EQ(f.head[3], ymin);
}

// The block's DEM raised by 2 m, written to path.
std::string WriteDemPlus2(const CTestBed& bed, const std::string& path)
{
    int cols = 0, rows = 0;
    std::vector<float> z = bed.DemHeights(&cols, &rows);
    for (float& v : z)
        v += 2.0f;
    const DRect& e = bed.GroundExtent();
    const double cell = bed.Options().m_dDemCell;
    EXPECT_TRUE(WriteLanFloats(path, z, cols, rows, e.m_dX0, e.m_dY1, cell, -cell));
    return path;
}

// The test bed's DEM raised by 2 m, beside the rendered photos.
const std::string& DemPlus2()
{
    static const std::string path = WriteDemPlus2(RenderedBed().bed, (RenderedBed().dir / "dem_plus2.lan").string());
    return path;
}

// A DEM of one height everywhere over the block, or (bFar) far from it.
std::string FlatDem(const Scratch& dir, float z, bool bFar)
{
    const DRect& e = RenderedBed().bed.GroundExtent();
    const std::string p = dir.File(bFar ? "far.lan" : "flat.lan");
    const int cols = 64, rows = 64;
    const double cell = std::max(e.m_dX1 - e.m_dX0, e.m_dY1 - e.m_dY0) / 60.0;
    const double x0 = bFar ? 0.0 : e.m_dX0, y1 = bFar ? 100.0 : e.m_dY1;
    EXPECT_TRUE(WriteLanFloats(p, std::vector<float>(std::size_t(cols * rows), z), cols, rows, x0, y1, cell, -cell));
    return p;
}

// The height step of a vertical-line-locus node in the test bed's own
// photos: the range 2a over the pixels its image spans in the photo where
// it is longer (one step at least).
double HeightStep(const CTestPhoto& L, const CTestPhoto& R, double X, double Y, double Z, double a)
{
    int n = 1;
    for (const CTestPhoto* p : {&L, &R}) {
        double c1, r1, c2, r2;
        if (p->GroundToPixel({X, Y, Z + a}, &c1, &r1) && p->GroundToPixel({X, Y, Z - a}, &c2, &r2))
            n = std::max(n, static_cast<int>(std::hypot(c1 - c2, r1 - r2) + 0.5));
    }
    return 2.0 * a / n;
}

std::string MatchDialog(const std::string& left, const std::string& right, const std::string& dem,
                        const std::string& out, double s, double a, int w = 9, int h = 9)
{
    return "dialog=Left Image=" + left + ";Right Image=" + right + ";DEM(As Approx)=" + dem + ";Matched Points=" + out
           + ";Ground Spacing=" + qv::FormatC("%g", s) + ";Accuracy of DEM=" + qv::FormatC("%g", a)
           + ";Target Window Width=" + std::to_string(w) + ";Target Window Height=" + std::to_string(h);
}

// A pair along Y: photos 1 and 3 of a block of three strips of one photo
// with 80 % side overlap (both strips flown east), its DEM raised by 2 m.
struct CPairAlongY {
    CTestBed bed{Options()};
    Scratch dir{"qv_ggm_y"};
    std::string left, right, demPlus2;
    CPairAlongY()
    {
        left = bed.WritePhoto(0, dir.Path().string());
        right = bed.WritePhoto(2, dir.Path().string());
        demPlus2 = WriteDemPlus2(bed, dir.File("dem_plus2.lan"));
    }
    static CTestBedOptions Options()
    {
        CTestBedOptions o;
        o.m_nStrips = 3;
        o.m_nPhotosPerStrip = 1;
        o.m_dSideOverlap = 0.8;
        o.m_nCutoutPhoto = -1;
        return o;
    }
};

const CPairAlongY& PairAlongY()
{
    static const CPairAlongY s_pair;
    return s_pair;
}

#ifdef QV_QVRUN
ProcessResult QvRun(const std::string& args)
{
    return RunCommand(std::string("'") + QV_QVRUN + "' " + args);
}
#endif

// The engine run with the overlap answered.
int RunDirect(qv::EGroundMatcher kind, const qv::CGroundMatchParams& prm, std::vector<qv::ShownEvent>* pEvents = nullptr,
              const std::vector<std::string>& overlaps = {"0.6"})
{
    qv::CScriptedUiGuard g;
    for (const std::string& v : overlaps)
        g->ExpectValue(qv::kOverlapPrompt, v);
    const int n = qv::RunGroundGridMatch(kind, prm);
    EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
    if (pEvents)
        *pEvents = g->Transcript();
    return n;
}

qv::CGroundMatchParams Params(int l, int r, const std::string& dem, const std::string& out, double s, double a)
{
    const CRenderedBed& rb = RenderedBed();
    qv::CGroundMatchParams p;
    p.strLeftImage = rb.Lan(l);
    p.strRightImage = rb.Lan(r);
    p.strLeftOrn = (rb.dir / (rb.bed.Photo(l).m_strName + ".orn")).string();
    p.strRightOrn = (rb.dir / (rb.bed.Photo(r).m_strName + ".orn")).string();
    p.strDem = dem;
    p.strPoints = out;
    p.dSpacing = s;
    p.dDemAccuracy = a;
    return p;
}

std::vector<std::string> Messages(const std::vector<qv::ShownEvent>& events)
{
    std::vector<std::string> out;
    for (const qv::ShownEvent& e : events)
        if (e.kind == "message")
            out.push_back(e.text);
    return out;
}

// The share of values that hold.
template <class F> double Share(const std::vector<std::array<double, 4>>& recs, F&& f)
{
    if (recs.empty())
        return 0.0;
    return double(std::count_if(recs.begin(), recs.end(), f)) / double(recs.size());
}

} // namespace

#ifdef QV_QVRUN
// Both commands through qvrun on a pair along X (s1p1-s1p2 of the default
// block) and a pair along Y (the first photos of strips 1 and 3), from a DEM 2 m too high searched 5 m
// either way. Vertical Line Locus keeps the nodes on the grid's corners and
// finds the terrain to one height step at 95 % of the nodes scoring 0.8 or
// more; Ground-Based Matching's intersected points lie within (H / B) x GSD
// of the terrain at 95 % of such records.
TEST(GroundGridMatching, BothMatchersFindTheTerrainOnBothPairs)
{
    const CRenderedBed& rb = RenderedBed();
    const CPairAlongY& py = PairAlongY();
    const double s = 10.0, a = 5.0;
    struct PairCase {
        const char* name;
        const CTestBed& bed;
        std::string left, right, dem;
        int l, r;
    };
    const std::vector<PairCase> pairs = {{"along X", rb.bed, rb.Lan(0), rb.Lan(1), DemPlus2(), 0, 1},
                                         {"along Y", py.bed, py.left, py.right, py.demPlus2, 0, 2}};
    for (const PairCase& pc : pairs) {
        const CTestPhoto& L = pc.bed.Photo(pc.l);
        const CTestPhoto& R = pc.bed.Photo(pc.r);
        const double B = std::hypot(R.m_C.x - L.m_C.x, R.m_C.y - L.m_C.y);
        const CTestScene& scene = pc.bed.Scene();
        for (const int id : {32804, 32805}) {
            SCOPED_TRACE(::testing::Message() << pc.name << ", command " << id);
            Scratch dir("qv_ggm");
            const std::string out = dir.File("grid.pts");
            const ProcessResult p =
                QvRun(std::to_string(id) + " '" + MatchDialog(pc.left, pc.right, pc.dem, out, s, a) + "' value=0.6");
            ASSERT_EQ(p.exitCode, 0) << p.output;
            EXPECT_EQ(p.output.find("message"), std::string::npos) << p.output;

            const CPtsFile f = ReadPts(out);
            ExpectConsistentHeader(f, s);
            EXPECT_GT(f.recs.size(), 500u);
            std::vector<std::array<double, 4>> good;
            for (const auto& rec : f.recs)
                if (rec[3] >= 0.8)
                    good.push_back(rec);
            // Along Y the epipolar segment stands nearly upright in the right
            // photo: searched column by column, within a row of the line, it
            // offers few positions, and few nodes score high.
            EXPECT_GT(good.size(), id == 32805 && pc.l == 0 && pc.r == 2 ? 5u : 200u);
            if (id == 32804) {
                // Grid corners: whole multiples of the spacing; every node
                // 200 pixels plus half a window inside the rasters.
                for (const auto& rec : f.recs) {
                    ASSERT_NEAR(rec[0] / s, std::round(rec[0] / s), 1e-9);
                    ASSERT_NEAR(rec[1] / s, std::round(rec[1] / s), 1e-9);
                    for (const CTestPhoto* ph : {&L, &R}) {
                        double c, r;
                        ASSERT_TRUE(ph->GroundToPixel({rec[0], rec[1], rec[2]}, &c, &r));
                        EXPECT_TRUE(ph->InRaster(c, r, 200.0 + 4 - 6.0)) << c << " " << r;
                    }
                }
                EXPECT_GE(Share(good,
                                [&](const std::array<double, 4>& q) {
                                    const double t = scene.Height(q[0], q[1]);
                                    return std::fabs(q[2] - t) <= HeightStep(L, R, q[0], q[1], t, a);
                                }),
                          0.95);
            } else {
                const double tol = (L.m_C.z - pc.bed.Options().m_scene.m_dBaseHeight) / B * L.m_dGroundPixel;
                EXPECT_GE(Share(good,
                                [&](const std::array<double, 4>& q) {
                                    return std::fabs(q[2] - scene.Height(q[0], q[1])) <= tol;
                                }),
                          0.95);
            }
        }
    }
}

// Id 32797 (no menu item) runs Ground-Based Matching exactly as 32805.
TEST(GroundGridMatching, HiddenIdWritesTheSameFile)
{
    const CRenderedBed& rb = RenderedBed();
    Scratch dir("qv_ggm");
    for (const int id : {32805, 32797}) {
        const ProcessResult p = QvRun(std::to_string(id) + " '"
                                      + MatchDialog(rb.Lan(0), rb.Lan(1), rb.Dem(), dir.File(std::to_string(id) + ".pts"),
                                                    20.0, 2.0)
                                      + "' value=0.6");
        ASSERT_EQ(p.exitCode, 0) << p.output;
    }
    const std::vector<std::uint8_t> a = ReadAllBytes(dir.File("32805.pts")), b = ReadAllBytes(dir.File("32797.pts"));
    EXPECT_GT(a.size(), 52u);
    EXPECT_TRUE(a == b);
}
#endif

// The grid's edge cases, each run on the pair along X.
TEST(GroundGridMatching, GridEdgeCases)
{
    using qv::EGroundMatcher;
    const CRenderedBed& rb = RenderedBed();
    Scratch dir("qv_ggm_edges");
    const CTestPhoto& L = rb.bed.Photo(0);
    const CTestPhoto& R = rb.bed.Photo(1);
    // The terrain height the overlap 0.6 gives: f 153 mm, and the photo
    // model's frame width (the orientation file's is for information only).
    const double H0 =
        L.m_C.z - std::hypot(R.m_C.x - L.m_C.x, R.m_C.y - L.m_C.y) * 153.0 / (0.4 * CAerialPhoto().m_dFrameWidth);
    const std::string minus4096 = FlatDem(dir, -4096.0f, false), far = FlatDem(dir, 100.0f, true);

    struct EdgeCase {
        const char* name;
        EGroundMatcher kind;
        double s, a;
        std::string dem;
        int w, h;
        std::function<void(const CPtsFile&)> check;
    };
    // A grid of no node matches nothing: no file (not one of 0 points,
    // which no reader takes), the run ends after its message.
    const std::function<void(const CPtsFile&)> noNode;
    auto heightsWithin = [](double centre, double a) {
        return [centre, a](const CPtsFile& f) {
            ASSERT_GT(f.recs.size(), 100u);
            for (const auto& r : f.recs)
                ASSERT_LE(std::fabs(r[2] - centre), a + 1e-6) << r[2];
        };
    };
    const std::vector<EdgeCase> cases = {
        {"negative spacing", EGroundMatcher::VerticalLineLocus, -10.0, 2.0, rb.Dem(), 9, 9, noNode},
        {"negative spacing", EGroundMatcher::GroundBased, -10.0, 2.0, rb.Dem(), 9, 9, noNode},
        {"zero spacing", EGroundMatcher::VerticalLineLocus, 0.0, 2.0, rb.Dem(), 9, 9, noNode},
        {"zero spacing", EGroundMatcher::GroundBased, 0.0, 2.0, rb.Dem(), 9, 9, noNode},
        {"infinite spacing", EGroundMatcher::GroundBased, HUGE_VAL, 2.0, rb.Dem(), 9, 9, noNode},
        // -4096 is a height like any other.
        {"DEM of -4096", EGroundMatcher::VerticalLineLocus, 20.0, 2.0, minus4096, 9, 9, heightsWithin(-4096.0, 2.0)},
        // No DEM cover: every node is searched around H0.
        {"no DEM cover", EGroundMatcher::VerticalLineLocus, 20.0, 3.0, far, 9, 9, heightsWithin(H0, 3.0)},
        // An accuracy of 0: one step at the DEM height (Vertical Line
        // Locus); no search segment, the node's own place (Ground-Based).
        {"accuracy 0", EGroundMatcher::VerticalLineLocus, 20.0, 0.0, rb.Dem(), 9, 9,
         [&](const CPtsFile& f) {
             ASSERT_GT(f.recs.size(), 100u);
             int cols = 0, rows = 0;
             const std::vector<float> z = rb.bed.DemHeights(&cols, &rows);
             const DRect& e = rb.bed.GroundExtent();
             const double cell = rb.bed.Options().m_dDemCell;
             for (const auto& r : f.recs) {
                 const int c = static_cast<int>((r[0] - e.m_dX0) / cell), row = static_cast<int>((e.m_dY1 - r[1]) / cell);
                 ASSERT_EQ(r[2], double(z[std::size_t(row) * std::size_t(cols) + std::size_t(c)]));
             }
         }},
        {"accuracy 0", EGroundMatcher::GroundBased, 20.0, 0.0, rb.Dem(), 9, 9,
         [&](const CPtsFile& f) {
             ASSERT_GT(f.recs.size(), 100u);
             for (const auto& r : f.recs) {
                 ASSERT_EQ(r[3], DBL_EPSILON);
                 // The rays through the left point and its place at the DEM
                 // height meet near the terrain.
                 ASSERT_NEAR(r[2], rb.bed.Scene().Height(r[0], r[1]), 3.0);
             }
         }},
        // Even windows: the template is exactly w x h, and matches as well.
        {"even window", EGroundMatcher::GroundBased, 20.0, 5.0, DemPlus2(), 10, 8,
         [&](const CPtsFile& f) {
             ASSERT_GT(f.recs.size(), 100u);
             std::vector<std::array<double, 4>> good;
             std::copy_if(f.recs.begin(), f.recs.end(), std::back_inserter(good),
                          [](const std::array<double, 4>& r) { return r[3] >= 0.8; });
             EXPECT_GT(good.size(), f.recs.size() / 3);
             EXPECT_GE(Share(good,
                             [&](const std::array<double, 4>& q) {
                                 return std::fabs(q[2] - rb.bed.Scene().Height(q[0], q[1])) <= 2.0;
                             }),
                       0.95);
         }},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << (c.kind == EGroundMatcher::GroundBased ? " (GBM)" : " (VLL)"));
        qv::CGroundMatchParams prm = Params(0, 1, c.dem, dir.File("edge.pts"), c.s, c.a);
        prm.nWidth = c.w;
        prm.nHeight = c.h;
        std::vector<qv::ShownEvent> events;
        std::error_code ec;
        std::filesystem::remove(prm.strPoints, ec);
        const int n = RunDirect(c.kind, prm, &events);
        if (!c.check) {
            EXPECT_EQ(n, -5);
            EXPECT_EQ(Messages(events), std::vector<std::string>{kMsgNoMatchFound});
            EXPECT_FALSE(std::filesystem::exists(prm.strPoints));
            continue;
        }
        EXPECT_TRUE(Messages(events).empty()) << ::testing::PrintToString(Messages(events));
        const CPtsFile f = ReadPts(prm.strPoints);
        EXPECT_EQ(n, f.count);
        ExpectConsistentHeader(f, c.s);
        c.check(f);
    }
}

// The overlap is asked again until it lies strictly between 0 and 1; each
// value refused for it is told so (1 too, not as a grid the memory cannot
// hold).
TEST(GroundGridMatching, OverlapIsAskedUntilAFraction)
{
    const CRenderedBed& rb = RenderedBed();
    Scratch dir("qv_ggm_overlap");
    const qv::CGroundMatchParams prm = Params(0, 1, rb.Dem(), dir.File("o.pts"), 40.0, 2.0);
    std::vector<qv::ShownEvent> events;
    EXPECT_GT(RunDirect(qv::EGroundMatcher::VerticalLineLocus, prm, &events, {"1", "0", "-0.5", "1.5", "0.6"}), 0);
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const qv::ShownEvent& e) { return e.title.find("overlap") != std::string::npos; }),
              5);
    EXPECT_EQ(Messages(events), std::vector<std::string>(4, "Please enter a number greater than 0 and less than 1."));
}

// Every input that cannot be read has its message, the first in the
// order of loading, and an output that names an input is refused; nothing
// is written, an older output stays.
TEST(GroundGridMatching, EachInputHasItsMessage)
{
    const CRenderedBed& rb = RenderedBed();
    Scratch dir("qv_ggm_inputs");
    const std::string bad = dir.File("bad.lan");
    WriteAllText(bad, "not a raster");
    // A DEM whose grid is turned: no node can take a height from it. Nor
    // from DEMs GDAL does not place: the test bed's DEM without its
    // geotransform, or georeferenced by control points only; nor from the
    // LAN file written from the turned one (cell sizes 0), or the GeoTIFF
    // converted from that LAN file (no geotransform).
    const std::string turned = dir.File("turned.tif");
    const std::string pixelSpace = dir.File("pixelspace.tif"), gcpOnly = dir.File("gcponly.tif");
    const std::string turnedLan = dir.File("turned.lan"), converted = dir.File("turned_lan.tif");
    CMapGeometry demGeometry;
    {
        qv::CScriptedUiGuard g;
        CErdasImage img;
        ASSERT_EQ(img.Open(rb.Dem()), 1);
        demGeometry = img.GetMapGeometry();
        ASSERT_TRUE(demGeometry.IsPlaceable());
        img.SetMapGeometry(CMapGeometry::None());
        ASSERT_EQ(img.WriteImage(pixelSpace), 1);
    }
    const ProcessResult made = RunPython(dir, R"(
import sys
from osgeo import gdal, osr
d = gdal.GetDriverByName('GTiff').Create(sys.argv[1], 4, 3, 1, gdal.GDT_Float32)
d.SetGeoTransform((1000.0, 1.0, 0.2, 2000.0, 0.1, -1.0))
d = None
# The DEM's own cells at three corners, as control points.
x, y, cx, cy = (float(v) for v in sys.argv[4:8])
d = gdal.GetDriverByName('GTiff').CreateCopy(sys.argv[3], gdal.Open(sys.argv[2]))
w, h = d.RasterXSize, d.RasterYSize
cs = osr.SpatialReference()
cs.ImportFromEPSG(32632)
d.SetGCPs([gdal.GCP(x + c * cx, y + r * cy, 0.0, c, r) for c, r in ((0, 0), (w, 0), (0, h))], cs)
d = None
for p in sys.argv[2:4]:
    assert gdal.Open(p).GetGeoTransform(can_return_null=True) is None, p
)", {turned, pixelSpace, gcpOnly, qv::FormatC("%.17g", demGeometry.dXMap), qv::FormatC("%.17g", demGeometry.dYMap),
      qv::FormatC("%.17g", demGeometry.dXCell), qv::FormatC("%.17g", demGeometry.dYCell)});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    {
        qv::CScriptedUiGuard g;
        CErdasImage img;
        ASSERT_EQ(img.Open(turned), 1);
        ASSERT_EQ(img.WriteImage(turnedLan), 0);
        ASSERT_EQ(img.Open(turnedLan), 1);
        ASSERT_EQ(img.WriteImage(converted), 1);
    }
    const std::string out = dir.File("out.pts");
    struct InputCase {
        std::function<void(qv::CGroundMatchParams&)> spoil;
        std::string message;
    };
    const std::vector<InputCase> cases = {
        {[&](qv::CGroundMatchParams& p) { p.strLeftOrn = dir.File("none.orn"); },
         "Open Left Orientation Parameters File error!"},
        {[&](qv::CGroundMatchParams& p) { p.strRightOrn = dir.File("none.orn"); },
         "Open Right Orientation Parameters File error!"},
        {[&](qv::CGroundMatchParams& p) { p.strLeftImage = bad; }, "Open Left Image error!"},
        {[&](qv::CGroundMatchParams& p) { p.strRightImage = dir.File("none.lan"); }, "Open Right Image error!"},
        {[&](qv::CGroundMatchParams& p) { p.strDem = dir.File("none.lan"); }, "Open DEM File error!"},
        {[&](qv::CGroundMatchParams& p) { p.strDem = turned; },
         turned + " has no north-up map geometry (turned: its geotransform has rotation terms)!"},
        {[&](qv::CGroundMatchParams& p) { p.strDem = pixelSpace; },
         pixelSpace + " has no north-up map geometry (no geotransform)!"},
        {[&](qv::CGroundMatchParams& p) { p.strDem = gcpOnly; },
         gcpOnly + " has no north-up map geometry (no geotransform)!"},
        {[&](qv::CGroundMatchParams& p) { p.strDem = turnedLan; },
         turnedLan + " has no north-up map geometry (a zero or undefined cell size)!"},
        {[&](qv::CGroundMatchParams& p) { p.strDem = converted; },
         converted + " has no north-up map geometry (no geotransform)!"},
        {[&](qv::CGroundMatchParams& p) { p.strPoints = dir.File("no/folder/out.pts"); },
         "Open file " + dir.File("no/folder/out.pts") + " error!"},
        {[&](qv::CGroundMatchParams& p) { p.strPoints = p.strDem; },
         "Output file " + rb.Dem() + " would replace an input file!"},
    };
    for (const auto kind : {qv::EGroundMatcher::VerticalLineLocus, qv::EGroundMatcher::GroundBased})
        for (const InputCase& c : cases) {
            SCOPED_TRACE(c.message);
            WriteAllText(out, "older");
            qv::CGroundMatchParams prm = Params(0, 1, rb.Dem(), out, 20.0, 2.0);
            c.spoil(prm);
            std::vector<qv::ShownEvent> events;
            EXPECT_EQ(RunDirect(kind, prm, &events, {}), -1);
            const std::vector<std::string> shown = Messages(events);
            ASSERT_FALSE(shown.empty());
            EXPECT_EQ(shown.back(), c.message);
            EXPECT_EQ(ReadAllText(out), "older");
        }
}

// A points file that cannot be written whole: "Write file ... error!", and
// the older file of that name stays.
TEST(GroundGridMatching, FailedWriteKeepsTheOlderFile)
{
    const CRenderedBed& rb = RenderedBed();
    Scratch dir("qv_ggm_write");
    const std::string out = dir.File("out.pts");
    WriteAllText(out, "older");
    const qv::CGroundMatchParams prm = Params(0, 1, rb.Dem(), out, 20.0, 2.0);
    const int code = RunWithFileSizeLimit(52 + 32 * 10, [&] {
        qv::CScriptedUiGuard g;
        g->ExpectValue(qv::kOverlapPrompt, "0.6");
        if (qv::RunGroundGridMatch(qv::EGroundMatcher::VerticalLineLocus, prm) != -1)
            return 1;
        const std::vector<std::string> shown = Messages(g->Transcript());
        return shown.size() == 1 && shown[0] == "Write file " + out + " error!" ? 0 : 2;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadAllText(out), "older");
}

// An output name without '.' gets ".pts"; a '.' in a folder name does not
// count.
TEST(GroundGridMatching, OutputNameGetsItsSuffix)
{
    const CRenderedBed& rb = RenderedBed();
    CCommandFixture fx;
    fs::create_directories(fx.File("run.d"));
    const std::string stem = fx.File("run.d/grid");
    fx.Ui().ExpectDialog("Inputs for matching", {{"Left Image:", rb.Lan(0)},
                                                 {"Right Image:", rb.Lan(1)},
                                                 {"DEM(As Approx):", rb.Dem()},
                                                 {"Matched Points:", stem},
                                                 {"Ground Spacing:", "40"}});
    fx.Ui().ExpectValue(qv::kOverlapPrompt, "0.6");
    EXPECT_EQ(fx.Run(32804), qv::ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    EXPECT_EQ(fx.Written(), std::vector<std::string>{"run.d/grid.pts"});
    EXPECT_GT(ReadPts(stem + ".pts").count, 0);
}

// The ground spacing at OK of the matching inputs of every ground-grid
// matcher: one that is not positive, or one whose grid over the area the
// two photos share (at the overlap's preset 0.6) has nodes the memory cannot
// hold, is refused with its message, and the dialog is shown again with the
// texts as typed; Cancel there ends the command: nothing else is asked and
// nothing written.
TEST(GroundGridMatching, OkRefusesASpacingNotPositiveOrOfAGridTheMemoryCannotHold)
{
    const CRenderedBed& rb = RenderedBed();
    const std::string positive = "Please enter a number greater than 0.";
    const std::string memory = "Can not allocate memory for points!\n";
    struct SpacingCase {
        int nId; // Vertical Line Locus, Ground-Based Matching (and its hidden id), VLL Test
        const char* szSpacing;
        std::string message;
    };
    const SpacingCase cases[] = {
        {32804, "0", positive},    {32804, "-10", positive}, {32804, "1e-9", memory},
        {32805, "1e-9", memory},   {32797, "1e-9", memory},  {32811, "0", positive},
        {32811, "1e-9", memory},
    };
    for (const SpacingCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "command " << c.nId << ", spacing " << c.szSpacing);
        CCommandFixture fx;
        fx.Ui().ExpectDialog("Inputs for matching", {{"Left Image:", rb.Lan(0)},
                                                     {"Right Image:", rb.Lan(1)},
                                                     {"DEM(As Approx):", rb.Dem()},
                                                     {"Matched Points:", fx.File("grid.pts")},
                                                     {"Ground Spacing:", c.szSpacing}});
        fx.Ui().ExpectDialog("Inputs for matching", {}, qv::IDCANCEL);
        EXPECT_EQ(fx.Run(c.nId), qv::ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        std::vector<std::string> shown;
        std::vector<std::string> spacings;
        for (const qv::ShownEvent& e : fx.CommandEvents()) {
            if (e.kind == "message")
                shown.push_back(e.text);
            if (e.kind == "dialog")
                spacings.push_back(e.Field("Ground Spacing:"));
        }
        EXPECT_EQ(shown, std::vector<std::string>{c.message});
        EXPECT_EQ(spacings, (std::vector<std::string>{"1", c.szSpacing}));
        EXPECT_TRUE(fx.Written().empty()) << ::testing::PrintToString(fx.Written());
    }

    // A spacing the grid can hold typed at the second showing: the command
    // runs on the texts typed at the first and writes what a run answered
    // at once writes.
    CCommandFixture fx;
    const std::vector<std::pair<std::string, std::string>> fields = {{"Left Image:", rb.Lan(0)},
                                                                     {"Right Image:", rb.Lan(1)},
                                                                     {"DEM(As Approx):", rb.Dem()},
                                                                     {"Matched Points:", fx.File("once.pts")},
                                                                     {"Ground Spacing:", "40"}};
    fx.Ui().ExpectDialog("Inputs for matching", fields);
    fx.Ui().ExpectValue(qv::kOverlapPrompt, "0.6");
    EXPECT_EQ(fx.Run(32804), qv::ECommandRun::Ran);
    std::vector<std::pair<std::string, std::string>> refused = fields;
    refused[3].second = fx.File("again.pts");
    refused[4].second = "1e-9";
    fx.Ui().ExpectDialog("Inputs for matching", refused);
    fx.Ui().ExpectDialog("Inputs for matching", {{"Ground Spacing:", "40"}});
    fx.Ui().ExpectValue(qv::kOverlapPrompt, "0.6");
    EXPECT_EQ(fx.Run(32804), qv::ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    EXPECT_EQ(fx.Written(), std::vector<std::string>{"again.pts"});
    EXPECT_GT(ReadPts(fx.File("once.pts")).count, 0);
    EXPECT_TRUE(ReadAllBytes(fx.File("once.pts")) == ReadAllBytes(fx.File("again.pts")));
}

// The ground-grid matchers count their nodes as points, 32 bytes each,
// against the memory the process can have: given exactly the bytes of the
// grid over the area the photos share (overlap 0.6) a spacing is taken at OK
// and the command runs; given a byte less it is refused with the message of
// points that cannot be held, and nothing is written.
TEST(GroundGridMatching, TheGridsNodesAreCountedAgainstTheMemoryTheProcessCanHave)
{
    const CRenderedBed& rb = RenderedBed();
    const std::unique_ptr<CAerialPhoto> L = rb.Photo(0), R = rb.Photo(1);
    double box[4];
    CStereoPair::SharedAreaBox(R->m_dXs - L->m_dXs, R->m_dYs - L->m_dYs, 0.6, box);
    const std::uint64_t nBytes =
        std::uint64_t(std::trunc((box[2] - box[0]) / 40.0)) * std::uint64_t(std::trunc((box[3] - box[1]) / 40.0)) * 32;
    const std::string memory = "Can not allocate memory for points!\n";
    for (const int nId : {32804, 32805, 32811}) {
        for (const std::uint64_t nRoom : {nBytes, nBytes - 1}) {
            SCOPED_TRACE(::testing::Message() << "command " << nId << ", room " << nRoom << " of " << nBytes);
            qv::SetMemoryRoom([nRoom] { return nRoom; });
            CCommandFixture fx;
            fx.Ui().ExpectDialog("Inputs for matching", {{"Left Image:", rb.Lan(0)},
                                                         {"Right Image:", rb.Lan(1)},
                                                         {"DEM(As Approx):", rb.Dem()},
                                                         {"Matched Points:", fx.File("grid.pts")},
                                                         {"Ground Spacing:", "40"}});
            if (nId != 32811)
                fx.Ui().ExpectValue(qv::kOverlapPrompt, "0.6");
            EXPECT_EQ(fx.Run(nId), qv::ECommandRun::Ran);
            qv::SetMemoryRoom({});
            std::vector<std::string> shown;
            int nDialogs = 0;   // the inputs shown again after a refusal at OK
            for (const qv::ShownEvent& e : fx.CommandEvents()) {
                if (e.kind == "message")
                    shown.push_back(e.text);
                nDialogs += e.kind == "dialog" && e.title == "Inputs for matching";
            }
            if (nRoom == nBytes) {
                EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
                EXPECT_EQ(nDialogs, 1);
                EXPECT_EQ(fx.Written(), std::vector<std::string>{"grid.pts"});
            } else {
                EXPECT_EQ(shown, std::vector<std::string>{memory});
                EXPECT_EQ(nDialogs, 2);
                EXPECT_TRUE(fx.Written().empty()) << ::testing::PrintToString(fx.Written());
            }
        }
    }
}

// The overlap prompt checks the overlap typed, not its preset 0.6: at a
// ground spacing of 20 the grid of 0.6 can be held and that of 0.9999 cannot,
// so 0.9999 is refused at once with the message of points that cannot be
// held, the prompt shows it again, and 0.6 typed there writes what a run
// answered 0.6 at once writes. (Were 0.9999 taken, the walk over its grid
// would not end: the backend stops the command where the prompt takes it.)
TEST(GroundGridMatching, TheOverlapTypedIsCheckedNotItsPreset)
{
    struct CTakenOverlap {
    };
    struct CStopsAtATakenOverlap final : qv::CScriptedInteraction {
        int DoModal(qv::CDialogModel& dialog) override
        {
            const int answer = CScriptedInteraction::DoModal(dialog);
            const auto* value = dynamic_cast<const qv::CValueInput*>(&dialog);
            if (value && answer == qv::IDOK && value->m_dValue > 0.99)
                throw CTakenOverlap{};
            return answer;
        }
    };
    const CRenderedBed& rb = RenderedBed();
    Scratch dir("qv_ggm_typed_overlap");
    for (const auto kind : {qv::EGroundMatcher::VerticalLineLocus, qv::EGroundMatcher::GroundBased}) {
        CStopsAtATakenOverlap ui;
        ui.ExpectValue(qv::kOverlapPrompt, "0.9999");
        ui.ExpectValue(qv::kOverlapPrompt, "0.6");
        qv::IInteraction* previous = &qv::Ui();
        qv::SetUi(&ui);
        int n = 0;
        bool bTaken = false;
        try {
            n = qv::RunGroundGridMatch(kind, Params(0, 1, rb.Dem(), dir.File("typed.pts"), 20.0, 2.0));
        } catch (const CTakenOverlap&) {
            bTaken = true;
        }
        qv::SetUi(previous);
        ASSERT_FALSE(bTaken) << "the overlap 0.9999 was taken at spacing 20";
        EXPECT_GT(n, 0);
        EXPECT_TRUE(ui.Failures().empty()) << ::testing::PrintToString(ui.Failures());
        EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Can not allocate memory for points!\n"});
        const auto shown = ui.EventsOf("dialog");
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1].Field("1010"), "0.9999");
        EXPECT_GT(RunDirect(kind, Params(0, 1, rb.Dem(), dir.File("once.pts"), 20.0, 2.0)), 0);
        EXPECT_TRUE(ReadAllBytes(dir.File("typed.pts")) == ReadAllBytes(dir.File("once.pts")));
    }
}

// Without the check at OK (the engine run on its own), an overlap whose grid
// has nodes the memory cannot hold is refused with the same message and
// asked again: no node is walked and nothing written.
TEST(GroundGridMatching, AnOverlapWhoseGridTheMemoryCannotHoldIsAskedAgain)
{
    const CRenderedBed& rb = RenderedBed();
    Scratch dir("qv_ggm_memory");
    const std::string out = dir.File("out.pts");
    for (const auto kind : {qv::EGroundMatcher::VerticalLineLocus, qv::EGroundMatcher::GroundBased}) {
        WriteAllText(out, "older");
        qv::CScriptedUiGuard g;
        g->ExpectValue(qv::kOverlapPrompt, "0.6");
        g->ExpectValue(qv::kOverlapPrompt, "0.2");
        // The prompt refuses each, shown again with the text typed; no
        // answer is left for the third showing: the run ends there.
        EXPECT_EQ(qv::RunGroundGridMatch(kind, Params(0, 1, rb.Dem(), out, 1e-9, 2.0)), -1);
        EXPECT_EQ(g->Failures(), (std::vector<std::string>{"value dialog \"" + std::string(qv::kOverlapPrompt) +
                                                           "\" refused 0.2, and no answer is left to correct it"}));
        std::vector<std::string> shown;
        for (const qv::ShownEvent& e : g->Transcript())
            if (e.kind == "message" || e.kind == "dialog")
                shown.push_back(e.kind == "message" ? e.text : e.Field("1010"));
        EXPECT_EQ(shown, (std::vector<std::string>{"0.6", "Can not allocate memory for points!\n", "0.6",
                                                   "Can not allocate memory for points!\n", "0.2"}));
        EXPECT_EQ(ReadAllText(out), "older");
    }
}

// Checks of the test bed itself: its geometry against scipy's rotations and
// an independent ray-terrain solver, its renderings against its truth.
#include "TestBed.h"

#include "QvTestSupport.h"
#include "erdasimg/ErdasImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace qvtest;

namespace {

// A sub-pixel cross centre from its two bars: across each arm (rows 3 to 5
// pixels above and below the start for the vertical bar, columns for the
// horizontal one) the centroid of the cross's coverage (plate grey 235
// none, cross grey 20 full) over 7 pixels; a line through these centroids
// (the bars may be sheared by perspective and relief) is read at the start.
bool CrossCentre(const std::vector<std::uint8_t>& img, int nCols, int nRows, double col, double row, double* pCol,
                 double* pRow)
{
    const int c0 = static_cast<int>(std::lround(col)), r0 = static_cast<int>(std::lround(row));
    if (c0 - 6 < 0 || r0 - 6 < 0 || c0 + 6 >= nCols || r0 + 6 >= nRows)
        return false;
    auto cover = [&](int r, int c) {
        return std::clamp((235.0 - img[static_cast<std::size_t>(r) * nCols + c]) / 215.0, 0.0, 1.0);
    };
    // Least-squares line centre = a + b (pos - start) through (pos, centroid).
    auto fit = [](const std::vector<double>& pos, const std::vector<double>& ctr, double at) {
        double sp = 0, sc = 0, spp = 0, spc = 0;
        const double n = static_cast<double>(pos.size());
        for (std::size_t k = 0; k < pos.size(); ++k) {
            sp += pos[k];
            sc += ctr[k];
            spp += pos[k] * pos[k];
            spc += pos[k] * ctr[k];
        }
        const double b = (n * spc - sp * sc) / (n * spp - sp * sp);
        return (sc - b * sp) / n + b * at;
    };
    std::vector<double> pos, ctr;
    for (int dr : {-5, -4, -3, 3, 4, 5}) {
        double sw = 0, s = 0;
        for (int c = c0 - 3; c <= c0 + 3; ++c) {
            sw += cover(r0 + dr, c);
            s += cover(r0 + dr, c) * c;
        }
        if (sw == 0.0)
            return false;
        pos.push_back(r0 + dr);
        ctr.push_back(s / sw);
    }
    *pCol = fit(pos, ctr, row);
    pos.clear();
    ctr.clear();
    for (int dc : {-5, -4, -3, 3, 4, 5}) {
        double sw = 0, s = 0;
        for (int r = r0 - 3; r <= r0 + 3; ++r) {
            sw += cover(r, c0 + dc);
            s += cover(r, c0 + dc) * r;
        }
        if (sw == 0.0)
            return false;
        pos.push_back(c0 + dc);
        ctr.push_back(s / sw);
    }
    *pRow = fit(pos, ctr, col);
    return true;
}

double Bilinear(const std::vector<std::uint8_t>& img, int nCols, int nRows, double col, double row)
{
    const int c = static_cast<int>(std::floor(col)), r = static_cast<int>(std::floor(row));
    if (c < 0 || r < 0 || c + 1 >= nCols || r + 1 >= nRows)
        return -1.0;
    const double fc = col - c, fr = row - r;
    auto at = [&](int rr, int cc) { return static_cast<double>(img[static_cast<std::size_t>(rr) * nCols + cc]); };
    return (1 - fr) * ((1 - fc) * at(r, c) + fc * at(r, c + 1)) + fr * ((1 - fc) * at(r + 1, c) + fc * at(r + 1, c + 1));
}

} // namespace

// Block geometry, truth table, LAN origins and target crosses, checked by a
// Python program that builds the rotations with scipy from the written files.
TEST(TestBed, BlockFilesAgreeWithScipyProjections)
{
    Scratch dir("qvtb");
    const CTestBed bed;
    // Orientation files for all six photos, rasters for a full frame and the cut-out.
    for (int i = 0; i < bed.PhotoCount(); ++i)
        ASSERT_TRUE(bed.WriteOrientation(i, dir.File(bed.Photo(i).m_strName + ".orn"),
                                         dir.File(bed.Photo(i).m_strName + ".lan")));
    ASSERT_FALSE(bed.WritePhoto(0, dir.Path().string()).empty());
    ASSERT_FALSE(bed.WritePhoto(5, dir.Path().string()).empty());
    ASSERT_FALSE(bed.WriteTruthTable(dir.Path().string()).empty());

    const std::string script = R"PY(
import sys, os, numpy as np
from scipy.spatial.transform import Rotation
folder = sys.argv[1]
def orn(path):
    lines = open(path).read().split('\n')
    assert lines[0].startswith('ORIENTATION ')
    v = [list(map(float, l.split())) for l in lines[1:9]]
    return dict(f=v[0][0], C=np.array(v[1]), ang=v[2], a=v[4], b=v[5], pp=v[6], gsd=v[7])
def project(o, P):
    R = Rotation.from_euler('XYZ', o['ang'], degrees=True).as_matrix().T
    u = R @ (P - o['C'])
    x = o['pp'][0] - o['f'] * u[0] / u[2]
    y = o['pp'][1] - o['f'] * u[1] / u[2]
    A = np.array([[o['a'][0], o['a'][1]], [o['b'][0], o['b'][1]]])
    return np.linalg.solve(A, np.array([x - o['a'][2], y - o['b'][2]]))
def terrain(X, Y):
    return 240 + 12*np.sin(2*np.pi*X/500)*np.cos(2*np.pi*Y/350) + 0.012*(X-666000) - 0.008*(Y-201000)
worst = 0.0; seen = {}
for line in open(os.path.join(folder, 'targets.txt')):
    if line.startswith('#'): continue
    t, X, Y, Z, name, col, row, rc, rr = line.split()
    X, Y, Z = float(X), float(Y), float(Z)
    assert abs(Z - terrain(X, Y)) < 2e-6, (t, Z, terrain(X, Y))
    o = orn(os.path.join(folder, name + '.orn'))
    cr = project(o, np.array([X, Y, Z]))
    worst = max(worst, abs(cr[0] - float(col)), abs(cr[1] - float(row)))
    lan = os.path.join(folder, name + '.lan')
    if os.path.exists(lan):
        raw = np.fromfile(lan, dtype=np.uint8)
        hdr = raw[:128].view(np.uint8)
        cols, rows, xs, ys = np.frombuffer(hdr[16:32].tobytes(), dtype='<i4')
        assert abs(float(rc) - (float(col) - xs)) < 1e-6 and abs(float(rr) - (float(row) - ys)) < 1e-6
        img = raw[128:].reshape(rows, cols)
        c, r = int(round(float(rc))), int(round(float(rr)))
        if 6 <= c < cols - 6 and 6 <= r < rows - 6:
            assert img[r, c] < 60, (name, t, img[r, c])
            for dc, dr in ((4, 4), (-4, 4), (4, -4), (-4, -4)):
                assert img[r + dr, c + dc] > 180, (name, t, dc, dr, img[r + dr, c + dc])
            seen[name] = seen.get(name, 0) + 1
print('worst', worst, seen)
assert worst < 1e-6
assert seen.get('s1p1', 0) >= 10 and seen.get('s2p3', 0) >= 10
)PY";
    const ProcessResult r = RunPython(dir, script, {dir.Path().string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(TestBed, BlockLayoutAndOverlaps)
{
    const CTestBed bed;
    const CTestPhoto& a = bed.Photo(0);
    const CTestPhoto& b = bed.Photo(1);
    const CTestPhoto& n = bed.Photo(4);
    // Forward base 40 % and side distance 70 % of the 1127 m footprint.
    const double W = 230.0 * 750.0 / 153.0;
    EXPECT_NEAR(b.m_C.x - a.m_C.x, 0.4 * W, 6.0);
    EXPECT_NEAR(n.m_C.y - b.m_C.y, 0.7 * W, 6.0);
    EXPECT_NEAR(n.m_C.x - b.m_C.x, 0.0, 6.0);
    EXPECT_NEAR(a.m_C.z - 240.0, 750.0, 3.0);
    EXPECT_NEAR(bed.Photo(4).m_dKappaDeg, 180.0, 2.0);   // strip 2 flies back
    EXPECT_NEAR(a.m_dKappaDeg, 0.0, 2.0);
    // The terrain under the centre of s1p2 is seen near the frame centre of
    // s1p1 shifted by the base, and 60 % of s1p1's columns see it again.
    CVec3 P;
    ASSERT_TRUE(b.PixelToTerrain(bed.Scene(), 574.5, 574.5, &P));
    double col, row;
    ASSERT_TRUE(a.GroundToPixel(P, &col, &row));
    EXPECT_NEAR(col, 574.5 + 0.4 * 1150, 40.0);
    EXPECT_NEAR(row, 574.5, 40.0);
    // Every photo sees targets well inside its raster.
    for (int i = 0; i < bed.PhotoCount(); ++i)
        EXPECT_GE(bed.ObserveTargets(i, 20.0).size(), 10u) << bed.Photo(i).m_strName;
    // The cut-out photo keeps frame positions: raster = frame - origin.
    const CTestPhoto& cut = bed.Photo(5);
    EXPECT_EQ(cut.m_nXStart, 127);
    EXPECT_EQ(cut.m_nYStart, 81);
    EXPECT_LT(cut.m_nCols, 1150 - 127);
    for (const CTargetObs& o : bed.ObserveTargets(5)) {
        EXPECT_DOUBLE_EQ(o.m_dRasterCol, o.m_dCol - 127);
        EXPECT_DOUBLE_EQ(o.m_dRasterRow, o.m_dRow - 81);
    }
}

TEST(TestBed, GeometryRoundTripsAndRotation)
{
    const CTestBed bed;
    for (const CTestPhoto& p : bed.Photos()) {
        double R[9];
        p.Rotation(R);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const double d = R[3 * i] * R[3 * j] + R[3 * i + 1] * R[3 * j + 1] + R[3 * i + 2] * R[3 * j + 2];
                EXPECT_NEAR(d, i == j ? 1.0 : 0.0, 1e-14);
            }
        for (double col : {0.0, 333.3, 1149.0})
            for (double row : {0.0, 777.7, 1149.0}) {
                CVec3 P;
                ASSERT_TRUE(p.PixelToTerrain(bed.Scene(), col, row, &P));
                EXPECT_NEAR(P.z, bed.Scene().Height(P.x, P.y), 1e-7);
                double c, r;
                ASSERT_TRUE(p.GroundToPixel(P, &c, &r));
                EXPECT_NEAR(c, col, 1e-7);
                EXPECT_NEAR(r, row, 1e-7);
                double X, Y;
                ASSERT_TRUE(p.PixelToGroundAtZ(col, row, P.z, &X, &Y));
                EXPECT_NEAR(X, P.x, 1e-6);
                EXPECT_NEAR(Y, P.y, 1e-6);
            }
    }
}

TEST(TestBed, CutOutEqualsTheFrameWithNoise)
{
    CTestBedOptions o;
    o.m_dNoiseSigma = 2.0;
    const CTestBed bed(o);
    const CTestPhoto& cut = bed.Photo(5);
    // A small window of the same photo, rendered on its own.
    CTestPhoto win = cut;
    win.m_nXStart = 300;
    win.m_nYStart = 200;
    win.m_nCols = 48;
    win.m_nRows = 40;
    const std::vector<std::uint8_t> small = RenderPhoto(bed.Scene(), win, 2.0, 6);
    const std::vector<std::uint8_t> whole = bed.RenderPhoto(5);
    ASSERT_EQ(whole.size(), static_cast<std::size_t>(cut.m_nCols) * cut.m_nRows);
    for (int r = 0; r < win.m_nRows; ++r)
        for (int c = 0; c < win.m_nCols; ++c)
            ASSERT_EQ(small[static_cast<std::size_t>(r) * win.m_nCols + c],
                      whole[static_cast<std::size_t>(r + 200 - 81) * cut.m_nCols + (c + 300 - 127)])
                << r << ", " << c;
}

TEST(TestBed, TargetsAppearAtTheirTruePixels)
{
    const CTestBed bed;
    for (int i : {2, 5}) {
        const CTestPhoto& p = bed.Photo(i);
        const std::vector<std::uint8_t> img = bed.RenderPhoto(i);
        double worst = 0.0;
        for (const CTargetObs& o : bed.ObserveTargets(i, 12.0)) {
            double c, r;
            ASSERT_TRUE(CrossCentre(img, p.m_nCols, p.m_nRows, o.m_dRasterCol, o.m_dRasterRow, &c, &r));
            worst = std::max({worst, std::fabs(c - o.m_dRasterCol), std::fabs(r - o.m_dRasterRow)});
        }
        EXPECT_LT(worst, 0.15) << p.m_strName;
    }
}

TEST(TestBed, DemHoldsTheTerrainAtCellCentres)
{
    Scratch dir("qvtb");
    const CTestBed bed;
    const std::string path = bed.WriteDem(dir.Path().string());
    ASSERT_FALSE(path.empty());
    CErdasImage dem;
    ASSERT_EQ(dem.Open(path), 1);
    const DRect& e = bed.GroundExtent();
    const double cell = 2.0;
    EXPECT_EQ(dem.GetPackType(), LAN_F32);
    EXPECT_EQ(dem.GetSize().cx, static_cast<int>((e.m_dX1 - e.m_dX0) / cell));
    // Every frame corner of every photo lies inside the DEM with room to spare.
    for (const CTestPhoto& p : bed.Photos())
        for (int k = 0; k < 4; ++k) {
            CVec3 P;
            ASSERT_TRUE(p.PixelToTerrain(bed.Scene(), (k & 1) ? 1149 : 0, (k & 2) ? 1149 : 0, &P));
            EXPECT_GT(P.x, e.m_dX0 + 50);
            EXPECT_LT(P.x, e.m_dX1 - 50);
            EXPECT_GT(P.y, e.m_dY0 + 50);
            EXPECT_LT(P.y, e.m_dY1 - 50);
        }
    for (const CTarget& t : bed.Targets()) {
        double v = 0.0;
        ASSERT_TRUE(dem.GetPixelAtMap(0, t.m_P.x, t.m_P.y, &v));
        const double cx = e.m_dX0 + (std::floor((t.m_P.x - e.m_dX0) / cell) + 0.5) * cell;
        const double cy = e.m_dY1 - (std::floor((e.m_dY1 - t.m_P.y) / cell) + 0.5) * cell;
        EXPECT_EQ(v, static_cast<float>(bed.Scene().Height(cx, cy)));
        EXPECT_NEAR(v, t.m_P.z, 0.5);
    }
}

TEST(TestBed, VisibilityFollowsTheTerrain)
{
    const CTestScene scene;
    // Along Y = 201250 (cos = 1) crests lie at X = 666125 and 666625, a
    // trough at 666375. Seen low from the west, the crest hides the trough;
    // from straight above it is seen (the slope bound decides), and from the
    // east at a ray flatter than that bound the march along it finds it seen.
    const double Y = 201250.0;
    const CVec3 P{666375.0, Y, scene.Height(666375.0, Y)};
    EXPECT_FALSE(scene.Visible(P, CVec3{665500.0, Y, P.z + 10.0}));
    EXPECT_TRUE(scene.Visible(P, CVec3{666375.0, Y, P.z + 750.0}));
    EXPECT_LT(250.0 / 1125.0, scene.MaxSlope());
    EXPECT_TRUE(scene.Visible(P, CVec3{667500.0, Y, P.z + 250.0}));
    EXPECT_FALSE(scene.Visible(P, CVec3{667500.0, Y, P.z + 10.0}));
}

// The normal pair: conjugates on equal rows, the truth checked by an
// independent solver in Python, the renderings matching at the conjugates.
TEST(TestBed, NormalPairTruth)
{
    Scratch dir("qvtb");
    const CTestBed bed;
    CTestNormalPair pair = bed.MakeNormalPair();
    const CNormalPairFiles f = pair.Write(bed.Scene(), dir.Path().string());
    const int nCols = pair.Cols(), nRows = pair.Rows();

    // Equal rows, and disparities near B / GSD.
    double worstRow = 0.0;
    std::size_t nSeen = 0;
    for (int r = 0; r < nRows; ++r)
        for (int c = 0; c < nCols; ++c) {
            const std::size_t k = static_cast<std::size_t>(r) * nCols + c;
            if (pair.m_vMask[k] != NORMAL_SEEN)
                continue;
            ++nSeen;
            worstRow = std::max(worstRow, std::fabs(static_cast<double>(pair.m_vConjRow[k]) - r));
            EXPECT_NEAR(c - pair.m_vConjCol[k], 0.4 * 1150, 40.0);
        }
    EXPECT_LT(worstRow, 1e-4);   // the angles keep six decimals of a degree
    EXPECT_NEAR(static_cast<double>(nSeen) / (static_cast<double>(nCols) * nRows), 0.6, 0.05);

    // Left grey against right grey at the conjugate, and half a pixel off it.
    CErdasImage left, right;
    ASSERT_EQ(left.Open(f.m_strLeft), 1);
    ASSERT_EQ(right.Open(f.m_strRight), 1);
    const std::vector<std::uint8_t> L(left.GetBands()[0], left.GetBands()[0] + static_cast<std::size_t>(nCols) * nRows);
    const std::vector<std::uint8_t> R(right.GetBands()[0], right.GetBands()[0] + static_cast<std::size_t>(nCols) * nRows);
    double s0 = 0.0, s1 = 0.0;
    int n = 0;
    for (int r = 20; r < nRows - 20; r += 3)
        for (int c = 20; c < nCols - 20; c += 3) {
            const std::size_t k = static_cast<std::size_t>(r) * nCols + c;
            if (pair.m_vMask[k] != NORMAL_SEEN)
                continue;
            const double v0 = Bilinear(R, nCols, nRows, pair.m_vConjCol[k], pair.m_vConjRow[k]);
            const double v1 = Bilinear(R, nCols, nRows, pair.m_vConjCol[k] + 0.5, pair.m_vConjRow[k]);
            if (v0 < 0.0 || v1 < 0.0)
                continue;
            s0 += (v0 - L[k]) * (v0 - L[k]);
            s1 += (v1 - L[k]) * (v1 - L[k]);
            ++n;
        }
    ASSERT_GT(n, 1000);
    const double rms0 = std::sqrt(s0 / n), rms1 = std::sqrt(s1 / n);
    EXPECT_LT(rms0, 0.5 * rms1) << rms0 << " " << rms1;

    const std::string script = R"PY(
import sys, numpy as np
from scipy.optimize import brentq
from scipy.spatial.transform import Rotation
lo, ro, ccol, crow, mask = sys.argv[1:6]
def orn(path):
    v = [list(map(float, l.split())) for l in open(path).read().split('\n')[1:9]]
    R = Rotation.from_euler('XYZ', v[2], degrees=True).as_matrix().T
    return dict(f=v[0][0], C=np.array(v[1]), R=R, a=v[4], b=v[5], pp=v[6])
def lan(path, dtype):
    raw = open(path, 'rb').read()
    cols, rows = np.frombuffer(raw[16:24], dtype='<i4')
    return np.frombuffer(raw[128:], dtype=dtype).reshape(rows, cols)
def terrain(X, Y):
    return 240 + 12*np.sin(2*np.pi*X/500)*np.cos(2*np.pi*Y/350) + 0.012*(X-666000) - 0.008*(Y-201000)
L, Rt = orn(lo), orn(ro)
CC, CR, M = lan(ccol, '<f4'), lan(crow, '<f4'), lan(mask, 'u1')
rows, cols = CC.shape
rng = np.random.default_rng(7)
worst = 0.0
for _ in range(300):
    c, r = int(rng.integers(0, cols)), int(rng.integers(0, rows))
    x = L['a'][0]*c + L['a'][1]*r + L['a'][2] - L['pp'][0]
    y = L['b'][0]*c + L['b'][1]*r + L['b'][2] - L['pp'][1]
    d = L['R'].T @ np.array([x, y, -L['f']])
    t = brentq(lambda t: L['C'][2] + t*d[2] - terrain(L['C'][0] + t*d[0], L['C'][1] + t*d[1]), 1e-9, 20.0, xtol=1e-14)
    P = L['C'] + t*d
    u = Rt['R'] @ (P - Rt['C'])
    xr, yr = -Rt['f']*u[0]/u[2] + Rt['pp'][0], -Rt['f']*u[1]/u[2] + Rt['pp'][1]
    A = np.array([[Rt['a'][0], Rt['a'][1]], [Rt['b'][0], Rt['b'][1]]])
    col, row = np.linalg.solve(A, [xr - Rt['a'][2], yr - Rt['b'][2]])
    worst = max(worst, abs(col - CC[r, c]), abs(row - CR[r, c]))
    inside = -0.5 <= col < cols - 0.5 and -0.5 <= row < rows - 0.5
    assert (M[r, c] == 2) == (not inside), (c, r, col, row, M[r, c])
print('worst', worst)
assert worst < 2e-3
)PY";
    const ProcessResult r = RunPython(dir, script, {f.m_strLeftOrn, f.m_strRightOrn, f.m_strConjCol, f.m_strConjRow, f.m_strMask});
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

// A small normal pair across the strips (base along Y), at another size.
TEST(TestBed, NormalPairAcrossStrips)
{
    const CTestBed bed;
    CNormalPairOptions o;
    o.m_nLeft = 1;
    o.m_nRight = 4;
    o.m_nCols = 300;
    o.m_nRows = 240;
    o.m_dPixel = 0.6;
    CTestNormalPair pair = bed.MakeNormalPair(o);
    EXPECT_EQ(pair.Cols(), 300);
    EXPECT_EQ(pair.Rows(), 240);
    EXPECT_NEAR(pair.m_left.m_dKappaDeg, 90.0, 1.0);   // camera x along the base, to the north
    pair.ComputeTruth(bed.Scene());
    const double B = bed.Photo(4).m_C.y - bed.Photo(1).m_C.y;
    const double gsd = pair.m_left.m_dGroundPixel;
    EXPECT_NEAR(gsd, 0.6 * 750.0 / 153.0, 0.02);
    int nSeen = 0;
    for (int r = 0; r < pair.Rows(); ++r)
        for (int c = 0; c < pair.Cols(); ++c) {
            const std::size_t k = static_cast<std::size_t>(r) * pair.Cols() + c;
            if (pair.m_vMask[k] != NORMAL_SEEN)
                continue;
            ++nSeen;
            EXPECT_NEAR(pair.m_vConjRow[k], r, 1e-4);
            EXPECT_NEAR(c - pair.m_vConjCol[k], B / gsd, 10.0);
            double cc, rr;
            int mask;
            ASSERT_TRUE(pair.Conjugate(bed.Scene(), c, r, &cc, &rr, &mask));
            EXPECT_EQ(mask, NORMAL_SEEN);
            EXPECT_NEAR(cc, pair.m_vConjCol[k], 1e-3);
        }
    EXPECT_GT(nSeen, 0);
}

// Larger blocks: strips 70 % of the footprint apart, flown east and west in
// turn, bases of 40 % along each strip.
TEST(TestBed, BlocksOfOtherShapes)
{
    CTestBedOptions o;
    o.m_nStrips = 4;
    o.m_nPhotosPerStrip = 10;
    const CTestBed bed(o);
    ASSERT_EQ(bed.PhotoCount(), 40);
    const double W = 230.0 * 750.0 / 153.0;
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < 10; ++i) {
            const CTestPhoto& p = bed.Photo(10 * s + i);
            EXPECT_EQ(p.m_strName, "s" + std::to_string(s + 1) + "p" + std::to_string(i + 1));
            EXPECT_NEAR(p.m_dKappaDeg, s % 2 == 0 ? 0.0 : 180.0, 1.0);
            EXPECT_NEAR(p.m_C.y - 201000.0, (s - 1.5) * 0.7 * W, 4.0);
            EXPECT_NEAR(p.m_C.x - 666000.0, (s % 2 == 0 ? i - 4.5 : 4.5 - i) * 0.4 * W, 4.0);
        }
    // The default block is the first 2 x 3 of the same layout rules.
    const CTestBed small;
    EXPECT_EQ(small.PhotoCount(), 6);
    EXPECT_EQ(small.Photo(4).m_strName, "s2p2");
}

// The block as a photo project: every measurement is the truth's
// projection (plus the asked noise), points are kept when seen twice, and
// the starts are off by the asked amounts.
TEST(TestBed, ProjectMeasurementsAndStarts)
{
    const CTestBed bed;
    CProjectOptions o;
    o.m_dNoisePx = 0.3;
    o.m_dCentreOffset = 1.0;
    o.m_dAngleOffsetDeg = 0.1;
    const CTestProject p = bed.MakeProject(o);
    EXPECT_EQ(p.ControlCount(), 5);
    double sum = 0.0, sum2 = 0.0;
    int n = 0;
    for (const CProjectPoint& pt : p.m_vPoints) {
        ASSERT_GE(pt.m_vMeas.size(), 2u) << pt.m_strName;
        for (const CProjectMeasurement& m : pt.m_vMeas) {
            double col, row;
            ASSERT_TRUE(bed.Photo(m.m_nPhoto).GroundToPixel(pt.m_P, &col, &row));
            EXPECT_DOUBLE_EQ(col, m.m_dTrueCol);
            EXPECT_TRUE(bed.Photo(m.m_nPhoto).InRaster(col, row, o.m_dMargin));
            for (double e : {m.m_dCol - col, m.m_dRow - row}) {
                sum += e;
                sum2 += e * e;
                ++n;
            }
        }
    }
    EXPECT_NEAR(sum / n, 0.0, 0.05);
    EXPECT_NEAR(std::sqrt(sum2 / n), 0.3, 0.03);
    for (int i = 0; i < bed.PhotoCount(); ++i) {
        const CTestPhoto& t = p.m_vTruth[std::size_t(i)];
        const CTestPhoto& s = p.m_vStart[std::size_t(i)];
        EXPECT_NEAR(std::fabs(s.m_C.x - t.m_C.x), 1.0, 1e-6);
        EXPECT_NEAR(std::fabs(s.m_C.z - t.m_C.z), 1.0, 1e-6);
        EXPECT_NEAR(std::fabs(s.m_dKappaDeg - t.m_dKappaDeg), 0.1, 1e-6);
    }
    // Without noise the written pixels are the truth.
    const CTestProject exact = bed.MakeProject();
    for (const CProjectPoint& pt : exact.m_vPoints)
        for (const CProjectMeasurement& m : pt.m_vMeas)
            EXPECT_EQ(m.m_dCol, m.m_dTrueCol);
}

// Ground polygons: a polygon made under a ring of left raster positions
// labels exactly the left pixels whose corner-centres lie inside the ring
// (away from its edges, which bend with the terrain), paints its grey
// offset, and the right photo's labels hold it at the conjugates.
TEST(TestBed, GroundPolygonLabels)
{
    CNormalPairOptions po;
    po.m_nRows = 120;
    const CTestBed plain;
    const CTestNormalPair geometry = plain.MakeNormalPair(po);
    const double x0 = 700, y0 = 30, x1 = 760, y1 = 90;
    CTestBedOptions o;
    o.m_scene.m_vPolygons.push_back(
        GroundPolygonUnder(plain.Scene(), geometry.m_left, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, 40.0));
    const CTestBed bed(o);
    const CTestNormalPair pair = bed.MakeNormalPair(po);
    const std::vector<std::uint8_t> left = RegionLabels(bed.Scene(), pair.m_left);
    const std::vector<std::uint8_t> right = RegionLabels(bed.Scene(), pair.m_right);
    const int W = pair.Cols();
    int nInside = 0;
    for (int r = 0; r < pair.Rows(); ++r)
        for (int c = 0; c < W; ++c) {
            const double u = c + 0.5, v = r + 0.5;
            const double edge = std::min({std::fabs(u - x0), std::fabs(u - x1), std::fabs(v - y0), std::fabs(v - y1)});
            if (edge < 0.25)
                continue;
            const bool inside = u > x0 && u < x1 && v > y0 && v < y1;
            ASSERT_EQ(left[std::size_t(r) * W + std::size_t(c)], inside ? 1 : 0) << c << ", " << r;
            if (!inside || edge < 1.5)
                continue;
            ++nInside;
            double rc = 0, rr = 0;
            int mask = 0;
            ASSERT_TRUE(pair.Conjugate(bed.Scene(), u, v, &rc, &rr, &mask));
            EXPECT_EQ(right[std::size_t(rr) * W + std::size_t(rc)], 1) << c << ", " << r;
        }
    EXPECT_GT(nInside, 3000);
    // The grey offset inside, none outside.
    const CVec3 P = [&] {
        CVec3 q;
        EXPECT_TRUE(pair.m_left.PixelToTerrain(bed.Scene(), 730, 60, &q));
        return q;
    }();
    EXPECT_EQ(bed.Scene().PolygonAt(P.x, P.y), 1);
    EXPECT_DOUBLE_EQ(bed.Scene().Grey(P.x, P.y), plain.Scene().Grey(P.x, P.y) + 40.0);
    EXPECT_EQ(bed.Scene().PolygonAt(P.x + 200.0, P.y), 0);
}

// The synthetic region pair: every region's pixels appear in the right
// image shifted by its disparity; areas count the labels; shapes keep apart.
TEST(TestBed, RegionPairShiftsEachRegion)
{
    CRegionPairOptions o;
    o.m_nCols = 400;
    o.m_nRows = 200;
    o.m_nFlatEvery = 4;
    o.m_nBlobs = 3;
    const CRegionPair p = MakeRegionPair(o);
    ASSERT_GT(p.Regions(), 15);
    std::vector<int> area(std::size_t(p.Regions()), 0);
    for (int y = 0; y < p.m_nRows; ++y)
        for (int x = 0; x < p.m_nCols; ++x) {
            const int lab = p.Label(x, y);
            ++area[std::size_t(lab)];
            const int xr = x - p.m_vDisparity[std::size_t(lab)];
            if (lab == 0 || xr < 0)
                continue;
            const std::size_t k = std::size_t(y) * std::size_t(p.m_nCols);
            ASSERT_EQ(p.m_vRight[k + std::size_t(xr)], p.m_vLeft[k + std::size_t(x)]) << x << ", " << y;
            ASSERT_EQ(p.m_vRightLabels[k + std::size_t(xr)], lab);
        }
    EXPECT_EQ(area, p.m_vArea);
    for (int lab = 1; lab < p.Regions(); ++lab) {
        EXPECT_GE(p.m_vDisparity[std::size_t(lab)], o.m_nMinDisparity);
        EXPECT_LE(p.m_vDisparity[std::size_t(lab)], o.m_nMaxDisparity);
    }
    // Background pixels far from every region: the background shifted.
    EXPECT_EQ(p.m_vRight[0], p.m_vLeft[std::size_t(o.m_nBackgroundDisparity)]);
}

// Under the region pair's photos a ground point's height is its disparity:
// frame disparity B f / ((Zc - Z) pixel) = 38,250 / (1005 - Z), less the
// left raster's 40 columns into its frame; rows agree.
TEST(TestBed, RegionPairPhotosTurnHeightsIntoDisparities)
{
    const CRegionPairPhotos photos = MakeRegionPairPhotos(300, 200);
    const std::vector<std::pair<double, double>> heights = {
        {240.0, 10.0}, {48.75, 0.0}, {1005.0 - 38250.0 / 70.0, 30.0}};   // height, disparity
    for (const auto& [Z, d] : heights)
        for (const auto& [X, Y] : std::vector<std::pair<double, double>>{{666000.0, 201000.0}, {665960.0, 201030.0}}) {
            double lc, lr, rc, rr;
            ASSERT_TRUE(photos.m_left.GroundToPixel({X, Y, Z}, &lc, &lr));
            ASSERT_TRUE(photos.m_right.GroundToPixel({X, Y, Z}, &rc, &rr));
            photos.m_left.FrameToRaster(lc, lr, &lc, &lr);
            photos.m_right.FrameToRaster(rc, rr, &rc, &rr);
            EXPECT_NEAR(lc - rc, d, 1e-6) << Z;
            EXPECT_NEAR(lr, rr, 1e-9);
            EXPECT_TRUE(photos.m_left.InRaster(lc + photos.m_left.m_nXStart, lr)) << X << " " << Y;
        }
}

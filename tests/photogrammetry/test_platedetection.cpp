// The calibration plate: its tick layout, the control point file, the refit
// from detected ticks, the tick report, and a synthetic scan of frames 8
// and 9 under a known affine transform whose ticks are found by the
// template search and least-squares matching.
#include "photogrammetry/PlateDetection.h"

#include "photogrammetry/CrossTemplate.h"
#include "photogrammetry/LeastSquaresMatch.h"

#include "QvTestSupport.h"
#include "numerics/Geometry.h"
#include "platform/CLocale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using qvtest::Scratch;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A general plate-to-image affine: 25 and 25.3 pixels a plate unit, turned
// by 1.5 degrees, a little shear, y up on the plate and rows down.
void TrueAffine(double a[6])
{
    const double t = 1.5 * kPi / 180.0;
    a[0] = 25.0 * std::cos(t);
    a[1] = 25.0 * std::sin(t) + 0.1;
    a[2] = 1437.8;
    a[3] = 25.3 * std::sin(t);
    a[4] = -25.3 * std::cos(t);
    a[5] = 1437.1;
}

CPoint2D Apply(const double a[6], const CPoint2D& p)
{
    CPoint2D q;
    AffineApply(p.x, p.y, &q, a);
    return q;
}

// The largest distance between two affine maps over the plate's square.
double MaxDifference(const double a[6], const double b[6])
{
    double worst = 0.0;
    for (double x = -55.0; x <= 55.0; x += 5.0)
        for (double y = -55.0; y <= 55.0; y += 5.0) {
            const CPoint2D p = Apply(a, {x, y}), q = Apply(b, {x, y});
            worst = std::max(worst, std::hypot(p.x - q.x, p.y - q.y));
        }
    return worst;
}

std::string ControlText(int nHeader, int nFrame, const std::vector<CPoint2D>& plate, const double a[6])
{
    std::string s = nHeader == 2 ? std::to_string(plate.size()) + " " + std::to_string(nFrame) + "\n"
                                 : std::to_string(plate.size()) + "\n";
    for (const CPoint2D& p : plate) {
        const CPoint2D q = Apply(a, p);
        s += qv::FormatC("%.6f %.6f %.6f %.6f\n", p.x, p.y, q.x, q.y);
    }
    return s;
}

} // namespace

// ---- layout ----------------------------------------------------------------------

TEST(PlateLayout, FramesAreNestedSquaresOfTicks)
{
    CPlateDetector d;
    ASSERT_EQ(d.InitPlateLayout(), 0);
    ASSERT_EQ(d.m_vFrames.size(), 10u);
    // Ticks named by the layout's description.
    struct Tick {
        int frame, side, index;
        double x, y;
    } ticks[] = {
        {0, PLATE_TOP, 0, -31.0, 36.0},     {0, PLATE_TOP, 620, 31.0, 36.0},     {0, PLATE_BOTTOM, 0, -31.0, -36.0},
        {0, PLATE_LEFT, 0, -36.0, 34.5},    {0, PLATE_LEFT, 690, -36.0, -34.5},  {0, PLATE_RIGHT, 0, 36.0, 34.5},
        {9, PLATE_TOP, 40, 30.2, 54.0},     {9, PLATE_RIGHT, 45, 54.0, -34.35}, {3, PLATE_BOTTOM, 105, 30.425, -42.0},
        {6, PLATE_LEFT, 265, -48.0, -34.4},
    };
    for (const Tick& t : ticks) {
        SCOPED_TRACE("frame " + std::to_string(t.frame) + " side " + std::to_string(t.side));
        const CPlateSideTicks& s = d.m_vFrames[std::size_t(t.frame)][std::size_t(t.side)];
        ASSERT_LT(std::size_t(t.index), s.m_vNominal.size());
        EXPECT_NEAR(s.m_vNominal[std::size_t(t.index)].x, t.x, 1e-9);
        EXPECT_NEAR(s.m_vNominal[std::size_t(t.index)].y, t.y, 1e-9);
    }
    // Every side: its ticks evenly spaced, about symmetric about the centre,
    // opposite sides mirrored; marks as wide as the line and 1.0 long.
    for (int f = 0; f < 10; ++f) {
        const auto& sides = d.m_vFrames[std::size_t(f)];
        const double spacing = sides[PLATE_TOP].m_dTickSpacing;
        for (int side = 0; side < 4; ++side) {
            SCOPED_TRACE("frame " + std::to_string(f) + " side " + std::to_string(side));
            const CPlateSideTicks& s = sides[std::size_t(side)];
            ASSERT_EQ(s.m_vNominal.size(), std::size_t(s.m_nTicks));
            EXPECT_EQ(s.m_dTickSpacing, spacing);
            EXPECT_EQ(s.m_dMarkWidth, s.m_dLineWidth);
            EXPECT_EQ(s.m_dMarkLength, 1.0);
            EXPECT_TRUE(s.m_vDetected.empty());
            const bool bHorizontal = side < 2;
            const CPoint2D& a = s.m_vNominal.front();
            const CPoint2D& b = s.m_vNominal.back();
            // The far end lies within one spacing of the mirror of the first tick.
            if (bHorizontal)
                EXPECT_NEAR(b.x, -a.x, spacing);
            else
                EXPECT_NEAR(b.y, -a.y, spacing);
            for (std::size_t i = 1; i < s.m_vNominal.size(); ++i) {
                const double step = bHorizontal ? s.m_vNominal[i].x - s.m_vNominal[i - 1].x
                                                : s.m_vNominal[i - 1].y - s.m_vNominal[i].y;
                ASSERT_NEAR(step, spacing, 1e-9);
            }
        }
        EXPECT_EQ(sides[PLATE_BOTTOM].m_vNominal.front().y, -sides[PLATE_TOP].m_vNominal.front().y);
        EXPECT_EQ(sides[PLATE_RIGHT].m_vNominal.front().x, -sides[PLATE_LEFT].m_vNominal.front().x);
        // Frames nest: each lies 2 units outside the one before.
        if (f > 0) {
            EXPECT_NEAR(sides[PLATE_TOP].m_vNominal.front().y - d.m_vFrames[std::size_t(f - 1)][0].m_vNominal.front().y,
                        2.0, 1e-12);
        }
    }
}

// ---- control points --------------------------------------------------------------

TEST(PlateControlPoints, FileCasesAndTheFit)
{
    double A[6];
    TrueAffine(A);
    const std::vector<CPoint2D> four = {{-54, 54}, {54, 54}, {54, -54}, {-54, -54}};
    const std::vector<CPoint2D> five = {{-54, 54}, {54, 54}, {54, -54}, {-54, -54}, {0, 52}};
    std::vector<CPoint2D> forty;
    for (int i = 0; i < 40; ++i)
        forty.emplace_back(-50.0 + 2.5 * i, (i % 7) * 10.0 - 30.0);
    std::string fourLines = ControlText(2, 9, four, A);
    fourLines = fourLines.substr(fourLines.find('\n') + 1);

    struct Case {
        const char* name;
        std::string text;
        int rc, count, frame;
    } cases[] = {
        {"count and frame", ControlText(2, 9, four, A), 1, 4, 9},
        {"another frame", ControlText(2, 3, five, A), 1, 5, 3},
        {"count only: frame 9", ControlText(1, 0, five, A), 1, 5, 9},
        {"empty first line: 4 and 9", "\n" + fourLines, 1, 4, 9},
        {"blank lines between pairs", "4 8\n\n" + fourLines.substr(0, fourLines.find('\n') + 1) + "  \n"
                                          + fourLines.substr(fourLines.find('\n') + 1), 1, 4, 8},
        {"forty pairs", ControlText(2, 0, forty, A), 1, 40, 0},
        {"two pairs", "2 9\n1 2 3 4\n5 6 7 8\n", -1, 0, 0},
        {"forty-one pairs", "41 9\n" + fourLines, -1, 0, 0},
        {"frame 10", "4 10\n" + fourLines, -1, 0, 0},
        {"frame -1", "4 -1\n" + fourLines, -1, 0, 0},
        {"three values on a line", "4 9\n1 2 3\n" + fourLines, -1, 0, 0},
        {"five values on a line", "4 9\n1 2 3 4 5\n" + fourLines, -1, 0, 0},
        {"a word for a value", "4 9\n1 2 x 4\n" + fourLines, -1, 0, 0},
        {"a value beyond range", "4 9\n1 2 1e999 4\n" + fourLines, -1, 0, 0},
        {"the file ends early", "5 9\n" + fourLines, -1, 0, 0},
        {"collinear points", "3 9\n0 0 10 10\n1 1 30 30\n2 2 50 50\n", -1, 0, 0},
        {"empty file", "", -1, 0, 0},
        {"binary bytes", std::string("4 9\n\x01\x02\0\xff 1 2 3\n", 15) + fourLines, -1, 0, 0},
    };
    Scratch dir;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = dir.File("control.txt");
        qvtest::WriteAllText(path, k.text);
        CPlateDetector d;
        d.InitPlateLayout();
        const int rc = d.ReadControlPoints(path);
        ASSERT_EQ(rc, k.rc);
        if (rc != 1) {
            EXPECT_EQ(d.m_nControl, 0);
            EXPECT_EQ(d.m_nFrameUsed, 9);
            continue;
        }
        EXPECT_EQ(d.m_nControl, k.count);
        EXPECT_EQ(d.m_nFrameUsed, k.frame);
        // The pairs are exact (six decimals): the fit is the transform.
        EXPECT_LT(MaxDifference(d.m_dAffine, A), 1e-5);
        EXPECT_EQ(d.m_ptPlate[0], k.count == 40 ? forty[0] : four[0]);
    }

    CPlateDetector d;
    EXPECT_EQ(d.ReadControlPoints(dir.File("missing.txt")), -1);
}

TEST(PlateControlPoints, AFailedReadKeepsWhatWasThere)
{
    double A[6];
    TrueAffine(A);
    Scratch dir;
    qvtest::WriteAllText(dir.File("good.txt"), ControlText(2, 8, {{-54, 54}, {54, 54}, {54, -54}, {0, 0}}, A));
    qvtest::WriteAllText(dir.File("bad.txt"), "3 2\n0 0 1 1\n1 1 2 2\n2 2 3 3\n");
    CPlateDetector d;
    d.InitPlateLayout();
    ASSERT_EQ(d.ReadControlPoints(dir.File("good.txt")), 1);
    double before[6];
    std::copy(d.m_dAffine, d.m_dAffine + 6, before);
    EXPECT_EQ(d.ReadControlPoints(dir.File("bad.txt")), -1);
    EXPECT_EQ(d.m_nControl, 4);
    EXPECT_EQ(d.m_nFrameUsed, 8);
    EXPECT_TRUE(std::equal(before, before + 6, d.m_dAffine));
    EXPECT_EQ(d.m_ptImage[3], Apply(A, {0, 0}));
}

// ---- refit, report and tick positions --------------------------------------------

namespace {

// Every side of the frame detected at its true image positions.
void DetectExactly(CPlateDetector& d, int frame, const double a[6])
{
    for (CPlateSideTicks& s : d.m_vFrames[std::size_t(frame)]) {
        s.m_vDetected.clear();
        for (const CPoint2D& p : s.m_vNominal)
            s.m_vDetected.push_back(Apply(a, p));
    }
}

} // namespace

TEST(PlateRefit, EndsOfTheSidesGiveTheTransform)
{
    double A[6];
    TrueAffine(A);
    Scratch dir;
    // The control points: a rough transform (4 pixels off) for frame 9.
    double rough[6];
    std::copy(A, A + 6, rough);
    rough[2] += 4.0;
    qvtest::WriteAllText(dir.File("c.txt"), ControlText(2, 9, {{-54, 54}, {54, 54}, {54, -54}, {-54, -54}}, rough));
    CPlateDetector d;
    d.InitPlateLayout();
    ASSERT_EQ(d.ReadControlPoints(dir.File("c.txt")), 1);
    EXPECT_GT(MaxDifference(d.m_dAffine, A), 3.9);

    // Detections at the true positions refit the true transform.
    DetectExactly(d, 9, A);
    ASSERT_EQ(d.FitAffineFromTicks(), 1);
    EXPECT_LT(MaxDifference(d.m_dAffine, A), 1e-9);
    // The pairs taken: right side first then last tick, then the left side's.
    EXPECT_EQ(d.m_ptPlate[0], d.m_vFrames[9][PLATE_RIGHT].m_vNominal.front());
    EXPECT_EQ(d.m_ptPlate[1], d.m_vFrames[9][PLATE_RIGHT].m_vNominal.back());
    EXPECT_EQ(d.m_ptPlate[2], d.m_vFrames[9][PLATE_LEFT].m_vNominal.front());
    EXPECT_EQ(d.m_ptImage[3], Apply(A, d.m_vFrames[9][PLATE_LEFT].m_vNominal.back()));

    // With four pairs the top and bottom sides do not count; with eight they do.
    for (int side : {PLATE_TOP, PLATE_BOTTOM})
        for (CPoint2D& p : d.m_vFrames[9][std::size_t(side)].m_vDetected)
            p.x += 3.0;
    ASSERT_EQ(d.FitAffineFromTicks(), 1);
    EXPECT_LT(MaxDifference(d.m_dAffine, A), 1e-9);
    d.m_nControl = 8;
    ASSERT_EQ(d.FitAffineFromTicks(), 1);
    EXPECT_GT(MaxDifference(d.m_dAffine, A), 1.0);
}

TEST(PlateRefit, IncompleteDetectionsAreRefused)
{
    double A[6];
    TrueAffine(A);
    struct Case {
        const char* name;
        int side;
        std::size_t keep;   // detections kept on that side
    } cases[] = {
        {"no detections on the top side", PLATE_TOP, 0},
        {"one short on the left side", PLATE_LEFT, 45},
        {"only the first on the right side", PLATE_RIGHT, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CPlateDetector d;
        d.InitPlateLayout();
        d.m_nControl = 4;
        d.m_nFrameUsed = 9;
        std::fill(d.m_dAffine, d.m_dAffine + 6, 1.5);
        DetectExactly(d, 9, A);
        d.m_vFrames[9][std::size_t(k.side)].m_vDetected.resize(k.keep);
        EXPECT_EQ(d.FitAffineFromTicks(), -1);
        EXPECT_TRUE(std::all_of(d.m_dAffine, d.m_dAffine + 6, [](double v) { return v == 1.5; }));
    }
    // Without a layout, or without control points read.
    CPlateDetector empty;
    empty.m_nControl = 4;
    EXPECT_EQ(empty.FitAffineFromTicks(), -1);
    CPlateDetector unread;
    unread.InitPlateLayout();
    DetectExactly(unread, 9, A);
    EXPECT_EQ(unread.FitAffineFromTicks(), -1);
}

TEST(PlateReport, SidesWithDetectionsOnly)
{
    CPlateDetector d;
    d.InitPlateLayout();
    const double a[6] = {10.0, 0.0, 500.0, 0.0, -10.0, 400.0};
    std::copy(a, a + 6, d.m_dAffine);
    // Frame 9's left side: two detections of its 46 ticks; frame 2's top
    // side: one. Nothing else.
    d.m_vFrames[9][PLATE_LEFT].m_vDetected = {{-40.25, 55.5}, {-40.5, 70.75}};
    d.m_vFrames[2][PLATE_TOP].m_vDetected = {{190.125, 0.0}};
    Scratch dir;
    const std::string path = dir.File("ticks.txt");
    ASSERT_EQ(d.WriteTickReport(path), 1);
    const std::vector<std::string> want = {
        "Level: 2 Side: 0 #Ticks: 477",
        "Nominal (x,y),  Detected(col, row),  AffineTrans",
        "-31.000000, 40.000000,    190.125,      0.000,    190.000,      0.000",
        "",
        "Level: 9 Side: 2 #Ticks: 46",
        "Nominal (x,y),  Detected(col, row),  AffineTrans",
        "-54.000000, 34.500000,    -40.250,     55.500,    -40.000,     55.000",
        "-54.000000, 32.970000,    -40.500,     70.750,    -40.000,     70.300",
        "",
    };
    std::string text;
    for (const std::string& line : want)
        text += line + "\n";
    EXPECT_EQ(qvtest::ReadAllText(path), text);

    // A folder that does not exist: -1; an existing report is kept whole
    // when the new one cannot be written.
    EXPECT_EQ(d.WriteTickReport(dir.File("no/such/ticks.txt")), -1);
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (::access(dir.Path().c_str(), W_OK) != 0) {   // not when running as root
        d.m_vFrames[0][PLATE_TOP].m_vDetected = {{1.0, 2.0}};
        EXPECT_EQ(d.WriteTickReport(path), -1);
        EXPECT_EQ(qvtest::ReadAllText(path), text);
    }
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all);
}

TEST(PlateTicks, TickToImageStaysWithinTheLists)
{
    CPlateDetector d;
    d.InitPlateLayout();
    const double a[6] = {2.0, 0.5, 10.0, -0.5, -2.0, 20.0};
    std::copy(a, a + 6, d.m_dAffine);
    struct Case {
        int frame, side, tick, rc;
    } cases[] = {
        {0, 0, 0, 1}, {9, 3, 45, 1}, {9, 3, 46, -1}, {10, 0, 0, -1}, {-1, 0, 0, -1}, {0, 4, 0, -1}, {0, 0, -1, -1},
    };
    for (const Case& k : cases) {
        CPoint2D out(-7.0, -7.0);
        EXPECT_EQ(d.TickToImage(k.frame, k.side, k.tick, &out), k.rc) << k.frame << " " << k.side << " " << k.tick;
        if (k.rc == 1) {
            const CPoint2D& p = d.m_vFrames[std::size_t(k.frame)][std::size_t(k.side)].m_vNominal[std::size_t(k.tick)];
            EXPECT_EQ(out.x, 2.0 * p.x + 0.5 * p.y + 10.0);
            EXPECT_EQ(out.y, -0.5 * p.x - 2.0 * p.y + 20.0);
        } else {
            EXPECT_EQ(out.x, -7.0);
        }
    }
    // At the cursor.
    d.m_nCurFrame = 9;
    d.m_nCurSide = PLATE_RIGHT;
    d.m_nCurTick = 0;
    CPoint2D out;
    ASSERT_EQ(d.TickToImage(&out), 1);
    EXPECT_EQ(out.x, 2.0 * 54.0 + 0.5 * 34.5 + 10.0);
    d.m_nCurTick = 1000;
    EXPECT_EQ(d.TickToImage(&out), -1);
    CPlateDetector none;
    EXPECT_EQ(none.TickToImage(&out), -1);
}

// ---- a synthetic scan of frames 8 and 9 -------------------------------------------

namespace {

// The plate's dark marks of frames 8 and 9 in plate units: along each side
// a line of the line width reaching half a spacing past its end ticks, and
// at each tick a mark of the mark width, 1.0 long across the line.
bool OnPlateMark(const CPlateDetector& d, double x, double y)
{
    for (int f = 8; f <= 9; ++f)
        for (int side = 0; side < 4; ++side) {
            const CPlateSideTicks& s = d.m_vFrames[std::size_t(f)][std::size_t(side)];
            const bool bHorizontal = side < 2;
            // Along: position along the side; across: distance from its line.
            const double along = bHorizontal ? x : -y;
            const double first = bHorizontal ? s.m_vNominal.front().x : -s.m_vNominal.front().y;
            const double across = bHorizontal ? y - s.m_vNominal.front().y : x - s.m_vNominal.front().x;
            if (std::fabs(across) > s.m_dMarkLength / 2.0)
                continue;
            const double k = (along - first) / s.m_dTickSpacing;
            if (k < -1.0 || k > s.m_nTicks)
                continue;
            if (std::fabs(across) <= s.m_dLineWidth / 2.0)
                return true;
            const double nearest = std::clamp(std::round(k), 0.0, double(s.m_nTicks - 1));
            if (std::fabs(along - (first + nearest * s.m_dTickSpacing)) <= s.m_dMarkWidth / 2.0)
                return true;
        }
    return false;
}

// The scan: white plate (215), dark marks (0), grey by area: pixels whose
// corners and centre agree are uniform, the others are averaged over 8 x 8
// samples (the edges are turned, so the samples fall at every phase along
// them). Pixel centres on integer positions.
CErdasImage RenderPlate(const CPlateDetector& d, const double a[6], int nSize)
{
    const double det = a[0] * a[4] - a[1] * a[3];
    auto toPlate = [&](double c, double r, double* px, double* py) {
        const double u = c - a[2], v = r - a[5];
        *px = (a[4] * u - a[1] * v) / det;
        *py = (-a[3] * u + a[0] * v) / det;
    };
    auto dark = [&](double c, double r) {
        double x, y;
        toPlate(c, r, &x, &y);
        return OnPlateMark(d, x, y);
    };
    LanHeader h;
    h.SetLanMagic();
    h.NBANDS = 1;
    h.ICOLS = h.IROWS = nSize;
    CErdasImage img;
    img.CreateFromHeader(&h, false);
    img.Fill(215.0);
    auto ring = [&](double c, double r) {
        double x, y;
        toPlate(c, r, &x, &y);
        return std::max(std::fabs(x), std::fabs(y));
    };
    // Only the band of frames 8 and 9, between 51 and 55 units from the
    // centre; blocks whose corners lie inside the inner square hold no mark.
    constexpr int kBlock = 16;
    for (int r0 = 0; r0 < nSize; r0 += kBlock)
        for (int c0 = 0; c0 < nSize; c0 += kBlock) {
            if (ring(c0 - 1, r0 - 1) < 51.0 && ring(c0 + kBlock, r0 - 1) < 51.0 && ring(c0 - 1, r0 + kBlock) < 51.0
                && ring(c0 + kBlock, r0 + kBlock) < 51.0)
                continue;
            for (int r = r0; r < std::min(nSize, r0 + kBlock); ++r)
                for (int c = c0; c < std::min(nSize, c0 + kBlock); ++c) {
                    const double at = ring(c, r);
                    if (at < 51.0 || at > 55.0)
                        continue;
                    const bool d0 = dark(c, r);
                    bool uniform = true;
                    for (double dy : {-0.5, 0.5})
                        for (double dx : {-0.5, 0.5})
                            uniform = uniform && dark(c + dx, r + dy) == d0;
                    double cover = d0 ? 1.0 : 0.0;
                    if (!uniform) {
                        int n = 0;
                        for (int i = 0; i < 8; ++i)
                            for (int j = 0; j < 8; ++j)
                                n += dark(c - 0.5 + (i + 0.5) / 8.0, r - 0.5 + (j + 0.5) / 8.0) ? 1 : 0;
                        cover = n / 64.0;
                    }
                    img.m_ppBands[0][std::size_t(r) * std::size_t(nSize) + std::size_t(c)] =
                        static_cast<unsigned char>(std::lround(215.0 * (1.0 - cover)));
                }
        }
    return img;
}

} // namespace

TEST(PlateScan, TicksOfFramesEightAndNineAreFoundAndRefitTheTransform)
{
    double A[6];
    TrueAffine(A);
    CPlateDetector d;
    d.InitPlateLayout();
    const CErdasImage scan = RenderPlate(d, A, 2875);

    // Control points measured by hand, a pixel or so off.
    Scratch dir;
    std::string control = "4 9\n";
    const CPoint2D corners[4] = {{-54, 54}, {54, 54}, {54, -54}, {-54, -54}};
    const double err[4][2] = {{0.8, -0.6}, {-0.7, 0.9}, {0.5, 0.7}, {-0.9, -0.4}};
    for (int i = 0; i < 4; ++i) {
        const CPoint2D q = Apply(A, corners[i]);
        control += qv::FormatC("%.3f %.3f %.3f %.3f\n", corners[i].x, corners[i].y, q.x + err[i][0], q.y + err[i][1]);
    }
    qvtest::WriteAllText(dir.File("control.txt"), control);
    ASSERT_EQ(d.ReadControlPoints(dir.File("control.txt")), 1);
    const double pixel = 1.0 / 25.0;   // plate units a pixel, about   // plate units a pixel, about

    double worst = 0.0, worstAdded = 0.0, worstSearch = 0.0;
    for (int f = 8; f <= 9; ++f) {
        CPlateSideTicks& top = d.m_vFrames[std::size_t(f)][PLATE_TOP];
        // The frame's template: its mark across the line, the line as wide as
        // a spacing; turned a quarter for the left and right sides.
        const CCrossTemplateParams cross(top.m_dMarkWidth, top.m_dMarkLength, top.m_dLineWidth, top.m_dTickSpacing,
                                         215, 0);
        CErdasImage along, across;
        ASSERT_EQ(CreateTemplateImage(cross, pixel, &along), 0);
        ASSERT_EQ(DrawCrossTemplate(cross, &along), 0);
        ASSERT_EQ(RotateImageAboutCentre(&along, &across, kPi / 2), 0);
        for (int side = 0; side < 4; ++side) {
            CPlateSideTicks& s = d.m_vFrames[std::size_t(f)][std::size_t(side)];
            CErdasImage& templ = side < 2 ? along : across;
            s.m_vDetected.clear();
            for (int i = 0; i < s.m_nTicks; ++i) {
                CPoint2D pred;
                ASSERT_EQ(d.TickToImage(f, side, i, &pred), 1);
                const int c = int(std::lround(pred.x)), r = int(std::lround(pred.y));
                CPoint2D found;
                ASSERT_GT(SearchMaxCorrelation(&scan, &templ, c - 3, r - 3, c + 3, r + 3, &found), 0.7);
                const CPoint2D truth = Apply(A, s.m_vNominal[std::size_t(i)]);
                worstSearch = std::max(worstSearch, std::hypot(found.x - truth.x, found.y - truth.y));
                // Both update forms from the search's position: the additive
                // one stops once its shift correction is below 0.15 pixel, the
                // composed one settles closer.
                CPoint2D added = found, composed = found;
                double p[8] = {0, 1, 0, 1, 0, 0, 0, 1}, q[8] = {0, 1, 0, 1, 0, 0, 0, 1};
                ASSERT_GT(LeastSquaresMatch(&scan, &templ, &added, p), 0.9);
                ASSERT_GT(LeastSquaresMatchLog(&scan, &templ, &composed, q, nullptr), 0.9);
                const double eAdded = std::hypot(added.x - truth.x, added.y - truth.y);
                const double e = std::hypot(composed.x - truth.x, composed.y - truth.y);
                EXPECT_LE(eAdded, 0.15) << "frame " << f << " side " << side << " tick " << i;
                EXPECT_LE(e, 0.1) << "frame " << f << " side " << side << " tick " << i;
                worstAdded = std::max(worstAdded, eAdded);
                worst = std::max(worst, e);
                s.m_vDetected.push_back(composed);
            }
        }
    }
    ASSERT_EQ(d.FitAffineFromTicks(), 1);
    const double refit = MaxDifference(d.m_dAffine, A);
    EXPECT_LT(refit, 0.1);
    std::printf("ticks: search within %.3f px, least squares within %.3f px (added corrections), %.3f px "
                "(composed); refit within %.4f px over the plate\n",
                worstSearch, worstAdded, worst, refit);

    // The report lists frames 8 and 9, every side, every tick.
    ASSERT_EQ(d.WriteTickReport(dir.File("report.txt")), 1);
    const std::string report = qvtest::ReadAllText(dir.File("report.txt"));
    EXPECT_EQ(report.find("Level: 7"), std::string::npos);
    EXPECT_NE(report.find("Level: 8 Side: 3 #Ticks: 203\n"), std::string::npos);
    EXPECT_NE(report.find("Level: 9 Side: 0 #Ticks: 41\n"), std::string::npos);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2 * (183 + 203) + 2 * (41 + 46) + 8 * 3);
}

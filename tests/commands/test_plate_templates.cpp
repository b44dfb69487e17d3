// The cross-template and calibration-plate commands, end to end on generated
// files: Generate Cross Template beside the test's own supersampled cross and
// GDAL's LAN driver; Template Matching on synthetic plate scans (levels 8
// and 9 drawn under known affine transforms, the plate's x along and against
// the columns), its files, its log and its failures; Check Plate's crosses
// beside the test's own plate layout.
#include "CommandTestSupport.h"

#include "dib/DibDoc.h"
#include "dib/DibView.h"
#include "erdasimg/ErdasImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace qv;
using qvtest::CCommandFixture;

namespace {

constexpr int kGenerateCrossTemplate = 32790;
constexpr int kTemplateMatching = 32791;
constexpr int kCheckPlate = 32796;

// ---- rasters --------------------------------------------------------------------------------------

struct CRaster {
    int cols = 0, rows = 0;
    std::vector<std::uint8_t> px;
    double cell = 0.0;
    int At(int c, int r) const { return px[std::size_t(r) * std::size_t(cols) + std::size_t(c)]; }
};

bool WriteByteLan(const std::string& path, const CRaster& img)
{
    CErdasImage out;
    LanHeader h = *out.GetHeader();
    h.IPACK = LAN_U8;
    h.NBANDS = 1;
    h.ICOLS = img.cols;
    h.IROWS = img.rows;
    h.XCELL = float(img.cell);
    h.YCELL = -float(img.cell);
    if (out.CreateFromHeader(&h, false) != 1)
        return false;
    std::memcpy(out.GetBands()[0], img.px.data(), img.px.size());
    return out.WriteImage(path) >= 0;
}

CRaster ReadByteLan(const std::string& path)
{
    CErdasImage in;
    CRaster img;
    if (in.Open(path) != 1 || in.GetHeader()->IPACK != LAN_U8)
        return img;
    img.cols = in.GetHeader()->ICOLS;
    img.rows = in.GetHeader()->IROWS;
    img.cell = in.GetHeader()->XCELL;
    img.px.assign(in.GetBands()[0], in.GetBands()[0] + std::size_t(img.cols) * std::size_t(img.rows));
    return img;
}

// Darkness-weighted centroid (215 - value) in pixel-corner coordinates.
std::array<double, 2> DarkCentroid(const CRaster& img)
{
    double sw = 0.0, sx = 0.0, sy = 0.0;
    for (int r = 0; r < img.rows; ++r)
        for (int c = 0; c < img.cols; ++c) {
            const double w = std::max(0, 215 - img.At(c, r));
            sw += w;
            sx += w * (c + 0.5);
            sy += w * (r + 0.5);
        }
    return {sx / sw, sy / sw};
}

// ---- Generate Cross Template -------------------------------------------------------------------------

// The cross's cover of every pixel from 16 x 16 samples: a vertical bar 30
// pixels wide and 600 high and a horizontal bar 60 wide and 30 high, both
// centred in 61 x 601 pixels.
std::vector<double> SupersampledCross()
{
    constexpr int W = 61, H = 601, S = 16;
    std::vector<double> cover(std::size_t(W) * H, 0.0);
    const auto inside = [](double x, double y) {
        const double cx = W / 2.0, cy = H / 2.0;
        return (std::fabs(x - cx) < 15.0 && std::fabs(y - cy) < 300.0) ||
               (std::fabs(x - cx) < 30.0 && std::fabs(y - cy) < 15.0);
    };
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            int n = 0;
            for (int i = 0; i < S; ++i)
                for (int j = 0; j < S; ++j)
                    n += inside(c + (j + 0.5) / S, r + (i + 0.5) / S);
            cover[std::size_t(r) * W + std::size_t(c)] = double(n) / (S * S);
        }
    return cover;
}

TEST(CrossTemplateCommand, WritesTheTemplateAndItsTurnedCopies)
{
    CCommandFixture fx;
    ASSERT_EQ(fx.Run(kGenerateCrossTemplate), ECommandRun::Ran);
    EXPECT_TRUE(fx.CommandEvents().empty());
    EXPECT_EQ(fx.Written(), (std::vector<std::string>{"crossTemplate.lan", "rotated.lan", "rotatedBk.lan"}));

    const CRaster cross = ReadByteLan(fx.File("crossTemplate.lan"));
    ASSERT_EQ(cross.cols, 61);
    ASSERT_EQ(cross.rows, 601);
    EXPECT_NEAR(cross.cell, 1.0 / 600.0, 1e-9);

    // The pixels: 215 on the background, 0 on the cross, blended edges; the
    // horizontal bar's two end columns count as whole pixels.
    const std::vector<double> cover = SupersampledCross();
    int nBad = 0;
    for (int r = 0; r < 601; ++r)
        for (int c = 0; c < 61; ++c) {
            const bool bHorizontalEnd = (c == 0 || c == 60) && r >= 285 && r <= 315;
            if (bHorizontalEnd)
                continue;
            const double want = 215.0 * (1.0 - cover[std::size_t(r) * 61 + std::size_t(c)]);
            if (std::fabs(cross.At(c, r) - want) > 1.0 && ++nBad < 5)
                ADD_FAILURE() << "pixel " << c << ", " << r << ": " << cross.At(c, r) << " want " << want;
        }
    EXPECT_EQ(nBad, 0);

    // GDAL's LAN driver reads the same size, cells and pixels.
    qvtest::WriteAllBytes(fx.File("cross.raw"), cross.px.data(), cross.px.size());
    const qvtest::ProcessResult py = qvtest::RunPython(fx.Dir(), R"PY(
import sys
import numpy as np
from osgeo import gdal
ds = gdal.Open(sys.argv[1])
a = ds.GetRasterBand(1).ReadAsArray()
gt = ds.GetGeoTransform()
raw = np.fromfile(sys.argv[2], dtype=np.uint8).reshape(601, 61)
print(ds.GetDriver().ShortName, ds.RasterXSize, ds.RasterYSize, ds.RasterCount,
      abs(abs(gt[1]) - 1 / 600) < 1e-9, abs(abs(gt[5]) - 1 / 600) < 1e-9, bool((a == raw).all()))
)PY",
                                                               {fx.File("crossTemplate.lan"), fx.File("cross.raw")});
    ASSERT_EQ(py.exitCode, 0) << py.output;
    EXPECT_EQ(py.output, "LAN 61 601 1 True True True\n");

    // Turned -45 degrees and back: the central window is the template again
    // away from the bar edges, and both turns keep the cross on the centre.
    const CRaster turned = ReadByteLan(fx.File("rotated.lan"));
    const CRaster back = ReadByteLan(fx.File("rotatedBk.lan"));
    ASSERT_GT(back.cols, 61);
    ASSERT_GT(back.rows, 601);
    const int ox = (back.cols - 61) / 2, oy = (back.rows - 601) / 2;
    int nCompared = 0;
    nBad = 0;
    for (int r = 2; r < 599; ++r)
        for (int c = 2; c < 59; ++c) {
            // More than 2 pixels from an edge: the 5 x 5 block round it is
            // all cross or all background.
            bool bUniform = true;
            const double v0 = cover[std::size_t(r) * 61 + std::size_t(c)];
            for (int i = -2; i <= 2 && bUniform; ++i)
                for (int j = -2; j <= 2 && bUniform; ++j)
                    bUniform = cover[std::size_t(r + i) * 61 + std::size_t(c + j)] == v0 && (v0 == 0.0 || v0 == 1.0);
            if (!bUniform)
                continue;
            ++nCompared;
            if (std::abs(back.At(c + ox, r + oy) - cross.At(c, r)) > 2 && ++nBad < 5)
                ADD_FAILURE() << "pixel " << c << ", " << r << ": " << back.At(c + ox, r + oy) << " want "
                              << cross.At(c, r);
        }
    EXPECT_EQ(nBad, 0);
    EXPECT_GT(nCompared, 20000);
    for (const CRaster* img : {&cross, &turned, &back}) {
        const auto [cx, cy] = DarkCentroid(*img);
        EXPECT_NEAR(cx, img->cols / 2.0, 0.5);
        EXPECT_NEAR(cy, img->rows / 2.0, 0.5);
    }
}

// ---- the plate ---------------------------------------------------------------------------------------

// The plate's levels: top side tick count, spacing, line width, first top
// tick, left side tick count, first left tick.
struct CLevel {
    int nTop;
    double d, w, xTop, yTop;
    int nLeft;
    double xLeft, yLeft;
};
constexpr CLevel kLevels[10] = {
    {621, 0.1, 0.05, -31.0, 36.0, 691, -36.0, 34.5},   {138, 0.45, 0.05, -31.0, 38.0, 154, -38.0, 34.5},
    {477, 0.13, 0.065, -31.0, 40.0, 531, -40.0, 34.5}, {106, 0.585, 0.065, -31.0, 42.0, 118, -42.0, 34.5},
    {365, 0.17, 0.085, -31.0, 44.0, 406, -44.0, 34.5}, {82, 0.765, 0.085, -31.0, 46.0, 91, -46.0, 34.5},
    {239, 0.26, 0.13, -31.0, 48.0, 266, -48.0, 34.5},  {53, 1.17, 0.13, -31.0, 50.0, 59, -50.0, 34.5},
    {183, 0.34, 0.17, -31.0, 52.0, 203, -52.0, 34.5},  {41, 1.53, 0.17, -31.0, 54.0, 46, -54.0, 34.5},
};

// The nominal ticks of a level's side, in order.
std::vector<std::array<double, 2>> SideTicks(int L, int S)
{
    const CLevel& v = kLevels[L];
    std::vector<std::array<double, 2>> t;
    if (S < 2)
        for (int i = 0; i < v.nTop; ++i)
            t.push_back({v.xTop + i * v.d, S == 0 ? v.yTop : -v.yTop});
    else
        for (int i = 0; i < v.nLeft; ++i)
            t.push_back({S == 2 ? v.xLeft : -v.xLeft, v.yLeft - i * v.d});
    return t;
}

std::array<double, 2> Apply(const double a[6], double x, double y)
{
    return {a[0] * x + a[1] * y + a[2], a[3] * x + a[4] * y + a[5]};
}

// A control-point file of four pairs mapped through the affine transform.
std::string ControlText(const double a[6])
{
    std::ostringstream os;
    os.precision(17);
    os << "4 9\n";
    for (const auto& [x, y] : {std::array<double, 2>{-50.0, 50.0}, {50.0, 50.0}, {50.0, -50.0}, {-40.0, -45.0}}) {
        const auto [c, r] = Apply(a, x, y);
        os << x << " " << y << " " << c << " " << r << "\n";
    }
    return os.str();
}

// A scan of levels 8 and 9 at 10 pixels per plate unit, under the affine
// transform a (a1 = a3 = 0) that takes a plate point to the pixel-centre
// position (pixel c spans c - 0.5 .. c + 0.5): each side a dark line (0) of
// the level's line width through its ticks, each tick a bar of the same
// width and length 1.0 across it, on 215; pixels take their cover, blurred
// a little as a scanner does.
CRaster PlateScan(const double a[6], int cols, int rows)
{
    std::vector<double> cover(std::size_t(cols) * std::size_t(rows), 0.0);
    // Adds the cover of a plate rectangle [x0, x1] x [y0, y1].
    const auto addRect = [&](double x0, double x1, double y0, double y1) {
        auto [c0, r0] = Apply(a, x0, y0);
        auto [c1, r1] = Apply(a, x1, y1);
        if (c0 > c1)
            std::swap(c0, c1);
        if (r0 > r1)
            std::swap(r0, r1);
        for (int r = std::max(0, int(std::floor(r0 + 0.5))); r <= std::min(rows - 1, int(std::floor(r1 + 0.5))); ++r)
            for (int c = std::max(0, int(std::floor(c0 + 0.5))); c <= std::min(cols - 1, int(std::floor(c1 + 0.5)));
                 ++c) {
                const double fx = std::max(0.0, std::min(c + 0.5, c1) - std::max(c - 0.5, c0));
                const double fy = std::max(0.0, std::min(r + 0.5, r1) - std::max(r - 0.5, r0));
                cover[std::size_t(r) * std::size_t(cols) + std::size_t(c)] += fx * fy;
            }
    };
    for (int L = 8; L <= 9; ++L) {
        const CLevel& v = kLevels[L];
        const double h = v.w / 2.0;
        for (int S = 0; S < 4; ++S) {
            const auto ticks = SideTicks(L, S);
            const auto& first = ticks.front();
            const auto& last = ticks.back();
            if (S < 2) {
                const double y = first[1];
                addRect(first[0] - v.d / 2, last[0] + v.d / 2, y - h, y + h);
                for (const auto& t : ticks) {
                    addRect(t[0] - h, t[0] + h, y + h, y + 0.5);
                    addRect(t[0] - h, t[0] + h, y - 0.5, y - h);
                }
            } else {
                const double x = first[0];
                addRect(x - h, x + h, last[1] - v.d / 2, first[1] + v.d / 2);
                for (const auto& t : ticks) {
                    addRect(x + h, x + 0.5, t[1] - h, t[1] + h);
                    addRect(x - 0.5, x - h, t[1] - h, t[1] + h);
                }
            }
        }
    }
    {
        // The scanner's blur: a binomial 1 2 1 kernel along rows and columns.
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<double> out(cover);
            const std::size_t step = pass == 0 ? 1 : std::size_t(cols);
            for (int r = 1; r + 1 < rows; ++r)
                for (int c = 1; c + 1 < cols; ++c) {
                    const std::size_t i = std::size_t(r) * std::size_t(cols) + std::size_t(c);
                    out[i] = 0.25 * cover[i - step] + 0.5 * cover[i] + 0.25 * cover[i + step];
                }
            cover.swap(out);
        }
    }
    CRaster img;
    img.cols = cols;
    img.rows = rows;
    img.cell = 0.1;
    img.px.resize(cover.size());
    for (std::size_t i = 0; i < cover.size(); ++i)
        img.px[i] = static_cast<std::uint8_t>(std::lround(215.0 * (1.0 - std::min(1.0, cover[i]))));
    return img;
}

struct CReportSide {
    int nLevel = -1, nSide = -1, nTicks = 0;
    std::vector<std::array<double, 4>> rows;   // nominal x, y, detected column, row
};

std::vector<CReportSide> ReadTickReport(const std::string& path)
{
    std::vector<CReportSide> sides;
    std::istringstream in(qvtest::ReadAllText(path));
    std::string line;
    while (std::getline(in, line)) {
        CReportSide s;
        if (std::sscanf(line.c_str(), "Level: %d Side: %d #Ticks: %d", &s.nLevel, &s.nSide, &s.nTicks) == 3) {
            sides.push_back(s);
            continue;
        }
        std::array<double, 6> v{};
        if (!sides.empty() &&
            std::sscanf(line.c_str(), "%lf, %lf, %lf, %lf, %lf, %lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6)
            sides.back().rows.push_back({v[0], v[1], v[2], v[3]});
    }
    return sides;
}

// The tick headers of the log, in order, each with the line that follows it.
std::vector<std::pair<std::string, std::string>> LogTicks(const std::string& log)
{
    std::vector<std::pair<std::string, std::string>> ticks;
    std::istringstream in(log);
    std::string line, next;
    while (std::getline(in, line))
        if (line.rfind("level = ", 0) == 0) {
            std::getline(in, next);
            ticks.emplace_back(line, next);
        }
    return ticks;
}

struct CScanCase {
    double sign;     // the plate's x along the columns (1) or against them (-1)
    double offset;   // of the plate's centre from a pixel centre, in both directions
    double tolerance;
};

// With the plate centred on a pixel, no tick centre lies within 0.1 pixel of
// a pixel edge, and every tick is found within 0.1 pixel. A tick centred on
// a pixel edge defeats the profile refinement, which then keeps the
// candidate half a pixel on; and the least-squares matching, started half a
// pixel on from its candidate, may stop between two alternating steps: with
// the plate off the pixel centres the ticks are found within half a pixel.
class TemplateMatchingCommand : public ::testing::TestWithParam<CScanCase> {};

TEST_P(TemplateMatchingCommand, FindsTheTicksOfLevelsEightAndNine)
{
    const CScanCase sc = GetParam();
    const double a[6] = {10.0 * sc.sign, 0.0, 560.0 + sc.offset, 0.0, -10.0, 560.0 + sc.offset};
    CCommandFixture fx;
    const std::string image = fx.File("plate.lan");
    ASSERT_TRUE(WriteByteLan(image, PlateScan(a, 1122, 1122)));
    fx.TextFile("plate.txt", ControlText(a));

    fx.Ui().ExpectFile("Open", image);
    ASSERT_EQ(fx.Run(kTemplateMatching), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty());
    for (const ShownEvent& e : fx.CommandEvents())
        EXPECT_NE(e.kind, "message") << e.text;
    EXPECT_EQ(fx.Written(), (std::vector<std::string>{"crossTemplate8.lan", "crossTemplate9.lan",
                                                      "crossTemplate_r8.lan", "crossTemplate_r9.lan",
                                                      "plate_cross.txt", "plate_match.log"}));
    // Level 8's template: 0.34 x 1.0 at 0.1 a pixel; turned a quarter.
    const CRaster t8 = ReadByteLan(fx.File("crossTemplate8.lan"));
    const CRaster r8 = ReadByteLan(fx.File("crossTemplate_r8.lan"));
    const std::array<int, 4> sizes{t8.cols, t8.rows, r8.cols, r8.rows};
    EXPECT_EQ(sizes, (std::array<int, 4>{5, 11, 11, 5}));

    // Level 8's marks are small (bars 1.7 pixels, ticks 3.4 apart): refined
    // from the profiles, a pixel spanning [i, i + 1). Level 9's by
    // least-squares matching, pixel centres on whole numbers.
    const std::vector<CReportSide> report = ReadTickReport(fx.File("plate_cross.txt"));
    ASSERT_EQ(report.size(), 8u);
    std::size_t nTicks = 0;
    for (const CReportSide& s : report) {
        SCOPED_TRACE("level " + std::to_string(s.nLevel) + " side " + std::to_string(s.nSide));
        ASSERT_TRUE(s.nLevel == 8 || s.nLevel == 9);
        const auto nominal = SideTicks(s.nLevel, s.nSide);
        ASSERT_EQ(s.rows.size(), nominal.size());
        const double shift = s.nLevel == 8 ? 0.5 : 0.0;
        double worst = 0.0;
        for (std::size_t k = 0; k < nominal.size(); ++k) {
            const auto [c, r] = Apply(a, nominal[k][0], nominal[k][1]);
            worst = std::max({worst, std::fabs(s.rows[k][2] - (c + shift)), std::fabs(s.rows[k][3] - (r + shift))});
        }
        EXPECT_LT(worst, sc.tolerance);
        nTicks += nominal.size();
    }

    // The log: every tick of levels 8 and 9 in order, each with its search
    // line; level 9's ticks carry the least-squares trace.
    const std::string log = qvtest::ReadAllText(fx.File("plate_match.log"));
    const auto ticks = LogTicks(log);
    ASSERT_EQ(ticks.size(), nTicks);
    std::size_t i = 0;
    for (int L = 8; L <= 9; ++L)
        for (int S = 0; S < 4; ++S)
            for (std::size_t k = 0; k < SideTicks(L, S).size(); ++k, ++i) {
                ASSERT_EQ(ticks[i].first, "level = " + std::to_string(L) + " side = " + std::to_string(S) + ":" +
                                              std::to_string(k));
                ASSERT_EQ(ticks[i].second.rfind("max: ", 0), 0u) << ticks[i].second;
            }
    EXPECT_EQ(log.rfind("\nlevel = 8 side = 0:0\nmax: ", 0), 0u);
    EXPECT_NE(log.find("Converged\n"), std::string::npos);

    // The window: a candidate point and a cross per tick.
    CDibDoc* pDoc = fx.View().m_pImageView.Doc();
    ASSERT_NE(pDoc, nullptr);
    EXPECT_EQ(pDoc->m_pointXY.size(), 2 * nTicks);
    EXPECT_EQ(pDoc->m_markerXY.size(), 2 * nTicks);
    EXPECT_TRUE(fx.View().m_pImageView.View()->m_bShowMarkers);
}

INSTANTIATE_TEST_SUITE_P(Scans, TemplateMatchingCommand,
                         ::testing::Values(CScanCase{1.0, 0.0, 0.1}, CScanCase{-1.0, 0.0, 0.1},
                                           CScanCase{1.0, 0.3, 0.51}, CScanCase{-1.0, 0.7, 0.51}));

TEST(TemplateMatchingCommandFiles, NamesFromTheFileNameAndLogsTicksOffThePlate)
{
    CCommandFixture fx;
    std::filesystem::create_directories(fx.File("plates.v2"));
    CRaster blank;
    blank.cols = 40;
    blank.rows = 30;
    blank.cell = 0.1;
    blank.px.assign(40 * 30, 215);
    const std::string image = fx.File("plates.v2/scan.01.lan");
    ASSERT_TRUE(WriteByteLan(image, blank));
    // Every tick lands far off the 40 x 30 image.
    const double a[6] = {10.0, 0.0, 5000.0, 0.0, -10.0, 5000.0};
    fx.TextFile("plates.v2/scan.txt", ControlText(a));

    fx.Ui().ExpectFile("Open", image);
    ASSERT_EQ(fx.Run(kTemplateMatching), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty());
    EXPECT_EQ(fx.Written(), (std::vector<std::string>{"crossTemplate8.lan", "crossTemplate9.lan",
                                                      "crossTemplate_r8.lan", "crossTemplate_r9.lan",
                                                      "plates.v2/scan_cross.txt", "plates.v2/scan_match.log"}));
    // No candidate anywhere: each search line shows -1 at the prediction.
    const auto ticks = LogTicks(qvtest::ReadAllText(fx.File("plates.v2/scan_match.log")));
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front().second, "max: 4690, 4480, -1.");
    for (const auto& t : ticks)
        EXPECT_EQ(t.second.substr(t.second.size() - 5), ", -1.") << t.second;
    // The ticks keep their predictions (level 9 half a pixel on, refused by
    // the least-squares matching off the image).
    const std::vector<CReportSide> report = ReadTickReport(fx.File("plates.v2/scan_cross.txt"));
    ASSERT_EQ(report.size(), 8u);
    EXPECT_EQ(report[4].nLevel, 9);
    EXPECT_NEAR(report[4].rows[0][2], 5000.0 - 310.0 + 0.5, 1e-3);
    EXPECT_NEAR(report[4].rows[0][3], 5000.0 - 540.0 + 0.5, 1e-3);
}

// A run that stops before the search writes nothing: the log is made only
// once the image (with a cell width to measure the ticks in) and the
// control-point file are read, so an earlier log and tick report stay as
// they were.
TEST(TemplateMatchingCommandFiles, FailuresEndTheCommandAndLeaveEarlierFilesAlone)
{
    struct CFailureCase {
        const char* name;
        // Makes the inputs (and the obstacle) of scan.lan in the folder.
        std::function<void(CCommandFixture&)> setup;
        // The message shown, given the folder's path of a name.
        std::function<std::string(CCommandFixture&)> message;
        bool bWindow;  // the image window is open at the end
        int nType;     // the message box's type
        const char* szImage = "scan.lan";
    };
    const std::string kControl = "3 9\n0 0 8 6\n1 0 9 6\n0 -1 8 7\n";
    // A 40 x 30 plate scan of 0.1 plate units per pixel, but for its cell
    // width: a LAN file whose header holds the given cell sizes.
    const auto lanScan = [kControl](float xcell, float ycell) {
        return [kControl, xcell, ycell](CCommandFixture& fx) {
            CRaster scan;
            scan.cols = 40;
            scan.rows = 30;
            scan.px.assign(40 * 30, 215);
            ASSERT_TRUE(WriteByteLan(fx.File("scan.lan"), scan));
            // The cell sizes as given, beside the writer's own.
            std::vector<std::uint8_t> bytes = qvtest::ReadAllBytes(fx.File("scan.lan"));
            std::memcpy(bytes.data() + 120, &xcell, 4);
            std::memcpy(bytes.data() + 124, &ycell, 4);
            qvtest::WriteAllBytes(fx.File("scan.lan"), bytes.data(), bytes.size());
            fx.TextFile("scan.txt", kControl);
        };
    };
    // The same scan as a GeoTIFF written by GDAL with the geotransform given
    // ("none": no geotransform), which GDAL reads back as written, or as no
    // geotransform at all when bKept is false.
    const auto tifScan = [kControl](std::string gt, bool bKept = true) {
        return [kControl, gt, bKept](CCommandFixture& fx) {
            const auto made = qvtest::RunPython(fx.Dir(), R"(
import sys, numpy as np
from osgeo import gdal
d = gdal.GetDriverByName('GTiff').Create(sys.argv[1], 40, 30, 1, gdal.GDT_Byte)
gt = None if sys.argv[2] == 'none' else tuple(float(v) for v in sys.argv[2].split(','))
if gt is not None:
    d.SetGeoTransform(gt)
d.GetRasterBand(1).WriteArray(np.full((30, 40), 215, np.uint8))
d = None
read = gdal.Open(sys.argv[1]).GetGeoTransform(can_return_null=True)
assert read == (gt if sys.argv[3] == 'kept' else None), read
)", {fx.File("scan.tif"), gt, bKept ? "kept" : "dropped"});
            ASSERT_EQ(made.exitCode, 0) << made.output;
            fx.TextFile("scan.txt", kControl);
        };
    };
    const auto noCellWidth = [](const char* szImage, const char* szCause) {
        return [szImage, szCause](CCommandFixture& fx) {
            return fx.File(szImage) + " has no cell width (" + szCause + ")!";
        };
    };
    const std::vector<CFailureCase> cases = {
        // Refused at its dialog, which the user then cancels.
        {"an image that is not there", [&](CCommandFixture& fx) { fx.TextFile("scan.txt", kControl); },
         [](CCommandFixture&) { return std::string("scan.lan\nFile not found.\nPlease verify the correct file name was given."); },
         false, MB_ICONEXCLAMATION},
        {"an image that cannot be read",
         [&](CCommandFixture& fx) {
             fx.TextFile("scan.lan", "HEAD74 but nothing a raster holds");
             fx.TextFile("scan.txt", kControl);
         },
         [](CCommandFixture& fx) { return "Open file " + fx.File("scan.lan") + " error!"; }, false,
         MB_ICONEXCLAMATION},
        {"no control-point file", [](CCommandFixture& fx) { fx.LanImage("scan.lan"); },
         [](CCommandFixture& fx) { return "Open control points file " + fx.File("scan.txt") + " error!"; }, true,
         MB_OKCANCEL},
        {"a folder in place of the log",
         [&](CCommandFixture& fx) {
             fx.LanImage("scan.lan");
             fx.TextFile("scan.txt", kControl);
             std::filesystem::remove(fx.File("scan_match.log"));
             std::filesystem::create_directories(fx.File("scan_match.log"));
         },
         [](CCommandFixture& fx) { return "Open file " + fx.File("scan_match.log") + " error!"; }, true,
         MB_ICONEXCLAMATION},
        // A plate image whose cell width is not a positive number is refused
        // before anything is shown or written.
        {"a LAN scan of cell width 0", lanScan(0.0f, -0.1f),
         noCellWidth("scan.lan", "a zero or undefined cell width"), false, MB_ICONEXCLAMATION},
        {"a LAN scan of an undefined cell width", lanScan(std::numeric_limits<float>::quiet_NaN(), -0.1f),
         noCellWidth("scan.lan", "a zero or undefined cell width"), false, MB_ICONEXCLAMATION},
        {"a LAN scan of an infinite cell width", lanScan(std::numeric_limits<float>::infinity(), -0.1f),
         noCellWidth("scan.lan", "a zero or undefined cell width"), false, MB_ICONEXCLAMATION},
        {"a LAN scan whose columns run west", lanScan(-0.1f, -0.1f),
         noCellWidth("scan.lan", "its columns run west"), false, MB_ICONEXCLAMATION},
        {"a GeoTIFF scan whose columns run west", tifScan("100,-0.1,0,50,0,-0.1"),
         noCellWidth("scan.tif", "its columns run west"), false, MB_ICONEXCLAMATION, "scan.tif"},
        {"a GeoTIFF scan whose columns and rows run the other way", tifScan("100,-0.1,0,50,0,0.1"),
         noCellWidth("scan.tif", "its columns run west"), false, MB_ICONEXCLAMATION, "scan.tif"},
        {"a turned GeoTIFF scan", tifScan("100,0.1,0.02,50,0.02,-0.1"),
         noCellWidth("scan.tif", "turned: its geotransform has rotation terms"), false, MB_ICONEXCLAMATION,
         "scan.tif"},
        // GDAL does not place a picture without a geotransform, nor one
        // written with a zero cell width and rows running south (kept as a
        // single control point); one written with both cell sizes 0 keeps them.
        {"a GeoTIFF scan without a geotransform", tifScan("none", false), noCellWidth("scan.tif", "no geotransform"),
         false, MB_ICONEXCLAMATION, "scan.tif"},
        {"a GeoTIFF scan written with a zero cell width", tifScan("100,0,0,50,0,-0.1", false),
         noCellWidth("scan.tif", "no geotransform"), false, MB_ICONEXCLAMATION, "scan.tif"},
        {"a GeoTIFF scan of cell sizes 0", tifScan("100,0,0,50,0,0"),
         noCellWidth("scan.tif", "a zero or undefined cell width"), false, MB_ICONEXCLAMATION, "scan.tif"},
    };
    for (const CFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCommandFixture fx;
        fx.TextFile("scan_match.log", "the earlier log\n");
        fx.TextFile("scan_cross.txt", "the earlier report\n");
        c.setup(fx);
        fx.Ui().ExpectFile("Open", fx.File(c.szImage));
        fx.Ui().ExpectMessage(c.message(fx));
        if (!std::filesystem::exists(fx.File(c.szImage)))
            fx.Ui().ExpectFile("Open", {}, IDCANCEL);
        ASSERT_EQ(fx.Run(kTemplateMatching), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty());
        const std::vector<ShownEvent> messages = fx.Ui().EventsOf("message");
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages.front().text, c.message(fx));
        EXPECT_EQ(messages.front().type, c.nType);
        EXPECT_TRUE(fx.Written().empty());
        if (!std::filesystem::is_directory(fx.File("scan_match.log"))) {
            EXPECT_EQ(qvtest::ReadAllText(fx.File("scan_match.log")), "the earlier log\n");
        }
        EXPECT_EQ(qvtest::ReadAllText(fx.File("scan_cross.txt")), "the earlier report\n");
        EXPECT_EQ(static_cast<bool>(fx.View().m_pImageView), c.bWindow);
        if (c.bWindow) {
            ASSERT_NE(fx.View().m_pImageView.Doc(), nullptr);
            EXPECT_TRUE(fx.View().m_pImageView.Doc()->m_markerXY.empty());
        }
    }
}

// ---- Check Plate -------------------------------------------------------------------------------------

TEST(CheckPlateCommand, CrossesEveryNominalTickOfEveryLevel)
{
    // A turned and sheared plate.
    const double a[6] = {9.8, 1.3, 700.25, -1.1, -10.4, 650.5};
    CCommandFixture fx;
    const std::string image = fx.LanImage("check.lan");
    fx.TextFile("check.txt", ControlText(a));
    fx.Ui().ExpectFile("Open", image);
    ASSERT_EQ(fx.Run(kCheckPlate), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty());
    EXPECT_TRUE(fx.Written().empty());
    for (const ShownEvent& e : fx.CommandEvents())
        EXPECT_NE(e.kind, "message") << e.text;

    CDibDoc* pDoc = fx.View().m_pImageView.Doc();
    ASSERT_NE(pDoc, nullptr);
    EXPECT_TRUE(fx.View().m_pImageView.View()->m_bShowMarkers);
    std::vector<double> want;
    for (int L = 0; L < 10; ++L)
        for (int S = 0; S < 4; ++S)
            for (const auto& [x, y] : SideTicks(L, S)) {
                const auto [c, r] = Apply(a, x, y);
                want.push_back(c);
                want.push_back(r);
            }
    ASSERT_EQ(pDoc->m_markerXY.size(), want.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < want.size(); ++i)
        worst = std::max(worst, std::fabs(pDoc->m_markerXY[i] - want[i]));
    EXPECT_LT(worst, 1e-9);

    // Without its control-point file: Template Matching's message, the
    // window without crosses.
    const std::string other = fx.LanImage("other.lan");
    fx.Ui().ExpectFile("Open", other);
    fx.Ui().ExpectMessage("Open control points file " + fx.File("other.txt") + " error!");
    ASSERT_EQ(fx.Run(kCheckPlate), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty());
    EXPECT_EQ(fx.Ui().EventsOf("message").back().type, MB_OKCANCEL);
    ASSERT_NE(fx.View().m_pImageView.Doc(), nullptr);
    EXPECT_NE(fx.View().m_pImageView.Doc(), pDoc);
    EXPECT_TRUE(fx.View().m_pImageView.Doc()->m_markerXY.empty());
}

} // namespace

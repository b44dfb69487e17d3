// The window correlation measures and searches of the stereo pair: against a
// test-side Pearson coefficient, OpenCV's matchTemplate (TM_CCOEFF_NORMED,
// masked for regions) and a brute-force numpy search over windows at every
// edge; the fast scorer bit for bit against the one-window measure on every
// instruction set; the search rules (start, skipped start, ties, ratio,
// candidate lists) and the diagnostic dumps.
#include "photogrammetry/StereoPair.h"

#include "QvTestSupport.h"
#include "WindowTestSupport.h"
#include "numerics/Geometry.h"
#include "platform/Interaction.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cfloat>
#include <fstream>
#include <sstream>

using namespace qvtest;

namespace {

cv::Mat MatOf(const CBytes& b)
{
    return cv::Mat(b.rows, b.cols, CV_8U, const_cast<std::uint8_t*>(b.px.data())).clone();
}

// The right raster: the left one shifted 20 columns to the left, with noise.
CBytes ShiftedWithNoise(const CBytes& l, int dx, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 6.0);
    CBytes r{l.cols, l.rows, std::vector<std::uint8_t>(l.px.size())};
    for (int y = 0; y < l.rows; ++y)
        for (int x = 0; x < l.cols; ++x) {
            const int sx = std::clamp(x + dx, 0, l.cols - 1);
            r.at(x, y) = static_cast<std::uint8_t>(std::clamp(l.at(sx, y) + noise(rng), 0.0, 255.0));
        }
    return r;
}

class CIsaLimit {
public:
    explicit CIsaLimit(int n) { qv::CWindowScorer::LimitInstructionSet(n); }
    ~CIsaLimit() { qv::CWindowScorer::LimitInstructionSet(3); }
};

} // namespace

// ---- the measures ----------------------------------------------------------------------

TEST(WindowMeasures, WindowCCEqualsPearsonOnRandomPairs)
{
    CBytes l = Texture(120, 100, 1), r = Texture(130, 90, 2);
    // Flat patches in both rasters, so that some pairs hold flat windows.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            l.at(x, y) = 77, r.at(x, y) = 200;
    CPairOf p(l, r);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> ux(-5.0, 135.0), uy(-5.0, 105.0);
    const int sizes[][2] = {{3, 3}, {5, 9}, {19, 19}, {20, 14}, {1, 7}};
    int nScored = 0, nFlat = 0;
    for (int i = 0; i < 1000; ++i) {
        const int w = sizes[i % 5][0], h = sizes[i % 5][1];
        p.pair.m_nWinWidth = w;
        p.pair.m_nWinHeight = h;
        const double lx = ux(rng), ly = uy(rng), rx = ux(rng), ry = uy(rng);
        const auto a = WindowAround(l, lx, ly, w, h), b = WindowAround(r, rx, ry, w, h);
        const double got = p.pair.WindowCC(lx, ly, rx, ry, true);
        SCOPED_TRACE(::testing::Message() << "left (" << lx << ", " << ly << ") right (" << rx << ", " << ry << ") "
                                          << w << " x " << h);
        if (a.empty() || b.empty()) {
            EXPECT_EQ(got, -1.0);
            continue;
        }
        ++nScored;
        const double want = Pearson(a, b);
        nFlat += want == 0.0 || want == 1.0;
        EXPECT_NEAR(got, want, 1e-12);
        // The same left window, kept, against the same right window.
        EXPECT_EQ(p.pair.WindowCC(lx, ly, rx, ry, false), got);
    }
    EXPECT_GT(nScored, 300);
    EXPECT_GT(nFlat, 5);
}

TEST(WindowMeasures, FlatAndIdenticalWindows)
{
    CBytes l = Texture(60, 40, 3), r = Texture(60, 40, 4);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            l.at(x, y) = 10, r.at(x, y) = 240;
    // An exact copy of a textured left window in the right raster.
    for (int y = 20; y < 40; ++y)
        for (int x = 30; x < 60; ++x)
            r.at(x, y) = l.at(x, y);
    CPairOf p(l, r);
    p.pair.m_nWinWidth = p.pair.m_nWinHeight = 9;
    struct Case {
        const char* what;
        double lx, ly, rx, ry, want;
    };
    const Case cases[] = {
        {"flat against flat", 9, 9, 10, 8, 1.0},
        {"textured against flat", 45, 30, 9, 9, 0.0},
        {"flat against textured", 9, 9, 45, 30, 0.0},
        {"identical textured windows", 45, 30, 45, 30, 1.0},
        {"left window leaves the raster", 3, 9, 45, 30, -1.0},
        {"right window leaves the raster", 45, 30, 56.5, 30, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(p.pair.WindowCC(c.lx, c.ly, c.rx, c.ry, true), c.want);
    }
}

// A left window that could not be extracted is never used again: the call
// that keeps the left window gets -1.0, not the window extracted before.
TEST(WindowMeasures, StaleLeftWindowIsNeverUsed)
{
    const CBytes l = Texture(60, 40, 5), r = Texture(60, 40, 6);
    CPairOf p(l, r);
    p.pair.m_nWinWidth = p.pair.m_nWinHeight = 9;
    ASSERT_GT(p.pair.WindowCC(30, 20, 30, 20, true), -1.0);
    EXPECT_EQ(p.pair.WindowCC(2, 20, 30, 20, true), -1.0);
    EXPECT_EQ(p.pair.WindowCC(2, 20, 30, 20, false), -1.0);
    // Another size than the kept window.
    ASSERT_GT(p.pair.WindowCC(30, 20, 30, 20, true), -1.0);
    EXPECT_EQ(p.pair.WindowCCChecked(30, 20, CPoint2D(30, 20), false, 7, 9, false), -1.0);
    // The left image's window buffer taken by another window.
    p.left->m_image.ExtractWindow(0, 8, 0, 8);
    EXPECT_EQ(p.pair.WindowCC(30, 20, 30, 20, false), -1.0);
}

// The spread gate: differences with a sample deviation of exactly 25.5 pass
// the default limit, slightly more fails it.
TEST(WindowMeasures, DifferenceSpreadGate)
{
    struct Case {
        std::vector<int> diff;   // left - right over a 3 x 3 window
        double spread;           // its sample deviation
        bool kept;
    };
    const Case cases[] = {
        {{51, -51, 0, 0, 0, 0, 0, 0, 0}, 25.5, true},
        {{51, -51, 3, -3, 0, 0, 0, 0, 0}, std::sqrt(5220.0 / 8), false},   // 25.54
        {{51, -51, 6, -6, 0, 0, 0, 0, 0}, std::sqrt(5274.0 / 8), false},   // 25.68
        {{10, -10, 0, 0, 0, 0, 0, 0, 0}, std::sqrt(200.0 / 8), true},
    };
    for (const Case& c : cases) {
        CBytes l{3, 3, {}}, r{3, 3, {}};
        for (int i = 0; i < 9; ++i) {
            l.px.push_back(static_cast<std::uint8_t>(100 + 7 * i));
            r.px.push_back(static_cast<std::uint8_t>(100 + 7 * i - c.diff[std::size_t(i)]));
        }
        CPairOf p(l, r);
        ASSERT_NEAR(StdDevOfDiff(l.px.data(), r.px.data(), 9), c.spread, 1e-12);
        const double cc = CorrCoefBytes(l.px.data(), r.px.data(), 9);
        SCOPED_TRACE(::testing::Message() << "spread " << c.spread);
        EXPECT_EQ(p.pair.WindowCCChecked(1, 1, CPoint2D(1, 1), true, 3, 3, true), c.kept ? cc : -1.0);
        EXPECT_EQ(p.pair.WindowCCChecked(1, 1, CPoint2D(1, 1), true, 3, 3, false), cc);
        // The search's scorer gates alike.
        const int rect[4] = {1, 1, 1, 1};
        CPoint2D start(50, 50);
        EXPECT_EQ(p.pair.SearchRectCC(1, 1, &start, 3, 3, rect, true), c.kept && cc > 0 ? cc : 0.0);
    }
}

TEST(WindowMeasures, RegionCCEqualsPearsonAndMaskedTemplate)
{
    const CBytes l = Texture(90, 70, 8);
    const CBytes r = ShiftedWithNoise(l, 7, 9);
    CPairOf p(l, r);
    const cv::Mat mr = MatOf(r);
    std::mt19937 rng(10);
    std::uniform_int_distribution<int> uc(22, 60), ur(12, 50), urad(3, 9);
    for (int i = 0; i < 60; ++i) {
        // A disc-like region of rows cy - k .. cy + k and a shifted copy.
        const int cx = uc(rng), cy = ur(rng), k = urad(rng);
        const int dx = -9 + i % 19, dy = -2 + i % 5;
        auto makeRegion = [&](int ox, int oy) {
            std::vector<ScanLine> lines;
            for (int t = -k; t <= k; ++t) {
                const int a = static_cast<int>(std::sqrt(double(k * k - t * t)));
                ScanLine s;
                s.m_nIndex = 1;
                s.m_dY = cy + t + oy;
                s.m_xs = {double(cx - a + ox), double(cx + a + 1 + ox)};
                lines.push_back(s);
            }
            ScanPolygon poly;
            CErdasImage::BuildScanPolygon(lines, &poly);
            return poly;
        };
        const ScanPolygon pl = makeRegion(0, 0), pr = makeRegion(dx, dy);
        // The pixel lists read here from the spans.
        std::vector<double> a, b;
        cv::Mat tmpl(2 * k + 1, 2 * k + 1, CV_8U, cv::Scalar(0)), mask(2 * k + 1, 2 * k + 1, CV_8U, cv::Scalar(0));
        for (int t = -k; t <= k; ++t) {
            const int hw = static_cast<int>(std::sqrt(double(k * k - t * t)));
            for (int x = cx - hw; x <= cx + hw; ++x) {
                a.push_back(l.at(x, cy + t));
                b.push_back(r.at(x + dx, cy + t + dy));
                tmpl.at<std::uint8_t>(t + k, x - cx + k) = l.at(x, cy + t);
                mask.at<std::uint8_t>(t + k, x - cx + k) = 1;
            }
        }
        SCOPED_TRACE(::testing::Message() << "region at (" << cx << ", " << cy << ") radius " << k << " shift (" << dx
                                          << ", " << dy << ")");
        const double got = p.pair.RegionCC(&pl, true, &pr);
        EXPECT_NEAR(got, Pearson(a, b), 1e-12);
        EXPECT_EQ(p.pair.RegionCC(&pl, false, &pr), got);
        cv::Mat res;
        cv::matchTemplate(mr(cv::Rect(cx - k + dx, cy - k + dy, 2 * k + 1, 2 * k + 1)), tmpl, res, cv::TM_CCOEFF_NORMED,
                          mask);
        EXPECT_NEAR(got, res.at<float>(0, 0), 1e-4);
    }
}

TEST(WindowMeasures, RegionCCEdgeCases)
{
    const CBytes l = Texture(40, 30, 11), r = Texture(40, 30, 12);
    CPairOf p(l, r);
    auto region = [](double y0, std::vector<std::vector<double>> rows) {
        std::vector<ScanLine> lines;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ScanLine s;
            s.m_dY = y0 + double(i);
            s.m_xs = rows[i];
            lines.push_back(s);
        }
        ScanPolygon poly;
        CErdasImage::BuildScanPolygon(lines, &poly);
        return poly;
    };
    const ScanPolygon inside = region(5, {{5, 12}, {4, 13}, {5, 12}});
    const ScanPolygon smaller = region(5, {{5, 12}, {4, 13}, {5, 11}});
    const ScanPolygon outside = region(28, {{5, 12}, {4, 13}, {5, 12}});
    EXPECT_GT(p.pair.RegionCC(&inside, true, &inside), -1.0);
    // A right region with fewer pixels than the left one is not read past its end.
    EXPECT_EQ(p.pair.RegionCC(&inside, true, &smaller), -1.0);
    EXPECT_EQ(p.pair.RegionCC(&outside, true, &inside), -1.0);
    EXPECT_EQ(p.pair.RegionCC(&inside, false, &inside), -1.0);   // the failed extraction is not reused
    EXPECT_EQ(p.pair.RegionCC(&inside, true, &outside), -1.0);
    EXPECT_EQ(p.pair.RegionCC(nullptr, true, &inside), -1.0);
    // With the difference check on, two unrelated textures fail a tight limit.
    p.pair.m_bCheckDiffStdev = true;
    p.pair.m_dMaxDiffStdev = 1.0;
    EXPECT_EQ(p.pair.RegionCC(&inside, true, &inside), -1.0);
}

// ---- the searches against matchTemplate ----------------------------------------------------

// Every score of a rectangle, as the fast scorer gives it on each instruction
// set, equals the one-window measure bit for bit and OpenCV's to 1e-4; the
// search finds OpenCV's best wherever the best two differ by more than 1e-4.
TEST(WindowSearches, RectangleSearchAgreesWithMatchTemplate)
{
    const CBytes l = Texture(220, 48, 13);
    const CBytes r = ShiftedWithNoise(l, 20, 14);
    CPairOf p(l, r);
    const cv::Mat mr = MatOf(r), ml = MatOf(l);
    std::mt19937 rng(15);
    const int sizes[][2] = {{19, 19}, {9, 5}, {20, 12}, {1, 1}, {33, 3}};
    int nCompared = 0, nBestChecked = 0;
    for (int i = 0; i < 40; ++i) {
        const int w = sizes[i % 5][0], h = sizes[i % 5][1], hw = w / 2, hh = h / 2;
        std::uniform_int_distribution<int> ux(hw + 60, 220 - w + hw - 60), uy(hh + 1, 48 - h + hh - 1);
        const int lx = ux(rng), ly = uy(rng);
        const int rect[4] = {lx - 20 - 55, ly - 1, lx - 20 + 55, ly + 1};
        const int rl = std::max(rect[0], hw), rr = std::min(rect[2], 220 - w + hw);
        const cv::Mat tmpl = ml(cv::Rect(lx - hw, ly - hh, w, h));
        cv::Mat res;
        cv::matchTemplate(mr(cv::Rect(rl - hw, rect[1] - hh, rr - rl + w, rect[3] - rect[1] + h)), tmpl, res,
                          cv::TM_CCOEFF_NORMED);
        SCOPED_TRACE(::testing::Message() << "left (" << lx << ", " << ly << ") window " << w << " x " << h);
        ASSERT_GT(p.pair.WindowCCChecked(lx, ly, CPoint2D(rl, rect[1]), true, w, h, false), -1.0);
        // Our scores, one by one and by the scorer on every instruction set.
        std::vector<double> one;
        for (int y = rect[1]; y <= rect[3]; ++y)
            for (int x = rl; x <= rr; ++x)
                one.push_back(p.pair.WindowCCChecked(lx, ly, CPoint2D(x, y), false, w, h, false));
        for (int isa = 0; isa <= 3; ++isa) {
            CIsaLimit limit(isa);
            qv::CWindowScorer sc;
            std::vector<std::uint8_t> lw;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    lw.push_back(l.at(lx - hw + x, ly - hh + y));
            ASSERT_TRUE(sc.SetLeft(lw.data(), w, h));
            const qv::CByteRaster ras{r.px.data(), r.cols, r.rows, r.cols};
            std::vector<double> blk(one.size());
            sc.ScoreBlock(ras, rl - hw, rr - rl + 1, rect[1] - hh, 3, nullptr, blk.data());
            EXPECT_EQ(blk, one) << "instruction set " << isa;
        }
        double cvBest = -2, cvSecond = -2;
        int cvX = 0, cvY = 0;
        for (int y = 0; y < res.rows; ++y)
            for (int x = 0; x < res.cols; ++x) {
                const double v = res.at<float>(y, x), ours = one[std::size_t(y * res.cols + x)];
                if (w * h > 1) {
                    EXPECT_NEAR(ours, v, 1e-4) << "at (" << x + rl << ", " << y + rect[1] << ")";
                    ++nCompared;
                }
                if (v > cvBest)
                    cvSecond = cvBest, cvBest = v, cvX = x + rl, cvY = y + rect[1];
                else if (v > cvSecond)
                    cvSecond = v;
            }
        CPoint2D start(lx - 20, ly);
        const double best = p.pair.SearchRectCC(lx, ly, &start, w, h, rect, false);
        EXPECT_EQ(best, *std::max_element(one.begin(), one.end()));
        if (w * h > 1 && cvBest - cvSecond > 1e-4) {
            ++nBestChecked;
            EXPECT_EQ(start.x, cvX);
            EXPECT_EQ(start.y, cvY);
        }
    }
    EXPECT_GT(nCompared, 10000);
    EXPECT_GT(nBestChecked, 20);
}

// Flat windows: ours follow the correlation coefficient's convention (1.0
// for two flat windows, 0.0 for one); matchTemplate gives 0.0 whenever one
// of the two is flat.
TEST(WindowSearches, FlatWindowsBesideMatchTemplate)
{
    CBytes l = Texture(40, 20, 16), r = Texture(40, 20, 17);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 12; ++x)
            l.at(x, y) = 90, r.at(x, y) = 140;
    CPairOf p(l, r);
    const cv::Mat ml = MatOf(l), mr = MatOf(r);
    struct Case {
        const char* what;
        int lx, ly, rx, ry;
        double ours, cv;
    };
    const Case cases[] = {
        {"flat template, flat window", 5, 10, 5, 10, 1.0, 0.0},
        {"flat template, textured window", 5, 10, 30, 10, 0.0, 0.0},
        {"textured template, flat window", 30, 10, 5, 10, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(p.pair.WindowCCChecked(c.lx, c.ly, CPoint2D(c.rx, c.ry), true, 7, 7, false), c.ours);
        cv::Mat res;
        cv::matchTemplate(mr(cv::Rect(c.rx - 3, c.ry - 3, 7, 7)), ml(cv::Rect(c.lx - 3, c.ly - 3, 7, 7)), res,
                          cv::TM_CCOEFF_NORMED);
        EXPECT_NEAR(res.at<float>(0, 0), c.cv, 1e-6);
    }
}

// ---- windows at the edges beside a brute-force numpy search ------------------------------------

TEST(WindowSearches, EdgeWindowsEqualBruteForceNumpy)
{
    Scratch dir("qvws_edges");
    const CBytes l = Texture(41, 29, 18), r = Texture(33, 21, 19);   // the right raster is smaller
    CPairOf p(l, r);
    WriteAllBytes(dir.File("l.raw"), l.px.data(), l.px.size());
    WriteAllBytes(dir.File("r.raw"), r.px.data(), r.px.size());
    struct Case {
        char kind;   // 'R' rectangle, 'L' local
        double lx, ly, sx, sy;
        int w, h, a, b, c, d;   // rect left, top, right, bottom; local: rows, cols half ranges in a, b
    };
    std::vector<Case> cases;
    const int sizes[][2] = {{7, 5}, {6, 4}, {1, 1}, {33, 21}};
    const double starts[][2] = {{0, 0}, {16.5, 10.7}, {32, 20}, {-3, 5}, {40, 30}, {3.9, 2.2}};
    for (const auto& s : sizes)
        for (const auto& st : starts) {
            // Rectangles around every corner and edge, wider than the raster.
            cases.push_back({'R', 20, 14, st[0], st[1], s[0], s[1], -4, -3, 6, 4});
            cases.push_back({'R', 20, 14, st[0], st[1], s[0], s[1], 26, 15, 38, 25});
            cases.push_back({'R', 20, 14, st[0], st[1], s[0], s[1], -5, 8, 40, 12});
            cases.push_back({'R', 20, 14, st[0], st[1], s[0], s[1], 10, -6, 14, 30});
            cases.push_back({'R', 2, 1, st[0], st[1], s[0], s[1], 0, 0, 32, 20});     // left window at the corner
            cases.push_back({'R', 40, 28, st[0], st[1], s[0], s[1], 0, 0, 32, 20});   // left window at the far corner
            cases.push_back({'L', 20, 14, st[0], st[1], s[0], s[1], 3, 4, 0, 0});
            cases.push_back({'L', 38.5, 27.5, st[0], st[1], s[0], s[1], 2, 5, 0, 0});
        }
    std::ostringstream in;
    for (const Case& c : cases)
        in << c.kind << ' ' << c.lx << ' ' << c.ly << ' ' << c.sx << ' ' << c.sy << ' ' << c.w << ' ' << c.h << ' '
           << c.a << ' ' << c.b << ' ' << c.c << ' ' << c.d << '\n';
    WriteAllText(dir.File("cases.txt"), in.str());
    const std::string script = NumpyWindowPeer() + R"(
out = []
for line in open(d + '/cases.txt'):
    t = line.split()
    kind = t[0]; lx, ly, sx, sy = map(float, t[1:5]); w, h, a, b, c, e = map(int, t[5:11])
    lw = win(L, lx, ly, w, h)
    if kind == 'R':
        best, bx, by = 0.0, sx, sy
        tx, ty = int(sx), int(sy)
        if a <= tx < c and b <= ty < e:
            best = cc(lw, win(R, sx, sy, w, h))
        for y in range(b, e + 1):
            for x in range(a, c + 1):
                if x == tx and y == ty: continue
                s = cc(lw, win(R, x, y, w, h))
                if s > best: best, bx, by = s, x, y
    else:
        best, bx, by = cc(lw, win(R, sx, sy, w, h)), sx, sy
        for dy in range(-a, a + 1):
            for dx in range(-b, b + 1):
                if dx == 0 and dy == 0: continue
                s = cc(lw, win(R, sx + dx, sy + dy, w, h))
                if s > best: best, bx, by = s, sx + dx, sy + dy
    out.append('%.17g %.17g %.17g' % (best, bx, by))
print('\n'.join(out))
)";
    const ProcessResult pr = RunPython(dir, script, {dir.Path().string()});
    ASSERT_EQ(pr.exitCode, 0) << pr.output;
    std::istringstream res(pr.output);
    for (const Case& c : cases) {
        double best = 0, bx = 0, by = 0;
        ASSERT_TRUE(res >> best >> bx >> by);
        CPoint2D pos(c.sx, c.sy);
        double got = 0;
        if (c.kind == 'R') {
            const int rect[4] = {c.a, c.b, c.c, c.d};
            got = p.pair.SearchRectCC(c.lx, c.ly, &pos, c.w, c.h, rect, false);
        } else {
            const int range[2] = {c.a, c.b};
            got = p.pair.LocalSearchCC(c.lx, c.ly, &pos, c.w, c.h, range);
        }
        SCOPED_TRACE(::testing::Message() << c.kind << " left (" << c.lx << ", " << c.ly << ") start (" << c.sx << ", "
                                          << c.sy << ") window " << c.w << " x " << c.h << " box " << c.a << " " << c.b
                                          << " " << c.c << " " << c.d);
        EXPECT_NEAR(got, best, 1e-12);
        EXPECT_EQ(pos.x, bx);
        EXPECT_EQ(pos.y, by);
    }
}

// ---- the search rules ------------------------------------------------------------------------

namespace {

// A right raster holding the left window's texture at three places: A (60,
// 20), B (80, 20) and C (40, 21); everything else its own texture.
struct CTieBed {
    CBytes l = Texture(120, 40, 20);
    CBytes r = Texture(120, 40, 21);
    CTieBed()
    {
        for (const auto& [x, y] : {std::pair{60, 20}, std::pair{80, 20}, std::pair{40, 21}})
            for (int i = -4; i <= 4; ++i)
                for (int j = -4; j <= 4; ++j)
                    r.at(x + j, y + i) = l.at(30 + j, 20 + i);
    }
};

} // namespace

TEST(WindowSearches, SearchRules)
{
    const CTieBed bed;
    CPairOf p(bed.l, bed.r);
    struct Case {
        const char* what;
        char kind;
        double sx, sy;
        int rect[4];
        double wantX, wantY;
        bool perfect;   // the best score is 1.0
    };
    const Case cases[] = {
        {"equal best scores: the upper row, then the left column wins", 'R', 10, 10, {30, 18, 100, 23}, 60, 20, true},
        {"a start inside competes first", 'R', 80, 20, {30, 18, 100, 23}, 80, 20, true},
        {"a fractional start competes at its exact position", 'R', 80.4, 20.6, {30, 18, 100, 23}, 80.4, 20.6, true},
        {"a start on the right edge is never scored", 'R', 60, 20, {30, 18, 60, 23}, 40, 21, true},
        {"a start on the bottom edge is never scored", 'R', 40, 21, {30, 18, 50, 21}, -1, -1, false},
        {"local search over three rows: the upper row first", 'L', 60, 21, {1, 25, 0, 0}, 60, 20, true},
        {"local search: the start competes first", 'L', 40, 21, {1, 25, 0, 0}, 40, 21, true},
        {"local search with range (0, 0) scores only the start", 'L', 61, 20, {0, 0, 0, 0}, 61, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPoint2D pos(c.sx, c.sy);
        const double best = c.kind == 'R' ? p.pair.SearchRectCC(30, 20, &pos, 9, 9, c.rect, false)
                                          : p.pair.LocalSearchCC(30, 20, &pos, 9, 9, c.rect);
        if (c.perfect) {
            EXPECT_EQ(best, 1.0);
            EXPECT_EQ(pos.x, c.wantX);
            EXPECT_EQ(pos.y, c.wantY);
        } else if (c.wantX >= 0) {
            EXPECT_EQ(pos.x, c.wantX);
            EXPECT_EQ(pos.y, c.wantY);
            EXPECT_EQ(best, p.pair.WindowCCChecked(30, 20, pos, true, 9, 9, false));
        } else {
            EXPECT_LT(best, 1.0);
            EXPECT_FALSE(pos.x == 40 && pos.y == 21);
        }
    }
}

// A start outside the rectangle leaves the best at 0.0: with only negative
// scores the search returns 0.0 and the start.
TEST(WindowSearches, OnlyNegativeScoresKeepTheStart)
{
    CBytes l{40, 20, {}}, r{40, 20, {}};
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            l.px.push_back(static_cast<std::uint8_t>(20 + 5 * x));    // rising along the row
            r.px.push_back(static_cast<std::uint8_t>(220 - 5 * x));   // falling everywhere
        }
    CPairOf p(l, r);
    const int rect[4] = {5, 5, 30, 12};
    CPoint2D pos(2.5, 3.5);
    EXPECT_EQ(p.pair.SearchRectCC(10, 10, &pos, 7, 7, rect, false), 0.0);
    EXPECT_EQ(pos.x, 2.5);
    EXPECT_EQ(pos.y, 3.5);
    // A start inside competes with its own negative score.
    pos = CPoint2D(8, 8);
    EXPECT_DOUBLE_EQ(p.pair.SearchRectCC(10, 10, &pos, 7, 7, rect, false), -1.0);
    EXPECT_EQ(pos.x, 8);
    EXPECT_EQ(pos.y, 8);
}

TEST(WindowSearches, RatioAtTheThreshold)
{
    const CTieBed bed;
    CPairOf p(bed.l, bed.r);
    // Only A lies in the rectangle; the second best is a lesser window.
    const int rect[4] = {50, 18, 70, 22};
    CPoint2D pos(0, 0);
    const double best = p.pair.SearchRectCC(30, 20, &pos, 9, 9, rect, false);
    ASSERT_EQ(best, 1.0);
    // The second best, found by a search that skips A's row.
    double second = -DBL_MAX;
    for (int y = 18; y <= 22; ++y)
        for (int x = 50; x <= 70; ++x)
            if (!(x == 60 && y == 20))
                second = std::max(second, p.pair.WindowCCChecked(30, 20, CPoint2D(x, y), true, 9, 9, false));
    struct Case {
        double thresh, ratio;
    };
    const Case cases[] = {{best, 0.0}, {std::nextafter(best, 0.0), best / second}, {0.75, best / second}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "threshold " << c.thresh);
        p.pair.m_dMatchThresh = c.thresh;
        double ratio = -7;
        pos = CPoint2D(0, 0);
        EXPECT_EQ(p.pair.SearchRectCCRatio(30, 20, &pos, 9, 9, rect, &ratio), best);
        EXPECT_EQ(ratio, c.ratio);
        ratio = -7;
        pos = CPoint2D(60, 20);
        const int range[2] = {2, 10};
        EXPECT_EQ(p.pair.LocalSearchCCRatio(30, 20, &pos, 9, 9, range, &ratio), best);
        EXPECT_EQ(ratio, c.ratio);
    }
}

TEST(WindowSearches, CandidateCollection)
{
    const CTieBed bed;
    CPairOf p(bed.l, bed.r);
    const int rect[4] = {30, 19, 90, 21};
    // Disparities 30 - x of the rectangle: -60 .. 0; bins from -60.
    struct Case {
        double thresh;
        std::vector<std::pair<double, double>> rights;   // expected candidates
    };
    const Case cases[] = {
        {1.0, {}},   // every score at or below the threshold
        {0.999, {{60, 20}, {80, 20}, {40, 21}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "threshold " << c.thresh);
        p.pair.m_dMatchThresh = c.thresh;
        CRelaxCandidate rec;
        std::vector<double> hist(61, 0.0);
        CPoint2D pos(35, 20);
        EXPECT_EQ(p.pair.CollectRelaxCandidates(30, 20, &pos, 9, 9, rect, &rec, hist.data(), -60, 61), 1.0);
        EXPECT_EQ(pos.x, 60);
        EXPECT_EQ(pos.y, 20);
        ASSERT_EQ(rec.m_vRights.size(), c.rights.size());
        std::vector<double> want(61, 0.0);
        for (std::size_t i = 0; i < c.rights.size(); ++i) {
            EXPECT_EQ(rec.m_vRights[i].x, c.rights[i].first);
            EXPECT_EQ(rec.m_vRights[i].y, c.rights[i].second);
            EXPECT_EQ(rec.m_vCCs[i], 1.0);
            want[std::size_t(30 - c.rights[i].first + 60)] += 1.0;
        }
        EXPECT_EQ(hist, want);
    }
}

// The rectangle search extracts the left window of its own left point at
// the first position it scores, also when its start lies outside.
TEST(WindowSearches, LeftWindowExtractedByTheFirstScoredPosition)
{
    const CTieBed bed;
    CPairOf p(bed.l, bed.r);
    ASSERT_GT(p.pair.WindowCC(90, 20, 90, 20, true), -1.0);   // another left window
    const int rect[4] = {50, 18, 70, 22};
    CPoint2D pos(0, 0);
    EXPECT_EQ(p.pair.SearchRectCC(30, 20, &pos, 9, 9, rect, false), 1.0);
    EXPECT_EQ(pos.x, 60);
    // A left point whose window leaves the raster finds nothing.
    pos = CPoint2D(0, 0);
    EXPECT_EQ(p.pair.SearchRectCC(2, 20, &pos, 9, 9, rect, false), 0.0);
    EXPECT_EQ(pos.x, 0);
}

// The window dumps: only while the debug trace is on, and only at the right
// point (272.0, 866.0) exactly.
TEST(WindowMeasures, WindowDumpsAtTheFixedPoint)
{
    Scratch dir("qvws_dump");
    CCwdGuard cwd(dir.Path());
    const CBytes l = Texture(300, 900, 22), r = Texture(300, 900, 23);
    CPairOf p(l, r);
    struct Case {
        bool trace;
        double rx, ry;
        bool written;
    };
    const Case cases[] = {{false, 272.0, 866.0, false}, {true, 272.0, 866.5, false}, {true, 272.0, 866.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "trace " << c.trace << " right (" << c.rx << ", " << c.ry << ")");
        qv::EnableTrace(c.trace);
        const double cc = p.pair.WindowCCChecked(100, 100, CPoint2D(c.rx, c.ry), true, 5, 3, false);
        qv::EnableTrace(false);
        EXPECT_GT(cc, -1.0);
        EXPECT_EQ(std::filesystem::exists("leftSubImg.txt"), c.written);
        EXPECT_EQ(std::filesystem::exists("rightSubImg.txt"), c.written);
    }
    // Three lines of five values: the right window at columns 270..274, rows 865..867.
    std::istringstream in(ReadAllText("rightSubImg.txt"));
    std::string line;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(std::getline(in, line));
        std::istringstream ls(line);
        for (int j = 0; j < 5; ++j) {
            double v = -1;
            ASSERT_TRUE(ls >> v);
            EXPECT_EQ(v, r.at(270 + j, 865 + i));
        }
    }
    // A search through the traced measure writes the same dumps when it
    // scores that point, and its result is the one of the untraced search.
    std::filesystem::remove("leftSubImg.txt");
    const int rect[4] = {268, 864, 276, 868};
    CPoint2D a(0, 0), b(0, 0);
    const double quiet = p.pair.SearchRectCC(100, 100, &a, 5, 3, rect, true);
    qv::EnableTrace(true);
    const double traced = p.pair.SearchRectCC(100, 100, &b, 5, 3, rect, true);
    qv::EnableTrace(false);
    EXPECT_EQ(quiet, traced);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_TRUE(std::filesystem::exists("leftSubImg.txt"));
}

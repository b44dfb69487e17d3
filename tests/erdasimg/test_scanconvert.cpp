// Scan conversion of polygons, scan polygon operations, and cutting scan
// polygons out of images.

#include "erdasimg/ErdasImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Rows of a polygon as (row, crossings) for comparison.
struct Row {
    double y;
    std::vector<double> xs;
    bool operator==(const Row& o) const { return y == o.y && xs == o.xs; }
};

std::vector<Row> Rows(const ScanPolygon& p)
{
    std::vector<Row> rows;
    for (int i = 0; i < p.m_nLines; ++i) {
        const ScanSpan* s = p.GetSpan(i);
        Row r{s->m_dY, {}};
        for (int k = 0; k < s->m_nCount; ++k)
            r.xs.push_back(s->m_pXs[std::size_t(k)]);
        rows.push_back(r);
    }
    return rows;
}

// North-up unit grid: row r at y = -r, column of x = (int)x.
ScanPolygon Rasterize(const std::vector<double>& xy)
{
    ScanPolygon p;
    EXPECT_EQ(CErdasImage::RasterizePolygon(int(xy.size() / 2), xy.data(), 0.0, 0.0, -1.0, 1.0, &p), 1);
    return p;
}

ScanPolygon FromLines(const std::vector<std::pair<double, std::vector<double>>>& lines, int id = 3)
{
    std::vector<ScanLine> v;
    for (const auto& [y, xs] : lines) {
        ScanLine l;
        l.m_nIndex = id;
        l.m_dY = y;
        l.m_xs = xs;
        v.push_back(l);
    }
    ScanPolygon p;
    CErdasImage::BuildScanPolygon(v, &p);
    return p;
}

void MakeNumbered(CErdasImage& img, int nBands, int nCols, int nRows)
{
    LanHeader h = *img.GetHeader();
    h.IPACK = LAN_U8;
    h.NBANDS = static_cast<std::uint16_t>(nBands);
    h.ICOLS = nCols;
    h.IROWS = nRows;
    ASSERT_EQ(img.CreateFromHeader(&h, false), 1);
    for (int b = 0; b < nBands; ++b)
        for (int r = 0; r < nRows; ++r)
            for (int c = 0; c < nCols; ++c)
                img.SetPixel(b, r, c, b * 100 + r * nCols + c);
}

} // namespace

TEST(ScanConvert, RasterizeExamples)
{
    struct Case {
        const char* name;
        std::vector<double> xy;
        int pixels;
        std::vector<Row> rows;   // empty: not compared row by row
    };
    std::vector<Row> square;
    for (int r = 0; r <= 10; ++r)
        square.push_back({double(r), {0, 10}});
    const Case cases[] = {
        {"square of 110 pixels", {0, 0, 10, 0, 10, -10, 0, -10}, 110, square},
        // Apex on row 0: a local extreme gives two crossings there, no pixel.
        {"triangle apex up",
         {0, -4, 5, 0, 10, -4},
         0 + 3 + 5 + 7 + 10,
         {{0, {5, 5}}, {1, {3, 6}}, {2, {2, 7}}, {3, {1, 8}}, {4, {0, 10}}}},
        // Apex on row 4 pointing down.
        {"triangle apex down", {0, 0, 10, 0, 5, -4}, -1, {{0, {0, 10}}, {1, {1, 8}}, {2, {2, 7}}, {3, {3, 6}}, {4, {5, 5}}}},
        // The left and right vertices are passed through monotonically: one
        // crossing each on row 5, while the top and bottom apexes give two.
        {"diamond", {5, 0, 0, -5, 5, -10, 10, -5}, -1, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const ScanPolygon p = Rasterize(k.xy);
        if (!k.rows.empty()) {
            const std::vector<Row> got = Rows(p);
            ASSERT_EQ(got.size(), k.rows.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].y, k.rows[i].y) << i;
                EXPECT_EQ(got[i].xs, k.rows[i].xs) << i;
            }
        }
        if (k.pixels >= 0) {
            EXPECT_EQ(p.m_nPixels, k.pixels);
        }
    }
    const ScanPolygon d = Rasterize({5, 0, 0, -5, 5, -10, 10, -5});
    ASSERT_EQ(d.m_nLines, 11);
    EXPECT_EQ(Rows(d)[5].xs, (std::vector<double>{0, 10}));
    EXPECT_EQ(Rows(d)[0].xs, (std::vector<double>{5, 5}));
    EXPECT_EQ(Rows(d)[10].xs, (std::vector<double>{5, 5}));
    for (const Row& r : Rows(d))
        EXPECT_EQ(r.xs.size(), 2u) << r.y;
    EXPECT_EQ(d.m_dMinY, 0.0);
    EXPECT_EQ(d.m_dMaxY, 10.0);
    EXPECT_EQ(d.m_dMinX, 0.0);
    EXPECT_EQ(d.m_dMaxX, 10.0);
}

TEST(ScanConvert, OddCrossingsOfAShortMonotonicEdgeAreReported)
{
    // The vertex rule is kept as it is: the edge (5, -1.2)-(6, -1.7) lies in
    // row 1 and is monotonic through its end, so it covers rows 0 and 1 and
    // both rows get three crossings, which the count reports.
    ScanPolygon p = Rasterize({0, 0, 5, -1.2, 6, -1.7, 10, -5, 0, -5});
    const std::vector<Row> rows = Rows(p);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].xs, (std::vector<double>{0, 0, 2}));
    EXPECT_EQ(rows[1].xs, (std::vector<double>{0, 4, 5}));
    EXPECT_EQ(CErdasImage::CountScanPixels(&p), -1);
    EXPECT_EQ(p.m_nPixels, 0);
    EXPECT_EQ(p.Offset(1, 1), -1);
    CErdasImage img;
    LanHeader h = *img.GetHeader();
    h.ICOLS = 20;
    h.IROWS = 20;
    ASSERT_EQ(img.CreateFromHeader(&h, false), 1);
    p.m_nPixels = 10;
    EXPECT_EQ(img.ExtractScanPolygon(&p), nullptr);
}

TEST(ScanConvert, RasterizeRefusesUnusableGrids)
{
    const double xy[] = {0, 0, 4, 0, 4, -4};
    ScanPolygon p;
    EXPECT_EQ(CErdasImage::RasterizePolygon(3, xy, 0, 0, 0.0, 1.0, &p), -1);    // zero cell
    EXPECT_EQ(CErdasImage::RasterizePolygon(3, xy, 0, 0, -1e-300, 1.0, &p), -1);
    EXPECT_EQ(CErdasImage::RasterizePolygon(0, xy, 0, 0, -1.0, 1.0, &p), -1);
    EXPECT_EQ(CErdasImage::RasterizePolygon(3, nullptr, 0, 0, -1.0, 1.0, &p), -1);
    EXPECT_EQ(p.m_nLines, 0);
}

TEST(ScanConvert, BuildAndCount)
{
    const ScanPolygon one = FromLines({{7, {1, 4}}});
    EXPECT_EQ(one.m_dMinY, 7.0);
    EXPECT_EQ(one.m_dMaxY, 7.0);
    EXPECT_EQ(one.m_nId, 3);
    EXPECT_EQ(one.m_nPixels, 3);

    ScanPolygon empty;
    EXPECT_EQ(CErdasImage::BuildScanPolygon({}, &empty), 0);
    EXPECT_EQ(empty.m_nLines, 0);

    // Truncated ends: 2.7 .. 5.2 holds columns 2, 3, 4.
    EXPECT_EQ(FromLines({{0, {2.7, 5.2}}}).m_nPixels, 3);
    // Empty lines keep row -1 and stay out of the bounds.
    const ScanPolygon gap = FromLines({{4, {1, 3}}, {5, {}}, {6, {0, 9}}});
    EXPECT_EQ(gap.GetSpan(1)->m_dY, -1.0);
    EXPECT_EQ(gap.m_dMinY, 4.0);
    EXPECT_EQ(gap.m_dMaxY, 6.0);
    EXPECT_EQ(gap.m_nPixels, 11);
    // An odd span stops the count at the sum so far.
    ScanPolygon odd = FromLines({{0, {0, 4}}, {1, {0, 2, 5}}, {2, {0, 9}}});
    EXPECT_EQ(CErdasImage::CountScanPixels(&odd), -1);
    EXPECT_EQ(odd.m_nPixels, 4);
}

TEST(ScanConvert, ClipX)
{
    struct Case {
        int x0, x1;
        std::vector<double> in;
        std::vector<double> out;
    } cases[] = {
        {3, 6, {0, 10}, {3, 6}},
        {3, 6, {0, 2, 4, 9}, {4, 6}},
        {0, 20, {2, 5, 8, 12}, {2, 5, 8, 12}},
        {6, 7, {0, 2, 8, 9, 10, 12}, {}},   // between pairs: nothing left
        {1, 11, {0, 2, 4, 6, 10, 12}, {1, 2, 4, 6, 10, 11}},
    };
    for (const Case& k : cases) {
        ScanPolygon p = FromLines({{5, {-50, 50}}, {6, k.in}});
        ASSERT_EQ(p.ClipX(k.x0, k.x1), 1);
        const std::vector<Row> rows = Rows(p);
        EXPECT_EQ(rows[0].xs, (std::vector<double>{double(k.x0), double(k.x1)}));
        EXPECT_EQ(rows[1].xs, k.out);
        EXPECT_EQ(p.m_dMinX, k.x0);
        EXPECT_EQ(p.m_dMaxX, k.x1);
        std::int64_t n = k.x1 - k.x0;
        for (std::size_t i = 0; i + 1 < k.out.size(); i += 2)
            n += int(k.out[i + 1]) - int(k.out[i]);
        EXPECT_EQ(p.m_nPixels, n);
    }
    ScanPolygon p = FromLines({{0, {2, 5}}});
    EXPECT_EQ(p.ClipX(4, 4), -1);
    EXPECT_EQ(p.ClipX(6, 4), -1);
    // Entirely outside: no spans are left behind to be walked or cut.
    ASSERT_EQ(p.ClipX(10, 20), 1);
    EXPECT_EQ(p.m_nLines, 0);
    EXPECT_EQ(p.m_nPixels, 0);
    ScanPolygon odd = FromLines({{0, {0, 2, 5}}});
    EXPECT_EQ(odd.ClipX(1, 3), -1);
}

TEST(ScanConvert, OffsetCopyAndRelease)
{
    ScanPolygon p = FromLines({{2, {1.5, 4}}, {3, {0, 2, 5, 7}}});
    ScanPolygon orig;
    orig.CopyFrom(p);
    EXPECT_EQ(Rows(orig), Rows(p));
    EXPECT_EQ(orig.m_nPixels, p.m_nPixels);
    ASSERT_EQ(p.Offset(1, 2), 1);
    EXPECT_EQ(Rows(p)[0].xs, (std::vector<double>{2.5, 5}));
    EXPECT_EQ(p.m_dMinY, 4.0);
    ASSERT_EQ(p.Offset(-1, -2), 1);
    EXPECT_EQ(Rows(p), Rows(orig));
    EXPECT_EQ(p.m_dMinX, orig.m_dMinX);
    EXPECT_EQ(p.m_dMaxY, orig.m_dMaxY);

    // OffsetTo writes into a copy of the same shape.
    ScanPolygon target;
    target.CopyFrom(p);
    ASSERT_EQ(p.OffsetTo(10, 20, &target), 1);
    EXPECT_EQ(Rows(target)[1].xs, (std::vector<double>{10, 12, 15, 17}));
    EXPECT_EQ(target.GetSpan(1)->m_dY, 23.0);
    EXPECT_EQ(target.m_dMaxX, 17.0);
    EXPECT_EQ(Rows(p), Rows(orig));
    // A target of another shape is refused and left as it was.
    ScanPolygon other = FromLines({{2, {1, 4}}, {3, {0, 2}}});
    const std::vector<Row> before = Rows(other);
    EXPECT_EQ(p.OffsetTo(1, 1, &other), -1);
    EXPECT_EQ(Rows(other), before);
    ScanPolygon shorter = FromLines({{2, {1, 4}}});
    EXPECT_EQ(p.OffsetTo(1, 1, &shorter), -1);
    EXPECT_EQ(p.OffsetTo(1, 1, nullptr), -1);

    // Released: no lines, no spans; a copy of it is empty too.
    p.Release();
    EXPECT_EQ(p.m_nLines, 0);
    EXPECT_EQ(p.GetSpan(0), nullptr);
    EXPECT_EQ(p.Offset(1, 1), 1);
    EXPECT_EQ(CErdasImage::CountScanPixels(&p), 0);
    ScanPolygon c2;
    c2.CopyFrom(p);
    EXPECT_EQ(c2.m_nLines, 0);
}

TEST(ScanConvert, ExtractAndMask)
{
    CErdasImage img;
    MakeNumbered(img, 2, 8, 6);
    // Spans (2, 5) in row 0 and (1, 3) in row 1: one row of 5 pixels.
    const ScanPolygon p = FromLines({{0, {2, 5}}, {1, {1, 3}}});
    unsigned char** w = img.ExtractScanPolygon(&p);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(img.m_szSub.cx, 5);
    EXPECT_EQ(img.m_szSub.cy, 1);
    const int expect[] = {2, 3, 4, 9, 10};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(w[0][i], expect[i]);
        EXPECT_EQ(w[1][i], expect[i] + 100);
    }
    EXPECT_EQ(img.m_rcSub.x0, 1);
    EXPECT_EQ(img.m_rcSub.x1, 5);

    // Spans at or past every border: the ones inside are cut, the others refused.
    struct Case {
        const char* name;
        double y;
        double l, r;
        bool ok;
    } cases[] = {
        {"left edge", 2, 0, 3, true},  {"right edge", 2, 5, 8, true},   {"top row", 0, 2, 4, true},
        {"bottom row", 5, 2, 4, true}, {"past left", 2, -1, 3, false},  {"past right", 2, 5, 9, false},
        {"above", -1, 2, 4, false},    {"below", 6, 2, 4, false},       {"top-left", 0, 0, 2, true},
        {"bottom-right", 5, 6, 8, true}, {"far", 1e12, 0, 2, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const ScanPolygon q = FromLines({{k.y, {k.l, k.r}}});
        unsigned char** s = img.ExtractScanPolygon(&q);
        EXPECT_EQ(s != nullptr, k.ok);
        if (s) {
            EXPECT_EQ(s[0][0], int(k.y) * 8 + int(k.l));
        }
    }
    // A pixel count that does not match the spans is refused too.
    ScanPolygon wrong;
    wrong.CopyFrom(p);
    wrong.m_nPixels = 50;
    EXPECT_EQ(img.ExtractScanPolygon(&wrong), nullptr);
    ScanPolygon odd = FromLines({{0, {2, 5, 6}}});
    odd.m_nPixels = 3;
    EXPECT_EQ(img.ExtractScanPolygon(&odd), nullptr);

    // Mask: the window of rows 1..3, columns 1..6 keeps only the span pixels.
    ASSERT_NE(img.ExtractWindow(1, 6, 1, 3), nullptr);
    const ScanPolygon m = FromLines({{1, {2, 4}}, {2, {1, 7}}, {3, {3, 4, 5, 6}}});
    ASSERT_EQ(img.MaskScanPolygon(&m), 1);
    unsigned char** sub = img.GetSubBands();
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 6; ++c) {
            const bool inside = (r == 1 && c >= 2 && c < 4) || r == 2 || (r == 3 && (c == 3 || c == 5));
            const int v = sub[1][(r - 1) * 6 + (c - 1)];
            EXPECT_EQ(v, inside ? 100 + r * 8 + c : 0) << r << " " << c;
        }
    EXPECT_EQ(img.MaskScanPolygon(&odd), 0);
}

TEST(ScanConvert, DumpSpans)
{
    char tmpl[] = "/tmp/qv_scan_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/spans.txt";
    const ScanPolygon p = FromLines({{4, {1, 3}}, {5, {}}, {6, {0.5, 9}}}, 12);
    ASSERT_EQ(p.DumpSpans(path), 1);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "12\n4.000000, 1.000000 3.000000 \n6.000000, 0.500000 9.000000 \n");
    EXPECT_EQ(p.DumpSpans(std::string(tmpl) + "/no/such/file"), -1);
    std::system(("rm -rf '" + std::string(tmpl) + "'").c_str());
}

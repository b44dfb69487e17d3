// Ring and block descriptors, descriptor distances and the feature-point file.

#include "ImgTestSupport.h"
#include "imaging/ImgProcess.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <string>
#include <vector>

using namespace imgtest;

namespace {

// Pixel value 10 row + column (plus a base): every difference to a
// neighbour tells its direction.
ImagePtr Ramp(int cols, int rows, int base = 0)
{
    ImagePtr img = MakeRaster(cols, rows);
    // With the default byte raster, each pixel is base + 10 * row + column.
    Fill(*img, [base](int, int r, int c) { return base + 10 * r + c; });
    return img;
}

// m_nId is left at its default; readers and list builders set it.
FeaturePoint Feature(double x, double y, std::vector<double> d, double scale = 1.0, double response = 0.0)
{
    FeaturePoint f;
    f.m_dX = x;
    f.m_dY = y;
    f.m_dScale = scale;
    f.m_dResponse = response;
    f.m_descriptor = std::move(d);
    return f;
}

// Only text that ends in a newline forms a line: "a\nb" yields just {"a"}.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return lines;
}

// Counts space-separated values: each space that is followed by something other than a space
// starts one, and a line that opens with a value adds one more. Thus " 1.0 2.0" gives 2.
int CountValues(const std::string& line)
{
    int n = 0;
    for (std::size_t i = 0; i < line.size(); ++i)
        n += line[i] == ' ' && i + 1 < line.size() && line[i + 1] != ' ';
    return n + (line.empty() || line[0] == ' ' ? 0 : 1);
}

} // namespace

TEST(ImgProcessDescriptors, RingOrderOfTheFirstRing)
{
    ImagePtr img = MakeRaster(3, 3);
    const double v[3][3] = {{11, 12, 13}, {14, 20, 16}, {17, 18, 19}};
    Fill(*img, [&](int, int r, int c) { return v[r][c]; });
    FeaturePoint fp;
    // The position (1.9, 1.2) lands on pixel (1, 1): every value below is a neighbour minus the
    // centre value 20.
    ASSERT_EQ(CImgProcess::RingDescriptor(img.get(), 1.9, 1.2, 3, &fp, false), 1);
    // Neighbours minus the centre: bottom-right, right, top-right, top,
    // top-left, left, bottom-left, bottom.
    EXPECT_EQ(fp.m_descriptor, (std::vector<double>{-1, -4, -7, -8, -9, -6, -3, -2}));
    // The position is stored as given rather than as the pixel it landed on, and scale and
    // response are set to 1 and 0.
    EXPECT_EQ(fp.m_dX, 1.9);
    EXPECT_EQ(fp.m_dY, 1.2);
    EXPECT_EQ(fp.m_dScale, 1.0);
    EXPECT_EQ(fp.m_dResponse, 0.0);
}

// On a ramp each value shows the step it takes towards the centre: corners
// diagonally, side pixels straight in.
TEST(ImgProcessDescriptors, RingStepsTowardsTheCentre)
{
    // The centre (9.5, 8.0) lands on column 9, row 8, whose value is 3 + 80 + 9 = 92. A window of
    // 7 gives rings 1 to 3, with 8 + 16 + 24 = 48 values.
    ImagePtr img = Ramp(20, 20, 3);
    for (bool normalise : {false, true}) {
        FeaturePoint fp;
        ASSERT_EQ(CImgProcess::RingDescriptor(img.get(), 9.5, 8.0, 7, &fp, normalise), 1);
        std::vector<double> expect;
        // Ring r runs from the bottom-right corner through a side of 2r - 1 pixels to each next
        // corner. The step from a corner (r, r) to (r-1, r-1) is 11, and a step across the right
        // side is 1. For ring 1 these steps are the plain neighbour-minus-centre values of the
        // first test.
        for (int r = 1; r <= 3; ++r) {
            const int side = 2 * r - 1;
            expect.push_back(11);
            expect.insert(expect.end(), std::size_t(side), 1);
            expect.push_back(-9);
            expect.insert(expect.end(), std::size_t(side), -10);
            expect.push_back(-11);
            expect.insert(expect.end(), std::size_t(side), -1);
            expect.push_back(9);
            expect.insert(expect.end(), std::size_t(side), 10);
        }
        ASSERT_EQ(expect.size(), 48u);
        // The mean of a window of a ramp is its centre's value.
        const double mean = normalise ? 3 + 10 * 8 + 9 : 1.0;
        ASSERT_EQ(fp.m_descriptor.size(), 48u);
        for (std::size_t i = 0; i < 48; ++i)
            EXPECT_DOUBLE_EQ(fp.m_descriptor[i], expect[i] / mean) << i;
    }
}

TEST(ImgProcessDescriptors, FlatWindowsGiveZerosEvenWhenBlack)
{
    for (double grey : {0.0, 140.0}) {
        ImagePtr img = MakeRaster(9, 9);
        img->Fill(grey);
        FeaturePoint ring, block;
        // A window of 9 has four rings, 8 + 16 + 24 + 32 = 80 values. They are all zero even when
        // the mean is 0, so normalising never divides zero by zero into NaN.
        ASSERT_EQ(CImgProcess::RingDescriptor(img.get(), 4, 4, 9, &ring, true), 1);
        EXPECT_EQ(ring.m_descriptor, std::vector<double>(80, 0.0)) << grey;
        ImagePtr big = MakeRaster(17, 17);
        big->Fill(grey);
        ASSERT_EQ(CImgProcess::BlockDescriptor(big.get(), 8, 8, 17, &block, true), 1);
        // The 17-pixel block descriptor has 41 values. Normalised over a flat window each equals
        // the mean, giving 1, except on black, where they stay 0.
        EXPECT_EQ(block.m_descriptor, std::vector<double>(41, grey == 0.0 ? 0.0 : 1.0)) << grey;
    }
}

TEST(ImgProcessDescriptors, RefusedWindows)
{
    ImagePtr img = Ramp(20, 20);
    ImagePtr floats = MakeRaster(20, 20, LAN_F32);
    struct Case {
        const char* what;
        const CErdasImage* img;
        double x, y;
        int w;
    };
    // A 7-pixel window needs three pixels on each side. At x = 2 that reaches column -1, and at y
    // = 17 it reaches row 20 of a 20-row raster.
    const Case cases[] = {
        {"even size", img.get(), 10, 10, 6}, {"size 0", img.get(), 10, 10, 0},   {"left edge", img.get(), 2, 10, 7},
        {"bottom edge", img.get(), 10, 17, 7}, {"not a number", img.get(), NAN, 10, 7},
        {"float raster", floats.get(), 10, 10, 7},
    };
    for (const Case& tc : cases) {
        FeaturePoint fp;
        fp.m_descriptor = {5.0};
        EXPECT_EQ(CImgProcess::RingDescriptor(tc.img, tc.x, tc.y, tc.w, &fp, false), IMGP_ERR_ARGUMENT) << tc.what;
        EXPECT_EQ(fp.m_descriptor, std::vector<double>{5.0}) << tc.what;
        // A refused call touches nothing: the descriptor stays as it was, and the scale stays at 0
        // because only a successful call sets it to 1.
        EXPECT_EQ(fp.m_dScale, 0.0) << tc.what;
    }
    FeaturePoint fp;
    EXPECT_EQ(CImgProcess::BlockDescriptor(img.get(), 7, 10, 17, &fp, false), IMGP_ERR_ARGUMENT);
    EXPECT_EQ(CImgProcess::BlockDescriptor(floats.get(), 10, 10, 17, &fp, false), IMGP_ERR_ARGUMENT);
    EXPECT_TRUE(fp.m_descriptor.empty());
}

TEST(ImgProcessDescriptors, ListsKeepPointsInsideTheMargin)
{
    ImagePtr img = Ramp(20, 20);
    // Only (7, 10), (12.9, 7) and (10, 12.99) are kept. Both coordinates must lie in [7, 13), a
    // margin of the window size at each side of the 20 x 20 raster, and NaN fails that test.
    const std::vector<CPoint2D> pts = {{6.9, 10}, {7.0, 10}, {12.9, 7}, {13.0, 10}, {10, 6.5}, {10, 12.99}, {NAN, 10}};
    std::vector<FeaturePoint> out(1);
    // New descriptors are appended after the element already in the list. m_nId counts the kept
    // points 0, 1, 2, not their positions in pts.
    ASSERT_EQ(CImgProcess::ComputeRingDescriptors(img.get(), &pts, 7, &out, true), 1);
    ASSERT_EQ(out.size(), 4u);
    const double xs[] = {7.0, 12.9, 10, 10};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out[std::size_t(i) + 1].m_nId, i);
        EXPECT_EQ(out[std::size_t(i) + 1].m_dX, xs[i]);
        EXPECT_EQ(out[std::size_t(i) + 1].m_descriptor.size(), 48u);
    }
    EXPECT_EQ(out[3].m_dY, 12.99);

    std::vector<FeaturePoint> none;
    // A window too large for any point keeps none and returns 0 rather than an error.
    EXPECT_EQ(CImgProcess::ComputeRingDescriptors(img.get(), &pts, 21, &none, false), 0);
    EXPECT_EQ(CImgProcess::ComputeRingDescriptors(img.get(), &pts, 8, &none, false), IMGP_ERR_ARGUMENT);
    // The block list refuses 7 here while accepting 8 below, so its window rule differs from the
    // ring list's.
    EXPECT_EQ(CImgProcess::ComputeBlockDescriptors(img.get(), &pts, 7, &none, false), IMGP_ERR_ARGUMENT);
    EXPECT_TRUE(none.empty());

    ImagePtr big = Ramp(40, 40);
    // With 8 on the 40 x 40 raster the kept band is [8, 32), so (32, 20) drops out.
    const std::vector<CPoint2D> inside = {{8, 8}, {20, 25}, {31.5, 20}, {32, 20}};
    ASSERT_EQ(CImgProcess::ComputeBlockDescriptors(big.get(), &inside, 8, &none, false), 1);
    ASSERT_EQ(none.size(), 3u);
    EXPECT_EQ(none[2].m_nId, 2);
    EXPECT_EQ(none[2].m_descriptor.size(), 41u);
}

// The block descriptor's centre and neighbours, and the rounding of block means.
TEST(ImgProcessDescriptors, BlockNeighboursAndMeans)
{
    ImagePtr img = Ramp(17, 17);
    FeaturePoint fp;
    // The centre (8.7, 8.2) lands on pixel (8, 8), whose value is 88. A size of 3 still yields 41
    // values, so the length does not follow the size.
    ASSERT_EQ(CImgProcess::BlockDescriptor(img.get(), 8.7, 8.2, 3, &fp, false), 1);
    ASSERT_EQ(fp.m_descriptor.size(), 41u);
    const double c = 88;
    // The centre, then its neighbours clockwise from the one above.
    const std::vector<double> head = {c, c - 10, c - 9, c + 1, c + 11, c + 10, c + 9, c - 1, c - 11};
    EXPECT_EQ(std::vector<double>(fp.m_descriptor.begin(), fp.m_descriptor.begin() + 9), head);
    // Each ring starts above and right of the centre: a 1 x 2 block two rows
    // up (mean 68.5, rounded up), then 1 x 3, 2 x 4 and 3 x 6 blocks.
    EXPECT_EQ(fp.m_descriptor[9], 69);
    EXPECT_EQ(fp.m_descriptor[17], 59);
    EXPECT_EQ(fp.m_descriptor[25], 45);
    EXPECT_EQ(fp.m_descriptor[33], 21);

    // As the three calls show, the arguments are start row, start column, rows and columns, and a
    // mean of exactly one half rounds up.
    const unsigned char rows[2][3] = {{1, 2, 2}, {1, 1, 2}};
    const unsigned char* W[2] = {rows[0], rows[1]};
    EXPECT_EQ(CImgProcess::BlockMean(W, 0, 0, 1, 2), 2);   // 1.5
    EXPECT_EQ(CImgProcess::BlockMean(W, 1, 0, 1, 3), 1);   // 1.33
    EXPECT_EQ(CImgProcess::BlockMean(W, 0, 1, 2, 2), 2);   // 1.75
}

// Turning the image a quarter clockwise turns each ring of eight by two
// places: the blocks circle the centre evenly.
TEST(ImgProcessDescriptors, BlockRingsTurnWithTheImage)
{
    ImagePtr img = TextureRaster(17, 17);
    ImagePtr turned = MakeRaster(17, 17);
    // Turned (r, c) shows the original at (16 - c, r).
    Fill(*turned, [&](int, int r, int c) { return Pixel(*img, 0, 16 - c, r); });
    FeaturePoint a, b;
    ASSERT_EQ(CImgProcess::BlockDescriptor(img.get(), 8, 8, 17, &a, false), 1);
    ASSERT_EQ(CImgProcess::BlockDescriptor(turned.get(), 8, 8, 17, &b, false), 1);
    // The centre value is the same, and each of the five groups of eight (the neighbours and the
    // four rings) is rotated by two places.
    EXPECT_EQ(a.m_descriptor[0], b.m_descriptor[0]);
    for (int g = 0; g < 5; ++g)
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(b.m_descriptor[std::size_t(1 + 8 * g + (k + 2) % 8)], a.m_descriptor[std::size_t(1 + 8 * g + k)])
                << "ring " << g << " place " << k;
}

TEST(FeaturePointDistance, ComparesOverTheOthersLength)
{
    const FeaturePoint a = Feature(0, 0, {1, 2, 3});
    struct Case {
        std::vector<double> other;
        double d;
    };
    // The other's values are compared position by position as a sum of squared differences. {1, 2,
    // 5} gives (5 - 3)^2 = 4, an empty other gives 0, and an other longer than this one gives
    // DBL_MAX.
    for (const Case& tc : {Case{{1, 2}, 0.0}, Case{{2, 2}, 1.0}, Case{{1, 2, 5}, 4.0}, Case{{}, 0.0},
                           Case{{1, 2, 3, 4}, DBL_MAX}}) {
        const FeaturePoint b = Feature(0, 0, tc.other);
        EXPECT_EQ(a.DescriptorDistance(&b), tc.d) << tc.other.size();
    }
    EXPECT_EQ(a.DescriptorDistance(nullptr), 0.0);

    const std::vector<FeaturePoint> list = {Feature(0, 0, {9, 9, 9}), Feature(0, 0, {1, 2, 4}), Feature(0, 0, {1, 2, 2}),
                                            Feature(0, 0, {1, 2, 3, 4})};
    // Indices 1 and 2 both lie at distance 1; the earlier one wins the tie.
    EXPECT_EQ(CImgProcess::FindNearestFeature(&a, &list), 1);
    EXPECT_EQ(CImgProcess::FindNearestFeature(nullptr, &list), -1);
    const std::vector<FeaturePoint> empty;
    EXPECT_EQ(CImgProcess::FindNearestFeature(&a, &empty), -1);
}

TEST(FeatureFile, RoundTripsAndBreaksLinesEveryTwentyValues)
{
    qvtest::Scratch dir;
    struct Case {
        int length;
        std::vector<int> lineSizes;
    };
    // A break comes before every twentieth value except the last one, so a lone last value joins
    // the line before it: 21 values form one line and 48 form 20, 20 and 8.
    for (const Case& tc : {Case{20, {20}}, Case{21, {21}}, Case{41, {20, 21}}, Case{48, {20, 20, 8}}, Case{1, {1}}}) {
        SCOPED_TRACE(tc.length);
        std::vector<FeaturePoint> list;
        for (int i = 0; i < 3; ++i) {
            std::vector<double> d;
            for (int j = 0; j < tc.length; ++j)
                d.push_back((j % 2 ? -1 : 1) * (j * 1.25 + i * 1000.0 + 0.123456));
            list.push_back(Feature(12.5 + i, 1e6 + 0.25, d, 1.0 + i, -3.75));
        }
        const std::string path = dir.File("feat.txt");
        ASSERT_EQ(CImgProcess::WriteFeatures(path, &list), 1);

        const std::vector<std::string> lines = Lines(qvtest::ReadAllText(path));
        // One header line, then for each feature its "x y scale response" line and its descriptor
        // lines.
        ASSERT_EQ(lines.size(), 1 + 3 * (1 + tc.lineSizes.size()));
        EXPECT_EQ(lines[0], "3 " + std::to_string(tc.length));
        // Fixed notation with six decimals writes 1e6 + 0.25 exactly, with no exponent.
        EXPECT_EQ(lines[1], "12.500000 1000000.250000 1.000000 -3.750000");
        for (std::size_t k = 0; k < tc.lineSizes.size(); ++k) {
            EXPECT_EQ(lines[2 + k][0], ' ');
            EXPECT_EQ(CountValues(lines[2 + k]), tc.lineSizes[k]) << lines[2 + k];
        }

        // Features read from the file are appended after the existing element, and their m_nId
        // follows file order from 0.
        std::vector<FeaturePoint> back(1);
        ASSERT_EQ(CImgProcess::ReadFeatures(path, &back), 1);
        ASSERT_EQ(back.size(), 4u);
        for (int i = 0; i < 3; ++i) {
            const FeaturePoint& f = back[std::size_t(i) + 1];
            const FeaturePoint& g = list[std::size_t(i)];
            EXPECT_EQ(f.m_nId, i);
            EXPECT_EQ(f.m_dX, g.m_dX);
            EXPECT_EQ(f.m_dY, g.m_dY);
            EXPECT_EQ(f.m_dScale, g.m_dScale);
            EXPECT_EQ(f.m_dResponse, g.m_dResponse);
            ASSERT_EQ(f.m_descriptor.size(), g.m_descriptor.size());
            for (std::size_t j = 0; j < g.m_descriptor.size(); ++j)
                EXPECT_NEAR(f.m_descriptor[j], g.m_descriptor[j], 5e-7);
        }
    }
}

TEST(FeatureFile, ExactTextOfOneFeature)
{
    qvtest::Scratch dir;
    std::vector<double> d;
    for (int j = 0; j < 41; ++j)
        d.push_back(j);
    const std::vector<FeaturePoint> list = {Feature(3, 4, d, 1.0, 0.0)};
    ASSERT_EQ(CImgProcess::WriteFeatures(dir.File("one.txt"), &list), 1);
    std::string expect = "1 41\n3.000000 4.000000 1.000000 0.000000\n";
    for (int j = 0; j < 41; ++j)
        expect += (j == 20 ? "\n " : " ") + std::to_string(j) + ".000000";
    expect += "\n";
    EXPECT_EQ(qvtest::ReadAllText(dir.File("one.txt")), expect);
}

TEST(FeatureFile, NumbersIgnoreTheProcessLocale)
{
    // The current numeric locale is saved so that it can be restored before any assertion can end
    // the test early.
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma";
    qvtest::Scratch dir;
    const std::vector<FeaturePoint> list = {Feature(1.5, 2.25, {0.5, -0.75})};
    const int w = CImgProcess::WriteFeatures(dir.File("f.txt"), &list);
    std::vector<FeaturePoint> back;
    const int r = CImgProcess::ReadFeatures(dir.File("f.txt"), &back);
    std::setlocale(LC_NUMERIC, old.c_str());
    ASSERT_EQ(w, 1);
    // Even under a comma locale the file uses points, and two values fit on one descriptor line.
    EXPECT_EQ(qvtest::ReadAllText(dir.File("f.txt")), "1 2\n1.500000 2.250000 1.000000 0.000000\n 0.500000 -0.750000\n");
    ASSERT_EQ(r, 1);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].m_dY, 2.25);
    EXPECT_EQ(back[0].m_descriptor, (std::vector<double>{0.5, -0.75}));
}

TEST(FeatureFile, EmptyListMakesAnEmptyFileThatReadsAsInvalid)
{
    qvtest::Scratch dir;
    qvtest::WriteAllText(dir.File("f.txt"), "old content");
    const std::vector<FeaturePoint> empty;
    // An empty list returns 0 and still truncates the file. Reading that empty file, or one that
    // is absent, gives -1, and so does writing into a folder that does not exist.
    EXPECT_EQ(CImgProcess::WriteFeatures(dir.File("f.txt"), &empty), 0);
    EXPECT_EQ(qvtest::ReadAllText(dir.File("f.txt")), "");
    std::vector<FeaturePoint> back;
    EXPECT_EQ(CImgProcess::ReadFeatures(dir.File("f.txt"), &back), -1);
    EXPECT_EQ(CImgProcess::ReadFeatures(dir.File("missing.txt"), &back), -1);
    EXPECT_EQ(CImgProcess::WriteFeatures(dir.File("missing/f.txt"), &empty), -1);
    EXPECT_TRUE(back.empty());
}

// Lists the header cannot describe are refused and leave the file alone.
TEST(FeatureFile, RefusesListsOfUnequalOrEmptyDescriptors)
{
    qvtest::Scratch dir;
    qvtest::WriteAllText(dir.File("f.txt"), "kept");
    const std::vector<std::vector<FeaturePoint>> lists = {
        {Feature(0, 0, {1, 2}), Feature(0, 0, {1})},
        {Feature(0, 0, {}), Feature(0, 0, {})},
        {Feature(0, 0, {1}), Feature(0, 0, {1, 2})},
    };
    for (const auto& list : lists)
        EXPECT_EQ(CImgProcess::WriteFeatures(dir.File("f.txt"), &list), -1);
    EXPECT_EQ(qvtest::ReadAllText(dir.File("f.txt")), "kept");
}

// Headers and bodies that do not hold together are refused with nothing appended.
TEST(FeatureFile, RefusesFilesThatDoNotHoldWhatTheHeaderSays)
{
    qvtest::Scratch dir;
    // Each text fails a different check: a zero count or length, a negative count, too few
    // numbers, a huge declared size, a word among the numbers, a count beyond int, a fractional
    // length, or an empty file.
    const char* texts[] = {
        "0 5\n",
        "3 0\n1 2 3 4\n",
        "-1 4\n",
        "2 3\n1 2 3 4 5 6 7\n",
        "1 1000000000\n1 2 3 4 5\n",
        "2000000000 2000000000\n1 2 3 4 5\n",
        "1 2\n1 2 3 4 x 6\n",
        "1 2\n1 2 3 4 5\n",
        "99999999999 2\n1 2 3 4 5 6\n",
        "1 2.5\n1 2 3 4 5 6\n",
        "",
    };
    for (const char* text : texts) {
        qvtest::WriteAllText(dir.File("bad.txt"), text);
        std::vector<FeaturePoint> list(2);
        EXPECT_EQ(CImgProcess::ReadFeatures(dir.File("bad.txt"), &list), -1) << text;
        // A refused file appends nothing, so the two elements placed beforehand stay the only
        // ones.
        EXPECT_EQ(list.size(), 2u) << text;
    }
    // Any white space separates the numbers.
    qvtest::WriteAllText(dir.File("ok.txt"), "2 2\n1 2 3 4\t5\n6\n\n7 8 9 10 11 12");
    std::vector<FeaturePoint> list;
    ASSERT_EQ(CImgProcess::ReadFeatures(dir.File("ok.txt"), &list), 1);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].m_dX, 7);
    EXPECT_EQ(list[1].m_descriptor, (std::vector<double>{11, 12}));
}

// ISODATA classification of grey levels: seeding, passes, the label image,
// the run's log file, and the means and labels beside scikit-learn's KMeans
// on the same weighted grey values.

#include "classification/Classification.h"

#include "QvTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Hist = std::vector<std::int64_t>;
using ImagePtr = std::unique_ptr<CErdasImage>;

ImagePtr MakeRaster(int nCols, int nRows, int nPack = LAN_U8, int nBands = 1)
{
    auto p = std::make_unique<CErdasImage>();
    LanHeader h = *p->GetHeader();
    h.ICOLS = nCols;
    h.IROWS = nRows;
    h.IPACK = static_cast<std::uint16_t>(nPack);
    h.NBANDS = static_cast<std::uint16_t>(nBands);
    h.XMAP = 1000.0f;
    h.YMAP = 2000.0f;
    h.XCELL = 0.5f;
    h.YCELL = -0.5f;
    EXPECT_EQ(p->CreateFromHeader(&h, false), 1);
    return p;
}

// 256 counts with the given (grey, count) entries, the rest 0.
Hist Sparse(std::initializer_list<std::pair<int, std::int64_t>> entries)
{
    Hist h(256, 0);
    for (const auto& [g, c] : entries)
        h[std::size_t(g)] = c;
    return h;
}

// A byte image of 100 columns holding exactly the histogram's pixels, the
// grey values spread over the image in a scrambled order (the padding of the
// last row, if any, is avoided by choosing the column count).
ImagePtr ImageFromHistogram(const Hist& h)
{
    std::vector<unsigned char> px;
    for (int g = 0; g < 256; ++g)
        px.insert(px.end(), std::size_t(h[std::size_t(g)]), static_cast<unsigned char>(g));
    const std::size_t n = px.size();
    // Scramble with a fixed stride coprime to n.
    std::size_t stride = 7919;
    while (n > 1 && std::gcd(stride, n) != 1)
        stride += 2;
    std::vector<unsigned char> scrambled(n);
    for (std::size_t i = 0; i < n; ++i)
        scrambled[(i * stride) % n] = px[i];
    int cols = 100;
    while (n % std::size_t(cols) != 0)
        --cols;
    ImagePtr img = MakeRaster(cols, int(n / std::size_t(cols)));
    std::copy(scrambled.begin(), scrambled.end(), img->GetBands()[0]);
    return img;
}

// Runs in a scratch working folder of its own (the run writes its log there).
class CWorkingFolder {
public:
    CWorkingFolder() : m_old(std::filesystem::current_path()) { std::filesystem::current_path(m_scratch.Path()); }
    ~CWorkingFolder() { std::filesystem::current_path(m_old); }
    const qvtest::Scratch& Scratch() const { return m_scratch; }

private:
    qvtest::Scratch m_scratch;
    std::filesystem::path m_old;
};

// The label every grey value should get from class bounds (upper grey value
// of each class but the last).
std::vector<int> LabelsFromBounds(const std::vector<int>& bounds)
{
    std::vector<int> labels(256);
    for (int g = 0; g < 256; ++g) {
        int k = 1;
        for (int b : bounds)
            if (g > b)
                ++k;
        labels[std::size_t(g)] = k;
    }
    return labels;
}

// Every pixel of the label image is the low byte of the label of its source grey value.
void ExpectLabelImage(const CErdasImage& src, const CErdasImage& out, const std::vector<int>& labels)
{
    ASSERT_NE(out.GetBands(), nullptr);
    ASSERT_EQ(out.GetSize().cx, src.GetSize().cx);
    ASSERT_EQ(out.GetSize().cy, src.GetSize().cy);
    const std::size_t n = std::size_t(src.GetSize().cx) * std::size_t(src.GetSize().cy);
    const unsigned char* s = src.GetBands()[0];
    const unsigned char* o = out.GetBands()[0];
    std::size_t bad = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (o[i] != static_cast<unsigned char>(labels[s[i]]) && bad++ < 5)
            ADD_FAILURE() << "pixel " << i << " grey " << int(s[i]) << " label " << int(o[i]) << " expected "
                          << labels[s[i]];
    EXPECT_EQ(bad, 0u);
}

// ---- Run: the cases as a table ------------------------------------------------------

struct RunCase {
    const char* name;
    Hist hist;
    int classes;
    std::vector<double> means;   // after the run
    std::vector<int> bounds;     // class bounds of the last pass
    int passes;
};

TEST(Isodata, RunCases)
{
    const RunCase cases[] = {
        // 60 % at 50, 40 % at 200: the bound between them at 125.
        {"two levels", Sparse({{50, 3000}, {200, 2000}}), 2, {50.0, 200.0}, {125}, 2},
        // The second pass moves the bound from 178 to 177 over an empty grey value.
        {"peak at 255", Sparse({{100, 2000}, {254, 1200}, {255, 1500}}), 2, {100.0, (1200.0 * 254 + 1500.0 * 255) / 2700},
         {177}, 2},
        // A peak of exactly 1000 pixels seeds nothing: one class takes every grey value.
        {"1000 seeds nothing", Sparse({{80, 1000}, {160, 3000}}), 1, {140.0}, {}, 2},
        {"1001 seeds", Sparse({{80, 1001}, {160, 3000}}), 2, {80.0, 160.0}, {120}, 2},
        // Two equal neighbouring counts form no peak.
        {"plateau", Sparse({{60, 1500}, {61, 1500}, {180, 3000}}), 1, {120.25}, {}, 2},
        {"peak at 0", Sparse({{0, 1200}, {1, 5}, {90, 1800}}), 2, {5.0 / 1205, 90.0}, {45}, 2},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        CWorkingFolder wd;
        qvtest::WriteAllText(wd.Scratch().File("isoDataLog.txt"), "an earlier run's text\n");
        ImagePtr src = ImageFromHistogram(c.hist);
        CClassification cls(src.get());
        ASSERT_EQ(cls.Run(), 1);
        EXPECT_EQ(cls.m_nClasses, c.classes);
        ASSERT_EQ(c.means.size(), std::size_t(c.classes));
        for (int k = 0; k < c.classes; ++k)
            EXPECT_NEAR(cls.m_pMeans[std::size_t(k)], c.means[std::size_t(k)], 1e-9) << "class " << k + 1;
        EXPECT_EQ(cls.m_nPasses, c.passes);
        const std::vector<int> labels = LabelsFromBounds(c.bounds);
        EXPECT_EQ(cls.m_ppLabel[0], labels);
        ExpectLabelImage(*src, *cls.GetOutput(), labels);
        EXPECT_EQ(cls.m_ppHist[0], c.hist);
        // The log exists and is empty after every run.
        EXPECT_TRUE(std::filesystem::exists(wd.Scratch().File("isoDataLog.txt")));
        EXPECT_EQ(std::filesystem::file_size(wd.Scratch().File("isoDataLog.txt")), 0u);
        // The label image keeps the source's geometry, with one band.
        const LanHeader* h = cls.GetOutput()->GetHeader();
        EXPECT_EQ(h->NBANDS, 1);
        EXPECT_EQ(h->IPACK, LAN_U8);
        EXPECT_EQ(h->XMAP, 1000.0f);
        EXPECT_EQ(h->YCELL, -0.5f);
    }
}

TEST(Isodata, NoPeakLeavesEveryPixelUnlabelled)
{
    CWorkingFolder wd;
    ImagePtr src = ImageFromHistogram(Sparse({{10, 900}, {200, 900}, {201, 100}}));
    CClassification cls(src.get());
    ASSERT_EQ(cls.Run(), 1);
    EXPECT_EQ(cls.m_nClasses, 0);
    EXPECT_EQ(cls.m_ppLabel[0], std::vector<int>(256, -1));
    ExpectLabelImage(*src, *cls.GetOutput(), std::vector<int>(256, 255));
    EXPECT_EQ(std::filesystem::file_size("isoDataLog.txt"), 0u);
}

// A uniform spread with two close peaks keeps moving for nine passes; the run
// stops after five, with the means of five passes.
TEST(Isodata, RunStopsAfterFivePasses)
{
    CWorkingFolder wd;
    Hist h(256, 500);
    h[10] = 2000;
    h[14] = 2000;
    ImagePtr src = ImageFromHistogram(h);
    CClassification cls(src.get());
    ASSERT_EQ(cls.Run(), 1);
    EXPECT_EQ(cls.m_nPasses, 5);
    ASSERT_EQ(cls.m_nClasses, 2);

    CClassification manual(src.get());
    manual.m_nMaxIter = 5;
    double means[256] = {};
    std::vector<int> labels(256, -1);
    manual.m_nMinPeak = 1000;
    ASSERT_EQ(manual.SeedPeaks(h.data(), 256, means), 2);
    for (int pass = 0; pass < 5; ++pass)
        EXPECT_GT(manual.Iterate(h.data(), means, labels.data(), 2), 0.0) << pass;
    EXPECT_DOUBLE_EQ(cls.m_pMeans[0], means[0]);
    EXPECT_DOUBLE_EQ(cls.m_pMeans[1], means[1]);
    EXPECT_EQ(cls.m_ppLabel[0], labels);
    // A sixth pass would still have moved them.
    EXPECT_GT(manual.Iterate(h.data(), means, labels.data(), 2), 0.0);
    EXPECT_GT(std::abs(cls.m_pMeans[0] - means[0]), 0.1);
}

// ---- seeding and single passes on histograms --------------------------------------------

TEST(Isodata, SeedPeaks)
{
    const struct {
        const char* name;
        Hist hist;
        std::vector<double> peaks;
    } cases[] = {
        {"first and last grey value", Sparse({{0, 2000}, {1, 10}, {254, 1999}, {255, 2000}}), {0.0, 255.0}},
        {"1000 is not above the minimum", Sparse({{40, 1000}, {41, 0}, {90, 1001}}), {90.0}},
        {"plateau", Sparse({{60, 1500}, {61, 1500}, {62, 10}}), {}},
        {"strictly above both neighbours", Sparse({{100, 5000}, {101, 5001}, {102, 5000}}), {101.0}},
        // Counts beyond 32 bits compare whole: 2^32 + 5 is a peak above 10.
        {"counts beyond 32 bits", Sparse({{99, 10}, {100, (std::int64_t(1) << 32) + 5}, {101, 10}}), {100.0}},
    };
    for (const auto& c : cases) {
        CClassification cls;
        cls.m_nMinPeak = 1000;
        double means[256];
        const int k = cls.SeedPeaks(c.hist.data(), 256, means);
        EXPECT_EQ(std::vector<double>(means, means + k), c.peaks) << c.name;
    }
    CClassification cls;
    double m[2] = {-1.0, -1.0};
    const std::int64_t one[1] = {5};
    EXPECT_EQ(cls.SeedPeaks(one, 1, m), 1);
    EXPECT_EQ(m[0], 0.0);
    EXPECT_EQ(cls.SeedPeaks(one, 0, m), 0);
}

// One pass from given means: empty classes keep their mean, bounds stay in
// 0 .. 255 and in order, every grey value is taken by exactly one class.
TEST(Isodata, IterateKeepsBoundsAndEmptyClassesSound)
{
    const Hist twoMasses = Sparse({{10, 5000}, {200, 5000}});
    const std::int64_t big = 3'000'000'000;
    const struct {
        const char* name;
        Hist hist;
        std::vector<double> means;
        std::vector<double> after;
        std::vector<int> bounds;
    } cases[] = {
        // Class 2 (12 .. 106) holds no pixel and keeps its mean.
        {"empty middle class", twoMasses, {10.0, 11.0, 200.0}, {10.0, 11.0, 200.0}, {11, 106}},
        // Means out of order: the second bound (55) would fall below the first (105).
        {"bound below the previous one", twoMasses, {200.0, 10.0, 100.0}, {10.0, 10.0, 200.0}, {105, 105}},
        // Means beyond the grey range: bounds clamped to 255, the later classes empty.
        {"means above 255", twoMasses, {300.0, 400.0, 500.0}, {105.0, 400.0, 500.0}, {255, 255}},
        {"mean below 0", twoMasses, {-50.0, 400.0}, {10.0, 200.0}, {175}},
        {"mean far below 0", twoMasses, {-1e300, 100.0}, {-1e300, 105.0}, {0}},
        // Sums of c[g] x g beyond 32 bits.
        {"counts beyond 32 bits", Sparse({{50, big}, {200, big}}), {50.0, 200.0}, {50.0, 200.0}, {125}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CClassification cls;
        std::vector<double> means = c.means;
        std::vector<int> labels(256, -1);
        const int k = int(means.size());
        EXPECT_DOUBLE_EQ(cls.Iterate(c.hist.data(), means.data(), labels.data(), k), 1.0);
        for (int j = 0; j < k; ++j)
            EXPECT_DOUBLE_EQ(means[std::size_t(j)], c.after[std::size_t(j)]) << "class " << j + 1;
        std::vector<int> expected = LabelsFromBounds(c.bounds);
        EXPECT_EQ(labels, expected);
        // A second pass from the same means relabels nothing.
        std::vector<double> again = c.means;
        EXPECT_EQ(cls.Iterate(c.hist.data(), again.data(), labels.data(), k), 0.0);
    }
}

TEST(Isodata, IterateFractionIsOverTheSourcePixels)
{
    // Band 0 of a 40 x 50 image; the fraction counts relabelled pixels over
    // its 2000 pixels, whatever histogram the pass is given.
    ImagePtr src = MakeRaster(40, 50);
    CClassification cls(src.get());
    const Hist h = Sparse({{10, 500}, {100, 700}, {101, 300}});
    double means[2] = {10.0, 100.0};
    std::vector<int> labels(256, -1);
    labels[10] = 1;
    labels[100] = 1;   // 700 pixels change to class 2, 300 are new
    EXPECT_DOUBLE_EQ(cls.Iterate(h.data(), means, labels.data(), 2), 1000.0 / 2000.0);
}

// ---- the whole run on larger and odd sources ------------------------------------------------

TEST(Isodata, SixteenMillionPixelsOfOneGrey)
{
    // 4,000 x 4,000 pixels of 200: the class sum 3.2e9 is beyond 32 bits.
    CWorkingFolder wd;
    ImagePtr src = MakeRaster(4000, 4000);
    std::memset(src->GetBands()[0], 200, 4000u * 4000u);
    CClassification cls(src.get());
    ASSERT_EQ(cls.Run(), 1);
    EXPECT_EQ(cls.m_ppHist[0][200], 16'000'000);
    ASSERT_EQ(cls.m_nClasses, 1);
    EXPECT_EQ(cls.m_pMeans[0], 200.0);
    const unsigned char* o = cls.GetOutput()->GetBands()[0];
    EXPECT_EQ(std::count(o, o + 16'000'000, 1), 16'000'000);
}

TEST(Isodata, EveryBandCountedOnlyBandZeroClassified)
{
    CWorkingFolder wd;
    ImagePtr src = MakeRaster(60, 50, LAN_U8, 2);
    unsigned char* b0 = src->GetBands()[0];
    unsigned char* b1 = src->GetBands()[1];
    for (int i = 0; i < 3000; ++i) {
        b0[i] = (i % 5 < 2) ? 30 : 220;   // 1200 at 30, 1800 at 220
        b1[i] = 77;
    }
    CClassification cls(src.get());
    ASSERT_EQ(cls.Run(), 1);
    EXPECT_EQ(cls.m_ppHist[1][77], 3000);
    EXPECT_EQ(cls.m_ppHist[0][30], 1200);
    EXPECT_EQ(cls.m_nClasses, 2);
    EXPECT_EQ(cls.GetOutput()->GetBandCount(), 1);
    ExpectLabelImage(*src, *cls.GetOutput(), LabelsFromBounds({125}));
}

// Init with another source: the next run makes a label image of its size.
TEST(Isodata, NewSourceGetsALabelImageOfItsSize)
{
    CWorkingFolder wd;
    ImagePtr small = ImageFromHistogram(Sparse({{50, 3000}, {200, 2000}}));
    ImagePtr large = ImageFromHistogram(Sparse({{20, 4000}, {120, 3000}, {240, 2000}}));
    CClassification cls(small.get());
    ASSERT_EQ(cls.Run(), 1);
    ASSERT_EQ(cls.Init(large.get()), 1);
    ASSERT_EQ(cls.Run(), 1);
    EXPECT_EQ(cls.m_nClasses, 3);
    ExpectLabelImage(*large, *cls.GetOutput(), LabelsFromBounds({70, 180}));
}

// The label image through every instruction set the processor offers: class
// tables with few steps, with more steps than the stepped lookup takes, with
// labels in no order, and with nothing labelled.
TEST(Isodata, LabelImageOnEveryRoad)
{
    // Every grey value, in an odd size so that no vector length divides it.
    ImagePtr src = MakeRaster(257, 131);
    unsigned char* p = src->GetBands()[0];
    for (int i = 0; i < 257 * 131; ++i)
        p[i] = static_cast<unsigned char>((i * 7919 + i / 3) & 0xFF);
    std::vector<int> scattered(256);
    for (int g = 0; g < 256; ++g)
        scattered[std::size_t(g)] = 1 + (g * 37 + 11) % 97;
    std::vector<int> many(256);
    for (int g = 0; g < 256; ++g)
        many[std::size_t(g)] = 1 + g / 9;   // 29 classes
    const struct {
        const char* name;
        std::vector<int> labels;
    } tables[] = {
        {"three classes", LabelsFromBounds({70, 180})},
        {"sixteen classes", LabelsFromBounds({10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150})},
        {"seventeen classes", LabelsFromBounds({10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 250})},
        {"29 classes", many},
        {"labels in no order", scattered},
        {"nothing labelled", std::vector<int>(256, -1)},
    };
    for (int level = 0; level <= 2; ++level) {
        CClassification::LimitInstructionSet(level);
        for (const auto& t : tables) {
            SCOPED_TRACE(std::string(t.name) + ", level " + std::to_string(level));
            CClassification cls(src.get());
            cls.m_ppLabel[0] = t.labels;
            ASSERT_EQ(cls.WriteLabels(), 1);
            ExpectLabelImage(*src, *cls.GetOutput(), t.labels);
        }
    }
    CClassification::LimitInstructionSet(2);
}

TEST(Isodata, RefusesSourcesThatAreNotBytes)
{
    for (int pack : {LAN_U16, LAN_I16, LAN_U32, LAN_I32, LAN_F32, LAN_F64}) {
        SCOPED_TRACE(pack);
        CWorkingFolder wd;
        ImagePtr src = MakeRaster(50, 50, pack);
        for (int r = 0; r < 50; ++r)
            for (int c = 0; c < 50; ++c)
                src->SetPixel(0, r, c, 40.0);
        CClassification cls(src.get());
        EXPECT_EQ(cls.Run(), -2);
        EXPECT_EQ(cls.BuildHistogram(), -2);
        EXPECT_EQ(cls.WriteLabels(), -2);
        EXPECT_EQ(cls.m_ppHist[0], Hist(256, 0));
        EXPECT_EQ(cls.GetOutput()->GetBands(), nullptr);
        EXPECT_FALSE(std::filesystem::exists("isoDataLog.txt"));
    }
}

TEST(Isodata, WithoutSource)
{
    CWorkingFolder wd;
    CClassification cls;
    EXPECT_EQ(cls.Run(), -1);
    EXPECT_EQ(cls.BuildHistogram(), -1);
    EXPECT_EQ(cls.WriteLabels(), -1);
    EXPECT_EQ(cls.Init(nullptr), -1);
    EXPECT_EQ(cls.MarkTexture(), -1);
    std::string dc;
    cls.Dump(dc);
    EXPECT_EQ(dc, "");
    EXPECT_FALSE(std::filesystem::exists("isoDataLog.txt"));

    // An image that could not be read (no pixels) gives a 1 x 1 label image.
    CErdasImage empty;
    CClassification onEmpty(&empty);
    EXPECT_EQ(onEmpty.Run(), 1);
    EXPECT_EQ(onEmpty.m_nClasses, 0);
    EXPECT_NE(onEmpty.GetOutput()->GetBands(), nullptr);
    EXPECT_EQ(onEmpty.GetOutput()->GetSize().cx, 1);
}

TEST(Isodata, DumpListsClassesAndHistogram)
{
    CWorkingFolder wd;
    ImagePtr src = ImageFromHistogram(Sparse({{50, 3000}, {200, 2000}}));
    CClassification cls(src.get());
    std::string before;
    cls.BuildHistogram();
    cls.Dump(before);   // histogram only: no classes yet
    EXPECT_EQ(before.substr(0, 12), "\n0\t0\t-1\n1\t0\t");
    ASSERT_EQ(cls.Run(), 1);
    std::string dc;
    cls.Dump(dc);
    EXPECT_EQ(dc.substr(0, 14), "\n1\t50.\n2\t200.\n");
    // The histogram was built twice: once above, once by the run.
    EXPECT_NE(dc.find("\n50\t6000\t1\n"), std::string::npos);
    EXPECT_NE(dc.find("\n125\t0\t1\n126\t0\t2\n"), std::string::npos);
    EXPECT_NE(dc.find("\n255\t0\t2\n"), std::string::npos);
}

TEST(Isodata, MarkTextureMarksUniformBlocks)
{
    // Two halves of 25 columns: grey 50 (class 1) and grey 200 (class 2).
    CWorkingFolder wd;
    ImagePtr src = MakeRaster(50, 50);
    for (int r = 0; r < 50; ++r)
        for (int c = 0; c < 50; ++c)
            src->SetPixel(0, r, c, c < 25 ? 50.0 : 200.0);
    CClassification cls(src.get());
    ASSERT_EQ(cls.Run(), 1);
    ASSERT_EQ(cls.m_nClasses, 2);
    ASSERT_EQ(cls.MarkTexture(), 1);
    // The 3 x 3 block starts at the pixel (it is not centred): it is uniform
    // when it stays inside one half and inside the image. The border keeps
    // its labels.
    for (int r = 0; r < 50; ++r)
        for (int c = 0; c < 50; ++c) {
            double expected = c < 25 ? 1.0 : 2.0;
            if (r >= 1 && r <= 48 && c >= 1 && c <= 48)
                expected = (r <= 47 && (c <= 22 || (c >= 25 && c <= 47))) ? 0.0 : 255.0;
            double v = -1;
            cls.GetOutput()->GetPixel(0, r, c, &v);
            ASSERT_EQ(v, expected) << r << "," << c;
        }
}

// ---- beside scikit-learn's KMeans ------------------------------------------------------------------

// Skewed bell-shaped clusters (a different spread on either side of each
// apex), so the peaks that seed the classes are not the class means and the
// passes have to move them.
Hist SkewedClusters(const std::vector<std::array<double, 4>>& clusters)
{
    Hist h(256, 0);
    for (int g = 0; g < 256; ++g) {
        double v = 0.0;
        for (const auto& [apex, height, left, right] : clusters) {
            const double s = g < apex ? left : right;
            v += height * std::exp(-(g - apex) * (g - apex) / (2.0 * s * s));
        }
        h[std::size_t(g)] = std::llround(v);
    }
    return h;
}

TEST(Isodata, MeansAndLabelsAgreeWithKMeans)
{
    const std::vector<Hist> cases = {
        SkewedClusters({{40, 3000, 6, 14}, {120, 2500, 10, 5}, {200, 4000, 8, 12}}),
        SkewedClusters({{25, 2000, 4, 9}, {90, 3500, 12, 6}, {150, 1500, 5, 10}, {225, 2600, 9, 5}}),
    };
    std::vector<std::unique_ptr<CClassification>> runs;
    std::vector<ImagePtr> sources;
    std::string arg;
    for (const Hist& h : cases) {
        CWorkingFolder wd;
        sources.push_back(ImageFromHistogram(h));
        runs.push_back(std::make_unique<CClassification>(sources.back().get()));
        CClassification& cls = *runs.back();
        ASSERT_EQ(cls.Run(), 1);
        // The passes settled before the fifth, so the labels belong to the final means.
        EXPECT_LT(cls.m_nPasses, 5);
        ExpectLabelImage(*sources.back(), *cls.GetOutput(), cls.m_ppLabel[0]);
        CClassification seeder;
        seeder.m_nMinPeak = 1000;
        double seeds[256];
        const int k = seeder.SeedPeaks(h.data(), 256, seeds);
        ASSERT_EQ(k, cls.m_nClasses);
        std::ostringstream os;
        for (int g = 0; g < 256; ++g)
            os << (g ? "," : "") << h[std::size_t(g)];
        os << ";";
        for (int j = 0; j < k; ++j)
            os << (j ? "," : "") << seeds[j];
        if (!arg.empty())
            arg += '|';
        arg += os.str();
    }

    qvtest::Scratch dir("qv_isodata_kmeans");
    const char* script = R"PY(
import sys, warnings
import numpy as np
from sklearn.cluster import KMeans
warnings.simplefilter("ignore")
for case in sys.argv[1].split("|"):
    counts, seeds = case.split(";")
    w = np.array([float(v) for v in counts.split(",")])
    init = np.array([float(v) for v in seeds.split(",")]).reshape(-1, 1)
    x = np.arange(256, dtype=float).reshape(-1, 1)
    km = KMeans(n_clusters=len(init), init=init, n_init=1, max_iter=5, tol=0.0, algorithm="lloyd")
    km.fit(x, sample_weight=w)
    print(" ".join("%.9f" % c for c in km.cluster_centers_[:, 0]))
    print(" ".join(str(int(l) + 1) for l in km.labels_))
)PY";
    const qvtest::ProcessResult r = qvtest::RunPython(dir, script, {arg});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream in(r.output);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const CClassification& cls = *runs[i];
        std::string centres, labels;
        ASSERT_TRUE(std::getline(in, centres));
        ASSERT_TRUE(std::getline(in, labels));
        std::istringstream cs(centres), ls(labels);
        for (int j = 0; j < cls.m_nClasses; ++j) {
            double c = 0;
            ASSERT_TRUE(cs >> c);
            EXPECT_NEAR(cls.m_pMeans[std::size_t(j)], c, 0.5) << "class " << j + 1;
        }
        // Labels agree except within one grey level of a midpoint, which
        // this classification rounds up.
        for (int g = 0; g < 256; ++g) {
            int l = 0;
            ASSERT_TRUE(ls >> l);
            bool nearMidpoint = false;
            for (int j = 0; j + 1 < cls.m_nClasses; ++j)
                nearMidpoint |= std::abs(g - (cls.m_pMeans[std::size_t(j)] + cls.m_pMeans[std::size_t(j) + 1]) / 2) <= 1.0;
            if (!nearMidpoint) {
                EXPECT_EQ(cls.m_ppLabel[0][std::size_t(g)], l) << "grey " << g;
            }
        }
    }
}

} // namespace

/*
 * Tests for the segmentation code: Gaussian half-masks and their normalising, two-pass smoothing,
 * the disjoint set, graph merging and in-place edge sorting, and whole-image segmentation on
 * blocks, edge cases, colouring and bad input. MakeGrey and MakeRgb build typed images from a
 * pixel function, and Scene supplies reproducible photo-like values from a shared generator. Two
 * tests write raw float and label files into a scratch directory, list them in list.txt, and run a
 * Python script that rebuilds a reference with scipy or scikit-image; a nonzero exit code fails
 * the test and its printed output is shown.
 */
#include "platform/Runtime.h"
#include "segmentation/DisjointSet.h"
#include "segmentation/SegImage.h"
#include "segmentation/SegmentFilter.h"
#include "segmentation/SegmentImage.h"

#include "QvTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using qv::SegImage;
using qv::SegRgb;

using GreyImage = SegImage<std::uint8_t>;
using RgbImage = SegImage<SegRgb>;

// Fills a w x h byte image row by row; fn's int is cast to uint8_t, which wraps modulo 256, so
// callers keep values in 0..255.
std::unique_ptr<GreyImage> MakeGrey(int w, int h, const std::function<int(int, int)>& fn)
{
    auto img = std::make_unique<GreyImage>(w, h, true);
    // Type 1 goes with one-byte pixels; RefusesWhatItCannotSegment expects a type that disagrees
    // with the pixel size to be rejected.
    img->m_nType = 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img->At(x, y) = static_cast<std::uint8_t>(fn(x, y));
    return img;
}

// Same as MakeGrey for three-byte colour pixels, tagged type 3.
std::unique_ptr<RgbImage> MakeRgb(int w, int h, const std::function<SegRgb(int, int)>& fn)
{
    auto img = std::make_unique<RgbImage>(w, h, true);
    img->m_nType = 3;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img->At(x, y) = fn(x, y);
    return img;
}

// A photo-like byte channel: smooth waves, a few edges and noise.
int Scene(int x, int y, int channel, std::mt19937& gen)
{
    // Noise has standard deviation 6 around a base of 120 plus a wave of amplitude 50 whose phase
    // shifts with the channel.
    std::normal_distribution<double> noise(0.0, 6.0);
    double v = 120 + 50 * std::sin(0.21 * x + channel) * std::cos(0.17 * y - channel) + noise(gen);
    // A disk of radius about 11 around (20, 18) is raised by 70, 40 or 10 for channels 0, 1, 2,
    // giving edges that differ by channel.
    if ((x - 20) * (x - 20) + (y - 18) * (y - 18) < 120)
        v += 70 - 30 * channel;
    if (x > 40 && y > 30)
        v -= 60;
    // Every call draws from gen, so the pixel order of the callers fixes the values; rounding and
    // clamping keep the result a byte.
    return std::clamp(static_cast<int>(std::lround(v)), 0, 255);
}

// Root of every pixel, by linear index.
std::vector<int> Labels(qv::CDisjointSet& u, int n)
{
    std::vector<int> l(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        l[static_cast<std::size_t>(k)] = u.Find(k);
    return l;
}

// Each mask is one side of a symmetric kernel: tap 0 is the centre and tap i is exp(-0.5 (i /
// s)^2) before normalising.
TEST(SegmentFilter, GaussMasks)
{
    struct Case {
        float sigma;
        std::size_t nTaps;
    };
    // The expected lengths follow ceil(4 * s) + 1 with s at least 0.01: sigma 2.6 gives ceil(10.4)
    // + 1 = 12, and 0, -3 and 0.01 all give 2.
    for (const Case c : {Case{1.0f, 5}, Case{0.0f, 2}, Case{-3.0f, 2}, Case{0.01f, 2}, Case{0.5f, 3}, Case{2.6f, 12}}) {
        const std::vector<float> m = qv::MakeGaussMask(c.sigma);
        ASSERT_EQ(m.size(), c.nTaps) << c.sigma;
        EXPECT_EQ(m[0], 1.0f);
        const float s = std::max(c.sigma, 0.01f);
        for (std::size_t i = 1; i < m.size(); ++i)
            EXPECT_NEAR(m[i], std::exp(-0.5 * (i / s) * (i / s)), 1e-7) << c.sigma << " tap " << i;
    }
    // Sigma 0 acts as 0.01: the second tap is practically zero.
    EXPECT_EQ(qv::MakeGaussMask(0.0f)[1], 0.0f);
    // NaN, infinities and a sigma so large its mask could not be allocated all yield an empty mask
    // instead of a length.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity(), 1e12f})
        EXPECT_TRUE(qv::MakeGaussMask(bad).empty()) << bad;

    std::vector<float> m = qv::MakeGaussMask(1.3f);
    // Only half is stored, so the normalised sum counts the centre once and every side tap twice,
    // as the loop below does.
    qv::NormalizeMask(m);
    double sum = m[0];
    for (std::size_t i = 1; i < m.size(); ++i)
        sum += 2.0 * m[i];
    EXPECT_NEAR(sum, 1.0, 1e-6);
}

// The two passes equal a row and a column correlation with the whole
// symmetric mask and the end pixels repeated.
TEST(SegmentFilter, SmoothingEqualsCorrelationWithNearestEnds)
{
    qvtest::Scratch dir;
    struct Case {
        int w, h;
        float sigma;
    };
    std::mt19937 gen(17);
    std::uniform_int_distribution<int> dist(0, 255);
    std::string list;
    int k = 0;
    // Cases cover single rows and columns, a 1 x 1 image, sigma 0, and masks longer than the image
    // (sigma 6 gives 25 taps across 17 columns), where repeated end pixels supply the whole reach.
    for (const Case c : {Case{37, 23, 1.0f}, Case{1, 19, 0.8f}, Case{19, 1, 2.5f}, Case{5, 7, 3.0f},
                         Case{40, 33, 0.0f}, Case{17, 50, 6.0f}, Case{1, 1, 1.0f}}) {
        SegImage<float> src(c.w, c.h, false);
        for (int i = 0; i < c.w * c.h; ++i)
            src.m_pData[i] = static_cast<float>(dist(gen));
        const auto out = qv::SmoothImage(&src, c.sigma);
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->GetWidth(), c.w);
        ASSERT_EQ(out->GetHeight(), c.h);
        // The reference gets the same normalised half-mask, so the check isolates the passes from
        // the mask building.
        std::vector<float> mask = qv::MakeGaussMask(c.sigma);
        qv::NormalizeMask(mask);
        const std::string stem = dir.File("case" + std::to_string(k++));
        // Raw float32 bytes in row-major order, which numpy reshapes as (h, w).
        qvtest::WriteAllBytes(stem + ".src", src.m_pData, sizeof(float) * static_cast<std::size_t>(c.w * c.h));
        qvtest::WriteAllBytes(stem + ".out", out->m_pData, sizeof(float) * static_cast<std::size_t>(c.w * c.h));
        qvtest::WriteAllBytes(stem + ".mask", mask.data(), sizeof(float) * mask.size());
        list += stem + " " + std::to_string(c.w) + " " + std::to_string(c.h) + "\n";
    }
    qvtest::WriteAllText(dir.File("list.txt"), list);
    // The script mirrors the half-mask into a full odd-length kernel, correlates along rows then
    // columns with edge pixels repeated, and allows 1e-5 error relative to max(|ref|, 1).
    const char* script = R"PY(
import sys
import numpy as np
from scipy.ndimage import correlate1d
bad = 0
for line in open(sys.argv[1]):
    stem, w, h = line.split(); w = int(w); h = int(h)
    src = np.fromfile(stem + '.src', np.float32).astype(np.float64).reshape(h, w)
    ours = np.fromfile(stem + '.out', np.float32).astype(np.float64).reshape(h, w)
    half = np.fromfile(stem + '.mask', np.float32).astype(np.float64)
    full = np.concatenate([half[:0:-1], half])
    ref = correlate1d(correlate1d(src, full, axis=1, mode='nearest'), full, axis=0, mode='nearest')
    err = np.max(np.abs(ours - ref) / np.maximum(np.abs(ref), 1.0))
    if err > 1e-5:
        bad += 1; print(stem, w, h, 'relative error', err)
sys.exit(1 if bad else 0)
)PY";
    const auto r = qvtest::RunPython(dir, script, {dir.File("list.txt")});
    EXPECT_EQ(r.exitCode, 0) << r.output;

    // Sigma 0 leaves the image as it is.
    SegImage<float> img(9, 4, false);
    for (int i = 0; i < 36; ++i)
        img.m_pData[i] = static_cast<float>(i * 7 % 255);
    // With sigma 0 the side tap is exp(-5000), zero in float, so the mask is effectively [1] and
    // the copy must be exact.
    const auto same = qv::SmoothImage(&img, 0.0f);
    ASSERT_NE(same, nullptr);
    for (int i = 0; i < 36; ++i)
        EXPECT_EQ(same->m_pData[i], img.m_pData[i]);
    // The smoother shares the mask's refusal of NaN and returns null.
    EXPECT_EQ(qv::SmoothImage(&img, std::numeric_limits<float>::quiet_NaN()), nullptr);

    // The byte image route gives the float route's result.
    const auto grey = MakeGrey(9, 4, [](int x, int y) { return x * 20 + y * 3; });
    SegImage<float> asFloat(9, 4, false);
    for (int i = 0; i < 36; ++i)
        asFloat.m_pData[i] = grey->m_pData[i];
    // Exact equality: converting bytes to float first must not change the arithmetic order or
    // result.
    const auto a = qv::SmoothByteImage(grey.get(), 1.2f);
    const auto b = qv::SmoothImage(&asFloat, 1.2f);
    ASSERT_TRUE(a && b);
    for (int i = 0; i < 36; ++i)
        EXPECT_EQ(a->m_pData[i], b->m_pData[i]);
}

TEST(DisjointSet, UnionByRankAndSizes)
{
    qv::CDisjointSet u(6);
    EXPECT_EQ(u.NumSets(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(u.Find(i), i);
        EXPECT_EQ(u.Size(i), 1);
    }
    u.Join(0, 1); // equal ranks: 0 goes under 1
    EXPECT_EQ(u.Find(0), 1);
    // After the first join 1 has rank 1 and 2 rank 0, so 2 goes under 1 whatever the argument
    // order.
    u.Join(2, 1); // lower rank goes under the higher
    EXPECT_EQ(u.Find(2), 1);
    // Sizes are kept at the root: {0, 1, 2} counts 3.
    EXPECT_EQ(u.Size(1), 3);
    // Equal ranks 0: 3 goes under 4, raising 4 to rank 1.
    u.Join(3, 4);
    u.Join(4, 1); // equal ranks (1): 4 under 1
    EXPECT_EQ(u.Find(3), 1);
    EXPECT_EQ(u.Size(1), 5);
    // Left are {0, 1, 2, 3, 4} and {5}.
    EXPECT_EQ(u.NumSets(), 2);
    EXPECT_EQ(u.Find(5), 5);
}

// Merging uses "at most both thresholds", and thresholds grow by c / size.
TEST(SegmentGraph, MergesWithinThresholds)
{
    struct Case {
        const char* what;
        int nVertices;
        std::vector<qv::SegEdge> edges;
        float c;
        int nSets;
        std::vector<std::pair<int, int>> same, apart;
    };
    // Edges are {weight, a, b} and listed out of order, so the call must sort before merging.
    const std::vector<Case> cases = {
        // 0-1 at 2 <= c = 2 joins; the pair's threshold is then 2 + 2/2 = 3,
        // vertex 2's is 2, so 1-2 at 3 stays apart.
        {"weight equal to the threshold", 3, {{3.0f, 1, 2}, {2.0f, 0, 1}}, 2.0f, 2, {{0, 1}}, {{1, 2}}},
        {"the lighter edge first", 3, {{2.5f, 1, 2}, {2.0f, 0, 1}}, 2.0f, 2, {{0, 1}}, {{1, 2}}},
        {"c = 0 joins only zero weights", 4, {{0.0f, 0, 1}, {0.0f, 2, 3}, {0.5f, 1, 2}}, 0.0f, 2, {{0, 1}, {2, 3}},
         {{1, 2}}},
        {"no edges", 3, {}, 5.0f, 3, {}, {{0, 1}, {1, 2}}},
        {"a chain within a large c", 4, {{9.0f, 2, 3}, {1.0f, 0, 1}, {5.0f, 1, 2}}, 100.0f, 1, {{0, 3}}, {}},
    };
    for (const auto& c : cases) {
        // A copy, because SegmentGraph sorts the array it is given; the loop below checks that
        // order.
        std::vector<qv::SegEdge> edges = c.edges;
        const auto u = qv::SegmentGraph(c.nVertices, static_cast<int>(edges.size()), edges.data(), c.c);
        ASSERT_NE(u, nullptr) << c.what;
        EXPECT_EQ(u->NumSets(), c.nSets) << c.what;
        for (const auto& [a, b] : c.same)
            EXPECT_EQ(u->Find(a), u->Find(b)) << c.what;
        for (const auto& [a, b] : c.apart)
            EXPECT_NE(u->Find(a), u->Find(b)) << c.what;
        for (std::size_t i = 1; i < edges.size(); ++i)
            EXPECT_LE(edges[i - 1].w, edges[i].w) << c.what << ": edges sorted in place";
    }
    // A negative vertex count, or a positive edge count with no edge array, gives null.
    EXPECT_EQ(qv::SegmentGraph(-1, 0, nullptr, 1.0f), nullptr);
    EXPECT_EQ(qv::SegmentGraph(2, 1, nullptr, 1.0f), nullptr);
}

// Sorting in place by weight: large edge lists whose weights spread over many
// magnitudes, crowd into one narrow band, or are all equal.
TEST(SegmentGraph, SortsLargeEdgeListsInPlace)
{
    struct Case {
        const char* what;
        std::size_t n;
        std::function<float(std::mt19937&)> weight;
    };
    const std::vector<Case> cases = {
        {"colour distances with many zeros", 200000,
         [](std::mt19937& g) {
             const float v = std::uniform_real_distribution<float>(0.0f, 441.7f)(g);
             return g() % 4 == 0 ? 0.0f : v * v / 441.7f;
         }},
        {"a narrow band sharing the high bits", 1100000,
         [](std::mt19937& g) { return std::uniform_real_distribution<float>(1.0f, 1.0078f)(g); }},
        {"a few repeated values", 5000, [](std::mt19937& g) { return static_cast<float>(g() % 7) * 0.25f; }},
        {"all equal", 3000, [](std::mt19937&) { return 3.5f; }},
    };
    for (const auto& c : cases) {
        // Reseeded per case so each list is reproducible.
        std::mt19937 gen(99);
        std::vector<qv::SegEdge> edges(c.n);
        for (std::size_t i = 0; i < c.n; ++i)
            edges[i] = {c.weight(gen), static_cast<int>(i % 1000), static_cast<int>(i % 1000)};
        // Sorted (weight, a) pairs before and after compare as multisets, proving the sort
        // permutes the edges without losing or altering any.
        std::vector<std::pair<float, int>> before;
        for (const auto& e : edges)
            before.emplace_back(e.w, e.a);
        std::sort(before.begin(), before.end());
        const auto u = qv::SegmentGraph(1000, static_cast<int>(c.n), edges.data(), 1.0f);
        ASSERT_NE(u, nullptr) << c.what;
        EXPECT_EQ(u->NumSets(), 1000) << c.what; // only loops: nothing joins
        std::vector<std::pair<float, int>> after;
        for (std::size_t i = 0; i < c.n; ++i) {
            ASSERT_TRUE(i == 0 || edges[i - 1].w <= edges[i].w) << c.what << " at " << i;
            after.emplace_back(edges[i].w, edges[i].a);
        }
        std::sort(after.begin(), after.end());
        EXPECT_TRUE(after == before) << c.what << ": the same edges";
    }
}

// Steps far above the threshold give exactly the blocks.
TEST(SegmentImage, BlockImageGivesItsBlocks)
{
    struct Case {
        const char* what;
        int w, h;
        std::function<int(int, int)> block; // block id of a pixel
        int nBlocks;
    };
    const std::vector<Case> cases = {
        {"four quadrants", 24, 18, [](int x, int y) { return (x >= 11) + 2 * (y >= 7); }, 4},
        {"stripes one pixel wide", 12, 9, [](int x, int) { return x; }, 12},
        {"checkerboard of 3 x 3 blocks", 15, 12, [](int x, int y) { return (x / 3) + 5 * (y / 3); }, 20},
        {"a single column", 1, 20, [](int, int y) { return y / 4; }, 5},
        {"a single row", 20, 1, [](int x, int) { return x / 5; }, 4},
    };
    // Block colours far apart in every channel.
    auto colour = [](int id) {
        // Red follows the id's parity and green its second bit, so ids differing in either bit
        // have far-apart channels.
        return SegRgb{static_cast<std::uint8_t>(id % 2 ? 250 : 10), static_cast<std::uint8_t>((id / 2) % 2 ? 240 : 5),
                      static_cast<std::uint8_t>(id * 53 % 256)};
    };
    for (const auto& c : cases) {
        for (int nType : {1, 3}) {
            std::unique_ptr<qv::SegImageBase> in;
            if (nType == 1)
                in = MakeGrey(c.w, c.h, [&](int x, int y) { return (c.block(x, y) * 97) % 256; });
            else
                in = MakeRgb(c.w, c.h, [&](int x, int y) { return colour(c.block(x, y)); });
            int nRegions = -1;
            // Sigma 0 skips smoothing and minSize 1 skips absorption, so only the graph merge
            // decides the regions.
            const auto out = qv::SegmentImage(in.get(), 0.0f, 100.0f, 1, &nRegions);
            ASSERT_NE(out, nullptr) << c.what;
            EXPECT_EQ(nRegions, c.nBlocks) << c.what << " type " << nType;
            const auto u = qv::SegmentRegions(in.get(), 0.0f, 100.0f, 1);
            ASSERT_NE(u, nullptr);
            std::map<int, int> rootOfBlock;
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    const int root = u->Find(y * c.w + x);
                    // The first pixel of a block records its root; every later pixel of the block
                    // must find the same one.
                    const auto [it, fresh] = rootOfBlock.emplace(c.block(x, y), root);
                    EXPECT_EQ(it->second, root) << c.what << " at " << x << ", " << y;
                    // Every pixel carries the colour of the pixel at its root's index, so each
                    // region has one colour.
                    EXPECT_EQ(out->At(x, y), out->m_pData[root]) << c.what;
                }
            std::set<int> roots;
            for (const auto& [block, root] : rootOfBlock)
                roots.insert(root);
            // Distinct roots per block mean no two blocks share a region.
            EXPECT_EQ(static_cast<int>(roots.size()), c.nBlocks) << c.what;
        }
    }
}

// The merge gives the partition of the peer's graph segmentation run on our
// smoothed planes without smoothing of its own (it merges on a strict "less
// than"; our weights rarely meet a threshold exactly).
TEST(SegmentImage, MergeMatchesThePeer)
{
    qvtest::Scratch dir;
    std::string list;
    int k = 0;
    struct Case {
        int nType;
        float sigma, c;
    };
    const int w = 61, h = 47;
    for (const Case c : {Case{3, 0.8f, 300.0f}, Case{3, 1.5f, 40.0f}, Case{3, 0.5f, 2000.0f}, Case{1, 1.0f, 150.0f},
                         Case{1, 2.0f, 25.0f}}) {
        // A different seed per case, derived from k before it is incremented.
        std::mt19937 gen(static_cast<unsigned>(k + 3));
        std::unique_ptr<qv::SegImageBase> in;
        std::vector<std::unique_ptr<SegImage<float>>> planes;
        if (c.nType == 3) {
            auto rgb = MakeRgb(w, h, [&](int x, int y) {
                const int r = Scene(x, y, 0, gen), g = Scene(x, y, 1, gen), b = Scene(x, y, 2, gen);
                return SegRgb{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
            });
            // Each channel is smoothed as float separately, giving the planes handed to the peer
            // unsmoothed.
            for (int p = 0; p < 3; ++p) {
                SegImage<float> raw(w, h, false);
                for (int i = 0; i < w * h; ++i)
                    raw.m_pData[i] = p == 0 ? rgb->m_pData[i].r : p == 1 ? rgb->m_pData[i].g : rgb->m_pData[i].b;
                planes.push_back(qv::SmoothImage(&raw, c.sigma));
            }
            in = std::move(rgb);
        } else {
            auto grey = MakeGrey(w, h, [&](int x, int y) { return Scene(x, y, 0, gen); });
            planes.push_back(qv::SmoothByteImage(grey.get(), c.sigma));
            in = std::move(grey);
        }
        // minSize 1 means no absorption, matching the peer's min_size=0.
        const auto u = qv::SegmentRegions(in.get(), c.sigma, c.c, 1);
        ASSERT_NE(u, nullptr);
        const std::vector<int> labels = Labels(*u, w * h);
        // The planes interleaved as an h x w x 3 array; a grey image as three
        // equal channels.
        std::vector<float> hwc(static_cast<std::size_t>(w * h * 3));
        for (int i = 0; i < w * h; ++i)
            for (int p = 0; p < 3; ++p)
                hwc[static_cast<std::size_t>(i * 3 + p)] = planes[planes.size() == 3 ? p : 0]->m_pData[i];
        const std::string stem = dir.File("case" + std::to_string(k++));
        qvtest::WriteAllBytes(stem + ".planes", hwc.data(), hwc.size() * sizeof(float));
        qvtest::WriteAllBytes(stem + ".labels", labels.data(), labels.size() * sizeof(int));
        // Each list line holds the stem, c and our region count.
        list += stem + " " + std::to_string(c.c) + " " + std::to_string(u->NumSets()) + "\n";
    }
    qvtest::WriteAllText(dir.File("list.txt"), list);
    // The script runs scikit-image's felzenszwalb with scale 255 * c, no smoothing and no minimum
    // size, checks region counts, then compares same-or-different for every horizontal, vertical
    // and diagonal neighbour pair, which compares partitions without matching label values; a
    // count under 3 or above w * h / 3 fails as too trivial.
    const std::string script = R"PY(
import sys
import numpy as np
from skimage.segmentation import felzenszwalb
w, h = )PY" + std::to_string(w) + ", " + std::to_string(h) + R"PY(
bad = 0
for line in open(sys.argv[1]):
    stem, c, count = line.split(); c = float(c); count = int(count)
    planes = np.fromfile(stem + '.planes', np.float32).reshape(h, w, 3)
    ours = np.fromfile(stem + '.labels', np.int32).reshape(h, w)
    peer = felzenszwalb(planes, scale=255.0 * c, sigma=0, min_size=0)
    n_peer = len(np.unique(peer))
    if n_peer != count or len(np.unique(ours)) != count:
        bad += 1; print(stem, 'regions', count, len(np.unique(ours)), 'peer', n_peer)
    pairs = [(ours[:, 1:], ours[:, :-1], peer[:, 1:], peer[:, :-1]),
             (ours[1:, :], ours[:-1, :], peer[1:, :], peer[:-1, :]),
             (ours[1:, 1:], ours[:-1, :-1], peer[1:, 1:], peer[:-1, :-1]),
             (ours[:-1, 1:], ours[1:, :-1], peer[:-1, 1:], peer[1:, :-1])]
    for a, b, pa, pb in pairs:
        differ = np.count_nonzero((a == b) != (pa == pb))
        if differ:
            bad += 1; print(stem, 'neighbour pairs judged otherwise:', differ)
    if count < 3 or count > w * h // 3:
        bad += 1; print(stem, 'a case that tests little:', count, 'regions')
sys.exit(1 if bad else 0)
)PY";
    const auto r = qvtest::RunPython(dir, script, {dir.File("list.txt")});
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(SegmentImage, EdgeCases)
{
    // A 1 x 1 image: one region in the first colour drawn after seeding 55.
    qv::SRand(55);
    SegRgb first;
    first.r = static_cast<std::uint8_t>(qv::Rand());
    first.g = static_cast<std::uint8_t>(qv::Rand());
    first.b = static_cast<std::uint8_t>(qv::Rand());
    for (int nType : {1, 3}) {
        std::unique_ptr<qv::SegImageBase> in;
        if (nType == 1)
            in = MakeGrey(1, 1, [](int, int) { return 7; });
        else
            in = MakeRgb(1, 1, [](int, int) { return SegRgb{1, 2, 3}; });
        int n = -1;
        // minSize 150 exceeds the one-pixel image, yet the result is still one region.
        const auto out = qv::SegmentImage(in.get(), 1.0f, 350.0f, 150, &n);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(n, 1);
        EXPECT_EQ(out->m_pData[0], first);
    }

    struct Case {
        const char* what;
        int w, h;
        std::function<int(int, int)> grey;
        float c;
        int minSize;
        int nRegions;
    };
    auto distinct = [](int x, int y) { return (x * 37 + y * 101) % 256; };
    const std::vector<Case> cases = {
        // One pixel wide: only edges downwards; runs of equal values join.
        {"a column of runs", 1, 12, [](int, int y) { return y / 3 * 80; }, 0.0f, 1, 4},
        {"a row of runs", 12, 1, [](int x, int) { return x / 4 * 80; }, 0.0f, 1, 3},
        // minSize of 1 or less never absorbs.
        {"all distinct, minSize 1", 7, 5, distinct, 0.0f, 1, 35},
        {"all distinct, minSize 0", 7, 5, distinct, 0.0f, 0, 35},
        {"all distinct, minSize -4", 7, 5, distinct, 0.0f, -4, 35},
        // c = 0 joins equal neighbours (diagonals included), then small
        // regions are absorbed.
        {"equal diagonal pixels join", 4, 4, [](int x, int y) { return x == y ? 200 : (x + 4 * y) * 9; }, 0.0f, 1, 13},
        {"all distinct, minSize 2", 6, 4, distinct, 0.0f, 2, -1},
        {"all distinct, minSize 5", 6, 4, distinct, 0.0f, 5, -1},
        {"all distinct, minSize of the image", 6, 4, distinct, 0.0f, 24, 1},
    };
    for (const auto& c : cases) {
        const auto grey = MakeGrey(c.w, c.h, c.grey);
        int n = -1;
        const auto out = qv::SegmentImage(grey.get(), 0.0f, c.c, c.minSize, &n);
        ASSERT_NE(out, nullptr) << c.what;
        // A negative expected count selects the bound check: at most 24 / 2 = 12 or 24 / 5 = 4
        // regions.
        if (c.nRegions >= 0)
            EXPECT_EQ(n, c.nRegions) << c.what;
        else
            EXPECT_LE(n, c.w * c.h / c.minSize) << c.what;
        // Absorption leaves every region at least minSize large.
        if (c.minSize > 1) {
            // The same parameters through SegmentRegions expose each set's size for the minSize
            // check.
            const auto u = qv::SegmentRegions(grey.get(), 0.0f, c.c, c.minSize);
            for (int k = 0; k < c.w * c.h; ++k)
                EXPECT_GE(u->Size(u->Find(k)), c.minSize) << c.what;
        }
    }
}

TEST(SegmentImage, ColoursComeFromTheSeededSequenceByRoot)
{
    std::mt19937 gen(5);
    const int w = 30, h = 20;
    const auto rgb = MakeRgb(w, h, [&](int x, int y) {
        return SegRgb{static_cast<std::uint8_t>(Scene(x, y, 0, gen)), static_cast<std::uint8_t>(Scene(x, y, 1, gen)),
                      static_cast<std::uint8_t>(Scene(x, y, 2, gen))};
    });
    // The program generator in the middle of its own sequence, or replaced.
    for (bool bReplaced : {false, true}) {
        // Records what the program generator gives next after seeding 1234, then reseeds, so any
        // draw by SegmentImage would shift that value.
        qv::SRand(1234);
        const int nExpectNext = qv::Rand();
        qv::SRand(1234);
        if (bReplaced)
            qv::SetRandSource([] { return 3; });
        int n = 0;
        const auto out = qv::SegmentImage(rgb.get(), 0.8f, 200.0f, 10, &n);
        ASSERT_NE(out, nullptr);
        if (bReplaced) {
            EXPECT_EQ(qv::Rand(), 3);
            qv::SetRandSource({});
        } else {
            EXPECT_EQ(qv::Rand(), nExpectNext) << "the program generator was disturbed";
        }
        const auto u = qv::SegmentRegions(rgb.get(), 0.8f, 200.0f, 10);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->NumSets(), n);
        EXPECT_GT(n, 2);
        // Rebuilds the colour table from seed 55: pixel index k gets the k-th triple of draws, and
        // each pixel must show the entry at its root's index.
        qv::SRand(55);
        std::vector<SegRgb> table(static_cast<std::size_t>(w * h));
        for (auto& t : table) {
            t.r = static_cast<std::uint8_t>(qv::Rand());
            t.g = static_cast<std::uint8_t>(qv::Rand());
            t.b = static_cast<std::uint8_t>(qv::Rand());
        }
        for (int k = 0; k < w * h; ++k)
            ASSERT_EQ(out->m_pData[k], table[static_cast<std::size_t>(u->Find(k))]) << k;
        // The same input and parameters give the same image.
        const auto again = qv::SegmentImage(rgb.get(), 0.8f, 200.0f, 10, &n);
        for (int k = 0; k < w * h; ++k)
            ASSERT_EQ(out->m_pData[k], again->m_pData[k]);
    }
}

TEST(SegmentImage, GreyEqualsColourWithEqualBands)
{
    std::mt19937 gen(9);
    const int w = 33, h = 25;
    const auto grey = MakeGrey(w, h, [&](int x, int y) { return Scene(x, y, 0, gen); });
    const auto rgb = MakeRgb(w, h, [&](int x, int y) {
        const auto v = grey->At(x, y);
        return SegRgb{v, v, v};
    });
    for (float sigma : {0.0f, 0.7f, 1.6f}) {
        int nGrey = 0, nRgb = 0;
        const auto a = qv::SegmentImage(grey.get(), sigma, 120.0f, 8, &nGrey);
        const auto b = qv::SegmentImage(rgb.get(), sigma, 120.0f, 8, &nRgb);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(nGrey, nRgb);
        EXPECT_GT(nGrey, 1);
        for (int k = 0; k < w * h; ++k)
            ASSERT_EQ(a->m_pData[k], b->m_pData[k]) << "sigma " << sigma << " at " << k;
    }
}

// An input that reports any size without holding its pixels.
class FakeInput : public qv::SegImageBase {
public:
    FakeInput(int w, int h, int nType, std::size_t nPixelBytes)
        : m_nPixelBytes(nPixelBytes)
    {
        m_nWidth = w;
        m_nHeight = h;
        m_nType = nType;
    }
    std::size_t PixelBytes() const override { return m_nPixelBytes; }
    const void* Bytes() const override { return m_bytes; }

private:
    std::size_t m_nPixelBytes;
    std::uint8_t m_bytes[3] = {1, 2, 3};
};

TEST(SegmentImage, RefusesWhatItCannotSegment)
{
    const auto grey = MakeGrey(4, 3, [](int x, int) { return x; });
    const auto rgb = MakeRgb(4, 3, [](int x, int) { return SegRgb{1, static_cast<std::uint8_t>(x), 3}; });
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::function<const qv::SegImageBase*()> input;
        float sigma;
    };
    // 70000 x 40000 is 2.8e9 pixels, past INT_MAX; 30000 x 20000 fits but four times it does not;
    // 2 x (INT_MAX / 8 + 1) is 536870912 pixels, four times which is INT_MAX + 1.
    FakeInput typeTwo(4, 3, 2, 1), typeZero(4, 3, 0, 1), greyAsColour(4, 3, 3, 1), colourAsGrey(4, 3, 1, 3),
        empty(0, 5, 1, 1), negative(-2, 5, 1, 1), pixelsBeyondInt(70000, 40000, 1, 1),
        edgesBeyondInt(30000, 20000, 3, 3), edgesJustBeyond(2, INT_MAX / 8 + 1, 1, 1);
    const std::vector<Case> cases = {
        {"no input", [] { return nullptr; }, 1.0f},
        {"type 2", [&] { return &typeTwo; }, 1.0f},
        {"type 0", [&] { return &typeZero; }, 1.0f},
        {"colour type on byte pixels", [&] { return &greyAsColour; }, 1.0f},
        {"grey type on colour pixels", [&] { return &colourAsGrey; }, 1.0f},
        {"no columns", [&] { return &empty; }, 1.0f},
        {"negative width", [&] { return &negative; }, 1.0f},
        {"pixels beyond int", [&] { return &pixelsBeyondInt; }, 1.0f},
        {"4 x pixels beyond int", [&] { return &edgesBeyondInt; }, 1.0f},
        {"4 x pixels just beyond int", [&] { return &edgesJustBeyond; }, 1.0f},
        {"NaN sigma", [&] { return grey.get(); }, nan},
        {"infinite sigma, colour", [&] { return rgb.get(); }, inf},
        {"negative infinite sigma", [&] { return grey.get(); }, -inf},
        {"a mask that cannot be had", [&] { return grey.get(); }, 1e12f},
    };
    for (const auto& c : cases) {
        int n = -9;
        // A refused call also leaves the caller's count untouched at -9.
        EXPECT_EQ(qv::SegmentImage(c.input(), c.sigma, 300.0f, 5, &n), nullptr) << c.what;
        EXPECT_EQ(n, -9) << c.what;
        EXPECT_EQ(qv::SegmentRegions(c.input(), c.sigma, 300.0f, 5), nullptr) << c.what;
    }
    // A negative sigma acts as 0.01, and the caller may leave out the count.
    EXPECT_NE(qv::SegmentImage(grey.get(), -2.0f, 300.0f, 5, nullptr), nullptr);

    // Images whose size cannot be had are empty, not a crash.
    const SegImage<SegRgb> huge(INT_MAX, INT_MAX, true);
    EXPECT_FALSE(huge.IsValid());
    EXPECT_EQ(huge.GetWidth(), 0);
    EXPECT_EQ(qv::SegmentImage(&huge, 1.0f, 300.0f, 5, nullptr), nullptr);
    // A negative width also gives an invalid image, and smoothing it returns null.
    const SegImage<float> neg(-1, 3, true);
    EXPECT_FALSE(neg.IsValid());
    EXPECT_EQ(qv::SmoothImage(&neg, 1.0f), nullptr);
}

} // namespace

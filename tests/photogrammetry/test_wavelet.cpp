// Wavelet profile matching: rows shifted by 16 pixels (a multiple of the 8
// of three decimating levels, so the smoothing shifts with them) match at
// exactly that disparity away from the ends; the extremum test, the
// searched range, ties and the order check on hand-made profiles; smoothed
// values kept in 0..255; a 600-row pair read only where it has rows.
#include "photogrammetry/StereoPair.h"

#include "QvTestSupport.h"
#include "WindowTestSupport.h"
#include "imaging/Wavelet.h"
#include "platform/Interaction.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <sstream>

using namespace qvtest;

namespace {

// A raster whose rows are a smooth random profile (each row its own), and
// one whose rows are the same shifted: right x = left x - shift.
struct CShiftedRows {
    CBytes l, r;
    CShiftedRows(int cols, int rows, int shift, unsigned seed)
    {
        l = Texture(cols, rows, seed);
        // Smoother along the rows: a 9-tap box over the texture.
        CBytes s = l;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                int sum = 0, n = 0;
                for (int k = -4; k <= 4; ++k)
                    if (x + k >= 0 && x + k < cols)
                        sum += l.at(x + k, y), ++n;
                s.at(x, y) = static_cast<std::uint8_t>(std::clamp((sum / n - 128) * 3 + 128, 0, 255));
            }
        l = s;
        r = ShiftedLeft(l, shift);
    }
};

// The mutual matches of two rasters (offset -10, range 55).
std::vector<CMatchPair> WaveletMatches(const CBytes& l, const CBytes& r)
{
    CPairOf p(l, r);
    std::vector<CMatchPair> matches;
    EXPECT_EQ(p.pair.MatchWaveletImage(p.left->m_image, p.right->m_image, -10, 55, nullptr, &matches), 1);
    return matches;
}

// A profile of byte extrema at the given positions (peaks of 10 over 0).
ExtremumProfile PeakProfile(int n, const std::vector<int>& peaks)
{
    ExtremumProfile p;
    p.Resize(n);
    std::vector<std::uint8_t> v(std::size_t(n), 0);
    for (int k : peaks)
        v[std::size_t(k)] = 10;
    CStereoPair::FindByteRowExtrema(v.data(), n, p.Nodes(), &p.m_nFeatures);
    p.m_vSamples = v;
    return p;
}

} // namespace

TEST(WaveletMatching, ShiftBySixteenGivesDisparitySixteen)
{
    const CShiftedRows bed(600, 100, 16, 51);
    const std::vector<CMatchPair> matches = WaveletMatches(bed.l, bed.r);
    std::set<int> rows;
    int nInside = 0;
    for (const CMatchPair& m : matches) {
        rows.insert(int(m.m_ptLeft.y));
        EXPECT_EQ(m.m_ptRight.y, m.m_ptLeft.y);
        EXPECT_GT(m.m_dScore, 0.0);
        // Away from the ends: the windows of 100 and the smoothing's reach.
        if (m.m_ptLeft.x < 150 || m.m_ptLeft.x > 600 - 150)
            continue;
        ++nInside;
        EXPECT_EQ(m.m_ptLeft.x - m.m_ptRight.x, 16.0) << "row " << m.m_ptLeft.y << " column " << m.m_ptLeft.x;
    }
    EXPECT_EQ(rows, (std::set<int>{10, 40, 70}));
    EXPECT_GT(nInside, 30);
}

// A peak over two equal neighbours is a maximum when 2 v - l - r >= 1.5
// (1.0 high: 2.0), not at 1.4; a plateau of two equal samples gives two
// maxima; every node knows the extremum at or before it and the next one.
TEST(WaveletMatching, Extrema)
{
    struct Case {
        std::vector<double> v;
        std::vector<int> types;
        int result;
    };
    const Case cases[] = {
        {{5, 5, 6, 5, 5}, {0, 0, 2, 0, 0}, -1},
        {{5, 5, 5.7, 5, 5}, {0, 0, 0, 0, 0}, -1},
        {{0, 0, 5, 5, 0, 0}, {0, 1, 2, 2, 1, 0}, 1},
        {{9, 9, 8.5, 9, 9, 3, 9}, {0, 0, 0, 0, 2, 1, 0}, 1},
        {{9, 9, 7.5, 9, 12, 9, 0, 4}, {0, 2, 1, 0, 2, 0, 1, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.v));
        const int n = int(c.v.size());
        std::vector<ExtremumNode> nodes(static_cast<std::size_t>(n));
        int count = -1;
        EXPECT_EQ(CStereoPair::FindExtrema(c.v.data(), n, nodes.data(), &count), c.result);
        int nExtrema = 0, last = 0, firstExtremum = -1;
        for (int i = 0; i < n; ++i) {
            const ExtremumNode& e = nodes[std::size_t(i)];
            EXPECT_EQ(e.pos, i);
            EXPECT_EQ(int(e.type), c.types[std::size_t(i)]) << "node " << i;
            EXPECT_EQ(e.matchPos, -1);
            if (i > 0) {
                EXPECT_EQ(e.prev, last) << "node " << i;
            }
            int next = -1;
            for (int j = i + 1; j < n - 1 && next < 0; ++j)
                next = c.types[std::size_t(j)] ? j : -1;
            if (i == n - 1) {
                EXPECT_EQ(e.next, -1);
            } else if (i > 0) {
                EXPECT_EQ(e.next, next >= 0 ? next : n - 1) << "node " << i;
            }
            if (c.types[std::size_t(i)]) {
                ++nExtrema;
                last = i;
                if (firstExtremum < 0)
                    firstExtremum = i;
            }
        }
        EXPECT_EQ(nodes[0].prev, -1);
        EXPECT_EQ(nodes[0].next, firstExtremum);
        EXPECT_EQ(count, nExtrema);
    }
}

// A left extremum at 40 with offset -10 and range 55 considers the right
// extrema from 0 (raised from -25) up to, not including, 85; of two equal
// correlations the later wins.
TEST(WaveletMatching, RangeAndTies)
{
    std::mt19937 rng(52);
    std::uniform_int_distribution<int> u(30, 220);
    std::vector<std::uint8_t> left(300);
    for (auto& v : left)
        v = static_cast<std::uint8_t>(u(rng));
    left[40] = 250;   // a maximum at 40
    struct Case {
        const char* what;
        std::vector<int> copies;   // right extrema whose surroundings copy the left one's
        int expected;
    };
    const Case cases[] = {
        {"at 84", {84}, 84}, {"at 85", {85}, -1}, {"at 1", {1}, 1}, {"at 20 and 80", {20, 80}, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The right row: other values, with the left samples 40 - k .. 40 + 19
        // around each copy (k up to 40, as far as the row allows).
        std::vector<std::uint8_t> right(300);
        for (auto& v : right)
            v = static_cast<std::uint8_t>(u(rng) / 2);
        for (int q : c.copies)
            for (int t = -std::min(q, 40); t <= 19; ++t)
                right[std::size_t(q + t)] = left[std::size_t(40 + t)];
        ExtremumProfile L, R;
        L.Resize(300);
        R.Resize(300);
        L.m_vSamples = left;
        R.m_vSamples = right;
        // Only the positions of the case are extrema (the left one at 40).
        auto mark = [](ExtremumProfile& p, const std::vector<int>& at) {
            std::vector<std::uint8_t> v(300, 0);
            for (int k : at)
                v[std::size_t(k)] = 1;
            CStereoPair::FindByteRowExtrema(v.data(), 300, p.Nodes(), &p.m_nFeatures);
        };
        mark(L, {40});
        mark(R, c.copies);
        // Left windows reach 19 after 40 at most: a row of 60 samples.
        L.Resize(60);
        L.m_vNodes[59] = ExtremumNode{59, 0, -1, -FLT_MAX, 40, -1};
        EXPECT_EQ(CStereoPair::MatchExtremum(&L, 40, &R, -10, 55), 1);
        EXPECT_EQ(L.m_vNodes[40].matchPos, c.expected);
        if (c.expected >= 0) {
            EXPECT_EQ(L.m_vNodes[40].score, 1.0f);
            EXPECT_EQ(R.m_vNodes[std::size_t(c.expected)].matchPos, 40);
        }
    }
    // A range that misses the right row.
    ExtremumProfile L = PeakProfile(100, {40, 60}), R = PeakProfile(100, {50});
    EXPECT_EQ(CStereoPair::MatchExtremum(&L, 40, &R, 100, 10), -1);
    EXPECT_EQ(CStereoPair::MatchExtremum(&L, 40, &R, -100, 10), -1);
}

// Mutual matches at left 10, 20, 30 with right 10, 30, 20: the crossing is
// the last pair, nothing goes. Left 10, 20, 30, 40 with right 10, 30, 20, 40:
// s1 = 0.5, s2 = 2.0, the match at left 30 goes. Two mutual matches give -1;
// one-way links go.
TEST(WaveletMatching, OrderCheck)
{
    struct Case {
        std::vector<int> left, right;   // mutual matches left[i] <-> right[i]
        int oneWay;                     // a left extremum linked one way (-1 none)
        int result;
        std::vector<int> kept;          // left positions still matched
    };
    const Case cases[] = {
        {{10, 20, 30}, {10, 30, 20}, -1, 1, {10, 20, 30}},
        {{10, 20, 30, 40}, {10, 30, 20, 40}, -1, 1, {10, 20, 40}},
        {{10, 20, 30, 40}, {10, 20, 40, 30}, -1, 1, {10, 20, 30, 40}},
        {{10, 20, 30, 40, 50}, {10, 40, 20, 30, 50}, -1, 1, {10, 30, 40, 50}},
        {{10, 20}, {20, 10}, 35, -1, {10, 20}},
        {{10, 20, 30}, {10, 20, 30}, 35, 1, {10, 20, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.left) + " -> " + ::testing::PrintToString(c.right));
        std::vector<int> lp = c.left;
        if (c.oneWay >= 0)
            lp.push_back(c.oneWay);
        std::sort(lp.begin(), lp.end());
        ExtremumProfile L = PeakProfile(60, lp), R = PeakProfile(60, c.right);
        for (std::size_t i = 0; i < c.left.size(); ++i) {
            L.m_vNodes[std::size_t(c.left[i])].matchPos = c.right[i];
            R.m_vNodes[std::size_t(c.right[i])].matchPos = c.left[i];
        }
        if (c.oneWay >= 0)
            L.m_vNodes[std::size_t(c.oneWay)].matchPos = c.right[0];
        EXPECT_EQ(CStereoPair::EnforceMatchOrder(&L, &R), c.result);
        std::vector<int> kept;
        for (int k : lp)
            if (L.m_vNodes[std::size_t(k)].matchPos != -1)
                kept.push_back(k);
        EXPECT_EQ(kept, c.kept);
    }
}

// Smoothed values beyond 255 stay 255 (not 0): a row of 255 next to 0
// rings above 255 after the low-pass.
TEST(WaveletMatching, SmoothedValuesKeptInByteRange)
{
    qv::CWavelet w;
    ASSERT_EQ(w.SetWavelet("db2"), 1);
    std::vector<std::uint8_t> row(64, 0);
    for (int i = 20; i < 44; ++i)
        row[std::size_t(i)] = 255;
    double* smooth = nullptr;
    ASSERT_EQ(w.Smooth(row.data(), 64, &smooth, 3), 1);
    const double peak = *std::max_element(smooth, smooth + 64), low = *std::min_element(smooth, smooth + 64);
    ExtremumProfile p;
    ASSERT_EQ(CStereoPair::SmoothRowProfile(w, row.data(), 64, 7, &p), 1);
    EXPECT_EQ(p.m_nRow, 7);
    ASSERT_GT(peak, 255.5);   // the case the clamp is for
    ASSERT_LT(low, -0.5);
    for (int i = 0; i < 64; ++i) {
        const double v = std::clamp(std::trunc(smooth[i] + 0.5), 0.0, 255.0);
        EXPECT_EQ(p.m_vSamples[std::size_t(i)], v) << "sample " << i;
    }
    delete[] smooth;
}

// A 600-row pair: rows 10 to 580 are matched, none past the last row is
// read; the command on files runs the same.
TEST(WaveletMatching, RowsPastTheRasterAreSkipped)
{
    const CShiftedRows bed(400, 600, 16, 53);
    std::set<int> rows;
    for (const CMatchPair& m : WaveletMatches(bed.l, bed.r))
        rows.insert(int(m.m_ptLeft.y));
    std::set<int> expected;
    for (int r = 10; r < 600; r += 30)
        expected.insert(r);
    EXPECT_EQ(rows, expected);
    // A right raster of fewer rows bounds them too.
    const CShiftedRows shorter(400, 300, 16, 53);
    const std::vector<CMatchPair> matches = WaveletMatches(bed.l, shorter.r);
    ASSERT_FALSE(matches.empty());
    for (const CMatchPair& m : matches)
        EXPECT_LT(m.m_ptLeft.y, 300.0);

    Scratch dir("qvwv_rows");
    CCwdGuard cwd(dir.Path());
    const CPairFiles files(dir, bed.l, bed.r, 0.5, 8.0);
    CStereoPair sp;
    qv::CScriptedUiGuard g;
    g->ExpectDialog("Inputs for matching", {{"Left Image:", dir.File("left.lan")}, {"Right Image:", dir.File("right.lan")}});
    const int r = sp.MatchWaveletProfiles();
    ASSERT_EQ(r, 1);
    EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
    EXPECT_EQ(sp.m_nSearchRange, 55);
    EXPECT_FALSE(sp.m_pLeftPhoto);
    EXPECT_FALSE(sp.m_pGroundPts);   // the points go to "GroundPts.log" only
    // One dump line per ground point; a disparity of 16 pixels (photo units)
    // over a base of 8 m puts it at 900 - 8 x 153 / 16 = 823.5 m.
    const std::string dump = ReadAllText(dir.File("GroundPts.log"));
    std::istringstream in(dump);
    double x = 0, y = 0, z = 0, w = 0;
    int n = 0, nFlat = 0;
    while (in >> x >> y >> z >> w) {
        ++n;
        nFlat += std::fabs(z - 823.5) < 0.01;
    }
    EXPECT_GT(n, 200);
    EXPECT_GE(nFlat * 10, n * 9);
}

// ---- the variants on zero-crossing profiles ------------------------------------------------------

namespace {

// Left features at 5, 10, 15, ... each mutually matched at its disparity.
struct CFeatureMatches {
    RowProfile left, right;
    explicit CFeatureMatches(const std::vector<int>& disp)
    {
        const int n = 5 * int(disp.size()) + 100;
        std::vector<std::uint8_t> lb(std::size_t(n), 0), rb(std::size_t(n), 0);
        for (std::size_t i = 0; i < disp.size(); ++i) {
            lb[5 * i + 5 + 50] = 255;
            rb[5 * i + 5 + 50 - std::size_t(disp[i])] = 255;
        }
        for (auto [p, b] : {std::pair{&left, &lb}, std::pair{&right, &rb}}) {
            p->Resize(n);
            CStereoPair::BuildFeatureProfile(b->data(), n, p->Nodes(), &p->m_nFeatures);
        }
        for (std::size_t i = 0; i < disp.size(); ++i) {
            const int l = int(5 * i + 5 + 50), r = l - disp[i];
            left.m_vNodes[std::size_t(l)].matchPos = r;
            right.m_vNodes[std::size_t(r)].matchPos = l;
        }
    }
    // The indices (in the disparity list) of the matches kept.
    std::vector<int> Kept(std::size_t n) const
    {
        std::vector<int> out;
        for (std::size_t i = 0; i < n; ++i)
            if (left.m_vNodes[5 * i + 5 + 50].matchPos != -1)
                out.push_back(int(i));
        return out;
    }
};

std::vector<int> AllBut(int n, const std::vector<int>& gone)
{
    std::vector<int> out;
    for (int i = 0; i < n; ++i)
        if (std::find(gone.begin(), gone.end(), i) == gone.end())
            out.push_back(i);
    return out;
}

} // namespace

// Twenty matches at disparities 9 and 11 alternating: the 3-deviation rule
// drops a far one (40), none without it. A spike of 20 at index 8 gives
// jumps of 10 to matches 7, 8 and 9 (0 elsewhere: mean 1.5, deviation
// 3.66): the jump rule drops all three, the rules that also ask an unusual
// disparity only the spike. Under three mutual matches: -1. The order check
// works on feature profiles as on extrema.
TEST(WaveletMatching, FeatureProfileFilters)
{
    std::vector<int> even(20), spike(20, 10);
    for (int i = 0; i < 20; ++i)
        even[std::size_t(i)] = i % 2 ? 9 : 11;
    std::vector<int> outlier = even;
    outlier[12] = 40;
    spike[8] = 20;
    using Filter = int (*)(RowProfile*, RowProfile*);
    struct Case {
        const char* what;
        Filter f;
        std::vector<int> disp;
        int result;
        std::vector<int> gone;
    };
    const Case cases[] = {
        {"outliers", &CStereoPair::RemoveFeatureDisparityOutliers, outlier, 1, {12}},
        {"outliers, none", &CStereoPair::RemoveFeatureDisparityOutliers, even, 1, {}},
        {"outliers, the spike", &CStereoPair::RemoveFeatureDisparityOutliers, spike, 1, {8}},
        {"jumps", &CStereoPair::FilterFeatureDisparityJumps, spike, 1, {7, 8, 9}},
        {"jumps and disparities", &CStereoPair::FilterJumpsAndDisparities, spike, 1, {8}},
        {"wide jumps and disparities", &CStereoPair::FilterJumpsAndDisparitiesWide, spike, 1, {8}},
        {"two matches", &CStereoPair::FilterFeatureDisparityJumps, {10, 30}, -1, {}},
        {"order", &CStereoPair::EnforceFeatureOrder, {10, 10, 25, 10, 10}, 1, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFeatureMatches m(c.disp);
        EXPECT_EQ(c.f(&m.left, &m.right), c.result);
        EXPECT_EQ(m.Kept(c.disp.size()), AllBut(int(c.disp.size()), c.gone));
    }
    EXPECT_EQ(CStereoPair::MatchProfileStub(), 1);
}

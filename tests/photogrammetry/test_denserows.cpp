// The row matchers that maximise: the longest common subsequence and the
// maximum-score path. Their fills against the rules written out plainly
// over the window measure, the rules and the walk back as tables of cases,
// the maximum score replayed by hand on a smooth and a rough row, synthetic
// pairs of known disparity (reported beside OpenCV's block and
// semi-global matchers), and the two commands.
#include "photogrammetry/StereoPair.h"

#include "DenseTestSupport.h"
#include "KnownDisparityPair.h"
#include "QvTestSupport.h"
#include "StereoPeers.h"
#include "WindowTestSupport.h"
#include "numerics/Geometry.h"
#include "platform/Interaction.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>

using namespace qvtest;

namespace {

constexpr double kMaxInit = -DBL_MAX / 2;

// Row r of a raster addressed from 1 at start + 1.
std::vector<unsigned char> RowFrom(const CBytes& b, int r)
{
    std::vector<unsigned char> p(1, 0);
    for (int c = 0; c < b.cols; ++c)
        p.push_back(b.at(c, r));
    return p;
}

// The fills written out plainly over the matrix's accessors, the score of
// each cell from the window measure itself (a window outside its raster,
// -1.0, scores nothing).
void PlainMaxFill(CStereoPair& pair, CDPMatrix& m, int row, int leftStart, int rightStart,
                  const unsigned char* pLeft, double thresh)
{
    for (int i = 1; i <= m.nLeft; ++i)
        for (int j = m.bounds[i].first; j <= m.bounds[i].second; ++j) {
            double s = pair.WindowCC(leftStart + i, row, rightStart + j, row, true);
            if (s == -1.0 || s < thresh)
                s = 0.0;
            s *= pLeft[i];
            DPCell& c = *m.Cell(i, j);
            c = DPCell{0, m.dInit, 0};
            if (s + m.Cost(i - 1, j - 1) > c.cost)
                c = DPCell{3, s + m.Cost(i - 1, j - 1), 'M'};
            if (s + m.Cost(i, j - 1) > c.cost)
                c = DPCell{1, s + m.Cost(i, j - 1), 'L'};
            if (s + m.Cost(i - 1, j) > c.cost)
                c = DPCell{2, s + m.Cost(i - 1, j), 'R'};
        }
}

void PlainLCSFill(CStereoPair& pair, CDPMatrix& m, int row, int leftStart, int rightStart, const unsigned char* pLeft,
                  const unsigned char* pRight, double thresh)
{
    for (int i = 1; i <= m.nLeft; ++i)
        for (int j = m.bounds[i].first; j <= m.bounds[i].second; ++j) {
            bool equal = false;
            if (pair.m_strMethod == "DIFF")
                equal = pLeft[i] != 0 && pRight[j] != 0 && std::abs(pLeft[i] - pRight[j]) <= thresh;
            else if (pair.m_strMethod == "CC") {
                const double s = pair.WindowCC(leftStart + i, row, rightStart + j, row, true);
                equal = s != -1.0 && s >= thresh;
            }
            DPCell& c = *m.Cell(i, j);
            if (equal)
                c = DPCell{3, m.Cost(i - 1, j - 1) + 1.0, 'M'};
            else if (m.Cost(i, j - 1) > m.Cost(i - 1, j))
                c = DPCell{1, m.Cost(i, j - 1), 'L'};
            else
                c = DPCell{2, m.Cost(i - 1, j), 'R'};
        }
}

void ExpectSameCells(const CDPMatrix& a, const CDPMatrix& b)
{
    ASSERT_EQ(a.block.size(), b.block.size());
    for (std::size_t k = 0; k < a.block.size(); ++k) {
        ASSERT_EQ(a.block[k].cost, b.block[k].cost) << "cell " << k;
        ASSERT_EQ(a.block[k].direction, b.block[k].direction) << "cell " << k;
        ASSERT_EQ(a.block[k].label, b.block[k].label) << "cell " << k;
    }
}

} // namespace

// Both fills against their plain rules on random rasters: the scores of the
// fast band correlator must be the measure's own, bit for bit, for windows
// inside and at the edges (the last left window and the right windows of a
// positive offset leave their rasters), for equal and unequal stretches.
TEST(RowMatchers, FillsFollowThePlainRules)
{
    struct Case {
        int cols, rightCols, rows, win, leftStart, rightStart, n, band;
        bool iid;
    };
    const Case cases[] = {
        {70, 70, 13, 5, 2, 2, 66, 12, true},    // the last left window leaves by one column
        {70, 70, 13, 5, 2, 12, 55, 20, false},  // right windows reach past the right raster
        {70, 60, 13, 3, 10, 0, 50, 4, false},
        {70, 70, 13, 7, 3, 3, 64, 70, true},    // band beyond the stretch
        {50, 50, 11, 9, 4, 4, 42, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cols << " / " << c.rightCols << " window " << c.win << " starts "
                                          << c.leftStart << ", " << c.rightStart << " band " << c.band);
        const CBytes l = c.iid ? MakeKnownPair(c.cols, c.rows, 6, 0, true, 11).left : Texture(c.cols, c.rows, 12);
        CBytes r = Texture(c.rightCols, c.rows, 13);
        // Some right windows copy left ones, so that scores reach the threshold.
        for (int y = 0; y < c.rows; ++y)
            for (int x = 0; x + 4 < std::min(c.cols, c.rightCols); ++x)
                if ((x / 11) % 2 == 0)
                    r.at(x, y) = l.at(x + 4, y);
        CPairOf po(l, r);
        po.pair.m_nWinWidth = c.win;
        po.pair.m_nWinHeight = c.win;
        const int row = c.rows / 2;
        const auto L = RowFrom(l, row), R = RowFrom(r, row);
        const unsigned char* pL = L.data() + c.leftStart;
        const unsigned char* pR = R.data() + c.rightStart;
        for (const double thresh : {0.5, -1.0}) {
            CDPMatrix fast, plain;
            ASSERT_EQ(CStereoPair::AllocDPMatrix(c.n, c.n, c.band, &fast, kMaxInit), 1);
            ASSERT_EQ(CStereoPair::AllocDPMatrix(c.n, c.n, c.band, &plain, kMaxInit), 1);
            // Twice without a reset: the second fill must not see the first.
            for (int pass = 0; pass < 2; ++pass)
                ASSERT_EQ(po.pair.FillDPMaxCost(row, c.leftStart, c.rightStart, c.n, pL, c.n, pR, &fast, thresh), 1);
            PlainMaxFill(po.pair, plain, row, c.leftStart, c.rightStart, pL, thresh);
            ExpectSameCells(fast, plain);
            std::vector<int> a, b;
            EXPECT_EQ(CStereoPair::BacktrackDPMax(&fast, &a), CStereoPair::BacktrackDPMax(&plain, &b));
            EXPECT_EQ(a, b);
        }
        for (const char* method : {"CC", "DIFF", "XYZ"}) {
            po.pair.m_strMethod = method;
            const double thresh = std::string(method) == "DIFF" ? 15.0 : 0.6;
            CDPMatrix fast, plain;
            ASSERT_EQ(CStereoPair::AllocDPMatrix(c.n, c.n, c.band, &fast, 0.0), 1);
            ASSERT_EQ(CStereoPair::AllocDPMatrix(c.n, c.n, c.band, &plain, 0.0), 1);
            ASSERT_EQ(po.pair.FillLCSCost(row, c.leftStart, c.rightStart, c.n, pL, c.n, pR, &fast, thresh, 0.0), 1);
            PlainLCSFill(po.pair, plain, row, c.leftStart, c.rightStart, pL, pR, thresh);
            SCOPED_TRACE(method);
            ExpectSameCells(fast, plain);
        }
    }
    // Sizes other than the matrix's are refused.
    CPairOf po(Texture(20, 11, 1), Texture(20, 11, 2));
    CDPMatrix m;
    ASSERT_EQ(CStereoPair::AllocDPMatrix(5, 5, 2, &m, 0.0), 1);
    const auto L = Profile({1, 2, 3, 4, 5});
    EXPECT_EQ(po.pair.FillLCSCost(5, 0, 0, 4, L.data(), 5, L.data(), &m, 15.0, 0.0), -1);
    EXPECT_EQ(po.pair.FillDPMaxCost(5, 0, 0, 5, L.data(), 6, L.data(), &m, 0.5), -1);
}

// The rules as cases on the first cell: equality by grey difference, the
// no-data value, the method, the tie of the two side steps; the score of the
// maximum-score fill (threshold, weight, windows outside) and that every
// step earns it.
TEST(RowMatchers, RulesAsCases)
{
    struct Lcs {
        const char* what;
        int l, r;
        double thresh;
        const char* method;
        char label;
        double cost;
    };
    const Lcs lcs[] = {
        {"100 and 115 within 15", 100, 115, 15.0, "DIFF", 'M', 1.0},
        {"100 and 116 beyond 15", 100, 116, 15.0, "DIFF", 'R', 0.0},   // ties take the cell above
        {"0 is no data", 0, 0, 15.0, "DIFF", 'R', 0.0},
        {"0 on one side", 7, 0, 1e300, "DIFF", 'R', 0.0},
        {"an unknown method", 9, 9, 15.0, "diff", 'R', 0.0},
    };
    CPairOf po(Texture(20, 11, 1), Texture(20, 11, 2));
    for (const Lcs& c : lcs) {
        SCOPED_TRACE(c.what);
        po.pair.m_strMethod = c.method;
        CDPMatrix m;
        ASSERT_EQ(CStereoPair::AllocDPMatrix(2, 2, 1, &m, 0.0), 1);
        const auto L = Profile({c.l, 50}), R = Profile({c.r, 200});
        ASSERT_EQ(po.pair.FillLCSCost(0, 0, 0, 2, L.data(), 2, R.data(), &m, c.thresh, 0.0), 1);
        EXPECT_EQ(m.Cell(1, 1)->label, c.label);
        EXPECT_EQ(m.Cost(1, 1), c.cost);
    }
    // Not equal: the left neighbour only when strictly larger.
    {
        po.pair.m_strMethod = "DIFF";
        CDPMatrix m;
        ASSERT_EQ(CStereoPair::AllocDPMatrix(3, 3, 2, &m, 0.0), 1);
        // (1, 1) equal: 1. (1, 2): left 1 > above 0: 'L'. (2, 1): left 0, above 1: 'R'.
        const auto L = Profile({10, 90, 170}), R = Profile({10, 250, 250});
        ASSERT_EQ(po.pair.FillLCSCost(0, 0, 0, 3, L.data(), 3, R.data(), &m, 15.0, 0.0), 1);
        EXPECT_EQ(m.Cell(1, 2)->label, 'L');
        EXPECT_EQ(m.Cost(1, 2), 1.0);
        EXPECT_EQ(m.Cell(2, 1)->label, 'R');
        EXPECT_EQ(m.Cost(2, 1), 1.0);
        // (2, 2): left C(2, 1) = 1 equals above C(1, 2) = 1: the cell above.
        EXPECT_EQ(m.Cell(2, 2)->label, 'R');
    }

    // The maximum score of a window pair: left windows 5 x 1 of grey
    // 1 2 3 4 5 around column 3 of row 0; right windows chosen so that the
    // coefficient is 0.8 (1 3 2 5 4), below 0.5 (3 1 5 4 2) or 1.0.
    struct Score {
        const char* what;
        std::vector<int> right;   // the right row, columns 1..5 (centre 3)
        int grey;                 // the left pixel's grey value (weight)
        double thresh;
        double want;              // score of cell (1, 1)
    };
    const Score scores[] = {
        {"0.8 at grey 200", {1, 3, 2, 5, 4}, 200, 0.5, 160.0},
        {"below the threshold", {3, 1, 5, 4, 2}, 200, 0.5, 0.0},
        {"equal to the threshold", {1, 3, 2, 5, 4}, 100, 0.8, 80.0},
        {"1.0 at grey 7", {11, 12, 13, 14, 15}, 7, 0.5, 7.0},
    };
    for (const Score& c : scores) {
        SCOPED_TRACE(c.what);
        CBytes l{6, 1, {0, 1, 2, 3, 4, 5}}, r{6, 1, {0, 0, 0, 0, 0, 0}};
        for (int k = 0; k < 5; ++k)
            r.at(k + 1, 0) = static_cast<std::uint8_t>(c.right[std::size_t(k)]);
        CPairOf p(l, r);
        p.pair.m_nWinWidth = 5;
        p.pair.m_nWinHeight = 1;
        CDPMatrix m;
        ASSERT_EQ(CStereoPair::AllocDPMatrix(2, 2, 1, &m, kMaxInit), 1);
        // Left pixel 1 is column 2 of the stretch from 2; its window is
        // centred on column 3 (one to the right), so is the right one.
        const auto L = Profile({c.grey, 0});
        ASSERT_EQ(p.pair.FillDPMaxCost(0, 2, 2, 2, L.data(), 2, L.data(), &m, c.thresh), 1);
        EXPECT_EQ(m.Cost(1, 1), c.want);
        EXPECT_EQ(m.Cell(1, 1)->label, 'M');
        // (1, 2): its right window (columns 2..6) leaves the raster: no
        // score; the step from (1, 1) carries its cost when that is larger
        // than the diagonal's 0. (2, 2): the left window leaves too.
        EXPECT_EQ(m.Cost(1, 2), c.want);
        EXPECT_EQ(m.Cell(1, 2)->label, c.want > 0.0 ? 'L' : 'M');
        EXPECT_EQ(m.Cost(2, 2), c.want);
    }
    // Every step earns the score, the side steps included: left pixel 1
    // (window 1 2 3) correlates fully with right pixels 1 and 2 (windows
    // 1 2 3 and 2 3 4), so (1, 2) is reached from the left at 10 + 10.
    {
        CBytes l{6, 1, {0, 1, 2, 3, 0, 0}}, r{6, 1, {0, 1, 2, 3, 4, 9}};
        CPairOf p(l, r);
        p.pair.m_nWinWidth = 3;
        p.pair.m_nWinHeight = 1;
        CDPMatrix m;
        ASSERT_EQ(CStereoPair::AllocDPMatrix(2, 2, 1, &m, kMaxInit), 1);
        const auto L = Profile({10, 0});
        ASSERT_EQ(p.pair.FillDPMaxCost(0, 1, 1, 2, L.data(), 2, L.data(), &m, 0.5), 1);
        EXPECT_EQ(m.Cost(1, 1), 10.0);
        EXPECT_EQ(m.Cell(1, 1)->label, 'M');
        EXPECT_EQ(m.Cost(1, 2), 20.0);
        EXPECT_EQ(m.Cell(1, 2)->label, 'L');
    }
}

// The walk of both matchers as cases on a 6 x 6 matrix of band 2: the end
// cell (the last row's first three columns, ties to the left; then per row
// up the first band column when as large, the last when larger), the slide
// to the left over equal costs, pairs only for 'M' cells, -1 on a cell
// without a direction.
TEST(RowMatchers, WalkBack)
{
    struct Set {
        int i, j;
        double cost;
        char label;
    };
    struct Case {
        const char* what;
        std::vector<Set> cells;
        int result;
        std::vector<int> path;
    };
    // Every band cell a diagonal match costing 10 * row + column, unless set.
    const Case cases[] = {
        {"the last row's largest", {}, 1, {5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0}},
        {"ties in the last row go left",
         {{6, 4, 100.0, 'M'}, {6, 5, 100.0, 'M'}, {6, 6, 100.0, 'M'}},
         1,
         {5, 3, 4, 2, 3, 1, 2, 0}},
        {"a first band column as large, higher up",
         {{6, 6, 70.0, 'M'}, {4, 2, 70.0, 'M'}},
         1,
         {3, 1, 2, 0}},
        {"a last band column larger",
         {{3, 5, 99.0, 'M'}},
         1,
         {2, 4, 1, 3, 0, 2}},
        {"the walk slides left over equal costs",
         {{6, 6, 200.0, 'R'}, {5, 6, 50.0, 'L'}, {5, 5, 50.0, 'L'}, {5, 4, 50.0, 'M'}},
         1,
         {4, 3, 3, 2, 2, 1, 1, 0}},
        {"only M cells give pairs (up from the end, then diagonally)",
         {{6, 6, 200.0, 'R'}},
         1,
         {4, 5, 3, 4, 2, 3, 1, 2, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDPMatrix m;
        ASSERT_EQ(CStereoPair::AllocDPMatrix(6, 6, 2, &m, kMaxInit), 1);
        for (int i = 1; i <= 6; ++i)
            for (int j = m.bounds[i].first; j <= m.bounds[i].second; ++j)
                *m.Cell(i, j) = DPCell{3, 10.0 * i + j, 'M'};
        for (const Set& s : c.cells)
            *m.Cell(s.i, s.j) = DPCell{static_cast<std::uint8_t>(s.label == 'M' ? 3 : s.label == 'L' ? 1 : 2), s.cost,
                                       s.label};
        std::vector<int> path;
        EXPECT_EQ(CStereoPair::BacktrackDPMax(&m, &path), c.result);
        EXPECT_EQ(path, c.path);
    }
    // A cell without a direction ends the walk, the pairs so far kept.
    CDPMatrix m;
    ASSERT_EQ(CStereoPair::AllocDPMatrix(6, 6, 2, &m, kMaxInit), 1);
    for (int i = 1; i <= 6; ++i)
        for (int j = m.bounds[i].first; j <= m.bounds[i].second; ++j)
            *m.Cell(i, j) = DPCell{3, 10.0 * i + j, 'M'};
    *m.Cell(4, 4) = DPCell{0, 44.0, 0};
    std::vector<int> path;
    EXPECT_EQ(CStereoPair::BacktrackDPMax(&m, &path), -1);
    EXPECT_EQ(path, (std::vector<int>{5, 5, 4, 4}));

    // The longest common subsequence at the right end of a band: the cell
    // (2, 4) has a left neighbour of 0 and takes the 0 of the cell beyond
    // row 1's band (from above); a walk that reaches it slides left into the
    // band's zeros and goes on from the first of them.
    CPairOf po(Texture(20, 11, 1), Texture(20, 11, 2));
    po.pair.m_strMethod = "DIFF";
    CDPMatrix lcs;
    ASSERT_EQ(CStereoPair::AllocDPMatrix(6, 6, 2, &lcs, 0.0), 1);
    const auto L = Profile({200, 200, 200, 50, 60, 70}), R = Profile({10, 20, 30, 50, 60, 70});
    ASSERT_EQ(po.pair.FillLCSCost(0, 0, 0, 6, L.data(), 6, R.data(), &lcs, 15.0, 0.0), 1);
    EXPECT_EQ(lcs.Cell(2, 4)->label, 'R');
    EXPECT_EQ(lcs.Cost(2, 4), 0.0);
    std::vector<int> lp;
    EXPECT_EQ(CStereoPair::BacktrackDPMax(&lcs, &lp), 1);
    EXPECT_EQ(lp, (std::vector<int>{5, 5, 4, 4, 3, 3}));
}

// The maximum-score fill and walk replayed by hand on a row pair of four
// pixels at disparity 0 (the right image is the left one), band 1, 1 x 3
// windows: pixel i's window is column i (one to the right of the pixel),
// its weight its own grey value, the middle byte of column i - 1. Each
// column is a window of one of three kinds, P (99 100 101), Q (100 98 102)
// or N (101 100 99): P and Q correlate 0.5, P and N -1.
//
// Smooth, columns P Q P Q P, threshold 0.4: weights 100 98 100 98; a cell
// scores its weight at j = i and half of it beside. Score, cost and label
// of each cell (the diagonal, the left and the upper candidate in this
// order, each taken only when strictly larger):
//           j = 1          2            3            4
//   i = 1   100 100 M    50 150 L
//   i = 2    49 149 R    98 248 R     49 297 L
//   i = 3                50 298 R    100 398 L     50 448 L
//   i = 4                             49 447 R     98 546 R
// (2, 2): diagonal 98 + 100 = 198, from the left 98 + 149 = 247, from above
// 98 + 150 = 248. Every step earns its cell's score, so two side steps
// through a neighbour that scores at all beat one diagonal step. The walk
// from the largest end cost, (4, 4), steps R L L R R L to (1, 1), the only
// 'M' it meets: one pair, (0, 0), the stretch's first pixel, where all four
// pixels have a true match of correlation 1.
//
// Rough, columns P N P N P: the neighbours score 0, so a side step only
// ties the diagonal, which wins ties: four pairs.
TEST(RowMatchers, MaximumScoreReplay)
{
    const std::uint8_t P[3] = {99, 100, 101}, Q[3] = {100, 98, 102}, N[3] = {101, 100, 99};
    struct Cell {
        int i, j;
        double cost;
        char label;
    };
    struct Case {
        const char* what;
        const std::uint8_t* other;   // columns 1 and 3; 0, 2 and 4 are P
        std::vector<Cell> cells;
        std::vector<int> path;
    };
    const Case cases[] = {
        {"smooth",
         Q,
         {{1, 1, 100, 'M'}, {1, 2, 150, 'L'}, {2, 1, 149, 'R'}, {2, 2, 248, 'R'}, {2, 3, 297, 'L'},
          {3, 2, 298, 'R'}, {3, 3, 398, 'L'}, {3, 4, 448, 'L'}, {4, 3, 447, 'R'}, {4, 4, 546, 'R'}},
         {0, 0}},
        {"rough",
         N,
         {{1, 1, 100, 'M'}, {1, 2, 100, 'L'}, {2, 1, 100, 'R'}, {2, 2, 200, 'M'}, {2, 3, 200, 'L'},
          {3, 2, 200, 'R'}, {3, 3, 300, 'M'}, {3, 4, 300, 'L'}, {4, 3, 300, 'R'}, {4, 4, 400, 'M'}},
         {3, 3, 2, 2, 1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBytes img{5, 3, std::vector<std::uint8_t>(15, 0)};
        for (int x = 0; x < 5; ++x)
            for (int y = 0; y < 3; ++y)
                img.at(x, y) = (x % 2 ? c.other : P)[y];
        CPairOf po(img, img);
        po.pair.m_nWinWidth = 1;
        po.pair.m_nWinHeight = 3;
        const auto row = RowFrom(img, 1);
        CDPMatrix m;
        ASSERT_EQ(CStereoPair::AllocDPMatrix(4, 4, 1, &m, kMaxInit), 1);
        ASSERT_EQ(po.pair.FillDPMaxCost(1, 0, 0, 4, row.data(), 4, row.data(), &m, 0.4), 1);
        for (const Cell& e : c.cells) {
            SCOPED_TRACE(::testing::Message() << "cell (" << e.i << ", " << e.j << ")");
            ASSERT_NE(m.Cell(e.i, e.j), nullptr);
            EXPECT_EQ(m.Cost(e.i, e.j), e.cost);
            EXPECT_EQ(m.Cell(e.i, e.j)->label, e.label);
        }
        std::vector<int> path;
        EXPECT_EQ(CStereoPair::BacktrackDPMax(&m, &path), 1);
        EXPECT_EQ(path, c.path);
    }
}

namespace {

// The evaluated pixels of a row matcher's result: matched rows, columns of
// the stretch, constant areas more than half a window from an edge.
std::function<bool(int, int)> RowMatcherPixels(const CKnownPair& p, int firstCol, int lastCol, int win)
{
    return [&p, firstCol, lastCol, win](int r, int c) {
        return r >= 9 && r < p.rows() - 9 && c >= firstCol && c <= lastCol && p.Constant(r, c, win, win);
    };
}

std::function<double(int, int)> NonZero(const CErdasImage& disp)
{
    return [&disp](int r, int c) {
        const double v = Pixel(disp, r, c);
        return v == 0.0 ? std::nan("") : v;
    };
}

} // namespace

// The longest common subsequence on an i.i.d. textured pair (rows aligned,
// as it reads them): at least 95 % of the pixels of constant areas exact.
TEST(RowMatchers, KnownDisparityLongestCommonSubsequence)
{
    const CKnownPair p = MakeKnownPair(260, 44, 20, 0, true, 31);
    CPairOf po(p.left, p.right);
    po.pair.m_strMethod = "DIFF";
    po.pair.m_dMatchThresh = 15.0;
    CErdasImage disp;
    ASSERT_EQ(po.pair.MatchMaxRows(CStereoPair::ERowMaxFill::LCS, -24, 12, &disp, nullptr), 1);
    ASSERT_EQ(disp.GetPackType(), LAN_I16);
    // Evaluated from column 40, where the peers' 32 disparities from 8 start.
    const auto eval = RowMatcherPixels(p, 40, 259, 1);
    const CDispScore s = ScoreDisparity(p, eval, NonZero(disp));
    ASSERT_GT(s.n, 3000);
    EXPECT_GE(s.Exact(), 0.95) << s.Text();
    ReportScores("Longest common subsequence, i.i.d. texture, 260 x 44, disparities 20..28", "ours", s, p, eval, 8,
                 32, 9);
    // Rows 0..8 and the last 9 are not matched.
    for (int r : {0, 8, 35, 43})
        for (int c = 30; c < 260; c += 7)
            EXPECT_EQ(Pixel(disp, r, c), 0.0) << r << ", " << c;
}

// The maximum score on an i.i.d. textured pair: at least 98 % exact in
// constant areas; on the smooth texture the result is reported only (its
// occlusion steps earn score as well).
TEST(RowMatchers, KnownDisparityMaximumScore)
{
    for (const bool iid : {true, false}) {
        SCOPED_TRACE(iid ? "i.i.d." : "smooth");
        const CKnownPair p = MakeKnownPair(260, 44, 20, 0, iid, 32);
        CPairOf po(p.left, p.right);
        po.pair.m_strMethod = "CC";
        po.pair.m_dMatchThresh = 0.5;
        po.pair.m_nWinWidth = po.pair.m_nWinHeight = 9;
        CErdasImage disp;
        ASSERT_EQ(po.pair.MatchMaxRows(CStereoPair::ERowMaxFill::DPMax, -24, 55, &disp, nullptr), 1);
        const auto eval = RowMatcherPixels(p, 40, 255, 9);
        const CDispScore s = ScoreDisparity(p, eval, NonZero(disp));
        ASSERT_GT(s.n, 2000);
        if (iid) {
            EXPECT_GE(s.Exact(), 0.98) << s.Text();
        }
        ReportScores(std::string("Maximum score, ") + (iid ? "i.i.d." : "smooth") +
                         " texture, 260 x 44, 9 x 9 windows, disparities 20..28",
                     "ours", s, p, eval, 8, 32, 9);
    }
}

namespace {

void ExpectRowInputs(qv::CScriptedUiGuard& g, const CPairFiles& f, const char* maxDisparity)
{
    std::vector<std::pair<std::string, std::string>> fields = {{"Left Image:", f.left},
                                                               {"Right Image:", f.right},
                                                               {"Target Window Width:", "9"},
                                                               {"Target Window Height:", "9"}};
    if (maxDisparity)
        fields.push_back({"Max Disparity:", maxDisparity});
    g->ExpectDialog("Inputs for matching", fields);
}

bool Exists(const char* name) { return std::filesystem::exists(name); }

} // namespace

// The two commands as cases: their presets (threshold, maximum disparity,
// the offset's default), their outputs in the working folder, the dumps
// under the trace (the maximum score dumps its first row, 9; the longest
// common subsequence row 810, which a 40-row image does not reach), the
// refusals where a value is asked (a maximum disparity below 1 at OK of the
// inputs, an offset that leaves no columns at its prompt), each followed by
// an answer taken, and the inputs cancelled.
TEST(RowMatchers, Commands)
{
    const CKnownPair p = MakeKnownPair(120, 40, 10, 0, true, 33, false);
    Scratch dir("qv_rowcmd");
    const CPairFiles files(dir, p.left, p.right);
    const CCwdGuard cwd(dir.Path());
    struct Case {
        const char* what;
        bool bLCS;
        bool bInputs;
        const char* maxDisparity;   // typed into the dialog; null: the preset
        const char* offset;         // null: the value dialog cancelled (preset kept)
        const char* corrected;      // typed after the refused offset or maximum disparity; null: none
        bool bTrace;
        int result;
        const char* message;
        bool bWritten, bInitDump, bRowDumps;
    };
    const Case cases[] = {
        {"LCS", true, true, nullptr, "-10", nullptr, false, 1, nullptr, true, false, false},
        {"LCS, offset cancelled, traced", true, true, nullptr, nullptr, nullptr, true, 1, nullptr, true, true, false},
        {"LCS, no columns", true, true, nullptr, "-200", "-10", false, 1,
         "Please enter an integer between -119 and 118: the column offset must leave columns of the rows to match.",
         true, false, false},
        {"maximum score, traced", false, true, nullptr, "-10", nullptr, true, 1, nullptr, true, true, true},
        {"maximum score, no columns with the window's margin", false, true, nullptr, "116", "-10", false, 1,
         "Please enter an integer between -111 and 114: the column offset must leave columns of the rows to match.",
         true, false, false},
        {"maximum score, range 0", false, true, "0", "-10", "55", false, 1, "The maximum disparity must be at least 1!",
         true, false, false},
        {"maximum score, cancelled", false, false, nullptr, nullptr, nullptr, false, -1, nullptr, false, false, false},
    };
    const char* dumps[] = {"DPCost_Img.lan", "DPCost_Img_NoPixel.lan", "leftProfile.txt", "rightProfile.txt",
                           "DP_Disparity.log"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            if (e.path().stem() != "left" && e.path().stem() != "right")
                std::filesystem::remove(e.path());
        qv::CScriptedUiGuard g;
        if (!c.bInputs) {
            g->ExpectDialog("Inputs for matching", {}, qv::IDCANCEL);
        } else {
            ExpectRowInputs(g, files, c.maxDisparity);
            // A range refused at OK, corrected in the dialog shown again.
            const bool bRangeRefused = c.maxDisparity && c.corrected;
            if (bRangeRefused)
                ExpectRowInputs(g, files, c.corrected);
            if (c.offset)
                g->ExpectValue("Please input a value.", c.offset);
            else
                g->ExpectDialog("Please input a value.", {}, qv::IDCANCEL);
            if (c.corrected && !bRangeRefused)
                g->ExpectValue("Please input a value.", c.corrected);
        }
        CStereoPair pair;
        pair.m_nDispScale = 3;
        qv::EnableTrace(c.bTrace);
        const int r = c.bLCS ? pair.MatchLCS() : pair.MatchDPMax();
        qv::EnableTrace(false);
        EXPECT_EQ(r, c.result);
        ExpectOnlyMessage(g, c.message);
        EXPECT_EQ(Exists("DisparityMap.lan"), c.bWritten);
        EXPECT_EQ(Exists("DP_GroundPts.log"), c.bWritten);
        EXPECT_EQ(Exists("DPCost_Img_Init.lan"), c.bInitDump);
        for (const char* d : dumps)
            EXPECT_EQ(Exists(d), c.bRowDumps) << d;
        EXPECT_EQ(qv::WaitCursorDepth(), 0);
        const auto dialogs = g->EventsOf("dialog");
        ASSERT_FALSE(dialogs.empty());
        EXPECT_EQ(dialogs[0].Field("Match Threshold:"), c.bLCS ? "15" : "0.5");
        EXPECT_EQ(dialogs[0].Field("Max Disparity:"), c.bLCS ? "12" : "55");
        if (!c.bInputs)
            continue;
        EXPECT_EQ(pair.m_pLeftPhoto, nullptr);   // unloaded
        ASSERT_GE(dialogs.size(), 2u);
        // The first showing of the value dialog, after the inputs (shown
        // twice when they refused the range).
        const std::size_t nOffsetShowing = c.maxDisparity && c.corrected ? 2 : 1;
        ASSERT_GT(dialogs.size(), nOffsetShowing);
        EXPECT_EQ(dialogs[nOffsetShowing].Field("1010"), c.bLCS ? "-5" : "-10");
        EXPECT_EQ(pair.m_strMethod, c.bLCS ? "DIFF" : "CC");
        EXPECT_EQ(pair.m_nDispScale, c.bLCS ? 3 : 1);
        if (!c.bWritten)
            continue;
        // The disparities of the kernel on the same pair, with the command's
        // offset and parameters.
        CErdasImage disp, want;
        ASSERT_EQ(disp.Open("DisparityMap.lan"), 1);
        CPairOf po(p.left, p.right);
        po.pair.m_strMethod = pair.m_strMethod;
        po.pair.m_dMatchThresh = pair.m_dMatchThresh;
        po.pair.m_nDispScale = pair.m_nDispScale;
        po.pair.m_nWinWidth = pair.m_nWinWidth;
        po.pair.m_nWinHeight = pair.m_nWinHeight;
        const int offset = c.corrected && !c.maxDisparity ? std::atoi(c.corrected) : c.offset ? std::atoi(c.offset) : -5;
        ASSERT_EQ(po.pair.MatchMaxRows(c.bLCS ? CStereoPair::ERowMaxFill::LCS : CStereoPair::ERowMaxFill::DPMax, offset,
                                       pair.m_nSearchRange, &want, nullptr),
                  1);
        int nTen = 0;
        for (int row = 0; row < p.rows(); ++row)
            for (int col = 0; col < p.cols(); ++col) {
                ASSERT_EQ(Pixel(disp, row, col), Pixel(want, row, col)) << row << ", " << col;
                nTen += Pixel(disp, row, col) == 10.0 * pair.m_nDispScale;
            }
        EXPECT_GT(nTen, 22 * 80);
        if (c.bRowDumps) {
            // The profiles: the whole row, each value after its index.
            const std::string prof = ReadAllText("leftProfile.txt");
            EXPECT_EQ(prof.rfind("0 " + std::to_string(p.left.at(0, 9)) + " 1 " + std::to_string(p.left.at(1, 9)), 0),
                      0u)
                << prof.substr(0, 40);
            CErdasImage cost;
            ASSERT_EQ(cost.Open("DPCost_Img.lan"), 1);
            EXPECT_EQ(cost.GetPackType(), LAN_F64);
        }
    }
}

// The longest common subsequence dumps image row 810 (under the trace),
// with the matrix's profiles and the row's pairs; an image of 830 rows
// reaches it.
TEST(RowMatchers, LongestCommonSubsequenceDebugRow)
{
    const CKnownPair p = MakeKnownPair(40, 830, 5, 0, true, 34, false);
    Scratch dir("qv_rowdebug");
    const CPairFiles files(dir, p.left, p.right);
    const CCwdGuard cwd(dir.Path());
    qv::CScriptedUiGuard g;
    ExpectRowInputs(g, files, nullptr);
    g->ExpectValue("Please input a value.", "-5");
    CStereoPair pair;
    qv::EnableTrace(true);
    EXPECT_EQ(pair.MatchLCS(), 1);
    qv::EnableTrace(false);
    for (const char* d : {"DPCost_Img_Init.lan", "DPCost_Img.lan", "DPCost_Img_NoPixel.lan", "leftProfile.txt",
                          "rightProfile.txt", "DP_Disparity.log"})
        EXPECT_TRUE(Exists(d)) << d;
    // The profile of row 810 and the pairs: left column, right column,
    // their difference (5 for the matched ground).
    EXPECT_EQ(ReadAllText("leftProfile.txt").rfind("0 " + std::to_string(p.left.at(0, 810)) + " ", 0), 0u);
    const std::string pairs = ReadAllText("DP_Disparity.log");
    EXPECT_EQ(pairs.substr(0, pairs.find('\n')), "39 34 5");
    // With the profiles, column 0 of the cost image holds the left pixels
    // from the stretch's start (column 5), row 0 the right ones.
    CErdasImage cost;
    ASSERT_EQ(cost.Open("DPCost_Img.lan"), 1);
    EXPECT_EQ(Pixel(cost, 1, 0), p.left.at(5, 810));
    EXPECT_EQ(Pixel(cost, 0, 2), p.right.at(1, 810));
}

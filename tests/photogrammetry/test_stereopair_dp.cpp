// Dense matching by dynamic programming: the banded matrix, the fill's tie
// order, the end cell and the walk back, the stretch of columns, the row
// writers, a synthetic epipolar pair of known disparity, and the command on
// the test bed's normal pair.
#include "photogrammetry/StereoPair.h"

#include "DenseTestSupport.h"
#include "QvTestSupport.h"
#include "TestBed.h"
#include "geometry/GeomPolygon.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace qvtest;
using qv::CScriptedUiGuard;

namespace {

constexpr double kInit = DBL_MAX / 2;

// The working folder moved into a scratch folder for the command's fixed
// output names.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& p) : m_old(std::filesystem::current_path())
    {
        std::filesystem::current_path(p);
    }
    ~WorkingFolder() { std::filesystem::current_path(m_old); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path m_old;
};

// A one-band byte raster.
void MakeByteImage(CErdasImage* img, int w, int h, const std::vector<std::uint8_t>& data)
{
    ASSERT_TRUE(MakeLanBytes(img, data, w, h));
}

} // namespace

// The band of each row, the cells it holds and the state after allocation,
// for a matrix of 6 x 6 with half-width 2 (written out by hand).
TEST(DPMatrix, BandLayoutAndInitialState)
{
    CDPMatrix m;
    ASSERT_EQ(CStereoPair::AllocDPMatrix(6, 6, 2, &m, kInit), 1);
    EXPECT_EQ(m.band, 2);
    struct Row {
        int first, last, cells;
    };
    const Row want[] = {{1, 2, 4}, {1, 3, 5}, {1, 4, 6}, {1, 5, 7}, {2, 6, 6}, {3, 6, 5}, {4, 6, 4}};
    for (int i = 0; i <= 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.bounds[i].first, want[i].first);
        EXPECT_EQ(m.bounds[i].second, want[i].last);
        EXPECT_EQ(m.cells[i], want[i].cells);
        // Cell 0 stands for the column before the band.
        EXPECT_EQ(m.Cell(i, want[i].first - 1), m.rows[i]);
        EXPECT_EQ(m.Cell(i, want[i].first - 2), nullptr);
        EXPECT_EQ(m.Cell(i, want[i].first - 1 + want[i].cells), nullptr);
    }
    // Row 0 and column 0 of rows 0..band + 1 are free starts; the rest init,
    // column 0 of row 4 included (it lies before that row's band).
    for (int j = 0; j <= 3; ++j)
        EXPECT_EQ(m.Cost(0, j), 0.0);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(m.Cost(i, 0), 0.0);
    EXPECT_EQ(m.Cost(4, 1), kInit);
    EXPECT_EQ(m.Cost(3, 6), kInit);   // the cell beyond row 3's band
    EXPECT_EQ(m.Cost(6, 6), kInit);
    EXPECT_EQ(m.Cost(1, 5), kInit);   // not held: reads as init

    // Sizes: the band shrinks to the stretch, negatives are refused.
    struct Case {
        int nLeft, nRight, band, result, wantBand;
    };
    const Case cases[] = {
        {5, 5, 15, 1, 4}, {5, 8, 15, 1, 4}, {1, 1, 3, 1, 0}, {10, 10, 0, 1, 0},
        {-1, 5, 2, -1, 0}, {5, -1, 2, -1, 0}, {5, 5, -1, -1, 0}, {0, 0, 2, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.nLeft << " x " << c.nRight << " band " << c.band);
        CDPMatrix a;
        EXPECT_EQ(CStereoPair::AllocDPMatrix(c.nLeft, c.nRight, c.band, &a, kInit), c.result);
        EXPECT_EQ(a.IsAllocated(), c.result == 1);
        if (c.result == 1) {
            EXPECT_EQ(a.band, c.wantBand);
        }
    }
    EXPECT_EQ(CStereoPair::FreeDPMatrix(6, &m), 1);
    EXPECT_FALSE(m.IsAllocated());
    EXPECT_EQ(CStereoPair::FreeDPMatrix(6, &m), -1);
    EXPECT_EQ(CStereoPair::ResetDPCosts(&m, kInit), -1);
}

// The fill's tie order on the first cell: the diagonal before the step from
// the left, the left before the step from above; a step replaces only when
// strictly cheaper.
TEST(DPMatrix, FillTieOrder)
{
    struct Case {
        int l, r;           // the first left and right pixel
        char label;         // of cell (1, 1)
        double cost;
    };
    const Case cases[] = {
        {0, 49, 'M', 49.0},   // match cheaper than an occlusion
        {0, 50, 'M', 50.0},   // match and left step equal: the match
        {0, 51, 'L', 50.0},   // left and above equal: the left step
        {200, 0, 'L', 50.0},
        {7, 7, 'M', 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.l << " / " << c.r);
        CDPMatrix m;
        ASSERT_EQ(CStereoPair::AllocDPMatrix(2, 2, 1, &m, kInit), 1);
        const auto L = Profile({c.l, 0}), R = Profile({c.r, 0});
        ASSERT_EQ(CStereoPair::FillDPCost(0, 0, 0, 2, L.data(), 2, R.data(), &m), 1);
        EXPECT_EQ(m.Cell(1, 1)->label, c.label);
        EXPECT_EQ(m.Cell(1, 1)->direction, c.label == 'M' ? 3 : 1);
        EXPECT_EQ(m.Cost(1, 1), c.cost);
    }
    // From above when it alone is cheapest: in a middle row the column
    // before the band holds the initial value, so the first band cell has
    // no step from the left.
    CDPMatrix m6;
    ASSERT_EQ(CStereoPair::AllocDPMatrix(6, 6, 1, &m6, kInit), 1);
    const auto L6 = Profile({10, 20, 250, 40, 50, 60}), R6 = Profile({10, 20, 30, 40, 50, 60});
    ASSERT_EQ(CStereoPair::FillDPCost(0, 0, 0, 6, L6.data(), 6, R6.data(), &m6), 1);
    ASSERT_EQ(m6.bounds[3].first, 2);
    // (3, 2): match 230 + C(2, 1) = 240, above 50 + C(2, 2) = 50.
    EXPECT_EQ(m6.Cell(3, 2)->label, 'R');
    EXPECT_EQ(m6.Cell(3, 2)->direction, 2);
    EXPECT_EQ(m6.Cost(3, 2), 50.0);

    CDPMatrix m;
    ASSERT_EQ(CStereoPair::AllocDPMatrix(2, 2, 1, &m, kInit), 1);
    const auto L = Profile({10, 250}), R = Profile({10, 0});
    // Sizes other than the matrix's are refused.
    EXPECT_EQ(CStereoPair::FillDPCost(0, 0, 0, 3, L.data(), 2, R.data(), &m), -1);
    // The variant charges the grey difference on the side steps too.
    ASSERT_EQ(CStereoPair::ResetDPCosts(&m, kInit), 1);
    ASSERT_EQ(CStereoPair::FillDPCostAlt(2, L.data(), 2, R.data(), &m), 1);
    EXPECT_EQ(m.Cost(1, 1), 0.0);
    EXPECT_EQ(m.Cost(2, 1), 240.0);   // every step costs |250 - 10|
}

// The fill against the rule written out plainly over the matrix's own
// accessors, on random rows: equal and unequal lengths, bands from 0 to
// beyond the stretch, both cost rules, and borders that are not whole
// numbers (the fill's road in doubles) or hold other whole numbers.
TEST(DPMatrix, FillMatchesThePlainRule)
{
    auto plainFill = [](CDPMatrix& m, const std::vector<unsigned char>& L, const std::vector<unsigned char>& R,
                        bool bGreySides) {
        for (int i = 1; i <= m.nLeft; ++i)
            for (int j = m.bounds[i].first; j <= m.bounds[i].second; ++j) {
                const double d = std::fabs(double(L[i]) - double(R[j]));
                const double side = bGreySides ? d : 50.0;
                DPCell& c = *m.Cell(i, j);
                c = DPCell{0, m.dInit, 0};
                if (d + m.Cost(i - 1, j - 1) < c.cost)
                    c = DPCell{3, d + m.Cost(i - 1, j - 1), 'M'};
                if (side + m.Cost(i, j - 1) < c.cost)
                    c = DPCell{1, side + m.Cost(i, j - 1), 'L'};
                if (side + m.Cost(i - 1, j) < c.cost)
                    c = DPCell{2, side + m.Cost(i - 1, j), 'R'};
            }
    };
    struct Case {
        int nLeft, nRight, band;
        bool bGreySides;
        double border;   // added to row 0 and the cells of column 0
        int grey;        // grey range of the pixels
    };
    const Case cases[] = {
        {40, 40, 5, false, 0.0, 256}, {40, 40, 5, false, 0.0, 8},   {40, 40, 0, false, 0.0, 256},
        {40, 40, 60, false, 0.0, 256}, {30, 45, 4, false, 0.0, 256}, {45, 30, 4, false, 0.0, 256},
        {40, 40, 5, true, 0.0, 256},  {40, 40, 5, false, 0.25, 256}, {40, 40, 5, false, 7.0, 64},
        {30, 45, 6, true, 0.5, 256},
    };
    std::mt19937 gen(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.nLeft << " x " << c.nRight << " band " << c.band << " border "
                                          << c.border << (c.bGreySides ? " grey sides" : ""));
        for (int rep = 0; rep < 3; ++rep) {
            std::vector<unsigned char> L(c.nLeft + 1), R(c.nRight + 1);
            for (auto& v : L)
                v = static_cast<unsigned char>(gen() % c.grey);
            for (auto& v : R)
                v = static_cast<unsigned char>(gen() % c.grey);
            CDPMatrix fast, plain;
            ASSERT_EQ(CStereoPair::AllocDPMatrix(c.nLeft, c.nRight, c.band, &fast, kInit), 1);
            ASSERT_EQ(CStereoPair::AllocDPMatrix(c.nLeft, c.nRight, c.band, &plain, kInit), 1);
            for (CDPMatrix* m : {&fast, &plain}) {
                for (int k = 0; k < m->cells[0]; ++k)
                    m->rows[0][k].cost += c.border * (k % 3);
                for (int i = 1; i <= m->band + 1 && i <= m->nLeft; ++i)
                    m->rows[i][0].cost += c.border * i;
            }
            // Fill twice without a reset in between: the second fill must not
            // see the first.
            for (int pass = 0; pass < 2; ++pass)
                ASSERT_EQ(c.bGreySides ? CStereoPair::FillDPCostAlt(c.nLeft, L.data(), c.nRight, R.data(), &fast)
                                       : CStereoPair::FillDPCost(0, 0, 0, c.nLeft, L.data(), c.nRight, R.data(), &fast),
                          1);
            plainFill(plain, L, R, c.bGreySides);
            ASSERT_EQ(fast.block.size(), plain.block.size());
            for (std::size_t k = 0; k < fast.block.size(); ++k) {
                ASSERT_EQ(fast.block[k].cost, plain.block[k].cost) << "cell " << k;
                ASSERT_EQ(fast.block[k].direction, plain.block[k].direction) << "cell " << k;
                ASSERT_EQ(fast.block[k].label, plain.block[k].label) << "cell " << k;
            }
            std::vector<int> a, b;
            EXPECT_EQ(CStereoPair::BacktrackDP(&fast, &a), CStereoPair::BacktrackDP(&plain, &b));
            EXPECT_EQ(a, b);
        }
    }
}

// The end cell of the walk: the last column's minimum (ties to the larger
// row), then the last row's first band + 1 columns (ties to the right, and
// a last-row cell as cheap as the last column's minimum wins).
TEST(DPMatrix, EndCellTies)
{
    struct Set {
        int i, j;
        double cost;
    };
    struct Case {
        const char* what;
        std::vector<Set> costs;
        int wantI, wantJ;   // first pair appended (end cell less 1)
    };
    const Case cases[] = {
        {"one minimum in the last column", {{4, 6, 3.0}}, 3, 5},
        {"two equal minima in the last column", {{4, 6, 3.0}, {5, 6, 3.0}}, 4, 5},
        {"the last row as cheap as the last column", {{4, 6, 3.0}, {6, 5, 3.0}}, 5, 4},
        {"the last row dearer than the last column", {{4, 6, 3.0}, {6, 5, 3.5}}, 3, 5},
        {"two equal minima in the last row", {{6, 4, 1.0}, {6, 5, 1.0}}, 5, 4},
        {"the corner", {{6, 6, 1.0}, {5, 6, 1.0}}, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDPMatrix m;
        ASSERT_EQ(CStereoPair::AllocDPMatrix(6, 6, 2, &m, kInit), 1);
        // Every band cell a diagonal step at cost 10, then the case's costs.
        for (int i = 1; i <= 6; ++i)
            for (int j = m.bounds[i].first; j <= m.bounds[i].second; ++j)
                *m.Cell(i, j) = DPCell{3, 10.0, 'M'};
        for (const Set& s : c.costs)
            m.Cell(s.i, s.j)->cost = s.cost;
        std::vector<int> path;
        ASSERT_EQ(CStereoPair::BacktrackDP(&m, &path), 1);
        ASSERT_GE(path.size(), 2u);
        EXPECT_EQ(path[0], c.wantI);
        EXPECT_EQ(path[1], c.wantJ);
        // The walk runs diagonally to the border, right to left.
        for (std::size_t k = 2; k + 1 < path.size(); k += 2) {
            EXPECT_EQ(path[k], path[k - 2] - 1);
            EXPECT_EQ(path[k + 1], path[k - 1] - 1);
        }
        EXPECT_TRUE(path[path.size() - 2] == 0 || path.back() == 0);
    }
}

// The walk: occlusion steps give no pair, a cell without a direction ends
// it with -1 and keeps the pairs met so far.
TEST(DPMatrix, WalkBack)
{
    CDPMatrix m;
    ASSERT_EQ(CStereoPair::AllocDPMatrix(6, 6, 2, &m, kInit), 1);
    // Left pixels 1..6 equal right pixels 1..6 but for left pixel 4, which
    // the right row lacks: match 1-3, skip left 4, match 5-6 with 4-5.
    const auto L = Profile({11, 22, 33, 99, 44, 55}), R = Profile({11, 22, 33, 44, 55, 200});
    ASSERT_EQ(CStereoPair::FillDPCost(0, 0, 0, 6, L.data(), 6, R.data(), &m), 1);
    std::vector<int> path;
    ASSERT_EQ(CStereoPair::BacktrackDP(&m, &path), 1);
    // The end (row 6, column 5) costs 50 (one skip); pairs right to left.
    EXPECT_EQ(path, (std::vector<int>{5, 4, 4, 3, 2, 2, 1, 1, 0, 0}));

    // A cell the fill never reached.
    ASSERT_EQ(CStereoPair::ResetDPCosts(&m, kInit), 1);
    for (int i = 1; i <= 6; ++i)
        for (int j = m.bounds[i].first; j <= m.bounds[i].second; ++j)
            *m.Cell(i, j) = DPCell{3, 1.0, 'M'};
    m.Cell(4, 4)->direction = 0;
    m.Cell(4, 4)->label = 0;
    path.clear();
    EXPECT_EQ(CStereoPair::BacktrackDP(&m, &path), -1);
    EXPECT_EQ(path, (std::vector<int>{5, 5, 4, 4, 3, 3}));
    // The next row starts from the state after allocation.
    ASSERT_EQ(CStereoPair::ResetDPCosts(&m, kInit), 1);
    CDPMatrix fresh;
    ASSERT_EQ(CStereoPair::AllocDPMatrix(6, 6, 2, &fresh, kInit), 1);
    for (int i = 0; i <= 6; ++i)
        for (int j = -1; j <= 7; ++j) {
            EXPECT_EQ(m.Cost(i, j), fresh.Cost(i, j)) << i << ", " << j;
            EXPECT_EQ(m.Cell(i, j) ? m.Cell(i, j)->direction : 9, fresh.Cell(i, j) ? fresh.Cell(i, j)->direction : 9);
        }
}

// The stretch of columns for a column offset.
TEST(DPMatrix, StretchOfColumns)
{
    struct Case {
        int w, wRight, offset;
        bool ok;
        int n, leftStart, rightStart;
    };
    const Case cases[] = {
        {100, 100, -10, true, 90, 10, 0},    // left 10..99 against right 0..89
        {100, 100, 10, true, 89, 0, 10},     // left 0..88 against right 10..98 (the last right column unused)
        {100, 100, 0, true, 100, 0, 0},
        {100, 80, 0, true, 79, 0, 0},
        {100, 80, -30, true, 70, 30, 0},
        {100, 80, -10, true, 79, 10, 0},
        {100, 100, -100, false, 0, 0, 0},
        {100, 100, 99, false, 0, 0, 0},      // right 99.. holds nothing after the cut
        {100, 100, 98, true, 1, 0, 98},
        {100, 100, INT_MIN, false, 0, 0, 0},
        {100, 100, INT_MAX, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << " / " << c.wRight << " offset " << c.offset);
        CDPStretch s;
        EXPECT_EQ(CStereoPair::ComputeDPStretch(c.w, c.wRight, c.offset, &s), c.ok);
        if (c.ok) {
            EXPECT_EQ(s.n, c.n);
            EXPECT_EQ(s.nLeftStart, c.leftStart);
            EXPECT_EQ(s.nRightStart, c.rightStart);
        }
    }
}

// The disparity writer: left column minus right column times the scale,
// the fill of the columns between matches, columns outside the raster.
TEST(DPMatrix, RowDisparities)
{
    CErdasImage disp;
    LanHeader hd;
    hd.SetLanMagic();
    hd.IPACK = LAN_I16;
    hd.NBANDS = 1;
    hd.ICOLS = 60;
    hd.IROWS = 3;
    ASSERT_EQ(disp.CreateFromHeader(&hd, true), 1);
    CStereoPair pair;
    // Path right to left: (30, 21), (27, 20), (25, 19); both starts 10.
    const std::vector<int> path = {30, 21, 27, 20, 25, 19};
    EXPECT_EQ(pair.StoreRowDisparities(0, &disp, path, 10, 10, false), 1);
    EXPECT_EQ(Pixel(disp, 0, 40), 9.0);   // column 40 matched to 31
    EXPECT_EQ(Pixel(disp, 0, 37), 7.0);
    EXPECT_EQ(Pixel(disp, 0, 35), 6.0);
    EXPECT_EQ(Pixel(disp, 0, 38), 0.0);
    EXPECT_EQ(Pixel(disp, 0, 41), 0.0);
    // Filled: 38, 39 take the match at 40; 36 the one at 37; nothing
    // beyond the outer matches.
    pair.m_nDispScale = -3;
    EXPECT_EQ(pair.StoreRowDisparities(1, &disp, path, 10, 10, true), 1);
    const double want[] = {0, -18, -21, -21, -27, -27, -27, 0, 0};   // columns 34..42
    for (int c = 34; c <= 42; ++c)
        EXPECT_EQ(Pixel(disp, 1, c), want[c - 34]) << c;
    // An empty path writes nothing; columns and rows outside are skipped.
    EXPECT_EQ(pair.StoreRowDisparities(2, &disp, {}, 0, 0, true), 0);
    EXPECT_EQ(pair.StoreRowDisparities(2, &disp, {70, 1, 5, -200}, 0, 0, true), 1);
    EXPECT_EQ(Pixel(disp, 2, 5), -615.0);
    EXPECT_EQ(Pixel(disp, 2, 6), -207.0);    // filled from the match at 70, up to the raster's edge
    EXPECT_EQ(Pixel(disp, 2, 59), -207.0);
    EXPECT_EQ(pair.StoreRowDisparities(7, &disp, path, 0, 0, false), 1);
    EXPECT_EQ(CStereoPair::StoreRowDisparitiesPlain(0, &disp, {3, 1}), 1);
    EXPECT_EQ(Pixel(disp, 0, 3), 2.0);
}

// A synthetic epipolar pair of known integer disparity: a random right
// image and the left one warped from it, left (r, c) = right (r - 1, c -
// D(r, c)), over a constant ground (12), a raised box (20) and a slope (12
// to 17 in steps of 1 every 10 columns). Matched with the command's offset
// -12 and band 15.
TEST(DPMatrix, SyntheticPairOfKnownDisparity)
{
    const int w = 200, h = 60;
    auto D = [](int r, int c) {
        if (r >= 20 && r < 40 && c >= 60 && c < 90)
            return 20;
        if (c >= 120 && c < 180)
            return 12 + (c - 120) / 10;
        return 12;
    };
    std::mt19937 gen(21);
    std::vector<std::uint8_t> right(w * h), left(w * h);
    for (auto& v : right)
        v = static_cast<std::uint8_t>(gen() & 0xff);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const int src = c - D(r, c);
            left[r * w + c] = r >= 1 && src >= 0 ? right[(r - 1) * w + src] : static_cast<std::uint8_t>(gen() & 0xff);
        }
    CErdasImage L, R, disp;
    MakeByteImage(&L, w, h, left);
    MakeByteImage(&R, w, h, right);
    CStereoPair pair;
    ASSERT_EQ(pair.MatchDPImage(L, R, -12, 15, -1, &disp, nullptr), 1);
    ASSERT_EQ(disp.GetPackType(), LAN_I16);
    ASSERT_EQ(disp.GetSize().cx, w);

    // A depth edge: a jump of more than one between neighbours.
    auto nearEdge = [&](int r, int c) {
        for (int dr = -3; dr <= 3; ++dr)
            for (int dc = -3; dc <= 3; ++dc) {
                const int rr = r + dr, cc = c + dc;
                if (rr < 0 || rr >= h || cc < 1 || cc >= w)
                    continue;
                if (std::abs(D(rr, cc) - D(rr, cc - 1)) > 1 || (rr > 0 && std::abs(D(rr, cc) - D(rr - 1, cc)) > 1))
                    return true;
            }
        return false;
    };
    // A left pixel that shows the same right pixel as another one: one of
    // the two is left unmatched.
    auto shared = [&](int r, int c) {
        for (int cc = 0; cc < w; ++cc)
            if (cc != c && cc - D(r, cc) == c - D(r, c))
                return true;
        return false;
    };
    int nMatched = 0;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const double v = Pixel(disp, r, c);
            if (r < 10 || r >= h - 10 || c < 12) {
                EXPECT_EQ(v, 0.0) << "row " << r << " col " << c;   // not matched
                continue;
            }
            if (v == 0.0) {
                EXPECT_TRUE(shared(r, c) || nearEdge(r, c)) << "unmatched row " << r << " col " << c;
                continue;
            }
            ++nMatched;
            if (nearEdge(r, c))
                continue;
            if (c >= 120 && c < 180) {
                EXPECT_LE(std::fabs(v - D(r, c)), 1.0) << "slope row " << r << " col " << c;
            } else {
                EXPECT_EQ(v, D(r, c)) << "row " << r << " col " << c;
            }
        }
    // Unmatched pixels are the exception.
    EXPECT_GT(nMatched, 40 * 188 * 9 / 10);

    // The same grey values held as 16-bit pixels match alike.
    CErdasImage L16, R16, disp16;
    for (auto [src, dst] : {std::pair{&L, &L16}, std::pair{&R, &R16}}) {
        LanHeader hd = *src->GetHeader();
        hd.IPACK = LAN_U16;
        ASSERT_EQ(dst->CreateFromHeader(&hd, true), 1);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                dst->SetPixel(0, r, c, Pixel(*src, r, c));
    }
    ASSERT_EQ(pair.MatchDPImage(L16, R16, -12, 15, -1, &disp16, nullptr), 1);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            ASSERT_EQ(Pixel(disp16, r, c), Pixel(disp, r, c)) << r << ", " << c;

    // The same pair read with the rows aligned fails to match: the command's
    // right row is the one above.
    CErdasImage disp0;
    ASSERT_EQ(pair.MatchDPImage(L, R, -12, 15, 0, &disp0, nullptr), 1);
    int nExact = 0;
    for (int r = 10; r < h - 10; ++r)
        for (int c = 12; c < 60; ++c)
            nExact += Pixel(disp0, r, c) == 12.0;
    EXPECT_LT(nExact, 40 * 48 / 4);
}

// Rows of the border and rows outside the right raster stay 0; a band or
// stretch that cannot be had is refused.
TEST(DPMatrix, RowsMatched)
{
    const int w = 40;
    struct Case {
        int hLeft, hRight, shift;
        int firstRow, lastRow;   // matched rows, inclusive (-1: none)
    };
    const Case cases[] = {
        {30, 30, -1, 10, 19},
        {21, 21, -1, 10, 10},
        {20, 20, -1, -1, -1},
        {30, 15, -1, 10, 15},    // right rows 9..14 exist
        {30, 30, 0, 10, 19},
        {30, 12, 3, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.hLeft << " / " << c.hRight << " shift " << c.shift);
        // Equal rows of constant grey, so every matched pixel gets disparity 0
        // ... except that 0 is also "unmatched": use an offset of -3 and a
        // right row shifted by three columns.
        std::vector<std::uint8_t> l(w * c.hLeft), r(w * c.hRight);
        for (int y = 0; y < c.hLeft; ++y)
            for (int x = 0; x < w; ++x)
                l[y * w + x] = static_cast<std::uint8_t>((x * 37) % 251);
        for (int y = 0; y < c.hRight; ++y)
            for (int x = 0; x < w; ++x)
                r[y * w + x] = static_cast<std::uint8_t>(((x + 3) * 37) % 251);
        CErdasImage L, R, disp;
        MakeByteImage(&L, w, c.hLeft, l);
        MakeByteImage(&R, w, c.hRight, r);
        CStereoPair pair;
        ASSERT_EQ(pair.MatchDPImage(L, R, -3, 5, c.shift, &disp, nullptr), 1);
        for (int y = 0; y < c.hLeft; ++y) {
            const bool matched = y >= c.firstRow && y <= c.lastRow;
            EXPECT_EQ(Pixel(disp, y, 20), matched ? 3.0 : 0.0) << "row " << y;
        }
    }
    CErdasImage L, R, disp;
    MakeByteImage(&L, w, 30, std::vector<std::uint8_t>(w * 30, 1));
    MakeByteImage(&R, w, 30, std::vector<std::uint8_t>(w * 30, 1));
    CStereoPair pair;
    EXPECT_EQ(pair.MatchDPImage(L, R, -3, -1, -1, &disp, nullptr), -1);
    EXPECT_EQ(pair.MatchDPImage(L, R, -40, 5, -1, &disp, nullptr), -1);
    EXPECT_EQ(pair.MatchDPImage(L, R, 39, 5, -1, &disp, nullptr), -1);
}

// The cost image: a dump written only while the trace is on, for stretches
// up to 2,000 pixels; above that a trace line.
TEST(DPMatrix, CostImageIsADump)
{
    Scratch dir("qvdp");
    const WorkingFolder wf(dir.Path());
    const int h = 1;   // no row is matched: only the set-up runs
    struct Case {
        int w;
        bool trace;
        bool written;
    };
    const Case cases[] = {{30, false, false}, {30, true, true}, {2001, true, false}, {2001, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << (c.trace ? " traced" : ""));
        std::filesystem::remove("DPCost_Img_Init.lan");
        CScriptedUiGuard g;
        qv::EnableTrace(c.trace);
        CErdasImage L, R, disp;
        MakeByteImage(&L, c.w, h, std::vector<std::uint8_t>(c.w * h, 1));
        MakeByteImage(&R, c.w + 1, h, std::vector<std::uint8_t>((c.w + 1) * h, 1));
        CStereoPair pair;
        EXPECT_EQ(pair.MatchDPImage(L, R, 0, 4, -1, &disp, nullptr), 1);
        qv::EnableTrace(false);
        EXPECT_EQ(std::filesystem::exists("DPCost_Img_Init.lan"), c.written);
        const auto traces = g->EventsOf("trace");
        const bool bLine = std::any_of(traces.begin(), traces.end(),
                                       [](const qv::ShownEvent& e) { return e.text.find("cost image") != std::string::npos; });
        EXPECT_EQ(bLine, c.trace && !c.written);
    }
    // The written one: (n + 1)^2 doubles, band cells at the initial value,
    // row 0 and column 0 zero, the map frame of the matrix.
    qv::EnableTrace(true);
    CErdasImage L, R, disp;
    MakeByteImage(&L, 30, h, std::vector<std::uint8_t>(30 * h, 1));
    MakeByteImage(&R, 31, h, std::vector<std::uint8_t>(31 * h, 1));
    CStereoPair pair;
    EXPECT_EQ(pair.MatchDPImage(L, R, 0, 4, -1, &disp, nullptr), 1);
    qv::EnableTrace(false);
    CErdasImage cost;
    ASSERT_EQ(cost.Open("DPCost_Img_Init.lan"), 1);
    EXPECT_EQ(cost.GetPackType(), LAN_F64);
    EXPECT_EQ(cost.GetSize().cx, 31);
    EXPECT_EQ(cost.GetSize().cy, 31);
    EXPECT_EQ(cost.GetHeader()->YMAP, 31.0f);
    EXPECT_EQ(cost.GetHeader()->YCELL, -1.0f);
    EXPECT_EQ(Pixel(cost, 0, 3), 0.0);
    EXPECT_EQ(Pixel(cost, 3, 0), 0.0);
    EXPECT_EQ(Pixel(cost, 3, 7), kInit);    // |3 - 7| <= 4: in the band
    EXPECT_EQ(Pixel(cost, 3, 8), 0.0);      // outside
    EXPECT_EQ(Pixel(cost, 30, 26), kInit);
    EXPECT_EQ(Pixel(cost, 30, 25), 0.0);
    // With the profiles: column 0 the left pixels, row 0 the right ones.
    CDPMatrix m;
    ASSERT_EQ(CStereoPair::AllocDPMatrix(3, 3, 1, &m, kInit), 1);
    const auto pl = Profile({5, 6, 7}), pr = Profile({8, 9, 10});
    ASSERT_EQ(CStereoPair::WriteDPCostImage(&m, dir.File("c.lan"), pl.data(), pr.data()), 1);
    CErdasImage c;
    ASSERT_EQ(c.Open(dir.File("c.lan")), 1);
    EXPECT_EQ(Pixel(c, 2, 0), 6.0);
    EXPECT_EQ(Pixel(c, 0, 3), 10.0);
    EXPECT_EQ(Pixel(c, 0, 0), 0.0);
}

namespace {

// A strip of the test bed's normal pair, written once for the command's
// tests, with the truth and the offset that centres the search on the
// typical disparity. The command matches left row r against the right
// raster's row r - 1, so the right raster is the frame cut one row lower
// (LAN YSTART 1): its row r - 1 is frame row r, the conjugate row.
class DenseDPBed : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_pBed = new CTestBed();
        CNormalPairOptions o;
        o.m_nCols = 800;
        o.m_nRows = 64;
        s_pPair = new CTestNormalPair(s_pBed->MakeNormalPair(o));
        s_pDir = new Scratch("qvdp_bed");
        s_files = s_pPair->Write(s_pBed->Scene(), s_pDir->Path().string());
        CTestPhoto lower = s_pPair->m_right;
        lower.m_nYStart = 1;
        if (!WriteLanBytes(s_files.m_strRight, RenderPhoto(s_pBed->Scene(), lower), lower.m_nCols, lower.m_nRows, 0, 1))
            throw std::runtime_error("the right raster cannot be written");
        std::vector<float> d;
        for (std::size_t k = 0; k < s_pPair->m_vMask.size(); ++k)
            if (s_pPair->m_vMask[k] == NORMAL_SEEN)
                d.push_back(static_cast<float>(double(k % o.m_nCols) - s_pPair->m_vConjCol[k]));
        std::nth_element(d.begin(), d.begin() + d.size() / 2, d.end());
        s_nOffset = -static_cast<int>(std::lround(d[d.size() / 2]));
    }
    static void TearDownTestSuite()
    {
        delete s_pDir;
        delete s_pPair;
        delete s_pBed;
    }
    static void ExpectInputs(CScriptedUiGuard& g)
    {
        g->ExpectDialog("Inputs for matching",
                        {{"Left Image:", s_files.m_strLeft}, {"Right Image:", s_files.m_strRight}});
    }

    static CTestBed* s_pBed;
    static CTestNormalPair* s_pPair;
    static Scratch* s_pDir;
    static CNormalPairFiles s_files;
    static int s_nOffset;
};

CTestBed* DenseDPBed::s_pBed = nullptr;
CTestNormalPair* DenseDPBed::s_pPair = nullptr;
Scratch* DenseDPBed::s_pDir = nullptr;
CNormalPairFiles DenseDPBed::s_files;
int DenseDPBed::s_nOffset = 0;

std::vector<std::vector<double>> ReadNumberLines(const std::string& path)
{
    std::vector<std::vector<double>> lines;
    std::istringstream in(ReadAllText(path));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<double> v;
        const char* p = line.c_str();
        double x;
        const char* end = nullptr;
        while (qv::ParseDoubleC(p, x, &end)) {
            v.push_back(x);
            p = end;
        }
        lines.push_back(v);
    }
    return lines;
}

} // namespace

// The command on the normal pair: the disparity raster against the truth,
// and the ground points on the terrain within the height of one pixel of
// parallax.
TEST_F(DenseDPBed, CommandOnTheNormalPair)
{
    Scratch work("qvdp_work");
    const WorkingFolder wf(work.Path());
    CScriptedUiGuard g;
    ExpectInputs(g);
    g->ExpectValue("Please input a value.", std::to_string(s_nOffset));
    CStereoPair pair;
    ASSERT_EQ(pair.MatchDynamicProgramming(), 1);
    EXPECT_TRUE(g->Failures().empty());
    // The maximum disparity preset 15, the offset's preset -10.
    const auto dialogs = g->EventsOf("dialog");
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].Field("Max Disparity:"), "15");
    EXPECT_EQ(dialogs[1].Field("1010"), "-10");
    EXPECT_EQ(pair.m_pLeftPhoto, nullptr);   // unloaded
    EXPECT_FALSE(std::filesystem::exists("DPCost_Img_Init.lan"));   // no trace, no dump

    const int w = s_pPair->Cols(), h = s_pPair->Rows();
    CErdasImage disp;
    ASSERT_EQ(disp.Open("DisparityMap.lan"), 1);
    ASSERT_EQ(disp.GetPackType(), LAN_I16);
    ASSERT_EQ(disp.GetSize().cx, w);
    ASSERT_EQ(disp.GetSize().cy, h);
    int nMatched = 0, nOff = 0;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const double v = Pixel(disp, r, c);
            if (r < 10 || r >= h - 10 || c < -s_nOffset) {
                EXPECT_EQ(v, 0.0) << r << ", " << c;
                continue;
            }
            const std::size_t k = static_cast<std::size_t>(r) * w + c;
            if (v == 0.0 || s_pPair->m_vMask[k] != NORMAL_SEEN)
                continue;
            ++nMatched;
            nOff += std::fabs(v - (c - s_pPair->m_vConjCol[k])) > 1.0;
        }
    const int nStretch = w + s_nOffset;
    EXPECT_GT(nMatched, (h - 20) * nStretch * 9 / 10);
    EXPECT_LT(nOff, nMatched / 100);

    // The log: every 30th ground point, "X Y Z 0", on the terrain.
    const CTestPhoto& L = s_pPair->m_left;
    const CTestPhoto& R = s_pPair->m_right;
    const double B = std::hypot(R.m_C.x - L.m_C.x, R.m_C.y - L.m_C.y);
    const double H = L.m_C.z - s_pBed->Options().m_scene.m_dBaseHeight;
    const double dOnePixel = H * H * L.m_cam.PixelSize() / (B * L.m_cam.m_dFocal);
    const auto lines = ReadNumberLines("DP_GroundPts.log");
    ASSERT_GT(lines.size(), static_cast<std::size_t>(nMatched / 30 - 5));
    EXPECT_LT(lines.size(), static_cast<std::size_t>(nMatched / 30 + nMatched / 300 + 5));
    int nFar = 0;
    double dWorstRow = 0.0;
    for (const auto& v : lines) {
        ASSERT_EQ(v.size(), 4u);
        EXPECT_EQ(v[3], 0.0);
        const double dz = std::fabs(v[2] - s_pBed->Scene().Height(v[0], v[1]));
        nFar += dz > dOnePixel;
        // The rays of a pair on conjugate rows meet: the point lies on the
        // left pixel's ray, so it projects back onto a whole left pixel.
        // (With the right pixel on the left row they would pass half a row
        // apart.)
        double col, row;
        ASSERT_TRUE(L.GroundToPixel(CVec3{v[0], v[1], v[2]}, &col, &row));
        dWorstRow = std::max({dWorstRow, std::fabs(row - std::round(row)), std::fabs(col - std::round(col))});
    }
    EXPECT_LT(nFar, static_cast<int>(lines.size()) / 100 + 1);
    EXPECT_LT(dWorstRow, 0.01);
}

// How the command ends: its outputs, the dump under the trace, the value
// dialog's Cancel (the preset offset), an offset that leaves no columns
// (refused at its prompt, then an offset taken), the inputs cancelled, a
// pair that cannot be loaded.
TEST_F(DenseDPBed, CommandOutcomes)
{
    struct Case {
        const char* what;
        bool bInputsOk;
        bool bLoadable;
        const char* offset;   // typed into the value dialog; null: Cancel
        const char* corrected; // typed after a refused offset; null: none
        bool bTrace;
        int result;
        const char* message;
        bool bWritten;
        bool bLeftNamedAsOutput = false;   // the left image is "DisparityMap.lan" in the working folder
    };
    // Both rasters are 800 columns wide.
    static constexpr const char kOffsetRefused[] =
        "Please enter an integer between -799 and 798: the column offset must leave columns of the rows to match.";
    const Case cases[] = {
        {"preset offset on Cancel, traced", true, true, nullptr, nullptr, true, 1, nullptr, true},
        {"offset past the left image", true, true, "-800", "-460", false, 1, kOffsetRefused, true},
        {"offset past the right image", true, true, "799.9", "-460", false, 1, kOffsetRefused, true},
        {"inputs cancelled", false, true, nullptr, nullptr, false, -1, nullptr, false},
        {"the left image named as the disparity raster", true, true, "-460", nullptr, false, 0,
         "Output file DisparityMap.lan would replace an input file!", false, true},
        {"right image missing", true, false, nullptr, nullptr, false, -2, "Open Right Image error!", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch work("qvdp_work");
        const WorkingFolder wf(work.Path());
        CScriptedUiGuard g;
        if (!c.bInputsOk) {
            g->ExpectDialog("Inputs for matching", {}, qv::IDCANCEL);
        } else if (!c.bLoadable) {
            // An image that is not there, beside a copy of the right orientation file.
            std::filesystem::copy_file(s_files.m_strRightOrn, work.File("none.orn"));
            g->ExpectDialog("Inputs for matching",
                            {{"Left Image:", s_files.m_strLeft}, {"Right Image:", work.File("none.lan")}});
        } else {
            if (c.bLeftNamedAsOutput) {
                // The left image and its orientation file in the working folder,
                // under the name of an output.
                std::filesystem::copy_file(s_files.m_strLeft, work.File("DisparityMap.lan"));
                std::filesystem::copy_file(s_files.m_strLeftOrn, work.File("DisparityMap.orn"));
                g->ExpectDialog("Inputs for matching",
                                {{"Left Image:", work.File("DisparityMap.lan")}, {"Right Image:", s_files.m_strRight}});
            } else {
                ExpectInputs(g);
            }
            if (c.offset)
                g->ExpectValue("Please input a value.", c.offset);
            else
                g->ExpectDialog("Please input a value.", {}, qv::IDCANCEL);
            if (c.corrected)
                g->ExpectValue("Please input a value.", c.corrected);
        }
        qv::EnableTrace(c.bTrace);
        CStereoPair pair;
        const int r = pair.MatchDynamicProgramming();
        qv::EnableTrace(false);
        EXPECT_EQ(r, c.result);
        EXPECT_TRUE(g->Failures().empty());
        if (c.message) {
            ASSERT_FALSE(g->Messages().empty());
            EXPECT_EQ(g->Messages().back(), c.message);
        } else {
            EXPECT_TRUE(g->Messages().empty());
        }
        if (c.bLeftNamedAsOutput) {
            EXPECT_EQ(ReadAllBytes("DisparityMap.lan"), ReadAllBytes(s_files.m_strLeft));   // the input kept
        } else {
            EXPECT_EQ(std::filesystem::exists("DisparityMap.lan"), c.bWritten);
        }
        EXPECT_EQ(std::filesystem::exists("DP_GroundPts.log"), c.bWritten);
        EXPECT_EQ(std::filesystem::exists("DPCost_Img_Init.lan"), c.bWritten && c.bTrace);
        EXPECT_EQ(qv::WaitCursorDepth(), 0);
        if (c.bWritten && c.bTrace) {
            // The preset -10 on 800 columns: a stretch of 790, its matrix of 791 x 791 doubles.
            EXPECT_EQ(std::filesystem::file_size("DPCost_Img_Init.lan"), 128u + 791u * 791u * 8u);
        }
    }
}

// The ground points of a row: one per pair, numbered by the pair's place in
// the row, on the rays of the left pixel (start column and raster origin
// added) and of the right pixel on the right row given. The points project
// back, through the test bed's own model, onto both pixels.
TEST_F(DenseDPBed, GroundPointsOfARow)
{
    auto left = std::make_unique<CAerialPhoto>(), right = std::make_unique<CAerialPhoto>();
    ASSERT_EQ(left->LoadOrientation(s_files.m_strLeftOrn), 1);
    ASSERT_EQ(right->LoadOrientation(s_files.m_strRightOrn), 1);
    left->m_ptOrigin = {3, 2};    // rasters cut out of their frames
    right->m_ptOrigin = {5, 7};
    CStereoPair pair;
    std::vector<TinPoint> out;
    const std::vector<int> path = {300, 40, 250, 10, 100, 5};
    EXPECT_EQ(pair.RowMatchesToGroundList(30, 25, &path, &out, 200, 60), -1);   // no photos
    ASSERT_EQ(pair.SetPhotos(left.get(), right.get()), 1);
    ASSERT_EQ(pair.ComputeBaseline(), 1);
    out.push_back(TinPoint{99, 1, 2, 3, 4});
    // Left row 30 is frame row 32, right row 25 frame row 32.
    ASSERT_EQ(pair.RowMatchesToGroundList(30, 25, &path, &out, 200, 60), 1);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(+out[0].id, 99);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const TinPoint& p = out[k + 1];
        EXPECT_EQ(+p.id, k);
        EXPECT_EQ(+p.w, 0.0);
        const CVec3 P{p.x, p.y, p.z};
        double col, row;
        ASSERT_TRUE(s_pPair->m_left.GroundToPixel(P, &col, &row));
        EXPECT_NEAR(col, path[2 * k] + 200 + 3, 1e-4);
        EXPECT_NEAR(row, 32.0, 1e-4);
        ASSERT_TRUE(s_pPair->m_right.GroundToPixel(P, &col, &row));
        EXPECT_NEAR(col, path[2 * k + 1] + 60 + 5, 1e-4);
        EXPECT_NEAR(row, 32.0, 1e-4);
    }
    // The same records into a point set.
    CTinPoints set;
    ASSERT_EQ(pair.RowMatchesToPointSet(30, 25, &path, &set, 200, 60), 1);
    ASSERT_EQ(set.GetCount(), 3);
    EXPECT_EQ(+set.GetPoint(2)->id, 2);
    EXPECT_EQ(+set.GetPoint(2)->z, +out[3].z);
    // The same frame pixel in both photos of the normal pair: parallel rays,
    // no point; the next pair keeps its place in the row as its number.
    const std::vector<int> parallel = {10, 8, 300, 40};
    std::vector<TinPoint> one;
    EXPECT_EQ(pair.RowMatchesToGroundList(30, 25, &parallel, &one, 0, 0), 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(+one[0].id, 1);
}

// One region of the normal pair matched scan line by scan line: the
// disparities are those of the fill, walk back and row writer run here on
// the same stretches, and agree with the pair's truth as the command's do;
// every ground point goes to the pair's set, every 30th to the log, and
// they are the intersections of the walks' pairs. Regions at the left edge
// and at the top and bottom rows: lines are cut where they meet no right
// column or row.
TEST_F(DenseDPBed, RegionLinesMatched)
{
    const int w = s_pPair->Cols(), h = s_pPair->Rows();
    // An ellipse across the middle of the strip (label 1), vectorised.
    // It lies in the columns whose conjugates the right raster shows.
    const double x0 = 10.0 - s_nOffset, x1 = w - 10.0;
    ASSERT_GT(x1 - x0, 200.0);
    std::vector<std::int32_t> labels(std::size_t(w) * std::size_t(h), 0);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const double u = (c + 0.5 - (x0 + x1) / 2) / ((x1 - x0) / 2), v = (r - 32.0) / 19.0;
            // Two rectangles at the left edge above and below it (2 and 3).
            const int edge = c <= 700 ? (r <= 10 ? 2 : r >= 54 ? 3 : 0) : 0;
            labels[std::size_t(r) * std::size_t(w) + std::size_t(c)] = u * u + v * v <= 1.0 ? 1 : edge;
        }
    auto img = std::make_unique<CErdasImage>();
    LanHeader hd;
    hd.SetLanMagic();
    hd.IPACK = LAN_I32;
    hd.NBANDS = 1;
    hd.ICOLS = w;
    hd.IROWS = h;
    ASSERT_EQ(img->CreateFromHeader(&hd, false), 1);
    std::memcpy(img->GetBands()[0], labels.data(), labels.size() * sizeof(std::int32_t));
    CRegionSetPtr set(new CGeomPolygon(img.release()));
    ASSERT_EQ(set->BuildTopology(), 1);
    set->ComputeShapeMeasures();
    set->ComputeExtent();
    int regionOf[4] = {-1, -1, -1, -1};
    for (int p = 0; p < set->m_nPolygons; ++p)
        if (set->m_pPolygons[std::size_t(p)].m_dwKey < 4u)
            regionOf[set->m_pPolygons[std::size_t(p)].m_dwKey] = p;
    const int nRegion = regionOf[1];
    ASSERT_GE(nRegion, 0);
    ASSERT_GE(regionOf[2], 0);
    ASSERT_GE(regionOf[3], 0);

    Scratch work("qvdp_region");
    const WorkingFolder wf(work.Path());
    CScriptedUiGuard g;
    CStereoPair pair;
    auto load = [&] {
        ASSERT_EQ(pair.SetImagePaths(s_files.m_strLeft, s_files.m_strRight), 1);
        ASSERT_EQ(pair.LoadPair(), 1);
        ASSERT_EQ(pair.ComputeBaseline(), 1);
    };
    // Without a region set, or with a region index outside it: -1.0.
    load();
    EXPECT_EQ(pair.MatchDynamicProgrammingAlt(0, s_nOffset, CPoint2D(0, 1), CPoint2D(0, 0), 15), -1.0);
    pair.m_pLeftRegions = std::move(set);
    EXPECT_EQ(pair.MatchDynamicProgrammingAlt(pair.m_pLeftRegions->m_nPolygons, s_nOffset, CPoint2D(0, 1),
                                              CPoint2D(0, 0), 15),
              -1.0);
    EXPECT_FALSE(std::filesystem::exists("DisparityMap.lan"));
    // The right raster is the frame one row lower: its row r - 1 is the
    // conjugate of left row r, so the points' rows differ by -1.
    ASSERT_EQ(pair.MatchDynamicProgrammingAlt(nRegion, s_nOffset, CPoint2D(7, 21), CPoint2D(3, 20.5), 15), 1.0);
    EXPECT_TRUE(g->Failures().empty());
    EXPECT_TRUE(g->Messages().empty());
    EXPECT_FALSE(pair.m_pLeftPhoto);   // unloaded
    ASSERT_TRUE(pair.m_pGroundPts);

    // The same steps here, on the stretches of the region's scan lines.
    ScanPolygon poly;
    ASSERT_EQ(CErdasImage::BuildScanPolygon(pair.m_pLeftRegions->m_pPolyScan[std::size_t(nRegion)], &poly), 1);
    CErdasImage left, right, mine;
    ASSERT_EQ(left.Open(s_files.m_strLeft), 1);
    ASSERT_EQ(right.Open(s_files.m_strRight), 1);
    ASSERT_EQ(MakeRasterLike(left, LAN_I16, &mine), 1);
    load();
    std::vector<TinPoint> ground;
    std::vector<unsigned char> lrow, rrow;
    int nLines = 0;
    for (int k = 0; k < poly.m_nLines; ++k) {
        const ScanSpan& span = poly.m_pSpans[std::size_t(k)];
        if (span.m_nCount < 2)
            continue;
        const int r = static_cast<int>(span.m_dY);
        const int a = static_cast<int>(span.m_pXs[0]), b = static_cast<int>(span.m_pXs[span.m_nCount - 1]);
        ASSERT_GE(a + s_nOffset, 0);   // no clipping in this case
        const int n = b - a;
        CDPMatrix m;
        ASSERT_EQ(CStereoPair::AllocDPMatrix(n, n, 15, &m, kInit), 1);
        ReadDPRowBytes(left, r, lrow);
        ReadDPRowBytes(right, r - 1, rrow);
        const unsigned char* pR = rrow.data() + a + s_nOffset;
        ASSERT_EQ(CStereoPair::FillDPCost(r, a, a + s_nOffset, n, lrow.data() + a, n, pR, &m), 1);
        std::vector<int> path;
        CStereoPair::BacktrackDP(&m, &path);
        pair.StoreRowDisparities(r, &mine, path, a, a + s_nOffset, false);
        ASSERT_EQ(pair.RowMatchesToGroundList(r, r - 1, &path, &ground, a, a + s_nOffset), 1);
        ++nLines;
    }
    pair.UnloadPair();
    EXPECT_GT(nLines, 30);

    CErdasImage disp;
    ASSERT_EQ(disp.Open("DisparityMap.lan"), 1);
    ASSERT_EQ(disp.GetPackType(), LAN_I16);
    ASSERT_EQ(disp.GetSize().cx, w);
    ASSERT_EQ(disp.GetSize().cy, h);
    int nMatched = 0, nOff = 0, nInside = 0, nDiffer = 0;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const std::size_t k = std::size_t(r) * std::size_t(w) + std::size_t(c);
            const double v = Pixel(disp, r, c);
            nDiffer += v != Pixel(mine, r, c);
            nInside += labels[k] == 1;
            if (labels[k] != 1) {
                EXPECT_EQ(v, 0.0) << r << ", " << c;
                continue;
            }
            if (v == 0.0 || s_pPair->m_vMask[k] != NORMAL_SEEN)
                continue;
            ++nMatched;
            nOff += std::fabs(v - (c - s_pPair->m_vConjCol[k])) > 1.0;
        }
    EXPECT_EQ(nDiffer, 0);
    EXPECT_GT(nMatched, nInside * 9 / 10);
    EXPECT_LT(nOff, nMatched / 100 + 1);

    // Every point in the pair's set, in the order of the walks; the log
    // holds the 1st, 31st, ... of them.
    ASSERT_EQ(pair.m_pGroundPts->GetCount(), static_cast<int>(ground.size()));
    for (std::size_t i = 0; i < ground.size(); ++i) {
        const TinPoint* p = pair.m_pGroundPts->GetPoint(static_cast<int>(i));
        ASSERT_EQ(+p->id, +ground[i].id) << i;
        ASSERT_EQ(+p->x, +ground[i].x) << i;
        ASSERT_EQ(+p->z, +ground[i].z) << i;
    }
    const auto lines = ReadNumberLines("DP_GroundPts.log");
    ASSERT_EQ(lines.size(), (ground.size() + 29) / 30);
    const CTestPhoto& L = s_pPair->m_left;
    const CTestPhoto& R = s_pPair->m_right;
    const double B = std::hypot(R.m_C.x - L.m_C.x, R.m_C.y - L.m_C.y);
    const double H = L.m_C.z - s_pBed->Options().m_scene.m_dBaseHeight;
    const double dOnePixel = H * H * L.m_cam.PixelSize() / (B * L.m_cam.m_dFocal);
    int nFar = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].size(), 4u);
        EXPECT_NEAR(lines[i][0], ground[30 * i].x, 1e-6 * std::fabs(ground[30 * i].x) + 1e-9);
        EXPECT_NEAR(lines[i][2], ground[30 * i].z, 1e-6 * std::fabs(ground[30 * i].z) + 1e-9);
        nFar += std::fabs(lines[i][2] - s_pBed->Scene().Height(lines[i][0], lines[i][1])) > dOnePixel;
    }
    EXPECT_LT(nFar, static_cast<int>(lines.size()) / 100 + 1);

    // The rectangles at the left edge, the offset negative: the first
    // -offset columns of a line meet no right column and stay 0. The top
    // one's row 0 meets right row -1 and stays 0; its rows 1 to 10 hold the
    // truth. The bottom one, with the rows' difference that sends its last
    // row to the first row past the right raster: that row stays 0, the
    // others are matched (a disparity of 0 lies outside the band).
    ASSERT_LT(s_nOffset, -15);
    ASSERT_GT(700 + s_nOffset, 100);
    const int hR = right.GetSize().cy;
    for (const int lab : {2, 3}) {
        SCOPED_TRACE("rectangle " + std::to_string(lab));
        load();
        const double dy = lab == 2 ? -0.5 : hR - (h - 1);
        ASSERT_EQ(pair.MatchDynamicProgrammingAlt(regionOf[lab], s_nOffset, CPoint2D(7, 21), CPoint2D(3, 21 + dy), 15),
                  1.0);
        CErdasImage edge;
        ASSERT_EQ(edge.Open("DisparityMap.lan"), 1);
        int nRows = 0;
        for (int r = 0; r < h; ++r) {
            int nLine = 0, nSet = 0, nNear = 0;
            for (int c = 0; c < w; ++c) {
                const std::size_t k = std::size_t(r) * std::size_t(w) + std::size_t(c);
                const double v = Pixel(edge, r, c);
                if (labels[k] != lab || c < -s_nOffset || (lab == 2 && r == 0) || (lab == 3 && r == h - 1)) {
                    EXPECT_EQ(v, 0.0) << r << ", " << c;
                    continue;
                }
                ++nLine;
                nSet += v != 0.0;
                nNear += s_pPair->m_vMask[k] == NORMAL_SEEN && std::fabs(v - (c - s_pPair->m_vConjCol[k])) <= 1.0;
            }
            if (nLine == 0)
                continue;
            ++nRows;
            EXPECT_GT(nSet, nLine * 9 / 10) << "row " << r;
            if (lab == 2) {
                EXPECT_GT(nNear, nLine * 9 / 10) << "row " << r;
            }
        }
        EXPECT_EQ(nRows, lab == 2 ? 10 : h - 55);
    }
}

// The ground list without start columns: the pairs' indices are raster
// columns; the points project back, through the test bed's model, onto
// both pixels.
TEST_F(DenseDPBed, GroundListWithoutStartColumns)
{
    CStereoPair pair;
    ASSERT_EQ(pair.SetImagePaths(s_files.m_strLeft, s_files.m_strRight), 1);
    ASSERT_EQ(pair.LoadPair(), 1);
    ASSERT_EQ(pair.ComputeBaseline(), 1);
    const CPixelPoint ol = pair.m_pLeftPhoto->m_ptOrigin, orr = pair.m_pRightPhoto->m_ptOrigin;
    const std::vector<int> path = {300, 260, 250, 211, 100, 62};
    std::vector<TinPoint> out;
    ASSERT_EQ(pair.RowMatchesToGroundListAlt(30, 29, &path, &out), 1);
    ASSERT_EQ(out.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(+out[k].id, int(k));
        double col, row;
        ASSERT_TRUE(s_pPair->m_left.GroundToPixel(CVec3{out[k].x, out[k].y, out[k].z}, &col, &row));
        EXPECT_NEAR(col, path[2 * k] + ol.x, 1e-4);
        EXPECT_NEAR(row, 30 + ol.y, 1e-4);
        ASSERT_TRUE(s_pPair->m_right.GroundToPixel(CVec3{out[k].x, out[k].y, out[k].z}, &col, &row));
        EXPECT_NEAR(col, path[2 * k + 1] + orr.x, 1e-4);
        EXPECT_NEAR(row, 29 + orr.y, 1e-4);
    }
}

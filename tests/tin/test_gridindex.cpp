/*
 * Checks two things: CIndexList against a std::vector over a long random run of pushes, erasures
 * and copy/move rounds, and CGridIndex sizing, insertion, removal and queries. InitFromCount
 * answers 0 and InitFromCellSize answers 1 on success, and both answer -1 on refusal. Cells are
 * only made on the first AddPoint, so a freshly sized grid has none. AddPoint and RemovePoint
 * answer -2 for a position outside the grid, and AddPoint then posts kOutside through the scripted
 * UI.
 */
#include "tin/GridIndex.h"

#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// The exact text the scripted UI records each time AddPoint refuses a position; message checks
// compare against it.
const char* kOutside = "There is error in points extension!!";

TEST(IndexList, BehavesLikeAVectorThroughInlineAndHeapStorage)
{
    // The fixed seed makes the 4000 steps repeatable. Ops 0 to 5 push, 6 to 8 erase and 9 copies.
    // Values 0 to 49 repeat often, so erase_first must drop only the first match, as find plus
    // erase does on the vector.
    std::mt19937 rng(7);
    CIndexList list;
    std::vector<int> truth;
    for (int step = 0; step < 4000; ++step) {
        const int op = int(rng() % 10);
        const int value = int(rng() % 50);
        if (op < 6) {
            ASSERT_TRUE(list.push_back(value));
            truth.push_back(value);
        } else if (op < 9) {
            auto it = std::find(truth.begin(), truth.end(), value);
            EXPECT_EQ(list.erase_first(value), it != truth.end());
            if (it != truth.end())
                truth.erase(it);
        } else {
            // Copy construction, move construction and copy assignment in one round, from whatever
            // storage the list holds at that step.
            CIndexList copy(list);
            CIndexList moved(std::move(copy));
            list = moved;
        }
        // Size and order are checked after every step, so a divergence is caught at the step that
        // caused it.
        ASSERT_EQ(list.size(), int(truth.size()));
        ASSERT_TRUE(std::equal(list.begin(), list.end(), truth.begin(), truth.end()));
    }
    list.clear();
    EXPECT_TRUE(list.empty());
}

TEST(GridIndex, SizingFromCount)
{
    CGridIndex g;
    const double point[4] = {5, 5, 7, 7};
    // An extent of zero width and height still gets a single cell of side 1.
    EXPECT_EQ(g.InitFromCount(point, 10, 2), 0);
    EXPECT_EQ(g.m_nRows, 1);
    EXPECT_EQ(g.m_nCols, 1);
    EXPECT_EQ(g.m_dCellSize, 1.0);

    // A horizontal strip: one row, about n / perCell columns.
    const double strip[4] = {0, 100, 3, 3};
    // 25 cells' worth of items over a width of 100 gives side 4, so 100 / 4 + 1 = 26 columns.
    EXPECT_EQ(g.InitFromCount(strip, 100, 4), 0);
    EXPECT_EQ(g.m_nRows, 1);
    EXPECT_EQ(g.m_nCols, 26);
    EXPECT_DOUBLE_EQ(g.m_dCellSize, 4.0);

    const double box[4] = {0, 100, 0, 50};
    // One item per unit of area gives side 1, so 100 / 1 + 1 columns and 50 / 1 + 1 rows.
    EXPECT_EQ(g.InitFromCount(box, 5000, 1), 0);
    EXPECT_DOUBLE_EQ(g.m_dCellSize, 1.0);
    EXPECT_EQ(g.m_nCols, 101);
    EXPECT_EQ(g.m_nRows, 51);
    EXPECT_FALSE(g.HasCells()); // made on the first insertion
}

// However thin or long the extent, the cells stay within a small multiple
// of the items and every position of the extent has its cell.
TEST(GridIndex, SliverExtentsGetCellsInProportionToTheItems)
{
    struct Case {
        double xmin, xmax, ymin, ymax;
        int n, perCell;
    };
    const Case cases[] = {
        {1.0, 1.0 + 1e-8, -8.5e7, 8.5e7, 1, 1},      // one sliver triangle of a fuzzed TIN file
        {-3e8, 3e8, 0.5, 0.5 + 1e-12, 1, 4},         // the same lying down
        {0.0, 1e6, 0.0, 1e-3, 1000, 1},
        {0.0, 1e-3, 0.0, 1e6, 100000, 10},
        {0.0, 1000.0, 0.0, 1.0, 100, 4},              // a thin strip of a survey line
        {0.0, 100.0, 0.0, 50.0, 5000, 1},             // square cells as before
        {0.0, 1e300, 0.0, 1e-300, 7, 1},
        {-1e307, 1e307, -1.0, 1.0, 3, 1},
        {0.0, 3.5e-310, 0.0, 3.4e-310, 4, 1},        // an area below the smallest double
        {0.0, 2e-317, 0.0, 2e-317, 100, 8},
        {0.0, 1e300, 0.0, 1e300, 1000, 1},           // an area beyond the largest
        {1.265e-321, 4.1e-322, 0.0, 0.0, 41, 1},     // a strip of a few 1e-322
        {0.0, 0.0, 0.0, 1e-323, 1000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.xmin << " " << c.xmax << " " << c.ymin << " " << c.ymax << " n " << c.n);
        CGridIndex g;
        const double ext[4] = {c.xmin, c.xmax, c.ymin, c.ymax};
        ASSERT_EQ(g.InitFromCount(ext, c.n, c.perCell), 0);
        // Widened to 64 bits so that rows * cols cannot overflow when the bounds are checked.
        const std::int64_t rows = g.m_nRows, cols = g.m_nCols;
        EXPECT_LE(rows, std::int64_t(c.n) / c.perCell + 1);
        EXPECT_LE(cols, std::int64_t(c.n) / c.perCell + 1);
        EXPECT_LE(rows * cols, 3 * std::int64_t(c.n) / c.perCell + 1);
        // Corners and centre all fall inside.
        qv::CScriptedUiGuard ui;
        // Halving each end before adding keeps the centre finite even where xmin + xmax would
        // overflow.
        const double mx = c.xmin / 2 + c.xmax / 2, my = c.ymin / 2 + c.ymax / 2;
        int k = 0;
        // Corners, edge midpoints and the centre must all be accepted, so the far edges map to the
        // last cell rather than one past it.
        for (double x : {c.xmin, mx, c.xmax})
            for (double y : {c.ymin, my, c.ymax})
                EXPECT_EQ(g.AddPoint(x, y, k++), 1) << x << " " << y;
        EXPECT_TRUE(ui->Messages().empty());
    }
    // An extent near square keeps its square cells of about perCell items.
    CGridIndex g;
    const double box[4] = {0, 100, 0, 50};
    ASSERT_EQ(g.InitFromCount(box, 5000, 1), 0);
    EXPECT_DOUBLE_EQ(g.m_dCellSize, 1.0);
}

TEST(GridIndex, RefusesUnsoundSizes)
{
    CGridIndex g;
    const double box[4] = {0, 1000, 0, 1000};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 1e-9 over a width of 1000 would mean about 1e12 columns. Every refused size leaves a grid
    // with no rows or columns.
    for (double cell : {0.0, -1.0, nan, inf, 1e-9}) {
        EXPECT_EQ(g.InitFromCellSize(box, cell), -1) << cell;
        EXPECT_EQ(g.m_nRows * g.m_nCols, 0) << cell;
    }
    // 1000 / 10 + 1 = 101 columns.
    EXPECT_EQ(g.InitFromCellSize(box, 10.0), 1);
    EXPECT_EQ(g.m_nCols, 101);
    EXPECT_EQ(g.InitFromCount(box, 0, 1), -1);
    EXPECT_EQ(g.InitFromCount(box, 10, 0), -1);
    const double nanBox[4] = {0, nan, 0, 10};
    EXPECT_EQ(g.InitFromCount(nanBox, 10, 1), -1);

    // A refused grid takes nothing, with the message, and never crashes.
    qv::CScriptedUiGuard ui;
    // After the NaN extent was refused, the grid has no cells to take the point, and AddPoint
    // answers as it does for an outside position.
    EXPECT_EQ(g.AddPoint(1, 1, 0), -2);
    EXPECT_EQ(ui->Messages(), std::vector<std::string>{kOutside});
}

TEST(GridIndex, InsertionEdgesAndRefusal)
{
    qv::CScriptedUiGuard ui;
    CGridIndex g;
    const double box[4] = {0, 10, 0, 10};
    ASSERT_EQ(g.InitFromCellSize(box, 1.0), 1);
    EXPECT_EQ(g.m_nCols, 11);
    // A box of 10 with cells of 1 has indices 0 to 10, so the far corner lands in cell (10, 10).
    EXPECT_EQ(g.AddPoint(10, 10, 7), 1); // far corner: last cell
    EXPECT_EQ(g.Cell(10, 10).size(), 1);
    EXPECT_EQ(g.AddPoint(-0.5, 0, 8), 1); // within one cell below: truncation toward zero
    EXPECT_EQ(g.Cell(0, 0)[0], 8);
    EXPECT_TRUE(ui->Messages().empty());

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // -1.5 truncates to column -1, 12.5 to row 12 (past index 10), NaN compares false, and 1e300
    // lies beyond int. Each is refused with one message, and the cells still hold the two items
    // added above.
    for (auto [x, y] : std::vector<std::pair<double, double>>{{-1.5, 3}, {3, 12.5}, {nan, 3}, {3, nan}, {1e300, 0}}) {
        EXPECT_EQ(g.AddPoint(x, y, 9), -2);
    }
    EXPECT_EQ(ui->Messages().size(), 5u);
    EXPECT_EQ(ui->Messages()[0], kOutside);
    int total = 0;
    for (const CIndexList& c : g.m_ppCells)
        total += c.size();
    EXPECT_EQ(total, 2);

    // RemovePoint answers 0 when the item is not in that cell, 1 when it is removed, -2 outside
    // the grid, and -1 on a grid whose cells were never made.
    EXPECT_EQ(g.RemovePoint(10, 10, 3), 0);
    EXPECT_EQ(g.RemovePoint(10, 10, 7), 1);
    EXPECT_EQ(g.Cell(10, 10).size(), 0);
    EXPECT_EQ(g.RemovePoint(-5, 0, 7), -2);
    CGridIndex empty;
    ASSERT_EQ(empty.InitFromCellSize(box, 1.0), 1);
    EXPECT_EQ(empty.RemovePoint(1, 1, 0), -1);
}

TEST(GridIndex, RectangleAndPolygonQueries)
{
    CGridIndex g;
    const double box[4] = {0, 20, 0, 20};
    // 20 / 2 + 1 = 11 columns. A query before any insertion answers 0.
    ASSERT_EQ(g.InitFromCellSize(box, 2.0), 1);
    std::vector<int> none;
    EXPECT_EQ(g.QueryRect(0, 0, 5, 5, &none), 0); // no cells yet
    // Item i sits in column i % 10 and row i / 10, so its id is row * 10 + column.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(g.AddPoint(i % 10 * 2 + 0.5, i / 10 * 2 + 0.5, i), 1);

    std::vector<int> a, b;
    // Corners may come in either order. x 3 to 9 spans columns 1 to 4 and y 1 to 5 spans rows 0 to
    // 2, and the items are appended row by row.
    EXPECT_EQ(g.QueryRect(3, 5, 9, 1, &a), 1);
    EXPECT_EQ(g.QueryRect(9, 1, 3, 5, &b), 1);
    EXPECT_EQ(a, b);
    // Rows 0..2, columns 1..4, row by row.
    EXPECT_EQ(a, (std::vector<int>{1, 2, 3, 4, 11, 12, 13, 14, 21, 22, 23, 24}));

    std::vector<int> c;
    // Rectangles wholly outside answer 0 and add nothing. One covering the whole grid is clamped
    // to it and returns all 100 items.
    EXPECT_EQ(g.QueryRect(-10, 0, -3, 5, &c), 0);
    EXPECT_EQ(g.QueryRect(0, -10, 5, -3, &c), 0);
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(g.QueryRect(-100, -100, 100, 100, &c), 1);
    EXPECT_EQ(c.size(), 100u);

    std::vector<int> p;
    // A closed ring of x, y pairs whose box, 0.5 to 3.9 on each side, covers columns and rows 0 to
    // 1.
    const std::vector<double> triangle = {0.5, 0.5, 3.9, 0.5, 0.5, 3.9, 0.5, 0.5};
    EXPECT_EQ(g.QueryPolygonBox(triangle, &p), 1);
    EXPECT_EQ(p, (std::vector<int>{0, 1, 10, 11}));
    // A ring of three pairs with only two distinct points answers 0 and adds no items.
    const std::vector<double> segment = {0.5, 0.5, 3.9, 0.5, 0.5, 0.5};
    std::vector<int> q;
    EXPECT_EQ(g.QueryPolygonBox(segment, &q), 0);
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(g.MeanPointsPerCell(), 1);
}

} // namespace

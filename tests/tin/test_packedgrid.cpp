// The packed grid of a stored TIN, filled band by band, against lists built
// by appending every item to every cell of its box in turn.
#include "tin/PackedGridIndex.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct Box {
    int r0, r1, c0, c1;
};

TEST(PackedGrid, CellsListTheirItemsAsAppendingWould)
{
    struct Case {
        const char* name;
        double extent[4]; // xmin, xmax, ymin, ymax
        int items;
        std::uint64_t expected; // sets the band height
        int maxSpan;
        int boxes;
    };
    const Case cases[] = {
        {"one band", {0, 50, 0, 40}, 2000, 1000, 4, 300},
        // A huge expectation makes every band one row: boxes cross bands.
        {"a band per row", {0, 50, 0, 40}, 2000, std::uint64_t(1) << 40, 6, 300},
        // A single row wider than one entry of a band can span.
        {"a wide row", {0, 100000, 0, 0}, 100000, 100000, 90000, 6},
    };
    std::mt19937 rng(17);
    for (const Case& c : cases) {
        CPackedGridIndex grid;
        ASSERT_EQ(grid.InitFromCount(c.extent, c.items, 1), 0) << c.name;
        const int rows = grid.m_nRows, cols = grid.m_nCols;
        std::vector<Box> boxes;
        std::vector<std::vector<int>> naive(std::size_t(rows) * std::size_t(cols));
        std::uniform_int_distribution<int> ur(0, rows - 1), uc(0, cols - 1), span(0, c.maxSpan);
        for (int i = 0; i < c.boxes; ++i) {
            const int r0 = ur(rng), c0 = uc(rng);
            // The first box spans as far as the case allows.
            const Box b = i == 0 ? Box{0, std::min(rows - 1, c.maxSpan), 0, std::min(cols - 1, c.maxSpan)}
                                 : Box{r0, std::min(rows - 1, r0 + span(rng)), c0, std::min(cols - 1, c0 + span(rng))};
            boxes.push_back(b);
            for (int r = b.r0; r <= b.r1; ++r)
                for (int k = b.c0; k <= b.c1; ++k)
                    naive[std::size_t(r) * std::size_t(cols) + std::size_t(k)].push_back(i);
        }
        {
            CPackedGridIndex::CFiller filler(grid, c.expected);
            for (int i = 0; i < int(boxes.size()); ++i)
                ASSERT_TRUE(filler.Add(i, boxes[std::size_t(i)].r0, boxes[std::size_t(i)].r1, boxes[std::size_t(i)].c0,
                                       boxes[std::size_t(i)].c1));
            ASSERT_TRUE(filler.Finish()) << c.name;
        }
        ASSERT_TRUE(grid.HasCells());
        std::size_t total = 0;
        for (int r = 0; r < rows; ++r)
            for (int k = 0; k < cols; ++k) {
                const CCellSpan cell = grid.Cell(r, k);
                const std::vector<int>& want = naive[std::size_t(r) * std::size_t(cols) + std::size_t(k)];
                ASSERT_EQ(std::vector<int>(cell.begin(), cell.end()), want) << c.name << " cell " << r << " " << k;
                total += want.size();
            }
        EXPECT_EQ(grid.EntryCount(), total);
        // Sizing again discards the lists.
        ASSERT_EQ(grid.InitFromCount(c.extent, c.items, 1), 0);
        EXPECT_FALSE(grid.HasCells());
    }
}

TEST(PackedGrid, AGridWithoutRowsCannotBeFilled)
{
    CPackedGridIndex grid;
    const double bad[4] = {0, std::nan(""), 0, 1};
    EXPECT_EQ(grid.InitFromCount(bad, 10, 1), -1);
    CPackedGridIndex::CFiller filler(grid, 10);
    EXPECT_FALSE(filler.Add(0, 0, 0, 0, 0));
    EXPECT_FALSE(filler.Finish());
    EXPECT_FALSE(grid.HasCells());
}

} // namespace

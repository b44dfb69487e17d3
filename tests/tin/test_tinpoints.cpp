/*
 * Tests CTinPoints in three roles: reader and writer of points files, a growing point set with a
 * grid index, and a value grid built from a spacing and a box, plus tinio::GridNodesFit. A points
 * file is a 32-bit count, six doubles (xmin, ymax, xmax, ymin, dx, dy) and then 32-byte records of
 * x, y, z and w, with no id. PointsFileBytes builds such files, including files whose count does
 * not match their records. The TinTestUtil helpers Put, GetI, GetD, ReadBytes and WriteBytes
 * handle the raw bytes. Return codes are checked exactly, and grid cells are addressed as row
 * times columns plus column.
 */
#include "tin/TINPoints.h"
#include "tin/TinFileIo.h"

#include "platform/ProcessMemory.h"
#include "platform/ScriptedInteraction.h"
#include "TinTestUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

using namespace tintest;

namespace {

// The count is written as given rather than taken from recs, so a test can make a file whose count
// disagrees with its records. Ids are never stored.
std::vector<unsigned char> PointsFileBytes(std::int32_t count, const double header[6], const std::vector<TinPoint>& recs)
{
    std::vector<unsigned char> b;
    Put(b, count);
    for (int i = 0; i < 6; ++i)
        Put(b, header[i]);
    for (const TinPoint& p : recs) {
        Put(b, p.x);
        Put(b, p.y);
        Put(b, p.z);
        Put(b, p.w);
    }
    return b;
}

TEST(PointsFile, ExactLayoutAndRoundTrip)
{
    ScratchDir dir;
    // CTinPoints(3) starts with three records, filled by index below.
    CTinPoints set(3);
    ASSERT_EQ(set.GetCount(), 3);
    // SetPoint takes the id first and the record index last.
    set.SetPoint(0, 1.5, 2.5, 3.5, 1.0, 0);
    set.SetPoint(1, -4.0, 8.25, 100.0, 0.5, 1);
    // As DeletePoint shows further down, id -1 marks a deleted record.
    set.SetPoint(-1, 7.0, -2.0, -4096.0, -1.0, 2); // deleted records are written too
    // The extent takes in the deleted record as well. x runs from -4.0 (record 1) to 7.0 (record
    // 2), and y from -2.0 (record 2) to 8.25 (record 1).
    set.UpdateExtent();
    set.SetCellSize(0.5, 0.25);
    const std::string path = dir.File("a.pts");
    EXPECT_EQ(set.Save(path), 3);

    const auto b = ReadBytes(path);
    // The 52 header bytes are a 4-byte count and six doubles, followed by 32 bytes per record.
    ASSERT_EQ(b.size(), 52u + 32u * 3);
    EXPECT_EQ(GetI(b, 0), 3);
    EXPECT_EQ(GetD(b, 4), -4.0);  // xmin
    EXPECT_EQ(GetD(b, 12), 8.25); // ymax
    EXPECT_EQ(GetD(b, 20), 7.0);  // xmax
    EXPECT_EQ(GetD(b, 28), -2.0); // ymin
    EXPECT_EQ(GetD(b, 36), 0.5);
    EXPECT_EQ(GetD(b, 44), 0.25);
    // Record 1 starts at 52 + 32, and its x, y, z and w follow at 8-byte steps.
    EXPECT_EQ(GetD(b, 52 + 32 + 0), -4.0);
    EXPECT_EQ(GetD(b, 52 + 32 + 8), 8.25);
    EXPECT_EQ(GetD(b, 52 + 32 + 16), 100.0);
    EXPECT_EQ(GetD(b, 52 + 32 + 24), 0.5);
    // This is the z of record 2, written although the record is deleted.
    EXPECT_EQ(GetD(b, 52 + 64 + 16), -4096.0);

    CTinPoints back;
    ASSERT_EQ(back.Load(path), 1);
    ASSERT_EQ(back.GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
        // So the deleted record 2 comes back with id 2, not -1.
        EXPECT_EQ(back.GetPoint(i)->id, i); // ids are the record indices
        // Unary + hands EXPECT_EQ a copy of the field's value instead of a reference to the field.
        EXPECT_EQ(+back.GetPoint(i)->x, +set.GetPoint(i)->x);
        EXPECT_EQ(+back.GetPoint(i)->w, +set.GetPoint(i)->w);
    }
    double ext[6];
    back.GetExtent(ext);
    // The header holds no z range, so these values come from the records: -4096.0 to 100.0.
    EXPECT_EQ(ext[4], -4096.0);
    EXPECT_EQ(ext[5], 100.0);
    double dx, dy;
    back.GetCellSize(&dx, &dy);
    EXPECT_EQ(dx, 0.5);
    EXPECT_EQ(dy, 0.25);

    // Saving the read set again gives the same bytes.
    const std::string again = dir.File("b.pts");
    // The extent is refreshed before saving, as for the first set, so that the header bytes can
    // match.
    back.UpdateExtent();
    EXPECT_EQ(back.Save(again), 3);
    EXPECT_EQ(ReadBytes(again), b);
}

TEST(PointsFile, EmptySetsAndHeaderOnlyFiles)
{
    ScratchDir dir;
    CTinPoints empty;
    const std::string path = dir.File("e.pts");
    // An empty set writes the 52-byte header alone and reports 0 records.
    EXPECT_EQ(empty.Save(path), 0);
    EXPECT_EQ(ReadBytes(path).size(), 52u);

    const double header[6] = {1, 9, 5, 2, 0.5, 0.5}; // xmin ymax xmax ymin dx dy
    WriteBytes(path, PointsFileBytes(0, header, {}));
    CTinPoints set;
    // A header-only file loads as -1 with no records, yet its extent is taken: ext[0] is xmin 1
    // and ext[3] is ymax 9.
    EXPECT_EQ(set.Load(path), -1);
    double ext[6];
    set.GetExtent(ext);
    EXPECT_EQ(ext[0], 1.0);
    EXPECT_EQ(ext[3], 9.0);
    EXPECT_EQ(set.GetCount(), 0);

    // ymax below ymin reads with the two swapped.
    const double inverted[6] = {0, 2, 10, 8, 1, 1};
    // With ymax 2 below ymin 8, the set reads ymin as 2 and ymax as 8, in ext[2] and ext[3].
    WriteBytes(path, PointsFileBytes(1, inverted, {TinPoint{0, 1, 5, 7, 1}}));
    EXPECT_EQ(set.Load(path), 1);
    set.GetExtent(ext);
    EXPECT_EQ(ext[2], 2.0);
    EXPECT_EQ(ext[3], 8.0);
    // A missing file also gives -1, the same code as a file without records.
    EXPECT_EQ(set.Load(dir.File("missing.pts")), -1);
}

TEST(PointsFile, MalformedFilesAreRefusedBeforeAllocating)
{
    ScratchDir dir;
    const double header[6] = {0, 10, 10, 0, 1, 1};
    const std::vector<TinPoint> two = {TinPoint{0, 1, 2, 3, 4}, TinPoint{0, 5, 6, 7, 8}};
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    std::vector<Case> cases = {
        {"empty file", {}},
        {"short header", std::vector<unsigned char>(20, 0)},
        {"negative count", PointsFileBytes(-5, header, two)},
        {"count past the end", PointsFileBytes(3, header, two)},
        {"huge count", PointsFileBytes(INT_MAX, header, two)},
        {"one byte short", [&] {
             auto b = PointsFileBytes(2, header, two);
             b.pop_back();
             return b;
         }()},
    };
    // Every case is refused with -2 before the set changes, so the four records from CTinPoints(4)
    // stay. "Count past the end" claims 3 records where 2 are present. "Huge count" claims INT_MAX
    // records, about 68.7 GB, against 2, and "one byte short" leaves the last record 31 bytes
    // long.
    for (const Case& c : cases) {
        const std::string path = dir.File("bad.pts");
        WriteBytes(path, c.bytes);
        CTinPoints set(4);
        EXPECT_EQ(set.Load(path), -2) << c.what;
        EXPECT_EQ(set.GetCount(), 4) << c.what; // refused before anything was taken
    }
    // Trailing bytes after the records are tolerated.
    auto b = PointsFileBytes(2, header, two);
    // A single byte past the two records is ignored, and both records load.
    b.push_back(0);
    WriteBytes(dir.File("trail.pts"), b);
    CTinPoints set;
    EXPECT_EQ(set.Load(dir.File("trail.pts")), 1);
    EXPECT_EQ(set.GetCount(), 2);
}

TEST(PointsFile, StreamsOfUnknownSizeAreReadAndShortOnesRefused)
{
    const double header[6] = {0, 10, 10, 0, 1, 1};
    std::vector<TinPoint> recs;
    for (int i = 0; i < 70000; ++i)
        recs.push_back(TinPoint{0, double(i), double(i % 7), double(i % 13), 1.0});
    auto bytes = PointsFileBytes(70000, header, recs);
    // fmemopen serves the 2,240,052 bytes (52 + 70000 × 32) as a stdio stream with no named file
    // behind it.
    std::FILE* fp = fmemopen(bytes.data(), bytes.size(), "rb");
    ASSERT_NE(fp, nullptr);
    CTinPoints set;
    EXPECT_EQ(set.ReadBinary(fp), 1);
    std::fclose(fp);
    ASSERT_EQ(set.GetCount(), 70000);
    EXPECT_EQ(+set.GetPoint(69999)->x, 69999.0);
    // As with Load, ids are the record indices.
    EXPECT_EQ(set.GetPoint(69999)->id, 69999);

    // The same 70000 records sit under a count of INT_MAX, so the stream ends long before the
    // claimed records.
    auto shortBytes = PointsFileBytes(INT_MAX, header, recs);
    fp = fmemopen(shortBytes.data(), shortBytes.size(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(set.ReadBinary(fp), -2);
    std::fclose(fp);
    // Unlike Load on a malformed file, a refused ReadBinary leaves the set empty rather than as it
    // was.
    EXPECT_EQ(set.GetCount(), 0);
}

TEST(PointsFile, SaveKeepsTheOldFileWhenItCannotWrite)
{
    ScratchDir dir;
    CTinPoints set(1);
    set.SetPoint(0, 1, 2, 3, 4, 0);
    // A target inside a missing folder gives -1.
    EXPECT_EQ(set.Save(dir.File("no/such/folder/x.pts")), -1);
    const std::string path = dir.File("x.pts");
    WriteBytes(path, {1, 2, 3});
    // An existing file is replaced: its 3 old bytes give way to 52 + 32 bytes for the one record.
    EXPECT_EQ(set.Save(path), 1);
    EXPECT_EQ(ReadBytes(path).size(), 84u);
    // No temporary file is left beside the target.
    int files = 0;
    // Every entry is counted, folders included, so a count of one also shows the failed save above
    // made no folder.
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

// Whether a work holding some bytes for each node of a grid can lay it out:
// a grid without a node always can; one of more nodes than a points file
// counts, or of counts beyond any number, never can; otherwise the nodes'
// bytes must lie within the memory the process can have, to the byte.
TEST(PointsFile, GridNodesFitWhereAPointsFileAndTheMemoryHoldThem)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    // The room is 198,000,000 bytes, so 1000 × 1000 nodes of 198 bytes fill it exactly to the
    // byte.
    const std::uint64_t kRoom = std::uint64_t(1000) * 1000 * 198;
    // The memory measure is replaced with this fixed room for the cases below.
    qv::SetMemoryRoom([&] { return kRoom; });
    struct Case {
        double cols, rows;
        std::uint64_t bytes;
        bool fits;
    } cases[] = {
        {0.0, 1e30, 32, true}, {5.0, -2.0, 32, true}, {nan, 5.0, 32, true}, {1e30, 0.5, 32, true},
        {1000.0, 1000.0, 198, true}, {1000.0, 1001.0, 198, false}, {1001.0, 1000.0, 198, false},
        {1000.0, 1000.0, 199, false}, {2000.0, 1000.0, 99, true}, {2000.0, 1000.0, 100, false},
        // The count a points file holds, whatever the bytes.
        {65535.0, 32768.0, 0, true}, {65536.0, 32768.0, 0, false}, {1e12, 1e12, 0, false}, {inf, 2.0, 0, false},
        // Bytes beyond 64 bits.
        {2e9, 1.0, std::uint64_t(1) << 40, false},
    };
    // Worked cases: 1000 × 1001 × 198 = 198,198,000 exceeds the room, and 2000 × 1000 × 99 =
    // 198,000,000 fits, but × 100 does not. 65535 × 32768 = 2,147,450,880 is within INT_MAX and
    // fits, while 65536 × 32768 = 2^31 is one past it. 2e9 × 2^40 needs more than 64 bits. Zero,
    // negative, NaN and 0.5 give a grid without a node, which fits whatever the other side is.
    for (const Case& c : cases)
        EXPECT_EQ(tinio::GridNodesFit(c.cols, c.rows, c.bytes), c.fits) << c.cols << " x " << c.rows << ", " << c.bytes;
    // An empty function restores the process's real measure, which the next check uses.
    qv::SetMemoryRoom({});
    // The real measure: a small grid fits on any machine.
    EXPECT_TRUE(tinio::GridNodesFit(1000.0, 1000.0, 32));
}

TEST(PointSet, AccessGrowthAndIndex)
{
    qv::CScriptedUiGuard ui;
    CTinPoints set;
    // An empty set has no record 0: GetPoint gives null, and both setters return -1.
    EXPECT_EQ(set.GetPoint(0), nullptr);
    EXPECT_EQ(set.SetPoint(0, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(set.SetPointXY(0, 0, 0, -1), -1);
    // The points fill a 40-wide grid, with x = i % 40 from 0 to 39 and y = i / 40 from 0 to 24.
    for (int i = 0; i < 1000; ++i) {
        TinPoint p{i, double(i % 40), double(i / 40), double(i), 1.0};
        ASSERT_EQ(set.AddPoint(&p), 1);
    }
    EXPECT_EQ(set.GetCount(), 1000);
    EXPECT_GE(set.m_nCapacity, 1000);
    // Truncate only shortens. A length beyond the count or below zero changes nothing and returns
    // 0, while 900 keeps the first 900 records and returns 1.
    EXPECT_EQ(set.Truncate(2000), 0);
    EXPECT_EQ(set.Truncate(-1), 0);
    EXPECT_EQ(set.Truncate(900), 1);
    EXPECT_EQ(set.GetCount(), 900);

    EXPECT_EQ(set.DeletePoint(3), -1); // no index yet: refused, record unchanged
    EXPECT_EQ(set.GetPoint(3)->id, 3);
    // The extent is refreshed to the 900 remaining records (x 0 to 39, y 0 to 22) before the index
    // is built over it.
    EXPECT_EQ(set.UpdateExtent(), 1);
    EXPECT_EQ(set.BuildGridIndex(4), 0);
    std::vector<int> all;
    set.m_gridIndex.QueryRect(-1, -1, 100, 100, &all);
    EXPECT_EQ(all.size(), 900u);
    // With an index in place, deletion sets the id to -1 and removes the record from the index,
    // leaving 899 in the query.
    EXPECT_EQ(set.DeletePoint(3), 1);
    EXPECT_EQ(set.GetPoint(3)->id, -1);
    all.clear();
    set.m_gridIndex.QueryRect(-1, -1, 100, 100, &all);
    EXPECT_EQ(all.size(), 899u);

    // Added points enter the index by id; one outside is refused with the message.
    TinPoint inside{5000, 10.5, 10.5, 0, 1};
    EXPECT_EQ(set.AddPoint(&inside), 1);
    TinPoint outside{5001, 500.0, 10.5, 0, 1};
    // The point at x = 500 lies outside the extent. AddPoint returns -1 and shows the message, yet
    // the record is still appended, as the count of 902 shows.
    EXPECT_EQ(set.AddPoint(&outside), -1);
    EXPECT_EQ(set.GetCount(), 902);
    EXPECT_EQ(ui->Messages(), std::vector<std::string>{"There is error in points extension!!"});

    // An extent that misses a record refuses the index build.
    set.m_dXMax = 5.0;
    EXPECT_EQ(set.BuildGridIndexByCellSize(1.0), -1);
}

// An 84-byte points file (one record) whose header extent is a sliver: the
// index built from it has cells in proportion to its records.
TEST(PointSet, SliverHeaderExtentGivesAnIndexInProportionToTheRecords)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    struct Case {
        double header[6]; // xmin, ymax, xmax, ymin, dx, dy
        std::vector<TinPoint> recs;
    };
    const Case cases[] = {
        {{1.0, 8.5e7, 1.0 + 1e-8, -8.5e7, 1.0, 1.0}, {{0, 1.0, 0.0, 7.0, 1.0}}},
        {{-1.5e8, 2.0, 1.5e8, 2.0 - 1e-9, 1.0, 1.0}, {{0, 0.0, 2.0, 7.0, 1.0}}},
        {{0.0, 1e-6, 1e7, 0.0, 1.0, 1.0}, {{0, 0.0, 0.0, 1.0, 1.0}, {1, 5e6, 5e-7, 2.0, 1.0}, {2, 1e7, 1e-6, 3.0, 1.0}}},
    };
    // Case 1 is 1e-8 wide and 1.7e8 tall, and case 2 is 3e8 wide and 1e-9 tall; each holds one
    // record. Case 3 is 1e7 by 1e-6, with three records along its length. In every case the index
    // is built over the header extent as Load read it.
    for (const Case& c : cases) {
        const std::string path = dir.File("sliver.pts");
        WriteBytes(path, PointsFileBytes(std::int32_t(c.recs.size()), c.header, c.recs));
        CTinPoints set;
        ASSERT_EQ(set.Load(path), 1);
        ASSERT_EQ(set.BuildGridIndex(1), 0);
        const std::int64_t n = std::int64_t(c.recs.size());
        // One record allows at most 4 cells, and three records at most 10.
        EXPECT_LE(std::int64_t(set.m_gridIndex.m_nRows) * set.m_gridIndex.m_nCols, 3 * n + 1);
        std::vector<int> all;
        // A query over the whole int range must still return every record, so no record falls
        // outside the few cells.
        set.m_gridIndex.QueryRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX, &all);
        EXPECT_EQ(all.size(), c.recs.size());
    }
    // None of the sliver extents produces a message.
    EXPECT_TRUE(ui->Messages().empty());
}

TEST(PointSet, AddPointCopiesOneOfItsOwnRecordsAcrossGrowth)
{
    // Appending a record of the set itself when the array is full: the copy
    // must be taken before the array is replaced.
    CTinPoints set;
    for (int i = 0; i < 10; ++i) {
        TinPoint p{i, 1.0 + i, 2.0 + i, 3.0 + i, 0.5};
        ASSERT_EQ(set.AddPoint(&p), 1);
    }
    // Ten records exactly fill the array, so the next AddPoint must grow it.
    ASSERT_EQ(set.GetCount(), set.m_nCapacity);
    // The argument points into the very array that growth replaces.
    ASSERT_EQ(set.AddPoint(set.GetPoint(3)), 1);
    ASSERT_EQ(set.GetCount(), 11);
    const TinPoint* q = set.GetPoint(10);
    // The copy keeps the source's id 3 and its values 4, 5, 6 and 0.5.
    EXPECT_EQ(q->id, 3);
    EXPECT_EQ(+q->x, 4.0);
    EXPECT_EQ(+q->y, 5.0);
    EXPECT_EQ(+q->z, 6.0);
    EXPECT_EQ(+q->w, 0.5);
}

TEST(PointSet, SortByWeightAndExtentHelpers)
{
    CTinPoints set(4);
    const double w[4] = {0.2, 0.9, -1.0, 0.5};
    // Ids and indices run from 0 to 3, with x = i, y = -i and z = 2i.
    for (int i = 0; i < 4; ++i)
        set.SetPoint(i, i, -i, i * 2.0, w[i], i);
    // SortByW orders records from the largest weight down: 0.9 (id 1), 0.5 (id 3), 0.2 (id 0),
    // then -1.0 (id 2).
    EXPECT_EQ(set.SortByW(), 1);
    EXPECT_EQ(set.GetPoint(0)->id, 1);
    EXPECT_EQ(set.GetPoint(1)->id, 3);
    EXPECT_EQ(set.GetPoint(3)->id, 2);
    double ext[6] = {9, 9, 9, 9, 9, 9};
    // With no records, ComputePointExtent returns 0 and leaves ext as it was.
    EXPECT_EQ(ComputePointExtent(set.GetPoints(), 0, ext), 0);
    EXPECT_EQ(ext[0], 9.0);
    // The extent is ordered xmin, xmax, ymin, ymax, zmin, zmax; here x spans 0 to 3, y -3 to 0 and
    // z 0 to 6.
    EXPECT_EQ(ComputePointExtent(set.GetPoints(), 4, ext), 1);
    EXPECT_EQ(ext[0], 0.0);
    EXPECT_EQ(ext[1], 3.0);
    EXPECT_EQ(ext[2], -3.0);
    EXPECT_EQ(ext[5], 6.0);
    CTinPoints none;
    // An empty set has nothing to sort and returns 0, yet UpdateExtent succeeds and leaves a zero
    // extent.
    EXPECT_EQ(none.SortByW(), 0);
    EXPECT_EQ(none.UpdateExtent(), 1);
    none.GetExtent(ext);
    EXPECT_EQ(ext[0], 0.0);
    const double some[6] = {1, 2, 3, 4, 5, 6};
    // SetExtent copies only the first 4 values, so zmin stays 0.
    none.SetExtent(4, some);
    none.GetExtent(ext);
    EXPECT_EQ(ext[3], 4.0);
    EXPECT_EQ(ext[4], 0.0);
}

TEST(PointSet, FitPlaneRecoversAKnownPlane)
{
    CTinPoints set(40);
    // x runs from 0 to 6, and y steps by 1.5 every seven records, so the fitted records do not all
    // lie on one line.
    for (int i = 0; i < 40; ++i) {
        const double x = i % 7, y = i / 7 * 1.5;
        // Every z lies exactly on z = 0.25x - 2y + 7.
        set.SetPoint(i, x, y, 0.25 * x - 2.0 * y + 7.0, 1.0, i);
    }
    double coef[3] = {0, 0, 0};
    // The fit covers the 30 records from index 5 on. coef receives the x slope, the y slope and
    // the constant.
    EXPECT_EQ(set.FitPlane(5, 30, coef), 1);
    EXPECT_NEAR(coef[0], 0.25, 1e-9);
    EXPECT_NEAR(coef[1], -2.0, 1e-9);
    EXPECT_NEAR(coef[2], 7.0, 1e-9);
    // 30 + 11 = 41 reaches past the 40 records.
    EXPECT_EQ(set.FitPlane(30, 11, coef), -1); // past the last record
    EXPECT_EQ(set.FitPlane(-1, 3, coef), -1);
}

TEST(ValueGrid, WritesOccupiedCellsAndMovesItsOrigin)
{
    ScratchDir dir;
    const double box[4] = {100, 200, 110, 205}; // xmin ymin xmax ymax
    // Columns are (110 - 100) / 2 + 1 = 6 and rows (205 - 200) / 1 + 1 = 6, so nodes lie on both
    // edges of the box.
    CTinPoints grid(2.0, 1.0, box);
    EXPECT_EQ(grid.m_nCols, 6);
    EXPECT_EQ(grid.m_nRows, 6);
    // With no cell given a value, SaveGrid refuses with -1 and creates no file.
    EXPECT_EQ(grid.SaveGrid(dir.File("none.pts")), -1);
    EXPECT_FALSE(std::filesystem::exists(dir.File("none.pts")));

    grid.m_pCells[3 * 6 + 4].z = 55.0; // row 3, column 4
    grid.m_pCells[3 * 6 + 4].w = 2.0;
    const std::string path = dir.File("one.pts");
    // Only the one valued cell is written, so the header extent collapses onto its node.
    EXPECT_EQ(grid.SaveGrid(path), 1);
    auto b = ReadBytes(path);
    ASSERT_EQ(b.size(), 84u);
    EXPECT_EQ(GetI(b, 0), 1);
    EXPECT_EQ(GetD(b, 4), 108.0);  // xmin = x0 + 4 dx
    EXPECT_EQ(GetD(b, 20), 108.0); // xmax
    EXPECT_EQ(GetD(b, 12), 203.0); // ymax = y0 + 3 dy
    EXPECT_EQ(GetD(b, 28), 203.0); // ymin
    EXPECT_EQ(GetD(b, 52), 108.0);
    EXPECT_EQ(GetD(b, 60), 203.0);
    EXPECT_EQ(GetD(b, 68), 55.0);
    // After saving, the grid's origin is the saved node's position.
    EXPECT_EQ(grid.m_dX0, 108.0);
    EXPECT_EQ(grid.m_dY0, 203.0);

    const double invertedBox[4] = {5, 5, 0, 0};
    const double hugeBox[4] = {0, 0, 1e6, 1e6};
    // A box with max below min, a grid of 1e12 nodes per side at 1e-6 spacing, and a NaN spacing
    // each leave the grid without cells.
    CTinPoints inverted(1.0, 1.0, invertedBox);
    EXPECT_EQ(inverted.m_pCells, nullptr);
    // A grid without cells refuses to load values, returning -1.
    EXPECT_EQ(inverted.LoadGridValues(path), -1);
    CTinPoints huge(1e-6, 1e-6, hugeBox);
    EXPECT_EQ(huge.m_pCells, nullptr);
    CTinPoints nanSpacing(std::nan(""), 1.0, box);
    EXPECT_EQ(nanSpacing.m_pCells, nullptr);
}

TEST(ValueGrid, MergeKeepsTheLargestWeightOnNodesAndFillTakesEveryNode)
{
    ScratchDir dir;
    const double box[4] = {0, 0, 4, 4};
    // The grid has 5 × 5 nodes at unit spacing, with cell index row × 5 + column.
    CTinPoints grid(1.0, 1.0, box);
    CTinPoints src(6);
    // All six records get id 0 and the indices 0 to 5. Each comment names the row and column of
    // the node.
    src.SetPoint(0, 1.0, 2.0, 10.0, 0.5, 0);          // node (2, 1)
    src.SetPoint(0, 1.0 + 4e-7, 2.0, 20.0, 0.5, 1);   // same node within the tolerance, equal weight: the earlier stays
    src.SetPoint(0, 3.0, 0.0, 30.0, 0.9, 2);          // node (0, 3)
    src.SetPoint(0, 3.0, 1e-7, 40.0, 0.1, 3);         // smaller weight: ignored
    src.SetPoint(0, 99.0, 0.0, 50.0, 5.0, 4);         // outside: ignored
    src.SetPoint(0, 2.5, 3.0, 60.0, 9.0, 5);          // between nodes: ignored
    src.UpdateExtent();
    const std::string path = dir.File("src.pts");
    ASSERT_EQ(src.Save(path), 6);
    // Merging through the saved file gives node (2,1) the 10 from record 0, and node (0,3) the 30
    // and 0.9 from record 2.
    EXPECT_EQ(grid.LoadGridValues(path), 1);
    EXPECT_EQ(grid.m_pCells[2 * 5 + 1].z, 10.0);
    EXPECT_EQ(grid.m_pCells[0 * 5 + 3].z, 30.0);
    EXPECT_EQ(grid.m_pCells[0 * 5 + 3].w, 0.9);
    // Columns 2 and 3 of row 3 bracket x = 2.5, and neither takes record 5.
    EXPECT_EQ(grid.m_pCells[3 * 5 + 2].z, kNoHeight);
    EXPECT_EQ(grid.m_pCells[3 * 5 + 3].z, kNoHeight);
    // A missing or truncated file gives -2 here, whereas Load returns -1 for a missing one.
    EXPECT_EQ(grid.LoadGridValues(dir.File("missing.pts")), -2);
    WriteBytes(dir.File("bad.pts"), {1, 0, 0, 0});
    EXPECT_EQ(grid.LoadGridValues(dir.File("bad.pts")), -2);

    CTinPoints fill(1.0, 1.0, box);
    const double all[4] = {0, 0, 4, 4};
    // The fill reads the set in memory, not a file, with a rectangle covering the whole box.
    EXPECT_EQ(fill.FillGridFromPoints(&src, all), 1);
    EXPECT_EQ(fill.m_pCells[0 * 5 + 3].z, 40.0); // the later record on a node wins, whatever its weight
    EXPECT_EQ(fill.m_pCells[2 * 5 + 1].z, 20.0);
    EXPECT_EQ(fill.m_pCells[3 * 5 + 2].z, kNoHeight);
    CTinPoints noGrid;
    // A default-built set has no grid, so filling refuses with -1.
    EXPECT_EQ(noGrid.FillGridFromPoints(&src, all), -1);
}

TEST(ValueGrid, ATenthSpacedGridKeepsEveryNodeDespiteRounding)
{
    // 0.1-spaced nodes computed as i * 0.1 and as sums of 0.1: truncation of
    // (x - x0) / dx drops or misplaces many of them; the node rule keeps all.
    const double box[4] = {0.3, 0.7, 0.3 + 0.1 * 29, 0.7 + 0.1 * 19};
    // There are (3.2 - 0.3) / 0.1 + 1 = 30 columns and 20 rows, although the box edges themselves
    // carry rounding.
    CTinPoints grid(0.1, 0.1, box);
    ASSERT_EQ(grid.m_nCols, 30);
    ASSERT_EQ(grid.m_nRows, 20);
    CTinPoints src(600);
    // y grows by repeated addition, so its rounding drifts away from 0.7 + r × 0.1, while x is
    // computed directly.
    double y = 0.7;
    for (int r = 0; r < 20; ++r, y += 0.1)
        for (int c = 0; c < 30; ++c)
            src.SetPoint(0, 0.3 + c * 0.1, y, r * 100 + c, 1.0, r * 30 + c);
    const double all[4] = {-1e9, -1e9, 1e9, 1e9};
    ASSERT_EQ(grid.FillGridFromPoints(&src, all), 1);
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 30; ++c)
            ASSERT_EQ(grid.m_pCells[r * 30 + c].z, r * 100 + c) << r << " " << c;
}

} // namespace

// The ".vec", ".poly" and ".nod" files of a polygon set, the ".vec" reader's
// refusals, output names and the point dumps.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LabelRasters.h"
#include "QvTestSupport.h"
#include "geometry/GeomPolygon.h"
#include "platform/ScriptedInteraction.h"

namespace {

namespace fs = std::filesystem;

// The one-row image 10 | 20, vectorised and measured with cell size 1.
const char* const kTwoPixelVec = "3\n"
                                 "1, -1, 1, 4\n1, 0\n2, 0\n2, 1\n1, 1\n\n"
                                 "2, 1, 0, 2\n1, 0\n1, 1\n\n"
                                 "3, 0, -1, 4\n1, 0\n0, 0\n0, 1\n1, 1\n\n"
                                 "2, 0, 0, 2, 1\n"
                                 "0, 10, 0, 2\n2, -3\n1, 4, 0.5, 0.5\n0, 0, 1, 1\n\n"
                                 "1, 20, 0, 2\n1, -2\n1, 4, 1.5, 0.5\n1, 0, 2, 1\n\n";

std::unique_ptr<CGeomPolygon> Vectorised(CErdasImage* img)
{
    auto set = std::make_unique<CGeomPolygon>(img);
    EXPECT_EQ(set->BuildTopology(), 1);
    set->ComputeShapeMeasures();
    set->ComputeExtent();
    return set;
}

// Reads text into a set: the reader's result.
int ReadText(CGeomPolygon& set, const std::string& text) { return set.ReadVecText(text.data(), text.size()); }

// Writes the set, reads it into a new set and writes that: both files equal.
void ExpectRoundTrip(CGeomPolygon& set, const qvtest::Scratch& dir, const std::string& what)
{
    const std::string first = dir.File("first.vec"), second = dir.File("second.vec");
    ASSERT_EQ(set.WriteVec(first), 1) << what;
    CGeomPolygon back;
    ASSERT_EQ(back.ReadVec(first), 1) << what;
    ASSERT_EQ(back.WriteVec(second), 1) << what;
    EXPECT_EQ(qvtest::ReadAllText(first), qvtest::ReadAllText(second)) << what;
    ASSERT_EQ(back.m_nPolygons, set.m_nPolygons) << what;
    for (int p = 0; p < set.m_nPolygons; ++p) {
        const RegionPolygon &a = set.m_pPolygons[std::size_t(p)], &b = back.m_pPolygons[std::size_t(p)];
        EXPECT_EQ(a.m_arcIds, b.m_arcIds) << what;
        EXPECT_EQ(a.m_nVertices, b.m_nVertices) << what;
        EXPECT_EQ(a.m_dwKey, b.m_dwKey) << what;
        EXPECT_DOUBLE_EQ(a.m_dArea, b.m_dArea) << what;
    }
    ASSERT_EQ(back.m_arcs.size(), set.m_arcs.size()) << what;
    for (std::size_t k = 0; k < set.m_arcs.size(); ++k)
        EXPECT_EQ(back.m_arcs[k].m_pts, set.m_arcs[k].m_pts) << what;
}

} // namespace

TEST(PolygonFiles, TwoPixelExampleByteForByte)
{
    qvtest::Scratch dir;
    auto set = Vectorised(qvtest::MakeRaster(1, 2, 1, LAN_U8, [](int, int c, int) { return 10 + 10 * c; }, dir.File("img.lan")));
    ASSERT_EQ(set->WriteVec(""), 1);
    ASSERT_EQ(set->WritePoly(), 1);
    ASSERT_EQ(set->WriteNodes(), 1);
    EXPECT_EQ(qvtest::ReadAllText(dir.File("img.vec")), kTwoPixelVec);
    EXPECT_EQ(qvtest::ReadAllText(dir.File("img.poly")),
              "\nRegions:\n0, 10\n1, 0\n1, 1\n0, 1\n0, 0\n\n\n1, 20\n1, 0\n2, 0\n2, 1\n1, 1\n\n");
    EXPECT_EQ(qvtest::ReadAllText(dir.File("img.nod")),
              "Nodes:\n(col, row),\tArcs(1,2,3,4)\n1, 0\t-1, 1, 2, 3\n1, 1\t2, 1, -1, 3\n");

    CGeomPolygon back;
    ASSERT_EQ(back.ReadVec(dir.File("img.vec")), 1);
    ASSERT_EQ(back.m_nPolygons, 2);
    EXPECT_EQ(back.m_pPolygons[0].m_nVertices, 4);
    EXPECT_EQ(back.m_pPolygons[1].m_ptCentroid.x, 1.5);
    EXPECT_EQ(back.m_arcs[2].m_nLeft, 0);
    EXPECT_EQ(back.m_rcExtent.m_dX1, 2.0);
    EXPECT_TRUE(back.m_nodes.empty());
    EXPECT_EQ(back.m_pPolygons[0].m_dAxis[0], DBL_MAX);
}

TEST(PolygonFiles, WriteReadWriteIsIdentical)
{
    qvtest::Scratch dir;
    struct Case {
        const char* name;
        CErdasImage* img;
    };
    const Case cases[] = {
        {"blobs", qvtest::RasterFromLabels(qvtest::BlobLabels(24, 31, 9, 4, 7))},
        {"one region", qvtest::RasterFromText({"AAAA", "AAAA"})},
        {"three bands", qvtest::MakeRaster(9, 7, 3, LAN_U8, [](int r, int c, int b) { return ((r / 3 + c / 2) % 3) * 70 + b; })},
        {"voronoi", qvtest::RasterFromLabels(qvtest::VoronoiLabels(40, 50, 9, 3))},
    };
    for (const Case& c : cases) {
        auto set = Vectorised(c.img);
        set->m_dCellSize = 0.07;
        set->ComputeShapeMeasures();
        set->m_pPolygons[0].m_nClass = 2;
        ExpectRoundTrip(*set, dir, c.name);
    }
    // The one-region image has one closed arc and reads back.
    auto one = Vectorised(qvtest::RasterFromText({"AAAA", "AAAA"}));
    ASSERT_EQ(one->WriteVec(dir.File("one.vec")), 1);
    EXPECT_EQ(qvtest::ReadAllText(dir.File("one.vec")).substr(0, 14), "1\n1, -1, 0, 13");

    // A polygon without arcs and an unset centroid (the writer's 15 digits
    // of the largest double read back as the largest double).
    CGeomPolygon odd;
    ASSERT_EQ(ReadText(odd, "1\n1, -1, 1, 2\n0, 0\n1, 0\n\n2, 0, 0, 1, 1\n0, 7, 0, 0\n\n"
                            "-1, -1, -1, -1\n0, 0, 0, 0\n\n1, 8, 1, 1\n1\n0, 1, 1.79769313486232e+308, 1.79769313486232e+308\n"
                            "0, 0, 1, 0\n"),
              1);
    EXPECT_TRUE(odd.m_pPolygons[0].m_arcIds.empty());
    EXPECT_TRUE(odd.m_pPolygons[1].m_ptCentroid.IsUnset());
    ExpectRoundTrip(odd, dir, "no arcs, unset centroid");
    EXPECT_NE(qvtest::ReadAllText(dir.File("first.vec")).find("0, 7, 0, 0\n\n-1, -1, -1, -1\n"), std::string::npos);
}

TEST(PolygonFiles, ReaderRefusesBrokenFilesAndKeepsTheSet)
{
    struct Case {
        const char* name;
        std::string text;
    };
    const std::string arc = "1, -1, 0, 2\n0, 0\n1, 0\n\n";
    const std::string tail = "0, 1, 0, 0\n\n";   // polygon line tail: area ... and extent
    const Case cases[] = {
        {"empty", ""},
        {"blanks only", " \n\n"},
        {"no arcs", "0\n1, 0, 0, 1, 1\n"},
        {"negative arc count", "-2\n"},
        {"word for a count", "three\n"},
        {"arc count beyond the file", "99999999\n" + arc},
        {"point count beyond the file", "1\n1, -1, 0, 40000000\n0, 0\n"},
        {"no points", "1\n1, -1, 0, 0\n\n1, 0, 0, 1, 1\n0, 0, 0, 0\n\n0, 0, 0, 0\n0, 0, 0, 0\n"},
        {"no polygons", "1\n" + arc + "0, 0, 0, 1, 1\n"},
        {"polygon count beyond the file", "1\n" + arc + "5000000, 0, 0, 1, 1\n0, 0, 0, 1\n1\n" + tail},
        {"arc id 0", "1\n" + arc + "1, 0, 0, 1, 1\n0, 0, 0, 1\n0\n0, 0, 0, 0\n0, 0, 1, 0\n"},
        {"arc id beyond the arcs", "1\n" + arc + "1, 0, 0, 1, 1\n0, 0, 0, 1\n-2\n0, 0, 0, 0\n0, 0, 1, 0\n"},
        {"side beyond the polygons", "1\n1, -1, 3, 2\n0, 0\n1, 0\n\n1, 0, 0, 1, 1\n0, 0, 0, 1\n1\n0, 0, 0, 0\n0, 0, 1, 0\n"},
        {"fraction for an id", "1\n1.5, -1, 0, 2\n0, 0\n1, 0\n\n1, 0, 0, 1, 1\n0, 0, 0, 1\n1\n0, 0, 0, 0\n0, 0, 1, 0\n"},
        {"nan for a coordinate", "1\n1, -1, 0, 2\nnan, 0\n1, 0\n\n1, 0, 0, 1, 1\n0, 0, 0, 1\n1\n0, 0, 0, 0\n0, 0, 1, 0\n"},
        {"missing separator", "1\n1 -1, 0, 2\n0, 0\n1, 0\n\n1, 0, 0, 1, 1\n0, 0, 0, 1\n1\n0, 0, 0, 0\n0, 0, 1, 0\n"},
        {"key beyond 32 bits", "1\n" + arc + "1, 0, 0, 1, 1\n0, 4294967296, 0, 1\n1\n0, 0, 0, 0\n0, 0, 1, 0\n"},
        {"exponent without digits", "1\n1, -1, 0, 2\n0e, 0\n1, 0\n\n1, 0, 0, 1, 1\n0, 0, 0, 1\n1\n0, 0, 0, 0\n0, 0, 1, 0\n"},
    };
    CGeomPolygon set;
    ASSERT_EQ(ReadText(set, kTwoPixelVec), 1);
    for (const Case& c : cases) {
        EXPECT_EQ(ReadText(set, c.text), -1) << c.name;
        // The set still holds the last file it read.
        EXPECT_EQ(set.m_arcs.size(), 3u) << c.name;
        EXPECT_EQ(set.m_nPolygons, 2) << c.name;
    }
    // A sound file in the same words is read.
    EXPECT_EQ(ReadText(set, "1\n" + arc + "1, 0, 0, 1, 1\n0, 0, 0, 1\n1\n0, 0, 0, 0\n0, 0, 1, 0\n"), 1);

    // Every prefix of a file that cuts off a number or a line is refused.
    const std::string full = kTwoPixelVec;
    const std::size_t lastNumberEnd = full.find_last_of("0123456789") + 1;
    for (std::size_t n = 0; n < lastNumberEnd; ++n) {
        CGeomPolygon part;
        EXPECT_EQ(ReadText(part, full.substr(0, n)), -1) << "prefix of " << n << " bytes";
    }

    qvtest::Scratch dir;
    EXPECT_EQ(set.ReadVec(dir.File("missing.vec")), -1);
    qvtest::WriteAllText(dir.File("empty.vec"), "");
    EXPECT_EQ(set.ReadVec(dir.File("empty.vec")), -1);
}

TEST(PolygonFiles, ReadingReplacesArcsAndScanTables)
{
    qvtest::Scratch dir;
    qvtest::WriteAllText(dir.File("a.vec"), kTwoPixelVec);
    CGeomPolygon set;
    ASSERT_EQ(set.ReadVec(dir.File("a.vec")), 1);
    ASSERT_EQ(set.BuildScanIndex(false), 1);
    ASSERT_NE(set.m_pRowScan, nullptr);
    ASSERT_EQ(set.ReadVec(dir.File("a.vec")), 1);
    EXPECT_EQ(set.m_arcs.size(), 3u);
    EXPECT_EQ(set.m_pPolyScan, nullptr);
    EXPECT_EQ(set.m_pRowScan, nullptr);
    EXPECT_EQ(set.m_nRowScanCount, 0);
    // Blanks, carriage returns and other separators are accepted.
    std::string crlf;
    for (char ch : std::string(kTwoPixelVec)) {
        if (ch == '\n')
            crlf += "\r\n";
        else
            crlf += ch == ',' ? ';' : ch;
    }
    CGeomPolygon other;
    EXPECT_EQ(ReadText(other, crlf), 1);
    EXPECT_EQ(other.m_pPolygons[1].m_arcIds, (std::list<int>{1, -2}));
}

TEST(PolygonFiles, OutputNames)
{
    qvtest::Scratch dir;
    fs::create_directories(dir.Path() / "a.b");
    const fs::path oldCwd = fs::current_path();
    fs::current_path(dir.Path());
    struct Case {
        const char* image;   // relative to the scratch folder, "" for none
        const char* vec;     // the name written
    };
    const Case cases[] = {
        {"a.b/img.lan", "a.b/img.vec"},
        {"a.b/img.x.tif", "a.b/img.vec"},
        {"a.b/img", "a.b/img.vec"},
        {"", "polygons.vec"},
    };
    for (const Case& c : cases) {
        CErdasImage* img = std::string(c.image).empty() ? nullptr : qvtest::RasterFromText({"AB"}, dir.File(c.image));
        CGeomPolygon set(img);
        if (img)
            set.BuildTopology();
        EXPECT_EQ(set.WriteVec(""), 1) << c.image;
        EXPECT_TRUE(fs::exists(dir.File(c.vec))) << c.image;
        fs::remove(dir.File(c.vec));
    }
    EXPECT_FALSE(fs::exists(dir.File("a.vec")));

    // A derived name that is the image itself is refused with a message.
    qvtest::WriteAllText(dir.File("map.vec"), "raster");
    {
        qv::CScriptedUiGuard ui;
        CGeomPolygon set(qvtest::RasterFromText({"AB"}, dir.File("map.vec")));
        set.BuildTopology();
        EXPECT_EQ(set.WriteVec(""), -1);
        ASSERT_EQ(ui->Messages().size(), 1u);
        EXPECT_NE(ui->Messages()[0].find("map.vec"), std::string::npos);
    }
    EXPECT_EQ(qvtest::ReadAllText(dir.File("map.vec")), "raster");

    // Files that cannot be created.
    CGeomPolygon set(qvtest::RasterFromText({"AB"}, dir.File("no/such/img.lan")));
    set.BuildTopology();
    EXPECT_EQ(set.WriteVec(""), -1);
    EXPECT_EQ(set.WritePoly(), -1);
    EXPECT_EQ(set.WriteNodes(), -1);
    std::vector<RegionPolygon> list;
    EXPECT_EQ(set.WriteVecPolygons(dir.File("no/such/list.vec"), list), -1);
    fs::current_path(oldCwd);
}

TEST(PolygonFiles, PolygonListsAndPointDumps)
{
    qvtest::Scratch dir;
    CPoint2D pentagon[5] = {{0, 0}, {4, 0}, {5, 3}, {2, 5}, {-1, 3}};
    CPoint2D pair[2] = {{7, 7}, {8, 7.5}};
    std::vector<RegionPolygon> list(2);
    list[0].m_nId = 4;
    list[0].m_dwKey = 0xFFFFFFFFu;
    list[0].m_nClass = 1;
    list[0].m_pVertices = pentagon;
    list[0].m_nVertices = 5;
    list[0].m_segments = {LineSegRecord(3, 0), LineSegRecord(4, 3)};   // the second wraps to vertices 0 and 1
    list[1].m_nId = 9;
    list[1].m_pVertices = pair;
    list[1].m_nVertices = 2;
    list[1].m_segments = {LineSegRecord(2, 0)};
    CGeomPolygon set;
    set.ComputeShapeMeasuresFor(&list);
    set.m_rcExtent = DRect(-1, 0, 8, 7.5);
    ASSERT_EQ(set.WriteVecPolygons(dir.File("list.vec"), list), 1);
    EXPECT_EQ(qvtest::ReadAllText(dir.File("list.vec")),
              "3\n1, -1, -1, 3\n0, 0\n4, 0\n5, 3\n\n2, -1, -1, 4\n2, 5\n-1, 3\n0, 0\n4, 0\n\n3, -1, -1, 2\n7, 7\n8, 7.5\n\n"
              "2, -1, 0, 8, 7.5\n4, -1, 1, 2\n1, 2\n21, 5, 2, 2.19047619047619\n-1, 0, 5, 5\n\n"
              "9, -1, 0, 1\n3\n0, 2, 1.79769313486232e+308, 1.79769313486232e+308\n7, 7, 8, 7.5\n\n");
    CGeomPolygon back;
    ASSERT_EQ(back.ReadVec(dir.File("list.vec")), 1);
    EXPECT_EQ(back.m_pPolygons[0].m_nVertices, 5);
    EXPECT_EQ(back.m_pPolygons[0].m_nId, 4);

    // Segments without vertices to take them from.
    list[1].m_pVertices = nullptr;
    EXPECT_EQ(set.WriteVecPolygons(dir.File("bad.vec"), list), -1);
    EXPECT_FALSE(fs::exists(dir.File("bad.vec")));

    ASSERT_EQ(WritePointsText(dir.File("pts.txt"), {{1.5, 2.0}, {-3.0, 1e20}}), 1);
    EXPECT_EQ(qvtest::ReadAllText(dir.File("pts.txt")), "0, 1.5, 2.\n1, -3., 1.e+20\n");
    ASSERT_EQ(WritePointArrayText(dir.File("arr.txt"), 2, pair), 1);
    EXPECT_EQ(qvtest::ReadAllText(dir.File("arr.txt")), "7. 7.\n8. 7.5\n");
    const fs::path oldCwd = fs::current_path();
    fs::current_path(dir.Path());
    TopoArc arc({1, 2, 3, 4});
    EXPECT_EQ(WriteArcText(3, &arc), 1);
    EXPECT_EQ(WriteArcText(4, nullptr), 0);
    fs::current_path(oldCwd);
    EXPECT_EQ(qvtest::ReadAllText(dir.File("Arc3.txt")), "0, 1., 2.\n1, 3., 4.\n");
    EXPECT_FALSE(fs::exists(dir.File("Arc4.txt")));
}

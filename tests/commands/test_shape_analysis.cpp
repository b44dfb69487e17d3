// Image > Shape Analysis and Image > Shape Analysis (Test), with Vector >
// Rectangular Fitting, end to end through the view: the names of what they
// write, the rewritten vector file, the drawing, and rectangles fitted to
// rasterised turned rectangles against their true corners.
#include "CommandTestSupport.h"
#include "RegionImages.h"

#include "commands/PolygonSetSupport.h"
#include "platform/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

using namespace qv;
using qvtest::CCommandFixture;
using qvtest::DrawnRect;

namespace {

// A building-sized block (60 x 50 pixels: 14.7 square units at 0.07) that
// the analysis accepts, and a small one it does not, on 120 x 90 pixels.
std::vector<DrawnRect> Buildings()
{
    return {{10, 40.0, 35.0, 60.0, 50.0, 0.0}, {20, 100.0, 75.0, 10.0, 10.0, 0.0}};
}

// Two turned rectangles on 100 x 80 pixels.
std::vector<DrawnRect> TurnedRects()
{
    return {{1, 35.0, 40.0, 44.0, 24.0, 30.0}, {2, 75.0, 35.0, 30.0, 20.0, -20.0}};
}

void Vectorize(CCommandFixture& fx, const std::string& lan)
{
    fx.Ui().ExpectFile("Choose a Image.", lan);
    ASSERT_EQ(fx.Run(32821), ECommandRun::Ran);
    ASSERT_TRUE(fx.View().m_pVectorizer);
}

int PolygonOfKey(const CGeomPolygon& set, std::uint32_t key)
{
    for (int i = 0; i < set.m_nPolygons; ++i)
        if (set.m_pPolygons[std::size_t(i)].m_dwKey == key)
            return i;
    return -1;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The polygons of a rectangle file, each as the distinct points of its
// segments.
std::vector<std::vector<CPoint2D>> RectangleCorners(const std::string& path)
{
    CGeomPolygon rects;
    EXPECT_EQ(rects.ReadVec(path), 1) << path;
    std::vector<std::vector<CPoint2D>> out;
    for (int i = 0; i < rects.m_nPolygons; ++i) {
        std::vector<CPoint2D> corners;
        for (int id : rects.m_pPolygons[std::size_t(i)].m_arcIds) {
            const TopoArc& arc = rects.m_arcs[std::size_t(std::abs(id) - 1)];
            for (int k = 0; k < arc.PointCount(); ++k) {
                const CPoint2D p{arc.m_pts[2 * std::size_t(k)], arc.m_pts[2 * std::size_t(k) + 1]};
                if (std::none_of(corners.begin(), corners.end(),
                                 [&](const CPoint2D& q) { return std::hypot(p.x - q.x, p.y - q.y) < 1e-9; }))
                    corners.push_back(p);
            }
        }
        out.push_back(corners);
    }
    return out;
}

// Every true corner has a fitted corner within 0.5 pixels, and there are four.
void ExpectCornersNear(const std::vector<CPoint2D>& fitted, const DrawnRect& truth)
{
    ASSERT_EQ(fitted.size(), 4u);
    for (const auto& c : truth.Corners()) {
        double best = 1e300;
        for (const CPoint2D& f : fitted)
            best = std::min(best, std::hypot(f.x - c[0], f.y - c[1]));
        EXPECT_LT(best, 0.5) << "corner " << c[0] << ", " << c[1];
    }
}

const CGraphModel* Graph(CQuorvaneView& view) { return dynamic_cast<const CGraphModel*>(view.m_graph.Window()); }

// ---------------------------------------------------------------------------
// Shape Analysis

TEST(ShapeAnalysis, NamesItsOutputsAfterWhereTheSetCameFrom)
{
    struct Case {
        const char* szSource;
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {"vectorization", {"v.w/img.vec", "v.w/img_obj.vec"}},
        {"file asked", {"v.w/roofs.vec", "v.w/roofs_obj.vec"}},
        {"file read before", {"obj.vec", "polygons.vec"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szSource);
        CCommandFixture fx;
        std::filesystem::create_directories(fx.File("v.w"));
        const std::string lan = qvtest::WriteRegionImage(fx.File("v.w/img.lan"), 120, 90, Buildings());
        const std::string vec = qvtest::WriteVectorFile(lan, fx.File("v.w/roofs.vec"));
        const std::string before = qvtest::ReadAllText(vec);
        const std::string source(c.szSource);
        if (source == "vectorization") {
            Vectorize(fx, lan);
        } else if (source == "file read before") {
            fx.Ui().ExpectFile("Open", vec);
            ASSERT_EQ(fx.Run(32850), ECommandRun::Ran);
            fx.View().m_pImageView.Window()->Close();
        } else {
            fx.Ui().ExpectFile("Open", vec);
        }

        ASSERT_EQ(fx.Run(32838), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_EQ(fx.Written(), c.written);
        const CGeomPolygon& set = *fx.View().m_pVectorizer;
        const int block = PolygonOfKey(set, 10);
        ASSERT_GE(block, 0);
        EXPECT_EQ(set.m_pPolygons[std::size_t(block)].m_nClass, 2);
        EXPECT_EQ(set.m_pPolygons[std::size_t(PolygonOfKey(set, 20))].m_nClass, 0);

        // The accepted shape, and only it, in the shapes' file.
        CGeomPolygon shapes;
        const auto obj = std::find_if(c.written.begin(), c.written.end(),
                                      [](const std::string& w) { return w.ends_with("obj.vec"); });
        ASSERT_EQ(shapes.ReadVec(fx.File(*obj)), 1);
        ASSERT_EQ(shapes.m_nPolygons, 1);
        EXPECT_EQ(shapes.m_pPolygons[0].m_dwKey, 10u);
        EXPECT_EQ(shapes.m_pPolygons[0].m_nClass, 2);

        if (source == "file asked") {
            // The rewritten file differs from the one read only in the class
            // of the accepted polygon (the third field of its first line).
            const std::vector<std::string> a = Lines(before), b = Lines(qvtest::ReadAllText(vec));
            ASSERT_EQ(a.size(), b.size());
            int nChanged = 0;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (a[i] != b[i]) {
                    ++nChanged;
                    EXPECT_EQ(a[i], std::to_string(block) + ", 10, 0, 1") << i;
                    EXPECT_EQ(b[i], std::to_string(block) + ", 10, 2, 1") << i;
                }
            EXPECT_EQ(nChanged, 1);
            EXPECT_EQ(fx.View().m_pVectorizer->GetImageFileName(), "");
        }
    }
}

TEST(ShapeAnalysis, TheTimeBoxComesBeforeTheDrawingInANewWindowSizedToTheExtent)
{
    CCommandFixture fx;
    const std::string lan = qvtest::WriteRegionImage(fx.File("img.lan"), 120, 90, Buildings());
    Vectorize(fx, lan);
    const CImageWindowRef vectorization = fx.View().m_pImageView;
    vectorization.Window()->Close();

    ASSERT_EQ(fx.Run(32838), ECommandRun::Ran);
    const std::vector<ShownEvent> events = fx.CommandEvents();
    std::size_t box = events.size(), opened = events.size();
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind == "message" && events[i].text.rfind("Total hrs:", 0) == 0)
            box = i;
        if (events[i].kind == "window" && events[i].text == "open")
            opened = i;
    }
    ASSERT_LT(box, events.size());
    ASSERT_LT(opened, events.size());
    EXPECT_LT(box, opened);
    EXPECT_EQ(events[box].type, MB_OK);

    CDibDoc* doc = fx.View().m_pImageView.Doc();
    CDibView* view = fx.View().m_pImageView.View();
    ASSERT_TRUE(doc && view);
    EXPECT_EQ(doc->GetDocSize(), (CDibSize{120, 90}));
    EXPECT_EQ(view->m_dZoom, 1.0);
    EXPECT_EQ(view->m_bNoPixelOffset, 1);
    // The accepted block drawn with the pen of its class, labelled once.
    ASSERT_EQ(doc->m_polylines.size(), 1u);
    EXPECT_EQ(doc->m_polylines[0][0], 2.0);
    ASSERT_EQ(doc->m_labels.size(), 1u);
    EXPECT_EQ(doc->m_labels[0].text, std::to_string(PolygonOfKey(*fx.View().m_pVectorizer, 10)));
}

TEST(ShapeAnalysis, WithoutAcceptedShapesEveryRegionIsLabelledInTheOpenWindow)
{
    CCommandFixture fx;
    const std::string lan = qvtest::WriteRegionImage(fx.File("img.lan"), 48, 32, qvtest::TwoBlocks());
    Vectorize(fx, lan);
    CDibDoc* doc = fx.View().m_pImageView.Doc();
    const std::size_t arcs = doc->m_polylines.size();
    const std::size_t labels = doc->m_labels.size();

    ASSERT_EQ(fx.Run(32838), ECommandRun::Ran);
    EXPECT_EQ(fx.View().m_pImageView.Doc(), doc);
    EXPECT_EQ(doc->m_polylines.size(), arcs);
    ASSERT_EQ(doc->m_labels.size(), labels + 3);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(doc->m_labels[labels + i].text, std::to_string(i));
}

TEST(ShapeAnalysis, RegionLabelsSkipOnlyAreasOfExactlyZero)
{
    RegionPolygon recs[4];
    const double areas[4] = {0.0, -1.0, 2.5, 1e-300};
    for (int i = 0; i < 4; ++i) {
        recs[i].m_nId = 10 + i;
        recs[i].m_dArea = areas[i];
        recs[i].m_ptCentroid = CPoint2D{1.5 * i, 2.0 + i};
    }
    std::vector<DibLabel> labels;
    ASSERT_EQ(AddRegionLabels(4, recs, &labels), 1);
    ASSERT_EQ(labels.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(labels[k].text, std::to_string(11 + k));
        EXPECT_EQ(labels[k].x, 1.5 * double(k + 1));
        EXPECT_EQ(labels[k].y, 3.0 + double(k));
    }
    std::vector<RegionPolygon> list(recs, recs + 4);
    std::vector<DibLabel> again;
    ASSERT_EQ(AddPolygonLabels(&list, &again), 1);
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[2].text, "13");
}

TEST(ShapeAnalysis, AnUnreadableOrCancelledVectorFileLeavesNoSet)
{
    CCommandFixture fx;
    const std::string bad = fx.TextFile("bad.vec", "3\n1, 2\n");
    for (int id : {32838, 32841, 32850, 32851}) {
        SCOPED_TRACE(id);
        fx.Ui().ExpectFile("Open", bad);
        ASSERT_EQ(fx.Run(id), ECommandRun::Ran);
        EXPECT_EQ(fx.Ui().Messages().back(), "Open vector file " + bad + " error!");
        EXPECT_EQ(fx.Ui().EventsOf("message").back().type, MB_ICONEXCLAMATION);
        EXPECT_FALSE(fx.View().m_pVectorizer);
        EXPECT_TRUE(fx.Written().empty());

        fx.Ui().ExpectFile("Open", "", IDCANCEL);
        ASSERT_EQ(fx.Run(id), ECommandRun::Ran);
        EXPECT_FALSE(fx.View().m_pVectorizer);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    }
}

// ---------------------------------------------------------------------------
// Shape Analysis (Test) and Rectangular Fitting

TEST(ShapeAnalysisTest, FitsTheRectangleOfATurnedRectangleAndScansExactlyItsPixels)
{
    CCommandFixture fx;
    const std::vector<DrawnRect> rects = TurnedRects();
    const std::string lan = qvtest::WriteRegionImage(fx.File("turned.lan"), 100, 80, rects);
    Vectorize(fx, lan);
    const CGeomPolygon& set = *fx.View().m_pVectorizer;
    const int number = PolygonOfKey(set, 1);
    ASSERT_GE(number, 0);

    fx.Ui().ExpectValue("Please input a value.", std::to_string(number) + ".9");
    ASSERT_EQ(fx.Run(32841), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    EXPECT_TRUE(fx.Ui().Messages().empty()) << ::testing::PrintToString(fx.Ui().Messages());
    EXPECT_EQ(fx.Written(), (std::vector<std::string>{"Rect.vec", "RegionProfile.txt"}));

    const auto fitted = RectangleCorners(fx.File("Rect.vec"));
    ASSERT_EQ(fitted.size(), 1u);
    ExpectCornersNear(fitted[0], rects[0]);

    // The graph: the five corners in cyan, then the ring in red, rows upwards.
    const CGraphModel* graph = Graph(fx.View());
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->Elements().size(), 2u);
    EXPECT_EQ(graph->Elements()[0].nColor, MakeColor(0, 255, 255));
    ASSERT_EQ(graph->Elements()[0].xy.size(), 10u);
    EXPECT_EQ(graph->Elements()[0].xy[0], graph->Elements()[0].xy[8]);
    EXPECT_EQ(graph->Elements()[0].xy[1], graph->Elements()[0].xy[9]);
    EXPECT_EQ(graph->Elements()[1].nColor, MakeColor(255, 0, 0));
    int nTotal = 0;
    CPoint2D* pRing = nullptr;
    const int nRing = set.GetPolygonVertices(number, &nTotal, &pRing);
    const std::unique_ptr<CPoint2D[]> ring(pRing);
    ASSERT_GT(nRing, 4);
    ASSERT_EQ(graph->Elements()[1].xy.size(), 2 * std::size_t(nRing));
    for (int k = 0; k < nRing; ++k) {
        EXPECT_EQ(graph->Elements()[1].xy[2 * std::size_t(k)], ring[std::size_t(k)].x);
        EXPECT_EQ(graph->Elements()[1].xy[2 * std::size_t(k) + 1], -ring[std::size_t(k)].y);
    }

    // The scan lines cover exactly the pixels GDAL burns for the ring.
    std::set<std::pair<int, int>> scanned;
    const std::vector<std::string> lines = Lines(qvtest::ReadAllText(fx.File("RegionProfile.txt")));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], std::to_string(number));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // "row, x0 x1 ...": the row, then its crossings.
        std::string text = lines[i];
        std::replace(text.begin(), text.end(), ',', ' ');
        std::vector<double> v;
        std::istringstream in(text);
        for (double d; in >> d;)
            v.push_back(d);
        ASSERT_GE(v.size(), 3u) << lines[i];
        std::vector<double> xs(v.begin() + 1, v.end());
        std::sort(xs.begin(), xs.end());
        ASSERT_EQ(xs.size() % 2, 0u) << lines[i];
        for (std::size_t k = 0; k < xs.size(); k += 2)
            for (int c = int(xs[k]); c < int(xs[k + 1]); ++c)
                EXPECT_TRUE(scanned.emplace(c, int(v[0])).second) << c << ", " << v[0];
    }
    std::string geojson = R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},)"
                          R"("geometry":{"type":"Polygon","coordinates":[[)";
    for (int k = 0; k <= nRing; ++k) {
        const CPoint2D& p = ring[std::size_t(k % nRing)];
        geojson += (k ? "," : "") + std::string("[") + std::to_string(p.x) + "," + std::to_string(-p.y) + "]";
    }
    geojson += "]]}}]}";
    const std::string shape = fx.TextFile("ring.geojson", geojson);
    const qvtest::ProcessResult p = qvtest::RunCommand("gdal_rasterize -q -burn 1 -ot Byte -te 0 -80 100 0 -ts 100 80 '" +
                                                       shape + "' '" + fx.File("burnt.tif") + "'");
    ASSERT_EQ(p.exitCode, 0) << p.output;
    CErdasImage burnt;
    ASSERT_EQ(burnt.Open(fx.File("burnt.tif")), 1);
    std::set<std::pair<int, int>> burned;
    const std::vector<std::uint8_t> drawn = qvtest::DrawRects(100, 80, rects);
    std::size_t nDrawn = 0;
    for (int r = 0; r < 80; ++r)
        for (int c = 0; c < 100; ++c) {
            if (burnt.GetBands()[0][r * 100 + c])
                burned.emplace(c, r);
            nDrawn += drawn[std::size_t(r * 100 + c)] == 1;
        }
    EXPECT_EQ(scanned, burned);
    EXPECT_EQ(scanned.size(), nDrawn);
}

TEST(RectangularFitting, FitsEveryTurnedRectangleAndNamesItsFile)
{
    CCommandFixture fx;
    const std::vector<DrawnRect> rects = TurnedRects();
    const std::string lan = qvtest::WriteRegionImage(fx.File("turned.lan"), 100, 80, rects);

    // After Vectorization: "_rect.vec" in the current folder.
    Vectorize(fx, lan);
    ASSERT_EQ(fx.Run(32851), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Messages().empty()) << ::testing::PrintToString(fx.Ui().Messages());
    EXPECT_EQ(fx.Written(), std::vector<std::string>{"_rect.vec"});
    const CGeomPolygon& set = *fx.View().m_pVectorizer;
    const auto fitted = RectangleCorners(fx.File("_rect.vec"));
    ASSERT_EQ(int(fitted.size()), set.m_nPolygons);
    for (std::size_t k = 0; k < rects.size(); ++k) {
        SCOPED_TRACE(k);
        ExpectCornersNear(fitted[std::size_t(PolygonOfKey(set, rects[k].value))], rects[k]);
    }

    // After reading roofs.vec: roofs_rect.vec beside it.
    std::filesystem::create_directories(fx.File("v"));
    const std::string vec = qvtest::WriteVectorFile(lan, fx.File("v/roofs.vec"));
    fx.View().m_pVectorizer.reset();   // (set is gone from here on)
    fx.Ui().ExpectFile("Open", vec);
    ASSERT_EQ(fx.Run(32851), ECommandRun::Ran);
    EXPECT_EQ(fx.Written(), std::vector<std::string>{"v/roofs_rect.vec"});
    const auto again = RectangleCorners(fx.File("v/roofs_rect.vec"));
    ASSERT_EQ(again.size(), fitted.size());
    for (std::size_t k = 0; k < rects.size(); ++k) {
        SCOPED_TRACE(k);
        ExpectCornersNear(again[std::size_t(PolygonOfKey(*fx.View().m_pVectorizer, rects[k].value))], rects[k]);
    }
    ASSERT_TRUE(fx.View().m_pVectorizer);
    EXPECT_EQ(fx.View().m_pVectorizer->GetImageFileName(), "");
}

TEST(RectangularFitting, AfterShapeAnalysisEveryPolygonIsExactlyTheFourSidesOfItsRectangle)
{
    // Shape analysis leaves the outline segments of the block it accepts on
    // the set's record; the rectangle file must not carry them along.
    CCommandFixture fx;
    const std::vector<DrawnRect> rects = Buildings();
    const std::string lan = qvtest::WriteRegionImage(fx.File("img.lan"), 120, 90, rects);
    Vectorize(fx, lan);
    ASSERT_EQ(fx.Run(32838), ECommandRun::Ran);
    CGeomPolygon& set = *fx.View().m_pVectorizer;
    const int block = PolygonOfKey(set, 10);
    ASSERT_GE(block, 0);
    ASSERT_FALSE(set.m_pPolygons[std::size_t(block)].m_segments.empty());

    ASSERT_EQ(fx.Run(32851), ECommandRun::Ran);
    CGeomPolygon written;
    ASSERT_EQ(written.ReadVec(fx.File("_rect.vec")), 1);
    ASSERT_EQ(written.m_nPolygons, set.m_nPolygons);
    for (int i = 0; i < set.m_nPolygons; ++i) {
        SCOPED_TRACE(i);
        RectSide sides[4];
        CPoint2D corners[5];
        ASSERT_EQ(set.FitPolygonRectangle(i, sides, corners), 1);
        const std::vector<int> ids(written.m_pPolygons[std::size_t(i)].m_arcIds.begin(),
                                   written.m_pPolygons[std::size_t(i)].m_arcIds.end());
        ASSERT_EQ(ids.size(), 4u);
        for (int k = 0; k < 4; ++k) {
            const TopoArc& arc = written.m_arcs[std::size_t(std::abs(ids[std::size_t(k)]) - 1)];
            ASSERT_EQ(arc.PointCount(), 2);
            for (int j = 0; j < 2; ++j) {
                EXPECT_NEAR(arc.m_pts[2 * std::size_t(j)], corners[k + j].x, 1e-9);
                EXPECT_NEAR(arc.m_pts[2 * std::size_t(j) + 1], corners[k + j].y, 1e-9);
            }
        }
    }
    // The block's rectangle is the drawn one.
    ExpectCornersNear(RectangleCorners(fx.File("_rect.vec"))[std::size_t(block)], rects[0]);

    // Shape Analysis (Test) writes the block's rectangle the same way.
    fx.Ui().ExpectValue("Please input a value.", std::to_string(block));
    ASSERT_EQ(fx.Run(32841), ECommandRun::Ran);
    CGeomPolygon one;
    ASSERT_EQ(one.ReadVec(fx.File("Rect.vec")), 1);
    ASSERT_EQ(one.m_nPolygons, 1);
    EXPECT_EQ(one.m_pPolygons[0].m_arcIds.size(), 4u);
    EXPECT_EQ(one.m_arcs.size(), 4u);
    ExpectCornersNear(RectangleCorners(fx.File("Rect.vec"))[0], rects[0]);
}

// The polygon number's prompt refuses a number that names no polygon, with
// what it takes; left without a corrected answer, the command ends there
// with nothing written; a number taken after the refusal runs on. A set
// without polygons gets no rule: the number typed is refused after the
// prompt.
TEST(PolygonNumber, ANumberNamingNoPolygonIsRefusedWithNothingWritten)
{
    struct Case {
        int nId;
        const char* szValue;
        const char* szCorrected;   // typed after the refusal; null: none
    };
    const Case cases[] = {{32841, "99", nullptr}, {32841, "-1", nullptr}, {32841, "1e30", nullptr},
                          {32840, "69", nullptr}, {32840, "3", nullptr},   {32841, "99", "1"},
                          {32840, "69", "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nId) + " " + c.szValue + (c.szCorrected ? " then a number taken" : ""));
        CCommandFixture fx;
        const std::string lan = qvtest::WriteRegionImage(fx.File("img.lan"), 48, 32, qvtest::TwoBlocks());
        fx.View().m_pVectorizer = qvtest::BuildPolygonSet(lan);
        const int n = fx.View().m_pVectorizer->m_nPolygons;
        ASSERT_GT(n, 1);
        fx.Ui().ExpectValue("Please input a value.", c.szValue);
        if (c.szCorrected)
            fx.Ui().ExpectValue("Please input a value.", c.szCorrected);
        ASSERT_EQ(fx.Run(c.nId), ECommandRun::Ran);
        EXPECT_EQ(fx.Ui().Messages(),
                  std::vector<std::string>{"Polygon number out of range! Please enter an integer between 0 and " +
                                           std::to_string(n - 1) + "."});
        EXPECT_EQ(fx.Ui().EventsOf("message").front().type, MB_ICONEXCLAMATION);
        if (c.szCorrected) {
            EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
            EXPECT_TRUE(fx.View().m_graph.IsCreated());
            continue;
        }
        EXPECT_EQ(fx.Ui().Failures(),
                  std::vector<std::string>{std::string("value dialog \"Please input a value.\" refused ") + c.szValue +
                                           ", and no answer is left to correct it"});
        EXPECT_TRUE(fx.Written().empty());
        EXPECT_FALSE(fx.View().m_graph.IsCreated());
    }

    // A set without polygons: the number is refused after the prompt.
    CCommandFixture fx;
    fx.View().m_pVectorizer = std::make_unique<CGeomPolygon>();
    fx.Ui().ExpectValue("Please input a value.", "0");
    ASSERT_EQ(fx.Run(32840), ECommandRun::Ran);
    EXPECT_EQ(fx.Ui().Messages(), std::vector<std::string>{"Polygon number out of range!"});
    EXPECT_TRUE(fx.Ui().Failures().empty());
}

} // namespace

namespace {

TEST(ShapeCommands, AFileThatCannotBeWrittenIsReportedAndTheRestGoesOn)
{
    // A folder where the file should go makes its write fail.
    struct Case {
        int nId;
        const char* szValue;    // the polygon number asked, if any
        const char* szBlocked;
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {32838, nullptr, "img_obj.vec", {"img.vec"}},
        {32838, nullptr, "img.vec", {"img_obj.vec"}},
        {32841, "1", "Rect.vec", {"RegionProfile.txt"}},
        {32841, "1", "RegionProfile.txt", {"Rect.vec"}},
        {32851, nullptr, "_rect.vec", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szBlocked);
        CCommandFixture fx;
        const std::string lan = qvtest::WriteRegionImage(fx.File("img.lan"), 120, 90, Buildings());
        Vectorize(fx, lan);
        std::filesystem::remove(fx.File(c.szBlocked));
        std::filesystem::create_directories(fx.File(c.szBlocked));
        if (c.szValue)
            fx.Ui().ExpectValue("Please input a value.", c.szValue);
        ASSERT_EQ(fx.Run(c.nId), ECommandRun::Ran);
        std::vector<std::string> errors;
        for (const ShownEvent& e : fx.Ui().EventsOf("message"))
            if (e.text.rfind("Write file", 0) == 0) {
                errors.push_back(e.text);
                EXPECT_EQ(e.type, MB_ICONEXCLAMATION);
            }
        const std::string blocked = c.szBlocked[0] == '_' || c.szValue ? c.szBlocked : fx.File(c.szBlocked);
        EXPECT_EQ(errors, std::vector<std::string>{"Write file " + blocked + " error!"});
        EXPECT_EQ(fx.Written(), c.written);
    }
}

} // namespace

namespace {

TEST(ShapeCommands, AFailedRewriteLeavesTheVectorFileAsItWas)
{
    CCommandFixture fx;
    const std::string lan = qvtest::WriteRegionImage(fx.File("img.lan"), 120, 90, Buildings());
    const std::string vec = qvtest::WriteVectorFile(lan, fx.File("roofs.vec"));
    const std::string before = qvtest::ReadAllText(vec);
    ASSERT_GT(before.size(), 200u);
    // No file may grow past 200 bytes: the rewrite fails part way.
    const int result = qvtest::RunWithFileSizeLimit(200, [&] {
        fx.Ui().ExpectFile("Open", vec);
        fx.Run(32838);
        int nErrors = 0;
        for (const std::string& m : fx.Ui().Messages())
            nErrors += m == "Write file " + vec + " error!";
        return nErrors;
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(qvtest::ReadAllText(vec), before);
}

} // namespace

// Vector > Show Vector and Vector > Douglas Poly Simplify, end to end
// through the view.
#include "CommandTestSupport.h"
#include "RegionImages.h"

#include "platform/Windows.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qv;
using qvtest::CCommandFixture;
using qvtest::DrawnRect;

namespace {

// Four blocks over a background, 64 x 32.
std::vector<DrawnRect> FourBlocks()
{
    return {{10, 8.0, 8.0, 8.0, 8.0, 0.0},
            {20, 24.0, 8.0, 8.0, 8.0, 0.0},
            {30, 40.0, 8.0, 8.0, 8.0, 0.0},
            {40, 56.0, 24.0, 8.0, 8.0, 0.0}};
}

TEST(ShowVector, DrawsEveryRingWithThePenOfItsClassInANewWindowTitledWithTheFile)
{
    CCommandFixture fx;
    const std::string lan = qvtest::WriteRegionImage(fx.File("blocks.lan"), 64, 32, FourBlocks());
    // Classes 0 to 3, and one no pen stands for.
    const int classes[5] = {0, 1, 2, 3, 7};
    {
        const auto set = qvtest::BuildPolygonSet(lan);
        ASSERT_EQ(set->m_nPolygons, 5);
        for (int i = 0; i < 5; ++i)
            set->m_pPolygons[std::size_t(i)].m_nClass = classes[i];
        ASSERT_EQ(set->WriteVec(fx.File("classes.vec")), 1);
    }
    const std::string vec = fx.File("classes.vec");

    fx.Ui().ExpectFile("Open", vec);
    ASSERT_EQ(fx.Run(32850), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Messages().empty());
    EXPECT_TRUE(fx.Written().empty());
    const CGeomPolygon& set = *fx.View().m_pVectorizer;
    EXPECT_EQ(set.GetName(), vec);

    CDibDoc* doc = fx.View().m_pImageView.Doc();
    CDibView* view = fx.View().m_pImageView.View();
    ASSERT_TRUE(doc && view);
    EXPECT_EQ(doc->GetTitle(), vec);
    EXPECT_EQ(doc->GetDocSize(), (CDibSize{64, 32}));
    EXPECT_EQ(view->m_bNoPixelOffset, 1);
    EXPECT_EQ(view->m_dZoom, 1.0);
    std::vector<std::vector<double>> rings;
    ASSERT_EQ(set.GetPolygonRings(&rings), 1);
    ASSERT_EQ(doc->m_polylines.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(doc->m_polylines[i][0], i < 4 ? double(classes[i]) : 0.0);
        EXPECT_EQ(std::vector<double>(doc->m_polylines[i].begin() + 1, doc->m_polylines[i].end()),
                  std::vector<double>(rings[i].begin() + 1, rings[i].end()));
    }
    ASSERT_EQ(doc->m_labels.size(), 5u);
    EXPECT_EQ(doc->m_labels[4].text, "4");
    EXPECT_EQ(doc->m_labels[4].x, set.m_pPolygons[4].m_ptCentroid.x);
}

TEST(ShowVector, AfterVectorizationDrawsOverItsWindowWithoutAskingAndAgainOnASecondRun)
{
    CCommandFixture fx;
    const std::string lan = qvtest::WriteRegionImage(fx.File("blocks.lan"), 64, 32, FourBlocks());
    fx.Ui().ExpectFile("Choose a Image.", lan);
    ASSERT_EQ(fx.Run(32821), ECommandRun::Ran);
    CDibDoc* doc = fx.View().m_pImageView.Doc();
    ASSERT_NE(doc, nullptr);
    const std::size_t arcs = doc->m_polylines.size();

    for (int run = 1; run <= 2; ++run) {
        ASSERT_EQ(fx.Run(32850), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty());
        EXPECT_EQ(fx.View().m_pImageView.Doc(), doc);
        EXPECT_EQ(doc->m_polylines.size(), arcs + 5 * std::size_t(run));
        EXPECT_EQ(doc->m_labels.size(), 5 * std::size_t(run + 1));
    }
}

TEST(DouglasPolySimplify, PlotsTheRingOfPolygon69)
{
    // 80 blocks of 4 x 4 pixels, each its own region.
    std::vector<DrawnRect> grid;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 10; ++i)
            grid.push_back({std::uint8_t(1 + j * 10 + i), 4.0 * i + 2.0, 4.0 * j + 2.0, 4.0, 4.0, 0.0});
    CCommandFixture fx;
    const std::string lan = qvtest::WriteRegionImage(fx.File("grid.lan"), 40, 32, grid);
    fx.View().m_pVectorizer = qvtest::BuildPolygonSet(lan);
    ASSERT_EQ(fx.View().m_pVectorizer->m_nPolygons, 80);

    fx.Ui().ExpectValue("Please input a value.", "69");
    ASSERT_EQ(fx.Run(32840), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Messages().empty());
    EXPECT_TRUE(fx.Written().empty());
    const auto* graph = dynamic_cast<const CGraphModel*>(fx.View().m_graph.Window());
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->Elements().size(), 1u);
    EXPECT_EQ(graph->Elements()[0].nColor, MakeColor(255, 0, 0));
    // Polygon 69 is block 70: columns 36 to 40, rows 24 to 28, not flipped.
    const std::vector<double>& xy = graph->Elements()[0].xy;
    ASSERT_EQ(xy.size(), 32u);
    double dArea2 = 0.0;
    for (std::size_t k = 0; k < xy.size(); k += 2) {
        EXPECT_TRUE(xy[k] >= 36.0 && xy[k] <= 40.0) << xy[k];
        EXPECT_TRUE(xy[k + 1] >= 24.0 && xy[k + 1] <= 28.0) << xy[k + 1];
        const std::size_t n = (k + 2) % xy.size();
        dArea2 += xy[k] * xy[n + 1] - xy[n] * xy[k + 1];
    }
    // The whole 4 x 4 block, not a collapsed ring.
    EXPECT_DOUBLE_EQ(std::abs(dArea2) / 2.0, 16.0);
}

TEST(DouglasPolySimplify, WithoutASetAsksNothing)
{
    CCommandFixture fx;
    fx.Ui().SetStrictMessages(true);
    fx.Ui().ExpectMessage("Please do vectorization first!");
    ASSERT_EQ(fx.Run(32840), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    const auto events = fx.CommandEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, MB_ICONEXCLAMATION);
    EXPECT_FALSE(fx.View().m_pVectorizer);
}

} // namespace

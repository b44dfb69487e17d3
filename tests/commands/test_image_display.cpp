// The Image display commands: Show Image, Show Points, Image Profile,
// Histogram and I/O Test.
#include "CommandTestSupport.h"
#include "ImageTestSupport.h"

#include "commands/ImageWindows.h"
#include "dib/DibDoc.h"
#include "dib/DibView.h"
#include "erdasimg/ErdasImage.h"
#include "geometry/GeomPolygon.h"
#include "platform/Interaction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace qv;
using qvtest::CCommandFixture;

namespace {

// A one-band raster of row-major values (repeated as needed).
std::string WriteRaster(CCommandFixture& fx, const std::string& name, int nPack, int nCols, int nRows,
                        const std::vector<double>& values)
{
    return qvtest::WriteRaster(fx.File(name), nPack, nCols, nRows, [&](int r, int c) {
        return values[(std::size_t(r) * std::size_t(nCols) + std::size_t(c)) % values.size()];
    });
}

std::vector<std::vector<double>> GraphCurves(CQuorvaneView& view)
{
    std::vector<std::vector<double>> out;
    if (const auto* g = dynamic_cast<const CGraphModel*>(view.m_graph.Window()))
        for (const auto& e : g->Elements())
            out.push_back(e.xy);
    return out;
}

// ---------------------------------------------------------------------------
// Show Image and Show Points

TEST(ImageDisplay, ShowImageOpensTheCurrentImageWindowAndDropsTheVectorisation)
{
    CCommandFixture fx;
    const std::string in = fx.LanImage();
    fx.View().m_pVectorizer = std::make_unique<CGeomPolygon>();
    fx.Ui().ExpectFile("Please choose an image", in);
    ASSERT_EQ(fx.Run(32868), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    CImageWindowRef wnd = fx.View().m_pImageView;
    ASSERT_TRUE(wnd);
    EXPECT_EQ(wnd.Doc()->GetTitle(), in);
    EXPECT_EQ(wnd.Window()->GetTitle(), in);
    EXPECT_EQ(wnd.View()->m_bNoPixelOffset, 1);
    EXPECT_EQ(wnd.View()->m_dZoom, 1.0);
    EXPECT_NE(wnd.Doc()->GetDib(), nullptr);
    EXPECT_FALSE(fx.View().m_pVectorizer);

    // An unreadable raster: the reader's message, no window, the current one kept.
    fx.Ui().ExpectFile("Please choose an image", fx.File("gone.lan"));
    ASSERT_EQ(fx.Run(32868), ECommandRun::Ran);
    EXPECT_EQ(fx.Ui().Messages().back(), MsgOpenFile(fx.File("gone.lan")));
    EXPECT_EQ(fx.View().m_pImageView.Window(), wnd.Window());
}

TEST(ImageDisplay, ShowPointsDrawsRowColumnPairsWithTheirLineIndexAsLabels)
{
    CCommandFixture fx;
    // First number the row, second the column; the label is the line index, not the id.
    const std::string list = fx.TextFile("marks.txt", "11, 1.0, 2.0\n12, 3.0, 4.0\n13, 5.5, 6.5\n"
                                                      "99, 10.0, 20.0\n14, 30.0, 7.0\n");
    fx.Ui().ExpectFile("Open", list);
    ASSERT_EQ(fx.Run(32889), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    EXPECT_TRUE(fx.Ui().Messages().empty());
    CImageWindowRef wnd = fx.View().m_pImageView;
    ASSERT_TRUE(wnd);
    EXPECT_EQ(wnd.Doc()->GetTitle(), list);
    EXPECT_EQ(wnd.Doc()->m_pointXY, (std::vector<double>{2, 1, 4, 3, 6.5, 5.5, 20, 10, 7, 30}));
    ASSERT_EQ(wnd.Doc()->m_labels.size(), 5u);
    EXPECT_EQ(wnd.Doc()->m_labels[3].text, "3");
    EXPECT_EQ(wnd.Doc()->m_labels[3].x, 20.0);
    EXPECT_EQ(wnd.Doc()->m_labels[3].y, 10.0);
    EXPECT_EQ(wnd.View()->m_bShowLabels, 0);
    EXPECT_EQ(wnd.View()->m_bNoPixelOffset, 1);
    // The new window covers every point: 21 columns, 31 rows.
    EXPECT_EQ(wnd.Doc()->GetDocSize(), (CDibSize{21, 31}));

    // A second list goes onto the same window; one of a single point draws nothing.
    const std::string one = fx.TextFile("one.txt", "1, 2.0, 3.0\n");
    fx.Ui().ExpectFile("Open", one);
    ASSERT_EQ(fx.Run(32889), ECommandRun::Ran);
    EXPECT_EQ(fx.View().m_pImageView.Window(), wnd.Window());
    EXPECT_EQ(wnd.Doc()->m_pointXY.size(), 10u);

    // After the window was closed a new one opens.
    wnd.Window()->Close();
    fx.Ui().ExpectFile("Open", list);
    ASSERT_EQ(fx.Run(32889), ECommandRun::Ran);
    ASSERT_TRUE(fx.View().m_pImageView);
    EXPECT_EQ(fx.View().m_pImageView.Doc()->m_pointXY.size(), 10u);

    // A list that cannot be read.
    fx.Ui().ExpectFile("Open", fx.File("gone.txt"));
    ASSERT_EQ(fx.Run(32889), ECommandRun::Ran);
    EXPECT_EQ(fx.Ui().Messages().back(), MsgOpenPointFile(fx.File("gone.txt")));
    EXPECT_EQ(fx.Ui().EventsOf("message").back().type, MB_ICONEXCLAMATION);
    EXPECT_EQ(WaitCursorDepth(), 0);
}

// A line that is no row of numbers ends the list: Show Points says where,
// with the points read before it, and draws exactly those (the new window
// sized for them alone).
TEST(ImageDisplay, ShowPointsTellsWhereItsListStoppedAndDrawsThePointsBeforeIt)
{
    CCommandFixture fx;
    const std::string list =
        fx.TextFile("marks.txt", "11 1.0 2.0\n12 3.0 4.0\n13 5.5\n14 5.5 6.5\nend of strip 1\n15 100.0 200.0\n");
    fx.Ui().ExpectFile("Open", list);
    ASSERT_EQ(fx.Run(32889), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    EXPECT_EQ(fx.Ui().Messages(),
              std::vector<std::string>{"Reading " + list + " stopped at line 5, which is not a row of a whole-number "
                                       "id and numbers separated by blanks or tabs: \"end of strip 1\". The 3 points "
                                       "read before it were used; the rest of the list was not read."});
    for (const ShownEvent& e : fx.Ui().EventsOf("message"))
        EXPECT_EQ(e.type, MB_ICONEXCLAMATION);
    CImageWindowRef wnd = fx.View().m_pImageView;
    ASSERT_TRUE(wnd);
    EXPECT_EQ(wnd.Doc()->m_pointXY, (std::vector<double>{2, 1, 4, 3, 6.5, 5.5}));
    EXPECT_EQ(wnd.Doc()->m_labels.size(), 3u);
    EXPECT_EQ(wnd.Doc()->GetDocSize(), (CDibSize{7, 6}));
    EXPECT_EQ(WaitCursorDepth(), 0);
}

// ---------------------------------------------------------------------------
// Image Profile

TEST(ImageDisplay, ProfilesAddCurvesOfAbsoluteValuesOfTheKeptRaster)
{
    CCommandFixture fx;
    const std::string f32 = WriteRaster(fx, "row.lan", LAN_F32, 2, 3, {-3.5, 2.0, 1.0, -1.0, 0.25, 8.0});
    fx.Ui().ExpectFile("Please choose an image", f32);
    fx.Ui().ExpectValue("Input the row#(0-2)", "0");
    ASSERT_EQ(fx.Run(32883), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    EXPECT_FALSE(fx.View().m_pImageView) << "a float raster is not shown";
    // The row dialog showed 530.
    EXPECT_EQ(fx.Ui().LastDialog()->Field("1010"), "530");

    // The second run asks only the row.
    fx.Ui().ExpectValue("Input the row#(0-2)", "2.7");
    ASSERT_EQ(fx.Run(32883), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    EXPECT_EQ(GraphCurves(fx.View()), (std::vector<std::vector<double>>{{0, 3.5, 1, 2.0}, {0, 0.25, 1, 8.0}}));

    // Cancel keeps 530, a row the raster does not have: nothing is plotted.
    fx.Ui().ExpectValue("Input the row#(0-2)", "1", IDCANCEL);
    ASSERT_EQ(fx.Run(32883), ECommandRun::Ran);
    EXPECT_EQ(GraphCurves(fx.View()).size(), 2u);
    EXPECT_TRUE(fx.Ui().Messages().empty());
}

TEST(ImageDisplay, ProfileShowsAByteRasterAndRefusesOtherTypesWithoutKeepingThem)
{
    CCommandFixture fx;
    const std::string i16 = WriteRaster(fx, "wide.lan", LAN_I16, 4, 2, {-7});
    fx.Ui().ExpectFile("Please choose an image", i16);
    ASSERT_EQ(fx.Run(32883), ECommandRun::Ran);
    EXPECT_EQ(fx.Ui().Messages(), std::vector<std::string>{"Data type is not supported!"});
    EXPECT_FALSE(fx.View().m_pProfileImage);

    // The next run asks for a raster again; a byte raster is shown and profiled.
    const std::string bytes = WriteRaster(fx, "bytes.lan", LAN_U8, 3, 2, {5, 250, 7});
    fx.Ui().ExpectFile("Please choose an image", bytes);
    fx.Ui().ExpectValue("Input the row#(0-1)", "1");
    ASSERT_EQ(fx.Run(32883), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    ASSERT_TRUE(fx.View().m_pImageView);
    EXPECT_EQ(fx.View().m_pImageView.Doc()->GetTitle(), bytes);
    EXPECT_EQ(GraphCurves(fx.View()), (std::vector<std::vector<double>>{{0, 5, 1, 250, 2, 7}}));
}

// A byte raster is shown when the view's current image window is not open:
// a window another command opened without making it current (a matcher's
// photo window) does not count, and while the current one is open no window
// opens.
TEST(ImageDisplay, ProfileShowsAByteRasterWhenTheCurrentImageWindowIsNotOpen)
{
    CCommandFixture fx;
    const std::string bytes = WriteRaster(fx, "bytes.lan", LAN_U8, 3, 2, {5, 250, 7});
    // Image windows opened (the graph window aside).
    auto windowsOpened = [&] {
        int n = 0;
        for (const ShownEvent& e : fx.Ui().EventsOf("window"))
            n += e.text == "open" && e.title != "Data Graph";
        return n;
    };
    const CImageWindowRef photo = fx.View().OpenImageWindow(AppImageTemplate(), nullptr);
    ASSERT_TRUE(photo);
    ASSERT_FALSE(fx.View().m_pImageView);
    ASSERT_EQ(windowsOpened(), 1);

    fx.Ui().ExpectFile("Please choose an image", bytes);
    fx.Ui().ExpectValue("Input the row#(0-1)", "0");
    ASSERT_EQ(fx.Run(32883), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    EXPECT_EQ(windowsOpened(), 2);
    ASSERT_TRUE(fx.View().m_pImageView);
    EXPECT_EQ(fx.View().m_pImageView.Doc()->GetTitle(), bytes);
    EXPECT_TRUE(photo) << "the photo window stays";

    // The current window open: the next run opens none.
    fx.Ui().ExpectValue("Input the row#(0-1)", "1");
    ASSERT_EQ(fx.Run(32883), ECommandRun::Ran);
    EXPECT_EQ(windowsOpened(), 2);
    EXPECT_EQ(GraphCurves(fx.View()).size(), 2u);
}

// ---------------------------------------------------------------------------
// Histogram and I/O Test

TEST(ImageDisplay, HistogramTraceEqualsNumpyBincount)
{
    CCommandFixture fx;
    const std::string in = fx.LanImage();
    EnableTrace(true);
    fx.Ui().ExpectFile("Choose a Image.", in);
    ASSERT_EQ(fx.Run(32803), ECommandRun::Ran);
    EnableTrace(false);
    EXPECT_TRUE(fx.Written().empty());
    std::string trace;
    for (const ShownEvent& e : fx.CommandEvents())
        if (e.kind == "trace")
            trace += e.text;
    qvtest::WriteAllText(fx.File("trace.txt"), trace);
    const qvtest::ProcessResult p = qvtest::RunPython(fx.Dir(), R"PY(
import numpy as np, sys
b = open(sys.argv[1], 'rb').read()
a = np.frombuffer(b, np.uint8, offset=128)
want = np.bincount(a, minlength=256)
rows = [l.split('\t') for l in open(sys.argv[2]).read().splitlines() if l.count('\t') == 2]
got = np.array([int(r[1]) for r in rows])
if [int(r[0]) for r in rows] != list(range(256)) or not np.array_equal(got, want):
    print('MISMATCH', rows[:5])
    sys.exit(1)
)PY",
                                                      {in, fx.File("trace.txt")});
    EXPECT_EQ(p.exitCode, 0) << p.output;
}

TEST(ImageDisplay, IoTestRewritesTheRasterAsGeoTiffUnderItsNamePlusQov)
{
    CCommandFixture fx;
    const std::string in = fx.LanImage("scene.lan");
    fx.Ui().ExpectFile("Choose a Image.", in);
    ASSERT_EQ(fx.Run(32777), ECommandRun::Ran);
    EXPECT_EQ(fx.Written(), std::vector<std::string>{"scene.lanqov"});
    const qvtest::ProcessResult p = qvtest::RunPython(fx.Dir(), R"PY(
import numpy as np, sys
from osgeo import gdal
ds = gdal.Open(sys.argv[2])
a = np.frombuffer(open(sys.argv[1], 'rb').read(), np.uint8, offset=128).reshape(12, 16)
if ds.GetDriver().ShortName != 'GTiff' or not np.array_equal(ds.ReadAsArray(), a):
    print('MISMATCH')
    sys.exit(1)
)PY",
                                                      {in, fx.File("scene.lanqov")});
    EXPECT_EQ(p.exitCode, 0) << p.output;

    fx.Ui().ExpectFile("Choose a Image.", fx.File("gone.lan"));
    ASSERT_EQ(fx.Run(32777), ECommandRun::Ran);
    EXPECT_TRUE(fx.Written().empty());
    EXPECT_EQ(fx.Ui().Messages().back(), MsgOpenFile(fx.File("gone.lan")));
}

} // namespace

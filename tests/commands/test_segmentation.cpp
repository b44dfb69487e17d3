// Image > Segmention and Image > Vectorization, end to end: qvrun and the
// view, checked against the engines called directly and against GDAL.
#include "CommandTestSupport.h"
#include "RegionImages.h"

#include "segmentation/SegmentImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

using namespace qv;
using qvtest::CCommandFixture;
using qvtest::DrawnRect;

namespace {

// A LAN file as it lies on disk: the header and the pixel bytes after it.
struct LanFile {
    LanHeader header;
    std::vector<std::uint8_t> pixels;
};

LanFile ReadLan(const std::string& path)
{
    const std::string bytes = qvtest::ReadAllText(path);
    LanFile f;
    if (bytes.size() >= sizeof(LanHeader)) {
        std::memcpy(&f.header, bytes.data(), sizeof(LanHeader));
        f.pixels.assign(bytes.begin() + sizeof(LanHeader), bytes.end());
    }
    return f;
}

// A grey image of four quadrants with a little texture, 40 x 30.
std::vector<std::uint8_t> Quadrants()
{
    std::vector<std::uint8_t> px(40 * 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const int base = (x < 20 ? 40 : 150) + (y < 15 ? 0 : 60);
            px[std::size_t(y * 40 + x)] = static_cast<std::uint8_t>(base + (x * 7 + y * 13) % 7 - 3);
        }
    return px;
}

const std::array<float, 4> kMap = {1000.0f, 2000.0f, 0.5f, -0.5f};
constexpr const char kParams[] = ";Sigma of Gaussian=0.5;Segmentation Scale=100;Min Region Size=20";

#ifdef QV_QVRUN
qvtest::ProcessResult QvRun(const std::string& args)
{
    return qvtest::RunCommand(std::string("'") + QV_QVRUN + "' " + args);
}

qvtest::ProcessResult Segment(const std::string& dir, const std::string& in, const std::string& out)
{
    return QvRun("--dir '" + dir + "' 'Image > Segmention' 'dialog=Input Image=" + in + ";Output Image=" + out +
                 kParams + "'");
}

TEST(Segmention, QvrunWritesTheEngineRegionsInTheInputGeometry)
{
    CCommandFixture fx;
    const std::string dir = fx.Dir().Path().string();
    const std::vector<std::uint8_t> grey = Quadrants();
    const std::string in = fx.File("quad.lan");
    ASSERT_TRUE(qvtest::WriteLanRaster(in, 40, 30, 1, LAN_U8, grey, kMap));

    qvtest::ProcessResult p = Segment(dir, in, fx.File("seg1.lan"));
    ASSERT_EQ(p.exitCode, 0) << p.output;
    p = Segment(dir, in, fx.File("seg2.lan"));
    ASSERT_EQ(p.exitCode, 0) << p.output;
    EXPECT_EQ(p.output.find("message"), std::string::npos) << p.output;
    // The same input and parameters give the same file.
    const std::string first = qvtest::ReadAllText(fx.File("seg1.lan"));
    EXPECT_EQ(first, qvtest::ReadAllText(fx.File("seg2.lan")));

    // The engine's regions of the same pixels.
    SegImage<std::uint8_t> img(40, 30);
    std::memcpy(img.m_pData, grey.data(), grey.size());
    const std::unique_ptr<CDisjointSet> sets = SegmentRegions(&img, 0.5f, 100.0f, 20);
    ASSERT_TRUE(sets);
    ASSERT_GE(sets->NumSets(), 4);

    const LanFile out = ReadLan(fx.File("seg1.lan"));
    EXPECT_EQ(out.header.ICOLS, 40);
    EXPECT_EQ(out.header.IROWS, 30);
    EXPECT_EQ(out.header.NBANDS, 3);
    EXPECT_EQ(out.header.IPACK, LAN_U8);
    EXPECT_EQ(out.header.XMAP, kMap[0]);
    EXPECT_EQ(out.header.YMAP, kMap[1]);
    EXPECT_EQ(out.header.XCELL, kMap[2]);
    EXPECT_EQ(out.header.YCELL, kMap[3]);
    EXPECT_EQ(out.header.NCLASS, sets->NumSets());
    ASSERT_EQ(out.pixels.size(), 3u * 40 * 30);
    // One colour per region and one region per colour (rows hold the
    // three band rows one after another).
    std::map<int, std::uint32_t> colourOf;
    std::map<std::uint32_t, int> regionOf;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            std::uint32_t colour = 0;
            for (int b = 0; b < 3; ++b)
                colour = colour << 8 | out.pixels[std::size_t((y * 3 + b) * 40 + x)];
            const int root = sets->Find(y * 40 + x);
            EXPECT_EQ(colourOf.emplace(root, colour).first->second, colour) << x << "," << y;
            EXPECT_EQ(regionOf.emplace(colour, root).first->second, root) << x << "," << y;
        }
    EXPECT_EQ(int(colourOf.size()), sets->NumSets());

    // A GeoTIFF output: the same pixels, the input's geotransform.
    p = Segment(dir, in, fx.File("seg.tif"));
    ASSERT_EQ(p.exitCode, 0) << p.output;
    const qvtest::ProcessResult info = qvtest::RunCommand("gdalinfo '" + fx.File("seg.tif") + "'");
    ASSERT_EQ(info.exitCode, 0) << info.output;
    EXPECT_NE(info.output.find("Size is 40, 30"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Origin = (1000.000000000000000,2000.000000000000000)"), std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find("Pixel Size = (0.500000000000000,-0.500000000000000)"), std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find("Band 3 "), std::string::npos) << info.output;
    EXPECT_EQ(info.output.find("Band 4 "), std::string::npos) << info.output;
    CErdasImage tif;
    ASSERT_EQ(tif.Open(fx.File("seg.tif")), 1);
    for (int b = 0; b < 3; ++b)
        for (int y = 0; y < 30; ++y)
            ASSERT_EQ(std::memcmp(tif.GetBands()[b] + y * 40, out.pixels.data() + (y * 3 + b) * 40, 40), 0)
                << b << " " << y;
}
#endif

TEST(Segmention, RefusesInputsItCannotSegmentAndWritesNothing)
{
    struct Case {
        const char* szName;
        int nBands;
        int nPack;
        const char* szMessage;
    };
    const Case cases[] = {
        {"two bands", 2, LAN_U8, "The image has more than 3 bands!"},
        {"four bands", 4, LAN_U8, "The image has more than 3 bands!"},
        {"16-bit", 1, LAN_U16, "Only 8-bit images can be segmented!"},
        {"missing", 0, 0, "Read image failed!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CCommandFixture fx;
        const std::string in = fx.File("in.lan");
        if (c.nBands > 0) {
            const std::size_t n = std::size_t(16) * 12 * std::size_t(c.nBands) * (c.nPack == LAN_U16 ? 2u : 1u);
            std::vector<std::uint8_t> px(n);
            for (std::size_t i = 0; i < n; ++i)
                px[i] = static_cast<std::uint8_t>(i * 37 % 251);
            ASSERT_TRUE(qvtest::WriteLanRaster(in, 16, 12, c.nBands, c.nPack, px));
        }
        fx.Ui().ExpectDialog("Segmentation Parameters", {{"Input Image", in}, {"Output Image", fx.File("out.lan")}});
        ASSERT_EQ(fx.Run(32822), ECommandRun::Ran);
        const std::vector<std::string> messages = fx.Ui().Messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), c.szMessage);
        EXPECT_EQ(fx.Ui().EventsOf("message").back().type, MB_ICONEXCLAMATION);
        EXPECT_TRUE(fx.Written().empty()) << ::testing::PrintToString(fx.Written());
    }
}

TEST(Segmention, TheClassCountStopsAtTheMostItsFieldHolds)
{
    // Every pixel differs from its eight neighbours: with the smallest scale
    // and region size each pixel is a region of its own, 260 x 260 of them.
    CCommandFixture fx;
    const int n = 260;
    std::vector<std::uint8_t> px(std::size_t(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            px[std::size_t(y * n + x)] = static_cast<std::uint8_t>((x + 3 * y) % 5 * 50);
    const std::string in = fx.File("fine.lan");
    ASSERT_TRUE(qvtest::WriteLanRaster(in, n, n, 1, LAN_U8, px));
    fx.Ui().ExpectDialog("Segmentation Parameters",
                         {{"Input Image", in},
                          {"Output Image", fx.File("fine_seg.lan")},
                          {"Sigma of Gaussian", "0"},
                          {"Segmentation Scale", "1"},
                          {"Min Region Size", "1"}});
    ASSERT_EQ(fx.Run(32822), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Messages().empty()) << ::testing::PrintToString(fx.Ui().Messages());
    EXPECT_EQ(ReadLan(fx.File("fine_seg.lan")).header.NCLASS, 65535);
}

TEST(Segmention, AnOutputThatCannotBeWrittenIsReported)
{
    CCommandFixture fx;
    const std::string out = fx.File("no/such/folder/out.lan");
    fx.Ui().ExpectDialog("Segmentation Parameters", {{"Input Image", fx.LanImage()}, {"Output Image", out}});
    ASSERT_EQ(fx.Run(32822), ECommandRun::Ran);
    EXPECT_EQ(fx.Ui().Messages(), std::vector<std::string>{"Write file " + out + " error!"});
}

// ---------------------------------------------------------------------------
// Vectorization

TEST(Vectorization, WritesTheEngineFilesBesideTheImageAndDrawsNodesArcsAndLabels)
{
    CCommandFixture fx;
    // A '.' in the folder name does not cut the output names.
    std::filesystem::create_directories(fx.File("a.b"));
    std::filesystem::create_directories(fx.File("direct"));
    const std::string img = qvtest::WriteRegionImage(fx.File("a.b/img.lan"), 48, 32, qvtest::TwoBlocks());
    const std::string direct = qvtest::WriteRegionImage(fx.File("direct/img.lan"), 48, 32, qvtest::TwoBlocks());
    const auto engine = qvtest::BuildPolygonSet(direct);
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->WriteVec({}), 1);
    ASSERT_EQ(engine->WritePoly(), 1);

    fx.Ui().ExpectFile("Choose a Image.", img);
    ASSERT_EQ(fx.Run(32821), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Messages().empty());
    EXPECT_EQ(fx.Written(), (std::vector<std::string>{"a.b/img.poly", "a.b/img.vec"}));
    const std::vector<ShownEvent> events = fx.CommandEvents();
    const auto dialog = std::find_if(events.begin(), events.end(), [](const ShownEvent& e) { return e.kind == "file"; });
    ASSERT_NE(dialog, events.end());
    EXPECT_EQ(dialog->Field("filter"), "Image Files (*.lan)|*.lan|All Files (*.*)|*.*|");
    EXPECT_EQ(qvtest::ReadAllText(fx.File("a.b/img.vec")), qvtest::ReadAllText(fx.File("direct/img.vec")));
    EXPECT_EQ(qvtest::ReadAllText(fx.File("a.b/img.poly")), qvtest::ReadAllText(fx.File("direct/img.poly")));

    const CGeomPolygon* set = fx.View().m_pVectorizer.get();
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->m_nPolygons, 3);
    EXPECT_EQ(set->m_dCellSize, 0.07);
    // Block 1 is 16 x 12 pixels.
    for (int i = 0; i < set->m_nPolygons; ++i) {
        if (set->m_pPolygons[std::size_t(i)].m_dwKey == 10) {
            EXPECT_NEAR(set->m_pPolygons[std::size_t(i)].m_dArea, 192 * 0.07 * 0.07, 1e-9);
        }
    }

    CDibDoc* doc = fx.View().m_pImageView.Doc();
    CDibView* view = fx.View().m_pImageView.View();
    ASSERT_TRUE(doc && view);
    EXPECT_EQ(view->m_dZoom, 5.0);
    EXPECT_EQ(view->m_bNoPixelOffset, 1);
    EXPECT_EQ(doc->GetDocSize(), (CDibSize{48, 32}));
    // One point per node, one red polyline per arc, one label per region.
    ASSERT_EQ(doc->m_pointXY.size(), 2 * engine->m_nodes.size());
    for (std::size_t k = 0; k < engine->m_nodes.size(); ++k) {
        EXPECT_EQ(doc->m_pointXY[2 * k], engine->m_nodes[k].x);
        EXPECT_EQ(doc->m_pointXY[2 * k + 1], engine->m_nodes[k].y);
    }
    ASSERT_EQ(doc->m_polylines.size(), engine->m_arcs.size());
    for (std::size_t k = 0; k < engine->m_arcs.size(); ++k) {
        ASSERT_FALSE(doc->m_polylines[k].empty());
        EXPECT_EQ(doc->m_polylines[k][0], 0.0);
        EXPECT_EQ(std::vector<double>(doc->m_polylines[k].begin() + 1, doc->m_polylines[k].end()),
                  engine->m_arcs[k].m_pts);
    }
    ASSERT_EQ(doc->m_labels.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const RegionPolygon& rec = set->m_pPolygons[std::size_t(i)];
        EXPECT_EQ(doc->m_labels[std::size_t(i)].text, std::to_string(rec.m_nId));
        EXPECT_EQ(doc->m_labels[std::size_t(i)].x, rec.m_ptCentroid.x);
        EXPECT_EQ(doc->m_labels[std::size_t(i)].y, rec.m_ptCentroid.y);
    }
}

TEST(Vectorization, AnOutputThatWouldBeTheImageIsRefusedWithOneMessage)
{
    // A region image named img.vec: its vector file would replace it.
    CCommandFixture fx;
    const std::string img = qvtest::WriteRegionImage(fx.File("img.vec"), 48, 32, qvtest::TwoBlocks());
    const std::string before = qvtest::ReadAllText(img);
    fx.Ui().ExpectFile("Choose a Image.", img);
    ASSERT_EQ(fx.Run(32821), ECommandRun::Ran);
    EXPECT_EQ(fx.Ui().Messages(), std::vector<std::string>{"Output file " + img + " would replace an input file!"});
    EXPECT_EQ(qvtest::ReadAllText(img), before);
    EXPECT_EQ(fx.Written(), std::vector<std::string>{"img.poly"});
    EXPECT_TRUE(fx.View().m_pImageView);
}

TEST(Vectorization, ASecondRunReplacesTheSetAndAnUnreadableImageKeepsIt)
{
    CCommandFixture fx;
    std::vector<DrawnRect> three = qvtest::TwoBlocks();
    three.push_back({30, 40.0, 6.0, 8.0, 6.0, 0.0});
    const std::string two = qvtest::WriteRegionImage(fx.File("two.lan"), 48, 32, qvtest::TwoBlocks());
    const std::string more = qvtest::WriteRegionImage(fx.File("three.lan"), 48, 32, three);
    const std::string bad = fx.TextFile("bad.lan", "HEAD74 but nothing a raster needs");

    fx.Ui().ExpectFile("Choose a Image.", two);
    ASSERT_EQ(fx.Run(32821), ECommandRun::Ran);
    const CImageWindowRef first = fx.View().m_pImageView;
    ASSERT_TRUE(first);
    const std::size_t firstLabels = first.Doc()->m_labels.size();

    fx.Ui().ExpectFile("Choose a Image.", more);
    ASSERT_EQ(fx.Run(32821), ECommandRun::Ran);
    const CGeomPolygon* second = fx.View().m_pVectorizer.get();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_nPolygons, 4);
    EXPECT_EQ(second->GetImageFileName(), more);
    // The first window stays open with its own overlays.
    ASSERT_TRUE(first);
    EXPECT_NE(first.Window(), fx.View().m_pImageView.Window());
    EXPECT_EQ(first.Doc()->m_labels.size(), firstLabels);
    EXPECT_EQ(fx.View().m_pImageView.Doc()->m_labels.size(), 4u);

    fx.Ui().ExpectFile("Choose a Image.", bad);
    ASSERT_EQ(fx.Run(32821), ECommandRun::Ran);
    EXPECT_FALSE(fx.Ui().Messages().empty());
    EXPECT_EQ(fx.View().m_pVectorizer.get(), second);
    EXPECT_TRUE(fx.Written().empty());
}

} // namespace

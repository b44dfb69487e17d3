// The Image filters (Gaussian Smooth, Gradient Image, Zero Crossing) and the
// Features commands (Points, Harris Corner, Structural Feature, Spiral
// Descriptor): each writes exactly what its engine gives, under its names,
// and refuses what the engine cannot take.
#include "CommandTestSupport.h"
#include "ImageTestSupport.h"

#include "commands/ImageCommandOps.h"
#include "commands/ImageWindows.h"
#include "dib/DibDoc.h"
#include "erdasimg/ErdasImage.h"
#include "geometry/GeomPolygon.h"
#include "imaging/ImgProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace qv;
using qvtest::CCommandFixture;

namespace {

// A byte image of 48 x 40 pixels: two bright rectangles on a dark,
// slightly textured ground (corners for Harris, edges for the filters); of
// another pixel type, the same scene in values 100 times as large.
CErdasImage Scene(int nPack = LAN_U8)
{
    const double scale = nPack == LAN_U8 ? 1.0 : 100.0;
    return qvtest::MakeRaster(nPack, qvtest::kCornerSceneCols, qvtest::kCornerSceneRows,
                              [scale](int r, int c) { return qvtest::CornerSceneValue(r, c, scale); });
}

std::string WriteScene(CCommandFixture& fx, const std::string& name)
{
    const std::string path = fx.File(name);
    EXPECT_GE(Scene().WriteImage(path), 0);
    return path;
}

std::vector<std::uint8_t> Bytes(const std::string& path) { return qvtest::ReadAllBytes(path); }

std::vector<std::string> Names(const std::vector<std::string>& written)
{
    std::vector<std::string> out;
    for (const std::string& w : written)
        out.push_back(std::filesystem::path(w).filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// ---------------------------------------------------------------------------
// Gaussian Smooth and Gradient Image

TEST(ImageFilters, GaussianSmoothWritesTheEnginesResultAsLanOrGeoTiff)
{
    struct Case {
        const char* szName;
        const char* szSigma; // nullptr: Cancel keeps 2
        double sigma;
        const char* szOut;
    };
    const Case cases[] = {
        {"sigma 1.5 as LAN", "1.5", 1.5, "smooth.lan"},
        {"Cancel keeps 2", nullptr, 2.0, "smooth.lan"},
        {"GeoTIFF by name", "1", 1.0, "smooth.tif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CCommandFixture fx;
        const std::string in = WriteScene(fx, "scene.lan");
        fx.Ui().ExpectFile("Choose an Image to Gaussian Smooth", in);
        fx.Ui().ExpectValue("Please input Sigma value of Gaussian", c.szSigma ? c.szSigma : "9",
                            c.szSigma ? IDOK : IDCANCEL);
        fx.Ui().ExpectFile("Choose the file to save to", fx.File(c.szOut));
        ASSERT_EQ(fx.Run(32881), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_TRUE(fx.Ui().Messages().empty());
        EXPECT_EQ(Names(fx.Written()), std::vector<std::string>{c.szOut});
        // The save dialog offered the input's title with the suffix.
        const auto files = fx.Ui().EventsOf("file");
        ASSERT_EQ(files.size(), 2u);

        CErdasImage src = Scene();
        CImgProcess proc;
        CErdasImage* pRef = nullptr;
        ASSERT_EQ(proc.GaussianSmooth(&src, c.sigma, &pRef), 1);
        std::unique_ptr<CErdasImage> ref(pRef);
        const std::string refPath = fx.File(std::string("ref_") + c.szOut);
        ASSERT_GE(ref->WriteImage(refPath), 0);
        if (std::string(c.szOut).ends_with(".lan")) {
            EXPECT_EQ(Bytes(fx.File(c.szOut)), Bytes(refPath));
        } else {
            CErdasImage got;
            ASSERT_EQ(got.Open(fx.File(c.szOut)), 1);
            EXPECT_EQ(got.GetPackType(), LAN_F32);
            EXPECT_EQ(std::memcmp(got.GetBands()[0], ref->GetBands()[0], 48 * 40 * 4), 0);
            EXPECT_EQ(Bytes(fx.File(c.szOut))[0], 'I'); // a little-endian TIFF
        }
    }
}

// A sigma the kernel cannot be made from (not above 0, or reaching past the
// kernel's largest half width) is refused at its prompt, which says what it
// takes and is shown again; the largest sigma, 15446, is taken, and the
// command goes on to its next dialog. So in Gaussian Smooth, Zero Crossing
// and Harris Corner alike (whose search then runs: smoothed that far, the
// scene has no corner left).
TEST(ImageFilters, ASigmaTheKernelCannotTakeIsRefusedAtItsPrompt)
{
    struct Prompt {
        const char* szName;
        int nId;
        const char* szOpen;   // the open dialog's title
        const char* szPrompt; // the sigma's
        const char* szMessage;
        // The dialog after the sigma's, answered so that the command ends.
        std::function<void(CCommandFixture&)> next;
        const char* szEnd = nullptr; // the command's message at its end, if any
    };
    const Prompt prompts[] = {
        {"Gaussian Smooth", 32881, "Choose an Image to Gaussian Smooth", "Please input Sigma value of Gaussian",
         "Please enter a number greater than 0 and at most 15446.",
         [](CCommandFixture& fx) { fx.Ui().ExpectFile("Choose the file to save to", fx.File("out.lan"), IDCANCEL); }},
        {"Zero Crossing", 32839, "Choose an Image.", "Zero-crossing smoothing sigma:",
         "Please enter a number between 0.000001 and 15446.",
         [](CCommandFixture& fx) { fx.Ui().ExpectValue("Zero-crossing threshold is:", "0", IDCANCEL); }},
        {"Harris Corner", 32876, "Open", "Input the sigma value",
         "Please enter a number greater than 0 and at most 15446.",
         [](CCommandFixture& fx) { fx.Ui().ExpectValue("Input corner strength thresh", "1200"); },
         "No corner response exceeds the threshold 1200: no corner was found!"},
    };
    for (const Prompt& p : prompts)
        for (const char* szSigma : {"0", "-1", "20000", "15446.001"}) {
            SCOPED_TRACE(std::string(p.szName) + ", " + szSigma);
            CCommandFixture fx;
            const std::string in = WriteScene(fx, "scene.lan");
            fx.Ui().ExpectFile(p.szOpen, in);
            fx.Ui().ExpectValue(p.szPrompt, szSigma);
            fx.Ui().ExpectValue(p.szPrompt, "15446");
            p.next(fx);
            ASSERT_EQ(fx.Run(p.nId), ECommandRun::Ran);
            EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
            std::vector<std::string> messages{p.szMessage};
            if (p.szEnd)
                messages.push_back(p.szEnd);
            EXPECT_EQ(fx.Ui().Messages(), messages);
            // Shown twice, the second time with the text refused; every
            // answer was taken, the next dialog's too.
            std::vector<ShownEvent> shown;
            for (const ShownEvent& e : fx.Ui().EventsOf("dialog"))
                if (e.title == p.szPrompt)
                    shown.push_back(e);
            ASSERT_EQ(shown.size(), 2u);
            EXPECT_EQ(shown[1].Field("1010"), szSigma);
            if (p.nId != 32876) {
                EXPECT_TRUE(fx.Written().empty());
            }
        }
}

TEST(ImageFilters, GradientWritesTheMagnitudeAndItsComponents)
{
    CCommandFixture fx;
    const std::string in = WriteScene(fx, "scene.lan");
    fx.Ui().ExpectFile("Choose an Image to calculate gradient", in);
    fx.Ui().ExpectFile("Choose the file to save to", fx.File("grad.lan"));
    ASSERT_EQ(fx.Run(32882), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    EXPECT_EQ(Names(fx.Written()), (std::vector<std::string>{"GradientX.lan", "GradientY.lan", "grad.lan"}));

    CErdasImage src = Scene();
    CImgProcess proc;
    CErdasImage* pRef = nullptr;
    ASSERT_EQ(proc.ComputeGradient(&src, LAN_F32, &pRef), 1);
    std::unique_ptr<CErdasImage> ref(pRef);
    ASSERT_GE(ref->WriteImage(fx.File("ref.lan")), 0);
    EXPECT_EQ(Bytes(fx.File("grad.lan")), Bytes(fx.File("ref.lan")));
}

// ---------------------------------------------------------------------------
// Zero Crossing

// The crossings are bytes (pixel type 0) whatever the source's pixel type.
TEST(ImageFilters, ZeroCrossingWritesItsThreeFilesBesideTheInput)
{
    for (const int nPack : {int{LAN_U8}, int{LAN_U16}}) {
        SCOPED_TRACE(::testing::Message() << "source pixel type " << nPack);
        CCommandFixture fx;
        std::filesystem::create_directories(fx.File("data"));
        const std::string in = fx.File("data/scene.old.lan");
        ASSERT_GE(Scene(nPack).WriteImage(in), 0);
        fx.Ui().ExpectFile("Choose an Image.", in);
        // A negative sigma and a sigma of 0 are refused and asked again, with the text typed.
        fx.Ui().ExpectValue("Zero-crossing smoothing sigma:", "-1");
        fx.Ui().ExpectValue("Zero-crossing smoothing sigma:", "0");
        fx.Ui().ExpectValue("Zero-crossing smoothing sigma:", "1.5");
        fx.Ui().ExpectValue("Zero-crossing threshold is:", "-2");
        fx.Ui().ExpectValue("Zero-crossing threshold is:", "0");
        ASSERT_EQ(fx.Run(32839), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        // Each refused at its prompt, which says what it takes.
        EXPECT_EQ(fx.Ui().Messages(), (std::vector<std::string>{"Please enter a number between 0.000001 and 15446.",
                                                                "Please enter a number between 0.000001 and 15446.",
                                                                "Please enter a number of 0 or more."}));
        const auto dialogs = fx.Ui().EventsOf("dialog");
        ASSERT_EQ(dialogs.size(), 5u);
        EXPECT_EQ(dialogs[1].Field("1010"), "-1");
        EXPECT_EQ(dialogs[2].Field("1010"), "0");
        EXPECT_EQ(dialogs[4].Field("1010"), "-2");
        EXPECT_EQ(fx.Written(),
                  (std::vector<std::string>{"data/scene_0X.lan", "data/scene_LoG.lan", "data/scene_Pt.txt"}));

        // The crossings' file as the format has it: pixel type 0 in the
        // header's bytes 6 and 7, then one byte per pixel.
        const std::vector<std::uint8_t> crossingFile = Bytes(fx.File("data/scene_0X.lan"));
        ASSERT_EQ(crossingFile.size(), 128u + 48u * 40u);
        EXPECT_EQ(crossingFile[6], 0);
        EXPECT_EQ(crossingFile[7], 0);

        CErdasImage src = Scene(nPack);
        LanHeader h = *src.GetHeader();
        h.IPACK = LAN_F32;
        CErdasImage log, crossings;
        ASSERT_EQ(log.CreateFromHeader(&h, false), 1);
        CImgProcess proc;
        ASSERT_EQ(proc.LaplacianOfGaussianViaTempFile(&src, 1.5, &log), 1);
        h.IPACK = LAN_U8;
        ASSERT_EQ(crossings.CreateFromHeader(&h, false), 1);
        ASSERT_EQ(CImgProcess::ZeroCrossings(&log, &crossings, 0.0), 1);
        ASSERT_GE(log.WriteImage(fx.File("ref_LoG.lan")), 0);
        ASSERT_GE(crossings.WriteImage(fx.File("ref_0X.lan")), 0);
        ASSERT_EQ(CImgProcess::WriteNonZeroPixels(fx.File("ref_Pt.txt"), &crossings), 1);
        EXPECT_EQ(Bytes(fx.File("data/scene_LoG.lan")), Bytes(fx.File("ref_LoG.lan")));
        EXPECT_EQ(crossingFile, Bytes(fx.File("ref_0X.lan")));
        EXPECT_EQ(Bytes(fx.File("data/scene_Pt.txt")), Bytes(fx.File("ref_Pt.txt")));
        EXPECT_FALSE(Bytes(fx.File("ref_Pt.txt")).empty());
    }
}

// ---------------------------------------------------------------------------
// Harris Corner, Structural Feature, Spiral Descriptor

std::vector<CPoint2D> EngineCorners(double sigma, double threshold)
{
    CErdasImage src = Scene();
    CImgProcess proc;
    proc.SetOutPack(LAN_F32);
    HarrisParams params;
    params.sigma = sigma;
    params.threshold = threshold;
    std::vector<CPoint2D> corners;
    EXPECT_EQ(proc.HarrisCorners(&src, &corners, &params), 1);
    return corners;
}

std::vector<double> Flat(const std::vector<CPoint2D>& points)
{
    std::vector<double> xy;
    for (const CPoint2D& p : points) {
        xy.push_back(p.x);
        xy.push_back(p.y);
    }
    return xy;
}

TEST(Features, HarrisShowsAndWritesTheEnginesCorners)
{
    CCommandFixture fx;
    const std::string in = WriteScene(fx, "scene.lan");
    fx.Ui().ExpectFile("Open", in);
    fx.Ui().ExpectValue("Input the sigma value", "1.5");
    fx.Ui().ExpectValue("Input corner strength thresh", "1200.9");
    ASSERT_EQ(fx.Run(32876), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    EXPECT_EQ(fx.Written(), (std::vector<std::string>{"cornerResponse.lan", "scene_Pt.txt"}));

    const std::vector<CPoint2D> corners = EngineCorners(1.5, 1200.0);
    ASSERT_FALSE(corners.empty());
    ASSERT_EQ(WritePointsText(fx.File("ref.txt"), corners), 1);
    EXPECT_EQ(Bytes(fx.File("scene_Pt.txt")), Bytes(fx.File("ref.txt")));
    CImageWindowRef wnd = LastCommandImageWindow();
    ASSERT_TRUE(wnd);
    EXPECT_EQ(wnd.Doc()->m_pointXY, Flat(corners));
}

struct DescriptorCase {
    const char* szName;
    int nId;
    const char* szRefused; // typed first and refused by the prompt, or null
    const char* szWindow;  // the window used
    bool bTyped;           // typed after the refusal; else none is left and the prompt ends as Cancel does
    const char* szFile;
    const char* szMessage; // the refusal
};

// The window size prompt takes only windows whose descriptor is not empty
// and that leave some corner of the image to describe (ring: odd, from 3 to
// the largest below half the smaller side, 19 on the 48 x 40 scene; block:
// a margin from 8 to 19): any other is refused there, saying what it takes,
// and asked again. Both values are asked before the corner search, so a
// window refused with no answer left leaves nothing written, not even the
// corner response.
TEST(Features, DescriptorCommandsWriteTheEnginesFeatureFilesOrNothing)
{
    const char* const szRing = "Please enter an odd integer between 3 and 19.";
    const char* const szBlock = "Please enter a number whose whole part is between 8 and 19.";
    const DescriptorCase cases[] = {
        {"ring 7", 32885, nullptr, "7", true, "Descriptor.txt", nullptr},
        {"ring 6 is refused", 32885, "6", "7", true, "Descriptor.txt", szRing},
        {"ring 0 is refused", 32885, "0", "5", true, "Descriptor.txt", szRing},
        // A 1 x 1 window has no ring: its descriptor would be empty.
        {"ring 1 is refused", 32885, "1", "3", true, "Descriptor.txt", szRing},
        // 21 x 2 reaches past the 40 rows: no corner could be described.
        {"ring 21 is refused", 32885, "21", "17", true, "Descriptor.txt", szRing},
        {"ring -5, then the preset", 32885, "-5", "7", false, "Descriptor.txt", szRing},
        {"block margin 9", 32891, nullptr, "9.8", true, "Spiral_Descrip.txt", nullptr},
        {"block margin 7 is refused", 32891, "7", "9.8", true, "Spiral_Descrip.txt", szBlock},
        {"block margin 20 is refused", 32891, "20", "15", true, "Spiral_Descrip.txt", szBlock},
        {"block margin 0, then the preset", 32891, "0", "17", false, "Spiral_Descrip.txt", szBlock},
    };
    const std::vector<CPoint2D> corners = EngineCorners(2.0, 500.0);
    ASSERT_FALSE(corners.empty());
    for (const DescriptorCase& c : cases) {
        SCOPED_TRACE(c.szName);
        CCommandFixture fx;
        const std::string in = WriteScene(fx, "scene.lan");
        fx.Ui().ExpectFile("Open", in);
        fx.Ui().ExpectValue("Input corner strength thresh", "500");
        if (c.szRefused)
            fx.Ui().ExpectValue("Input feature descriptor window size", c.szRefused);
        if (c.bTyped)
            fx.Ui().ExpectValue("Input feature descriptor window size", c.szWindow);
        ASSERT_EQ(fx.Run(c.nId), ECommandRun::Ran);
        EXPECT_EQ(fx.Ui().Messages(), c.szMessage ? std::vector<std::string>{c.szMessage} : std::vector<std::string>{});
        // With no answer left the refusal is the script's failure.
        EXPECT_EQ(fx.Ui().Failures().size(), c.bTyped ? 0u : 1u) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_EQ(fx.Written(), (std::vector<std::string>{c.szFile, "cornerResponse.lan", "scene_Pt.txt"}));
        CErdasImage src = Scene();
        std::vector<FeaturePoint> features;
        const int w = std::atoi(c.szWindow);
        if (c.nId == 32885)
            ASSERT_EQ(CImgProcess::ComputeRingDescriptors(&src, &corners, w, &features, true), 1);
        else
            ASSERT_EQ(CImgProcess::ComputeBlockDescriptors(&src, &corners, w, &features, false), 1);
        ASSERT_FALSE(features.empty());
        ASSERT_EQ(CImgProcess::WriteFeatures(fx.File("ref.txt"), &features), 1);
        EXPECT_EQ(Bytes(fx.File(c.szFile)), Bytes(fx.File("ref.txt")));
    }
}

// The window prompt's bounds on the image's size. The largest ring window is
// odd and below half the smaller side: 19 on 42 rows, where that half
// rounds down to the even 20. The least image that leaves some window is
// asked for it: 7 x 7 for the ring (its only window 3), 17 x 17 for the
// block (its only margin 8). One bright pixel lies where that window
// describes a corner, so each run writes its feature file.
TEST(Features, DescriptorWindowPromptsReachTheImagesBounds)
{
    struct Case {
        const char* szName;
        int nId;
        int nCols, nRows;
        int nBrightCol, nBrightRow;
        const char* szRefused;
        const char* szMessage;
        const char* szTaken;
        const char* szFile;
    };
    const Case cases[] = {
        {"ring, 42 rows", 32885, 48, 42, 23, 21, "21", "Please enter an odd integer between 3 and 19.", "19",
         "Descriptor.txt"},
        {"ring, 7 x 7", 32885, 7, 7, 3, 3, "5", "Please enter an odd integer between 3 and 3.", "3", "Descriptor.txt"},
        {"block, 17 x 17", 32891, 17, 17, 8, 8, "9", "Please enter a number whose whole part is between 8 and 8.",
         "8", "Spiral_Descrip.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CCommandFixture fx;
        const std::string in = fx.File("spot.lan");
        qvtest::WriteRaster(in, LAN_U8, c.nCols, c.nRows,
                            [&](int r, int col) { return r == c.nBrightRow && col == c.nBrightCol ? 250.0 : 20.0; });
        fx.Ui().ExpectFile("Open", in);
        fx.Ui().ExpectValue("Input corner strength thresh", "0");
        fx.Ui().ExpectValue("Input feature descriptor window size", c.szRefused);
        fx.Ui().ExpectValue("Input feature descriptor window size", c.szTaken);
        ASSERT_EQ(fx.Run(c.nId), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_EQ(fx.Ui().Messages(), std::vector<std::string>{c.szMessage});
        EXPECT_EQ(fx.Written(), (std::vector<std::string>{c.szFile, "cornerResponse.lan", "spot_Pt.txt"}));
        // The one corner: the bright pixel.
        ASSERT_EQ(WritePointsText(fx.File("ref.txt"), {CPoint2D(c.nBrightCol, c.nBrightRow)}), 1);
        EXPECT_EQ(Bytes(fx.File("spot_Pt.txt")), Bytes(fx.File("ref.txt")));
    }
}

// Where no feature file the feature reader takes can be written, the
// descriptor commands say why and end as a failure, never leaving an empty
// feature file: an image not of bytes, or too small for any window, before
// any value is asked (nothing written); no corner above the threshold, or
// none far enough inside the image, after the corner search (only the
// corner response written, an earlier feature file and corner list kept).
TEST(Features, DescriptorCommandsSayWhyNoFeatureFileIsWritten)
{
    // One bright block in the top-left corner: its corners lie within 19
    // pixels of the borders.
    auto cornerBlock = [](int r, int c) { return r < 12 && c < 12 ? 200.0 : 30.0; };
    std::vector<CPoint2D> blockCorners;
    {
        CErdasImage img = qvtest::MakeRaster(LAN_U8, 48, 40, cornerBlock);
        CImgProcess proc;
        proc.SetOutPack(LAN_F32);
        HarrisParams params;
        params.sigma = 2.0;
        params.threshold = 500.0;
        ASSERT_EQ(proc.HarrisCorners(&img, &blockCorners, &params), 1);
        ASSERT_FALSE(blockCorners.empty());
        for (const CPoint2D& p : blockCorners)
            ASSERT_TRUE(p.x < 19 || p.y < 19) << p.x << " " << p.y;
    }
    struct Case {
        const char* szName;
        int nId;
        std::function<void(const std::string&)> write;
        std::vector<std::string> values; // answered in order
        std::string message;
        bool bSearched; // the corner response is written
    };
    const Case cases[] = {
        {"structural, float image", 32885,
         [](const std::string& p) { Scene(LAN_F32).WriteImage(p); }, {}, "Data type is not supported!", false},
        {"spiral, 16-bit image", 32891,
         [](const std::string& p) { Scene(LAN_I16).WriteImage(p); }, {}, "Data type is not supported!", false},
        {"structural, 6 rows", 32885,
         [](const std::string& p) { qvtest::WriteRaster(p, LAN_U8, 30, 6, [](int r, int c) { return r * c; }); },
         {}, "The image has 30 columns and 6 rows: a corner can be described only in an image of at least 7 "
             "columns and 7 rows!", false},
        {"spiral, 16 columns", 32891,
         [](const std::string& p) { qvtest::WriteRaster(p, LAN_U8, 16, 50, [](int r, int c) { return r * c; }); },
         {}, "The image has 16 columns and 50 rows: a corner can be described only in an image of at least 17 "
             "columns and 17 rows!", false},
        {"structural, threshold above every response", 32885,
         [](const std::string& p) { Scene().WriteImage(p); }, {"1e9", "7"},
         "No corner response exceeds the threshold 1000000000: there is no corner to describe!", true},
        {"spiral, threshold above every response", 32891,
         [](const std::string& p) { Scene().WriteImage(p); }, {"1e9", "17"},
         "No corner response exceeds the threshold 1000000000: there is no corner to describe!", true},
        {"structural, every corner near a border", 32885,
         [&](const std::string& p) { qvtest::WriteRaster(p, LAN_U8, 48, 40, cornerBlock); }, {"500", "19"},
         "None of the " + std::to_string(blockCorners.size()) + " corners found lies 19 pixels or more from "
             "every border of the image: there is no corner to describe!", true},
        {"spiral, every corner near a border", 32891,
         [&](const std::string& p) { qvtest::WriteRaster(p, LAN_U8, 48, 40, cornerBlock); }, {"500", "19"},
         "None of the " + std::to_string(blockCorners.size()) + " corners found lies 19 pixels or more from "
             "every border of the image: there is no corner to describe!", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CCommandFixture fx;
        const std::string in = fx.File("scene.lan");
        c.write(in);
        // Earlier results of the same names stay as they were.
        const std::string featureFile = c.nId == 32885 ? "Descriptor.txt" : "Spiral_Descrip.txt";
        const std::string earlier = "1 1\n1.000000 2.000000 1.000000 0.000000 3.000000\n";
        qvtest::WriteAllText(fx.File(featureFile), earlier);
        qvtest::WriteAllText(fx.File("scene_Pt.txt"), "0 1 2\n");
        fx.Ui().ExpectFile("Open", in);
        if (!c.values.empty()) {
            fx.Ui().ExpectValue("Input corner strength thresh", c.values[0]);
            fx.Ui().ExpectValue("Input feature descriptor window size", c.values[1]);
        }
        ASSERT_EQ(fx.Run(c.nId), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_EQ(fx.Ui().Messages(), std::vector<std::string>{c.message});
        const auto boxes = fx.Ui().EventsOf("message");
        EXPECT_EQ(boxes.size(), 1u);
        if (!boxes.empty()) {
            EXPECT_EQ(boxes[0].type, MB_ICONEXCLAMATION);
        }
        EXPECT_EQ(fx.Written(), c.bSearched ? std::vector<std::string>{"cornerResponse.lan"}
                                            : std::vector<std::string>{});
        EXPECT_EQ(qvtest::ReadAllText(fx.File(featureFile)), earlier);
        EXPECT_EQ(qvtest::ReadAllText(fx.File("scene_Pt.txt")), "0 1 2\n");
    }
}

// ---------------------------------------------------------------------------
// Features > Points

// A corner search whose response images the memory cannot hold (a 4000 x
// 4000 byte image, whose response takes planes of 64 MB of floats, within
// an address space that leaves 48 MiB beside what is held once the image
// is read) ends as a failure with "Allocate Memory for Image Fails": no
// window opens and nothing is written, the corner response, the corner
// list and the feature files among it.
TEST(Features, ACornerResponseTheMemoryCannotHoldEndsTheCommandAsAFailure)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit in a limited address space";
#endif
    CCommandFixture fx;
    const std::string in =
        qvtest::WriteRaster(fx.File("large.lan"), LAN_U8, 4000, 4000, [](int r, int c) { return (r * 7 + c * 13) % 251; });
    struct Case {
        const char* szName;
        int nId;
        std::vector<std::pair<std::string, std::string>> values;
    };
    const Case cases[] = {
        {"Harris Corner", 32876, {{"Input the sigma value", "2"}, {"Input corner strength thresh", "1200"}}},
        {"Structural Feature", 32885,
         {{"Input corner strength thresh", "1200"}, {"Input feature descriptor window size", "7"}}},
        {"Spiral Descriptor", 32891,
         {{"Input corner strength thresh", "1200"}, {"Input feature descriptor window size", "17"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // 0 when the run said so and wrote and showed nothing; else the bits
        // of what went otherwise (1 no such message, 2 a file written, 4 a
        // window opened), or a code above 8 for a child that could not be
        // set up.
        const int r = qvtest::RunInChild([&] {
            fx.Ui().ExpectFile("Open", in);
            for (const auto& [prompt, value] : c.values)
                fx.Ui().ExpectValue(prompt, value);
            const qvtest::FileStamps before = qvtest::StampFiles(fx.Dir().Path());
            if (!qvtest::LimitAddressSpace(std::uint64_t(48) << 20))
                return 9;
            try {
                RunAnalysisCommand(fx.View(), c.nId);
            } catch (...) {
                return 11;
            }
            if (!qvtest::UnlimitAddressSpace())
                return 10;
            const std::vector<std::string> messages = fx.Ui().Messages();
            int n = std::find(messages.begin(), messages.end(), "Allocate Memory for Image Fails") == messages.end();
            if (!qvtest::ChangedFiles(before, qvtest::StampFiles(fx.Dir().Path())).empty())
                n |= 2;
            if (!fx.Ui().EventsOf("window").empty())
                n |= 4;
            return n;
        });
        EXPECT_EQ(r, 0);
    }
}


TEST(Features, PointsEqualTheRatioTestAndRefuseOtherTypes)
{
    // 70 with a single brighter neighbour of 100 is not prominent (the
    // ratio 0.3 is below the threshold 0.3f); with 101 it is.
    CCommandFixture fx;
    qvtest::WriteRaster(fx.File("ratio.lan"), LAN_U8, 9, 5, [](int r, int c) {
        return r == 1 && c == 1 ? 100.0 : r == 1 && c == 7 ? 101.0 : 70.0;
    });
    fx.Ui().ExpectFile("Open", fx.File("ratio.lan"));
    ASSERT_EQ(fx.Run(32800), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    EXPECT_TRUE(fx.Written().empty());
    // The brighter pixels themselves have a darker neighbour: 30/100 is not
    // above the threshold, 31/101 is. Every 70 beside the 101 passes.
    std::vector<double> expected;
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 7; ++c)
            if (c >= 6 && r <= 2)
                expected.insert(expected.end(), {double(c), double(r)});
    // The window that opened holds them.
    CImageWindowRef wnd = LastCommandImageWindow();
    ASSERT_TRUE(wnd);
    EXPECT_EQ(wnd.Doc()->m_pointXY, expected);

    qvtest::WriteRaster(fx.File("wide.lan"), LAN_I16, 9, 5, [](int, int) { return 0.0; });
    fx.Ui().ExpectFile("Open", fx.File("wide.lan"));
    ASSERT_EQ(fx.Run(32800), ECommandRun::Ran);
    EXPECT_EQ(fx.Ui().Messages().back(), "Data type is not supported!");
}

TEST(Features, PointsEqualANumpyRatioTestOnARandomImage)
{
    CCommandFixture fx;
    std::uint32_t state = 12345;
    // Few levels, so that ratios at and near the threshold occur.
    qvtest::WriteRaster(fx.File("random.lan"), LAN_U8, 61, 47, [&](int, int) {
        state = state * 1664525u + 1013904223u;
        return 60 + 10 * double((state >> 24) % 6);
    });
    fx.Ui().ExpectFile("Open", fx.File("random.lan"));
    ASSERT_EQ(fx.Run(32800), ECommandRun::Ran);
    CImageWindowRef wnd = LastCommandImageWindow();
    ASSERT_TRUE(wnd);
    std::string text;
    for (double v : wnd.Doc()->m_pointXY)
        text += std::to_string(static_cast<int>(v)) + "\n";
    qvtest::WriteAllText(fx.File("found.txt"), text);

    const qvtest::ProcessResult p = qvtest::RunPython(fx.Dir(), R"PY(
import numpy as np, sys
b = open(sys.argv[1], 'rb').read()
a = np.frombuffer(b, np.uint8, offset=128).reshape(47, 61).astype(np.float64)
t = float(np.float32(0.3))
c = a[1:-1, 1:-1]
hit = np.zeros(c.shape, bool)
for dy in (-1, 0, 1):
    for dx in (-1, 0, 1):
        n = a[1 + dy:a.shape[0] - 1 + dy, 1 + dx:a.shape[1] - 1 + dx]
        with np.errstate(divide='ignore', invalid='ignore'):
            hit |= (n > c) & ((n - c) / n > t)
            hit |= (n < c) & ((c - n) / c > t)
rows, cols = np.nonzero(hit)
want = np.column_stack([cols + 1, rows + 1]).ravel()
got = np.loadtxt(sys.argv[2], dtype=int, ndmin=1)
if want.size < 10 or not np.array_equal(got, want):
    print('MISMATCH', want.size, got.size)
    sys.exit(1)
)PY",
                                                      {fx.File("random.lan"), fx.File("found.txt")});
    EXPECT_EQ(p.exitCode, 0) << p.output;
}

} // namespace

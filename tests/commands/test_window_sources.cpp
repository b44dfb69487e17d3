// Every command that opens a window showing raster data records, in the
// window's document, the raster its picture was read or cut from, so that a
// bitmap save of any window refuses to write over that raster: one row per
// path that opens such a window (a shown raster, a profile's raster, the
// vectorised image, feature images, the plate image, the exam's photos and
// the patches cut from them, the segments' photo frames, the photo windows
// of a feature-point matcher).
#include "CommandTestSupport.h"
#include "ImageTestSupport.h"
#include "RegionImages.h"

#include "commands/CommandDriver.h"
#include "dib/DibDoc.h"
#include "platform/PathName.h"

#include "TestBed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace qvtest;

namespace {

// A byte raster of 64 x 64 pixels of random texture with its orientation
// file ("<stem>.ORN"), a photo of the test bed's block; the raster's path.
std::string WritePhoto(CCommandFixture& fx, const std::string& stem, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(64 * 64);
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(rng() % 256);
    const std::string path = fx.File(stem + ".lan");
    EXPECT_TRUE(WriteLanBytes(path, bytes, 64, 64));
    static const CTestBed bed;
    EXPECT_TRUE(bed.WriteOrientation(0, fx.File(stem + ".ORN"), path));
    return path;
}

// The answers of a run (as qvrun takes them) and, for each image window the
// run opens (oldest first), the raster its picture comes from.
struct CRun {
    std::vector<std::string> answers;
    std::vector<std::string> rasters;
};

struct CWindowPath {
    const char* szName;
    int nId;
    std::function<CRun(CCommandFixture&)> prepare;
};

void PrintTo(const CWindowPath& p, std::ostream* os) { *os << p.szName; }

CRun OneImage(CCommandFixture& fx, std::vector<std::string> answersAfterFile)
{
    const std::string lan = fx.LanImage();
    answersAfterFile.insert(answersAfterFile.begin(), "file=" + lan);
    return {answersAfterFile, {lan}};
}

const CWindowPath kPaths[] = {
    {"Image > Show Image", 32868, [](CCommandFixture& fx) { return OneImage(fx, {}); }},
    {"Image > Image Profile", 32883, [](CCommandFixture& fx) { return OneImage(fx, {"value=3"}); }},
    {"Image > Vectorization", 32821,
     [](CCommandFixture& fx) {
         const std::string lan = WriteRegionImage(fx.File("regions.lan"), 48, 32, TwoBlocks());
         return CRun{{"file=" + lan}, {lan}};
     }},
    {"Features > Points", 32800, [](CCommandFixture& fx) { return OneImage(fx, {}); }},
    // An image with corners: a search that finds none opens no window.
    {"Features > Harris Corner", 32876,
     [](CCommandFixture& fx) {
         const std::string lan = qvtest::WriteCornerScene(fx.File("scene.lan"));
         return CRun{{"file=" + lan, "value=2", "value=500"}, {lan}};
     }},
    {"Matching > Template Matching", 32791,
     [](CCommandFixture& fx) {
         fx.TextFile("image.txt", "3 9\n0 0 8 6\n1 0 9 6\n0 -1 8 7\n");
         return OneImage(fx, {});
     }},
    {"Matching > Exams > Check Plate", 32796,
     [](CCommandFixture& fx) {
         fx.TextFile("image.txt", "3 9\n0 0 8 6\n1 0 9 6\n0 -1 8 7\n");
         return OneImage(fx, {});
     }},
    // Named relative to the working folder, as the dialog's defaults are.
    {"Matching > Exams > Matching Exam", 32806,
     [](CCommandFixture& fx) {
         const std::string l = WritePhoto(fx, "exam_left", 1), r = WritePhoto(fx, "exam_right", 2);
         return CRun{{"dialog=Left Image=exam_left.lan;Right Image=exam_right.lan", "file=cancel"}, {l, l, r, r}};
     }},
    {"Matching > Segments", 32816,
     [](CCommandFixture& fx) {
         const std::string l = WritePhoto(fx, "seg_left", 3), r = WritePhoto(fx, "seg_right", 4);
         return CRun{{"dialog=Left Image=" + l + ";Right Image=" + r}, {l, r}};
     }},
    {"Matching > Feature Point > Two Image Invariant", 32887,
     [](CCommandFixture& fx) {
         const std::string l = WritePhoto(fx, "fp_left", 5), r = WritePhoto(fx, "fp_right", 6);
         fx.TextFile("fp_left_Pt.txt", "0 20.5 20.5\n1 30.5 40.5\n");
         fx.TextFile("fp_right_Pt.txt", "0 18.5 20.5\n1 28.5 40.5\n");
         return CRun{{"dialog=Left Image=" + l + ";Right Image=" + r + ";Matched Points=out.pts;Max Disparity=30",
                      "value=-2", "value=1", "value=1.3"},
                     {l, r}};
     }},
};

class WindowSourceTest : public ::testing::TestWithParam<CWindowPath> {};

TEST_P(WindowSourceTest, EveryWindowRefusesTheRasterItShows)
{
    const CWindowPath& path = GetParam();
    CCommandFixture fx;
    const CRun run = path.prepare(fx);
    for (const std::string& a : run.answers) {
        qv::Expectation e;
        std::string error;
        ASSERT_TRUE(qv::ParseCommandAnswer(a, e, error)) << a << ": " << error;
        fx.Ui().Expect(e);
    }
    ASSERT_EQ(fx.Run(path.nId), qv::ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());

    const std::vector<qv::CDibDoc*> docs = fx.View().OpenImageDocuments();
    ASSERT_EQ(docs.size(), run.rasters.size()) << "image windows opened";
    for (std::size_t i = 0; i < docs.size(); ++i) {
        SCOPED_TRACE("window " + std::to_string(i + 1) + " from " + run.rasters[i]);
        ASSERT_NE(docs[i]->GetDib(), nullptr) << "the window shows no picture";
        // Recorded as an absolute path, whatever the name it was read under.
        for (const std::string& src : docs[i]->GetSourceFiles())
            EXPECT_EQ(src.front(), '/') << src;
        // A bitmap save under the raster's name is refused with the shared message.
        const std::vector<std::string> before = fx.Ui().Messages();
        EXPECT_TRUE(qv::OutputReplacesInput(run.rasters[i], docs[i]->GetSourceFiles()));
        std::vector<std::string> after = fx.Ui().Messages();
        after.erase(after.begin(), after.begin() + std::ptrdiff_t(std::min(before.size(), after.size())));
        EXPECT_EQ(after, std::vector<std::string>{"Output file " + run.rasters[i] + " would replace an input file!"});
    }
}

// "Image > Show Image" runs as ImageShowImage.
std::string PathTestName(const ::testing::TestParamInfo<CWindowPath>& info)
{
    std::string name;
    for (const char* p = info.param.szName; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            name += *p;
    return name;
}

INSTANTIATE_TEST_SUITE_P(WindowPaths, WindowSourceTest, ::testing::ValuesIn(kPaths), PathTestName);

} // namespace

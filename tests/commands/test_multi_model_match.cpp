// Match Muiti-Models on the test bed's project of four models: the per-model
// files and the merged file, which must equal numpy's merge of them byte for
// byte at spacings 1.0 and 0.1; a re-run into a previous merged file; a
// previous file of another spacing; a model that fails leaves its old file
// out of the merge; no model matched writes nothing; an unwritable merged
// file; the stereo pair holds none of the project's photos afterwards.
#include "CommandTestSupport.h"

#include "commands/MultiModelMatch.h"
#include "photogrammetry/StereoPair.h"
#include "platform/CLocale.h"

#include "MultiModelBed.h"
#include "NumpyMerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using namespace qvtest;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kModelFiles = {"stem-s1-1.pts", "stem-s1-2.pts", "stem-s2-1.pts", "stem-s2-2.pts"};

// The area every model gets from a DEM patch that lies inside its overlap:
// the patch's extent with its minimum rounded up and its maximum down onto
// the spacing.
struct CBox {
    double x0, y0, x1, y1;
};
CBox ClippedPatch(const CMultiModelBed& mb, int half, double s)
{
    return {std::ceil((mb.xc - half) / s) * s, std::ceil((mb.yc - half) / s) * s, std::floor((mb.xc + half) / s) * s,
            std::floor((mb.yc + half) / s) * s};
}

// numpy's merge of the sources into expected; false when it wrote nothing.
bool NumpyMergeOf(const Scratch& dir, const std::string& expected, double s, const CBox& b,
                  const std::string& previous, const std::vector<std::string>& sources)
{
    std::vector<std::string> args = {expected, qv::FormatC("%.17g", s), qv::FormatC("%.17g", b.x0),
                                     qv::FormatC("%.17g", b.y0), qv::FormatC("%.17g", b.x1), qv::FormatC("%.17g", b.y1),
                                     previous.empty() ? "-" : previous};
    args.insert(args.end(), sources.begin(), sources.end());
    const ProcessResult p = RunPython(dir, kNumpyMergeScript, args);
    EXPECT_EQ(p.exitCode, 0) << p.output;
    return fs::exists(expected);
}

// The command run on the fixture with these inputs; the messages it showed.
std::vector<std::string> RunMerge(CCommandFixture& fx, const std::string& project, const std::string& dem, double s)
{
    fx.Ui().ExpectFile("Choose a Project.", project);
    fx.Ui().ExpectDialog("Select Model(s) to Match");
    fx.Ui().ExpectDialog("Inputs for matching", {{"DEM(As Approx):", dem},
                                                 {"Matched Points:", fx.File("stem.pts")},
                                                 {"Ground Spacing:", qv::FormatC("%g", s)},
                                                 {"Accuracy of DEM:", "3"}});
    EXPECT_EQ(fx.Run(32810), qv::ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    EXPECT_TRUE(fx.Ui().QueueEmpty());
    std::vector<std::string> shown;
    for (const qv::ShownEvent& e : fx.CommandEvents())
        if (e.kind == "message")
            shown.push_back(e.text);
    // The pair forgot the project's photos.
    EXPECT_FALSE(fx.View().m_stereo.m_pLeftPhoto);
    EXPECT_FALSE(fx.View().m_stereo.m_pRightPhoto);
    return shown;
}

std::vector<std::string> Files(const CCommandFixture& fx, const std::vector<std::string>& names)
{
    std::vector<std::string> out;
    for (const std::string& n : names)
        out.push_back(fx.File(n));
    return out;
}

std::int32_t CountOf(const std::string& path)
{
    const std::vector<std::uint8_t> b = ReadAllBytes(path);
    std::int32_t n = -1;
    if (b.size() >= 4)
        std::memcpy(&n, b.data(), 4);
    return n;
}

TinPoint Rec(double x, double y, double z, double w)
{
    TinPoint p{};
    p.x = x;
    p.y = y;
    p.z = z;
    p.w = w;
    return p;
}

} // namespace

// Four models, each matched into its own file; the merged file is numpy's
// merge of the four, byte for byte, at spacing 1.0 (a 40 m patch) and 0.1
// (an 8 m patch, where the models' nodes lie off the merged grid's by
// rounding only).
TEST(MultiModelMatch, MergedFileIsTheBestScorePerNode)
{
    const CMultiModelBed& mb = MultiModelBed();
    struct SpacingCase {
        double s;
        int half;
    };
    for (const SpacingCase c : {SpacingCase{1.0, 20}, SpacingCase{0.1, 4}}) {
        SCOPED_TRACE(::testing::Message() << "spacing " << c.s);
        CCommandFixture fx;
        EXPECT_TRUE(RunMerge(fx, mb.project.m_strProject, mb.Patch(c.half), c.s).empty());
        std::vector<std::string> expectedWritten = kModelFiles;
        expectedWritten.push_back("stem.pts");
        EXPECT_EQ(fx.Written(), expectedWritten);
        for (const std::string& m : Files(fx, kModelFiles))
            EXPECT_GT(CountOf(m), 20) << m;
        const std::string expected = fx.File("numpy.pts");
        ASSERT_TRUE(NumpyMergeOf(fx.Dir(), expected, c.s, ClippedPatch(mb, c.half, c.s), {}, Files(fx, kModelFiles)));
        EXPECT_TRUE(ReadAllBytes(fx.File("stem.pts")) == ReadAllBytes(expected));
    }
}

// A re-run merges into the previous merged file, which is read first: its
// record of score 1.5 keeps its node, and its record west of the models'
// area widens the grid. A previous file of another spacing ends the command
// with its message after the models were matched, and stays as it was.
TEST(MultiModelMatch, PreviousMergedFile)
{
    const CMultiModelBed& mb = MultiModelBed();
    const std::string dem = mb.Patch(20);
    const CBox box = ClippedPatch(mb, 20, 1.0);
    {
        CCommandFixture fx;
        const std::string previous = fx.File("stem.pts"), saved = fx.File("previous.pts");
        WritePointsFile(previous, {Rec(box.x0 + 2, box.y0 + 3, 999.0, 1.5), Rec(box.x0 - 5, box.y0 - 5, 111.0, 0.5)});
        fs::copy_file(previous, saved);
        EXPECT_TRUE(RunMerge(fx, mb.project.m_strProject, dem, 1.0).empty());
        const std::string expected = fx.File("numpy.pts");
        ASSERT_TRUE(NumpyMergeOf(fx.Dir(), expected, 1.0, box, saved, Files(fx, kModelFiles)));
        EXPECT_TRUE(ReadAllBytes(previous) == ReadAllBytes(expected));
        CTinPoints merged;
        ASSERT_EQ(merged.Load(previous), 1);
        int nKept = 0;
        for (int i = 0; i < merged.GetCount(); ++i) {
            const TinPoint& p = *merged.GetPoint(i);
            nKept += (p.z == 999.0 && p.w == 1.5) + (p.z == 111.0 && p.x == box.x0 - 5);
        }
        EXPECT_EQ(nKept, 2);
    }
    {
        CCommandFixture fx;
        const std::string previous = fx.File("stem.pts");
        WritePointsFile(previous, {Rec(box.x0, box.y0, 5.0, 0.5), Rec(box.x0 + 4, box.y0 + 4, 5.0, 0.5)}, 2.0, 2.0);
        const std::vector<std::uint8_t> before = ReadAllBytes(previous);
        EXPECT_EQ(RunMerge(fx, mb.project.m_strProject, dem, 1.0),
                  std::vector<std::string>{"The points spacing of " + previous
                                           + " does match the ground spacing you just input."});
        EXPECT_EQ(fx.Written(), kModelFiles);
        EXPECT_TRUE(ReadAllBytes(previous) == before);
    }
}

// A model whose photo cannot be read is passed over (with the pair's
// message): its file from an earlier run, holding the best score of all,
// takes no part in the merge. A DEM away from every model: nothing matched,
// nothing written. A merged file that cannot be written: its message.
TEST(MultiModelMatch, FailedModelsAndOutputs)
{
    const CMultiModelBed& mb = MultiModelBed();
    const std::string dem = mb.Patch(20);
    const CBox box = ClippedPatch(mb, 20, 1.0);
    {
        // The project beside copies of the photos, but for s2p3.
        CCommandFixture fx;
        const CProjectFiles pj = mb.bed.MakeProject().Write(fx.Dir().Path().string(), "block");
        for (int i = 0; i < 5; ++i)
            fs::copy_file(mb.lan[std::size_t(i)], pj.m_vImage[std::size_t(i)]);
        WritePointsFile(fx.File("stem-s2-2.pts"), {Rec(box.x0 + 10, box.y0 + 10, 777.0, 5.0)});
        const std::vector<std::string> shown = RunMerge(fx, pj.m_strProject, dem, 1.0);
        EXPECT_EQ(shown, (std::vector<std::string>{"Open file " + pj.m_vImage[5] + " error!", "Open Right Image error!"}));
        const std::string expected = fx.File("numpy.pts");
        ASSERT_TRUE(NumpyMergeOf(fx.Dir(), expected, 1.0, box, {},
                                 Files(fx, {"stem-s1-1.pts", "stem-s1-2.pts", "stem-s2-1.pts"})));
        EXPECT_TRUE(ReadAllBytes(fx.File("stem.pts")) == ReadAllBytes(expected));
    }
    {
        CCommandFixture fx;
        const std::string far = fx.File("far.lan");
        ASSERT_TRUE(WriteLanFloats(far, std::vector<float>(16, 240.0f), 4, 4, 1000.0, 1000.0, 1.0, -1.0));
        EXPECT_TRUE(RunMerge(fx, mb.project.m_strProject, far, 1.0).empty());
        EXPECT_TRUE(fx.Written().empty()) << ::testing::PrintToString(fx.Written());
    }
    {
        CCommandFixture fx;
        fs::create_directories(fx.File("stem.pts"));
        EXPECT_EQ(RunMerge(fx, mb.project.m_strProject, dem, 1.0),
                  std::vector<std::string>{"Write file " + fx.File("stem.pts") + " error!"});
        EXPECT_EQ(fx.Written(), kModelFiles);
    }
}

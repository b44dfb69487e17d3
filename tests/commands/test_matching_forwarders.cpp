// The Matching commands that hand their command to the view's stereo pair:
// each run through the headless driver writes the same files, byte for byte,
// and shows the same messages as its method called directly with the same
// answers; the status bar goes to the pair only for the commands that copy
// it; area matching and the two-way check against the normal pair's truth.
#include "CommandTestSupport.h"

#include "commands/CommandDriver.h"
#include "photogrammetry/StereoPair.h"
#include "platform/ProcessMemory.h"
#include "tin/TINPoints.h"

#include "RegionBed.h"
#include "TestBed.h"
#include "ZeroCrossingBed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace qvtest;
namespace fs = std::filesystem;

namespace {

// The working folder for a block, restored after it.
class CFolderGuard {
public:
    explicit CFolderGuard(const fs::path& p) : m_previous(fs::current_path()) { fs::current_path(p); }
    ~CFolderGuard() { fs::current_path(m_previous); }
    CFolderGuard(const CFolderGuard&) = delete;
    CFolderGuard& operator=(const CFolderGuard&) = delete;

private:
    fs::path m_previous;
};

// The inputs of every forwarded command, written once per process into one
// folder and copied into each run's own folder: the test bed's normal pair
// made small (288 x 288 pixels, left minus right column about 115), its
// zero-crossing rasters (also as images of their own, with orientation
// files), the true disparity raster as the exam's DEM, and the synthetic
// region pair with its region files.
struct CForwardInputs {
    Scratch dir{"qv_forward_inputs"};
    CTestBed bed;
    CTestNormalPair pair;
    std::string error;
    CForwardInputs() : pair(bed.MakeNormalPair(Options()))
    {
        const std::string folder = dir.Path().string();
        pair.Write(bed.Scene(), folder);
        error = WriteZeroCrossings(dir, {dir.File("normal_left.lan"), dir.File("normal_right.lan")});
        fs::copy_file(dir.File("normal_left.orn"), dir.File("normal_left_0X.orn"));
        fs::copy_file(dir.File("normal_right.orn"), dir.File("normal_right_0X.orn"));
        std::vector<float> disparity(pair.m_vConjCol.size());
        for (std::size_t k = 0; k < disparity.size(); ++k)
            disparity[k] = float(double(k % std::size_t(pair.Cols())) - pair.m_vConjCol[k]);
        if (!WriteLanFloats(dir.File("truth_disp.lan"), disparity, pair.Cols(), pair.Rows()))
            error += "truth_disp.lan not written";
        CRegionPairOptions o;
        o.m_nCols = 320;   // the fitted edges keep 100 columns off both sides
        o.m_nRows = 240;
        o.m_nCell = 50;
        WriteRegionPair(MakeRegionPair(o), dir, "rp", ".vec");
        WriteRegionPair(MakeRegionPair(o), dir, "rp", "_obj.vec");
        WriteDescriptorFiles();
    }
    // The corner descriptor lists of the two images, made by the structural
    // point extraction in a folder of its own.
    void WriteDescriptorFiles()
    {
        Scratch work("qv_forward_descriptors");
        for (const char* name : {"normal_left.lan", "normal_left.orn", "normal_right.lan", "normal_right.orn"})
            fs::copy_file(dir.File(name), work.File(name));
        CFolderGuard cwd(work.Path());
        qv::CScriptedUiGuard g;
        g->ExpectDialog("Inputs for matching", {{"Left Image:", "normal_left.lan"}, {"Right Image:", "normal_right.lan"}});
        g->ExpectValue("Input the max y-disparity", "1");
        g->ExpectValue("Input corner strength thresh", "1200");
        CStereoPair sp;
        sp.ExtractAndMatchStructuralPoints();
        for (const char* name : {"Descriptor_L.txt", "Descriptor_R.txt"})
            if (!fs::exists(work.File(name)))
                error += std::string(name) + " not written";
            else
                fs::copy_file(work.File(name), dir.File(name));
    }
    static CNormalPairOptions Options()
    {
        CNormalPairOptions o;
        o.m_nCols = 288;
        o.m_nRows = 288;
        o.m_dPixel = 0.8;
        return o;
    }
    // Copies every input into a folder.
    void CopyTo(const fs::path& to) const
    {
        for (const auto& e : fs::directory_iterator(dir.Path()))
            fs::copy_file(e.path(), to / e.path().filename());
    }
};

const CForwardInputs& Inputs()
{
    static const CForwardInputs s_inputs;
    return s_inputs;
}

const char kNormalInputs[] =
    "dialog=Left Image=normal_left.lan;Right Image=normal_right.lan;Matched Points=out.pts;Ground Spacing=24";
const char kRegionInputs[] = "dialog=Left Image=rp_l.lan;Right Image=rp_r.lan;Matched Points=out.pts;Max Disparity=40";

struct ForwardCase {
    int nId;
    std::vector<std::string> answers;
    std::function<void(CStereoPair&)> call;
    bool bStatusBar;  // the handler copies the view's status bar into the pair
};

std::vector<ForwardCase> ForwardCases()
{
    const std::string n = kNormalInputs, r = kRegionInputs;
    return {
        {32820, {n, "value=-115"}, [](CStereoPair& s) { s.MatchDynamicProgramming(); }, false},
        {32853, {n, "value=-115"}, [](CStereoPair& s) { s.MatchLCS(); }, false},
        {32854, {n, "value=-115"}, [](CStereoPair& s) { s.MatchDPMax(); }, false},
        // The dense matcher reads the right row above the left one: on this
        // pair its windows correlate above 0.5, not 0.75. Iterative's
        // disparities, the offset's among them, lie within Max Disparity.
        {32904, {n + ";Match Threshold=0.5", "value=-115"}, [](CStereoPair& s) { s.MatchDenseCorrelation(); }, true},
        {32905, {n + ";Max Disparity=130", "value=-115"}, [](CStereoPair& s) { s.MatchDenseIterative(); }, true},
        {32860, {n, "value=-115"},
         [](CStereoPair& s) {
             std::vector<CMatchPair> pairs;
             CTinPoints points;
             s.MatchAreaCC(&pairs, &points, true);
         },
         true},
        {32861, {n, "value=-115"}, [](CStereoPair& s) { s.MatchAreaDifference(); }, false},
        {32864,
         {"dialog=Left Image=normal_left_0X.lan;Right Image=normal_right_0X.lan;Matched Points=out.pts",
          "value=-115"},
         [](CStereoPair& s) { s.MatchFeatureDifference(); }, false},
        {32867, {n, "value=-115"}, [](CStereoPair& s) { s.MatchFeatureCC(); }, false},
        {32906, {n, "value=-115"},
         [](CStereoPair& s) {
             std::vector<CMatchPair> forward, twoWay;
             s.MatchTwoWay(&forward, &twoWay, true, true, true);
         },
         true},
        {32898, {n + ";Ground Spacing=60", "value=-115"}, [](CStereoPair& s) { s.MatchStructuralDescriptorCC(); },
         false},
        {32859, {n, "value=-115"}, [](CStereoPair& s) { s.MatchRelaxation(); }, false},
        {32886, {n, "value=1", "value=1200"}, [](CStereoPair& s) { s.ExtractAndMatchStructuralPoints(); }, false},
        // A negative row range, which could find no candidate, is refused at its prompt and asked again.
        {32886, {n, "value=-115", "value=1", "value=1200"}, [](CStereoPair& s) { s.ExtractAndMatchStructuralPoints(); },
         false},
        {32890, {"file=Descriptor_L.txt", "file=Descriptor_R.txt", "value=130", "value=3", "value=0.6"},
         [](CStereoPair& s) { s.MatchStructuralFeatureFiles(); }, false},
        {32870, {r, "value=-10"}, [](CStereoPair& s) { s.MatchRegionEdges(); }, false},
        {32874, {r, "value=-10"}, [](CStereoPair& s) { s.MatchFittedEdges(); }, false},
        {32863, {n, "value=-115"}, [](CStereoPair& s) { s.MatchFeaturePointsWithObjects(); }, false},
        {32865, {r, "value=-10"}, [](CStereoPair& s) { s.MatchRegionArea(); }, true},
        {32849, {r}, [](CStereoPair& s) { s.MatchRegions(); }, false},
        {32846, {r}, [](CStereoPair& s) { s.MatchObjects(); }, false},
        {32871, {r, "value=-10"}, [](CStereoPair& s) { s.MatchMultiScale(); }, true},
        {32856, {n + ";DEM(As Approx)=truth_disp.lan;Accuracy of DEM=0;Target Window Width=5;Target Window Height=5"},
         [](CStereoPair& s) { s.ExamTruthDisparity(); }, true},
        {32908, {"file=normal_left.lan", "value=9"}, [](CStereoPair& s) { s.ComputeEntropyMap(); }, true},
    };
}

std::vector<qv::Expectation> ParseAnswers(const std::vector<std::string>& answers)
{
    std::vector<qv::Expectation> out;
    for (const std::string& a : answers) {
        qv::Expectation e;
        std::string error;
        EXPECT_TRUE(qv::ParseCommandAnswer(a, e, error)) << a << ": " << error;
        out.push_back(e);
    }
    return out;
}

// The files of a folder that are not inputs, with their bytes.
std::map<std::string, std::vector<std::uint8_t>> Outputs(const fs::path& folder)
{
    std::set<std::string> inputs;
    for (const auto& e : fs::directory_iterator(Inputs().dir.Path()))
        inputs.insert(e.path().filename().string());
    std::map<std::string, std::vector<std::uint8_t>> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (!inputs.count(e.path().filename().string()))
            out[e.path().filename().string()] = ReadAllBytes(e.path());
    return out;
}

std::vector<std::string> TextsOf(const std::vector<qv::ShownEvent>& events, const std::string& kind, std::size_t from)
{
    std::vector<std::string> out;
    for (std::size_t i = from; i < events.size(); ++i)
        if (events[i].kind == kind)
            out.push_back(events[i].text);
    return out;
}

// Runs the cases of the ids (all when empty): each through the headless
// driver and its method directly, in folders of their own.
void RunForwardCases(const std::set<int>& ids)
{
    ASSERT_EQ(Inputs().error, "");
    for (const ForwardCase& c : ForwardCases()) {
        if (!ids.empty() && !ids.count(c.nId))
            continue;
        SCOPED_TRACE(::testing::Message() << "command " << c.nId);
        const std::vector<qv::Expectation> answers = ParseAnswers(c.answers);

        Scratch viaCommand("qv_fwd_cmd"), direct("qv_fwd_direct");
        Inputs().CopyTo(viaCommand.Path());
        Inputs().CopyTo(direct.Path());

        qv::HeadlessResult run;
        {
            CFolderGuard cwd(viaCommand.Path());
            qv::HeadlessRun h;
            h.nId = c.nId;
            h.answers = answers;
            run = qv::RunCommandHeadless(h);
        }
        EXPECT_TRUE(run.Ok()) << run.strUnanswered << ::testing::PrintToString(run.problems);

        std::vector<qv::ShownEvent> directEvents;
        {
            CFolderGuard cwd(direct.Path());
            qv::CScriptedUiGuard g;
            for (const qv::Expectation& e : answers)
                g->Expect(e);
            CStereoPair sp;
            if (c.bStatusBar)
                sp.m_pStatusBar = &g.ui();
            c.call(sp);
            EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
            EXPECT_TRUE(g->QueueEmpty());
            directEvents = g->Transcript();
        }

        const auto written = Outputs(viaCommand.Path());
        const auto expected = Outputs(direct.Path());
        EXPECT_EQ(written.size(), expected.size());
        for (const auto& [name, bytes] : expected) {
            const auto it = written.find(name);
            ASSERT_NE(it, written.end()) << name << " not written by the command";
            EXPECT_TRUE(it->second == bytes) << name << " differs";
        }
        EXPECT_FALSE(expected.empty());
        // The same messages; the same progress texts where the handler
        // copies the status bar, none where it does not.
        EXPECT_EQ(TextsOf(run.transcript, "message", run.nCommandStart), TextsOf(directEvents, "message", 0));
        const std::vector<std::string> status = TextsOf(run.transcript, "status", run.nCommandStart);
        if (c.bStatusBar)
            EXPECT_EQ(status, TextsOf(directEvents, "status", 0));
        else
            EXPECT_TRUE(status.empty()) << ::testing::PrintToString(status);
    }
}

} // namespace

// The dense, area and relaxation commands on the normal pair.
TEST(MatchingForwarders, DenseAndAreaCommandsWriteWhatTheirMethodsWrite)
{
    RunForwardCases({32820, 32853, 32854, 32904, 32905, 32860, 32861, 32906, 32859});
}

// The feature, structural, region, object and exam commands.
TEST(MatchingForwarders, FeatureRegionAndExamCommandsWriteWhatTheirMethodsWrite)
{
    RunForwardCases({32864, 32867, 32898, 32886, 32890, 32870, 32874, 32863, 32865, 32849, 32846, 32871, 32856, 32908});
}

// The pair holds no status bar until a command that copies it runs; from
// then on it keeps the view's, also for commands that do not copy it.
TEST(MatchingForwarders, StatusBarReachesThePairWithTheFirstCopy)
{
    const CForwardInputs& in = Inputs();   // made before the fixture installs its backend
    CCommandFixture fx;
    in.CopyTo(fx.Dir().Path());
    EXPECT_EQ(fx.View().m_stereo.m_pStatusBar, nullptr);
    for (const std::string& a : {std::string(kNormalInputs), std::string("value=-115")})
        fx.Ui().Expect(ParseAnswers({a})[0]);
    ASSERT_EQ(fx.Run(32861), qv::ECommandRun::Ran);   // Area (Difference): no copy
    EXPECT_EQ(fx.View().m_stereo.m_pStatusBar, nullptr);
    EXPECT_TRUE(TextsOf(fx.CommandEvents(), "status", 0).empty());

    for (const std::string& a : {std::string(kNormalInputs), std::string("value=-115")})
        fx.Ui().Expect(ParseAnswers({a})[0]);
    ASSERT_EQ(fx.Run(32904), qv::ECommandRun::Ran);   // Dense Match > Area Correlation
    ASSERT_NE(fx.View().m_pStatusBar, nullptr);
    EXPECT_EQ(fx.View().m_stereo.m_pStatusBar, fx.View().m_pStatusBar);

    for (const std::string& a : {std::string(kNormalInputs), std::string("value=-115")})
        fx.Ui().Expect(ParseAnswers({a})[0]);
    ASSERT_EQ(fx.Run(32820), qv::ECommandRun::Ran);
    EXPECT_EQ(fx.View().m_stereo.m_pStatusBar, fx.View().m_pStatusBar);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
}

// Area (Correlation Coeff) and Two-Way Match on the normal pair: the pairs
// written lie within 1 px of the per-pixel truth (95 % of those the right
// photo sees); the two-way pairs are a subset of the forward ones. Area
// matching leaves the pair's ground points as they were; the two-way check
// puts the confirmed pairs' points into them and saves them beside the left
// image when no output was given.
TEST(MatchingForwarders, AreaAndTwoWayAgainstTheTruth)
{
    const CForwardInputs& in = Inputs();   // made before the fixture installs its backend
    CCommandFixture fx;
    in.CopyTo(fx.Dir().Path());
    CStereoPair& sp = fx.View().m_stereo;
    const std::string noOutput =
        "dialog=Left Image=normal_left.lan;Right Image=normal_right.lan;Matched Points=;Ground Spacing=12;"
        "Target Window Width=15;Target Window Height=15";

    for (const std::string& a : {noOutput, std::string("value=-115")})
        fx.Ui().Expect(ParseAnswers({a})[0]);
    ASSERT_EQ(fx.Run(32860), qv::ECommandRun::Ran);
    EXPECT_EQ(sp.m_pGroundPts, nullptr);
    std::vector<CMatchPair> forward, twoWay;
    ASSERT_EQ(CStereoPair::ReadMatchPairs(fx.File("normal_left_GridMatchPair.txt"), &forward), 1);
    ASSERT_GT(forward.size(), 100u);

    const int cols = in.pair.Cols();
    int nSeen = 0, nWithin = 0;
    for (const CMatchPair& m : forward) {
        const std::size_t k = std::size_t(m.m_ptLeft.y) * std::size_t(cols) + std::size_t(m.m_ptLeft.x);
        if (in.pair.m_vMask[k] != NORMAL_SEEN)
            continue;
        ++nSeen;
        if (std::hypot(m.m_ptRight.x - in.pair.m_vConjCol[k], m.m_ptRight.y - in.pair.m_vConjRow[k]) <= 1.0)
            ++nWithin;
    }
    ASSERT_GT(nSeen, 100);
    EXPECT_GE(nWithin * 100, nSeen * 95) << nWithin << " of " << nSeen;

    for (const std::string& a : {noOutput, std::string("value=-115")})
        fx.Ui().Expect(ParseAnswers({a})[0]);
    ASSERT_EQ(fx.Run(32906), qv::ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    ASSERT_EQ(CStereoPair::ReadMatchPairs(fx.File("normal_left_GridMatchPair2Way.txt"), &twoWay), 1);
    ASSERT_FALSE(twoWay.empty());
    for (const CMatchPair& m : twoWay) {
        const bool bForward = std::any_of(forward.begin(), forward.end(), [&](const CMatchPair& f) {
            return f.m_ptLeft.x == m.m_ptLeft.x && f.m_ptLeft.y == m.m_ptLeft.y && f.m_ptRight.x == m.m_ptRight.x &&
                   f.m_ptRight.y == m.m_ptRight.y;
        });
        EXPECT_TRUE(bForward) << "two-way pair " << m.m_nId << " is not a forward pair";
    }
    EXPECT_TRUE(fs::equivalent(sp.m_strMatchedPoints, fx.File("normal_left_TwoWay.pts"))) << sp.m_strMatchedPoints;
    ASSERT_NE(sp.m_pGroundPts, nullptr);
    EXPECT_EQ(std::size_t(sp.m_pGroundPts->GetCount()), twoWay.size());
    CTinPoints saved;
    std::FILE* fp = std::fopen(fx.File("normal_left_TwoWay.pts").c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(saved.ReadBinary(fp), 1);
    std::fclose(fp);
    EXPECT_EQ(saved.GetCount(), sp.m_pGroundPts->GetCount());
}

// Each matcher refuses at OK of "Inputs for matching" the inputs its work
// cannot use, naming the field with the rule's message, before anything is
// loaded: a window larger than the images, a correlation threshold of 1 or
// more, Max Disparity 0 where it is the search range, a ground spacing whose
// grid of left pixels is one corner node or more than the memory holds.
TEST(MatchingForwarders, EachMatcherRefusesAtOkTheInputsItCannotUse)
{
    const CForwardInputs& in = Inputs();   // made before the fixture installs its backend
    ASSERT_EQ(in.error, "");
    const std::string n = kNormalInputs, r = kRegionInputs;
    const std::string zeroX =
        "dialog=Left Image=normal_left_0X.lan;Right Image=normal_right_0X.lan;Matched Points=out.pts";
    const char* kWindow = "Target Window Width=10000";
    const char* kHeight = "Target Window Height=289";
    const char* kThreshold = "Match Threshold=1";
    const char* kRange = "Max Disparity=0";
    const char* kCoarse = "Ground Spacing=1e308";
    const char* kFine = "Ground Spacing=1e-300";
    const std::string fits = "The target window must fit in both images";
    const std::string corr = "A correlation is at most 1: the Match Threshold must be below 1!";
    const std::string range = "The maximum disparity must be at least 1!";
    const std::string ground = "The ground spacing must be at most ";
    const std::string pixels = "The ground spacing is the grid's step in pixels here, at most 288";
    const std::string memory = "Can not allocate memory for points!";
    struct Case {
        int nId;
        std::string inputs;
        std::vector<std::pair<const char*, std::string>> refused;  // field typed, the message's start
    };
    const std::vector<Case> cases = {
        {32860, n, {{kWindow, fits}, {kHeight, fits}, {kThreshold, corr}, {kCoarse, ground}, {kFine, memory}}},
        {32861, n, {{kWindow, fits}, {kThreshold, corr}, {kCoarse, ground}, {kFine, memory}}},
        {32898, n, {{kWindow, fits}, {kThreshold, corr}, {kCoarse, ground}, {kFine, memory}}},
        {32906, n, {{kWindow, fits}, {kThreshold, corr}, {kCoarse, ground}, {kFine, memory}}},
        {32859, n, {{kWindow, fits}, {kThreshold, corr}, {kCoarse, ground}, {kFine, memory}}},
        {32864, zeroX, {{kWindow, fits}, {kRange, range}}},
        {32867, n, {{kWindow, fits}, {kThreshold, corr}}},
        {32904, n, {{kWindow, fits}, {kThreshold, corr}, {kCoarse, pixels}}},
        {32905, n, {{kWindow, fits}, {kThreshold, corr}, {kRange, range}, {kCoarse, pixels}}},
        {32854, n, {{kWindow, "The target window leaves no columns of the rows to match: a width of at most 287!"},
                    {kThreshold, corr}, {kRange, range}}},
        {32853, n, {{kRange, range}}},
        {32818, n, {{kRange, range}}},
        {32862, n, {{kWindow, fits}, {kThreshold, corr}, {kRange, range}}},
        {32893, n, {{kWindow, fits}, {kThreshold, corr}}},
        {32878, n, {{kWindow, fits}, {kThreshold, corr}}},
        {32879, n, {{kWindow, fits}, {kThreshold, corr}}},
        {32887, n, {{kWindow, fits}, {kThreshold, corr}}},
        {32863, n, {{kWindow, fits}, {kThreshold, corr}, {kRange, range}}},
        {32886, n, {{kWindow, fits}, {kRange, range}}},
        {32865, r, {{kThreshold, corr}, {kRange, range}}},
        {32870, r, {{kThreshold, corr}, {kRange, range}}},
        {32874, r, {{kWindow, fits}, {kThreshold, corr}, {kRange, range}}},
        {32871, r, {{kThreshold, corr}, {kRange, range}}},
    };
    for (const Case& c : cases) {
        for (const auto& [field, message] : c.refused) {
            SCOPED_TRACE(::testing::Message() << "command " << c.nId << ", " << field);
            CCommandFixture fx;
            in.CopyTo(fx.Dir().Path());
            fx.Ui().Expect(ParseAnswers({c.inputs + ";" + field})[0]);
            fx.Run(c.nId);
            const std::vector<std::string> shown = TextsOf(fx.CommandEvents(), "message", 0);
            ASSERT_EQ(shown.size(), 1u) << ::testing::PrintToString(shown);
            EXPECT_EQ(shown[0].rfind(message, 0), 0u) << shown[0];
            const std::string label = std::string(field).substr(0, std::string(field).find('='));
            const std::vector<std::string>& failures = fx.Ui().Failures();
            ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(failures);
            EXPECT_NE(failures[0].find("refused " + label + ":="), std::string::npos) << failures[0];
            // Nothing was loaded, so nothing was written.
            EXPECT_TRUE(fx.Written().empty()) << ::testing::PrintToString(fx.Written());
        }
    }
}

// The area matchers' memory check at OK counts what each holds for a node of
// its grid of left pixels (the most its containers hold at once, every node
// counted as matched: 234 bytes for Area (Correlation Coeff), 90 for Area
// (Difference) and Structural Descriptor CC, 282 for Two-Way Match and
// Relaxation Match) against the memory the process can have: given exactly
// the bytes of its nodes the spacing is taken and the command runs; given a
// byte less it is refused with the message of points that cannot be held,
// before anything is loaded or written.
TEST(MatchingForwarders, EachAreaMatcherCountsWhatItHoldsForANodeAgainstTheMemoryItCanHave)
{
    const CForwardInputs& in = Inputs();   // made before the fixture installs its backend
    ASSERT_EQ(in.error, "");
    CAerialPhoto left;
    ASSERT_EQ(left.LoadOrientation(in.dir.File("normal_left.orn")), 1);
    // The nodes of the 9 x 9 window's grid over the 288 x 288 left image.
    auto nodes = [&](double s) {
        return std::uint64_t(std::trunc((288.0 - 9.0) / (s / left.m_dGroundPixelX) + 1.0))
               * std::uint64_t(std::trunc((288.0 - 9.0) / (s / left.m_dGroundPixelY) + 1.0));
    };
    struct Case {
        int nId;
        std::uint64_t nNodeBytes;
        const char* szSpacing;
    };
    const Case cases[] = {{32860, 234, "24"}, {32861, 90, "24"}, {32898, 90, "60"}, {32906, 282, "24"},
                          {32859, 282, "24"}};
    const std::string memory = "Can not allocate memory for points!\n";
    for (const Case& c : cases) {
        const std::uint64_t nBytes = nodes(std::stod(c.szSpacing)) * c.nNodeBytes;
        for (const std::uint64_t nRoom : {nBytes, nBytes - 1}) {
            SCOPED_TRACE(::testing::Message() << "command " << c.nId << ", room " << nRoom << " of " << nBytes);
            const bool bTaken = nRoom == nBytes;
            qv::SetMemoryRoom([nRoom] { return nRoom; });
            CCommandFixture fx;
            in.CopyTo(fx.Dir().Path());
            // The column offset is asked only after a spacing taken.
            std::vector<std::string> answers = {std::string(kNormalInputs) + ";Ground Spacing=" + c.szSpacing};
            if (bTaken)
                answers.push_back("value=-115");
            for (const auto& e : ParseAnswers(answers))
                fx.Ui().Expect(e);
            fx.Run(c.nId);
            qv::SetMemoryRoom({});
            const std::vector<std::string> shown = TextsOf(fx.CommandEvents(), "message", 0);
            const std::vector<std::string>& failures = fx.Ui().Failures();
            if (bTaken) {
                EXPECT_TRUE(std::find(shown.begin(), shown.end(), memory) == shown.end())
                    << ::testing::PrintToString(shown);
                EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
                EXPECT_FALSE(fx.Written().empty());
            } else {
                EXPECT_EQ(shown, std::vector<std::string>{memory});
                ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(failures);
                EXPECT_NE(failures[0].find("refused Ground Spacing:="), std::string::npos) << failures[0];
                EXPECT_TRUE(fx.Written().empty()) << ::testing::PrintToString(fx.Written());
            }
        }
    }
}

// What the matchers can use of their inputs, on the sample's pairs run by
// qvrun: a column offset, window, threshold, spacing, disparity range or
// corner threshold a matcher cannot use is refused where it is asked (the
// prompt or "Inputs for matching"), and the run, left without a corrected
// answer, stops there with status 2, nothing written and the earlier files
// as they were; the same answers corrected write what the corrected answers
// alone write, byte for byte. A run that only finds when it runs that
// nothing matches ends as a failure, writing nothing. Beside them, the
// offset rules' limits against a search over every offset, and the checks
// of "Inputs for matching" each matcher gives. A run whose points the
// memory cannot hold, or one of whose files cannot be written, ends as a
// failure with nothing written and the points and files of earlier runs as
// they were.
#include "CommandTestSupport.h"

#include "commands/CommandDriver.h"
#include "commands/CommandRegistry.h"
#include "photogrammetry/StereoPair.h"
#include "platform/Dialogs.h"
#include "shell/CommandTable.h"
#include "tin/TinFileIo.h"

#include "QvTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The rule's limits found by trying every whole offset of a wide range.
std::pair<std::int64_t, std::int64_t> TakenRange(const qv::CValueRule& rule, std::int64_t from, std::int64_t to)
{
    std::int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (std::int64_t o = from; o <= to; ++o)
        if (rule.Takes(static_cast<double>(o))) {
            lo = std::min(lo, o);
            hi = std::max(hi, o);
        }
    return {lo, hi};
}

// A pair of blank photos of the sizes given (columns, rows), borrowed.
struct CSizedPair {
    CAerialPhoto left, right;
    CStereoPair pair;
    CSizedPair(int lc, int lr, int rc, int rr)
    {
        left.m_image.SetSize(lc, lr);
        right.m_image.SetSize(rc, rr);
        pair.m_pLeftPhoto.Borrow(&left);
        pair.m_pRightPhoto.Borrow(&right);
    }
};

} // namespace

// The offsets each rule takes are exactly those that leave something to
// match: a left column on the right image (the area and feature matchers),
// columns of the rows with the margin kept (the row matchers, against
// ComputeDPStretch tried offset by offset), and for Iterative also below Max
// Disparity and within 16 bits. A value between two whole numbers is taken
// as its whole part, and numbers beyond the int range are refused.
TEST(MatcherInputs, EachOffsetRuleTakesTheOffsetsThatLeaveSomethingToMatch)
{
    struct Size {
        int lc, rc;
    };
    for (const Size sz : {Size{820, 820}, Size{300, 280}, Size{40, 90}, Size{1, 1}}) {
        SCOPED_TRACE(::testing::Message() << sz.lc << " and " << sz.rc << " columns");
        CSizedPair p(sz.lc, 10, sz.rc, 10);
        const auto [lo, hi] = TakenRange(p.pair.ColumnOffsetRule(), -3000, 3000);
        EXPECT_EQ(lo, 1 - sz.lc);
        EXPECT_EQ(hi, sz.rc - 1);
        for (int margin : {0, 4, 17}) {
            SCOPED_TRACE(::testing::Message() << "margin " << margin);
            std::int64_t tlo = INT64_MAX, thi = INT64_MIN;
            for (int o = -3000; o <= 3000; ++o)
                if (CStereoPair::ComputeDPStretch(sz.lc, sz.rc, o, nullptr, margin)) {
                    tlo = std::min<std::int64_t>(tlo, o);
                    thi = std::max<std::int64_t>(thi, o);
                }
            const auto [rlo, rhi] = TakenRange(p.pair.RowOffsetRule(margin), -3000, 3000);
            EXPECT_EQ(rlo, tlo);
            EXPECT_EQ(rhi, thi);
        }
    }
    CSizedPair p(820, 120, 820, 120);
    const qv::CValueRule rule = p.pair.ColumnOffsetRule();
    for (double v : {-819.9, -819.0, 0.5, 819.0, 819.99})
        EXPECT_TRUE(rule.Takes(v)) << v;
    for (double v : {-820.0, 820.0, 5000.0, -5000.0, 1e308, -1e308, 2147483648.0, -2147483649.0})
        EXPECT_FALSE(rule.Takes(v)) << v;
    EXPECT_EQ(rule.Refusal(5000.0), "Please enter an integer between -819 and 819: a left column plus the column "
                                    "offset must fall in the right image.");

    // Iterative: below Max Disparity; without a smaller one, the 16 bits.
    p.pair.m_nSearchRange = 30;
    using CRange = std::pair<std::int64_t, std::int64_t>;
    EXPECT_EQ(TakenRange(p.pair.IterativeOffsetRule(), -3000, 3000), CRange(-29, 29));
    EXPECT_NE(p.pair.IterativeOffsetRule().Refusal(65527.0).find("Max Disparity (30)"), std::string::npos);
    CSizedPair wide(40000, 10, 40000, 10);
    wide.pair.m_nSearchRange = 10000;
    EXPECT_EQ(TakenRange(wide.pair.IterativeOffsetRule(), -20000, 20000), CRange(-9999, 9999));
    wide.pair.m_nSearchRange = INT_MAX;
    const qv::CValueRule rule16 = wide.pair.IterativeOffsetRule();
    EXPECT_TRUE(rule16.Takes(32767.0));
    EXPECT_FALSE(rule16.Takes(32768.0));
    EXPECT_FALSE(rule16.Takes(65527.0));
    EXPECT_FALSE(rule16.Takes(-32768.0));
}

#if defined(QV_QVRUN) && defined(QV_QVSAMPLE)

namespace {

using qvtest::ProcessResult;
using qvtest::RunCommand;
using qvtest::Scratch;

// The small sample folder with the zero-crossing rasters and point lists of
// the overlap pair (Image > Zero Crossing, as its README runs it).
struct CSample {
    Scratch dir{"qv_matcher_inputs"};
    std::string folder = dir.File("sample");
    std::string error;
    std::map<std::string, std::string> lines;  // menu place -> the README line's answers
    CSample()
    {
        ProcessResult p = RunCommand(std::string("'") + QV_QVSAMPLE + "' --small '" + folder + "'");
        if (p.exitCode != 0) {
            error = p.output;
            return;
        }
        std::ifstream in(folder + "/README.txt");
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("  qvrun \"", 0) != 0)
                continue;
            const std::size_t end = line.find('"', 9);
            if (end != std::string::npos)
                lines[line.substr(9, end - 9)] = line.substr(end + 1);
        }
        for (const char* image : {"overlap_left.lan", "overlap_right.lan"}) {
            p = Run(std::string("'Image > Zero Crossing' file=") + image + " value=2 value=2");
            if (p.exitCode != 0)
                error += p.output;
        }
    }
    // qvrun in the sample folder, after the shell's commands before (a
    // limit of the run's memory).
    ProcessResult Run(const std::string& args, const std::string& before = {}) const
    {
        return RunCommand("cd '" + folder + "' && " + (before.empty() ? "" : before + " && ") + "'" + QV_QVRUN + "' "
                          + args);
    }
    // The README's answers of a matcher: the dialog (quoted as the shell
    // takes it) and the values after it.
    std::string Dialog(const std::string& place) const
    {
        const std::string& a = lines.at(place);
        const std::size_t from = a.find('"'), to = a.find('"', from + 1);
        return a.substr(from, to - from + 1);
    }
    std::string Values(const std::string& place) const
    {
        const std::string& a = lines.at(place);
        const std::size_t to = a.find('"', a.find('"') + 1);
        std::string rest = a.substr(to + 1);
        while (!rest.empty() && rest.front() == ' ')
            rest.erase(rest.begin());
        return rest;
    }
    // The dialog with more fields.
    std::string DialogWith(const std::string& place, const std::string& fields) const
    {
        std::string d = Dialog(place);
        return d.substr(0, d.size() - 1) + ";" + fields + "\"";
    }
    // The first value answer and the others.
    std::string FirstValue(const std::string& place) const
    {
        const std::string v = Values(place);
        return v.substr(0, v.find(' '));
    }
    std::string LaterValues(const std::string& place) const
    {
        const std::string v = Values(place);
        const std::size_t sp = v.find(' ');
        return sp == std::string::npos ? std::string() : v.substr(sp + 1);
    }
};

// One input refused where it is asked, then corrected.
struct CInputRow {
    const char* szName;
    std::string head;       // the command and the answers before the refused one
    std::string refused, corrected;
    std::string tail;       // the answers after the corrected one
    std::vector<std::string> outputs;  // the files of the sample folder the run writes
    std::vector<std::string> stop;     // printed by the run left at the refusal
};

const char kWrittenBefore[] = "written by an earlier run\n";

// Each row refused alone and then corrected, each run after the shell's
// commands before (a limit of the run's memory); then the corrected answers
// alone, run without them.
void RunInputRows(const CSample& s, const std::vector<CInputRow>& rows, const std::string& before = {})
{
    for (const CInputRow& r : rows) {
        SCOPED_TRACE(r.szName);
        // Files of those names from an earlier run.
        for (const std::string& o : r.outputs)
            qvtest::WriteAllText(fs::path(s.folder) / o, kWrittenBefore);

        // Refused alone: the run stops there, nothing is written.
        ProcessResult p = s.Run(r.head + " " + r.refused, before);
        EXPECT_EQ(p.exitCode, 2) << p.output;
        for (const std::string& text : r.stop)
            EXPECT_NE(p.output.find(text), std::string::npos) << text << "\n" << p.output;
        EXPECT_EQ(p.output.find("the command reported a failure"), std::string::npos) << p.output;
        EXPECT_EQ(p.output.find("written "), std::string::npos) << p.output;
        for (const std::string& o : r.outputs)
            EXPECT_EQ(qvtest::ReadAllText(fs::path(s.folder) / o), kWrittenBefore) << o;

        // Refused, then corrected.
        p = s.Run(r.head + " " + r.refused + " " + r.corrected + " " + r.tail, before);
        EXPECT_EQ(p.exitCode, 0) << p.output;
        std::vector<std::vector<std::uint8_t>> corrected;
        for (const std::string& o : r.outputs) {
            corrected.push_back(qvtest::ReadAllBytes(fs::path(s.folder) / o));
            fs::remove(fs::path(s.folder) / o);
        }

        // The corrected answers alone write the very same files.
        p = s.Run(r.head + " " + r.corrected + " " + r.tail);
        EXPECT_EQ(p.exitCode, 0) << p.output;
        for (std::size_t k = 0; k < r.outputs.size(); ++k) {
            const fs::path o = fs::path(s.folder) / r.outputs[k];
            EXPECT_TRUE(fs::exists(o)) << r.outputs[k] << "\n" << p.output;
            EXPECT_TRUE(qvtest::ReadAllBytes(o) == corrected[k]) << r.outputs[k];
            EXPECT_NE(qvtest::ReadAllText(o), kWrittenBefore) << r.outputs[k];
        }
    }
}

// The stop of a value prompt that refused a value.
std::vector<std::string> ValueStop(const std::string& prompt, const std::string& typed, const std::string& why)
{
    return {"message MB_ICONEXCLAMATION \"" + why + "\"",
            "qvrun: value dialog \"" + prompt + "\" refused " + typed + ", and no answer is left to correct it"};
}

// The stop of "Inputs for matching" that refused a field.
std::vector<std::string> DialogStop(const std::string& field, const std::string& why)
{
    return {"message MB_ICONEXCLAMATION \"" + why + "\"",
            "qvrun: dialog \"Inputs for matching\" refused " + field + " (\"" + why + "\"), and no answer is left"};
}

const char kAreaCC[] = "Matching > Area Matching > Area (Correlation Coeff)";
const char kAreaDiff[] = "Matching > Area Matching > Area (Difference)";
const char kFeatureDiff[] = "Matching > Area Matching > Area (Feature Difference)";
const char kFeatureCC[] = "Matching > Area Matching > Area (Feature CC)";
const char kRelax[] = "Matching > Relaxation Match";
const char kTwoWay[] = "Matching > Area Matching > Two-Way Match";
const char kStructCC[] = "Matching > Area Matching > Structural Descriptor CC";
const char kDense[] = "Matching > Dense Match > Area Correlation";
const char kDPMax[] = "Matching > Dense Match > Dynamic Programming Max";
const char kLcs[] = "Matching > Dense Match > Longest Common SubString";
const char kIterative[] = "Matching > Dense Match > Iterative";
const char kZeroX[] = "Matching > Feature Point > Zero_Crossing Point";
const char kOneImage[] = "Matching > Feature Point > One Image Points";
const char kStructPoint[] = "Matching > Struct Point Extract + Match";
const char kRegionArea[] = "Matching > Region Area";
const char kEdgesOfRegions[] = "Matching > Edges ( of Regions) ";
const char kEdgesFitted[] = "Matching > Edges (Fitted) ";
const char kTwoImageInvariant[] = "Matching > Feature Point > Two Image Invariant";
const char kZeroXInvariant[] = "Matching > Feature Point > Zero_Crossing Pt Invariant";
const char kMultiScale[] = "Matching > Multi-Scale";

const CSample& Sample()
{
    static const CSample s_sample;
    return s_sample;
}

std::string Q(const std::string& place) { return "'" + place + "'"; }

// A row whose first value answer, the column offset, is refused.
CInputRow OffsetRow(const CSample& s, const char* szName, const std::string& place, const std::string& typed,
                    std::vector<std::string> outputs, const std::string& prompt, const std::string& why)
{
    return {szName, Q(place) + " " + s.Dialog(place), "value=" + typed, s.FirstValue(place), s.LaterValues(place),
            std::move(outputs), ValueStop(prompt, typed, why)};
}

// A row whose last value answer is refused, then corrected with the
// README's.
CInputRow LastValueRow(const CSample& s, const char* szName, const std::string& place, const std::string& typed,
                       std::vector<std::string> outputs, const std::string& prompt, const std::string& why)
{
    const std::string v = s.Values(place);
    const std::size_t sp = v.rfind(' ');
    return {szName, Q(place) + " " + s.Dialog(place) + " " + v.substr(0, sp), "value=" + typed, v.substr(sp + 1), "",
            std::move(outputs), ValueStop(prompt, typed, why)};
}

// A row whose matching inputs are refused for one more field, corrected
// with that field's preset typed back (the dialog keeps what was typed).
CInputRow FieldRow(const CSample& s, const char* szName, const std::string& place, const std::string& field,
                   const std::string& preset, std::vector<std::string> outputs, const std::string& why)
{
    const std::string label = field.substr(0, field.find('='));
    return {szName,
            Q(place),
            s.DialogWith(place, field),
            s.DialogWith(place, label + "=" + preset),
            s.Values(place),
            std::move(outputs),
            DialogStop(label + ":" + field.substr(label.size()), why)};
}

const std::string kOverlapOffset =
    "Please enter an integer between -819 and 819: a left column plus the column offset must fall in the right "
    "image.";
const std::string kRegionOffset =
    "Please enter an integer between -299 and 299: a left column plus the column offset must fall in the right "
    "image.";

} // namespace

// The column offset: an offset past the right image (5000, -5000, 1e308,
// -1e308, 2147483648) is refused at its prompt, in every kind of prompt
// (Cancel keeping the preset, Cancel ending the command, the prompt named
// "Please input initial column offset"), on both pairs; the row matchers
// refuse at the prompt what used to end the run after it; Iterative's
// offset is bounded by Max Disparity, not wrapped in 16 bits.
TEST(MatcherInputs, AColumnOffsetThatLeavesNothingToMatchIsRefusedAtItsPrompt)
{
    const CSample& s = Sample();
    ASSERT_EQ(s.error, "");
    const std::string v = "Please input a value.", initial = "Please input initial column offset";
    const std::vector<CInputRow> rows = {
        OffsetRow(s, "Area (Correlation Coeff), 5000", kAreaCC, "5000",
                  {"GroundPts.log", "area_cc.pts", "overlap_left_GridMatchPair.txt"}, v, kOverlapOffset),
        OffsetRow(s, "Area (Difference), -5000", kAreaDiff, "-5000", {"GroundPts.log", "area_diff.pts"}, v,
                  kOverlapOffset),
        OffsetRow(s, "Relaxation Match, 2147483648", kRelax, "2147483648", {"GroundPts.log", "relaxation.pts"}, v,
                  kOverlapOffset),
        OffsetRow(s, "Dense Match Area Correlation, 1e308", kDense, "1e308",
                  {"overlap_left_DispMap.lan", "overlap_left_MeasureMap.lan"}, v, kOverlapOffset),
        OffsetRow(s, "Zero_Crossing Point, -1e308", kZeroX, "-1e308", {"GroundPts.log"}, initial, kOverlapOffset),
        OffsetRow(s, "One Image Points, 5000", kOneImage, "5000", {"GroundPts.log", "overlap_left_FtPointPair.txt"},
                  initial, kOverlapOffset),
        OffsetRow(s, "Region Area, 5000", kRegionArea, "5000",
                  {"DP_GroundPts.log", "region_area.pts", "regions_DispMap.lan", "1.txt"}, initial, kRegionOffset),
        OffsetRow(s, "Edges (Fitted), 5000", kEdgesFitted, "5000", {"edges_fitted.pts", "regions_MatchPair.txt"}, v,
                  kRegionOffset),
        OffsetRow(s, "Multi-Scale, -5000", kMultiScale, "-5000",
                  {"multi_scale.pts", "regions_MatchRegion_L0.txt", "regions_MultiScale.txt"}, v, kRegionOffset),
        OffsetRow(s, "Dynamic Programming Max, 5000", kDPMax, "5000", {"DP_GroundPts.log", "DisparityMap.lan"}, v,
                  "Please enter an integer between -811 and 814: the column offset must leave columns of the rows "
                  "to match."),
        OffsetRow(s, "Longest Common SubString, -1e308", kLcs, "-1e308", {"DP_GroundPts.log", "DisparityMap.lan"}, v,
                  "Please enter an integer between -819 and 818: the column offset must leave columns of the rows "
                  "to match."),
        OffsetRow(s, "Dense Match Iterative, 65527", kIterative, "65527",
                  {"overlap_left_DispMap0.lan", "overlap_left_DispMap4.lan"}, v,
                  "Please enter an integer between -24 and 24: Max Disparity (25) bounds the disparities, the column "
                  "offset's among them."),
    };
    RunInputRows(s, rows);
}

// The matching inputs: a window larger than the images, a correlation
// threshold of 1 or more, a ground spacing that lays out a grid of one
// corner node or more nodes than the memory holds, Max Disparity 0 where it
// is the search range, each refused at OK in the matchers that use them;
// Dynamic Programming Max blames the window, not the column offset. The
// ground-grid matchers refuse a spacing that lays out no node and a window
// that leaves no room; Struct Point Extract + Match a corner threshold no
// whole number holds; the ratio matchers an invariant factor below 1 (which
// would keep every point with a second candidate); Shape Analysis (Test) a
// polygon number of no polygon.
TEST(MatcherInputs, AFieldAMatcherCannotUseIsRefusedAtOk)
{
    const CSample& s = Sample();
    ASSERT_EQ(s.error, "");
    const std::string window = "The target window must fit in both images: a width of at most 820 and a height of "
                               "at most 120!";
    const std::string invariant =
        "Please enter a number of at least 1: the best correlation is never below the second best.";
    const std::string regionWindow = "The target window must fit in both images: a width of at most 300 and a "
                                     "height of at most 200!";
    const std::string correlation = "A correlation is at most 1: the Match Threshold must be below 1!";
    const std::string range = "The maximum disparity must be at least 1!";
    const std::string blockDialog =
        "\"dialog=Left Image=s1p1.lan;Right Image=s1p2.lan;DEM(As Approx)=dem.lan;Matched Points=g.pts;Ground "
        "Spacing=40";
    const std::string vll = "Matching > Vertical Line Locus > Vertical Line Locus";
    const std::string gbm = "Matching > Feature Point > Ground-Based Matching";
    std::vector<CInputRow> rows = {
        FieldRow(s, "Area (Correlation Coeff), window 10000", kAreaCC, "Target Window Width=10000", "9",
                 {"GroundPts.log", "area_cc.pts", "overlap_left_GridMatchPair.txt"}, window),
        // The edge window is grown to the target window: one wider than the
        // images would correlate windows of the whole image.
        FieldRow(s, "Edges ( of Regions), window 10000", kEdgesOfRegions, "Target Window Width=10000", "9",
                 {"edges.pts", "regions_MatchPair.txt", "Polylines.txt"}, regionWindow),
        FieldRow(s, "Edges (Fitted), window 10000", kEdgesFitted, "Target Window Width=10000", "9",
                 {"edges_fitted.pts", "regions_MatchPair.txt"}, regionWindow),
        FieldRow(s, "Dynamic Programming Max, window 10000", kDPMax, "Target Window Width=10000", "9",
                 {"DP_GroundPts.log", "DisparityMap.lan"},
                 "The target window leaves no columns of the rows to match: a width of at most 819!"),
        FieldRow(s, "Area (Feature CC), threshold 1e9", kFeatureCC, "Match Threshold=1e9", "0.75",
                 {"GroundPts.log", "feature_cc.pts"}, correlation),
        FieldRow(s, "Multi-Scale, threshold 1", kMultiScale, "Match Threshold=1", "0.2",
                 {"multi_scale.pts", "regions_MatchRegion_L0.txt", "regions_MultiScale.txt"}, correlation),
        FieldRow(s, "Area (Difference), spacing 1e308", kAreaDiff, "Ground Spacing=1e308", "8",
                 {"GroundPts.log", "area_diff.pts"},
                 "The ground spacing must be at most 805.748: the left image is 805.748 x 117.914 on the ground!"),
        {"Relaxation Match, spacing 1e-300", Q(kRelax), s.DialogWith(kRelax, "Ground Spacing=1e-300"),
         s.Dialog(kRelax), s.Values(kRelax), {"GroundPts.log", "relaxation.pts"},
         {"message MB_ICONEXCLAMATION \"Can not allocate memory for points!\\n\"",
          "qvrun: dialog \"Inputs for matching\" refused Ground Spacing:=1e-300"}},
        FieldRow(s, "Dense Match Area Correlation, spacing 1e308", kDense, "Ground Spacing=1e308", "8",
                 {"overlap_left_DispMap.lan", "overlap_left_MeasureMap.lan"},
                 "The ground spacing is the grid's step in pixels here, at most 820: the left image is 820 x 120 "
                 "pixels!"),
        FieldRow(s, "Dense Match Area Correlation, spacing 821.5", kDense, "Ground Spacing=821.5", "8",
                 {"overlap_left_DispMap.lan", "overlap_left_MeasureMap.lan"},
                 "The ground spacing is the grid's step in pixels here, at most 820: the left image is 820 x 120 "
                 "pixels!"),
        FieldRow(s, "Area (Feature Difference), Max Disparity 0", kFeatureDiff, "Max Disparity=0", "55",
                 {"GroundPts.log", "feature_diff.pts"}, range),
        FieldRow(s, "Zero_Crossing Point, Max Disparity 0", kZeroX, "Max Disparity=0", "55", {"GroundPts.log"}, range),
        FieldRow(s, "Longest Common SubString, Max Disparity 0", kLcs, "Max Disparity=0", "12",
                 {"DP_GroundPts.log", "DisparityMap.lan"}, range),
        {"Vertical Line Locus, spacing 1e308", Q(vll), blockDialog + ";Ground Spacing=1e308\"", blockDialog + "\"",
         "value=0.6", {"g.pts"},
         DialogStop("Ground Spacing:=1e308",
                    "The ground spacing must be at most 512.403: the area the two photos share at the overlap 0.6 "
                    "is 512.403 x 840.551, and the ground spacing 1e+308 lays out no grid node in it!")},
        {"Ground-Based Matching, window 10000", Q(gbm), blockDialog + ";Target Window Width=10000\"",
         blockDialog + ";Target Window Width=9\"", "value=0.6", {"g.pts"},
         DialogStop("Target Window Width:=10000",
                    "The target window must leave room in both photos, which keep 200 pixels off their edges: a "
                    "width of at most 751 and a height of at most 751!")},
        {"Struct Point Extract + Match, corner threshold 1e308", Q(kStructPoint) + " " + s.Dialog(kStructPoint) +
             " " + s.FirstValue(kStructPoint),
         "value=1e308", "value=1200", "",
         {"Descriptor_L.txt", "Descriptor_R.txt", "cornerResponse.lan", "overlap_left_FtPointPair.txt"},
         ValueStop("Input corner strength thresh", "1e308",
                   "Please enter a number whose whole part is between -2147483647 and 2147483647.")},
        LastValueRow(s, "Two Image Invariant, factor 0", kTwoImageInvariant, "0",
                     {"GroundPts.log", "overlap_left_FtPointPair.txt"}, "Please input invariant factor",
                     invariant),
        LastValueRow(s, "Zero_Crossing Pt Invariant, factor -1", kZeroXInvariant, "-1",
                     {"GroundPts.log", "overlap_left_0XInv_MatchPair.txt"}, "Please input invariant factor",
                     invariant),
        LastValueRow(s, "Two Image Invariant, factor 0.999", kTwoImageInvariant, "0.999",
                     {"GroundPts.log", "overlap_left_FtPointPair.txt"}, "Please input invariant factor",
                     invariant),
        {"Shape Analysis (Test), polygon 99 of 16", "'Image > Shape Analysis (Test)' file=regions.vec", "value=99",
         "value=3", "", {"Rect.vec", "RegionProfile.txt"},
         ValueStop("Please input a value.", "99",
                   "Polygon number out of range! Please enter an integer between 0 and 15.")},
    };
    RunInputRows(s, rows);
}

// The pixel grid's step is the ground spacing's whole part: on the overlap
// pair (820 x 120 pixels) every spacing below 821 is taken at OK, 820.99
// among them, and one from 821 on refused, 821.5 among them.
TEST(MatcherInputs, APixelGridSpacingIsTakenUpToTheLeftImagesLargerSide)
{
    const CSample& s = Sample();
    ASSERT_EQ(s.error, "");
    qv::CMatchInput a;
    a.m_strLeftImage = s.folder + "/overlap_left.lan";
    a.m_strRightImage = s.folder + "/overlap_right.lan";
    const std::string refusal =
        "The ground spacing is the grid's step in pixels here, at most 820: the left image is 820 x 120 pixels!";
    const std::pair<double, bool> cases[] = {{1.0, true},    {819.5, true},  {820.0, true}, {820.99, true},
                                             {821.0, false}, {821.5, false}, {822.0, false}, {1e308, false}};
    for (const auto& [spacing, taken] : cases) {
        a.m_dGroundSpacing = spacing;
        int nFocus = 0;
        const std::string r = CStereoPair::CheckMatchFields(a, "", CStereoPair::kPixelGrid, &nFocus);
        EXPECT_EQ(r, taken ? std::string() : refusal) << spacing;
        EXPECT_EQ(nFocus, taken ? 0 : 1012) << spacing;
    }
}

// A ground spacing whose grid the memory the run can have cannot hold, seen
// on any machine by running qvrun within an address space of 1 GiB: the area
// matchers at a ground spacing of 0.05 (3.5e7 nodes on the overlap pair, 3.1
// to 9.8 GB as they hold them), Area (Correlation Coeff) at 0.02 too (2.1e8
// nodes, 49 GB), and the ground-grid matchers at 0.1 (4.3e7 nodes over the
// block pair's shared area, 1.4 GB as points) are refused at OK of the
// matching inputs with the message of points that cannot be held;
// nothing is written and earlier files stay as they were, and the corrected
// spacing, within the same limit, writes what it writes alone. Match
// Muiti-Models, whose inputs are asked once, passes over each model whose
// grid cannot be held with that message and ends as a failure, writing
// nothing; the corrected spacing writes what it writes without the limit.
TEST(MatcherInputs, AGridTheRunsMemoryCannotHoldIsRefusedAtOk)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit in a limited address space";
#endif
    const CSample& s = Sample();
    ASSERT_EQ(s.error, "");
    const std::string limit = "ulimit -v 1048576";
    const std::string memory = "Can not allocate memory for points!\\n";   // as the transcript shows it
    auto area = [&](const char* szName, const char* szPlace, std::vector<std::string> outputs,
                    const char* szSpacing = "0.05") {
        return FieldRow(s, szName, szPlace, std::string("Ground Spacing=") + szSpacing, "8", std::move(outputs),
                        memory);
    };
    const std::string blockDialog =
        "\"dialog=Left Image=s1p1.lan;Right Image=s1p2.lan;DEM(As Approx)=dem.lan;Matched Points=g.pts;Ground "
        "Spacing=";
    auto ground = [&](const char* szName, const std::string& place, const std::string& tail) {
        return CInputRow{szName, Q(place), blockDialog + "0.1\"", blockDialog + "40\"", tail, {"g.pts"},
                         DialogStop("Ground Spacing:=0.1", memory)};
    };
    const std::vector<CInputRow> rows = {
        area("Area (Correlation Coeff)", kAreaCC, {"GroundPts.log", "area_cc.pts", "overlap_left_GridMatchPair.txt"}),
        area("Area (Correlation Coeff), 0.02", kAreaCC,
             {"GroundPts.log", "area_cc.pts", "overlap_left_GridMatchPair.txt"}, "0.02"),
        area("Area (Difference)", kAreaDiff, {"GroundPts.log", "area_diff.pts"}),
        area("Two-Way Match", kTwoWay, {"two_way.pts", "overlap_left_GridMatchPair.txt",
                                        "overlap_left_GridMatchPair2Way.txt"}),
        area("Structural Descriptor CC", kStructCC, {"GroundPts.log", "struct_cc.pts"}),
        area("Relaxation Match", kRelax, {"GroundPts.log", "relaxation.pts"}),
        ground("Vertical Line Locus", "Matching > Vertical Line Locus > Vertical Line Locus", "value=0.6"),
        ground("VLL Test (Sequence Fnt)", "Matching > Vertical Line Locus > VLL Test (Sequence Fnt)", ""),
        ground("Ground-Based Matching", "Matching > Feature Point > Ground-Based Matching", "value=0.6"),
    };
    RunInputRows(s, rows, limit);

    // Match Muiti-Models: the models passed over.
    const std::vector<std::string> merged = {"mm.pts", "mm-s1-1.pts", "mm-s1-2.pts", "mm-s2-1.pts", "mm-s2-2.pts"};
    auto run = [&](const char* szSpacing, const std::string& before) {
        return s.Run("'Matching > Match Muiti-Models' file=block/block.pj dialog=ok "
                     "'dialog=DEM(As Approx)=dem.lan;Matched Points=mm.pts;Ground Spacing=" +
                         std::string(szSpacing) + "'",
                     before);
    };
    for (const std::string& o : merged)
        qvtest::WriteAllText(fs::path(s.folder) / o, kWrittenBefore);
    ProcessResult p = run("0.1", limit);
    EXPECT_EQ(p.exitCode, 6) << p.output;
    EXPECT_NE(p.output.find("message MB_ICONEXCLAMATION \"Can not allocate memory for points!\\n\""),
              std::string::npos)
        << p.output;
    for (const std::string& o : merged) {
        EXPECT_EQ(qvtest::ReadAllText(fs::path(s.folder) / o), kWrittenBefore) << o;
        EXPECT_EQ(p.output.find("written " + (fs::path(s.folder) / o).string()), std::string::npos) << o;
    }
    std::vector<std::vector<std::uint8_t>> corrected;
    for (const std::string& before : {limit, std::string()}) {
        for (const std::string& o : merged)
            fs::remove(fs::path(s.folder) / o);
        p = run("20", before);
        EXPECT_EQ(p.exitCode, 0) << p.output;
        for (std::size_t k = 0; k < merged.size(); ++k) {
            const std::vector<std::uint8_t> bytes = qvtest::ReadAllBytes(fs::path(s.folder) / merged[k]);
            EXPECT_FALSE(bytes.empty()) << merged[k];
            if (before.empty())
                EXPECT_TRUE(bytes == corrected[k]) << merged[k];
            else
                corrected.push_back(bytes);
        }
    }
}

// What only the run can find: nothing matches with inputs each usable
// alone. The matcher says so and ends as a failure (status 6), writing
// nothing; the files of an earlier run stay as they were.
TEST(MatcherInputs, ARunThatMatchesNothingFailsAndWritesNothing)
{
    const CSample& s = Sample();
    ASSERT_EQ(s.error, "");
    struct Row {
        const char* szName;
        std::string args;
        std::vector<std::string> outputs;
        std::string message;
    };
    const std::string none = "No match was found: no result is written!";
    auto strict = [&](const std::string& place) {
        return Q(place) + " " + s.DialogWith(place, "Match Threshold=0.9999") + " " + s.Values(place);
    };
    const std::vector<Row> rows = {
        {"Area (Correlation Coeff)", strict(kAreaCC), {"GroundPts.log", "area_cc.pts", "overlap_left_GridMatchPair.txt"},
         none},
        {"Dense Match Area Correlation", strict(kDense), {"overlap_left_DispMap.lan", "overlap_left_MeasureMap.lan"},
         none},
        {"Dense Match Iterative", strict(kIterative), {"overlap_left_DispMap0.lan", "overlap_left_DispMap4.lan"}, none},
        {"Zero_Crossing Point", strict(kZeroX), {"GroundPts.log"}, none},
        {"One Image Points", strict(kOneImage), {"GroundPts.log", "overlap_left_FtPointPair.txt"}, none},
        {"Edges (Fitted)", strict(kEdgesFitted), {"edges_fitted.pts", "regions_MatchPair.txt"}, none},
        {"Vertical Line Locus, a window no node fits",
         "'Matching > Vertical Line Locus > Vertical Line Locus' \"dialog=Left Image=s1p1.lan;Right Image=s1p2.lan;"
         "DEM(As Approx)=dem.lan;Matched Points=g.pts;Ground Spacing=40;Target Window Width=751\" value=0.6",
         {"g.pts"}, none},
        {"Struct Point Extract + Match, a corner threshold above every response",
         Q(kStructPoint) + " " + s.Dialog(kStructPoint) + " " + s.FirstValue(kStructPoint) + " value=2000000000",
         {"Descriptor_L.txt", "Descriptor_R.txt", "overlap_left_FtPointPair.txt"},
         "No corner of overlap_left.lan exceeds the corner strength threshold 2000000000!"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.szName);
        for (const std::string& o : r.outputs)
            qvtest::WriteAllText(fs::path(s.folder) / o, kWrittenBefore);
        const ProcessResult p = s.Run(r.args);
        EXPECT_EQ(p.exitCode, 6) << p.output;
        EXPECT_NE(p.output.find("message MB_ICONEXCLAMATION \"" + r.message + "\""), std::string::npos) << p.output;
        for (const std::string& o : r.outputs) {
            EXPECT_EQ(qvtest::ReadAllText(fs::path(s.folder) / o), kWrittenBefore) << o;
            EXPECT_EQ(p.output.find("written " + (fs::path(s.folder) / o).string()), std::string::npos) << o;
        }
    }
}

namespace {

// The points a held set takes before it must grow.
constexpr int kRoomLeft = 1;

// The words of a README line's answers, a double-quoted word as one.
std::vector<std::string> AnswerWords(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    bool bQuoted = false, bWord = false;
    for (const char c : text) {
        if (c == '"') {
            bQuoted = !bQuoted;
            bWord = true;
        } else if (c == ' ' && !bQuoted) {
            if (bWord)
                words.push_back(word);
            word.clear();
            bWord = false;
        } else {
            word += c;
            bWord = true;
        }
    }
    if (bWord)
        words.push_back(word);
    return words;
}

// Runs a matcher of the sample as its README line answers it, in a child
// process, on a window whose stereo pair holds nHeld ground points from
// earlier runs (held(view, n) makes the set of n points, cut to nHeld: the
// run's first kRoomLeft points fit, and the set must grow for the next;
// run(view, id) runs the command), within an address space that leaves 48
// MiB beside what the child holds: the run's own work fits, the set's next
// block (1.5 times as many records) does not. 0 when the run said that the points
// cannot be held, ended with the set as it was and wrote nothing in the
// sample folder; else the bits of what went otherwise (1 no such message, 2
// the set changed, 4 a file written) or a code above 8 for a child that
// could not be set up.
int RunHoldingPoints(const CSample& s, const std::string& place, int nHeld,
                     const std::function<CTinPoints&(qv::CQuorvaneView&, int)>& held,
                     const std::function<void(qv::CQuorvaneView&, int)>& run)
{
    return qvtest::RunInChild([&] {
        std::error_code ec;
        fs::current_path(s.folder, ec);
        const qv::CommandEntry* pEntry = qv::FindCommandEntry(place);
        if (ec || pEntry == nullptr)
            return 9;
        qv::RegisterAnalysisCommands();
        qv::CScriptedUiGuard ui;
        ui->SetLabelsOnly(true);
        for (const std::string& text : AnswerWords(s.lines.at(place))) {
            qv::Expectation e;
            std::string error;
            if (!qv::ParseCommandAnswer(text, e, error))
                return 10;
            ui->Expect(e);
        }
        qv::CQuorvaneDoc doc;
        qv::CQuorvaneView view(doc);
        view.OnInitialUpdate();
        // Room for a few points of the run before the set must grow.
        CTinPoints& set = held(view, nHeld + kRoomLeft);
        if (set.GetCount() != nHeld + kRoomLeft || set.Truncate(nHeld) != 1)
            return 11;
        const qvtest::FileStamps before = qvtest::StampFiles(s.folder);
        if (!qvtest::LimitAddressSpace(std::uint64_t(48) << 20))
            return 12;
        try {
            run(view, pEntry->nId);
        } catch (...) {
            return 14;
        }
        if (!qvtest::UnlimitAddressSpace())
            return 13;
        int r = 0;
        const std::vector<qv::ShownEvent>& shown = ui->Transcript();
        if (std::none_of(shown.begin(), shown.end(), [](const qv::ShownEvent& e) {
                return e.kind == "message" && e.text == tinio::kMsgNoMemoryForPoints;
            }))
            r |= 1;
        if (set.GetCount() != nHeld)
            r |= 2;
        if (!qvtest::ChangedFiles(before, qvtest::StampFiles(s.folder)).empty())
            r |= 4;
        return r;
    });
}

} // namespace

// A matcher whose points cannot grow any more (the memory, beside the
// points of earlier runs, cannot hold them: 2 million points held, whose
// set's next block of 3 million takes 108 MB, with 48 MiB left beside them)
// says so with "Can not allocate memory for points!", ends as a failure and
// writes nothing; the points held from earlier runs stay as they were, none
// of this run's among them (its first point fitted). The set is the pair's
// ground points, or Area (Correlation Coeff)'s own.
TEST(MatcherInputs, PointsTheMemoryCannotHoldEndTheRunAndKeepTheEarlierOnes)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit in a limited address space";
#endif
    const CSample& s = Sample();
    ASSERT_EQ(s.error, "");
    constexpr int kHeld = 2000000;
    auto ground = [](qv::CQuorvaneView& view, int n) -> CTinPoints& {
        view.m_stereo.m_pGroundPts = std::make_unique<CTinPoints>(n);
        return *view.m_stereo.m_pGroundPts;
    };
    auto command = [](qv::CQuorvaneView& view, int nId) { qv::RunAnalysisCommand(view, nId); };
    for (const char* szPlace : {kAreaDiff, kStructCC, kFeatureDiff, kRelax, kTwoWay, kZeroX, kEdgesOfRegions,
                                kEdgesFitted, kRegionArea, kMultiScale}) {
        SCOPED_TRACE(szPlace);
        EXPECT_EQ(RunHoldingPoints(s, szPlace, kHeld, ground, command), 0);
    }
    // Area (Correlation Coeff)'s points, held by its caller.
    SCOPED_TRACE(kAreaCC);
    std::unique_ptr<CTinPoints> own;
    std::vector<CMatchPair> pairs;
    auto held = [&](qv::CQuorvaneView&, int n) -> CTinPoints& {
        own = std::make_unique<CTinPoints>(n);
        return *own;
    };
    auto areaCC = [&](qv::CQuorvaneView& view, int) {
        // A result other than -5, or pairs kept, count as a changed set.
        if (view.m_stereo.MatchAreaCC(&pairs, own.get(), true) != -5 || !pairs.empty())
            own->Truncate(0);
    };
    EXPECT_EQ(RunHoldingPoints(s, kAreaCC, kHeld, held, areaCC), 0);
}

// The area matchers put the files of a run in place together: one that
// cannot be written (the points file in a folder that does not exist) ends
// the run as a failure with its message, and none of the others is written
// either; the files of an earlier run stay as they were.
TEST(MatcherInputs, AnAreaMatcherWritesAllItsFilesOrNone)
{
    const CSample& s = Sample();
    ASSERT_EQ(s.error, "");
    struct Row {
        const char* szPlace;
        std::vector<std::string> outputs;
    };
    const std::vector<Row> rows = {
        {kAreaCC, {"GroundPts.log", "overlap_left_GridMatchPair.txt"}},
        {kAreaDiff, {"GroundPts.log"}},
        {kStructCC, {"GroundPts.log"}},
        {kRelax, {"GroundPts.log"}},
        {kFeatureDiff, {"GroundPts.log"}},
        {kTwoWay, {"overlap_left_GridMatchPair.txt", "overlap_left_GridMatchPair2Way.txt"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.szPlace);
        for (const std::string& o : r.outputs)
            qvtest::WriteAllText(fs::path(s.folder) / o, kWrittenBefore);
        const ProcessResult p =
            s.Run(Q(r.szPlace) + " " + s.DialogWith(r.szPlace, "Matched Points=nofolder/points.pts") + " " +
                  s.Values(r.szPlace));
        EXPECT_EQ(p.exitCode, 6) << p.output;
        EXPECT_NE(p.output.find("message MB_ICONEXCLAMATION \"Write file nofolder/points.pts error!\""),
                  std::string::npos)
            << p.output;
        EXPECT_EQ(p.output.find("written "), std::string::npos) << p.output;
        for (const std::string& o : r.outputs)
            EXPECT_EQ(qvtest::ReadAllText(fs::path(s.folder) / o), kWrittenBefore) << o;
        for (const auto& entry : fs::directory_iterator(s.folder))
            EXPECT_EQ(entry.path().filename().string().find(".qvtmp"), std::string::npos) << entry.path();
    }
}

#endif

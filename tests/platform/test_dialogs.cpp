// The parameter dialogs driven through the scripted backend: defaults, the
// framework's refusals, Cancel, Browse and the extent wrappers' pre-fill.
#include "platform/Dialogs.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <unistd.h>

using namespace qv;
namespace fs = std::filesystem;

namespace {

// Creates or truncates the file with one character; the tests below need only that it exists.
void Touch(const fs::path& p) { std::ofstream(p) << "x"; }

// A scratch directory created on construction and removed with everything in it on destruction;
// operator/ yields std::string so paths compare directly with the dialogs' string members.
class TempDir {
public:
    TempDir()
    {
        // Combining the process id with the object's address keeps two TempDirs alive in one
        // process apart.
        m_path = fs::temp_directory_path() / ("qv_dialogs_" + std::to_string(::getpid()) + "_" +
                                              std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::create_directories(m_path);
    }
    ~TempDir()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

} // namespace

TEST(Dialogs, DefaultsAreShownAndKeptOnPlainOk)
{
    // The guard installs the scripted backend for this scope. Expectations are matched in the
    // order queued, one per showing, and an ExpectDialog with no answer given is answered OK, as
    // the IDOK results below show.
    CScriptedUiGuard g;
    g->ExpectDialog("Inputs for matching");
    g->ExpectDialog("Segmentation Parameters");
    g->ExpectDialog("Input Slope Filter Parameters");
    g->ExpectDialog("Please Input XYZ");
    CMatchInput match;
    CSegmentParam seg;
    CParamInput param;
    C3DCoordInput xyz;
    ASSERT_EQ(match.DoModal(), IDOK);
    ASSERT_EQ(seg.DoModal(), IDOK);
    ASSERT_EQ(param.DoModal(), IDOK);
    ASSERT_EQ(xyz.DoModal(), IDOK);

    // Each showing is recorded with its title and the field texts as they were displayed, before
    // any scripted typing.
    const auto shown = g->EventsOf("dialog");
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].title, "Inputs for matching");
    EXPECT_EQ(shown[0].Field("Target Window Width:"), "9");
    EXPECT_EQ(shown[0].Field("Target Window Height:"), "9");
    EXPECT_EQ(shown[0].Field("Accuracy of DEM:"), "2");
    EXPECT_EQ(shown[0].Field("Ground Spacing:"), "1");
    EXPECT_EQ(shown[0].Field("Match Threshold:"), "0.75");
    EXPECT_EQ(shown[0].Field("Max Disparity:"), "0");
    EXPECT_EQ(shown[0].Field("Left Image:"), "");
    EXPECT_EQ(shown[1].Field("Min Region Size:"), "150");
    EXPECT_EQ(shown[1].Field("Segmentation Scale:"), "350");
    EXPECT_EQ(shown[1].Field("Sigma of Gaussian:"), "1");
    EXPECT_EQ(shown[2].Field("Maximum Slope:"), "0");
    EXPECT_EQ(shown[2].Field("(For Points Output) Points Interval:"), "1");
    EXPECT_EQ(shown[3].Field("X:"), "0");

    // Plain OK stores the defaults back unchanged, so each default survives being shown as text
    // and read back; m_nMaxDisparity is unsigned, hence 0u.
    EXPECT_EQ(match.m_nTargetWidth, 9);
    EXPECT_DOUBLE_EQ(match.m_dMatchThreshold, 0.75);
    EXPECT_EQ(match.m_nMaxDisparity, 0u);
    EXPECT_TRUE(match.m_strLeftOrn.empty());
    EXPECT_EQ(seg.m_nScale, 350);
    EXPECT_FLOAT_EQ(seg.m_fSigma, 1.0f);
    EXPECT_DOUBLE_EQ(param.m_dPointInterval, 1.0);
    // No script mismatch was recorded, such as a showing nobody expected or a field the dialog
    // lacks.
    EXPECT_TRUE(g->Failures().empty());
}

TEST(Dialogs, OkStoresTypedValues)
{
    CScriptedUiGuard g;
    // A field may be named by its control id as text: "1011" sets m_nTargetHeight to 11. "Max
    // Disparity" matches without its trailing colon, while the test at the end of the dialog tests
    // shows that "Points Interval" alone does not match a longer label.
    g->ExpectDialog("Inputs for matching", {{"Target Window Width:", "15"},
                                             {"1011", "11"},
                                             {"Max Disparity", "120"},
                                             {"Ground Spacing:", "0.5"},
                                             {"Matched Points:", "/tmp/out.pts"}});
    // The scale -12 is refused, so the dialog is shown again and the next expectation answers it
    // with 500; the sigma typed here is still held at that second showing.
    g->ExpectDialog("Segmentation Parameters", {{"Segmentation Scale:", "-12"}, {"Sigma of Gaussian:", "0.8"}}, IDOK);
    g->ExpectDialog("Segmentation Parameters", {{"Segmentation Scale:", "500"}});
    // Spaces around the number and exponent notation are both taken: " 1.5e3 " stores 1500.
    g->ExpectDialog("Please Input XYZ", {{"X:", " 1.5e3 "}, {"Y:", "-2"}, {"Z:", "3.25"}});
    CMatchInput match;
    CSegmentParam seg;
    C3DCoordInput xyz;
    ASSERT_EQ(match.DoModal(), IDOK);
    ASSERT_EQ(seg.DoModal(), IDOK);
    ASSERT_EQ(xyz.DoModal(), IDOK);
    EXPECT_EQ(match.m_nTargetWidth, 15);
    EXPECT_EQ(match.m_nTargetHeight, 11);
    EXPECT_EQ(match.m_nMaxDisparity, 120u);
    EXPECT_DOUBLE_EQ(match.m_dGroundSpacing, 0.5);
    EXPECT_EQ(match.m_strMatchedPoints, "/tmp/out.pts");
    EXPECT_EQ(seg.m_nScale, 500);
    EXPECT_FLOAT_EQ(seg.m_fSigma, 0.8f);
    EXPECT_DOUBLE_EQ(xyz.m_dX, 1500.0);
    EXPECT_DOUBLE_EQ(xyz.m_dY, -2.0);
    EXPECT_DOUBLE_EQ(xyz.m_dZ, 3.25);
    // The refused showing was followed by the range message and a second showing
    // that still held the typed texts.
    EXPECT_EQ(g->Messages(), std::vector<std::string>{"Please enter an integer between 1 and 32767."});
    // Four showings: matching, segmentation twice (refused, then accepted), then XYZ; index 2 is
    // the second segmentation showing.
    const auto shown = g->EventsOf("dialog");
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[2].Field("Segmentation Scale:"), "-12");
    EXPECT_EQ(shown[2].Field("Sigma of Gaussian:"), "0.8");
    EXPECT_TRUE(g->Failures().empty());
}

// One refusal case: a factory for a fresh dialog, the field to type into, the text, and the
// message expected from the framework.
struct Refusal {
    const char* what;
    // The factory returns the base type so that different dialog classes fit in one table.
    std::function<std::unique_ptr<CDialogModel>()> make;
    const char* field;
    const char* text;
    const char* message;
};

TEST(Dialogs, RangeRefusalsShowTheFrameworkMessageAndCancelKeepsMembers)
{
    auto match = [] { return std::make_unique<CMatchInput>(); };
    auto seg = [] { return std::make_unique<CSegmentParam>(); };
    auto param = [] { return std::make_unique<CParamInput>(); };
    auto extent = [] { return std::make_unique<CExtentInput>(); };
    // Presets a cell size of 1, a value the cell-size field takes, so that the refusal reported
    // comes from the field this case types into.
    auto extentWithCell = []() -> std::unique_ptr<CDialogModel> {
        auto dlg = std::make_unique<CExtentInput>();
        dlg->m_fCellSize = 1.0f;
        return dlg;
    };
    auto xyz = [] { return std::make_unique<C3DCoordInput>(); };
    auto value = [] { return std::make_unique<CValueInput>(); };
    const Refusal cases[] = {
        {"width below 3", match, "Target Window Width:", "2", "Please enter an integer between 3 and 10000."},
        {"height above 10000", match, "Target Window Height:", "10001", "Please enter an integer between 3 and 10000."},
        {"disparity above the matchers' limit", match, "Max Disparity:", "10001",
         "Please enter an integer between 0 and 10000."},
        // A whole number past the type is refused with the field's range.
        {"disparity overflows", match, "Max Disparity:", "4294967296", "Please enter an integer between 0 and 10000."},
        {"ground spacing zero", match, "Ground Spacing:", "0", "Please enter a number greater than 0."},
        {"ground spacing negative", match, "Ground Spacing:", "-1", "Please enter a number greater than 0."},
        {"DEM accuracy", match, "Accuracy of DEM:", "1000.5", "Please enter a number between 0 and 1000."},
        {"threshold", match, "Match Threshold:", "-0.1", "Please enter a number between 0 and 1000000000."},
        {"slope", param, "Maximum Slope:", "90.01", "Please enter a number between 0 and 90."},
        {"elevation", param, "Minimum Elevation:", "-1", "Please enter a number between 0 and 100."},
        {"interval", param, "(For Points Output) Points Interval:", "0",
         "Please enter a number between 1e-10 and 10000000000."},
        {"scale zero", seg, "Segmentation Scale:", "0", "Please enter an integer between 1 and 32767."},
        {"scale beyond 16 bits", seg, "Segmentation Scale:", "40000", "Please enter an integer between 1 and 32767."},
        {"min region", seg, "Min Region Size:", "32768", "Please enter an integer between 1 and 32767."},
        {"sigma", seg, "Sigma of Gaussian:", "10001", "Please enter a number between 0 and 10000."},
        {"cell size zero", extent, "Cell Size", "0", "Please enter a number greater than 0."},
        {"extent not a number", extent, "XStart:", "12a", "Please enter a number."},
        {"x empty", xyz, "X:", "", "Please enter a number."},
        {"nan", xyz, "Z:", "nan", "Please enter a number."},
        {"value infinite", value, "1010", "inf", "Please enter a number."},
        // A number its type cannot hold is a number: the field's range is
        // named, rounded inward so that each bound shown is taken.
        {"cell size past a float", extent, "Cell Size", "1e308", "Please enter a number between 1.1755e-38 and "
                                                                 "3.40282e+38."},
        {"cell size below a float's normal numbers", extent, "Cell Size", "1e-45",
         "Please enter a number between 1.1755e-38 and 3.40282e+38."},
        {"float value past a float", extentWithCell, "Min CorrCoeff:", "-1e308",
         "Please enter a number between -3.40282e+38 and 3.40282e+38."},
        {"sigma past a float", seg, "Sigma of Gaussian:", "1e308", "Please enter a number between 0 and 10000."},
        {"accuracy past a double", match, "Accuracy of DEM:", "1e309", "Please enter a number between 0 and 1000."},
        {"spacing below a double's normal numbers", match, "Ground Spacing:", "1e-310",
         "Please enter a number between 2.22507385850721e-308 and 1.79769313486231e+308."},
        {"value past a double", value, "1010", "-1e309",
         "Please enter a number between -1.79769313486231e+308 and 1.79769313486231e+308."},
        {"width past an int", match, "Target Window Width:", "99999999999",
         "Please enter an integer between 3 and 10000."},
        // An integer field names its range for any number it cannot take:
        // one that is not whole, or past the integer's type; a text that is
        // no number gets the plain message.
        {"width not whole", match, "Target Window Width:", "9.5", "Please enter an integer between 3 and 10000."},
        {"width written as a power", match, "Target Window Width:", "1e308",
         "Please enter an integer between 3 and 10000."},
        {"height past a double", match, "Target Window Height:", "-1e999",
         "Please enter an integer between 3 and 10000."},
        {"width no number", match, "Target Window Width:", "nine", "Please enter an integer."},
        {"disparity negative", match, "Max Disparity:", "-1", "Please enter an integer between 0 and 10000."},
        {"disparity written as a power", match, "Max Disparity:", "1e308",
         "Please enter an integer between 0 and 10000."},
        {"disparity not whole", match, "Max Disparity:", "2.5", "Please enter an integer between 0 and 10000."},
        {"disparity no number", match, "Max Disparity:", "+", "Please enter a positive integer."},
        {"scale written as a power", seg, "Segmentation Scale:", "1e308",
         "Please enter an integer between 1 and 32767."},
        {"min region written as a power", seg, "Min Region Size:", "1e308",
         "Please enter an integer between 1 and 32767."},
        {"min region not whole", seg, "Min Region Size:", "150.5", "Please enter an integer between 1 and 32767."},
        {"min region no number", seg, "Min Region Size:", "12a", "Please enter an integer."},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh guard per case keeps the message and failure counts to this case alone.
        CScriptedUiGuard g;
        std::unique_ptr<CDialogModel> dlg = c.make();
        // OnInitDialog is called first so that GetCaption and FindField work before DoModal;
        // before holds the member's value as the field formats it.
        dlg->OnInitDialog();
        const std::string caption = dlg->GetCaption();
        const std::string before = FormatFieldValue(*dlg->FindField(c.field));
        // The first showing types the text and presses OK, which is refused; the second cancels.
        // DoModal therefore ends with IDCANCEL after exactly one message box.
        g->ExpectDialog(caption, {{c.field, c.text}}, IDOK);
        g->ExpectDialog(caption, {}, IDCANCEL);
        EXPECT_EQ(dlg->DoModal(), IDCANCEL);
        ASSERT_EQ(g->Messages().size(), 1u);
        EXPECT_EQ(g->Messages()[0], c.message);
        // The message event's type carries the icon flag the framework passed.
        EXPECT_EQ(g->EventsOf("message")[0].type, MB_ICONEXCLAMATION);
        // The member still formats as before: neither the refused OK nor the Cancel wrote it.
        EXPECT_EQ(FormatFieldValue(*dlg->FindField(c.field)), before);
        EXPECT_TRUE(g->Failures().empty());
    }
}

// A range a refusal names is one the user can type: each bound shown is
// taken by the field that named it (a float's least normal number shown as
// 1.17549e-38 would lie below it and be refused again).
TEST(Dialogs, EachBoundARefusalNamesIsTaken)
{
    struct Case {
        const char* what;
        std::function<std::unique_ptr<CDialogModel>()> make;
        const char* field;
        const char* text;
    };
    // Each text is refused with a "between" range: a float below the least normal, a float past
    // the largest, a double below its least normal, a double past its largest, and the interval's
    // lower bound of 1e-10.
    const Case cases[] = {
        {"float cell size", [] { return std::make_unique<CExtentInput>(); }, "Cell Size", "1e-45"},
        {"float value",
         []() -> std::unique_ptr<CDialogModel> {
             auto dlg = std::make_unique<CExtentInput>();
             dlg->m_fCellSize = 1.0f;
             return dlg;
         },
         "Min CorrCoeff:", "4e38"},
        {"double spacing", [] { return std::make_unique<CMatchInput>(); }, "Ground Spacing:", "1e-320"},
        {"double value", [] { return std::make_unique<CValueInput>(); }, "1010", "1e999"},
        {"interval", [] { return std::make_unique<CParamInput>(); }, "(For Points Output) Points Interval:", "0"},
    };
    // Each bound is captured as a run of non-space characters, and the final period stays outside
    // the capture, so "3.40282e+38." yields "3.40282e+38".
    const std::regex range("Please enter a number between (\\S+) and (\\S+)\\.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CDialogModel> dlg = c.make();
        dlg->OnInitDialog();
        // The dialog's state keys its texts by control id, not by label.
        const int id = dlg->FindField(c.field)->nId;
        // OnOK is driven here without any backend: it returns false and fills in the message and
        // the id of the field refused.
        CDialogState state = dlg->GetState();
        state.texts[id] = c.text;
        std::string message;
        int failId = 0;
        ASSERT_FALSE(dlg->OnOK(state, message, failId));
        std::smatch m;
        ASSERT_TRUE(std::regex_match(message, m, range)) << message;
        // Each bound typed back must be accepted, which holds only because bounds are shown
        // rounded toward the inside of the range: the least normal float shown as 1.1755e-38 lies
        // above it, whereas 1.17549e-38 would lie below it.
        for (const std::string& bound : {m[1].str(), m[2].str()}) {
            state.texts[id] = bound;
            std::string again;
            EXPECT_TRUE(dlg->OnOK(state, again, failId)) << bound << ": " << again;
        }
    }
}

TEST(Dialogs, RefusedOkChangesNoMemberEvenWhenOtherFieldsWereValid)
{
    CScriptedUiGuard g;
    // The height 21 is valid and the width 2 is not; the asserts below show that a refused OK
    // stores neither, not even the valid height.
    g->ExpectDialog("Inputs for matching", {{"Target Window Height:", "21"}, {"Target Window Width:", "2"}});
    g->ExpectDialog("Inputs for matching", {}, IDCANCEL);
    CMatchInput match;
    EXPECT_EQ(match.DoModal(), IDCANCEL);
    EXPECT_EQ(match.m_nTargetHeight, 9);
    EXPECT_EQ(match.m_nTargetWidth, 9);
}

// The caller's check of the matching inputs runs once every field is
// valid, on the members as answered; its message refuses the answers: the
// members go back to what they were, the ground spacing gets the focus, and
// the dialog is shown again with the texts as typed. Answers it accepts
// close the dialog.
TEST(Dialogs, TheCallersCheckRefusesTheAnswersTogetherAndKeepsTheMembers)
{
    // Records each call of the check with the width and spacing it saw, so the tests can prove
    // when it ran and on which values.
    std::vector<std::pair<int, double>> seen;
    const auto fine = [&seen](const CMatchInput& m) -> std::string {
        seen.emplace_back(m.m_nTargetWidth, m.m_dGroundSpacing);
        // Refuses when width times spacing is below 10: 15 by 0.5 gives 7.5 and is refused, 15 by
        // 2 gives 30 and is accepted.
        return m.m_nTargetWidth * m.m_dGroundSpacing < 10.0 ? "Too fine!" : "";
    };
    {
        CMatchInput match;
        match.m_fnCheckGroundGrid = fine;
        // Ids 1010 and 1012 are the width and the ground spacing, as the check's record of {15,
        // 0.5} shows.
        CDialogState state = match.GetState();
        state.texts[1010] = "15";
        state.texts[1012] = "0.5";
        std::string message;
        int failId = 0;
        EXPECT_FALSE(match.OnOK(state, message, failId));
        EXPECT_EQ(message, "Too fine!");
        // The check's refusal puts the focus on 1012, the ground-spacing field, and the members
        // keep their defaults of 9 and 1.
        EXPECT_EQ(failId, 1012);
        EXPECT_EQ(match.m_nTargetWidth, 9);
        EXPECT_EQ(match.m_dGroundSpacing, 1.0);
        // A field's own refusal comes first; the check is not asked.
        state.texts[1011] = "2";
        EXPECT_FALSE(match.OnOK(state, message, failId));
        EXPECT_EQ(failId, 1011);
        EXPECT_EQ(seen, (std::vector<std::pair<int, double>>{{15, 0.5}}));
    }
    seen.clear();
    CScriptedUiGuard g;
    g->ExpectDialog("Inputs for matching", {{"Target Window Width:", "15"}, {"Ground Spacing:", "0.5"}});
    // Only the spacing is retyped; the width 15 typed at the first showing is still in the
    // re-shown dialog.
    g->ExpectDialog("Inputs for matching", {{"Ground Spacing:", "2"}});
    CMatchInput match;
    match.m_fnCheckGroundGrid = fine;
    ASSERT_EQ(match.DoModal(), IDOK);
    EXPECT_EQ(match.m_nTargetWidth, 15);
    EXPECT_EQ(match.m_dGroundSpacing, 2.0);
    EXPECT_EQ(seen, (std::vector<std::pair<int, double>>{{15, 0.5}, {15, 2.0}}));
    EXPECT_EQ(g->Messages(), std::vector<std::string>{"Too fine!"});
    const auto shown = g->EventsOf("dialog");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].Field("Target Window Width:"), "15");
    EXPECT_EQ(shown[1].Field("Ground Spacing:"), "0.5");
    EXPECT_TRUE(g->Failures().empty());
}

// The caller's check of the other fields runs first and names the field to
// focus; its refusal keeps the members and leaves the ground grid's check
// unasked. Once it takes the answers, the ground grid's check runs.
TEST(Dialogs, TheFieldsCheckNamesItsFieldAndComesBeforeTheGroundGrid)
{
    int nGridChecks = 0;
    CMatchInput match;
    // The check reports its focus field through the out pointer and accepts by returning an empty
    // string; the 1.5 typed into 1015 reaching m_dMatchThreshold shows that 1015 is the threshold
    // field.
    match.m_fnCheckFields = [](const CMatchInput& m, int* pFocusId) -> std::string {
        if (m.m_dMatchThreshold >= 1.0) {
            *pFocusId = 1015;
            return "Below 1!";
        }
        return {};
    };
    // Always refuses, counting its calls, so the count shows whether it ran.
    match.m_fnCheckGroundGrid = [&](const CMatchInput&) -> std::string {
        ++nGridChecks;
        return "No grid!";
    };
    CDialogState state = match.GetState();
    state.texts[1015] = "1.5";
    state.texts[1012] = "3";
    std::string message;
    int failId = 0;
    EXPECT_FALSE(match.OnOK(state, message, failId));
    EXPECT_EQ(message, "Below 1!");
    EXPECT_EQ(failId, 1015);
    // Refused answers store nothing: the threshold keeps 0.75 and the spacing keeps 1 despite the
    // 3 typed into 1012.
    EXPECT_EQ(match.m_dMatchThreshold, 0.75);
    EXPECT_EQ(match.m_dGroundSpacing, 1.0);
    EXPECT_EQ(nGridChecks, 0);
    // With the threshold now under 1, the field check accepts and the grid check runs; its refusal
    // lands on 1012 although the grid check never set a focus field.
    state.texts[1015] = "0.5";
    EXPECT_FALSE(match.OnOK(state, message, failId));
    EXPECT_EQ(message, "No grid!");
    EXPECT_EQ(failId, 1012);
    EXPECT_EQ(nGridChecks, 1);
    EXPECT_EQ(match.m_dMatchThreshold, 0.75);
}

TEST(Dialogs, ValueInputShowsPromptAsCaptionAndCancelKeepsThePreset)
{
    CScriptedUiGuard g;
    // The empty text is refused with "Please enter a number." and the dialog is shown again for
    // the 2.5.
    g->ExpectValue("Please input a value.", "");
    g->ExpectValue("Please input a value.", "2.5");
    g->ExpectValue("Please input the overlap % of the stereo pair", "0.7", IDCANCEL);
    CValueInput plain;
    EXPECT_EQ(plain.DoModal(), IDOK);
    EXPECT_DOUBLE_EQ(plain.m_dValue, 2.5);
    CValueInput overlap;
    // The prompt becomes the dialog's caption, so scripts match the value dialog by the prompt
    // text.
    overlap.m_strPrompt = "Please input the overlap % of the stereo pair";
    overlap.m_dValue = 0.6;
    EXPECT_EQ(overlap.DoModal(), IDCANCEL);
    EXPECT_DOUBLE_EQ(overlap.m_dValue, 0.6);

    const auto shown = g->EventsOf("dialog");
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].title, "Please input a value.");
    // A CValueInput left at its default shows 1.
    EXPECT_EQ(shown[0].Field("1010"), "1");
    EXPECT_EQ(shown[2].title, "Please input the overlap % of the stereo pair");
    EXPECT_EQ(shown[2].Field("1010"), "0.6");
    EXPECT_EQ(g->Messages(), std::vector<std::string>{"Please enter a number."});
    EXPECT_FALSE(plain.HasButtons());
}

// With nothing queued, the showing is recorded as a failure that names its caption and is answered
// Cancel, so m_dX keeps 4.
TEST(Dialogs, UnexpectedDialogIsAFailureAndCancels)
{
    CScriptedUiGuard g;
    C3DCoordInput xyz;
    xyz.m_dX = 4.0;
    EXPECT_EQ(xyz.DoModal(), IDCANCEL);
    EXPECT_DOUBLE_EQ(xyz.m_dX, 4.0);
    ASSERT_EQ(g->Failures().size(), 1u);
    EXPECT_NE(g->Failures()[0].find("Please Input XYZ"), std::string::npos);
}

TEST(Dialogs, QuietBackendCancelsEveryDialog)
{
    // No guard is in scope, so the default backend answers; it cancels, and the preset stays.
    CValueInput v;
    v.m_dValue = 3.0;
    EXPECT_EQ(v.DoModal(), IDCANCEL);
    EXPECT_DOUBLE_EQ(v.m_dValue, 3.0);
}

TEST(ExtentInput, InputExtentPrefillsTruncatedBoundsAndReturnsStartThenEnd)
{
    CScriptedUiGuard g;
    g->ExpectDialog("Input the extent for the image");
    g->ExpectDialog("Input the extent for the image", {{"XStart:", "-10"}, {"Cell Size", "2.5"}});
    g->ExpectDialog("Input the extent for the image", {}, IDCANCEL);

    CExtentInput dlg;
    // Bounds are given as x min, x max, y min, y max; each field shows the start as trunc(min) - 1
    // and the end as trunc(max) + 1, so 100.7 gives 99 and 200.2 gives 201.
    const double ext[4] = {100.7, 200.2, 50.0, 60.9};
    double out[4] = {};
    float cell = 0.5f;
    // Returns 0 on OK, and out is filled in start-then-end order: XStart, YStart, XEnd, YEnd.
    ASSERT_EQ(dlg.InputExtent(ext, out, &cell), 0);
    const ShownEvent* shown = g->LastDialog();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Field("XStart:"), "99");
    EXPECT_EQ(shown->Field("XEnd"), "201");
    EXPECT_EQ(shown->Field("YStart:"), "49");
    EXPECT_EQ(shown->Field("YEnd:"), "61");
    // The cell size is pre-filled from *cell.
    EXPECT_EQ(shown->Field("Cell Size"), "0.5");
    EXPECT_EQ(shown->Field("Min CorrCoeff:"), "0");
    EXPECT_DOUBLE_EQ(out[0], 99);
    EXPECT_DOUBLE_EQ(out[1], 49);
    EXPECT_DOUBLE_EQ(out[2], 201);
    EXPECT_DOUBLE_EQ(out[3], 61);
    EXPECT_FLOAT_EQ(cell, 0.5f);

    // Truncation toward zero: -5.5 gives XStart -6 and XEnd -4.
    CExtentInput neg;
    // Truncation toward zero: trunc(-5.5) is -5, minus 1 gives -6, plus 1 gives -4. The typed
    // XStart of -10 then overrides the -6.
    const double ext2[4] = {-5.5, -5.5, 0.0, 1.0};
    ASSERT_EQ(neg.InputExtent(ext2, out, &cell), 0);
    EXPECT_EQ(g->LastDialog()->Field("XEnd"), "-4");
    EXPECT_DOUBLE_EQ(out[0], -10);
    EXPECT_DOUBLE_EQ(out[2], -4);
    EXPECT_FLOAT_EQ(cell, 2.5f);

    // Cancel: -1 and the outputs untouched.
    CExtentInput cancelled;
    double keep[4] = {1, 2, 3, 4};
    float keepCell = 7.0f;
    // Returns -1 on Cancel and writes neither out nor *cell.
    EXPECT_EQ(cancelled.InputExtent(ext, keep, &keepCell), -1);
    EXPECT_DOUBLE_EQ(keep[0], 1);
    EXPECT_DOUBLE_EQ(keep[3], 4);
    EXPECT_FLOAT_EQ(keepCell, 7.0f);
    EXPECT_TRUE(g->Failures().empty());
}

TEST(ExtentInput, PointsAndBoundsWrappersGiveCellAndValue)
{
    CScriptedUiGuard g;
    g->ExpectDialog("Input the extent for the image", {{"Min CorrCoeff:", "0.8"}});
    g->ExpectDialog("Input the extent for the image", {{"Z Value:", "12"}});
    CExtentInput pts;
    double out[4] = {};
    float cell = 0.0f, value = 0.0f;
    // The arguments are x min, x max, y min, y max, then cell size: 10.2 gives 9, 20.9 gives 21,
    // -3.5 gives -4, and 4.0 gives 5. The value field is pre-filled with 0.5, and the typed 0.8
    // reaches *value and GetValue().
    ASSERT_EQ(pts.InputExtentForPoints(10.2, 20.9, -3.5, 4.0, 0.25, out, &cell, &value), 0);
    const auto shown = g->EventsOf("dialog");
    EXPECT_EQ(shown[0].Field("Cell Size"), "0.25");
    EXPECT_EQ(shown[0].Field("Min CorrCoeff:"), "0.5");
    EXPECT_DOUBLE_EQ(out[0], 9);
    EXPECT_DOUBLE_EQ(out[1], -4);
    EXPECT_DOUBLE_EQ(out[2], 21);
    EXPECT_DOUBLE_EQ(out[3], 5);
    EXPECT_FLOAT_EQ(cell, 0.25f);
    EXPECT_FLOAT_EQ(value, 0.8f);
    EXPECT_FLOAT_EQ(pts.GetValue(), 0.8f);

    CExtentInput bounds;
    // Returns 1, and the later showing has a "Z Value:" field, so the label set here names the
    // value field.
    EXPECT_EQ(bounds.SetValueLabel("Z Value:"), 1);
    // The argument order differs from InputExtentForPoints: x min, y max, x max, y min, as the
    // trailing comments pair them. No cell size is passed, and the field shows 1.
    ASSERT_EQ(bounds.InputExtentFromBounds(0.5, 9.5, 7.5, 1.5, out, &cell, &value), 0);
    EXPECT_EQ(g->LastDialog()->Field("Cell Size"), "1");
    EXPECT_DOUBLE_EQ(out[0], -1); // xmin 0.5
    EXPECT_DOUBLE_EQ(out[1], 0);  // ymin 1.5
    EXPECT_DOUBLE_EQ(out[2], 8);  // xmax 7.5
    EXPECT_DOUBLE_EQ(out[3], 10); // ymax 9.5
    EXPECT_FLOAT_EQ(value, 12.0f);
    EXPECT_TRUE(g->Failures().empty());
}

TEST(ExtentInput, ImageWrapperGivesMapCornersOfANorthUpRaster)
{
    CScriptedUiGuard g;
    g->ExpectDialog("Input the extent for the image");
    // A north-up frame has a negative y cell: the map x runs from 1000 to 1000 + 100*2 = 1200, and
    // the map y from 5000 - 50*2 = 4900 up to 5000.
    CRasterFrame f;
    f.nCols = 100;
    f.nRows = 50;
    f.dXMap = 1000.0;
    f.dYMap = 5000.0;
    f.dXCell = 2.0;
    f.dYCell = -2.0;
    CExtentInput dlg;
    double out[4] = {};
    ASSERT_EQ(dlg.InputExtentForImage(f, out), 0);
    const ShownEvent* shown = g->LastDialog();
    // The image wrapper labels the value field "No-Data Value:".
    EXPECT_EQ(shown->Field("No-Data Value:"), "0");
    EXPECT_EQ(shown->Field("Cell Size"), "2");
    EXPECT_DOUBLE_EQ(out[0], 1000.0);
    EXPECT_DOUBLE_EQ(out[1], 4900.0);
    EXPECT_DOUBLE_EQ(out[2], 1200.0);
    EXPECT_DOUBLE_EQ(out[3], 5000.0);
    // Even with the negative y cell, the lower y comes first in out, in the same min-then-max
    // order as the other wrappers, and the corners are not widened by a pixel.
    EXPECT_LT(out[1], out[3]);
    EXPECT_FLOAT_EQ(dlg.m_fCellSize, 2.0f);
}

TEST(ExtentInput, PixelWrapperGivesTheFrameWindowTruncatedAndWithinWholeNumbers)
{
    CScriptedUiGuard g;
    // 3e9 lies past the int range, so XEnd is refused with the int bounds and the dialog is shown
    // again.
    g->ExpectDialog("Input the extent for the image", {{"XEnd", "3e9"}});
    // In this wrapper a cell size of 0 is accepted: only one message is recorded and the call
    // returns 0.
    g->ExpectDialog("Input the extent for the image", {{"XEnd", "50.9"}, {"Cell Size", "0"}});
    CRasterFrame f;
    f.nCols = 100;
    f.nRows = 50;
    f.nXStart = 10;
    f.nYStart = 20;
    CExtentInput dlg;
    int out[4] = {};
    ASSERT_EQ(dlg.InputPixelExtent(f, out), 0);
    const auto shown = g->EventsOf("dialog");
    EXPECT_EQ(shown[0].Field("XStart:"), "10");
    // The end is shown as start + count - 1: 10 + 100 - 1 = 109 and 20 + 50 - 1 = 69.
    EXPECT_EQ(shown[0].Field("XEnd"), "109");
    EXPECT_EQ(shown[0].Field("YStart:"), "20");
    EXPECT_EQ(shown[0].Field("YEnd:"), "69");
    EXPECT_EQ(shown[0].Field("Cell Size"), "1");
    EXPECT_EQ(shown[0].Field("No-Data Value:"), "0");
    EXPECT_EQ(g->Messages(), std::vector<std::string>{"Please enter a number between -2147483648 and 2147483647."});
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], 20);
    // The typed 50.9 is truncated to 50.
    EXPECT_EQ(out[2], 50);
    EXPECT_EQ(out[3], 69);
    EXPECT_TRUE(g->Failures().empty());
}

TEST(ParamInput, GetParamsPrefillsAndWritesBackOnlyOnOk)
{
    CScriptedUiGuard g;
    // The label is given without its trailing colon and is matched.
    g->ExpectDialog("Input Slope Filter Parameters", {{"Maximum Slope:", "45"}, {"(For Points Output) Points Interval", "2"}});
    g->ExpectDialog("Input Slope Filter Parameters", {{"Maximum Slope:", "50"}}, IDCANCEL);
    CParamInput dlg;
    double slope = 30.0, elevation = 1.0;
    // Pre-fills slope and elevation from the references, writes them back only on OK (returning
    // 0), and stores the interval in m_dPointInterval; Cancel returns -1 and writes nothing.
    ASSERT_EQ(dlg.GetParams(slope, elevation), 0);
    EXPECT_EQ(g->LastDialog()->Field("Maximum Slope:"), "30");
    EXPECT_EQ(g->LastDialog()->Field("Minimum Elevation:"), "1");
    EXPECT_DOUBLE_EQ(slope, 45.0);
    EXPECT_DOUBLE_EQ(elevation, 1.0);
    EXPECT_DOUBLE_EQ(dlg.m_dPointInterval, 2.0);
    EXPECT_EQ(dlg.GetParams(slope, elevation), -1);
    EXPECT_DOUBLE_EQ(slope, 45.0);
    EXPECT_TRUE(g->Failures().empty());
}

TEST(Dialogs, TypingIntoAFieldTheDialogDoesNotHaveIsAFailure)
{
    CScriptedUiGuard g;
    g->ExpectDialog("Input Slope Filter Parameters", {{"Points Interval", "2"}});
    CParamInput dlg;
    // The unknown field is recorded as a failure, but the showing is still answered OK.
    EXPECT_EQ(dlg.DoModal(), IDOK);
    ASSERT_EQ(g->Failures().size(), 1u);
    EXPECT_NE(g->Failures()[0].find("has no field \"Points Interval\""), std::string::npos);
}

TEST(MatchInput, BrowseSetsImageAndItsOrientationFileFoundWithoutRegardToCase)
{
    TempDir dir;
    // A folder with a '.' in its name tests that the extension is cut only within the file name.
    fs::create_directories(dir.path() / "run.2");
    Touch(dir / "left.tif");
    Touch(dir / "left.orn");      // written by other commands in lower case
    Touch(dir / "right.lan");
    Touch(dir / "right.ORN");
    Touch(dir / "run.2/img");     // no '.' in the file name, one in the folder

    CScriptedUiGuard g;
    Expectation first{"dialog", "Inputs for matching", IDOK};
    // Browse buttons are pressed in the order listed, and each press opens a file dialog answered
    // by the next ExpectFile.
    first.browse = {1001, 1003};
    g->Expect(first);
    g->ExpectFile("Choose a Image.", dir / "left.tif");
    g->ExpectFile("Choose a Image.", dir / "right.lan");
    CMatchInput dlg;
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_strLeftImage, dir / "left.tif");
    // The orientation file is the image path with its extension swapped, matched on disk
    // regardless of case: left.orn in lower case, right.ORN in upper case.
    EXPECT_EQ(dlg.m_strLeftOrn, dir / "left.orn");
    EXPECT_EQ(dlg.m_strRightImage, dir / "right.lan");
    EXPECT_EQ(dlg.m_strRightOrn, dir / "right.ORN");

    const auto files = g->EventsOf("file");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].Field("mode"), "open");
    // Each file event records the mode, the filter and the default extension, and its type holds
    // the OFN flags passed.
    EXPECT_EQ(files[0].Field("filter"), g_strImageFileFilter);
    EXPECT_EQ(files[0].Field("defext"), "");
    EXPECT_EQ(files[0].type & OFN_FILEMUSTEXIST, OFN_FILEMUSTEXIST);

    // A name without '.' is never cut inside its folder; no file: ".ORN" name.
    EXPECT_EQ(DeriveOrientationPath(dir / "run.2/img"), dir / "run.2/img.ORN");
    // When no file matches on disk, the name falls back to the upper-case ".ORN" extension.
    EXPECT_EQ(DeriveOrientationPath(dir / "missing.tif"), dir / "missing.ORN");
    EXPECT_TRUE(g->Failures().empty());
}

TEST(MatchInput, DemAndPointsBrowseUseTheirFiltersAndExtensionsAndCancelChangesNothing)
{
    TempDir dir;
    Touch(dir / "old.pts");
    Touch(dir / "ground.dem"); // the DEM's dialog takes only a file that exists
    CScriptedUiGuard g;
    Expectation e{"dialog", "Inputs for matching", IDOK};
    // Presses DEM, points and left-image browse in that order, answered by "Open", "Save As" and
    // "Choose a Image." below.
    e.browse = {1005, 1007, 1001};
    g->Expect(e);
    // The DEM is chosen without an extension and stored as ground.dem, a file that exists.
    g->ExpectFile("Open", dir / "ground");
    // old.pts exists, so the save dialog's overwrite prompt is shown; it is expected next and
    // answered yes.
    g->Expect({"file", "Save As", IDOK, {}, {dir / "old"}});
    g->Expect({"overwrite", "old.pts", IDYES});
    // A cancelled image browse writes neither the image nor its orientation path.
    g->ExpectFile("Choose a Image.", "", IDCANCEL);
    CMatchInput dlg;
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_strDem, dir / "ground.dem");
    EXPECT_EQ(dlg.m_strMatchedPoints, dir / "old.pts");
    EXPECT_TRUE(dlg.m_strLeftImage.empty());
    EXPECT_TRUE(dlg.m_strLeftOrn.empty());
    const auto files = g->EventsOf("file");
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].Field("filter"), "Lan Files (*.lan)|*.lan|DEM Files (*.dem)|*.dem|All Files (*.*)|*.*|");
    EXPECT_EQ(files[1].Field("mode"), "save");
    EXPECT_EQ(files[1].Field("defext"), "pts");
    // The save dialog gets the "pts" default extension and asks before overwriting.
    EXPECT_EQ(files[1].type & OFN_OVERWRITEPROMPT, OFN_OVERWRITEPROMPT);
    EXPECT_EQ(g->EventsOf("overwrite").size(), 1u);
    EXPECT_TRUE(g->Failures().empty());
}

TEST(MatchInput, FixedImagesCannotBeEditedOrBrowsedButOtherFieldsCan)
{
    CScriptedUiGuard g;
    Expectation e{"dialog", "Inputs for matching", IDOK};
    e.browse = {1003};
    e.fields = {{"Left Image:", "/elsewhere.tif"}, {"Target Window Width:", "13"}};
    g->Expect(e);
    CMatchInput dlg;
    dlg.m_strLeftImage = "/data/l.lan";
    dlg.m_strRightImage = "/data/r.lan";
    // Fixed images disable the left and right image fields (1000, 1002) and the browse button
    // 1003, but not other controls such as 1004.
    dlg.m_bImagesFixed = 1;
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_strLeftImage, "/data/l.lan");
    EXPECT_EQ(dlg.m_strRightImage, "/data/r.lan");
    EXPECT_EQ(dlg.m_nTargetWidth, 13);
    EXPECT_FALSE(dlg.FindField(1000)->bEnabled);
    EXPECT_FALSE(dlg.FindField(1002)->bEnabled);
    EXPECT_TRUE(dlg.FindField(1004)->bEnabled);
    const auto f = g->Failures();
    // Both blocked actions are recorded as failures and ignored, browse first, then the field; the
    // width still takes the 13.
    ASSERT_EQ(f.size(), 2u);
    EXPECT_NE(f[0].find("Browse 1003 is disabled"), std::string::npos);
    EXPECT_NE(f[1].find("\"Left Image:\" is disabled"), std::string::npos);
}

TEST(ModelSelect, OpensWithAllSelectedAndStoresTheChosenIndicesAscending)
{
    const std::vector<std::string> names = {"model 1", "model 2", "model 3"};
    CScriptedUiGuard g;
    g->ExpectDialog("Select Model(s) to Match");
    Expectation some{"dialog", "Select Model(s) to Match", IDOK};
    // Selection indices count from 0 and may come in any order; with bSelect set they replace the
    // list's selection.
    some.selection = {2, 0};
    some.bSelect = true;
    g->Expect(some);
    // bSelect with an empty selection clears the list: OK stores a count of 0 but still a non-null
    // array.
    Expectation none{"dialog", "Select Model(s) to Match", IDOK};
    none.bSelect = true;
    g->Expect(none);
    // A script names the list by its label and its items by their numbers from 1.
    g->ExpectDialog("Select Model(s) to Match", {{"Models:", "3| 1"}});

    CModelSelect all;
    all.SetModelNames(&names);
    ASSERT_EQ(all.DoModal(), IDOK);
    // Plain OK keeps everything selected, shown as item numbers counted from 1; the text lists
    // each name after a newline.
    EXPECT_EQ(g->LastDialog()->Field("Models"), "1|2|3");
    EXPECT_EQ(g->LastDialog()->text, "\nmodel 1\nmodel 2\nmodel 3");
    ASSERT_EQ(all.m_nSelCount, 3);
    EXPECT_EQ(all.m_pSelItems[2], 2);

    CModelSelect two;
    two.SetModelNames(&names);
    ASSERT_EQ(two.DoModal(), IDOK);
    ASSERT_EQ(two.m_nSelCount, 2);
    int got[3] = {-1, -1, -1};
    // Copies the stored indices, ascending, into the caller's array and returns the count, so the
    // array must hold at least m_nSelCount entries.
    EXPECT_EQ(two.GetSelection(got), 2);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[1], 2);

    CModelSelect empty;
    empty.SetModelNames(&names);
    ASSERT_EQ(empty.DoModal(), IDOK);
    EXPECT_EQ(empty.m_nSelCount, 0);
    EXPECT_NE(empty.m_pSelItems, nullptr);
    EXPECT_EQ(empty.GetSelection(got), 0);

    CModelSelect byLabel;
    byLabel.SetModelNames(&names);
    ASSERT_EQ(byLabel.DoModal(), IDOK);
    ASSERT_EQ(byLabel.GetSelection(got), 2);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[1], 2);

    // Cancel stores no selection, whatever was chosen in the list.
    Expectation cancel{"dialog", "Select Model(s) to Match", IDCANCEL};
    cancel.selection = {1};
    cancel.bSelect = true;
    g->Expect(cancel);
    CModelSelect cancelled;
    cancelled.SetModelNames(&names);
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(cancelled.m_nSelCount, 0);
    EXPECT_EQ(cancelled.m_pSelItems, nullptr);
    EXPECT_EQ(cancelled.GetSelection(got), 0);
    EXPECT_TRUE(g->Failures().empty());
}

TEST(SegmentParam, BrowseButtonsAskInputAndOutputImages)
{
    TempDir dir;
    Touch(dir / "scene.lan"); // the input's dialog takes only a file that exists
    CScriptedUiGuard g;
    Expectation e{"dialog", "Segmentation Parameters", IDOK};
    // 1023 is the input image's browse (it opens with the must-exist flag) and 1009 is the output
    // image's save dialog.
    e.browse = {1023, 1009};
    g->Expect(e);
    g->ExpectFile("Choose a Image.", dir / "scene.lan");
    g->ExpectFile("Save As", "/data/out.v2/segments");
    CSegmentParam dlg;
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_strInputImage, dir / "scene.lan");
    // The default extension .lan is appended to a name without one, even though its folder's name
    // holds a '.'.
    EXPECT_EQ(dlg.m_strOutputImage, "/data/out.v2/segments.lan");
    const auto files = g->EventsOf("file");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].type & OFN_FILEMUSTEXIST, OFN_FILEMUSTEXIST);
    EXPECT_EQ(files[1].Field("defext"), "lan");
    EXPECT_EQ(files[1].type & OFN_OVERWRITEPROMPT, OFN_OVERWRITEPROMPT);
    EXPECT_TRUE(g->Failures().empty());
}

TEST(ValueInput, TheThreeWaysOfAskingAValue)
{
    CScriptedUiGuard g;
    // Asked once: Cancel ends, OK gives the value.
    g->ExpectValue("Please input the window size", "15");
    g->ExpectValue("Please input the window size", "99", IDCANCEL);
    double size = 9;
    // AskValue returns true and writes the value on OK; on Cancel it returns false and leaves the
    // variable as it was.
    EXPECT_TRUE(AskValue("Please input the window size", size));
    EXPECT_DOUBLE_EQ(size, 15);
    EXPECT_FALSE(AskValue("Please input the window size", size));
    EXPECT_DOUBLE_EQ(size, 15);

    // Result not consulted: Cancel gives the preset.
    g->ExpectValue("Please input the overlap", "0.75");
    g->ExpectValue("Please input the overlap", "0.9", IDCANCEL);
    // Returns the typed value on OK and the preset on Cancel.
    EXPECT_DOUBLE_EQ(AskValueOrPreset("Please input the overlap", 0.6), 0.75);
    EXPECT_DOUBLE_EQ(AskValueOrPreset("Please input the overlap", 0.6), 0.6);

    // Re-asked until the rule takes the value; Cancel cannot end it. The
    // prompt refuses -1 itself, saying what it takes, and stays open with it.
    g->ExpectValue("Please input the levels", "-1");
    g->ExpectValue("Please input the levels", "7", IDCANCEL);
    g->ExpectValue("Please input the levels", "3");
    double levels = 0;
    // AskValueUntil shows the prompt until the rule accepts: -1 is refused, Cancel keeps the
    // refused -1 rather than the typed 7, and 3 is accepted.
    EXPECT_TRUE(AskValueUntil("Please input the levels", levels, WholeValueRule(1, 5)));
    EXPECT_DOUBLE_EQ(levels, 3);
    const auto shown = g->EventsOf("dialog");
    // The seven showings include the four from the two earlier ways of asking, so indices 4 to 6
    // belong to this prompt.
    ASSERT_EQ(shown.size(), 7u);
    EXPECT_EQ(shown[5].Field("1010"), "-1"); // shown again with the text refused
    // Cancel kept the value shown, the one refused: shown once more with it.
    EXPECT_EQ(shown[6].Field("1010"), "-1");
    const auto boxes = g->EventsOf("message");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please enter a number whose whole part is between 1 and 5.");
    // The message box records which control was refused.
    EXPECT_EQ(boxes[0].Field("refused"), "1010");
    EXPECT_TRUE(g->Failures().empty());
}

// Every way of asking checks the value at the prompt: a value the rule
// refuses never reaches the caller, and one the command ends on is told to
// the backend.
TEST(ValueInput, TheRuleIsCheckedAtThePrompt)
{
    CScriptedUiGuard g;
    g->ExpectValue("Please input the sigma", "0");
    g->ExpectValue("Please input the sigma", "2.5");
    double sigma = 1;
    // With a rule given, AskValue also re-asks: 0 is refused and 2.5 is accepted on the second
    // showing.
    EXPECT_TRUE(AskValue("Please input the sigma", sigma, PositiveValueRule()));
    EXPECT_DOUBLE_EQ(sigma, 2.5);
    g->ExpectValue("Please input the bin", "-1");
    g->ExpectValue("Please input the bin", "0.5");
    // -1 is refused by the rule, so the preset of 0.05 is not returned; 0.5 is.
    EXPECT_DOUBLE_EQ(AskValueOrPreset("Please input the bin", 0.05, PositiveValueRule()), 0.5);
    const auto messages = g->Messages();
    ASSERT_EQ(messages.size(), 2u);
    for (const std::string& m : messages)
        EXPECT_EQ(m, kMsgEnterPositiveNumber);
    EXPECT_TRUE(g->Failures().empty());
}

// A prompt asked once with a preset goes on with the preset at Cancel, also
// after it refused a value: neither the refused value it still shows nor a
// text typed before Cancel reaches the caller.
TEST(ValueInput, CancelAfterARefusalGoesOnWithThePreset)
{
    CScriptedUiGuard g;
    g->ExpectValue("Please input a value.", "5000");
    g->ExpectValue("Please input a value.", "", IDCANCEL);
    // 5000 lies outside -100..100 and is refused; the later Cancel returns the preset -10, not the
    // refused 5000 or the empty text.
    EXPECT_DOUBLE_EQ(AskValueOrPreset("Please input a value.", -10, WholeValueRule(-100, 100)), -10);
    g->ExpectValue("Input feature descriptor window size", "1");
    g->ExpectValue("Input feature descriptor window size", "9", IDCANCEL);
    // 1 is below 3 and refused; the 9 typed before Cancel is dropped in favour of the preset 7.
    EXPECT_DOUBLE_EQ(AskValueOrPreset("Input feature descriptor window size", 7, WholeValueRule(3, 59)), 7);
    EXPECT_EQ(g->Messages().size(), 2u);
    EXPECT_TRUE(g->Failures().empty());
}

// A value the command ends on by design closes the prompt and is told to the
// backend; so is a preset the rule does not take, kept by Cancel.
TEST(ValueInput, AValueTheCommandEndsOnIsToldToTheBackend)
{
    // Records the caption and the text in field 1010 each time the backend is told that the
    // command ends on a value.
    struct CEnds final : CScriptedInteraction {
        void CommandEndsOnValue(const CDialogModel& dialog) override
        {
            told.push_back(dialog.GetCaption() + " " + dialog.GetState().texts.at(1010));
        }
        std::vector<std::string> told;
    } ui;
    // The backend is swapped by hand here because it is a derived local object. It must be
    // restored before the scope ends, so that no later code reaches a destroyed backend.
    IInteraction* previous = &Ui();
    SetUi(&ui);
    CValueRule rule;
    // A value whose truncated whole part is below 2 ends the command: 1.5 gives 1.
    rule.ends = [](double v) { return TruncateToInt(v) < 2; };
    ui.ExpectValue("Please input a value.", "1.5");
    ui.ExpectValue("Please input a value.", "3");
    double n = 2;
    // Ending on a value makes AskValue return false and tells the backend; it is not treated as a
    // refusal, so no message box appears.
    EXPECT_FALSE(AskValue("Please input a value.", n, rule));
    EXPECT_TRUE(AskValue("Please input a value.", n, rule));
    EXPECT_DOUBLE_EQ(n, 3);
    ui.ExpectValue("Input the row#(0-9)", "4", IDCANCEL);
    // The preset 530 lies outside 0..9; Cancel keeps it, and the backend is told the command ends
    // on it.
    EXPECT_DOUBLE_EQ(AskValueOrPreset("Input the row#(0-9)", 530, WholeValueRule(0, 9)), 530);
    SetUi(previous);
    EXPECT_EQ(ui.told, (std::vector<std::string>{"Please input a value. 1.5", "Input the row#(0-9) 530"}));
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_TRUE(ui.Failures().empty());
}

// With nobody left to answer, the refusal names the prompt and the text
// typed (never a control number), and the refused value never reaches the
// caller.
TEST(ValueInput, ReAskingStopsWhenNobodyIsLeftToAnswer)
{
    double v = -1;
    // No guard here: the default backend cancels, and with nothing refused the call still returns
    // false and leaves v unchanged.
    EXPECT_FALSE(AskValueUntil("Please input a positive value", v, PositiveValueRule()));
    CScriptedUiGuard g;
    g->ExpectValue("Please input a positive value", "-2");
    // The -2 is refused, and with no answer left for the next showing, the call gives up, returns
    // false and records the failure below; v keeps -1.
    EXPECT_FALSE(AskValueUntil("Please input a positive value", v, PositiveValueRule()));
    EXPECT_DOUBLE_EQ(v, -1);
    EXPECT_EQ(g->Failures(), (std::vector<std::string>{"value dialog \"Please input a positive value\" refused -2, "
                                                       "and no answer is left to correct it"}));
}

// A re-asked prompt takes Cancel as keeping the value shown: where nothing
// was refused, the value it opened with; after a refusal, the value refused,
// so the dialog is shown again with it, and with nobody left to answer the
// asker gives up (the caller ends) with the value it had.
TEST(ValueInput, CancelAfterARefusalShowsTheRefusedValueAgain)
{
    struct CGivesUp final : CScriptedInteraction {
        // Overriding this hook records the text still shown when no answer is left; the empty
        // failure list below shows that nothing is recorded as a failure then.
        void NoAnswerLeft(const CDialogModel& dialog) override
        {
            told.push_back(dialog.GetState().texts.at(1010));
        }
        std::vector<std::string> told;
    };
    const std::string prompt = "Please input the cell size";
    {
        // Refused, then Cancel with nothing after it: shown again, given up.
        CGivesUp ui;
        IInteraction* previous = &Ui();
        SetUi(&ui);
        // 0 is refused; Cancel keeps the refused 0, so the dialog is shown again, and with nothing
        // left to answer the hook is told "0" and the call returns false.
        ui.ExpectValue(prompt, "0");
        ui.ExpectDialog(prompt, {}, IDCANCEL);
        double cell = 1.0;
        EXPECT_FALSE(AskValueUntil(prompt, cell, PositiveValueRule()));
        SetUi(previous);
        EXPECT_DOUBLE_EQ(cell, 1.0);
        EXPECT_EQ(ui.told, std::vector<std::string>{"0"});
        EXPECT_EQ(ui.Messages(), std::vector<std::string>{kMsgEnterPositiveNumber});
        EXPECT_TRUE(ui.Failures().empty()) << ::testing::PrintToString(ui.Failures());
    }
    {
        // Refused, Cancel, then corrected: the correction is taken.
        CScriptedUiGuard g;
        g->ExpectValue(prompt, "-3");
        g->ExpectDialog(prompt, {}, IDCANCEL);
        // Each Cancel keeps the refused -3, so the dialog keeps returning with it until the 2 is
        // typed.
        g->ExpectDialog(prompt, {}, IDCANCEL); // still the refused value
        g->ExpectValue(prompt, "2");
        double cell = 1.0;
        EXPECT_TRUE(AskValueUntil(prompt, cell, PositiveValueRule()));
        EXPECT_DOUBLE_EQ(cell, 2.0);
        const auto shown = g->EventsOf("dialog");
        ASSERT_EQ(shown.size(), 4u);
        // The first showing has the preset cell of 1; every later showing has the refused text.
        EXPECT_EQ(shown[0].Field("1010"), "1");
        for (std::size_t i = 1; i < shown.size(); ++i)
            EXPECT_EQ(shown[i].Field("1010"), "-3") << i;
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
    }
    {
        // Nothing refused: Cancel goes on with the value the dialog opened with.
        CScriptedUiGuard g;
        g->ExpectValue(prompt, "5", IDCANCEL);
        double cell = 1.5;
        // Without a refusal, Cancel keeps the value the dialog opened with and counts as accepted:
        // true, with the cell still 1.5.
        EXPECT_TRUE(AskValueUntil(prompt, cell, PositiveValueRule()));
        EXPECT_DOUBLE_EQ(cell, 1.5);
        EXPECT_TRUE(g->Failures().empty());
    }
}

TEST(ValueInput, WholeNumbersAreTruncatedTowardZeroWithinIntRange)
{
    // Truncates toward zero, clamps to INT_MIN..INT_MAX, and maps NaN to 0.
    EXPECT_EQ(TruncateToInt(7.9), 7);
    EXPECT_EQ(TruncateToInt(-7.9), -7);
    EXPECT_EQ(TruncateToInt(1e20), INT_MAX);
    EXPECT_EQ(TruncateToInt(-1e20), INT_MIN);
    EXPECT_EQ(TruncateToInt(std::nan("")), 0);
}

// The parameter dialogs, declared once as models: their controls, defaults,
// ranges and range messages, and Browse actions. DoModal() hands a model to
// the active backend, which shows its controls, and on OK calls OnOK(): the
// texts are checked in the dialog's exchange order; the first refusal gives
// the framework's message, the members stay as they were and the dialog stays
// open; when every text is valid the members are set, a dialog that checks
// its answers together (CheckAnswers) may still refuse them (the members go
// back to what they were, the dialog stays open with its message), and
// otherwise the dialog closes. Cancel leaves the members as they were.
#pragma once

#include "platform/Interaction.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qv {

// The filter of the image file dialogs.
inline constexpr const char g_strImageFileFilter[] = "Image Files|*.tif;*.jpeg;*.lan;|All Files (*.*)|*.*||";

// The framework's range and parse messages.
inline constexpr const char kMsgEnterNumber[] = "Please enter a number.";
inline constexpr const char kMsgEnterInteger[] = "Please enter an integer.";
inline constexpr const char kMsgEnterPositiveInteger[] = "Please enter a positive integer.";
// The message of fields that must be greater than 0 (cell sizes, spacings).
inline constexpr const char kMsgEnterPositiveNumber[] = "Please enter a number greater than 0.";
// "Please enter a number between %1 and %2." / "Please enter an integer between %1 and %2."
std::string NumberRangeMessage(const std::string& lo, const std::string& hi);
std::string IntegerRangeMessage(const std::string& lo, const std::string& hi);

enum class EFieldType { Double, Float, Int, UInt, Short, String };

// One edit control of a dialog, bound to a member of the model.
struct CDialogField {
    using Member = std::variant<double*, float*, int*, unsigned*, std::int16_t*, std::string*>;

    int nId = 0;           // control id of the edit
    std::string strLabel;  // text before the edit
    std::string strHint;   // text after the edit, empty for none
    Member member;
    bool bRange = false;   // value must lie in dMin .. dMax
    double dMin = 0.0;
    double dMax = 0.0;
    bool bPositive = false; // value must be greater than 0
    bool bDigitsOnly = false; // the edit takes digits only
    bool bEnabled = true;
    int nBrowseId = 0;     // id of the Browse button beside the edit, 0 for none
    int nExchange = 0;     // position in the exchange (validation) order

    EFieldType Type() const { return static_cast<EFieldType>(member.index()); }
};

// What the controls of a showing hold: the edit texts by control id and the
// selected list entries (ascending).
struct CDialogState {
    std::map<int, std::string> texts;
    std::vector<int> selection;
};

// Formats a member the way its edit shows it ("%.15g" for doubles, "%.6g"
// for floats, decimal integers).
std::string FormatFieldValue(const CDialogField& field);

class CDialogModel {
public:
    CDialogModel(int nIDD, std::string caption);
    virtual ~CDialogModel();
    CDialogModel(const CDialogModel&) = delete;
    CDialogModel& operator=(const CDialogModel&) = delete;

    // Shows the dialog through the active backend; IDOK or IDCANCEL.
    int DoModal();

    // Prepares the controls before a showing (caption, labels, enabled
    // controls). DoModal calls it; backends that render a model without
    // DoModal call it too.
    virtual void OnInitDialog() {}

    int GetDialogId() const { return m_nIDD; }
    const std::string& GetCaption() const { return m_strCaption; }
    // False for the value dialog, which has no buttons (Enter is OK, Escape Cancel).
    virtual bool HasButtons() const { return true; }

    // The edits in layout order (top to bottom).
    const std::vector<CDialogField>& Fields() const { return m_fields; }
    const CDialogField* FindField(int nId) const;
    // By control id ("1002") or by label ("Maximum Slope:", also without its ':').
    const CDialogField* FindField(const std::string& key) const;

    // The list box, for dialogs that have one (control id, entries), and the
    // name a script answers it by (the window shows the list without one).
    virtual int ListId() const { return 0; }
    virtual std::vector<std::string> ListItems() const { return {}; }
    virtual std::string ListLabel() const { return {}; }
    // Whether key names the list by its label (with or without a ':').
    bool IsListLabel(const std::string& key) const;

    // The controls as the members fill them.
    CDialogState GetState() const;
    // Writes every member back into the texts (after a Browse changed one,
    // so values typed but not confirmed are replaced by the members').
    void RefreshTexts(CDialogState& state) const;
    // Checks the texts in exchange order without changing anything; on a
    // refusal gives the message and the id of the refused control.
    bool Validate(const CDialogState& state, std::string& message, int& nFailId) const;
    // OK: validates, then stores every member; false (members untouched) on a refusal.
    bool OnOK(const CDialogState& state, std::string& message, int& nFailId);
    // Browse button nBrowseId: asks a file; true when a member changed.
    virtual bool OnBrowse(int nBrowseId);

protected:
    CDialogField& AddField(int nId, std::string label, CDialogField::Member member, int nExchange);
    CDialogField* Field(int nId);
    virtual void OnCommitList(const std::vector<int>&) {}
    virtual std::vector<int> InitialSelection() const { return {}; }
    // The answers checked together, beyond each field's own check: OnOK
    // calls it once every text is valid, with the members set from the
    // texts. A message refuses the answers: OnOK gives it with the control
    // to focus (nFocusId) and sets the members back. Empty: accepted.
    virtual std::string CheckAnswers(int& nFocusId) const
    {
        (void)nFocusId;
        return {};
    }

    int m_nIDD;
    std::string m_strCaption;
    std::vector<CDialogField> m_fields;
};

// What a value prompt takes, checked by the prompt itself when OK is
// pressed, so a command never sees a value it cannot use:
//  - refuse gives the message that refuses a value (saying what the prompt
//    takes; empty: taken): the prompt stays open with the text typed, as for
//    a text that is no number, and the value must be corrected or cancelled;
//  - ends holds for the values on which the command, by its design, ends at
//    once without a word: the prompt closes and the backend is told
//    (IInteraction::CommandEndsOnValue), so a scripted run knows.
// An empty rule takes every number.
struct CValueRule {
    std::function<std::string(double)> refuse;
    std::function<bool(double)> ends;

    std::string Refusal(double value) const { return refuse ? refuse(value) : std::string(); }
    bool Ends(double value) const { return ends && ends(value); }
    // Neither refused nor ending the command.
    bool Takes(double value) const { return !Ends(value) && Refusal(value).empty(); }
};

// A rule that takes the values accept holds for, refusing others with message.
CValueRule ValueRule(std::function<bool(double)> accept, std::string message);
// Numbers greater than 0 (kMsgEnterPositiveNumber).
CValueRule PositiveValueRule();
// Numbers greater than 0 and at most hi.
CValueRule PositiveValueUpToRule(double hi);
// Whole numbers (the value truncated toward zero) of lo or more
// ("Please enter an integer of lo or more.").
CValueRule WholeValueFromRule(int lo);
// Numbers whose whole part (the value truncated toward zero) lies from lo
// to hi ("Please enter a number whose whole part is between lo and hi.").
CValueRule WholeValueRule(int lo, int hi);

// The one-number prompt (dialog 139). The prompt is shown as the caption;
// OK checks the value against the rule.
class CValueInput : public CDialogModel {
public:
    CValueInput();
    void OnInitDialog() override { m_strCaption = m_strPrompt; }
    bool HasButtons() const override { return false; }

    std::string m_strPrompt = "Please input a value.";
    double m_dValue = 1.0;
    CValueRule m_rule;
    // The last number OK offered in this showing that the rule refused (the
    // text the prompt then still shows), none when no number was refused.
    // A re-asked prompt takes it as the value entered (AskValueUntil).
    mutable std::optional<double> m_refused;

protected:
    std::string CheckAnswers(int& nFocusId) const override;
};

// The three ways a command asks one value in the value dialog, each with the
// rule of what it takes (checked at the prompt, see CValueRule).
//
// Asked once: true after OK with a value the rule takes; false after Cancel
// (the command ends), value unchanged, and false when the value entered is
// one the command ends on (the backend told), value as entered.
bool AskValue(const std::string& prompt, double& value, const CValueRule& rule = {});
// Asked once, result not consulted: the value entered after OK, the preset
// after Cancel. When what the dialog leaves is not a value the rule takes (a
// preset the rule refuses, kept by Cancel), the backend is told that the
// command ends on it (IInteraction::CommandEndsOnValue) and the caller ends.
double AskValueOrPreset(const std::string& prompt, double preset, const CValueRule& rule = {});
// Re-asked until the value entered is one the rule takes: the dialog is
// shown again, showing the value last entered, whether it closed with OK
// or with Cancel, which cannot end the command.
// A number OK offered counts as entered even when the prompt refused it
// (the text it then still shows), so Cancel keeps the value shown: after a
// refusal Cancel shows the dialog again with the refused value, and only
// where nothing was refused does it go on with the value the dialog opened
// with (the preset, or the value of the showing before). Returns true once a
// value is taken; false only when nobody is left to answer (no user, or a
// script without a dialog answer), with value unchanged (a value refused
// never reaches the caller), after telling the backend
// (IInteraction::NoAnswerLeft, which may also stop a scripted run there).
bool AskValueUntil(const std::string& prompt, double& value, const CValueRule& rule);

// A whole-number parameter from a value: truncated toward zero; values
// beyond the int range are clamped to it, and NaN gives 0.
int TruncateToInt(double value);

// The raster geometry that the image wrappers of CExtentInput read from a
// raster header: size, origin of the pixel window in the full frame, map
// origin and cell sizes.
struct CRasterFrame {
    std::int64_t nCols = 0;
    std::int64_t nRows = 0;
    std::int64_t nXStart = 0;
    std::int64_t nYStart = 0;
    double dXMap = 0.0;
    double dYMap = 0.0;
    double dXCell = 1.0;
    double dYCell = 1.0;
};

// The extent dialog (dialog 130): x and y extent, cell size and one
// labelled extra value. The cell size must be greater than 0 (callers divide
// by it), except in InputPixelExtent, which does not return it.
class CExtentInput : public CDialogModel {
public:
    CExtentInput();
    void OnInitDialog() override;

    // Each wrapper shows the dialog once, returns 0 on OK and -1 otherwise;
    // out is {XStart, YStart, XEnd, YEnd}, left unchanged on Cancel.
    // ext = {xmin, xmax, ymin, ymax}; XStart = trunc(xmin) - 1, XEnd = trunc(xmax) + 1, ...
    int InputExtent(const double ext[4], double out[4], float* cell);
    // The bounds of a points-file header; cell 1.0, value 0.5.
    int InputExtentFromBounds(double xmin, double ymax, double xmax, double ymin, double out[4], float* cell,
                              float* value);
    // A point set's extent and x spacing; value 0.5.
    int InputExtentForPoints(double xmin, double xmax, double ymin, double ymax, double dx, double out[4], float* cell,
                             float* value);
    // The map coordinates of a raster's corners; cell size XCELL, value 0
    // under "No-Data Value:"; cell size and value stay in the members.
    int InputExtentForImage(const CRasterFrame& frame, double out[4]);
    // A raster's pixel window in the full frame; cell 1.0, value 0 under
    // "No-Data Value:"; out truncated to whole numbers.
    int InputPixelExtent(const CRasterFrame& frame, int out[4]);

    // Sets the label of the value field for the next showing; returns 1.
    int SetValueLabel(const std::string& label);
    float GetValue() const { return m_fValue; }

    double m_dXEnd = 0.0;
    double m_dXStart = 0.0;
    double m_dYEnd = 0.0;
    double m_dYStart = 0.0;
    float m_fCellSize = 0.0f;
    float m_fValue = 0.0f;
    std::string m_strValueLabel = "Min CorrCoeff:";
    // Whether OK insists on a cell size greater than 0 (on unless InputPixelExtent).
    bool m_bCheckCellSize = true;
    // The caller's check of the rectangle (for a window of a raster it
    // knows): run by OK once every field is valid, on the members as
    // answered; a message refuses them and the dialog stays open, XStart
    // focused. None: no check.
    std::function<std::string(const CExtentInput&)> m_fnCheckExtent;
    // The same for a check whose refusal belongs to another field (a cell
    // size that lays out no usable grid): run before m_fnCheckExtent; a
    // message refuses the members and the dialog stays open with the
    // control *pFocusId focused (XStart unless the check sets another).
    std::function<std::string(const CExtentInput&, int* pFocusId)> m_fnCheckFields;
    // The controls a check may name.
    static constexpr int kXStartId = 1000;
    static constexpr int kCellSizeId = 1004;

protected:
    std::string CheckAnswers(int& nFocusId) const override;

private:
    void Prefill(double xmin, double xmax, double ymin, double ymax);
    void CopyExtent(double out[4]) const;
    void SetPixelRanges(bool on);
};

// The slope-filter parameters (dialog 131).
class CParamInput : public CDialogModel {
public:
    CParamInput();
    // Pre-fills both fields, shows the dialog, writes both back and returns 0
    // on OK; -1 and both unchanged otherwise.
    int GetParams(double& maxSlope, double& minElevation);

    double m_dMaxSlope = 0.0;
    double m_dMinElevation = 0.0;
    double m_dPointInterval = 1.0;
};

// The stereo matching inputs ("Inputs for matching", dialog 140).
class CMatchInput : public CDialogModel {
public:
    // The largest maximum disparity the matchers can hold.
    static constexpr unsigned kMaxDisparityLimit = 10000;

    CMatchInput();
    void OnInitDialog() override;
    bool OnBrowse(int nBrowseId) override;

    // The caller's check of the answers, for the grid the ground spacing
    // lays out (the caller knows its area): run by OK once every field is
    // valid, on the members as answered; a message (the one of points that
    // cannot be held) refuses them and the dialog stays open, the ground
    // spacing focused, as for a spacing that is not positive. None: no check.
    std::function<std::string(const CMatchInput&)> m_fnCheckGroundGrid;
    // The caller's check of what its command can use of the other answers
    // (a window that fits its images, a threshold a correlation can pass, a
    // disparity range to search, a ground spacing that lays out a grid): run
    // by OK once every field is valid, before the ground grid's check, on the
    // members as answered; a message refuses them and the dialog stays open
    // with the control *pFocusId (set by the check) focused. None: no check.
    std::function<std::string(const CMatchInput&, int* pFocusId)> m_fnCheckFields;

    std::string m_strLeftImage;
    std::string m_strRightImage;
    std::string m_strDem;
    std::string m_strMatchedPoints;
    double m_dDemAccuracy = 2.0;
    int m_nTargetHeight = 9;
    int m_nTargetWidth = 9;
    double m_dGroundSpacing = 1.0;
    double m_dMatchThreshold = 0.75;
    unsigned m_nMaxDisparity = 0;
    unsigned char m_bImagesFixed = 0;
    std::string m_strLeftOrn;
    std::string m_strRightOrn;

protected:
    std::string CheckAnswers(int& nFocusId) const override;
};

// The orientation file of an image: the path up to the last '.' of its file
// name plus ".ORN" (the whole path plus ".ORN" when the name has no '.');
// when that file does not exist but one differing only in case does (".orn"),
// that one.
std::string DeriveOrientationPath(const std::string& imagePath);

// The model selection ("Select Model(s) to Match", dialog 142).
class CModelSelect : public CDialogModel {
public:
    CModelSelect();
    ~CModelSelect() override;

    // Keeps the pointer; the caller keeps the names alive while the dialog is used.
    void SetModelNames(const std::vector<std::string>* names) { m_pModelNames = names; }
    // Copies the selected indices into out (at most as many as there are
    // names) and returns their number.
    int GetSelection(int* out) const;

    int ListId() const override { return 1017; }
    std::vector<std::string> ListItems() const override;
    std::string ListLabel() const override { return "Models"; }

    int m_nSelCount = 0;
    std::unique_ptr<int[]> m_pSelItems;
    const std::vector<std::string>* m_pModelNames = nullptr;

protected:
    void OnCommitList(const std::vector<int>& selection) override;
    std::vector<int> InitialSelection() const override;
};

// The segmentation parameters (dialog 143).
class CSegmentParam : public CDialogModel {
public:
    CSegmentParam();
    bool OnBrowse(int nBrowseId) override;

    int m_nMinRegionSize = 150;
    std::int16_t m_nScale = 350;
    std::string m_strInputImage;
    std::string m_strOutputImage;
    float m_fSigma = 1.0f;
};

// The X, Y, Z input (dialog 132).
class C3DCoordInput : public CDialogModel {
public:
    C3DCoordInput();

    double m_dX = 0.0;
    double m_dY = 0.0;
    double m_dZ = 0.0;
};

} // namespace qv

/*
 * Dialog models whose fields are tied to members through pointers; each field's text is parsed and
 * range-checked by its type and then stored back. GetState formats each member as text. Validate
 * parses every field's text in exchange order and stops at the first failure. OnOK validates,
 * stores every field, asks the model's CheckAnswers, and restores all members when it refuses. The
 * value prompts wrap CValueInput around a CValueRule, and each concrete dialog adds its fields and
 * browse buttons in its constructor.
 */
#include "platform/Dialogs.h"

#include "platform/CLocale.h"
#include "platform/PathName.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qv {
namespace {

using Parsed = std::variant<double, float, int, unsigned, std::int16_t, std::string>;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && IsBlank(s[a]))
        ++a;
    while (b > a && IsBlank(s[b - 1]))
        --b;
    return s.substr(a, b - a);
}

// How a field's text reads: no number of its kind, a number beyond what
// the field's type holds, or a number.
enum class ERead { NotNumber, Beyond, Number };

// A decimal number filling the whole (trimmed) text (no inf or nan); one
// beyond the largest double reads as Beyond.
ERead ParseReal(const std::string& text, double& v)
{
    const std::string t = Trim(text);
    if (t.empty())
        return ERead::NotNumber;
    // Only these characters are let through, so strtod never reads hex, inf or nan forms here.
    for (char c : t)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E'))
            return ERead::NotNumber;
    const char* end = nullptr;
    // The whole text must be read: "1e" stops before the e and "1.2.3" stops at its second point,
    // so both are NotNumber.
    if (!ParseDoubleC(t.c_str(), v, &end) || *end != '\0')
        return ERead::NotNumber;
    // A number too large for a double, such as 1e400, comes back as infinity and so reads as
    // Beyond.
    return std::isfinite(v) ? ERead::Number : ERead::Beyond;
}

// A signed decimal integer filling the whole (trimmed) text; one outside
// lo .. hi reads as Beyond.
ERead ParseSigned(const std::string& text, long long lo, long long hi, long long& v)
{
    const std::string t = Trim(text);
    size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    if (i >= t.size())
        return ERead::NotNumber;
    for (size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9')
            return ERead::NotNumber;
    // errno is cleared first because strtoll only sets it, to ERANGE, on overflow. A text past
    // long long's range therefore reads as Beyond, like a value past hi.
    errno = 0;
    v = std::strtoll(t.c_str(), nullptr, 10);
    return errno == 0 && v >= lo && v <= hi ? ERead::Number : ERead::Beyond;
}

ERead ParseUnsigned(const std::string& text, unsigned& v)
{
    const std::string t = Trim(text);
    // Only a '+' sign is allowed, so "-1" is NotNumber here. ParseField then finds it through
    // ParseReal and answers with the range message.
    size_t i = (!t.empty() && t[0] == '+') ? 1 : 0;
    if (i >= t.size())
        return ERead::NotNumber;
    for (size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9')
            return ERead::NotNumber;
    errno = 0;
    const unsigned long long u = std::strtoull(t.c_str() + i, nullptr, 10);
    if (errno != 0 || u > UINT_MAX)
        return ERead::Beyond;
    v = static_cast<unsigned>(u);
    return ERead::Number;
}

// A bound as the field's edit shows numbers, rounded into the range (a
// lower bound up, an upper one down), so the bound shown can be typed.
std::string FormatBound(EFieldType type, double v, bool bLower)
{
    // The digits match FormatFieldValue's "%.15g" and "%.6g". bLower asks for rounding toward
    // +infinity, so a lower bound is never shown below the true one.
    switch (type) {
    case EFieldType::Double:
        return FormatGeneralDirectedC(v, 15, bLower);
    case EFieldType::Float:
        return FormatGeneralDirectedC(v, 6, bLower);
    case EFieldType::UInt:
        return FormatC("%.0f", v);
    default:
        return FormatC("%lld", static_cast<long long>(v));
    }
}

// The range a field takes: its own range where it has one, else what its
// type holds (from the least normal number above 0 for a field that must be
// greater than 0, so that no number too small to compute with is taken).
std::string FieldRangeMessage(const CDialogField& f)
{
    double lo = f.dMin, hi = f.dMax;
    // Without a range of its own, the field takes the limits of its type; bPositive starts them at
    // the least value above 0 that the type takes.
    if (!f.bRange) {
        switch (f.Type()) {
        case EFieldType::Double:
            lo = f.bPositive ? DBL_MIN : -DBL_MAX;
            hi = DBL_MAX;
            break;
        case EFieldType::Float:
            lo = f.bPositive ? FLT_MIN : -FLT_MAX;
            hi = FLT_MAX;
            break;
        case EFieldType::Int:
            lo = f.bPositive ? 1 : INT_MIN;
            hi = INT_MAX;
            break;
        case EFieldType::Short:
            lo = f.bPositive ? 1 : INT16_MIN;
            hi = INT16_MAX;
            break;
        case EFieldType::UInt:
            lo = f.bPositive ? 1 : 0;
            hi = UINT_MAX;
            break;
        case EFieldType::String:
            return {};
        }
    }
    // Both bounds are rounded inward, the lower one up and the upper one down.
    const std::string l = FormatBound(f.Type(), lo, true);
    const std::string h = FormatBound(f.Type(), hi, false);
    return (f.Type() == EFieldType::Double || f.Type() == EFieldType::Float) ? NumberRangeMessage(l, h)
                                                                              : IntegerRangeMessage(l, h);
}

// Parses one field's text and checks its range; empty message on success.
// A text that is a number the field's type cannot hold (in an integer
// field also one that is not whole) gets the field's range, as a number
// outside its own range does.
std::string ParseField(const CDialogField& f, const std::string& text, Parsed& out)
{
    double num = 0.0;
    ERead read = ERead::Number;
    const char* szNotNumber = kMsgEnterNumber;
    // read keeps what the text was, num keeps the value as a double for the range checks, and out
    // keeps the typed value that Store writes.
    switch (f.Type()) {
    case EFieldType::String:
        out = text;
        return {};
    case EFieldType::Double:
        read = ParseReal(text, num);
        out = num;
        break;
    case EFieldType::Float:
        read = ParseReal(text, num);
        // A double like 1e39 is finite, but as a float it would be infinite, so it is treated as
        // past the type.
        if (read == ERead::Number && std::fabs(num) > FLT_MAX)
            read = ERead::Beyond;
        out = static_cast<float>(num);
        // num is rounded to float so the checks below see the value the member will hold: 1e-46
        // becomes 0 and then fails the positive check.
        num = static_cast<float>(num);
        break;
    case EFieldType::Int: {
        long long v = 0;
        read = ParseSigned(text, INT_MIN, INT_MAX, v);
        szNotNumber = kMsgEnterInteger;
        // On a Beyond read v may lie outside int. out is used only when an empty message is
        // returned, which a Beyond read never gives.
        out = static_cast<int>(v);
        num = static_cast<double>(v);
        break;
    }
    case EFieldType::Short: {
        long long v = 0;
        read = ParseSigned(text, INT16_MIN, INT16_MAX, v);
        szNotNumber = kMsgEnterInteger;
        out = static_cast<std::int16_t>(v);
        num = static_cast<double>(v);
        break;
    }
    case EFieldType::UInt: {
        unsigned v = 0;
        read = ParseUnsigned(text, v);
        szNotNumber = kMsgEnterPositiveInteger;
        out = v;
        num = static_cast<double>(v);
        break;
    }
    }
    if (read == ERead::NotNumber) {
        // A number an integer field cannot take, one that is not whole or
        // lies past the integer's type (2.5, -1 for an unsigned field,
        // 1e308), gets the field's range, as a number field names it; a text
        // that is no number gets the plain message.
        double real = 0.0;
        if (f.Type() != EFieldType::Double && f.Type() != EFieldType::Float &&
            ParseReal(text, real) != ERead::NotNumber)
            return FieldRangeMessage(f);
        return szNotNumber;
    }
    // For example, 91 in the slope field (range 0 to 90) gets "between 0 and 90".
    if (read == ERead::Beyond || (f.bRange && (num < f.dMin || num > f.dMax)))
        return FieldRangeMessage(f);
    // Zero and negative numbers fail this check.
    if (f.bPositive && !(num > 0.0))
        return kMsgEnterPositiveNumber;
    // Greater than 0 but below the least normal number of its type (a
    // 1e-45 that a float keeps as 1.4e-45): too small for any step to
    // compute with, and no whole number is that small.
    if (f.bPositive && num < (f.Type() == EFieldType::Float ? FLT_MIN : DBL_MIN))
        return FieldRangeMessage(f);
    return {};
}

void Store(const CDialogField& f, const Parsed& v)
{
    // std::get<T> needs Parsed to hold the member's own type, which ParseField's assignment to out
    // gives for each field type. Any other type would throw std::bad_variant_access.
    std::visit(
        [&v](auto* p) {
            using T = std::remove_pointer_t<decltype(p)>;
            *p = std::get<T>(v);
        },
        f.member);
}

} // namespace

std::string NumberRangeMessage(const std::string& lo, const std::string& hi)
{
    return "Please enter a number between " + lo + " and " + hi + ".";
}

std::string IntegerRangeMessage(const std::string& lo, const std::string& hi)
{
    return "Please enter an integer between " + lo + " and " + hi + ".";
}

std::string FormatFieldValue(const CDialogField& field)
{
    switch (field.Type()) {
    case EFieldType::Double:
        // Shown with the same number of digits that FormatBound uses for this type.
        return FormatC("%.15g", *std::get<double*>(field.member));
    case EFieldType::Float:
        return FormatC("%.6g", static_cast<double>(*std::get<float*>(field.member)));
    case EFieldType::Int:
        return FormatC("%d", *std::get<int*>(field.member));
    case EFieldType::UInt:
        return FormatC("%u", *std::get<unsigned*>(field.member));
    case EFieldType::Short:
        return FormatC("%d", static_cast<int>(*std::get<std::int16_t*>(field.member)));
    case EFieldType::String:
        return *std::get<std::string*>(field.member);
    }
    return {};
}

// ---------------------------------------------------------------------------

CDialogModel::CDialogModel(int nIDD, std::string caption) : m_nIDD(nIDD), m_strCaption(std::move(caption)) {}
CDialogModel::~CDialogModel() = default;

// OnInitDialog runs before the UI gets the model, so the labels and flags it sets are the ones
// shown. Any result other than IDOK is reported as IDCANCEL.
int CDialogModel::DoModal()
{
    OnInitDialog();
    return Ui().DoModal(*this) == IDOK ? IDOK : IDCANCEL;
}

// The reference points into m_fields, so it holds only until the next AddField, which may
// reallocate. The constructors here finish with one field before adding the next.
CDialogField& CDialogModel::AddField(int nId, std::string label, CDialogField::Member member, int nExchange)
{
    CDialogField f;
    f.nId = nId;
    f.strLabel = std::move(label);
    f.member = member;
    f.nExchange = nExchange;
    m_fields.push_back(std::move(f));
    return m_fields.back();
}

// Linear search; the first field with the id wins, or null when there is none.
CDialogField* CDialogModel::Field(int nId)
{
    for (auto& f : m_fields)
        if (f.nId == nId)
            return &f;
    return nullptr;
}

const CDialogField* CDialogModel::FindField(int nId) const
{
    for (const auto& f : m_fields)
        if (f.nId == nId)
            return &f;
    return nullptr;
}

const CDialogField* CDialogModel::FindField(const std::string& key) const
{
    // A key made only of digits is taken as an id, so "1010" finds field 1010 and never a label.
    if (!key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return FindField(std::atoi(key.c_str()));
    // A trailing colon is ignored on both sides, so "XStart" matches "XStart:" and "XEnd:" matches
    // "XEnd".
    auto strip = [](std::string s) {
        if (!s.empty() && s.back() == ':')
            s.pop_back();
        return s;
    };
    for (const auto& f : m_fields)
        if (f.strLabel == key || strip(f.strLabel) == strip(key))
            return &f;
    return nullptr;
}

bool CDialogModel::IsListLabel(const std::string& key) const
{
    // With no list (ListId 0) or no list label, no key matches.
    if (ListId() == 0 || ListLabel().empty())
        return false;
    auto strip = [](std::string s) {
        if (!s.empty() && s.back() == ':')
            s.pop_back();
        return s;
    };
    return strip(key) == strip(ListLabel());
}

CDialogState CDialogModel::GetState() const
{
    CDialogState s;
    RefreshTexts(s);
    s.selection = InitialSelection();
    return s;
}

void CDialogModel::RefreshTexts(CDialogState& state) const
{
    for (const auto& f : m_fields)
        state.texts[f.nId] = FormatFieldValue(f);
}

bool CDialogModel::Validate(const CDialogState& state, std::string& message, int& nFailId) const
{
    // A stable sort, so fields with equal nExchange keep the order they were added in. In
    // CExtentInput this checks XEnd (0) first, then XStart (1).
    std::vector<const CDialogField*> order;
    for (const auto& f : m_fields)
        order.push_back(&f);
    std::stable_sort(order.begin(), order.end(),
                     [](const CDialogField* a, const CDialogField* b) { return a->nExchange < b->nExchange; });
    for (const CDialogField* f : order) {
        const auto it = state.texts.find(f->nId);
        // A field missing from state is checked as its member's current text, so a partial state
        // still checks every field.
        const std::string text = it == state.texts.end() ? FormatFieldValue(*f) : it->second;
        Parsed v;
        std::string msg = ParseField(*f, text, v);
        if (!msg.empty()) {
            message = std::move(msg);
            nFailId = f->nId;
            return false;
        }
    }
    return true;
}

bool CDialogModel::OnOK(const CDialogState& state, std::string& message, int& nFailId)
{
    if (!Validate(state, message, nFailId))
        return false;
    // The members as they were, for answers refused together.
    std::vector<Parsed> before;
    for (const auto& f : m_fields)
        before.push_back(std::visit([](auto* p) { return Parsed(*p); }, f.member));
    for (const auto& f : m_fields) {
        const auto it = state.texts.find(f.nId);
        // Fields missing from state keep their members as they are.
        if (it == state.texts.end())
            continue;
        Parsed v;
        // Validate has already passed every field, so each parse here succeeds.
        if (ParseField(f, it->second, v).empty())
            Store(f, v);
    }
    // CheckAnswers judges the newly stored members and may set nFailId. On a refusal every member
    // is restored, the ones absent from state included.
    if (std::string refused = CheckAnswers(nFailId); !refused.empty()) {
        for (std::size_t i = 0; i < m_fields.size(); ++i)
            Store(m_fields[i], before[i]);
        message = std::move(refused);
        return false;
    }
    // The list selection is committed only after the answers are accepted.
    if (ListId() != 0)
        OnCommitList(state.selection);
    return true;
}

bool CDialogModel::OnBrowse(int) { return false; }

// ---------------------------------------------------------------------------

CValueRule ValueRule(std::function<bool(double)> accept, std::string message)
{
    CValueRule rule;
    // The closure owns accept and message, and it returns the message for a value accept refuses
    // or an empty string for one it takes.
    rule.refuse = [accept = std::move(accept), message = std::move(message)](double v) {
        return accept(v) ? std::string() : message;
    };
    return rule;
}

CValueRule PositiveValueRule()
{
    return ValueRule([](double v) { return v > 0.0; }, kMsgEnterPositiveNumber);
}

CValueRule PositiveValueUpToRule(double hi)
{
    return ValueRule([hi](double v) { return v > 0.0 && v <= hi; },
                     "Please enter a number greater than 0 and at most " + FormatC("%.15g", hi) + ".");
}

CValueRule WholeValueFromRule(int lo)
{
    // TruncateToInt clamps, so 3e9 would become INT_MAX and pass. The bound below 2^31 refuses it.
    return ValueRule([lo](double v) { return TruncateToInt(v) >= lo && v < 2147483648.0; },
                     "Please enter an integer of " + std::to_string(lo) + " or more.");
}

CValueRule WholeValueRule(int lo, int hi)
{
    return ValueRule(
        [lo, hi](double v) {
            // Both sides are checked by magnitude: with lo = 1 and hi = 5, 5.9 truncates to 5 and
            // is taken, while -3e9 clamps to INT_MIN and is refused by fabs.
            const int n = TruncateToInt(v);
            return n >= lo && n <= hi && std::fabs(v) < 2147483648.0;
        },
        "Please enter a number whose whole part is between " + std::to_string(lo) + " and " + std::to_string(hi) +
            ".");
}

// One unlabelled field, 1010, tied to m_dValue.
CValueInput::CValueInput() : CDialogModel(139, "Please input a value.") { AddField(1010, "", &m_dValue, 0); }

std::string CValueInput::CheckAnswers(int& nFocusId) const
{
    // A value the command ends on closes the prompt; the asker tells the backend.
    if (m_rule.Ends(m_dValue)) {
        // A value that ends the command is accepted here without asking for a refusal, and any
        // remembered refusal is forgotten.
        m_refused.reset();
        return {};
    }
    nFocusId = 1010;
    // m_refused remembers the last refused value, so that AskValueUntil can show it again after
    // Cancel.
    std::string refusal = m_rule.Refusal(m_dValue);
    if (refusal.empty())
        m_refused.reset();
    else
        m_refused = m_dValue;
    return refusal;
}

bool AskValue(const std::string& prompt, double& value, const CValueRule& rule)
{
    CValueInput dlg;
    dlg.m_strPrompt = prompt;
    dlg.m_dValue = value;
    dlg.m_rule = rule;
    if (dlg.DoModal() != IDOK)
        return false;
    value = dlg.m_dValue;
    // An OK on a value that ends the command is passed on to the UI and counts as no answer,
    // though value has already been updated.
    if (rule.Ends(value)) {
        Ui().CommandEndsOnValue(dlg);
        return false;
    }
    return true;
}

double AskValueOrPreset(const std::string& prompt, double preset, const CValueRule& rule)
{
    CValueInput dlg;
    dlg.m_strPrompt = prompt;
    dlg.m_dValue = preset;
    dlg.m_rule = rule;
    dlg.DoModal();
    // Cancel leaves the preset.
    if (!rule.Takes(dlg.m_dValue))
        Ui().CommandEndsOnValue(dlg);
    // Returned even when the rule does not take it, after the UI has been told that the command
    // ends on it.
    return dlg.m_dValue;
}

bool AskValueUntil(const std::string& prompt, double& value, const CValueRule& rule)
{
    double shown = value;
    // A fresh dialog on each pass, opened with the value last shown, until the rule takes one.
    for (bool first = true;; first = false) {
        CValueInput dlg;
        dlg.m_strPrompt = prompt;
        dlg.m_dValue = shown;
        dlg.m_rule = rule;
        // From the second pass on, when the UI cannot answer any more, the prompt is reported and
        // false is returned instead of asking again.
        if (!first && !Ui().CanAnswerDialog()) {
            dlg.OnInitDialog();
            Ui().NoAnswerLeft(dlg);
            return false;
        }
        // After OK the value taken; after Cancel the value shown: the one
        // the prompt refused, if it refused one, else the one it opened with.
        shown = dlg.DoModal() != IDOK && dlg.m_refused ? *dlg.m_refused : dlg.m_dValue;
        if (rule.Takes(shown)) {
            value = shown;
            return true;
        }
    }
}

int TruncateToInt(double value)
{
    // NaN gives 0, and values past either end clamp to INT_MIN or INT_MAX. The comparisons come
    // before the cast because converting an out-of-range double to int is undefined.
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    // Truncates toward zero: -2.7 gives -2.
    return static_cast<int>(value);
}

// ---------------------------------------------------------------------------

CExtentInput::CExtentInput() : CDialogModel(130, "Input the extent for the image")
{
    // Laid out top to bottom; checked in the dialog's exchange order.
    AddField(1000, "XStart:", &m_dXStart, 1);
    AddField(1001, "YStart:", &m_dYStart, 3);
    AddField(1002, "XEnd", &m_dXEnd, 0);
    AddField(1003, "YEnd:", &m_dYEnd, 2);
    AddField(1004, "Cell Size", &m_fCellSize, 4);
    // The label is copied as m_strValueLabel stands at construction; OnInitDialog copies it again
    // before each showing.
    AddField(1009, m_strValueLabel, &m_fValue, 5);
}

void CExtentInput::OnInitDialog()
{
    // The field keeps its own copy of the label, so later changes to m_strValueLabel
    // (SetValueLabel, InputExtentForImage) reach it only here.
    Field(1009)->strLabel = m_strValueLabel;
    Field(1004)->bPositive = m_bCheckCellSize;
}

std::string CExtentInput::CheckAnswers(int& nFocusId) const
{
    if (m_fnCheckFields) {
        // Focus starts on XStart, and the callback may move it to another field.
        int nFocus = kXStartId;
        if (std::string refused = m_fnCheckFields(*this, &nFocus); !refused.empty()) {
            nFocusId = nFocus;
            return refused;
        }
    }
    if (!m_fnCheckExtent)
        return {};
    std::string refused = m_fnCheckExtent(*this);
    if (!refused.empty())
        nFocusId = kXStartId;
    return refused;
}

int CExtentInput::SetValueLabel(const std::string& label)
{
    m_strValueLabel = label;
    // Always returns 1.
    return 1;
}

void CExtentInput::Prefill(double xmin, double xmax, double ymin, double ymax)
{
    // Each edge is truncated toward zero and widened outward by one: xmin 3.7 gives 2, xmax 8.2
    // gives 9, and xmin -3.7 gives -4.
    m_dXStart = std::trunc(xmin) - 1.0;
    m_dXEnd = std::trunc(xmax) + 1.0;
    m_dYStart = std::trunc(ymin) - 1.0;
    m_dYEnd = std::trunc(ymax) + 1.0;
}

void CExtentInput::CopyExtent(double out[4]) const
{
    // The output order is XStart, YStart, XEnd, YEnd, unlike the xmin, xmax, ymin, ymax order that
    // InputExtent reads from ext.
    out[0] = m_dXStart;
    out[1] = m_dYStart;
    out[2] = m_dXEnd;
    out[3] = m_dYEnd;
}

void CExtentInput::SetPixelRanges(bool on)
{
    for (int id : {1000, 1001, 1002, 1003}) {
        CDialogField* f = Field(id);
        f->bRange = on;
        // The limits are set even when on is false; with bRange false they are not used.
        f->dMin = static_cast<double>(INT_MIN);
        f->dMax = static_cast<double>(INT_MAX);
    }
}

int CExtentInput::InputExtent(const double ext[4], double out[4], float* cell)
{
    // ext is read as xmin, xmax, ymin, ymax.
    Prefill(ext[0], ext[1], ext[2], ext[3]);
    if (cell)
        m_fCellSize = *cell;
    if (DoModal() != IDOK)
        return -1;
    CopyExtent(out);
    if (cell)
        *cell = m_fCellSize;
    return 0;
}

int CExtentInput::InputExtentFromBounds(double xmin, double ymax, double xmax, double ymin, double out[4], float* cell,
                                        float* value)
{
    // The arguments arrive as xmin, ymax, xmax, ymin and are put back in Prefill's order.
    Prefill(xmin, xmax, ymin, ymax);
    m_fCellSize = 1.0f;
    m_fValue = 0.5f;
    if (DoModal() != IDOK)
        return -1;
    CopyExtent(out);
    if (cell)
        *cell = m_fCellSize;
    if (value)
        *value = m_fValue;
    return 0;
}

int CExtentInput::InputExtentForPoints(double xmin, double xmax, double ymin, double ymax, double dx, double out[4],
                                       float* cell, float* value)
{
    Prefill(xmin, xmax, ymin, ymax);
    // The preset cell size is dx narrowed to float.
    m_fCellSize = static_cast<float>(dx);
    m_fValue = 0.5f;
    if (DoModal() != IDOK)
        return -1;
    CopyExtent(out);
    if (cell)
        *cell = m_fCellSize;
    if (value)
        *value = m_fValue;
    return 0;
}

int CExtentInput::InputExtentForImage(const CRasterFrame& frame, double out[4])
{
    m_dXStart = frame.dXMap;
    // The far edges are found from the counts and cell sizes: 100 rows of dYCell -2 from dYMap 500
    // give YStart 300, while YEnd stays at 500.
    m_dXEnd = static_cast<double>(frame.nCols) * frame.dXCell + frame.dXMap;
    m_dYStart = static_cast<double>(frame.nRows) * frame.dYCell + frame.dYMap;
    m_dYEnd = frame.dYMap;
    m_fCellSize = static_cast<float>(frame.dXCell);
    m_fValue = 0.0f;
    m_strValueLabel = "No-Data Value:";
    if (DoModal() != IDOK)
        return -1;
    CopyExtent(out);
    return 0;
}

int CExtentInput::InputPixelExtent(const CRasterFrame& frame, int out[4])
{
    m_dXStart = static_cast<double>(frame.nXStart);
    // The end is inclusive: nXStart 10 with 5 columns gives 10 to 14.
    m_dXEnd = static_cast<double>(frame.nXStart + frame.nCols - 1);
    m_dYStart = static_cast<double>(frame.nYStart);
    m_dYEnd = static_cast<double>(frame.nYStart + frame.nRows - 1);
    m_fCellSize = 1.0f;
    m_fValue = 0.0f;
    m_strValueLabel = "No-Data Value:";
    // Cell-size checking is switched off for this dialog and put back afterwards, so the object's
    // setting is as it was.
    const bool checkCell = m_bCheckCellSize;
    m_bCheckCellSize = false;
    SetPixelRanges(true); // the window must fit whole numbers
    const int result = DoModal();
    SetPixelRanges(false);
    m_bCheckCellSize = checkCell;
    if (result != IDOK)
        return -1;
    // The range set above keeps each value within int, so truncating and casting cannot overflow.
    out[0] = static_cast<int>(std::trunc(m_dXStart));
    out[1] = static_cast<int>(std::trunc(m_dYStart));
    out[2] = static_cast<int>(std::trunc(m_dXEnd));
    out[3] = static_cast<int>(std::trunc(m_dYEnd));
    return 0;
}

// ---------------------------------------------------------------------------

CParamInput::CParamInput() : CDialogModel(131, "Input Slope Filter Parameters")
{
    CDialogField& slope = AddField(1002, "Maximum Slope:", &m_dMaxSlope, 0);
    slope.strHint = "(eg. 30 degree)";
    slope.bRange = true;
    slope.dMin = 0.0;
    slope.dMax = 90.0;
    CDialogField& elev = AddField(1003, "Minimum Elevation:", &m_dMinElevation, 1);
    elev.strHint = "(eg. 1m)";
    elev.bRange = true;
    elev.dMin = 0.0;
    elev.dMax = 100.0;
    CDialogField& interval = AddField(1011, "(For Points Output) Points Interval:", &m_dPointInterval, 2);
    interval.bRange = true;
    // The lower bound above 0 keeps a zero interval out.
    interval.dMin = 1e-10;
    interval.dMax = 1e10;
}

int CParamInput::GetParams(double& maxSlope, double& minElevation)
{
    m_dMaxSlope = maxSlope;
    m_dMinElevation = minElevation;
    if (DoModal() != IDOK)
        return -1;
    maxSlope = m_dMaxSlope;
    minElevation = m_dMinElevation;
    return 0;
}

// ---------------------------------------------------------------------------

namespace {
constexpr const char kChooseImage[] = "Choose a Image.";

void SetRange(CDialogField& f, double lo, double hi)
{
    f.bRange = true;
    f.dMin = lo;
    f.dMax = hi;
}
} // namespace

CMatchInput::CMatchInput() : CDialogModel(140, "Inputs for matching")
{
    // nBrowseId ties a browse button to its field, and OnBrowse switches on these ids.
    AddField(1000, "Left Image:", &m_strLeftImage, 0).nBrowseId = 1001;
    AddField(1002, "Right Image:", &m_strRightImage, 1).nBrowseId = 1003;
    AddField(1004, "DEM(As Approx):", &m_strDem, 2).nBrowseId = 1005;
    AddField(1006, "Matched Points:", &m_strMatchedPoints, 3).nBrowseId = 1007;
    // Height (exchange 5) is checked before width (6).
    CDialogField& width = AddField(1010, "Target Window Width:", &m_nTargetWidth, 6);
    SetRange(width, 3, 10000);
    width.bDigitsOnly = true;
    CDialogField& height = AddField(1011, "Target Window Height:", &m_nTargetHeight, 5);
    SetRange(height, 3, 10000);
    height.bDigitsOnly = true;
    AddField(1012, "Ground Spacing:", &m_dGroundSpacing, 7).bPositive = true;
    SetRange(AddField(1013, "Accuracy of DEM:", &m_dDemAccuracy, 4), 0, 1000);
    SetRange(AddField(1014, "Max Disparity:", &m_nMaxDisparity, 9), 0, kMaxDisparityLimit);
    SetRange(AddField(1015, "Match Threshold:", &m_dMatchThreshold, 8), 0, 1e9);
}

std::string CMatchInput::CheckAnswers(int& nFocusId) const
{
    if (m_fnCheckFields) {
        int nFocus = 1000;
        if (std::string refused = m_fnCheckFields(*this, &nFocus); !refused.empty()) {
            nFocusId = nFocus;
            return refused;
        }
    }
    if (!m_fnCheckGroundGrid)
        return {};
    std::string refused = m_fnCheckGroundGrid(*this);
    // A ground-grid refusal puts the focus on Ground Spacing (1012).
    if (!refused.empty())
        nFocusId = 1012;
    return refused;
}

void CMatchInput::OnInitDialog()
{
    // Fixed images disable both image fields, and OnBrowse also refuses their buttons.
    Field(1000)->bEnabled = !m_bImagesFixed;
    Field(1002)->bEnabled = !m_bImagesFixed;
}

std::string DeriveOrientationPath(const std::string& imagePath)
{
    // The part after the name's last dot is replaced by ".ORN". The exact name is used when it
    // exists, then FindFileNoCase's result when that is not empty, and otherwise the exact name.
    const std::string orn = CutAtLastDotInName(imagePath) + ".ORN";
    std::error_code ec;
    if (std::filesystem::exists(orn, ec))
        return orn;
    const std::string found = FindFileNoCase(orn);
    return found.empty() ? orn : found;
}

bool CMatchInput::OnBrowse(int nBrowseId)
{
    switch (nBrowseId) {
    case 1001:
    case 1003: {
        if (m_bImagesFixed)
            return false;
        CFileDialog dlg(true, kChooseImage, {}, OFN_FILEMUSTEXIST, g_strImageFileFilter);
        if (dlg.DoModal() != IDOK)
            return false;
        // Choosing an image also sets the matching orientation path from it.
        const std::string path = dlg.GetPathName();
        (nBrowseId == 1001 ? m_strLeftImage : m_strRightImage) = path;
        (nBrowseId == 1001 ? m_strLeftOrn : m_strRightOrn) = DeriveOrientationPath(path);
        return true;
    }
    case 1005: {
        CFileDialog dlg(true, ".dem", {}, OFN_FILEMUSTEXIST,
                        "Lan Files (*.lan)|*.lan|DEM Files (*.dem)|*.dem|All Files (*.*)|*.*|");
        if (dlg.DoModal() != IDOK)
            return false;
        m_strDem = dlg.GetPathName();
        return true;
    }
    case 1007: {
        // A save dialog that asks before overwriting an existing file.
        CFileDialog dlg(false, ".pts", {}, OFN_OVERWRITEPROMPT, "Points Files (*.pts)|*.pts|All Files (*.*)|*.*|");
        if (dlg.DoModal() != IDOK)
            return false;
        m_strMatchedPoints = dlg.GetPathName();
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------

CModelSelect::CModelSelect() : CDialogModel(142, "Select Model(s) to Match") {}
CModelSelect::~CModelSelect() = default;

std::vector<std::string> CModelSelect::ListItems() const
{
    // A copy of the names, or an empty list when no names are attached.
    return m_pModelNames ? *m_pModelNames : std::vector<std::string>();
}

std::vector<int> CModelSelect::InitialSelection() const
{
    // Every model starts out selected.
    std::vector<int> all;
    const int n = m_pModelNames ? static_cast<int>(m_pModelNames->size()) : 0;
    for (int i = 0; i < n; ++i)
        all.push_back(i);
    return all;
}

void CModelSelect::OnCommitList(const std::vector<int>& selection)
{
    const int n = m_pModelNames ? static_cast<int>(m_pModelNames->size()) : 0;
    std::vector<int> sel;
    // Out-of-range indices are dropped, then the rest are sorted and made unique: {3, 1, 3, -1}
    // with 4 names gives {1, 3}.
    for (int i : selection)
        if (i >= 0 && i < n)
            sel.push_back(i);
    std::sort(sel.begin(), sel.end());
    sel.erase(std::unique(sel.begin(), sel.end()), sel.end());
    m_nSelCount = static_cast<int>(sel.size());
    m_pSelItems = std::make_unique<int[]>(sel.size());
    std::copy(sel.begin(), sel.end(), m_pSelItems.get());
}

int CModelSelect::GetSelection(int* out) const
{
    const int n = m_pModelNames ? static_cast<int>(m_pModelNames->size()) : 0;
    // out gets at most the smaller of the committed count and the current number of names, lowest
    // indices first, and must have room for that many. Null out, or nothing committed, gives 0
    // with nothing written.
    const int count = std::min(m_nSelCount, n);
    if (!out || !m_pSelItems)
        return 0;
    std::copy(m_pSelItems.get(), m_pSelItems.get() + count, out);
    return count;
}

// ---------------------------------------------------------------------------

CSegmentParam::CSegmentParam() : CDialogModel(143, "Segmentation Parameters")
{
    // Exchange order: region size (0), scale (1), input (2), output (3), sigma (4).
    AddField(1019, "Input Image:", &m_strInputImage, 2).nBrowseId = 1023;
    AddField(1008, "Output Image:", &m_strOutputImage, 3).nBrowseId = 1009;
    SetRange(AddField(1021, "Sigma of Gaussian:", &m_fSigma, 4), 0, 10000);
    CDialogField& scale = AddField(1020, "Segmentation Scale:", &m_nScale, 1);
    SetRange(scale, 1, 32767);
    scale.bDigitsOnly = true;
    CDialogField& size = AddField(1022, "Min Region Size:", &m_nMinRegionSize, 0);
    SetRange(size, 1, 32767);
    size.bDigitsOnly = true;
}

bool CSegmentParam::OnBrowse(int nBrowseId)
{
    if (nBrowseId == 1023) {
        CFileDialog dlg(true, kChooseImage, {}, OFN_FILEMUSTEXIST, g_strImageFileFilter);
        if (dlg.DoModal() != IDOK)
            return false;
        m_strInputImage = dlg.GetPathName();
        return true;
    }
    if (nBrowseId == 1009) {
        // A save dialog with ".lan" as its default extension.
        CFileDialog dlg(false, ".lan", {}, OFN_OVERWRITEPROMPT, g_strImageFileFilter);
        if (dlg.DoModal() != IDOK)
            return false;
        m_strOutputImage = dlg.GetPathName();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------

C3DCoordInput::C3DCoordInput() : CDialogModel(132, "Please Input XYZ")
{
    // Three plain double fields with no range, checked in X, Y, Z order.
    AddField(1014, "X:", &m_dX, 0);
    AddField(1015, "Y:", &m_dY, 1);
    AddField(1016, "Z:", &m_dZ, 2);
}

} // namespace qv

// Feeds arbitrary texts to the edits of the parameter dialogs and presses OK.
// An accepted dialog holds in every member the number its text spells (read
// here by an independent parser) within the field's range; a refused one
// names a field whose text is indeed refused and leaves every member as it was.
#include "platform/Dialogs.h"
#include "FuzzSupport.h"

#include <charconv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string Trim(const std::string& s)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t a = 0, b = s.size();
    while (a < b && blank(s[a]))
        ++a;
    while (b > a && blank(s[b - 1]))
        --b;
    return s.substr(a, b - a);
}

// The value a field's text gives, as a double, or false when the dialog must
// refuse it (not a whole number of the field's kind, outside its range).
bool Expected(const qv::CDialogField& f, const std::string& text, double& v)
{
    const std::string t = Trim(text);
    const char* b = t.c_str();
    const char* e = b + t.size();
    switch (f.Type()) {
    case qv::EFieldType::String:
        return true;
    case qv::EFieldType::Double:
    case qv::EFieldType::Float: {
        if (t.empty() || t.find_first_not_of("0123456789.+-eE") != std::string::npos)
            return false;
        if (*b == '+' && b + 1 < e && b[1] != '-' && b[1] != '+')
            ++b;
        const auto r = std::from_chars(b, e, v);
        if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v))
            return false;
        if (f.Type() == qv::EFieldType::Float) {
            if (std::fabs(v) > FLT_MAX)
                return false;
            v = static_cast<float>(v);
        }
        break;
    }
    default: {
        if (*b == '+' && b + 1 < e && b[1] != '-' && b[1] != '+')
            ++b;
        if (b == e || (f.Type() == qv::EFieldType::UInt && *b == '-'))
            return false;
        long long n = 0;
        const auto r = std::from_chars(b, e, n);
        if (r.ec != std::errc() || r.ptr != e)
            return false;
        const long long lo = f.Type() == qv::EFieldType::Int ? INT_MIN : f.Type() == qv::EFieldType::Short ? INT16_MIN : 0;
        const long long hi = f.Type() == qv::EFieldType::Int ? INT_MAX : f.Type() == qv::EFieldType::Short ? INT16_MAX : UINT_MAX;
        if (n < lo || n > hi)
            return false;
        v = static_cast<double>(n);
        break;
    }
    }
    if (f.bRange && (v < f.dMin || v > f.dMax))
        return false;
    if (f.bPositive && !(v > 0.0))
        return false;
    return true;
}

// The member of a field as a double, or its text.
double Member(const qv::CDialogField& f, std::string* text)
{
    return std::visit(
        [text](auto* p) -> double {
            using T = std::remove_pointer_t<decltype(p)>;
            if constexpr (std::is_same_v<T, std::string>) {
                *text = *p;
                return 0.0;
            } else {
                return static_cast<double>(*p);
            }
        },
        f.member);
}

std::unique_ptr<qv::CDialogModel> MakeDialog(int k)
{
    switch (k % 7) {
    case 0: return std::make_unique<qv::CValueInput>();
    case 1: return std::make_unique<qv::CExtentInput>();
    case 2: return std::make_unique<qv::CParamInput>();
    case 3: return std::make_unique<qv::CMatchInput>();
    case 4: return std::make_unique<qv::CSegmentParam>();
    case 5: return std::make_unique<qv::C3DCoordInput>();
    default: return std::make_unique<qv::CModelSelect>();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
    std::unique_ptr<qv::CDialogModel> dlg = MakeDialog(data[0]);
    if (auto* select = dynamic_cast<qv::CModelSelect*>(dlg.get()))
        select->SetModelNames(&names);
    dlg->OnInitDialog();

    // The texts, one a line, go to the edits in layout order; edits without
    // a line keep what the dialog shows.
    qv::CDialogState state = dlg->GetState();
    std::vector<std::string> lines(1);
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back().push_back(static_cast<char>(data[i]));
    }
    const auto& fields = dlg->Fields();
    for (std::size_t k = 0; k < fields.size() && k < lines.size(); ++k)
        state.texts[fields[k].nId] = lines[k];
    if (dlg->ListId() != 0)
        for (std::size_t k = 0; k < names.size(); ++k)
            if (data[0] & (8u << k))
                state.selection.push_back(static_cast<int>(k));

    std::vector<double> before;
    std::vector<std::string> beforeText(fields.size());
    for (std::size_t k = 0; k < fields.size(); ++k)
        before.push_back(Member(fields[k], &beforeText[k]));

    std::string message;
    int failId = 0;
    const bool ok = dlg->OnOK(state, message, failId);
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const qv::CDialogField& f = fields[k];
        const std::string& text = state.texts[f.nId];
        double want = 0.0;
        const bool valid = Expected(f, text, want);
        std::string now;
        const double value = Member(f, &now);
        if (ok) {
            Require(valid);
            if (f.Type() == qv::EFieldType::String)
                Require(now == text);
            else
                Require(value == want);
        } else {
            Require(value == before[k] || (value != value && before[k] != before[k]));
            Require(now == beforeText[k]);
            if (f.nId == failId)
                Require(!valid);
        }
    }
    Require(ok || !message.empty());
    return 0;
}
